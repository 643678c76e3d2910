// The lock file of ticket and trust files in one process: fresh locks
// waited for and given up on with small tunables, stale locks broken, a
// lock that is no longer ours left alone on release and on Ctrl-C. Waits are
// counted from the trace, not timed.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "files/file_faults.h"
#include "net/ticket_file.h"
#include "net/ticket_file_lock.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/strings/str_buf.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/unique_fd.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::View;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;
using q7vc::testsupport::UniqueFd;

// The search resumes one character after each hit, so overlapping matches count as well. One trace
// line per attempt makes the result a number of attempts.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Looks at the name itself, not through a symbolic link. A missing file gives 0, so comparing with
// a planted lock's inode also shows that the lock still exists.
ino_t InodeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class TicketFileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        FileFaults::Clear();
        // The tunable table is global to the process: the rows are saved before a test changes
        // them and put back in TearDown, or small retry counts would leak into later tests.
        saved[0] = TunableTable[TunFilesysLocktry];
        saved[1] = TunableTable[TunFilesysLockdelay];
        saved[2] = TunableTable[DebugNet];
        // The lock traces only while this level is at least 1, and the tests count those lines.
        ApplyTunableList("net=1");
    }
    void TearDown() override {
        FileFaults::Clear();
        TunableTable[TunFilesysLocktry] = saved[0];
        TunableTable[TunFilesysLockdelay] = saved[1];
        TunableTable[DebugNet] = saved[2];
    }

    // A lock file of another process, modified secondsAgo.
    void PlantLock(int secondsAgo) {
        ASSERT_TRUE(dir.writeFile("tickets.txt.lck", ""));
        // Only the modification time is moved back, since the lock takes its age from that;
        // UTIME_OMIT leaves the access time alone.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - secondsAgo, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, lockPath.c_str(), times, 0), 0);
    }

    // The error text of an update of a:1; the trace it left in *trace.
    std::string Update(std::string* trace) {
        TraceCaptureSink sink;
        ErrorInfo e;
        {
            // The inner block ends the ticket file and the capture before the sink is read, so
            // lines traced on destruction are counted too.
            ScopedTraceSink scope(&sink);
            TicketFile file(View(path));
            file.Update(View(std::string("a:1")), View(std::string("u")), View(std::string("v")),
                        false, &e);
        }
        *trace = sink.Flushed() + sink.Pending();
        return Formatted(e);
    }

    // The order of these members matters: path is built from dir, lockPath from path, and giveUp
    // from lockPath.
    TempDir dir;
    const std::string path = dir.filePath("tickets.txt");
    const std::string lockPath = path + ".lck";
    const std::string giveUp = "Too many trys to get lock " + lockPath + ".";
    TunableRow saved[3];
};

TEST_F(TicketFileLockTest, FreshLockIsWaitedForThenLeftInPlace) {
    PlantLock(0);
    const ino_t theirs = InodeOf(lockPath);
    // A locktry of 3 gives 3 - 1 = 2 attempts, each followed by a one-second sleep. The lock is
    // about 0 and then 1 second old when judged, not more than 2, so it never turns stale here.
    ApplyTunableList("filesys.locktry=3,filesys.lockdelay=2");
    std::string trace;
    EXPECT_EQ(Update(&trace), giveUp);
    EXPECT_EQ(Count(trace, "waiting"), 2) << trace;
    EXPECT_EQ(InodeOf(lockPath), theirs);
    // Giving up on the lock ends the update before anything is written.
    EXPECT_FALSE(PathExists(path));
}

TEST_F(TicketFileLockTest, OneTryMeansNoAttemptAtAll) {
    // 1 - 1 = 0 attempts: the loop body never runs, so even a free lock is not taken and nothing
    // is traced.
    ApplyTunableList("filesys.locktry=1");
    std::string trace;
    EXPECT_EQ(Update(&trace), giveUp);
    EXPECT_EQ(trace, "");
    EXPECT_FALSE(PathExists(lockPath));
    EXPECT_FALSE(PathExists(path));
}

TEST_F(TicketFileLockTest, CreationErrorsAreRetriedWithoutWaiting) {
    ApplyTunableList("filesys.locktry=3");
    // Two faults for the two attempts. A creation error other than EEXIST leads straight to the
    // next attempt, without the sleep.
    FileFaults::FailNext(FileOpKind::Open, EACCES, 2);
    std::string trace;
    EXPECT_EQ(Update(&trace), giveUp);
    EXPECT_EQ(Count(trace, "cannot create"), 2) << trace;
    EXPECT_EQ(Count(trace, "waiting"), 0) << trace;
    FileFaults::FailNext(FileOpKind::Open, EACCES, 1);
    EXPECT_EQ(Update(&trace), "");  // the second attempt succeeds
    EXPECT_EQ(ReadFile(path), "a:1=u:v\r\n");
}

