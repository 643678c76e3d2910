#pragma once
// The lock of an append log: one byte at the highest file offset, shared or
// exclusive, between processes (the error log's console lock is the same
// kind). The threads of this process are kept apart by one recursive mutex
// of the file layer while a lock is held, so a holder may lock another
// append log too (its rename copies into one). Lock and release on the same
// thread. The holder must not open and close another descriptor of the same
// file meanwhile, nor lock that file a second time: either ends the lock
// between processes early.

#include <mutex>

class ErrorInfo;
class StrPtr;

class FileTopLock {
public:
    FileTopLock() = default;
    ~FileTopLock();  // releases a held lock, errors ignored
    FileTopLock(const FileTopLock&) = delete;
    FileTopLock& operator=(const FileTopLock&) = delete;

    // Waits for the lock; false with "lock" and the path.
    bool Lock(int fd, bool exclusive, const StrPtr& path, ErrorInfo* e);
    // Releases it; false with "unlock". Released in this process either way.
    bool Unlock(const StrPtr& path, ErrorInfo* e);
    bool Held() const { return fd_ >= 0; }

private:
    std::unique_lock<std::recursive_mutex> threads_;
    int fd_ = -1;
};
