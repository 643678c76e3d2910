/*
 * Sends a message as a header holding the body's length, then the body, and reads it back in the
 * same order. ReceiveMessage takes the length from the header and leaves the body to AppendBody,
 * which extends the buffer piece by piece. If that fails, ReceiveMessage restores the earlier
 * length, so AppendBody can stop at any point without undoing its work.
 */
#include "rpc/rpc_transport.h"

#include <cstdlib>

#include "rpc/rpc_frame.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_send_buffer.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"

void RpcTransport::SendMessage(RpcSendBuffer& buffer, ErrorInfo* receiveError,
                               ErrorInfo* sendError) {
    // An open value still carries the placeholder length 0, so it is closed before the body is
    // measured.
    buffer.CloseValue();
    const StrBuf& body = buffer.Body();
    if (!RpcFrame::CheckSendLength(body.Len(), sendError)) {
        return;
    }
    unsigned char header[RpcFrame::kHeaderSize];
    RpcFrame::EncodeHeader(static_cast<uint32_t>(body.Len()), header);
    QueueSend(reinterpret_cast<const char*>(header), RpcFrame::kHeaderSize, receiveError,
              sendError);
    if (sendError->Failed()) {
        return;
    }
    QueueSend(body.Chars(), body.Len(), receiveError, sendError);
}

int RpcTransport::ReceiveMessage(RpcRecvBuffer& buffer, ErrorInfo* receiveError,
                                 ErrorInfo* sendError) {
    unsigned char header[RpcFrame::kHeaderSize];
    if (ReceiveExact(reinterpret_cast<char*>(header), RpcFrame::kHeaderSize, receiveError,
                     sendError) != RpcFrame::kHeaderSize) {
        return 0;
    }
    uint32_t length = 0;
    if (!RpcFrame::DecodeHeader(header, &length, receiveError)) {
        return -1;
    }

    StrBuf& body = buffer.Body();
    const int32_t start = body.Len();
    if (!AppendBody(body, length, receiveError, sendError)) {
        body.SetLength(start);
        if (!body.IsSharedEmpty()) {
            body.TerminateNul();
        }
        receiveError->SetMessage(MsgNet::PartialMessageRead);
        return -1;
    }
    body.TerminateNul();
    return 1;
}

bool RpcTransport::AppendBody(StrBuf& body, uint32_t length, ErrorInfo* receiveError,
                              ErrorInfo* sendError) {
    // Summed in 64 bits: in 32 bits a length of 0xffffffff plus 1 would wrap to 0 and pass the
    // limit.
    if (uint64_t{static_cast<uint32_t>(body.Len())} + length + 1 >= StrBuf::kSizeLimit) {
        return false;
    }
    for (uint32_t left = length; left > 0;) {
        // A body of 2,500,000 bytes arrives as 1,048,576, 1,048,576 and 402,848; a length of 0
        // skips the loop and succeeds.
        const int32_t piece = static_cast<int32_t>(left < kReceivePiece ? left : kReceivePiece);
        // Room for one byte more than the piece, so that the closing NUL
        // never regrows the block.
        const uint32_t needed = static_cast<uint32_t>(body.Len()) + piece + 1;
        if (needed > body.Size() &&
            !CanAllocate(StrBuf::GrowthSize(needed, body.IsSharedEmpty()))) {
            return false;
        }
        char* at = body.ReserveTail(piece + 1);
        // Takes the spare byte out of the length again but leaves its room in the block.
        body.SetLength(body.Len() - 1);
        if (ReceiveExact(at, piece, receiveError, sendError) != piece) {
            return false;
        }
        left -= static_cast<uint32_t>(piece);
    }
    return true;
}

// Tries the allocation and gives it straight back, so that AppendBody can report a shortage as a
// failed read before ReserveTail has to grow the block.
bool RpcTransport::CanAllocate(size_t size) {
    void* probe = std::malloc(size);
    std::free(probe);
    return probe != nullptr;
}
