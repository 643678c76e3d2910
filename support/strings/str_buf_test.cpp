/*
 * Checks a growable text buffer against expected sizes and texts, allocation counts and a
 * std::string model. Tables of small lambdas drive a buffer, and the loop after each table
 * compares the outcome. Two helpers are shared: one copies the text out by its length, the other
 * checks the NUL behind it. Allocation claims rest on a counting scope opened just before the work
 * and read right after it. Requests that end the process run in a forked child, whose output and
 * exit status come back through a pipe.
 */
#include "support/strings/str_buf.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/strings/str_views.h"
#include "support/strings/testing/alloc_counter.h"

namespace {

using testalloc::AllocationScope;

// Copies by length and not up to the first NUL, so texts with embedded NULs compare in full and a
// missing terminator does no harm here.
std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

// The invariant of every operation but AddChar, ReserveTail, GrowExact and
// SetLength: a NUL just after the text, inside the block.
void ExpectTerminated(const StrBuf& b) {
    // A shared-empty buffer reports size 0 although its static text is one byte long, hence the
    // bound of 1 there. The assertion leaves this helper when it fails, so the next line does not
    // read outside the block.
    ASSERT_LT(static_cast<uint32_t>(b.Len()), b.IsSharedEmpty() ? 1u : b.Size());
    EXPECT_EQ(b.Chars()[b.Len()], '\0');
}

TEST(StrBufTest, FreshBufferSharesTheEmptyTextAndAllocatesNothing) {
    AllocationScope scope;
    {
        // The inner block ends before the count is read, so the destructors of buffers on the
        // shared text also run inside the scope.
        StrBuf a;
        StrBuf b;
        EXPECT_TRUE(a.IsSharedEmpty());
        EXPECT_EQ(a.Size(), 0u);
        EXPECT_EQ(a.Len(), 0);
        EXPECT_STREQ(a.Chars(), "");
        // Both point at the same static byte, so an edit that wrote to it would show in every
        // empty buffer.
        EXPECT_EQ(a.Chars(), b.Chars());

        // Operations that store nothing stay in the shared-empty state.
        a.Reset();
        a.TrimBlanks();
        a.TruncateBlanks();
        a.LowerAscii();
        // Asks for the very byte the shared text consists of. Replacement covers only bytes before
        // the first NUL, so the static NUL must stay as it is.
        a.ReplaceChar('\0', 'x');
        a.ChopLineEnd();
        a.FillWith('x', 5);
        a.AssignText(b);
        StrBuf copy(a);
        StrBuf moved(std::move(copy));
        // The source of the move is assigned to again: a moved-from buffer must still be a valid
        // shared-empty one.
        copy = a;
        EXPECT_TRUE(a.IsSharedEmpty());
        EXPECT_TRUE(copy.IsSharedEmpty());
        EXPECT_TRUE(moved.IsSharedEmpty());
        EXPECT_STREQ(a.Chars(), "");
    }
    EXPECT_EQ(scope.Count(), 0);
}

// The expected sizes follow from the bytes needed, which for text appends include the NUL. Ten
// bytes need 11, and a first growth below 4096 adds one, giving 12. 5000 bytes need 5001, which is
// past that bound and gets no extra byte.
TEST(StrBufTest, GrowthSizes) {
    const std::string bytes(6000, 'q');
    const struct {
        const char* what;
        std::function<void(StrBuf&)> act;
        uint32_t size;
        int32_t length;
    } cases[] = {
        {"10 bytes into a fresh buffer", [&](StrBuf& b) { b.AppendText(bytes.data(), 10); }, 12,
         10},
        {"5000 bytes into a fresh buffer", [&](StrBuf& b) { b.AppendText(bytes.data(), 5000); },
         5001, 5000},
        {"4094 bytes: 4095 needed, plus one", [&](StrBuf& b) { b.AppendText(bytes.data(), 4094); },
         4096, 4094},
        {"4095 bytes: 4096 needed, no slack", [&](StrBuf& b) { b.AppendText(bytes.data(), 4095); },
         4096, 4095},
        {"owned 95 holding 90, plus 9",
         [&](StrBuf& b) {
             b.AppendText(bytes.data(), 93);  // 94 needed: 95
             // Shortens the text without touching the block of 95, so the next append starts from
             // an owned block. 90 + 9 + 1 is 100 needed, and (100 + 30) * 3 / 2 is 195.
             b.SetLength(90);
             b.AppendText(bytes.data(), 9);  // 100 needed
         },
         195, 99},
        {"append that exactly fills the block does not grow",
         [&](StrBuf& b) {
             b.AppendText(bytes.data(), 10);  // 12
             // 10 + 1 is below 12, so the inline path takes it: the byte goes to index 10 and the
             // NUL to index 11, the last one in the block.
             b.AppendText(bytes.data(), 1);   // 12 needed
         },
         12, 11},
        {"C string appends carry their NUL", [&](StrBuf& b) { b.AppendText("abc"); }, 5, 3},
        {"empty append stores a NUL", [&](StrBuf& b) { b.AppendText(""); }, 2, 0},
        {"TerminateNul on a fresh buffer", [&](StrBuf& b) { b.TerminateNul(); }, 2, 0},
        {"AddChar on a fresh buffer", [&](StrBuf& b) { b.AddChar('x'); }, 2, 1},
        {"ReserveTail needs no NUL", [&](StrBuf& b) { b.ReserveTail(10); }, 11, 10},
        {"AddChar into a full block",
         [&](StrBuf& b) {
             b.AddChar('x');  // 2
             b.AddChar('y');  // 2 needed
             b.AddChar('z');  // 3 needed: (3 + 30) * 3 / 2
         },
         49, 3},
        {"GrowExact has no slack", [&](StrBuf& b) { b.GrowExact(1000); }, 1000, 1000},
        {"GrowExact keeps a larger block",
         [&](StrBuf& b) {
             b.AppendText(bytes.data(), 5000);
             // A length within the block only changes the length; the 5001 bytes stay allocated.
             b.GrowExact(300);
         },
         5001, 300},
    };
    for (const auto& c : cases) {
        // A new buffer for each case, because the first growth from the shared-empty state uses
        // another formula than later ones.
        StrBuf b;
        c.act(b);
        EXPECT_EQ(b.Size(), c.size) << c.what;
        EXPECT_EQ(b.Len(), c.length) << c.what;
    }
}

// The table sits on both sides of the cap. 0x4AAAAA8C + 30 is 0x4AAAAAAA, and times 3 / 2 that is
// 0x6FFFFFFF, the largest usable size, reached without capping. One more needed byte would give
// 0x70000000, so the cap applies from there on.
TEST(StrBufTest, GrowthSizeStaysBetweenTheNeedAndTheLimit) {
    const struct {
        uint32_t needed;
        bool fromSharedEmpty;
        uint32_t size;
    } cases[] = {
        {1, true, 2},
        {4095, true, 4096},
        {4096, true, 4096},
        {100, false, 195},
        {1, false, 46},
        {0x40000000, false, 0x6000002D},
        // Near the limit: never below the need (the 32-bit formula wrapped
        // from 0x55555538 on), never above the largest usable size.
        {0x4AAAAA8C, false, 0x6FFFFFFF},
        {0x4AAAAA8D, false, 0x6FFFFFFF},
        {0x55555538, false, 0x6FFFFFFF},
        {StrBuf::kSizeLimit - 1, false, StrBuf::kSizeLimit - 1},
        {StrBuf::kSizeLimit - 1, true, StrBuf::kSizeLimit - 1},
    };
    for (const auto& c : cases) {
        // The function only computes, so sizes near the limit are checked without allocating such
        // blocks.
        const uint32_t size = StrBuf::GrowthSize(c.needed, c.fromSharedEmpty);
        EXPECT_EQ(size, c.size) << std::hex << c.needed;
        // Holds apart from the table's own figures: a size below the need would make the following
        // copy run past the block.
        EXPECT_GE(size, c.needed) << std::hex << c.needed;
        EXPECT_LT(size, StrBuf::kSizeLimit) << std::hex << c.needed;
    }
}

TEST(StrBufTest, ResetReusesTheBlockWithoutAllocating) {
    StrBuf b;
    b.AppendText("some longer text to size the block");
    // The address and size are taken before the loop and compared after it, which also catches a
    // block swapped for another of the same size.
    const char* block = b.Chars();
    const uint32_t size = b.Size();

    b.Reset();
    EXPECT_EQ(b.Len(), 0);
    EXPECT_STREQ(b.Chars(), "");  // a C-string reader sees no old text

    AllocationScope scope;
    for (int round = 0; round < 100; ++round) {
        b.Reset();
        b.AppendText("short ");
        b.AppendText(StrLiteral("text"));
        // AddChar overwrites the NUL left by the append and writes none itself, so TerminateNul
        // has to follow before the text is a C string again. The 11 bytes and the NUL fit the
        // block sized by the first text.
        b.AddChar('!');
        b.TerminateNul();
        EXPECT_EQ(Text(b), "short text!");
    }
    EXPECT_EQ(scope.Count(), 0);
    EXPECT_EQ(b.Chars(), block);
    EXPECT_EQ(b.Size(), size);
}

TEST(StrBufTest, AppendsAllocateOncePerGrowth) {
    std::mt19937 rng(7);
    std::vector<int32_t> counts(200000);
    for (int32_t& n : counts) {
        // Between 1 and 16 bytes, and piece holds 16 letters, so an append never reads past them.
        // The counts are drawn before the scope opens, which keeps the vector's own allocation out
        // of the tally.
        n = 1 + static_cast<int32_t>(rng() % 16);
    }
    static const char piece[] = "abcdefghijklmnop";
    StrBuf b;
    int growths = 0;
    AllocationScope scope;
    for (int32_t n : counts) {
        const uint32_t before = b.Size();
        b.AppendText(piece, n);
        // Adds 1 when the size changed. Each growth yields a larger block, so a changed size and a
        // growth are the same event.
        growths += b.Size() != before;
    }
    // Must come before the model is built, since the std::string allocates as well.
    EXPECT_EQ(scope.Count(), growths);
    // From about 50 bytes, 26 steps of 1.5x pass 1.7 MB, so 40 leaves room, while growth by a
    // fixed small step would far exceed it.
    EXPECT_LE(growths, 40);  // 1.7 MB in steps of about 1.5x

    std::string model;
    for (int32_t n : counts) {
        model.append(piece, static_cast<size_t>(n));
    }
    EXPECT_EQ(Text(b), model);
}

TEST(StrBufTest, AppendingItsOwnBytes) {
    const struct {
        const char* start;
        std::function<void(StrBuf&)> act;
        const char* expected;
    } cases[] = {
        {"abcdef", [](StrBuf& b) { b.AppendText(b); }, "abcdefabcdef"},
        {"abcdef", [](StrBuf& b) { b.AppendText(b.Chars()); }, "abcdefabcdef"},
        {"abcdef", [](StrBuf& b) { b.AppendText(b.Chars() + 2, 3); }, "abcdefcde"},
        {"abcdef",
         [](StrBuf& b) {
             for (int i = 0; i < 5; ++i) {
                 // Five doublings take 6 bytes to 192 and outgrow the block on the way. The source
                 // pointer then refers to the old block, which must stay alive until its bytes are
                 // copied.
                 b.AppendText(b);
             }
         },
         "abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdef"
         "abcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdefabcdef"
         "abcdefabcdefabcdefabcdef"},
        {"0123456789", [](StrBuf& b) { b.AssignText(StrPtr(b.Chars() + 3, 5)); }, "34567"},
        {"0123456789", [](StrBuf& b) { b.AssignText(b); }, "0123456789"},
        // Same text pointer: nothing happens, even for a shorter view.
        {"0123456789", [](StrBuf& b) { b.AssignText(StrPtr(b.Chars(), 4)); }, "0123456789"},
        {"0123456789", [](StrBuf& b) { b = b; }, "0123456789"},
        {"0123456789",
         [](StrBuf& b) {
             StrBuf& alias = b;
             // Taking the block and then emptying the source would lose the text when both are the
             // same object, so a self-move has to leave it alone.
             b = std::move(alias);
         },
         "0123456789"},
        // After Reset the old bytes are still in the block.
        {"0123456789",
         [](StrBuf& b) {
             StrPtr tail(b.Chars() + 6, 4);
             // Writes a NUL over byte 0 only, so the view at bytes 6 to 9 is still intact for the
             // append. The same write is why a view that starts at byte 0 could not be reset and
             // then appended.
             b.Reset();
             b.AppendText(tail);
         },
         "6789"},
    };
    for (const auto& c : cases) {
        StrBuf b;
        b.AppendText(c.start);
        c.act(b);
        EXPECT_EQ(Text(b), c.expected) << c.start;
        ExpectTerminated(b);
    }
}

// Random appends and assignments of views into the buffer itself, against
// std::string. Any read of a freed or overlapping block shows under ASan.
TEST(StrBufTest, RandomSelfViewsMatchAModel) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        StrBuf b;
        std::string model;
        for (int step = 0; step < 60; ++step) {
            const int32_t len = b.Len();
            // The test for an empty text avoids a remainder by zero. Otherwise from is below len
            // and count at most len - from, so the view stays within the text; a count of 0 is
            // possible.
            const int32_t from = len ? static_cast<int32_t>(rng() % len) : 0;
            const int32_t count = len ? static_cast<int32_t>(rng() % (len - from + 1)) : 0;
            const StrPtr view(b.Chars() + from, count);
            // A separate copy, taken before the step, so the model's result does not depend on how
            // it handles its own bytes.
            const std::string viewText = model.substr(from, count);
            switch (rng() % 5) {
                case 0:
                    b.AppendText("xyz");
                    model += "xyz";
                    break;
                case 1:
                    b.AppendText(view);
                    model += viewText;
                    break;
                case 2:
                    // A view at offset 0 carries the buffer's own pointer and AssignText ignores
                    // it, while the model would be cut to the view. Such steps are skipped unless
                    // the text is empty, where both agree.
                    if (from != 0 || len == 0) {
                        b.AssignText(view);
                        model = viewText;
                    }
                    break;
                case 3:
                    b.AppendText(b);
                    model += model;
                    break;
                case 4:
                    // Does nothing for short texts. Past 4000 bytes it starts over, which holds
                    // back the growth from the doubling case and tests reuse of a large block.
                    if (model.size() > 4000) {
                        b.Reset();
                        model.clear();
                    }
                    break;
            }
            // Checked after each step, so a failure stops at the step that caused it.
            ASSERT_EQ(Text(b), model);
            ExpectTerminated(b);
        }
    }
}

