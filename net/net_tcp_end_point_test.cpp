// TCP endpoints: which endpoint an address makes, the port range, the
// resolver hints by kind and mode as the trace shows them, refused and timed
// out connects, listening on IPv4 and IPv6, and the port comparison.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "net/create_end_point.h"
#include "net/net_end_point.h"
#include "net/net_ssl_end_point.h"
#include "net/net_transport.h"
#include "net/socket_calls.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "tools/testsupport/unique_fd.h"

namespace {

using q7vc::testing::CountdownKeepAlive;
using q7vc::testing::Formatted;
using q7vc::testing::HasIPv6Loopback;
using q7vc::testing::LoopbackPair;
using q7vc::testing::MakeLoopbackPair;
using q7vc::testing::ScopedTunables;
using q7vc::testing::Text;
using q7vc::testsupport::UniqueFd;
using Clock = std::chrono::steady_clock;

// The "net" trace of the calling thread while it lives.
class NetTrace {
public:
    NetTrace() : scope_(&sink_) { SetThreadDebugLevel(DebugNet, 1); }
    ~NetTrace() { SetThreadDebugLevel(DebugNet, -1); }
    // Joins flushed and pending text, so a test can read the trace while the capture is still
    // running.
    std::string Text() const { return sink_.Flushed() + sink_.Pending(); }

private:
    // Declared before scope_, which is built with its address and has to be destroyed before it.
    TraceCaptureSink sink_;
    ScopedTraceSink scope_;
};

// A port nothing listens on (just given back by the system).
int FreePort() {
    // Listening on port 0 lets the system choose a port. It must be read before CloseListener, and
    // nothing reserves it afterwards, so callers use it at once.
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("127.0.0.1:0", &e));
    end->Listen(&e);
    const int port = end->LocalPort();
    end->CloseListener();
    return port;
}

// The endpoint is destroyed on return, so the transport has to stand on its own with the socket it
// was handed. A null result means that creating the endpoint or connecting failed, with the reason
// in e.
std::unique_ptr<NetTransport> ConnectTo(const std::string& spec, ErrorInfo* e) {
    std::unique_ptr<NetEndPoint> end(CreateEndPoint(spec.c_str(), e));
    if (!end) {
        return nullptr;
    }
    return std::unique_ptr<NetTransport>(end->Connect(e));
}

TEST(NetTcpEndPointTest, CreateEndPointMakesTcpAndSslEndPoints) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> tcp(CreateEndPoint("tcp64:somehost:1666", &e));
    ASSERT_TRUE(tcp);
    EXPECT_FALSE(e.Failed());
    EXPECT_FALSE(tcp->IsPipeEndPoint());
    EXPECT_FALSE(tcp->IsListener());
    EXPECT_EQ(Text(tcp->PortParser().Text()), "tcp64:somehost:1666");
    EXPECT_EQ(Text(*tcp->GetHost()), "somehost");
    // Before Listen or Connect there is no socket, so the handle and the port are -1 and the
    // address is "unknown".
    EXPECT_EQ(tcp->SocketHandle(), -1);
    EXPECT_EQ(tcp->LocalPort(), -1);
    EXPECT_EQ(Text(*tcp->GetAddress(NetAddressPort)), "unknown");

    // The TLS kinds give the TLS endpoint, with the same address.
    for (const char* spec : {"ssl:myhost:1666", "ssl4:myhost:1666", "ssl6:[::1]:1666",
                             "ssl46:myhost:1666", "ssl64:[::1]:1666"}) {
        SCOPED_TRACE(spec);
        ErrorInfo error;
        std::unique_ptr<NetEndPoint> ssl(CreateEndPoint(spec, &error));
        ASSERT_TRUE(ssl);
        EXPECT_FALSE(error.Failed());
        // The factory returns the base type, so only a cast shows which endpoint was made.
        EXPECT_NE(dynamic_cast<NetSslEndPoint*>(ssl.get()), nullptr);
        EXPECT_FALSE(ssl->IsPipeEndPoint());
        EXPECT_EQ(Text(ssl->PortParser().Text()), spec);
        // Without credentials a TLS listener cannot be tried.
        ssl->CheckListen(&error);
        // The message repeats the address as it was given, prefix included.
        EXPECT_EQ(Formatted(error), std::string("Invalid operation for SSL on ") + spec + ".");
    }
}

