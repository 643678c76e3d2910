/*
 * Writes the help texts to a stream the caller supplies. The short help and the command list are
 * fixed text, while the usage block is built from the arguments a CommandMessage carries. For that
 * block printUsage chooses which arguments to show and places the spaces, and formatArgument
 * decides the brackets around each one.
 */
#include "frontend/help_text.h"

namespace q7vc {

// The tests compare this text byte for byte, so tabs, column spacing and the blank lines count.
void printShortHelp(std::ostream& out) {
    out << "\nq7vc [options] command [arg ...]\n\n"
        << "Options:\n"
        << "\t-h -?           print this message\n"
        << "\t-V              print client version\n"
        << "\t-c client       set client name (default $Q7CLIENT)\n"
        << "\t-C charset      set character set (default $Q7CHARSET)\n"
        << "\t-p port         set server port (default $Q7PORT)\n"
        << "\t-u user         set user's username (default $Q7USER)\n\n"
        << "Try 'q7vc help' for information on Kestova commands.\n";
}

// The table is separate from the command schemas, so a new command word shows up here only once a
// line is added by hand.
void printCommandList(std::ostream& out) {
    // Each line is the word padded to 17 columns and its description. The
    // words "pendingchange", "stream" and "version" are accepted but unlisted.
    static const char* const kLines[] = {
        "help             Print the requested help message",
        "branchmappings   Shows list of branch mappings",
        "branches         Same as branchmappings. Shows list of branch mappings",
        "diff             Shows diff dialog",
        "groups           Shows list of groups",
        "branch           Show/Edit branch",
        "change           Show/Edit change",
        "client           Same as workspace. Show/Edit workspace",
        "workspace        Show/Edit workspace",
        "depot            Show/Edit depot",
        "group            Show/Edit group",
        "job              Show/Edit job",
        "label            Show/Edit label",
        "user             Show/Edit user",
        "jobs             Shows list of jobs",
        "labels           Shows list of labels",
        "pendingchanges   Shows list of pending changes",
        "resolve          Launches resolve dialog",
        "revisiongraph    Shows revision graph",
        "revgraph         Same as revisiongraph. Shows revision graph",
        "streamgraph      Shows stream graph pane",
        "streams          Shows list of streams",
        "submit           Launches submit dialog",
        "submittedchanges Shows list of submitted changes",
        "timelapse        Shows timelapse view",
        "timelapseview    Same as timelapse. Shows timelapse view",
        "tlv              Same as timelapse. Shows timelapse view",
        "users            Shows list of users",
        "workspaces       Shows list of workspaces",
        "clients          Same as workspaces. Shows list of workspaces",
        "shutdown         Shut downs the q7v service",
    };
    out << "\n\n";
    for (const char* line : kLines) {
        out << line << "\n";
    }
    out << "\n";
}

// Arguments appear in the order command.arguments() returns them. For submit the last line is
// "q7vc [options] submit [ -c num ]".
void printUsage(std::ostream& out, const CommandMessage& command) {
    // The byte array is kept in a local because constData() points into it and is used several
    // times below.
    const QByteArray name = command.name().toUtf8();
    out << "\n" << name.constData() << " command options and syntax:\n";
    out << "q7vc [options] " << name.constData();
    // This piece is literal text rather than a schema argument. The match is on the exact name, so
    // timelapseview and tlv print without it.
    if (command.name() == QLatin1String("timelapse")) {
        out << " [-l linenumber]";
    }
    for (const CommandArgument& arg : command.arguments()) {
        // The global arguments come from flags and settings, never shown here.
        const QString& n = arg.name();
        // These are whole-name, case-sensitive comparisons: "-c" is skipped, but "-c num" is a
        // different argument and stays in the usage line.
        if (n == QLatin1String("-c") || n == QLatin1String("-C") || n == QLatin1String("-p") ||
            n == QLatin1String("-u") || n == QLatin1String("cwd")) {
            continue;
        }
        // The separator is written here because formatArgument adds no space of its own.
        out << " ";
        formatArgument(out, arg);
    }
    out << "\n";
}

// The enforcement picks the form: an optional -f gives "[ -f ]", a repeated spec gives "[ spec,
// ... ]", and a required argument is the bare name. Any other value, or a missing one, writes
// nothing.
void formatArgument(std::ostream& out, const CommandArgument& argument) {
    const QString enforcement = argument.attributes().value(kEnforcement).toString();
    const QByteArray name = argument.name().toUtf8();
    if (enforcement == kOptional) {
        out << "[ " << name.constData() << " ]";
    } else if (enforcement == kRepeated) {
        out << "[ " << name.constData() << ", ... ]";
    } else if (enforcement == kRequired) {
        out << name.constData();
    }
}

}  // namespace q7vc
