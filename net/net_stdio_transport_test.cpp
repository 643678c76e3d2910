// The stdio endpoint and transport against real commands: cat echoes, false
// ends at once, sh closes its input or ignores the end of it, and small
// scripts report what the child was given (its words, descriptors, signals
// and session).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/create_end_point.h"
#include "net/io_ranges.h"
#include "net/net_end_point.h"
#include "net/net_stdio_end_point.h"
#include "net/net_transport.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::CountdownKeepAlive;
using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::Text;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

// Endpoint and transport of one command; the transport ends first.
struct Connection {
    std::unique_ptr<NetEndPoint> endPoint;
    std::unique_ptr<NetTransport> transport;
};

Connection Connect(const std::string& spec, ErrorInfo* e) {
    Connection c;
    c.endPoint.reset(CreateEndPoint(spec.c_str(), e));
    if (c.endPoint && !e->Failed()) {
        c.transport.reset(c.endPoint->Connect(e));
    }
    return c;
}

// Everything until the end of the data (or a failure, recorded in e).
std::string ReadToEnd(NetTransport* t, ErrorInfo* e) {
    std::string all;
    char buffer[4096];
    int n;
    while ((n = t->ReceiveBytes(buffer, sizeof buffer, e)) > 0) {
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// Exactly length bytes, fewer only at the end of the data.
std::string ReadExactly(NetTransport* t, size_t length, ErrorInfo* e) {
    std::string all;
    char buffer[4096];
    while (all.size() < length) {
        const size_t want = std::min(sizeof buffer, length - all.size());
        const int n = t->ReceiveBytes(buffer, static_cast<int>(want), e);
        if (n <= 0) {
            break;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

// The process id the command's first line announces ("echo $$"); 0 when
// none came.
pid_t ReadAnnouncedPid(NetTransport* t, ErrorInfo* e) {
    std::string line;
    char byte;
    while (t->ReceiveBytes(&byte, 1, e) == 1 && byte != '\n') {
        line += byte;
    }
    return static_cast<pid_t>(std::atol(line.c_str()));
}

// Every byte value, with line ends and NULs among them.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    }
    return bytes;
}

bool Exists(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// A keep-alive that never gives up.
CountdownKeepAlive Patient() {
    return CountdownKeepAlive(1 << 30, 50);
}

TEST(NetStdioTransport, CommandKindsGiveStdioEndPoints) {
    for (const char* spec : {"rsh:q7d -i -r /depot", "jsh:q7d -i", "rsh"}) {
        SCOPED_TRACE(spec);
        ErrorInfo e;
        std::unique_ptr<NetEndPoint> end(CreateEndPoint(spec, &e));
        ASSERT_TRUE(end);
        EXPECT_FALSE(e.Failed());
        EXPECT_TRUE(end->IsPipeEndPoint());
        EXPECT_FALSE(end->IsListener());
        EXPECT_EQ(end->SocketHandle(), -1);
        EXPECT_EQ(Text(*end->GetAddress(NetAddressPort)), "unknown");
        EXPECT_EQ(Text(*end->GetHost()), "");
        EXPECT_FALSE(end->DiffersFromPort("1666"));
    }
}

// Bytes go to the command and come back unchanged, through SendBytes and
// ReceiveBytes and through SendOrReceive, with and without an interrupt
// check (a wait by poll before each read).
TEST(NetStdioTransport, EchoesBytesUnchanged) {
    struct Case {
        const char* spec;
        bool withCheck;
    };
    const Case cases[] = {
        {"rsh:cat", false},
        {"jsh:cat", false},
        {"rsh:cat", true},
        {"rsh:  cat  -u ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + (c.withCheck ? " with a check" : ""));
        ErrorInfo e;
        Connection conn = Connect(c.spec, &e);
        ASSERT_TRUE(conn.transport) << Formatted(e);
        NetTransport* t = conn.transport.get();
        CountdownKeepAlive check = Patient();
        if (c.withCheck) {
            t->SetInterruptCheck(&check);
        }
        EXPECT_FALSE(t->IsAccepted());
        EXPECT_FALSE(t->IsSocketTransport());
        EXPECT_EQ(t->SendCapacity(), 2048);
        EXPECT_EQ(t->ReceiveCapacity(), 2048);
        EXPECT_EQ(t->SocketHandle(), -1);
        EXPECT_EQ(Text(*t->GetPeerAddress(NetAddressPort)), "unknown");
        EXPECT_EQ(t->IsAlive(), 1);

        // Less than a pipe holds, so that cat never waits for us.
        const std::string payload = Pattern(60000);
        t->SendBytes(payload.data(), static_cast<int>(payload.size()), &e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(ReadExactly(t, payload.size(), &e), payload);
        EXPECT_FALSE(e.Failed()) << Formatted(e);

        std::string ping = "ping\n";
        char reply[5] = {};
        IoRanges ranges;
        ranges.sendBegin = &ping[0];
        ranges.sendEnd = ranges.sendBegin + ping.size();
        ranges.receiveBegin = reply;
        ranges.receiveEnd = reply + sizeof reply;
        ErrorInfo sendError;
        ErrorInfo receiveError;
        // The first call sends everything, later ones receive.
        EXPECT_EQ(t->SendOrReceive(&ranges, &sendError, &receiveError), 1);
        EXPECT_EQ(ranges.sendBegin, ranges.sendEnd);
        EXPECT_EQ(ranges.receiveBegin, reply);
        while (ranges.receiveBegin < ranges.receiveEnd &&
               t->SendOrReceive(&ranges, &sendError, &receiveError) == 1) {
        }
        EXPECT_EQ(std::string(reply, sizeof reply), ping);
        EXPECT_FALSE(sendError.Failed() || receiveError.Failed());
        // Nothing left to do in either direction.
        EXPECT_EQ(t->SendOrReceive(&ranges, &sendError, &receiveError), 0);
        if (c.withCheck) {
            EXPECT_GT(check.asked, 0);
        }
    }
}

// A command that ends at once is the end of the data, at once even with an
// interrupt check (which is never asked), and a send to it fails instead
// of ending this process.
TEST(NetStdioTransport, ACommandThatEndsIsTheEndOfTheData) {
    for (const bool withCheck : {false, true}) {
        SCOPED_TRACE(withCheck ? "with a check" : "without a check");
        ErrorInfo e;
        Connection conn = Connect("rsh:false", &e);
        ASSERT_TRUE(conn.transport) << Formatted(e);
        CountdownKeepAlive check(0, 10000);
        if (withCheck) {
            conn.transport->SetInterruptCheck(&check);
        }
        char byte;
        EXPECT_EQ(conn.transport->ReceiveBytes(&byte, 1, &e), 0);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(check.asked, 0);
        EXPECT_EQ(conn.transport->IsAlive(), 0);

        const std::string big(1 << 20, 'x');
        conn.transport->SendBytes(big.data(), static_cast<int>(big.size()), &e);
        EXPECT_EQ(Formatted(e), "TCP send failed.\nwrite: socket stdio: Broken pipe");
    }
}

// A command that closes its input while we write: the send fails.
TEST(NetStdioTransport, ASendToACommandThatClosedItsInputFails) {
    ErrorInfo e;
    Connection conn = Connect("rsh:sh -c \"exec 0<&-; sleep 1\"", &e);
    ASSERT_TRUE(conn.transport) << Formatted(e);
    const std::string big(1 << 20, 'x');
    conn.transport->SendBytes(big.data(), static_cast<int>(big.size()), &e);
    EXPECT_EQ(Formatted(e), "TCP send failed.\nwrite: socket stdio: Broken pipe");
}

// A command that sends nothing: the check ends the wait.
TEST(NetStdioTransport, TheInterruptCheckEndsAWaitForASilentCommand) {
    ScopedTunables tunables("net.maxwait=1");
    ErrorInfo e;
    Connection conn = Connect("rsh:sleep 600", &e);
    ASSERT_TRUE(conn.transport) << Formatted(e);
    CountdownKeepAlive check(2, 20);
    conn.transport->SetInterruptCheck(&check);
    char byte;
    EXPECT_EQ(conn.transport->ReceiveBytes(&byte, 1, &e), -1);
    EXPECT_EQ(Formatted(e), MsgNet::TcpReceiveInterrupted.fmt);
    EXPECT_EQ(check.asked, 3);
}

// What cannot be started reports the command and makes no transport.
TEST(NetStdioTransport, ACommandThatCannotStartReportsIt) {
    TempDir dir;
    ASSERT_TRUE(dir.writeFile("plain.txt", "not a program\n"));
    // A program in the current folder but not in PATH is not found.
    ASSERT_TRUE(dir.writeFile("q7-stdio-here", "#!/bin/sh\nexit 0\n"));
    ASSERT_EQ(chmod(dir.filePath("q7-stdio-here").c_str(), 0755), 0);
    ScopedEnv path("PATH", "/usr/bin:/bin");
    char* here = getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);

    struct Case {
        std::string spec;
        std::string message;
    };
    const Case cases[] = {
        {"rsh:q7-no-such-program -i",
         "Execution Failed: q7-no-such-program -i: No such file or directory"},
        {"jsh:q7-no-such-program -i",
         "Execution Failed: q7-no-such-program -i: No such file or directory"},
        {"rsh:", "Execution Failed: : No such file or directory"},
        {"rsh:q7-stdio-here", "Execution Failed: q7-stdio-here: No such file or directory"},
        {"rsh:" + dir.filePath("plain.txt"),
         "Execution Failed: " + dir.filePath("plain.txt") + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        ErrorInfo e;
        Connection conn = Connect(c.spec, &e);
        EXPECT_FALSE(conn.transport);
        EXPECT_EQ(Formatted(e), c.message);
    }
    EXPECT_EQ(chdir(here), 0);
    std::free(here);
}

// The command line is split by the Windows run-time rules, and the words
// arrive as split: blanks, quotes and backslashes, no shell in between.
TEST(NetStdioTransport, WordsArriveAsSplit) {
    TempDir dir;
    // Each argument followed by a NUL byte.
    ASSERT_TRUE(dir.writeFile("with blank/argv.sh",
                              "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\000' \"$a\"; done\n"));
    const std::string script = dir.filePath("with blank/argv.sh");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    using Words = std::vector<std::string>;
    struct Case {
        const char* arguments;
        Words words;
    };
    const Case cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"C:\\x y\\\"", {"C:\\x y\""}},
        {"C:\\depot", {"C:\\depot"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\" x", {"", "x"}},
        {"  lead   trail  ", {"lead", "trail"}},
        {"tab\there", {"tab", "here"}},
        {"'single quotes' stay", {"'single", "quotes'", "stay"}},
        {"$HOME;echo * `id` | x", {"$HOME;echo", "*", "`id`", "|", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ErrorInfo e;
        Connection conn = Connect("rsh:\"" + script + "\" " + c.arguments, &e);
        ASSERT_TRUE(conn.transport) << Formatted(e);
        const std::string out = ReadToEnd(conn.transport.get(), &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        Words got;
        for (size_t at = 0, nul; (nul = out.find('\0', at)) != std::string::npos; at = nul + 1) {
            got.push_back(out.substr(at, nul - at));
        }
        EXPECT_EQ(got, c.words);
    }
}

// The child holds only its three standard streams, starts with SIGINT and
// SIGPIPE at their defaults and nothing blocked (though this process ignores
// both), and leads a session of its own.
TEST(NetStdioTransport, TheCommandStartsClean) {
    TempDir dir;
    ASSERT_TRUE(dir.writeFile("probe.py",
                              "import os\n"
                              "def is_open(fd):\n"
                              "    try:\n"
                              "        os.fstat(fd)\n"
                              "        return True\n"
                              "    except OSError:\n"
                              "        return False\n"
                              "print(' '.join(str(f) for f in range(1024) if is_open(f)),\n"
                              "      os.getsid(0) == os.getpid())\n"));
    // A descriptor a careless library left inheritable.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &oldInt), 0);

    ErrorInfo e;
    Connection probe = Connect("rsh:python3 \"" + dir.filePath("probe.py") + "\"", &e);
    ASSERT_TRUE(probe.transport) << Formatted(e);
    EXPECT_EQ(ReadToEnd(probe.transport.get(), &e), "0 1 2 True\n");

    // grep itself leaves the signal state as it found it.
    Connection status = Connect("rsh:grep -E \"^Sig(Blk|Ign)\" /proc/self/status", &e);
    ASSERT_TRUE(status.transport) << Formatted(e);
    const std::string lines = ReadToEnd(status.transport.get(), &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    sigaction(SIGINT, &oldInt, nullptr);
    close(leaked);

    unsigned long long blocked = ~0ull;
    unsigned long long ignored = ~0ull;
    ASSERT_EQ(std::sscanf(lines.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2)
        << lines;
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(ignored & (1ull << (SIGINT - 1)), 0u) << lines;
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << lines;
}

// Once the transport is closed the command is given a bounded time to end,
// then asked to stop, then ended: teardown never hangs on a command that
// ignores the end of its input, and leaves nothing running.
TEST(NetStdioTransport, TeardownIsBounded) {
    ScopedTunables tunables("net.maxwait=1");
    EXPECT_EQ(NetStdioEndPoint::ExitWaitMs(), 1000);
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"ends at the end of its input", "echo $$; exec cat"},
        {"ignores its input", "echo $$; exec sleep 600"},
        {"ignores its input and SIGTERM", "trap '' TERM; echo $$; exec sleep 600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorInfo e;
        Connection conn = Connect(std::string("rsh:sh -c \"") + c.script + "\"", &e);
        ASSERT_TRUE(conn.transport) << Formatted(e);
        const pid_t pid = ReadAnnouncedPid(conn.transport.get(), &e);
        ASSERT_GT(pid, 1);
        EXPECT_TRUE(Exists(pid));
        conn.transport->Close();
        conn.endPoint.reset();
        EXPECT_FALSE(Exists(pid));
        conn.transport.reset();
    }
}

// An endpoint deleted while its transport is open leaves the command to
// the transport: the connection goes on, and closing it ends the command.
TEST(NetStdioTransport, TheTransportOutlivesItsEndPoint) {
    ErrorInfo e;
    Connection conn = Connect("rsh:sh -c \"echo $$; exec cat\"", &e);
    ASSERT_TRUE(conn.transport) << Formatted(e);
    conn.endPoint.reset();
    const pid_t pid = ReadAnnouncedPid(conn.transport.get(), &e);
    ASSERT_GT(pid, 1);
    conn.transport->SendBytes("still here", 10, &e);
    EXPECT_EQ(ReadExactly(conn.transport.get(), 10, &e), "still here");
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    conn.transport.reset();
    EXPECT_FALSE(Exists(pid));
}

// Connecting again lets go of the first command.
TEST(NetStdioTransport, ConnectingAgainStartsAnotherCommand) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("rsh:cat", &e));
    ASSERT_TRUE(end);
    std::unique_ptr<NetTransport> first(end->Connect(&e));
    std::unique_ptr<NetTransport> second(end->Connect(&e));
    ASSERT_TRUE(first && second) << Formatted(e);
    for (NetTransport* t : {first.get(), second.get()}) {
        t->SendBytes("abc", 3, &e);
        EXPECT_EQ(ReadExactly(t, 3, &e), "abc");
    }
    EXPECT_FALSE(e.Failed()) << Formatted(e);
}

// Listening makes the process ignore interrupts; a listener accepts on its
// own standard streams (tested end to end with the stand-in server).
TEST(NetStdioTransport, ListeningIgnoresInterrupts) {
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &old), 0);
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> end(CreateEndPoint("rsh:server", &e));
    ASSERT_TRUE(end);
    end->Listen(&e);
    EXPECT_FALSE(e.Failed());
    EXPECT_TRUE(end->IsListener());
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGINT, &old, nullptr);
}

}  // namespace
