// Message bodies and frame headers of arbitrary bytes: nothing may read
// outside the body, and the parser must agree with a plain reading of the
// format (variables in order, stop at the first malformed one). A header is
// accepted exactly when it encodes a length a partner may send.
//
// Input: one byte choosing the "rpc" trace level (so the trace formatting
// runs too), then the bytes, read both as a header and as a body.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rpc/rpc_frame.h"
#include "rpc/rpc_recv_buffer.h"
#include "support/errors/error_info.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

struct Variable {
    std::string name;
    std::string value;
};

// The format read straight from its table, with std::string.
bool ReadPlainly(const std::string& body, std::vector<Variable>* out) {
    size_t at = 0;
    while (at < body.size()) {
        const size_t nul = body.find('\0', at);
        if (nul == std::string::npos || body.size() - nul < 6) {
            return false;
        }
        uint64_t length = 0;
        for (int i = 3; i >= 0; --i) {
            length = length << 8 | static_cast<unsigned char>(body[nul + 1 + i]);
        }
        const uint64_t start = nul + 5;
        if (length >= 0x80000000u || start + length + 1 > body.size() ||
            body[start + length] != '\0') {
            return false;
        }
        out->push_back({body.substr(at, nul - at), body.substr(start, length)});
        at = start + length + 1;
    }
    return true;
}

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    const int levels[] = {0, 3, 9};
    SetThreadDebugLevel(DebugRpc, levels[data[0] % 3]);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    if (bytes.size() >= RpcFrame::kHeaderSize) {
        ErrorInfo e;
        uint32_t length = 0;
        const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
        const bool accepted = RpcFrame::DecodeHeader(header, &length, &e);
        Check(accepted != e.Failed());
        if (accepted) {
            Check(length >= RpcFrame::kMinBodyLength && length <= RpcFrame::kMaxBodyLength);
            unsigned char again[RpcFrame::kHeaderSize];
            RpcFrame::EncodeHeader(length, again);
            Check(std::memcmp(again, header, sizeof again) == 0);
        }
    }

    RpcRecvBuffer buffer;
    // Exactly the body's bytes in their own block, so that a read past the
    // end is caught.
    buffer.Body().AppendText(bytes.data(), static_cast<int32_t>(bytes.size()));
    ErrorInfo e;
    TraceCaptureSink sink;
    {
        const ScopedTraceSink scope(&sink);
        buffer.Parse(&e);
    }
    std::vector<Variable> expected;
    const bool wellFormed = ReadPlainly(bytes, &expected);
    Check(wellFormed != e.Failed());

    size_t named = 0;
    size_t positional = 0;
    for (const Variable& v : expected) {
        if (v.name.empty()) {
            const StrPtr* arg = buffer.GetArg(static_cast<int>(positional++));
            Check(arg != nullptr && Text(*arg) == v.value && arg->Chars()[arg->Len()] == '\0');
        } else {
            StrPtr name;
            StrPtr value;
            Check(buffer.VarAt(static_cast<int>(named++), name, value) == 1);
            Check(Text(name) == v.name && Text(value) == v.value);
            Check(value.Chars()[value.Len()] == '\0');
        }
    }
    Check(buffer.ArgCount() == static_cast<int>(positional));
    Check(buffer.VarCount() == static_cast<int>(named));
    SetThreadDebugLevel(DebugRpc, -1);
    return 0;
}
