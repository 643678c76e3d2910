// The real q7vc fills server, user and workspace from the client library,
// which first opens a connection to the server: against the real stand-in
// server (q7d-standin) and the GUI stand-in recording what it receives,
// with a scratch HOME, registry and working directory.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/front_end_world.h"
#include "tools/testsupport/port_announcing_process.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/server_key_folder.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using namespace testsupport;

const std::string kBinDir = Q7VC_BIN_DIR;

// The global argument of a delivered command, as its JSON text has it.
std::string Global(const std::string& name, const std::string& enforcement,
                   const std::string& value) {
    return "\"" + name + "\":{\"enforcement\":\"" + enforcement + "\",\"generalvalue\":\"" + value +
           "\"}";
}

std::vector<std::string> Received(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind("recv ", 0) == 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

class SettingsHandoffTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.start(kBinDir)) << world_.why();
        options_.env.push_back("Q7USER=tester");
        options_.unsetEnv.insert(options_.unsetEnv.end(), {"LC_ALL", "LC_CTYPE", "LANG"});
    }

    // Starts the server with the script (any number of connections), on
    // prefix + a free port of 127.0.0.1.
    void StartServer(const std::string& script, const std::string& prefix = "",
                     const ProcessOptions& serverOptions = {}) {
        ASSERT_TRUE(dir_.writeFile("script.txt", script));
        ASSERT_TRUE(server_.Start({kBinDir + "/q7d-standin", "--deadline", "120", "--script",
                                   dir_.filePath("script.txt"), prefix + "127.0.0.1:0"},
                                  serverOptions))
            << server_.Output();
        peer_ = "127.0.0.1:" + std::to_string(server_.Port());
        port_ = prefix + peer_;
        options_.env.push_back("Q7PORT=" + port_);
    }

    // Runs q7vc; its result, and what reached the GUI service.
    ProcessResult Run(const std::vector<std::string>& words, std::string* delivered) {
        std::vector<std::string> argv{kBinDir + "/q7vc"};
        argv.insert(argv.end(), words.begin(), words.end());
        const size_t before = world_.recorded().size();
        const ProcessResult result = runProcess(argv, options_);
        *delivered = world_.recorded().substr(before);
        return result;
    }

    FrontEndWorld world_;
    const TempDir& dir_ = world_.dir();
    ProcessOptions& options_ = world_.options();
    PortAnnouncingProcess server_;
    std::string port_;
    std::string peer_;  // the server's numeric address and port
};

// The first run asks a Unicode server and delivers the host-derived
// workspace; the second finds the stored answer, sends the server nothing
// and, with no workspace setting, has none.
TEST_F(SettingsHandoffTest, FirstRunDiscoversAndTheSecondAsksNothing) {
    StartServer("on user-discover\nprotocol server2=49 unicode=\nrelease\n");
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::string workspace = std::string(host).substr(0, std::string(host).find('.'));

    std::string delivered;
    ProcessResult first = Run({"submit"}, &delivered);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_NE(delivered.find(Global("-c", "required", workspace)), std::string::npos) << delivered;
    EXPECT_NE(delivered.find(Global("-p", "required", port_)), std::string::npos) << delivered;
    EXPECT_NE(delivered.find(Global("-u", "required", "tester")), std::string::npos) << delivered;
    const std::string stored =
        ReadFile(dir_.filePath("registry/HKEY_CURRENT_USER/software/kestova/environment/values"));
    EXPECT_EQ(stored, "Q7_" + port_ + "_CHARSET=auto\n");

    ProcessResult second = Run({"submit"}, &delivered);
    EXPECT_EQ(second.out, "Required workspace is missing...\n");
    EXPECT_EQ(second.exitCode, 255);
    EXPECT_EQ(delivered, "");

    server_.Stop();
    const std::vector<std::string> received = Received(server_.Lines());
    ASSERT_EQ(received.size(), 2u) << ::testing::PrintToString(server_.Lines());
    EXPECT_EQ(received[0].rfind("recv protocol cmpfile= client=84 ", 0), 0u) << received[0];
    EXPECT_EQ(received[1].rfind("recv user-discover prog=Q7API/NTX86/2018.1/1660568 ", 0), 0u)
        << received[1];
}

