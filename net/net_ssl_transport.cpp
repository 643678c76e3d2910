/*
 * Runs a TLS session over the socket that the TCP transport holds: setup, handshake and close.
 * DoHandshake builds the SSL object, lets SslHandshake drive it to an end and, on a client, stores
 * the server's certificate in credentials_. The outcome stays in ssl_, handshakeFailed_ and
 * sessionBroken_, which decide whether a transfer may go on and whether Close may send a close
 * notification. The OpenSSL error queue is shared by the sessions of a thread, so it is cleared
 * before the calls whose result is read from it.
 */
#include "net/net_ssl_transport.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "net/socket_calls.h"
#include "net/ssl_context.h"
#include "net/ssl_queue.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// The longest single wait of the handshake; the time limit is looked at
// between two waits.
constexpr int kHandshakeSliceMs = 500;

// Gives back the reference that SSL_get1_peer_certificate adds, on every way out of the block that
// holds it.
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// The names of SSL_get_error's results that the traces show.
const char* HandshakeErrorName(int code) {
    // Indexed by the SSL_get_error value, so the order has to follow OpenSSL's numbering: 5 gives
    // " (Syscall)". A value past the table, such as 9, gives an empty string. The leading space
    // lets the trace put the name right behind the number.
    static const char* const names[] = {
        " (None)",    " (SSL)",         " (Want_Read)",    " (Want_Write)",  " (Want_X509_Lookup)",
        " (Syscall)", " (Zero_Return)", " (Want_Connect)", " (Want_Accept)",
    };
    return code >= 0 && code < static_cast<int>(sizeof names / sizeof names[0]) ? names[code] : "";
}

// The handshake's time limit in milliseconds, 0 for none: "ssl.client.timeout",
// or "net.maxwait" when that is set and shorter.
int64_t HandshakeLimitMs() {
    // Widened before the multiplication, since 3,000,000 seconds make 3,000,000,000 ms, more than
    // a 32-bit int holds. With a client timeout of 30 and a maxwait of 10 the limit is 10000; with
    // 0 and 10 it is 10000 too; with 30 and 0 it stays 30000.
    int64_t limit = int64_t{TunableValue(TunSslClientTimeout)} * 1000;
    const int64_t maxwait = int64_t{TunableValue(TunNetMaxwait)} * 1000;
    if (maxwait != 0 && (limit == 0 || maxwait < limit)) {
        limit = maxwait;
    }
    return limit;
}

}  // namespace

void NetSslTransport::SslFree::operator()(SSL* ssl) const {
    // Frees the socket BIO along with the session but leaves the socket open, because the BIO was
    // made with BIO_NOCLOSE.
    SSL_free(ssl);
}

NetSslTransport::NetSslTransport(int socket, bool accepted) : NetTcpTransport(socket, accepted) {
    // Set at construction, so EncryptionName gives this answer before any handshake has run.
    encryption_.AppendText("encrypted");
}

NetSslTransport::NetSslTransport(int socket, bool accepted, const NetSslCredentials& credentials)
    : NetTcpTransport(socket, accepted), credentials_(credentials) {
    encryption_.AppendText("encrypted");
}

NetSslTransport::~NetSslTransport() {
    // Has to happen here: by the time the base destructor runs, ssl_ is destroyed and no close
    // notification could be sent. After an earlier Close the socket test there ends the call at
    // once.
    NetSslTransport::Close();
}

void NetSslTransport::SslClientInit(ErrorInfo* e) {
    // The returned context is dropped, as DoHandshake asks for it again. Calling it now brings a
    // context failure out at connect time instead of at the first transfer.
    SslContext::Client(e);
}

void NetSslTransport::SslServerInit(ErrorInfo* e) {
    SslContext::Server(&credentials_, e);
}

void NetSslTransport::EncryptionName(StrBuf* out) {
    out->AssignText(encryption_);
}

void NetSslTransport::PeerFingerprint(StrBuf* out) {
    out->Reset();
    // On the accepting side credentials_ holds the listener's own key, not the peer's, so the
    // result stays empty there.
    if (!accepted_) {
        out->AssignText(*credentials_.Fingerprint());
    }
}

