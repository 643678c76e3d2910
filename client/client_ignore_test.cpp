// The ignore list: its patterns, and the files found in the folders above a
// path.

#include "client/client_ignore.h"

#include <string>

#include <gtest/gtest.h>

#include "support/strings/str_views.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Covers "*" taking no characters and "**" acting like one star, while neither "*" nor "?" crosses
// a "/".
TEST(ClientIgnore, PatternsMatchWithinComponents) {
    struct Row {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Row rows[] = {
        {"*.o", "a.o", true},
        {"*.o", "a.c", false},
        {"*.o", "dir/a.o", false},
        {"a?c", "abc", true},
        {"a?c", "a/c", false},
        {"a?c", "abbc", false},
        {"build", "build", true},
        {"build", "builds", false},
        {"b*/x", "bin/x", true},
        {"b*/x", "b/c/x", false},
        {"*", "", true},
        {"**", "abc", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClientIgnore::Matches(row.pattern, row.text), row.matches)
            << row.pattern << " " << row.text;
    }
}

TEST(ClientIgnore, FilesAboveAPathApplyOutermostFirst) {
    q7vc::testsupport::TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The last line ends in "\r\n" to check that the "\r" is dropped; otherwise "!keep.o" would
    // not match.
    ASSERT_TRUE(dir.writeFile("ws/.ign", "# objects\n*.o\nbuild/\n/top.txt\n!keep.o\r\n"));
    ASSERT_TRUE(dir.writeFile("ws/sub/.ign", "keep.o\n"));
    ClientIgnore ignore(StrLiteral(".ign"));
    const std::string ws = dir.filePath("ws");
    struct Row {
        const char* path;
        bool ignored;
    };
    // For "/sub/keep.o" the outer file ignores it by "*.o" and takes it back by "!keep.o", then
    // the inner file ignores it again. "/sub/top.txt" stays because "/top.txt" is tested only
    // against "sub" and "sub/top.txt". "/build/x/y.c" is ignored through its folder.
    const Row rows[] = {
        {"/a.o", true},     {"/a.c", false},         {"/deep/er/a.o", true},
        {"/keep.o", false}, {"/sub/keep.o", true},   {"/build/x/y.c", true},
        {"/top.txt", true}, {"/sub/top.txt", false}, {"/.ign", false},
    };
    // The rows share one object, so both ignore files must be written before the first call fills
    // the cache.
    for (const Row& row : rows) {
        EXPECT_EQ(ignore.Ignored(ws + row.path), row.ignored) << row.path;
    }
    // The same "/a.o" that is ignored above shows that the setting alone turns matching off.
    ClientIgnore unset(StrLiteral("unset"));
    EXPECT_FALSE(unset.Ignored(ws + "/a.o"));
}

}  // namespace
