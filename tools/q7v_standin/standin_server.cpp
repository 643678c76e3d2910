/*
 * Runs a single-threaded poll loop on the loopback port. Each pass drops idle and finished
 * connections, waits in ppoll for a client or the nearest deadline, then reads, records and
 * answers what arrived before it accepts newcomers. The pollfd list matches connections_ by index,
 * so the vector must not change between building the list and walking it. Set-up blocks the stop
 * signals first, then takes the port, then opens the files.
 */
#include "tools/q7v_standin/standin_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/q7v_standin/standin_connection.h"
#include "tools/q7v_standin/standin_fd.h"

namespace q7vc {

namespace {

using Clock = std::chrono::steady_clock;

// A connection without progress for this long is closed.
constexpr int kConnectionIdleMs = 30 * 1000;
// Longest wait to hand the reply to a shutdown message to its sender.
constexpr int kSendTimeoutSeconds = 30;
// Open connections beyond this close the longest idle one.
constexpr int kMaxConnections = 16;

// The handler just stores the signal number here, in the type that the language lets a handler
// write; run() looks at it after each ppoll.
volatile sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int sig) {
    stopSignal = sig;
}

void logLine(const std::string& text) {
    std::fprintf(stderr, "q7v.exe: %s\n", text.c_str());
}

// SIGTERM and SIGINT stay blocked except while waiting in ppoll, so a stop
// request is never lost between the check and the wait.
bool installSignals(sigset_t* waitMask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Socket sends already pass MSG_NOSIGNAL; this covers write() when a record or stamp file is a
    // pipe without a reader, which then fails with EPIPE.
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
    // waitMask receives the mask from before the block. Both signals are then taken out of it, so
    // ppoll lets them in even if the process was started with them blocked.
    return sigprocmask(SIG_BLOCK, &blocked, waitMask) == 0 && sigdelset(waitMask, SIGTERM) == 0 &&
           sigdelset(waitMask, SIGINT) == 0;
}

// A write may take just a part, so data and size move on by what was written; a call cut off by
// EINTR is repeated.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// An empty path and a failed open both give an invalid descriptor, but only the failure is logged;
// the caller tells them apart by the path. Without O_TRUNC, lines from an earlier run stay and new
// ones follow them.
StandinFd openAppend(const std::string& path) {
    if (path.empty()) {
        return StandinFd();
    }
    StandinFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        logLine("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

StandinFd listenOnServicePort() {
    StandinFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        logLine(std::string("cannot create a socket: ") + std::strerror(errno));
        return StandinFd();
    }
    const int on = 1;
    // Lets a new run bind while connections of the last one are still in TIME_WAIT. Linux still
    // refuses the port while another socket listens on it.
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
        return StandinFd();
    }
    return fd;
}

// This clock does not jump when the wall clock is set, so later stamps are never smaller. 12 s and
// 34 ns give 12000000034.
long long monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Server {
public:
    Server(StandinFd listener, StandinFd record, StandinFd stamp, const sigset_t& waitMask)
        : listener_(std::move(listener)),
          record_(std::move(record)),
          stamp_(std::move(stamp)),
          waitMask_(waitMask) {}

    int run(int idleSeconds);

private:
    void acceptWaiting(Clock::time_point now);
    void closeIdle(Clock::time_point now);
    void closeFinished();
    int pollTimeoutMs(Clock::time_point now, Clock::time_point idleDeadline) const;
    void log(const QByteArray& payload, long long arrivedNs);

    StandinFd listener_;
    StandinFd record_;
    StandinFd stamp_;
    sigset_t waitMask_;
    // In order of acceptance: new connections go to the end, and erasing keeps the order of the
    // rest.
    std::vector<std::unique_ptr<StandinConnection>> connections_;
};

int Server::run(int idleSeconds) {
    const auto idleLimit = std::chrono::seconds(idleSeconds);
    Clock::time_point lastBusy = Clock::now();
    std::vector<pollfd> fds;
    std::vector<QByteArray> received;
    for (;;) {
        Clock::time_point now = Clock::now();
        closeIdle(now);
        closeFinished();
        // The service's own idle limit can end it only while no connection is open; each pass that
        // finds one moves lastBusy on.
        if (!connections_.empty()) {
            lastBusy = now;
        } else if (idleSeconds > 0 && now - lastBusy >= idleLimit) {
            return 0;  // no client for the whole idle limit
        }
        const Clock::time_point idleDeadline =
            idleSeconds > 0 ? lastBusy + idleLimit : Clock::time_point::max();

        fds.clear();
        fds.push_back({listener_.get(), POLLIN, 0});
        for (const auto& conn : connections_) {
            fds.push_back({conn->fd(), conn->pollEvents(), 0});
        }
        const int waitMs = pollTimeoutMs(now, idleDeadline);
        // 1500 ms becomes 1 s and 500000000 ns. For -1 the struct goes unused, since ppoll then
        // gets a null pointer and waits without limit.
        timespec wait{waitMs / 1000, (waitMs % 1000) * 1000000L};
        const int rc = ppoll(fds.data(), fds.size(), waitMs >= 0 ? &wait : nullptr, &waitMask_);
        // Tested before rc: a stop signal makes ppoll fail with EINTR, which the branch below
        // would take as a reason to wait again.
        if (stopSignal) {
            return 0;
        }
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            logLine(std::string("cannot wait for clients: ") + std::strerror(errno));
            return 0;
        }
        // Taken once, before any reading, so processing time does not enter the stamps and all
        // frames read in this pass share one.
        const long long arrivedNs = monotonicNs();
        now = Clock::now();
        bool shutDown = false;
        // fds[i + 1] belongs to connections_[i]; new connections are added
        // only after this pass.
        for (size_t i = 0; i < connections_.size(); ++i) {
            StandinConnection& conn = *connections_[i];
            const short events = fds[i + 1].revents;
            // POLLERR and POLLHUP arrive without being asked for. They must lead to a read or
            // write that notices the failure, or ppoll would return at once on every pass.
            if (events & (POLLIN | POLLERR | POLLHUP)) {
                received.clear();
                conn.readAvailable(now, &received);
                // Recorded before the replies go out: a client that has its
                // reply finds its message in the record.
                for (const QByteArray& payload : received) {
                    log(payload, arrivedNs);
                }
            }
            // POLLIN counts here too, so replies just queued are tried at once; what the socket
            // does not take waits for POLLOUT.
            if (events & (POLLIN | POLLOUT | POLLERR | POLLHUP)) {
                conn.writePending(now);
            }
            if (conn.shutDownAsked()) {
                // This may block the whole loop, which is acceptable only because the loop ends
                // right after it.
                conn.flushBeforeExit(kSendTimeoutSeconds);
                shutDown = true;
                break;
            }
        }
        if (shutDown) {
            connections_.clear();
            listener_.reset();
            return 0;
        }
        if (fds[0].revents & POLLIN) {
            acceptWaiting(now);
        }
    }
}

