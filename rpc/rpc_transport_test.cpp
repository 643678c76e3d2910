// Messages over the buffered transport: frames of the python speaker of the
// format (rpc/testing/wire_peer.py) arrive whole however the stream is cut,
// headers no partner writes are refused before any body byte is read, a
// body that stops short is a partial read whose memory followed the bytes
// that came, and what we send decodes in the peer, in memory and over
// loopback TCP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/testing/recording_transport.h"
#include "net/testing/socket_test_transport.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_send_buffer.h"
#include "rpc/rpc_transport.h"
#include "rpc/testing/wire_peer.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "support/strings/testing/alloc_counter.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/unique_fd.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::Hex;
using q7vc::testing::Text;
using q7vc::testing::WirePeerCommand;
using q7vc::testing::WirePeerDecode;
using q7vc::testing::WirePeerFixtures;
using q7vc::testsupport::BackgroundProcess;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;
using q7vc::testsupport::UniqueFd;

// Both stages give this text: ReceiveMessage for a header it refuses and Parse for a malformed
// body, so the text alone does not tell which one failed.
const char kNotPartner[] = "RpcTransport: partner is not a Kestova client/server.";
const char kPartialRead[] = "RpcTransport: partial message read";
// What "a few MiB" means for one allocation of a receiver.
constexpr int64_t kFewMiB = 4 << 20;

// A name the peer does not offer makes at() throw std::out_of_range; after a failed python run the
// map is empty, so any name does.
const std::string& Fixture(const char* name) {
    return WirePeerFixtures().at(name);
}

// The header of a frame is five bytes; what follows is the body as ReceiveMessage appends it. A
// frame shorter than five bytes makes substr throw.
std::string Body(const std::string& frame) {
    return frame.substr(5);
}

// An RpcTransport over scripted input; the transport stays readable.
struct InMemory {
    // wire must stay declared before rpc: members are initialised in declaration order, and the
    // constructor of rpc reads the pointer.
    InMemory() : wire(new RecordingTransport), rpc(wire) {}
    RecordingTransport* wire;  // owned by rpc
    RpcTransport rpc;
};

// A message whose "data" value takes `size` bytes of varied content.
void BuildLarge(RpcSendBuffer& send, size_t size) {
    std::mt19937 gen(7);
    std::string data(size, '\0');
    for (char& c : data) {
        c = static_cast<char>(gen());
    }
    send.AddVariable("func", "client-WriteFile", 16);
    send.AddVariable("data", data.data(), static_cast<int32_t>(data.size()));
}

TEST(RpcTransport, PartnerFramesArriveWholeHoweverTheStreamIsCut) {
    const char* names[] = {"flush2",          "body_11",           "nul_in_value",
                           "duplicate_names", "value_end_not_nul", "positional"};
    std::string stream;
    for (const char* name : names) {
        stream += Fixture(name);
    }
    // One-byte pieces cut even the five-byte header apart, seven-byte pieces put borders at
    // shifting places in header and body, and the full size offers the six frames at once, so
    // bytes behind the first frame must wait for the next call.
    for (size_t piece : {size_t{1}, size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        InMemory t;
        t.wire->AddInput(stream, piece);
        RpcRecvBuffer buffer;
        for (const char* name : names) {
            ErrorInfo re;
            ErrorInfo se;
            // ReceiveMessage appends, so without this the second round would compare two bodies
            // with one.
            buffer.Clear();
            ASSERT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 1) << name << Formatted(re);
            EXPECT_EQ(Text(buffer.Body()), Body(Fixture(name))) << name;
            // The byte just past the counted length must be NUL, so that Chars() can also be read
            // as a C string.
            EXPECT_EQ(buffer.Body().Chars()[buffer.Body().Len()], '\0');
        }
        ErrorInfo re;
        ErrorInfo se;
        EXPECT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 0);
        EXPECT_TRUE(re.IsEmpty());
    }
}

TEST(RpcTransport, BodyIsAppendedToWhatTheBufferHolds) {
    InMemory t;
    t.wire->AddInput(Fixture("flush2") + Fixture("body_11"));
    RpcRecvBuffer buffer;
    ErrorInfo re;
    ErrorInfo se;
    ASSERT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 1);
    ASSERT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 1);
    EXPECT_EQ(Text(buffer.Body()), Body(Fixture("flush2")) + Body(Fixture("body_11")));
}

