// File type detection: fixtures made by printf, iconv, gzip and python3's
// zipfile, under content character sets and tunable settings, as one table;
// then the status-only results, failures, and the scan size.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "charset/charset_api.h"
#include "files/file_faults.h"
#include "files/file_test_util.h"
#include "files/file_type_check.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// Sets tunable rows for the length of a test, as if set from outside.
class TunableOverride {
public:
    // Restores in reverse order, so a row set twice ends with the value it had before the first
    // change.
    ~TunableOverride() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            TunableTable[it->first] = it->second;
        }
    }
    // Saves the whole row, isSet included, before changing it. isSet matters by itself: for the
    // scan size it makes CheckType prefer the tunable to its argument.
    void Set(int row, int value) {
        saved_.push_back({row, TunableTable[row]});
        TunableTable[row].value = value;
        TunableTable[row].isSet = 1;
    }

private:
    std::vector<std::pair<int, TunableRow>> saved_;
};

// What a program writes to stdout for the given input.
std::string Output(const std::vector<std::string>& argv, const std::string& input = {}) {
    // A failing tool is recorded with its stderr, but the test goes on with whatever output there
    // was.
    ProcessOptions options;
    options.stdinText = input;
    const auto result = runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.err;
    return result.out;
}

// The text is a printf format: octal escapes are doubled for C++ and a literal percent sign is
// written twice. Bytes such as NUL can thus be produced without ending the argument early.
std::string Printf(const std::string& format) {
    return Output({"printf", format});
}

// The targets with a named byte order add no mark of their own. A test wanting one puts the UTF-8
// mark EF BB BF before the text, which UTF-16LE turns into FF FE.
std::string Iconv(const std::string& to, const std::string& text) {
    return Output({"iconv", "-f", "UTF-8", "-t", to}, text);
}

// 44 characters with 9 white ones, well above the one in 40 that the plausibility test needs, so
// its UTF-16 form passes.
const char kProse[] = "the quick brown fox\njumps over the lazy dog\n";
// Four two-byte characters make this valid UTF-8 with high bytes and no control bytes.
const char kAccented[] = "caf\xc3\xa9 na\xc3\xafve \xc3\xa0 la cr\xc3\xa8me\n";

class FileTypeCheckTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // Drops a fault that a test armed but did not use up, which would otherwise hit the next test.
    void TearDown() override { FileFaults::Clear(); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }
    // Makes a fresh file object for each call, so a character set changed by a UTF-16 mark does
    // not carry over to the next check.
    FileType Check(const std::string& path, int charset = 0, int scan = -1) {
        auto file = Make(FileTypeBinary, path);
        file->SetContentCharSetPriv(charset);
        return FileTypeCheck::CheckType(file.get(), scan);
    }
    TempDir dir;
};

