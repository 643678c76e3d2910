// The append lock: the shared one-byte lock helper, with the file layer's
// mutex between this process's threads.

#include "files/file_top_lock.h"

#include <cerrno>
#include <mutex>

#include "files/file_faults.h"
#include "files/sys_calls_posix.h"
#include "support/errors/top_byte_lock.h"

namespace {

// Allocated once and never deleted, so a lock object destroyed late in program exit still finds a
// live mutex.
std::recursive_mutex& AppendLockMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

}  // namespace

FileTopLock::~FileTopLock() {
    Unlock(StrPtr(), nullptr);
}

bool FileTopLock::Lock(int fd, bool exclusive, const StrPtr& path, ErrorInfo* e) {
    if (Held()) {
        Report(e, "lock", path, EDEADLK);
        return false;
    }
    if (const int fault = TakeFileFault(FileOpKind::Lock)) {
        Report(e, "lock", path, fault);
        return false;
    }
    // The mutex comes before the byte lock and sits in a local until that lock succeeds, so the
    // error return below frees it and leaves the object not held.
    std::unique_lock<std::recursive_mutex> threads(AppendLockMutex());
    const int error =
        fd < 0 ? EBADF
               : LockTopByte(fd, exclusive ? TopByteLockMode::Exclusive : TopByteLockMode::Shared);
    if (error != 0) {
        Report(e, "lock", path, error);
        return false;
    }
    threads_ = std::move(threads);
    fd_ = fd;
    return true;
}

bool FileTopLock::Unlock(const StrPtr& path, ErrorInfo* e) {
    if (!Held()) {
        return true;
    }
    // An injected fault only changes what is reported. The byte lock and mutex are still released,
    // and fd_ is cleared first, so Held() is false even when this returns false.
    const int fault = TakeFileFault(FileOpKind::Unlock);
    int error = UnlockTopByte(fd_);
    fd_ = -1;
    threads_.unlock();
    if (fault != 0) {
        error = fault;
    }
    if (error != 0) {
        Report(e, "unlock", path, error);
        return false;
    }
    return true;
}
