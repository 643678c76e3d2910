// Expansion of message format texts:
//   %name%                 the variable's value (nothing when missing)
//   %%                     one "%"
//   %'text'%               the text as it is, nothing expanded inside
//   [prefix%name%suffix|alternative]
//                          prefix, value and suffix when the variable has a
//                          non-empty value, else the alternative (or nothing)
// A "%" without its closing partner, an unterminated quoted section or a
// section without "]" ends the expansion: the rest is copied as it is.
#include <algorithm>
#include <cstring>

#include "support/dicts/str_dict.h"
#include "support/strings/text_ops.h"

namespace {

// Variable names are looked up by their first 63 bytes.
constexpr size_t kMaxNameLookup = 63;

void Append(StrBuf& out, const char* from, const char* to) {
    out.AppendText(from, static_cast<int32_t>(to - from));
}

// The value of the variable named by [from, to), or null.
const StrPtr* Lookup(StrDict& dict, const char* from, const char* to) {
    char name[kMaxNameLookup + 1];
    const size_t n = std::min(static_cast<size_t>(to - from), kMaxNameLookup);
    std::memcpy(name, from, n);
    name[n] = '\0';
    return dict.LookupVar(StrPtr(name, static_cast<int32_t>(n)));
}

// The last "[" in [from, to), or null.
const char* LastBracket(const char* from, const char* to) {
    for (const char* p = to; p > from;) {
        if (*--p == '[') {
            return p;
        }
    }
    return nullptr;
}

}  // namespace

void TextOps::ExpandMessage(StrBuf& out, const char* fmt, StrDict& dict) {
    const char* plain = fmt;  // start of the text not yet emitted
    const char* p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            Append(out, plain, p + 1);
            plain = p += 2;
            continue;
        }
        if (p[1] == '\'') {
            const char* close = std::strstr(p + 2, "'%");
            if (close == nullptr) {
                break;
            }
            Append(out, plain, p);
            Append(out, p + 2, close);
            plain = p = close + 2;
            continue;
        }
        const char* nameEnd = std::strchr(p + 1, '%');
        if (nameEnd == nullptr) {
            break;
        }
        const StrPtr* value = Lookup(dict, p + 1, nameEnd);
        const char* bracket = LastBracket(plain, p);
        if (bracket == nullptr) {
            Append(out, plain, p);
            if (value != nullptr) {
                out.AppendText(*value);
            }
            plain = p = nameEnd + 1;
            continue;
        }
        const char* close = std::strchr(nameEnd + 1, ']');
        if (close == nullptr) {
            break;
        }
        const char* bar = static_cast<const char*>(
            std::memchr(nameEnd + 1, '|', static_cast<size_t>(close - nameEnd - 1)));
        Append(out, plain, bracket);
        if (value != nullptr && value->Len() > 0) {
            Append(out, bracket + 1, p);
            out.AppendText(*value);
            Append(out, nameEnd + 1, bar != nullptr ? bar : close);
        } else if (bar != nullptr) {
            Append(out, bar + 1, close);
        }
        plain = p = close + 1;
    }
    out.AppendText(plain);
}

void TextOps::StripQuotedText(StrBuf& out, const char* fmt) {
    const char* plain = fmt;
    const char* p = fmt;
    while (*p != '\0') {
        if (*p != '%') {
            ++p;
        } else if (p[1] == '%') {
            p += 2;
        } else if (p[1] == '\'') {
            const char* close = std::strstr(p + 2, "'%");
            if (close == nullptr) {
                break;
            }
            Append(out, plain, p);
            Append(out, p + 2, close);
            plain = p = close + 2;
        } else {
            // A variable stays as it is, closing "%" included.
            const char* nameEnd = std::strchr(p + 1, '%');
            if (nameEnd == nullptr) {
                break;
            }
            p = nameEnd + 1;
        }
    }
    out.AppendText(plain);
}
