#pragma once
// The buffered transport with message framing: SendMessage frames a send
// buffer's body and queues it, ReceiveMessage reads one message and
// appends its body to a receive buffer. Everything else is NetBuffer's.
//
// Memory follows the bytes: a body is read in pieces of at most
// kReceivePiece bytes, and the receive buffer grows only for the piece
// being read, never by the announced length up front. A growth that cannot
// be allocated is a receive error like a short body.

#include <cstddef>
#include <cstdint>

#include "net/net_buffer.h"

class ErrorInfo;
class RpcRecvBuffer;
class RpcSendBuffer;
class StrBuf;

class RpcTransport : public NetBuffer {
public:
    static constexpr int32_t kReceivePiece = 1 << 20;

    // Takes ownership of the transport, like NetBuffer.
    explicit RpcTransport(NetTransport* transport) : NetBuffer(transport) {}

    // Closes an open value, then queues header and body. A body of
    // RpcFrame::kSendLimit bytes or more sets "Rpc buffer too big to send!"
    // on sendError and nothing is queued; nor is the body once the header
    // left sendError failed.
    void SendMessage(RpcSendBuffer& buffer, ErrorInfo* receiveError, ErrorInfo* sendError);

    // Reads one message and appends its body to the buffer's body (kept
    // NUL-terminated). 1: a message; 0: no complete header (end of stream,
    // or a failure NetBuffer put on the errors); -1: a header no partner
    // writes, or a body that did not arrive whole ("RpcTransport: partial
    // message read"), on receiveError, with the body as it was before.
    int ReceiveMessage(RpcRecvBuffer& buffer, ErrorInfo* receiveError, ErrorInfo* sendError);

protected:
    // Whether a block of `size` bytes can be allocated now; tests make it
    // fail.
    virtual bool CanAllocate(size_t size);

private:
    // Appends `length` bytes read in pieces; false when a piece could not be
    // allocated or did not arrive whole.
    bool AppendBody(StrBuf& body, uint32_t length, ErrorInfo* receiveError, ErrorInfo* sendError);
};
