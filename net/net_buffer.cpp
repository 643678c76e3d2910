/*
 * Buffers both directions of a transport and optionally runs them through raw DEFLATE. Output
 * collects between sendBegin_ and sendEnd_, input between readPos_ and dataEnd_, and each exchange
 * offers the transport both a range to send and room to receive, so a peer blocked on its own
 * sending cannot stall ours. Small pieces are gathered in the buffers while large uncompressed
 * ones go directly between the transport and the caller's memory. Sent data may stay queued until
 * FlushOutput, and one recursive lock lets the public methods call each other.
 */
#include "net/net_buffer.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_buf.h"
#include "support/strings/text_ops.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// Used only when the configured size is out of range or cannot be allocated.
constexpr int32_t kDefaultSendSize = 4096;
constexpr int32_t kDefaultReceiveSize = 1048576;

// Raw DEFLATE: no zlib or gzip header or trailer, 32 KB window.
constexpr int kRawWindowBits = -15;
constexpr int kMemLevel = 8;

// A full flush that resumes after filling the send buffer closes with one
// more empty block (up to 5 bytes): in a buffer of 5 bytes or fewer that
// never ends, so a compressing send buffer has at least this many.
constexpr int32_t kMinCompressedSendSize = 64;

bool TraceNet(int level) {
    return TunableValue(DebugNet) >= level;
}

// The length of [begin, end) as an int count; ranges longer than that are
// taken in parts by the caller's loop.
int RangeLength(const char* begin, const char* end) {
    return static_cast<int>(std::min<ptrdiff_t>(end - begin, INT_MAX));
}

}  // namespace

// Grows or shrinks the block and keeps its contents. On failure the old block and size remain
// valid, so callers may ignore the result and go on with what they have. The upper limit keeps
// offsets within int32_t.
bool NetBuffer::Block::Resize(int64_t newSize) {
    if (newSize < 1 || newSize > INT32_MAX) {
        return false;
    }
    char* resized = static_cast<char*>(std::realloc(bytes.get(), static_cast<size_t>(newSize)));
    if (resized == nullptr) {
        return false;
    }
    // realloc has already freed or reused the old memory, so the pointer must be given up without
    // freeing it again.
    bytes.release();
    bytes.reset(resized);
    size = static_cast<int32_t>(newSize);
    return true;
}

// zlib's internal state hangs off the stream and has to be freed before the structure itself.
void NetBuffer::EndInflate::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

void NetBuffer::EndDeflate::operator()(z_stream_s* stream) const {
    deflateEnd(stream);
    delete stream;
}

NetBuffer::Block NetBuffer::Allocate(int32_t wanted, int32_t fallback) {
    Block block;
    if (block.Resize(wanted)) {
        return block;
    }
    if (TraceNet(1)) {
        TracePrint("NetBuffer cannot allocate %d bytes, using %d\n", static_cast<int>(wanted),
                   static_cast<int>(fallback));
    }
    if (!block.Resize(fallback)) {
        // Without a buffer of the default size nothing can work: stop like
        // a string buffer that cannot be allocated.
        std::fputs("Fatal: out of memory for a network buffer.\n", stdout);
        std::fflush(stdout);
        std::_Exit(255);
    }
    return block;
}

NetBuffer::NetBuffer(NetTransport* transport)
    : transport_(transport),
      send_(Allocate(TunableValue(TunNetBufsize), kDefaultSendSize)),
      receive_(Allocate(TunableValue(TunNetRcvbufsize), kDefaultReceiveSize)) {}

NetBuffer::~NetBuffer() = default;

// The pointers are valid only until a block is resized, so take them after any call that may grow
// a buffer.
IoRanges NetBuffer::QueueRanges() {
    IoRanges ranges;
    ranges.sendBegin = send_.At(sendBegin_);
    ranges.sendEnd = send_.At(sendEnd_);
    ranges.receiveBegin = receive_.At(dataEnd_);
    ranges.receiveEnd = receive_.At(receive_.size);
    return ranges;
}

