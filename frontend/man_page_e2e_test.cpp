// The generated manual page through groff: it renders without a warning,
// and the rendered text holds every command word with its usage block as
// "q7vc help <word>" prints it, every global flag and every setting.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "frontend/command_message.h"
#include "frontend/command_words.h"
#include "frontend/help_text.h"
#include "tools/testsupport/process_runner.h"

namespace q7vc {
namespace {

using namespace testsupport;

const std::string kPage = std::string(Q7VC_DOCS_DIR) + "/q7vc.1";

TEST(ManPageTest, GroffRendersWithoutWarnings) {
    const ProcessResult result = runProcess({"groff", "-man", "-ww", "-z", kPage});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// Plain text: no hyphenation, long lines, no bold or underline.
std::string rendered() {
    const ProcessResult result =
        runProcess({"groff", "-man", "-ww", "-Tascii", "-rHY=0", "-rLL=200n", "-P-cbou", kPage});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    return result.out;
}

// Where an entry of a list begins: its tag at the left margin, followed by
// its text on the same line when the tag is short, else on the next.
size_t findEntry(const std::string& text, const std::string& tag) {
    size_t at = 0;
    while ((at = text.find("\n       " + tag, at)) != std::string::npos) {
        const size_t after = at + 8 + tag.size();
        if (after < text.size() && (text[after] == ' ' || text[after] == '\n')) {
            return at;
        }
        at = after;
    }
    return std::string::npos;
}

TEST(ManPageTest, HoldsEveryCommandWithItsUsageBlock) {
    const std::string text = rendered();
    ASSERT_EQ(commandWords().size(), 34);
    for (const QString& word : commandWords()) {
        const std::string w = word.toStdString();
        // The word as an entry of the command list, then its usage block.
        const size_t entry = findEntry(text, w);
        EXPECT_NE(entry, std::string::npos) << w;
        std::ostringstream usage;
        printUsage(usage, CommandMessage(word));
        std::istringstream lines(usage.str());
        std::string line;
        size_t from = entry;
        while (std::getline(lines, line)) {
            if (line.empty()) {
                continue;
            }
            const size_t at = text.find(line + "\n", from);
            EXPECT_NE(at, std::string::npos) << w << ": " << line;
            from = at;
        }
    }
}

TEST(ManPageTest, HoldsFlagsSettingsFilesAndExitStatus) {
    const std::string text = rendered();
    const char* const expected[] = {
        // Synopsis and the global flags.
        "q7vc [options] command [arg ...]",
        "-h, -?",
        "-V\n",
        "-c client\n",
        "-C charset\n",
        "-p port\n",
        "-u user\n",
        "-Q charset\n",
        // Settings and the registry stand-in.
        "Q7PORT",
        "Q7USER",
        "Q7CLIENT",
        "Q7CHARSET",
        "Q7COMMANDCHARSET",
        "Q7CONFIG",
        "Q7ENVIRO",
        "KESTOVA_REGISTRY_ROOT",
        "${XDG_CONFIG_HOME:-~/.config}/kestova/registry",
        "/etc/kestova/registry",
        // Sections.
        "EXIT STATUS",
        "FILES",
        "EXAMPLES",
        "q7vc -c bob-ws submit -c 1234",
    };
    for (const char* text_ : expected) {
        EXPECT_NE(text.find(text_), std::string::npos) << text_;
    }
    EXPECT_NE(findEntry(text, "0"), std::string::npos);
    EXPECT_NE(findEntry(text, "255"), std::string::npos);
}

}  // namespace
}  // namespace q7vc
