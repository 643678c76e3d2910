// The merge objects on real files in a scratch folder: what the streamed
// pieces leave in the temporary files and the counts, the marker lines,
// the digests (against md5sum of the files), the automatic answers of
// every kind and mode, what the result file is detected as, and what
// Select and the permissions do to your file when renames and mode changes
// work and when they fail.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "charset/charset_api.h"
#include "charset/charset_cvt.h"
#include "client/client_merge2.h"
#include "client/client_merge3.h"
#include "client/client_merge32.h"
#include "client/testing/merge_test_user.h"
#include "files/file_faults.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::Md5SumOf;
using q7vc::testing::MergeTestUser;
using q7vc::testing::RewriteFile;
using q7vc::testing::StreamPieces;
using q7vc::testing::SystemPathOf;
using q7vc::testsupport::DirEntries;
using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;

using Pieces = q7vc::testing::MergePieces;

// Text with LF line ends on disk, so that files compare byte for byte.
constexpr int kText = FileTypeText | FileTypeLineEndLF;
// The type for the character set test, where the merge works in UTF-8 and the file on disk is in
// another set.
constexpr int kUnicode = FileTypeUnicode | FileTypeLineEndLF;

// A missing digest becomes "(null)", so a comparison with a real digest fails with a readable
// message where following the null pointer would crash. The length is passed explicitly, so the
// text is not cut at a zero byte.
std::string Text(const StrPtr* value) {
    return value ? std::string(value->Chars(), static_cast<size_t>(value->Len())) : "(null)";
}

// Tells whether a path still names the same file: replacing a file by another changes the number,
// changing its mode does not. A failed stat gives 0.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The concatenated texts of the pieces that have any of the bits.
std::string Side(const Pieces& pieces, int bits) {
    // For {15, "a\n"}, {5, "b\n"}, {10, "B\n"} the base and your sides are "a\nb\n" and the their
    // side is "a\nB\n". Conflict pieces count too: 26 includes the bit for theirs.
    std::string out;
    for (const auto& piece : pieces) {
        // One shared bit is enough, and a piece with no bits belongs to no side.
        if (piece.first & bits) {
            out += piece.second;
        }
    }
    return out;
}

// Your file's text on disk is unlike the texts streamed by the three-way tests. That way a check
// can tell whether a value came from the file or from the pieces, and whether f.txt was touched.
class MergeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(dir_.writeFile("f.txt", kYours));
        path_ = dir_.filePath("f.txt");
    }
    // Faults are set through static calls and outlive the test object. One that was armed but not
    // used up, as after a failed assertion, would otherwise hit a file operation of the next test.
    void TearDown() override { FileFaults::Clear(); }

    // A three-way merge (noBase: without a base) opened on f.txt with the
    // pieces written and closed.
    std::unique_ptr<ClientMerge3> Stream(const Pieces& pieces, bool showAll = false,
                                         bool noBase = false) {
        // Both kinds are handed back as ClientMerge3, so the tests call the same methods whether
        // there is a base or not.
        std::unique_ptr<ClientMerge3> merge(
            noBase ? new ClientMerge32(&user_, kText, kText, kText, kText)
                   : new ClientMerge3(&user_, kText, kText, kText, kText));
        // The user just borrows the merge; ownership passes to the caller of Stream.
        user_.merge = merge.get();
        // Show-all and the names must be set before the pieces go in, because the result file
        // already holds its marker lines when StreamPieces returns.
        if (showAll) {
            merge->SetShowAll();
        }
        // These one-letter names show up in the markers: ">>>> ORIGINAL b", "==== THEIRS t" and
        // "==== YOURS y".
        const StrBuf base = Buf("b"), their = Buf("t"), your = Buf("y");
        merge->SetNames(&base, &their, &your);
        // An empty string means that opening, writing and closing raised no error.
        EXPECT_EQ(StreamPieces(merge.get(), path_, pieces), "");
        return merge;
    }

    static StrBuf Buf(const char* text) {
        StrBuf buf;
        buf.AppendText(text);
        return buf;
    }

    // Hides nothing of the pieces: the three-way digests and counts must not depend on this text,
    // while the two-way tests do compare against it.
    static constexpr const char* kYours = "your file\n";
    TempDir dir_;
    std::string path_;
    MergeTestUser user_;
};

// ---- streaming, counting, markers, digests, automatic answers

