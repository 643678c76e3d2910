#pragma once
// The character set of the command line: its name, and the conversion of the
// argument words and connection settings from it to UTF-8.

#include <QByteArray>
#include <optional>
#include <string>
#include <vector>

class FlagParser;

namespace q7vc {

// The first of: the -Q flag, Q7COMMANDCHARSET, the -C flag, Q7CHARSET, or
// "none". The settings are read through a store made for this lookup, which
// also reads the configuration files of the working directory.
QByteArray commandLineCharset(const FlagParser& flags);

// Texts that take part in the conversion; absent ones stay absent.
struct CommandLineTexts {
    std::vector<std::string> words;  // every argument word, the program path first
    std::optional<QByteArray> workspace;
    std::optional<QByteArray> server;
    std::optional<QByteArray> user;
    std::optional<QByteArray> workingDirectory;
};

enum class ConversionResult {
    Unconverted,  // the set is unknown or has no converter: nothing changed
    Converted,    // every text is now UTF-8
    WordFailed,   // an argument word (after the program path) cannot be converted
};

// Converts `texts` in place from the named set to UTF-8. The program path and
// settings texts that cannot be converted are kept as they are.
ConversionResult convertCommandLine(const QByteArray& charsetName, CommandLineTexts* texts);

}  // namespace q7vc
