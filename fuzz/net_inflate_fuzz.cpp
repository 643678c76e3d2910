// The inflating reader over arbitrary bytes: a buffered transport with
// receive compression on reads what an in-memory transport delivers as one
// raw DEFLATE stream. Nothing may touch memory outside its buffers, every
// read must end, memory stays within the buffers and zlib's state, and once
// the stream has failed it stays failed without asking the transport again.
//
// Input: byte 0 the network's piece size (1-256), byte 1 the size of each
// read (1-256), byte 2 the receive buffer size (16-4111 bytes), byte 3 how
// many bytes are read plain before receive compression starts (0-7); the
// rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/net_buffer.h"
#include "net/testing/recording_transport.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 8192) {
        return 0;
    }
    const size_t pieceSize = 1 + data[0];
    const int readSize = 1 + data[1];
    const int plainBytes = data[3] % 8;
    const TunableRow savedSize = TunableTable[TunNetRcvbufsize];
    TunableTable[TunNetRcvbufsize].value = 16 + data[2] * 16;

    auto* transport = new RecordingTransport;
    transport->recordCalls = false;
    transport->AddInput(std::string(reinterpret_cast<const char*>(data) + 4, size - 4), pieceSize);
    NetBuffer buffer(transport);
    TunableTable[TunNetRcvbufsize] = savedSize;

    ErrorInfo receiveError;
    ErrorInfo sendError;
    std::vector<char> out(static_cast<size_t>(readSize > plainBytes ? readSize : plainBytes));
    if (plainBytes > 0 &&
        buffer.ReceiveExact(out.data(), plainBytes, &receiveError, &sendError) == 0) {
        return 0;
    }
    buffer.BeginReceiveCompression(&receiveError);
    Check(!receiveError.Failed());

    // Each read either delivers all it asked for or ends the stream; a
    // stream of at most 8 KiB inflates to at most about 8 MiB.
    long delivered = 0;
    for (;;) {
        const int got = buffer.ReceiveExact(out.data(), readSize, &receiveError, &sendError);
        if (got == 0) {
            break;
        }
        Check(got == readSize);
        delivered += got;
        Check(delivered <= 1100L * static_cast<long>(size));
    }
    Check(!sendError.Failed());
    Check(transport->sent.empty());
    if (receiveError.Failed()) {
        // A failed stream keeps failing at once and holds no input.
        const long calls = transport->callCount;
        ErrorInfo again;
        Check(buffer.ReceiveExact(out.data(), readSize, &again, &sendError) == 0);
        Check(again.Failed());
        Check(transport->callCount == calls);
        Check(buffer.ReadyToRead() == transport->ReadyToRead());
    } else {
        // Closed: everything was taken from the transport.
        Check(!transport->InputLeft());
    }
    return 0;
}
