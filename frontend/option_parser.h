#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "frontend/command_message.h"
#include "support/errors/error_info.h"
#include "support/options/flag_parser.h"

namespace q7vc {

// Turns the command line into a CommandMessage ready for delivery, or prints
// the one help, usage or error text that ends the run.
class OptionParser {
public:
    explicit OptionParser(std::ostream& out = std::cout);
    virtual ~OptionParser();

    OptionParser(const OptionParser&) = delete;
    OptionParser& operator=(const OptionParser&) = delete;

    // True only when a command is ready; it is then available from command().
    bool parse(int argc, char** argv);

    // The accepted command word, lower-cased, or "version" for -V.
    const QByteArray& commandWord() const { return commandWord_; }
    const QSharedPointer<CommandMessage>& command() const { return command_; }

    // Stages after the command word. `count` and `words` are the remaining
    // words; the scans advance them.
    bool fillAndValidate(int& count, char**& words);
    bool validate(int& count, char**& words);
    bool parseCommandOptions(int& count, char**& words);
    bool takeTrailingArguments(int& count, char**& words);

    // "help" followed by a word: that command's usage block.
    void printCommandHelp(const char* word);

private:
    // Connection settings and the command line's character set, settled
    // before the command word is read. Empty optionals mean "absent".
    struct Settings {
        QByteArray charset = "none";
        std::optional<QByteArray> workspace;
        std::optional<QByteArray> server;
        std::optional<QByteArray> user;
        std::optional<QByteArray> workingDirectory;
    };

    // Converts the words and settings from the command line's character set.
    // False, after printing why, when a word cannot be converted.
    bool convertWords(int argc, char** argv);
    // Value of a global flag given before the command word, or null. The
    // value stored first wins, so the scan over the unconverted words does.
    const char* globalFlagValue(char letter) const;

    std::ostream& out_;
    // One parser serves the three scans of the global flags. Flag errors are
    // never reported: a scan that stops early shows up as an unknown command
    // word or as trailing words.
    FlagParser globalFlags_;
    ErrorInfo flagErrors_;
    QByteArray commandWord_;
    QSharedPointer<CommandMessage> command_;
    Settings settings_;
    // The argument words converted to UTF-8, when the command line names a
    // character set; convertedArgv_ points into convertedWords_.
    std::vector<std::string> convertedWords_;
    std::vector<char*> convertedArgv_;
};

}  // namespace q7vc
