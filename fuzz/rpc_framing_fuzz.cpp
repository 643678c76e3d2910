// Arbitrary byte streams read as messages, cut into pieces of arbitrary
// sizes: every message handed out has exactly its announced body, parsing it
// never reads outside it, and reading stops at the first refused header or
// short body without having consumed more than the stream held.
//
// Input: one byte giving the piece size (1-256), then the stream.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/testing/recording_transport.h"
#include "rpc/rpc_frame.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_info.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

uint32_t Announced(const std::string& stream, size_t at) {
    uint32_t length = 0;
    for (int i = 4; i >= 1; --i) {
        length = length << 8 | static_cast<unsigned char>(stream[at + i]);
    }
    return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    const size_t piece = size_t{data[0]} + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    auto* wire = new RecordingTransport;
    wire->recordCalls = false;
    wire->AddInput(stream, piece);
    RpcTransport rpc(wire);

    size_t at = 0;
    for (;;) {
        RpcRecvBuffer buffer;
        ErrorInfo re;
        ErrorInfo se;
        const int result = rpc.ReceiveMessage(buffer, &re, &se);
        if (result == 0) {
            Check(stream.size() - at < RpcFrame::kHeaderSize && !re.Failed());
            break;
        }
        Check(stream.size() - at >= RpcFrame::kHeaderSize);
        if (result < 0) {
            Check(re.Failed() && buffer.Body().Len() == 0);
            break;
        }
        const uint32_t length = Announced(stream, at);
        Check(result == 1 && !re.Failed());
        Check(static_cast<uint32_t>(buffer.Body().Len()) == length);
        Check(stream.compare(at + RpcFrame::kHeaderSize, length, buffer.Body().Chars(), length) ==
              0);
        Check(buffer.Body().Chars()[length] == '\0');
        ErrorInfo parse;
        buffer.Parse(&parse);
        at += RpcFrame::kHeaderSize + length;
    }
    return 0;
}
