/*
 * Turns a CompletionModel into the text of a zsh completion function. The commands are walked
 * twice: first for the list offered as the command word, then for the case branches that complete
 * what follows it. Text for a completion spec passes through field() first and quoted() second, so
 * the shell strips its quotes and the backslashes remain for _arguments and _describe to read.
 */
#include "frontend/completion_zsh_writer.h"

#include <map>
#include <sstream>

namespace q7vc {

namespace {

// A text inside single quotes.
std::string quoted(const std::string& text) {
    // A single-quoted shell string cannot hold a quote, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A text inside an _arguments or _describe field, where ":", "[", "]" and
// "\" have meanings of their own.
std::string field(const std::string& text) {
    // Without the backslash a colon in a description would end the field early; a:b becomes a\:b.
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '[' || c == ']' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// Words are joined as they stand, without quoting, so each must already be a plain shell word.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

}  // namespace

std::string CompletionZshWriter::script(const CompletionModel& model) {
    std::ostringstream out;
    out << "#compdef q7vc\n"
        << "# zsh completion for q7vc. Written at build time by q7vc_docs_gen from the\n"
        << "# front end's command words, schemas and help texts; a change here is lost\n"
        << "# on the next build.\n"
        << "\n"
        << "_q7vc() {\n"
        << "  local curcontext=\"$curcontext\" state line ret=1\n"
        << "  typeset -A opt_args\n"
        << "  local -a commands charsets\n"
        << "  commands=(\n";
    for (const CompletionCommand& command : model.commands()) {
        // Without a description the colon is left out too, and the entry is the bare word.
        const std::string entry = command.description.empty()
                                      ? field(command.word)
                                      : field(command.word) + ":" + field(command.description);
        out << "    " << quoted(entry) << "\n";
    }
    out << "  )\n"
        << "  charsets=(" << joined(model.charsetNames()) << ")\n"
        << "\n"
        << "  _arguments -C -S \\\n";
    for (const CompletionFlag& flag : model.globalFlags()) {
        if (flag.flag.find_first_of("?*") != std::string::npos) {
            continue;  // a glob letter; -h does the same
        }
        std::string spec;
        if (flag.valueName.empty()) {
            // Help and version end the command line.
            spec = "(- : *)" + flag.flag + "[" + field(flag.description) + "]";
        } else {
            // The plus lets the value follow in the same word or the next one, as in -Cutf8 or -C
            // utf8.
            spec = flag.flag + "+[" + field(flag.description) + "]:" + field(flag.valueName) + ":";
            if (flag.valueName == "charset") {
                // The single quotes keep $charsets literal in the script. It is expanded when
                // _arguments runs the action, which is why the array is declared before that call.
                spec += "($charsets)";
            }
        }
        out << "    " << quoted(spec) << " \\\n";
    }
    // The double colon in '*::argument' narrows words and CURRENT to the arguments from the
    // command word on, so words[1] below is the command even when global flags precede it.
    out << "    '1:command:->command' \\\n"
        << "    '*::argument:->argument' && ret=0\n"
        << "\n"
        << "  case $state in\n"
        << "    command)\n"
        << "      _describe -t commands 'q7vc command' commands && ret=0\n"
        << "      ;;\n"
        << "    argument)\n"
        << "      # The command word counts lower-cased, as the front end reads it.\n"
        << "      case ${(L)words[1]} in\n";

    // Keyed by the finished action text, so commands that complete alike share one branch, and the
    // branch order depends only on the model.
    std::map<std::string, std::vector<std::string>> groups;
    for (const CompletionCommand& command : model.commands()) {
        std::string action;
        if (command.trailing == CompletionCommand::Trailing::CommandWord) {
            // words[1] is the command itself, so CURRENT is 2 only on the first word after it;
            // later words get no offer.
            action = "(( CURRENT == 2 )) && _describe -t commands 'q7vc command' commands && ret=0";
        } else {
            std::string specs;
            for (const CompletionFlag& option : command.options) {
                std::string spec = option.flag;
                if (!option.valueName.empty()) {
                    spec += "+:" + field(option.valueName) + ":";
                }
                // Each spec brings its own leading space, so the list can directly follow
                // "_arguments -S". An option -c with value num adds '-c+:num:'.
                specs += " " + quoted(spec);
            }
            if (command.trailing == CompletionCommand::Trailing::Files) {
                action = "_arguments -S" + specs + " '*:file:_files' && ret=0";
            } else if (command.trailing == CompletionCommand::Trailing::Names) {
                // The empty action after the last colon offers no matches and only names what is
                // expected.
                action = "_arguments -S" + specs + " '*:name:' && ret=0";
            } else if (!specs.empty()) {
                action = "_arguments -S" + specs + " && ret=0";
            } else {
                action = "_message 'no more arguments'";
            }
        }
        groups[action].push_back(command.word);
    }
    for (const auto& [action, words] : groups) {
        std::string pattern;
        for (const std::string& word : words) {
            // Words with equal actions become alternatives, such as jobs|labels. They must be
            // lower case, because the script lower-cases the typed word before matching.
            pattern += (pattern.empty() ? "" : "|") + word;
        }
        out << "        " << pattern << ")\n"
            << "          " << action << "\n"
            << "          ;;\n";
    }
    // The catch-all has to come after the generated branches, since case takes the first pattern
    // that matches.
    out << "        *)\n"
        << "          _message 'unknown command'\n"
        << "          ;;\n"
        << "      esac\n"
        << "      ;;\n"
        << "  esac\n"
        << "  return ret\n"
        << "}\n"
        << "\n"
        << "_q7vc \"$@\"\n";
    return out.str();
}

}  // namespace q7vc
