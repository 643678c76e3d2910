#include "tools/q7v_standin/standin_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "tools/q7v_standin/standin_session.h"

namespace q7vc {

namespace {

using Clock = std::chrono::steady_clock;

// A connection without a byte for this long is closed, so that one silent
// peer cannot hold the service.
constexpr int kConnectionIdleMs = 30 * 1000;
constexpr int kSendTimeoutSeconds = 30;

volatile sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int sig) {
    stopSignal = sig;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

void logLine(const std::string& text) {
    std::fprintf(stderr, "q7v.exe: %s\n", text.c_str());
}

// SIGTERM and SIGINT stay blocked except while waiting in ppoll, so a stop
// request is never lost between the check and the wait.
bool installSignals(sigset_t* waitMask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    return sigprocmask(SIG_BLOCK, &blocked, waitMask) == 0 && sigdelset(waitMask, SIGTERM) == 0 &&
           sigdelset(waitMask, SIGINT) == 0;
}

enum class Wait { Ready, TimedOut, Stopped };

// Waits until fd is readable; timeoutMs < 0 waits without limit.
Wait waitReadable(int fd, int timeoutMs, const sigset_t& waitMask) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (stopSignal) {
            return Wait::Stopped;
        }
        timespec left{};
        if (timeoutMs >= 0) {
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now())
                    .count();
            if (ns <= 0) {
                return Wait::TimedOut;
            }
            left.tv_sec = static_cast<time_t>(ns / 1000000000);
            left.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        pollfd pfd{fd, POLLIN, 0};
        const int rc = ppoll(&pfd, 1, timeoutMs >= 0 ? &left : nullptr, &waitMask);
        if (rc > 0) {
            return Wait::Ready;
        }
        if (rc < 0 && errno != EINTR) {
            return Wait::Stopped;
        }
    }
}

bool writeAll(int fd, const char* data, size_t size, bool isSocket) {
    while (size > 0) {
        const ssize_t n = isSocket ? send(fd, data, size, MSG_NOSIGNAL) : write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

Fd openAppend(const std::string& path) {
    if (path.empty()) {
        return Fd();
    }
    Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        logLine("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

Fd listenOnServicePort() {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        logLine(std::string("cannot create a socket: ") + std::strerror(errno));
        return Fd();
    }
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kStandinPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd.get(), 16) != 0) {
        if (errno == EADDRINUSE) {
            logLine("another service already listens on 127.0.0.1:" + std::to_string(kStandinPort));
        } else {
            logLine("cannot listen on 127.0.0.1:" + std::to_string(kStandinPort) + ": " +
                    std::strerror(errno));
        }
        return Fd();
    }
    return fd;
}

long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Server {
public:
    Server(Fd listener, Fd record, Fd stamp, const sigset_t& waitMask)
        : listener_(std::move(listener)),
          record_(std::move(record)),
          stamp_(std::move(stamp)),
          waitMask_(waitMask) {}

    int run(int idleSeconds);

private:
    enum class Outcome { NextConnection, ShutDown, Stopped };

    Outcome serve(int conn);
    void log(const QByteArray& payload, long long arrivedNs);

    Fd listener_;
    Fd record_;
    Fd stamp_;
    sigset_t waitMask_;
};

int Server::run(int idleSeconds) {
    const int idleMs = idleSeconds > 0 ? idleSeconds * 1000 : -1;
    for (;;) {
        const Wait wait = waitReadable(listener_.get(), idleMs, waitMask_);
        if (wait != Wait::Ready) {
            return 0;  // idle limit reached or asked to stop
        }
        Fd conn(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn.valid()) {
            continue;  // the peer gave up before we got to it
        }
        timeval sendTimeout{kSendTimeoutSeconds, 0};
        setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        const Outcome outcome = serve(conn.get());
        if (outcome != Outcome::NextConnection) {
            conn.reset();
            listener_.reset();
            return 0;
        }
    }
}

Server::Outcome Server::serve(int conn) {
    StandinSession session;
    char buf[65536];
    for (;;) {
        const Wait wait = waitReadable(conn, kConnectionIdleMs, waitMask_);
        if (wait == Wait::Stopped) {
            return Outcome::Stopped;
        }
        if (wait == Wait::TimedOut) {
            logLine("closing a connection idle for " + std::to_string(kConnectionIdleMs / 1000) +
                    " s");
            return Outcome::NextConnection;
        }
        const ssize_t n = recv(conn, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return Outcome::NextConnection;  // peer closed or reset
        }
        const long long arrivedNs = monotonicNs();
        const SessionStep step = session.feed(buf, n);
        for (const QByteArray& payload : step.received) {
            log(payload, arrivedNs);
        }
        if (!writeAll(conn, step.replies.constData(), static_cast<size_t>(step.replies.size()),
                      true)) {
            return Outcome::NextConnection;
        }
        if (step.shutDown) {
            return Outcome::ShutDown;
        }
        if (step.close) {
            logLine("closing a connection: " + step.closeReason.toStdString());
            return Outcome::NextConnection;
        }
    }
}

void Server::log(const QByteArray& payload, long long arrivedNs) {
    if (record_.valid()) {
        const QByteArray line = payload + '\n';
        writeAll(record_.get(), line.constData(), static_cast<size_t>(line.size()), false);
    }
    if (stamp_.valid()) {
        const std::string line = std::to_string(arrivedNs) + "\n";
        writeAll(stamp_.get(), line.data(), line.size(), false);
    }
}

}  // namespace

int runStandinServer(const StandinOptions& opts) {
    sigset_t waitMask;
    if (!installSignals(&waitMask)) {
        logLine("cannot set up signal handling");
        return 1;
    }
    Fd listener = listenOnServicePort();
    if (!listener.valid()) {
        return 1;
    }
    Fd record = openAppend(opts.recordFile);
    Fd stamp = openAppend(opts.stampFile);
    if ((!opts.recordFile.empty() && !record.valid()) ||
        (!opts.stampFile.empty() && !stamp.valid())) {
        return 1;
    }
    Server server(std::move(listener), std::move(record), std::move(stamp), waitMask);
    return server.run(opts.idleSeconds);
}

}  // namespace q7vc