// Without a transport this reports 0, the same as no progress, which ends the loops in the
// callers.
int NetBuffer::Exchange(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) {
    if (!transport_) {
        return 0;
    }
    return transport_->SendOrReceive(ranges, sendError, receiveError);
}

int NetBuffer::ExchangeQueued(ErrorInfo* sendError, ErrorInfo* receiveError) {
    IoRanges ranges = QueueRanges();
    const int moved = Exchange(&ranges, sendError, receiveError);
    // The transport advances the range pointers; turning them back into offsets records what was
    // sent and received, even when the call reports 0.
    sendBegin_ = static_cast<int32_t>(ranges.sendBegin - send_.At(0));
    dataEnd_ = static_cast<int32_t>(ranges.receiveBegin - receive_.At(0));
    return moved;
}

// Moves data only when the tail is used up. With 4096 bytes of space and 3000 to 4096 pending, the
// 1096 bytes move to the front and leave 3000 free; while tail room remains, the copy is saved.
void NetBuffer::CompactSend() {
    if (sendBegin_ == sendEnd_) {
        sendBegin_ = sendEnd_ = 0;
    } else if (sendEnd_ == send_.size && sendBegin_ > 0) {
        std::memmove(send_.At(0), send_.At(sendBegin_), static_cast<size_t>(sendEnd_ - sendBegin_));
        sendEnd_ -= sendBegin_;
        sendBegin_ = 0;
    }
}

// Makes room by dropping input already read, again copying only when data reach the end of the
// block. Unread bytes are kept in order.
void NetBuffer::CompactReceive() {
    if (readPos_ == 0) {
        return;
    }
    if (readPos_ == dataEnd_) {
        readPos_ = dataEnd_ = 0;
    } else if (dataEnd_ == receive_.size) {
        std::memmove(receive_.At(0), receive_.At(readPos_),
                     static_cast<size_t>(dataEnd_ - readPos_));
        dataEnd_ -= readPos_;
        readPos_ = 0;
    }
}

// Compresses into the free tail of the send buffer and advances data and n past what zlib took.
// zlib reports a call that can make no progress as an error, so callers must make sure there is
// output room first.
bool NetBuffer::Deflate(int flush, const char** data, int32_t* n, ErrorInfo* sendError) {
    z_stream_s* z = deflater_.get();
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(*data));
    z->avail_in = static_cast<uInt>(*n);
    z->next_out = reinterpret_cast<Bytef*>(send_.At(sendEnd_));
    z->avail_out = static_cast<uInt>(send_.size - sendEnd_);
    const int result = deflate(z, flush);
    const int32_t taken = static_cast<int32_t>(reinterpret_cast<const char*>(z->next_in) - *data);
    *data += taken;
    *n -= taken;
    sendEnd_ = static_cast<int32_t>(reinterpret_cast<char*>(z->next_out) - send_.At(0));
    if (result != Z_OK) {
        sendError->SetMessage(MsgSupport::DeflateFailed);
        return false;
    }
    return true;
}

// Decodes from the unread input straight into the caller's memory. Both sides advance by what zlib
// really used, which may be all the input with little or no output.
int NetBuffer::Inflate(char** p, int32_t* r) {
    z_stream_s* z = inflater_.get();
    z->next_in = reinterpret_cast<Bytef*>(receive_.At(readPos_));
    z->avail_in = static_cast<uInt>(dataEnd_ - readPos_);
    z->next_out = reinterpret_cast<Bytef*>(*p);
    z->avail_out = static_cast<uInt>(*r);
    const int result = inflate(z, Z_NO_FLUSH);
    readPos_ = static_cast<int32_t>(reinterpret_cast<char*>(z->next_in) - receive_.At(0));
    const int32_t written = static_cast<int32_t>(reinterpret_cast<char*>(z->next_out) - *p);
    *p += written;
    *r -= written;
    return result;
}

