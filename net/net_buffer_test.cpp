// The buffered transport: when it calls its transport and with which ranges
// (a recording in-memory transport), buffer growth, traces, the Ctrl-C
// flush, and two buffers over a socketpair and over loopback TCP sending at
// each other at once, plain and compressed.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/digest_hasher.h"
#include "net/net_buffer.h"
#include "net/testing/net_buffer_rig.h"
#include "net/testing/recording_transport.h"
#include "net/testing/socket_test_transport.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_buf.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::KiB;
using q7vc::testing::LoopbackPair;
using q7vc::testing::MakeLoopbackPair;
using q7vc::testing::MiB;
using q7vc::testing::NetBufferRig;
using q7vc::testing::RandomBytes;
using q7vc::testing::Text;
using q7vc::testing::TextLikeBytes;

// Checks a NetBuffer from both sides: what it asks of its transport, and whether bytes arrive
// whole between two of them. In the first part a NetBufferRig holds the buffer and an in-memory
// transport that records each call's ranges, and tables state the exact calls expected. In the
// last part two Peers are joined by real sockets, each driven by its own thread, and their results
// are looked at after both threads have joined. Buffer sizes are taken at construction, so those
// tunables are set before a rig or peer is made. The Ctrl-C test holds the owner inside a
// transport call to make the overlap certain.
class NetBufferTest : public q7vc::testing::NetBufferFixture {};

// Large payloads are compared by digest, so a mismatch prints two short strings instead of
// megabytes.
std::string Md5(const std::string& s) {
    DigestHasher hasher(DigestAlgorithm::Md5);
    hasher.Update(s.data(), s.size());
    StrBuf out;
    hasher.Final(false, &out);
    return Text(out);
}

// ---------------------------------------------------------------------------
// When the transport is called

struct SendCase {
    const char* name;
    int sendLimit;  // "net.sendlimit"
    int maxSend;    // what the transport takes per call
    std::vector<int> writes;
    std::vector<int> offeredBeforeFlush;  // send range of each call
    std::vector<int> offeredByFlush;
};

// The chunk is the smaller of the 4096-byte send buffer and sendLimit. Reaching it does not send
// by itself when bytes were copied into the queue; the next write or a flush does.
TEST_F(NetBufferTest, QueuedBytesGoOutPerChunkOrOnFlush) {
    // With writes of 4000 and 100, 96 bytes of the second fill the queue to 4096, that goes out,
    // and 4 wait for the flush. With 3000 and 2000 and a transport taking 1000 per call, 1096
    // bytes fill the queue, 1000 leave, and the remaining 3096 move to the start to make room for
    // the last 904: the flush begins with 4000. A direct send of 5000 that loses 1000 to the
    // transport queues the other 4000.
    const SendCase cases[] = {
        {"10 bytes wait; the flush sends them in one call", 4096, INT_MAX, {10}, {}, {10}},
        {"5000 bytes on an empty queue go out in one call", 4096, INT_MAX, {5000}, {5000}, {}},
        {"a queue reaching the chunk is sent before more is copied",
         4096,
         INT_MAX,
         {4000, 100},
         {4096},
         {4}},
        {"a full chunk waits until more is queued or flushed",
         1000,
         INT_MAX,
         {999, 1, 1},
         {1000},
         {1}},
        {"a chunk of the send limit goes out directly",
         1000,
         INT_MAX,
         {1000, 1000},
         {1000, 1000},
         {}},
        {"what a direct send leaves is queued",
         4096,
         1000,
         {5000},
         {5000},
         {4000, 3000, 2000, 1000}},
        {"a partly taken queue is moved and refilled",
         4096,
         1000,
         {3000, 2000},
         {4096},
         {4000, 3000, 2000, 1000}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(TunNetSendlimit, c.sendLimit);
        NetBufferRig rig;
        rig.transport->maxSend = c.maxSend;
        std::string all;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const std::string bytes =
                TextLikeBytes(static_cast<size_t>(c.writes[i]), static_cast<uint32_t>(i));
            rig.Queue(bytes);
            all += bytes;
        }
        EXPECT_EQ(rig.Offered(), c.offeredBeforeFlush);
        // Cleared so that the next Offered() lists the flush's calls alone.
        rig.transport->calls.clear();
        rig.Flush();
        EXPECT_EQ(rig.Offered(), c.offeredByFlush);
        // The wire must hold the writes in their order, whether they went directly, through the
        // queue or partly both ways.
        EXPECT_EQ(rig.transport->sent, all);
        EXPECT_TRUE(rig.sendError.IsEmpty());
    }
}

