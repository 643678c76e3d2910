/*
 * Checks the two message format routines against tables of texts and expected results.
 * ExpandMessage runs through Expand, which fills a dictionary from the row's name and value pairs
 * and returns the output as a string; StripQuotedText takes no variables and is called directly.
 * The rows cover plain variables, optional sections with and without an alternative, quoted
 * sections and malformed texts, whose remainder must come out unchanged.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "support/dicts/str_buf_dict.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// Each call has its own dictionary and buffer, so no variable or text carries over from one row to
// the next.
std::string Expand(const char* fmt, const Vars& vars) {
    StrBufDict dict;
    for (const auto& [name, value] : vars) {
        dict.SetVar(name.c_str(), value.c_str());
    }
    StrBuf out;
    out.AppendText(">");  // expansion appends
    TextOps::ExpandMessage(out, fmt, dict);
    return std::string(out.Chars(), out.Len());
}

TEST(ExpandMessageTest, Table) {
    // Seven bytes longer than the 63 used for lookup: the variable is stored under the cut name
    // and must still be found by the full one.
    const std::string longName(70, 'n');
    const struct {
        std::string fmt;
        Vars vars;
        std::string expected;
    } cases[] = {
        {"Invalid option: -%option%.", {{"option", "x"}}, ">Invalid option: -x."},
        {"Missing %thing% here", {}, ">Missing  here"},
        {"100%% sure", {}, ">100% sure"},
        {"-%flag%%flag2%='%value%'", {{"flag", "a"}, {"flag2", "b"}, {"value", "v"}}, ">-ab='v'"},
        {"Unknown command.  Try '%'q7 help'%' for info.",
         {},
         ">Unknown command.  Try 'q7 help' for info."},
        {"No Translation for parameter '%arg%' value '%value%'!",
         {{"arg", "a"}, {"value", "C3"}},
         ">No Translation for parameter 'a' value 'C3'!"},
        {"Shelved change %change% [partially deleted, still contains %count% file(s).|deleted.]",
         {{"change", "5"}, {"count", "2"}},
         ">Shelved change 5 partially deleted, still contains 2 file(s)."},
        {"Shelved change %change% [partially deleted, still contains %count% file(s).|deleted.]",
         {{"change", "5"}},
         ">Shelved change 5 deleted."},
        {"Shelved change %change% [partially deleted, still contains %count% file(s).|deleted.]",
         {{"change", "5"}, {"count", ""}},
         ">Shelved change 5 deleted."},
        {"Enter OTP[ (%challenge%)]: ", {}, ">Enter OTP: "},
        {"Enter OTP[ (%challenge%)]: ", {{"challenge", "abc"}}, ">Enter OTP (abc): "},
        {"[%mergeDefault%]", {{"mergeDefault", "am"}}, ">am"},
        {"Usage: %'property [ -a -n name -v value | -d -n name | -l [ -n name ] ]'%",
         {},
         ">Usage: property [ -a -n name -v value | -d -n name | -l [ -n name ] ]"},
        {"Filepath '%path%' contains illegal characters [@%#*]",
         {{"path", "p"}},
         ">Filepath 'p' contains illegal characters [@%#*]"},
        // Quoted sections expand nothing inside.
        {"%'%var%'% and %var%", {{"var", "v"}}, ">%var% and v"},
        // A value containing markup is not expanded again.
        {"%a%", {{"a", "%b%"}, {"b", "no"}}, ">%b%"},
        // Malformed texts: the rest is copied as it is.
        {"open %'quote never closes %x%", {{"x", "1"}}, ">open %'quote never closes %x%"},
        {"value %x% then %unclosed", {{"x", "1"}}, ">value 1 then %unclosed"},
        {"a [b %x% c", {{"x", "1"}}, ">a [b %x% c"},
        {"", {}, ">"},
        {"%", {}, ">%"},
        {"trailing %%%", {}, ">trailing %%"},
        // Names are looked up by their first 63 bytes.
        {"%" + longName + "%", {{longName.substr(0, 63), "cut"}}, ">cut"},
        // Only the last "[" before the variable opens the section.
        {"[x [y %v%]", {{"v", "1"}}, ">[x y 1"},
    };
    // An example of a malformed row: in "trailing %%%" the first two signs become one "%", the
    // third has no partner and is copied, which leaves "trailing %%".
    for (const auto& c : cases) {
        EXPECT_EQ(Expand(c.fmt.c_str(), c.vars), c.expected) << c.fmt;
    }
}

// Unlike expansion, stripping leaves "%%" doubled and variables in place, so its result is still a
// format text. In "%'one'%%'two'%" the middle "%%" is the end of one quoted section and the start
// of the next, not an escaped sign.
TEST(StripQuotedTextTest, Table) {
    const struct {
        const char* fmt;
        const char* expected;
    } cases[] = {
        {"Usage: %'a [ b ]'% end", "Usage: a [ b ] end"},
        {"keep %var% and 100%%", "keep %var% and 100%%"},
        {"'%arg%' value '%value%'!", "'%arg%' value '%value%'!"},
        {"%'one'%%'two'%", "onetwo"},
        {"unterminated %'quote", "unterminated %'quote"},
        {"lone %", "lone %"},
    };
    for (const auto& c : cases) {
        // StripQuotedText appends, so every row needs an empty buffer.
        StrBuf out;
        TextOps::StripQuotedText(out, c.fmt);
        EXPECT_EQ(std::string(out.Chars(), out.Len()), c.expected) << c.fmt;
    }
}

}  // namespace
