// Two processes on the library: this test as the connecting side and the
// real q7d-standin program as the server, over loopback TCP. The server's
// transcript shows what arrived; the client's handlers show what came back.

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/testing/tcp_test_support.h"
#include "rpc/rpc.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "tools/testsupport/port_announcing_process.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::Text;
using q7vc::testsupport::PortAnnouncingProcess;
using q7vc::testsupport::TempDir;

// The server program with a script, serving one connection.
class Standin {
public:
    // The script goes into this object's own temporary folder, which lasts as long as the process
    // member that uses it. False means the file could not be written or the process did not start,
    // so callers stop there.
    bool Start(const std::string& script, std::vector<std::string> extra = {}) {
        if (!dir_.writeFile("script.txt", script)) {
            return false;
        }
        std::vector<std::string> argv = {
            Q7VC_BIN_DIR "/q7d-standin", "--once", "--deadline", "120", "--script",
            dir_.filePath("script.txt")};
        // The extra options go in before the port, which stays the last argument. Port 0 lets the
        // system choose a free one, so tests running side by side do not collide.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("0");
        return process_.Start(argv);
    }
    // Meaningful only after Start has returned true, since the number is the one the running
    // process announced.
    std::string Address() const { return "127.0.0.1:" + std::to_string(process_.Port()); }
    // Waits for it to end after the client went; its transcript.
    std::vector<std::string> Finish() {
        // With --once the server ends by itself when its single connection closes, so the client
        // must be gone before this call; the tests keep it in an inner block for that. The 60 s
        // here run out before the server's own 120 s deadline. EXPECT rather than ASSERT lets the
        // transcript be returned even after a bad exit.
        EXPECT_EQ(process_.Wait(60 * 1000), 0) << process_.Output();
        return process_.Lines();
    }

private:
    TempDir dir_;
    PortAnnouncingProcess process_;
};

