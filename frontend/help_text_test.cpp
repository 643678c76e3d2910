/*
 * Pins the help output to exact text. Usage blocks and rejected words are requested through
 * OptionParser, so the lookup of the word is tested together with the formatting, while the short
 * help and the command list are called directly. Any change of wording, spacing or argument order
 * in the help texts must be made here as well.
 */
#include "frontend/help_text.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include "frontend/command_words.h"
#include "frontend/option_parser.h"

namespace q7vc {
namespace {

// The parser writes to the stream it was constructed with, so a fresh stream per call keeps one
// word's output out of the next.
std::string helpFor(const char* word) {
    std::ostringstream out;
    OptionParser parser(out);
    parser.printCommandHelp(word);
    return out.str();
}

// Walks the real word list rather than the table, so a newly added command word is checked without
// touching the loop.
TEST(HelpTextTest, UsageOfEveryCommandWord) {
    // What follows the command word on the usage line, with its leading space. Global arguments
    // and cwd are absent because printUsage skips them. The order is that of the arguments in the
    // message: resolve shows -f before -c num, although the payloads in the end-to-end tests sort
    // them the other way.
    const std::map<std::string, std::string> tails = {
        {"branch", " [ spec, ... ]"},
        {"change", " [ spec, ... ]"},
        {"pendingchange", " [ spec, ... ]"},
        {"client", " [ spec, ... ]"},
        {"workspace", " [ spec, ... ]"},
        {"depot", " [ spec, ... ]"},
        {"group", " [ spec, ... ]"},
        {"job", " [ spec, ... ]"},
        {"label", " [ spec, ... ]"},
        {"stream", " [ spec, ... ]"},
        {"user", " [ spec, ... ]"},
        {"diff", " [ file(s) ]"},
        {"streamgraph", " [ file(s) ]"},
        {"resolve", " [ -f ] [ -c num ] [ file(s), ... ]"},
        {"revisiongraph", " [ file(s), ... ]"},
        {"revgraph", " [ file(s), ... ]"},
        {"timelapse", " [-l linenumber] [ file(s), ... ]"},
        {"timelapseview", " [ file(s), ... ]"},
        {"tlv", " [ file(s), ... ]"},
        {"submit", " [ -c num ]"},
        {"version", " [ versionfield ]"},
    };
    for (const QString& w : commandWords()) {
        const std::string word = w.toStdString();
        SCOPED_TRACE(word);
        const auto tail = tails.find(word);
        // A word without an entry must print no arguments at all, so a command that gains a
        // visible argument fails here until it gets a tail. For jobs the expected last line is
        // "q7vc [options] jobs".
        const std::string expected = "\n" + word + " command options and syntax:\nq7vc [options] " +
                                     word + (tail == tails.end() ? "" : tail->second) + "\n";
        EXPECT_EQ(helpFor(word.c_str()), expected);
    }
}

TEST(HelpTextTest, InvalidHelpWords) {
    // Help words must match exactly. "CHANGE" is refused here although the command line accepts it
    // as a command, and "tlv " fails on its trailing space alone. The empty word gets the same
    // message as an unknown one.
    for (const char* word : {"CHANGE", "message", "", "-V", "changes", "tlv "}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(helpFor(word), "Invalid help command request...\n");
    }
}

// The end-to-end flag tests check only how this text begins, so its full wording is held here.
TEST(HelpTextTest, ShortHelp) {
    std::ostringstream out;
    printShortHelp(out);
    EXPECT_EQ(out.str(),
              "\nq7vc [options] command [arg ...]\n\n"
              "Options:\n"
              "\t-h -?           print this message\n"
              "\t-V              print client version\n"
              "\t-c client       set client name (default $Q7CLIENT)\n"
              "\t-C charset      set character set (default $Q7CHARSET)\n"
              "\t-p port         set server port (default $Q7PORT)\n"
              "\t-u user         set user's username (default $Q7USER)\n\n"
              "Try 'q7vc help' for information on Kestova commands.\n");
}

TEST(HelpTextTest, CommandList) {
    std::ostringstream out;
    printCommandList(out);
    // The raw string starts right after the parenthesis, so the line break there and the empty
    // line below it are the two newlines printed before the list. The empty line at the end stands
    // for the closing one. Spaces inside the literal count too, including the padding between word
    // and description.
    EXPECT_EQ(out.str(), R"(

help             Print the requested help message
branchmappings   Shows list of branch mappings
branches         Same as branchmappings. Shows list of branch mappings
diff             Shows diff dialog
groups           Shows list of groups
branch           Show/Edit branch
change           Show/Edit change
client           Same as workspace. Show/Edit workspace
workspace        Show/Edit workspace
depot            Show/Edit depot
group            Show/Edit group
job              Show/Edit job
label            Show/Edit label
user             Show/Edit user
jobs             Shows list of jobs
labels           Shows list of labels
pendingchanges   Shows list of pending changes
resolve          Launches resolve dialog
revisiongraph    Shows revision graph
revgraph         Same as revisiongraph. Shows revision graph
streamgraph      Shows stream graph pane
streams          Shows list of streams
submit           Launches submit dialog
submittedchanges Shows list of submitted changes
timelapse        Shows timelapse view
timelapseview    Same as timelapse. Shows timelapse view
tlv              Same as timelapse. Shows timelapse view
users            Shows list of users
workspaces       Shows list of workspaces
clients          Same as workspaces. Shows list of workspaces
shutdown         Shut downs the q7v service

)");
}

}  // namespace
}  // namespace q7vc
