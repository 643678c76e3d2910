#include "frontend/option_parser.h"

#include <cstring>

#include "client/client_api.h"
#include "files/working_directory.h"
#include "frontend/command_line_charset.h"
#include "frontend/command_words.h"
#include "frontend/help_text.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_front_end.h"
#include "support/strings/str_buf.h"
#include "support/tunables/tunable_table.h"

namespace q7vc {

namespace {

// The global flags, each taking a value.
const char kGlobalFlags[] = "p:u:C:c:Q:";
const char kHelpAndVersionFlags[] = "Vh?";
const char kCommandFlags[] = "c:f";
// Any number of words may remain after the options.
constexpr int kAnyCount = ArgsOne | ArgsTwo | ArgsThree | ArgsMore | ArgsNone;

std::optional<QByteArray> currentDirectory() {
    StrBuf directory;
    if (!ProcessWorkingDirectory(&directory)) {
        return std::nullopt;
    }
    return QByteArray(directory.Chars(), directory.Len());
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
    // Stage 1, the settings connection: the library resolves server, user
    // and workspace, and a server reached for the first time settles the
    // character set. Whatever it reports is left to the library; a server
    // that is missing only shows as settings it could not derive. The
    // facade lives until parse returns, whichever way.
    ClientApi api;
    {
        // A stuck server must not hang the run: bounded unless the user
        // chose a wait of their own.
        constexpr int32_t kSettingsConnectionWaitSeconds = 30;
        if (!TunableTable[TunNetMaxwait].isSet) {
            TunableTable[TunNetMaxwait].value = kSettingsConnectionWaitSeconds;
        }
        ErrorInfo ignored;
        api.OpenConnection(&ignored);
    }

    if (argc < 2) {
        out_ << "No arguments were passed to q7vc...\n";
        return false;
    }

    // Scan A: the global flags over a private copy of the position; their
    // values are the ones that count (the value stored first wins).
    {
        int scanCount = argc - 1;
        char** scanWords = argv + 1;
        globalFlags_.Parse(scanCount, scanWords, kGlobalFlags, kAnyCount, MsgFrontEnd::HelpForUsage,
                           &flagErrors_);
    }

    // The command line's character set.
    settings_.charset = commandLineCharset(globalFlags_);

    // The connection settings from the client library: an empty workspace
    // or server is absent, the user is always passed on.
    const StrBuf& workspace = api.ResolveClientSetting();
    if (workspace.Len() > 0) {
        settings_.workspace = QByteArray(workspace.Chars(), workspace.Len());
    }
    const StrBuf& server = api.ResolvePort();
    if (server.Len() > 0) {
        settings_.server = QByteArray(server.Chars(), server.Len());
    }
    const StrBuf& user = api.ResolveUser();
    settings_.user = QByteArray(user.Chars(), user.Len());
    settings_.workingDirectory = currentDirectory();

    if (settings_.charset != "none" && !convertWords(argc, argv)) {
        return false;
    }

    int count = argc - 1;
    char** words = (convertedArgv_.empty() ? argv : convertedArgv_.data()) + 1;

    // Scan B: -V, -h and -? count only before every other global flag; help
    // wins over version.
    globalFlags_.Parse(count, words, kHelpAndVersionFlags, ArgsOne, MsgFrontEnd::HelpForUsage,
                       &flagErrors_);
    if (globalFlags_.ValueOf('h') || globalFlags_.ValueOf('?')) {
        printShortHelp(out_);
        return false;
    }
    if (globalFlags_.ValueOf('V')) {
        commandWord_ = "version";
        command_.reset(new CommandMessage(QStringLiteral("version")));
        return true;
    }

    // Scan C: past the global flags to the command word.
    globalFlags_.Parse(count, words, kGlobalFlags, kAnyCount, MsgFrontEnd::HelpForUsage,
                       &flagErrors_);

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

bool OptionParser::convertWords(int argc, char** argv) {
    CommandLineTexts texts;
    texts.words.assign(argv, argv + argc);
    texts.workspace = settings_.workspace;
    texts.server = settings_.server;
    texts.user = settings_.user;
    texts.workingDirectory = settings_.workingDirectory;
    switch (convertCommandLine(settings_.charset, &texts)) {
        case ConversionResult::Unconverted:
            return true;
        case ConversionResult::WordFailed:
            out_ << "Command line could not be converted from character set ";
            out_.write(settings_.charset.constData(), settings_.charset.size());
            out_ << "...\n";
            return false;
        case ConversionResult::Converted:
            break;
    }
    settings_.workspace = texts.workspace;
    settings_.server = texts.server;
    settings_.user = texts.user;
    settings_.workingDirectory = texts.workingDirectory;
    convertedWords_ = std::move(texts.words);
    convertedArgv_.clear();
    for (std::string& word : convertedWords_) {
        convertedArgv_.push_back(word.data());
    }
    convertedArgv_.push_back(nullptr);
    return true;
}

const char* OptionParser::globalFlagValue(char letter) const {
    const StrPtr* value = globalFlags_.ValueOf(static_cast<unsigned char>(letter));
    return value ? value->Chars() : nullptr;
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

bool OptionParser::parseCommandOptions(int& count, char**& words) {
    FlagParser options;
    ErrorInfo errors;
    options.Parse(count, words, kCommandFlags, kAnyCount, MsgFrontEnd::HelpForUsage, &errors);
    CommandMessage& cmd = *command_;
    const QString force = QStringLiteral("-f");
    if (cmd.hasArgument(force)) {
        cmd.setArgumentValue(
            options.ValueOf('f') ? QStringLiteral("true") : QStringLiteral("false"), force,
            kGeneralValue);
    }
    // A -c or -f the command has no place for is dropped.
    const StrPtr* change = options.ValueOf('c');
    const QString changeNumber = QStringLiteral("-c num");
    if (change && cmd.hasArgument(changeNumber)) {
        const QByteArray digits(change->Chars(), change->Len());
        for (char c : digits) {
            if (c < '0' || c > '9') {
                out_ << "Changelist id must be a number...\n";
                return false;
            }
        }
        cmd.setArgumentValue(QString::fromUtf8(digits), changeNumber, kGeneralValue);
    }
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