TEST_F(NetBufferTest, LargeWritesGoStraightFromTheCallersMemory) {
    NetBufferRig rig;
    const std::string bytes = TextLikeBytes(5000, 1);
    rig.Queue(bytes);
    ASSERT_EQ(rig.transport->calls.size(), 1u);
    // The recorded address is the caller's own, which shows that the bytes were not copied into
    // the send buffer first.
    EXPECT_EQ(rig.transport->calls[0].sendAt, bytes.data());
    EXPECT_EQ(rig.transport->sent, bytes);
}

// The first read takes "12345" and leaves "345" buffered. The read of 8 copies those three and
// needs five more, so it makes one call that offers "hello" and receives "67890".
TEST_F(NetBufferTest, AReadOfEightWithThreeBufferedCopiesThemThenWaitsPushingOutQueuedOutput) {
    NetBufferRig rig;
    rig.transport->AddInput("12345");
    rig.transport->AddInput("67890");
    EXPECT_EQ(rig.Read(2), "12");
    rig.Queue("hello");
    // The one call so far is that of the first read, with nothing to send; queueing five bytes
    // made none.
    EXPECT_EQ(rig.Offered(), std::vector<int>({0}));
    EXPECT_EQ(rig.Read(8), "34567890");
    ASSERT_EQ(rig.transport->calls.size(), 2u);
    EXPECT_EQ(rig.transport->calls[1].offered, 5);
    EXPECT_EQ(rig.transport->calls[1].received, 5);
    EXPECT_EQ(rig.transport->sent, "hello");
}

// The input is a single piece of 10100 bytes, yet the second call starts 4096 bytes further on: a
// direct read moves one receive buffer's worth per call. Two of them cover 8192 bytes and leave
// 1808.
TEST_F(NetBufferTest, LargeReadsGoStraightIntoTheCallersMemory) {
    Set(TunNetRcvbufsize, 4096);
    NetBufferRig rig;
    const std::string input = RandomBytes(10100, 2);
    rig.transport->AddInput(input);
    std::string out(10000, '\0');
    ASSERT_EQ(rig.buffer.ReceiveExact(&out[0], 10000, &rig.receiveError, &rig.sendError), 10000);
    EXPECT_EQ(out, input.substr(0, 10000));
    // A reference, not a copy, so the size check at the end also sees calls made by the later
    // read.
    const auto& calls = rig.transport->calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].receiveAt, out.data());
    EXPECT_EQ(calls[1].receiveAt, out.data() + 4096);
    // The last 1808 bytes are less than a buffer: read through the buffer,
    // which takes the 100 bytes after them too.
    EXPECT_FALSE(calls[2].receiveAt >= out.data() && calls[2].receiveAt < out.data() + out.size());
    EXPECT_EQ(calls[2].received, 1908);
    EXPECT_EQ(rig.Read(100), input.substr(10000));
    EXPECT_EQ(calls.size(), 3u);
}

// The reads of a case add up to inputSize, as in 33 + 64 + 65 + 128 + 710 = 1000. A larger sum
// would meet the end of the input and return nothing; a smaller one would leave input behind.
struct ReceiveCase {
    const char* name;
    int receiveBufferSize;
    size_t inputSize;
    size_t pieceSize;  // how the network splits the input
    std::vector<int> reads;
};

