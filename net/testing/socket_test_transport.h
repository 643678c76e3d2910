#pragma once
// A transport over one end of a connected stream socket, for tests of what
// sits on a transport with a real kernel peer: non-blocking, one poll per
// wait, at most one send and one receive per call, like a socket transport.
// A wait that sees no progress for watchdogMs ends with "TCP receive (or
// send) exceeded maximum configured duration", so that a deadlock fails a
// test instead of hanging it.

#include <memory>

#include "net/net_transport.h"
#include "support/strings/str_ptr.h"

class SocketTestTransport : public NetTransport {
public:
    explicit SocketTestTransport(int fd);  // owned
    ~SocketTestTransport() override;

    // Two transports over the ends of a new socketpair; false when it could
    // not be made.
    static bool MakePair(std::unique_ptr<SocketTestTransport>* one,
                         std::unique_ptr<SocketTestTransport>* other);

    int IsAlive() override;
    const StrPtr* GetAddress(int) override { return &address_; }
    const StrPtr* GetPeerAddress(int) override { return &address_; }
    void SendBytes(const char* data, int length, ErrorInfo* e) override;
    int ReceiveBytes(char* buffer, int length, ErrorInfo* e) override;
    void Close() override;
    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override;
    int SocketHandle() override { return fd_; }

    int watchdogMs = 60000;
    long callCount = 0;

private:
    int fd_;
    StrPtr address_;
};