struct StreamCase {
    const char* name;
    Pieces pieces;
    bool showAll;
    // The first four are the counts shown in the "Diff chunks" message; markers is the number of
    // marker lines written to the result.
    int yours, theirs, both, conflicting, markers;
    std::string result;        // the result file
    MergeStatus automatic[3];  // AutoResolve(0), (1), (2)
};

// The bits are 1 base, 2 theirs, 4 yours, 8 result and 16 conflict. In
// BothChangedInDifferentPlaces, 5 then 10 is a change by theirs, and 3 then 12 one by yours, so
// the counts are 1 and 1 and the result takes "B" and "D". A conflict adds four marker lines: the
// base, their and your headings and the closing "<<<<".
const std::vector<StreamCase>& StreamCases() {
    // With changes on both sides, mode 1 skips where modes 0 and 2 answer MergeMerged. With a
    // conflict, modes 0 and 1 skip and mode 2 returns MergeEdit, leaving the markers in the
    // result. Show-all markers have the same effect on mode 2 even without a conflict. In
    // ShowAllWithBothSides the last change ends the file and gets no "<<<<", which is why its four
    // markers are two base headings, one of theirs and one of yours.
    static const std::vector<StreamCase> cases = {
        {"OnlyTheirsChanged",
         {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\n"}},
         false,
         0,
         1,
         0,
         0,
         0,
         "a\nB\nc\n",
         {MergeTheirs, MergeTheirs, MergeTheirs}},
        {"OnlyYoursChanged",
         {{15, "a\n"}, {3, "b\n"}, {12, "Y\n"}, {15, "c\n"}},
         false,
         1,
         0,
         0,
         0,
         0,
         "a\nY\nc\n",
         {MergeYours, MergeYours, MergeYours}},
        {"BothChangedInDifferentPlaces",
         {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\n"}, {3, "d\n"}, {12, "D\n"}, {15, "e\n"}},
         false,
         1,
         1,
         0,
         0,
         0,
         "a\nB\nc\nD\ne\n",
         {MergeMerged, MergeSkip, MergeMerged}},
        {"BothChangedAlike",
         {{15, "a\n"}, {1, "b\n"}, {14, "X\n"}},
         false,
         0,
         0,
         1,
         0,
         0,
         "a\nX\n",
         {MergeTheirs, MergeTheirs, MergeTheirs}},
        {"AConflictInTheMiddle",
         {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}},
         false,
         0,
         0,
         0,
         1,
         4,
         "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\nc\n",
         {MergeSkip, MergeSkip, MergeEdit}},
        // The first piece counts and is marked like any other: a conflict
        // on the first lines is never resolved to theirs.
        {"AConflictOnTheFirstLines",
         {{17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}},
         false,
         0,
         0,
         0,
         1,
         4,
         ">>>> ORIGINAL b\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\nc\n",
         {MergeSkip, MergeSkip, MergeEdit}},
        {"YoursChangedTheFirstLines",
         {{12, "Y\n"}, {15, "c\n"}},
         false,
         1,
         0,
         0,
         0,
         0,
         "Y\nc\n",
         {MergeYours, MergeYours, MergeYours}},
        // Texts without a final LF get one before a marker; a conflict that
        // ends the file still gets its end marker.
        {"AConflictAtTheEndWithoutLineEnds",
         {{15, "a\n"}, {17, "b"}, {26, "T"}, {28, "Y"}},
         false,
         0,
         0,
         0,
         1,
         4,
         "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\n",
         {MergeSkip, MergeSkip, MergeEdit}},
        {"EmptySidesOfAConflict",
         {{15, "a\n"}, {17, ""}, {26, "T\n"}, {28, ""}, {15, "c\n"}},
         false,
         0,
         0,
         0,
         1,
         4,
         "a\n>>>> ORIGINAL b\n==== THEIRS t\nT\n==== YOURS y\n<<<<\nc\n",
         {MergeSkip, MergeSkip, MergeEdit}},
        // Show-all: a marker before every change of bits after the first
        // piece, and the pieces outside the result too.
        {"ShowAll",
         {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\n"}},
         true,
         0,
         1,
         0,
         0,
         3,
         "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nB\n<<<<\nc\n",
         {MergeTheirs, MergeTheirs, MergeEdit}},
        {"ShowAllWithBothSides",
         {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {3, "d\n"}, {12, "D\n"}},
         true,
         1,
         1,
         0,
         0,
         4,
         "a\n>>>> ORIGINAL b\nb\n==== THEIRS t\nB\n>>>> ORIGINAL b\nd\n==== YOURS y\nD\n",
         {MergeSkip, MergeSkip, MergeEdit}},
        {"NoBitsGoNowhere",
         {{0, "lost\n"}, {15, "a\n"}},
         false,
         0,
         0,
         0,
         0,
         0,
         "a\n",
         {MergeTheirs, MergeTheirs, MergeTheirs}},
    };
    return cases;
}

// Runs the rows on the shared fixture, so each one gets a new folder, user and f.txt.
class MergeStream : public MergeFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(MergeStream, FilesCountsMarkersDigestsAndAnswers) {
    const StreamCase& c = GetParam();
    std::unique_ptr<ClientMerge3> merge = Stream(c.pieces, c.showAll);
    // The counts are taken while the pieces are written, so they are final once Stream has closed
    // the merge.
    EXPECT_EQ(merge->GetYourChunks(), c.yours);
    EXPECT_EQ(merge->GetTheirChunks(), c.theirs);
    EXPECT_EQ(merge->GetBothChunks(), c.both);
    EXPECT_EQ(merge->GetConflictChunks(), c.conflicting);
    EXPECT_EQ(merge->MarkerCount(), c.markers);

    const std::string result = SystemPathOf(merge->GetResultFile());
    const std::string theirs = SystemPathOf(merge->GetTheirFile());
    const std::string base = SystemPathOf(merge->GetBaseFile());
    EXPECT_EQ(ReadFile(result), c.result);
    // The base and their files hold plain text without markers, even when the result is marked.
    EXPECT_EQ(ReadFile(base), Side(c.pieces, ChunkBase));
    EXPECT_EQ(ReadFile(theirs), Side(c.pieces, ChunkTheirs));
    EXPECT_EQ(ReadFile(path_), kYours) << "your file is only read";
    // The temporaries sit beside your file.
    EXPECT_EQ(result.substr(0, dir_.path().size()), dir_.path());

    // Compared with md5sum of the finished file, which shows that the digest gathered while
    // writing covers exactly the bytes that reached the disk.
    EXPECT_EQ(Text(merge->GetTheirDigest()), Md5SumOf(theirs));
    // The your side is not kept in a temporary, so its expected text is written out for md5sum.
    // The digest must follow the streamed pieces: f.txt itself holds something else here.
    ASSERT_TRUE(dir_.writeFile("yours.expected", Side(c.pieces, ChunkYours)));
    EXPECT_EQ(Text(merge->GetYourDigest()), Md5SumOf(dir_.filePath("yours.expected")));
    // A merge digest exists just for a result that can be taken as it is, with no markers and no
    // conflict. ShowAll has no conflict but three markers, so it falls into the other branch.
    if (c.markers == 0 && c.conflicting == 0) {
        EXPECT_EQ(Text(merge->GetMergeDigest()), Md5SumOf(result));
        EXPECT_EQ(merge->IsAcceptable(), 1);
    } else {
        EXPECT_EQ(merge->GetMergeDigest(), nullptr);
        // The rows that get here have marker lines in the result, whether from a conflict or from
        // show-all, so the value expected for them is 0.
        EXPECT_EQ(merge->IsAcceptable(), c.markers == 0 ? 1 : 0);
    }

    // The same merge is asked three times, so working out an automatic answer must not change the
    // files or counts that the next mode relies on.
    for (int mode = 0; mode < 3; ++mode) {
        // Without this the events of the earlier mode would still be there and the count of one
        // would fail.
        user_.events.clear();
        EXPECT_EQ(merge->AutoResolve(static_cast<ResolveMode>(mode)), c.automatic[mode])
            << "mode " << mode;
        // Stops before events[0] is read from an empty list.
        ASSERT_EQ(user_.events.size(), 1u);
        EXPECT_EQ(user_.events[0], "info R Diff chunks: " + std::to_string(c.yours) + " yours + " +
                                       std::to_string(c.theirs) + " theirs + " +
                                       std::to_string(c.both) + " both + " +
                                       std::to_string(c.conflicting) + " conflicting");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeStream, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- without a common base

TEST_F(MergeFixture, WithoutABaseOnlyTheirPiecesCount) {
    // A piece with 12 is yours alone and does not count, so the first row has nothing to choose
    // and takes theirs in each mode. Pieces with 10 do count: modes 0 and 1 then skip, and mode 2
    // takes theirs, or returns MergeEdit when show-all has put markers in the result.
    struct Case {
        Pieces pieces;
        bool showAll;
        MergeStatus automatic[3];
    } cases[] = {
        {{{15, "a\n"}, {12, "Y\n"}}, false, {MergeTheirs, MergeTheirs, MergeTheirs}},
        {{{15, "a\n"}, {10, "B\n"}, {15, "c\n"}, {10, "C\n"}},
         false,
         {MergeSkip, MergeSkip, MergeTheirs}},
        {{{15, "a\n"}, {10, "B\n"}}, true, {MergeSkip, MergeSkip, MergeEdit}},
    };
    for (const Case& c : cases) {
        // The last argument selects ClientMerge32, the merge without a base.
        std::unique_ptr<ClientMerge3> merge = Stream(c.pieces, c.showAll, true);
        for (int mode = 0; mode < 3; ++mode) {
            user_.events.clear();
            EXPECT_EQ(merge->AutoResolve(static_cast<ResolveMode>(mode)), c.automatic[mode]);
            ASSERT_EQ(user_.events.size(), 1u);
            // The number is read back from the merge, so this line fixes the wording; the
            // automatic answers above show which pieces counted.
            EXPECT_EQ(user_.events[0],
                      "info R Diff chunks: " + std::to_string(merge->GetTheirChunks()) +
                          " between yours and theirs (no common base)");
        }
    }
}

// ---- what the result file is now

TEST_F(MergeFixture, DetectResolveFollowsTheResultFile) {
    // Both sides change a different line, which keeps the three possible texts apart: theirs is "a
    // B c d e", yours "a b c D e" and the merged one "a B c D e".
    const Pieces pieces = {{15, "a\n"}, {5, "b\n"},  {10, "B\n"}, {15, "c\n"},
                           {3, "d\n"},  {12, "D\n"}, {15, "e\n"}};
    std::unique_ptr<ClientMerge3> merge = Stream(pieces);
    FileSys* result = merge->GetResultFile();
    // Before anyone touches the result it is what the merge wrote, and is reported as such.
    EXPECT_EQ(merge->DetectResolve(), MergeMerged);
    // The result is compared with theirs, yours and the merged text; anything that equals none of
    // them is an edit.
    const struct {
        std::string content;
        MergeStatus detected;
    } cases[] = {
        {Side(pieces, ChunkTheirs), MergeTheirs},
        {Side(pieces, ChunkYours), MergeYours},
        {"a\nB\nc\nD\ne\n", MergeMerged},
        {"something else\n", MergeEdit},
    };
    for (const auto& c : cases) {
        // The rows rewrite one file in turn, so the answer has to come from its present content.
        // The third row would fail if the answer MergeYours from the second were remembered.
        RewriteFile(result, c.content);
        EXPECT_EQ(merge->DetectResolve(), c.detected) << c.content;
    }
}

TEST_F(MergeFixture, MarkerSearchMatchesWholeMarkerLinesOnly) {
    // A conflict is streamed so that the merge has names and marker lines of its own to look for.
    std::unique_ptr<ClientMerge3> merge =
        Stream({{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\n"}});
    FileSys* result = merge->GetResultFile();
    // 1 means that no marker line was found. A line has to equal a marker from its first byte to
    // its last, apart from a CR before the LF: "==== THEIRS tt" has a byte too many, ">>>>
    // ORIGINAL" lacks its name, and "x==== THEIRS t" does not start with the marker.
    const struct {
        std::string content;
        int acceptable;
    } cases[] = {
        {"a\n==== THEIRS t\nT\n", 0},
        {"a\r\n<<<<\r\nc\r\n", 0},                         // CR LF line ends
        {"a\n==== THEIRS tt\n<<<<<\n>>>> ORIGINAL\n", 1},  // one byte off each
        {"a\nx==== THEIRS t\n", 1},
        {"a\nT\nc\n", 1},
    };
    for (const auto& c : cases) {
        RewriteFile(result, c.content);
        EXPECT_EQ(merge->IsAcceptable(), c.acceptable) << c.content;
    }
    // A result that cannot be read holds no markers.
    FileFaults::FailNext(FileOpKind::Open, EACCES);
    EXPECT_EQ(merge->IsAcceptable(), 1);
}

// The result is written in the file's character set and read back through
// the inverse converter: digests and marker lines compare as UTF-8.
TEST_F(MergeFixture, ANonUtf8CharacterSetIsReadBackThroughTheInverse) {
    const int latin1 = CharSetApi::CharsetByName("iso8859-1");
    // The converters and the expected bytes below depend on this set being known, so there is no
    // point in going on without it.
    ASSERT_GT(latin1, 0);
    // Does what Stream does, but with Unicode file types and a converter from UTF-8 to Latin-1. It
    // must be a separate path because Stream passes neither a converter nor a character set.
    auto stream = [&](const Pieces& pieces) {
        std::unique_ptr<ClientMerge3> merge(
            new ClientMerge3(&user_, kUnicode, kUnicode, kUnicode, kUnicode));
        // The base name ends in the two UTF-8 bytes c3 a9, so that a marker line is affected by
        // the conversion too.
        const StrBuf base = Buf("b\xc3\xa9"), their = Buf("t"), your = Buf("y");
        merge->SetNames(&base, &their, &your);
        EXPECT_EQ(StreamPieces(merge.get(), path_, pieces,
                               std::unique_ptr<CharSetCvt>(
                                   CharSetCvt::CachedConverter(CharSetApi::CsUtf8, latin1)),
                               latin1),
                  "");
        return merge;
    };

    // Two of the pieces hold c3 a9, which is the single byte e9 in Latin-1. A digest of the raw
    // file would therefore differ from one taken over the pieces.
    std::unique_ptr<ClientMerge3> merge = stream({{15, "caf\xc3\xa9\n"},
                                                  {5, "b\n"},
                                                  {10, "B\xc3\xa9\n"},
                                                  {15, "z\n"},
                                                  {3, "d\n"},
                                                  {12, "D\n"}});
    FileSys* result = merge->GetResultFile();
    // The result takes the pieces with 15, 10, 15 and 12, each c3 a9 written as e9.
    EXPECT_EQ(ReadFile(SystemPathOf(result)), "caf\xe9\nB\xe9\nz\nD\n");
    // This holds because the file is turned back into UTF-8 before its digest is compared; the raw
    // bytes would look like an edit.
    EXPECT_EQ(merge->DetectResolve(), MergeMerged);
    RewriteFile(result, "caf\xe9\nB\xe9\nz\nd\n");  // their text in Latin-1
    EXPECT_EQ(merge->DetectResolve(), MergeTheirs);

    // The new merge is built while the first still exists, and the assignment then destroys the
    // first.
    merge = stream({{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}});
    // Fetched again because the earlier pointer belonged to the merge that has just been
    // destroyed.
    result = merge->GetResultFile();
    EXPECT_EQ(ReadFile(SystemPathOf(result)),
              "a\n>>>> ORIGINAL b\xe9\nb\n==== THEIRS t\nT\n==== YOURS y\nY\n<<<<\n");
    // Here e9 is read back as c3 a9, which equals the name given to SetNames, so the line counts
    // as a marker.
    RewriteFile(result, "x\n>>>> ORIGINAL b\xe9\n");
    EXPECT_EQ(merge->IsAcceptable(), 0);
    // Read as Latin-1, c3 and a9 are two separate characters and become four bytes in UTF-8, so
    // the line no longer equals the marker.
    RewriteFile(result, "x\n>>>> ORIGINAL b\xc3\xa9\n");  // not the marker once read as Latin-1
    EXPECT_EQ(merge->IsAcceptable(), 1);
}

// ---- putting the chosen file in place

TEST_F(MergeFixture, SelectMovesTheChosenFileAndLeavesNoTemporaries) {
    // The their text is "a B c d" and the result "a B c D", so f.txt shows afterwards which of the
    // two files was moved in.
    const Pieces pieces = {{15, "a\n"}, {5, "b\n"}, {10, "B\n"},
                           {15, "c\n"}, {3, "d\n"}, {12, "D\n"}};
    // MergeMerged and MergeEdit both take the result file, MergeTheirs takes their file, and the
    // other three leave f.txt as it was.
    const struct {
        MergeStatus status;
        std::string yours;
    } cases[] = {
        {MergeMerged, "a\nB\nc\nD\n"}, {MergeEdit, "a\nB\nc\nD\n"}, {MergeTheirs, "a\nB\nc\nd\n"},
        {MergeYours, kYours},          {MergeSkip, kYours},         {MergeQuit, kYours},
    };
    for (const auto& c : cases) {
        // Earlier rows replaced f.txt, so each row starts by putting the known text back.
        ASSERT_TRUE(dir_.writeFile("f.txt", kYours));
        // Read-only beforehand, so the write bit checked below can have come just from the
        // replacement, and the move is shown to work over a file that may not be written.
        chmod(path_.c_str(), 0444);
        {
            // Lives in an inner block, so that its temporaries are gone when the folder is listed
            // after it.
            std::unique_ptr<ClientMerge3> merge = Stream(pieces);
            ErrorInfo e;
            merge->Select(c.status, &e);
            EXPECT_FALSE(e.Failed()) << Formatted(e);
            EXPECT_EQ(ReadFile(path_), c.yours) << c.status;
            if (c.status == MergeTheirs || c.status == MergeMerged) {
                EXPECT_NE(ModeOf(path_) & S_IWUSR, 0u) << "writable after " << c.status;
            }
        }
        EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"f.txt"})) << c.status;
    }
}

TEST_F(MergeFixture, AFailedSelectKeepsYourFileAndIsAnError) {
    const Pieces pieces = {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}};
    // The rename fails; or your file was replaced by a folder.
    for (int how = 0; how < 2; ++how) {
        // Merged and theirs move different temporaries into place, and both have to survive each
        // kind of failure.
        for (MergeStatus status : {MergeMerged, MergeTheirs}) {
            ASSERT_TRUE(dir_.writeFile("f.txt", kYours));
            {
                std::unique_ptr<ClientMerge3> merge = Stream(pieces);
                if (how == 0) {
                    // An unusual mode, so that any default put on the file along the way would be
                    // noticed.
                    ASSERT_EQ(chmod(path_.c_str(), 0751), 0);
                    // Armed after Stream, so it is the rename inside Select that fails and not one
                    // made while the merge was set up.
                    FileFaults::FailNext(FileOpKind::Rename, EACCES);
                } else {
                    // Your file is moved aside and a folder takes its name. A file cannot be
                    // renamed over a folder, so this failure is a real one and not an injected
                    // one.
                    ASSERT_EQ(rename(path_.c_str(), dir_.filePath("moved").c_str()), 0);
                    ASSERT_EQ(mkdir(path_.c_str(), 0755), 0);
                    // Something inside shows that the folder was not emptied or removed to make
                    // room.
                    ASSERT_TRUE(dir_.writeFile("f.txt/inside", "kept"));
                }
                ErrorInfo e;
                merge->Select(status, &e);
                EXPECT_TRUE(e.Failed()) << status;
                // Neither the content nor the mode changed.
                if (how == 0) {
                    EXPECT_EQ(ReadFile(path_), kYours);
                    EXPECT_EQ(ModeOf(path_), 0751u);
                } else {
                    EXPECT_EQ(ReadFile(path_ + "/inside"), "kept");
                    EXPECT_EQ(ModeOf(path_), 0755u);
                }
            }
            // Puts f.txt back once the merge is gone. The order matters: rmdir needs an empty
            // folder, and the name must be free of the folder before the file can be moved back to
            // it.
            if (how == 1) {
                ASSERT_EQ(unlink((path_ + "/inside").c_str()), 0);
                ASSERT_EQ(rmdir(path_.c_str()), 0);
                ASSERT_EQ(rename(dir_.filePath("moved").c_str(), path_.c_str()), 0);
            }
            // The failed move must not leave the chosen temporary behind either.
            EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"f.txt"}));
        }
    }
}

