// Operating-system and network errors: texts checked against the C library,
// with real failing calls where the system can produce them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_os.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/unique_fd.h"

namespace {

using q7vc::testsupport::UniqueFd;

// Builds the string from pointer and length, so the comparison covers everything Format wrote and
// would not stop early at a NUL.
std::string Formatted(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return std::string(out.Chars(), static_cast<size_t>(out.Len()));
}

// The test process never calls setlocale, so strerror gives the C locale's
// texts: an independent source for what SystemErrorText must produce.
TEST(SystemErrorTextTest, IsTheCLibraryTextInTheCLocale) {
    // 4242 and -1 have no message of their own and exercise the "Unknown error N" form; 0 checks
    // that success has a text as well.
    for (int code : {0, EPERM, ENOENT, EACCES, EMFILE, ENOSPC, ECONNREFUSED, EPIPE, 4242, -1}) {
        SCOPED_TRACE(code);
        // EXDEV is not in the list of codes, so the last check in the loop can tell an errno that
        // was kept from one overwritten with the code under test.
        errno = EXDEV;
        const SystemErrorText text(code);
        EXPECT_EQ(std::string(text.Chars(), static_cast<size_t>(text.Len())), strerror(code));
        EXPECT_LE(text.Len(), kSystemErrorTextMax);
        EXPECT_EQ(errno, EXDEV);
    }
}

// Unknown codes are formatted per call; threads must not see each other's.
TEST(SystemErrorTextTest, ThreadsGetTheirOwnTexts) {
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts: each thread writes its own element,
    // so no lock is needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // The ranges do not overlap: thread 0 uses 5000 to 6999, thread 1 uses 15000 to
                // 16999, thread 3 ends at 36999. A text that came from another thread therefore
                // cannot match by chance.
                const int code = 5000 + t * 10000 + i;
                const SystemErrorText text(code);
                if (std::string(text.Chars()) != "Unknown error " + std::to_string(code)) {
                    ++wrong[t];
                }
            }
        });
    }
    // The counters may be read only after every thread has been joined.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(SetSystemErrorTest, FailedOpenGivesTheSystemText) {
    ErrorInfo e;
    ASSERT_LT(open("/nonexistent", O_RDONLY), 0);
    // Without a third argument the number is taken from errno, so nothing that could change errno
    // may come between the failing open and this call.
    e.SetSystemError("open", "/nonexistent");
    EXPECT_EQ(Formatted(e), std::string("open: /nonexistent: ") + strerror(ENOENT));
    EXPECT_EQ(errno, ENOENT);  // left as it was for the caller
    EXPECT_TRUE(e.Matches(MsgOs::SystemError));
    EXPECT_EQ(e.GetSeverity(), SeverityFailed);
    EXPECT_EQ(e.GetGeneric(), 33);
}

// Callers that clean up before reporting pass the number saved at the failing
// call; what errno holds by then does not matter.
TEST(SetSystemErrorTest, SavedNumberWinsOverCurrentErrno) {
    ErrorInfo e;
    ASSERT_LT(open("/nonexistent/dir/file", O_RDONLY), 0);
    const int saved = errno;
    // EBADF differs from the saved ENOENT, so the text shows which of the two was used, and the
    // errno check below shows that reporting leaves the current value alone.
    errno = EBADF;
    e.SetSystemError("open for read", "/nonexistent/dir/file", saved);
    EXPECT_EQ(Formatted(e),
              std::string("open for read: /nonexistent/dir/file: ") + strerror(ENOENT));
    EXPECT_EQ(errno, EBADF);

    ErrorInfo noArg;
    // A null argument gives an empty field, but its separator stays, hence the two colons in a row
    // in "pipe: : Too many open files".
    noArg.SetSystemError("pipe", nullptr, EMFILE);
    EXPECT_EQ(Formatted(noArg), "pipe: : Too many open files");
}

