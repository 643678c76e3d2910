#pragma once
// A program to start, in two forms: the argument vector the program receives
// (its first word names the program), and a display text for errors and
// traces in the quoted form of a Windows command line. Programs are started
// from the vector alone, never through a shell, so no word can turn into
// options or commands whatever it holds. Secret words show as "******" in
// the display text. Extra environment entries go to the child only.
//
// The builders below fill both forms from a configured command text or from
// a list of words. Quoting there only groups words for display: nothing is
// escaped, and it cannot split or join argument words.

#include <string>
#include <vector>

#include "support/strings/str_buf.h"

class ArgumentList;

enum CommandWordFlags {
    CommandWordSecret = 1,  // a password: passed on, shown as "******"
};

class CommandLine {
public:
    // Appends word to the argument vector unchanged; the display text gets
    // it after a blank, enclosed in double quotes when it holds a blank.
    void AddWord(const StrPtr& word, int flags = 0);
    void AddWord(const std::string& word, int flags = 0);

    // Appends word to the argument vector and shown to the display text,
    // after a blank when the display text is not empty ("******" instead of
    // shown for a secret word). For the builders.
    void AddShownWord(const StrPtr& word, const StrPtr& shown, int flags);

    // Gives the child NAME=value, replacing an inherited entry or an earlier
    // SetEnv of the same name. The value is never shown. False (and nothing
    // set) for an empty name or one holding "=" or a NUL byte.
    bool SetEnv(const StrPtr& name, const StrPtr& value);

    const StrBuf& Display() const { return display_; }
    const std::vector<std::string>& Words() const { return words_; }
    // "NAME=value" entries from SetEnv.
    const std::vector<std::string>& Environment() const { return environment_; }
    bool Empty() const { return words_.empty(); }

private:
    StrBuf display_;
    std::vector<std::string> words_;
    std::vector<std::string> environment_;
};

// Appends the words of list, joined by single blanks in the display text; a
// word holding a blank is enclosed in double quotes there (nothing inside it
// is escaped). An empty word is shown as nothing but still passed.
void JoinArguments(const ArgumentList& list, CommandLine* out);

// Appends a configured command text (a program, perhaps with options) as
// words: the text up to the first blank that is directly followed by "-",
// "+" or "/" is one word (a program path may hold blanks), the rest is split
// at blanks (runs of blanks make no empty words). Each word is added as by
// AddArgument. Without such a blank the whole text is one word. There is no
// shell quoting: vi -c 'set tw=72' gives the words vi, -c, 'set and tw=72'.
void QuoteProgram(CommandLine* out, const StrPtr& command);

// Appends one word. The display text gets it after a blank when it is not
// empty, as it is when it begins with a double quote, else enclosed in
// double quotes. The program receives the word itself; one that begins with
// a double quote loses that quote and a closing one at its end.
void AddArgument(CommandLine* out, const StrPtr& word, int flags = 0);
