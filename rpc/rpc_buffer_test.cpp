// The message bytes against an independent python speaker of the format
// (rpc/testing/wire_peer.py): its frames go through our header check and
// parser, and the messages we build go through its decoder.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/rpc_frame.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_send_buffer.h"
#include "rpc/testing/wire_peer.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::Hex;
using q7vc::testing::Text;
using q7vc::testing::Unhex;
using q7vc::testing::View;
using q7vc::testing::WirePeerDecode;
using q7vc::testing::WirePeerFixtures;

// A rejected header and a body that fails to parse are both expected to give this text.
const char kNotPartner[] = "RpcTransport: partner is not a Kestova client/server.";

// A value as text, its NUL bytes written as "\0".
std::string Show(const StrPtr& s) {
    // Makes an embedded NUL visible, so that a value cut short at its NUL would not compare equal
    // to the whole one.
    std::string out;
    for (int32_t i = 0; i < s.Len(); ++i) {
        out += s.Chars()[i] == '\0' ? std::string("\\0") : std::string(1, s.Chars()[i]);
    }
    return out;
}

// The named variables as "name=value" in body order, blank-separated.
std::string Named(RpcRecvBuffer& buffer) {
    std::string out;
    StrPtr name;
    StrPtr value;
    // VarAt returns 0 past the last variable, which ends the loop. Positional values do not appear
    // in this walk; Positional lists them.
    for (int i = 0; buffer.VarAt(i, name, value); ++i) {
        out += (i ? " " : "") + Show(name) + "=" + Show(value);
    }
    return out;
}

// The positional values, comma-separated.
std::string Positional(const RpcRecvBuffer& buffer) {
    std::string out;
    for (int i = 0; i < buffer.ArgCount(); ++i) {
        out += (i ? "," : "") + Show(*buffer.GetArg(i));
    }
    return out;
}

// Every value lies inside the body and is followed by its 0 end byte, so it
// reads as a C string up to its first NUL.
void ExpectValuesInsideBody(RpcRecvBuffer& buffer) {
    const char* begin = buffer.Body().Chars();
    const char* end = begin + buffer.Body().Len();
    StrPtr name;
    StrPtr value;
    for (int i = 0; buffer.VarAt(i, name, value); ++i) {
        // The comparison with end is strict because the end byte behind the value must lie inside
        // the body as well.
        EXPECT_TRUE(value.Chars() >= begin && value.Chars() + value.Len() < end);
        EXPECT_EQ(value.Chars()[value.Len()], '\0');
    }
    for (int i = 0; i < buffer.ArgCount(); ++i) {
        EXPECT_EQ(buffer.GetArg(i)->Chars()[buffer.GetArg(i)->Len()], '\0');
    }
    // One past the last index has to give null rather than a stale or foreign value.
    EXPECT_EQ(buffer.GetArg(buffer.ArgCount()), nullptr);
}

// Sets the "rpc" trace level for a scope. The destructor restores it even when a failing ASSERT
// leaves the test early, so later tests see the old level.
class ScopedRpcLevel {
public:
    explicit ScopedRpcLevel(int level) : saved_(ThreadDebugLevel(DebugRpc)) {
        SetThreadDebugLevel(DebugRpc, level);
    }
    ~ScopedRpcLevel() { SetThreadDebugLevel(DebugRpc, saved_); }

private:
    int32_t saved_;
};

TEST(RpcWireFormat, FlushTwoMessageHasTheDocumentedBytes) {
    const std::string documented = Unhex(
        "1010000000"
        "66756e630006000000666c7573683200");
    // The peer's frame is compared with the literal first; with the check below, both
    // implementations are then tied to the same bytes and not merely to each other.
    ASSERT_EQ(WirePeerFixtures().at("flush2"), documented);

    RpcSendBuffer send;
    // The body comes to 16 bytes: "func" and its NUL take 5, the value length 4, "flush2" 6 and
    // the end byte 1.
    send.AddVariable("func", "flush2", 6);
    unsigned char header[RpcFrame::kHeaderSize];
    RpcFrame::EncodeHeader(static_cast<uint32_t>(send.Body().Len()), header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 5) + Text(send.Body()), documented);
}

