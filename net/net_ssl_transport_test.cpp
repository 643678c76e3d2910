// The TLS transport against real peers: openssl s_server and s_client,
// python3 sockets that stall or cut the connection, and our own two sides.
// Keys and certificates are made by the openssl program at run time, into
// a folder only the owner may enter; OpenSSL reads a configuration file of
// the test's own. Settings read when a context is made (protocol versions)
// are tried in a probe process of their own, since the process keeps its
// contexts.

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/check_server_key.h"
#include "net/create_end_point.h"
#include "net/net_end_point.h"
#include "net/net_ssl_transport.h"
#include "net/net_tcp_transport.h"
#include "net/testing/tcp_test_support.h"
#include "net/ticket_file.h"
#include "net/ticket_line.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/server_key_folder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::CountdownKeepAlive;
using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::TcpPeer;
using q7vc::testing::Text;
using q7vc::testsupport::BackgroundProcess;
using q7vc::testsupport::KeyFingerprint;
using q7vc::testsupport::ProcessResult;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

StrBuf Buf(const std::string& text) {
    StrBuf out;
    out.AppendText(text.c_str());
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(argv);
    ASSERT_TRUE(r.started && r.exitCode == 0) << r.err;
}

// Two keys with their certificates, and the server folders made of them.
struct Fixtures {
    Fixtures() {
        const std::string d = dir.path() + "/";
        config = d + "openssl.cnf";
        dir.writeFile("openssl.cnf", "# nothing: the library's own defaults\n");
        keyA = d + "a.key";
        certA = d + "a.crt";
        keyB = d + "b.key";
        certB = d + "b.crt";
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyA, "-out", certA,
                 "-subj", "/CN=server-a", "-days", "2"});
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyB, "-out", certB,
                 "-subj", "/CN=server-b", "-days", "2"});
        serverA = Folder("server-a", keyA, certA);
        serverB = Folder("server-b", keyB, certB);
        mismatched = Folder("mismatched", keyA, certB);
        fingerprintA = KeyFingerprint(certA);
        fingerprintB = KeyFingerprint(certB);
    }

    // A 0700 folder holding the key and certificate as 0600 files.
    std::string Folder(const std::string& name, const std::string& key,
                       const std::string& certificate) {
        dir.makeDir(name);
        dir.writeFile(name + "/privatekey.txt", ReadFile(key));
        dir.writeFile(name + "/certificate.txt", ReadFile(certificate));
        const std::string folder = dir.filePath(name);
        chmod(folder.c_str(), 0700);
        chmod((folder + "/privatekey.txt").c_str(), 0600);
        chmod((folder + "/certificate.txt").c_str(), 0600);
        return folder;
    }

    TempDir dir;
    std::string config, keyA, certA, keyB, certB;
    std::string serverA, serverB, mismatched;
    std::string fingerprintA, fingerprintB;
};

Fixtures* fixtures = nullptr;

