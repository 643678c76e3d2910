// Arbitrary argument vectors and flag strings for the flag parser: nothing
// may crash or read outside the words (each word sits in an allocation of
// its own size), storage stays within its 256 entries, and every stored value
// is "true", empty or a view of one word.
//
// Input: mode byte, calls byte (1-4 parses on one parser), count byte n,
// n bytes choosing allowed long-option codes, then the flag string up to the
// first '\n', then the words separated by '\n' (they may hold NUL bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/errors/error_info.h"
#include "support/messages/msg_front_end.h"
#include "support/options/flag_parser.h"
#include "support/options/long_option_table.h"
#include "support/strings/str_buf.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Word {
    std::unique_ptr<char[]> text;
    int32_t length;
};

bool IsWordView(const std::vector<Word>& words, const StrPtr& v) {
    for (const Word& w : words) {
        if (v.Chars() >= w.text.get() && v.Chars() + v.Len() <= w.text.get() + w.length) {
            return true;
        }
    }
    return false;
}

void CheckStored(const FlagParser& parser, const std::vector<Word>& words) {
    Check(parser.Count() >= 0 && parser.Count() <= FlagParser::kMaxOptions);
    for (int i = 0; i < parser.Count(); ++i) {
        const StrPtr& v = parser.ValueAt(i);
        const bool isTrue = v.Len() == 4 && std::memcmp(v.Chars(), "true", 4) == 0;
        Check(v.Len() == 0 || isTrue || IsWordView(words, v));
        Check(parser.ValueOf(parser.CodeAt(i), parser.SubflagAt(i), 0) != nullptr);
    }
}

void Render(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const int mode = next() & 0x3f;
    const int calls = 1 + next() % 4;

    std::vector<int> allowed;
    for (int n = next() % 8; n > 0; --n) {
        const uint8_t pick = next();
        // Mostly table codes; now and then a code no row has.
        allowed.push_back(pick < 250 ? kLongOptionTable[pick % kLongOptionRowCount].code : pick);
    }
    allowed.push_back(0);

    const char* rest = reinterpret_cast<const char*>(data) + at;
    const size_t restSize = size - at;
    const char* newline = static_cast<const char*>(std::memchr(rest, '\n', restSize));
    const size_t flagEnd = newline != nullptr ? static_cast<size_t>(newline - rest) : restSize;
    const std::string flagString(rest, flagEnd);

    std::vector<Word> words;
    for (size_t from = flagEnd + 1; from <= restSize && words.size() < 2000;) {
        const char* start = rest + from;
        const char* end = static_cast<const char*>(std::memchr(start, '\n', restSize - from));
        const size_t len = end != nullptr ? static_cast<size_t>(end - start) : restSize - from;
        Word w{std::make_unique<char[]>(len + 1), static_cast<int32_t>(len)};
        std::memcpy(w.text.get(), start, len);
        w.text[len] = '\0';
        words.push_back(std::move(w));
        from += len + 1;
    }
    const int total = static_cast<int>(words.size());

    // The view form, several calls appending to one parser.
    std::vector<StrPtr> views;
    for (const Word& w : words) {
        views.emplace_back(w.text.get(), w.length);
    }
    views.emplace_back();
    FlagParser parser;
    for (int call = 0; call < calls; ++call) {
        ErrorInfo e;
        int argc = total;
        StrPtr* argv = views.data();
        parser.Parse(argc, argv, flagString.c_str(), allowed.data(), mode,
                     MsgFrontEnd::HelpForUsage, &e);
        if (argv == nullptr) {
            Check(argc == 1 && (mode & ArgsDefaultOne));
        } else {
            Check(argv >= views.data() && argv - views.data() + argc == total && argc >= 0);
        }
        CheckStored(parser, words);
        Render(e);
    }

    // The C string form (words end at their first NUL there).
    std::vector<char*> pointers;
    for (const Word& w : words) {
        pointers.push_back(w.text.get());
    }
    pointers.push_back(nullptr);
    FlagParser plain;
    ErrorInfo e;
    int argc = total;
    char** argv = pointers.data();
    plain.Parse(argc, argv, flagString.c_str(), mode, MsgFrontEnd::HelpForUsage, &e);
    if (argv == nullptr) {
        Check(argc == 1 && (mode & ArgsDefaultOne));
    } else {
        Check(argv >= pointers.data() && argv - pointers.data() + argc == total && argc >= 0);
    }
    CheckStored(plain, words);
    Render(e);
    return 0;
}