struct ParseRow {
    const char* fixture;
    bool headerAccepted;
    const char* named;       // after parsing the body
    const char* positional;  // after parsing the body
    const char* func;        // the named lookup of "func"; null: absent
    const char* failure;     // the parse failure trace line; "": none
};

// Each fixture frame goes through the header check; an accepted header's
// body through Parse. A frame of a header alone stops at the header.
TEST(RpcWireFormat, PartnerFramesAreCheckedAndParsed) {
    // A row that fails to parse still lists what was read before the failure: "value_end_not_nul"
    // keeps func and x and breaks off at y. With "duplicate_names" both values stay in order and
    // the lookup gives the first. In "positional" the empty middle value keeps its place, so the
    // list reads "p1,,p3".
    const ParseRow rows[] = {
        {"body_11", true, "func=x", "", "x", ""},
        {"body_10", false, "", "", nullptr, ""},
        {"check_bit", false, "", "", nullptr, ""},
        {"check_bit_high", false, "", "", nullptr, ""},
        {"length_max", true, "", "", nullptr, ""},
        {"length_over_max", false, "", "", nullptr, ""},
        {"length_top_bit", false, "", "", nullptr, ""},
        {"nul_in_value", true, "func=f v=a\\0b w=\\0", "", "f", ""},
        {"duplicate_names", true, "func=first x=1 x=2 func=second", "", "first", ""},
        {"positional", true, "func=f x=y", "p1,,p3", "f", ""},
        {"value_end_not_nul", true, "func=f x=1", "", "f", "Rpc Buffer parse failure y 0!\n"},
        {"name_without_nul", true, "func=f", "", "f", "Rpc Buffer parse failure abc 6!\n"},
        {"nul_last_byte", true, "func=f", "", "f", "Rpc Buffer parse failure ab 5!\n"},
        {"nul_last_2", true, "func=f", "", "f", "Rpc Buffer parse failure ab 4!\n"},
        {"nul_last_3", true, "func=f", "", "f", "Rpc Buffer parse failure ab 3!\n"},
        {"nul_last_4", true, "func=f", "", "f", "Rpc Buffer parse failure ab 2!\n"},
        {"no_value_end", true, "func=f", "", "f", "Rpc Buffer parse failure ab 1!\n"},
        {"length_top_bit_value", true, "func=f", "", "f",
         "Rpc Buffer parse failure y 2147483647!\n"},
        {"value_length_max", true, "func=f", "", "f", "Rpc Buffer parse failure y 4294967295!\n"},
        {"value_past_end", true, "func=f", "", "f", "Rpc Buffer parse failure y 1!\n"},
        {"value_fits", true, "func=f y=zz", "", "f", ""},
    };
    const auto& fixtures = WirePeerFixtures();
    ASSERT_FALSE(fixtures.empty()) << "python3 wire peer";
    // The counts must match, so a fixture added to the peer without a row here fails the test;
    // "flush2" has its own test above.
    EXPECT_EQ(fixtures.size(), std::size(rows) + 1);  // and flush2
    const ScopedRpcLevel level(3);
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.fixture);
        ASSERT_EQ(fixtures.count(row.fixture), 1u);
        const std::string& frame = fixtures.at(row.fixture);
        // DecodeHeader is given no size, so the 5 header bytes must be known to exist before the
        // call.
        ASSERT_GE(frame.size(), 5u);
        ErrorInfo e;
        uint32_t length = 0;
        const bool accepted = RpcFrame::DecodeHeader(
            reinterpret_cast<const unsigned char*>(frame.data()), &length, &e);
        EXPECT_EQ(accepted, row.headerAccepted);
        // A rejected header ends the row: its length cannot be relied on, so the body is not
        // parsed.
        if (!accepted) {
            EXPECT_EQ(Formatted(e), kNotPartner);
            EXPECT_EQ(e.GetSeverity(), SeverityFailed);
            continue;
        }
        EXPECT_FALSE(e.Failed());
        // "length_max" is such a frame: it announces the largest allowed body without carrying it,
        // so there is nothing to parse.
        if (frame.size() == 5) {
            EXPECT_EQ(length, RpcFrame::kMaxBodyLength);
            continue;
        }
        // An ASSERT, because length decides how many bytes are copied out of frame below.
        ASSERT_EQ(length, frame.size() - 5);

        RpcRecvBuffer buffer;
        buffer.Body().AppendText(frame.data() + 5, static_cast<int32_t>(length));
        TraceCaptureSink sink;
        {
            const ScopedTraceSink scope(&sink);
            buffer.Parse(&e);
        }
        EXPECT_EQ(Named(buffer), row.named);
        EXPECT_EQ(Positional(buffer), row.positional);
        const StrPtr* func = buffer.GetVar("func");
        // Both sides turn null into "(none)", so an absent "func" compares as text without reading
        // through a null pointer.
        EXPECT_EQ(func ? Text(*func) : std::string("(none)"), row.func ? row.func : "(none)");
        ExpectValuesInsideBody(buffer);
        const std::string trace = sink.Flushed();
        // At level 3 the accepted variables are traced too, so the comparison starts at the
        // failure line. It runs to the end of the trace, which also shows that nothing is traced
        // after the failure.
        const size_t failure = trace.find("Rpc Buffer parse failure");
        if (*row.failure == '\0') {
            EXPECT_FALSE(e.Failed());
            EXPECT_EQ(failure, std::string::npos) << trace;
        } else {
            EXPECT_EQ(Formatted(e), kNotPartner);
            ASSERT_NE(failure, std::string::npos) << trace;
            EXPECT_EQ(trace.substr(failure), row.failure);
        }
    }
}

