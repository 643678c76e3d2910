// The library's client over a command address ("rsh:", "jsh:") running the
// real q7d-standin, which serves that one connection on its own standard
// input and output: the accepting side of the stdio transport against the
// connecting side. The server's transcript (in a file, never on the wire)
// shows what arrived.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/testing/tcp_test_support.h"
#include "rpc/rpc.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testsupport::TempDir;

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

TEST(Q7dStandinStdio, ServesOneConnectionOnItsStandardStreams) {
    ScopedTunables tunables("net.maxwait=60");
    struct Case {
        const char* prefix;
        const char* serverOptions;
    };
    const Case cases[] = {
        {"rsh:", ""},
        {"jsh:", ""},
        // Traces at every level of the server's network layer stay off the
        // wire.
        {"rsh:", " --tunables net=5,rpc=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.serverOptions);
        TempDir dir;
        ASSERT_TRUE(dir.writeFile("script.txt", "on *\nprotocol server2=49 unicode=\nrelease\n"));
        const std::string transcript = dir.filePath("transcript.txt");
        const std::string address = std::string(c.prefix) + "\"" Q7VC_BIN_DIR "/q7d-standin\"" +
                                    " --stdio --deadline 120 --script \"" +
                                    dir.filePath("script.txt") + "\" --transcript \"" + transcript +
                                    "\"" + c.serverOptions;
        {
            RpcService service;
            Rpc rpc(&service);
            ErrorInfo e;
            service.SetEndpoint(address.c_str(), &e);
            ASSERT_FALSE(e.Failed()) << Formatted(e);
            rpc.Connect(&e);
            ASSERT_FALSE(e.Failed()) << Formatted(e);
            rpc.SetVar("prog", "q7vc");
            rpc.Invoke("user-discover");
            rpc.Dispatch(Rpc::DispatchUntilReleased);
            EXPECT_EQ(rpc.ServerProtocol(), 49);
            EXPECT_FALSE(rpc.ReceiveError().Failed()) << Formatted(rpc.ReceiveError());
            EXPECT_FALSE(rpc.SendError().Failed()) << Formatted(rpc.SendError());
        }
        // The server has ended: the service waited for it.
        const std::vector<std::string> lines = ReadLines(transcript);
        ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "accept unknown");
        // The stdio transport's capacities are the buffer sizes the server
        // is told.
        EXPECT_TRUE(StartsWith(lines[1], "recv protocol sndbuf=2048 rcvbuf=2048 ")) << lines[1];
        EXPECT_EQ(lines[2], "recv user-discover prog=q7vc func=user-discover");
        EXPECT_EQ(lines[3], "send protocol");
        EXPECT_EQ(lines[4], "send release");
        EXPECT_EQ(lines[5], "end Partner exited unexpectedly.");
    }
}

}  // namespace
