/*
 * Drives ErrorInfo through its public interface: messages go in with SetMessage and AddArg, or
 * arrive from a dictionary, and the text rendered by Format is compared with the expected string.
 * Formatted and Text turn the output buffer into a std::string for this. The message constants are
 * shared but never change, and each test builds its own errors, so the order of the tests does not
 * matter. The last two tests destroy the source of the texts before formatting, to show who owns
 * them.
 */
#include "support/errors/error_info.h"

#include <string>

#include <gtest/gtest.h>
#include "support/dicts/str_buf_dict.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

namespace {

// Messages for the tests, with codes laid out like catalog entries:
// severity, argument count, generic class, subsystem 1, sub-code.
constexpr MessageDef kInfoA{0x10010401, "info %a%"};
// The top four bits give severity 2, the next four the two arguments, and 0x04 the generic class;
// the low half 0x0402 is 1 * 1024 + 2, so subsystem 1 and sub-code 2.
constexpr MessageDef kWarnB{0x22040402, "warn %b% and %c%"};
constexpr MessageDef kErrC{0x31210403, "error %c%"};
constexpr MessageDef kFatal{0x41210409, "Required parameter '%arg%' not set!"};
// Text between %' and '% is printed literally, %% prints one percent sign, and the variable with !
// takes an argument without showing it.
constexpr MessageDef kQuoted{0x31210404, "%'%skip%'% 100%% %first% %!ignored% %second%"};

std::string Text(const StrBuf& b) {
    return std::string(b.Chars(), b.Len());
}

std::string Formatted(const ErrorInfo& e, int options = 0, int index = -1) {
    StrBuf out;
    e.Format(index, out, options);
    return Text(out);
}

TEST(ErrorInfoTest, EmptyUntilTheFirstMessage) {
    ErrorInfo e;
    EXPECT_FALSE(e.Failed());
    EXPECT_EQ(e.MessageCount(), 0);
    EXPECT_EQ(e.MessageAt(0), nullptr);
    EXPECT_EQ(e.Matches(kErrC), 0);
    EXPECT_EQ(Formatted(e), "");
    e.AddArg("ignored");  // no message: nothing happens
}

TEST(ErrorInfoTest, SeverityAndGenericClass) {
    ErrorInfo e;
    e.SetMessage(kWarnB);
    EXPECT_TRUE(e.Failed());
    EXPECT_EQ(e.GetSeverity(), 2);
    EXPECT_EQ(e.GetGeneric(), 4);
    e.SetMessage(kInfoA);  // lower: keeps severity and generic class
    EXPECT_EQ(e.GetSeverity(), 2);
    EXPECT_EQ(e.GetGeneric(), 4);
    e.SetMessage(MessageDef{0x22210405, "another warning"});  // equal: newer generic class
    EXPECT_EQ(e.GetGeneric(), 0x21);
    e.SetMessage(kFatal);
    EXPECT_EQ(e.GetSeverity(), 4);
    EXPECT_EQ(e.MessageCount(), 4);

    e.MakeEmpty();
    EXPECT_FALSE(e.Failed());
    e.SetMessage(kInfoA);  // starts afresh
    EXPECT_EQ(e.MessageCount(), 1);
    EXPECT_EQ(e.GetSeverity(), 1);
    EXPECT_FALSE(e.Failed());

    // A severity-0 message leaves the error empty; the next one clears it.
    ErrorInfo quiet;
    quiet.SetMessage(MessageDef{0, "q7vc help for usage."});
    EXPECT_EQ(quiet.GetSeverity(), 0);
    quiet.SetMessage(kErrC);
    EXPECT_EQ(quiet.MessageCount(), 1);
}

TEST(ErrorInfoTest, TwentyFirstMessageReplacesTheTwentieth) {
    ErrorInfo e;
    for (int i = 0; i < 25; ++i) {
        e.SetMessage(MessageDef{0x31210400u + static_cast<uint32_t>(i), "m"});
    }
    // Messages 0 to 19 fill the list; 20 to 24 then overwrite index 19 in turn, so it ends with
    // sub-code 24 while index 18 still holds 18.
    EXPECT_EQ(e.MessageCount(), 20);
    EXPECT_EQ(e.MessageAt(19)->SubCode(), 24);
    EXPECT_EQ(e.MessageAt(18)->SubCode(), 18);
    EXPECT_EQ(e.MessageAt(20), nullptr);
}

TEST(ErrorInfoTest, ArgumentsFillVariablesInOrder) {
    ErrorInfo e;
    e.SetMessage(kQuoted).AddArg("one").AddArg("dropped").AddArg(int64_t{-42}).AddArg("extra");
    // "one" fills %first%, "dropped" goes to %!ignored% and leaves only the two spaces around it,
    // -42 fills %second%, and "extra" finds no variable left.
    EXPECT_EQ(Formatted(e), "%skip% 100% one  -42");
    StrDict* args = e.Args();
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->GetVar("!ignored"), nullptr);

    // A name used by two messages keeps the first value.
    ErrorInfo shared;
    shared.SetMessage(kErrC).AddArg("first");
    // "second" is still spent on %c%, but the dictionary already holds c from the first message,
    // so both lines show "first".
    shared.SetMessage(kWarnB).AddArg("b").AddArg("second");
    EXPECT_EQ(Formatted(shared), "warn b and first\nerror first");
}

