// The system operations on a scratch directory: the open-mode table, reads
// and writes, stat, times, permissions, rename (in place, across file
// systems, with retries), unlink, truncate, links, directories, standard
// descriptors, the append lock; failure paths through the fault seam (tests
// run as root, so permissions cannot provoke them); and symbolic links
// planted where no-follow operations must not follow them.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "charset/charset_api.h"
#include "files/file_faults.h"
#include "files/file_ops.h"
#include "files/file_top_lock.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;

using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// Runs the file layer on a scratch directory and checks the outcome by a second route: plain POSIX
// calls, the stat and readlink programs, or a Python process competing for a lock. Paths are built
// by the fixture's Path and handed over through View; a failure's text from Formatted is compared
// whole with what SystemError builds. Errors that are hard to provoke are armed through FileFaults
// just before the call that should meet them. That state is shared by the process, so the fixture
// clears it around each test.
StrPtr View(const std::string& s) {
    return StrPtr(s.c_str(), static_cast<int32_t>(s.size()));
}

// Built from pointer and length, so the comparisons cover the complete text of the report, not
// just a part of it.
std::string Formatted(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return std::string(out.Chars(), static_cast<size_t>(out.Len()));
}

// The report a failing system call must give; strerror in the C locale is
// the independent source of the text.
std::string SystemError(const std::string& op, const std::string& arg, int error) {
    return op + ": " + arg + ": " + std::strerror(error);
}

// SetUp stops a test that has no scratch directory. Faults are cleared both before and after, so a
// test that ends early at a failed ASSERT cannot leave one armed for the next.
class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        FileFaults::Clear();
    }
    void TearDown() override { FileFaults::Clear(); }

    std::string Path(const std::string& name) const { return dir.filePath(name); }

    // Writes through the layer; false on any failure.
    bool WriteThrough(const std::string& path, const std::string& data, int flags, ErrorInfo* e) {
        const int fd = FileOps::Open(View(path), 0, flags, "open for write", e);
        if (fd < 0) {
            return false;
        }
        const bool wrote =
            FileOps::Write(fd, data.data(), static_cast<int>(data.size()), View(path), e);
        // Close stands first in the condition: with "wrote" in front, a failed write would skip it
        // and leak the descriptor.
        return FileOps::Close(fd, View(path), e) && wrote;
    }

    // Returns a marker text in place of the data on failure, so a plain comparison with the
    // expected content fails visibly; the cause is left in *e.
    std::string ReadThrough(const std::string& path, ErrorInfo* e) {
        const int fd =
            FileOps::Open(View(path), 0, FileOps::OpenFlagsForMode(0, false), "open for read", e);
        if (fd < 0) {
            return "<open failed>";
        }
        std::string data;
        char buffer[4096];
        int n;
        // The loop ends on 0 at the end of the file and on a negative value for an error. That
        // last value is looked at only after the descriptor is closed.
        while ((n = FileOps::Read(fd, buffer, sizeof(buffer), View(path), e)) > 0) {
            data.append(buffer, static_cast<size_t>(n));
        }
        FileOps::Close(fd, View(path), e);
        return n < 0 ? "<read failed>" : data;
    }

    TempDir dir;
};

// The same flags that mode 1 without append maps to, checked in the table test below.
const int kWrite = FileOpenWrite | FileOpenCreate | FileOpenTruncate;

TEST(FileOpsTableTest, OpenModesAndPermissionCodes) {
    EXPECT_EQ(FileOps::OpenFlagsForMode(0, false), FileOpenRead);
    EXPECT_EQ(FileOps::OpenFlagsForMode(1, false), kWrite);
    EXPECT_EQ(FileOps::OpenFlagsForMode(2, false), FileOpenReadWrite | FileOpenCreate);
    EXPECT_EQ(FileOps::OpenFlagsForMode(3, false), kWrite);
    // With append set, the append flag takes the place of truncation, so existing content survives
    // the open.
    EXPECT_EQ(FileOps::OpenFlagsForMode(1, true), FileOpenWrite | FileOpenCreate | FileOpenAppend);
    EXPECT_EQ(FileOps::OpenFlagsForMode(2, true),
              FileOpenReadWrite | FileOpenCreate | FileOpenAppend);
    // A mode outside the table gives no flags at all.
    EXPECT_EQ(FileOps::OpenFlagsForMode(7, false), 0);
    EXPECT_STREQ(FileOps::OpenOperation(0), "open for read");
    EXPECT_STREQ(FileOps::OpenOperation(1), "open for write");
    EXPECT_STREQ(FileOps::OpenOperation(2), "open for read/write");
    EXPECT_STREQ(FileOps::OpenOperation(3), "open for untranslated write");

    const struct {
        int code;
        bool executable;
        // The executable argument adds 0100 to codes 0 and 1: 0400 becomes 0500 and 0600 becomes
        // 0700. Code 4 gives 0600 even with it set.
        int mode;
    } codes[] = {{0, false, 0400}, {1, false, 0600}, {2, false, 0400}, {0, true, 0500},
                 {1, true, 0700},  {3, false, 0500}, {4, true, 0600},  {5, false, 0700}};
    for (const auto& c : codes) {
        EXPECT_EQ(FileOps::PermissionMode(c.code, c.executable), c.mode) << c.code;
    }
    // umask can only be read by setting it, so the old value is put back at once. This is the
    // independent source for the value ProcessUmask reads by other means.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(FileOps::ProcessUmask(), static_cast<int>(mask));
}

TEST_F(FileOpsTest, WriteReadSeekAndBackslashNames) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
    // Far more than the 4096-byte buffer of ReadThrough, so its loop runs many times. As 7 is odd,
    // i * 7 passes through all 256 byte values, zero bytes and newlines among them, and any
    // translation of the content would show.
    std::string data(200000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    // The path text may use "\": the file lands in sub/f.
    const std::string text = dir.path() + "\\sub\\f";
    ErrorInfo e;
    ASSERT_TRUE(WriteThrough(text, data, kWrite, &e)) << Formatted(e);
    EXPECT_EQ(ReadFile(Path("sub/f")), data);
    EXPECT_EQ(ReadThrough(text, &e), data);
    EXPECT_EQ(FileOps::GetSize(View(text), 0), 200000);

    const int fd = FileOps::Open(View(text), 0, FileOpenRead, "open for read", &e);
    // Descriptors 0 to 2 are kept for the standard streams, so an opened file starts at 3.
    ASSERT_GE(fd, 3);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // never inherited
    EXPECT_EQ(FileOps::Size(fd), 200000);
    // 200000 - 199990 leaves 10 bytes: a read asking for 32 returns 10, and the next one returns 0
    // for the end of the file.
    ASSERT_TRUE(FileOps::Seek(fd, 199990, View(text), &e));
    char tail[32];
    EXPECT_EQ(FileOps::Read(fd, tail, sizeof(tail), View(text), &e), 10);
    EXPECT_EQ(std::string(tail, 10), data.substr(199990));
    EXPECT_EQ(FileOps::Read(fd, tail, sizeof(tail), View(text), &e), 0);
    EXPECT_TRUE(FileOps::Close(fd, View(text), &e));
    // One error object served all the calls above, so a report from any of them would show here.
    EXPECT_FALSE(e.Failed()) << Formatted(e);
}

