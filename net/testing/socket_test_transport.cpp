/*
 * Implements a transport over one end of a local socket pair, so tests can run against real
 * descriptors. SendBytes and ReceiveBytes wrap their buffer in an IoRanges and go through
 * SendOrReceive, which waits in poll and then makes non-blocking calls. Progress is shown by
 * moving the begin pointers of the ranges, and failures go to the error of their direction. A wait
 * longer than watchdogMs fails instead of hanging the test.
 */
#include "net/testing/socket_test_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"

namespace {

// Errors that mean "try again": SendOrReceive goes back to poll on them and records nothing.
bool Transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

SocketTestTransport::SocketTestTransport(int fd) : fd_(fd) {}

SocketTestTransport::~SocketTestTransport() {
    Close();
}

// Each transport owns its descriptor and closes it. When false is returned, neither pointer has
// been touched.
bool SocketTestTransport::MakePair(std::unique_ptr<SocketTestTransport>* one,
                                   std::unique_ptr<SocketTestTransport>* other) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return false;
    }
    one->reset(new SocketTestTransport(fds[0]));
    other->reset(new SocketTestTransport(fds[1]));
    return true;
}

int SocketTestTransport::IsAlive() {
    if (fd_ < 0) {
        return 0;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) {
        return 0;
    }
    // No event means an open but quiet peer.
    if (p.revents == 0) {
        return 1;
    }
    // Input or a close is pending, and peeking tells them apart without consuming anything: a byte
    // means alive, 0 or an error means not.
    char c;
    return recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0 ? 1 : 0;
}

void SocketTestTransport::SendBytes(const char* data, int length, ErrorInfo* e) {
    IoRanges ranges;
    ranges.sendBegin = const_cast<char*>(data);
    ranges.sendEnd = const_cast<char*>(data) + length;
    // One call may take only part of the data, so it repeats until the range is empty or a call
    // moves nothing. The casts above only fit the type of IoRanges; the bytes are not written to.
    while (ranges.sendBegin < ranges.sendEnd && SendOrReceive(&ranges, e, e)) {
    }
}

int SocketTestTransport::ReceiveBytes(char* buffer, int length, ErrorInfo* e) {
    IoRanges ranges;
    ranges.receiveBegin = buffer;
    ranges.receiveEnd = buffer + length;
    if (SendOrReceive(&ranges, e, e) == 0) {
        // Nothing moved: -1 when e holds a failure, 0 when the peer or this end is closed.
        return e->Failed() ? -1 : 0;
    }
    return static_cast<int>(ranges.receiveBegin - buffer);
}

void SocketTestTransport::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

int SocketTestTransport::SendOrReceive(IoRanges* ranges, ErrorInfo* sendError,
                                       ErrorInfo* receiveError) {
    // Counts calls on a closed transport as well.
    ++callCount;
    bool wantRead = ranges->receiveBegin < ranges->receiveEnd && !receiveError->Failed();
    bool wantWrite = ranges->sendBegin < ranges->sendEnd && !sendError->Failed();
    if (fd_ < 0) {
        return 0;
    }
    while (wantRead || wantWrite) {
        pollfd p{fd_, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0};
        const int ready = poll(&p, 1, watchdogMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            receiveError->SetSystemError("poll", "socket");
            return 0;
        }
        // The limit applies to each poll. It is recorded in receiveError even when only sending
        // was waiting; a watchdogMs of 5000 is reported as 5.
        if (ready == 0) {
            receiveError->SetMessage(MsgNet::TcpMaxWaitExceeded)
                .AddArg(wantRead ? "receive" : "send")
                .AddArg(static_cast<int64_t>(watchdogMs / 1000));
            return 0;
        }
        int progress = 0;
        if (wantWrite && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; the SIGPIPE raised
            // otherwise would by default end the test process.
            const ssize_t n = send(fd_, ranges->sendBegin,
                                   static_cast<size_t>(ranges->sendEnd - ranges->sendBegin),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                ranges->sendBegin += n;
                progress = 1;
            } else if (n < 0 && !Transient(errno)) {
                sendError->SetSystemError("write", "socket");
                sendError->SetMessage(MsgNet::TcpSendFailed);
                // Only sending stops here: if reading is wanted too, the loop goes on and can
                // still deliver input.
                wantWrite = false;
            }
        }
        if (wantRead && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
            const ssize_t n =
                recv(fd_, ranges->receiveBegin,
                     static_cast<size_t>(ranges->receiveEnd - ranges->receiveBegin), MSG_DONTWAIT);
            if (n > 0) {
                ranges->receiveBegin += n;
                progress = 1;
            } else if (n == 0) {
                // Bytes sent in this round still count, so the call answers 1 and the close shows
                // at the next one.
                return progress;  // the peer closed
            } else if (!Transient(errno)) {
                receiveError->SetSystemError("read", "socket");
                receiveError->SetMessage(MsgNet::TcpReceiveFailed);
                return progress;
            }
        }
        // After one round that moved bytes the call returns, even with ranges left over; a round
        // of transient errors alone polls again.
        if (progress) {
            return 1;
        }
    }
    return 0;
}
