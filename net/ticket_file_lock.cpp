#include "net/ticket_file_lock.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

#include "files/file_sys.h"
#include "files/os_name.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/messages/msg_support.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

const int kCreateFlags = FileOpenWrite | FileOpenCreate | FileOpenExclusive | FileOpenNoFollow;

void Trace(const StrBuf& lockPath, const char* what, int error) {
    if (TunableValue(DebugNet) >= 1) {
        TracePrint("lock %s: %s (%d)\n", lockPath.Chars(), what, error);
    }
}

// The same file with the same modification time: still the one judged.
bool Unchanged(const FileStatus& now, const FileStatus& judged) {
    return now.SameFile(judged) && now.modTime == judged.modTime &&
           now.modTimeNanoseconds == judged.modTimeNanoseconds;
}

}  // namespace

TicketFileLock::TicketFileLock(const StrPtr& filePath, int charset) : charset_(charset) {
    lockPath_.AppendText(filePath);
    lockPath_.AppendText(".lck");
    if (OsName(lockPath_, charset_, &systemName_) != 0) {
        systemName_.Reset();
    }
    // Does nothing until a lock of our own exists (see stage_).
    InterruptRegistry::Instance().Register(&TicketFileLock::OnInterrupt, this);
}

TicketFileLock::~TicketFileLock() {
    Release();
    InterruptRegistry::Instance().Deregister(this);
}

bool TicketFileLock::Acquire(ErrorInfo* e) {
    if (Held()) {
        return true;
    }
    const int attempts = TunableValue(TunFilesysLocktry) - 1;
    const int delay = TunableValue(TunFilesysLockdelay);
    for (int i = 0; i < attempts; ++i) {
        switch (Attempt(delay, e)) {
            case Outcome::Held:
                return true;
            case Outcome::Failed:
                return false;
            case Outcome::Wait:
                Trace(lockPath_, "waiting", 0);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                break;
            case Outcome::Again:
                break;
        }
    }
    if (e) {
        e->SetMessage(MsgSupport::LockRetriesExceeded).AddArg(lockPath_);
    }
    return false;
}

TicketFileLock::Outcome TicketFileLock::Attempt(int delay, ErrorInfo* e) {
    int error = 0;
    const int fd =
        FileOps::Open(lockPath_, charset_, kCreateFlags, "open for write", nullptr, 0600, &error);
    if (fd < 0) {
        if (error == EEXIST) {
            return JudgeExisting(delay, e);
        }
        // Cleared, as any creation error is: the next attempt follows.
        Trace(lockPath_, "cannot create", error);
        return Outcome::Again;
    }
    FileStatus status;
    if (!FileOps::StatOpen(fd, &status, lockPath_, e)) {
        // Created an instant ago and fresh: nobody else may have replaced it.
        FileOps::Close(fd, lockPath_, nullptr);
        FileOps::Unlink(lockPath_, charset_, nullptr);
        return Outcome::Failed;
    }
    ours_ = status;
    fd_ = fd;
    stage_.store(kLockHeld);
    return Outcome::Held;
}

TicketFileLock::Outcome TicketFileLock::JudgeExisting(int delay, ErrorInfo* e) {
    // Judged on an open descriptor, so that the file judged is the file
    // examined again below (its inode cannot be reused while open).
    int error = 0;
    const int fd =
        FileOps::Open(lockPath_, charset_, FileOpenRead | FileOpenNoFollow | FileOpenNonBlock,
                      "open for read", nullptr, 0, &error);
    if (fd < 0) {
        // Gone meanwhile: create it at once. Anything else (a link, a name
        // we may not read) cannot be judged and counts as held.
        return error == ENOENT ? Outcome::Again : Outcome::Wait;
    }
    FileStatus judged;
    Outcome outcome = Outcome::Wait;
    if (FileOps::StatOpen(fd, &judged, lockPath_, nullptr) && judged.regular &&
        static_cast<int64_t>(std::time(nullptr)) - judged.modTime > delay) {
        FileStatus now;
        if (HoldExclusive(fd, false) != 0) {
            // Another process is breaking or releasing it right now.
            outcome = Outcome::Wait;
        } else if (!FileOps::StatPath(lockPath_, charset_, true, &now) || !Unchanged(now, judged)) {
            outcome = Outcome::Again;  // replaced or released since it was judged
        } else {
            Trace(lockPath_, "breaking a stale lock", 0);
            outcome = ReplaceStale(e);
        }
    }
    // Closing ends the hold.
    FileOps::Close(fd, lockPath_, nullptr);
    return outcome;
}

TicketFileLock::Outcome TicketFileLock::ReplaceStale(ErrorInfo* e) {
    StrBuf temp;
    {
        // Only for a free name beside the lock.
        std::unique_ptr<FileSys> namer(FileSys::Create(FileTypeBinary));
        namer->SetCharSetPriv(charset_);
        namer->MakeLocalTemp(lockPath_);
        temp.AssignText(*namer->Name());
    }
    const int fd = FileOps::Open(temp, charset_, kCreateFlags, "open for write", e, 0600);
    if (fd < 0) {
        return Outcome::Failed;
    }
    FileStatus status;
    bool ok = FileOps::StatOpen(fd, &status, temp, e);
    if (ok) {
        if (OsName(temp, charset_, &tempSystemName_) != 0) {
            tempSystemName_.Reset();
        }
        temp_ = status;
        stage_.store(kTempMade);
        ok = FileOps::Rename(temp, lockPath_, charset_, e);
    }
    if (!ok) {
        stage_.store(kNothing);
        FileOps::Close(fd, temp, nullptr);
        FileOps::Unlink(temp, charset_, nullptr);
        return Outcome::Failed;
    }
    ours_ = status;
    fd_ = fd;
    stage_.store(kLockHeld);
    return Outcome::Held;
}

void TicketFileLock::Release() {
    if (!Held()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cleanup_);
        // Waits out a breaker that is examining our lock (it would find the
        // name changed afterwards and leave it).
        HoldExclusive(fd_, true);
        FileStatus now;
        if (FileOps::StatPath(lockPath_, charset_, true, &now) && now.SameFile(ours_)) {
            FileOps::Unlink(lockPath_, charset_, nullptr);
        } else {
            Trace(lockPath_, "no longer ours, left in place", 0);
        }
        stage_.store(kNothing);
    }
    FileOps::Close(fd_, lockPath_, nullptr);
    fd_ = -1;
}
