// DiffOutput: the styles on small fixed cases, readers, line ends, output
// files and their errors, the deleted-file form.

#include "diff/diff_output.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "diff/testing/diff_fixture.h"
#include "diff/unit_hash.h"
#include "tools/testsupport/file_checks.h"

namespace {

using difftest::ErrorText;
using difftest::FilePair;

// Compares the text and errors of DiffOutput with exact expected values. Tables of StyleCase rows
// go through ExpectCases, which puts each pair of texts into files and runs one diff per row.
// Tests that need special file types, an output file or a failure build DiffOutput themselves, in
// the order the class is used: open the inputs, construct, choose the output, Write, Finish. One
// ErrorInfo follows such a run from start to end, so it is often checked only once after several
// calls.
struct StyleCase {
    const char* first;
    const char* second;
    const char* options;
    const char* expected;
};

void ExpectCases(const std::vector<StyleCase>& cases) {
    for (const StyleCase& c : cases) {
        const FilePair files(c.first, c.second);
        // EXPECT lets the remaining rows run after a mismatch. The bar after each text in the
        // message shows whether the text ended with a line end.
        EXPECT_EQ(files.Diff(c.options), c.expected) << "options \"" << c.options << "\" on\n"
                                                     << c.first << "|\n"
                                                     << c.second << "|";
    }
}

TEST(DiffOutput, SmallChangesInEachStyle) {
    // Equal inputs give no output in the other styles tried here, but the summary always has its
    // three lines.
    const char* summary0 =
        "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 0 chunks 0 / 0 lines\n";
    ExpectCases({
        {"a\nb\nc\n", "a\nb\nc\n", "", ""},
        {"a\nb\nc\n", "a\nb\nc\n", "c", ""},
        {"a\nb\nc\n", "a\nb\nc\n", "u", ""},
        {"a\nb\nc\n", "a\nb\nc\n", "n", ""},
        {"a\nb\nc\n", "a\nb\nc\n", "s", summary0},
        {"", "", "s", summary0},
        {"a\nb\nc\n", "a\nx\nc\n", "", "2c2\n< b\n---\n> x\n"},
        {"a\nb\nc\n", "a\nx\nc\n", "u", "@@ -1,3 +1,3 @@\n a\n-b\n+x\n c\n"},
        {"a\nb\nc\n", "a\nx\nc\n", "c",
         "***************\n*** 1,3 ****\n  a\n! b\n  c\n--- 1,3 ----\n  a\n! x\n  c\n"},
        {"a\nb\nc\n", "a\nx\nc\n", "n", "d2 1\na2 1\nx\n"},
        {"a\nb\nc\n", "a\nb\nc\nd\n", "", "3a4\n> d\n"},
        {"a\nb\nc\n", "a\nb\nc\nd\n", "n", "a3 1\nd\n"},
        {"a\nb\nc\n", "a\nc\n", "", "2d1\n< b\n"},
        {"", "a\nb\n", "", "0a1,2\n> a\n> b\n"},
        {"a\nb\n", "", "", "1,2d0\n< a\n< b\n"},
        // A change goes as late as it can.
        {"a\nb\nb\nc\n", "a\nb\nc\n", "", "3d2\n< b\n"},
        // An empty range in unified style is named by the line before it.
        {"a\nb\nc\n", "a\nb\nx\nc\n", "u0", "@@ -2,0 +3,1 @@\n+x\n"},
        {"a\nb\nc\n", "a\nc\n", "u0", "@@ -2,1 +1,0 @@\n-b\n"},
        {"a\n", "x\na\n", "u0", "@@ -0,0 +1,1 @@\n+x\n"},
        {"a\nb\nc\n", "a\nb\nx\nc\n", "c0", "***************\n*** 3,2 ****\n--- 3,3 ----\n+ x\n"},
        {"a\nb\nc\nd\n", "a\nx\nc\ny\n", "s",
         "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 2 chunks 2 / 2 lines\n"},
        {"a\nb\nc\nd\n", "x\nb\nd\ne\nf\n", "s",
         "add 1 chunks 2 lines\ndeleted 1 chunks 1 lines\nchanged 1 chunks 1 / 1 lines\n"},
        {"the cat sat\n", "the dog sat\n", "h",
         "the <font color=red>cat </font><font color=blue>dog </font>"},
        {"x=a+b;\n", "x=a-b;\n", "v", "x=a<font color=red>+</font><font color=blue>-</font>"},
    });
}

TEST(DiffOutput, ContextCountsAndHunkGrouping) {
    // Every line holds its own number, so the expected hunk heads can be read directly against the
    // text.
    std::string base;
    for (int i = 1; i <= 20; ++i) {
        base += std::to_string(i) + "\n";
    }
    auto replace = [&](int line, const char* with) {
        std::string out;
        for (int i = 1; i <= 20; ++i) {
            out += (i == line ? std::string(with) : std::to_string(i)) + "\n";
        }
        return out;
    };
    // Counts the places where marker starts, moving on by one character. This is exact because a
    // separator has just fifteen asterisks and the range lines have far fewer; a longer run would
    // be counted more than once.
    auto hunks = [](const std::string& text, const std::string& marker) {
        int n = 0;
        for (size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + 1)) {
            ++n;
        }
        return n;
    };
    // Six equal lines between two changes: one hunk; seven: two.
    std::string six = replace(3, "x");
    six.replace(six.find("\n10\n"), 4, "\ny\n");
    std::string seven = replace(3, "x");
    seven.replace(seven.find("\n11\n"), 4, "\ny\n");
    EXPECT_EQ(hunks(FilePair(base, six).Diff("u"), "@@ -"), 1);
    EXPECT_EQ(hunks(FilePair(base, seven).Diff("u"), "@@ -"), 2);
    EXPECT_EQ(hunks(FilePair(base, six).Diff("c"), "***************"), 1);
    EXPECT_EQ(hunks(FilePair(base, seven).Diff("c"), "***************"), 2);