TEST(StrBufTest, CopyAndMove) {
    StrBuf a;
    a.AppendText("original");
    StrBuf copy(a);
    EXPECT_NE(copy.Chars(), a.Chars());
    // This append must change the copy alone; the next line would expose a shared block.
    copy.AppendText(" changed");
    EXPECT_EQ(Text(a), "original");
    EXPECT_EQ(Text(copy), "original changed");

    StrBuf assigned;
    assigned.AppendText("something longer than the source");
    assigned = a;
    EXPECT_EQ(Text(assigned), "original");
    ExpectTerminated(assigned);
    StrBuf empty;
    // The result may be an owned block of length 0 or the shared text. Only the length and
    // terminator are checked, and the helper accepts both states.
    assigned = empty;
    EXPECT_EQ(assigned.Len(), 0);
    ExpectTerminated(assigned);

    // Follows one block through two moves, from a to moved to target; an unchanged address shows
    // that the block was handed over and not copied.
    const char* block = a.Chars();
    StrBuf moved(std::move(a));
    EXPECT_EQ(moved.Chars(), block);
    EXPECT_TRUE(a.IsSharedEmpty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Len(), 0);

    StrBuf target;
    target.AppendText("freed on move");
    target = std::move(moved);
    EXPECT_EQ(target.Chars(), block);
    EXPECT_TRUE(moved.IsSharedEmpty());  // NOLINT(bugprone-use-after-move)
    // A moved-from buffer takes new text, starting again from the shared-empty state.
    a.AppendText("reusable");
    EXPECT_EQ(Text(a), "reusable");
}

