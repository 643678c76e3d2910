// VCClient against a scripted peer on a loopback port of its own.
#include "frontend/vc_client.h"

#include "frontend/service_link_platform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/service_peer.h"

namespace q7vc {
namespace {

// Qt timers and sockets need an application object, and a process may hold only one, so the tests
// share this one. QCoreApplication keeps a reference to argc and needs argv for its whole life,
// hence the statics.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "vc_client_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Builds the wire form without encodeFrameLength, so the client's framing is checked
// independently: "not json" becomes 00 00 00 08 followed by its 8 bytes.
std::string frame(const std::string& payload) {
    const uint32_t n = htonl(static_cast<uint32_t>(payload.size()));
    return std::string(reinterpret_cast<const char*>(&n), 4) + payload;
}

// A length header on its own, for lengths that no payload could match: -5 goes out as FF FF FF FB.
std::string rawLength(int32_t length) {
    const uint32_t n = htonl(static_cast<uint32_t>(length));
    return std::string(reinterpret_cast<const char*>(&n), 4);
}

// The text enters the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
std::string messageReply(const std::string& text) {
    return frame(R"({"message":{"infomessage":{"enforcement":"optional","generalvalue":")" + text +
                 R"("}}})");
}

// What the peer does once the client's frame has arrived: write each chunk
// after its pause, then close (or hold the connection open until the test
// ends).
struct Step {
    std::string bytes;
    int pauseBeforeMs = 0;
};

// Serves a single connection on its own thread while the client runs in the test's event loop.
// That thread writes received_ without a lock, so the test may read it only after finish has
// joined the thread.
class ScriptedPeer {
public:
    ScriptedPeer(std::vector<Step> script, bool holdOpen)
        : script_(std::move(script)), holdOpen_(holdOpen) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is zero here, so the system picks a free one and getsockname reads it back.
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns.
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener_, 1);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        finish();
        close(listener_);
    }
    quint16 port() const { return port_; }
    // Bytes the client sent before the script ran; ends the peer first.
    const std::string& received() {
        finish();
        return received_;
    }

private:
    void finish() {
        if (thread_.joinable()) {
            // Wakes a thread still blocked in accept when no client came; release_ then ends a
            // connection held open. Without them the join could wait forever. The joinable test
            // lets the destructor call this again after received.
            shutdown(listener_, SHUT_RDWR);
            release_ = true;
            thread_.join();
        }
    }
    void run() {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        readFrame(fd);
        for (const Step& step : script_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseBeforeMs));
            (void)!write(fd, step.bytes.data(), step.bytes.size());
        }
        while (holdOpen_ && !release_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
    }
    void readFrame(int fd) {
        char buffer[4096];
        // The order of the two tests matters: payloadLength reads 4 bytes and may run only once
        // they are there. A frame with an 8-byte payload is complete at 12 bytes.
        while (received_.size() < 4 || received_.size() < 4 + payloadLength()) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                return;
            }
            received_.append(buffer, static_cast<size_t>(n));
        }
    }
    size_t payloadLength() const {
        uint32_t n;
        memcpy(&n, received_.data(), 4);
        return ntohl(n);
    }

    std::vector<Step> script_;
    bool holdOpen_;
    // Set by the test thread while the peer thread polls it, so it must be atomic.
    std::atomic<bool> release_{false};
    int listener_ = -1;
    quint16 port_ = 0;
    std::string received_;
    std::thread thread_;
};

// Holds counts instead of flags, since one reply can make the client emit clientQuit twice.
struct Outcome {
    std::string printed;
    int quits = 0;
    int missing = 0;
    int failed = 0;   // connectFailed emissions
    int refused = 0;  // connectionRefused emissions
};

// Short enough for a test, long enough for a loopback connect on a busy
// machine.
constexpr int kConnectTimeoutMs = 3000;

