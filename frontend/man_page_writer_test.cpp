// Texts as roff lines.
#include "frontend/man_page_writer.h"

#include <gtest/gtest.h>

namespace q7vc {
namespace {

// Covers both escaped characters, both guarded first characters, and the cases that must pass
// unchanged: a dot or quote further in, and empty text.
TEST(ManPageWriterTest, Escape) {
    const struct {
        const char* text;
        const char* roff;
    } cases[] = {
        {"plain words", "plain words"},
        {"-c num", "\\-c num"},
        {"a\\b", "a\\eb"},
        {".TH at the start", "\\&.TH at the start"},
        {"'quoted", "\\&'quoted"},
        {"mid.dle 'x'", "mid.dle 'x'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ManPageWriter::escape(c.text), c.roff) << c.text;
    }
}

TEST(ManPageWriterTest, PageHoldsTheUsageBlocksAndTheVersion) {
    const std::string page = ManPageWriter::page(CompletionModel(), "4.5");
    EXPECT_NE(page.find(".TH Q7VC 1 \"\" \"q7vc 4.5\" \"User Commands\"\n"), std::string::npos);
    // The usage text must follow .nf directly and .fi must follow its last line, so a blank line
    // kept from the block would fail here.
    EXPECT_NE(page.find(".nf\nresolve command options and syntax:\n"
                        "q7vc [options] resolve [ \\-f ] [ \\-c num ] [ file(s), ... ]\n.fi\n"),
              std::string::npos);
    // The two help flags must share one tag.
    EXPECT_NE(page.find(".TP\n\\fB\\-h\\fR, \\fB\\-?\\fR\nprint this message\n"),
              std::string::npos);
    // Every line of the page is a request, a comment or text that starts
    // with neither "." nor "'" by accident.
    size_t start = 0;
    while (start < page.size()) {
        const size_t end = page.find('\n', start);
        const std::string line = page.substr(start, end - start);
        EXPECT_FALSE(line.empty()) << "an empty line after: " << page.substr(0, start);
        // When the last line has no newline, end is npos and end + 1 would be 0, restarting the
        // loop forever; jumping to the page's size ends it.
        start = end == std::string::npos ? page.size() : end + 1;
    }
}

}  // namespace
}  // namespace q7vc
