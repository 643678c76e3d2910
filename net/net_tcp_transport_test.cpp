// The TCP transport over real loopback connections: the library's own
// listen and accept on one side, its connect or a python3 peer on the other.
// Waits that must end are bounded by small tunables ("net.maxwait" of one
// second, a shortened connect limit), never by timing the machine.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/create_end_point.h"
#include "net/net_tcp_transport.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_buf.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

using q7vc::testing::CountdownKeepAlive;
using q7vc::testing::Formatted;
using q7vc::testing::LoopbackPair;
using q7vc::testing::MakeLoopbackPair;
using q7vc::testing::ScopedTunables;
using q7vc::testing::TcpPeer;
using q7vc::testing::Text;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Captures the calling thread's trace at a level of "net" and "ssl".
class TraceCapture {
public:
    // The debug levels belong to the calling thread, so work done on another thread is not raised
    // to this level.
    explicit TraceCapture(int level) : scope_(&sink_) {
        SetThreadDebugLevel(DebugNet, level);
        SetThreadDebugLevel(DebugSsl, level);
    }
    ~TraceCapture() {
        SetThreadDebugLevel(DebugNet, -1);
        SetThreadDebugLevel(DebugSsl, -1);
    }
    // Pending text is added so that a line not yet flushed can be found as well.
    std::string Text() const { return sink_.Flushed() + sink_.Pending(); }

private:
    // Declared before scope_, which holds its address: members are destroyed in reverse, so the
    // scope ends while the sink still exists.
    TraceCaptureSink sink_;
    ScopedTraceSink scope_;
};

// Repeatable pseudo-random bytes: the same size and seed give the same string, and different seeds
// tell the two directions of a test apart.
std::string Pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps by definition. The byte comes from bits 23 to 30 because the
        // low bits of such a generator repeat quickly. Seed 1 gives 1103527590, which shifted
        // right by 23 is 131, so the first byte is 0x83.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    return bytes;
}

// A failing getsockopt gives -1, which then shows up as a mismatch against the expected value.
int IntOption(int socket, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(socket, level, name, &value, &length) == 0 ? value : -1;
}

class NetTcpTransportTest : public ::testing::Test {
protected:
    // Keeps the tunables in the fixture rather than in a local, because limits such as
    // "net.maxwait" are read again in every transfer and must last for the whole test.
    void Connect(const char* tunables = "") {
        tunables_ = std::make_unique<ScopedTunables>(tunables);
        ErrorInfo e;
        ASSERT_TRUE(MakeLoopbackPair("127.0.0.1:0", "127.0.0.1:", &pair, &e)) << Formatted(e);
    }

    // Declared before pair, so the transports are destroyed while these tunables still hold.
    std::unique_ptr<ScopedTunables> tunables_;
    LoopbackPair pair;
};

