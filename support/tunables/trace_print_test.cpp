/*
 * Checks trace output against what the C library formats, mainly through a capture sink installed
 * for the length of a scope. The sink records each request for room, what is pending and what was
 * flushed, so the tests can follow the retries and the flush on a trailing newline. One test uses
 * a second thread, and another redirects standard output at descriptor level.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "support/tunables/trace_print.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

// What the C library makes of the same format and arguments.
template <typename... Args>
std::string Formatted(const char* fmt, Args... args) {
    // With no buffer and size 0, snprintf writes nothing and returns the length the text would
    // have.
    const int length = std::snprintf(nullptr, 0, fmt, args...);
    // One extra byte for the terminating null, dropped again by the resize below.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), fmt, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

TEST(TracePrintTest, SinkReceivesWhatPrintfProduces) {
    // Long enough to need retries: 503 characters with the brackets and newline, so rooms of 80
    // and 240 fail and 720 holds it.
    const std::string longWord(500, 'w');
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    std::string expected;

    TracePrint("%s %d %5.2f|%-6s|%x\n", "net", -42, 3.14159, "ab", 0xbeefu);
    expected += Formatted("%s %d %5.2f|%-6s|%x\n", "net", -42, 3.14159, "ab", 0xbeefu);
    TracePrint("%lld %c%%\n", LLONG_MIN, 'z');
    expected += Formatted("%lld %c%%\n", LLONG_MIN, 'z');
    TracePrint("<%s>\n", longWord.c_str());
    expected += Formatted("<%s>\n", longWord.c_str());
    TracePrint("%08.3e|%+d|%p\n", 12345.678, 7, static_cast<void*>(&sink));
    expected += Formatted("%08.3e|%+d|%p\n", 12345.678, 7, static_cast<void*>(&sink));

    EXPECT_EQ(sink.Flushed(), expected);
    EXPECT_EQ(sink.FlushCount(), 4);
    EXPECT_EQ(sink.Pending(), "");
}

struct GrowthCase {
    size_t length;  // of the formatted text, newline included
    std::vector<int32_t> reserves;
};

TEST(TracePrintTest, RoomTriplesUntilTheLineFitsAndFlushesOnce) {
    // The terminating null needs a byte too: 79 characters fit a room of 80, while 80 characters
    // need 81 bytes and ask again for 240. Likewise 720 characters need 721 bytes and go on to
    // 2160.
    const GrowthCase cases[] = {
        {1, {80}},
        {79, {80}},
        {80, {80, 240}},
        {239, {80, 240}},
        {240, {80, 240, 720}},
        {300, {80, 240, 720}},
        {720, {80, 240, 720, 2160}},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string line = std::string(c.length - 1, 'x') + "\n";
        TraceCaptureSink sink;
        ScopedTraceSink scope(&sink);
        TracePrint("%s", line.c_str());
        EXPECT_EQ(sink.Reserves(), c.reserves);
        EXPECT_EQ(sink.FlushCount(), 1);
        EXPECT_EQ(sink.Flushed(), line);
        EXPECT_EQ(sink.Pending(), "");
    }
}

TEST(TracePrintTest, OnlyANewlineAtTheEndFlushes) {
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    TracePrint("a\nb");
    // Commits no bytes; there is no last character to test for a newline.
    TracePrint("%s", "");
    TracePrint("%d", 12);
    EXPECT_EQ(sink.FlushCount(), 0);
    EXPECT_EQ(sink.Pending(), "a\nb12");
    TracePrint("\n");
    EXPECT_EQ(sink.FlushCount(), 1);
    EXPECT_EQ(sink.Flushed(), "a\nb12\n");
    EXPECT_EQ(sink.Pending(), "");
}

TEST(TracePrintTest, TextThatCannotBeFormattedIsDropped) {
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    // Not representable as a multibyte text in the "C" locale.
    TracePrint("%ls\n", L"\x2603");
    // The failed call returned before Commit, so nothing of it, not even its newline, precedes
    // this text.
    TracePrint("ok\n");
    EXPECT_EQ(sink.Flushed(), "ok\n");
    EXPECT_EQ(sink.FlushCount(), 1);
}

TEST(TracePrintTest, SinksBelongToOneThread) {
    TraceCaptureSink mine;
    TraceCaptureSink theirs;
    {
        ScopedTraceSink scope(&mine);
        std::thread([&] {
            EXPECT_EQ(ThreadTraceSink(), nullptr);
            ScopedTraceSink inner(&theirs);
            TracePrint("from thread\n");
        }).join();
        TracePrint("from main\n");
        {
            // Declared before its scope object, so the previous sink is back in place before this
            // one is destroyed.
            TraceCaptureSink nested;
            ScopedTraceSink inner(&nested);
            TracePrint("nested\n");
            EXPECT_EQ(nested.Flushed(), "nested\n");
        }
        EXPECT_EQ(ThreadTraceSink(), &mine);
    }
    EXPECT_EQ(ThreadTraceSink(), nullptr);
    EXPECT_EQ(mine.Flushed(), "from main\n");
    EXPECT_EQ(theirs.Flushed(), "from thread\n");
}

// Standard output, swapped for a temporary file while the trace runs.
TEST(TracePrintTest, WithoutASinkTraceGoesToStandardOutput) {
    char path[] = "/tmp/trace_print_testXXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    // The file stays usable through its descriptor and disappears once that is closed.
    unlink(path);
    // Output buffered earlier must reach the real standard output, not the file.
    std::fflush(stdout);
    const int original = dup(STDOUT_FILENO);
    ASSERT_GE(original, 0);
    ASSERT_EQ(dup2(file, STDOUT_FILENO), STDOUT_FILENO);

    TracePrint("%s=%d\n", "rpc", 5);
    // Pushes the text out while the descriptor still points at the file.
    std::fflush(stdout);

    dup2(original, STDOUT_FILENO);
    close(original);
    char text[64] = {};
    // Writing moved the offset that both descriptors share, so the read names offset 0 itself.
    const ssize_t n = pread(file, text, sizeof text - 1, 0);
    close(file);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0), "rpc=5\n");
}

}  // namespace
