#pragma once
// An ordered list of argument words for a program, filled by the caller and
// turned into a CommandLine by JoinArguments. A word may be marked secret (a
// password): it is passed to the program but never shown.

#include <cstring>
#include <vector>

#include "files/command_line.h"
#include "support/strings/str_buf.h"

class ArgumentList {
public:
    // flags: CommandWordFlags.
    void Add(const StrPtr& word, int flags = 0) {
        words_.emplace_back();
        words_.back().word.AppendText(word);
        words_.back().flags = flags;
    }
    void Add(const char* word, int flags = 0) {
        Add(StrPtr(word, static_cast<int32_t>(std::strlen(word))), flags);
    }

    int Count() const { return static_cast<int>(words_.size()); }
    const StrBuf& Word(int i) const { return words_[static_cast<size_t>(i)].word; }
    int Flags(int i) const { return words_[static_cast<size_t>(i)].flags; }

private:
    struct Entry {
        StrBuf word;
        int flags = 0;
    };
    std::vector<Entry> words_;
};
