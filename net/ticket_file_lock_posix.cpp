// The system part of the ticket file lock: the hold that keeps breakers and
// releasers of one lock file apart, and the clean-up on Ctrl-C.

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_faults.h"
#include "net/ticket_file_lock.h"

namespace {

// Removes name when it still leads to the file known by its identity.
void UnlinkIfSame(const char* name, const FileStatus& known) {
    struct stat st;
    if (name[0] != '\0' && lstat(name, &st) == 0 &&
        static_cast<uint64_t>(st.st_dev) == known.device &&
        static_cast<uint64_t>(st.st_ino) == known.inode) {
        unlink(name);
    }
}

}  // namespace

int TicketFileLock::HoldExclusive(int fd, bool wait) {
    if (const int fault = TakeFileFault(FileOpKind::Lock)) {
        return fault;
    }
    // A whole-file lock of the open file description: it ends when the
    // descriptor is closed, or with the process.
    const int operation = LOCK_EX | (wait ? 0 : LOCK_NB);
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

void TicketFileLock::OnInterrupt(void* self) {
    TicketFileLock* lock = static_cast<TicketFileLock*>(self);
    // Busy: Release is deciding about the lock file; leave it to that.
    if (!lock->cleanup_.try_lock()) {
        return;
    }
    switch (lock->stage_.load()) {
        case kTempMade:
            UnlinkIfSame(lock->tempSystemName_.Chars(), lock->temp_);
            break;
        case kLockHeld:
            // Not while a breaker examines it: the name may be about to
            // change.
            if (flock(lock->fd_, LOCK_EX | LOCK_NB) == 0) {
                UnlinkIfSame(lock->systemName_.Chars(), lock->ours_);
            }
            break;
        default:
            break;  // waiting for another process's lock: never ours to delete
    }
    lock->cleanup_.unlock();
}
