// Reading and replacing settings files: lines of any length come whole,
// line ends, the line bound; which files are opened at all; and the
// replacement that keeps the mode and leaves nothing behind on failure.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "files/file_faults.h"
#include "settings/settings_file.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ModeOf;
using q7vc::testsupport::ReadFile;

using q7vc::testsupport::TempDir;

// Faults are cleared before and after each test, so one that a test armed but did not use up
// cannot hit a file operation of the next test.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        FileFaults::Clear();
    }
    void TearDown() override { FileFaults::Clear(); }

    std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) {
        EXPECT_TRUE(dir.writeFile(name, content));
        const std::string path = dir.filePath(name);
        // Set explicitly because the bits a file is created with are cut by the umask: under 022 a
        // wanted 0664 would come out as 0644, and the group-writable case would test nothing.
        chmod(path.c_str(), mode);
        return path;
    }

    // Every line of a file, with "<long>" for those over maxLine.
    std::vector<std::string> Lines(const std::string& path, int32_t maxLine) {
        int fd;
        SettingsFileInfo info;
        std::vector<std::string> lines;
        // The trust check is on here, so files must keep a mode like Write's default 0644; a
        // group-writable one would come back as not opened.
        if (OpenSettingsFile(StrLiteral(path.c_str()), 0, true, &fd, &info, nullptr) !=
            SettingsFileOpen::Opened) {
            // A marker line rather than an empty list, so that a failed open cannot pass for an
            // empty file.
            return {"<not opened>"};
        }
        SettingsLineReader reader(fd, StrLiteral(path.c_str()));
        StrBuf line;
        bool tooLong;
        while (reader.ReadLine(&line, maxLine, &tooLong, nullptr) > 0) {
            // Built from pointer and length, so a NUL inside the line survives into the
            // comparison.
            lines.push_back(tooLong ? "<long>" : std::string(line.Chars(), line.Len()));
        }
        return lines;
    }

    TempDir dir;
};

