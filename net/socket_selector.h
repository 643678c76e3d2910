#pragma once
// Waits until one socket can be read or written, or a time-out passes.
// The system's implementation lives in socket_selector_posix.cpp.

class SocketSelector {
public:
    explicit SocketSelector(int socket) : socket_(socket) {}

    // Waits for what the nonzero flags ask: readable, writable or both.
    // timeoutMs: 0 answers at once, below 0 waits without limit.
    // 1 with the flags set to what is ready; 0 on a time-out with both
    // flags 0; -1 on failure (errno tells why). An interrupted wait goes on
    // for the time that is left.
    int Select(int* readable, int* writable, int timeoutMs);

    int Socket() const { return socket_; }

private:
    int socket_;
};
