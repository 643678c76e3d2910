#pragma once
// A connected TCP socket as a NetTransport. The socket is non-blocking from
// construction on and every wait happens in one poll, so that one call can
// both send and receive: two peers that send at once never both block in a
// send. Waits poll the interrupt check and give up after "net.maxwait"
// seconds. The TLS transport builds on the protected parts.

#include "net/net_port_parser.h"
#include "net/net_transport.h"
#include "net/socket_selector.h"
#include "support/strings/str_buf.h"

class NetTcpTransport : public NetTransport {
public:
    // Takes over a connected (accepted: true) or accepted socket.
    NetTcpTransport(int socket, bool accepted);
    ~NetTcpTransport() override;  // closes
    NetTcpTransport(const NetTcpTransport&) = delete;
    NetTcpTransport& operator=(const NetTcpTransport&) = delete;

    int IsAlive() override;

    void CheckPeerProtocol(ErrorInfo* e) override;
    bool IsSocketTransport() override { return true; }

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetPeerAddress(int flags) override;
    int LocalPort() override;
    bool IsLocalIPv6() override;
    bool IsAccepted() override { return accepted_; }

    void SendBytes(const char* data, int length, ErrorInfo* e) override;
    int ReceiveBytes(char* buffer, int length, ErrorInfo* e) override;
    // When the last call received, the peer is given a bounded time to
    // close first (see CloseWaitMs).
    void Close() override;

    void SetInterruptCheck(KeepAlive* check) override { check_ = check; }
    int SendCapacity() override;
    int ReceiveCapacity() override;

    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override;
    int ReadyToRead() override;
    int SocketHandle() override { return socket_; }
    int PeekBytes(int socket, char* buffer, int length) override;

    void SetPortParser(const NetPortParser& parser) { parser_ = parser; }
    const NetPortParser& PortParser() const { return parser_; }

    // How long Close waits for the peer after a receive: 5 s, or
    // "net.maxwait" when that is shorter.
    static int CloseWaitMs();

protected:
    // What the first bytes of an accepted connection say about the client.
    enum PeerProtocol {
        PeerUndecided,  // fewer than 3 bytes came
        PeerSsl,        // a TLS handshake record
        PeerPlain,
    };
    PeerProtocol ClassifyPeerBytes();

    const char* Mark() const;
    void SetKeepAlive(int socket);
    // 1 when a one-byte peek finds data, 0 at the end, -1 on failure.
    int PeekOne();
    // Closes the socket without the peer's turn or traces.
    void DropSocket();

    int socket_;
    KeepAlive* check_ = nullptr;  // not owned
    int lastRead_ = 0;
    SocketSelector selector_;
    bool accepted_;
    StrBuf address_;
    StrBuf peerAddress_;
    NetPortParser parser_;

private:
    // One send of the pending range inside SendOrReceive.
    enum SendOutcome {
        SendReturnOne,  // stop: answer 1
        SendGoOn,       // go on to the receive step
        SendRetry,      // a transient error: to the retry step
    };
    SendOutcome SendStep(IoRanges* ranges, ErrorInfo* sendError, bool autotune, bool readable,
                         int* progress);
};
