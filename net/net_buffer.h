#pragma once
// The buffered transport between the RPC layer and a raw transport. It turns
// the raw transport's SendOrReceive, which moves whatever it can, into
// "queue n bytes" and "read exactly n bytes", and can switch each direction,
// once, to one endless raw DEFLATE stream.
//
// Every transport call carries both the queued output and the free receive
// space, so a wait for input also pushes output out and a push stores what
// arrives meanwhile: two peers that both send cannot block each other.
// Large writes on an empty queue and large reads go straight between the
// caller's memory and the transport.
//
// Positions are offsets into the two buffers; each transport call gets fresh
// pointers, since a buffer moves when it grows and a direct send or read
// points the ranges at the caller's memory for that one call.
//
// At "net" level 5 and above every byte queued and every byte read is
// traced as it is: a wire dump, secrets included.
//
// One thread uses a NetBuffer. Every operation holds an internal lock, so a
// Ctrl-C callback on another thread can flush with FlushOutputIfIdle without
// running into the owner; the owner deregisters that callback before
// deleting the buffer.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "net/net_transport.h"

struct z_stream_s;

class NetBuffer : public NetTransport {
public:
    // Takes ownership of the transport (null: behaves as a closed one).
    // Buffer sizes are "net.bufsize" and "net.rcvbufsize" as they are now.
    explicit NetBuffer(NetTransport* transport);
    // Does not flush: the owner calls FlushOutput and Close first.
    ~NetBuffer() override;
    NetBuffer(const NetBuffer&) = delete;
    NetBuffer& operator=(const NetBuffer&) = delete;

    // Queues n bytes (compressed when send compression is on). Sends once a
    // chunk, min(send buffer, "net.sendlimit"), is waiting; with an empty
    // queue and no compression, a chunk or more goes out directly. Nothing
    // is queued or sent once the send error has failed.
    void QueueSend(const char* data, int n, ErrorInfo* receiveError, ErrorInfo* sendError);
    // Reads exactly n bytes into buffer (inflated when receive compression is
    // on): n, or 0 when the connection failed (on receiveError) or closed (no
    // error); the bytes already copied are then lost to the caller.
    int ReceiveExact(char* buffer, int n, ErrorInfo* receiveError, ErrorInfo* sendError);
    // Sends everything queued; with send compression ends with a full flush,
    // so the peer can decode every byte sent so far.
    void FlushOutput(ErrorInfo* receiveError, ErrorInfo* sendError);
    // FlushOutput, unless another call on this buffer is running: then false
    // and nothing done. For the Ctrl-C callback, which must not wait.
    bool FlushOutputIfIdle(ErrorInfo* receiveError, ErrorInfo* sendError);

    // Moves unread bytes to the start when the buffer has been read from;
    // otherwise, with "net.autotune", grows a full receive buffer by
    // "net.rcvbufsize" up to "net.rcvbufmaxsize".
    void MakeReceiveRoom();

    // Each switches its direction once; later calls do nothing. Bytes already
    // received and not handed out are inflated too; bytes queued before the
    // send switch go out uncompressed. A send buffer of fewer than 64 bytes
    // grows to 64, the room a full flush needs to end.
    void BeginReceiveCompression(ErrorInfo* e);
    void BeginSendCompression(ErrorInfo* e);

    // Grows either buffer to at least the size given, never shrinks, keeps
    // every position. A growth that cannot be allocated keeps the buffer.
    void EnsureBufferSizes(int receiveSize, int sendSize);

    int SendBufferSize() const { return send_.size; }
    int ReceiveBufferSize() const { return receive_.size; }

    // NetTransport. IsAlive 0 discards the buffered input; SendBytes queues
    // and ReceiveBytes reads exactly; SendOrReceive does one of them for a
    // whole range; ReadyToRead is 1 while received bytes wait here; the rest
    // is the transport's.
    int IsAlive() override;
    void CheckPeerProtocol(ErrorInfo* e) override;
    void DoHandshake(ErrorInfo* e) override;
    bool IsSocketTransport() override;
    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetPeerAddress(int flags) override;
    int LocalPort() override;
    bool IsLocalIPv6() override;
    bool IsAccepted() override;
    void SendBytes(const char* data, int length, ErrorInfo* e) override;
    int ReceiveBytes(char* buffer, int length, ErrorInfo* e) override;
    void Close() override;
    void SetInterruptCheck(KeepAlive* check) override;
    int SendCapacity() override;
    int ReceiveCapacity() override;
    void EncryptionName(StrBuf* out) override;
    void PeerFingerprint(StrBuf* out) override;
    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override;
    int ReadyToRead() override;
    bool ConnectionInfo(StrBuf* out) override;
    int SocketHandle() override;
    int PeekBytes(int socket, char* buffer, int length) override;

private:
    struct FreeBytes {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    // A heap block whose growth may fail without ending the process.
    struct Block {
        std::unique_ptr<char, FreeBytes> bytes;
        int32_t size = 0;
        char* At(int32_t offset) const { return bytes.get() + offset; }
        // Resizes keeping the content; false (block unchanged) on failure.
        bool Resize(int64_t newSize);
    };
    struct EndInflate {
        void operator()(z_stream_s* stream) const;
    };
    struct EndDeflate {
        void operator()(z_stream_s* stream) const;
    };
    using Lock = std::lock_guard<std::recursive_mutex>;

    // The block of the tunable's size, else of the default size.
    static Block Allocate(int32_t wanted, int32_t fallback);

    // The queued bytes and the free receive space as pointers.
    IoRanges QueueRanges();
    // One transport call on ranges; 0 without a transport.
    int Exchange(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError);
    // One transport call on the queue and the free receive space; the
    // positions follow what moved.
    int ExchangeQueued(ErrorInfo* sendError, ErrorInfo* receiveError);

    // Back to the start when the queue is empty; pending bytes to the start
    // when they reach the buffer's end.
    void CompactSend();
    // Back to the start when all received bytes are read; unread bytes to
    // the start when they reach the buffer's end.
    void CompactReceive();

    // One deflate call from [*data, *data + *n) into the send buffer's room;
    // false with "Deflate failed!" on sendError.
    bool Deflate(int flush, const char** data, int32_t* n, ErrorInfo* sendError);
    // One inflate call from the buffered input into [*p, *p + *r); zlib's
    // result.
    int Inflate(char** p, int32_t* r);
    // "Inflate failed!": the buffered input is dropped and the stream stays
    // dead, so later reads fail at once instead of finding the same bytes.
    void FailInflate(ErrorInfo* receiveError);

    std::unique_ptr<NetTransport> transport_;
    int32_t readPos_ = 0;    // next received byte not handed out
    int32_t sendBegin_ = 0;  // [sendBegin_, sendEnd_): queued, not sent
    int32_t sendEnd_ = 0;
    int32_t dataEnd_ = 0;  // [dataEnd_, receive size): room to receive into
    Block send_;
    Block receive_;
    bool flushPending_ = false;  // the compressor holds input not yet flushed
    bool inflateDead_ = false;
    std::unique_ptr<z_stream_s, EndInflate> inflater_;
    std::unique_ptr<z_stream_s, EndDeflate> deflater_;
    std::recursive_mutex busy_;
};
