/*
 * Turns a CompletionModel into the text of a bash script. The model is first reduced to word lists
 * and case patterns: global flags split by whether they take a value, commands grouped by the
 * options and trailing words they share. These pieces are then spliced into a fixed script body,
 * which at completion time walks the words before the cursor in three stages: global flags,
 * command word, then the command's own options and trailing words.
 */
#include "frontend/completion_bash_writer.h"

#include <map>
#include <sstream>

namespace q7vc {

namespace {

// The blank goes in front of each word but the first, so {"-f", "-c"} gives "-f -c" and an empty
// list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Shell globbing letters in a flag ("-?") would need quoting everywhere; such
// flags are left out of the offered words.
bool isPlainFlag(const std::string& flag) {
    return flag.find_first_of("?*[]") == std::string::npos;
}

// A case pattern for one letter.
std::string letterPattern(char letter) {
    // Quoting matters for "-?": a bare ? in a case pattern matches any single letter, so it would
    // also catch unknown letters. The cast keeps isalnum defined where char is signed and
    // negative.
    return std::isalnum(static_cast<unsigned char>(letter)) ? std::string(1, letter)
                                                            : "'" + std::string(1, letter) + "'";
}

// The names are a contract with the script text below, which tests $trailing for "files" and
// "command". "names" and "none" match no branch there, so nothing is offered for them.
const char* trailingName(CompletionCommand::Trailing trailing) {
    switch (trailing) {
        case CompletionCommand::Trailing::Files:
            return "files";
        case CompletionCommand::Trailing::Names:
            return "names";
        case CompletionCommand::Trailing::CommandWord:
            return "command";
        case CompletionCommand::Trailing::None:
            break;
    }
    return "none";
}

}  // namespace

// The same model gives the same text: words keep the model's order and the groups are sorted by
// their key.
std::string CompletionBashWriter::script(const CompletionModel& model) {
    std::vector<std::string> words;
    for (const CompletionCommand& command : model.commands()) {
        words.push_back(command.word);
    }
    std::vector<std::string> firstFlags;  // offered before any other flag
    std::vector<std::string> laterFlags;  // offered after another global flag
    std::string valueLetters;
    std::string endLetters;
    for (const CompletionFlag& flag : model.globalFlags()) {
        // The script returns at a letter from endLetters, so a global flag without a value is
        // taken to end the command line. The short help's flags and "-Q" give "h|'?'|V" here and
        // "c|C|p|u|Q" for the others. flag[1] needs a flag of at least two characters.
        if (flag.valueName.empty()) {
            endLetters += (endLetters.empty() ? "" : "|") + letterPattern(flag.flag[1]);
        } else {
            valueLetters += (valueLetters.empty() ? "" : "|") + letterPattern(flag.flag[1]);
            laterFlags.push_back(flag.flag);
        }
        // This drops "-?" from the offered words only; its letter is already in endLetters, so the
        // script still recognizes it when typed.
        if (isPlainFlag(flag.flag)) {
            firstFlags.push_back(flag.flag);
        }
    }
    std::string charsetLetters;
    for (const CompletionFlag& flag : model.globalFlags()) {
        // Only values named "charset" have known candidates, which gives "C|Q". The name comes
        // from the short help's wording, so renaming it there would stop the offers for -C.
        if (flag.valueName == "charset") {
            charsetLetters += (charsetLetters.empty() ? "" : "|") + letterPattern(flag.flag[1]);
        }
    }

    // Commands grouped by what follows them: options, valued options, trailing words.
    std::map<std::string, std::vector<std::string>> groups;
    for (const CompletionCommand& command : model.commands()) {
        std::vector<std::string> options;
        std::vector<std::string> valued;
        for (const CompletionFlag& option : command.options) {
            options.push_back(option.flag);
            if (!option.valueName.empty()) {
                valued.push_back(option.flag);
            }
        }
        // The key is itself the line of shell assignments printed for the group, so commands with
        // equal keys can share one case branch. For resolve it is options='-f -c' valued='-c'
        // trailing=files.
        const std::string key = "options='" + joined(options) + "' valued='" + joined(valued) +
                                "' trailing=" + trailingName(command.trailing);
        groups[key].push_back(command.word);
    }

    // COMPREPLY is cleared ahead of the first return in the script, so every early "return 0"
    // offers nothing instead of leaving an old reply.
    std::ostringstream out;
    // In the flag scan, i is the first word not yet consumed and never passes cword. For
    // "-pserver" the letters after p are the value, so value stays empty and only that word is
    // skipped. For "-p" nothing is left, so value=p and the next word is skipped too, or, if it is
    // the one being completed, gets character sets or nothing. An unknown letter as in "-x" breaks
    // out with i still on that word, which then counts as the command word and matches no command.
    out << "# bash completion for q7vc                                 -*- shell-script -*-\n"
        << "# Written at build time by q7vc_docs_gen from the front end's command words,\n"
        << "# schemas and help texts; a change here is lost on the next build.\n"
        << "\n"
        << "_q7vc()\n"
        << "{\n"
        << "    local cur words cword\n"
        << "    if declare -F _get_comp_words_by_ref >/dev/null; then\n"
        << "        # bash-completion joins words split at \":\" and \"=\" (host:port).\n"
        << "        _get_comp_words_by_ref -n := cur words cword\n"
        << "    else\n"
        << "        words=(\"${COMP_WORDS[@]}\")\n"
        << "        cword=$COMP_CWORD\n"
        << "        cur=${words[cword]}\n"
        << "    fi\n"
        << "    COMPREPLY=()\n"
        << "\n"
        << "    local commands='" << joined(words) << "'\n"
        << "    local charsets='" << joined(model.charsetNames()) << "'\n"
        << "\n"
        << "    # The global flags before the command word. A flag with a value takes\n"
        << "    # the rest of its word or the next word; help and version end the\n"
        << "    # command line, and any other letter makes the word the command word.\n"
        << "    local i=1 word letters letter value\n"
        << "    while (( i < cword )); do\n"
        << "        word=${words[i]}\n"
        << "        [[ $word == -?* ]] || break\n"
        << "        letters=${word#-}\n"
        << "        value=\n"
        << "        while [[ -n $letters ]]; do\n"
        << "            letter=${letters:0:1}\n"
        << "            letters=${letters:1}\n"
        << "            case $letter in\n"
        << "                " << valueLetters << ")\n"
        << "                    [[ -z $letters ]] && value=$letter\n"
        << "                    letters= ;;\n"
        << "                " << endLetters << ") return 0 ;;\n"
        << "                *) break 2 ;;\n"
        << "            esac\n"
        << "        done\n"
        << "        (( i++ ))\n"
        << "        if [[ -n $value ]]; then\n"
        << "            if (( i == cword )); then\n"
        << "                case $value in\n"
        << "                    " << charsetLetters
        << ") mapfile -t COMPREPLY < <(compgen -W \"$charsets\" -- \"$cur\") ;;\n"
        << "                esac\n"
        << "                return 0\n"
        << "            fi\n"
        << "            (( i++ ))\n"
        << "        fi\n"
        << "    done\n"
        << "\n"
        << "    if (( i == cword )); then\n"
        << "        if [[ $cur == -* ]]; then\n"
        << "            local flags='" << joined(laterFlags) << "'\n"
        << "            (( i == 1 )) && flags='" << joined(firstFlags) << "'\n"
        << "            mapfile -t COMPREPLY < <(compgen -W \"$flags\" -- \"$cur\")\n"
        << "        else\n"
        << "            mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\")\n"
        << "        fi\n"
        << "        return 0\n"
        << "    fi\n"
        << "\n"
        << "    # The command word counts lower-cased, as the front end reads it.\n"
        << "    local options= valued= trailing=none\n"
        << "    case ${words[i],,} in\n";
    // Each command word sits in one group only, so the order of the branches has no effect on
    // which one matches.
    for (const auto& [key, commands] : groups) {
        std::string pattern;
        for (const std::string& word : commands) {
            pattern += (pattern.empty() ? "" : "|") + word;
        }
        out << "        " << pattern << ")\n"
            << "            " << key << " ;;\n";
    }
    // The blanks around $valued and $word make "-c" match as a whole word only. In "resolve -f -c
    // 12 a" the scan skips -f, then -c with its 12, and offers files for "a". In "tlv a.txt -" the
    // file name clears in_options, so "-" is completed as a file. After help, one finished word is
    // enough to offer nothing more. The closing "&&" registers the function only if its definition
    // succeeded.
    out << "        *) return 0 ;;\n"
        << "    esac\n"
        << "    (( i++ ))\n"
        << "\n"
        << "    # The command's own options come first; the first other word starts\n"
        << "    # the trailing words.\n"
        << "    local in_options=1\n"
        << "    while (( i < cword )); do\n"
        << "        word=${words[i]}\n"
        << "        if [[ $in_options && $word == -?* ]]; then\n"
        << "            if [[ \" $valued \" == *\" $word \"* ]]; then\n"
        << "                (( i++ ))\n"
        << "                (( i == cword )) && return 0\n"
        << "            fi\n"
        << "        else\n"
        << "            in_options=\n"
        << "            [[ $trailing == command ]] && return 0\n"
        << "        fi\n"
        << "        (( i++ ))\n"
        << "    done\n"
        << "\n"
        << "    if [[ $in_options && $cur == -* && -n $options ]]; then\n"
        << "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
        << "        return 0\n"
        << "    fi\n"
        << "    case $trailing in\n"
        << "        files)\n"
        << "            compopt -o filenames 2>/dev/null\n"
        << "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n"
        << "        command)\n"
        << "            mapfile -t COMPREPLY < <(compgen -W \"$commands\" -- \"$cur\") ;;\n"
        << "    esac\n"
        << "    return 0\n"
        << "} &&\n"
        << "    complete -F _q7vc q7vc\n";
    return out.str();
}

}  // namespace q7vc
