// Starts the real q7v.exe on 127.0.0.1:7999 and talks to it over TCP.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testsupport {
namespace {

constexpr int kWaitMs = 30 * 1000;

const std::string kVersion =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})";
const std::string kVersionReply =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"2026.1/standin"}}})";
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
    if (!fd.valid() || !sendFrame(fd.get(), payload) || !readFrame(fd.get(), &reply, kWaitMs)) {
        return "<no reply>";
    }
    return reply;
}

class StandinE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(waitUntilFree(kServicePort, kWaitMs))
            << "something else listens on 127.0.0.1:7999 (another test run?); stop it first";
    }

    void TearDown() override {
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
        ASSERT_TRUE(service.running()) << "q7v.exe ended at start";
    }

    TempDir dir;
    BackgroundProcess service;
};

TEST_F(StandinE2eTest, RepliesAndRecordsEveryFrame) {
    const std::string record = dir.filePath("record.txt");
    const std::string stamp = dir.filePath("stamp.txt");
    startService({"-record", record, "-stamp", stamp});
    {
        const UniqueFd fd = connectLoopback(kServicePort, kWaitMs);
        ASSERT_TRUE(fd.valid());
        const std::string frame = encodeFrame(kVersion);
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

    const std::vector<std::string> expected = {kVersion, kUsers, kUnknown, kVersion,
                                               kShutdownPayload};
    EXPECT_EQ(readLines(record), expected);
    const std::vector<std::string> stamps = readLines(stamp);
    ASSERT_EQ(stamps.size(), expected.size());
    long long previous = 0;
    for (const std::string& line : stamps) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        const long long ns = std::stoll(line);
        EXPECT_GE(ns, previous);
        previous = ns;
    }
}

TEST_F(StandinE2eTest, DropsABadPeerAndServesTheNext) {
    startService();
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
    EXPECT_EQ(ask(kVersion), kVersionReply);
}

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
    EXPECT_EQ(service.stop(kWaitMs), 0);
    EXPECT_TRUE(waitUntilFree(kServicePort, kWaitMs));
}

TEST_F(StandinE2eTest, RefusesBadArgumentsAndUnwritableFiles) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errPart;
    };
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
