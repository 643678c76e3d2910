#pragma once
// The five bytes in front of every message body: a check byte (the
// exclusive or of the four length bytes), then the body length L, least
// significant byte first. Pure functions, so that the transport, the tests
// and the fuzz targets share one reading of a header.

#include <cstdint>

class ErrorInfo;

class RpcFrame {
public:
    static constexpr int kHeaderSize = 5;
    // A partner never sends a shorter body: "func" with a one-byte value.
    static constexpr uint32_t kMinBodyLength = 11;
    // The longest body a partner may announce (2^29 - 2).
    static constexpr uint32_t kMaxBodyLength = 536870910;
    // Bodies of this length or more are not sent (2^29 - 1).
    static constexpr uint32_t kSendLimit = 536870911;

    // Writes the header of a body of `length` bytes.
    static void EncodeHeader(uint32_t length, unsigned char header[kHeaderSize]);

    // The announced body length of a header a partner of ours writes: a
    // matching check byte and kMinBodyLength <= L <= kMaxBodyLength.
    // Otherwise sets "RpcTransport: partner is not a Kestova
    // client/server." on e and returns false.
    static bool DecodeHeader(const unsigned char header[kHeaderSize], uint32_t* length,
                             ErrorInfo* e);

    // True when a body of `length` bytes may be sent; otherwise sets "Rpc
    // buffer too big to send!" (fatal) on e.
    static bool CheckSendLength(int64_t length, ErrorInfo* e);
};