// A child with few descriptors opens files until the system refuses.
TEST(SetSystemErrorTest, TooManyOpenFiles) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // fork copies stdio buffers that are not yet written; emptying them first leaves the child
    // nothing that could be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The limit is lowered in the child, so the test process keeps its own. Only the soft
        // limit changes, and descriptors that are already open, such as the pipe's, stay usable.
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 16;
        setrlimit(RLIMIT_NOFILE, &limit);
        // With a soft limit of 16 new descriptors must be numbered 0 to 15, so open fails well
        // before 64 attempts; the bound merely keeps the loop finite if the limit was not applied.
        // The opened files are left to the end of the child.
        for (int i = 0; i < 64 && open("/dev/null", O_RDONLY) >= 0; ++i) {
        }
        // Saved before anything else runs, so that the parent can check the raw number separately
        // from the formatted text.
        const int err = errno;
        ErrorInfo e;
        e.SetSystemError("open", "/dev/null");
        const std::string text = std::to_string(err) + "|" + Formatted(e);
        const ssize_t n = write(writeEnd.get(), text.data(), text.size());
        // _exit ends the child here without running destructors or exit handlers, and keeps it
        // from going on with the parent's half of the test. The exit code tells whether the whole
        // text was written.
        _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // The parent's copy of the write end must be closed before reading: while it is open, read
    // would wait for more data instead of reporting the end.
    writeEnd.reset();
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(readEnd.get(), buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    // Reaped after the pipe has been read to its end, so the child cannot be stuck on a full pipe
    // while the parent waits for it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, std::to_string(EMFILE) + "|open: /dev/null: Too many open files");
}

TEST(NetErrorTest, ErrnoValuesMapToNetworkNumbers) {
    struct Row {
        int err;
        int code;
        const char* name;
    };
    // Several errno values may share a number: EPIPE and ECONNRESET both give 10054. ENOENT and 0
    // have no network counterpart and give 0, for which the name is null.
    const Row rows[] = {
        {ECONNREFUSED, 10061, "WSAECONNREFUSED"},
        {EAGAIN, 10035, "WSAEWOULDBLOCK"},
        {EINPROGRESS, 10036, "WSAEINPROGRESS"},
        {EPIPE, 10054, "WSAECONNRESET"},
        {ECONNRESET, 10054, "WSAECONNRESET"},
        {EINTR, 10004, "WSAEINTR"},
        {ETIMEDOUT, 10060, "WSAETIMEDOUT"},
        {EADDRINUSE, 10048, "WSAEADDRINUSE"},
        {EHOSTUNREACH, 10065, "WSAEHOSTUNREACH"},
        {EREMOTE, 10071, "WSAEREMOTE"},
        {ENOENT, 0, nullptr},
        {0, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EQ(NetErrorFromErrno(r.err), r.code);
        const char* name = NetErrorName(NetErrorFromErrno(r.err));
        // EXPECT_STREQ accepts two null pointers as equal, so the rows without a name need no
        // separate check.
        EXPECT_STREQ(name, r.name);
    }
}

TEST(NetErrorTest, ResolverValuesMapToNetworkNumbers) {
    struct Row {
        int eai;
        int savedErrno;
        int code;
        const char* name;
    };
    // The saved errno decides the result for EAI_SYSTEM: with ECONNREFUSED it gives 10061, with
    // ENOENT it gives 0. The other rows pass 0 for it.
    const Row rows[] = {
        {EAI_NONAME, 0, 11001, "WSAHOST_NOT_FOUND"},
        {EAI_AGAIN, 0, 11002, "WSATRY_AGAIN"},
        {EAI_FAIL, 0, 11003, "WSANO_RECOVERY"},
        {EAI_NODATA, 0, 11004, "WSANO_DATA"},
        {EAI_ADDRFAMILY, 0, 11004, "WSANO_DATA"},
        {EAI_SERVICE, 0, 10109, "WSATYPE_NOT_FOUND"},
        {EAI_FAMILY, 0, 10047, "WSAEAFNOSUPPORT"},
        {EAI_SOCKTYPE, 0, 10044, "WSAESOCKTNOSUPPORT"},
        {EAI_BADFLAGS, 0, 10022, "WSAEINVAL"},
        {EAI_MEMORY, 0, 10055, "WSAENOBUFS"},
        {EAI_OVERFLOW, 0, 10014, "WSAEFAULT"},
        {EAI_SYSTEM, ECONNREFUSED, 10061, "WSAECONNREFUSED"},
        {EAI_SYSTEM, ENOENT, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.eai);
        EXPECT_EQ(NetErrorFromResolver(r.eai, r.savedErrno), r.code);
        // Looks up the expected code, not the computed one, so a wrong mapping fails the check
        // above without also failing this one.
        EXPECT_STREQ(NetErrorName(r.code), r.name);
    }
}

TEST(NetErrorTest, NamesCoverTheNamedRangesOnly) {
    // Numbers without a name inside a range, such as 10030, read "NO_ERROR", while those just
    // outside (10000, 10113, 11000, 11005) give null. A negated number is not turned back into its
    // positive form.
    const std::pair<int, const char*> rows[] = {
        {10001, "NO_ERROR"},    {10004, "WSAEINTR"},
        {10030, "NO_ERROR"},    {10067, "WSAEPROCLIM"},
        {10072, "NO_ERROR"},    {10093, "WSANOTINITIALISED"},
        {10112, "WSAEREFUSED"}, {11001, "WSAHOST_NOT_FOUND"},
        {11004, "WSANO_DATA"},  {0, nullptr},
        {10000, nullptr},       {10113, nullptr},
        {11000, nullptr},       {11005, nullptr},
        {-10061, nullptr},
    };
    for (const auto& [code, name] : rows) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(NetErrorName(code), name);
        // "NO_ERROR" counts as a name here: NetErrorHasName must be true for 10030 and false for
        // 10113.
        EXPECT_EQ(NetErrorHasName(code), name != nullptr);
    }
}

