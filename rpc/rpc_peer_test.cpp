// A connection against the independent python3 peer
// (rpc/testing/script_peer.py) over loopback TCP: what goes on the wire for
// the "protocol" exchange, the flush1/flush2 echo, compression switched at
// the stream points the peer decodes, and how stream faults end a dispatch.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/testing/tcp_test_support.h"
#include "rpc/rpc.h"
#include "rpc/rpc_transport.h"
#include "rpc/testing/script_peer.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::ScriptPeer;
using q7vc::testing::Text;

// What the handlers below saw; one conversation at a time.
std::vector<std::string> notes;
// Text of the last error OnError got. It is global, like notes, because handlers are plain
// functions without a context of their own.
std::string handlerFailure;

void Note(Rpc* rpc, ErrorInfo*) {
    const StrPtr* text = rpc->GetVar("text");
    // Keeps a missing "text" apart from an empty one.
    notes.push_back(text ? Text(*text) : "<none>");
}

// Like a client's: record, stop dispatching.
void OnError(Rpc* rpc, ErrorInfo* e) {
    // Formatted at once, since the dispatcher empties its error object before the next handler
    // runs.
    handlerFailure = Formatted(*e);
    rpc->Release();
}

// The "errorHandler" entry makes DispatchOnce hand failures to OnError instead of the process
// error log. The null name ends the search through the table.
const RpcDispatch kTable[] = {
    {"client-note", Note},
    {"errorHandler", OnError},
    {nullptr, nullptr},
};

// One conversation: the peer runs script while act drives our connected side, and the remaining
// fields are what must have been seen afterwards.
struct Scenario {
    const char* name;
    const char* script;
    void (*act)(Rpc& rpc);
    // Compared as a whole and in order, so an extra or missing message fails the test.
    std::vector<std::string> wire;   // what the peer received
    std::vector<std::string> notes;  // what our handler saw
    // Searched for as a part of the error text; a nonempty one also requires the connection to be
    // dropped.
    const char* receiveError;        // "" for none
    // Compared with the full text, so "" requires that OnError recorded nothing.
    const char* handlerError;
};

// The service's block, then the connection's variables, then the buffer
// sizes.
const char kFullProtocol[] = "protocol cmpfile= client=84 host=h port=p sndbuf=<n> rcvbuf=<n>";
// For scenarios that set no variables on the connection itself.
const char kProtocol[] = "protocol cmpfile= client=84 sndbuf=<n> rcvbuf=<n>";
// For a service without protocol variables.
const char kPlainProtocol[] = "protocol sndbuf=<n> rcvbuf=<n>";

// Gives the member call the signature of Scenario::act, for scenarios that do nothing else.
void DispatchUntilReleased(Rpc& rpc) {
    rpc.Dispatch(Rpc::DispatchUntilReleased);
}

