// The connection against the real stand-in server: what OpenConnection
// sends with and without a configured character set, what discovery
// stores, the ring of running commands, and the ways a connection fails.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/testing/standin_connection.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/testing/test_texts.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::RecordingUser;
using q7vc::testing::ScopedTunables;
using q7vc::testing::StandinConnection;

const char kUnicodeServer[] = "on user-discover\nprotocol server2=49 unicode=\nrelease\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Client, DiscoversAUnicodeServerAndRemembersItForTheNextRun) {
    ScopedTunables tunables("net.maxwait=60");
    // The null Q7CHARSET leaves the character set unconfigured, which is what makes Open ask the
    // server. With "utf8" in its place nothing would be sent, as the next test shows.
    StandinConnection world(kUnicodeServer, {{"Q7CHARSET", nullptr}}, false);
    ASSERT_TRUE(world.Started()) << world.Output();
    EXPECT_EQ(world.Open(), "");
    EXPECT_EQ(world.GetClient().ServerProtocol(), 49);
    // The second run finds the stored answer and asks nothing.
    world.Renew();
    EXPECT_EQ(world.Open(), "");
    // The answer now comes from what the first run stored: the renewed client has sent no
    // discovery of its own, as the count of received messages below confirms.
    EXPECT_EQ(q7vc::testing::Text(world.GetClient().Settings().ResolveCharset()), "auto");
    world.GetClient().Disconnect();  // as the front end's facade ends it
    const std::vector<std::string> lines = world.Finish(nullptr, 2);

    const std::vector<std::string> received = LinesStartingWith(lines, "recv ");
    // Both messages belong to the first connection. This is an ASSERT because the lines below
    // index received[0] and received[1].
    ASSERT_EQ(received.size(), 2u) << ::testing::PrintToString(lines);
    // The protocol message: its variables in order, buffer sizes in decimal.
    const std::string& protocol = received[0];
    // rfind with position 0 tests the start of the line. The expected text stops at "host="
    // because the value after it depends on the machine.
    EXPECT_EQ(protocol.rfind("recv protocol cmpfile= client=84 host=", 0), 0u) << protocol;
    // The spaces on both sides make the whole value match, so a longer port number that merely
    // starts with the same digits would fail.
    EXPECT_TRUE(Contains(protocol, " port=" + world.Port() + " ")) << protocol;
    EXPECT_TRUE(Contains(protocol, " sndbuf=")) << protocol;
    EXPECT_TRUE(Contains(protocol, " func=protocol")) << protocol;
    // The command: the library's name first, then the command variables.
    const std::string& discover = received[1];
    // The text ends at "cwd=" since the directory differs from run to run; the variables after it
    // are checked separately below.
    EXPECT_EQ(
        discover.rfind("recv user-discover prog=Q7API/NTX86/2018.1/1660568 client=ws cwd=", 0), 0u)
        << discover;
    EXPECT_TRUE(Contains(discover, " os=NT user=tester clientCase=1 func=user-discover"))
        << discover;
    // Two connections, the second silent.
    EXPECT_EQ(LinesStartingWith(lines, "accept ").size(), 2u) << ::testing::PrintToString(lines);
}

TEST(Client, WithACharsetConfiguredOpeningSendsNothing) {
    ScopedTunables tunables("net.maxwait=60");
    // The same server script as in discovery, so the configured character set alone accounts for
    // the silence.
    StandinConnection world(kUnicodeServer, {{"Q7CHARSET", "utf8"}});
    ASSERT_TRUE(world.Started()) << world.Output();
    EXPECT_EQ(world.Open(), "");
    world.GetClient().Disconnect();
    const std::vector<std::string> lines = world.Finish();
    EXPECT_TRUE(LinesStartingWith(lines, "recv ").empty()) << ::testing::PrintToString(lines);
}