TEST_F(FileOpsTest, RefusedNamesAndMissingFilesReport) {
    // A drive letter and a network share are refused with the same ENOENT as a missing directory,
    // and the report carries the path as the caller wrote it, backslashes included.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\x", "open for write"},
        {"\\\\srv\\share\\f", "open for write"},
        {Path("none/f"), "open for write"},
    };
    for (const auto& c : cases) {
        ErrorInfo e;
        EXPECT_EQ(FileOps::Open(View(c.first), 0, kWrite, c.second.c_str(), &e), -1);
        EXPECT_EQ(Formatted(e), SystemError(c.second, c.first, ENOENT));
    }
    // Nothing by the drive's name was made in the current directory.
    EXPECT_FALSE(PathExists("C:"));
    // A null error object: the failure is only the result.
    EXPECT_EQ(FileOps::Open(View(Path("none/f")), 0, kWrite, "open for write", nullptr), -1);
}

TEST_F(FileOpsTest, ExclusiveCreateFailsOnAnExistingName) {
    ASSERT_TRUE(dir.writeFile("taken", "theirs"));
    ErrorInfo e;
    const int fd =
        FileOps::Open(View(Path("taken")), 0, kWrite | FileOpenExclusive, "open for write", &e);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(Formatted(e), SystemError("open for write", Path("taken"), EEXIST));
    // The flags include truncation, so the untouched content shows that the exclusive test came
    // before any change to the file.
    EXPECT_EQ(ReadFile(Path("taken")), "theirs");
}

TEST_F(FileOpsTest, OpenHandsOutTheErrnoValue) {
    ASSERT_TRUE(dir.writeFile("taken", "theirs"));
    ASSERT_EQ(symlink("taken", Path("link").c_str()), 0);
    // Without truncation, unlike kWrite; each row of the table either makes a new file or is
    // refused.
    const int exclusive = FileOpenWrite | FileOpenCreate | FileOpenExclusive | FileOpenNoFollow;
    const struct {
        const char* name;
        int flags;
        int fault;  // armed on the open call, 0 for none
        int error;
    } cases[] = {
        {"fresh", exclusive, 0, 0},
        {"taken", exclusive, 0, EEXIST},
        {"link", FileOpenWrite | FileOpenNoFollow, 0, ELOOP},
        {"none/f", kWrite, 0, ENOENT},
        {"other", kWrite, EMFILE, EMFILE},
    };
    for (const auto& c : cases) {
        // EMFILE would need the descriptor table to be full, so it is armed instead. The other
        // rows fail, or succeed, through the real system call.
        if (c.fault != 0) {
            FileFaults::FailNext(FileOpKind::Open, c.fault);
        }
        ErrorInfo e;
        // Starts at -1 so that the 0 expected after a successful open proves the value was
        // written.
        int error = -1;
        const int fd =
            FileOps::Open(View(Path(c.name)), 0, c.flags, "open for write", &e, 0600, &error);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(fd >= 0, c.error == 0) << c.name;
        if (fd >= 0) {
            // Reached only by the "fresh" row, the one case that opens.
            FileOps::Close(fd, View(Path(c.name)), nullptr);
        } else {
            EXPECT_EQ(Formatted(e), SystemError("open for write", Path(c.name), c.error));
        }
    }
    EXPECT_EQ(ReadFile(Path("taken")), "theirs");

    // A named pipe without a writer: opened at once, not waited on.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    int error = -1;
    const int fd = FileOps::Open(View(Path("fifo")), 0, FileOpenRead | FileOpenNonBlock,
                                 "open for read", nullptr, 0600, &error);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(error, 0);
    FileOps::Close(fd, View(Path("fifo")), nullptr);
}