TEST(RpcWireFormat, HeaderLimitsAndTheSendLimit) {
    // Each limit is tried on both sides. The lower one, 11, is the size of func=x: 5 bytes of
    // name, 4 of length, 1 of value and 1 end byte. The upper one is 536870910, which is 2^29 - 2.
    struct Case {
        uint32_t length;
        bool received;
    } cases[] = {
        {0, false},        {10, false},        {11, true},
        {536870910, true}, {536870911, false}, {0xffffffff, false},
    };
    for (const Case& c : cases) {
        unsigned char header[RpcFrame::kHeaderSize];
        // EncodeHeader is used even for lengths that must be refused, so the refusal is shown to
        // come from DecodeHeader.
        RpcFrame::EncodeHeader(c.length, header);
        ErrorInfo e;
        uint32_t length = 0;
        EXPECT_EQ(RpcFrame::DecodeHeader(header, &length, &e), c.received) << c.length;
        // A refused header must leave length at the 0 it was given before the call.
        EXPECT_EQ(length, c.received ? c.length : 0u);
    }

    ErrorInfo e;
    // Sending stops at the same upper limit as receiving, but an oversized message of our own is
    // fatal, while a bad header from the peer is only a failure.
    EXPECT_TRUE(RpcFrame::CheckSendLength(536870910, &e));
    EXPECT_FALSE(e.Failed());
    EXPECT_FALSE(RpcFrame::CheckSendLength(536870911, &e));
    EXPECT_EQ(Formatted(e), "Rpc buffer too big to send!");
    EXPECT_EQ(e.GetSeverity(), SeverityFatal);
}