// openssl s_server for one connection, reversing each line it receives
// ("CLOSE" ends TLS with a close notification).
class OpensslServer {
public:
    // input: when not empty, a shell command whose output becomes the
    // server's standard input (its commands, the lines it sends) instead of
    // reversing lines.
    bool Start(const std::string& key, const std::string& certificate,
               const std::vector<std::string>& options, const std::string& input = "") {
        std::vector<std::string> argv{"openssl",   "s_server", "-accept", "127.0.0.1:0", "-cert",
                                      certificate, "-key",     key,       "-naccept",    "1"};
        if (input.empty()) {
            argv.push_back("-rev");
        }
        argv.insert(argv.end(), options.begin(), options.end());
        if (!input.empty()) {
            std::string command = "(" + input + ") | exec";
            for (const std::string& arg : argv) {
                command += " '" + arg + "'";
            }
            argv = {"sh", "-c", command};
        }
        output_ = dir_.filePath("out.txt");
        if (!process_.start(argv, {}, output_)) {
            return false;
        }
        // It names the port it took on its first line.
        for (int i = 0; i < 200; ++i) {
            const std::string text = ReadFile(output_);
            const size_t at = text.find("ACCEPT ");
            const size_t end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos) {
                const std::string line = text.substr(at, end - at);
                port_ = std::stoi(line.substr(line.rfind(':') + 1));
                return true;
            }
            if (!process_.running()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int Port() const { return port_; }
    std::string Address() const { return "ssl:127.0.0.1:" + std::to_string(port_); }
    std::string Output() const { return ReadFile(output_); }
    // Ends it without a word to its peer.
    void Kill() { process_.stop(0); }
    int Wait(int ms) { return process_.wait(ms); }

private:
    TempDir dir_;
    std::string output_;
    BackgroundProcess process_;
    int port_ = -1;
};

// A client transport of ours, connected to address; null with the failure
// in e.
std::unique_ptr<NetTransport> ConnectTo(const std::string& address, ErrorInfo* e) {
    std::unique_ptr<NetEndPoint> endPoint(CreateEndPoint(address.c_str(), e));
    if (!endPoint || e->Failed()) {
        return nullptr;
    }
    return std::unique_ptr<NetTransport>(endPoint->Connect(e));
}

// One connection on loopback: a listener on listenPrefix + 127.0.0.1, a
// client on clientPrefix + its port, and the accepted server side (the
// keep-alive of the accept lives as long as they do). A failed step fails
// the test.
struct LoopbackConnection {
    std::unique_ptr<NetEndPoint> listener;
    std::unique_ptr<NetTransport> client;
    CountdownKeepAlive alive{20, 500};
    std::unique_ptr<NetTransport> server;
};

void Connect(const std::string& listenPrefix, const std::string& clientPrefix,
             LoopbackConnection* connection) {
    ErrorInfo e;
    connection->listener.reset(CreateEndPoint((listenPrefix + "127.0.0.1:0").c_str(), &e));
    connection->listener->Listen(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    connection->client = ConnectTo(
        clientPrefix + "127.0.0.1:" + std::to_string(connection->listener->LocalPort()), &e);
    ASSERT_TRUE(connection->client) << Formatted(e);
    connection->server.reset(connection->listener->Accept(&connection->alive, &e));
    ASSERT_TRUE(connection->server) << Formatted(e);
}

NetSslTransport* Ssl(const std::unique_ptr<NetTransport>& transport) {
    return dynamic_cast<NetSslTransport*>(transport.get());
}

// Sends all of text, then reads until count bytes came, the peer closed or
// a failure; what came.
std::string Exchange(NetTransport* transport, const std::string& text, size_t count, ErrorInfo* e) {
    if (!text.empty()) {
        transport->SendBytes(text.data(), static_cast<int>(text.size()), e);
    }
    std::string got;
    char buffer[4096];
    while (got.size() < count && !e->Failed()) {
        const int n = transport->ReceiveBytes(buffer, sizeof buffer, e);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// Sends out and receives count bytes at the same time, as a connection's
// two directions go; what came.
std::string Pump(NetTransport* transport, std::string out, size_t count, ErrorInfo* e) {
    std::string got(count, '\0');
    IoRanges ranges;
    ranges.sendBegin = &out[0];
    ranges.sendEnd = ranges.sendBegin + out.size();
    ranges.receiveBegin = &got[0];
    ranges.receiveEnd = ranges.receiveBegin + count;
    while ((ranges.sendBegin < ranges.sendEnd || ranges.receiveBegin < ranges.receiveEnd) &&
           transport->SendOrReceive(&ranges, e, e) > 0) {
    }
    got.resize(static_cast<size_t>(ranges.receiveBegin - &got[0]));
    return got;
}

// Whether the error holds the message, at any place.
bool Holds(const ErrorInfo& e, const char* text) {
    return Formatted(e).find(text) != std::string::npos;
}

class NetSslTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fixtures = new Fixtures();
        // Before OpenSSL starts in this process: it reads the file once.
        config_ = new ScopedEnv("OPENSSL_CONF", fixtures->config.c_str());
        sslDir_ = new ScopedEnv("Q7SSLDIR", fixtures->serverA.c_str());
    }
    static void TearDownTestSuite() {
        delete sslDir_;
        delete config_;
        delete fixtures;
        fixtures = nullptr;
    }

    static ScopedEnv* config_;
    static ScopedEnv* sslDir_;
};

ScopedEnv* NetSslTransportTest::config_ = nullptr;
ScopedEnv* NetSslTransportTest::sslDir_ = nullptr;

// Our client against openssl's server: whatever the server offers, TLS 1.2
// and the server's single suite, the secondary one included; the key's
// fingerprint as openssl computes it; bytes both ways; the server's close
// notification is a clean end.
TEST_F(NetSslTransportTest, ClientAgainstOpensslServer) {
    ScopedTunables guard("net.maxwait=60");  // a bound against a hang only
    struct Case {
        std::vector<std::string> options;
        const char* suite;
    };
    const Case cases[] = {
        {{"-cipher", "AES256-SHA", "-no_tls1_3"}, "AES256-SHA"},
        {{"-cipher", "AES256-SHA"}, "AES256-SHA"},  // offers TLS 1.3 too
        {{"-cipher", "CAMELLIA256-SHA", "-no_tls1_3"}, "CAMELLIA256-SHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suite);
        OpensslServer server;
        ASSERT_TRUE(server.Start(fixtures->keyA, fixtures->certA, c.options));
        ErrorInfo e;
        std::unique_ptr<NetTransport> client = ConnectTo(server.Address(), &e);
        ASSERT_TRUE(client);
        client->DoHandshake(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_STREQ(Ssl(client)->ProtocolVersion(), "TLSv1.2");
        EXPECT_STREQ(Ssl(client)->SuiteName(), c.suite);
        StrBuf fingerprint;
        client->PeerFingerprint(&fingerprint);
        EXPECT_EQ(Text(fingerprint), fixtures->fingerprintA);
        StrBuf encryption;
        client->EncryptionName(&encryption);
        EXPECT_EQ(Text(encryption), "encrypted");

        EXPECT_EQ(Exchange(client.get(), "hello\n", 6, &e), "olleh\n");
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        // The server ends TLS properly: the end of the stream, no failure.
        EXPECT_EQ(Exchange(client.get(), "CLOSE\n", 1000, &e), "");
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        client->Close();
        EXPECT_EQ(server.Wait(10000), 0);
    }
}

// The server asks for a new handshake in the middle of the stream (its "R"
// command): our reads and writes go through it and the stream goes on.
TEST_F(NetSslTransportTest, RenegotiationInTheMiddleOfTheStream) {
    ScopedTunables guard("net.maxwait=60");  // a bound against a hang only
    OpensslServer server;
    ASSERT_TRUE(server.Start(fixtures->keyA, fixtures->certA,
                             {"-cipher", "AES256-SHA", "-no_tls1_3"},
                             "sleep 1; echo R; sleep 2; echo after; sleep 20"));
    ErrorInfo e;
    std::unique_ptr<NetTransport> client = ConnectTo(server.Address(), &e);
    ASSERT_TRUE(client);
    client->DoHandshake(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(Exchange(client.get(), "", 6, &e), "after\n");
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    client->SendBytes("ping\n", 5, &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    for (int i = 0; i < 100 && server.Output().find("ping") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(server.Output().find("ping"), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("SSL_do_handshake -> 1"), std::string::npos) << server.Output();
    client->Close();
    server.Kill();
}

// The trust check over a real handshake: the fingerprint of the key the
// server presented decides, looked up by the numeric peer address.
TEST_F(NetSslTransportTest, TrustCheckOfTheServersKey) {
    struct Case {
        const char* name;
        const char* trusted;      // "a", "b", "a-lower" or "" for none
        const char* replacement;  // the same
        const MessageDef* refusal;
        const char* trustedAfter;
    };
    const Case cases[] = {
        {"first contact", "", "", &MsgNet::ServerNotTrusted, ""},
        {"trusted", "a", "", nullptr, "a"},
        {"another key trusted", "b", "", &MsgNet::FingerprintChanged, "b"},
        {"exact bytes only", "a-lower", "", &MsgNet::FingerprintChanged, "a-lower"},
        {"replacement promoted", "b", "a", nullptr, "a"},
    };
    const auto value = [](const std::string& which) {
        if (which == "a") {
            return fixtures->fingerprintA;
        }
        if (which == "b") {
            return fixtures->fingerprintB;
        }
        std::string lower = fixtures->fingerprintA;
        for (char& ch : lower) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        return which == "a-lower" ? lower : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpensslServer server;
        ASSERT_TRUE(
            server.Start(fixtures->keyA, fixtures->certA, {"-cipher", "AES256-SHA", "-no_tls1_3"}));
        ErrorInfo e;
        std::unique_ptr<NetTransport> client = ConnectTo(server.Address(), &e);
        ASSERT_TRUE(client);
        client->DoHandshake(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);

        TempDir home;
        const StrBuf trustPath = Buf(home.filePath("trust.txt"));
        const StrBuf address = Buf("127.0.0.1:" + std::to_string(server.Port()));
        TicketFile trust(trustPath);
        ErrorInfo update;
        if (*c.trusted) {
            trust.Update(address, StrLiteral(kTicketTrustedKey), Buf(value(c.trusted)), false,
                         &update);
        }
        if (*c.replacement) {
            trust.Update(address, StrLiteral(kTicketReplacementKey), Buf(value(c.replacement)),
                         false, &update);
        }
        ASSERT_FALSE(update.Failed()) << Formatted(update);

        ErrorInfo check;
        CheckServerKey(client.get(), trustPath, "", &check);
        if (c.refusal) {
            EXPECT_TRUE(check.Matches(*c.refusal)) << Formatted(check);
            EXPECT_NE(Formatted(check).find(fixtures->fingerprintA), std::string::npos);
            EXPECT_NE(Formatted(check).find(Text(address)), std::string::npos);
        } else {
            EXPECT_FALSE(check.Failed()) << Formatted(check);
        }
        TicketFile after(trustPath);
        const char* trusted = after.Lookup(address, StrLiteral(kTicketTrustedKey));
        EXPECT_EQ(trusted ? std::string(trusted) : std::string(), value(c.trustedAfter));
        if (*c.replacement && !c.refusal) {
            EXPECT_EQ(after.Lookup(address, StrLiteral(kTicketReplacementKey)), nullptr);
        }
        client->Close();
    }
}

// How the peer ends the connection decides between a clean end and a
// failure: without TLS's close notification the stream was cut short.
TEST_F(NetSslTransportTest, AServerThatVanishesIsAFailureNotAnEnd) {
    ScopedTunables guard("net.maxwait=60");  // a bound against a hang only
    OpensslServer server;
    ASSERT_TRUE(
        server.Start(fixtures->keyA, fixtures->certA, {"-cipher", "AES256-SHA", "-no_tls1_3"}));
    ErrorInfo e;
    std::unique_ptr<NetTransport> client = ConnectTo(server.Address(), &e);
    ASSERT_TRUE(client);
    client->DoHandshake(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(Exchange(client.get(), "abc\n", 4, &e), "cba\n");
    server.Kill();

    char buffer[64];
    EXPECT_EQ(client->ReceiveBytes(buffer, sizeof buffer, &e), -1);
    EXPECT_TRUE(Holds(e, MsgNet::SslReceiveFailed.fmt)) << Formatted(e);
    EXPECT_NE(Formatted(e).find("SSL_read encountered an EOF."), std::string::npos) << Formatted(e);
    // Closed by the failure: nothing more moves, and nothing waits.
    ErrorInfo later;
    EXPECT_EQ(client->ReceiveBytes(buffer, sizeof buffer, &later), 0);
    EXPECT_FALSE(later.Failed());
}

// Peers that are no TLS servers: the handshake fails with the client's
// message, in bounded time, whether the peer stays silent, resets or
// closes; a silent one costs the time limit, "net.maxwait" or
// "ssl.client.timeout".
TEST_F(NetSslTransportTest, HandshakeWithPeersThatAreNoTlsServers) {
    struct Case {
        const char* mode;
        const char* tunables;
        const MessageDef* message;
    };
    const Case cases[] = {
        {"silent", "net.maxwait=1", &MsgNet::SslConnectFailed},
        {"silent", "ssl.client.timeout=1", &MsgNet::SslConnectFailed},
        {"reset", "", &MsgNet::SslConnectFailed},
        {"close", "", &MsgNet::SslConnectFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.tunables);
        ScopedTunables tunables(c.tunables);
        TcpPeer peer;
        ASSERT_TRUE(peer.Start({"listen", c.mode}));
        ErrorInfo e;
        std::unique_ptr<NetTransport> client =
            ConnectTo("ssl:127.0.0.1:" + std::to_string(peer.Port()), &e);
        ASSERT_TRUE(client);
        const auto start = std::chrono::steady_clock::now();
        client->DoHandshake(&e);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        EXPECT_LT(seconds, 20);  // only a guard against a hang
        EXPECT_TRUE(e.Matches(*c.message)) << Formatted(e);
        EXPECT_NE(Formatted(e).find("Remove SSL protocol prefix from Q7PORT"), std::string::npos);

        // The failure is final: no second handshake, no bytes in clear.
        ErrorInfo send;
        client->SendBytes("x", 1, &send);
        EXPECT_TRUE(Holds(send, MsgNet::SslSendFailed.fmt)) << Formatted(send);
        StrBuf fingerprint;
        client->PeerFingerprint(&fingerprint);
        EXPECT_EQ(Text(fingerprint), "");
        // An encrypted transport without a key is never trusted.
        ErrorInfo check;
        CheckServerKey(client.get(), Buf("/nonexistent/trust"), "", &check);
        EXPECT_TRUE(check.Matches(MsgNet::SslCredentialsMissing)) << Formatted(check);
        client->Close();
        peer.Wait(10000);
    }
}

// openssl's client against our server: the single suite, and no TLS 1.3.
TEST_F(NetSslTransportTest, OpensslClientAgainstOurServer) {
    struct Case {
        std::vector<std::string> options;
        const char* tunables;
        bool succeeds;
    };
    const Case cases[] = {
        {{"-cipher", "AES256-SHA"}, "", true},
        {{}, "", true},
        {{"-tls1_3"}, "", false},
        {{"-cipher", "AES128-SHA"}, "", false},
        {{"-cipher", "CAMELLIA256-SHA"}, "", false},
        {{"-cipher", "CAMELLIA256-SHA"}, "ssl.secondary.suite=1", true},
        {{"-cipher", "AES256-SHA"}, "ssl.secondary.suite=1", false},
    };
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> listener(CreateEndPoint("ssl:127.0.0.1:0", &e));
    ASSERT_TRUE(listener);
    listener->Listen(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    StrBuf own;
    listener->GetFingerprint(&own);
    EXPECT_EQ(Text(own), fixtures->fingerprintA);

    for (const Case& c : cases) {
        std::string name;
        for (const std::string& o : c.options) {
            name += o + " ";
        }
        SCOPED_TRACE(name + c.tunables);
        ScopedTunables tunables(c.tunables);
        std::vector<std::string> argv{"openssl", "s_client", "-connect",
                                      "127.0.0.1:" + std::to_string(listener->LocalPort())};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        ProcessResult result;
        std::thread client([&] {
            q7vc::testsupport::ProcessOptions options;
            options.stdinText = "ping\n";
            options.timeoutMs = 30000;
            result = runProcess(argv, options);
        });
        CountdownKeepAlive alive(60, 500);
        ErrorInfo accepted;
        std::unique_ptr<NetTransport> server(listener->Accept(&alive, &accepted));
        ASSERT_TRUE(server) << Formatted(accepted);
        ASSERT_FALSE(accepted.Failed()) << Formatted(accepted);
        ErrorInfo transfer;
        const std::string got = Exchange(server.get(), "", 5, &transfer);
        client.join();
        if (c.succeeds) {
            EXPECT_EQ(got, "ping\n");
            EXPECT_FALSE(transfer.Failed()) << Formatted(transfer);
            const std::string suite = c.options.empty() ? "AES256-SHA" : c.options[1];
            EXPECT_NE(result.out.find("Cipher is " + suite), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("TLSv1.2"), std::string::npos) << result.out;
            EXPECT_STREQ(Ssl(server)->ProtocolVersion(), "TLSv1.2");
        } else {
            EXPECT_EQ(got, "");
            EXPECT_TRUE(transfer.Failed());
            EXPECT_NE(result.exitCode, 0) << result.out;
        }
        server->Close();
    }
}

// Our two sides: handshake, the listener's fingerprint seen by the client
// and trusted through the trust file, bulk bytes both ways, and the
// client's close notification ending the server's stream cleanly.
TEST_F(NetSslTransportTest, OurClientAgainstOurServer) {
    ScopedTunables guard("net.maxwait=60");  // a bound against a hang only
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect("ssl:", "ssl:", &connection));
    std::unique_ptr<NetTransport>& client = connection.client;
    std::unique_ptr<NetTransport>& server = connection.server;

    ErrorInfo clientError;
    std::thread handshake([&] { client->DoHandshake(&clientError); });
    ErrorInfo serverError;
    server->DoHandshake(&serverError);
    handshake.join();
    ASSERT_FALSE(clientError.Failed()) << Formatted(clientError);
    ASSERT_FALSE(serverError.Failed()) << Formatted(serverError);
    StrBuf seen;
    client->PeerFingerprint(&seen);
    EXPECT_EQ(Text(seen), fixtures->fingerprintA);
    StrBuf none;
    server->PeerFingerprint(&none);
    EXPECT_EQ(Text(none), "");
    EXPECT_STREQ(Ssl(server)->SuiteName(), "AES256-SHA");

    TempDir home;
    const StrBuf trustPath = Buf(home.filePath("trust.txt"));
    TicketFile trust(trustPath);
    ErrorInfo e;
    trust.Update(*client->GetPeerAddress(NetAddressPort), StrLiteral(kTicketTrustedKey), seen,
                 false, &e);
    ErrorInfo check;
    CheckServerKey(client.get(), trustPath, "", &check);
    EXPECT_FALSE(check.Failed()) << Formatted(check);

    // 3 MiB each way at once, through records of every size.
    std::string up(3 << 20, '\0');
    std::string down(3 << 20, '\0');
    for (size_t i = 0; i < up.size(); ++i) {
        up[i] = static_cast<char>(i * 7 + i / 4099);
        down[i] = static_cast<char>(i * 13 + i / 511);
    }
    std::string atServer;
    std::thread serverSide([&] { atServer = Pump(server.get(), down, up.size(), &serverError); });
    const std::string atClient = Pump(client.get(), up, down.size(), &clientError);
    serverSide.join();
    EXPECT_FALSE(clientError.Failed()) << Formatted(clientError);
    EXPECT_FALSE(serverError.Failed()) << Formatted(serverError);
    EXPECT_TRUE(atServer == up);
    EXPECT_TRUE(atClient == down);

    // The server reads on while the client closes: the client's close
    // notification ends its stream without a failure.
    int lastRead = -1;
    std::thread reader([&] {
        char byte;
        lastRead = server->ReceiveBytes(&byte, 1, &serverError);
    });
    client->Close();
    reader.join();
    EXPECT_EQ(lastRead, 0);
    EXPECT_FALSE(serverError.Failed()) << Formatted(serverError);
}

// A stale entry in OpenSSL's error queue, left by some earlier call of
// this thread, must not turn "no data yet" into a failure, in the
// handshake (whose first answer is always "no data yet") or after.
TEST_F(NetSslTransportTest, AStaleLibraryErrorIsNoReceiveFailure) {
    ScopedTunables guard("net.maxwait=60");  // a bound against a hang only
    LoopbackConnection connection;
    ASSERT_NO_FATAL_FAILURE(Connect("ssl:", "ssl:", &connection));
    std::unique_ptr<NetTransport>& client = connection.client;
    std::unique_ptr<NetTransport>& server = connection.server;
    ErrorInfo serverError;
    std::thread serverSide([&] {
        server->DoHandshake(&serverError);
        // Later than the client's first read, which finds nothing yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server->SendBytes("late", 4, &serverError);
    });
    ErrorInfo clientError;
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    client->DoHandshake(&clientError);
    ASSERT_FALSE(clientError.Failed()) << Formatted(clientError);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    char buffer[16];
    const int n = client->ReceiveBytes(buffer, sizeof buffer, &clientError);
    serverSide.join();
    EXPECT_FALSE(clientError.Failed()) << Formatted(clientError);
    EXPECT_FALSE(serverError.Failed()) << Formatted(serverError);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(std::string(buffer, 4), "late");
    ERR_clear_error();
}

// The two kinds of mix-up: a plain client at our TLS server is answered
// once in clear text; our TLS client at a plain server fails with the
// client's message while the server names the mix-up.
TEST_F(NetSslTransportTest, PlainAndTlsMixedUp) {
    {
        LoopbackConnection connection;
        ASSERT_NO_FATAL_FAILURE(Connect("ssl:", "", &connection));
        std::unique_ptr<NetTransport>& plain = connection.client;
        std::unique_ptr<NetTransport>& server = connection.server;
        ErrorInfo ignored;
        plain->SendBytes("hello", 5, &ignored);
        ErrorInfo refusal;
        server->CheckPeerProtocol(&refusal);
        EXPECT_TRUE(refusal.Matches(MsgNet::ServerUsingSsl)) << Formatted(refusal);
        const std::string text = "refused in clear";
        ErrorInfo send;
        IoRanges ranges;
        std::string out = text;
        ranges.sendBegin = &out[0];
        ranges.sendEnd = ranges.sendBegin + out.size();
        server->SendOrReceive(&ranges, &send, &send);
        EXPECT_FALSE(send.Failed()) << Formatted(send);
        ErrorInfo receive;
        EXPECT_EQ(Exchange(plain.get(), "", text.size(), &receive), text);
    }
    {
        LoopbackConnection connection;
        ASSERT_NO_FATAL_FAILURE(Connect("", "ssl:", &connection));
        std::unique_ptr<NetTransport>& client = connection.client;
        std::unique_ptr<NetTransport>& server = connection.server;
        ErrorInfo clientError;
        std::thread handshake([&] { client->DoHandshake(&clientError); });
        ErrorInfo serverError;
        server->CheckPeerProtocol(&serverError);
        EXPECT_TRUE(Holds(serverError, MsgNet::ServerNotUsingSsl.fmt)) << Formatted(serverError);
        handshake.join();
        EXPECT_TRUE(clientError.Matches(MsgNet::SslConnectFailed)) << Formatted(clientError);
    }
}

// Settings a context is made with, each in a probe process of its own:
// the protocol range of "ssl.tls.version.min" and "ssl.tls.version.max"
// against servers that speak only older versions.
TEST_F(NetSslTransportTest, ProtocolVersionLimits) {
    struct Case {
        std::vector<std::string> server;
        const char* tunables;
        const char* expect;  // "ok TLSv1.1" ..., or "error " and the start of the message
    };
    const std::vector<std::string> old = {"-cipher", "AES256-SHA:@SECLEVEL=0"};
    const auto with = [&](const char* version) {
        std::vector<std::string> options = old;
        options.push_back(version);
        return options;
    };
    const Case cases[] = {
        {with("-tls1_1"), "", "ok TLSv1.1 AES256-SHA"},
        {with("-tls1"), "", "ok TLSv1 AES256-SHA"},
        {with("-tls1_1"), "ssl.tls.version.min=12", "error SSL protocol: "},
        {with("-tls1"), "ssl.tls.version.min=11", "error SSL protocol: "},
        {{"-cipher", "AES256-SHA", "-no_tls1_3"}, "ssl.tls.version.max=11", "error "},
        {{"-cipher", "AES256-SHA", "-no_tls1_3"},
         "ssl.tls.version.min=12,ssl.tls.version.max=10",
         "error SSL protocol: "},
        {with("-tls1_1"), "ssl.tls.version.min=11,ssl.tls.version.max=11", "ok TLSv1.1 AES256-SHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tunables) + " against " + c.server.back());
        OpensslServer server;
        ASSERT_TRUE(server.Start(fixtures->keyA, fixtures->certA, c.server));
        const ProcessResult r = runProcess({SSL_TRANSPORT_PROBE, c.tunables, server.Address()});
        EXPECT_EQ(r.out.rfind(c.expect, 0), 0u) << r.out << r.err;
        EXPECT_EQ(r.exitCode, std::string(c.expect).rfind("ok", 0) == 0 ? 0 : 1);
        server.Kill();
    }
}

}  // namespace