// The status in plain numbers against the stat program's own view.
TEST_F(FileOpsTest, StatusOfOpenFilesAndPaths) {
    ASSERT_TRUE(dir.writeFile("f", "12345"));
    ASSERT_TRUE(dir.makeDir("d"));
    ASSERT_EQ(symlink("f", Path("link").c_str()), 0);
    const std::string path = Path("f");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Access time first, then modification time. All nine digits must come through FileStatus,
    // whereas ModTime cuts to milliseconds.
    const struct timespec times[2] = {{1111, 0}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // By default the stat program describes a link itself; -L makes it follow the link. The format
    // prints nine decimals of the modification time.
    const auto oracle = [](const std::string& p, bool follow) {
        std::vector<std::string> argv = {"stat", "-c", "%a %u %g %s %.9Y %d %i %F"};
        if (follow) {
            argv.push_back("-L");
        }
        argv.push_back(p);
        return runProcess(argv).out;
    };
    // Must match the oracle's format byte for byte, the newline and the file type words included.
    // The %09d keeps leading zeros: 7000000 nanoseconds print as 007000000.
    const auto render = [](const FileStatus& st) {
        char text[256];
        std::snprintf(text, sizeof text, "%o %lld %lld %lld %lld.%09d %llu %llu %s\n", st.mode,
                      static_cast<long long>(st.owner), static_cast<long long>(st.group),
                      static_cast<long long>(st.size), static_cast<long long>(st.modTime),
                      st.modTimeNanoseconds, static_cast<unsigned long long>(st.device),
                      static_cast<unsigned long long>(st.inode),
                      st.regular     ? (st.size == 0 ? "regular empty file" : "regular file")
                      : st.directory ? "directory"
                      : st.symlink   ? "symbolic link"
                                     : "other");
        return std::string(text);
    };

    ErrorInfo e;
    const int fd = FileOps::Open(View(path), 0, FileOpenRead, "open for read", &e);
    ASSERT_GE(fd, 0);
    FileStatus opened;
    ASSERT_TRUE(FileOps::StatOpen(fd, &opened, View(path), &e));
    EXPECT_EQ(render(opened), oracle(path, false));
    FileStatus named;
    // The error pointer is left out here; the calls further down pass one.
    ASSERT_TRUE(FileOps::StatPath(View(path), 0, true, &named));
    // The same file reached by descriptor and by name must agree both in identity and in every
    // printed field.
    EXPECT_TRUE(named.SameFile(opened));
    EXPECT_EQ(render(named), render(opened));

    // A link itself, or what it leads to; a directory.
    ASSERT_TRUE(FileOps::StatPath(View(Path("link")), 0, true, &named));
    EXPECT_TRUE(named.symlink);
    EXPECT_EQ(render(named), oracle(Path("link"), false));
    // Now following: the status is that of "f", so it matches the open descriptor.
    ASSERT_TRUE(FileOps::StatPath(View(Path("link")), 0, false, &named));
    EXPECT_TRUE(named.SameFile(opened));
    ASSERT_TRUE(FileOps::StatPath(View(Path("d")), 0, false, &named));
    EXPECT_EQ(render(named), oracle(Path("d"), false));

    // A missing name hands out its errno value; the seam reaches both forms.
    int error = 0;
    EXPECT_FALSE(FileOps::StatPath(View(Path("missing")), 0, false, &named, &error));
    EXPECT_EQ(error, ENOENT);
    // An armed fault serves one call, so it is armed once for StatPath and again for StatOpen.
    FileFaults::FailNext(FileOpKind::Stat, EIO);
    EXPECT_FALSE(FileOps::StatPath(View(path), 0, false, &named, &error));
    EXPECT_EQ(error, EIO);
    FileFaults::FailNext(FileOpKind::Stat, EIO);
    EXPECT_FALSE(FileOps::StatOpen(fd, &opened, View(path), &e, &error));
    EXPECT_EQ(error, EIO);
    // The report names "fstat", the call on the descriptor, although the path is what the caller
    // passed for the message.
    EXPECT_EQ(Formatted(e), SystemError("fstat", path, EIO));
    FileOps::Close(fd, View(path), nullptr);
}

TEST_F(FileOpsTest, PermissionsAndOwnerOfAnOpenFile) {
    ASSERT_TRUE(dir.writeFile("f", "x"));
    const std::string path = Path("f");
    ErrorInfo e;
    const int fd = FileOps::Open(View(path), 0, FileOpenRead, "open for read", &e);
    ASSERT_GE(fd, 0);
    // Asks a separate program each time, so the layer's own stat code does not vouch for itself.
    const auto modeAndOwner = [&] { return runProcess({"stat", "-c", "%a %u %g", path}).out; };
    // Exact bits: the umask takes nothing away.
    ASSERT_TRUE(FileOps::ChmodOpen(fd, 0664, View(path), &e));
    const std::string owner = std::to_string(geteuid()) + " " + std::to_string(getegid());
    EXPECT_EQ(modeAndOwner(), "664 " + owner + "\n");
    // Giving a file to another owner takes root, so other users skip this part.
    if (geteuid() == 0) {
        // -1 leaves that id as it is: the first call changes only the owner, the second only the
        // group.
        ASSERT_TRUE(FileOps::ChownOpen(fd, 65534, -1, View(path), &e));
        EXPECT_EQ(modeAndOwner(), "664 65534 0\n");
        ASSERT_TRUE(FileOps::ChownOpen(fd, -1, 65534, View(path), &e));
        EXPECT_EQ(modeAndOwner(), "664 65534 65534\n");
    }
    const struct {
        FileOpKind kind;
        const char* operation;
    } faults[] = {{FileOpKind::Chmod, "chmod"}, {FileOpKind::Chown, "chown"}};
    for (const auto& f : faults) {
        // Each round arms its own fault and uses a new error object, so the second report cannot
        // be mixed up with the first.
        FileFaults::FailNext(f.kind, EPERM);
        ErrorInfo failure;
        int error = 0;
        const bool done = f.kind == FileOpKind::Chmod
                              ? FileOps::ChmodOpen(fd, 0600, View(path), &failure, &error)
                              : FileOps::ChownOpen(fd, 0, 0, View(path), &failure, &error);
        EXPECT_FALSE(done) << f.operation;
        EXPECT_EQ(error, EPERM);
        EXPECT_EQ(Formatted(failure), SystemError(f.operation, path, EPERM));
    }
    EXPECT_EQ(modeAndOwner().substr(0, 4), "664 ");  // the failed calls changed nothing
    FileOps::Close(fd, View(path), nullptr);
}

TEST_F(FileOpsTest, StatFlagWord) {
    ASSERT_TRUE(dir.writeFile("file", "x"));
    ASSERT_TRUE(dir.writeFile("empty", ""));
    ASSERT_TRUE(dir.writeFile("tool", "#!"));
    ASSERT_TRUE(dir.makeDir("d"));
    // The modes are set explicitly because those given at creation depend on the umask of the run.
    ASSERT_EQ(chmod(Path("file").c_str(), 0400), 0);
    ASSERT_EQ(chmod(Path("empty").c_str(), 0600), 0);
    ASSERT_EQ(chmod(Path("tool").c_str(), 0700), 0);
    ASSERT_EQ(chmod(Path("d").c_str(), 0700), 0);
    ASSERT_EQ(symlink("file", Path("link").c_str()), 0);
    ASSERT_EQ(symlink("missing", Path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // The flags come from the mode bits, so "file" with 0400 lacks the writable bit even for root,
    // who could write to it. The pipe counts as empty because its size is 0.
    const struct {
        const char* name;
        int flags;
    } cases[] = {
        {"file", FileStatExists},
        {"empty", FileStatExists | FileStatWritable | FileStatEmpty},
        {"tool", FileStatExists | FileStatWritable | FileStatExecutable},
        {"link", FileStatSymlink | FileStatExists},
        {"dangling", FileStatSymlink},
        {"fifo", FileStatExists | FileStatWritable | FileStatSpecial | FileStatEmpty},
        {"missing", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileOps::Stat(View(Path(c.name)), 0), c.flags) << c.name;
    }
    // A directory's size is not 0 here: only the other bits are fixed.
    EXPECT_EQ(FileOps::Stat(View(Path("d")), 0) & ~FileStatEmpty,
              FileStatExists | FileStatWritable | FileStatDirectory | FileStatSpecial |
                  FileStatExecutable);
    // A refused name looks just like a missing one.
    EXPECT_EQ(FileOps::Stat(View(std::string("C:\\x")), 0), 0);
    // A link counts even when its target is missing, since the test looks at the link itself.
    EXPECT_TRUE(FileOps::IsSymlink(View(Path("dangling")), 0));
    EXPECT_FALSE(FileOps::IsSymlink(View(Path("file")), 0));
}

TEST_F(FileOpsTest, ModificationTimeOnlyToTheMillisecond) {
    ASSERT_TRUE(dir.writeFile("f", "x"));
    const std::string path = Path("f");
    // Both times get known values first; the access time of 1111 is the one that must still be
    // there after SetModTime.
    const struct timespec atime[2] = {{1111, 0}, {2222, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), atime, 0), 0);
    ErrorInfo e;
    ASSERT_TRUE(FileOps::SetModTime(View(path), 0, 1700000000, 123456789, false, &e));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1111);  // the access time stays
    // Starts at -1, so the value expected below proves it was filled in. 123456789 was cut to
    // 123000000 when stored and is read back the same.
    int32_t nanos = -1;
    EXPECT_EQ(FileOps::ModTime(View(path), 0, &nanos), 1700000000);
    EXPECT_EQ(nanos, 123000000);
    EXPECT_EQ(FileOps::ModTime(View(Path("missing")), 0), -1);
    EXPECT_FALSE(FileOps::SetModTime(View(Path("missing")), 0, 1, 0, false, &e));
    EXPECT_EQ(Formatted(e), SystemError("utime", Path("missing"), ENOENT));
}

TEST_F(FileOpsTest, ChmodAppliesTheCodeLessTheUmask) {
    ASSERT_TRUE(dir.writeFile("f", "x"));
    const std::string path = Path("f");
    // The expectations are computed from the actual mask, so the test holds under any: 0640 stays
    // 0640 under 022 and becomes 0600 under 077.
    const int mask = FileOps::ProcessUmask();
    ErrorInfo e;
    ASSERT_TRUE(FileOps::Chmod(View(path), 0, FileOps::PermissionMode(0, false), false, &e));
    EXPECT_EQ(ModeOf(path), static_cast<mode_t>(0400 & ~mask));
    // The owner's write bit is gone, so the flag must be gone too, whoever runs the test.
    EXPECT_FALSE(FileOps::Stat(View(path), 0) & FileStatWritable);
    ASSERT_TRUE(FileOps::Chmod(View(path), 0, FileOps::PermissionMode(1, true), false, &e));
    EXPECT_EQ(ModeOf(path), static_cast<mode_t>(0700 & ~mask));
    // No-follow changes a file that is not a link all the same.
    ASSERT_TRUE(FileOps::Chmod(View(path), 0, 0640, true, &e)) << Formatted(e);
    EXPECT_EQ(ModeOf(path), static_cast<mode_t>(0640 & ~mask));
    EXPECT_FALSE(FileOps::Chmod(View(Path("missing")), 0, 0600, false, &e));
    EXPECT_EQ(Formatted(e), SystemError("chmod", Path("missing"), ENOENT));
}

TEST_F(FileOpsTest, UnlinkRemovesReadOnlyFilesAndLinksThemselves) {
    ASSERT_TRUE(dir.writeFile("ro", "x"));
    ASSERT_TRUE(dir.writeFile("target", "keep"));
    ASSERT_EQ(chmod(Path("ro").c_str(), 0400), 0);
    ASSERT_EQ(chmod(Path("target").c_str(), 0644), 0);
    ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
    ErrorInfo e;
    // Removing a name needs write permission on the directory, not on the file, so the 0400 mode
    // is no obstacle.
    EXPECT_TRUE(FileOps::Unlink(View(Path("ro")), 0, &e));
    EXPECT_FALSE(PathExists(Path("ro")));
    EXPECT_TRUE(FileOps::Unlink(View(Path("link")), 0, &e));
    EXPECT_FALSE(PathExists(Path("link")));
    // No "make writable" step: the link's target keeps its mode.
    EXPECT_EQ(ReadFile(Path("target")), "keep");
    EXPECT_EQ(ModeOf(Path("target")), 0644u);
    // An empty path counts as nothing to remove, which is success without a report.
    EXPECT_TRUE(FileOps::Unlink(StrPtr(), 0, &e));
    EXPECT_FALSE(e.Failed());

    EXPECT_FALSE(FileOps::Unlink(View(Path("missing")), 0, &e));
    EXPECT_EQ(Formatted(e), SystemError("unlink", Path("missing"), ENOENT));
    // An error already held is not replaced.
    EXPECT_FALSE(FileOps::Unlink(View(Path("other")), 0, &e));
    EXPECT_EQ(Formatted(e), SystemError("unlink", Path("missing"), ENOENT));
}

TEST_F(FileOpsTest, RenameReplacesTheTargetInOneStep) {
    ASSERT_TRUE(dir.writeFile("new", "new content"));
    ASSERT_TRUE(dir.writeFile("old", "old content"));
    // A read-only target is replaced all the same, because rename changes the directory and not
    // the old file.
    ASSERT_EQ(chmod(Path("old").c_str(), 0400), 0);
    struct stat before;
    ASSERT_EQ(stat(Path("new").c_str(), &before), 0);
    ErrorInfo e;
    ASSERT_TRUE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e)) << Formatted(e);
    EXPECT_EQ(ReadFile(Path("old")), "new content");
    EXPECT_FALSE(PathExists(Path("new")));
    struct stat after;
    ASSERT_EQ(stat(Path("old").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, moved

    // The source is gone after the first move, which gives a real ENOENT. The count in the message
    // is never below 1, even when no retry was made.
    EXPECT_FALSE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e));
    EXPECT_EQ(
        Formatted(e),
        SystemError("rename", "failed to rename " + Path("old") + " after 1 attempts", ENOENT));
    EXPECT_EQ(ReadFile(Path("old")), "new content");
}