// Several rows fix an order or a bound. For "line\n\r" the LF test comes first and finds a CR, so
// only the CR goes and "line\n" remains. A negative fill count changes nothing, unlike a negative
// append, which ends the process.
TEST(StrBufTest, InPlaceEdits) {
    const struct {
        const char* what;
        std::string start;
        std::function<void(StrBuf&)> act;
        std::string expected;
    } cases[] = {
        {"trim both ends", "  a b  ", [](StrBuf& b) { b.TrimBlanks(); }, "a b"},
        {"trim all blanks", "    ", [](StrBuf& b) { b.TrimBlanks(); }, ""},
        {"trim blanks only", "\t x \t", [](StrBuf& b) { b.TrimBlanks(); }, "\t x \t"},
        {"trim nothing", "abc", [](StrBuf& b) { b.TrimBlanks(); }, "abc"},
        {"truncate", " a b   ", [](StrBuf& b) { b.TruncateBlanks(); }, " a b"},
        {"truncate tab", "a\t", [](StrBuf& b) { b.TruncateBlanks(); }, "a\t"},
        {"chop CR LF", "line\r\n", [](StrBuf& b) { b.ChopLineEnd(); }, "line"},
        {"chop LF CR", "line\n\r", [](StrBuf& b) { b.ChopLineEnd(); }, "line\n"},
        {"chop one LF", "line\n\n", [](StrBuf& b) { b.ChopLineEnd(); }, "line\n"},
        {"chop CR", "\r", [](StrBuf& b) { b.ChopLineEnd(); }, ""},
        {"chop nothing", "line", [](StrBuf& b) { b.ChopLineEnd(); }, "line"},
        {"lower", "AbZ@[`{\xC4\xE4", [](StrBuf& b) { b.LowerAscii(); }, "abz@[`{\xC4\xE4"},
        {"lower past a NUL", std::string("A\0B", 3), [](StrBuf& b) { b.LowerAscii(); },
         std::string("a\0b", 3)},
        {"replace up to the NUL", std::string("a/b/\0/c", 7),
         [](StrBuf& b) { b.ReplaceChar('/', '\\'); }, std::string("a\\b\\\0/c", 7)},
        {"replace high byte", "\xFFx\xFF", [](StrBuf& b) { b.ReplaceChar('\xFF', '_'); }, "_x_"},
        {"fill a prefix", "abcdef", [](StrBuf& b) { b.FillWith('*', 3); }, "***def"},
        {"fill is bounded", "abc", [](StrBuf& b) { b.FillWith('*', 100); }, "***"},
        {"fill negative", "abc", [](StrBuf& b) { b.FillWith('*', -1); }, "abc"},
    };
    for (const auto& c : cases) {
        StrBuf b;
        // Passes the size explicitly, because a C string append would stop at the NUL inside some
        // of the start texts.
        b.AppendText(c.start.data(), static_cast<int32_t>(c.start.size()));
        c.act(b);
        EXPECT_EQ(Text(b), c.expected) << c.what;
        ExpectTerminated(b);
    }
}

