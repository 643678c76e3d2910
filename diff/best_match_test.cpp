// FindBestMatch: the candidate sharing the most lines with a received file.

#include "diff/best_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diff/testing/diff_fixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

class BestMatchTest : public ::testing::Test {
protected:
    void SetUp() override { dir_.writeFile("received", "a\nb\nc\nd\ne\n"); }

    // With empty content no file is written and only the path is returned, which lets a test name
    // a missing file or a folder.
    StrBuf Candidate(const std::string& name, const std::string& content) {
        if (!content.empty()) {
            dir_.writeFile(name, content);
        }
        StrBuf path;
        path.AppendText(dir_.filePath(name).c_str());
        return path;
    }

    bool Find(const std::vector<StrBuf>& candidates, BestMatch* result,
              const PathCheck& allowed = nullptr) {
        auto received = difftest::Open(dir_.filePath("received"), FileTypeText | FileTypeLineEndLF);
        return FindBestMatch(received.get(), candidates, DiffFlags(""), allowed, result);
    }

    // The framework builds a new fixture for each test, so the files of one test are not seen by
    // another.
    q7vc::testsupport::TempDir dir_;
};

TEST_F(BestMatchTest, MostCommonLinesWinAndTheEarliestTakesATie) {
    const std::vector<StrBuf> candidates = {
        Candidate("none", "x\ny\n"),
        Candidate("two", "a\nx\nc\n"),
        Candidate("four", "a\nb\nc\nd\n"),
        Candidate("four-again", "b\nc\nd\ne\n"),
    };
    BestMatch result;
    ASSERT_TRUE(Find(candidates, &result));
    // The four candidates share 0, 2, 4 and 4 lines with the received file, so the third wins over
    // the equal fourth.
    EXPECT_EQ(result.index, 2);
    EXPECT_EQ(result.lower, 4);
    // The largest run end in the received file is its line count.
    EXPECT_EQ(result.upper, 6);
}

TEST_F(BestMatchTest, UnreadableAndRefusedCandidatesAreSkipped) {
    dir_.makeDir("folder");
    const std::vector<StrBuf> candidates = {
        Candidate("missing", ""),
        Candidate("folder", ""),
        Candidate("secret", "a\nb\nc\nd\ne\n"),
        Candidate("some", "a\nb\n"),
    };
    BestMatch result;
    // Without this refusal "secret" would win, as it equals the received file in all 5 lines.
    const PathCheck allowed = [](const StrPtr& path) {
        return std::string(path.Chars()).find("secret") == std::string::npos;
    };
    ASSERT_TRUE(Find(candidates, &result, allowed));
    // The index counts skipped candidates too: "some" is at position 3 of the list given.
    EXPECT_EQ(result.index, 3);
    EXPECT_EQ(result.lower, 2);
}

TEST_F(BestMatchTest, NothingInCommonSetsNothing) {
    BestMatch result;
    // A value that no search over these lists could give, so that any write to the result would
    // show.
    result.index = 77;
    // The candidate named "empty" holds one blank line, which the received file does not have.
    EXPECT_FALSE(Find({Candidate("other", "x\n"), Candidate("empty", "\n")}, &result));
    EXPECT_FALSE(Find({}, &result));
    EXPECT_EQ(result.index, 77);
}

}  // namespace
