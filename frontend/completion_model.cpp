/*
 * Runs the front end's help printers into string streams and reads their text back into flags,
 * commands and descriptions. The constructor does all the gathering: the short help yields the
 * synopsis and global flags, the command list the descriptions, and each word's schema a usage
 * block from which the options are read. The readers depend on the layout of that text, namely a
 * leading tab and dash, a run of two blanks, a fixed word column and square brackets, so a change
 * of layout must be matched here.
 */
#include "frontend/completion_model.h"

#include <sstream>

#include "charset/charset_api.h"
#include "frontend/command_message.h"
#include "frontend/command_words.h"
#include "frontend/help_text.h"

namespace q7vc {

namespace {

// A final newline adds no empty line: "a\n" gives just "a".
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// Text made only of blanks must return early, because substr with npos as its start would throw.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Each command list line is the word padded to 17 columns, then its text.
constexpr size_t kCommandColumn = 17;

}  // namespace

CompletionModel::CompletionModel() {
    std::ostringstream shortHelp;
    printShortHelp(shortHelp);
    for (const std::string& line : linesOf(shortHelp.str())) {
        // An empty synopsis_ doubles as the mark for "not found yet", so later lines leave it
        // alone.
        if (synopsis_.empty() && !trimmed(line).empty()) {
            synopsis_ = trimmed(line);
        }
        if (line.rfind("\t-", 0) == 0) {
            for (CompletionFlag& flag : flagsOfHelpLine(line)) {
                globalFlags_.push_back(std::move(flag));
            }
        }
    }
    // Accepted by the scans of the global flags but left out of the short help.
    globalFlags_.push_back(
        {"-Q", "charset", "set the command line's character set (default $Q7COMMANDCHARSET)"});

    std::ostringstream list;
    printCommandList(list);
    const std::vector<std::string> listLines = linesOf(list.str());

    for (const QString& qword : commandWords()) {
        CompletionCommand command;
        command.word = qword.toStdString();
        for (const std::string& line : listLines) {
            // The whole padded field is compared, so "branch" does not pick up the line of
            // "branches". The size check keeps both substr calls in range and skips lines without
            // a description.
            if (line.size() > kCommandColumn &&
                trimmed(line.substr(0, kCommandColumn)) == command.word) {
                command.description = trimmed(line.substr(kCommandColumn));
            }
        }
        const CommandMessage schema(qword);
        std::ostringstream usage;
        printUsage(usage, schema);
        command.usage = usage.str();
        if (!command.usage.empty() && command.usage.front() == '\n') {
            command.usage.erase(0, 1);
        }
        for (const std::string& line : linesOf(command.usage)) {
            // Options are assigned, not appended, so with several such lines the last one would
            // win.
            if (line.rfind("q7vc ", 0) == 0) {
                command.options = optionsOfUsage(line);
            }
        }
        // The argument names must match the schema's spelling exactly; a command with neither,
        // such as submit, keeps Trailing::None.
        if (command.word == "help") {
            command.trailing = CompletionCommand::Trailing::CommandWord;
        } else if (schema.hasArgument(QStringLiteral("file(s)"))) {
            command.trailing = CompletionCommand::Trailing::Files;
        } else if (schema.hasArgument(QStringLiteral("spec"))) {
            command.trailing = CompletionCommand::Trailing::Names;
        }
        commands_.push_back(std::move(command));
    }

    for (int id = 0; id < CharSetApi::CharsetCount(); ++id) {
        charsetNames_.emplace_back(CharSetApi::CharsetName(id));
    }
    charsetNames_.emplace_back("auto");
}

std::vector<CompletionFlag> CompletionModel::optionsOfUsage(const std::string& usageLine) {
    std::vector<CompletionFlag> options;
    size_t pos = 0;
    // For "[options] resolve [ -f ] [ -c num ] [ file(s), ... ]" this yields -f without a value
    // and -c with "num"; the other two groups do not start with a dash. An unclosed bracket ends
    // the scan.
    while ((pos = usageLine.find('[', pos)) != std::string::npos) {
        const size_t end = usageLine.find(']', pos);
        if (end == std::string::npos) {
            break;
        }
        const std::vector<std::string> words = wordsOf(usageLine.substr(pos + 1, end - pos - 1));
        // Moving on before the checks is what lets "continue" reach the next group instead of
        // finding the same one forever.
        pos = end + 1;
        if (words.empty() || words[0].size() < 2 || words[0][0] != '-') {
            continue;
        }
        CompletionFlag option;
        option.flag = words[0];
        if (words.size() > 1) {
            option.valueName = words[1];
        }
        options.push_back(std::move(option));
    }
    return options;
}

std::vector<CompletionFlag> CompletionModel::flagsOfHelpLine(const std::string& line) {
    const std::string text = trimmed(line);
    // The flags and their value name end at the first run of two blanks.
    const size_t gap = text.find("  ");
    // Without a gap, npos makes this take the whole text, and the description stays empty.
    const std::vector<std::string> words = wordsOf(text.substr(0, gap));
    const std::string description = gap == std::string::npos ? "" : trimmed(text.substr(gap));
    std::vector<CompletionFlag> flags;
    std::string valueName;
    for (const std::string& word : words) {
        if (word.size() >= 2 && word[0] == '-') {
            flags.push_back({word, "", description});
        } else if (valueName.empty()) {
            valueName = word;
        }
    }
    // With several flags on the line it would be unclear whose value the word names, so it is
    // dropped.
    if (flags.size() == 1) {
        flags[0].valueName = valueName;
    }
    return flags;
}

}  // namespace q7vc