TEST(StrBufTest, UnterminatedWritesAndTerminateNul) {
    StrBuf b;
    for (char c : std::string("hello")) {
        b.AddChar(c);
    }
    // The length already counts the three bytes, so they must be filled before the text is read.
    // The pointer is compared with Chars() after the call, since a reservation may move the block.
    char* tail = b.ReserveTail(3);
    EXPECT_EQ(tail, b.Chars() + 5);
    tail[0] = ',';
    tail[1] = ' ';
    tail[2] = 'w';
    b.TerminateNul();
    EXPECT_EQ(b.Len(), 8);
    EXPECT_STREQ(b.Chars(), "hello, w");

    // A block filled to its last byte grows for the NUL and keeps the text.
    StrBuf exact;
    exact.GrowExact(4);
    std::memcpy(exact.Chars(), "abcd", 4);
    // Length and size are both 4, so there is no room for the NUL and the block is regrown for 5
    // bytes, to (5 + 30) * 3 / 2 = 52. The length stays 4.
    exact.TerminateNul();
    EXPECT_STREQ(exact.Chars(), "abcd");
    exact.GrowExact(4000);
    EXPECT_EQ(exact.Size(), 4000u);
    // Only the first four bytes are compared; the rest of the 4000 were never written.
    EXPECT_EQ(std::string(exact.Chars(), 4), "abcd");
}

