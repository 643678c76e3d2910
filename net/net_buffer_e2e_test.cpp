// The compressed directions of the buffered transport against python3's
// zlib (raw DEFLATE) as the independent other end: our stream inflated by
// python at every flush, python's streams with full and sync flushes
// inflated here however the network splits them, the switch points, and
// broken streams.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_buffer.h"
#include "net/testing/net_buffer_rig.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/process_runner.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::KiB;
using q7vc::testing::MiB;
using q7vc::testing::NetBufferRig;
using q7vc::testing::RandomBytes;
using q7vc::testing::TextLikeBytes;
using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::runProcess;

// Runs one compressed direction of a NetBuffer at a time against python3 as the other end. For
// sending, a test queues and flushes through the rig, takes the bytes its transport recorded in
// sent and has PythonInflate turn them back. For receiving, PythonDeflate builds a stream,
// AddInput hands it to the transport in pieces, and reads through the buffer must return the
// original data. Tunables are set before the rig is built, because a NetBuffer takes its buffer
// sizes at construction. Table cases each build a new rig, since a direction switches only once
// and a failed inflate stays failed.
class NetBufferTest : public q7vc::testing::NetBufferFixture {};

// The empty stored block that ends every full flush.
const std::string kFlushMarker("\x00\x00\xff\xff", 4);

// Inflates stdin to stdout; fails when the stream ends or is not consumed.
const char kPythonInflate[] = R"(
import sys, zlib
d = zlib.decompressobj(-15)
out = d.decompress(sys.stdin.buffer.read())
if d.eof or d.unused_data or d.unconsumed_tail:
    sys.exit("the stream ended or was not consumed")
sys.stdout.buffer.write(out)
)";

// argv: bytes between flushes (0: one flush at the end), "full", "sync" or
// "finish" for the flush that follows each part.
const char kPythonDeflate[] = R"(
import sys, zlib
data = sys.stdin.buffer.read()
step = int(sys.argv[1]) or max(len(data), 1)
mode = {"full": zlib.Z_FULL_FLUSH, "sync": zlib.Z_SYNC_FLUSH, "finish": zlib.Z_FINISH}[sys.argv[2]]
c = zlib.compressobj(-1, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
parts = []
for at in range(0, len(data), step):
    parts.append(c.compress(data[at:at + step]))
    if mode != zlib.Z_FINISH:
        parts.append(c.flush(mode))
if mode == zlib.Z_FINISH:
    parts.append(c.flush(zlib.Z_FINISH))
sys.stdout.buffer.write(b"".join(parts))
)";

// The script goes in with -c, so args start at sys.argv[1], and input and output travel as raw
// bytes over stdin and stdout. A nonzero exit is recorded as a failure together with python's
// error text, but the function still returns what was printed, so the caller's own comparison runs
// too.
std::string RunPython(const char* script, const std::vector<std::string>& args,
                      const std::string& input) {
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions options;
    options.stdinText = input;
    const auto result = runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << result.error << result.err;
    return result.out;
}

// The script exits with an error when it meets a final block or leftover bytes. A stream from
// NetBuffer must therefore still be open after its last flush, as the direction is one endless
// stream.
std::string PythonInflate(const std::string& stream) {
    return RunPython(kPythonInflate, {}, stream);
}

// A flushEvery of 0 compresses all the data as one part. Otherwise each part gets its own flush:
// 20 KiB with flushEvery 1000 makes 21 parts, the last of 480 bytes. With "finish" the parts are
// not flushed and the stream ends in a final block, which an endless stream must not contain.
std::string PythonDeflate(const std::string& data, size_t flushEvery, const char* flush = "full") {
    return RunPython(kPythonDeflate, {std::to_string(flushEvery), flush}, data);
}

