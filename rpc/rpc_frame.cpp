/*
 * Converts between a body length and its header by shifts and masks, independent of the host's
 * byte order, and keeps no state; EncodeHeader checks no range, so a length has to pass
 * CheckSendLength first.
 */
#include "rpc/rpc_frame.h"

#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"

void RpcFrame::EncodeHeader(uint32_t length, unsigned char header[kHeaderSize]) {
    header[1] = static_cast<unsigned char>(length & 0xff);
    header[2] = static_cast<unsigned char>((length >> 8) & 0xff);
    header[3] = static_cast<unsigned char>((length >> 16) & 0xff);
    header[4] = static_cast<unsigned char>((length >> 24) & 0xff);
    // Length 300 (0x12c) gives the bytes 0x2c, 0x01, 0, 0 and so the check byte 0x2d.
    header[0] = static_cast<unsigned char>(header[1] ^ header[2] ^ header[3] ^ header[4]);
}

bool RpcFrame::DecodeHeader(const unsigned char header[kHeaderSize], uint32_t* length,
                            ErrorInfo* e) {
    const uint32_t announced = uint32_t{header[1]} | (uint32_t{header[2]} << 8) |
                               (uint32_t{header[3]} << 16) | (uint32_t{header[4]} << 24);
    const bool checked = header[0] == (header[1] ^ header[2] ^ header[3] ^ header[4]);
    // On failure *length is left untouched.
    if (!checked || announced < kMinBodyLength || announced > kMaxBodyLength) {
        e->SetMessage(MsgNet::PartnerNotKestova);
        return false;
    }
    *length = announced;
    return true;
}

bool RpcFrame::CheckSendLength(int64_t length, ErrorInfo* e) {
    // Compared in 64 bits, so an oversized length is caught before it is narrowed for the header.
    if (length >= int64_t{kSendLimit}) {
        e->SetMessage(MsgNet::RpcBufferTooBig);
        return false;
    }
    return true;
}
