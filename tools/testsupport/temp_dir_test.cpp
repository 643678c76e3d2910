#include "tools/testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace q7vc::testsupport {
namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(TempDirTest, WritesFilesAndDirectoriesBelowItself) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string binary("a\0b\n", 4);
    EXPECT_TRUE(dir.writeFile("top.txt", binary));
    EXPECT_TRUE(dir.writeFile("sub/deeper/file.c", "int x;"));
    EXPECT_TRUE(dir.makeDir("empty/dir"));
    EXPECT_EQ(readAll(dir.filePath("top.txt")), binary);
    EXPECT_EQ(readAll(dir.filePath("sub/deeper/file.c")), "int x;");
    EXPECT_TRUE(exists(dir.filePath("empty/dir")));
}

TEST(TempDirTest, RefusesNamesLeavingTheDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* name : {"", "/tmp/q7vc-escape", "../escape", "a/../../escape", "a/.."}) {
        EXPECT_FALSE(dir.writeFile(name, "x")) << name;
        EXPECT_FALSE(dir.makeDir(name)) << name;
    }
}

TEST(TempDirTest, RemovesEverythingButDoesNotFollowLinks) {
    TempDir outside;
    ASSERT_TRUE(outside.writeFile("keep.txt", "kept"));
    std::string path;
    {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        path = dir.path();
        ASSERT_TRUE(dir.writeFile("sub/file.txt", "x"));
        ASSERT_EQ(symlink(outside.path().c_str(), dir.filePath("link").c_str()), 0);
        EXPECT_TRUE(exists(path));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readAll(outside.filePath("keep.txt")), "kept");
}

TEST(TempDirTest, EachInstanceIsAFreshDirectory) {
    TempDir a;
    TempDir b;
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.path(), b.path());
}

}  // namespace
}  // namespace q7vc::testsupport