TEST_F(FileTypeCheckTest, ContentByCharacterSetAndSettings) {
    const std::string latin1 = Printf("caf\\351 na\\357ve \\340 la cr\\350me\\n");
    const std::string utf8 = kAccented;
    const std::string utf8Bom = Printf("\\357\\273\\277") + kAccented;
    const std::string utf16le = Iconv("UTF-16LE", kProse);
    const std::string utf16be = Iconv("UTF-16BE", kProse);
    const std::string utf16leBom = Iconv("UTF-16LE", "\xef\xbb\xbf" + std::string(kProse));
    const std::string utf16beBom = Iconv("UTF-16BE", "\xef\xbb\xbf" + std::string(kProse));
    const std::string utf32le = Iconv("UTF-32LE", kProse);
    const std::string utf32leBom = Iconv("UTF-32LE", "\xef\xbb\xbf" + std::string(kProse));
    const std::string zip = Output(
        {"python3", "-c",
         "import io, sys, zipfile\n"
         "b = io.BytesIO()\n"
         "with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z: z.writestr('a.txt', 'x' * 99)\n"
         "sys.stdout.buffer.write(b.getvalue())\n"});
    // The zip row relies on this signature; a different start would make its failure look like a
    // detection error.
    ASSERT_EQ(zip.substr(0, 4), std::string("PK\x03\x04", 4));
    const std::string gzip = Output({"gzip", "-c"}, kProse);

    const int none = CharSetApi::CsNone, u8 = CharSetApi::CsUtf8, u16 = CharSetApi::CsUtf16NoBom,
              u16be = CharSetApi::CsUtf16Be, u32le = CharSetApi::CsUtf32Le,
              u32 = CharSetApi::CsUtf32, latin = CharSetApi::CsIso8859_1;
    // Expected values are the numeric types. "utf-16be read as little-endian" is 2 because a
    // space, 00 20, is read as U+2000, leaving 44 characters with no white space. "ten bytes with
    // a nul, set utf16" makes five characters, also without any, and 0 * 40 is below 5. "utf-16
    // mark and one byte" is too short for the two-zeros test and its cut-off character is
    // accepted, hence 14.
    struct Case {
        const char* what;
        std::string content;
        int charset;
        FileType expected;
        int detectUtf8 = -1;  // -1: the default
        int detectUnicode = -1;
        bool executable = false;
    } cases[] = {
        {"pdf", Printf("%%PDF-1.4\\n%%\\342\\343\\n1 0 obj\\n"), none, 2},
        {"gif", Printf("GIF89a\\001\\000\\001\\000\\200\\000"), none, 0x402},
        {"jpeg", Printf("\\377\\330\\377\\340\\000\\020JFIF\\000"), none, 0x402},
        {"jpeg, other marker", Printf("\\377\\330\\377\\333\\000\\020"), none, 2},
        {"zip", zip, none, 0x402},
        {"gzip", gzip, none, 0x402},
        {"gzip, executable", gzip, none, 0x102, -1, -1, true},
        {"3-byte gzip magic", Printf("\\037\\213\\010"), none, 2},
        {"script, executable", Printf("#!/bin/sh\\necho hello\\n"), none, 0x101, -1, -1, true},
        {"latin-1, set 0", latin1, none, 1},
        {"latin-1, set 1", latin1, u8, 1},
        {"latin-1, set iso8859-1", latin1, latin, 12},
        {"latin-1, set iso8859-1, no unicode", latin1, latin, 1, -1, 0},
        {"utf-8, set 0", utf8, none, 1},
        {"utf-8, set 1", utf8, u8, 12},
        {"utf-8, set 1, executable", utf8, u8, 0x10C, -1, -1, true},
        {"utf-8, set 1, detectutf8 1", utf8, u8, 15, 1},
        {"utf-8, set 1, no unicode", utf8, u8, 1, -1, 0},
        {"utf-8 with mark, set 0", utf8Bom, none, 15},
        {"utf-8 with mark, set 1", utf8Bom, u8, 15},
        {"utf-8 with mark, set utf16", utf8Bom, u16, 15},
        {"utf-8 with mark, set iso8859-1", utf8Bom, latin, 15},
        {"utf-8 with mark, detectutf8 0", utf8Bom, none, 1, 0},
        {"utf-8 mark then a control", Printf("\\357\\273\\277a\\001b"), u8, 2},
        {"utf-16le with mark", utf16leBom, none, 14},
        {"utf-16be with mark", utf16beBom, none, 14},
        {"utf-16be with mark, set 1", utf16beBom, u8, 14},
        {"utf-16le, set 0", utf16le, none, 2},
        {"utf-16le, set utf16", utf16le, u16, 12},
        {"utf-16be, set utf16-be", utf16be, u16be, 12},
        {"utf-16be read as little-endian", utf16be, u16, 2},
        {"utf-16le, set utf16, no unicode", utf16le, u16, 1, -1, 0},
        {"utf-16 mark then zeros, set utf16", Printf("\\377\\376\\000\\000a\\000"), u16, 2},
        {"utf-16 mark alone", Printf("\\377\\376"), none, 14},
        {"utf-16 mark and one byte", Printf("\\376\\377\\000"), none, 14},
        {"utf-32le, set utf32-le", utf32le, u32le, 12},
        {"utf-32le with mark, set utf32", utf32leBom, u32, 12},
        {"utf-32le with mark, set 0", utf32leBom, none, 2},
        {"utf-16 mark, set utf32", utf16leBom.substr(0, 2) + std::string("a\0 \0", 4), u32, 14},
        {"ascii, set utf16", kProse, u16, 1},
        {"ten bytes with a nul, set 0", std::string("abcd\0efghi", 10), none, 2},
        {"ten bytes with a nul, set 1", std::string("abcd\0efghi", 10), u8, 2},
        {"ten bytes with a nul, set latin-1", std::string("abcd\0efghi", 10), latin, 2},
        {"ten bytes with a nul, set utf16", std::string("abcd\0efghi", 10), u16, 2},
        {"tab, vt, ff, cr are white space", "a\tb\vc\fd\re\n", none, 1},
        {"delete is a control", "abc\x7f", none, 2},
        {"escape is a control", "abc\x1b[0m", none, 2},
    };
    for (const Case& c : cases) {
        // Lives for one row only, so its settings are undone before the next row runs.
        TunableOverride tunables;
        if (c.detectUtf8 >= 0) {
            tunables.Set(TunFilesysDetectutf8, c.detectUtf8);
        }
        if (c.detectUnicode >= 0) {
            tunables.Set(TunFilesysDetectunicode, c.detectUnicode);
        }
        const std::string path = Path("f");
        ASSERT_TRUE(WriteFile(path, c.content)) << c.what;
        // The mode is set on each row because they share one path: the row after "gzip,
        // executable" would otherwise inherit the 0755 bits.
        ASSERT_EQ(chmod(path.c_str(), c.executable ? 0755 : 0644), 0);
        EXPECT_EQ(Check(path, c.charset), c.expected) << c.what;
    }
}

