// Error data from a peer: the packed and the printf transfer forms, then
// every use the client makes of the result.
#include <cstddef>
#include <cstdint>

#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const StrPtr bytes(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    ErrorInfo e;
    if (data[0] & 1) {
        e.UnmarshalPacked(bytes);
    } else {
        e.UnmarshalPrintf(bytes);
    }
    StrBuf out;
    e.Format(out, FmtWithCode | FmtIndent | FmtTrailingNewline);
    e.AddArg("extra").AddArg(int64_t{7});
    ErrorInfo copy(e);
    copy.Detach();
    copy.Format(out, 0);
    e.Matches(MessageDef{0x31210401, ""});
    return 0;
}
