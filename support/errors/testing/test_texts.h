#pragma once
// Test expectations are written as std::string: views of them for the
// library, and the library's strings and formatted errors back as them.

#include <string>

#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

namespace q7vc::testing {

inline StrPtr View(const std::string& s) {
    return StrPtr(s.data(), static_cast<int32_t>(s.size()));
}

inline std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

// The whole error as Format writes it with no options.
inline std::string Formatted(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return Text(out);
}

}  // namespace q7vc::testing