const Scenario kScenarios[] = {
    {"ProtocolGoesFirstOnce",
     "listen",
     [](Rpc& rpc) {
         rpc.SetProtocolVariable("host", "old");
         // Replaces the value set before: the peer must see host=h and no "old".
         rpc.SetProtocolVariable("host", "h");
         rpc.SetProtocolVariable("port", "p");
         // A null value must leave the variable out of the message altogether.
         rpc.SetProtocolVariable("ignored", nullptr);
         // Goes with the next Invoke only, so "user-again" arrives without x.
         rpc.SetVar("x", "1");
         rpc.Invoke("user-discover");
         rpc.Invoke("user-again");
     },
     {kFullProtocol, "user-discover x=1", "user-again"},
     {},
     "",
     ""},
    {"ProtocolInvokedFirstIsSentOnce",
     "listen",
     [](Rpc& rpc) {
         // An explicit "protocol" takes the place of the automatic one: it arrives without the
         // usual variables, and none is put in front of "user-x".
         rpc.Invoke("protocol");
         rpc.Invoke("user-x");
     },
     {"protocol", "user-x"},
     {},
     "",
     ""},
    {"Flush1IsAnsweredByOneFlush2",
     "flush1",
     DispatchUntilReleased,
     {kProtocol, "flush2 himark=2000 fseq=1234 extra=e rseq=99"},
     {},
     "",
     ""},
    {"UnsolicitedFlush2WrapsTheCounters",
     "flush2_unsolicited",
     [](Rpc& rpc) {
         // The wrapped value is 0x6bc75e2d630fffff. Its low 32 bits are 1661992959, so the negated
         // count expected below is -1661992959.
         rpc.Dispatch(Rpc::DispatchUntilReleased);
         // 99999999999999999999 wraps to 7766279631452241919 in 64 bits.
         EXPECT_EQ(rpc.Unacknowledged(), static_cast<int32_t>(-7766279631452241919LL));
         EXPECT_EQ(rpc.DuplexReceive(), INT32_MIN);
         rpc.Invoke("user-x");  // duplex accounting now; must not wait
     },
     {kProtocol, "user-x"},
     {},
     "",
     ""},
    {"UnknownFunctionReachesTheErrorHandler",
     "unknown",
     DispatchUntilReleased,
     {},
     {},
     "",
     "Internal function 'no-such-function' unregistered!"},
    {"EndOfStreamBetweenMessages",
     "eof",
     DispatchUntilReleased,
     {},
     {"one"},
     "Partner exited unexpectedly.",
     ""},
    {"ThreeGoodMessagesThenABadHeaderInOneWrite",
     "three_then_bad_header",
     DispatchUntilReleased,
     {},
     {"1", "2", "3"},
     "RpcTransport: partner is not a Kestova client/server.",
     ""},
    {"CompressionStartsAtTheSwitchPoints",
     "compress",
     [](Rpc& rpc) {
         // Runs the peer's "compress1": our "compress2" still goes out plain, and everything sent
         // after it is compressed, shown by "z" in the transcript.
         rpc.Dispatch(Rpc::DispatchUntilReleased);
         rpc.Invoke("user-a");
         ErrorInfo re, se;
         // Pushes "user-a" out before the next Dispatch waits for the answer to it.
         rpc.Transport()->FlushOutput(&re, &se);
         rpc.Dispatch(Rpc::DispatchUntilReleased);  // the peer's answer to user-a
         rpc.Invoke("user-b");
     },
     {kProtocol, "compress2", "z user-a", "z user-b", "z sync end"},
     {"zipped"},
     "",
     ""},
    {"CorruptCompressedStream",
     "corrupt_stream",
     DispatchUntilReleased,
     {kProtocol, "compress2"},
     {},
     "Inflate failed!",
     ""},
    {"CompressedStreamThatEnds",
     "ended_stream",
     DispatchUntilReleased,
     {kProtocol, "compress2"},
     {},
     "Inflate failed!",
     ""},
};

// Found by googletest through the argument's namespace; without it a failure would print the bytes
// of the struct.
void PrintTo(const Scenario& s, std::ostream* out) {
    *out << s.name;
}

class RpcPeerTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(RpcPeerTest, Conversation) {
    const Scenario& s = GetParam();
    // Every wait has an end, so a fault fails the test instead of hanging.
    ScopedTunables tunables("net.maxwait=30");
    // The globals outlive a test, so what an earlier scenario left must go first.
    notes.clear();
    handlerFailure.clear();