const char* NetSslTransport::ProtocolVersion() const {
    // The version is settled during the handshake, so it is held back until that has finished.
    return ssl_ && SSL_is_init_finished(ssl_.get()) ? SSL_get_version(ssl_.get()) : "";
}

const char* NetSslTransport::SuiteName() const {
    const SSL_CIPHER* cipher = ssl_ ? SSL_get_current_cipher(ssl_.get()) : nullptr;
    return cipher ? SSL_CIPHER_get_name(cipher) : "";
}

void NetSslTransport::CheckPeerProtocol(ErrorInfo* e) {
    // Any other classification leaves e and the flag alone, and the handshake then judges the
    // bytes itself.
    if (!accepted_ || ClassifyPeerBytes() != PeerPlain) {
        return;
    }
    if (TunableValue(DebugSsl) >= 1) {
        TracePrint("%s Handshake peek appears not to be for SSL.\n", Mark());
    }
    e->SetMessage(MsgNet::ServerUsingSsl);
    plainFallback_ = true;
}

void NetSslTransport::SetHandshakeMessage(const char* detail, ErrorInfo* e) {
    // The first failure wins. SslHandshake may already have stored a precise reason, and
    // DoHandshake's closing call with an empty detail must not replace it.
    if (e->Failed()) {
        return;
    }
    if (accepted_) {
        e->SetMessage(MsgNet::SslAcceptFailed).AddArg(detail);
    } else {
        e->SetMessage(MsgNet::SslConnectFailed).AddArg(parser_.Text()).AddArg(detail);
    }
}

// Each step runs only while ok holds, and all failures meet in one block at the end. e must be
// clear on entry, because a failure already in it would be taken for a certificate failure on a
// client.
void NetSslTransport::DoHandshake(ErrorInfo* e) {
    // A session that exists counts as shaken hands, which is why the failure path below has to
    // drop ssl_.
    if (ssl_) {
        return;
    }
    const bool trace = TunableValue(DebugSsl) >= 1;
    if (handshakeFailed_ || socket_ < 0) {
        // Never a second handshake on the same socket: the first one's
        // failure stands.
        SetHandshakeMessage("", e);
        return;
    }
    SSL_CTX* context = accepted_ ? SslContext::Server(&credentials_, e) : SslContext::Client(e);
    bool ok = context != nullptr;
    if (ok) {
        SslClearQueue();
        ssl_.reset(SSL_new(context));
        ok = ssl_ != nullptr || !SslResultTest(0, "NetSslTransport::DoHandshake SSL_new", e);
    }
    if (ok && accepted_) {
        SslClearQueue();
        // Set on this session rather than on the context. An accepted connection offers what
        // ServerSuite returns, and the text tells which of the two lists was refused.
        ok = SslResultTest(SSL_set_cipher_list(ssl_.get(), SslContext::ServerSuite()),
                           SslContext::SecondarySuiteSet()
                               ? "NetSslTransport::DoHandshake SSL_set_cipher_list secondary"
                               : "NetSslTransport::DoHandshake SSL_set_cipher_list primary",
                           e);
    }
    if (ok && TunableValue(DebugSsl) >= 4) {
        TracePrint("List of Cipher Suites supported:\n");
        const char* name;
        for (int i = 0; (name = SSL_get_cipher_list(ssl_.get(), i)) != nullptr; ++i) {
            TracePrint("  Priority %d: %s\n", i + 1, name);
        }
    }
    if (ok) {
        SslClearQueue();
        // BIO_NOCLOSE keeps the socket with the TCP transport. Close still shuts down and reads
        // the socket after the session is freed, which would fail if the BIO had closed it.
        BIO* bio = BIO_new_socket(socket_, BIO_NOCLOSE);
        if (bio == nullptr) {
            ok = SslResultTest(0, "NetSslTransport::DoHandshake BIO_new_socket", e);
        } else {
            // One BIO serves both directions, and SSL_set_bio takes over a single reference in
            // that case, so it must not be freed here.
            SSL_set_bio(ssl_.get(), bio, bio);  // the SSL object owns it now
            ok = SslQueueTest("NetSslTransport::DoHandshake SSL_set_bio", e);
        }
    }
    ok = ok && SslHandshake(e);

    // Tells a refused certificate from a failed handshake: only the latter sets lastRead_ below,
    // which makes Close shut the sending side and wait for the peer.
    bool certificateFailed = false;
    if (ok && !accepted_) {
        std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(ssl_.get()));
        credentials_.SetPeerCertificate(certificate.get(), e);
        certificateFailed = e->Failed();
        ok = !certificateFailed;
        if (ok && TunableValue(DebugSsl) >= 4) {
            char subject[256] = "";
            char issuer[256] = "";
            X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject, sizeof subject);
            X509_NAME_oneline(X509_get_issuer_name(certificate.get()), issuer, sizeof issuer);
            TracePrint("Server certificate:");
            TracePrint("\t subject: %s\n", subject);
            TracePrint("\t issuer: %s\n", issuer);
        }
        SslClearQueue();
    }
    if (ok) {
        return;
    }

    if (!certificateFailed) {
        lastRead_ = 1;
    }
    if (trace) {
        TracePrint("%s NetSslTransport::DoHandshake In fail error code.\n", Mark());
        TracePrint(accepted_ ? "%s NetSslTransport::DoHandshake failed on server side.\n"
                             : "%s NetSslTransport::DoHandshake failed on client side.\n",
                   Mark());
    }
    // With ssl_ empty, Close has no session to send a notification on. The flag is then what keeps
    // SendOrReceive from taking the empty ssl_ for a handshake not yet begun.
    DropSession();
    handshakeFailed_ = true;
    SetHandshakeMessage("", e);
}

