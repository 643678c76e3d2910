/*
 * Wraps TCP sockets in TLS transports for both ends of a connection. Listen loads the credentials
 * and the server context before the TCP listen, and Accept copies those credentials into each
 * transport it makes. Connect makes client transports, which start without credentials. Neither
 * runs the handshake; both just prepare the context.
 */
#include "net/net_ssl_end_point.h"

#include "net/keep_alive.h"
#include "net/net_ssl_transport.h"
#include "net/socket_calls.h"
#include "net/ssl_context.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

NetSslEndPoint::NetSslEndPoint() = default;

NetSslEndPoint::~NetSslEndPoint() = default;

void NetSslEndPoint::GetExpiration(StrBuf* out) {
    out->Reset();
    if (credentials_) {
        credentials_->GetExpiration(out);
    }
}

void NetSslEndPoint::GetFingerprint(StrBuf* out) {
    out->Reset();
    if (credentials_ && credentials_->Fingerprint()->Len() > 0) {
        out->AssignText(*credentials_->Fingerprint());
    }
}

// Credentials are read once: a later Listen finds credentials_ set and reuses them. A failed read
// resets the pointer, so the next call reads again.
void NetSslEndPoint::Listen(ErrorInfo* e) {
    listener_ = false;
    if (!credentials_) {
        credentials_.reset(new NetSslCredentials());
        credentials_->ReadCredentials(e);
        if (e->Failed()) {
            credentials_.reset();
            return;
        }
    }
    if (SslContext::Server(credentials_.get(), e) == nullptr) {
        return;
    }
    NetTcpEndPoint::Listen(e);
}

void NetSslEndPoint::CheckListen(ErrorInfo* e) {
    e->SetMessage(MsgNet::SslInvalidOperation).AddArg(parser_.Text());
}

NetTransport* NetSslEndPoint::Connect(ErrorInfo* e) {
    const int s = CreateSocket(ModeConnect, e);
    if (s < 0) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint("%s NetSslEndpoint::Connect In fail error code.\n", Mark());
        }
        return nullptr;
    }
    if (TunableValue(DebugSsl) >= 4) {
        TracePrint("%s NetSslEndpoint setup connect socket on %d\n", Mark(), s);
    }
    // The context failure goes to e while the transport is still returned, so the caller has to
    // look at e as well as at the pointer, which it then owns.
    auto* transport = new NetSslTransport(s, false);
    transport->SetPortParser(parser_);
    transport->SslClientInit(e);
    return transport;
}

NetTransport* NetSslEndPoint::Accept(KeepAlive* keepAlive, ErrorInfo* e) {
    if (TunableValue(DebugSsl) >= 4) {
        TracePrint("%s NetSslEndpoint accept on %d\n", Mark(), socket_);
    }
    const int s = AcceptSocket(keepAlive, e);
    if (s == kAcceptFailed) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint("NetSslEndpoint::Accept In fail error code.\n");
        }
        e->SetMessage(MsgNet::SslAcceptFailed).AddArg(parser_.Text());
    }
    // AcceptSocket can give other negative values than kAcceptFailed; those return null with no
    // message added here.
    if (s < 0) {
        return nullptr;
    }
    auto* transport =
        credentials_ ? new NetSslTransport(s, true, *credentials_) : new NetSslTransport(s, true);
    transport->SetPortParser(parser_);
    transport->SslServerInit(e);
    return transport;
}
