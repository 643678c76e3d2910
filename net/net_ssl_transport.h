#pragma once
// TLS over a connected TCP socket. The handshake runs on the first
// DoHandshake or SendOrReceive, poll-driven on the non-blocking socket and
// bounded by "ssl.client.timeout" and "net.maxwait"; a client then keeps
// the fingerprint of the server's key (PeerFingerprint) for the trust
// check. A failed handshake is final: the transport never tries again on
// the same socket, and every later transfer fails.
//
// The data phase drives SSL_read and SSL_write on the same waits as the
// TCP transport, noting when either needs the other direction first (a
// renegotiation). A peer that closes without TLS's close notification has
// cut the stream short: that is a receive failure, never a clean end.

#include <openssl/types.h>

#include <memory>

#include "net/net_ssl_credentials.h"
#include "net/net_tcp_transport.h"

class NetSslTransport : public NetTcpTransport {
public:
    // A client (accepted false) starts with empty credentials that the
    // handshake fills; a server gets a copy of its listener's.
    NetSslTransport(int socket, bool accepted);
    NetSslTransport(int socket, bool accepted, const NetSslCredentials& credentials);
    ~NetSslTransport() override;  // closes

    // Makes or finds the process's context of this side; the failure goes
    // to e. Endpoints call these on connect and accept.
    void SslClientInit(ErrorInfo* e);
    void SslServerInit(ErrorInfo* e);

    // Accepting side: a client that sent no TLS record is answered once in
    // clear text, by the next SendOrReceive, before the connection closes.
    void CheckPeerProtocol(ErrorInfo* e) override;
    void DoHandshake(ErrorInfo* e) override;
    // Sends the close notification when the session is sound, then closes
    // as the TCP transport does.
    void Close() override;
    void EncryptionName(StrBuf* out) override;
    // A client's fingerprint of the server's key; empty otherwise.
    void PeerFingerprint(StrBuf* out) override;

    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override;

    // The negotiated protocol and suite ("TLSv1.2", "AES256-SHA"); empty
    // before the handshake.
    const char* ProtocolVersion() const;
    const char* SuiteName() const;

private:
    struct SslFree {
        void operator()(SSL* ssl) const;
    };

    // The handshake loop; false with the failure in e.
    bool SslHandshake(ErrorInfo* e);
    // The message a failed handshake ends with, when e holds none yet.
    void SetHandshakeMessage(const char* detail, ErrorInfo* e);
    // Ends the session after a failure, without a close notification.
    void DropSession();
    // Sends the close notification, waiting at most waitMs for room.
    void SendCloseNotify(int waitMs);

    std::unique_ptr<SSL, SslFree> ssl_;  // owns its socket BIO
    StrBuf encryption_;
    bool plainFallback_ = false;
    bool handshakeFailed_ = false;
    // Set by a fatal error of the session: no close notification then.
    bool sessionBroken_ = false;
    NetSslCredentials credentials_;
};
