// The real q7vc delivering to the real stand-in service on 127.0.0.1:7999.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using q7vc::testsupport::ReadFile;

using namespace testsupport;

const std::string kBinDir = Q7VC_BIN_DIR;
const std::string kVersionPayload =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})";

// A stream copy does not carry the execute permission over, hence the chmod. The output is closed
// before the check so that a failed flush counts, and before the copy is run because Linux refuses
// to execute a file still open for writing.
bool copyExecutable(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    return in && out && chmod(to.c_str(), 0755) == 0;
}

// "\nOrvex Q7V Version: <text>\nOrvex Q7VC Version: NTX86/2018.3/1719707\n"
void expectVersionLines(const std::string& out) {
    const std::string head = "\nOrvex Q7V Version: ";
    const std::string tail = "\nOrvex Q7VC Version: NTX86/2018.3/1719707\n";
    // Strictly greater, so the version text between head and tail cannot be empty; it also keeps
    // the subtraction below from wrapping around.
    ASSERT_GT(out.size(), head.size() + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    // The first newline after the head must be the one that opens the tail, so the version text is
    // a single line.
    EXPECT_EQ(out.find('\n', head.size()), out.size() - tail.size()) << out;
}

class ServiceLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The port number is fixed, so a service from an earlier test gets up to ten seconds to
        // release it.
        ASSERT_TRUE(waitUntilFree(kServicePort, 10000)) << "port 7999 is busy";
    }
    void TearDown() override {
        service_.stop();
        // A service q7vc started itself is not ours to kill: ask it to go.
        if (!waitUntilFree(kServicePort, 100)) {
            shutdownService(kServicePort);
        }
    }
    TempDir dir_;
    BackgroundProcess service_;
};

TEST_F(ServiceLinkTest, DeliversToARunningService) {
    // q7vc runs from a folder whose q7v.exe only leaves a mark, so any start
    // attempt would show.
    const std::string program = dir_.filePath("q7vc");
    ASSERT_TRUE(copyExecutable(kBinDir + "/q7vc", program));
    // The script finds its folder through $0, so the mark lands beside it whatever the working
    // directory is.
    ASSERT_TRUE(dir_.writeFile("q7v.exe", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"));
    ASSERT_EQ(chmod(dir_.filePath("q7v.exe").c_str(), 0755), 0);

    const std::string record = dir_.filePath("record.txt");
    ASSERT_TRUE(
        service_.start({kBinDir + "/q7v.exe", "-faceless", "-record", record, "-idle", "120"}));
    // Without this wait q7vc could be refused, run the marking script and fail the test although
    // delivery works.
    ASSERT_TRUE(waitUntilListening(kServicePort, 10000));

    const ProcessResult result = runProcess({program, "-V"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    expectVersionLines(result.out);
    // The whole record is compared, so a second delivery of the command would fail too.
    EXPECT_EQ(ReadFile(record), kVersionPayload + "\n");
    EXPECT_NE(access(dir_.filePath("started").c_str(), F_OK), 0) << "a service was started";
}

TEST_F(ServiceLinkTest, StartsTheServiceNextToItself) {
    const ProcessResult result = runProcess({kBinDir + "/q7vc", "-V"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    expectVersionLines(result.out);
    // q7vc has already exited, so an answer shows that the service outlives the program that
    // started it. It also frees the port for the next test.
    EXPECT_TRUE(shutdownService(kServicePort)) << "the started service did not answer";
}

TEST_F(ServiceLinkTest, FallsBackToTheServiceOnThePath) {
    // Nothing named q7v.exe beside this copy, but one on PATH.
    const std::string program = dir_.filePath("q7vc");
    ASSERT_TRUE(copyExecutable(kBinDir + "/q7vc", program));
    ProcessOptions options;
    // The start beside the program finds nothing in the scratch folder, so launchService() goes on
    // to search PATH, which holds only the build folder.
    options.env = {"PATH=" + kBinDir};
    const ProcessResult result = runProcess({program, "-V"}, options);
    EXPECT_EQ(result.exitCode, 0);
    expectVersionLines(result.out);
    EXPECT_TRUE(shutdownService(kServicePort));
}

}  // namespace
}  // namespace q7vc