// A mode change that fails is done by replacing the file with a copy of it.
TEST_F(MergeFixture, PermissionsFallBackToACopyWhenChmodFails) {
    // One merge serves both mode changes, so the copy made for "ro" is the file that "rw" then has
    // to replace.
    std::unique_ptr<ClientMerge3> merge = Stream({{15, "a\n"}});
    for (const char* perms : {"ro", "rw"}) {
        // Taken anew in each round, since the round before has already replaced the file.
        const ino_t before = InodeOf(path_);
        // Just the next chmod fails, so the fallback can still set the mode on the copy.
        FileFaults::FailNext(FileOpKind::Chmod, EPERM);
        ErrorInfo e;
        // A refused chmod is not an error as long as the copy works: the return value is 0 and e
        // stays empty.
        EXPECT_EQ(merge->SetPerms(StrLiteral(perms), &e), 0);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(ReadFile(path_), kYours);
        // Both sides are booleans: the owner's write bit must be set for "rw" and clear for "ro".
        EXPECT_EQ((ModeOf(path_) & S_IWUSR) != 0, std::string(perms) == "rw") << perms;
        EXPECT_NE(InodeOf(path_), before) << "replaced by a copy";
    }
    // Without a fault the file keeps its identity.
    const ino_t before = InodeOf(path_);
    ErrorInfo e;
    // No fault is armed now, so the mode is changed in place and the inode number stays the same.
    merge->ApplyPerms(StrLiteral("ro"), &e);
    EXPECT_EQ(InodeOf(path_), before);
    EXPECT_EQ(ModeOf(path_) & S_IWUSR, 0u);
    // Also shows that the copies made above left no extra file in the folder.
    merge.reset();
    EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"f.txt"}));
}

