// Command lines of arbitrary bytes, split as the stdio endpoint splits an
// "rsh:" address before starting the command: nothing may read outside the
// text, and the words must be exactly what the Windows run-time rules give.
// The oracle: quoting every word by those rules and splitting the joined
// text again gives the same words. A word holds a blank or a tab only when
// the text had a double quote, and never more words than the text has
// bytes.
//
// Input: the command line up to the first NUL byte (an address is a C
// string).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/command_line.h"
#include "files/command_line_words.h"
#include "net/net_port_parser.h"
#include "net/net_stdio_end_point.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

// word as one argument of a Windows command line: as it is when nothing in
// it needs quoting, else in double quotes with the backslashes before a
// quote (and before the closing quote) doubled and quotes escaped.
std::string Quote(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) {
        return word;
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data),
                            strnlen(reinterpret_cast<const char*>(data), size));
    const NetPortParser parser(("rsh:" + input).c_str());
    Check(parser.IsRsh());
    const StrPtr& text = parser.Host();
    Check(text.Chars()[text.Len()] == '\0');
    Check(std::string(text.Chars(), static_cast<size_t>(text.Len())) == input);

    CommandLine command;
    NetStdioEndPoint::BuildCommand(text, &command);
    const std::vector<std::string>& words = command.Words();
    Check(words.size() <= input.size());
    const bool quoted = input.find('"') != std::string::npos;
    std::string joined;
    for (const std::string& word : words) {
        Check(quoted || (!word.empty() && word.find_first_of(" \t") == std::string::npos));
        Check(word.find('\0') == std::string::npos);
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += Quote(word);
    }
    std::vector<std::string> again;
    SplitCommandLine(View(joined), &again);
    Check(again == words);
    return 0;
}