// The connecting side with its own call-back table.
struct Client {
    // A null table means the test needs no call-backs of its own. The table and the endpoint are
    // set on the service before Connect, which uses them.
    Client(const RpcDispatch* table, const std::string& address) : rpc(&service) {
        if (table) {
            service.AddTable(table);
        }
        // A constructor cannot use ASSERT, which returns from the function, so a failed connect is
        // recorded and the test goes on.
        ErrorInfo e;
        service.SetEndpoint(address.c_str(), &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        rpc.Connect(&e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
    }
    // Declared before rpc, which holds its address: members are built in this order and destroyed
    // in reverse, so the service outlives the connection.
    RpcService service;
    Rpc rpc;
};

// Drops the lines of flow control, whose number depends on timing.
std::vector<std::string> WithoutFlushes(const std::vector<std::string>& lines) {
    // The order of the remaining lines is kept, so callers can still check sequence.
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind("recv flush", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so a long line is not
    // scanned.
    return s.rfind(prefix, 0) == 0;
}

TEST(Q7dStandin, AnswersProtocolAndReleasesACommandByDefault) {
    ScopedTunables tunables("net.maxwait=60");
    Standin standin;
    // The block for "*" also catches user-discover; its two lines become the two sends in the
    // transcript.
    ASSERT_TRUE(standin.Start("on *\nprotocol server2=49 unicode=\nrelease\n"));
    {
        // The end of this block destroys the client and closes the connection, which the server
        // records as its "end" line before it exits.
        Client client(nullptr, standin.Address());
        client.rpc.SetVar("prog", "q7vc");
        client.rpc.Invoke("user-discover");
        // Returns once the release has arrived. The script sends protocol before release, so the
        // server's level is known by then.
        client.rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_EQ(client.rpc.ServerProtocol(), 49);
        EXPECT_FALSE(client.rpc.ReceiveError().Failed()) << Formatted(client.rpc.ReceiveError());
    }
    const std::vector<std::string> lines = standin.Finish();
    // ASSERT, because the indexing below needs all six lines: accept, two received, two sent, end.
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(StartsWith(lines[0], "accept 127.0.0.1:")) << lines[0];
    // The automatic "protocol" first, with its buffer sizes in decimal.
    EXPECT_TRUE(StartsWith(lines[1], "recv protocol sndbuf=")) << lines[1];
    // The middle of this line holds buffer sizes that vary with the machine, so only its two ends
    // are checked.
    EXPECT_NE(lines[1].find(" func=protocol"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "recv user-discover prog=q7vc func=user-discover");
    EXPECT_EQ(lines[3], "send protocol");
    EXPECT_EQ(lines[4], "send release");
    EXPECT_EQ(lines[5], "end Partner exited unexpectedly.");
}

// The client's side of a prompt: answers under the name the server asked
// for ("confirm").
std::vector<std::string> clientSeen;

// Reads the prompt and the name to answer under before it sets "data" for the reply, as both
// directions use that variable name. The reply's space shows up in the server's transcript as %20.
void ClientPrompt(Rpc* rpc, ErrorInfo*) {
    clientSeen.push_back("prompt " + Text(*rpc->GetVar("data")));
    const std::string confirm = Text(*rpc->GetVar("confirm"));
    rpc->SetVar("data", "bob smith");
    rpc->Invoke(confirm.c_str());
}

void ClientMessage(Rpc* rpc, ErrorInfo*) {
    clientSeen.push_back("message " + Text(*rpc->GetVar("text")));
}

const RpcDispatch kClientCalls[] = {
    {"client-Prompt", ClientPrompt}, {"client-Message", ClientMessage}, {nullptr, nullptr}};

TEST(Q7dStandin, ScriptedCallWaitsForTheClientsAnswer) {
    ScopedTunables tunables("net.maxwait=60");
    // The handlers are plain functions without a place for test state, so they share this vector;
    // clearing it keeps an earlier run in the same process from adding entries.
    clientSeen.clear();
    Standin standin;
    // Script values are percent-encoded: %3a%20 becomes a colon and a space, so the client sees
    // "Name: ". %00 and %0A put a NUL and a line feed inside a value.
    ASSERT_TRUE(
        standin.Start("on user-login\n"
                      "client-Prompt data=Name%3a%20 confirm=dm-Answer\n"
                      "wait\n"
                      "client-Message text=%00nul%20and%0Aline\n"
                      "release\n"));
    {
        Client client(kClientCalls, standin.Address());
        client.rpc.Invoke("user-login");
        client.rpc.Dispatch(Rpc::DispatchUntilReleased);
    }
    // The explicit length carries the text past its NUL: 8 for "message ", 1 for the NUL, 7 for
    // "nul and", 1 for the line feed and 4 for "line" make 21.
    const std::string nulText("message \0nul and\nline", 21);
    EXPECT_EQ(clientSeen, (std::vector<std::string>{"prompt Name: ", nulText}));
    const std::vector<std::string> lines = standin.Finish();
    ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[2], "recv user-login func=user-login");
    EXPECT_EQ(lines[3], "send client-Prompt");
    EXPECT_EQ(lines[4], "recv dm-Answer data=bob%20smith func=dm-Answer");
    EXPECT_EQ(lines[5], "send client-Message");
    EXPECT_EQ(lines[6], "send release");
}

// Bytes that compress a little, like source text with some noise.
std::string Block(int seed, size_t size) {
    std::string block(size, ' ');
    // The multiplier spreads neighbouring seeds far apart, and unsigned arithmetic wraps, so a
    // seed gives the same bytes on every run.
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top four bits choose the kind: 12 of their 16 values give one of 13 text characters,
        // the other 4 a raw byte, which may be NUL. For seed 0 the first x is 0x41C67EA6: 4 is
        // below 12, and 0x41 is 65, where 65 % 13 = 0 picks 'a'.
        block[i] = (x >> 28) < 12 ? "abcdefgh \n;{}"[(x >> 24) % 13] : static_cast<char>(x >> 16);
    }
    return block;
}

std::string Crc(const std::string& data) {
    // Eight zero-padded lower-case hex digits, the form the transcript uses, so the strings
    // compare directly.
    char text[16];
    std::snprintf(text, sizeof text, "%08lx",
                  crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uInt>(data.size())));
    return text;
}

// 100 MiB in 1 MiB "data" values, with and without stream compression: every
// value arrives whole and in order.
TEST(Q7dStandin, TransfersOneHundredMebibytesPlainAndCompressed) {
    ScopedTunables tunables("net.maxwait=120");
    constexpr int kBlocks = 100;
    constexpr size_t kBlockSize = 1 << 20;
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        // A new server for each round, since --once serves a single connection.
        Standin standin;
        ASSERT_TRUE(standin.Start("on user-done\nrelease\n"));
        std::vector<std::string> expected;
        {
            Client client(nullptr, standin.Address());
            if (compressed) {
                // The call that announces compression goes first, then the client's sending side
                // switches over. The transcript must show it exactly once in the compressed round
                // and not at all in the plain one.
                client.rpc.Invoke("compress1");
                ErrorInfo e;
                client.rpc.Transport()->BeginSendCompression(&e);
                ASSERT_FALSE(e.Failed()) << Formatted(e);
            }
            for (int i = 0; i < kBlocks; ++i) {
                const std::string block = Block(i, kBlockSize);
                client.rpc.SetVar("seq", i);
                // Stored with an explicit length because a block may contain NUL bytes, where a C
                // string would end early.
                client.rpc.StoreVar(StrPtr("data", 4),
                                    StrPtr(block.data(), static_cast<int32_t>(block.size())));
                client.rpc.Invoke("dm-Data");
                // The transcript shows a value this large as its size and CRC, so each block is
                // checked through one short line, and comparing the whole vectors checks the order
                // too.
                expected.push_back("recv dm-Data seq=" + std::to_string(i) + " data=<" +
                                   std::to_string(kBlockSize) + " bytes crc32 " + Crc(block) +
                                   "> func=dm-Data");
            }
            // The script has a block for this call alone, so the release comes back only after the
            // server has read the blocks sent before it.
            client.rpc.Invoke("user-done");
            client.rpc.Dispatch(Rpc::DispatchUntilReleased);
            EXPECT_FALSE(client.rpc.ReceiveError().Failed())
                << Formatted(client.rpc.ReceiveError());
            EXPECT_FALSE(client.rpc.SendError().Failed()) << Formatted(client.rpc.SendError());
        }
        std::vector<std::string> lines = WithoutFlushes(standin.Finish());
        std::vector<std::string> data;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(data),
                     [](const std::string& l) { return StartsWith(l, "recv dm-Data"); });
        EXPECT_EQ(data, expected);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "recv compress1 func=compress1"),
                  compressed ? 1 : 0);
        EXPECT_EQ(lines.back(), "end Partner exited unexpectedly.");
    }
}