// A send on a connection the peer has closed must come back as an error,
// not end the process.
TEST(NetTcpEndPointTest, AnEndPointLeavesSigpipeIgnored) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("1666", &e));
    struct sigaction current;
    // With a null new action sigaction only reads the current one. The endpoint is never used:
    // creating it must be enough to have the signal ignored.
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(NetTcpEndPointTest, PrintableHostBracketsIPv6Literals) {
    struct Case {
        const char* spec;
        const char* printable;
    };
    // An IPv6 literal keeps its brackets, with a zone such as %eth0 inside them; names and IPv4
    // addresses get none.
    const Case cases[] = {
        {"tcp6:[::1]:1666", "[::1]"},
        {"[fe80::1%eth0]:1666", "[fe80::1%eth0]"},
        {"myhost:1666", "myhost"},
        {"10.0.0.1:1666", "10.0.0.1"},
        {"1666", ""},
    };
    for (const Case& c : cases) {
        ErrorInfo e;
        std::unique_ptr<NetEndPoint> end(CreateEndPoint(c.spec, &e));
        StrBuf out;
        end->GetPrintableHost(&out);
        EXPECT_EQ(Text(out), c.printable) << c.spec;
    }
}

// Numbers outside 0-65535 fail before anything is looked up, however long.
TEST(NetTcpEndPointTest, PortsOutOfRangeFailBeforeAnyLookup) {
    // 4294967297 is 2^32 + 1 and would pass as port 1 if it wrapped in 32 bits; the twenty nines
    // do not fit 64 bits either. The last entry checks that a leading space and a plus sign do not
    // hide the number.
    const char* ports[] = {"70000", "65536", "-1", "4294967297", "99999999999999999999", " +65536"};
    for (const char* port : ports) {
        SCOPED_TRACE(port);
        NetTrace trace;
        ErrorInfo e;
        EXPECT_EQ(ConnectTo(std::string("127.0.0.1:") + port, &e), nullptr);
        // The outer message is printed first and the cause below it, both with the port exactly as
        // typed, space and sign included.
        EXPECT_EQ(Formatted(e), std::string("TCP connect to 127.0.0.1:") + port +
                                    " failed.\nTCP port number " + port + " is out of range.");
        // GetAddrInfo traces before each lookup, so a trace without its name shows that the range
        // check came first.
        EXPECT_EQ(trace.Text().find("GetAddrInfo"), std::string::npos) << trace.Text();
    }
    // The bare form, and listening.
    ErrorInfo e;
    // A bare number is taken as the port, and Listen wraps the same cause in its own message.
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("70000", &e));
    end->Listen(&e);
    EXPECT_EQ(Formatted(e), "TCP listen on 70000 failed.\nTCP port number 70000 is out of range.");
}

TEST(NetTcpEndPointTest, AServiceNameGoesToTheResolverUnchanged) {
    NetTrace trace;
    ErrorInfo e;
    // The host is a numeric address, so only the service name can make the lookup fail.
    EXPECT_EQ(ConnectTo("127.0.0.1:no-such-service", &e), nullptr);
    const std::string text = Formatted(e);
    EXPECT_EQ(text.rfind("TCP connect to 127.0.0.1:no-such-service failed.\n", 0), 0u) << text;
    // Messages are stored innermost first, the reverse of the printed order: the resolver's is
    // number 0 and the connect's number 1. The resolver's wording differs between systems, so its
    // code is compared instead of its text.
    ASSERT_EQ(e.MessageCount(), 2);
    EXPECT_EQ(e.MessageAt(0)->code, MsgNet::ResolverError.code);
    EXPECT_EQ(e.MessageAt(1)->code, MsgNet::TcpConnectFailed.code);
    EXPECT_NE(trace.Text().find("GetAddrInfo(port=[127.0.0.1]:no-such-service, family=2, "),
              std::string::npos)
        << trace.Text();
}

