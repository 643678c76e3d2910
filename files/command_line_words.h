#pragma once
// Splits a command text into argument words by the rules of the Windows C
// run time, so that a configured command (an editor setting, a remote-shell
// command) means the same words on every system:
//   - blanks and tabs outside double quotes separate words;
//   - a double quote starts or ends a quoted part, which may hold blanks;
//     inside one, two double quotes in a row give one literal double quote;
//   - 2n backslashes before a double quote give n backslashes, and the quote
//     acts as above; 2n+1 give n backslashes and a literal double quote;
//   - other backslashes are literal.
// A quoted part that is never closed runs to the end of the text; "" alone
// is an empty word. The first word follows the same rules as the others.
//
// Split the configured text first and fill in values afterwards, word by
// word: a value then stays inside its word whatever it holds.

#include <string>
#include <vector>

class StrPtr;

// Replaces words with the words of text.
void SplitCommandLine(const StrPtr& text, std::vector<std::string>* words);
