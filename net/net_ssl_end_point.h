#pragma once
// A TLS endpoint: the TCP endpoint's addresses and sockets, with transports
// that speak TLS. A listener reads its key and certificate from the folder
// Q7SSLDIR names when it starts listening, and hands every accepted
// transport a copy of them.

#include <memory>

#include "net/net_ssl_credentials.h"
#include "net/net_tcp_end_point.h"

class NetSslEndPoint : public NetTcpEndPoint {
public:
    NetSslEndPoint();
    ~NetSslEndPoint() override;

    // The listener's certificate expiry and key fingerprint; empty before
    // Listen.
    void GetExpiration(StrBuf* out) override;
    void GetFingerprint(StrBuf* out) override;

    // Reads the credentials and makes the server context first, so that a
    // listener whose key or certificate is unusable never listens.
    void Listen(ErrorInfo* e) override;
    // Always refused: a TLS listener cannot be tried without its
    // credentials.
    void CheckListen(ErrorInfo* e) override;
    // A client transport; the handshake happens on its DoHandshake or first
    // transfer. A socket failure is reported by the socket layer alone.
    NetTransport* Connect(ErrorInfo* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, ErrorInfo* e) override;

private:
    std::unique_ptr<NetSslCredentials> credentials_;
};