// What we build, read by the peer: every variable with its exact bytes, in
// order, and a well-formed body.
TEST(RpcWireFormat, BuiltMessagesDecodeInThePeer) {
    // 300 does not fit in one byte, so more than the lowest byte of the length field is put to
    // use.
    const std::string big(300, 'b');
    // The count of 13 is needed because a string built from the bare literal would end at its NUL.
    const std::string streamed = std::string("file\0content\n", 13) + std::string(5000, 'c');
    RpcSendBuffer send;
    send.AddVariable("func", "client-OutputInfo", 17);
    send.AddVariable(StrPtr("data", 4), "a\0b", 3);
    // An empty name makes the value positional.
    send.AddVariable("", "positional", 10);
    send.AddVariable("empty", "", 0);
    send.AddVariable("data", big.data(), static_cast<int32_t>(big.size()));
    send.OpenValue("stream");
    // The value is written in two pieces, split just before its NUL, and must arrive as one value
    // of 5013 bytes whose length was not known when it was opened.
    send.Body().AppendText(streamed.data(), 4);
    send.Body().AppendText(streamed.data() + 4, static_cast<int32_t>(streamed.size() - 4));
    // Opening again, and adding, first close the value before.
    send.OpenValue(StrPtr("none", 4));
    send.AddVariable("last", "1", 1);
    send.OpenValue("tail");
    send.Body().AppendText("xyz", 3);
    send.CloseValue();
    send.CloseValue();  // nothing open: no change
    EXPECT_FALSE(send.HasOpenValue());

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"func", "client-OutputInfo"},
        {"data", std::string("a\0b", 3)},
        {"", "positional"},
        {"empty", ""},
        {"data", big},
        {"stream", streamed},
        {"none", ""},
        {"last", "1"},
        {"tail", "xyz"},
    };
    // The peer answers with a header line and then one line per variable, name and value in hex.
    // "-" stands for an empty name or value, so an empty one cannot be mistaken for a missing one.
    std::vector<std::string> lines = {"header ok " + std::to_string(send.Body().Len())};
    for (const auto& [name, value] : expected) {
        lines.push_back((name.empty() ? "-" : Hex(name)) + " " +
                        (value.empty() ? "-" : Hex(value)));
    }
    unsigned char header[RpcFrame::kHeaderSize];
    RpcFrame::EncodeHeader(static_cast<uint32_t>(send.Body().Len()), header);
    EXPECT_EQ(WirePeerDecode(std::string(reinterpret_cast<char*>(header), 5) + Text(send.Body())),
              lines);

    // Our own parser agrees, and Clear starts a new message.
    RpcRecvBuffer recv;
    recv.Body().AppendText(send.Body());
    ErrorInfo e;
    recv.Parse(&e);
    EXPECT_FALSE(e.Failed());
    // Nine variables were built; the positional one is counted by ArgCount instead, which leaves
    // 8.
    EXPECT_EQ(recv.VarCount(), 8);
    EXPECT_EQ(Positional(recv), "positional");
    const StrPtr* stream = recv.GetVar("stream");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Text(*stream), streamed);

    // Clear must forget the open value along with the bytes. Otherwise the next AddVariable would
    // first close a value that is no longer in the body.
    send.OpenValue("open");
    send.Clear();
    EXPECT_EQ(send.Body().Len(), 0);
    EXPECT_FALSE(send.HasOpenValue());
    send.AddVariable("func", "flush2", 6);
    EXPECT_EQ(WirePeerDecode(Unhex("1010000000") + Text(send.Body())),
              (std::vector<std::string>{"header ok 16", Hex("func") + " " + Hex("flush2")}));
}

// A receive buffer reused for the next message forgets the last one.
TEST(RpcWireFormat, ReparsingReplacesTheVariables) {
    RpcRecvBuffer recv;
    ErrorInfo e;
    recv.Body().AppendText(View(WirePeerFixtures().at("positional").substr(5)));
    recv.Parse(&e);
    // Confirms that there is something to forget: three positional values, the empty one included.
    ASSERT_EQ(recv.ArgCount(), 3);
    recv.Clear();
    EXPECT_EQ(recv.VarCount(), 0);
    EXPECT_EQ(recv.ArgCount(), 0);
    // The second message has neither positional values nor an x, so anything left over from the
    // first would show in the checks below.
    recv.Body().AppendText(View(WirePeerFixtures().at("body_11").substr(5)));
    recv.Parse(&e);
    EXPECT_FALSE(e.Failed());
    EXPECT_EQ(Named(recv), "func=x");
    EXPECT_EQ(recv.ArgCount(), 0);
    EXPECT_EQ(recv.GetVar("x"), nullptr);
}

}  // namespace