// The header comes as one piece and the rest as another: a refused header
// leaves the rest unread.
TEST(RpcTransport, HeadersNoPartnerWritesAreRefusedBeforeTheBody) {
    for (const char* name :
         {"check_bit", "check_bit_high", "body_10", "length_over_max", "length_top_bit"}) {
        SCOPED_TRACE(name);
        const std::string& frame = Fixture(name);
        InMemory t;
        t.wire->AddInput(frame.substr(0, 5));
        // Fixtures that consist of a header alone get 20 filler bytes, so that there is something
        // behind the header for InputLeft to find.
        t.wire->AddInput(frame.size() > 5 ? frame.substr(5) : std::string(20, 'x'));
        RpcRecvBuffer buffer;
        ErrorInfo re;
        ErrorInfo se;
        EXPECT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), -1);
        EXPECT_EQ(Formatted(re), kNotPartner);
        EXPECT_TRUE(t.wire->InputLeft());
        EXPECT_EQ(buffer.Body().Len(), 0);
    }
}

TEST(RpcTransport, StreamEndingBeforeAWholeHeaderIsNoMessage) {
    // Zero and three bytes are both less than the five of a header; a cut header counts as the end
    // of the stream, not as an error.
    for (const std::string& input : {std::string(), Fixture("flush2").substr(0, 3)}) {
        InMemory t;
        t.wire->AddInput(input);
        RpcRecvBuffer buffer;
        ErrorInfo re;
        ErrorInfo se;
        EXPECT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 0) << input.size();
        EXPECT_TRUE(re.IsEmpty());
    }
}

// A body that stops short: the buffer keeps what it held, and no single
// allocation went much beyond the bytes that came.
TEST(RpcTransport, ShortBodyIsAPartialReadAndMemoryFollowsTheBytes) {
    struct Case {
        const char* what;
        std::string input;
    } cases[] = {
        {"largest length, 100 bytes", Fixture("length_max") + std::string(100, 'x')},
        {"one byte short", Fixture("positional").substr(0, Fixture("positional").size() - 1)},
        {"header only", Fixture("body_11").substr(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InMemory t;
        t.wire->AddInput(c.input, 33);
        RpcRecvBuffer buffer;
        buffer.Body().AppendText("kept");
        ErrorInfo re;
        ErrorInfo se;
        // Reset directly before the call, or the strings built above would count towards the
        // largest allocation.
        testalloc::ResetLargestAllocation();
        EXPECT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), -1);
        EXPECT_LE(testalloc::LargestAllocation(), kFewMiB);
        EXPECT_EQ(Formatted(re), kPartialRead);
        // Built from the bare pointer, the string runs to the first NUL, so this also shows that
        // the terminator is back behind the four old bytes and no received byte follows them.
        EXPECT_EQ(std::string(buffer.Body().Chars()), "kept");
        EXPECT_EQ(buffer.Body().Len(), 4);
    }
}

TEST(RpcTransport, LargeBodiesArriveInPieces) {
    RpcSendBuffer send;
    BuildLarge(send, 3 * RpcTransport::kReceivePiece + 12345);
    InMemory sender;
    ErrorInfo re;
    ErrorInfo se;
    sender.rpc.SendMessage(send, &re, &se);
    sender.rpc.FlushOutput(&re, &se);
    ASSERT_FALSE(se.Failed()) << Formatted(se);

    InMemory t;
    t.wire->maxReceive = 65537;
    t.wire->AddInput(sender.wire->sent);
    RpcRecvBuffer buffer;
    ASSERT_EQ(t.rpc.ReceiveMessage(buffer, &re, &se), 1) << Formatted(re);
    EXPECT_TRUE(Text(buffer.Body()) == Text(send.Body()));
    buffer.Parse(&re);
    EXPECT_FALSE(re.Failed());
    ASSERT_NE(buffer.GetVar("data"), nullptr);
    EXPECT_EQ(buffer.GetVar("data")->Len(), 3 * RpcTransport::kReceivePiece + 12345);
}

// Refuses blocks above a limit, as an exhausted heap would.
class TightTransport : public RpcTransport {
public:
    explicit TightTransport(NetTransport* t) : RpcTransport(t) {}
    // 2097152 bytes. The test below needs the first request to fit and a later one not to, so this
    // value and kReceivePiece have to be changed together.
    size_t limit = 2 << 20;
    std::vector<size_t> asked;

protected:
    // The size is noted before it is judged, so a refused request is in the list too and, when the
    // receiver gives up on it, is the last entry.
    bool CanAllocate(size_t size) override {
        asked.push_back(size);
        return size <= limit;
    }
};