// The shape of the system calls: rename(2) alone, never an unlink of the
// target first (readers would see no file in between).
TEST_F(FileOpsTest, RenameNeverUnlinksTheTargetFirst) {
    ASSERT_TRUE(dir.writeFile("new", "n"));
    ASSERT_TRUE(dir.writeFile("old", "o"));
    // Were the target removed first, this failure would leave no file.
    FileFaults::FailNext(FileOpKind::Rename, EACCES);
    ErrorInfo e;
    // Only one failure is armed, so a second try would have succeeded; the false result shows that
    // EACCES is not retried.
    EXPECT_FALSE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e));
    EXPECT_EQ(ReadFile(Path("old")), "o");
    EXPECT_EQ(ReadFile(Path("new")), "n");
    EXPECT_EQ(
        Formatted(e),
        SystemError("rename", "failed to rename " + Path("old") + " after 1 attempts", EACCES));
}

// Repeats the rename and unlink calls under failures that count as transient. The wait between
// tries sits in a table shared by the process, so it is lowered for speed and put back afterwards.
class RenameRetryTest : public FileOpsTest {
protected:
    void SetUp() override {
        // The base part comes first because it clears the fault state, and the choice of EBUSY as
        // transient has to be made after that.
        FileOpsTest::SetUp();
        savedWait = TunableTable[TunSysRenameWait].value;
        TunableTable[TunSysRenameWait].value = 50;  // its minimum
        FileFaults::SetTransientError(EBUSY);
    }
    void TearDown() override {
        TunableTable[TunSysRenameWait].value = savedWait;
        FileOpsTest::TearDown();
    }
    int savedWait = 0;
};

TEST_F(RenameRetryTest, TransientFailuresAreRetriedThenReported) {
    ASSERT_TRUE(dir.writeFile("new", "n"));
    ASSERT_TRUE(dir.writeFile("old", "o"));
    ErrorInfo e;
    // Two failures, then success on the third call, well within the retry limit.
    FileFaults::FailNext(FileOpKind::Rename, EBUSY, 2);
    ASSERT_TRUE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e)) << Formatted(e);
    EXPECT_EQ(ReadFile(Path("old")), "n");

    ASSERT_TRUE(dir.writeFile("new", "m"));
    // More failures than the limit allows. The message counts the 10 retries, which come on top of
    // the first call, so rename is tried 11 times in all, with 50 ms before each retry.
    FileFaults::FailNext(FileOpKind::Rename, EBUSY, 100);
    EXPECT_FALSE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e));
    EXPECT_EQ(
        Formatted(e),
        SystemError("rename", "failed to rename " + Path("old") + " after 10 attempts", EBUSY));
    EXPECT_EQ(ReadFile(Path("old")), "n");
    EXPECT_EQ(ReadFile(Path("new")), "m");

    // Clearing drops the rename failures still armed; EBUSY is then marked as transient once more
    // for the unlink below.
    FileFaults::Clear();
    FileFaults::SetTransientError(EBUSY);
    // Unlink goes through the same retry loop: three failures, then the fourth call removes the
    // file.
    FileFaults::FailNext(FileOpKind::Unlink, EBUSY, 3);
    EXPECT_TRUE(FileOps::Unlink(View(Path("new")), 0, &e));
    EXPECT_FALSE(PathExists(Path("new")));
}