// Starts from UTF-8 so that the change shows. A big-endian mark still selects utf16-nobom, because
// the converter takes the byte order from the mark itself.
TEST_F(FileTypeCheckTest, AUtf16MarkSetsTheContentCharacterSet) {
    ASSERT_TRUE(WriteFile(Path("f"), Iconv("UTF-16BE", "\xef\xbb\xbf" + std::string(kProse))));
    // Built here and not through Check, whose file object is gone by the time the character set
    // could be read.
    auto file = Make(FileTypeBinary, Path("f"));
    file->SetContentCharSetPriv(CharSetApi::CsUtf8);
    EXPECT_EQ(FileTypeCheck::CheckType(file.get(), -1), 14);
    EXPECT_EQ(file->GetContentCharSetPriv(), CharSetApi::CsUtf16NoBom);
}

// Both links give 6, whether the target is missing or a directory, since the link test comes
// first. The empty file with mode 0755 gives a bare 11 because that return comes before any
// executable bit is added.
TEST_F(FileTypeCheckTest, StatusDecidesWithoutReading) {
    ASSERT_EQ(mkdir(Path("dir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);  // opening it would block
    ASSERT_EQ(symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("dir", Path("link").c_str()), 0);
    ASSERT_TRUE(WriteFile(Path("empty"), ""));
    ASSERT_TRUE(WriteFile(Path("empty-x"), ""));
    ASSERT_EQ(chmod(Path("empty-x").c_str(), 0755), 0);
    struct Case {
        const char* name;
        FileType expected;
    } cases[] = {
        {"missing", 9}, {"dir", 5},    {"fifo", 8},     {"dangling", 6},
        {"link", 6},    {"empty", 11}, {"empty-x", 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Check(Path(c.name)), c.expected) << c.name;
    }
}

TEST_F(FileTypeCheckTest, FailuresToOpenOrRead) {
    ASSERT_TRUE(WriteFile(Path("f"), kProse));
    ASSERT_EQ(chmod(Path("f").c_str(), 0755), 0);
    FileFaults::FailNext(FileOpKind::Open, EACCES);
    EXPECT_EQ(Check(Path("f")), 10);  // no executable bit added
    // A failed read is reported like an empty file, again without the executable bit.
    FileFaults::FailNext(FileOpKind::Read, EIO);
    EXPECT_EQ(Check(Path("f")), 11);
    // With no fault armed the same file gives 0x101, which shows that the two results above came
    // from the faults and not from the content.
    FileFaults::Clear();
    EXPECT_EQ(Check(Path("f")), 0x101);
}

TEST_F(FileTypeCheckTest, ScanSize) {
    // The control byte is the tenth.
    ASSERT_TRUE(WriteFile(Path("f"), std::string("abcdefghi\x01", 10)));
    // Nine bytes stop just short of the control byte, so the file passes as text; the tenth byte
    // turns it binary.
    EXPECT_EQ(Check(Path("f"), 0, 9), 1);
    EXPECT_EQ(Check(Path("f"), 0, 10), 2);
    EXPECT_EQ(Check(Path("f"), 0, INT_MAX), 2);  // read as far as the file goes
    EXPECT_EQ(Check(Path("f"), 0, 0), 11);       // nothing read
    {
        // Set from outside, the tunable wins over the size asked for.
        TunableOverride tunables;
        // The nine set here replaces the ten passed below, hiding the control byte again.
        tunables.Set(TunFilesysBinaryscan, 9);
        EXPECT_EQ(Check(Path("f"), 0, 10), 1);
    }
    // Left at its default, it stands in only for a negative size.
    EXPECT_EQ(Check(Path("f"), 0, -1), 2);
}

}  // namespace