TEST(RpcTransport, BodyThatCannotBeAllocatedIsAReceiveError) {
    RpcSendBuffer send;
    BuildLarge(send, 3 * RpcTransport::kReceivePiece);
    InMemory sender;
    ErrorInfo re;
    ErrorInfo se;
    sender.rpc.SendMessage(send, &re, &se);
    sender.rpc.FlushOutput(&re, &se);

    auto* wire = new RecordingTransport;
    TightTransport t(wire);
    // The whole frame is there to be read, so the partial read reported below comes from the
    // refused allocation and not from missing bytes.
    wire->AddInput(sender.wire->sent);
    RpcRecvBuffer buffer;
    EXPECT_EQ(t.ReceiveMessage(buffer, &re, &se), -1);
    EXPECT_EQ(Formatted(re), kPartialRead);
    EXPECT_EQ(buffer.Body().Len(), 0);
    // Two or more requests show that the buffer grew in steps: the first was granted, and what had
    // been taken in was dropped after the refusal.
    ASSERT_GE(t.asked.size(), 2u);
    EXPECT_LE(t.asked.front(), t.limit);
    EXPECT_GT(t.asked.back(), t.limit);
}

TEST(RpcTransport, SentMessagesDecodeInThePeer) {
    InMemory t;
    ErrorInfo re;
    ErrorInfo se;
    RpcSendBuffer send;
    send.AddVariable("func", "flush2", 6);
    t.rpc.SendMessage(send, &re, &se);
    t.rpc.FlushOutput(&re, &se);
    EXPECT_EQ(t.wire->sent, Fixture("flush2"));

    // An open value is closed by the send.
    send.Clear();
    send.AddVariable("", "arg", 3);
    send.OpenValue("data");
    send.Body().AppendText("streamed\0bytes", 14);
    t.rpc.SendMessage(send, &re, &se);
    t.rpc.FlushOutput(&re, &se);
    EXPECT_FALSE(send.HasOpenValue());
    ASSERT_FALSE(se.Failed()) << Formatted(se);
    // sent still holds the first message, so two frames are decoded. The expected lengths count
    // six bytes per variable besides name and value: 4 + 6 + 6 = 16 for the first, (0 + 3 + 6) +
    // (4 + 14 + 6) = 33 for the second.
    EXPECT_EQ(WirePeerDecode(t.wire->sent),
              (std::vector<std::string>{
                  "header ok 16", Hex("func") + " " + Hex("flush2"), "header ok 33",
                  "- " + Hex("arg"), Hex("data") + " " + Hex(std::string("streamed\0bytes", 14))}));
}

// Loopback TCP with the peer as a separate process.

// A listening socket on 127.0.0.1 with a port of the system's choice.
UniqueFd ListenOnLoopback(int* port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: getsockname can report the chosen port only after bind, and it overwrites
    // address with it. On a failure the caller's port is left as it was. The backlog of 4 lets a
    // peer connect, send and exit before anyone accepts.
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return UniqueFd();
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// The next connection, or null when none came within a minute (a guard
// against a peer that failed to start, not a timing).
std::unique_ptr<RpcTransport> AcceptOne(int listener) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 60000) != 1) {
        return nullptr;
    }
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<RpcTransport>(new SocketTestTransport(fd));
}

class RpcTransportTcp : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running with no listener.
    void SetUp() override { ASSERT_TRUE(listener) << "listen on loopback"; }

    // Runs the peer with these arguments to its end, then accepts what it
    // left in the backlog.
    std::unique_ptr<RpcTransport> FromPeer(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        // The port goes behind the command word: "announce", "500000000", "100" becomes
        // "announce", port, "500000000", "100". args must not be empty.
        all.insert(all.begin() + 1, std::to_string(port));
        // Running to the end before the accept works because the kernel completes the connection
        // and keeps the bytes. It suits small inputs only: a peer writing more than the socket
        // buffers hold would block and not exit.
        const auto result = runProcess(WirePeerCommand(all));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return AcceptOne(listener.get());
    }

    // port must stay declared before listener, whose initialiser writes it; the other way round,
    // the -1 would overwrite the chosen port.
    int port = -1;
    UniqueFd listener = ListenOnLoopback(&port);
};

