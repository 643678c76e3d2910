#include <termios.h>
#include <unistd.h>

#include "client/terminal_echo.h"
#include "support/interrupts/interrupt_registry.h"

struct TerminalEcho::Saved {
    struct termios settings;
};

TerminalEcho::TerminalEcho() {
    struct termios current;
    if (tcgetattr(0, &current) != 0) {
        return;  // not a terminal: read as it comes
    }
    saved_.reset(new Saved{current});
    // Registered before echo goes off, so that an interrupt in between finds
    // the settings to put back.
    InterruptRegistry::Instance().Register(&TerminalEcho::OnInterrupt, this);
    struct termios quiet = current;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(0, TCSANOW, &quiet) != 0) {
        InterruptRegistry::Instance().Deregister(this);
        saved_.reset();
    }
}

TerminalEcho::~TerminalEcho() {
    if (saved_) {
        InterruptRegistry::Instance().Deregister(this);
        Restore();
    }
}

void TerminalEcho::Restore() {
    tcsetattr(0, TCSANOW, &saved_->settings);
}

void TerminalEcho::OnInterrupt(void* self) {
    static_cast<TerminalEcho*>(self)->Restore();
}