// A read that has to wait must first push out what the compressor holds, or the peer might never
// see the request that the awaited reply answers.
TEST_F(NetBufferTest, WithSendCompressionAReadOnAnEmptyBufferFlushesFirst) {
    NetBufferRig rig;
    rig.buffer.BeginSendCompression(&rig.sendError);
    rig.Queue("hello, compressed");
    EXPECT_TRUE(rig.transport->calls.empty());
    rig.transport->AddInput("x");
    EXPECT_EQ(rig.Read(1), "x");
    ASSERT_FALSE(rig.transport->calls.empty());
    // The first transport call already offers output, so the flush came before the wait for input
    // and not after it.
    EXPECT_GT(rig.transport->calls[0].offered, 0);
    const std::string& wire = rig.transport->sent;
    ASSERT_GE(wire.size(), kFlushMarker.size());
    EXPECT_EQ(wire.substr(wire.size() - 4), kFlushMarker);
    EXPECT_EQ(PythonInflate(wire), "hello, compressed");
}

// The compressor still holds "first half, " at the second switch, so a replaced stream would lose
// those bytes. Level 4 traces the switch and the flush but stays below the wire dump, and the
// switch must appear once.
TEST_F(NetBufferTest, BeginSendCompressionTwiceKeepsTheFirstStream) {
    SetThreadDebugLevel(DebugNet, 4);
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    NetBufferRig rig;
    rig.buffer.BeginSendCompression(&rig.sendError);
    rig.Queue("first half, ");
    rig.buffer.BeginSendCompression(&rig.sendError);
    rig.Queue("second half");
    rig.Flush();
    EXPECT_EQ(PythonInflate(rig.transport->sent), "first half, second half");
    EXPECT_EQ(sink.Flushed(), "NetBuffer send compressing\nNetBuffer flush\n");
}

TEST_F(NetBufferTest, BytesQueuedBeforeTheSendSwitchGoOutPlain) {
    NetBufferRig rig;
    rig.Queue("plain");
    rig.buffer.BeginSendCompression(&rig.sendError);
    rig.Queue("packed");
    rig.Flush();
    const std::string& wire = rig.transport->sent;
    ASSERT_GT(wire.size(), 5u);
    EXPECT_EQ(wire.substr(0, 5), "plain");
    // The five plain bytes end exactly where the raw stream starts, so python can begin at offset
    // 5 without any header between them.
    EXPECT_EQ(PythonInflate(wire.substr(5)), "packed");
}

TEST_F(NetBufferTest, BytesBufferedBeforeTheReceiveSwitchAreInflatedToo) {
    NetBufferRig rig;
    rig.transport->AddInput("hdr" + PythonDeflate("compressed body", 0));
    EXPECT_EQ(rig.Read(3), "hdr");
    rig.buffer.BeginReceiveCompression(&rig.receiveError);
    EXPECT_EQ(rig.Read(15), "compressed body");
    // The first read took the whole piece into the receive buffer, the body included. One call in
    // total shows that the body was inflated from there and not received again.
    EXPECT_EQ(rig.transport->calls.size(), 1u);
    EXPECT_TRUE(rig.receiveError.IsEmpty());
}

// Writes and flushes are counted separately: a flush follows the write that brings the count to
// flushEvery. With writes of 70000 and a flushEvery of 300000, it comes after the fifth write, at
// 350000 bytes.
struct DeflateCase {
    const char* name;
    size_t size;
    bool random;
    size_t writeSize;    // bytes per QueueSend
    size_t flushEvery;   // bytes between FlushOutput calls
    int sendBufferSize;  // "net.bufsize"; 0: the default
};

