/*
 * Works directly on descriptors 0, 1 and 2, past the buffers of stdio.
 */
#include <cerrno>

#include <termios.h>
#include <unistd.h>

#include "client/terminal_io.h"

namespace TerminalIO {

bool InputIsTerminal() {
    return isatty(0) != 0;
}

bool AllStreamsAreTerminals() {
    return isatty(0) != 0 && isatty(1) != 0 && isatty(2) != 0;
}

void FlushPendingInput() {
    if (isatty(0)) {
        tcflush(0, TCIFLUSH);
    }
}

int ReadInput(char* buffer, int length) {
    for (;;) {
        const ssize_t n = read(0, buffer, static_cast<size_t>(length));
        // errno means something only after a negative result, so n is tested first; end of input
        // returns 0 at once.
        if (n >= 0 || errno != EINTR) {
            return static_cast<int>(n);
        }
    }
}

void SetOutputBinary(bool) {}

}  // namespace TerminalIO
