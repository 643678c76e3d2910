// The transfer forms, with fixtures written byte by byte here, independently
// of the reading code.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

namespace {

std::string Formatted(const ErrorInfo& e, int options = 0) {
    StrBuf out;
    e.Format(out, options);
    return std::string(out.Chars(), out.Len());
}

StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

// Packed form writer: little-endian 32-bit integers, length-prefixed strings.
struct Packed {
    std::string bytes;
    Packed& Int(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes += static_cast<char>((v >> (8 * i)) & 0xff);
        }
        return *this;
    }
    Packed& Str(const std::string& s) {
        Int(static_cast<uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    Packed& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};

// Printf form writer: decimal integers each ended by a NUL.
struct Printf {
    std::string bytes;
    Printf& Num(int64_t v) {
        bytes += std::to_string(v);
        bytes += '\0';
        return *this;
    }
    Printf& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};

TEST(ErrorMarshalTest, DictionaryRoundTrip) {
    ErrorInfo e;
    e.SetMessage(MessageDef{0x31210401, "first %a% %'[quoted]'%"}).AddArg("A");
    e.SetMessage(MessageDef{0xa2040402, "second %b%"}).AddArg("B");  // high bit: negative
    StrBufDict wire;
    wire.SetVar("func", "client-Message");
    wire.SetVar("codepage", "kept out");
    e.MarshalToDict(wire, false);
    EXPECT_EQ(std::string(wire.GetVar("code1")->Chars()), std::to_string(int32_t(0xa2040402)));
    EXPECT_EQ(std::string(wire.GetVar("fmt0")->Chars()), "first %a% [quoted]");

    ErrorInfo raw;
    StrBufDict rawWire;
    e.MarshalToDict(rawWire, true);
    EXPECT_EQ(std::string(rawWire.GetVar("fmt0")->Chars()), "first %a% %'[quoted]'%");
    EXPECT_EQ(rawWire.GetVar("func"), nullptr);

    ErrorInfo back;
    back.UnmarshalFromDict(wire);
    EXPECT_EQ(back.MessageCount(), 2);
    EXPECT_EQ(back.MessageAt(1)->code, 0xa2040402u);
    EXPECT_EQ(back.GetSeverity(), 0xa);  // taken from the codes, as SetMessage does
    EXPECT_EQ(Formatted(back), "second B\nfirst A [quoted]");
}

TEST(ErrorMarshalTest, UnmarshalFromDictStopsAtTheFirstGap) {
    StrBufDict wire;
    wire.SetVar("code0", "825295873");  // 0x31310401
    wire.SetVar("fmt0", "zero");
    wire.SetVar("code1", "825295874");
    wire.SetVar("fmt2", "two");
    ErrorInfo e;
    e.UnmarshalFromDict(wire);
    EXPECT_EQ(e.MessageCount(), 1);
    EXPECT_EQ(Formatted(e), "zero");
}

TEST(ErrorMarshalTest, PackedForm) {
    Packed p;
    p.Int(3).Int(33).Int(2);
    p.Int(0x31210401).Str("one %x%").Raw(std::string(1, '\0'));
    p.Int(0x31210402).Str("two %y%").Raw(std::string(1, '\0'));
    p.Str("x").Str("X").Str("y").Str("Y");
    ErrorInfo e;
    e.UnmarshalPacked(View(p.bytes));
    EXPECT_EQ(e.GetSeverity(), 3);
    EXPECT_EQ(e.GetGeneric(), 33);
    EXPECT_EQ(Formatted(e), "two Y\none X");
    e.Detach();
    p.bytes.assign(p.bytes.size(), 'Z');  // the received buffer is gone
    EXPECT_EQ(Formatted(e), "two Y\none X");
}

TEST(ErrorMarshalTest, PackedWalkOffsetContinuesTheArguments) {
    const std::string fmt = "%a% and %b%";
    for (int k : {4, static_cast<int>(fmt.size())}) {
        Packed p;
        p.Int(3).Int(0).Int(1).Int(0x31210401).Str(fmt).Raw(std::string(1, '\0'));
        p.Str("a").Str("A").Str("errorMarshall2WalkOffset").Str(std::to_string(k));
        ErrorInfo e;
        e.UnmarshalPacked(View(p.bytes));
        e.AddArg("B");
        // Offset 4 continues after %a%; an offset at the end leaves no cursor.
        EXPECT_EQ(Formatted(e), k == 4 ? "A and B" : "A and ") << k;
        EXPECT_EQ(e.Args()->GetVar("errorMarshall2WalkOffset"), nullptr);
    }
}

// Damaged packed data must neither crash, over-read nor loop.
TEST(ErrorMarshalTest, PackedFormSurvivesDamage) {
    Packed good;
    good.Int(3).Int(1).Int(1).Int(0x31210401).Str("text %v%").Raw(std::string(1, '\0'));
    good.Str("v").Str("V");
    const std::vector<std::string> inputs = {
        "",
        std::string(1, '\x03'),
        good.bytes.substr(0, 9),
        good.bytes.substr(0, 20),                     // inside the format
        good.bytes.substr(0, good.bytes.size() - 1),  // value cut
        good.bytes + "\x01",                          // 1-3 trailing bytes
        good.bytes + "\x01\x02",
        good.bytes + "\x01\x02\x03",
        Packed().Int(3).Int(0).Int(1).Int(1).Int(0x7fffffff).Raw("short").bytes,  // huge length
        Packed().Int(3).Int(0).Int(1).Int(1).Int(0xffffffff).Raw("negative").bytes,
        Packed().Int(3).Int(0).Int(0xffffffff).bytes,  // huge count
        Packed().Int(3).Int(0).Int(1).Int(1).Str("no nul after this").bytes,
        Packed().Int(0xfffffff0).Int(0).Int(1).Int(1).Str("x").Raw(std::string(1, '\0')).bytes,
    };
    for (const std::string& input : inputs) {
        ErrorInfo e;
        e.UnmarshalPacked(View(input));
        (void)Formatted(e);
        e.Detach();
        (void)Formatted(e);
    }
    // A negative severity from the peer is never success.
    ErrorInfo e;
    e.UnmarshalPacked(View(inputs.back()));
    EXPECT_TRUE(e.Failed());
    EXPECT_EQ(e.GetSeverity(), 4);
    // A format without its NUL still formats, from a private copy.
    ErrorInfo cut;
    cut.UnmarshalPacked(View(inputs[11]));
    EXPECT_EQ(Formatted(cut), "no nul after this");
}

TEST(ErrorMarshalTest, PrintfForm) {
    // Block: "Error %s in %s, 100%%\0arg1\0arg2\0" then "second\0".
    const char raw[] = "Error %s in %s, 100%%\0arg1\0arg2\0second";
    const std::string block(raw, sizeof raw);
    Printf p;
    p.Num(3).Num(38).Num(2).Num(0).Num(0).Num(0).Num(32).Num(static_cast<int64_t>(block.size()));
    p.Raw(block);
    ErrorInfo e;
    e.UnmarshalPrintf(View(p.bytes));
    EXPECT_EQ(e.MessageCount(), 2);
    EXPECT_EQ(e.GetSeverity(), 3);
    EXPECT_EQ(e.GetGeneric(), 38);
    EXPECT_EQ(e.MessageAt(0)->code, 0x30260000u);
    EXPECT_EQ(Formatted(e), "second\nError arg1 in arg2, 100%");
}

TEST(ErrorMarshalTest, PrintfFormSurvivesDamage) {
    const std::string block = std::string("Value %s and %d and %\0only\0", 27);
    const struct {
        std::string data;
        std::string expected;
    } cases[] = {
        // Too few arguments: the placeholder stays; a final "%" stays.
        {Printf().Num(3).Num(0).Num(1).Num(0).Num(0).Num(27).Raw(block).bytes,
         "Value only and %d and %"},
        // Offset outside the block: an empty message.
        {Printf().Num(3).Num(0).Num(1).Num(0).Num(500).Num(27).Raw(block).bytes, ""},
        {Printf().Num(3).Num(0).Num(1).Num(0).Num(-3).Num(27).Raw(block).bytes, ""},
        // Block length past the data: cut to the data.
        {Printf().Num(3).Num(0).Num(1).Num(0).Num(0).Num(100000).Raw("short %s").bytes, "short %s"},
        // Count above 20: all offset pairs are read, twenty messages kept.
        {[] {
             Printf p;
             p.Num(3).Num(0).Num(25);
             for (int i = 0; i < 25; ++i) {
                 p.Num(0).Num(0);
             }
             return p.Num(3).Raw(std::string("abc", 3)).bytes;
         }(),
         "abc"},
        // Truncated before the block: nothing.
        {Printf().Num(3).Num(0).Num(4).Num(0).bytes, ""},
        {"", ""},
        {std::string("3"), ""},
    };
    for (const auto& c : cases) {
        ErrorInfo e;
        e.UnmarshalPrintf(View(c.data));
        StrBuf out;
        e.Format(1, out, 0);
        EXPECT_EQ(std::string(out.Chars(), out.Len()), c.expected);
        EXPECT_LE(e.MessageCount(), 20);
    }
}

}  // namespace
