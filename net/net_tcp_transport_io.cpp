// Moving bytes: one wait, then at most one send and one receive per call.
#include <chrono>
#include <cstdint>

#include "net/keep_alive.h"
#include "net/net_tcp_transport.h"
#include "net/socket_calls.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// Between two polls of the interrupt check or the clock.
constexpr int kPollMs = 500;

// Errors that only mean "not now": the loop waits again.
bool IsTransient(int code) {
    return code == kNetErrorWouldBlock || code == kNetErrorInterrupted || code == kNetErrorTryAgain;
}

}  // namespace

// Sends once from the front of the send range and moves sendBegin past what went out. A result of
// 0 bytes counts as a failure too. When autotune is on and readable is false it answers
// SendReturnOne and leaves progress alone; otherwise a successful send sets progress to 1.
NetTcpTransport::SendOutcome NetTcpTransport::SendStep(IoRanges* ranges, ErrorInfo* sendError,
                                                       bool autotune, bool readable,
                                                       int* progress) {
    const int64_t pending = ranges->sendEnd - ranges->sendBegin;
    // The send takes an int, so a range above 2147483647 bytes goes out over several calls.
    const int n = SocketSend(socket_, ranges->sendBegin,
                             pending > INT32_MAX ? INT32_MAX : static_cast<int>(pending));
    if (n > 0) {
        if (TunableValue(DebugNet) >= 4) {
            TracePrint("%s NetTcpTransport send %d bytes\n", Mark(), n);
        }
        // Sending last means Close owes the peer no wait.
        lastRead_ = 0;
        ranges->sendBegin += n;
        if (autotune && !readable) {
            return SendReturnOne;
        }
        *progress = 1;
        return SendGoOn;
    }
    if (n < 0 && IsTransient(NetLastError().code)) {
        return SendRetry;
    }
    // The network error goes in first and the message on top of it; Formatted shows the message
    // first.
    sendError->SetNetworkError("write", "socket");
    sendError->SetMessage(MsgNet::TcpSendFailed);
    return SendGoOn;
}