TEST_F(NetTcpTransportTest, ListenOnPortZeroTellsThePortAndAcceptsAClient) {
    // Must come before Connect, since the lines checked below are written while the pair is being
    // set up.
    TraceCapture trace(1);
    Connect();
    ASSERT_GT(pair.port, 0);
    const std::string port = std::to_string(pair.port);
    EXPECT_EQ(Text(*pair.listener->GetAddress(NetAddressPort)), "127.0.0.1:" + port);
    EXPECT_EQ(Text(*pair.listener->GetAddress(0)), "127.0.0.1");
    EXPECT_TRUE(pair.listener->IsListener());

    EXPECT_FALSE(pair.client->IsAccepted());
    EXPECT_TRUE(pair.server->IsAccepted());
    EXPECT_TRUE(pair.client->IsSocketTransport());
    EXPECT_EQ(Text(*pair.client->GetPeerAddress(NetAddressPort)), "127.0.0.1:" + port);
    EXPECT_EQ(Text(*pair.server->GetAddress(NetAddressPort)), "127.0.0.1:" + port);
    // The system picks the client's port, so the test cannot name it; it compares what the two
    // ends say about the same address.
    EXPECT_EQ(Text(*pair.server->GetPeerAddress(NetAddressPort)),
              Text(*pair.client->GetAddress(NetAddressPort)));
    EXPECT_EQ(pair.server->LocalPort(), pair.port);
    EXPECT_FALSE(pair.client->IsLocalIPv6());
    EXPECT_TRUE(pair.client->IsAlive());
    // No bytes have been sent, yet the answer is 1; the autotune test below expects 0 in the same
    // situation.
    EXPECT_EQ(pair.client->ReadyToRead(), 1);

    const std::string client = Text(*pair.client->GetAddress(NetAddressPort));
    const std::string text = trace.Text();
    // The listening lookup still carries port 0. The connecting one below carries the real port,
    // which the listener had to learn from the system first.
    EXPECT_NE(text.find("NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:0, family=2, flags=0x501)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:" + port +
                        ", family=2, flags=0x500)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("->  NetTcpEndPoint 127.0.0.1:" + port + " listening\n"), std::string::npos)
        << text;
    // The lower-case p in "NetTcpEndpoint" belongs to these two trace texts and differs from the
    // lines above, so the search must keep it.
    EXPECT_NE(text.find("<-  NetTcpEndpoint connect on "), std::string::npos) << text;
    EXPECT_NE(text.find("->  NetTcpEndpoint accept on "), std::string::npos) << text;
    // The client's and the server's line name the same two addresses in opposite order.
    EXPECT_NE(text.find("<-  NetTcpTransport " + client + " connected to 127.0.0.1:" + port + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("->  NetTcpTransport 127.0.0.1:" + port + " connected to " + client + "\n"),
              std::string::npos)
        << text;
}

TEST_F(NetTcpTransportTest, BytesGoBothWays) {
    Connect();
    ErrorInfo e;
    pair.client->SendBytes("hello", 5, &e);
    char buffer[16] = {};
    // ReceiveBytes returns after a single receive, so the exact count relies on this tiny send
    // arriving in one piece.
    ASSERT_EQ(pair.server->ReceiveBytes(buffer, sizeof buffer, &e), 5) << Formatted(e);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    pair.server->SendBytes("world!", 6, &e);
    ASSERT_EQ(pair.client->ReceiveBytes(buffer, sizeof buffer, &e), 6) << Formatted(e);
    EXPECT_EQ(std::string(buffer, 6), "world!");
    EXPECT_FALSE(e.Failed());
    // The side that sent last closes first; the other then finds it gone.
    pair.server->Close();
}

// Each side sends 8 MiB while the other sends too: one that blocked in a
// send with full buffers would never read, and neither would finish.
TEST_F(NetTcpTransportTest, BothSidesSendingAtOnceFinish) {
    // Turns a deadlock into an error: a side that makes no progress for 30 seconds stops and
    // reports instead of hanging the test.
    Connect("net.maxwait=30");
    const size_t size = 8 << 20;
    const std::string fromClient = Pattern(size, 1);
    const std::string fromServer = Pattern(size, 2);

    auto exchange = [size](NetTransport* t, const std::string* out, std::string* in,
                           std::string* failure) {
        // The ranges take mutable pointers, so the sender works on a copy and the original stays
        // for the comparison.
        std::string data = *out;
        in->assign(size, '\0');
        IoRanges ranges;
        ranges.sendBegin = &data[0];
        ranges.sendEnd = ranges.sendBegin + data.size();
        ranges.receiveBegin = &(*in)[0];
        ranges.receiveEnd = ranges.receiveBegin + in->size();
        // Separate errors let one direction go on after the other has failed, and the failure text
        // shows both.
        ErrorInfo se;
        ErrorInfo re;
        while (ranges.sendBegin < ranges.sendEnd || ranges.receiveBegin < ranges.receiveEnd) {
            // Answering 0 before both ranges are used up is a failure here, even when the cause is
            // a peer that closed early and set no error.
            if (!t->SendOrReceive(&ranges, &se, &re)) {
                *failure = "stopped: " + Formatted(se) + Formatted(re);
                return;
            }
        }
    };
    std::string atServer;
    std::string atClient;
    std::string serverFailure;
    std::string clientFailure;
    // The thread gets plain pointers to these strings, so they must outlive the join, and its
    // results are read only after it.
    std::thread server(exchange, pair.server.get(), &fromServer, &atServer, &serverFailure);
    exchange(pair.client.get(), &fromClient, &atClient, &clientFailure);
    server.join();
    EXPECT_EQ(clientFailure, "");
    EXPECT_EQ(serverFailure, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 8 MiB.
    EXPECT_TRUE(atServer == fromClient);
    EXPECT_TRUE(atClient == fromServer);
}

TEST_F(NetTcpTransportTest, APeerThatClosesGivesZeroAndNoError) {
    Connect();
    pair.server->Close();
    ErrorInfo e;
    char buffer[8];
    EXPECT_EQ(pair.client->ReceiveBytes(buffer, sizeof buffer, &e), 0);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_FALSE(pair.client->IsAlive());

    IoRanges ranges;
    ranges.receiveBegin = buffer;
    ranges.receiveEnd = buffer + sizeof buffer;
    // The end of the stream can be asked for again: the second call gives the same 0 and still
    // sets no error.
    EXPECT_EQ(pair.client->SendOrReceive(&ranges, &e, &e), 0);
    EXPECT_FALSE(e.Failed()) << Formatted(e);

    // After Close every operation answers at once.
    pair.server->SendBytes("x", 1, &e);
    EXPECT_EQ(pair.server->ReceiveBytes(buffer, 1, &e), 0);
    EXPECT_EQ(pair.server->SocketHandle(), -1);
    EXPECT_FALSE(pair.server->IsAlive());
    // With the socket gone there is no address left to ask for, and the text falls back to
    // "unknown".
    EXPECT_EQ(Text(*pair.server->GetPeerAddress(NetAddressPort)), "unknown");
}

TEST_F(NetTcpTransportTest, SendingToAClosedPeerFailsAndTheProcessLivesOn) {
    Connect();
    pair.server->Close();
    const std::string block(1 << 20, 'x');
    ErrorInfo e;
    // The first sends may succeed, because the bytes only reach the local buffer before the peer's
    // reset comes back. Up to 64 blocks of 1 MiB are tried, and the loop stops at the first
    // failure.
    for (int i = 0; i < 64 && !e.Failed(); ++i) {
        pair.client->SendBytes(block.data(), static_cast<int>(block.size()), &e);
    }
    ASSERT_TRUE(e.Failed());
    // The text uses the Windows name of the error on this platform too. Getting this far also
    // shows that no SIGPIPE ended the process.
    EXPECT_EQ(Formatted(e), "TCP send failed.\nwrite: socket: WSAECONNRESET");
}

TEST_F(NetTcpTransportTest, ASilentPeerEndsAReceiveAfterMaxwait) {
    TcpPeer peer;
    ASSERT_TRUE(peer.Start({"listen", "silent"})) << peer.Output();
    ScopedTunables tunables("net.maxwait=1");
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(
        CreateEndPoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e));
    std::unique_ptr<NetTransport> t(end->Connect(&e));
    ASSERT_TRUE(t) << Formatted(e);

    char buffer[8];
    // Started after the connect, so only the receive is measured.
    const auto start = Clock::now();
    EXPECT_EQ(t->ReceiveBytes(buffer, sizeof buffer, &e), -1);
    const double waited = SecondsSince(start);
    EXPECT_EQ(Formatted(e), "TCP receive exceeded maximum configured duration of 1 seconds.");
    // The lower bound shows the limit was not cut short. The upper one is loose, because the limit
    // is checked only between polls and the machine may be slow.
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 5.0);
    t->Close();
    EXPECT_EQ(peer.Wait(10000), 0);
}

TEST_F(NetTcpTransportTest, APeerThatReadsNothingEndsASendAfterMaxwait) {
    Connect("net.maxwait=1");
    // 32 MiB is meant to be more than the socket buffers of both ends take, so the send must
    // stall. The second counts from the last call that moved bytes, hence there is only a lower
    // bound on the total.
    const std::string block(32 << 20, 'x');
    ErrorInfo e;
    const auto start = Clock::now();
    pair.client->SendBytes(block.data(), static_cast<int>(block.size()), &e);
    EXPECT_EQ(Formatted(e), "TCP send exceeded maximum configured duration of 1 seconds.");
    EXPECT_GE(SecondsSince(start), 1.0);
}

TEST_F(NetTcpTransportTest, AnInterruptCheckAnsweringZeroEndsAReceive) {
    Connect();
    // Agrees twice and refuses the third time, with 20 ms between polls. The receive asks once per
    // poll, so it ends after about 60 ms with asked at 3.
    CountdownKeepAlive check(2, 20);
    pair.client->SetInterruptCheck(&check);
    ErrorInfo e;
    char buffer[8];
    EXPECT_EQ(pair.client->ReceiveBytes(buffer, sizeof buffer, &e), -1);
    EXPECT_EQ(Formatted(e), "TCP receive interrupted by client.");
    EXPECT_EQ(check.asked, 3);
}

TEST_F(NetTcpTransportTest, AResetFromThePeerIsAReceiveFailure) {
    TcpPeer peer;
    ASSERT_TRUE(peer.Start({"listen", "reset"})) << peer.Output();
    ScopedTunables tunables("net.maxwait=20");
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(
        CreateEndPoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e));
    std::unique_ptr<NetTransport> t(end->Connect(&e));
    ASSERT_TRUE(t) << Formatted(e);
    char buffer[8];
    // A reset is told apart from an orderly close: here the answer is -1 with an error, there it
    // is 0 with none.
    EXPECT_EQ(t->ReceiveBytes(buffer, sizeof buffer, &e), -1);
    EXPECT_EQ(Formatted(e), "TCP receive failed.\nread: socket: WSAECONNRESET");
    EXPECT_EQ(peer.Wait(10000), 0);
}

TEST_F(NetTcpTransportTest, AnEchoPeerGivesBackWhatWasSent) {
    TcpPeer peer;
    ASSERT_TRUE(peer.Start({"listen", "echo"})) << peer.Output();
    ScopedTunables tunables("net.maxwait=20");
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(
        CreateEndPoint(("127.0.0.1:" + std::to_string(peer.Port())).c_str(), &e));
    std::unique_ptr<NetTransport> t(end->Connect(&e));
    ASSERT_TRUE(t) << Formatted(e);

    const std::string sent = Pattern(3 << 20, 7);
    std::string back(sent.size(), '\0');
    std::string out = sent;
    IoRanges ranges;
    ranges.sendBegin = &out[0];
    ranges.sendEnd = ranges.sendBegin + out.size();
    ranges.receiveBegin = &back[0];
    ranges.receiveEnd = ranges.receiveBegin + back.size();
    // Only the receive range is watched: the peer can echo nothing it was not sent, so a full
    // receive range means everything went out. Sending all 3 MiB before reading could stall once
    // the buffers fill, which is why both ranges go into the same call.
    while (ranges.receiveBegin < ranges.receiveEnd && t->SendOrReceive(&ranges, &e, &e)) {
    }
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_TRUE(back == sent);
    t->Close();
    EXPECT_EQ(peer.Wait(10000), 0);
}

// After a receive, Close lets the peer close first: it ends our sending
// side at once and waits for the peer only a bounded time.
TEST_F(NetTcpTransportTest, CloseAfterAReceiveWaitsForThePeerOnlySoLong) {
    // The wait in Close is the shorter of 5 s and "net.maxwait", so this brings it down to one
    // second.
    Connect("net.maxwait=1");
    ErrorInfo e;
    pair.server->SendBytes("x", 1, &e);
    char byte;
    // This receive is what makes the client's Close wait; had it sent last, it would close without
    // giving the peer a turn.
    ASSERT_EQ(pair.client->ReceiveBytes(&byte, 1, &e), 1);

    TraceCapture trace(1);
    const auto start = Clock::now();
    pair.client->Close();
    const double waited = SecondsSince(start);
    // The server stays open, so the wait runs its full second; 0.9 leaves room for rounding in the
    // timers.
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 5.0);
    EXPECT_NE(trace.Text().find("<-  NetTcpTransport lastRead=1\n"), std::string::npos)
        << trace.Text();

    // The peer saw the end of the stream.
    EXPECT_EQ(pair.server->ReceiveBytes(&byte, 1, &e), 0);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
}

