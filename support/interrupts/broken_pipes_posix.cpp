/*
 * Reads the current SIGPIPE action under call_once and installs SIG_IGN if that is still SIG_DFL.
 */
#include "support/interrupts/broken_pipes.h"

#include <signal.h>

#include <mutex>

void IgnoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler is not examined.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}