// Across file systems (simulated) a regular file is copied beside the
// target, with its permissions and times, and renamed over it; a link is
// made again.
TEST_F(FileOpsTest, RenameAcrossFileSystemsCopiesAndReplaces) {
    // Larger than the 64 KiB copy buffer, so the copy takes two rounds with data: 65536 bytes and
    // then 34464.
    ASSERT_TRUE(dir.writeFile("new", std::string(100000, 'n')));
    ASSERT_TRUE(dir.writeFile("old", "o"));
    ASSERT_EQ(chmod(Path("new").c_str(), 0640), 0);
    const struct timespec times[2] = {{5000, 0}, {6000, 7000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("new").c_str(), times, 0), 0);
    // Armed for one call: the first rename fails with EXDEV, and the one that moves the finished
    // copy over the target is real.
    FileFaults::FailNext(FileOpKind::Rename, EXDEV);
    ErrorInfo e;
    ASSERT_TRUE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e)) << Formatted(e);
    EXPECT_EQ(ReadFile(Path("old")), std::string(100000, 'n'));
    EXPECT_FALSE(PathExists(Path("new")));
    // The copy is created with 0600, so 0640 here proves that the source's mode was carried over.
    EXPECT_EQ(ModeOf(Path("old")), 0640u);
    struct stat st;
    ASSERT_EQ(stat(Path("old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 6000);

    // A relative target that does not exist, so the test fails if the link is followed or resolved
    // instead of being made again from its text.
    ASSERT_EQ(symlink("some/where", Path("link").c_str()), 0);
    FileFaults::FailNext(FileOpKind::Rename, EXDEV);
    ASSERT_TRUE(FileOps::Rename(View(Path("link")), View(Path("moved")), 0, &e)) << Formatted(e);
    char target[64] = {};
    // "some/where" has 10 characters. readlink adds no terminator, so the buffer is zeroed and one
    // byte is held back.
    ASSERT_EQ(readlink(Path("moved").c_str(), target, sizeof(target) - 1), 10);
    EXPECT_STREQ(target, "some/where");
    EXPECT_FALSE(PathExists(Path("link")));

    // Only "old" and "moved" are left: no temporary file behind.
    std::vector<StrBuf> names;
    ASSERT_TRUE(FileOps::ScanDir(View(dir.path()), 0, &names, &e));
    ASSERT_EQ(names.size(), 2u);
    // ScanDir sorts its names, so the positions are fixed.
    EXPECT_STREQ(names[0].Chars(), "moved");
    EXPECT_STREQ(names[1].Chars(), "old");
}

TEST_F(FileOpsTest, FailedCopyAcrossFileSystemsLeavesBothFiles) {
    ASSERT_TRUE(dir.writeFile("new", "new content"));
    ASSERT_TRUE(dir.writeFile("old", "old content"));
    FileFaults::FailNext(FileOpKind::Rename, EXDEV);
    // Both faults are met in one Rename: EXDEV sends it to the copy, and the first write of that
    // copy then fails.
    FileFaults::FailNext(FileOpKind::Write, ENOSPC);
    ErrorInfo e;
    EXPECT_FALSE(FileOps::Rename(View(Path("new")), View(Path("old")), 0, &e));
    EXPECT_EQ(
        Formatted(e),
        SystemError("rename", "failed to rename " + Path("old") + " after 1 attempts", ENOSPC));
    EXPECT_EQ(ReadFile(Path("old")), "old content");
    EXPECT_EQ(ReadFile(Path("new")), "new content");
    std::vector<StrBuf> names;
    ASSERT_TRUE(FileOps::ScanDir(View(dir.path()), 0, &names, &e));
    // Two names: the half-made copy beside the target was removed again.
    EXPECT_EQ(names.size(), 2u);
}

// A real second file system, when the machine has one at hand.
TEST_F(FileOpsTest, RenameAcrossRealFileSystems) {
    struct stat shm;
    struct stat tmp;
    if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string source = "/dev/shm/q7vc-files-test-" + std::to_string(getpid());
    {
        std::ofstream out(source, std::ios::binary);
        out << "across";
    }
    ASSERT_TRUE(dir.writeFile("old", "old"));
    ErrorInfo e;
    ASSERT_TRUE(FileOps::Rename(View(source), View(Path("old")), 0, &e)) << Formatted(e);
    EXPECT_EQ(ReadFile(Path("old")), "across");
    EXPECT_FALSE(PathExists(source));
}

// The write-through-temporary pattern: a new file is written beside the
// original and renamed over it. A failed write, close or rename is reported
// and the original stays as it was.
TEST_F(FileOpsTest, FailedWriteCloseOrRenameLeavesTheOriginal) {
    ASSERT_TRUE(dir.writeFile("orig", "original"));
    // In the same directory as the original, so the rename stays inside one file system.
    const std::string temp = Path("t1t1.tmp");
    const int exclusive = kWrite | FileOpenExclusive | FileOpenNoFollow;
    {
        ErrorInfo e;
        const int fd = FileOps::Open(View(temp), 0, exclusive, "open for write", &e);
        ASSERT_GE(fd, 0);
        // The fault is armed only after the open, on the data write, so the temporary file exists
        // and the original has not been touched.
        FileFaults::FailNext(FileOpKind::Write, ENOSPC);
        EXPECT_FALSE(FileOps::Write(fd, "replacement", 11, View(temp), &e));
        EXPECT_EQ(Formatted(e), SystemError("write", temp, ENOSPC));
        FileOps::Close(fd, View(temp), nullptr);
        EXPECT_EQ(ReadFile(Path("orig")), "original");
        // Clears the way for the next block, whose exclusive create would fail on a name left
        // behind.
        EXPECT_TRUE(FileOps::Unlink(View(temp), 0, nullptr));
    }
    {
        ErrorInfo e;
        const int fd = FileOps::Open(View(temp), 0, exclusive, "open for write", &e);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(FileOps::Write(fd, "replacement", 11, View(temp), &e));
        FileFaults::FailNext(FileOpKind::Close, EIO);
        // The data was written, but an error at close may mean it never reached the disk, so it
        // must be reported like a failed write.
        EXPECT_FALSE(FileOps::Close(fd, View(temp), &e));
        EXPECT_EQ(Formatted(e), SystemError("close", temp, EIO));
        EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // released all the same
        EXPECT_EQ(ReadFile(Path("orig")), "original");
    }
    {
        ErrorInfo e;
        // Works on the temporary file left by the block above, so the order of the blocks matters.
        // After the failed rename both files still hold their content.
        FileFaults::FailNext(FileOpKind::Rename, EIO);
        EXPECT_FALSE(FileOps::Rename(View(temp), View(Path("orig")), 0, &e));
        EXPECT_EQ(
            Formatted(e),
            SystemError("rename", "failed to rename " + Path("orig") + " after 1 attempts", EIO));
        EXPECT_EQ(ReadFile(Path("orig")), "original");
        EXPECT_EQ(ReadFile(temp), "replacement");
    }
}

TEST_F(FileOpsTest, WritesAreCompleteDespiteShortWritesAndInterrupts) {
    const std::string path = Path("f");
    ErrorInfo e;
    const int fd = FileOps::Open(View(path), 0, kWrite, "open for write", &e);
    ASSERT_GE(fd, 0);
    // The first write takes only 3 of the 10 bytes; Write has to carry on with the other 7.
    FileFaults::ShortNextWrite(3);
    ASSERT_TRUE(FileOps::Write(fd, "0123456789", 10, View(path), &e));
    // Three interrupted calls in a row are repeated without the caller noticing.
    FileFaults::FailNext(FileOpKind::Write, EINTR, 3);
    ASSERT_TRUE(FileOps::Write(fd, "abc", 3, View(path), &e));
    // A write that makes no progress is a full disk.
    FileFaults::ShortNextWrite(0);
    EXPECT_FALSE(FileOps::Write(fd, "xyz", 3, View(path), &e));
    EXPECT_EQ(Formatted(e), SystemError("write", path, ENOSPC));
    ASSERT_TRUE(FileOps::Close(fd, View(path), nullptr));
    // Neither a gap nor a repeated piece from the short and interrupted writes, and nothing of the
    // refused "xyz".
    EXPECT_EQ(ReadFile(path), "0123456789abc");

    ErrorInfo r;
    FileFaults::FailNext(FileOpKind::Read, EINTR, 2);
    EXPECT_EQ(ReadThrough(path, &r), "0123456789abc");
    // The earlier faults are used up by now, so the first read of this pass meets EIO, which is
    // not repeated as EINTR is.
    FileFaults::FailNext(FileOpKind::Read, EIO);
    EXPECT_EQ(ReadThrough(path, &r), "<read failed>");
    EXPECT_EQ(Formatted(r), SystemError("read", path, EIO));
}

TEST_F(FileOpsTest, FullDeviceReportsNoSpace) {
    ErrorInfo e;
    const std::string full = "/dev/full";
    // Neither create nor truncate: the device must already be there, otherwise the test is
    // skipped. Here the kernel itself refuses the write, with no armed fault.
    const int fd = FileOps::Open(View(full), 0, FileOpenWrite, "open for write", &e);
    if (fd < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::string data(10000, 'x');
    EXPECT_FALSE(FileOps::Write(fd, data.data(), 10000, View(full), &e));
    EXPECT_EQ(Formatted(e), SystemError("write", full, ENOSPC));
    FileOps::Close(fd, View(full), nullptr);
}

// Links planted where the server named a file: with no-follow, writes,
// truncation, permission and time changes never reach the link's target.
TEST_F(FileOpsTest, PlantedLinksAreNotFollowedUnderNoFollow) {
    ASSERT_TRUE(dir.writeFile("secret", "secret"));
    ASSERT_EQ(chmod(Path("secret").c_str(), 0600), 0);
    // Known times on the target, so that any change made through the link would show at the end.
    const struct timespec times[2] = {{100, 0}, {200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("secret").c_str(), times, 0), 0);
    const std::string link = Path("link");
    ASSERT_EQ(symlink(Path("secret").c_str(), link.c_str()), 0);

    ErrorInfo e;
    // O_NOFOLLOW makes the open fail with ELOOP when the last part of the path is a link, before
    // truncation could touch the target.
    EXPECT_EQ(FileOps::Open(View(link), 0, kWrite | FileOpenNoFollow, "open for write", &e), -1);
    EXPECT_EQ(Formatted(e), SystemError("open for write", link, ELOOP));
    // An exclusive create never follows a link, even a dangling one.
    e.MakeEmpty();
    // With the exclusive flag as well, the link counts as an existing name, so the error is EEXIST
    // and not ELOOP.
    EXPECT_EQ(FileOps::Open(View(link), 0, kWrite | FileOpenExclusive | FileOpenNoFollow,
                            "open for write", &e),
              -1);
    EXPECT_EQ(Formatted(e), SystemError("open for write", link, EEXIST));
    ASSERT_EQ(symlink(Path("planted").c_str(), Path("dangling").c_str()), 0);
    e.MakeEmpty();
    EXPECT_EQ(
        FileOps::Open(View(Path("dangling")), 0, kWrite | FileOpenExclusive, "open for write", &e),
        -1);
    // Had the dangling link been followed, the create would have made this file.
    EXPECT_FALSE(PathExists(Path("planted")));

    e.MakeEmpty();
    EXPECT_FALSE(FileOps::Truncate(View(link), 0, 0, true, &e));
    EXPECT_EQ(Formatted(e), SystemError("truncate", link, ELOOP));
    // Success although nothing changes: Chmod leaves a link alone under no-follow. SetModTime, in
    // contrast, acts on the link itself.
    EXPECT_TRUE(FileOps::Chmod(View(link), 0, 0400, true, &e));
    EXPECT_TRUE(FileOps::SetModTime(View(link), 0, 300, 0, true, &e));
    struct stat own;
    ASSERT_EQ(lstat(link.c_str(), &own), 0);
    EXPECT_EQ(own.st_mtim.tv_sec, 300);  // the link's own time

    // Content, mode and time of the target are all as they were set at the start.
    EXPECT_EQ(ReadFile(Path("secret")), "secret");
    EXPECT_EQ(ModeOf(Path("secret")), 0600u);
    struct stat st;
    ASSERT_EQ(stat(Path("secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 200);

    // Without the flag the same calls reach the target, as for files the
    // user names.
    EXPECT_TRUE(FileOps::Chmod(View(link), 0, 0400, false, &e));
    EXPECT_EQ(ModeOf(Path("secret")), static_cast<mode_t>(0400 & ~FileOps::ProcessUmask()));
    // The target lost its write permission in the step before, so this open for writing depends on
    // the tests running as root. Cutting "secret" to 3 bytes leaves "sec".
    EXPECT_TRUE(FileOps::Truncate(View(link), 0, 3, false, &e));
    EXPECT_EQ(ReadFile(Path("secret")), "sec");
}

TEST_F(FileOpsTest, TruncateExistingFilesOnly) {
    ASSERT_TRUE(dir.writeFile("f", "0123456789"));
    ErrorInfo e;
    EXPECT_TRUE(FileOps::Truncate(View(Path("f")), 0, 4, false, &e));
    EXPECT_EQ(ReadFile(Path("f")), "0123");
    // Size 0 takes the other route, truncation by the open itself, where 4 above went through
    // ftruncate.
    EXPECT_TRUE(FileOps::Truncate(View(Path("f")), 0, 0, false, &e));
    EXPECT_EQ(ReadFile(Path("f")), "");
    // A missing file is success, and the call must not create it.
    EXPECT_TRUE(FileOps::Truncate(View(Path("missing")), 0, 0, false, &e));
    EXPECT_FALSE(PathExists(Path("missing")));
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    // Opening a pipe for writing without waiting fails at once when nobody reads it. A blocking
    // open would hang the test here.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(FileOps::Truncate(View(Path("fifo")), 0, 0, false, &e));  // no wait
}

TEST_F(FileOpsTest, ExtendGrowsShorterFilesOnly) {
    const std::string path = Path("f");
    ErrorInfo e;
    const int fd = FileOps::Open(View(path), 0, kWrite, "open for write", &e);
    ASSERT_GE(fd, 0);
    // From an empty file to 1 MiB without writing any data.
    ASSERT_TRUE(FileOps::Extend(fd, 1048576, View(path), &e));
    EXPECT_EQ(FileOps::GetSize(View(path), 0), 1048576);
    // The text has to land at offset 0, so Extend must not move the file position; the final check
    // for "head" depends on it.
    ASSERT_TRUE(FileOps::Write(fd, "head", 4, View(path), &e));
    // Asking for less than the current size succeeds and changes nothing.
    ASSERT_TRUE(FileOps::Extend(fd, 10, View(path), &e));
    EXPECT_EQ(FileOps::Size(fd), 1048576);
    ASSERT_TRUE(FileOps::TruncateOpen(fd, 4, View(path), &e));
    ASSERT_TRUE(FileOps::Close(fd, View(path), &e));
    EXPECT_EQ(ReadFile(path), "head");
}

TEST_F(FileOpsTest, SymbolicLinksKeepTheirTargetsByteForByte) {
    // Link targets are data, not path text for this layer, so backslashes are not turned into
    // separators and bytes that are not valid UTF-8 pass unchanged.
    const std::string targets[] = {
        "plain", "dir\\with\\backslashes",
        "\xE8\xA1\xA8/\x95\x5C/\xC3",  // any bytes, as given
        std::string(3000, 'a'),        // past the first read buffer
    };
    int i = 0;
    for (const std::string& target : targets) {
        const std::string link = Path("l" + std::to_string(i++));
        ErrorInfo e;
        ASSERT_TRUE(FileOps::MakeSymlink(View(target), View(link), 0, &e)) << Formatted(e);
        // -n drops the newline, so the output can be compared with the target directly.
        const auto oracle = runProcess({"readlink", "-n", link});
        EXPECT_EQ(oracle.out, target);
        StrBuf read;
        ASSERT_TRUE(FileOps::ReadLink(View(link), 0, &read, &e));
        EXPECT_EQ(std::string(read.Chars(), static_cast<size_t>(read.Len())), target);
    }
    ErrorInfo e;
    // "l0" was made by the first round of the loop; a link in place is refused, not replaced.
    EXPECT_FALSE(FileOps::MakeSymlink(View(std::string("x")), View(Path("l0")), 0, &e));
    EXPECT_EQ(Formatted(e), SystemError("symlink", Path("l0"), EEXIST));
    e.MakeEmpty();
    // 70000 bytes are more than a link can hold. The report names the link, not the overlong
    // target.
    EXPECT_FALSE(FileOps::MakeSymlink(View(std::string(70000, 'a')), View(Path("long")), 0, &e));
    EXPECT_EQ(Formatted(e), SystemError("symlink", Path("long"), ENAMETOOLONG));
    StrBuf read;
    e.MakeEmpty();
    EXPECT_FALSE(FileOps::ReadLink(View(Path("missing")), 0, &read, &e));
    EXPECT_EQ(Formatted(e), SystemError("readlink", Path("missing"), ENOENT));
}

TEST_F(FileOpsTest, DirectoriesAndScans) {
    ErrorInfo e;
    EXPECT_TRUE(FileOps::MakeDir(View(Path("d")), 0, &e));
    // The same call again succeeds without a report, so e is still empty for the failure that
    // follows.
    EXPECT_TRUE(FileOps::MakeDir(View(Path("d")), 0, &e));  // exists: fine
    EXPECT_FALSE(FileOps::MakeDir(View(Path("no/d")), 0, &e));
    EXPECT_EQ(Formatted(e), SystemError("mkdir", Path("no/d"), ENOENT));

    ASSERT_TRUE(dir.writeFile("d/b", ""));
    ASSERT_TRUE(dir.writeFile("d/a", ""));
    ASSERT_TRUE(dir.writeFile("d/..\\..\\x", ""));  // would name another file
    ASSERT_TRUE(dir.writeFile("d/bad\xFF", ""));
    ASSERT_TRUE(dir.writeFile("d/\xC3\xA9", ""));
    std::vector<StrBuf> names;
    // A second error object, because e still holds the mkdir report.
    ErrorInfo s;
    ASSERT_TRUE(FileOps::ScanDir(View(Path("d")), 0, &names, &s));
    std::vector<std::string> got;
    for (const StrBuf& n : names) {
        got.emplace_back(n.Chars(), static_cast<size_t>(n.Len()));
    }
    // Sorted by byte value, so "b" comes before "bad" and the names starting with high bytes come
    // last. Without a Unicode charset the malformed name is kept; the one with backslashes is
    // missing in both scans.
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "bad\xFF", "\xC3\xA9"}));
    // With UTF-8 names, a name that is not UTF-8 is skipped too.
    ASSERT_TRUE(FileOps::ScanDir(View(Path("d")), CharSetApi::CsUtf8, &names, &s));
    got.clear();
    for (const StrBuf& n : names) {
        got.emplace_back(n.Chars(), static_cast<size_t>(n.Len()));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "\xC3\xA9"}));
    EXPECT_FALSE(FileOps::ScanDir(View(Path("none")), 0, &names, &s));
    EXPECT_EQ(Formatted(s), SystemError("opendir", Path("none"), ENOENT));

    // The errno value itself is the result: the directory still holds files.
    EXPECT_EQ(FileOps::RemoveDir(View(Path("d")), 0), ENOTEMPTY);
    ASSERT_TRUE(dir.makeDir("empty"));
    EXPECT_EQ(FileOps::RemoveDir(View(Path("empty")), 0), 0);
    EXPECT_FALSE(PathExists(Path("empty")));
    // Any path that leads to the same directory counts, "." being the simplest.
    EXPECT_TRUE(FileOps::IsCurrentDirectory(View(std::string(".")), 0));
    EXPECT_FALSE(FileOps::IsCurrentDirectory(View(Path("d")), 0));
}

// In a child whose standard input is closed: the next file opened does not
// take descriptor 0, which then refers to the null device.
TEST(FileOpsStandardTest, NewDescriptorsNeverTakeStandardSlots) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.writeFile("f", "data"));
    const std::string path = dir.filePath("f");
    // A child process, so that closing descriptor 0 does not disturb the test runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The system hands out the lowest free number, so a plain open would now return 0.
        close(0);
        const int fd = FileOps::Open(View(path), 0, FileOpenRead, "open for read", nullptr);
        struct stat zero;
        struct stat null;
        // The child tells its findings by exit code, 1 to 4 for the check that failed, as its
        // gtest failures would not reach the parent. _exit also keeps it from running the parent's
        // exit handlers.
        if (fd <= 2 || fstat(0, &zero) != 0 || stat("/dev/null", &null) != 0) {
            _exit(1);
        }
        // st_rdev tells which device a device file stands for. A standard descriptor must stay
        // open across exec, so close-on-exec must be off, unlike for files opened by path.
        if (zero.st_rdev != null.st_rdev || (fcntl(0, F_GETFD) & FD_CLOEXEC) != 0) {
            _exit(2);
        }
        char buffer[8];
        // The file holds "data", 4 bytes, so the descriptor really leads to it.
        if (read(fd, buffer, sizeof(buffer)) != 4) {
            _exit(3);
        }
        // "-" for reading is descriptor 0, re-opened when closed.
        close(0);
        if (FileOps::OpenStandard(0, nullptr) != 0 || fcntl(0, F_GETFD) == -1) {
            _exit(4);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to look at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileOps::OpenStandard(1, nullptr), 1);
}

