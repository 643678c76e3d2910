/*
 * Builds the client and the server TLS context of the process, each at its first request, and
 * hands the same pointer to later callers. A creation runs through StartLibrary, then
 * CreateContext for modes and protocol versions, then the part of one side: the cipher list for
 * the client, the key and certificate for the server. OpenSSL's error queue is cleared ahead of
 * these steps and read after them, so a failure is recorded under the name of the step that caused
 * it. A ContextPtr holds the context until it is complete; only then is it stored, under the lock
 * of its side.
 */
#include "net/ssl_context.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "net/net_ssl_credentials.h"
#include "net/ssl_queue.h"
#include "net/trace_marks.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_buf.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

constexpr const char* kPrimarySuite = "AES256-SHA";
// SetClientSuites compares this text with SSL_CIPHER_get_name, so it must be spelled exactly as
// OpenSSL spells the suite.
constexpr const char* kSecondarySuite = "CAMELLIA256-SHA";

// Frees a half-built context on every early return; release() ends that once the context is
// complete.
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

// Kept until the process ends; written only under the lock of its side.
std::mutex clientLock;
// Holds the reference that SSL_CTX_new gave. Callers borrow the pointer and must not free it.
SSL_CTX* clientContext = nullptr;
std::mutex serverLock;
SSL_CTX* serverContext = nullptr;

// The protocol rows of "ssl.tls.version.min" and "ssl.tls.version.max".
struct ProtocolRow {
    // Major and minor digit together, so 10 is TLS 1.0; compared with the clamped tunables.
    int version;
    uint64_t option;
    const char* name;
};
constexpr ProtocolRow kProtocols[] = {
    {10, SSL_OP_NO_TLSv1, "NO_TLSv1.0"},
    {11, SSL_OP_NO_TLSv1_1, "NO_TLSv1.1"},
    {12, SSL_OP_NO_TLSv1_2, "NO_TLSv1.2"},
};

// Brings a tunable into the range of kProtocols: 0 becomes 10, 11 stays, 13 becomes 12. Without it
// a minimum of 13 would switch off every row.
int ClampVersion(int value) {
    return value < 10 ? 10 : value > 12 ? 12 : value;
}

// For calls that give no result to test. The format must hold exactly one %s, which takes the
// side; the text is cut at 159 characters.
bool Step(const char* format, const char* side, ErrorInfo* e) {
    char step[160];
    std::snprintf(step, sizeof step, format, side);
    return SslQueueTest(step, e);
}

// SSL_CTX_set_options only adds bits, so options from earlier calls stay on. It returns the
// resulting option mask rather than success, which is why the queue is asked.
bool SetOption(SSL_CTX* context, uint64_t option, const char* side, const char* name,
               ErrorInfo* e) {
    SSL_CTX_set_options(context, option);
    char step[160];
    std::snprintf(step, sizeof step, "NetSslTransport::Ssl%sInit SSL_CTX_set_options(%s)", side,
                  name);
    return SslQueueTest(step, e);
}

// Library start and version: false with the failure in e.
bool StartLibrary(const char* side, bool checkVersion, ErrorInfo* e) {
    // An entry left by earlier work on this thread would make the queue test below report a start
    // that worked as failed.
    SslClearQueue();
    // OpenSSL allows repeated calls, so both sides can run this, also after a failed attempt.
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                         nullptr) != 1) {
        e->SetMessage(MsgNet::SslNotCompiledIn);
        return false;
    }
    char step[160];
    std::snprintf(step, sizeof step, "NetSslTransport::Ssl%sInit OPENSSL_init_ssl", side);
    if (!SslQueueTest(step, e)) {
        e->SetMessage(MsgNet::SslInitFailed);
        return false;
    }
    // The client asks for the version check; the server is done here.
    if (!checkVersion) {
        return true;
    }
    const unsigned major = OPENSSL_version_major();
    const unsigned minor = OPENSSL_version_minor();
    if (TunableValue(DebugSsl) >= 1) {
        TracePrint("%s OpenSSL runtime version %u.%u.%u\n", DirectionMark(false), major, minor,
                   OPENSSL_version_patch());
        TracePrint("%s OpenSSL compile version %s\n", DirectionMark(false), OPENSSL_VERSION_TEXT);
    }
    // The library's interface changes only with its major number; a
    // different one is not the library this program was built for.
    if (major != OPENSSL_VERSION_MAJOR || minor + 1 < OPENSSL_VERSION_MINOR + 1) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint(
                "%s Version mismatch between compile OpenSSL version and runtime OpenSSL "
                "version.\n",
                DirectionMark(false));
        }
        // The oldest version that would have been accepted, such as "3.2.0" for a build with 3.2.
        char version[32];
        std::snprintf(version, sizeof version, "%d.%d.0", OPENSSL_VERSION_MAJOR,
                      OPENSSL_VERSION_MINOR);
        e->SetMessage(MsgNet::SslLibraryTooOld).AddArg(version);
        return false;
    }
    return true;
}