TEST_F(RpcTransportTcp, PeerAnnouncing500MBThenClosingCostsOnlyWhatArrived) {
    const auto rpc = FromPeer({"announce", "500000000", "100"});
    ASSERT_TRUE(rpc);
    RpcRecvBuffer buffer;
    ErrorInfo re;
    ErrorInfo se;
    testalloc::ResetLargestAllocation();
    EXPECT_EQ(rpc->ReceiveMessage(buffer, &re, &se), -1);
    // The announced 500000000 bytes are about 119 times the limit of 4194304, so reserving by the
    // header would show here.
    EXPECT_LE(testalloc::LargestAllocation(), kFewMiB);
    EXPECT_EQ(Formatted(re), kPartialRead);
    EXPECT_EQ(buffer.Body().Len(), 0);
}

TEST_F(RpcTransportTcp, PeerFramesGiveTheirResults) {
    // An empty text stands for no error. func is null in the rows where no message is received, as
    // the loop moves on before it is read.
    struct Case {
        const char* fixture;
        int received;
        const char* receiveError;
        const char* parseError;
        const char* func;
    } cases[] = {
        {"flush2", 1, "", "", "flush2"},
        {"positional", 1, "", "", "f"},
        {"value_end_not_nul", 1, "", kNotPartner, "f"},
        {"name_without_nul", 1, "", kNotPartner, "f"},
        {"check_bit", -1, kNotPartner, "", nullptr},
        {"body_10", -1, kNotPartner, "", nullptr},
        {"length_over_max", -1, kNotPartner, "", nullptr},
        {"length_max", -1, kPartialRead, "", nullptr},
        {"", 0, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The empty name is the peer that sends no byte at all; it is no fixture, and looking it
        // up would throw.
        const std::string bytes = *c.fixture ? Fixture(c.fixture) : std::string();
        const auto rpc = FromPeer({"send", Hex(bytes)});
        ASSERT_TRUE(rpc);
        RpcRecvBuffer buffer;
        ErrorInfo re;
        ErrorInfo se;
        EXPECT_EQ(rpc->ReceiveMessage(buffer, &re, &se), c.received);
        EXPECT_EQ(Formatted(re), c.receiveError);
        if (c.received != 1) {
            continue;
        }
        ErrorInfo parse;
        buffer.Parse(&parse);
        EXPECT_EQ(Formatted(parse), c.parseError);
        // Also checked where Parse failed: the variables read before the broken one stay
        // available.
        ASSERT_NE(buffer.GetVar("func"), nullptr);
        EXPECT_EQ(Text(*buffer.GetVar("func")), c.func);
        // The stream ends after the message.
        EXPECT_EQ(rpc->ReceiveMessage(buffer, &re, &se), 0);
        EXPECT_TRUE(re.IsEmpty());
    }
}

TEST_F(RpcTransportTcp, OurMessagesDecodeInThePeer) {
    TempDir dir;
    const std::string output = dir.filePath("peer.txt");
    BackgroundProcess peer;
    // In the background, since the peer has to read while this test writes; 200000 bytes and more
    // need not fit into the socket buffers.
    ASSERT_TRUE(peer.start(WirePeerCommand({"recv", std::to_string(port)}), {}, output))
        << peer.error();
    auto rpc = AcceptOne(listener.get());
    ASSERT_TRUE(rpc);
    ErrorInfo re;
    ErrorInfo se;
    RpcSendBuffer send;
    send.AddVariable("func", "flush2", 6);
    rpc->SendMessage(send, &re, &se);
    send.Clear();
    BuildLarge(send, 200000);
    rpc->SendMessage(send, &re, &se);
    rpc->FlushOutput(&re, &se);
    ASSERT_FALSE(se.Failed()) << Formatted(se);
    // Close ends the stream, and the file is read only after the peer has exited, when its lines
    // are complete.
    rpc->Close();
    ASSERT_EQ(peer.wait(60000), 0);

    RpcRecvBuffer expected;
    expected.Body().AppendText(send.Body());
    expected.Parse(&re);
    const std::vector<std::string> lines = {
        "header ok 16",
        Hex("func") + " " + Hex("flush2"),
        "header ok " + std::to_string(send.Body().Len()),
        Hex("func") + " " + Hex("client-WriteFile"),
        Hex("data") + " " + Hex(Text(*expected.GetVar("data"))),
    };
    std::ifstream in(output);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) {
        got.push_back(line);
    }
    EXPECT_EQ(got, lines);
}

}  // namespace
