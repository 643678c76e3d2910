// Arbitrary message formats and arguments: expansion, argument matching and
// quote stripping.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/text_ops.h"

// Runs one format through expansion with a dictionary built from the pairs, then quote stripping,
// then an ErrorInfo that gets the same values as arguments without their names. No result is
// checked, so only a crash or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is NUL-separated: a format, then name/value pairs.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string fmt = input.substr(0, input.find('\0'));
    StrBufDict dict;
    size_t at = fmt.size() + 1;
    while (at < input.size()) {
        // With no further NUL, find gives npos and the clamp ends the field at the input's end.
        const size_t nameEnd = std::min(input.find('\0', at), input.size());
        const size_t valueEnd = std::min(input.find('\0', nameEnd + 1), input.size());
        const std::string name = input.substr(at, nameEnd - at);
        // For "f", NUL, "n", nameEnd is 3, the size; substr from 4 would throw, so the value is
        // empty.
        const std::string value =
            nameEnd < input.size() ? input.substr(nameEnd + 1, valueEnd - nameEnd - 1) : "";
        dict.SetVar(name.c_str(), value.c_str());
        at = valueEnd + 1;
    }
    StrBuf out;
    TextOps::ExpandMessage(out, fmt.c_str(), dict);
    out.Reset();
    TextOps::StripQuotedText(out, fmt.c_str());

    ErrorInfo e;
    e.SetMessage(MessageDef{0x31210401, fmt.c_str()});
    StrPtr name, value;
    for (int i = 0; dict.VarAt(i, name, value); ++i) {
        e.AddArg(value);
    }
    e.Format(out, FmtIndent);
    return 0;
}