// Read sizes lie below, at and above the buffer size, as 33, 64 and 65 do with a buffer of 64, so
// one case passes between copying from the buffer and reading directly while bytes are still
// waiting.
TEST_F(NetBufferTest, ExactReadsReassembleTheInputHoweverItArrives) {
    const ReceiveCase cases[] = {
        {"one byte per call", 4096, 3000, 1, {1, 7, 2000, 992}},
        {"pieces larger than the buffer", 4096, 20000, 9000, {100, 4096, 10000, 5804}},
        {"reads that end inside pieces", 64, 1000, 100, {33, 64, 65, 128, 710}},
        {"a read exactly one buffer long", 4096, 8192, 5000, {4096, 4096}},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(TunNetRcvbufsize, c.receiveBufferSize);
        NetBufferRig rig;
        const std::string input = RandomBytes(c.inputSize, 3);
        rig.transport->AddInput(input, c.pieceSize);
        std::string got;
        for (int n : c.reads) {
            got += rig.Read(n);
        }
        EXPECT_EQ(got, input);
        EXPECT_TRUE(rig.receiveError.IsEmpty());
        EXPECT_FALSE(rig.transport->InputLeft());
    }
}

TEST_F(NetBufferTest, AReadThatMeetsTheEndReturnsZeroAndTheBufferStaysUsable) {
    NetBufferRig rig;
    rig.transport->AddInput("abcde");
    EXPECT_EQ(rig.Read(8), "");
    EXPECT_TRUE(rig.receiveError.IsEmpty());  // closed, not failed
    EXPECT_EQ(rig.buffer.ReadyToRead(), 0);
    // The five bytes went to the failed read; later input reads normally.
    rig.transport->AddInput("fghijklm");
    EXPECT_EQ(rig.Read(8), "fghijklm");
}

// The message is set by hand just to make the error a failed one. The 5000 bytes would otherwise
// go out directly and "queued" with the flush, so both ways of sending are covered.
TEST_F(NetBufferTest, NothingIsQueuedOrSentOnceTheSendErrorHasFailed) {
    NetBufferRig rig;
    rig.Queue("queued");
    rig.sendError.SetMessage(MsgSupport::DeflateFailed);
    rig.Queue(TextLikeBytes(5000, 4));
    rig.Flush();
    rig.transport->AddInput("reply");
    // Reading still works, and its wait carries no output.
    EXPECT_EQ(rig.Read(5), "reply");
    EXPECT_EQ(rig.transport->sent, "");
}

// Buffered bytes alone make ReadyToRead answer 1. IsAlive leaves them in place while the transport
// lives and drops them once it reports 0; from then on the answer is the transport's own.
TEST_F(NetBufferTest, TheBufferedInputAnswersReadyToReadAndIsDroppedWhenTheTransportDies) {
    NetBufferRig rig;
    rig.transport->AddInput("abcdef");
    EXPECT_EQ(rig.Read(2), "ab");
    EXPECT_EQ(rig.buffer.ReadyToRead(), 1);
    EXPECT_EQ(rig.buffer.IsAlive(), 1);
    EXPECT_EQ(rig.buffer.ReadyToRead(), 1);
    rig.transport->alive = 0;
    EXPECT_EQ(rig.buffer.IsAlive(), 0);
    EXPECT_EQ(rig.buffer.ReadyToRead(), 0);
    rig.transport->ready = 1;
    EXPECT_EQ(rig.buffer.ReadyToRead(), 1);
}