// ---- two-way merges

class TwoWay : public MergeFixture {
protected:
    // Two-way merges have no base text, just optionally the base's digest. A null pointer means
    // none was sent, and the contents are compared instead. As with Stream, user_ borrows the
    // merge and the caller owns it.
    std::unique_ptr<ClientMerge2> Stream2(const std::string& theirs, const char* baseDigest) {
        std::unique_ptr<ClientMerge2> merge(new ClientMerge2(&user_, kText, kText));
        user_.merge = merge.get();
        if (baseDigest) {
            const StrBuf digest = Buf(baseDigest);
            merge->SetBaseDigest(digest);
        }
        // A two-way merge takes its pieces whatever their bits.
        EXPECT_EQ(StreamPieces(merge.get(), path_, {{0, theirs}}), "");
        return merge;
    }
};

TEST_F(TwoWay, DigestModeDecidesFromTheThreeDigests) {
    ASSERT_TRUE(dir_.writeFile("base", "base\n"));
    ASSERT_TRUE(dir_.writeFile("other", "other\n"));
    // The digest of the file on disk: a two-way merge is sent their text alone and reads yours
    // from the workspace.
    const std::string yours = Md5SumOf(path_), base = Md5SumOf(dir_.filePath("base"));
    std::string baseLower = base;
    // The row using this expects the same answer as the one with base, so the case of the hex
    // letters must not matter.
    std::transform(baseLower.begin(), baseLower.end(), baseLower.begin(), ::tolower);
    // A side that differs from the base has changed. With base as the digest, "base\n" as their
    // text leaves yours as the one change; their text equal to yours is a change on both sides
    // alike; "other\n" makes three different texts, a conflict. When the three are equal the
    // counts are all 0 and theirs is taken.
    const struct {
        std::string baseDigest, theirs, flags;
        MergeStatus automatic;
    } cases[] = {
        {yours, "theirs\n", "0 yours + 1 theirs + 0 both + 0 conflicting", MergeTheirs},
        {base, "base\n", "1 yours + 0 theirs + 0 both + 0 conflicting", MergeYours},
        {baseLower, "base\n", "1 yours + 0 theirs + 0 both + 0 conflicting", MergeYours},
        {base, kYours, "0 yours + 0 theirs + 1 both + 0 conflicting", MergeTheirs},
        {base, "other\n", "0 yours + 0 theirs + 0 both + 1 conflicting", MergeSkip},
        {yours, kYours, "0 yours + 0 theirs + 0 both + 0 conflicting", MergeTheirs},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ClientMerge2> merge = Stream2(c.theirs, c.baseDigest.c_str());
        EXPECT_EQ(Text(merge->GetYourDigest()), yours);
        EXPECT_EQ(Text(merge->GetTheirDigest()), Md5SumOf(SystemPathOf(merge->GetTheirFile())));
        // Unlike a three-way merge, the answer is the same in each mode: there is no merged text
        // to fall back on, so a conflict is skipped even in mode 2.
        for (int mode = 0; mode < 3; ++mode) {
            user_.events.clear();
            EXPECT_EQ(merge->AutoResolve(static_cast<ResolveMode>(mode)), c.automatic) << c.theirs;
            EXPECT_EQ(user_.events, std::vector<std::string>({"info R Non-text diff: " + c.flags}));
        }
    }
}