// A context with the settings both sides share; null with the failure in e.
ContextPtr CreateContext(const char* side, bool server, ErrorInfo* e) {
    const bool trace = TunableValue(DebugSsl) >= 2;
    const char* mark = DirectionMark(server);
    char text[160];
    if (trace) {
        std::snprintf(text, sizeof text, "NetSslTransport::Ssl%sInit - Initializing CTX structure.",
                      side);
        TracePrint("%s %s\n", mark, text);
    }
    // Needed so that a null from SSL_CTX_new is recorded with its own error and not with an older
    // one.
    SslClearQueue();
    ContextPtr context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    if (!context) {
        Step("NetSslTransport::Ssl%sInit SSL_CTX_new", side, e);
        return nullptr;
    }
    if (trace) {
        std::snprintf(text, sizeof text, "NetSslTransport::Ssl%sInit SSL_CTX_new", side);
        TracePrint("%s %s\n", mark, text);
    }
    // With partial writes SSL_write may return once some of the data is written. The moving buffer
    // mode lets a retried write pass the same bytes from another address; without it OpenSSL
    // rejects such a retry.
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!Step("NetSslTransport::Ssl%sInit SSL_CTX_set_mode", side, e) ||
        !SetOption(context.get(), SSL_OP_NO_SSLv2, side, "NO_SSLv2", e) ||
        !SetOption(context.get(), SSL_OP_NO_SSLv3, side, "NO_SSLv3", e)) {
        return nullptr;
    }

    // The versions are chosen by the tunables alone: the lowest the
    // library allows is opened first, TLS 1.3 is always closed, and the
    // rows outside the tunables' range are switched off.
    char step[160];
    // A system-wide OpenSSL configuration can give a new context limits of its own; both ends are
    // overwritten here.
    std::snprintf(step, sizeof step, "NetSslTransport::Ssl%sInit SSL_CTX_set_proto_version", side);
    if (!SslResultTest(SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION), step, e) ||
        !SslResultTest(SSL_CTX_set_max_proto_version(context.get(), TLS1_2_VERSION), step, e) ||
        !SetOption(context.get(), SSL_OP_NO_TLSv1_3, side, "NO_TLSv1.3", e)) {
        return nullptr;
    }
    // Read once per creation, so a later change of these tunables does not reach a context that
    // already exists.
    const int tlsMin = ClampVersion(TunableValue(TunSslTlsVersionMin));
    const int tlsMax = ClampVersion(TunableValue(TunSslTlsVersionMax));
    if (trace) {
        TracePrint("NetSslTransport::Ssl%sInit tlsmin=%d, tlsmax=%d\n", side, tlsMin, tlsMax);
    }
    // Closes the versions below the minimum: with 11 only the row of 10 is switched off, with 10
    // none is.
    for (const ProtocolRow& row : kProtocols) {
        if (row.version < tlsMin && !SetOption(context.get(), row.option, side, row.name, e)) {
            return nullptr;
        }
    }
    // Closes the versions above the maximum: with 11 only the row of 12 is switched off, with 12
    // none is.
    for (const ProtocolRow& row : kProtocols) {
        if (row.version > tlsMax && !SetOption(context.get(), row.option, side, row.name, e)) {
            return nullptr;
        }
    }
    return context;
}