// A call does one thing, and sending comes first when both ranges hold something. The begin
// pointer of the range that was served moves to its end, which is how the caller sees what was
// done.
TEST_F(NetBufferTest, SendOrReceiveQueuesAWholeSendRangeOrFillsAWholeReceiveRange) {
    NetBufferRig rig;
    char out[4] = {};
    std::string data = "payload";
    IoRanges ranges;
    ranges.sendBegin = &data[0];
    ranges.sendEnd = &data[0] + data.size();
    ranges.receiveBegin = out;
    ranges.receiveEnd = out + 4;
    EXPECT_EQ(rig.buffer.SendOrReceive(&ranges, &rig.sendError, &rig.receiveError), 1);
    EXPECT_EQ(ranges.sendBegin, ranges.sendEnd);
    EXPECT_EQ(ranges.receiveBegin, out);
    EXPECT_TRUE(rig.transport->calls.empty());  // only queued

    // The send range is empty by now, so the same ranges select the receive side.
    rig.transport->AddInput("wxyz");
    EXPECT_EQ(rig.buffer.SendOrReceive(&ranges, &rig.sendError, &rig.receiveError), 1);
    EXPECT_EQ(ranges.receiveBegin, out + 4);
    EXPECT_EQ(std::string(out, 4), "wxyz");
    EXPECT_EQ(rig.transport->sent, "payload");  // the wait pushed it out

    // Both ranges are used up, so there is nothing to do and the result is 0.
    EXPECT_EQ(rig.buffer.SendOrReceive(&ranges, &rig.sendError, &rig.receiveError), 0);
    ranges.receiveBegin = out;
    EXPECT_EQ(rig.buffer.SendOrReceive(&ranges, &rig.sendError, &rig.receiveError), 0);  // closed
}

TEST_F(NetBufferTest, TheOtherOperationsAreTheTransports) {
    NetBufferRig rig;
    char c;
    EXPECT_EQ(rig.buffer.PeekBytes(0, &c, 1), -1);
    rig.buffer.Close();
    EXPECT_EQ(rig.transport->closeCount, 1);
    EXPECT_EQ(rig.buffer.SocketHandle(), -1);

    // Without a transport the buffer acts like a closed connection: reads give 0, writes and
    // flushes do nothing, and none of them sets an error. GetAddress still returns an empty string
    // that can be used, not null.
    NetBuffer none(nullptr);
    ErrorInfo e;
    EXPECT_FALSE(none.IsAccepted());
    EXPECT_EQ(none.SocketHandle(), -1);
    EXPECT_EQ(none.IsAlive(), 0);
    EXPECT_EQ(none.ReceiveExact(&c, 1, &e, &e), 0);
    none.QueueSend("x", 1, &e, &e);
    none.FlushOutput(&e, &e);
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(none.GetAddress(NetAddressPort)->Len(), 0);
}

// ---------------------------------------------------------------------------
// Buffer sizes

struct GrowthCase {
    const char* name;
    int autotune;
    int step;  // "net.rcvbufsize"
    int most;  // "net.rcvbufmaxsize"
    int lowMark;
    std::vector<int> sizes;  // after each send of one chunk
};