// One address with the value of "net.rfc3484" it is tried under, and whether it listens or
// connects.
struct HintsCase {
    const char* spec;
    bool listen;
    const char* rfc3484;
    const char* line;  // the first GetAddrInfo trace line
};

// The hints in the socket library's values: family 2 or 23, ALL 0x100,
// ADDRCONFIG 0x400, V4MAPPED 0x800, PASSIVE 0x1.
TEST(NetTcpEndPointTest, ResolverHintsFollowTheKindAndTheMode) {
    // The flags add up from the values above: 0x501 is ALL, ADDRCONFIG and PASSIVE; 0x901 is ALL,
    // V4MAPPED and PASSIVE; 0xd01 has all four. The last case has no prefix and still gets family
    // 0, with the tunable at 1.
    const HintsCase cases[] = {
        {"127.0.0.1:1", false, "0",
         "NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:1, family=2, flags=0x500)\n"},
        {"tcp6:[::1]:1", false, "0",
         "NetTcpEndPoint::GetAddrInfo(port=[::1]:1, family=23, flags=0x100)\n"},
        {"tcp46:127.0.0.1:1", false, "0",
         "NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:1, family=0, flags=0x100)\n"},
        {"127.0.0.1:0", true, "0",
         "NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:0, family=2, flags=0x501)\n"},
        {"tcp46:127.0.0.1:0", true, "0",
         "NetTcpEndPoint::GetAddrInfo(port=[127.0.0.1]:0, family=0, flags=0x901)\n"},
        {"localhost:0", true, "1",
         "NetTcpEndPoint::GetAddrInfo(port=[localhost]:0, family=0, flags=0xd01)\n"},
    };
    for (const HintsCase& c : cases) {
        SCOPED_TRACE(c.spec);
        // Tunables and trace are in place before the endpoint is created, so they cover the
        // parsing of the address as well.
        ScopedTunables tunables(std::string("net.rfc3484=").append(c.rfc3484).c_str());
        NetTrace trace;
        ErrorInfo e;
        std::unique_ptr<NetEndPoint> end(CreateEndPoint(c.spec, &e));
        if (c.listen) {
            end->Listen(&e);
            end->CloseListener();
        } else {
            // Whether the connect succeeds does not matter here; the hints are traced before the
            // outcome is known.
            std::unique_ptr<NetTransport> t(end->Connect(&e));
        }
        const std::string text = trace.Text();
        const size_t first = text.find("GetAddrInfo");
        ASSERT_NE(first, std::string::npos) << text;
        // The expected line has to begin exactly where the first GetAddrInfo line does, 16
        // characters before the method name. A match further down, from a retry, would give
        // another position and fail.
        EXPECT_EQ(text.find(c.line), first - std::string("NetTcpEndPoint::").size()) << text;
    }
}

TEST(NetTcpEndPointTest, ARefusedConnectNamesTheAddressAndTheError) {
    // The port was in use a moment ago and is closed now, so the system refuses the connect at
    // once.
    const int port = FreePort();
    const std::string where = "127.0.0.1:" + std::to_string(port);
    NetTrace trace;
    ErrorInfo e;
    EXPECT_EQ(ConnectTo(where, &e), nullptr);
    EXPECT_EQ(Formatted(e),
              "TCP connect to " + where + " failed.\nconnect: " + where + ": WSAECONNREFUSED");
    // The numbers are family, socket type and protocol. The "<-" mark belongs to the connecting
    // side; a listener's lines carry "->".
    EXPECT_NE(trace.Text().find("<-  NetTcpEndPoint try socket(2, 1, 6, " + where + ")\n"),
              std::string::npos)
        << trace.Text();
}