// Repeats SSL_accept or SSL_connect until it succeeds, fails or runs out of time, waiting on the
// socket between tries. Each failure sets sessionBroken_ and leaves a message in e. The time-out
// also closes the socket here, so DoHandshake has to cope with a closed one afterwards.
bool NetSslTransport::SslHandshake(ErrorInfo* e) {
    using Clock = std::chrono::steady_clock;
    const int64_t limit = HandshakeLimitMs();
    const auto start = Clock::now();
    const bool trace = TunableValue(DebugSsl) >= 1;
    for (;;) {
        SslClearQueue();
        // Cleared so that a value found after the call belongs to that call; zero then reads as a
        // close by the peer and not as a system error.
        SetLastSystemError(0);
        const int rc = accepted_ ? SSL_accept(ssl_.get()) : SSL_connect(ssl_.get());
        int failure = SSL_get_error(ssl_.get(), rc);
        int savedErrno = LastSystemError();
        if (failure == SSL_ERROR_SSL && SslQueueHoldsUnexpectedEof()) {
            // The peer closed during the handshake: a connection failure,
            // reported as a closed socket is, not as a protocol error.
            SslClearQueue();
            failure = SSL_ERROR_SYSCALL;
            savedErrno = 0;
        }
        if (failure == SSL_ERROR_NONE) {
            if (trace) {
                TracePrint("%s NetSslTransport::SslHandshake protocol=%s\n", Mark(),
                           SSL_get_version(ssl_.get()));
            }
            return true;
        }
        if (failure == SSL_ERROR_SSL) {
            char text[256];
            // The text is taken before the queue is cleared, since the queue is its source.
            SslQueueText(text, sizeof text);
            SslClearQueue();
            if (trace) {
                TracePrint("%s Handshake Failed: %s\n", Mark(), text);
            }
            sessionBroken_ = true;
            e->SetMessage(MsgNet::SslProtocolError).AddArg(text);
            return false;
        }
        if (failure == SSL_ERROR_WANT_READ || failure == SSL_ERROR_WANT_WRITE) {
            const int64_t waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (limit != 0 && waited >= limit) {
                break;  // the time-out below
            }
            int64_t slice = kHandshakeSliceMs;
            // The last wait is cut to what is left. With a limit of 1200 ms and no traffic the
            // waits are 500, 500 and 200, and the next round ends the loop.
            if (limit != 0 && limit - waited < slice) {
                slice = limit - waited;
            }
            int readable = failure == SSL_ERROR_WANT_READ;
            int writable = failure == SSL_ERROR_WANT_WRITE;
            // A wait that merely times out is no error: the loop calls OpenSSL again and then
            // looks at the limit.
            if (selector_.Select(&readable, &writable, static_cast<int>(slice)) < 0) {
                e->SetSystemError("select", "socket");
                sessionBroken_ = true;
                return false;
            }
            if (TunableValue(DebugSsl) >= 2 && failure == SSL_ERROR_WANT_WRITE) {
                TracePrint("%s NetSslTransport::SslHandshake WANT_WRITE ret=%d\n", Mark(), rc);
            }
            continue;
        }
        // The connection failed beneath TLS (reset, closed) or in some way
        // the library does not name.
        std::string detail = " (";
        if (savedErrno != 0) {
            const SystemErrorText text(savedErrno);
            detail += text.Chars();
        } else {
            detail += "connection closed by peer";
        }
        detail += ")";
        if (trace) {
            TracePrint(accepted_ ? "%s NetSslTransport::SslHandshake failed on server side: %d%s\n"
                                 : "%s NetSslTransport::SslHandshake failed on client side: %d%s\n",
                       Mark(), failure, HandshakeErrorName(failure));
        }
        SslClearQueue();
        sessionBroken_ = true;
        SetHandshakeMessage(detail.c_str(), e);
        return false;
    }

    // Out of time: the peer said nothing, or not enough.
    if (trace) {
        TracePrint(accepted_ ? "%s NetSslTransport::SslHandshake failed on server side: %d\n"
                             : "%s NetSslTransport::SslHandshake failed on client side: %d\n",
                   Mark(), 2);
    }
    sessionBroken_ = true;
    SetHandshakeMessage("", e);
    Close();
    return false;
}

