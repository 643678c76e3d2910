/*
 * Walks the leading words of an argument vector and stores each option as a code, a sub-flag and a
 * view of its value. The outer loop hands one word at a time to the letter parser or the
 * long-option parser; each moves the position only after accepting the whole word, so a failure
 * leaves it at the word at fault. A false result ends the call with its messages already set. The
 * overload over C strings wraps its words in views and reuses the same loop.
 */
#include "support/options/flag_parser.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/messages/msg_support.h"
#include "support/options/long_option_table.h"
#include "support/strings/ascii_bytes.h"
#include "support/strings/str_views.h"

namespace {

// The value of options that take none; it views static text, not the caller's arguments.
const StrPtr kTrue("true", 4);

// True for optional white space, an optional sign, at least one digit and
// nothing else, with a value from 0 to INT64_MAX: "-0" and " +5" pass, digits
// beyond INT64_MAX fail rather than wrap. Reads only the view's bytes.
bool IsNonNegativeInteger(const StrPtr& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.Chars());
    const unsigned char* end = p + s.Len();
    while (p < end && ascii::IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !ascii::IsDigit(*p)) {
        return false;
    }
    int64_t value = 0;
    for (; p < end && ascii::IsDigit(*p); ++p) {
        const int digit = *p - '0';
        // Tested before multiplying, so the next line cannot overflow: after 922337203685477580 a
        // 7 passes, because (INT64_MAX - 7) / 10 is that same number, while an 8 gives a bound one
        // lower and fails.
        if (value > (INT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    // Trailing bytes, as in "5x", fail here, and a minus sign passes only with zero.
    return p == end && (!negative || value == 0);
}

bool NameEquals(const StrPtr& name, const char* rowName) {
    const size_t n = std::strlen(rowName);
    // Lengths come first, so "ye" does not match "yes" and memcmp stays inside both texts.
    return n == static_cast<size_t>(name.Len()) && std::memcmp(name.Chars(), rowName, n) == 0;
}

// The row for a name among the allowed codes: for each code in order, the
// first row with that code, taken when its name matches.
const LongOptionRow* FindAllowedRow(const int* allowed, const StrPtr& name) {
    for (const int* code = allowed; *code != 0; ++code) {
        const LongOptionRow* row = FindLongOptionRow(*code);
        if (row != nullptr && NameEquals(name, row->name)) {
            return row;
        }
    }
    return nullptr;
}

// Replaces a null list, so loops over the allowed codes can read the first entry without a null
// test.
const int kNoLongOptions[] = {0};

}  // namespace

// The state of one Parse call. Explain mode lives here, so it never carries
// over into the next call.
struct FlagParser::Scan {
    int& argc;
    StrPtr*& argv;
    const char* flagString;
    const int* allowed;
    const MessageDef& usage;
    ErrorInfo& e;
    bool explain = false;

    // Moves past n arguments (the option and the value it took).
    void Advance(int n) {
        argc -= n;
        argv += n;
    }

    // A failure that names the option, then the usage message.
    void Fail(const MessageDef& message, const StrPtr& option) {
        e.SetMessage(message).AddArg(option);
        e.SetMessage(usage);
    }

    // The value of a ':' or '#' option when the option's own argument has
    // none: the whole next argument. False when there is none.
    bool TakeNextArgument(StrPtr& value, int& consumed) {
        // argc still counts the option's own word, so at least 2 are needed. The next word is
        // taken whatever it looks like, even "-u" or an empty one.
        if (argc < 2) {
            return false;
        }
        value = argv[1];
        consumed = 2;
        return true;
    }
};

void FlagParser::Parse(int& argc, StrPtr*& argv, const char* flagString,
                       const int* allowedLongCodes, int modeBits, const MessageDef& usage,
                       ErrorInfo* e) {
    // Receives the messages when the caller passes no error.
    ErrorInfo scratch;
    Scan s{argc,
           argv,
           flagString != nullptr ? flagString : "",
           allowedLongCodes != nullptr ? allowedLongCodes : kNoLongOptions,
           usage,
           e != nullptr ? *e : scratch};

    while (s.argc > 0 && s.argv != nullptr) {
        const StrPtr& arg = s.argv[0];
        // "-" alone and words without a leading "-" end the options.
        if (arg.Len() < 2 || arg.Chars()[0] != '-') {
            break;
        }
        // "--" alone has length 2 and goes to ParseLetters, which looks up its second dash as a
        // letter.
        const bool isLong = arg.Len() > 2 && arg.Chars()[1] == '-';
        // False means a failure or the explanation of one option is already reported, so the
        // argument count is not checked.
        if (!(isLong ? ParseLongOption(s) : ParseLetters(s))) {
            return;
        }
    }
    // Reached when no option followed --explain. Words left over are not counted, so "--explain
    // cmd" passes even with ArgsNone.
    if (s.explain) {
        s.e.SetMessage(usage);
        for (const int* code = s.allowed; *code != 0; ++code) {
            const LongOptionRow* row = FindLongOptionRow(*code);
            if (row != nullptr && row->help != nullptr) {
                s.e.SetMessage(*row->help);
            }
        }
        return;
    }
    const int n = s.argc;
    const bool accepted = (n == 0 && (modeBits & ArgsNone)) || (n == 1 && (modeBits & ArgsOne)) ||
                          (n == 2 && (modeBits & ArgsTwo)) || (n == 3 && (modeBits & ArgsThree)) ||
                          (n > 3 && (modeBits & ArgsMore));
    if (accepted) {
        return;
    }
    // Tried only after the plain counts, so ArgsNone wins when both bits are set and argv then
    // stays as it is.
    if (n == 0 && (modeBits & ArgsDefaultOne)) {
        s.argc = 1;
        s.argv = nullptr;
        return;
    }
    s.e.SetMessage((modeBits & ArgsNone) ? MsgSupport::UnexpectedArguments
                                         : MsgSupport::WrongArgumentCount);
    s.e.SetMessage(usage);
}

void FlagParser::Parse(int& argc, char**& argv, const char* flagString, int modeBits,
                       const MessageDef& usage, ErrorInfo* e) {
    const int given = argc > 0 && argv != nullptr ? argc : 0;
    // One spare entry, so that the array's address is never null: a null
    // pointer coming back means only ArgsDefaultOne.
    std::vector<StrPtr> words(static_cast<size_t>(given) + 1);
    for (int i = 0; i < given; ++i) {
        // The views refer to the caller's characters, so stored values outlive this local vector.
        words[static_cast<size_t>(i)] = StrLiteral(argv[i]);
    }
    int left = given;
    StrPtr* at = words.data();
    Parse(left, at, flagString, kNoLongOptions, modeBits, usage, e);
    if (at == nullptr) {
        argc = left;
        argv = nullptr;
        return;
    }
    // The position goes back as a count, since at points into the local vector: with 3 words given
    // and 1 left, argv moves by 2.
    const int consumed = given - left;
    argc -= consumed;
    argv += consumed;
}

// Handles one word of short options. Plain flags are stored as the loop runs; the first letter
// that takes a value uses up the rest of the word. Letters stored before a failure stay stored:
// "-hxq" with only h known stores h and leaves the word in place.
bool FlagParser::ParseLetters(Scan& s) {
    const char* text = s.argv[0].Chars();
    const int32_t len = s.argv[0].Len();
    int consumed = 1;
    for (int32_t at = 1; at < len; ++at) {
        const auto letter = static_cast<unsigned char>(text[at]);
        const StrPtr fromLetter(text + at, len - at);
        // strchr finds the terminator when asked for 0, and spot[1] would then lie past the
        // string, so a zero byte is ruled out first. After a real match spot[1] is at worst the
        // terminator, which selects the default case.
        const char* spot = letter == 0 ? nullptr : std::strchr(s.flagString, letter);
        if (spot == nullptr) {
            s.Fail(MsgSupport::InvalidOption, fromLetter);
            return false;
        }
        if (s.explain) {
            ExplainLetter(s, letter, fromLetter);
            return false;
        }
        // Must come before Store, which writes to the next slot without testing count.
        if (count >= kMaxOptions) {
            s.e.SetMessage(MsgSupport::TooManyOptions);
            return false;
        }
        const StrPtr letterText(text + at, 1);
        StrPtr rest(text + at + 1, len - at - 1);
        unsigned char subflag = 0;
        switch (spot[1]) {
            case '.':
                Store(letter, 0, rest);
                s.Advance(consumed);
                return true;
            case '+':
                // The modifier must sit in the same word: "-axval" gives sub-flag x and value
                // "val", while "-a val" fails.
                if (rest.Len() == 0) {
                    s.Fail(MsgSupport::OptionNeedsFlagAndArgument, letterText);
                    return false;
                }
                subflag = static_cast<unsigned char>(rest.Chars()[0]);
                rest.Set(rest.Chars() + 1, rest.Len() - 1);
                [[fallthrough]];
            case ':':
            case '#': {
                StrPtr value = rest;
                if (rest.Len() == 0 && !s.TakeNextArgument(value, consumed)) {
                    s.Fail(MsgSupport::OptionNeedsArgument, letterText);
                    return false;
                }
                if (spot[1] == '#' && !IsNonNegativeInteger(value)) {
                    s.Fail(MsgSupport::OptionNeedsNonNegativeInteger, letterText);
                    return false;
                }
                Store(letter, subflag, value);
                s.Advance(consumed);
                return true;
            }
            default:
                Store(letter, 0, kTrue);
                break;
        }
    }
    s.Advance(consumed);
    return true;
}

// Puts the usage message first, then the help of the first allowed row with this short letter.
// Without such a row the letter is reported as invalid, but only when some long options are
// allowed; with an empty list the usage message is the whole answer.
void FlagParser::ExplainLetter(Scan& s, unsigned char letter, const StrPtr& rest) {
    s.e.SetMessage(s.usage);
    for (const int* code = s.allowed; *code != 0; ++code) {
        const LongOptionRow* row = FindLongOptionRow(*code);
        if (row != nullptr && row->shortFlag == letter) {
            if (row->help != nullptr) {
                s.e.SetMessage(*row->help);
            }
            return;
        }
    }
    if (s.allowed[0] != 0) {
        s.e.SetMessage(MsgSupport::InvalidOption).AddArg(rest);
    }
}

bool FlagParser::ParseLongOption(Scan& s) {
    const char* text = s.argv[0].Chars();
    const int32_t len = s.argv[0].Len();
    const char* name = text + 2;
    // The first '=' splits the word, so "--value=a=b" keeps "a=b" as its value.
    const auto* equals = static_cast<const char*>(std::memchr(name, '=', len - 2));
    const auto nameLen = static_cast<int32_t>(equals != nullptr ? equals - name : len - 2);
    const StrPtr nameText(name, nameLen);
    // The messages print "-%option%": with one dash here the user sees "--".
    const StrPtr shown(text + 1, nameLen + 1);

    // Recognized before the table search, so it needs no entry in the allowed list; text after an
    // '=' is ignored. Once explain mode is on, a second one is looked up like other names.
    if (!s.explain && NameEquals(nameText, "explain")) {
        s.explain = true;
        s.Advance(1);
        return true;
    }
    const LongOptionRow* row = FindAllowedRow(s.allowed, nameText);
    if (row == nullptr) {
        s.Fail(MsgSupport::InvalidOption, shown);
        return false;
    }
    if (s.explain) {
        s.e.SetMessage(s.usage);
        if (row->help != nullptr) {
            s.e.SetMessage(*row->help);
        }
        return false;
    }
    if (count >= kMaxOptions) {
        s.e.SetMessage(MsgSupport::TooManyOptions);
        return false;
    }

    StrPtr afterEquals;
    if (equals != nullptr) {
        afterEquals.Set(equals + 1, static_cast<int32_t>(text + len - (equals + 1)));
    }
    int consumed = 1;
    StrPtr value = kTrue;
    switch (row->type) {
        case ':':
        case '#':
            value = afterEquals;
            // Tests for the '=' itself, not for an empty value: "--max=" does not take the next
            // word and then fails as an integer.
            if (equals == nullptr && !s.TakeNextArgument(value, consumed)) {
                s.Fail(MsgSupport::OptionNeedsArgument, shown);
                return false;
            }
            if (row->type == '#' && !IsNonNegativeInteger(value)) {
                s.Fail(MsgSupport::OptionNeedsNonNegativeInteger, shown);
                return false;
            }
            break;
        case '?':
            // An optional value comes only after '=', so "--tab 3" stores an empty value and
            // leaves 3 in place.
            value = afterEquals;
            break;
        default:
            if (equals != nullptr) {
                s.e.SetMessage(MsgSupport::UnexpectedArguments);
                s.e.SetMessage(s.usage);
                return false;
            }
            break;
    }
    // Rows with a short letter are stored under it, so ValueOf finds "-y" and "--yes" alike; the
    // others use their table code.
    Store(row->shortFlag != 0 ? row->shortFlag : row->code, 0, value);
    s.Advance(consumed);
    return true;
}

// Fills the next slot of three parallel arrays that share one index. The caller must have checked
// count against kMaxOptions.
void FlagParser::Store(int code, unsigned char subflag, const StrPtr& value) {
    flags[count] = code;
    subflags[count] = static_cast<char>(subflag);
    values[count] = value;
    ++count;
}

const StrPtr* FlagParser::ValueOf(int code, int subflag, int n) const {
    for (int i = 0; i < count; ++i) {
        // n drops only on a match, since && evaluates it last: with n = 1 the first match lowers
        // it to 0 and the second is returned.
        if (flags[i] == code && SubflagAt(i) == subflag && n-- == 0) {
            return &values[i];
        }
    }
    return nullptr;
}