TEST_F(SettingsFileTest, Lines) {
    // With "x=" in front the line has 50002 bytes, so it spans four fills of the reader's
    // 16384-byte buffer.
    const std::string big(50000, 'b');  // several read buffers
    struct Case {
        std::string content;
        int32_t maxLine;
        std::vector<std::string> lines;
    };
    // Only a "\r" at the very end of a line is dropped, so "b\rc" keeps its own, while a final
    // "\r" without "\n" still counts as a line and comes out empty. Two newlines give two empty
    // lines and no third one after the last newline. The long line is tried under both a wide and
    // a narrow bound; under the narrow one the line after it must still be read correctly.
    const Case kCases[] = {
        {"", 100, {}},
        {"a", 100, {"a"}},
        {"a\n", 100, {"a"}},
        {"\n\n", 100, {"", ""}},
        {"a\r\nb\rc\r\n\r", 100, {"a", "b\rc", ""}},
        {"x=" + big + "\ny=1\n", 100000, {"x=" + big, "y=1"}},
        {"x=" + big + "\ny=1", 1000, {"<long>", "y=1"}},
        {std::string("n\0l=v\n", 6), 100, {std::string("n\0l=v", 5)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.content.substr(0, 20));
        EXPECT_EQ(c.lines, Lines(Write("f", c.content), c.maxLine));
    }
}

TEST_F(SettingsFileTest, WhichFilesOpen) {
    struct Case {
        const char* name;
        mode_t mode;
        bool trustCheck;
        SettingsFileOpen expected;
        int refusal;
    };
    // The same kind of loose mode is refused with the trust check and opened without it. The two
    // refused modes differ in which write bit is set, group or other, since either alone must be
    // enough.
    const Case kCases[] = {
        {"own", 0644, true, SettingsFileOpen::Opened, 0},
        {"groupwritable", 0664, true, SettingsFileOpen::Refused, EACCES},
        {"otherwritable", 0602, true, SettingsFileOpen::Refused, EACCES},
        {"unchecked", 0666, false, SettingsFileOpen::Opened, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, "a=b\n", c.mode);
        int fd;
        SettingsFileInfo info;
        EXPECT_EQ(c.expected,
                  OpenSettingsFile(StrLiteral(path.c_str()), 0, c.trustCheck, &fd, &info, nullptr));
        EXPECT_EQ(c.refusal, info.refusal);
        // OpenSettingsFile sets the descriptor to -1 before anything else, so this holds just for
        // the files it opened.
        if (fd >= 0) {
            EXPECT_EQ(static_cast<int>(c.mode), info.mode);
            close(fd);
        }
    }
    int fd;
    SettingsFileInfo info;
    EXPECT_EQ(SettingsFileOpen::Missing, OpenSettingsFile(StrLiteral(dir.filePath("none").c_str()),
                                                          0, true, &fd, &info, nullptr));
    EXPECT_EQ(SettingsFileOpen::Refused,
              OpenSettingsFile(StrLiteral(dir.path().c_str()), 0, true, &fd, &info, nullptr));
    // A directory gets its own errno value; other special files are refused with EINVAL.
    EXPECT_EQ(EISDIR, info.refusal);
    const std::string fifo = dir.filePath("fifo");
    // The status is examined before the open, so the FIFO is refused without being opened. Opening
    // one for reading with no writer would block and hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(SettingsFileOpen::Refused,
              OpenSettingsFile(StrLiteral(fifo.c_str()), 0, true, &fd, &info, nullptr));
    // A link to a file of this user is that file.
    const std::string target = Write("target", "a=b\n");
    ASSERT_EQ(0, symlink(target.c_str(), dir.filePath("link").c_str()));
    EXPECT_EQ(SettingsFileOpen::Opened, OpenSettingsFile(StrLiteral(dir.filePath("link").c_str()),
                                                         0, true, &fd, &info, nullptr));
    close(fd);
    // An open that fails for another reason is reported.
    FileFaults::FailNext(FileOpKind::Open, EMFILE);
    ErrorInfo e;
    // The file itself passes the examination, so the injected error strikes at the open and the
    // result is Failed, not Missing or Refused.
    EXPECT_EQ(SettingsFileOpen::Failed,
              OpenSettingsFile(StrLiteral(target.c_str()), 0, true, &fd, &info, &e));
    EXPECT_TRUE(e.Failed());
}

TEST_F(SettingsFileTest, ReplaceKeepsModeAndLeavesNothingOnFailure) {
    const std::string path = Write("f", "old\n", 0640);
    SettingsFileInfo info;
    // The owner stays at its default of -1, so MatchSettingsFileMode leaves ownership alone even
    // when the tests run as root.
    info.mode = 0640;
    ErrorInfo e;
    ASSERT_TRUE(ReplaceSettingsFile(StrLiteral(path.c_str()), 0, StrLiteral("new\n"), info, &e));
    EXPECT_EQ("new\n", ReadFile(path));
    EXPECT_EQ(0640u, ModeOf(path));

    // One round for each step that can fail on the way to the new file, from creating it to the
    // final rename. Every round must report the error, keep the contents "new" from the first
    // replacement, and remove its temporary file.
    for (FileOpKind kind : {FileOpKind::Open, FileOpKind::Write, FileOpKind::Fsync,
                            FileOpKind::Close, FileOpKind::Rename}) {
        FileFaults::FailNext(kind, EIO);
        ErrorInfo failed;
        EXPECT_FALSE(
            ReplaceSettingsFile(StrLiteral(path.c_str()), 0, StrLiteral("lost\n"), info, &failed));
        FileFaults::Clear();
        EXPECT_TRUE(failed.Failed());
        EXPECT_EQ("new\n", ReadFile(path));
        int count = 0;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* entry = readdir(d)) {
            // Skips "." and "..". A leftover temporary file would be counted, as its name starts
            // with "t".
            count += entry->d_name[0] != '.';
        }
        closedir(d);
        // The one entry is the target file itself.
        EXPECT_EQ(1, count);
    }
}

}  // namespace
