#pragma once
// The lock file that keeps rewrites of one ticket or trust file apart
// between processes: "<file>.lck", created exclusively (0600, never through
// a symbolic link).
//
// A lock at most "filesys.lockdelay" seconds old (by its modification time)
// is waited for, one second per attempt; an older one is stale and is broken
// by renaming a fresh lock file of our own over it, so the name never
// stands empty. Two processes must never both break one lock: the breaker
// holds an exclusive system lock on the stale file it opened, and renames
// only while the name still leads to that file. Release takes the same
// hold on our own lock file and deletes the name only while it still leads
// to our file. "filesys.locktry" - 1 attempts in all, then "Too many trys
// to get lock %file%."; giving up leaves the lock file alone.
//
// On Ctrl-C the lock file is deleted only once it is ours, and then only
// while the name still leads to it: waiting for another process's lock
// never deletes that lock.

#include <atomic>
#include <mutex>

#include "files/file_ops.h"
#include "support/strings/str_buf.h"

class ErrorInfo;

class TicketFileLock {
public:
    // For the file at filePath, in the file-name character set charset.
    TicketFileLock(const StrPtr& filePath, int charset);
    ~TicketFileLock();  // releases a held lock
    TicketFileLock(const TicketFileLock&) = delete;
    TicketFileLock& operator=(const TicketFileLock&) = delete;

    // Takes the lock; false with the error in e.
    bool Acquire(ErrorInfo* e);
    // Gives it up; the lock file is deleted only while it is still ours.
    void Release();
    bool Held() const { return fd_ >= 0; }
    const StrBuf& LockPath() const { return lockPath_; }

private:
    enum class Outcome { Held, Again, Wait, Failed };
    enum Stage { kNothing = 0, kTempMade = 1, kLockHeld = 2 };

    // One attempt: create the lock, else judge the one in place.
    Outcome Attempt(int delay, ErrorInfo* e);
    Outcome JudgeExisting(int delay, ErrorInfo* e);
    // Renames a fresh lock file of our own over the stale one.
    Outcome ReplaceStale(ErrorInfo* e);

    // ---- the system part (ticket_file_lock_posix.cpp)

    // An exclusive hold on the open file, between every breaker and releaser
    // of the lock (not a lock on the ticket file itself); with wait false,
    // refused at once while another process has it. 0 or the errno value.
    static int HoldExclusive(int fd, bool wait);
    // Ctrl-C: deletes what is ours by now, with plain system calls only.
    static void OnInterrupt(void* self);

    StrBuf lockPath_;
    int charset_;
    int fd_ = -1;
    FileStatus ours_;
    // Made before they are needed, so the interrupt callback allocates
    // nothing: the system names of the lock and of our fresh lock file
    // while it is not yet in place.
    StrBuf systemName_;
    StrBuf tempSystemName_;
    FileStatus temp_;
    std::atomic<int> stage_{kNothing};
    // Keeps the interrupt callback out while Release examines and deletes.
    std::mutex cleanup_;
};