// After a decoding error the position in the stream is lost, so the buffered input is dropped and
// inflateDead_ makes each later receive of one or more bytes fail at once.
void NetBuffer::FailInflate(ErrorInfo* receiveError) {
    receiveError->SetMessage(MsgSupport::InflateFailed);
    readPos_ = dataEnd_ = 0;
    inflateDead_ = true;
}

// Takes the receive error before the send error, the reverse of Exchange. Returning without an
// error means the bytes were accepted, not that they have left the buffer.
void NetBuffer::QueueSend(const char* data, int n, ErrorInfo* receiveError, ErrorInfo* sendError) {
    Lock hold(busy_);
    if (TraceNet(5)) {
        TracePrint("NetBuffer snd %d: ", n);
        TextOps::DumpBytes(StrPtr(data, std::max(n, 0)));
    }
    if (sendError->Failed()) {
        return;
    }
    // The amount that triggers a send, kept between 1 and the buffer size: a 4096-byte buffer with
    // a limit of 1000 gives 1000, and a limit of 0 gives 1.
    const int32_t chunk = std::max(1, std::min(send_.size, TunableValue(TunNetSendlimit)));
    int32_t left = n;
    while (left > 0) {
        const int32_t pending = sendEnd_ - sendBegin_;
        // Bypassing the buffer is allowed only when nothing is queued, or bytes would overtake
        // earlier ones, and only without compression. With a chunk of 4096 and 10000 bytes to
        // send, a first exchange that takes 8000 leaves 2000, which are then buffered.
        if (pending == 0 && left >= chunk && !deflater_) {
            // Straight from the caller's memory.
            MakeReceiveRoom();
            // Taken after MakeReceiveRoom, which may move the receive block and leave older
            // pointers dangling.
            IoRanges ranges = QueueRanges();
            ranges.sendBegin = const_cast<char*>(data);
            ranges.sendEnd = const_cast<char*>(data) + left;
            const int moved = Exchange(&ranges, sendError, receiveError);
            dataEnd_ = static_cast<int32_t>(ranges.receiveBegin - receive_.At(0));
            // The send range pointed into the caller's memory, so it says nothing about the queue,
            // which was empty and stays so.
            sendBegin_ = sendEnd_ = 0;
            if (moved == 0) {
                return;
            }
            // Can be 0 when the exchange only received; the loop then tries again with the same
            // data.
            const int32_t taken = static_cast<int32_t>(ranges.sendBegin - data);
            data += taken;
            left -= taken;
            continue;
        }
        if (pending >= chunk) {
            MakeReceiveRoom();
            if (ExchangeQueued(sendError, receiveError) == 0) {
                return;
            }
            continue;
        }
        // Here less than a chunk is pending, and a chunk never exceeds the buffer, so after
        // compacting there is at least one free byte. Both branches below rely on that to make
        // progress.
        CompactSend();
        if (deflater_) {
            if (!Deflate(Z_NO_FLUSH, &data, &left, sendError)) {
                return;
            }
            // zlib may hold the input back without writing any output, so an empty queue no longer
            // means that everything was sent.
            flushPending_ = true;
        } else {
            // With 4000 of 4096 bytes used and 200 left, 96 are copied now and the rest follow
            // once an exchange has made space.
            const int32_t copied = std::min(left, send_.size - sendEnd_);
            std::memcpy(send_.At(sendEnd_), data, static_cast<size_t>(copied));
            sendEnd_ += copied;
            data += copied;
            left -= copied;
        }
    }
}

// Runs until zlib holds nothing back and the queue is empty, or until an error or an exchange
// without progress stops it. Input that arrives meanwhile is kept for the next receive.
void NetBuffer::FlushOutput(ErrorInfo* receiveError, ErrorInfo* sendError) {
    Lock hold(busy_);
    if (TraceNet(4)) {
        TracePrint("NetBuffer flush\n");
    }
    for (;;) {
        if (!flushPending_ && sendBegin_ == sendEnd_) {
            return;
        }
        // Nothing can go out any more; waiting would only wait for input.
        if (sendError->Failed()) {
            return;
        }
        CompactSend();
        // zlib needs output room to do anything. When the buffer is still full, this round only
        // sends and the flush resumes in a later one.
        if (flushPending_ && sendEnd_ < send_.size) {
            const char* none = nullptr;
            int32_t noInput = 0;
            if (!Deflate(Z_FULL_FLUSH, &none, &noInput, sendError)) {
                return;
            }
            // A flush that filled the buffer may have more to write.
            flushPending_ = sendEnd_ == send_.size;
        }
        CompactReceive();
        if (ExchangeQueued(sendError, receiveError) == 0) {
            return;
        }
    }
}

