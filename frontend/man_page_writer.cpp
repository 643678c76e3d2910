/*
 * Builds the whole manual page as one string of roff source, section by section from the title to
 * the examples, in a single output stream. The synopsis, flags, commands and usage blocks come
 * from the CompletionModel, the settings and examples from the two tables here, and the rest is
 * fixed prose that carries its own roff escapes. Model texts pass through escape on their way into
 * the page, and font changes are put around the escaped text afterwards. Nothing is kept between
 * calls.
 */
#include "frontend/man_page_writer.h"

#include <sstream>

namespace q7vc {

namespace {

// One shape serves both tables: in kSettings the name is a variable, in kExamples it is a whole
// command line. page escapes the name of an example but writes the name of a setting as it stands,
// so a setting name must hold no backslash or dash.
struct Setting {
    const char* name;
    const char* text;
};

// The settings a user of q7vc meets, with the flag that overrides each.
const Setting kSettings[] = {
    {"Q7PORT", "The server address, host:port (the flag -p overrides it)."},
    {"Q7USER", "The user name (-u)."},
    {"Q7CLIENT", "The workspace (client) name (-c)."},
    {"Q7CHARSET",
     "The character set of the connection (-C); also the character set of the command line when "
     "neither -Q nor Q7COMMANDCHARSET names one."},
    {"Q7COMMANDCHARSET",
     "The character set the command line is written in (-Q). When one is named, the command word "
     "and the words after it are converted to UTF-8."},
    {"Q7CONFIG",
     "The name of configuration files looked for in the current folder and in every folder above "
     "it. Each holds name=value lines; for each setting the file nearest to the current folder "
     "wins, and a configuration file wins over every other source."},
    {"Q7ENVIRO",
     "The path of a file of name=value lines, read after the environment and before the "
     "registry."},
};

// The command lines of EXAMPLES, each with what it does.
const Setting kExamples[] = {
    {"q7vc help", "Lists the commands."},
    {"q7vc help resolve", "Shows the usage block of resolve."},
    {"q7vc -p server:1666 -u bob submittedchanges",
     "Shows the submitted changes of that server to the user bob."},
    {"q7vc -c bob-ws submit -c 1234", "Opens the submit dialog for changelist 1234 of bob-ws."},
    {"q7vc timelapse -l 120 main.c", "Opens the timelapse view of main.c at line 120."},
    {"q7vc -Q winansi diff notes.txt",
     "Reads the command line as winansi text and opens the diff dialog of notes.txt."},
    {"q7vc -V", "Prints the versions of q7vc and of the GUI client."},
};

}  // namespace

// Handles one output line at a time: only the very first character is guarded against being read
// as a request, so text of several lines must be split before it comes here. "-c a\b" becomes "\-c
// a\eb".
std::string ManPageWriter::escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            // A bare backslash would start a roff escape and swallow what follows; \e prints one.
            out += "\\e";
        } else if (c == '-') {
            // A plain dash may be rendered as a typographic hyphen, which breaks searching for a
            // flag or copying it from the page.
            out += "\\-";
        } else {
            out += c;
        }
    }
    // Added after the loop, which would otherwise turn the backslash of \& into \e. The mark has
    // no width, so ".TH" becomes "\&.TH" and still prints as ".TH". Empty text stays empty.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// Every piece ends with a newline, because a request is recognised only at the start of a line.
