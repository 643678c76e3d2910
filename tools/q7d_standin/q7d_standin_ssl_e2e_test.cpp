// The stand-in server on a TLS address, with the key and certificate of
// the folder Q7SSLDIR names (made by the openssl program at run time): a
// client speaks RPC with it over TLS, and a folder whose key is not the
// certificate's, or that others may read, keeps it from listening at all.

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_transport.h"
#include "net/testing/tcp_test_support.h"
#include "rpc/rpc.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "tools/testsupport/port_announcing_process.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::Text;
using q7vc::testsupport::PortAnnouncingProcess;
using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::ProcessResult;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keys, certificates and the server folders made of them.
class SslFolders {
public:
    SslFolders() {
        // A configuration holding only a comment replaces the machine's own one wherever
        // OPENSSL_CONF names it, so local settings do not sway the tests.
        dir.writeFile("openssl.cnf", "# the library's own defaults\n");
        config = dir.filePath("openssl.cnf");
        // Two unrelated pairs, so that a.key with b.crt makes a mismatch. The -nodes option leaves
        // the keys unencrypted, so nothing asks for a passphrase.
        for (const char* name : {"a", "b"}) {
            const std::string base = dir.filePath(name);
            const ProcessResult r =
                runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            base + ".key", "-out", base + ".crt", "-subj",
                            std::string("/CN=") + name, "-days", "2"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
    }

    // A folder with key and certificate, modes as given.
    std::string Folder(const std::string& name, const char* key, const char* certificate,
                       mode_t folderMode = 0700, mode_t fileMode = 0600) {
        // The files are written under the fixed names privatekey.txt and certificate.txt,
        // whichever pair they come from.
        dir.makeDir(name);
        dir.writeFile(name + "/privatekey.txt", ReadFile(dir.filePath(key)));
        dir.writeFile(name + "/certificate.txt", ReadFile(dir.filePath(certificate)));
        const std::string folder = dir.filePath(name);
        // chmod sets the exact modes whatever the umask is. The folder comes last, so a
        // restrictive folder mode cannot get in the way of writing the files.
        chmod((folder + "/privatekey.txt").c_str(), fileMode);
        chmod((folder + "/certificate.txt").c_str(), fileMode);
        chmod(folder.c_str(), folderMode);
        return folder;
    }

    TempDir dir;
    std::string config;
};

ProcessOptions Environment(const SslFolders& folders, const std::string& sslDir) {
    ProcessOptions options;
    // Applies to the started server alone; a client in the test process needs its own setting.
    options.env = {"OPENSSL_CONF=" + folders.config, "Q7SSLDIR=" + sslDir};
    options.timeoutMs = 60 * 1000;
    return options;
}

TEST(Q7dStandinSsl, ServesAClientOverTls) {
    SslFolders folders;
    const std::string sslDir = folders.Folder("server", "a.key", "a.crt");
    // The TLS client runs inside this process, so the neutral configuration is set here as well as
    // in the server's environment.
    ScopedEnv config("OPENSSL_CONF", folders.config.c_str());
    ScopedTunables tunables("net.maxwait=60");
    PortAnnouncingProcess standin;
    // No script is named, so the server runs its default one, which must answer the protocol and
    // release the command for the checks below to hold. Port 0 is again a free one, read back
    // through Port().
    ASSERT_TRUE(standin.Start(
        {Q7VC_BIN_DIR "/q7d-standin", "--once", "--deadline", "120", "ssl:127.0.0.1:0"},
        Environment(folders, sslDir)))
        << standin.Output();
    {
        RpcService service;
        Rpc rpc(&service);
        ErrorInfo e;
        service.SetEndpoint(("ssl:127.0.0.1:" + std::to_string(standin.Port())).c_str(), &e);
        rpc.Connect(&e);
        // ASSERT leaves the test here, since calls on an unconnected client would only add
        // misleading failures.
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        rpc.SetVar("prog", "q7vc");
        rpc.Invoke("user-discover");
        rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_EQ(rpc.ServerProtocol(), 49);
        EXPECT_FALSE(rpc.ReceiveError().Failed()) << Formatted(rpc.ReceiveError());
    }
    // Waits after the block above has closed the client, because the server ends only when its one
    // connection does.
    EXPECT_EQ(standin.Wait(60 * 1000), 0) << standin.Output();
    const std::vector<std::string> lines = standin.Lines();
    // front() and back() need at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("accept 127.0.0.1:", 0), 0u) << lines.front();
    // Looked up anywhere in the transcript, so the check does not depend on how many lines come
    // before it.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "recv user-discover prog=q7vc func=user-discover"),
        lines.end())
        << standin.Output();
    // The client's close notification: the ordinary end of a connection.
    EXPECT_EQ(lines.back(), "end Partner exited unexpectedly.") << standin.Output();
}

TEST(Q7dStandinSsl, UnusableCredentialsKeepItFromListening) {
    SslFolders folders;
    struct Case {
        std::string folder;
        const char* message;
    };
    // One fault per case: a key that does not belong to the certificate, a matching pair that
    // group and others may read (0755 and 0644), and a folder that was never created.
    const Case cases[] = {
        {folders.Folder("mismatched", "a.key", "b.crt"),
         "Fail create ctx on the accepting server."},
        {folders.Folder("open", "a.key", "a.crt", 0755, 0644),
         "Q7SSLDIR directory or key and certificate files not secure."},
        {folders.dir.filePath("missing"),
         "Q7SSLDIR not defined or does not reference a valid directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // runProcess waits for the program to end, which here happens without any client because
        // listening fails.
        const ProcessResult r =
            runProcess({Q7VC_BIN_DIR "/q7d-standin", "--once", "ssl:127.0.0.1:0"},
                       Environment(folders, c.folder));
        // Status 1 is the failure to listen; a rejected command line would give 2.
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The port is announced on standard output, so its absence shows that the server never got
        // as far as listening.
        EXPECT_EQ(r.out.find("port "), std::string::npos) << r.out;
    }
}

}  // namespace
