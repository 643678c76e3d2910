/*
 * Implements the top byte lock with blocking fcntl record locks; locking and unlocking share one
 * helper and differ only in the lock type.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "support/errors/top_byte_lock.h"

namespace {

int SetTopByteLock(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    // A length of 0 would mean "to the end of the file", so the single byte is given explicitly.
    lock.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, F_SETLKW, &lock);
    } while (rc == -1 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

int LockTopByte(int fd, TopByteLockMode mode) {
    return SetTopByteLock(fd, mode == TopByteLockMode::Exclusive ? F_WRLCK : F_RDLCK);
}

int UnlockTopByte(int fd) {
    return SetTopByteLock(fd, F_UNLCK);
}

TopByteLock::TopByteLock(std::mutex& threads, int fd, TopByteLockMode mode)
    : threads_(threads), fd_(fd) {
    // The mutex is already held here, because threads_ is initialised before the body runs.
    error_ = fd < 0 ? EBADF : LockTopByte(fd, mode);
    locked_ = error_ == 0;
}

int TopByteLock::Unlock() {
    int error = 0;
    if (locked_) {
        error = UnlockTopByte(fd_);
        locked_ = false;
    }
    if (threads_.owns_lock()) {
        threads_.unlock();
    }
    return error;
}
