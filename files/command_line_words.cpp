/*
 * Cuts a command text into words in one pass from left to right. The outer loop skips separators
 * and starts a word; the inner one collects it until a blank or tab outside quotes.
 */
#include "files/command_line_words.h"

#include "support/strings/str_ptr.h"

void SplitCommandLine(const StrPtr& text, std::vector<std::string>* words) {
    words->clear();
    const char* p = text.Chars();
    const char* const end = p + text.Len();
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t')) {
            ++p;
        }
        if (p == end) {
            return;
        }
        std::string word;
        bool quoted = false;
        while (p < end && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                const char* run = p;
                while (p < end && *p == '\\') {
                    ++p;
                }
                const size_t count = static_cast<size_t>(p - run);
                // Three backslashes before a quote give one backslash and a literal quote; four
                // give two, and the quote then opens or closes a part.
                if (p < end && *p == '"') {
                    word.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        word += '"';
                        ++p;
                    }
                    // An even run leaves the quote to the step below.
                } else {
                    word.append(count, '\\');
                }
            } else if (*p == '"') {
                // The quoted state stays on after a doubled quote, so a"b"" c d is one word.
                if (quoted && p + 1 < end && p[1] == '"') {
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                word += *p++;
            }
        }
        words->push_back(std::move(word));
    }
}
