// With no service listening and none to start, q7vc gives up after its whole
// retry budget (about 45 seconds).
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using namespace testsupport;

TEST(ServiceTimeoutTest, GivesUpWhenNoServiceCanBeStarted) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.makeDir("emptybin"));
    const std::string program = dir.filePath("q7vc");
    {
        // The copy runs from a folder without a q7v.exe, so the start beside the program finds
        // nothing.
        std::ifstream in(std::string(Q7VC_BIN_DIR) + "/q7vc", std::ios::binary);
        std::ofstream out(program, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // A service still holding the port could take the command, and no time-out would occur.
    ASSERT_TRUE(waitUntilFree(kServicePort, 10000)) << "port 7999 is busy";

    ProcessOptions options;
    // An empty folder as the whole PATH defeats the second way of starting the service.
    options.env = {"PATH=" + dir.filePath("emptybin")};
    // Far above the expected 45 seconds, so reaching it means a hang.
    options.timeoutMs = 150 * 1000;
    const ProcessResult result = runProcess({program, "-V"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "Connection to Q7V server timed out...\n");
    EXPECT_EQ(result.err, "");
    // The launcher's exit(-1) arrives as its low eight bits, 255.
    EXPECT_EQ(result.exitCode, 255);
}

}  // namespace
}  // namespace q7vc