// The client's suites: the library's default list, which no longer holds
// the secondary server suite, with that suite appended.
bool SetClientSuites(SSL_CTX* context, ErrorInfo* e) {
    // The names are copied into a string because the stack belongs to the context, and setting the
    // new list replaces it.
    std::string list;
    bool hasSecondary = false;
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    for (int i = 0; ciphers != nullptr && i < sk_SSL_CIPHER_num(ciphers); ++i) {
        const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
        if (std::string(SSL_CIPHER_get_version(cipher)) == "TLSv1.3") {
            continue;  // set apart from this list, and closed anyway
        }
        const char* name = SSL_CIPHER_get_name(cipher);
        hasSecondary = hasSecondary || std::string(name) == kSecondarySuite;
        list += list.empty() ? "" : ":";
        list += name;
    }
    // Defaults "A:B" become "A:B:CAMELLIA256-SHA". Coming last, the suite has the lowest
    // preference of the client. A default list that already holds it is passed on unchanged.
    if (!hasSecondary) {
        list += list.empty() ? "" : ":";
        list += kSecondarySuite;
    }
    SslClearQueue();
    // OpenSSL answers 1 as long as at least one named suite is usable, so a library built without
    // the appended suite does not fail here.
    return SslResultTest(SSL_CTX_set_cipher_list(context, list.c_str()),
                         "NetSslTransport::SslClientInit SSL_CTX_set_cipher_list", e);
}

}  // namespace

const char* SslContext::ServerSuite() {
    return SecondarySuiteSet() ? kSecondarySuite : kPrimarySuite;
}

// Reads the tunable at each call; values other than 1 select the primary suite.
bool SslContext::SecondarySuiteSet() {
    return TunableValue(TunSslSecondarySuite) == 1;
}

// The lock is held through the whole creation, so threads that arrive together wait and then share
// one context instead of each making their own.
SSL_CTX* SslContext::Client(ErrorInfo* e) {
    std::lock_guard<std::mutex> hold(clientLock);
    if (clientContext != nullptr) {
        return clientContext;
    }
    if (!StartLibrary("Client", true, e)) {
        return nullptr;
    }
    ContextPtr context = CreateContext("Client", false, e);
    if (!context || !SetClientSuites(context.get(), e)) {
        e->SetMessage(MsgNet::SslContextFailed).AddArg("the connecting client");
        return nullptr;
    }
    // Stored as the last step, so a failure above leaves the pointer null and the next call starts
    // afresh.
    clientContext = context.release();
    return clientContext;
}

// The credentials matter only until a creation succeeds: later calls return the stored context
// without looking at them. Reading the credentials also happens under the lock.
SSL_CTX* SslContext::Server(NetSslCredentials* credentials, ErrorInfo* e) {
    std::lock_guard<std::mutex> hold(serverLock);
    if (serverContext != nullptr) {
        return serverContext;
    }
    if (!StartLibrary("Server", false, e)) {
        return nullptr;
    }
    // Credentials that already hold both parts are used as they are; if either is missing, they
    // are read first.
    if (credentials->Key() == nullptr || credentials->Certificate() == nullptr) {
        credentials->ReadCredentials(e);
        // Success is judged by e alone, so e must not carry an earlier failure when this function
        // is called.
        if (e->Failed()) {
            if (TunableValue(DebugSsl) >= 1) {
                // The cause is traced here, before the general message is set on e.
                StrBuf text;
                e->Format(text, 0);
                TracePrint("%s Failed: %s\n", "NetSslTransport::SslServerInit ReadCredentials",
                           text.Chars());
            }
            e->SetMessage(MsgNet::SslContextFailed).AddArg("the accepting server");
            return nullptr;
        }
    }
    ContextPtr context = CreateContext("Server", true, e);
    bool ok = context != nullptr;
    if (ok) {
        // Each use takes a reference of its own: the credentials keep theirs.
        SslClearQueue();
        ok = SslResultTest(SSL_CTX_use_PrivateKey(context.get(), credentials->Key()),
                           "NetSslTransport::SslServerInit SSL_CTX_use_PrivateKey", e) &&
             SslResultTest(SSL_CTX_use_certificate(context.get(), credentials->Certificate()),
                           "NetSslTransport::SslServerInit SSL_CTX_use_certificate", e) &&
             // A certificate of another key makes OpenSSL drop the key
             // quietly; every handshake would then fail far from the cause.
             SslResultTest(SSL_CTX_check_private_key(context.get()),
                           "NetSslTransport::SslServerInit SSL_CTX_check_private_key", e);
        if (ok) {
            // On a server this mode means that no certificate is requested from the client.
            SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
            ok = SslQueueTest("NetSslTransport::SslServerInit SSL_CTX_set_verify server ctx", e);
        }
    }
    if (!ok) {
        e->SetMessage(MsgNet::SslContextFailed).AddArg("the accepting server");
        return nullptr;
    }
    serverContext = context.release();
    return serverContext;
}