// With a step of 4096 and a maximum of 10000, the first send finds room and fills the buffer. The
// second grows it to 8192, the third would reach 12288 and stops at 10000, and the fourth changes
// nothing. With a low mark of 5000, the 4096 free bytes at the start are already too few, so the
// first send grows the buffer.
TEST_F(NetBufferTest, AutotuneGrowsAFullReceiveBufferInStepsUpToTheMaximum) {
    const GrowthCase cases[] = {
        {"without autotune the size stays", 0, 4096, 16384, 0, {4096, 4096, 4096}},
        {"grows only when full, by the step", 1, 4096, 16384, 0, {4096, 8192, 12288, 16384, 16384}},
        {"the last step stops at the maximum", 1, 4096, 10000, 0, {4096, 8192, 10000, 10000}},
        {"a buffer larger than the maximum stays", 1, 4096, 2048, 0, {4096, 4096}},
        {"a low mark grows before the buffer is full", 1, 4096, 16384, 5000, {8192, 12288, 16384}},
        {"1 MiB steps", 1, MiB, 3 * MiB, 0, {MiB, 2 * MiB, 3 * MiB, 3 * MiB}},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(TunNetAutotune, c.autotune);
        Set(TunNetRcvbufsize, c.step);
        Set(TunNetRcvbufmaxsize, c.most);
        Set(TunNetRcvbuflowmark, c.lowMark);
        NetBufferRig rig;
        // The input is as long as the final size, so the buffer can hold all of it unread, and
        // each piece is one step long.
        const std::string input = RandomBytes(static_cast<size_t>(c.sizes.back()), 5);
        rig.transport->AddInput(input, static_cast<size_t>(c.step));
        std::vector<int> sizes;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            rig.Queue(TextLikeBytes(4096, 6));  // a direct send: room is made first
            sizes.push_back(rig.buffer.ReceiveBufferSize());
        }
        EXPECT_EQ(sizes, c.sizes);
        // Nothing received was lost or moved by the growth.
        int received = 0;
        for (const auto& call : rig.transport->calls) {
            received += call.received;
        }
        // These bytes were received during the sends and never read, so they passed through every
        // growth before this comparison.
        EXPECT_TRUE(rig.Read(received) == input.substr(0, static_cast<size_t>(received)));
    }
}

// Four sends give two lines: the first finds room, and the last finds the buffer at its maximum.
// The 20000 bytes of input are enough to keep it full until then.
TEST_F(NetBufferTest, GrowthIsTracedAtLevelTwo) {
    Set(TunNetAutotune, 1);
    Set(TunNetRcvbufsize, 4096);
    Set(TunNetRcvbufmaxsize, 10000);
    SetThreadDebugLevel(DebugNet, 2);
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    NetBufferRig rig;
    rig.transport->AddInput(RandomBytes(20000, 7), 4096);
    for (int i = 0; i < 4; ++i) {
        rig.Queue(TextLikeBytes(4096, 8));
    }
    EXPECT_EQ(sink.Flushed(), "NetBuffer grow to 8192\nNetBuffer grow to 10000\n");
}

// Growth happens with two of six received bytes already read and six bytes queued, so a lost
// position would show in either direction. The first call asks for less than both sizes and must
// change nothing.
TEST_F(NetBufferTest, EnsureBufferSizesOnlyGrowsAndKeepsEveryPosition) {
    NetBufferRig rig;
    rig.buffer.EnsureBufferSizes(512, 512);
    EXPECT_EQ(rig.buffer.ReceiveBufferSize(), MiB);
    EXPECT_EQ(rig.buffer.SendBufferSize(), 4096);

    rig.transport->AddInput("abcdef");
    EXPECT_EQ(rig.Read(2), "ab");
    rig.Queue("queued");
    rig.buffer.EnsureBufferSizes(2 * MiB, 64 * KiB);
    EXPECT_EQ(rig.buffer.ReceiveBufferSize(), 2 * MiB);
    EXPECT_EQ(rig.buffer.SendBufferSize(), 64 * KiB);
    EXPECT_EQ(rig.Read(4), "cdef");
    rig.Flush();
    EXPECT_EQ(rig.transport->sent, "queued");
    // The larger send buffer makes a larger chunk.
    Set(TunNetSendlimit, 64 * KiB);
    // 60 KiB is less than the new chunk of 64 KiB, so it waits, and the two calls counted are the
    // earlier read and flush. With a send buffer of 4096 it would have gone out directly.
    rig.Queue(TextLikeBytes(60 * KiB, 9));
    EXPECT_EQ(rig.transport->calls.size(), 2u);
}

// ---------------------------------------------------------------------------
// Traces and the Ctrl-C flush