TEST(Client, AServerThatNeverAnswersEndsOpeningWithinMaxwait) {
    ScopedTunables tunables("net.maxwait=1");
    // The script sleeps past the limit of one second set above, so Open has to give up by itself
    // and cannot be rescued by a late release.
    StandinConnection world("on user-discover\nsleep 3000\nrelease\n", {{"Q7CHARSET", nullptr}});
    ASSERT_TRUE(world.Started()) << world.Output();
    const std::string error = world.Open();
    EXPECT_TRUE(Contains(error, "TCP receive exceeded maximum configured duration of 1 seconds."))
        << error;
}

TEST(Client, NoServerCostsOnlyTheRefusedConnection) {
    // A port nobody listens on: bound, then closed again.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick a free one;
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(s);
    // The port is held in network byte order, so ntohs must convert it before it becomes text.
    const std::string port = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    StandinConnection world(kUnicodeServer, {{"Q7CHARSET", nullptr}, {"Q7PORT", port.c_str()}});
    ASSERT_TRUE(world.Started()) << world.Output();
    const std::string error = world.Open();
    // The three checks go from the general message to its cause, and all of them must be in the
    // one error text.
    EXPECT_TRUE(Contains(error, "Connect to server failed; check $Q7PORT.")) << error;
    EXPECT_TRUE(Contains(error, "TCP connect to " + port + " failed.")) << error;
    EXPECT_TRUE(Contains(error, "WSAECONNREFUSED")) << error;
}

// Per user: the order in which commands finished.
struct OrderUser : RecordingUser {
    // The log is borrowed and shared by all users, so it has to outlive them; the test declares it
    // before them for that.
    OrderUser(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void CommandFinished() override { log->push_back(name); }
    std::vector<std::string>* log;
    std::string name;
};

TEST(Client, FourCommandsMayRunAndTheFifthWaitsForTheOldest) {
    ScopedTunables tunables("net.maxwait=60");
    StandinConnection world("on *\nrelease\n");
    ASSERT_TRUE(world.Started()) << world.Output();
    ASSERT_EQ(world.Open(), "");
    std::vector<std::string> finished;
    // RunCommand gets raw pointers to these users, so they must stay alive and in place until
    // their commands have finished.
    std::vector<std::unique_ptr<OrderUser>> users;
    for (int i = 1; i <= 5; ++i) {
        users.emplace_back(new OrderUser(&finished, "c" + std::to_string(i)));
    }
    Client& client = world.GetClient();
    // The first command completes before RunCommand returns.
    client.RunCommand("c1", users[0].get());
    EXPECT_EQ(finished, (std::vector<std::string>{"c1"}));
    client.RunCommand("c2", users[1].get());
    client.RunCommand("c3", users[2].get());
    client.RunCommand("c4", users[3].get());
    // Commands c2, c3 and c4 were started without waiting, so only c1 is in the log.
    EXPECT_EQ(finished.size(), 1u) << "three commands outstanding";
    // Four outstanding after this one: the oldest is waited for.
    client.RunCommand("c5", users[4].get());
    // With c5 the outstanding commands are c2, c3, c4 and c5. That fills the ring, so RunCommand
    // returns only after c2, the oldest, has finished; c3 to c5 remain open.
    EXPECT_EQ(finished, (std::vector<std::string>{"c1", "c2"}));
    // A null user waits for every command still running, and they finish in the order they were
    // started.
    client.WaitForCommands(nullptr);
    EXPECT_EQ(finished, (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));
    // A null name is "help".
    RecordingUser helper;
    client.RunCommand(nullptr, &helper);
    client.WaitForCommands(&helper);
    int closeResult = -1;
    const std::vector<std::string> lines = world.Finish(&closeResult);
    EXPECT_EQ(closeResult, 0);
    // Six commands in all: c1 to c5 and the help that the null name stood for. Each goes out with
    // "user-" before its name.
    EXPECT_EQ(LinesStartingWith(lines, "recv user-").size(), 6u);
    EXPECT_EQ(LinesStartingWith(lines, "recv user-help ").size(), 1u);
    EXPECT_EQ(LinesStartingWith(lines, "recv release2 ").size(), 1u);
}

}  // namespace
