/*
 * Exchanges length-prefixed frames over loopback TCP and finds out, by short connection attempts,
 * whether a port is in use. A time limit becomes a steady-clock deadline on entry and later waits
 * get only what is left of it, so many partial reads cannot stretch the limit. connectLoopback
 * hands out blocking sockets, which is why the readers poll before they call recv. Its errno also
 * matters, since the port checks use it to tell a refused connection from other failures.
 */
#include "tools/testsupport/service_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

namespace q7vc::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSendTimeoutMs = 10000;
constexpr int kProbeIntervalMs = 20;

// A negative time-out counts as zero, which still allows one immediate check.
Clock::time_point deadlineIn(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Waits for `events` on fd until the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd pfd{fd, events, 0};
        const int rc = poll(&pfd, 1, msLeft(deadline));
        // A hang-up or socket error also makes poll return a positive count; the call that follows
        // on the socket finds out which it was.
        if (rc > 0) {
            return true;
        }
        if (rc == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Reads exactly size bytes before the deadline.
bool readExactly(int fd, char* data, size_t size, Clock::time_point deadline) {
    size_t done = 0;
    while (done < size) {
        if (!waitFor(fd, POLLIN, deadline)) {
            return false;
        }
        // TCP may deliver any part of what was asked for, such as 2 of 4 header bytes, so the loop
        // requests the remainder. End of stream fails even when some bytes have arrived.
        const ssize_t n = recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            return false;
        }
    }
    return true;
}

enum class Probe { Accepted, Refused, NoAnswer };

// One connection attempt, closed again at once.
Probe probe(int port, int timeoutMs) {
    const UniqueFd fd = connectLoopback(port, timeoutMs);
    if (fd.valid()) {
        return Probe::Accepted;
    }
    // A refusal shows that nothing listens on the port. A time-out or another error proves neither
    // state, so both wait loops go on polling.
    return errno == ECONNREFUSED ? Probe::Refused : Probe::NoAnswer;
}

}  // namespace

const char kShutdownPayload[] = R"({"shutdown":{},"messageversion":{"msgversion":"1"}})";

std::string encodeFrame(const std::string& payload) {
    const auto size = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.reserve(4 + payload.size());
    // Takes the highest byte first: a payload of 300 bytes (0x12c) gets the header 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<char>((size >> shift) & 0xff));
    }
    return frame + payload;
}

UniqueFd connectLoopback(int port, int timeoutMs) {
    // Non-blocking, so that connect returns at once and timeoutMs can limit the wait for its
    // outcome.
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return {};
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            return {};
        }
        if (!waitFor(fd.get(), POLLOUT, deadlineIn(timeoutMs))) {
            errno = ETIMEDOUT;
            return {};
        }
        // Being writable only means that the attempt has ended. SO_ERROR holds its outcome, which
        // is copied to errno for the caller.
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            errno = error;
            return {};
        }
    }
    // Blocking from here on, with a bound on how long a write may stall.
    const int flags = fcntl(fd.get(), F_GETFL);
    fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    timeval sendTimeout{kSendTimeoutMs / 1000, 0};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    return fd;
}

bool sendBytes(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process. A write stalled beyond the send time-out fails with
        // EAGAIN and ends the loop as well.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool sendFrame(int fd, const std::string& payload) {
    return sendBytes(fd, encodeFrame(payload));
}

bool readFrame(int fd, std::string* payload, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    unsigned char header[4];
    if (!readExactly(fd, reinterpret_cast<char*>(header), sizeof header, deadline)) {
        return false;
    }
    // Shifting unsigned values keeps the top bit well defined. The result is then read as signed,
    // so ff ff ff fe becomes -2 and is refused.
    const auto length = static_cast<int32_t>(uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                                             uint32_t{header[2]} << 8 | uint32_t{header[3]});
    // Checked before the buffer is allocated, so a bad length cannot demand gigabytes. Exactly
    // 67,108,864 is still accepted.
    if (length <= 0 || length > kMaxPayload) {
        return false;
    }
    // Filled separately, so that *payload stays unchanged when the data ends early.
    std::string data(static_cast<size_t>(length), '\0');
    if (!readExactly(fd, data.data(), data.size(), deadline)) {
        return false;
    }
    *payload = std::move(data);
    return true;
}

bool waitUntilPeerCloses(int fd, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    char buf[4096];
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) {
            return false;
        }
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // A reset or other lasting error counts as closed too, not just an orderly end of stream.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

bool waitUntilListening(int port, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    for (;;) {
        // At least 1 ms, so that even a time-out of zero makes a real attempt.
        if (probe(port, std::max(msLeft(deadline), 1)) == Probe::Accepted) {
            return true;
        }
        if (msLeft(deadline) == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
    }
}

bool waitUntilFree(int port, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    for (;;) {
        if (probe(port, std::max(msLeft(deadline), 1)) == Probe::Refused) {
            return true;
        }
        if (msLeft(deadline) == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
    }
}

bool shutdownService(int port, int timeoutMs) {
    const auto deadline = deadlineIn(timeoutMs);
    bool acknowledged = false;
    {
        // The inner scope closes this connection before the wait for the port begins.
        const UniqueFd fd = connectLoopback(port, msLeft(deadline));
        std::string reply;
        acknowledged = fd.valid() && sendFrame(fd.get(), kShutdownPayload) &&
                       readFrame(fd.get(), &reply, msLeft(deadline));
    }
    // The wait comes first in the condition so that it takes place even without an
    // acknowledgement.
    return waitUntilFree(port, msLeft(deadline)) && acknowledged;
}

int closedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    // The port stays zero, which lets the system pick a free one; getsockname then reads its
    // number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

}  // namespace q7vc::testsupport