    const FilePair one(base, replace(10, "x"));
    // Returns the first lines of text with their line ends, or all of it when it has fewer. The
    // text must not begin with LF, because end == 0 stands for no line found yet.
    auto head = [](const std::string& text, size_t lines) {
        size_t end = 0;
        for (size_t i = 0; i < lines && end != std::string::npos; ++i) {
            end = text.find('\n', end == 0 ? 0 : end + 1);
        }
        return text.substr(0, end == std::string::npos ? end : end + 1);
    };
    // The change is [9, 10). Context 3 widens it to [6, 13), printed as start 7 and length 7.
    EXPECT_EQ(head(one.Diff("u"), 2), "@@ -7,7 +7,7 @@\n 7\n");
    // Context 12 would reach from -3 to 22 and is clamped to the 20 lines.
    EXPECT_EQ(head(one.Diff("u12"), 2), "@@ -1,20 +1,20 @@\n 1\n");
    // The context style prints first and last line, not a length: [4, 15) becomes 5,15.
    EXPECT_EQ(head(one.Diff("c5"), 3), "***************\n*** 5,15 ****\n  5\n");
    EXPECT_EQ(one.Diff("u0"), "@@ -10,1 +10,1 @@\n-10\n+x\n");
}

TEST(DiffOutput, ReadersIgnoringLineEndsAndWhiteSpace) {
    // With "l", CR LF, a lone CR, LF and a missing last line end all match. With "b", runs of
    // blanks match each other and trailing ones are dropped, but a blank against none is still a
    // change, also at the start of a line. With "w" no white space counts. In the row without
    // options the two sides print alike, because the line ends that differ are not shown. Changed
    // lines keep their original blanks in the output.
    ExpectCases({
        {"a\r\nb\r\nc\r\n", "a\nb\nc\n", "l", ""},
        {"a\r\nb\r\nc", "a\nb\nc\n", "l", ""},
        {"a\rb\r", "a\nb\n", "l", ""},
        {"a\r\nb\r\n", "a\nb\n", "", "1,2c1,2\n< a\n< b\n---\n> a\n> b\n"},
        {"a  b\n", "a b\n", "b", ""},
        {"a\tb  \n", "a b\n", "b", ""},
        {"ab\n", "a b\n", "b", "1c1\n< ab\n---\n> a b\n"},
        {" a\n", "a\n", "b", "1c1\n<  a\n---\n> a\n"},
        {"ab\n", "a b\n", "w", ""},
        {" a \t b\r\n", "ab\n", "w", ""},
        {"ab\n", "ac\n", "w", "1c1\n< ab\n---\n> ac\n"},
    });
}

