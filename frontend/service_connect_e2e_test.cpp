// q7vc against a service port whose connect is never answered: the listener's
// accept queue is full, so the kernel drops q7vc's SYN and the connect neither
// completes nor is refused. q7vc must give up on its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/unique_fd.h"

namespace q7vc {
namespace {

using namespace testsupport;

sockaddr_in servicePortAddress() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kServicePort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// A listener on 127.0.0.1:7999 with backlog 0 and one connection already
// waiting in its queue, never accepted.
struct FullListener {
    UniqueFd listener;
    UniqueFd queued;

    bool open() {
        const sockaddr_in addr = servicePortAddress();
        listener.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener.get(), 0) != 0) {
            return false;
        }
        queued.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return connect(queued.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
};

TEST(ServiceConnectTest, GivesUpOnAConnectThatIsNeverAnswered) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A copy whose neighbouring q7v.exe only leaves a mark: nothing may be
    // started, as nothing refused.
    const std::string program = dir.filePath("q7vc");
    {
        std::ifstream in(std::string(Q7VC_BIN_DIR) + "/q7vc", std::ios::binary);
        std::ofstream out(program, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_TRUE(dir.writeFile("q7v.exe", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n"));
    ASSERT_EQ(chmod(dir.filePath("q7v.exe").c_str(), 0755), 0);

    ASSERT_TRUE(waitUntilFree(kServicePort, 10000)) << "port 7999 is busy";
    FullListener full;
    ASSERT_TRUE(full.open());

    ProcessOptions options;
    options.env = {"Q7VC_CONNECT_TIMEOUT_MS=1500"};
    options.timeoutMs = 60 * 1000;  // only guards against a hang
    const ProcessResult result = runProcess({program, "-V"}, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "Connection to Q7V server failed...\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_NE(access(dir.filePath("started").c_str(), F_OK), 0) << "a service was started";
}

}  // namespace
}  // namespace q7vc
