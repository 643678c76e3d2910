// Moving bytes through TLS: one SSL_read or SSL_write per call, on the
// waits of the TCP transport. Either call may need the other direction
// first (a renegotiation): that is noted and waited for.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "net/keep_alive.h"
#include "net/net_ssl_transport.h"
#include "net/ssl_queue.h"
#include "support/errors/error_info.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_net.h"
#include "support/messages/msg_os.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// The wait used when check_ is absent or gives no usable interval, so that the maxwait limit is
// still looked at while the socket is silent.
constexpr int kPollMs = 500;

// SSL_read and SSL_write take an int length. A range of 3,000,000,000 bytes is offered as
// 2,147,483,647, and the rest stays in the range for later calls. Callers pass a positive count,
// as only the upper end is limited.
int Clamp(int64_t n) {
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
}

// What a failed SSL_read or SSL_write says, as the transfer failure's
// detail: the queued OpenSSL error, the end of the stream or the system's
// error. Empty for a result that is not a failure.
enum IoVerdict {
    IoDone,      // bytes moved
    IoWaitRead,  // try again once the socket is readable
    IoWaitWrite,
    IoClosed,  // the peer ended TLS with its close notification
    IoFailed,  // detail holds why
    IoQuiet,   // nothing moved, nothing to report
};

// Must directly follow the SSL call on the same thread, because SSL_get_error looks at the error
// queue as well as at n. success is true only together with IoDone, and detail is written only for
// IoFailed.
IoVerdict Classify(SSL* ssl, int n, int savedErrno, const char* call, bool* success,
                   std::string* detail) {
    int failure = SSL_get_error(ssl, n);
    if (failure == SSL_ERROR_SSL && SslQueueHoldsUnexpectedEof()) {
        // Cut off without a close notification: the end of the stream of
        // the system-error branch, which is a failure.
        SslClearQueue();
        // The queue is empty now, so the system-error branch passes over its first test, and n at
        // 0 selects the end-of-stream text. A negative n would report savedErrno instead, which
        // says nothing about a peer that just closed.
        failure = SSL_ERROR_SYSCALL;
        n = 0;
    }
    const bool trace = TunableValue(DebugSsl) >= 1;
    *success = false;
    switch (failure) {
        case SSL_ERROR_NONE:
            *success = true;
            return IoDone;
        case SSL_ERROR_WANT_READ:
            if (trace) {
                TracePrint("%s returned SSL_ERROR_WANT_READ\n", call);
            }
            return IoWaitRead;
        case SSL_ERROR_WANT_WRITE:
            if (trace) {
                TracePrint("%s returned SSL_ERROR_WANT_WRITE\n", call);
            }
            return IoWaitWrite;
        case SSL_ERROR_ZERO_RETURN:
            if (trace) {
                TracePrint("%s returned SSL_ERROR_ZERO_RETURN\n", call);
            }
            return IoClosed;
        case SSL_ERROR_SYSCALL: {
            // The most exact source comes first: a queued OpenSSL error, then the end of the
            // stream for n at 0, then the system error for a negative n.
            if (ERR_peek_error() != 0) {
                char text[256];
                SslQueueText(text, sizeof text);
                *detail = text;
                if (trace) {
                    TracePrint("%s encountered a syscall ERR: %s\n", call, text);
                }
            } else if (n == 0) {
                *detail = std::string(call) + " encountered an EOF.";
                if (trace) {
                    TracePrint("%s encountered an EOF.\n", call);
                }
            } else if (n < 0) {
                // Uses the value saved right after the call, since library calls made in between
                // may have changed the current one.
                const SystemErrorText text(savedErrno);
                *detail = text.Chars();
                if (trace) {
                    TracePrint("%s encountered a system error: %s\n", call, text.Chars());
                }
            } else {
                // A positive n means bytes were moved, so the result counts as done in spite of
                // the error code; dropping it would lose data.
                if (TunableValue(DebugSsl) >= 2) {
                    TracePrint("%s claims SSL_ERROR_SYSCALL but returns data.\n", call);
                }
                *success = true;
                return IoDone;
            }
            SslClearQueue();
            return IoFailed;
        }
        case SSL_ERROR_SSL: {
            // A protocol failure (a bad record, an alert from the peer): the
            // stream cannot go on, and it did not end cleanly.
            char text[256];
            // An empty text is replaced by "socket", so the failure message has something in its
            // detail argument.
            SslQueueText(text, sizeof text);
            *detail = text[0] ? text : "socket";
            SslClearQueue();
            if (trace) {
                TracePrint("%s returned unknown error: %d\n", call, failure);
            }
            return IoFailed;
        }
        default:
            SslClearQueue();
            // A zero return under a code not handled above is left to the caller to judge, as its
            // weight depends on whether there is still something to send.
            if (n == 0) {
                if (TunableValue(DebugSsl) >= 2) {
                    TracePrint("%s attempted on closed connection.\n", call);
                }
                return IoQuiet;
            }
            if (trace) {
                TracePrint("%s returned unknown error: %d\n", call, failure);
            }
            *detail = "socket";
            return IoFailed;
    }
}