// At every flush only the marker at the end of the wire is checked; python inflates the complete
// stream once per case. That also proves that the parts between flushes join into one stream.
TEST_F(NetBufferTest, OurCompressedStreamInflatesInPython) {
    const DeflateCase cases[] = {
        {"one byte", 1, false, 1, 1, 0},
        {"small writes, one flush", 100 * KiB, false, 37, 100 * KiB, 0},
        {"a flush after every write", 20 * KiB, false, 100, 100, 0},
        {"random bytes in large writes", MiB, true, 70000, 300000, 0},
        {"10 MiB of text", 10 * MiB, false, 65536, MiB, 0},
        {"10 MiB of random bytes", 10 * MiB, true, 100000, 10 * MiB, 0},
        // Flushes that fill the buffer and resume, again and again.
        {"a send buffer of 1 byte", 3000, false, 100, 500, 1},
        {"a send buffer of 5 bytes", 3000, true, 100, 500, 5},
        {"a send buffer of 70 bytes", 20 * KiB, true, 1000, 1000, 70},
    };
    for (const DeflateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The size must be set before the rig constructs its buffer. The cases of 1 and 5 bytes
        // then run with 64, because the send switch grows a smaller buffer; at 70 bytes the buffer
        // keeps its size, and 1000 random bytes need many rounds of deflating and sending.
        Set(TunNetBufsize, c.sendBufferSize ? c.sendBufferSize : 4096);
        NetBufferRig rig;
        rig.transport->recordCalls = false;
        rig.buffer.BeginSendCompression(&rig.sendError);
        const std::string data = c.random ? RandomBytes(c.size, 10) : TextLikeBytes(c.size, 10);
        size_t sinceFlush = 0;
        for (size_t at = 0; at < data.size(); at += c.writeSize) {
            const size_t n = std::min(c.writeSize, data.size() - at);
            rig.Queue(data.substr(at, n));
            sinceFlush += n;
            // The last write always flushes, so no input stays in the compressor when python gets
            // the stream. In the case of 37-byte writes, this is the only flush.
            if (sinceFlush >= c.flushEvery || at + n == data.size()) {
                rig.Flush();
                sinceFlush = 0;
                const std::string& wire = rig.transport->sent;
                ASSERT_GE(wire.size(), 4u);
                ASSERT_EQ(wire.substr(wire.size() - 4), kFlushMarker);
            }
        }
        EXPECT_TRUE(rig.sendError.IsEmpty()) << Formatted(rig.sendError);
        const std::string inflated = PythonInflate(rig.transport->sent);
        EXPECT_EQ(inflated.size(), data.size());
        // Compared as a bool, so that a mismatch does not print megabytes of data; the size check
        // above tells a short stream from a damaged one.
        EXPECT_TRUE(inflated == data);
    }
}

// A full flush on a new zlib stream emits an empty block even without input, and zlib reports a
// repeated flush without new input as a buffer error. The buffer must therefore leave the
// compressor alone when nothing is pending: no bytes, no "Deflate failed!".
TEST_F(NetBufferTest, RepeatedFlushesWithNothingNewSendNothingAndSucceed) {
    NetBufferRig rig;
    rig.buffer.BeginSendCompression(&rig.sendError);
    rig.Flush();
    EXPECT_EQ(rig.transport->sent, "");
    rig.Queue("x");
    rig.Flush();
    const size_t afterOne = rig.transport->sent.size();
    rig.Flush();
    rig.Flush();
    EXPECT_EQ(rig.transport->sent.size(), afterOne);
    EXPECT_TRUE(rig.sendError.IsEmpty()) << Formatted(rig.sendError);
    EXPECT_EQ(PythonInflate(rig.transport->sent), "x");
}

// Piece, buffer and read sizes vary independently, so block boundaries fall at different places
// relative to transport calls and reads. A pieceSize of SIZE_MAX delivers the stream in one piece.
struct InflateCase {
    const char* name;
    size_t size;
    bool random;
    size_t flushEvery;  // python's parts between flushes
    const char* flush;  // "full" or "sync"
    size_t pieceSize;   // how the network splits the stream
    int readSize;
    int receiveBufferSize;
};