    ScriptPeer peer;
    ASSERT_TRUE(peer.Start(s.script));
    RpcService service;
    service.AddTable(kTable);
    // An empty value is still sent, as "cmpfile=" in the expected protocol lines.
    service.AddProtocolVariable("cmpfile", "");
    service.AddProtocolVariable("client", "84");
    ErrorInfo e;
    // The port is known only once the peer has started, so the endpoint is set after Start and
    // before Connect.
    service.SetEndpoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    {
        // The inner scope ends the connection before peer.Wait, so a peer that reads up to the end
        // of the stream can finish.
        Rpc rpc(&service);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        s.act(rpc);
        const std::string received = Formatted(rpc.ReceiveError());
        if (*s.receiveError) {
            EXPECT_NE(received.find(s.receiveError), std::string::npos) << received;
            EXPECT_TRUE(rpc.IsDropped());
        } else {
            EXPECT_FALSE(rpc.ReceiveError().Failed()) << received;
        }
        // Holds for the receive faults too: a broken input stream must not show up as a send
        // error.
        EXPECT_FALSE(rpc.SendError().Failed()) << Formatted(rpc.SendError());
        rpc.Disconnect();
    }
    // The transcript is compared only after the peer has ended with status 0.
    ASSERT_EQ(peer.Wait(30000), 0);
    EXPECT_EQ(peer.Transcript(), s.wire);
    EXPECT_EQ(notes, s.notes);
    EXPECT_EQ(handlerFailure, s.handlerError);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RpcPeerTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             // Test names must be unique and made of letters, digits or
                             // underscores, so scenario names have to be as well.
                             return std::string(info.param.name);
                         });

// The "listen" script sends nothing back, so only the one-second limit can end this Dispatch; the
// time-out must be reported as a receive error and drop the connection.
TEST(RpcPeer, APeerThatNeverAnswersEndsTheDispatchAfterMaxwait) {
    ScopedTunables tunables("net.maxwait=1");
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start("listen"));
    RpcService service;
    ErrorInfo e;
    service.SetEndpoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e);
    {
        Rpc rpc(&service);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        rpc.Invoke("user-x");
        rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_NE(Formatted(rpc.ReceiveError())
                      .find("TCP receive exceeded maximum configured duration of 1 seconds."),
                  std::string::npos)
            << Formatted(rpc.ReceiveError());
        EXPECT_TRUE(rpc.IsDropped());
    }
    ASSERT_EQ(peer.Wait(30000), 0);
    // What was invoked before the time-out must still have reached the peer.
    EXPECT_EQ(peer.Transcript(), (std::vector<std::string>{kPlainProtocol, "user-x"}));
}

}  // namespace

namespace {

// The dispatcher's trace lines for one conversation at "rpc" level 5.
TEST(RpcPeer, DispatchTraceLines) {
    ScopedTunables tunables("net.maxwait=30");
    ScriptPeer peer;
    ASSERT_TRUE(peer.Start("flush1"));
    RpcService service;
    ErrorInfo e;
    service.SetEndpoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e);
    std::string text;
    {
        Rpc rpc(&service);
        rpc.Connect(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        TraceCaptureSink sink;
        {
            // The sink covers just the Dispatch call, so traces of connecting and disconnecting
            // stay out of the text.
            ScopedTraceSink scoped(&sink);
            SetThreadDebugLevel(DebugRpc, 5);
            rpc.Dispatch(Rpc::DispatchUntilReleased);
            SetThreadDebugLevel(DebugRpc, -1);
        }
        // Pending text is added, as the last lines may not have been flushed yet.
        text = sink.Flushed() + sink.Pending();
    }
    ASSERT_EQ(peer.Wait(30000), 0);
    // After the depth come sinceFlush_/unacknowledged_, receivedSinceFlush_/duplexReceive_ and the
    // mode; all are 0 here, before and after the flush1 exchange.
    const char* lines[] = {
        "ukn: >>> Dispatch(1) 0/0 0/0 0\n",
        "ukn: Rpc dispatch flush1\n",
        "ukn: Rpc dispatch release\n",
        "ukn: <<< Dispatch(1) 0/0 0/0 0\n",
    };
    size_t at = 0;
    for (const char* line : lines) {
        // Each search starts at the previous match, so the lines must come in this order but
        // others may lie between. A missing line leaves the position as it was, and the rest are
        // still checked.
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "in order in\n" << text;
        at = found == std::string::npos ? at : found;
    }
}

}  // namespace
