// Starts the real q7v.exe on 127.0.0.1:7999 and talks to it over TCP.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testsupport {
namespace {

// Upper limit for each single wait, not a delay: a wait ends as soon as its condition holds.
constexpr int kWaitMs = 30 * 1000;

// The three requests cover the three kinds of answer: a version query gets the version, a known
// command such as users gets the plain "received", and an unknown one gets a message that names
// it.
const std::string kVersion =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})";
const std::string kVersionReply =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"2026.1/standin"}}})";
// Also the answer to the shutdown message.
const std::string kReceived =
    R"({"message":{"infomessage":{"enforcement":"optional","generalvalue":"received"}}})";
const std::string kUsers = R"({"users":{},"messageversion":{"msgversion":"1"}})";
const std::string kUnknown = R"({"frobnicate":{},"messageversion":{"msgversion":"1"}})";
const std::string kUnknownReply =
    R"({"message":{"infomessage":{"enforcement":"optional",)"
    R"("generalvalue":"q7v stand-in: unknown command \"frobnicate\""}}})";

std::string standinPath() {
    return std::string(Q7VC_BIN_DIR) + "/q7v.exe";
}

// A file that cannot be opened gives an empty list, so a missing record shows up as a mismatch
// with the expected lines. Binary mode keeps the bytes as they were written.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Sends one frame on a connection of its own and returns the reply.
std::string ask(const std::string& payload) {
    const UniqueFd fd = connectLoopback(kServicePort, kWaitMs);
    std::string reply;
    // The placeholder is not JSON and so equals none of the expected replies; a failed connect,
    // send or read then fails the caller's comparison.
    if (!fd.valid() || !sendFrame(fd.get(), payload) || !readFrame(fd.get(), &reply, kWaitMs)) {
        return "<no reply>";
    }
    return reply;
}

// Each test runs its own process and temporary directory, but all share the one fixed port. They
// must therefore run one after another, and SetUp waits for the port that the test before may
// still be giving up.
class StandinE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(waitUntilFree(kServicePort, kWaitMs))
            << "something else listens on 127.0.0.1:7999 (another test run?); stop it first";
    }

    void TearDown() override {
        // Asks for an orderly end first, if a test left the service running; stop() then deals
        // with whatever remains.
        if (service.running()) {
            shutdownService(kServicePort, 5000);
        }
        service.stop();
    }

    // Starts q7v.exe -faceless with the extra arguments and waits until it
    // accepts connections.
    void startService(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {standinPath(), "-faceless"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(service.start(argv, {}, dir.filePath("service.log"))) << service.error();
        ASSERT_TRUE(waitUntilListening(kServicePort, kWaitMs));
        // A listener on the port could belong to some other process, so the service's own process
        // must still be alive as well.
        ASSERT_TRUE(service.running()) << "q7v.exe ended at start";
    }

    TempDir dir;
    // Declared after dir, so it is destroyed first, while the directory that holds its log still
    // exists.
    BackgroundProcess service;
};

// Sends three frames on one connection before reading, so the replies must also come back in the
// order of the requests. The files are read only after the service has ended.
TEST_F(StandinE2eTest, RepliesAndRecordsEveryFrame) {
    const std::string record = dir.filePath("record.txt");
    const std::string stamp = dir.filePath("stamp.txt");
    startService({"-record", record, "-stamp", stamp});
    {
        const UniqueFd fd = connectLoopback(kServicePort, kWaitMs);
        ASSERT_TRUE(fd.valid());
        const std::string frame = encodeFrame(kVersion);
        // Three bytes stop inside the four-byte length, so the service may have to keep a partial
        // header between reads.
        ASSERT_TRUE(sendBytes(fd.get(), frame.substr(0, 3)));  // a frame in pieces
        ASSERT_TRUE(sendBytes(fd.get(), frame.substr(3)));
        ASSERT_TRUE(sendFrame(fd.get(), kUsers));
        ASSERT_TRUE(sendFrame(fd.get(), kUnknown));
        for (const std::string& expected : {kVersionReply, kReceived, kUnknownReply}) {
            std::string reply;
            ASSERT_TRUE(readFrame(fd.get(), &reply, kWaitMs));
            EXPECT_EQ(reply, expected);
        }
    }
    EXPECT_EQ(ask(kVersion), kVersionReply);  // the next connection is served too
    ASSERT_TRUE(shutdownService(kServicePort, kWaitMs));
    EXPECT_EQ(service.wait(kWaitMs), 0);

    // One line for each frame, over both connections and the final shutdown, in the order they
    // arrived.
    const std::vector<std::string> expected = {kVersion, kUsers, kUnknown, kVersion,
                                               kShutdownPayload};
    EXPECT_EQ(readLines(record), expected);
    const std::vector<std::string> stamps = readLines(stamp);
    ASSERT_EQ(stamps.size(), expected.size());
    long long previous = 0;
    for (const std::string& line : stamps) {
        ASSERT_FALSE(line.empty());
        // Checked before stoll, which would accept a sign or trailing text and throw on a line
        // without digits.
        ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        const long long ns = std::stoll(line);
        // Equal stamps are allowed: frames read in one pass of the server's loop share one stamp.
        EXPECT_GE(ns, previous);
        previous = ns;
    }
}

