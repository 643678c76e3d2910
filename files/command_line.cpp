/*
 * Fills the two forms of a CommandLine in step. Each builder ends in AddShownWord, which appends
 * the raw word to the vector and its display form to the text, so secrets are masked in one place.
 * JoinArguments gets there through AddWord, which quotes just the words holding a blank;
 * QuoteProgram gets there through AddArgument, which quotes whatever does not already begin with a
 * quote. SetEnv stands apart and changes neither form.
 */
#include "files/command_line.h"

#include <cstring>

#include "files/argument_list.h"

namespace {

const char kSecretShown[] = "******";

StrPtr Literal(const char* text) {
    return StrPtr(text, static_cast<int32_t>(std::strlen(text)));
}

bool HoldsBlank(const StrPtr& word) {
    return std::memchr(word.Chars(), ' ', static_cast<size_t>(word.Len())) != nullptr;
}

// word enclosed in double quotes when quote is set.
void AppendShown(StrBuf* out, const StrPtr& word, bool quote) {
    if (quote) {
        out->AppendText("\"", 1);
    }
    out->AppendText(word);
    if (quote) {
        out->AppendText("\"", 1);
    }
}

}  // namespace

void CommandLine::AddWord(const StrPtr& word, int flags) {
    StrBuf shown;
    AppendShown(&shown, word, HoldsBlank(word));
    AddShownWord(word, shown, flags);
}

void CommandLine::AddWord(const std::string& word, int flags) {
    AddWord(StrPtr(word.data(), static_cast<int32_t>(word.size())), flags);
}

void CommandLine::AddShownWord(const StrPtr& word, const StrPtr& shown, int flags) {
    words_.emplace_back(word.Chars(), static_cast<size_t>(word.Len()));
    // Tests the text, not the number of words: after an empty first word shown as nothing, the
    // second gets no blank before it.
    if (display_.Len() > 0) {
        display_.AppendText(" ", 1);
    }
    display_.AppendText((flags & CommandWordSecret) ? Literal(kSecretShown) : shown);
}

bool CommandLine::SetEnv(const StrPtr& name, const StrPtr& value) {
    const size_t nameLength = static_cast<size_t>(name.Len());
    // With "=" in the name, "A=B" set to "x" would read back as A with the value "B=x".
    if (nameLength == 0 || std::memchr(name.Chars(), '=', nameLength) != nullptr ||
        std::memchr(name.Chars(), '\0', nameLength) != nullptr) {
        return false;
    }
    std::string entry(name.Chars(), nameLength);
    entry += '=';
    entry.append(value.Chars(), static_cast<size_t>(value.Len()));
    for (std::string& old : environment_) {
        // The "=" is compared too, so setting Q7 looks for "Q7=" and leaves "Q7PASSWD=..." alone.
        if (old.compare(0, nameLength + 1, entry, 0, nameLength + 1) == 0) {
            old = std::move(entry);
            return true;
        }
    }
    environment_.push_back(std::move(entry));
    return true;
}

void JoinArguments(const ArgumentList& list, CommandLine* out) {
    for (int i = 0; i < list.Count(); ++i) {
        out->AddWord(list.Word(i), list.Flags(i));
    }
}

void QuoteProgram(CommandLine* out, const StrPtr& command) {
    const char* text = command.Chars();
    const int32_t length = command.Len();
    int32_t optionsAt = -1;
    // Ends one short of the length because each step also reads the next character.
    for (int32_t i = 0; i + 1 < length; ++i) {
        const char next = text[i + 1];
        if (text[i] == ' ' && (next == '-' || next == '+' || next == '/')) {
            optionsAt = i;
            break;
        }
    }
    if (optionsAt < 0) {
        AddArgument(out, command);
        return;
    }
    AddArgument(out, StrPtr(text, optionsAt));
    int32_t start = optionsAt + 1;
    while (start < length) {
        int32_t end = start;
        while (end < length && text[end] != ' ') {
            ++end;
        }
        // In "vi -c  set " the second blank gives end == start at 6 and is skipped; "set" follows
        // from 7 to 10.
        if (end > start) {
            AddArgument(out, StrPtr(text + start, end - start));
        }
        start = end + 1;
    }
}

void AddArgument(CommandLine* out, const StrPtr& word, int flags) {
    const char* text = word.Chars();
    const int32_t length = word.Len();
    if (length > 0 && text[0] == '"') {
        // Given quoted: shown as written, passed without its quotes.
        const int32_t inner = length >= 2 && text[length - 1] == '"' ? length - 2 : length - 1;
        // A lone double quote has length 1 and gives inner 0, an empty word; the length test above
        // keeps it from becoming -1.
        out->AddShownWord(StrPtr(text + 1, inner), word, flags);
        return;
    }
    StrBuf shown;
    AppendShown(&shown, word, true);
    out->AddShownWord(word, shown, flags);
}