TEST_F(NetBufferTest, TheWireIsDumpedAtLevelFive) {
    // Sent bytes are traced when they are queued, so the snd line stands before the flush line.
    // The unprintable byte appears as <01> but counts as one of the three.
    SetThreadDebugLevel(DebugNet, 5);
    TraceCaptureSink sink;
    ScopedTraceSink scope(&sink);
    NetBufferRig rig;
    rig.Queue(std::string("hi\x01", 3));
    rig.Flush();
    rig.transport->AddInput("abc");
    rig.Read(3);
    rig.buffer.BeginReceiveCompression(&rig.receiveError);
    EXPECT_EQ(sink.Flushed(),
              "NetBuffer snd 3: hi<01>\n"
              "NetBuffer flush\n"
              "NetBuffer rcv 3: abc\n"
              "NetBuffer recv compressing\n");
}

// A transport whose first call waits until the test lets it go, so that the
// buffer's owner is inside a call for as long as the test needs.
class GateTransport : public RecordingTransport {
public:
    // The flag is set before waiting, so later calls pass straight through. It also keeps
    // set_value to one call, since a promise throws on the second.
    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override {
        if (!passed) {
            passed = true;
            entered.set_value();
            release.get_future().wait();
        }
        return RecordingTransport::SendOrReceive(ranges, sendError, receiveError);
    }
    bool passed = false;
    std::promise<void> entered;
    std::promise<void> release;
};

TEST_F(NetBufferTest, TheCtrlCFlushSkipsWhileTheOwnerIsInsideACall) {
    // The buffer owns the transport; the plain pointer is kept to work the gate and to look at
    // what was sent.
    auto* gate = new GateTransport;
    NetBufferRig rig(gate);
    gate->AddInput("x");
    // The async policy forces a separate thread. A deferred task would not start until
    // owner.get(), and the wait for entered before that would never end.
    std::future<void> owner =
        std::async(std::launch::async, [&rig] { EXPECT_EQ(rig.Read(1), "x"); });
    // Once this returns, the owner is inside the transport call and holds the buffer's lock, so
    // the next flush is certain to find it busy.
    gate->entered.get_future().wait();
    ErrorInfo re, se;
    // The flush gets its own ErrorInfos because the owner's thread is using the rig's. EXPECT lets
    // the test go on to open the gate; returning here would block in the future's destructor,
    // which waits for the task.
    EXPECT_FALSE(rig.buffer.FlushOutputIfIdle(&re, &se));
    gate->release.set_value();
    owner.get();

    // The owner has finished, so the lock is free and the same call now sends.
    rig.Queue("last words");
    EXPECT_TRUE(rig.buffer.FlushOutputIfIdle(&re, &se));
    EXPECT_EQ(gate->sent, "last words");
}

// ---------------------------------------------------------------------------
// Two buffers over a socketpair or loopback TCP

struct Peer {
    std::unique_ptr<NetBuffer> buffer;
    ErrorInfo receiveError;
    ErrorInfo sendError;
    std::string received;
};

enum class Link { SocketPair, Loopback };

// Two connected buffers, compressed both ways when asked. A peer that waits
// a minute without progress fails, so a deadlock ends the test instead of
// hanging it.
void MakePeers(Peer* a, Peer* b, bool compress, Link link) {
    if (link == Link::SocketPair) {
        std::unique_ptr<SocketTestTransport> ta, tb;
        // gtest allows ASSERT in functions that return void, so the peers are filled in through
        // pointers.
        ASSERT_TRUE(SocketTestTransport::MakePair(&ta, &tb));
        a->buffer.reset(new NetBuffer(ta.release()));
        b->buffer.reset(new NetBuffer(tb.release()));
    } else {
        TunableTable[TunNetMaxwait].value = 60;
        LoopbackPair pair;
        ErrorInfo e;
        ASSERT_TRUE(MakeLoopbackPair("127.0.0.1:0", "127.0.0.1:", &pair, &e)) << Formatted(e);
        a->buffer.reset(new NetBuffer(pair.client.release()));
        b->buffer.reset(new NetBuffer(pair.server.release()));
    }
    if (compress) {
        // Both directions of both peers switch before any data is queued. The first byte each side
        // receives is thus the start of the other's raw stream.
        for (Peer* p : {a, b}) {
            p->buffer->BeginSendCompression(&p->sendError);
            p->buffer->BeginReceiveCompression(&p->receiveError);
        }
    }
}

