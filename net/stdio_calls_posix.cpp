/*
 * Wraps the POSIX descriptor calls so that signals and non-blocking descriptors stay hidden from
 * callers. Reads and writes try the call first and wait in AwaitReady only when the descriptor
 * says "not now", then try again. Errors come back as errno values, saved before any cleanup call
 * could overwrite them.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "net/stdio_calls.h"

namespace {

// Waits without a limit until fd is ready for events (a descriptor that
// does not block said "not now"). 0 or the code of the failed poll.
int AwaitReady(int fd, short events) {
    pollfd wait = {fd, events, 0};
    // A hangup or error on fd also ends the poll and gives 0; the caller's repeated read or write
    // then meets the real error.
    while (poll(&wait, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool NotNow(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}

// A copy of fd above the standard streams, close-on-exec; -1 on failure.
int CopyAboveStreams(int fd) {
    return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

}  // namespace

int StdioWriteAll(int fd, const char* data, int length) {
    size_t done = 0;
    const size_t total = static_cast<size_t>(std::max(length, 0));
    while (done < total) {
        // A write may take less than asked: of 10 bytes with 4 taken, the next round offers 6 from
        // data + 4.
        const ssize_t n = write(fd, data + done, total - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && NotNow(errno)) {
            const int rc = AwaitReady(fd, POLLOUT);
            if (rc != 0) {
                return rc;
            }
            continue;
        }
        // A write that takes nothing without an error sets no errno; EIO ends the loop, which
        // could otherwise spin forever.
        return n < 0 ? errno : EIO;
    }
    return 0;
}

int StdioRead(int fd, char* buffer, int length, int* error) {
    for (;;) {
        // Ask for at least one byte: a read of length 0 can return 0, which looks like the end of
        // the data.
        const ssize_t n = read(fd, buffer, static_cast<size_t>(std::max(length, 0)));
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno == EINTR) {
            continue;
        }
        if (NotNow(errno)) {
            const int rc = AwaitReady(fd, POLLIN);
            if (rc == 0) {
                continue;
            }
            *error = rc;
            return -1;
        }
        *error = errno;
        return -1;
    }
}

StdioWait StdioWaitReadable(int fd, int timeoutMs, int* error) {
    using Clock = std::chrono::steady_clock;
    // A fixed end on the steady clock keeps signals from stretching the wait: with 500 ms and a
    // signal after 200, the next poll gets about 300. A negative timeout counts as 0 and still
    // polls once.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    pollfd wait = {fd, POLLIN, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
        const int ready = poll(&wait, 1, ms);
        if (ready > 0) {
            // Tested before Data, so Hangup can be reported while bytes are still waiting; the
            // caller has to read on to get them.
            if (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                return StdioWait::Hangup;
            }
            return StdioWait::Data;
        }
        if (ready == 0) {
            return StdioWait::Nothing;
        }
        if (errno != EINTR) {
            *error = errno;
            return StdioWait::Failed;
        }
    }
}

bool StdioPeerAlive(int fd) {
    if (fd < 0) {
        return false;
    }
    pollfd wait = {fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&wait, 1, 0)) < 0 && errno == EINTR) {
    }
    if (ready < 0 || (wait.revents & (POLLERR | POLLNVAL))) {
        return false;
    }
    // A closed pipe with unread bytes shows POLLHUP and POLLIN and counts as alive; POLLHUP alone
    // does not. An idle open peer shows neither and is alive.
    return !((wait.revents & POLLHUP) && !(wait.revents & POLLIN));
}

void StdioClose(int* fd) {
    if (*fd >= 0) {
        // The descriptor is released even when close reports EINTR.
        close(*fd);
        *fd = -1;
    }
}

int StdioTakeStandardStreams(int* input, int* output) {
    // Everything whose failure is reported comes before the first dup2, so an error return leaves
    // descriptors 0 and 1 as they were.
    int in = CopyAboveStreams(STDIN_FILENO);
    if (in < 0) {
        return errno;
    }
    int out = CopyAboveStreams(STDOUT_FILENO);
    if (out < 0) {
        const int rc = errno;
        StdioClose(&in);
        return rc;
    }
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) {
        const int rc = errno;
        StdioClose(&in);
        StdioClose(&out);
        return rc;
    }
    // Whatever this process printed so far still belongs to the peer.
    fflush(stdout);
    // Descriptors made by dup2 lack close-on-exec, so commands started later inherit the new 0 and
    // 1, but not the copies that lead to the peer.
    dup2(null, STDIN_FILENO);
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        // No standard error: what would be printed goes nowhere.
        close(null);
        null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
    }
    StdioClose(&null);
    *input = in;
    *output = out;
    return 0;
}

void StdioIgnoreInterrupts() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
}