TEST(NetTcpEndPointTest, AConnectNobodyAnswersEndsAtTheLimit) {
    // A listener whose queue is full drops further connection requests
    // without an answer.
    UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 Linux still holds one finished connection, which the socket named queued
    // takes up below. The connect under test then finds the queue full.
    ASSERT_EQ(listen(listener.get(), 0), 0);
    socklen_t length = sizeof address;
    // The address was bound with port 0, so the port the system chose is read back here for both
    // connects.
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    UniqueFd queued(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(connect(queued.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // The limit outlives this test unless it is put back. The expectation in between does not
    // leave the function when it fails, so the restore is always reached.
    const int saved = SocketConnectTimeoutMs();
    SetSocketConnectTimeoutMs(1000);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ErrorInfo e;
    const auto start = Clock::now();
    EXPECT_EQ(ConnectTo(where, &e), nullptr);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    SetSocketConnectTimeoutMs(saved);
    EXPECT_EQ(Formatted(e),
              "TCP connect to " + where + " failed.\nconnect: " + where + ": WSAETIMEDOUT");
    // The limit of 1000 ms has to pass in full. Ten seconds leave room for a slow machine and
    // still catch a connect that ran into the system's own, much longer limit.
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 10.0);
}

TEST(NetTcpEndPointTest, ListeningOnAPortInUseFails) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> first(CreateEndPoint("127.0.0.1:0", &e));
    first->Listen(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    const std::string where = "127.0.0.1:" + std::to_string(first->LocalPort());
    std::unique_ptr<NetEndPoint> second(CreateEndPoint(where.c_str(), &e));
    // SO_REUSEADDR is set on this socket too, but on Linux it does not let two sockets listen on
    // the same address and port.
    second->Listen(&e);
    EXPECT_EQ(Formatted(e),
              "TCP listen on " + where + " failed.\nbind: " + where + ": WSAEADDRINUSE");
    // A failed Listen leaves no socket behind in the endpoint.
    EXPECT_EQ(second->SocketHandle(), -1);
}

TEST(NetTcpEndPointTest, ARestartedServerListensAgainWhileOldConnectionsClose) {
    ScopedTunables tunables;
    LoopbackPair pair;
    ErrorInfo e;
    ASSERT_TRUE(MakeLoopbackPair("127.0.0.1:0", "127.0.0.1:", &pair, &e)) << Formatted(e);
    const std::string where = "127.0.0.1:" + std::to_string(pair.port);
    // The server ends first: its side of the connection lingers.
    pair.server->Close();
    pair.listener->CloseListener();
    pair.client->Close();
    std::unique_ptr<NetEndPoint> again(CreateEndPoint(where.c_str(), &e));
    // Without SO_REUSEADDR from SetupSocket this bind would fail with the address in use, as the
    // closed server side still occupies the port.
    again->Listen(&e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(again->LocalPort(), pair.port);
}

TEST(NetTcpEndPointTest, AcceptGivesUpWhenItsKeepAliveDoes) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("127.0.0.1:0", &e));
    end->Listen(&e);
    // No client ever connects, so only the keep-alive can end the wait. It agrees once and then
    // declines, which makes the two questions counted below.
    CountdownKeepAlive patience(1, 500);
    EXPECT_EQ(end->Accept(&patience, &e), nullptr);
    EXPECT_EQ(Formatted(e), "TCP receive interrupted by client.");
    EXPECT_EQ(patience.asked, 2);
}

TEST(NetTcpEndPointTest, CheckListenBindsAndLetsGo) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("127.0.0.1:0", &e));
    end->CheckListen(&e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    // The trial socket is not kept, so the same endpoint could still be told to listen.
    EXPECT_EQ(end->SocketHandle(), -1);
}

TEST(NetTcpEndPointTest, DiffersFromPortComparesTheResolvedPort) {
    struct Case {
        const char* own;
        const char* other;
        bool differs;
    };
    // Only the ports count: "otherhost:1666" matches although its host is another one.
    const Case cases[] = {
        {"127.0.0.1:1666", "1666", false},   {"127.0.0.1:1666", "otherhost:1666", false},
        {"127.0.0.1:1666", "1667", true},    {"127.0.0.1:1666", "", true},  // no port at all
        {"127.0.0.1:1666", "myhost:", true},                                // an empty port
        {"127.0.0.1:0", "1667", false},     // port 0: any port is ours
        {"127.0.0.1:70000", "1666", true},  // our own address fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " vs " + c.other);
        ErrorInfo e;
        std::unique_ptr<NetEndPoint> end(CreateEndPoint(c.own, &e));
        EXPECT_EQ(end->DiffersFromPort(c.other), c.differs);
    }
}