// Closes both at once: each lets the other close first after a receive.
void ClosePeers(Peer* a, Peer* b) {
    std::thread closing([a] { a->buffer->Close(); });
    b->buffer->Close();
    closing.join();
}

// Queues data in pieces of 1 to maxPiece bytes.
void QueueInPieces(Peer* p, const std::string& data, size_t maxPiece, uint32_t seed) {
    // A fixed seed gives the same piece sizes in every run.
    std::mt19937 random(seed);
    // Once the send error has failed nothing more is queued, so going on would only walk through
    // the data.
    for (size_t at = 0; at < data.size() && !p->sendError.Failed();) {
        const size_t n = std::min(data.size() - at, 1 + random() % maxPiece);
        p->buffer->QueueSend(data.data() + at, static_cast<int>(n), &p->receiveError,
                             &p->sendError);
        at += n;
    }
}

// Reads n bytes in pieces of 1 to maxPiece bytes onto p->received.
void ReadInPieces(Peer* p, size_t n, size_t maxPiece, uint32_t seed) {
    std::mt19937 random(seed);
    std::string part;
    for (size_t done = 0; done < n;) {
        const size_t want = std::min(n - done, 1 + random() % maxPiece);
        part.resize(want);
        // 0 means failed or closed. The bytes read so far stay in received, and the caller's check
        // of its content then shows the shortfall.
        if (p->buffer->ReceiveExact(&part[0], static_cast<int>(want), &p->receiveError,
                                    &p->sendError) == 0) {
            return;
        }
        p->received += part;
        done += want;
    }
}

// One value sets both the send buffer and the send limit, so the chunk equals the buffer. At 2 MiB
// the 768 KiB never reach a chunk and go out in the flush; at 4096 most pieces go out directly.
struct FlushCase {
    const char* name;
    bool compress;
    bool autotune;
    int sendBufferSize;     // "net.bufsize" and "net.sendlimit"
    int receiveBufferSize;  // "net.rcvbufsize"
    size_t size;            // sent by each peer
};

TEST_F(NetBufferTest, TwoPeersSendingAtEachOtherAtOnceDoNotBlockEachOther) {
    // More than the socket holds: each peer must store what arrives while
    // it pushes its own bytes out.
    const FlushCase cases[] = {
        {"both flush a large queue", false, false, 2 * MiB, MiB, 768 * KiB},
        {"both flush a large compressed queue", true, false, 2 * MiB, MiB, 768 * KiB},
        {"both send 8 MiB, growing the receive buffer", false, true, 4096, MiB, 8 * MiB},
        {"both send 8 MiB compressed, growing the receive buffer", true, true, 4096, MiB, 8 * MiB},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        Set(TunNetBufsize, c.sendBufferSize);
        Set(TunNetSendlimit, c.sendBufferSize);
        Set(TunNetRcvbufsize, c.receiveBufferSize);
        Set(TunNetAutotune, c.autotune ? 1 : 0);
        Peer a, b;
        MakePeers(&a, &b, c.compress, Link::SocketPair);
        const std::string toB = RandomBytes(c.size, 20);
        const std::string toA = RandomBytes(c.size, 21);
        // Each peer queues everything and flushes before it reads at all. Whatever the other sends
        // meanwhile has to fit into the receive buffer: 768 KiB fit into 1 MiB, while 8 MiB need
        // the growth that autotune gives.
        auto run = [&c](Peer* p, const std::string* data, uint32_t seed) {
            QueueInPieces(p, *data, c.autotune ? 200000 : 1000, seed);
            p->buffer->FlushOutput(&p->receiveError, &p->sendError);
            ReadInPieces(p, c.size, 100000, seed + 1);
        };
        // Reading uses seed + 1, so seeds 1 and 3 give four different series of piece sizes, and
        // writes and reads are cut at different places.
        std::thread ta(run, &a, &toB, 1);
        std::thread tb(run, &b, &toA, 3);
        ta.join();
        tb.join();
        for (Peer* p : {&a, &b}) {
            EXPECT_TRUE(p->sendError.IsEmpty()) << Formatted(p->sendError);
            EXPECT_TRUE(p->receiveError.IsEmpty()) << Formatted(p->receiveError);
        }
        // The two payloads come from different seeds, so a peer that got its own bytes back would
        // fail here.
        EXPECT_EQ(Md5(a.received), Md5(toA));
        EXPECT_EQ(Md5(b.received), Md5(toB));
        ClosePeers(&a, &b);
    }
}