TEST_F(TwoWay, WithoutDigestsTheContentsDecide) {
    {
        std::unique_ptr<ClientMerge2> merge = Stream2(kYours, nullptr);
        // Equal contents count as one change on both sides, and taking theirs then alters nothing.
        EXPECT_EQ(merge->AutoResolve(ResolveAuto), MergeTheirs);
        EXPECT_EQ(user_.events,
                  std::vector<std::string>({"info R Non-text diff: 0 yours + 0 theirs + 1 both + 0 "
                                            "conflicting"}));
        // Digests are worked out just when the base's digest was given.
        EXPECT_EQ(merge->GetTheirDigest(), nullptr);
    }
    // Differing files are skipped in each of these modes; ResolveForce differs in its message, not
    // in its answer.
    const struct {
        ResolveMode mode;
        bool unreadable;
        const char* message;
    } cases[] = {
        {ResolveAuto, false, "info R Must resolve manually."},
        {ResolveSafe, false, "info R Must resolve manually."},
        {ResolveForce, false, "info R Non-text file merge."},
        // Your file cannot be read: never taken as equal, never replaced.
        {ResolveAuto, true, "info R Must resolve manually."},
    };
    for (const auto& c : cases) {
        // In the unreadable row their text equals yours on purpose: a successful read would give
        // MergeTheirs, so MergeSkip shows that the failed read was not taken as a match.
        std::unique_ptr<ClientMerge2> merge = Stream2(c.unreadable ? kYours : "changed\n", nullptr);
        user_.events.clear();
        if (c.unreadable) {
            // Armed after Stream2, so that it hits the open made for the comparison and not one
            // made while streaming.
            FileFaults::FailNext(FileOpKind::Open, EACCES);
        }
        EXPECT_EQ(merge->AutoResolve(c.mode), MergeSkip);
        EXPECT_EQ(user_.events, std::vector<std::string>({c.message}));
    }
}

