/*
 * Turns a configured command text into the words of a command line. Each word is scanned once from
 * left to right, and a value put in goes straight to the output, so a "%" inside a value is never
 * taken for a reference.
 */
#include "client/configured_command.h"

#include <string>
#include <vector>

#include "files/command_line.h"
#include "files/command_line_words.h"
#include "support/dicts/str_dict.h"
#include "support/strings/ascii_bytes.h"

namespace {

bool IsNameByte(char c) {
    return ascii::IsAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// word with its %name% references filled in from values.
std::string Substitute(const std::string& word, StrDict& values) {
    std::string out;
    size_t at = 0;
    while (at < word.size()) {
        const size_t open = word.find('%', at);
        if (open == std::string::npos) {
            break;
        }
        size_t end = open + 1;
        while (end < word.size() && IsNameByte(word[end])) {
            ++end;
        }
        if (end == open + 1 || end >= word.size() || word[end] != '%') {
            // Not a reference: the "%" stays and the scan goes on after it.
            out.append(word, at, open + 1 - at);
            // Resumes right after this "%" and not at end, since the byte that stopped the name
            // may open a reference itself: in "%%user%" the first "%" stays and "%user%" is filled
            // in.
            at = open + 1;
            continue;
        }
        out.append(word, at, open - at);
        const std::string name = word.substr(open + 1, end - open - 1);
        if (const StrPtr* value = values.GetVar(name.c_str())) {
            out.append(value->Chars(), static_cast<size_t>(value->Len()));
        }
        at = end + 1;
    }
    // A word ending in a reference leaves at equal to its size, which append accepts and adds
    // nothing.
    out.append(word, at, std::string::npos);
    return out;
}

}  // namespace

void BuildConfiguredCommand(const StrPtr& text, StrDict& values, CommandLine* out) {
    std::vector<std::string> words;
    SplitCommandLine(text, &words);
    for (const std::string& word : words) {
        out->AddWord(Substitute(word, values));
    }
}
