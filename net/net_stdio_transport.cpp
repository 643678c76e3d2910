/*
 * Moves bytes over a pair of descriptors that it owns until Close. With an interrupt check set, a
 * receive first waits in AwaitInput and then reads; a send passes the whole length on or records
 * an error. SendOrReceive drives both from one IoRanges, one successful step a call, and advances
 * the range it served. A negative descriptor counts as closed, and using it fails with EBADF.
 */
#include "net/net_stdio_transport.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "files/command_runner.h"
#include "net/keep_alive.h"
#include "net/stdio_calls.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// Between two questions to the interrupt check when it names no interval.
constexpr int kPollMs = 500;

}  // namespace

NetStdioTransport::NetStdioTransport(int readFd, int writeFd, bool accepted,
                                     std::shared_ptr<CommandRunner> command)
    : accepted_(accepted), readFd_(readFd), writeFd_(writeFd), command_(std::move(command)) {
    address_.AppendText("unknown");
}

NetStdioTransport::~NetStdioTransport() {
    NetStdioTransport::Close();
}

int NetStdioTransport::IsAlive() {
    return StdioPeerAlive(readFd_) ? 1 : 0;
}

const StrPtr* NetStdioTransport::GetAddress(int) {
    return &address_;
}

const StrPtr* NetStdioTransport::GetPeerAddress(int) {
    return &address_;
}

void NetStdioTransport::SendBytes(const char* data, int length, ErrorInfo* e) {
    if (TunableValue(DebugNet) >= 4) {
        TracePrint("NetStdioTransport send %d bytes\n", length);
    }
    const int rc = writeFd_ < 0 ? EBADF : StdioWriteAll(writeFd_, data, length);
    if (rc != 0) {
        e->SetSystemError("write", "socket stdio", rc);
        e->SetMessage(MsgNet::TcpSendFailed);
    }
}

bool NetStdioTransport::AwaitInput(ErrorInfo* e) {
    for (;;) {
        const int interval = check_->PollIntervalMs() < 1 ? kPollMs : check_->PollIntervalMs();
        int error = 0;
        const StdioWait found = StdioWaitReadable(readFd_, interval, &error);
        // Looked at before the check is asked, so a command that has ended gives the end of the
        // data even when the check would give up.
        if (found == StdioWait::Hangup) {
            return true;  // the read tells the end of the data or the error
        }
        if (found == StdioWait::Failed) {
            e->SetSystemError("PeekNamedPipe", "stdio", error);
            return false;
        }
        // Asked even when data is already waiting, so a check that says stop wins over unread
        // input.
        if (!check_->IsAlive()) {
            e->SetMessage(MsgNet::TcpReceiveInterrupted);
            return false;
        }
        if (found == StdioWait::Data) {
            return true;
        }
    }
}

int NetStdioTransport::ReceiveBytes(char* buffer, int length, ErrorInfo* e) {
    if (check_ != nullptr && readFd_ >= 0 && !AwaitInput(e)) {
        return -1;
    }
    int error = EBADF;
    const int n = readFd_ < 0 ? -1 : StdioRead(readFd_, buffer, length, &error);
    if (n < 0) {
        e->SetSystemError("read", "socket stdio", error);
        e->SetMessage(MsgNet::TcpReceiveFailed);
        return -1;
    }
    if (TunableValue(DebugNet) >= 4) {
        TracePrint("NetStdioTransport recv %d bytes\n", n);
    }
    return n;
}

void NetStdioTransport::Close() {
    // When both are the same descriptor it is closed once, through readFd_. Closing comes before
    // command_ is let go, since a command such as cat ends only at the end of its input and the
    // wait would otherwise run its full time.
    if (writeFd_ != readFd_) {
        StdioClose(&writeFd_);
    }
    writeFd_ = -1;
    StdioClose(&readFd_);
    // The last of the transport and the endpoint to let go of the command
    // waits for it.
    command_.reset();
}

int NetStdioTransport::SendOrReceive(IoRanges* ranges, ErrorInfo* sendError,
                                     ErrorInfo* receiveError) {
    if (ranges->sendBegin < ranges->sendEnd && !sendError->Failed()) {
        const int64_t pending = ranges->sendEnd - ranges->sendBegin;
        // SendBytes takes an int, so a longer range goes in parts: of 3000000000 bytes the first
        // call sends 2147483647 and leaves 852516353.
        const int n = pending > INT32_MAX ? INT32_MAX : static_cast<int>(pending);
        SendBytes(ranges->sendBegin, n, sendError);
        if (!sendError->Failed()) {
            ranges->sendBegin += n;
            return 1;
        }
    }
    // Also reached in the same call after a failed send, so what the peer has already written can
    // still be read.
    if (ranges->receiveBegin < ranges->receiveEnd && !receiveError->Failed()) {
        const int64_t room = ranges->receiveEnd - ranges->receiveBegin;
        const int n =
            ReceiveBytes(ranges->receiveBegin,
                         room > INT32_MAX ? INT32_MAX : static_cast<int>(room), receiveError);
        // The end of the data and a failure both give 0; receiveError tells them apart.
        if (n <= 0) {
            return 0;
        }
        ranges->receiveBegin += n;
        return 1;
    }
    return 0;
}