TEST_F(NetTcpTransportTest, CloseAfterAReceiveEndsWhenThePeerCloses) {
    Connect("net.maxwait=30");
    ErrorInfo e;
    pair.server->SendBytes("x", 1, &e);
    char byte;
    ASSERT_EQ(pair.client->ReceiveBytes(&byte, 1, &e), 1);
    // Both sides wait for each other here. It ends because Close shuts the client's sending side
    // before it waits, which gives this thread's receive its 0. A receive of 0 bytes does not
    // count as a read, so the server, which sent last, then closes without a wait of its own.
    std::thread peer([this] {
        ErrorInfo pe;
        char b;
        // Returns at the end of the stream, then closes in turn.
        pair.server->ReceiveBytes(&b, 1, &pe);
        pair.server->Close();
    });
    const auto start = Clock::now();
    pair.client->Close();
    // Joined before the test returns, since the thread uses the fixture's pair.
    peer.join();
    EXPECT_LT(SecondsSince(start), 20.0);
}

TEST_F(NetTcpTransportTest, CapacitiesAreTheUsableBufferBytes) {
    Connect("net.tcpsize=65536");
    // Linux reports twice the size set; the transport halves it back.
    EXPECT_EQ(pair.client->SendCapacity(),
              IntOption(pair.client->SocketHandle(), SOL_SOCKET, SO_SNDBUF) / 2);
    EXPECT_EQ(pair.client->ReceiveCapacity(),
              IntOption(pair.client->SocketHandle(), SOL_SOCKET, SO_RCVBUF) / 2);
    // The system may grant more than was asked for. A setting of 65536 is reported by Linux as
    // 131072, and half of that is the 65536 expected at least.
    EXPECT_GE(pair.client->ReceiveCapacity(), 65536);
}