// A reader slower than the writer: in duplex sending the writer keeps its
// window of unacknowledged bytes instead of filling the socket buffers.
TEST(Q7dStandin, SlowReaderHoldsTheWriterToItsWindow) {
    ScopedTunables tunables("net.maxwait=120,rpc.himark=64,rpc.lowmark=16");
    constexpr int kMessages = 150;
    // 150 messages of 8 KiB make 1,228,800 bytes, many times the window, so a writer that did not
    // hold back would go far over the limit checked below.
    const std::string payload(8 * 1024, 'p');
    Standin standin;
    ASSERT_TRUE(standin.Start("on user-done\nrelease\n", {"--read-delay", "2"}));
    int32_t most = 0;
    {
        Client client(nullptr, standin.Address());
        Rpc& rpc = client.rpc;
        rpc.SetDuplexReceive(1);
        for (int i = 0; i < kMessages; ++i) {
            rpc.SetVar("seq", i);
            rpc.SetVar("data", payload.c_str());
            rpc.Invoke("dm-Data");
            // Sampled after each send, when the count has just grown, to catch the peak.
            most = std::max(most, rpc.Unacknowledged());
        }
        rpc.InvokeMessage("user-done");
        rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_FALSE(rpc.ReceiveError().Failed()) << Formatted(rpc.ReceiveError());
    }
    // The window is 64 KiB; one message and a flush may be in flight beyond it.
    EXPECT_LE(most, 64 * 1024 + 2 * 9000) << "most unacknowledged bytes";
    const std::vector<std::string> lines = WithoutFlushes(standin.Finish());
    int seen = 0;
    for (const std::string& line : lines) {
        if (StartsWith(line, "recv dm-Data")) {
            // The space after the number keeps seq=1 from matching seq=10. A lost, repeated or
            // reordered message breaks the count from there on.
            EXPECT_TRUE(StartsWith(line, "recv dm-Data seq=" + std::to_string(seen) + " ")) << line;
            ++seen;
        }
    }
    EXPECT_EQ(seen, kMessages);
}

TEST(Q7dStandin, RefusesABadCommandLineOrScript) {
    TempDir dir;
    // The faulty command is on the second line, which the expected message must name.
    ASSERT_TRUE(dir.writeFile("bad.txt", "on user-x\nsleep forever\n"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "q7d-standin: no port given\n"},
        {{"--script", dir.filePath("missing.txt"), "0"},
         "q7d-standin: cannot read " + dir.filePath("missing.txt") + "\n"},
        {{"--script", dir.filePath("bad.txt"), "0"},
         "q7d-standin: " + dir.filePath("bad.txt") +
             ": line 2: \"sleep\" takes milliseconds from 0 to 600000\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {Q7VC_BIN_DIR "/q7d-standin"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const q7vc::testsupport::ProcessResult result = q7vc::testsupport::runProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        // Only the beginning is compared, because usage text follows the message when the command
        // line itself is wrong.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    }
}

}  // namespace
