// Connects to a TLS address with the tunables given, in a process of its
// own, so that the client context is made with them: the process's TLS
// contexts are made once and kept.
//
//     ssl_transport_probe TUNABLES ADDRESS
//
// Prints "ok PROTOCOL SUITE FINGERPRINT" after the handshake, or "error "
// and the failure on one line; exits 0 or 1.
#include <cstdio>
#include <memory>
#include <string>

#include "net/create_end_point.h"
#include "net/net_end_point.h"
#include "net/net_ssl_transport.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/tunables/tunable_table.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ssl_transport_probe TUNABLES ADDRESS\n");
        return 2;
    }
    ApplyTunableList(argv[1]);
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> endPoint(CreateEndPoint(argv[2], &e));
    std::unique_ptr<NetTransport> transport;
    if (!e.Failed()) {
        transport.reset(endPoint->Connect(&e));
    }
    if (!e.Failed() && transport) {
        transport->DoHandshake(&e);
    }
    if (e.Failed() || !transport) {
        StrBuf text;
        e.Format(text, 0);
        std::string line(text.Chars(), static_cast<size_t>(text.Len()));
        for (char& c : line) {
            c = c == '\n' || c == '\t' ? ' ' : c;
        }
        std::printf("error %s\n", line.c_str());
        return 1;
    }
    auto* ssl = static_cast<NetSslTransport*>(transport.get());
    StrBuf fingerprint;
    ssl->PeerFingerprint(&fingerprint);
    std::printf("ok %s %s %s\n", ssl->ProtocolVersion(), ssl->SuiteName(), fingerprint.Chars());
    return 0;
}