// Whether another process can take the top-byte lock now (python3's lockf
// takes the same kind of record lock, without waiting).
bool PeerCanLock(const std::string& path, bool exclusive) {
    // The byte locked lies at offset 2^63 - 1, far behind any data. The file is opened for reading
    // and writing because an exclusive record lock needs a writable descriptor. LOCK_NB makes a
    // refusal an error instead of a wait.
    const std::string script =
        "import fcntl, sys\n"
        "f = open(sys.argv[1], 'r+')\n"
        "op = (fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH) | fcntl.LOCK_NB\n"
        "try:\n"
        "    fcntl.lockf(f, op, 1, 2**63 - 1, 0)\n"
        "except OSError:\n"
        "    sys.exit(1)\n";
    const auto result = runProcess({"python3", "-c", script, path, exclusive ? "x" : "s"});
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.err;
    // Exit code 0 means the lock was granted; the peer's exit released it again, so asking leaves
    // nothing behind.
    return result.exitCode == 0;
}

TEST_F(FileOpsTest, AppendLockKeepsProcessesAndThreadsApart) {
    ASSERT_TRUE(dir.writeFile("log", ""));
    const std::string path = Path("log");
    ErrorInfo e;
    const int fd =
        FileOps::Open(View(path), 0, FileOps::OpenFlagsForMode(2, true), "open for read/write", &e);
    ASSERT_GE(fd, 0);
    {
        FileTopLock lock;
        ASSERT_TRUE(lock.Lock(fd, true, View(path), &e)) << Formatted(e);
        EXPECT_TRUE(lock.Held());
        // While the exclusive lock is held even a shared one is refused, which is the weakest
        // request a peer can make.
        EXPECT_FALSE(PeerCanLock(path, false));
        ASSERT_TRUE(lock.Unlock(View(path), &e));
        EXPECT_TRUE(PeerCanLock(path, true));

        // A shared lock admits other shared holders and keeps exclusive ones out.
        ASSERT_TRUE(lock.Lock(fd, false, View(path), &e));
        EXPECT_TRUE(PeerCanLock(path, false));
        EXPECT_FALSE(PeerCanLock(path, true));
    }
    // Released when the holder goes away.
    EXPECT_TRUE(PeerCanLock(path, true));

    // Threads of this process take turns.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Both threads use the same descriptor. Record locks belong to the process and would not
    // separate its threads, so FileTopLock has to do that itself.
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            FileTopLock lock;
            // Even rounds lock exclusively, odd ones shared, and neither kind may overlap here. A
            // failed lock sets the same flag, so the single check after the joins covers it too.
            if (!lock.Lock(fd, i % 2 == 0, View(path), nullptr)) {
                overlapped = true;
                return;
            }
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            // Gives the other thread a chance to step in while this one is inside, so that a
            // missing exclusion would show.
            std::this_thread::yield();
            inside.fetch_sub(1);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);

    // A holder may lock a second append log (no wait on itself).
    ASSERT_TRUE(dir.writeFile("other", ""));
    const int other = FileOps::Open(View(Path("other")), 0, FileOpenReadWrite, "open", &e);
    ASSERT_GE(other, 0);
    {
        // One thread holds both at once. If the turn-taking between threads were not tied to the
        // file or the holder, the second Lock would wait for ever.
        FileTopLock outer;
        FileTopLock inner;
        ASSERT_TRUE(outer.Lock(fd, true, View(path), &e));
        ASSERT_TRUE(inner.Lock(other, true, View(Path("other")), &e));
        EXPECT_FALSE(PeerCanLock(Path("other"), false));
        EXPECT_FALSE(PeerCanLock(path, false));
    }
    FileOps::Close(other, View(Path("other")), nullptr);

    // Failures are reported; a failed unlock still lets go.
    FileTopLock lock;
    FileFaults::FailNext(FileOpKind::Lock, ENOLCK);
    EXPECT_FALSE(lock.Lock(fd, true, View(path), &e));
    EXPECT_EQ(Formatted(e), SystemError("lock", path, ENOLCK));
    EXPECT_FALSE(lock.Held());
    // The object can be used again after a failed Lock.
    ASSERT_TRUE(lock.Lock(fd, true, View(path), &e));
    FileFaults::FailNext(FileOpKind::Unlock, EIO);
    // e still holds the ENOLCK report, so it is emptied for the unlock failure to be read on its
    // own.
    e.MakeEmpty();
    EXPECT_FALSE(lock.Unlock(View(path), &e));
    EXPECT_EQ(Formatted(e), SystemError("unlock", path, EIO));
    EXPECT_TRUE(PeerCanLock(path, true));
    FileOps::Close(fd, View(path), nullptr);
}

TEST_F(FileOpsTest, OwnerAndSize) {
    ASSERT_TRUE(dir.writeFile("f", "12345"));
    // A new file belongs to the effective user of the process that made it.
    EXPECT_EQ(FileOps::GetOwner(View(Path("f")), 0), static_cast<int>(geteuid()));
    EXPECT_EQ(FileOps::GetSize(View(Path("f")), 0), 5);
    // -1 for a missing file, where an empty one would give 0.
    EXPECT_EQ(FileOps::GetSize(View(Path("missing")), 0), -1);
}

}  // namespace