void Server::acceptWaiting(Clock::time_point now) {
    // The bound keeps a stream of newcomers from holding up the open connections. Those left in
    // the backlog make ppoll report the listener again.
    for (int i = 0; i < kMaxConnections; ++i) {
        StandinFd conn(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn.valid()) {
            return;  // none waiting, or the peer gave up before we got to it
        }
        // The count never passes 16, so closing one is enough. On equal times min_element returns
        // the first, the one accepted earliest.
        if (static_cast<int>(connections_.size()) >= kMaxConnections) {
            // Make room by closing the connection that has been quiet longest.
            const auto oldest = std::min_element(
                connections_.begin(), connections_.end(),
                [](const auto& a, const auto& b) { return a->lastActivity() < b->lastActivity(); });
            logLine("closing the longest idle of " + std::to_string(kMaxConnections) +
                    " connections for a new one");
            connections_.erase(oldest);
        }
        connections_.push_back(std::make_unique<StandinConnection>(std::move(conn), now));
    }
}

// Any bytes read or written count as progress, so a slow sender stays while a silent one goes.
// Runs before the wait is worked out, so no connection left in the list is already past its limit.
void Server::closeIdle(Clock::time_point now) {
    const auto limit = std::chrono::milliseconds(kConnectionIdleMs);
    const auto before = connections_.size();
    connections_.erase(
        std::remove_if(connections_.begin(), connections_.end(),
                       [&](const auto& conn) { return now - conn->lastActivity() >= limit; }),
        connections_.end());
    // One line for each connection removed: 5 before and 3 after give two.
    for (auto n = connections_.size(); n < before; ++n) {
        logLine("closing a connection idle for " + std::to_string(kConnectionIdleMs / 1000) + " s");
    }
}

void Server::closeFinished() {
    // Logged in a loop of its own, before remove_if moves the pointers about. A peer that simply
    // went away leaves no reason and is dropped without a line.
    for (const auto& conn : connections_) {
        if (conn->finished() && !conn->closeReason().isEmpty()) {
            logLine("closing a connection: " + conn->closeReason().toStdString());
        }
    }
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const auto& conn) { return conn->finished(); }),
                       connections_.end());
}

// Until the next connection reaches its idle limit, or the service its own;
// -1 waits without limit.
int Server::pollTimeoutMs(Clock::time_point now, Clock::time_point idleDeadline) const {
    Clock::time_point next = idleDeadline;
    for (const auto& conn : connections_) {
        next = std::min(next, conn->lastActivity() + std::chrono::milliseconds(kConnectionIdleMs));
    }
    if (next == Clock::time_point::max()) {
        return -1;
    }
    if (next <= now) {
        return 0;
    }
    // Rounded up, so that the wait never ends just short of the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    // Capped at one day, 86400000 ms, which fits an int. A later deadline, such as -idle 2147483
    // (over 24 days), takes several waits, as run() works out the time anew on each pass.
    return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

// A file that was not asked for has an invalid descriptor and is skipped, so either can be used
// without the other.
void Server::log(const QByteArray& payload, long long arrivedNs) {
    if (record_.valid()) {
        const QByteArray line = payload + '\n';
        writeAll(record_.get(), line.constData(), static_cast<size_t>(line.size()));
    }
    if (stamp_.valid()) {
        const std::string line = std::to_string(arrivedNs) + "\n";
        writeAll(stamp_.get(), line.data(), line.size());
    }
}

}  // namespace

int runStandinServer(const StandinOptions& opts) {
    sigset_t waitMask;
    // Comes first, so that a stop signal sent during set-up stays pending until the first ppoll
    // instead of killing the process.
    if (!installSignals(&waitMask)) {
        logLine("cannot set up signal handling");
        return 1;
    }
    // Before the files, so that a second instance gives up without creating any.
    StandinFd listener = listenOnServicePort();
    if (!listener.valid()) {
        return 1;
    }
    StandinFd record = openAppend(opts.recordFile);
    StandinFd stamp = openAppend(opts.stampFile);
    // An invalid descriptor is a failure only if a file was named. Returning closes the listener
    // and so frees the port.
    if ((!opts.recordFile.empty() && !record.valid()) ||
        (!opts.stampFile.empty() && !stamp.valid())) {
        return 1;
    }
    Server server(std::move(listener), std::move(record), std::move(stamp), waitMask);
    return server.run(opts.idleSeconds);
}

}  // namespace q7vc
