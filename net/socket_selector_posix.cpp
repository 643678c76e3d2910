// The wait on poll, which unlike select takes any descriptor number.
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "net/socket_selector.h"

int SocketSelector::Select(int* readable, int* writable, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    pollfd entry = {socket_, 0, 0};
    if (*readable) {
        entry.events |= POLLIN;
    }
    if (*writable) {
        entry.events |= POLLOUT;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        entry.revents = 0;
        const int ready = poll(&entry, 1, wait);
        if (ready > 0) {
            break;
        }
        if (ready == 0) {
            *readable = 0;
            *writable = 0;
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
    }
    if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
    }
    // A closed or failed connection counts as ready either way: the next
    // receive or send reports what happened.
    const bool broken = (entry.revents & (POLLERR | POLLHUP)) != 0;
    *readable = *readable && ((entry.revents & POLLIN) || broken);
    *writable = *writable && ((entry.revents & POLLOUT) || broken);
    return 1;
}