// A link in your file's place is not read through: its target's digest
// never goes to the server, and its content decides nothing.
TEST_F(TwoWay, ALinkInYourFilesPlaceIsNotReadThrough) {
    // Holds the same text that is streamed as theirs below. Following the link would make the two
    // equal and the answer MergeTheirs.
    ASSERT_TRUE(dir_.writeFile("secret", kYours));
    // symlink fails if the name is taken, so f.txt has to go first.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    ASSERT_EQ(symlink(dir_.filePath("secret").c_str(), path_.c_str()), 0);
    {
        std::unique_ptr<ClientMerge2> merge(new ClientMerge2(&user_, kText, kText));
        // With a base digest set, Open has to read your file for its digest, and that is where the
        // link is refused.
        merge->SetBaseDigest(StrLiteral("00000000000000000000000000000000"));
        ErrorInfo e;
        merge->Open(StrLiteral(path_.c_str()), &e, nullptr, 0);
        EXPECT_TRUE(e.Failed());
        // After the refusal there is no digest at all, not even that of the link's target.
        EXPECT_EQ(merge->GetYourDigest(), nullptr);
    }
    // Without a base digest the merge opens and streams as usual, and the link is met when the
    // contents are to be compared.
    std::unique_ptr<ClientMerge2> merge = Stream2(kYours, nullptr);
    user_.events.clear();
    EXPECT_EQ(merge->AutoResolve(ResolveAuto), MergeSkip);
    EXPECT_EQ(user_.events, std::vector<std::string>({"info R Must resolve manually."}));
}