class NetTcpEndPointIPv6Test : public ::testing::Test {
protected:
    // Skipping in SetUp keeps the test body from running, so machines without IPv6 report a skip
    // and not a failure.
    void SetUp() override {
        if (!HasIPv6Loopback()) {
            GTEST_SKIP() << "no IPv6 loopback address on this machine";
        }
    }
};

TEST_F(NetTcpEndPointIPv6Test, ConnectsOverTheIPv6Loopback) {
    ScopedTunables tunables;
    LoopbackPair pair;
    ErrorInfo e;
    ASSERT_TRUE(MakeLoopbackPair("tcp6:[::1]:0", "tcp6:[::1]:", &pair, &e)) << Formatted(e);
    const std::string where = "[::1]:" + std::to_string(pair.port);
    EXPECT_EQ(Text(*pair.listener->GetAddress(NetAddressPort)), where);
    EXPECT_EQ(Text(*pair.client->GetPeerAddress(NetAddressPort)), where);
    // Flags of 0 leave out the port but keep the brackets around the address.
    EXPECT_EQ(Text(*pair.client->GetPeerAddress(0)), "[::1]");
    EXPECT_TRUE(pair.client->IsLocalIPv6());
    EXPECT_TRUE(pair.server->IsLocalIPv6());

    pair.client->SendBytes("v6", 2, &e);
    char buffer[4];
    // The buffer has room for four bytes, but a receive returns what has arrived, here the two
    // that were sent.
    EXPECT_EQ(pair.server->ReceiveBytes(buffer, sizeof buffer, &e), 2) << Formatted(e);
}

TEST_F(NetTcpEndPointIPv6Test, ARefusedIPv6ConnectCarriesTheSystemText) {
    ScopedTunables tunables;
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("tcp6:[::1]:0", &e));
    end->Listen(&e);
    const int port = end->LocalPort();
    end->CloseListener();
    const std::string where = "[::1]:" + std::to_string(port);
    EXPECT_EQ(ConnectTo("tcp6:" + where, &e), nullptr);
    const std::string text = Formatted(e);
    // Only the beginning is compared, since the rest is the system's text and varies.
    EXPECT_EQ(
        text.rfind("TCP connect to " + where + " failed.\nconnect (IPv6): " + where + ": ", 0), 0u)
        << text;
    // IPv6 failures go through SetNetworkSystemError, so the socket error name seen in the IPv4
    // test must not appear.
    EXPECT_EQ(text.find("WSAE"), std::string::npos) << text;
}

// An IPv6 listener takes IPv4 clients too, unless the address is IPv6 only.
TEST_F(NetTcpEndPointIPv6Test, AnIPv6ListenerTakesIPv4ClientsUnlessIPv6Only) {
    struct Case {
        const char* listen;
        const char* trace;
        bool ipv4Accepted;
    };
    // tcp64 switches IPv6-only off explicitly and tcp6 switches it on; the trace shows the value
    // before the client shows its effect.
    const Case cases[] = {
        {"tcp64:[::]:0", "->  NetTcpEndPoint setsockopt(IPV6_V6ONLY, 0)\n", true},
        {"tcp6:[::]:0", "->  NetTcpEndPoint setsockopt(IPV6_V6ONLY, 1)\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listen);
        ScopedTunables tunables;
        NetTrace trace;
        ErrorInfo e;
        std::unique_ptr<NetEndPoint> end(CreateEndPoint(c.listen, &e));
        end->Listen(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << trace.Text();
        // The client comes over IPv4 to the port of the IPv6 listener, so it gets through only
        // when that listener takes both families.
        std::unique_ptr<NetTransport> client =
            ConnectTo("127.0.0.1:" + std::to_string(end->LocalPort()), &e);
        EXPECT_EQ(client != nullptr, c.ipv4Accepted) << Formatted(e);
        if (client) {
            CountdownKeepAlive patience(10, 500);
            std::unique_ptr<NetTransport> server(end->Accept(&patience, &e));
            ASSERT_TRUE(server) << Formatted(e);
            // The accepted socket belongs to the IPv6 family even for an IPv4 client, whose
            // address appears in its mapped form, ::ffff:127.0.0.1.
            EXPECT_TRUE(server->IsLocalIPv6());
        }
    }
}

}  // namespace
