#pragma once
// The two TLS contexts of the process, one for connecting and one for
// accepting, each made at its first use and kept until the process ends.
// Both speak TLS 1.0 to 1.2 within "ssl.tls.version.min" and
// "ssl.tls.version.max", never TLS 1.3 (its suites would bypass the
// server's single suite), and verify no certificate chain: a client knows a
// server by its key's fingerprint (check_server_key.h).
//
// Creation runs under a lock; a failed creation leaves no context, so the
// next call tries again.

#include <openssl/types.h>

class ErrorInfo;
class NetSslCredentials;

class SslContext {
public:
    // The client context: the library's default suites, plus the secondary
    // server suite that those no longer hold, so that a server set to it
    // stays reachable. Null with the failure in e.
    static SSL_CTX* Client(ErrorInfo* e);
    // The server context with the credentials' key and certificate (read
    // from the SSL folder when they hold none); a key that does not belong
    // to the certificate is refused. Null with the failure in e.
    static SSL_CTX* Server(NetSslCredentials* credentials, ErrorInfo* e);

    // The suite a server admits: "AES256-SHA", or "CAMELLIA256-SHA" when
    // "ssl.secondary.suite" is 1.
    static const char* ServerSuite();
    static bool SecondarySuiteSet();
};
