#pragma once
// Standard input, output and error as the user's console: whether they are
// terminals, dropping typed-ahead input, plain reads, and the output mode.
// The system calls live in terminal_io_posix.cpp.

namespace TerminalIO {

// Whether standard input is a terminal.
bool InputIsTerminal();
// Whether standard input, output and error are all terminals.
bool AllStreamsAreTerminals();
// Drops input typed ahead, when standard input is a terminal.
void FlushPendingInput();
// One read of standard input, repeated when a signal interrupts it. The
// bytes read, 0 at the end, -1 on failure (errno tells why).
int ReadInput(char* buffer, int length);
// Standard output in binary (no line-end translation) or text mode; the
// same thing on systems whose line end is LF.
void SetOutputBinary(bool binary);

}  // namespace TerminalIO