// What SetNetworkError makes of each kind of slot content.
TEST(NetErrorTest, SetNetworkErrorBySlotContent) {
    struct Row {
        NetError slot;
        int err;  // errno at the report
        const char* expected;
        const MessageDef* message;
    };
    // Named so that it outlives the table, which keeps only the pointer from c_str().
    const std::string noEntry = std::string("read: socket: ") + strerror(ENOENT);
    // An unnamed code is shown less 10000, so 10200 reads "unknown network error 200". With code 0
    // the original errno is shown instead: ENOENT reads as 2.
    const Row rows[] = {
        {{10061, NetErrorErrno, ECONNREFUSED},
         0,
         "read: socket: WSAECONNREFUSED",
         &MsgOs::NetworkError},
        {{11001, NetErrorResolver, EAI_NONAME},
         0,
         "read: socket: WSAHOST_NOT_FOUND",
         &MsgOs::NetworkError},
        {{10030, NetErrorErrno, 0}, 0, "read: socket: NO_ERROR", &MsgOs::NetworkError},
        {{10200, NetErrorErrno, 0},
         0,
         "read: socket: unknown network error 200",
         &MsgOs::UnknownNetworkError},
        // An errno without a network number shows as itself, never as e - 10000.
        {{0, NetErrorErrno, ENOENT},
         ENOENT,
         "read: socket: unknown network error 2",
         &MsgOs::UnknownNetworkError},
        {{0, NetErrorErrno, 0},
         0,
         "read: socket: unknown network error 0",
         &MsgOs::UnknownNetworkError},
        // Nothing recorded: the errno text, or error 0 when there is none.
        {{}, ENOENT, noEntry.c_str(), &MsgOs::NetworkError},
        {{}, 0, "read: socket: unknown network error 0", &MsgOs::UnknownNetworkError},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected);
        SetNetLastError(r.slot);
        // Set after the slot and directly before the report, so that it holds exactly the row's
        // value when SetNetworkError looks at it.
        errno = r.err;
        ErrorInfo e;
        e.SetNetworkError("read", "socket");
        EXPECT_EQ(Formatted(e), r.expected);
        EXPECT_TRUE(e.Matches(*r.message));
        EXPECT_EQ(e.GetGeneric(), 38);
        EXPECT_EQ(errno, r.err);
    }
    // The slot outlives this test; clearing it keeps the last row from showing up in a later
    // report on this thread.
    ClearNetLastError();
}