// Sets the general network error first and the TLS message after it. A read cut short passes
// "read", "socket" and "SSL_read encountered an EOF." to the first one.
void RecordIoFailure(ErrorInfo* e, const char* op, const std::string& detail,
                     const MessageDef& message) {
    e->SetMessage(MsgOs::NetworkError).AddArg(op).AddArg("socket").AddArg(detail.c_str());
    e->SetMessage(message);
}

}  // namespace

// Returns 1 as soon as one call has moved bytes, with that range's begin advanced; the caller
// calls again for the rest. Past the clear-text fallback, 0 covers nothing to do, a clean end and
// a failure alike, and the two error objects tell them apart. Both should be clear on entry: a
// failed one takes its direction out of the loop.
int NetSslTransport::SendOrReceive(IoRanges* ranges, ErrorInfo* sendError,
                                   ErrorInfo* receiveError) {
    using Clock = std::chrono::steady_clock;
    if (plainFallback_) {
        // The refusal goes out in clear text, then the connection ends.
        const int moved = NetTcpTransport::SendOrReceive(ranges, sendError, receiveError);
        Close();
        return moved;
    }
    const bool wantsRead = ranges->receiveBegin < ranges->receiveEnd;
    const bool wantsWrite = ranges->sendBegin < ranges->sendEnd;
    // Tested before the socket: a failed handshake usually leaves a closed socket, and the test
    // below would return 0 without an error, which a reader would take for a clean end.
    if (handshakeFailed_) {
        // No second handshake on this socket, and no bytes in clear text.
        if (wantsWrite && !sendError->Failed()) {
            sendError->SetMessage(MsgNet::SslSendFailed);
        }
        if (wantsRead && !receiveError->Failed()) {
            receiveError->SetMessage(MsgNet::SslReceiveFailed);
        }
        return 0;
    }

    if (socket_ < 0) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint(
                "%s NetSslTransport::SendOrReceive connection closed, returning w/o doing "
                "anything.\n",
                Mark());
        }
        return 0;
    }
    const int64_t maxwait = int64_t{TunableValue(TunNetMaxwait)} * 1000;
    // Started before the handshake, so time spent there counts against maxwait too.
    const auto start = Clock::now();
    if (!ssl_) {
        // The handshake serves both directions but reports in sendError, even for a caller that
        // only reads.
        DoHandshake(sendError);
        if (sendError->Failed()) {
            // The reader learns of it too: this is no end of the stream.
            if (wantsRead && !receiveError->Failed()) {
                receiveError->CopyFrom(*sendError);
            }
            Close();
            return 0;
        }
    }

    // At most one of these four is true at a time. Each records what an unfinished SSL call is
    // waiting for, and while it stands the other direction makes no call.
    bool writeWaitsWrite = false;
    bool writeWaitsRead = false;
    bool readWaitsWrite = false;
    bool readWaitsRead = false;
    for (;;) {
        const bool doRead =
            wantsRead && ranges->receiveBegin < ranges->receiveEnd && !receiveError->Failed();
        const bool doWrite =
            wantsWrite && ranges->sendBegin < ranges->sendEnd && !sendError->Failed();
        if (!doRead && !doWrite) {
            return 0;
        }
        // A direction no longer wanted must not keep the other one blocked through an old flag.
        if (!doRead) {
            readWaitsRead = readWaitsWrite = false;
        }
        if (!doWrite) {
            writeWaitsRead = writeWaitsWrite = false;
        }
        // One direction waits while the other one's call is unfinished.
        const bool mayRead = doRead && !writeWaitsRead && !writeWaitsWrite;
        const bool mayWrite = doWrite && !readWaitsRead && !readWaitsWrite;
        // Counts bytes already decrypted inside the session, which the socket will not announce
        // again. If a 16384-byte record meets a 4096-byte buffer, 12288 bytes stay here, and
        // waiting for the socket could then last until the peer sends more.
        const int pending = mayRead ? SSL_pending(ssl_.get()) : 0;

        // Asks for the direction the SSL call needs, not the one the caller wants. If SSL_read
        // returned SSL_ERROR_WANT_WRITE, readWaitsWrite is set and mayWrite is false, so readable
        // is 0 and writable is 1; once there is room, SSL_read runs again.
        int readable = (mayRead && !readWaitsWrite) || (mayWrite && writeWaitsRead);
        int writable = (mayWrite && !writeWaitsRead) || (mayRead && readWaitsWrite);
        // Stays at -1 when nothing has to be looked at between waits: no maxwait, and no check_
        // for a read. Pending bytes make it 0. Otherwise an interval of 200 from check_ is used as
        // it is, while 0 becomes 500.
        int timeout = -1;
        if (readable && pending > 0) {
            timeout = 0;
        } else if ((readable && check_ != nullptr) || maxwait != 0) {
            timeout = check_ == nullptr              ? kPollMs
                      : check_->PollIntervalMs() < 1 ? kPollMs
                                                     : check_->PollIntervalMs();
        }
        if (selector_.Select(&readable, &writable, timeout) < 0) {
            receiveError->SetSystemError("select", "socket");
            return 0;
        }
        if (maxwait != 0 &&
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >=
                maxwait) {
            // With lastRead_ at 0, Close does not wait for a peer that has already been silent too
            // long. When both directions are wanted, the receiving side gets the message.
            lastRead_ = 0;
            if (TunableValue(DebugSsl) >= 1) {
                TracePrint("%s SSL SendOrReceive maxwait expired.\n", Mark());
            }
            (doRead ? receiveError : sendError)
                ->SetMessage(MsgNet::TcpMaxWaitExceeded)
                .AddArg(doRead ? "receive" : "send")
                .AddArg(maxwait / 1000);
            return 0;
        }
        // Asked after every wait and ahead of the read, so an interruption wins even when data is
        // ready.
        if (doRead && check_ != nullptr && !check_->IsAlive()) {
            lastRead_ = 0;
            receiveError->SetMessage(MsgNet::TcpReceiveInterrupted);
            return 0;
        }

        // Reading comes first when both directions are ready, and bytes read end the call, so the
        // write waits for the next one. Pending bytes are read whatever the socket says.
        if (mayRead && (pending > 0 || (readWaitsWrite ? writable : readable))) {
            readWaitsRead = readWaitsWrite = false;
            SslClearQueue();
            SetLastSystemError(0);
            const int n = SSL_read(ssl_.get(), ranges->receiveBegin,
                                   Clamp(ranges->receiveEnd - ranges->receiveBegin));
            const int savedErrno = LastSystemError();
            bool success;
            std::string detail;
            switch (Classify(ssl_.get(), n, savedErrno, "SSL_read", &success, &detail)) {
                case IoDone:
                    if (n > 0) {
                        if (TunableValue(DebugSsl) >= 4) {
                            TracePrint("%s NetSslTransport::SendOrReceive recv %d bytes\n", Mark(),
                                       n);
                        }
                        // Remembers the direction of the last transfer: after a read, Close shuts
                        // the sending side and gives the peer time to close.
                        lastRead_ = 1;
                        ranges->receiveBegin += n;
                        return 1;
                    }
                    continue;
                case IoWaitRead:
                    readWaitsRead = true;
                    continue;
                case IoWaitWrite:
                    readWaitsWrite = true;
                    continue;
                case IoClosed:
                    // A clean end: no error is set, and since the session is not marked broken,
                    // Close answers with a notification of its own.
                    Close();
                    return 0;
                case IoQuiet:
                    // With nothing left to send this passes as a quiet end. With bytes still to
                    // send it goes on as a failure, so that the caller does not take the stream
                    // for finished.
                    if (!doWrite) {
                        Close();
                        return 0;
                    }
                    detail = "socket";
                    [[fallthrough]];
                case IoFailed:
                    // Has to be set before Close, which would otherwise call SSL_shutdown on a
                    // failed session.
                    sessionBroken_ = true;
                    RecordIoFailure(receiveError, "read", detail, MsgNet::SslReceiveFailed);
                    Close();
                    return 0;
            }
        }

        if (mayWrite && (writeWaitsRead ? readable : writable)) {
            writeWaitsRead = writeWaitsWrite = false;
            SslClearQueue();
            SetLastSystemError(0);
            // After a wait OpenSSL expects the same write again. sendBegin moves only on success,
            // so the repeated call in this loop passes the same bytes and length.
            const int n = SSL_write(ssl_.get(), ranges->sendBegin,
                                    Clamp(ranges->sendEnd - ranges->sendBegin));
            const int savedErrno = LastSystemError();
            bool success;
            std::string detail;
            switch (Classify(ssl_.get(), n, savedErrno, "SSL_write", &success, &detail)) {
                case IoDone:
                    if (n > 0) {
                        if (TunableValue(DebugSsl) >= 4) {
                            TracePrint("%s NetSslTransport send %d bytes\n\n", Mark(), n);
                        }
                        // After a send, Close goes straight on to drop the socket, without the
                        // wait for the peer.
                        lastRead_ = 0;
                        ranges->sendBegin += n;
                        return 1;
                    }
                    continue;
                case IoWaitRead:
                    writeWaitsRead = true;
                    continue;
                case IoWaitWrite:
                    writeWaitsWrite = true;
                    continue;
                case IoClosed:
                case IoQuiet:
                    // No error is set here. The caller sees 0, with sendBegin still short of
                    // sendEnd.
                    Close();
                    return 0;
                case IoFailed:
                    // As with a failed read, the mark comes before Close to hold back the
                    // notification; here the failure goes to sendError alone.
                    sessionBroken_ = true;
                    RecordIoFailure(sendError, "write", detail, MsgNet::SslSendFailed);
                    Close();
                    return 0;
            }
        }
    }
}