// Each bad input gets a connection of its own and must cost the sender just that connection. The
// first three break the length field; the last two are well framed but do not hold a JSON object.
TEST_F(StandinE2eTest, DropsABadPeerAndServesTheNext) {
    const std::string record = dir.filePath("record.txt");
    startService({"-record", record});
    const std::vector<std::pair<const char*, std::string>> badInputs = {
        {"zero length", std::string(4, '\0')},    {"negative length", "\xff\xff\xff\xff"},
        {"oversized length", "\x7f\xff\xff\xff"}, {"not JSON", encodeFrame("hello")},
        {"JSON array", encodeFrame("[]")},
    };
    for (const auto& [name, bytes] : badInputs) {
        const UniqueFd fd = connectLoopback(kServicePort, kWaitMs);
        ASSERT_TRUE(fd.valid()) << name;
        ASSERT_TRUE(sendBytes(fd.get(), bytes)) << name;
        EXPECT_TRUE(waitUntilPeerCloses(fd.get(), kWaitMs)) << name;
    }
    // The same process must still answer after all five bad peers.
    EXPECT_EQ(ask(kVersion), kVersionReply);
    // Only what parsed is recorded.
    EXPECT_EQ(readLines(record), std::vector<std::string>{kVersion});
}

// A real q7vc is answered while one client sits idle and another dribbles a
// frame, a byte a second.
TEST_F(StandinE2eTest, ServesQ7vcBesideAnIdleAndASlowClient) {
    startService();
    const UniqueFd idle = connectLoopback(kServicePort, kWaitMs);
    const UniqueFd slow = connectLoopback(kServicePort, kWaitMs);
    ASSERT_TRUE(idle.valid() && slow.valid());
    const std::string slowFrame = encodeFrame(kVersion);
    // The whole length goes out at once, so the service knows how much to expect and then waits
    // for the payload.
    ASSERT_TRUE(sendBytes(slow.get(), slowFrame.substr(0, 4)));
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        // The payload has 80 bytes and so would take 80 s at this rate, longer than the 60 s q7vc
        // is given. The slow frame thus stays unfinished while q7vc is served. The done flag is
        // looked at once a second.
        for (size_t i = 4; i < slowFrame.size() && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!sendBytes(slow.get(), slowFrame.substr(i, 1))) {
                return;
            }
        }
    });

    ProcessOptions opts;
    opts.timeoutMs = 2 * kWaitMs;  // only guards against a hang
    const ProcessResult result = runProcess({std::string(Q7VC_BIN_DIR) + "/q7vc", "-V"}, opts);
    // Set before join, which would otherwise wait for the rest of the frame. Until the join no
    // ASSERT may leave the test: destroying a joinable std::thread ends the program, and the
    // thread uses locals by reference.
    done = true;
    dribble.join();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nOrvex Q7V Version: 2026.1/standin\n"), std::string::npos)
        << result.out;
}