// Random bytes hardly shrink, so their compressed stream is about as long as the data, while text
// puts far fewer bytes on the wire.
struct TransferCase {
    const char* name;
    bool compress;
    bool random;
};

TEST_F(NetBufferTest, LargeTransfersBothWaysArriveWhole) {
    const TransferCase cases[] = {
        {"plain", false, true},
        {"compressed text", true, false},
        {"compressed random bytes", true, true},
    };
    // Both send a block before either reads it: the receiving buffer and
    // the socket must hold a block, as the protocol's flow control ensures.
    static constexpr size_t kTotal = 32 * MiB;
    static constexpr size_t kBlock = 48 * KiB;
    Set(TunNetRcvbufsize, 16 * KiB);  // reads of 16 KiB and more go direct
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        Peer a, b;
        MakePeers(&a, &b, c.compress, Link::Loopback);
        const std::string toB = c.random ? RandomBytes(kTotal, 30) : TextLikeBytes(kTotal, 30);
        const std::string toA = c.random ? RandomBytes(kTotal, 31) : TextLikeBytes(kTotal, 31);
        // Nothing is captured: kBlock is static, so the lambda can use it directly and std::min
        // can bind a reference to it.
        auto run = [](Peer* p, const std::string* data, uint32_t seed) {
            // The peers move in step, one block out and one block in. 32 MiB make 682 blocks of 48
            // KiB and a last one of 32 KiB, which is why the read below takes the smaller of the
            // block and the rest.
            for (size_t at = 0; at < data->size(); at += kBlock) {
                // The limit of 70000 exceeds the block's 49152 bytes, so a piece is sometimes the
                // whole block. Adding the offset to the seed cuts each block differently.
                QueueInPieces(p, data->substr(at, kBlock), 70000, seed + static_cast<uint32_t>(at));
                // Puts the whole block on the wire, out of the queue and the compressor, before
                // this side turns to reading.
                p->buffer->FlushOutput(&p->receiveError, &p->sendError);
                ReadInPieces(p, std::min(kBlock, data->size() - at), 70000,
                             seed + 7 + static_cast<uint32_t>(at));
                // Stops at the first failure instead of running through the remaining blocks; the
                // checks after the join report it.
                if (p->receiveError.Failed() || p->sendError.Failed()) {
                    return;
                }
            }
        };
        std::thread ta(run, &a, &toB, 100);
        std::thread tb(run, &b, &toA, 200);
        ta.join();
        tb.join();
        for (Peer* p : {&a, &b}) {
            EXPECT_TRUE(p->sendError.IsEmpty()) << Formatted(p->sendError);
            EXPECT_TRUE(p->receiveError.IsEmpty()) << Formatted(p->receiveError);
        }
        // The length separates a transfer that stopped early from one whose bytes were changed,
        // which the digests alone would not tell.
        EXPECT_EQ(a.received.size(), kTotal);
        EXPECT_EQ(Md5(a.received), Md5(toA));
        EXPECT_EQ(Md5(b.received), Md5(toB));
        ClosePeers(&a, &b);
    }
}

}  // namespace
