// The model read from the front end's own tables, and the two readers of
// help text lines it is built with.
#include "frontend/completion_model.h"

#include <gtest/gtest.h>

namespace q7vc {
namespace {

// Renders flags as one comparable string, with the bar kept even without a value: -f and "-c num"
// become "[-f|][-c|num]", and no flags give "".
std::string flagsText(const std::vector<CompletionFlag>& flags) {
    std::string text;
    for (const CompletionFlag& flag : flags) {
        text += "[" + flag.flag + "|" + flag.valueName + "]";
    }
    return text;
}

// The "[options]" group in the usage lines also checks that a bracket without a dash is skipped.
TEST(CompletionModelTest, OptionsOfUsageLines) {
    const struct {
        const char* line;
        const char* options;
    } cases[] = {
        {"q7vc [options] resolve [ -f ] [ -c num ] [ file(s), ... ]", "[-f|][-c|num]"},
        {"q7vc [options] timelapse [-l linenumber] [ file(s), ... ]", "[-l|linenumber]"},
        {"q7vc [options] submit [ -c num ]", "[-c|num]"},
        {"q7vc [options] change [ spec, ... ]", ""},
        {"q7vc [options] workspaces", ""},
        // Broken brackets and a lone dash give nothing.
        {"q7vc [options] x [ - ] [ -f", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagsText(CompletionModel::optionsOfUsage(c.line)), c.options) << c.line;
    }
}

// Two flags on one line must both carry its description, and the newline at the end of the first
// case must be trimmed away.
TEST(CompletionModelTest, FlagsOfHelpLines) {
    const struct {
        const char* line;
        const char* flags;
        const char* description;
    } cases[] = {
        {"\t-h -?           print this message\n", "[-h|][-?|]", "print this message"},
        {"\t-c client       set client name (default $Q7CLIENT)", "[-c|client]",
         "set client name (default $Q7CLIENT)"},
        {"\t-V              print client version", "[-V|]", "print client version"},
        {"\tno flag here", "", ""},
    };
    for (const auto& c : cases) {
        const std::vector<CompletionFlag> flags = CompletionModel::flagsOfHelpLine(c.line);
        EXPECT_EQ(flagsText(flags), c.flags) << c.line;
        // A line without flags never enters this loop, so its empty description is not compared;
        // the check above covers that case.
        for (const CompletionFlag& flag : flags) {
            EXPECT_EQ(flag.description, c.description) << c.line;
        }
    }
}

// Runs against the real help texts and tables, so a new command, flag or character set, or a
// reworded description listed here, has to be followed up in these expectations.
TEST(CompletionModelTest, ReadsTheFrontEndsTables) {
    const CompletionModel model;
    EXPECT_EQ(model.synopsis(), "q7vc [options] command [arg ...]");
    // -h and -? come from one help line yet count as two entries, and -Q stands last because the
    // constructor appends it after the flags it has read.
    EXPECT_EQ(flagsText(model.globalFlags()),
              "[-h|][-?|][-V|][-c|client][-C|charset][-p|port][-u|user][-Q|charset]");

    // Fatal on a mismatch, so the fixed index into commands() further down stays in range.
    ASSERT_EQ(model.commands().size(), 34u);
    using Trailing = CompletionCommand::Trailing;
    // Covers each Trailing value. tlv is described as the same as timelapse but has no -l, so
    // options have to come from each word's own schema.
    const struct {
        const char* word;
        const char* options;
        Trailing trailing;
        const char* description;
    } cases[] = {
        {"branchmappings", "", Trailing::None, "Shows list of branch mappings"},
        {"change", "", Trailing::Names, "Show/Edit change"},
        {"diff", "", Trailing::Files, "Shows diff dialog"},
        {"resolve", "[-f|][-c|num]", Trailing::Files, "Launches resolve dialog"},
        {"submit", "[-c|num]", Trailing::None, "Launches submit dialog"},
        {"timelapse", "[-l|linenumber]", Trailing::Files, "Shows timelapse view"},
        {"tlv", "", Trailing::Files, "Same as timelapse. Shows timelapse view"},
        {"help", "", Trailing::CommandWord, "Print the requested help message"},
        // Accepted but left out of the command list.
        {"pendingchange", "", Trailing::Names, ""},
        {"version", "", Trailing::None, ""},
    };
    for (const auto& c : cases) {
        const CompletionCommand* found = nullptr;
        for (const CompletionCommand& command : model.commands()) {
            if (command.word == c.word) {
                found = &command;
            }
        }
        // Stops the test before the null pointer would be dereferenced for a word the model lacks.
        ASSERT_NE(found, nullptr) << c.word;
        EXPECT_EQ(flagsText(found->options), c.options) << c.word;
        EXPECT_EQ(found->trailing, c.trailing) << c.word;
        EXPECT_EQ(found->description, c.description) << c.word;
    }
    // Index 18 is the zero-based place of "resolve" in commandWords(), so a word inserted before
    // it shifts this check. The text starts with its heading because the constructor removed the
    // newline in front.
    EXPECT_EQ(model.commands()[18].usage,
              "resolve command options and syntax:\n"
              "q7vc [options] resolve [ -f ] [ -c num ] [ file(s), ... ]\n");

    // 38 names from the table plus "auto" make 39, so index 37 is the table's last name and back()
    // is the appended one. The assertion has to come first to keep these accesses in range.
    ASSERT_EQ(model.charsetNames().size(), 39u);
    EXPECT_EQ(model.charsetNames().front(), "none");
    EXPECT_EQ(model.charsetNames()[1], "utf8");
    EXPECT_EQ(model.charsetNames()[37], "iso8859-2");
    EXPECT_EQ(model.charsetNames().back(), "auto");
}

}  // namespace
}  // namespace q7vc