TEST_F(NetBufferTest, PythonsCompressedStreamInflatesHere) {
    const InflateCase cases[] = {
        {"one byte", 1, false, 0, "full", SIZE_MAX, 1, MiB},
        {"fed one byte per call", 20 * KiB, false, 1000, "full", 1, 7, 4096},
        {"sync flushes, small buffer", 50 * KiB, true, 3000, "sync", 777, 1000, 512},
        {"reads larger than the buffer", MiB, false, 100000, "full", 65536, 300000, 4096},
        {"10 MiB of text", 10 * MiB, false, MiB, "full", 65536, 100000, MiB},
        {"10 MiB of random bytes", 10 * MiB, true, 4 * MiB, "full", 1 << 20, 1 << 20, MiB},
    };
    for (const InflateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(TunNetRcvbufsize, c.receiveBufferSize);
        const std::string data = c.random ? RandomBytes(c.size, 11) : TextLikeBytes(c.size, 11);
        const std::string stream = PythonDeflate(data, c.flushEvery, c.flush);
        NetBufferRig rig;
        rig.transport->recordCalls = false;
        rig.transport->AddInput(stream, c.pieceSize);
        rig.buffer.BeginReceiveCompression(&rig.receiveError);
        std::string got;
        got.reserve(data.size());
        while (got.size() < data.size()) {
            // The last read is cut to what is left, since ReceiveExact returns all n bytes or 0.
            // For 20 KiB in reads of 7, 2925 full reads leave 5 bytes; asking for 7 there would
            // meet the end and lose them.
            const int n = static_cast<int>(
                std::min(data.size() - got.size(), static_cast<size_t>(c.readSize)));
            const std::string part = rig.Read(n);
            // This must be an ASSERT: a failed read returns an empty part, got would stop growing
            // and the loop would never end.
            ASSERT_EQ(part.size(), static_cast<size_t>(n)) << Formatted(rig.receiveError);
            got += part;
        }
        EXPECT_TRUE(got == data);
        EXPECT_TRUE(rig.receiveError.IsEmpty());
    }
}

// The two streams are added as separate pieces, so the good bytes can be read before the broken
// ones arrive. A goodBytes of 0 skips that read.
struct BrokenStreamCase {
    const char* name;
    std::string goodStream;    // arrives first: good bytes and a flush
    std::string brokenStream;  // arrives next, with more bytes behind it
    size_t goodBytes;          // what the good stream holds
};

TEST_F(NetBufferTest, ABrokenCompressedStreamFailsOnceAndDropsTheBufferedInput) {
    const std::string good = TextLikeBytes(3000, 12);
    const BrokenStreamCase cases[] = {
        {"the stream ends with a final block", "", PythonDeflate(good, 0, "finish"), 0},
        {"an invalid block type", "", std::string("\x06\x01\x02\x03", 4), 0},
        {"stored block lengths that disagree", "", std::string("\x00\x05\x00\x00\x00hello", 10), 0},
        {"garbage after a good flush", PythonDeflate(good, 0), std::string("\xff\xff\xff\xff", 4),
         good.size()},
        {"a final block after a good flush", PythonDeflate(good, 0),
         PythonDeflate("tail", 0, "finish"), good.size()},
        // Arriving together, the bad bytes fail the read that reaches them.
        {"garbage in the same piece as good bytes", "",
         PythonDeflate(good, 0) + std::string("\xff\xff\xff\xff", 4), 0},
    };
    for (const BrokenStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        NetBufferRig rig;
        if (!c.goodStream.empty()) {
            rig.transport->AddInput(c.goodStream);
        }
        rig.transport->AddInput(c.brokenStream + "more bytes behind");
        rig.buffer.BeginReceiveCompression(&rig.receiveError);
        if (c.goodBytes > 0) {
            EXPECT_EQ(rig.Read(static_cast<int>(c.goodBytes)), good);
        }
        // 4000 is more than the 3000 good bytes, so the read cannot be satisfied before it reaches
        // the broken part, even where both came in one piece. The good bytes it inflated on the
        // way are lost to the caller.
        EXPECT_EQ(rig.Read(4000), "");
        EXPECT_EQ(Formatted(rig.receiveError), "Inflate failed!");
        // Nothing is left to look at, so a dispatcher waiting for input
        // sees no progress, and later reads fail without a transport call.
        const size_t calls = rig.transport->calls.size();
        EXPECT_EQ(rig.buffer.ReadyToRead(), 0);
        // A new ErrorInfo shows that the message comes from this call: the failure is remembered
        // in the buffer and not just in the error that the first read filled.
        ErrorInfo again;
        char one;
        EXPECT_EQ(rig.buffer.ReceiveExact(&one, 1, &again, &rig.sendError), 0);
        EXPECT_EQ(Formatted(again), "Inflate failed!");
        EXPECT_EQ(rig.transport->calls.size(), calls);
    }
}

}  // namespace
