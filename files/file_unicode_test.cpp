// Unicode text files against iconv: UTF-16 written little-endian with a mark
// and read in either order, UTF-8 with and without a mark, characters split
// across the buffer, and invalid input reported with its line.

#include <string>

#include <gtest/gtest.h>
#include "files/file_test_util.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

class UnicodeFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void TearDown() override { ApplyTunableList("filesys.utf8bom=1"); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }
    std::string Iconv(const std::string& text, const char* to) {
        WriteFile(Path("iconv.in"), text);
        return runProcess({"iconv", "-f", "UTF-8", "-t", to, Path("iconv.in")}).out;
    }
    TempDir dir;
};

// Multibyte characters, one of them across the 4096-byte boundary of the
// caller's side and others across the raw side's.
std::string Sample() {
    std::string s =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe8\xa1\xa8 \xf0\x9f\x98\x80\n";
    s += std::string(4095 - s.size(), 'a');
    s += "\xe2\x82\xac";  // starts at byte 4095
    for (int i = 0; i < 2000; ++i) {
        s += "z\xc3\xa9\xe6\x97\xa5\xf0\x9f\x8e\x89\n";
    }
    return s;
}

TEST_F(UnicodeFileTest, Utf16AgainstIconv) {
    const std::string text = Sample();
    ErrorInfo e;
    ASSERT_TRUE(WriteThrough(0x100E, Path("u16"), text, &e, 4000)) << Text(e);
    EXPECT_EQ(ReadFile(Path("u16")), "\xff\xfe" + Iconv(text, "UTF-16LE"));
    EXPECT_EQ(ReadThrough(0x100E, Path("u16"), &e), text);

    // Big-endian with its mark, and little-endian without one.
    ASSERT_TRUE(WriteFile(Path("be"), "\xfe\xff" + Iconv(text, "UTF-16BE")));
    EXPECT_EQ(ReadThrough(0x100E, Path("be"), &e, 1), text);
    ASSERT_TRUE(WriteFile(Path("le"), Iconv(text, "UTF-16LE")));
    EXPECT_EQ(ReadThrough(0x100E, Path("le"), &e, 5000), text);
    EXPECT_FALSE(e.Failed()) << Text(e);

    // Local line ends are CR LF.
    ASSERT_TRUE(WriteThrough(14, Path("crlf"), "a\nb", &e));
    EXPECT_EQ(ReadFile(Path("crlf")), "\xff\xfe" + Iconv("a\r\nb", "UTF-16LE"));
    EXPECT_EQ(ReadThrough(14, Path("crlf"), &e), "a\nb");
}

TEST_F(UnicodeFileTest, Utf8WithAndWithoutMark) {
    const std::string text = Sample();
    ErrorInfo e;
    ASSERT_TRUE(WriteThrough(0x100F, Path("u8"), text, &e, 333)) << Text(e);
    EXPECT_EQ(ReadFile(Path("u8")), "\xef\xbb\xbf" + text);
    EXPECT_EQ(ReadThrough(0x100F, Path("u8"), &e), text);
    ASSERT_TRUE(WriteFile(Path("bare"), text));
    EXPECT_EQ(ReadThrough(0x100F, Path("bare"), &e, 4096), text);

    ApplyTunableList("filesys.utf8bom=0");
    ASSERT_TRUE(WriteThrough(0x100F, Path("nomark"), text, &e)) << Text(e);
    EXPECT_EQ(ReadFile(Path("nomark")), text);
    EXPECT_FALSE(e.Failed()) << Text(e);
}

TEST_F(UnicodeFileTest, InvalidInputNamesTheLine) {
    for (const std::string& bad : {std::string("\xc0\x80"), std::string("\xed\xa0\x80")}) {
        ASSERT_TRUE(WriteFile(Path("bad"), "one\ntwo\nthr" + bad + "ee\n"));
        ErrorInfo e;
        ReadThrough(0x100F, Path("bad"), &e);
        EXPECT_EQ(Text(e), "Translation of file content failed near line 3 file " + Path("bad"));
        ErrorInfo w;
        WriteThrough(0x100E, Path("w16"), "ok\n" + bad, &w);
        EXPECT_EQ(Text(w), "Translation of file content failed near line 2 file " + Path("w16"));
    }
    // A character cut off at the end is dropped with a notice, not a failure.
    ASSERT_TRUE(WriteFile(Path("cut"), "ab\xe2\x82"));
    ErrorInfo e;
    EXPECT_EQ(ReadThrough(0x100F, Path("cut"), &e), "ab");
    EXPECT_FALSE(e.Failed());
    EXPECT_EQ(Text(e), "Partial character in translation");
}

// A buffer too small for one character fails instead of waiting forever for
// room, through the buffer and around it.
TEST_F(UnicodeFileTest, BufferTooSmallForACharacterFails) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "\xe2\x82\xac";
    }
    ASSERT_TRUE(WriteFile(Path("euro"), text));
    for (int chunk : {1, 2}) {
        auto file = Make(0x100F, Path("euro"));
        file->SetBufferSize(2);
        ErrorInfo e;
        file->Open(FileModeRead, &e);
        char buffer[2];
        EXPECT_EQ(file->Read(buffer, chunk, &e), -1) << chunk;
        EXPECT_TRUE(e.Failed()) << chunk;
        EXPECT_EQ(Text(e), "Translation of file content failed near line 1 file " + Path("euro"));
    }
}

TEST_F(UnicodeFileTest, UnicodeTypeWithoutTranslatorIsPlainText) {
    ErrorInfo e;
    ASSERT_TRUE(WriteThrough(12, Path("t"), "\xc3\xa9\n", &e));
    EXPECT_EQ(ReadFile(Path("t")), "\xc3\xa9\r\n");
}

}  // namespace