// False means another thread is using the buffer and nothing was done. The lock is recursive, so a
// thread already inside gets through. True says only that the flush ran; errors are in the
// arguments.
bool NetBuffer::FlushOutputIfIdle(ErrorInfo* receiveError, ErrorInfo* sendError) {
    std::unique_lock<std::recursive_mutex> hold(busy_, std::try_to_lock);
    if (!hold.owns_lock()) {
        return false;
    }
    FlushOutput(receiveError, sendError);
    return true;
}

// Returns n or 0, never a partial count. After a 0 the start of buffer may already have been
// overwritten.
int NetBuffer::ReceiveExact(char* buffer, int n, ErrorInfo* receiveError, ErrorInfo* sendError) {
    Lock hold(busy_);
    if (n <= 0) {
        return 0;
    }
    if (inflateDead_) {
        receiveError->SetMessage(MsgSupport::InflateFailed);
        return 0;
    }
    char* p = buffer;
    int32_t r = n;
    while (r > 0) {
        const int32_t avail = dataEnd_ - readPos_;
        if (avail > 0 && inflater_) {
            const int result = Inflate(&p, &r);
            if (result != Z_OK) {
                // The stream never ends: an end is as broken as bad data.
                FailInflate(receiveError);
                return 0;
            }
            continue;
        }
        if (avail > 0) {
            const int32_t copied = std::min(r, avail);
            std::memcpy(p, receive_.At(readPos_), static_cast<size_t>(copied));
            readPos_ += copied;
            p += copied;
            r -= copied;
            continue;
        }
        // Compressed input must pass through the buffer to be decoded. Plain input does so when
        // less than a full buffer is wanted, so one exchange can also fetch bytes for later calls.
        if (inflater_ || r < receive_.size) {
            // The peer may wait for our output before it answers.
            if (deflater_) {
                FlushOutput(receiveError, sendError);
                // Flushing may have received data. They must be used first, because the reset
                // below would discard them.
                if (dataEnd_ > readPos_) {
                    continue;
                }
            }
            readPos_ = dataEnd_ = 0;
            if (ExchangeQueued(sendError, receiveError) == 0) {
                return 0;
            }
            continue;
        }
        // Straight into the caller's memory, one receive buffer at a time.
        readPos_ = dataEnd_ = 0;
        IoRanges ranges = QueueRanges();
        ranges.receiveBegin = p;
        // Stays inside the caller's memory because r is at least the buffer size here. With
        // 3000000 bytes wanted and a buffer of 1048576, two full reads leave 902848, which then go
        // through the buffer.
        ranges.receiveEnd = p + receive_.size;
        const int moved = Exchange(&ranges, sendError, receiveError);
        // The same exchange may have sent queued output. dataEnd_ stays at 0, since the input went
        // to the caller.
        sendBegin_ = static_cast<int32_t>(ranges.sendBegin - send_.At(0));
        if (moved == 0) {
            return 0;
        }
        const int32_t got = static_cast<int32_t>(ranges.receiveBegin - p);
        p += got;
        r -= got;
    }
    if (TraceNet(5)) {
        TracePrint("NetBuffer rcv %d: ", n);
        TextOps::DumpBytes(StrPtr(buffer, n));
    }
    return n;
}

