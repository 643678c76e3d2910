/*
 * Moves bytes between one client's socket and its session. A read feeds the session, which hands
 * back parsed payloads, replies and flags; the payloads go to the caller and the replies to
 * outbox_, which a later write empties. Reading and writing take turns, since nothing is read
 * while outbox_ holds bytes. A failure sets broken_, and the owner drops the connection once
 * finished() is true.
 */
#include "tools/q7v_standin/standin_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <utility>

namespace q7vc {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

StandinConnection::StandinConnection(StandinFd socket, Clock::time_point now)
    : socket_(std::move(socket)), lastActivity_(now) {}

short StandinConnection::pollEvents() const {
    if (!outbox_.isEmpty()) {
        return POLLOUT;
    }
    // With 0, poll still reports errors and hang-ups.
    return session_.closed() ? 0 : POLLIN;
}

void StandinConnection::readAvailable(Clock::time_point now, std::vector<QByteArray>* received) {
    if (broken_ || session_.closed() || !outbox_.isEmpty()) {
        return;
    }
    char buf[kReadChunk];
    const ssize_t n = recv(socket_.get(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    // outbox_ is empty whenever this point is reached, so a peer that closes after its last frame
    // loses no waiting reply here.
    if (n <= 0) {
        broken_ = true;  // peer closed or reset
        return;
    }
    lastActivity_ = now;
    SessionStep step = session_.feed(buf, n);
    received->insert(received->end(), std::make_move_iterator(step.received.begin()),
                     std::make_move_iterator(step.received.end()));
    outbox_ += step.replies;
    shutDown_ = shutDown_ || step.shutDown;
    if (step.close) {
        closeReason_ = step.closeReason;
    }
}

void StandinConnection::writePending(Clock::time_point now) {
    while (!broken_ && !outbox_.isEmpty()) {
        const ssize_t n = send(socket_.get(), outbox_.constData(),
                               static_cast<size_t>(outbox_.size()), MSG_NOSIGNAL);
        if (n > 0) {
            // send may take just a part; the rest stays at the front for the next round. EINTR
            // matches none of the branches, so the loop tries again.
            outbox_.remove(0, static_cast<int>(n));
            lastActivity_ = now;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else if (!(n < 0 && errno == EINTR)) {
            broken_ = true;
        }
    }
}

bool StandinConnection::finished() const {
    return broken_ || (session_.closed() && outbox_.isEmpty());
}

void StandinConnection::flushBeforeExit(int timeoutSeconds) {
    if (broken_ || outbox_.isEmpty()) {
        return;
    }
    // Back to blocking mode first: SO_SNDTIMEO has nothing to limit while O_NONBLOCK is set.
    const int flags = fcntl(socket_.get(), F_GETFL);
    timeval limit{timeoutSeconds, 0};
    if (flags < 0 || fcntl(socket_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        return;
    }
    // With the send time-out, a peer that never reads ends this with EAGAIN.
    writePending(lastActivity_);
}

}  // namespace q7vc