TEST(ErrorInfoTest, FormatOptionsAndOrder) {
    ErrorInfo e;
    e.SetMessage(MessageDef{0x31210401, "A"});
    e.SetMessage(MessageDef{0x31210402, "B"});
    e.SetMessage(MessageDef{0x31210c03, "C"});
    EXPECT_EQ(Formatted(e, 0), "C\nB\nA");
    EXPECT_EQ(Formatted(e, FmtIndent | FmtTrailingNewline), "\tC\n\tB\n\tA\n");
    // The number is the low 16 bits of the code in decimal: 0x0c03 is 3 * 1024 + 3 = 3075.
    EXPECT_EQ(Formatted(e, FmtWithCode), "3075:C\n1026:B\n1025:A");
    EXPECT_EQ(Formatted(e, FmtTrailingNewline, 2), "B");  // one selected message: no newline
    EXPECT_EQ(Formatted(e, 0, 4), "");

    // An override text for message 1 (0-based) from the arguments.
    e.Args()->SetVar("lfmt1", "override %x%");
    e.Args()->SetVar("x", "X");
    EXPECT_EQ(Formatted(e), "C\noverride X\nA");
    EXPECT_EQ(Formatted(e, FmtNoOverride), "C\nB\nA");

    // Errors replace what the buffer held; information is appended.
    StrBuf out;
    out.AppendText("before ");
    e.Format(out, 0);
    // With start position 0, rfind can match only at the beginning, so npos means that the old
    // text no longer leads the buffer.
    EXPECT_EQ(Text(out).rfind("before", 0), std::string::npos);
    ErrorInfo info;
    info.SetMessage(kInfoA).AddArg("1");
    out.Reset();
    out.AppendText("before ");
    info.Format(out, 0);
    EXPECT_EQ(Text(out), "before info 1");
}

TEST(ErrorInfoTest, MatchesSubsystemAndSubCodeOnly) {
    ErrorInfo e;
    e.SetMessage(kErrC);
    EXPECT_EQ(e.Matches(MessageDef{0x00000403, ""}), 1);  // other severity, class, count
    EXPECT_EQ(e.Matches(MessageDef{0x31210404, ""}), 0);  // other sub-code
    EXPECT_EQ(e.Matches(MessageDef{0x31210803, ""}), 0);  // other subsystem
    e.SetMessage(kFatal);                                 // only the first message counts
    EXPECT_EQ(e.Matches(kFatal), 0);
    e.MakeEmpty();
    // MakeEmpty resets only the severity, so the stored first message still equals kErrC; the
    // check for an empty error is what gives 0 here.
    EXPECT_EQ(e.Matches(kErrC), 0);
}

TEST(ErrorInfoTest, CopiesAreIndependent) {
    ErrorInfo e;
    e.SetMessage(kWarnB).AddArg("b");
    ErrorInfo copy(e);
    e.AddArg("c-only-in-original");
    // The copy was made while %c% had no value, and an unset variable renders as nothing.
    EXPECT_EQ(Formatted(copy), "warn b and ");
    ErrorInfo assigned;
    assigned.SetMessage(kInfoA);
    assigned = e;
    EXPECT_EQ(Formatted(assigned), "warn b and c-only-in-original");
    assigned = assigned;  // self-assignment keeps it
    EXPECT_EQ(Formatted(assigned), "warn b and c-only-in-original");
    ErrorInfo moved(std::move(assigned));
    EXPECT_EQ(Formatted(moved), "warn b and c-only-in-original");
    EXPECT_FALSE(assigned.Failed());

    // The copy continues the cursor: the next argument fills %c%.
    ErrorInfo half;
    half.SetMessage(kWarnB).AddArg("b");
    ErrorInfo cont(half);
    cont.AddArg("c");
    EXPECT_EQ(Formatted(cont), "warn b and c");
}

TEST(ErrorInfoTest, DetachOutlivesTheReceivedDictionary) {
    ErrorInfo e;
    {
        StrBufDict received;
        received.SetVar("code0", static_cast<int64_t>(static_cast<int32_t>(kWarnB.code)));
        received.SetVar("fmt0", "received %b% text");
        received.SetVar("b", "value");
        e.UnmarshalFromDict(received);
        EXPECT_EQ(Formatted(e), "received value text");
        // Must run while the dictionary is alive, since the format and the arguments may still
        // point into it.
        e.Detach();
    }
    // ASan would flag any pointer left into the destroyed dictionary.
    EXPECT_EQ(Formatted(e), "received value text");
    ErrorInfo copy(e);
    EXPECT_EQ(Formatted(copy), "received value text");
}

TEST(ErrorInfoTest, CopyOfForeignFormatsIsPrivate) {
    ErrorInfo copy;
    {
        StrBufDict received;
        for (int i = 0; i < 5; ++i) {
            received.SetVar(StrLiteral("code"), i, StrInt(static_cast<int32_t>(kErrC.code)));
            received.SetVar(StrLiteral("fmt"), i,
                            StrLiteral("long enough format text %c% to grow"));
        }
        received.SetVar("c", "x");
        ErrorInfo e;
        e.UnmarshalFromDict(received);
        EXPECT_EQ(e.MessageCount(), 5);
        // There is no Detach here: the assignment itself has to bring the texts over before both e
        // and the dictionary are destroyed.
        copy = e;
    }
    EXPECT_EQ(Formatted(copy, 0, 1), "long enough format text x to grow");
    // Checking the first and the last of five long formats would show a pointer gone stale while
    // later texts were being copied.
    EXPECT_EQ(Formatted(copy, 0, 5), "long enough format text x to grow");
}

}  // namespace