// Both files end in a line without LF; every style ends it cleanly.
TEST(DiffOutput, LastLineWithoutLineEndInEveryStyle) {
    // The normal and context styles add the lacking LF, unified adds its marker line, and "n" and
    // "h" copy the text as it is, so their output also stops without LF. A lacking LF alone makes
    // the line a change: "c" against "c" with LF gives 2c2. In the last row the marker follows a
    // context line, not only changed ones.
    ExpectCases({
        {"a\nb\nc", "a\nb\nx", "", "3c3\n< c\n---\n> x\n"},
        {"a\nb\nc", "a\nb\nx", "c",
         "***************\n*** 1,3 ****\n  a\n  b\n! c\n--- 1,3 ----\n  a\n  b\n! x\n"},
        {"a\nb\nc", "a\nb\nx", "u",
         "@@ -1,3 +1,3 @@\n a\n b\n-c\n\\ No newline at end of file\n+x\n"
         "\\ No newline at end of file\n"},
        {"a\nb\nc", "a\nb\nx", "n", "d3 1\na3 1\nx"},
        {"a\nb\nc", "a\nb\nx", "h", "a\nb\n<font color=red>c</font><font color=blue>x</font>"},
        {"a\nb\nc", "a\nb\nx", "s",
         "add 0 chunks 0 lines\ndeleted 0 chunks 0 lines\nchanged 1 chunks 1 / 1 lines\n"},
        // Only one side lacks the line end.
        {"a\nc", "a\nc\n", "", "2c2\n< c\n---\n> c\n"},
        {"a\nc", "a\nc\n", "u", "@@ -1,2 +1,2 @@\n a\n-c\n\\ No newline at end of file\n+c\n"},
        {"a\nc", "a\n", "", "2d1\n< c\n"},
        {"a\nc", "a\n", "c", "***************\n*** 1,2 ****\n  a\n- c\n--- 1,1 ----\n"},
        {"a\n", "a\nc", "", "1a2\n> c\n"},
        {"a\n", "a\nc", "n", "a1 1\nc"},
        {"c\na", "b\na", "u", "@@ -1,2 +1,2 @@\n-c\n+b\n a\n\\ No newline at end of file\n"},
    });
}

// Two different lines with one hash: found by the birthday search.
TEST(DiffOutput, HashCollisionIsAChange) {
    // Maps each hash to the first line that had it. With 32-bit hashes spread evenly, a collision
    // is expected after roughly 80,000 lines, so the search is short.
    std::unordered_map<uint32_t, std::string> seen;
    std::string x, y;
    // The fixed start value makes each run try the same lines in the same order.
    uint32_t state = 7;
    while (x.empty()) {
        std::string line;
        for (int i = 0; i < 10; ++i) {
            state = state * 1664525u + 1013904223u;
            // The letter comes from the top byte because the low bits of such a generator repeat
            // after short periods.
            line += static_cast<char>('a' + (state >> 24) % 26);
        }
        line += '\n';
        const uint32_t h =
            UnitHashBytes(0, reinterpret_cast<const unsigned char*>(line.data()), line.size());
        auto found = seen.emplace(h, line);
        // emplace leaves an existing entry in place and reports it. The text is compared too,
        // since the same line drawn twice would also repeat the hash without being a collision.
        if (!found.second && found.first->second != line) {
            x = found.first->second;
            y = line;
        }
    }
    const FilePair files("a\n" + x + "b\n", "a\n" + y + "b\n");
    // A comparison by hash alone would find the files equal and print nothing. x and y already end
    // in LF, so none is added here.
    EXPECT_EQ(files.Diff(""), "2c2\n< " + x + "---\n> " + y);
}