void NetSslTransport::DropSession() {
    ssl_.reset();
}

// Makes at least one attempt, even with waitMs at 0, and repeats it only while the socket has no
// room. Other failures are dropped, as the connection is about to close anyway. ssl_ must be set.
void NetSslTransport::SendCloseNotify(int waitMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        SslClearQueue();
        const int rc = SSL_shutdown(ssl_.get());
        if (rc >= 0) {
            SslClearQueue();
            return;  // sent (0), or the peer's came first (1)
        }
        const int failure = SSL_get_error(ssl_.get(), rc);
        SslClearQueue();
        if (failure != SSL_ERROR_WANT_WRITE) {
            return;
        }
        // Taken anew each round, so several waits together stay within waitMs.
        const int64_t left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int readable = 0;
        int writable = 1;
        if (left <= 0 || selector_.Select(&readable, &writable, static_cast<int>(left)) <= 0) {
            return;
        }
    }
}

// The order matters: notification, end of the session, shutdown of the sending side, then the
// socket. waitMs bounds the notification and the wait for the peer separately, so with 100 ms the
// two can take about 200 ms together.
void NetSslTransport::Close() {
    if (socket_ < 0) {
        // Without a socket there is nowhere to send a notification, so the session is just freed.
        ssl_.reset();
        return;
    }
    if (TunableValue(DebugSsl) >= 1) {
        GetAddress(NetAddressPort);
        GetPeerAddress(NetAddressPort);
        TracePrint("%s NetSslTransport %s closing %s\n", Mark(), address_.Chars(),
                   peerAddress_.Chars());
    }
    if (TunableValue(DebugSsl) >= 4) {
        TracePrint("%s NetSslTransport lastRead=%d\n", Mark(), lastRead_);
    }
    const int waitMs = CloseWaitMs();
    // The close notification tells the peer that the stream ended here on
    // purpose; it goes out before the socket's write side is shut.
    if (ssl_ && !sessionBroken_ && SSL_is_init_finished(ssl_.get())) {
        SendCloseNotify(waitMs);
    }
    ssl_.reset();
    if (lastRead_) {
        // As over TCP: the peer closes first when it can, within a bound.
        SocketShutdownSend(socket_);
        int readable = 1;
        int writable = 0;
        // Readable means leftover data or the peer's end of stream. One byte is read and thrown
        // away; a silent peer costs at most waitMs.
        if (selector_.Select(&readable, &writable, waitMs) > 0 && readable) {
            char byte;
            SocketReceive(socket_, &byte, 1, false);
        }
    }
    DropSocket();
}