// Runs the client until it asks to finish, then lets the event loop run a
// little longer (as the launcher's quit delay does) to see what else follows.
Outcome runClient(QSharedPointer<CommandMessage> command, quint16 port, int replyTimeoutMs = 5000,
                  VCClient::SessionCheck sessionRequired = networkSessionRequired) {
    app();
    std::ostringstream out;
    Outcome outcome;
    QEventLoop loop;
    // Declared after out, outcome and loop, so it is destroyed first and its handlers never touch
    // dead locals.
    VCClient client(command, out, replyTimeoutMs, kConnectTimeoutMs, std::move(sessionRequired));
    // The loop is the timer's receiver, so a timer still pending when runClient returns is dropped
    // with it and cannot stop a later run.
    auto finishSoon = [&loop] { QTimer::singleShot(300, &loop, &QEventLoop::quit); };
    QObject::connect(&client, &VCClient::clientQuit, [&] {
        if (outcome.quits++ == 0) {
            finishSoon();
        }
    });
    QObject::connect(&client, &VCClient::replyMissing, [&] {
        ++outcome.missing;
        finishSoon();
    });
    QObject::connect(&client, &VCClient::connectFailed, [&] {
        ++outcome.failed;
        finishSoon();
    });
    // A refusal is only counted. Nothing here calls connectToService again, so such a run lasts
    // until the guard timer fires.
    QObject::connect(&client, &VCClient::connectionRefused, [&] { ++outcome.refused; });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // guard against a hang
    client.connectToService(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    outcome.printed = out.str();
    return outcome;
}

QSharedPointer<CommandMessage> changeTwelve() {
    QSharedPointer<CommandMessage> cmd(new CommandMessage(QStringLiteral("change")));
    // The value comes first, then the argument's name. "-p" and "-u" must be set, or the client
    // would not send the command.
    cmd->setArgumentValue("none", "-C", kGeneralValue);
    cmd->setArgumentValue("ws", "-c", kGeneralValue);
    cmd->setArgumentValue("1666", "-p", kGeneralValue);
    cmd->setArgumentValue("bob", "-u", kGeneralValue);
    cmd->setArgumentList({"12"}, "spec", kGeneralValue);
    return cmd;
}

TEST(VCClientTest, SendsTheCommandAsOneFrame) {
    ScriptedPeer peer({{messageReply("received")}}, false);
    runClient(changeTwelve(), peer.port());
    const std::string payload =
        R"({"change":{"-C":{"enforcement":"optional","generalvalue":"none"},)"
        R"("-c":{"enforcement":"optional","generalvalue":"ws"},)"
        R"("-p":{"enforcement":"required","generalvalue":"1666"},)"
        R"("-u":{"enforcement":"required","generalvalue":"bob"},)"
        R"("spec":{"enforcement":"repeated","generalvalue":["12"]}},)"
        R"("messageversion":{"msgversion":"1"}})";
    // Comparing with the framed payload covers the length header, the key order and the
    // messageversion object, which no setter call above asked for.
    EXPECT_EQ(peer.received(), frame(payload));
}

// One scripted conversation and its expected result. The name also becomes part of the test's
// name, so names must still differ once blanks turn into "_".
struct ReplyCase {
    const char* name;
    std::vector<Step> script;
    bool holdOpen;
    std::string printed;
    int quits;    // clientQuit emissions
    int missing;  // replyMissing emissions
};

class VCClientReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(VCClientReplyTest, PrintsWhatTheRepliesAskFor) {
    const ReplyCase& c = GetParam();
    ScriptedPeer peer(c.script, c.holdOpen);
    // 1500 ms outlasts the 300 ms pauses of the split cases yet keeps "never replies" short.
    const Outcome outcome = runClient(changeTwelve(), peer.port(), 1500);
    EXPECT_EQ(outcome.printed, c.printed);
    EXPECT_EQ(outcome.quits, c.quits);
    EXPECT_EQ(outcome.missing, c.missing);
    EXPECT_EQ(outcome.failed, 0);
}

const std::string kVersionReply =
    frame(R"({"version":{"versionfield":{"generalvalue":"2018.3"}}})");
// Cut at three places below: 2 bytes are half the length header, 7 are the header and 3 payload
// bytes, 9 are the header and 5 payload bytes.
const std::string kSplitReply = messageReply("split text");

// Expected quits follow from the frames: two where a handler quits as well, one for a pass holding
// only other frames, none where no whole frame arrives. A bad length or a payload that is not JSON
// counts as an answer, so alone it quits with nothing printed instead of waiting out the timer.
INSTANTIATE_TEST_SUITE_P(
    Replies, VCClientReplyTest,
    ::testing::Values(
        // "received" quits from the message and once more after the pass.
        ReplyCase{"received", {{messageReply("received")}}, true, "", 2, 0},
        ReplyCase{"text", {{messageReply("hello there")}}, true, "hello there\n", 1, 0},
        // The close after the reply is an error that changes nothing.
        ReplyCase{"text then close", {{messageReply("bye")}}, false, "bye\n", 1, 0},
        ReplyCase{"version",
                  {{kVersionReply}},
                  true,
                  "\nOrvex Q7V Version: 2018.3\nOrvex Q7VC Version: NTX86/2018.3/1719707\n",
                  2,
                  0},
        ReplyCase{"two frames in one read",
                  {{messageReply("first") + messageReply("second")}},
                  true,
                  "first\nsecond\n",
                  1,
                  0},
        // Kept across notifications: the frame is decoded once whole.
        ReplyCase{"split frame",
                  {{kSplitReply.substr(0, 7)}, {kSplitReply.substr(7), 300}},
                  true,
                  "split text\n",
                  1,
                  0},
        ReplyCase{"split header",
                  {{kSplitReply.substr(0, 2)}, {kSplitReply.substr(2), 300}},
                  true,
                  "split text\n",
                  1,
                  0},
        ReplyCase{"zero length", {{rawLength(0)}}, true, "", 1, 0},
        ReplyCase{"negative length then a frame",
                  {{rawLength(-5) + messageReply("after")}},
                  true,
                  "after\n",
                  1,
                  0},
        ReplyCase{"oversized length", {{rawLength(0x7fffffff)}}, true, "", 1, 0},
        ReplyCase{"reply that is not JSON", {{frame("not json")}}, true, "", 1, 0},
        ReplyCase{"closes without replying",
                  {},
                  false,
                  "Connection to Q7V server closed before a reply...\n",
                  0,
                  1},
        ReplyCase{"closes after half a frame",
                  {{kSplitReply.substr(0, 9)}},
                  false,
                  "Connection to Q7V server closed before a reply...\n",
                  0,
                  1},
        ReplyCase{"never replies", {}, true, "No reply from Q7V server...\n", 0, 1}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) {
        std::string name = info.param.name;
        // googletest wants only letters, digits and underscores here: "text then close" becomes
        // "text_then_close". The cast keeps isalnum defined for negative char values.
        for (char& c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

// A platform that requires a network session connects once the session is
// open; the command arrives as on any other platform.
TEST(VCClientTest, DeliversThroughANetworkSessionWhereOneIsRequired) {
    ScriptedPeer peer({{messageReply("received")}}, true);
    // The lambda forces the session path on any platform; the outcome must match that of a direct
    // connection, both quits included.
    const Outcome outcome = runClient(changeTwelve(), peer.port(), 5000, [] { return true; });
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(outcome.quits, 2);
    EXPECT_EQ(outcome.failed, 0);
    EXPECT_EQ(peer.received().substr(4, 11), R"({"change":{)");
}

TEST(VCClientTest, IncompleteCommandIsNotSent) {
    ScriptedPeer peer({}, false);
    // "-p" and "-u" are required and unset.
    QSharedPointer<CommandMessage> cmd(new CommandMessage(QStringLiteral("workspaces")));
    // The peer waits for a frame that never comes and leaves when runClient destroys the client,
    // so its close cannot race the line expected here.
    const Outcome outcome = runClient(cmd, peer.port());
    EXPECT_EQ(outcome.printed, "Message couldn't be sent due to being malformed...\n");
    EXPECT_EQ(outcome.quits, 1);
    EXPECT_EQ(outcome.missing, 0);
}

TEST(VCClientTest, FirstRefusalAsksForTheServiceOnce) {
    app();
    // A port that was just free: nothing listens on it.
    const int port = testsupport::closedLoopbackPort();

    std::ostringstream out;
    VCClient client(changeTwelve(), out, 1000, kConnectTimeoutMs, networkSessionRequired);
    QEventLoop loop;
    // Holds one entry per emission, so the comparison checks the count along with the flag. If the
    // guard timer fires first, it is empty and the test fails.
    std::vector<bool> refusals;
    QObject::connect(&client, &VCClient::connectionRefused, [&](bool mode) {
        refusals.push_back(mode);
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    client.connectToService(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    EXPECT_EQ(refusals, std::vector<bool>{false});
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace q7vc