// CR LF text through the translating file object: compared as LF text, so
// offsets into the file never mix raw and translated bytes.
TEST(DiffOutput, TranslatedTextIsComparedAsDelivered) {
    std::string lf1, lf2;
    for (int i = 0; i < 2000; ++i) {
        lf1 += "line " + std::to_string(i) + "\n";
        lf2 += (i == 1500 ? std::string("changed") : "line " + std::to_string(i)) + "\n";
    }
    auto crlf = [](std::string s) {
        std::string out;
        for (char c : s) {
            out += c == '\n' ? "\r\n" : std::string(1, c);
        }
        return out;
    };
    const FilePair files(crlf(lf1), crlf(lf2));
    ErrorInfo e;
    const std::string out = difftest::DiffPaths(files.A(), files.B(), "", &e, FileTypeText);
    EXPECT_FALSE(e.Failed()) << ErrorText(e);
    EXPECT_EQ(out, "1501c1501\n< line 1500\n---\n> changed\n");
    // Raw bytes: stream output writes the CR LF of copied lines as LF.
    EXPECT_EQ(files.Diff(""), "1501c1501\n< line 1500\n---\n> changed\n");
}

// A gzip file delivers more bytes than it holds on disk: it is read to the
// end of what it delivers, so a change near its end still shows.
TEST(DiffOutput, CompressedFileIsReadToItsEnd) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "same line again\n";
    }
    const FilePair files("", text + "last\n");
    const FileType gzipText = FileTypeText | FileTypeLineEndLF | FileTypeGzip;
    {
        // This object writes the compressed bytes over the empty first file. It is closed before
        // the file is opened again for the diff.
        auto gz = difftest::Open(files.A(), gzipText);
        ErrorInfo e;
        gz->Open(FileModeWrite, &e);
        gz->Write(text.data(), static_cast<int>(text.size()), &e);
        gz->Close(&e);
        ASSERT_FALSE(e.Failed()) << ErrorText(e);
    }
    // Guards the premise of the test: the text has 5000 * 16 = 80,000 bytes, and the file must
    // take less than 8,000 on disk.
    ASSERT_LT(q7vc::testsupport::ReadFile(files.A()).size(), text.size() / 10);
    auto f1 = difftest::Open(files.A(), gzipText);
    auto f2 = difftest::Open(files.B(), FileTypeText | FileTypeLineEndLF);
    const DiffFlags flags("");
    ErrorInfo e;
    DiffOutput diff(f1.get(), f2.get(), flags, &e);
    ASSERT_FALSE(e.Failed()) << ErrorText(e);
    // A read that stopped at the size on disk would see fewer than 500 lines. All 5000 must match,
    // leaving only "last" as a change.
    EXPECT_EQ(diff.CommonUnits(), 5000);
}

TEST(DiffOutput, OutputFileKeepsCrLfForGeneratedLines) {
    const FilePair files("a\nb\r\nc\n", "a\nx\r\nc\n");
    const DiffFlags flags("");
    auto f1 = difftest::Open(files.A());
    auto f2 = difftest::Open(files.B());
    ErrorInfo e;
    DiffOutput diff(f1.get(), f2.get(), flags, &e);
    const std::string out = files.Path("out");
    // The output is chosen after construction and before Write. Finish must run before the file is
    // read back, so that the whole text is there.
    diff.OpenFile(StrPtr(out.c_str(), static_cast<int32_t>(out.size())), &e);
    diff.Write(flags);
    diff.Finish(&e);
    EXPECT_FALSE(e.Failed()) << ErrorText(e);
    // Headers and the separator get CR LF as well, and the copied lines have a single CR, not a
    // second one added to their own.
    EXPECT_EQ(q7vc::testsupport::ReadFile(out), "2c2\r\n< b\r\n---\r\n> x\r\n");
}