// A TCP socket bound to a loopback port but not listening refuses connections.
TEST(NetErrorTest, RefusedConnectionOnLoopback) {
    UniqueFd bound(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(bound);
    // The port stays 0, which lets the system choose a free one at bind; getsockname then reads it
    // back into addr for the connect and for the expected text.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(bound.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(bound.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string where = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    UniqueFd client(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(client);
    ClearNetLastError();  // as the socket wrappers do when they start
    ASSERT_NE(connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(errno, ECONNREFUSED);
    // Records the number 10061 along with the original errno. The name in the first report comes
    // from the number, the system text in the second from the errno.
    SetNetLastErrorFromErrno(errno);

    ErrorInfo e;
    e.SetNetworkError("connect", where.c_str());
    EXPECT_EQ(Formatted(e), "connect: " + where + ": WSAECONNREFUSED");

    // The second report reads the same slot: the first one must not have used it up.
    ErrorInfo text;
    text.SetNetworkSystemError("connect (IPv6)", where.c_str());
    EXPECT_EQ(Formatted(text), "connect (IPv6): " + where + ": " + strerror(ECONNREFUSED));
    EXPECT_TRUE(text.Matches(MsgOs::EndpointSystemError));
    ClearNetLastError();
}

// A numeric-only lookup of a name fails at once, without any name service.
TEST(NetErrorTest, ResolverFailureByNameAndText) {
    addrinfo hints{};
    // Makes getaddrinfo accept numeric addresses only, so the name is rejected without being
    // looked up.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    ClearNetLastError();
    const int rc = getaddrinfo("no-such-host.invalid", "80", &hints, &result);
    ASSERT_NE(rc, 0);
    // errno is passed along because it carries the cause when the result is EAI_SYSTEM. A failed
    // lookup hands back no address list, so there is nothing to free.
    SetNetLastErrorFromResolver(rc, errno);
    ASSERT_EQ(rc, EAI_NONAME);

    ErrorInfo e;
    e.SetNetworkError("connect", "no-such-host.invalid:80");
    EXPECT_EQ(Formatted(e), "connect: no-such-host.invalid:80: WSAHOST_NOT_FOUND");
    ErrorInfo text;
    text.SetNetworkSystemError("connect", "no-such-host.invalid:80");
    EXPECT_EQ(Formatted(text),
              std::string("connect: no-such-host.invalid:80: ") + gai_strerror(rc));
    ClearNetLastError();
}

// An old failure of a socket call must not be reported for a later failure
// of another kind of call.
TEST(NetErrorTest, StaleSlotIsNeverReported) {
    SetNetLastErrorFromErrno(ECONNREFUSED);  // an earlier connect failed
    ClearNetLastError();                     // the next socket call started (and worked)
    ASSERT_EQ(fopen("/nonexistent/privatekey.txt", "r"), nullptr);
    ErrorInfo e;
    // The slot is empty and errno is ENOENT from fopen, so the errno text is expected; a slot left
    // from the connect would have given WSAECONNREFUSED.
    e.SetNetworkError("fopen", "privatekey.txt");
    EXPECT_EQ(Formatted(e), std::string("fopen: privatekey.txt: ") + strerror(ENOENT));
    // Set again, since the formatting and checks above may have changed errno.
    errno = ENOENT;
    ErrorInfo text;
    text.SetNetworkSystemError("connect (IPv6)", "[::1]:1666");
    EXPECT_EQ(Formatted(text), std::string("connect (IPv6): [::1]:1666: ") + strerror(ENOENT));
}

TEST(NetErrorTest, SlotBelongsToOneThread) {
    SetNetLastErrorFromErrno(ECONNRESET);
    // Starts with a code of 1, so the 0 expected below must have been copied from the new thread's
    // empty slot.
    NetError seen{1, 1, 1};
    std::thread([&seen] { seen = NetLastError(); }).join();
    EXPECT_EQ(seen.source, NetErrorNone);
    EXPECT_EQ(seen.code, 0);
    // Read after the other thread has ended: this thread's record must still be there.
    const NetError mine = NetLastError();
    EXPECT_EQ(mine.code, 10054);
    EXPECT_EQ(mine.original, ECONNRESET);
    ClearNetLastError();
}

}  // namespace
