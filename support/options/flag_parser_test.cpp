/*
 * Checks the parser mostly through a table: a case gives flag string, allowed codes, mode bits and
 * words, and states the stored options, final position, messages and severity. One loop runs each
 * case on a new parser, and again through the char** form when it allows no long options. Separate
 * tests cover what a single parse cannot show: storage growing over calls, the option limit,
 * explain mode ending with its call, and three scans sharing a parser. The words must outlive the
 * parser, because stored values point into them.
 */
#include "support/options/flag_parser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/messages/msg_front_end.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_buf.h"

namespace {

// The front end's usage line (severity 0), and one of severity 1 whose text
// survives the help texts that explain mode adds after it.
const MessageDef& kUsage = MsgFrontEnd::HelpForUsage;
// The leading hex digit of the code is the severity, so cases that use this usage line and meet no
// failure expect severity 1.
constexpr MessageDef kInfoUsage{0x10000000, "usage: tool [-y -n]"};

// Each of the five letters takes a value. The colons can be found as letters too: "-:" finds the
// one after p, whose next character is u and no modifier, so it is stored as a plain flag.
constexpr const char* kGlobal = "p:u:C:c:Q:";
// Accepts every remaining count, so that cases about options do not fail on it. ArgsDefaultOne
// could not act here, since ArgsNone already accepts zero.
constexpr int kAny = ArgsOne | ArgsTwo | ArgsThree | ArgsMore | ArgsNone;

// One expected option. The code is the letter, or the table code for a long option without a
// letter; the value is compared as text.
struct Stored {
    int code;
    int subflag;
    const char* value;
};

// One row of the table below, input first and expected outcome after it. Rows are filled by
// position, so the order of the fields must match them.
struct Case {
    const char* title;
    const char* flags;
    // Written without the ending 0, which the test adds. An empty list also selects the case for
    // the char** form.
    std::vector<int> allowed;
    int mode;
    std::vector<const char*> words;
    // In the order stored, which is how repeated options are told apart.
    std::vector<Stored> stored;
    int remaining;                      // the count after the parse
    int position;                       // the index argv points at afterwards; -1 for null
    std::vector<const char*> messages;  // in the order added
    // Read from the error as a whole after the parse; 0 where no message is expected.
    int severity;
    // Last and with a default, so rows can leave it out; explain cases that check the usage text
    // pass &kInfoUsage.
    const MessageDef* usage = &kUsage;
};

// clang-format off
// Each case: title; flag string, allowed long codes, mode bits, words;
// stored (code, sub-flag, value) in order, remaining count, position;
// formatted messages in the order added, severity[, usage message].
const Case kCases[] = {
    // Short options.
    {"value in the next word",
     kGlobal, {}, kAny, {"-c", "ws", "-u", "bob", "cmd"},
     {{'c', 0, "ws"}, {'u', 0, "bob"}}, 1, 4, {}, 0},
    {"value joined to its letter",
     kGlobal, {}, kAny, {"-cws", "cmd"},
     {{'c', 0, "ws"}}, 1, 1, {}, 0},
    {"final letter without its value",
     kGlobal, {}, kAny, {"-u", "bob", "-c"},
     {{'u', 0, "bob"}}, 1, 2, {"Option: -c needs argument.", "q7vc help for usage."}, 3},
    {"next word taken even when it starts with a dash",
     kGlobal, {}, kAny, {"-c", "-u", "x"},
     {{'c', 0, "-u"}}, 1, 2, {}, 0},
    {"empty next word is a value",
     kGlobal, {}, kAny, {"-c", "", "x"},
     {{'c', 0, ""}}, 1, 2, {}, 0},
    {"letters after a value letter are its value",
     kGlobal, {}, kAny, {"-cu"},
     {{'c', 0, "u"}}, 0, 1, {}, 0},
    {"flags then a value letter in one word",
     "hc:", {}, kAny, {"-hcval"},
     {{'h', 0, "true"}, {'c', 0, "val"}}, 0, 1, {}, 0},
    {"combined flags",
     "Vh?", {}, ArgsOne, {"-Vh", "cmd"},
     {{'V', 0, "true"}, {'h', 0, "true"}}, 1, 1, {}, 0},
    {"question mark is a letter",
     "Vh?", {}, ArgsOne, {"-?", "cmd"},
     {{'?', 0, "true"}}, 1, 1, {}, 0},
    {"unknown letter",
     "Vh?", {}, ArgsOne, {"-x", "cmd"},
     {}, 2, 0, {"Invalid option: -x.", "q7vc help for usage."}, 3},
    {"known then unknown letter names the rest",
     "Vh?", {}, ArgsOne, {"-hxq", "cmd"},
     {{'h', 0, "true"}}, 2, 0, {"Invalid option: -xq.", "q7vc help for usage."}, 3},
    {"lone dash ends the options",
     "Vh?", {}, kAny, {"-", "-V"},
     {}, 2, 0, {}, 0},
    {"plain word ends the options",
     "Vh?", {}, kAny, {"cmd", "-V"},
     {}, 2, 0, {}, 0},
    {"empty word ends the options",
     "Vh?", {}, kAny, {"", "-V"},
     {}, 2, 0, {}, 0},
    {"colon is a letter of the flag string",
     kGlobal, {}, kAny, {"-:", "cmd"},
     {{':', 0, "true"}}, 1, 1, {}, 0},
    {"double dash alone is an unknown letter",
     kGlobal, {}, kAny, {"--", "cmd"},
     {}, 2, 0, {"Invalid option: --.", "q7vc help for usage."}, 3},
    {"empty flag string",
     "", {}, kAny, {"-y"},
     {}, 1, 0, {"Invalid option: -y.", "q7vc help for usage."}, 3},
    {"modifier and joined value",
     "a+", {}, kAny, {"-axval"},
     {{'a', 'x', "val"}}, 0, 1, {}, 0},
    {"modifier and value in the next word",
     "a+", {}, kAny, {"-ax", "val"},
     {{'a', 'x', "val"}}, 0, 2, {}, 0},
    {"modifier missing",
     "a+", {}, kAny, {"-a", "val"},
     {}, 2, 0, {"Option: -a needs a flag and an argument.", "q7vc help for usage."}, 3},
    {"modifier without a value",
     "a+", {}, kAny, {"-ax"},
     {}, 1, 0, {"Option: -a needs argument.", "q7vc help for usage."}, 3},
    {"dot with an empty rest never takes the next word",
     "d.", {}, kAny, {"-d", "next"},
     {{'d', 0, ""}}, 1, 1, {}, 0},
    {"dot with a rest",
     "d.", {}, kAny, {"-dfoo"},
     {{'d', 0, "foo"}}, 0, 1, {}, 0},
    {"integer with a blank and a plus",
     "n#", {}, kAny, {"-n", " +5"},
     {{'n', 0, " +5"}}, 0, 2, {}, 0},
    {"integer minus zero",
     "n#", {}, kAny, {"-n-0"},
     {{'n', 0, "-0"}}, 0, 1, {}, 0},
    {"integer at the 64-bit limit",
     "n#", {}, kAny, {"-n9223372036854775807"},
     {{'n', 0, "9223372036854775807"}}, 0, 1, {}, 0},
    {"integer one past the 64-bit limit",
     "hn#", {}, kAny, {"-h", "-n9223372036854775808"},
     {{'h', 0, "true"}}, 1, 1,
     {"Option: -n needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"integer that would wrap to 5",
     "n#", {}, kAny, {"-n", "18446744073709551621"},
     {}, 2, 0, {"Option: -n needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"negative integer",
     "n#", {}, kAny, {"-n-5"},
     {}, 1, 0, {"Option: -n needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"integer with trailing letters",
     "n#", {}, kAny, {"-n", "5x"},
     {}, 2, 0, {"Option: -n needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"integer missing",
     "n#", {}, kAny, {"-n"},
     {}, 1, 0, {"Option: -n needs argument.", "q7vc help for usage."}, 3},

    // Long options.
    {"long option without an allowed list",
     "f", {}, kAny, {"--force"},
     {}, 1, 0, {"Invalid option: --force.", "q7vc help for usage."}, 3},
    {"long flag stores its letter",
     "", {1167}, kAny, {"--yes", "x"},
     {{'y', 0, "true"}}, 1, 1, {}, 0},
    {"long flag refuses a value",
     "", {1167}, kAny, {"--yes=1"},
     {}, 1, 0, {"Unexpected arguments.", "q7vc help for usage."}, 3},
    {"long flag refuses an empty value",
     "", {1167}, kAny, {"--yes="},
     {}, 1, 0, {"Unexpected arguments.", "q7vc help for usage."}, 3},
    {"long names match case",
     "", {1167}, kAny, {"--YES"},
     {}, 1, 0, {"Invalid option: --YES.", "q7vc help for usage."}, 3},
    {"long names match whole",
     "", {1167}, kAny, {"--ye"},
     {}, 1, 0, {"Invalid option: --ye.", "q7vc help for usage."}, 3},
    {"long name not among the allowed codes",
     "", {1168}, kAny, {"--yes"},
     {}, 1, 0, {"Invalid option: --yes.", "q7vc help for usage."}, 3},
    {"empty long name",
     "", {1167}, kAny, {"--=x"},
     {}, 1, 0, {"Invalid option: --.", "q7vc help for usage."}, 3},
    {"triple dash",
     "", {1167}, kAny, {"---yes"},
     {}, 1, 0, {"Invalid option: ---yes.", "q7vc help for usage."}, 3},
    {"allowed code missing from the table is passed over",
     "", {5, 1167}, kAny, {"--yes"},
     {{'y', 0, "true"}}, 0, 1, {}, 0},
    {"integer after equals",
     "", {109}, kAny, {"--max=7"},
     {{'m', 0, "7"}}, 0, 1, {}, 0},
    {"integer in the next word",
     "", {109}, kAny, {"--max", "7", "x"},
     {{'m', 0, "7"}}, 1, 2, {}, 0},
    {"negative long integer",
     "", {109}, kAny, {"--max=-1"},
     {}, 1, 0, {"Option: --max needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"long integer with letters",
     "", {109}, kAny, {"--max=5x"},
     {}, 1, 0, {"Option: --max needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"long integer empty after equals",
     "", {109}, kAny, {"--max="},
     {}, 1, 0, {"Option: --max needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"long integer from a dashed next word",
     "", {109}, kAny, {"--max", "-3"},
     {}, 2, 0, {"Option: --max needs a non-negative integer argument.", "q7vc help for usage."}, 3},
    {"long integer missing",
     "", {109}, kAny, {"--max"},
     {}, 1, 0, {"Option: --max needs argument.", "q7vc help for usage."}, 3},
    {"value keeps later equals signs",
     "", {1169}, kAny, {"--value=a=b"},
     {{'i', 0, "a=b"}}, 0, 1, {}, 0},
    {"value from the next word",
     "", {1169}, kAny, {"--value", "--yes"},
     {{'i', 0, "--yes"}}, 0, 2, {}, 0},
    {"optional value",
     "", {1195}, kAny, {"--tab", "--tab=3", "x"},
     {{'T', 0, ""}, {'T', 0, "3"}}, 1, 2, {}, 0},
    {"long-only rows store their code",
     "", {2007, 2008}, kAny, {"--pid-file=run.pid", "--noretransfer", "1"},
     {{2007, 0, "run.pid"}, {2008, 0, "1"}}, 0, 3, {}, 0},
    {"the code selects among rows of one name",
     "", {1006}, kAny, {"--client"},
     {{'C', 0, "true"}}, 0, 1, {}, 0},
    {"the first allowed code whose row matches wins",
     "", {1006, 99}, kAny, {"--client"},
     {{'C', 0, "true"}}, 0, 1, {}, 0},
    {"short and long options mixed",
     "yc:", {1167, 1168}, kAny, {"-y", "--no", "-cws", "cmd"},
     {{'y', 0, "true"}, {'n', 0, "true"}, {'c', 0, "ws"}}, 1, 3, {}, 0},

    // Remaining arguments.
    {"none allowed, one left",
     "", {}, ArgsNone, {"x"},
     {}, 1, 0, {"Unexpected arguments.", "q7vc help for usage."}, 3},
    {"one allowed, two left",
     "", {}, ArgsOne, {"x", "y"},
     {}, 2, 0, {"Missing/wrong number of arguments.", "q7vc help for usage."}, 3},
    {"one allowed, none left",
     "", {}, ArgsOne, {},
     {}, 0, 0, {"Missing/wrong number of arguments.", "q7vc help for usage."}, 3},
    {"two",
     "", {}, ArgsTwo, {"x", "y"},
     {}, 2, 0, {}, 0},
    {"three",
     "", {}, ArgsThree, {"x", "y", "z"},
     {}, 3, 0, {}, 0},
    {"more than three",
     "", {}, ArgsMore, {"w", "x", "y", "z"},
     {}, 4, 0, {}, 0},
    {"more than three, three left",
     "", {}, ArgsMore, {"x", "y", "z"},
     {}, 3, 0, {"Missing/wrong number of arguments.", "q7vc help for usage."}, 3},
    {"none",
     "a", {}, ArgsNone, {"-a"},
     {{'a', 0, "true"}}, 0, 1, {}, 0},
    {"default one supplies a null argument",
     "a", {}, ArgsDefaultOne, {"-a"},
     {{'a', 0, "true"}}, 1, -1, {}, 0},
    {"default one with one left",
     "", {}, ArgsDefaultOne | ArgsOne, {"x"},
     {}, 1, 0, {}, 0},
    {"none wins over default one",
     "", {}, ArgsDefaultOne | ArgsNone, {},
     {}, 0, 0, {}, 0},

    // Explain mode.
    {"explain shows the usage and every allowed option",
     "", {1167, 1168}, ArgsNone, {"--explain"},
     {}, 0, 1,
     {"usage: tool [-y -n]", "--yes (-y): causes prompts to be automatically accepted.",
      "--no (-n): causes prompts to be automatically refused."}, 1, &kInfoUsage},
    {"explain skips the argument count check",
     "", {1167}, ArgsNone, {"--explain", "cmd"},
     {}, 1, 1,
     {"usage: tool [-y -n]", "--yes (-y): causes prompts to be automatically accepted."}, 1,
     &kInfoUsage},
    {"explain of one long option",
     "yn", {1167, 1168}, kAny, {"--explain", "--yes", "x"},
     {}, 2, 1,
     {"usage: tool [-y -n]", "--yes (-y): causes prompts to be automatically accepted."}, 1,
     &kInfoUsage},
    {"explain of one letter",
     "yn", {1167, 1168}, kAny, {"--explain", "-n"},
     {}, 1, 1,
     {"usage: tool [-y -n]", "--no (-n): causes prompts to be automatically refused."}, 1,
     &kInfoUsage},
    {"explain of a letter without a row",
     "yq", {1167}, kAny, {"--explain", "-qy"},
     {}, 1, 1, {"usage: tool [-y -n]", "Invalid option: -qy."}, 3, &kInfoUsage},
    {"explain of a letter without long options",
     "y", {}, kAny, {"--explain", "-y"},
     {}, 1, 1, {"usage: tool [-y -n]"}, 1, &kInfoUsage},
    {"explain of a letter outside the flag string",
     "y", {1167}, kAny, {"--explain", "-x"},
     {}, 1, 1, {"Invalid option: -x.", "usage: tool [-y -n]"}, 3, &kInfoUsage},
    {"explain of a row without help",
     "", {109}, kAny, {"--explain"},
     {}, 0, 1, {"usage: tool [-y -n]"}, 1, &kInfoUsage},
    {"explain given twice",
     "", {1167}, kAny, {"--explain", "--explain"},
     {}, 1, 1, {"Invalid option: --explain.", "usage: tool [-y -n]"}, 3, &kInfoUsage},
    {"explain with a value",
     "", {1167}, kAny, {"--explain=1"},
     {}, 0, 1,
     {"usage: tool [-y -n]", "--yes (-y): causes prompts to be automatically accepted."}, 1,
     &kInfoUsage},
    // A severity-0 usage line is dropped by the error when the first help
    // text comes.
    {"explain with a severity-0 usage",
     "", {1167}, kAny, {"--explain"},
     {}, 0, 1, {"--yes (-y): causes prompts to be automatically accepted."}, 1},
    {"explain with a severity-0 usage and no long options",
     kGlobal, {}, kAny, {"--explain", "cmd"},
     {}, 1, 1, {}, 0},
};
// clang-format on

// The arguments of one case, in storage of their own.
struct Words {
    // Copies all texts first and only then takes addresses: views and pointers refer to the
    // strings in the member, which must not grow afterwards. The parameter hides the member of the
    // same name, hence this->. A copy of a Words would still point into the strings of the
    // original.
    explicit Words(const std::vector<const char*>& texts) : texts(texts.begin(), texts.end()) {
        for (std::string& t : this->texts) {
            // The length comes from the string, so an empty word becomes a view of length 0 with a
            // valid address.
            views.emplace_back(t.data(), static_cast<int32_t>(t.size()));
            pointers.push_back(t.data());
        }
        views.emplace_back();  // never read: keeps data() non-null
        // Ends the list as a C argument vector ends; the counts given to the parser leave it out.
        pointers.push_back(nullptr);
    }

    // True when the value lies wholly inside one of the words, judged by address and not by
    // content, so a copy with equal text does not pass. Its end may equal the word's end, as for
    // "ws" in "-cws".
    bool Holds(const StrPtr& value) const {
        for (const std::string& t : texts) {
            if (value.Chars() >= t.data() && value.Chars() + value.Len() <= t.data() + t.size()) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> texts;
    std::vector<StrPtr> views;
    std::vector<char*> pointers;
};

// The formatted messages in the order added; none for an empty error.
std::vector<std::string> MessageTexts(const ErrorInfo& e) {
    std::vector<std::string> texts;
    if (e.IsEmpty()) {
        return texts;
    }
    // Message numbers start at 1, not 0.
    for (int i = 1; i <= e.MessageCount(); ++i) {
        StrBuf one;
        e.Format(i, one, 0);
        texts.emplace_back(one.Chars(), static_cast<size_t>(one.Len()));
    }
    return texts;
}

// Compares one finished parse with its case. It must return void because the ASSERT macros leave
// the function with a plain return; a failed one skips the remaining checks here but not the rest
// of the caller.
void ExpectOutcome(const Case& c, const Words& words, const FlagParser& parser, const ErrorInfo& e,
                   int remaining, int position) {
    // Comes first, since the loop below looks only for expected options and would miss an extra
    // one.
    ASSERT_EQ(parser.Count(), static_cast<int>(c.stored.size()));
    // Counts the options met so far for each pair of code and sub-flag.
    std::map<std::pair<int, int>, int> seen;
    for (const Stored& s : c.stored) {
        // A new key starts at 0, so the first option of a pair asks ValueOf for n = 0. With
        // "--tab" and "--tab=3" the second asks for n = 1 and must get "3".
        const int n = seen[{s.code, s.subflag}]++;
        const StrPtr* value = parser.ValueOf(s.code, s.subflag, n);
        ASSERT_NE(value, nullptr) << "code " << s.code << " #" << n;
        EXPECT_EQ(std::string(value->Chars(), static_cast<size_t>(value->Len())), s.value);
        // Values are views of the caller's words ("true" and absent
        // optional values aside).
        if (value->Len() != 0 && std::string(s.value) != "true") {
            EXPECT_TRUE(words.Holds(*value)) << s.value;
        }
    }
    // Each count now equals the number expected for its pair, one past the last valid n: after two
    // T options, ValueOf with n = 2 must give null.
    for (const auto& [key, n] : seen) {
        EXPECT_EQ(parser.ValueOf(key.first, key.second, n), nullptr);
    }
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(position, c.position);
    // Converted to strings, so that the comparison is by text and not by pointer.
    const std::vector<std::string> expected(c.messages.begin(), c.messages.end());
    EXPECT_EQ(MessageTexts(e), expected);
    EXPECT_EQ(e.GetSeverity(), c.severity);
}

// Runs the table. Words, parser and error are new for each run, so no case sees the options or
// messages of another.
TEST(FlagParser, Cases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        const MessageDef& usage = c.usage != nullptr ? *c.usage : kUsage;
        // A copy, because the table is const and the parser needs a list that ends with 0. An
        // empty list becomes just the 0.
        std::vector<int> allowed = c.allowed;
        allowed.push_back(0);
        {
            Words words(c.words);
            FlagParser parser;
            ErrorInfo e;
            int argc = static_cast<int>(c.words.size());
            StrPtr* argv = words.views.data();
            parser.Parse(argc, argv, c.flags, allowed.data(), c.mode, usage, &e);
            // Null means ArgsDefaultOne took effect; no difference can be taken from it, so it is
            // shown as -1.
            const int position = argv == nullptr ? -1 : static_cast<int>(argv - words.views.data());
            ExpectOutcome(c, words, parser, e, argc, position);
        }
        // The char** form has no parameter for long-option codes. Cases that name a long option
        // but allow none still run: "--force" must fail and "--explain" must work in both forms.
        if (c.allowed.empty()) {
            // The form over C strings behaves the same.
            SCOPED_TRACE("char** form");
            Words words(c.words);
            FlagParser parser;
            ErrorInfo e;
            int argc = static_cast<int>(c.words.size());
            char** argv = words.pointers.data();
            parser.Parse(argc, argv, c.flags, c.mode, usage, &e);
            const int position =
                argv == nullptr ? -1 : static_cast<int>(argv - words.pointers.data());
            ExpectOutcome(c, words, parser, e, argc, position);
        }
    }
}

// The parentheses matter: they ask for n copies of word. The copies share one pointer, but Words
// gives each its own string.
std::vector<const char*> Repeat(const char* word, int n) {
    return std::vector<const char*>(static_cast<size_t>(n), word);
}

TEST(FlagParser, SecondParseAppends) {
    // Both sets of words stay in scope to the end, since a value from the first parse is read
    // after the second.
    Words first({"-a", "x", "cmd"});
    Words second({"-ay", "-b", "cmd"});
    FlagParser parser;
    ErrorInfo e;
    int argc = 3;
    StrPtr* argv = first.views.data();
    parser.Parse(argc, argv, "a:", nullptr, kAny, kUsage, &e);
    argc = 3;
    argv = second.views.data();
    // Starts from a new position with another flag string, yet stores behind the first call: a=x,
    // then a=y and b.
    parser.Parse(argc, argv, "a:b", nullptr, kAny, kUsage, &e);
    EXPECT_EQ(parser.Count(), 3);
    // STREQ reads up to the terminator, which fits because each value here runs to the end of its
    // text.
    EXPECT_STREQ(parser.ValueOf('a', 0, 0)->Chars(), "x");
    EXPECT_STREQ(parser.ValueOf('a', 0, 1)->Chars(), "y");
    EXPECT_STREQ(parser.ValueOf('b')->Chars(), "true");
    EXPECT_EQ(argc, 1);
    // Each call leaves only cmd, a count that kAny accepts, so neither adds a message.
    EXPECT_TRUE(e.IsEmpty());
}

// The arrays hold 256 options over the parser's whole life.
TEST(FlagParser, LimitCountsAcrossCalls) {
    FlagParser parser;
    // Each "-a" is a plain flag, so 200 words fill 200 of the 256 slots.
    Words first(Repeat("-a", 200));
    int argc = 200;
    StrPtr* argv = first.views.data();
    ErrorInfo e;
    parser.Parse(argc, argv, "a", nullptr, kAny, kUsage, &e);
    ASSERT_EQ(parser.Count(), 200);
    ASSERT_TRUE(e.IsEmpty());

    // The 57th option of the second call is the 257th in all; the limit
    // falls inside a combined word.
    std::vector<const char*> texts = Repeat("-a", 54);
    // 200 + 54 makes 254, so the first two letters of "-aaa" take the last slots and the third
    // meets the limit.
    texts.push_back("-aaa");
    texts.push_back("cmd");
    Words second(texts);
    argc = static_cast<int>(texts.size());
    argv = second.views.data();
    parser.Parse(argc, argv, "a", nullptr, kAny, kUsage, &e);
    EXPECT_EQ(parser.Count(), FlagParser::kMaxOptions);
    // The failed word is not consumed although two of its letters were stored, so argv stands at
    // index 54 with "-aaa" and cmd still to come.
    EXPECT_EQ(argv - second.views.data(), 54);
    EXPECT_EQ(argc, 2);
    // No usage line follows this one.
    EXPECT_EQ(MessageTexts(e), std::vector<std::string>{"Too many options on command!"});
    EXPECT_EQ(e.GetSeverity(), SeverityFatal);

    // Long options meet the same limit; a parse without options still
    // succeeds.
    static const int kYes[] = {1167, 0};
    Words third({"--yes"});
    argc = 1;
    argv = third.views.data();
    // A new error, because e still holds the failure above.
    ErrorInfo e2;
    // The name is found in the table and turned away only by the full arrays, before its word is
    // consumed, so argc stays 1.
    parser.Parse(argc, argv, "", kYes, kAny, kUsage, &e2);
    EXPECT_EQ(MessageTexts(e2), std::vector<std::string>{"Too many options on command!"});
    EXPECT_EQ(argc, 1);
    // The limit is tested only where an option is about to be stored, so a plain word still parses
    // on a full parser.
    Words fourth({"cmd"});
    argc = 1;
    argv = fourth.views.data();
    ErrorInfo e3;
    parser.Parse(argc, argv, "a", nullptr, ArgsOne, kUsage, &e3);
    EXPECT_TRUE(e3.IsEmpty());
    EXPECT_EQ(parser.Count(), FlagParser::kMaxOptions);
}

// Runs explain mode and a normal option through one parser in two calls. The words are split by
// count: the first call sees only "--explain", and the second goes on from where argv was left.
TEST(FlagParser, ExplainIsLocalToOneCall) {
    static const int kYes[] = {1167, 0};
    Words words({"--explain", "--yes"});
    FlagParser parser;
    ErrorInfo e;
    // Hides "--yes", so the first call ends with the general explanation: the usage line and the
    // help of the one allowed code, two messages.
    int argc = 1;
    StrPtr* argv = words.views.data();
    parser.Parse(argc, argv, "", kYes, kAny, kInfoUsage, &e);
    EXPECT_EQ(e.MessageCount(), 2);
    ErrorInfo e2;
    // argv already points at "--yes"; setting the count brings it into view.
    argc = 1;
    parser.Parse(argc, argv, "", kYes, kAny, kInfoUsage, &e2);
    EXPECT_TRUE(e2.IsEmpty());
    // Stored rather than explained, and under the short letter from its table row.
    ASSERT_NE(parser.ValueOf('y'), nullptr);
    EXPECT_EQ(argc, 0);
}

TEST(FlagParser, CharFormAdvancesThePointerAndKeepsTheText) {
    // Writable arrays, because the char** form takes pointers to non-const text.
    char w0[] = "-c";
    char w1[] = "ws";
    char w2[] = "cmd";
    char* argvStore[] = {w0, w1, w2, nullptr};
    FlagParser parser;
    ErrorInfo e;
    int argc = 3;
    char** argv = argvStore;
    parser.Parse(argc, argv, "c:f", kAny, kUsage, &e);
    // Two words went to -c and its value, so cmd is next.
    EXPECT_EQ(argv, argvStore + 2);
    EXPECT_EQ(argc, 1);
    // The value is a view of the caller's text, not of a temporary copy.
    ASSERT_NE(parser.ValueOf('c'), nullptr);
    // On char pointers EXPECT_EQ compares addresses, so a copy with equal text would fail here.
    EXPECT_EQ(parser.ValueOf('c')->Chars(), w1);
    EXPECT_EQ(parser.ValueOf('c')->Len(), 2);

    // Everything consumed with ArgsDefaultOne: one argument, null pointer;
    // the count says how far the words went.
    FlagParser defaults;
    // Leaves cmd out of the count, so "-c ws" uses up all there is.
    argc = 2;
    argv = argvStore;
    defaults.Parse(argc, argv, "c:", ArgsDefaultOne, kUsage, &e);
    EXPECT_EQ(argv, nullptr);
    EXPECT_EQ(argc, 1);

    // Nothing to parse: the pointer stays.
    FlagParser none;
    argc = 0;
    // Points at the null entry, which a count of 0 keeps from being read.
    argv = argvStore + 3;
    ErrorInfo e2;
    none.Parse(argc, argv, "c:", kAny, kUsage, &e2);
    // With nothing given, the position inside the parser is still non-null, so the result is not
    // mistaken for that of ArgsDefaultOne.
    EXPECT_EQ(argv, argvStore + 3);
    EXPECT_EQ(argc, 0);
    EXPECT_TRUE(e2.IsEmpty());
}

// The front end runs three scans on one parser: A over a private copy of the
// position, B ("Vh?", mode 1) and C from the main position; the values it
// reads are the first stored for each letter.
struct FrontEndScans {
    // Runs the scans in order on one parser and one error. A scan fails at the first option its
    // flag string does not know, which these tests expect: the messages gather in e and are not
    // checked. Values are stored in order, so index 0 of a letter comes from scan A whenever A
    // reached it.
    explicit FrontEndScans(std::vector<const char*> texts) : words(std::move(texts)) {
        // Copies of the count and pointer, so that scan A leaves the main position at the first
        // word.
        int count = static_cast<int>(words.texts.size());
        char** at = words.pointers.data();
        parser.Parse(count, at, kGlobal, kAny, kUsage, &e);  // scan A
        main = words.pointers.data();
        mainCount = static_cast<int>(words.texts.size());
        parser.Parse(mainCount, main, "Vh?", ArgsOne, kUsage, &e);  // scan B
        // A flag is seen only if it stands before the first word at which scan B stops.
        helpWanted = parser.ValueOf('h') != nullptr || parser.ValueOf('?') != nullptr;
        versionWanted = parser.ValueOf('V') != nullptr;
        // Goes on from where scan B stopped, and so stores again the options that scan A had
        // already found.
        parser.Parse(mainCount, main, kGlobal, kAny, kUsage, &e);  // scan C
    }

    int MainIndex() const { return static_cast<int>(main - words.pointers.data()); }

    // Declared before the parser, so it is built first and destroyed after it; the parser's values
    // point into it.
    Words words;
    FlagParser parser;
    ErrorInfo e;
    char** main = nullptr;
    int mainCount = 0;
    bool helpWanted = false;
    bool versionWanted = false;
};

TEST(FlagParser, FrontEndScans) {
    {
        // Scan A stores C and stops at -V. Scan B stops at -C, so V is never stored. Scan C takes
        // the first two words and also stops at -V.
        FrontEndScans run({"-C", "utf8", "-V"});
        EXPECT_FALSE(run.versionWanted);
        EXPECT_EQ(run.MainIndex(), 2);  // -V becomes the command word
        EXPECT_EQ(run.mainCount, 1);
        // Compared by address: the first C value must be the second word itself.
        EXPECT_EQ(run.parser.ValueOf('C', 0, 0)->Chars(), run.words.pointers[1]);
    }
    {
        // Scan A stops at once, because -h is not in its flag string; scan B takes -h and stops at
        // -p.
        FrontEndScans run({"-h", "-p", "x"});
        EXPECT_TRUE(run.helpWanted);
    }
    {
        // Here -h comes after -p, where scan B has already stopped, and scan C does not know the
        // letter, so the main position rests on it.
        FrontEndScans run({"-p", "x", "-h"});
        EXPECT_FALSE(run.helpWanted);
        EXPECT_EQ(run.MainIndex(), 2);
    }
    {
        // Three options with a value each use six of the nine words, and the scans stop at submit.
        // The second -c comes after that word and is left alone.
        FrontEndScans run({"-p", "srv:1666", "-u", "bob", "-c", "ws", "submit", "-c", "12"});
        EXPECT_EQ(run.MainIndex(), 6);
        EXPECT_EQ(run.mainCount, 3);
        EXPECT_STREQ(run.parser.ValueOf('p', 0, 0)->Chars(), "srv:1666");
        EXPECT_STREQ(run.parser.ValueOf('c', 0, 0)->Chars(), "ws");
        EXPECT_EQ(run.parser.ValueOf('Q', 0, 0), nullptr);
        // Scans A and C both stored the three flags.
        EXPECT_EQ(run.parser.Count(), 6);
        // The command options get a fresh parser.
        FlagParser command;
        ErrorInfo e;
        // Skips the command word, which would end the options at once.
        char** at = run.main + 1;
        int left = run.mainCount - 1;
        command.Parse(left, at, "c:f", kAny, kUsage, &e);
        // The fresh parser has 12 as its first c, where the shared one has ws.
        EXPECT_STREQ(command.ValueOf('c')->Chars(), "12");
        EXPECT_EQ(command.ValueOf('f'), nullptr);
        EXPECT_EQ(left, 0);
    }
    {
        // Scan B stores V and moves past the only word. Its ArgsOne check then fails, but the
        // position has already moved, so mainCount is 0.
        FrontEndScans run({"-V"});
        EXPECT_TRUE(run.versionWanted);
        EXPECT_EQ(run.mainCount, 0);
    }
}

TEST(FlagParser, NullErrorAndNullFlagString) {
    Words words({"-x", "cmd"});
    FlagParser parser;
    int argc = 2;
    StrPtr* argv = words.views.data();
    // A null flag string counts as empty, so -x is an unknown letter and stays in place. With no
    // error passed, the messages go to one local to Parse.
    parser.Parse(argc, argv, nullptr, nullptr, kAny, kUsage, nullptr);
    EXPECT_EQ(argc, 2);
    EXPECT_EQ(parser.Count(), 0);
}

}  // namespace