TEST_F(TicketFileLockTest, StaleLockIsReplacedAndTheUpdateProceeds) {
    // No lockdelay is set, so this relies on the one in force being below 600 seconds. The first
    // attempt then breaks the lock and holds it, with no wait.
    PlantLock(600);
    std::string trace;
    EXPECT_EQ(Update(&trace), "");
    EXPECT_EQ(Count(trace, "breaking a stale lock"), 1) << trace;
    EXPECT_EQ(Count(trace, "waiting"), 0) << trace;
    EXPECT_EQ(ReadFile(path), "a:1=u:v\r\n");
    EXPECT_FALSE(PathExists(lockPath));
}

// Another process examining the same stale lock holds it: this one waits
// rather than break it a second time.
TEST_F(TicketFileLockTest, StaleLockInAnotherBreakersHandsIsNotBrokenTwice) {
    PlantLock(600);
    const ino_t theirs = InodeOf(lockPath);
    UniqueFd held(open(lockPath.c_str(), O_RDONLY));
    // flock belongs to the open file description, so this second open in the same process
    // conflicts just as another process would. The lock's non-blocking hold is refused, and both
    // attempts end in a wait.
    ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
    ApplyTunableList("filesys.locktry=3");
    std::string trace;
    EXPECT_EQ(Update(&trace), giveUp);
    EXPECT_EQ(Count(trace, "waiting"), 2) << trace;
    EXPECT_EQ(InodeOf(lockPath), theirs);
}

TEST_F(TicketFileLockTest, ReleaseDeletesOnlyOurOwnLock) {
    ErrorInfo e;
    {
        TicketFileLock lock(View(path), 0);
        ASSERT_TRUE(lock.Acquire(&e));
        EXPECT_EQ(lock.LockPath().Chars(), lockPath);
        EXPECT_TRUE(PathExists(lockPath));
        // The destructor calls Release again; with no descriptor held it returns at once.
        lock.Release();
        EXPECT_FALSE(PathExists(lockPath));
    }
    {
        // Broken by someone who judged ours stale: theirs stays.
        TicketFileLock lock(View(path), 0);
        ASSERT_TRUE(lock.Acquire(&e));
        ASSERT_TRUE(dir.writeFile("theirs", ""));
        // The rename puts another inode under the lock's name while our descriptor still refers to
        // the old file. Release compares the two identities and leaves the name alone.
        ASSERT_EQ(rename(dir.filePath("theirs").c_str(), lockPath.c_str()), 0);
        const ino_t theirs = InodeOf(lockPath);
        lock.Release();
        EXPECT_EQ(InodeOf(lockPath), theirs);
    }
}

TEST_F(TicketFileLockTest, InterruptDeletesOnlyOurOwnLock) {
    InterruptRegistry& registry = InterruptRegistry::Instance();
    ErrorInfo e;
    {
        // Waiting for another process's lock.
        PlantLock(0);
        const ino_t theirs = InodeOf(lockPath);
        TicketFileLock lock(View(path), 0);
        // The constructor has registered the callback, but nothing is acquired: the stage is still
        // kNothing, as it is while Acquire waits, so the callback deletes nothing.
        registry.RunCallbacksForTest();
        EXPECT_EQ(InodeOf(lockPath), theirs);
        // Clears the way, so that the next block can create its lock at the first attempt.
        ASSERT_EQ(unlink(lockPath.c_str()), 0);
    }
    {
        TicketFileLock lock(View(path), 0);
        ASSERT_TRUE(lock.Acquire(&e));
        // The stage is now kLockHeld and the name leads to our inode, so the callback deletes it.
        // The later Release finds no file there and just closes the descriptor.
        registry.RunCallbacksForTest();
        EXPECT_FALSE(PathExists(lockPath));
    }
    {
        TicketFileLock lock(View(path), 0);
        ASSERT_TRUE(lock.Acquire(&e));
        ASSERT_TRUE(dir.writeFile("theirs", ""));
        ASSERT_EQ(rename(dir.filePath("theirs").c_str(), lockPath.c_str()), 0);
        const ino_t theirs = InodeOf(lockPath);
        registry.RunCallbacksForTest();
        EXPECT_EQ(InodeOf(lockPath), theirs);
    }
}

TEST_F(TicketFileLockTest, FailingToExamineOurNewLockRemovesIt) {
    // The fault hits the examination right after the lock file is created. That outcome is Failed,
    // not Again: Acquire stops without a retry, after the new file has been closed and unlinked.
    FileFaults::FailNext(FileOpKind::Stat, EIO);
    TicketFileLock lock(View(path), 0);
    ErrorInfo e;
    EXPECT_FALSE(lock.Acquire(&e));
    EXPECT_EQ(Formatted(e), "fstat: " + lockPath + ": " + std::strerror(EIO));
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(PathExists(lockPath));
}

}  // namespace