// Beyond its 16 open connections the service closes the one that has been
// quiet longest to make room.
TEST_F(StandinE2eTest, ClosesTheLongestIdleConnectionBeyondItsCap) {
    // Must equal kMaxConnections in standin_server.cpp.
    constexpr int kCap = 16;
    startService();
    // Quiet from the start, and accepted before all the others.
    const UniqueFd oldest = connectLoopback(kServicePort, kWaitMs);
    ASSERT_TRUE(oldest.valid());
    const std::string frame = encodeFrame(kVersion);
    std::vector<UniqueFd> busy;
    // Starts at 1 because oldest already holds a place: 1 + 15 fills the 16.
    for (int i = 1; i < kCap; ++i) {
        busy.push_back(connectLoopback(kServicePort, kWaitMs));
        ASSERT_TRUE(busy.back().valid());
        // A single byte counts as progress, so each of these is more recently active than oldest,
        // though no frame is complete yet.
        ASSERT_TRUE(sendBytes(busy.back().get(), frame.substr(0, 1)));
    }
    // The seventeenth connection, which makes the service close one.
    const UniqueFd newest = connectLoopback(kServicePort, kWaitMs);
    ASSERT_TRUE(newest.valid());
    EXPECT_TRUE(waitUntilPeerCloses(oldest.get(), kWaitMs));
    ASSERT_TRUE(sendFrame(newest.get(), kVersion));
    std::string reply;
    ASSERT_TRUE(readFrame(newest.get(), &reply, kWaitMs));
    EXPECT_EQ(reply, kVersionReply);
    // The others keep their place: each finishes its frame and is answered.
    for (UniqueFd& fd : busy) {
        ASSERT_TRUE(sendBytes(fd.get(), frame.substr(1)));
        reply.clear();
        ASSERT_TRUE(readFrame(fd.get(), &reply, kWaitMs));
        EXPECT_EQ(reply, kVersionReply);
    }
}

// The first instance holds the port, so the second must end with status 1 and its exact message,
// without waiting for the port to come free.
TEST_F(StandinE2eTest, ASecondInstanceRefusesAtOnce) {
    startService();
    ProcessOptions opts;
    opts.timeoutMs = kWaitMs;
    const ProcessResult second = runProcess({standinPath(), "-faceless"}, opts);
    ASSERT_TRUE(second.started) << second.error;
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "q7v.exe: another service already listens on 127.0.0.1:7999\n");
    EXPECT_EQ(ask(kVersion), kVersionReply);  // the first one still serves
}

// No client stays connected, so the service must end by itself with status 0; nothing here asks it
// to stop.
TEST_F(StandinE2eTest, EndsAfterTheIdleLimit) {
    startService({"-idle", "1"});
    EXPECT_EQ(service.wait(kWaitMs), 0);
    EXPECT_TRUE(waitUntilFree(kServicePort, kWaitMs));
}

TEST_F(StandinE2eTest, ShutdownEndsItAndFreesThePort) {
    startService();
    EXPECT_EQ(ask(kShutdownPayload), kReceived);
    EXPECT_EQ(service.wait(kWaitMs), 0);
    EXPECT_TRUE(waitUntilFree(kServicePort, kWaitMs));
}

TEST_F(StandinE2eTest, SigtermEndsItCleanly) {
    startService();
    // Status 0 means that the process caught the signal and returned from main, since death by a
    // signal is not a normal exit.
    EXPECT_EQ(service.stop(kWaitMs), 0);
    EXPECT_TRUE(waitUntilFree(kServicePort, kWaitMs));
}

// Status 2 stands for a command line that does not parse, 1 for a service that could not start.
// Messages belong on stderr, so stdout must stay empty.
TEST_F(StandinE2eTest, RefusesBadArgumentsAndUnwritableFiles) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
    // The last case gets as far as listening, since the server takes the port before it opens its
    // files; hence the check at the end that the port is free again.
    const Case cases[] = {
        {{"-faceless", "-bogus"}, 2, "usage: q7v.exe"},
        {{"-idle", "soon"}, 2, "usage: q7v.exe"},
        {{"-record", dir.filePath("missing/dir/record.txt")}, 1, "cannot open"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {standinPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessOptions opts;
        opts.timeoutMs = kWaitMs;
        const ProcessResult r = runProcess(argv, opts);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_TRUE(waitUntilFree(kServicePort, kWaitMs));
}

}  // namespace
}  // namespace q7vc::testsupport
