/*
 * Ties a descriptor to one owner at a time: a move leaves -1 in the source, and reset() skips
 * negative values, so the same descriptor is not closed twice.
 */
#pragma once
// An owned file descriptor, closed when it goes.

#include <unistd.h>

#include <utility>

namespace q7vc {

class StandinFd {
public:
    explicit StandinFd(int fd = -1) : fd_(fd) {}
    ~StandinFd() { reset(); }
    StandinFd(StandinFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    StandinFd& operator=(StandinFd&& other) noexcept {
        // Without this test, moving an object to itself would close its descriptor.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    StandinFd(const StandinFd&) = delete;
    StandinFd& operator=(const StandinFd&) = delete;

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

}  // namespace q7vc