// The version lands inside a quoted argument of .TH and escape leaves double quotes alone, so it
// must not contain one.
std::string ManPageWriter::page(const CompletionModel& model, const std::string& version) {
    std::ostringstream out;
    // The empty third argument of .TH is the date; without one, the same model and version give
    // the same page on every build.
    out << ".\\\" Manual page of q7vc. Written at build time by q7vc_docs_gen from the front\n"
        << ".\\\" end's command words, schemas and help texts; a change here is lost on the\n"
        << ".\\\" next build.\n"
        << ".TH Q7VC 1 \"\" \"q7vc " << escape(version) << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << "q7vc \\- open the views and dialogs of the Q7V GUI client from a command line\n"
        << ".SH SYNOPSIS\n";
    const std::string& synopsis = model.synopsis();
    // The first space parts the program name, set in bold, from the rest: "q7vc [options] command"
    // gives "q7vc" and "[options] command". With no space, substr takes the whole synopsis.
    const size_t space = synopsis.find(' ');
    out << ".B " << escape(synopsis.substr(0, space)) << "\n";
    // Without this check npos + 1 would wrap to 0 and the synopsis would be written twice.
    if (space != std::string::npos) {
        out << escape(synopsis.substr(space + 1)) << "\n";
    }
    out << ".SH DESCRIPTION\n"
        << ".B q7vc\n"
        << "shows nothing itself. It checks its command line against a vocabulary of "
        << model.commands().size() << " command words and the arguments each command takes, "
        << "settles the server address, user, workspace and character set from its flags and the "
        << "settings below, and hands the command, as one message over TCP to 127.0.0.1 port 7999, "
        << "to the GUI service\n"
        << ".BR q7v.exe ,\n"
        << "which it starts from its own folder when nothing answers there.\n"
        << ".PP\n"
        << "Help, usage and error texts go to standard output; nothing goes to standard error.\n"
        << ".SH OPTIONS\n"
        << "The global flags come before the command word. The first value given for a flag "
           "counts.\n";
    const std::vector<CompletionFlag>& flags = model.globalFlags();
    for (size_t i = 0; i < flags.size(); ++i) {
        out << ".TP\n";
        // The font escapes are joined on after escape has run; passed through it, they would print
        // as literal text.
        std::string tag = "\\fB" + escape(flags[i].flag) + "\\fR";
        if (!flags[i].valueName.empty()) {
            tag += " \\fI" + escape(flags[i].valueName) + "\\fR";
        }
        // Flags that share a line of the short help share an entry.
        while (i + 1 < flags.size() && flags[i].valueName.empty() &&
               flags[i + 1].valueName.empty() && flags[i + 1].description == flags[i].description) {
            // Moving the outer loop's index keeps a merged flag from getting a second entry. Only
            // neighbours without a value and with equal descriptions merge, so the description
            // written below is the same whichever of them i ends on.
            ++i;
            tag += ", \\fB" + escape(flags[i].flag) + "\\fR";
        }
        out << tag << "\n" << escape(flags[i].description) << "\n";
    }
    out << ".PP\n"
        << "\\fB\\-h\\fR, \\fB\\-?\\fR and \\fB\\-V\\fR count only before every other flag. "
        << "Flags after the command word belong to the command: its options, then its names or "
        << "files.\n"
        << ".SH COMMANDS\n"
        << "The command word is read without regard to case. Each command is shown with its usage "
           "block, as\n"
        << ".B q7vc help\n"
        << ".I command\n"
        << "prints it. After the command word come the options of its usage block, of which\n"
        << ".B \\-c\n"
        << "takes a changelist number made of digits, then the names or files it takes.\n";
    for (const CompletionCommand& command : model.commands()) {
        out << ".TP\n"
            << ".B " << escape(command.word) << "\n";
        if (command.description.empty()) {
            out << "Accepted, but not listed by\n"
                << ".BR \"q7vc help\" .\n";
        } else {
            out << escape(command.description) << "\n";
        }
        // .RS indents the block under its command and .nf keeps its line breaks. Both must be
        // closed after the block, or the rest of the page stays indented and unfilled.
        out << ".RS\n"
            << ".PP\n"
            << ".nf\n";
        // Split so that each line gets its own escape. A block "\nchange command options and
        // syntax:\nq7vc ...\n" yields an empty line, which is dropped because roff would print it
        // as a gap, and two lines that are written.
        std::istringstream usage(command.usage);
        std::string line;
        while (std::getline(usage, line)) {
            if (!line.empty()) {
                out << escape(line) << "\n";
            }
        }
        out << ".fi\n"
            << ".RE\n";
    }
    // This search order is prose written by hand, so a change to how settings are looked up must
    // be repeated here.
    out << ".SH ENVIRONMENT\n"
        << "Each setting is looked for, in this order, in the\n"
        << ".B Q7CONFIG\n"
        << "files, the environment, the\n"
        << ".B Q7ENVIRO\n"
        << "file, the user's settings and the machine's settings (see FILES); the first one found "
           "counts.\n";
    for (const Setting& setting : kSettings) {
        out << ".TP\n"
            << ".B " << setting.name << "\n"
            << escape(setting.text) << "\n";
    }
    // Kept apart from kSettings because the search order above does not hold for it, and because
    // its text changes fonts, which an escaped table text cannot do.
    out << ".TP\n"
        << ".B KESTOVA_REGISTRY_ROOT\n"
        << "Read from the environment only: moves the user's and the machine's settings below one "
           "folder, into\n"
        << ".I HKEY_CURRENT_USER\n"
        << "and\n"
        << ".IR HKEY_LOCAL_MACHINE .\n"
        << ".SH FILES\n"
        << ".TP\n"
        << ".I "
           "${XDG_CONFIG_HOME:\\-~/.config}/kestova/registry/software/kestova/environment/values\n"
        << "The user's settings: name=value lines, the first line of a name counting, names "
           "compared without regard to case. The folder\n"
        << ".I ${XDG_CONFIG_HOME:\\-~/.config}/kestova/registry\n"
        << "holds the user's keys.\n"
        << ".TP\n"
        << ".I /etc/kestova/registry/software/kestova/environment/values\n"
        << "The machine's settings, in the same form; the folder\n"
        << ".I /etc/kestova/registry\n"
        << "holds the machine's keys.\n"
        << ".TP\n"
        << ".I q7v.exe\n"
        << "The GUI service, started from the folder that holds\n"
        << ".B q7vc\n"
        << "when nothing answers on port 7999.\n"
        << ".SH EXIT STATUS\n"
        << ".TP\n"
        << ".B 0\n"
        << "The command was delivered to the GUI service.\n"
        << ".TP\n"
        << ".B 255\n"
        << "Help or usage was printed, the command line was rejected, or the GUI service could not "
           "be reached.\n"
        << ".SH EXAMPLES\n";
    // Here the name is escaped too, since command lines hold flags: "q7vc -V" is written as "q7vc
    // \-V".
    for (const Setting& example : kExamples) {
        out << ".TP\n"
            << ".B " << escape(example.name) << "\n"
            << escape(example.text) << "\n";
    }
    return out.str();
}

}  // namespace q7vc