// Reclaims space already read before it considers growing. The block grows only with autotuning on
// and when free room is at or below the low mark.
void NetBuffer::MakeReceiveRoom() {
    Lock hold(busy_);
    if (readPos_ > 0) {
        CompactReceive();
        return;
    }
    if (TunableValue(TunNetAutotune) == 0) {
        return;
    }
    if (receive_.size - dataEnd_ > TunableValue(TunNetRcvbuflowmark)) {
        return;
    }
    const int64_t size = receive_.size;
    const int64_t most = std::min<int64_t>(TunableValue(TunNetRcvbufmaxsize), INT32_MAX);
    int64_t grow = TunableValue(TunNetRcvbufsize);
    // Growth is cut to reach the maximum exactly: from 1048576 with a step of 1048576 and a
    // maximum of 1500000, it adds 451424. A maximum below the current size gives a negative step,
    // which the next check rejects.
    if (size + grow > most) {
        grow = most - size;
    }
    if (grow < 1 || !receive_.Resize(size + grow)) {
        return;
    }
    if (TraceNet(2)) {
        TracePrint("NetBuffer grow to %d\n", static_cast<int>(receive_.size));
    }
}

// Decoding starts at readPos_, so input already buffered but unread is treated as compressed too.
// A second call changes nothing.
void NetBuffer::BeginReceiveCompression(ErrorInfo* e) {
    Lock hold(busy_);
    if (inflater_) {
        return;
    }
    if (TraceNet(4)) {
        TracePrint("NetBuffer recv compressing\n");
    }
    // Held with the plain deleter until initialisation succeeds, so a failed stream is deleted
    // without calling inflateEnd on it.
    std::unique_ptr<z_stream_s> stream(new (std::nothrow) z_stream_s());
    if (!stream || inflateInit2(stream.get(), kRawWindowBits) != Z_OK) {
        e->SetMessage(MsgSupport::InflateInitFailed);
        return;
    }
    inflater_.reset(stream.release());
}

// Bytes already queued go out uncompressed ahead of the compressed stream, because Deflate appends
// after them. A second call keeps the running stream.
void NetBuffer::BeginSendCompression(ErrorInfo* e) {
    Lock hold(busy_);
    if (deflater_) {
        return;
    }
    if (TraceNet(4)) {
        TracePrint("NetBuffer send compressing\n");
    }
    std::unique_ptr<z_stream_s> stream(new (std::nothrow) z_stream_s());
    if (!stream || deflateInit2(stream.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits,
                                kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        e->SetMessage(MsgSupport::DeflateInitFailed);
        return;
    }
    deflater_.reset(stream.release());
    if (send_.size < kMinCompressedSendSize) {
        send_.Resize(kMinCompressedSendSize);
    }
}

// Only ever grows the buffers; a size that cannot be allocated leaves the old one in use.
void NetBuffer::EnsureBufferSizes(int receiveSize, int sendSize) {
    Lock hold(busy_);
    if (receiveSize > receive_.size) {
        receive_.Resize(receiveSize);
    }
    if (sendSize > send_.size) {
        send_.Resize(sendSize);
    }
}

int NetBuffer::IsAlive() {
    Lock hold(busy_);
    const int alive = transport_ ? transport_->IsAlive() : 0;
    if (alive == 0) {
        // Unread input of a dead connection is dropped, so ReadyToRead no longer reports it.
        readPos_ = dataEnd_ = 0;
    }
    return alive;
}

void NetBuffer::SendBytes(const char* data, int length, ErrorInfo* e) {
    QueueSend(data, length, e, e);
}

int NetBuffer::ReceiveBytes(char* buffer, int length, ErrorInfo* e) {
    return ReceiveExact(buffer, length, e, e);
}

// Lets this buffer serve as a transport itself. One call handles one direction: sending comes
// first, and receiving gets its turn when there is nothing to send or the send failed.
int NetBuffer::SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) {
    Lock hold(busy_);
    if (ranges->sendBegin < ranges->sendEnd && !sendError->Failed()) {
        const int length = RangeLength(ranges->sendBegin, ranges->sendEnd);
        SendBytes(ranges->sendBegin, length, sendError);
        if (!sendError->Failed()) {
            ranges->sendBegin += length;
            return 1;
        }
    }
    if (ranges->receiveBegin < ranges->receiveEnd && !receiveError->Failed()) {
        // ReceiveBytes waits for the full length, so the range is filled completely or counts as
        // no progress.
        const int got =
            ReceiveBytes(ranges->receiveBegin,
                         RangeLength(ranges->receiveBegin, ranges->receiveEnd), receiveError);
        if (got <= 0) {
            return 0;
        }
        ranges->receiveBegin += got;
        return 1;
    }
    return 0;
}

