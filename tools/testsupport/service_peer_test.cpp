/*
 * Checks the frame and port helpers against a listener in the same process, so no real service is
 * needed. The fixture gives each test a connected pair, with one end from connectLoopback and the
 * other from accept. A single thread can play both ends because the kernel completes connections
 * before they are accepted and buffers the short messages.
 */
#include "tools/testsupport/service_peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace q7vc::testsupport {
namespace {

// A listening socket on an ephemeral loopback port, playing the service.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            listen(fd_.get(), 8) == 0 &&
            getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            // Set only after all three calls succeed, so a port of -1 tells SetUp that nothing is
            // listening.
            port_ = ntohs(addr.sin_port);
        }
    }
    int port() const { return port_; }
    UniqueFd accept() { return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    int port_ = -1;
};

class ServicePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(listener.port(), 0);
        client = connectLoopback(listener.port(), 5000);
        ASSERT_TRUE(client.valid());
        server = listener.accept();
        ASSERT_TRUE(server.valid());
    }

    Listener listener;
    UniqueFd client;
    UniqueFd server;
};

TEST_F(ServicePeerTest, FramesTravelBothWays) {
    const std::string payload = R"({"version":{}})";
    ASSERT_TRUE(sendFrame(client.get(), payload));
    // A frame may arrive in pieces: header split, payload separate.
    ASSERT_TRUE(sendBytes(server.get(), encodeFrame("ok").substr(0, 2)));
    ASSERT_TRUE(sendBytes(server.get(), encodeFrame("ok").substr(2)));
    std::string received;
    ASSERT_TRUE(readFrame(server.get(), &received, 5000));
    EXPECT_EQ(received, payload);
    ASSERT_TRUE(readFrame(client.get(), &received, 5000));
    EXPECT_EQ(received, "ok");
}

TEST_F(ServicePeerTest, LengthIsFourBytesBigEndian) {
    // 0x010203 is 66,051 letters, which gives each of the lower three bytes a different value and
    // exposes a wrong order. The expected text starts with a zero byte and so needs its explicit
    // length.
    EXPECT_EQ(encodeFrame(std::string(0x010203, 'x')).substr(0, 4),
              std::string("\0\x01\x02\x03", 4));
}

TEST_F(ServicePeerTest, ReadFrameRefusesBadOrIncompleteFrames) {
    struct Case {
        const char* name;
        std::string bytes;
        bool closeAfter;
    };
    // The negative length reads as -2. The short payload announces 9 bytes but delivers 3, so that
    // case ends by time-out.
    const Case cases[] = {
        {"zero length", std::string("\0\0\0\0", 4), false},
        {"negative length", "\xff\xff\xff\xfe", false},
        {"above the limit", "\x04\x00\x00\x01", false},
        {"short payload then silence",
         std::string("\0\0\0\x09"
                     "abc",
                     7),
         false},
        {"short header then close", std::string("\0\0", 2), true},
    };
    for (const Case& c : cases) {
        // A new connection for each case keeps unread bytes of one from reaching the next.
        UniqueFd peer = connectLoopback(listener.port(), 5000);
        UniqueFd service = listener.accept();
        ASSERT_TRUE(sendBytes(peer.get(), c.bytes)) << c.name;
        if (c.closeAfter) {
            peer.reset();
        }
        std::string payload = "untouched";
        EXPECT_FALSE(readFrame(service.get(), &payload, 200)) << c.name;
        EXPECT_EQ(payload, "untouched") << c.name;
    }
}

TEST_F(ServicePeerTest, NoticesWhenThePeerCloses) {
    // An open but silent connection must run into the time-out.
    EXPECT_FALSE(waitUntilPeerCloses(client.get(), 50));
    ASSERT_TRUE(sendBytes(server.get(), "unread bytes are skipped"));
    server.reset();
    EXPECT_TRUE(waitUntilPeerCloses(client.get(), 5000));
}

TEST_F(ServicePeerTest, SeesThePortListeningThenFree) {
    EXPECT_TRUE(waitUntilListening(listener.port(), 5000));
    // Nobody accepts these probes, so they stay in the listener's backlog. With 20 ms pauses, 50
    // ms allows about four, which fits in its 8 places.
    EXPECT_FALSE(waitUntilFree(listener.port(), 50));
    const int port = listener.port();
    listener.close();
    EXPECT_TRUE(waitUntilFree(port, 5000));
    EXPECT_FALSE(waitUntilListening(port, 50));
    EXPECT_FALSE(connectLoopback(port, 1000).valid());
    EXPECT_FALSE(shutdownService(port, 200));  // nobody acknowledges
}

}  // namespace
}  // namespace q7vc::testsupport