// A server that accepts and never answers costs the wait the user set,
// and the run goes on.
TEST_F(SettingsHandoffTest, AMuteServerEndsWithinTheWait) {
    StartServer("on user-discover\nsleep 20000\n");
    ASSERT_TRUE(dir_.writeFile("work/.q7config", "net.maxwait=1\n"));
    options_.env.push_back("Q7CONFIG=.q7config");
    std::string delivered;
    const ProcessResult result = Run({"-c", "ws", "submit"}, &delivered);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(delivered.find(Global("-c", "required", "ws")), std::string::npos) << delivered;
}

// No server at all: only the refused connection; help still prints.
TEST_F(SettingsHandoffTest, WithoutAServerHelpStillPrints) {
    const int port = closedLoopbackPort();
    ASSERT_GT(port, 0);
    options_.env.push_back("Q7PORT=127.0.0.1:" + std::to_string(port));
    std::string delivered;
    const ProcessResult result = Run({"-h"}, &delivered);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("q7vc"), std::string::npos) << result.out;
    EXPECT_EQ(delivered, "");
}

// Over TLS the server's key decides, as the trust file has it: an untrusted
// key gets nothing (no request, no trust entry, nothing stored); a pending
// replacement entry holding the key is promoted, and the run then asks the
// server like a plain connection.
TEST_F(SettingsHandoffTest, OverTlsOnlyATrustedKeyIsAsked) {
    ASSERT_TRUE(dir_.writeFile("openssl.cnf", "# the library's own defaults\n"));
    const std::string ssl = dir_.filePath("ssl");
    std::string error;
    ASSERT_TRUE(MakeServerKeyFolder(ssl, &error)) << error;
    const std::string fingerprint = KeyFingerprint(ssl + "/certificate.txt");
    ASSERT_FALSE(fingerprint.empty());

    const std::string config = "OPENSSL_CONF=" + dir_.filePath("openssl.cnf");
    ProcessOptions serverOptions;
    serverOptions.env = {config, "Q7SSLDIR=" + ssl};
    StartServer("on user-discover\nprotocol server2=49 unicode=\nrelease\n", "ssl:", serverOptions);
    const std::string trust = dir_.filePath("trust.txt");
    options_.env.push_back(config);
    options_.env.push_back("Q7TRUST=" + trust);
    const std::string registry =
        dir_.filePath("registry/HKEY_CURRENT_USER/software/kestova/environment/values");

    std::string delivered;
    ProcessResult untrusted = Run({"-c", "ws", "submit"}, &delivered);
    EXPECT_EQ(untrusted.out, "");
    EXPECT_EQ(untrusted.exitCode, 0);
    EXPECT_NE(delivered.find(Global("-p", "required", port_)), std::string::npos) << delivered;
    EXPECT_FALSE(PathExists(trust));
    EXPECT_EQ(ReadFile(registry), "");
    EXPECT_TRUE(Received(server_.Lines()).empty()) << server_.Output();

    ASSERT_TRUE(dir_.writeFile("trust.txt", peer_ + "=++++++:" + fingerprint + "\n"));
    ProcessResult promoted = Run({"-c", "ws", "submit"}, &delivered);
    EXPECT_EQ(promoted.exitCode, 0);
    const std::string trusted = ReadFile(trust);
    EXPECT_NE(trusted.find(peer_ + "=**++**:" + fingerprint), std::string::npos) << trusted;
    EXPECT_EQ(trusted.find("++++++"), std::string::npos) << trusted;
    EXPECT_EQ(ReadFile(registry), "Q7_" + port_ + "_CHARSET=auto\n");

    server_.Stop();
    const std::vector<std::string> received = Received(server_.Lines());
    ASSERT_EQ(received.size(), 2u) << server_.Output();
    EXPECT_EQ(received[1].rfind("recv user-discover prog=", 0), 0u) << received[1];
}

}  // namespace
}  // namespace q7vc