int NetBuffer::ReadyToRead() {
    Lock hold(busy_);
    // Buffered bytes count as readable even while still compressed, without asking the transport.
    if (dataEnd_ > readPos_) {
        return 1;
    }
    return transport_ ? transport_->ReadyToRead() : 0;
}

// Peeking is not offered here: the arguments are ignored and the answer is the same with or
// without a transport.
int NetBuffer::PeekBytes(int, char*, int) {
    return -1;
}

// Everything else is the transport's.

void NetBuffer::CheckPeerProtocol(ErrorInfo* e) {
    Lock hold(busy_);
    if (transport_) {
        transport_->CheckPeerProtocol(e);
    }
}

void NetBuffer::DoHandshake(ErrorInfo* e) {
    Lock hold(busy_);
    if (transport_) {
        transport_->DoHandshake(e);
    }
}

bool NetBuffer::IsSocketTransport() {
    Lock hold(busy_);
    return transport_ && transport_->IsSocketTransport();
}

const StrPtr* NetBuffer::GetAddress(int flags) {
    // Static, because the caller gets a pointer that must outlive this call.
    static const StrPtr none;
    Lock hold(busy_);
    return transport_ ? transport_->GetAddress(flags) : &none;
}

const StrPtr* NetBuffer::GetPeerAddress(int flags) {
    static const StrPtr none;
    Lock hold(busy_);
    return transport_ ? transport_->GetPeerAddress(flags) : &none;
}

int NetBuffer::LocalPort() {
    Lock hold(busy_);
    return transport_ ? transport_->LocalPort() : -1;
}

bool NetBuffer::IsLocalIPv6() {
    Lock hold(busy_);
    return transport_ && transport_->IsLocalIPv6();
}

bool NetBuffer::IsAccepted() {
    Lock hold(busy_);
    return transport_ && transport_->IsAccepted();
}

// Queued output is not flushed here, so call FlushOutput first if it still has to reach the peer.
void NetBuffer::Close() {
    Lock hold(busy_);
    if (transport_) {
        transport_->Close();
    }
}

void NetBuffer::SetInterruptCheck(KeepAlive* check) {
    Lock hold(busy_);
    if (transport_) {
        transport_->SetInterruptCheck(check);
    }
}

int NetBuffer::SendCapacity() {
    Lock hold(busy_);
    // The qualified name calls the base class's default directly; an unqualified call would come
    // back to this override.
    return transport_ ? transport_->SendCapacity() : NetTransport::SendCapacity();
}

int NetBuffer::ReceiveCapacity() {
    Lock hold(busy_);
    return transport_ ? transport_->ReceiveCapacity() : NetTransport::ReceiveCapacity();
}

void NetBuffer::EncryptionName(StrBuf* out) {
    Lock hold(busy_);
    if (transport_) {
        transport_->EncryptionName(out);
    } else {
        out->Reset();
    }
}

void NetBuffer::PeerFingerprint(StrBuf* out) {
    Lock hold(busy_);
    if (transport_) {
        transport_->PeerFingerprint(out);
    } else {
        out->Reset();
    }
}

bool NetBuffer::ConnectionInfo(StrBuf* out) {
    Lock hold(busy_);
    // Without a transport out keeps its old contents, unlike in the two methods above, so check
    // the result before using it.
    return transport_ && transport_->ConnectionInfo(out);
}

int NetBuffer::SocketHandle() {
    Lock hold(busy_);
    return transport_ ? transport_->SocketHandle() : -1;
}
