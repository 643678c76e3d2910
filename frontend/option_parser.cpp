#include "option_parser.h"

#include <unistd.h>

#include <cstring>

#include "command_words.h"
#include "help_text.h"

namespace q7vc {

namespace {

constexpr size_t kWorkingDirectorySize = 4096;

std::optional<QByteArray> currentDirectory() {
    char buffer[kWorkingDirectorySize];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        return std::nullopt;
    }
    return QByteArray(buffer);
}

QByteArray lowerAscii(const char* word) {
    QByteArray lowered(word);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

}  // namespace

OptionParser::OptionParser(std::ostream& out) : out_(out) {}

OptionParser::~OptionParser() = default;

bool OptionParser::parse(int argc, char** argv) {
    // Stage 1, the settings connection, is opened here once the client
    // library exists.

    if (argc < 2) {
        out_ << "No arguments were passed to q7vc...\n";
        return false;
    }

    // Stages 3 to 5 (global flag scan, the command line's character set, the
    // connection settings) will fill settings_; until then nothing is known
    // beyond the character set name "none".
    settings_.workingDirectory = currentDirectory();

    // Stage 7, converting the words from the command line's character set,
    // runs here when a set is named.

    int count = argc - 1;
    char** words = argv + 1;

    switch (scanHelpAndVersion(count, words)) {
        case LeadingFlag::Help:
            printShortHelp(out_);
            return false;
        case LeadingFlag::Version:
            commandWord_ = "version";
            command_.reset(new CommandMessage(QStringLiteral("version")));
            return true;
        case LeadingFlag::None:
            break;
    }

    // Stage 10, the scan of the remaining global flags, moves past them here.

    if (count == 0) {
        out_ << "No command was passed to q7vc...\n";
        return false;
    }

    commandWord_ = lowerAscii(words[0]);
    --count;
    ++words;

    const QString word = QString::fromUtf8(commandWord_);
    if (!isCommandWord(word)) {
        out_ << "Unknown command or option flag passed.\nq7vc help for usage.\nInvalid command: ";
        out_.write(commandWord_.constData(), commandWord_.size());
        return false;
    }
    if (word == QLatin1String("help")) {
        if (count == 0) {
            printCommandList(out_);
        } else {
            printCommandHelp(words[0]);
        }
        return false;
    }

    command_.reset(new CommandMessage(word));
    if (command_.isNull()) {
        out_ << "Some command or command option was invalid...\n";
        return false;
    }
    return fillAndValidate(count, words);
}

OptionParser::LeadingFlag OptionParser::scanHelpAndVersion(int& count, char**& words) {
    // The leading run of -V, -h and -? words; help wins over version.
    bool help = false;
    bool version = false;
    while (count > 0) {
        const char* w = words[0];
        if (std::strcmp(w, "-h") == 0 || std::strcmp(w, "-?") == 0) {
            help = true;
        } else if (std::strcmp(w, "-V") == 0) {
            version = true;
        } else {
            break;
        }
        --count;
        ++words;
    }
    if (help) {
        return LeadingFlag::Help;
    }
    return version ? LeadingFlag::Version : LeadingFlag::None;
}

const char* OptionParser::globalFlagValue(char /*letter*/) const {
    return nullptr;
}

bool OptionParser::fillAndValidate(int& count, char**& words) {
    CommandMessage& cmd = *command_;
    auto fill = [&cmd](const QByteArray& value, const char* name) {
        cmd.setArgumentValue(QString::fromUtf8(value), QLatin1String(name), kGeneralValue);
    };
    // Later values override earlier ones: flags win over settings.
    fill(settings_.charset, "-C");
    if (settings_.workspace) {
        fill(*settings_.workspace, "-c");
    }
    if (settings_.server) {
        fill(*settings_.server, "-p");
    }
    if (settings_.user) {
        fill(*settings_.user, "-u");
    }
    if (settings_.workingDirectory) {
        fill(*settings_.workingDirectory, "cwd");
    }
    for (const auto& [letter, name] :
         {std::pair{'p', "-p"}, {'u', "-u"}, {'C', "-C"}, {'c', "-c"}}) {
        if (const char* value = globalFlagValue(letter)) {
            fill(value, name);
        }
    }
    return validate(count, words);
}

bool OptionParser::validate(int& count, char**& words) {
    const CommandMessage& cmd = *command_;
    static const struct {
        const char* name;
        const char* message;
    } kRequiredChecks[] = {
        {"-C", "Required charset is missing...\n"},
        {"-c", "Required workspace is missing...\n"},
        {"-p", "Required server is missing...\n"},
        {"-u", "Required user is missing...\n"},
    };
    for (const auto& check : kRequiredChecks) {
        if (cmd.isMissing(QLatin1String(check.name))) {
            out_ << check.message;
            return false;
        }
    }
    if (cmd.argumentValue(QStringLiteral("cwd"), kGeneralValue).isValid() &&
        cmd.isMissing(QStringLiteral("cwd"))) {
        out_ << "Required working directory is missing...\n";
        return false;
    }
    if (!parseCommandOptions(count, words)) {
        return false;
    }
    return takeTrailingArguments(count, words);
}

bool OptionParser::parseCommandOptions(int& /*count*/, char**& /*words*/) {
    // The command options -c and -f are read here once the flag parser
    // exists; until then every remaining word is a trailing word.
    return true;
}

bool OptionParser::takeTrailingArguments(int& count, char**& words) {
    CommandMessage& cmd = *command_;
    const QString spec = QStringLiteral("spec");
    const QString files = QStringLiteral("file(s)");
    if (cmd.isMissing(spec) && cmd.isMissing(files)) {
        if (count > 0) {
            out_ << "Unexpected argument at the end of the command line...\n";
            return false;
        }
        return true;
    }
    if (count == 0) {
        return true;
    }
    QStringList list;
    for (; count > 0; --count, ++words) {
        list << QString::fromUtf8(words[0]);
    }
    cmd.setArgumentList(list, cmd.isMissing(spec) ? files : spec, kGeneralValue);
    return true;
}

void OptionParser::printCommandHelp(const char* word) {
    const QString name = QString::fromUtf8(word);
    if (!isCommandWord(name)) {
        out_ << "Invalid help command request...\n";
        return;
    }
    printUsage(out_, CommandMessage(name));
}

}  // namespace q7vc