TEST_F(TwoWay, SelectTakesTheirsOnlyAndAFailedRenameIsAnError) {
    {
        std::unique_ptr<ClientMerge2> merge = Stream2("theirs\n", nullptr);
        // One merge goes through the five statuses that leave your file alone, and still has their
        // file ready to move afterwards.
        for (MergeStatus status : {MergeQuit, MergeSkip, MergeMerged, MergeEdit, MergeYours}) {
            ErrorInfo e;
            merge->Select(status, &e);
            EXPECT_EQ(ReadFile(path_), kYours);
        }
        // Makes the first attempt to put theirs in place fail; the fault is then used up.
        FileFaults::FailNext(FileOpKind::Rename, EACCES);
        ErrorInfo e;
        merge->Select(MergeTheirs, &e);
        EXPECT_TRUE(e.Failed());
        EXPECT_EQ(ReadFile(path_), kYours);
        // Clears the first failure, so that the check below speaks for the second attempt alone.
        e.MakeEmpty();
        // The retry can succeed just because the failed Select kept their temporary file.
        merge->Select(MergeTheirs, &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(ReadFile(path_), "theirs\n");
    }
    // The block above has destroyed the merge, and neither the failed nor the successful move may
    // leave a file beside f.txt.
    EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"f.txt"}));
}

}  // namespace