TEST_F(NetTcpTransportTest, AutotuneLeavesTheReceiveBufferAndTheReadinessToTheSystem) {
    Connect("net.autotune=1");
    EXPECT_EQ(pair.client->ReadyToRead(), 0);
    ErrorInfo e;
    pair.client->SendBytes("ab", 2, &e);
    char buffer[4];
    // Bytes still pass with autotune on. The buffer has room for 4, so the count of 2 comes from
    // the data and not from the buffer's size.
    ASSERT_EQ(pair.server->ReceiveBytes(buffer, sizeof buffer, &e), 2) << Formatted(e);
}

struct KeepAliveCase {
    const char* tunables;
    const char* line;  // expected in the trace
    int keepAlive;     // SO_KEEPALIVE after construction
    int idle;          // TCP_KEEPIDLE, -1: the system's default
    int interval;      // TCP_KEEPINTVL, -1: the system's default
};

TEST_F(NetTcpTransportTest, KeepAliveFollowsTheTunables) {
    // The two rows with a zero show that the times are set together or not at all: an idle of 300
    // with an interval of 0 leaves the system's idle time in place.
    const KeepAliveCase cases[] = {
        {"", "<-  NetTcpTransport: enabling TCP keepalives\n", 1, -1, -1},
        {"net.keepalive.disable=1", "<-  NetTcpTransport: disabling TCP keepalives\n", 0, -1, -1},
        {"net.keepalive.idle=300,net.keepalive.interval=60",
         "<-  NetTcpTransport: setting TCP keepalive idle = 300 secs, interval = 60 secs\n", 1, 300,
         60},
        {"net.keepalive.idle=300,net.keepalive.interval=0",
         "<-  NetTcpTransport: not setting TCP keepalive idle = 300 secs, interval = 0 secs "
         "because both must be positive\n",
         1, -1, -1},
        {"net.keepalive.idle=0,net.keepalive.interval=60",
         "<-  NetTcpTransport: not setting TCP keepalive idle = 0 secs, interval = 60 secs "
         "because both must be positive\n",
         1, -1, -1},
    };
    // Packs the two system defaults of an untouched socket into one int, idle times 100000 plus
    // interval. With the usual Linux values 7200 and 75 that is 720000075; dividing by 100000
    // gives back 7200 and the remainder is 75. It holds while the interval is below 100000 and the
    // idle time is at most about 21000.
    const int defaultIdle = [] {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const int idle = IntOption(s, IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = IntOption(s, IPPROTO_TCP, TCP_KEEPINTVL);
        close(s);
        return idle * 100000 + interval;
    }();
    for (const KeepAliveCase& c : cases) {
        SCOPED_TRACE(c.tunables);
        TraceCapture trace(1);
        LoopbackPair p;
        {
            // The tunables last only while the pair is made, since keepalive is applied at
            // construction. The options are read from the socket after they are gone.
            ScopedTunables tunables(c.tunables);
            ErrorInfo e;
            ASSERT_TRUE(MakeLoopbackPair("127.0.0.1:0", "127.0.0.1:", &p, &e)) << Formatted(e);
        }
        EXPECT_NE(trace.Text().find(c.line), std::string::npos) << trace.Text();
        const int s = p.client->SocketHandle();
        EXPECT_EQ(IntOption(s, SOL_SOCKET, SO_KEEPALIVE), c.keepAlive);
        EXPECT_EQ(IntOption(s, IPPROTO_TCP, TCP_KEEPIDLE),
                  c.idle >= 0 ? c.idle : defaultIdle / 100000);
        EXPECT_EQ(IntOption(s, IPPROTO_TCP, TCP_KEEPINTVL),
                  c.interval >= 0 ? c.interval : defaultIdle % 100000);
    }
}

// Times the system refuses are reported whatever the trace level.
TEST_F(NetTcpTransportTest, KeepAliveTimesTheSystemRefusesAreReportedAtAnyLevel) {
    // A bare sink instead of TraceCapture, so that no debug level is raised.
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    // Linux accepts an idle time of at most 32767 seconds, so 40000 is refused. The report gives
    // milliseconds, hence 40000000 and 60000.
    Connect("net.keepalive.idle=40000,net.keepalive.interval=60");
    // Pending text is left out on purpose of the search: the report has to be flushed by the time
    // Connect returns.
    EXPECT_NE(sink.Flushed().find("NetTcpTransport WSAIoctl(idle=40000000, interval=60000) "
                                  "failed, error = "),
              std::string::npos)
        << sink.Flushed();
}

struct PeerBytesCase {
    // A std::string with an explicit length, because a row may contain a zero byte that would end
    // a C string.
    std::string bytes;
    bool refused;       // the SSL refusal
    const char* trace;  // expected in the ssl trace; null: none
};

TEST_F(NetTcpTransportTest, TheFirstBytesOfAClientTellATlsClient) {
    // The first row is a TLS record header: type 0x16, version 3.1, length 0x0200. Three bytes are
    // enough for a verdict, so the third row is judged not SSL, while a single byte stays
    // undecided and is let through.
    const PeerBytesCase cases[] = {
        {std::string("\x16\x03\x01\x02\x00", 5), true, nullptr},
        {"GET / HTTP/1.0\r\n", false, "Peek signature not SSL.\n"},
        {std::string("\x16\x03\x03", 3), false, "Peek signature not SSL.\n"},
        {std::string("\x16", 1), false, "Peek return 1 bytes.\n"},
    };
    for (const PeerBytesCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        LoopbackPair p;
        ScopedTunables tunables("net.maxwait=20");
        ErrorInfo e;
        ASSERT_TRUE(MakeLoopbackPair("127.0.0.1:0", "127.0.0.1:", &p, &e)) << Formatted(e);
        // Sent before the check, so the bytes are already on their way when the server peeks.
        p.client->SendBytes(c.bytes.data(), static_cast<int>(c.bytes.size()), &e);
        ASSERT_FALSE(e.Failed());

        TraceCapture trace(1);
        p.server->CheckPeerProtocol(&e);
        if (c.refused) {
            // The refusal rests on what the client sent and not on a failed socket call, so the
            // network error beneath it carries code 0.
            EXPECT_EQ(Formatted(e),
                      "Failed client SSL connection setup, server not using SSL.\n"
                      "accept: socket: unknown network error 0");
            EXPECT_EQ(p.server->SocketHandle(), -1);
        } else {
            EXPECT_FALSE(e.Failed()) << Formatted(e);
            EXPECT_NE(p.server->SocketHandle(), -1);
            // Peeking consumed nothing.
            std::string got(c.bytes.size(), '\0');
            // The bytes that were peeked at must come out again in full, since whoever reads next
            // needs the start of the client's first message.
            EXPECT_EQ(p.server->ReceiveBytes(&got[0], static_cast<int>(got.size()), &e),
                      static_cast<int>(c.bytes.size()));
            EXPECT_EQ(got, c.bytes);
        }
        if (c.trace != nullptr) {
            EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << trace.Text();
        }
    }
}

TEST_F(NetTcpTransportTest, ThePythonPeerSendingATlsRecordIsRefused) {
    tunables_ = std::make_unique<ScopedTunables>("net.maxwait=20");
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("127.0.0.1:0", &e));
    // Listening comes before the peer starts, because the peer needs the port number that the
    // system picks here.
    end->Listen(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    TcpPeer peer;
    ASSERT_TRUE(peer.Start({"connect", std::to_string(end->LocalPort()), "160301002f"}));
    // Bounds the accept at roughly 20 seconds, 40 agreeing answers 500 ms apart, in case the peer
    // never connects.
    CountdownKeepAlive patience(40, 500);
    std::unique_ptr<NetTransport> t(end->Accept(&patience, &e));
    ASSERT_TRUE(t) << Formatted(e);
    t->CheckPeerProtocol(&e);
    ASSERT_EQ(e.MessageCount(), 2);
    // Index 1 is the message added last, the refusal itself; the network error below it has index
    // 0.
    EXPECT_EQ(e.MessageAt(1)->code, MsgNet::ServerNotUsingSsl.code);
    EXPECT_EQ(t->SocketHandle(), -1);
    // Refused means closed: the peer sees the end and finishes.
    EXPECT_EQ(peer.Wait(10000), 0);
}

// A silent client does not hold a server in the peek for ever.
TEST_F(NetTcpTransportTest, TheFirstBytesAreWaitedForOnlyWhileTheCheckAgrees) {
    Connect();
    // The client sends nothing, so only the third answer, a refusal, ends the wait for its first
    // bytes.
    CountdownKeepAlive check(2, 20);
    pair.server->SetInterruptCheck(&check);
    ErrorInfo e;
    TraceCapture trace(1);
    pair.server->CheckPeerProtocol(&e);
    // Giving up on the peek is no error: the client stays undecided and the connection is kept. A
    // ReceiveBytes stopped by the same kind of check does fail.
    EXPECT_FALSE(e.Failed());
    EXPECT_NE(trace.Text().find("Peek return 0 bytes.\n"), std::string::npos) << trace.Text();
}

}  // namespace
