#pragma once
// Turns off the echo of standard input while a secret is typed, for the
// object's lifetime. On Ctrl-C an interrupt callback puts the saved terminal
// settings back before the process ends. Nothing happens when standard input
// is not a terminal. The system calls live in terminal_echo_posix.cpp.

#include <memory>

class TerminalEcho {
public:
    // Echo off now.
    TerminalEcho();
    // Echo as it was.
    ~TerminalEcho();
    TerminalEcho(const TerminalEcho&) = delete;
    TerminalEcho& operator=(const TerminalEcho&) = delete;

    // Whether echo was turned off.
    bool Active() const { return saved_ != nullptr; }

private:
    struct Saved;
    static void OnInterrupt(void* self);
    void Restore();

    std::unique_ptr<Saved> saved_;
};