// Runs fn in a child process; returns what it printed on standard output
// and how it ended.
struct ChildResult {
    bool exited = false;
    // Stays -1 unless the child exited by itself, so it cannot be mistaken for a real exit code,
    // which is 0 to 255.
    int code = -1;
    bool signaled = false;
    std::string out;
};

ChildResult RunInChild(const std::function<void()>& fn) {
    // Output still buffered here would be duplicated by fork and written into the pipe by the
    // child, which would spoil the callers' count of lines.
    std::fflush(stdout);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        fn();
        // Reached only when fn comes back. The extra line and exit code 0 then make the callers'
        // checks fail.
        std::fputs("returned\n", stdout);
        std::fflush(stdout);
        // Skips the exit handlers and static destructors copied from the test process. It does not
        // flush stdio either, so the flush has to come first.
        _exit(0);
    }
    // Without this the parent would itself hold the pipe's write end open, and the read loop would
    // never see the end of the output.
    close(fds[1]);
    ChildResult result;
    char chunk[256];
    ssize_t n;
    // Drains the pipe before waiting: a child blocked on a full pipe would never exit, and waitpid
    // would hang.
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
        result.out.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exited = WIFEXITED(status);
    // WEXITSTATUS has a meaning only after a normal exit, not after a signal.
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    result.signaled = WIFSIGNALED(status);
    return result;
}

