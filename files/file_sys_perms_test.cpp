// HasOnlyPerms on real files and folders: the exact mode of each permission
// code, the owner, the open descriptor against the name, and links.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "files/file_sys.h"
#include "files/file_test_util.h"
#include "support/errors/error_info.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::TempDir;

// Checks HasOnlyPerms by giving real files and folders a known mode and asking for a permission
// code. The fixture makes the entries in a temporary folder, MakeObject puts a file object on one,
// and the tests compare the answer with the expected one. Beyond the table of modes they cover a
// missing name, another owner, a name that changes after opening, and a link in front of the file.
std::unique_ptr<FileSys> MakeObject(FileType type, const std::string& path) {
    return filetest::Make(type, path);
}

struct PermsCase {
    bool directory;
    mode_t mode;
    int code;
    bool expected;
};

class HasOnlyPermsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // A folder or a file of that mode.
    std::string MakeEntry(bool directory, mode_t mode) {
        // One counter serves both kinds, so names stay unique within a test: d0, then f1.
        const std::string path =
            dir.filePath(directory ? "d" + std::to_string(count++) : "f" + std::to_string(count++));
        if (directory) {
            EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            EXPECT_TRUE(WriteFile(path, "x"));
        }
        // The mode given to mkdir is cut by the umask, that of chmod is not, so the exact mode is
        // set here.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    TempDir dir;
    int count = 0;
};

TEST_F(HasOnlyPermsTest, ExactModeOfTheCode) {
    const PermsCase cases[] = {
        // Folders: code 5 is 0700, code 3 is 0500.
        {true, 0700, 5, true},
        {true, 0500, 3, true},
        {true, 0700, 3, false},
        {true, 0500, 5, false},
        {true, 0750, 5, false},
        {true, 0755, 5, false},
        {true, 0777, 5, false},
        {true, 01700, 5, false},  // sticky bit: not exactly 0700
        // Files: code 4 is 0600, code 2 is 0400.
        {false, 0600, 4, true},
        {false, 0400, 2, true},
        {false, 0600, 2, false},
        {false, 0640, 4, false},
        {false, 0644, 4, false},
        {false, 0604, 4, false},
        {false, 0440, 2, false},
        {false, 04600, 4, false},  // set-user-id
        {false, 0700, 4, false},
    };
    for (const PermsCase& c : cases) {
        const std::string path = MakeEntry(c.directory, c.mode);
        auto file = MakeObject(FileTypeBinary, path);
        EXPECT_EQ(file->HasOnlyPerms(c.code), c.expected)
            << (c.directory ? "folder " : "file ") << std::oct << c.mode << " code " << c.code;
    }
}

// With no status to read, the answer is false whatever the code.
TEST_F(HasOnlyPermsTest, MissingNameIsRefused) {
    auto file = MakeObject(FileTypeBinary, dir.filePath("absent"));
    EXPECT_FALSE(file->HasOnlyPerms(4));
    EXPECT_FALSE(file->HasOnlyPerms(2));
}

TEST_F(HasOnlyPermsTest, OtherOwnerIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file away needs root";
    }
    // The modes match codes 4 and 5 exactly, so only the changed owner can make the answer false.
    const std::string path = MakeEntry(false, 0600);
    const std::string folder = MakeEntry(true, 0700);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakeObject(FileTypeBinary, path)->HasOnlyPerms(4));
    EXPECT_FALSE(MakeObject(FileTypeBinary, folder)->HasOnlyPerms(5));
}

// An open object is judged by what it opened, not by what the name leads
// to now.
TEST_F(HasOnlyPermsTest, OpenObjectChecksItsDescriptor) {
    const std::string path = MakeEntry(false, 0600);
    auto file = MakeObject(FileTypeBinary, path);
    ErrorInfo e;
    file->Open(FileModeRead, &e);
    ASSERT_FALSE(e.Failed()) << Text(e);

    const std::string other = MakeEntry(false, 0644);
    // The rename puts a 0644 file under the name, while the open descriptor still refers to the
    // 0600 one. The open object therefore passes code 4, and a fresh one, which goes by the path,
    // fails it.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_TRUE(file->HasOnlyPerms(4));
    EXPECT_FALSE(MakeObject(FileTypeBinary, path)->HasOnlyPerms(4));
    file->Close(&e);
}

TEST_F(HasOnlyPermsTest, LinksFollowedUnlessNoFollow) {
    const std::string target = MakeEntry(false, 0600);
    const std::string link = dir.filePath("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    auto file = MakeObject(FileTypeBinary, link);
    EXPECT_TRUE(file->HasOnlyPerms(4));
    // From here the link itself is judged instead of its 0600 target, and a link does not carry
    // mode 0600.
    file->SetNoFollow(true);
    EXPECT_FALSE(file->HasOnlyPerms(4));
}

}  // namespace