TEST(DiffOutput, ErrorsOfInputsAndOutputs) {
    const FilePair files("a\n", "b\n");
    const DiffFlags flags("");
    {
        // A missing input stops the construction; nothing is written.
        auto f1 = difftest::Open(files.Path("missing"));
        auto f2 = difftest::Open(files.B());
        // Each block has its own ErrorInfo, because DiffSequence does nothing when the one it is
        // given already holds an error.
        ErrorInfo e;
        DiffOutput diff(f1.get(), f2.get(), flags, &e);
        EXPECT_TRUE(e.Failed());
        EXPECT_NE(ErrorText(e).find("missing"), std::string::npos) << ErrorText(e);
        EXPECT_EQ(diff.CommonUnits(), 0);
    }
    {
        // A folder opens but cannot be read: the read error is reported,
        // not taken for the end of an empty file.
        files.Dir().makeDir("folder");
        auto f1 = difftest::Open(files.A());
        auto f2 = difftest::Open(files.Path("folder"));
        ErrorInfo e;
        DiffOutput diff(f1.get(), f2.get(), flags, &e);
        EXPECT_TRUE(e.Failed());
        // Looks for the system's own text for reading a folder. The general EIO that ReadAll sets
        // when a read fails without an error would not contain this word.
        EXPECT_NE(ErrorText(e).find("directory"), std::string::npos) << ErrorText(e);
    }
    {
        auto f1 = difftest::Open(files.A());
        auto f2 = difftest::Open(files.B());
        ErrorInfo e;
        DiffOutput diff(f1.get(), f2.get(), flags, &e);
        const std::string out = files.Path("no/such/folder/out");
        diff.OpenFile(StrPtr(out.c_str(), static_cast<int32_t>(out.size())), &e);
        // Missing parent folders are not created, and the error names the full path.
        EXPECT_EQ(ErrorText(e), "write: " + out + ": No such file or directory");
    }
    {
        // A full device: the failure shows at Finish.
        auto f1 = difftest::Open(files.A());
        auto f2 = difftest::Open(files.B());
        ErrorInfo e;
        DiffOutput diff(f1.get(), f2.get(), flags, &e);
        // On Linux this device opens normally and refuses written data for lack of space, so no
        // error may be present yet. The 9 is the length of the path.
        diff.OpenFile(StrPtr("/dev/full", 9), &e);
        ASSERT_FALSE(e.Failed()) << ErrorText(e);
        diff.Write(flags);
        // Write takes no ErrorInfo, so a failed write can reach the caller only here. The message
        // names "diff" and not the path.
        diff.Finish(&e);
        EXPECT_EQ(ErrorText(e), "write: diff: No space left on device");
    }
}

TEST(DiffOutput, DeletedFileWritesEveryLineWhole) {
    // Longer than a 4096-byte buffer, so a line copied in pieces would show up as broken or cut.
    const std::string longLine(5000, 'y');
    const FilePair files("a\n" + longLine + "\nz", "");
    auto f1 = difftest::Open(files.A());
    auto missing = difftest::Open(files.Path("missing"));
    const DiffFlags flags("u");
    ErrorInfo e;
    DiffOutput diff(f1.get(), missing.get(), flags, &e);
    // The missing second file must make the construction fail; WriteDeletedFile is then used on
    // that same object and the same ErrorInfo.
    ASSERT_TRUE(e.Failed());
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    diff.UseStream(stream);
    diff.WriteDeletedFile(f1.get(), &e);
    // Success removes the error that the missing file left in e.
    EXPECT_FALSE(e.Failed()) << ErrorText(e);
    diff.Finish(&e);
    // open_memstream guarantees data and size only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the test, which frees it.
    std::fclose(stream);
    // The empty side is printed as +1,0 here, while WriteUnified would print +0,0 for an empty
    // second file.
    EXPECT_EQ(std::string(data, size),
              "@@ -1,3 +1,0 @@\n-a\n-" + longLine + "\n-z\n\\ No newline at end of file\n");
    std::free(data);

    // When the file itself cannot be read, the first error stays.
    ErrorInfo held;
    DiffOutput failed(missing.get(), f1.get(), flags, &held);
    // Copied before the next call, which works on the same ErrorInfo and could replace the
    // message.
    const std::string first = ErrorText(held);
    failed.WriteDeletedFile(missing.get(), &held);
    EXPECT_EQ(ErrorText(held), first);
}

}  // namespace
