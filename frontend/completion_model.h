#pragma once
// What the front end accepts, gathered from its own tables for the shell
// completion scripts and the manual page: the command words with the
// descriptions and usage blocks of the help texts, each command's options
// and trailing words from its schema, the global flags of the short help,
// and the character-set names of the library's name table.

#include <string>
#include <vector>

namespace q7vc {

// A flag with its value's name (empty for a flag without a value).
struct CompletionFlag {
    std::string flag;  // "-p"
    std::string valueName;
    std::string description;
};

struct CompletionCommand {
    // What follows the command word and its options.
    enum class Trailing { None, Names, Files, CommandWord };

    std::string word;
    // From the command list of "help"; empty for the words it leaves out.
    std::string description;
    // The usage block of "help <word>", without its leading empty line.
    std::string usage;
    std::vector<CompletionFlag> options;
    Trailing trailing = Trailing::None;
};

class CompletionModel {
public:
    // Reads the front end's vocabulary, schemas and help texts.
    CompletionModel();

    const std::vector<CompletionCommand>& commands() const { return commands_; }
    // -h, -?, -V, -c, -C, -p and -u as the short help lists them, then -Q.
    const std::vector<CompletionFlag>& globalFlags() const { return globalFlags_; }
    // The names of the table in id order, then "auto".
    const std::vector<std::string>& charsetNames() const { return charsetNames_; }
    // The first line of the short help: "q7vc [options] command [arg ...]".
    const std::string& synopsis() const { return synopsis_; }

    // The options shown in a usage line, "[ -c num ]" or "[-l linenumber]":
    // each bracketed group that starts with a dash, its second word naming
    // the value. Other groups and words are skipped.
    static std::vector<CompletionFlag> optionsOfUsage(const std::string& usageLine);

    // The flags of one line of the short help, "\t-c client       set ...":
    // several flags may share a line ("-h -?"); a word after a single flag
    // names its value.
    static std::vector<CompletionFlag> flagsOfHelpLine(const std::string& line);

private:
    std::vector<CompletionCommand> commands_;
    std::vector<CompletionFlag> globalFlags_;
    std::vector<std::string> charsetNames_;
    std::string synopsis_;
};

}  // namespace q7vc