// Returns 1 once bytes moved in either direction. 0 means a closed socket, nothing to do, the end
// of the stream, or a failure left in one of the two errors, so callers must look at those.
int NetTcpTransport::SendOrReceive(IoRanges* ranges, ErrorInfo* sendError,
                                   ErrorInfo* receiveError) {
    using Clock = std::chrono::steady_clock;
    if (socket_ < 0) {
        return 0;
    }
    // After a receive error only bytes already waiting are still read.
    const bool wantRead =
        ranges->receiveBegin < ranges->receiveEnd && (!receiveError->Failed() || PeekOne() > 0);
    const bool wantWrite = ranges->sendBegin < ranges->sendEnd && !sendError->Failed();

    // Widened before multiplying: 3000000 seconds would be 3000000000 ms, too much for an int. 0
    // means no limit.
    const int64_t maxwait = int64_t{TunableValue(TunNetMaxwait)} * 1000;
    const bool autotune = TunableValue(TunNetAutotune) != 0;
    // Taken once per call. Since a call returns as soon as bytes move, the limit measures time
    // without progress, not the length of a whole transfer.
    const auto start = Clock::now();
    if (!wantRead && !wantWrite) {
        return 0;
    }

    for (;;) {
        int timeout = -1;
        // With no limit and no check to ask for a receive, the timeout stays at -1. A check
        // interval of 20 gives 20 ms, one of 0 falls back to 500 ms.
        if ((wantRead && check_ != nullptr) || maxwait != 0) {
            timeout = check_ == nullptr              ? kPollMs
                      : check_->PollIntervalMs() < 1 ? kPollMs
                                                     : check_->PollIntervalMs();
        }
        // Select overwrites both flags with what is ready, so they are set afresh each round.
        int readable = wantRead;
        int writable = wantWrite;
        const int ready = selector_.Select(&readable, &writable, timeout);
        if (ready < 0) {
            receiveError->SetSystemError("select", "socket");
            return 0;
        }
        // The clock is read only after an empty poll, so a wait can overrun the limit by up to one
        // poll.
        if (ready == 0 && maxwait != 0) {
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (waited >= maxwait) {
                lastRead_ = 0;
                receiveError->SetMessage(MsgNet::TcpMaxWaitExceeded)
                    .AddArg(wantRead ? "receive" : "send")
                    .AddArg(maxwait / 1000);
                return 0;
            }
        }
        // Asked before any bytes move in this round, so a refusal takes nothing out of the socket.
        // A call that only sends is not interrupted here.
        if (wantRead && check_ != nullptr && !check_->IsAlive()) {
            lastRead_ = 0;
            receiveError->SetMessage(MsgNet::TcpReceiveInterrupted);
            return 0;
        }
        if (!readable && !writable) {
            continue;
        }

        int progress = 0;
        // With autotune the receive goes first and a send waits behind it.
        const bool pendingSend = autotune && readable && writable;
        if (!(autotune && readable) && writable) {
            const SendOutcome sent = SendStep(ranges, sendError, autotune, readable, &progress);
            if (sent == SendReturnOne) {
                return 1;
            }
            if (sent == SendRetry) {
                continue;  // nothing moved yet: wait again
            }
        }
        if (!readable) {
            return progress;
        }

        const int64_t room = ranges->receiveEnd - ranges->receiveBegin;
        const int n = SocketReceive(socket_, ranges->receiveBegin,
                                    room > INT32_MAX ? INT32_MAX : static_cast<int>(room), false);
        if (n > 0) {
            if (TunableValue(DebugNet) >= 4) {
                TracePrint("%s NetTcpTransport recv %d bytes\n", Mark(), n);
            }
            // After an earlier receive error this call drains leftovers, so lastRead_ stays 1 only
            // while more bytes wait.
            lastRead_ = receiveError->Failed() ? PeekOne() > 0 : 1;
            ranges->receiveBegin += n;
            if (pendingSend) {
                SendStep(ranges, sendError, autotune, false, &progress);
            }
            return 1;
        }
        if (n == 0) {
            return progress;  // the peer closed
        }
        // The deferred send below can overwrite both error values, so they are saved here and put
        // back before the receive failure is reported.
        const NetError failure = NetLastError();
        const int failureErrno = LastSystemError();
        if (pendingSend &&
            SendStep(ranges, sendError, autotune, false, &progress) == SendReturnOne) {
            return 1;
        }
        SetNetLastError(failure);
        SetLastSystemError(failureErrno);
        if (IsTransient(failure.code)) {
            if (progress) {
                return progress;
            }
            continue;
        }
        receiveError->SetNetworkError("read", "socket");
        receiveError->SetMessage(MsgNet::TcpReceiveFailed);
        return progress;
    }
}

// Repeats until the range is empty or a call answers 0. Nothing is sent when length is not
// positive or e has already failed.
void NetTcpTransport::SendBytes(const char* data, int length, ErrorInfo* e) {
    IoRanges ranges;
    ranges.sendBegin = const_cast<char*>(data);
    ranges.sendEnd = ranges.sendBegin + (length > 0 ? length : 0);
    while (ranges.sendBegin < ranges.sendEnd && SendOrReceive(&ranges, e, e)) {
    }
}

// Makes one successful receive at most, so the count may be less than length. Answers 0 at the end
// of the stream and -1 when e has failed.
int NetTcpTransport::ReceiveBytes(char* buffer, int length, ErrorInfo* e) {
    IoRanges ranges;
    ranges.receiveBegin = buffer;
    ranges.receiveEnd = buffer + (length > 0 ? length : 0);
    if (SendOrReceive(&ranges, e, e) == 0) {
        return e->Failed() ? -1 : 0;
    }
    return static_cast<int>(ranges.receiveBegin - buffer);
}
