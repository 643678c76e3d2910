#pragma once
// A lock on the byte at the highest possible file offset, which no data ever
// reaches: the lock between processes that share one output stream (the
// error log's console) or append to one file (the file layer's append logs).
//
// Record locks of the classic kind, not flock or open-file-description
// locks: processes that inherited one descriptor share its open file
// description, and only these locks still keep them apart. They belong to
// the process, so the threads of one process are kept apart by a mutex the
// caller names. They also end when the process closes any descriptor of the
// file, so a holder must not open and close the same file meanwhile.

#include <mutex>

enum class TopByteLockMode {
    Shared,
    Exclusive,
};

// Waits for the lock on fd's top byte (a wait interrupted by a signal is
// resumed). 0, or the errno value of the failing call.
int LockTopByte(int fd, TopByteLockMode mode);
// Releases it: 0 or the errno value.
int UnlockTopByte(int fd);

// Holds `threads`, then the byte lock on fd, for its lifetime. With fd < 0
// only the mutex is taken. A failed byte lock still holds the mutex, so that
// callers that write anyway stay apart from this process's other threads.
class TopByteLock {
public:
    TopByteLock(std::mutex& threads, int fd, TopByteLockMode mode);
    ~TopByteLock() { Unlock(); }
    TopByteLock(const TopByteLock&) = delete;
    TopByteLock& operator=(const TopByteLock&) = delete;

    // 0 when the byte is locked, else the errno value of the attempt (EBADF
    // for fd < 0).
    int Error() const { return error_; }
    bool Locked() const { return locked_; }

    // Releases the byte lock and then the mutex; 0 or the errno value of
    // the unlock. Nothing after the first call.
    int Unlock();

private:
    std::unique_lock<std::mutex> threads_;
    int fd_;
    int error_ = 0;
    bool locked_ = false;
};