TEST(StrBufTest, RequestsPastTheLimitStopTheProcessCleanly) {
    static const char small[16] = "0123456789";
    // A constant initialised from a constant, which lets the lambdas below use it without a
    // capture. The value, 1879048192, fits int32_t.
    const int32_t limit = static_cast<int32_t>(StrBuf::kSizeLimit);
    const struct {
        const char* what;
        std::function<void()> act;
        const char* line;
    } cases[] = {
        {"append reaching the limit with its NUL",
         [] {
             StrBuf b;
             // The text alone would stay under the limit, but its NUL brings the need to exactly
             // the limit, which is refused. The request must be refused before any copying, as
             // small has just 16 bytes.
             b.AppendText(small, limit - 1);
         },
         "string buffer of 1879048192 bytes or more"},
        {"append to an owned buffer past the limit",
         [] {
             StrBuf b;
             b.AppendText(small, 10);
             b.AppendText(small, limit - 5);
         },
         "string buffer of 1879048192 bytes or more"},
        {"append whose total overflows int32",
         [] {
             StrBuf b;
             b.AppendText(small, 10);
             // 10 + INT32_MAX does not fit int32_t; the sum is taken in 64 bits, so it is seen as
             // too large and not as negative.
             b.AppendText(small, INT32_MAX);
         },
         "string buffer of 1879048192 bytes or more"},
        {"reserve", [] { StrBuf().ReserveTail(limit); },
         "string buffer of 1879048192 bytes or more"},
        {"exact growth", [] { StrBuf().GrowExact(limit); },
         "string buffer of 1879048192 bytes or more"},
        {"negative append",
         [] {
             StrBuf b;
             b.AppendText("x");
             b.AppendText(small, -1);
         },
         "negative string length"},
        {"negative reserve", [] { StrBuf().ReserveTail(-5); }, "negative string length"},
        {"length beyond the block",
         [] {
             StrBuf b;
             b.AppendText("abc");
             // "abc" needs 4 bytes and gets a block of 5, so 5 is the greatest length allowed and
             // 6 the first one refused.
             b.SetLength(6);
         },
         "string length beyond the buffer"},
    };
    for (const auto& c : cases) {
        const ChildResult r = RunInChild(c.act);
        EXPECT_TRUE(r.exited) << c.what;
        EXPECT_FALSE(r.signaled) << c.what;
        EXPECT_EQ(r.code, 255) << c.what;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.what << ": " << r.out;
        // Exactly one newline means the message was printed once and nothing followed it, the
        // marker for a returned call included.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.what << ": " << r.out;
    }
}

}  // namespace
