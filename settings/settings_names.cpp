/*
 * Compares setting names, spots names that look like misspelled client settings, and checks what
 * can be stored as a name=value line. Comparison comes in two forms, one that follows the global
 * CaseMode and one that folds ASCII case regardless of it. The check for unrecognized names uses
 * the first form throughout, so its answer can change with CaseMode. Names and values are handled
 * by length, so a NUL inside them is an ordinary byte to compare or refuse.
 */
#include "settings/settings_names.h"

#include <cstring>

#include "support/strings/ascii_bytes.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

const char* const kKnownNames[] = {
    "Q7ALIASES",
    "Q7AUDIT",
    "Q7AUTH",
    "Q7BROKEROPTIONS",
    "Q7CHANGE",
    "Q7CHARSET",
    "Q7CLIENT",
    "Q7CLIENTPATH",
    "Q7COLORS",
    "Q7COMMANDCHARSET",
    "Q7CONFIG",
    "Q7DEBUG",
    "Q7DESCRIPTION",
    "Q7DIFF",
    "Q7DIFFUNICODE",
    "Q7EDITOR",
    "Q7ENVIRO",
    "Q7FTPCHANGE",
    "Q7FTPDEBUG",
    "Q7FTPLOG",
    "Q7FTPOPTIONS",
    "Q7FTPPORT",
    "Q7FTPPREFIX",
    "Q7FTPSYSLOG",
    "Q7FTPTEMPLATE",
    "Q7HOST",
    "Q7IGNORE",
    "Q7INITROOT",
    "Q7JOURNAL",
    "Q7LANGUAGE",
    "Q7LOG",
    "Q7LOGINSSO",
    "Q7MERGE",
    "Q7MERGEUNICODE",
    "Q7NAME",
    "Q7PAGER",
    "Q7PASSWD",
    "Q7PCACHE",
    "Q7PFSIZE",
    "Q7POPTIONS",
    "Q7PORT",
    "Q7ROOT",
    "Q7SSLDIR",
    "Q7TARGET",
    "Q7TICKETS",
    "Q7TRUST",
    "Q7USER",
    "Q7WEBPORT",
    "Q7WEBSERVICEFLAGS",
    "Q7WEBVIEWER",
    "Q7ZEROSYNC",
};

// n bytes at a and b equal under CaseMode.
bool BytesEqualCased(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (!TextOps::CharEqualCased(static_cast<unsigned char>(a[i]),
                                     static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SettingNamesEqual(const StrPtr& a, const StrPtr& b) {
    // The lengths must be compared first: BytesEqualCased reads a.Len() bytes from both sides.
    return a.Len() == b.Len() && BytesEqualCased(a.Chars(), b.Chars(), a.Len());
}

bool SettingNamesEqual(const StrPtr& a, const char* b) {
    const size_t n = std::strlen(b);
    return static_cast<size_t>(a.Len()) == n && BytesEqualCased(a.Chars(), b, a.Len());
}

bool SettingNamesEqualFolded(const StrPtr& a, const StrPtr& b) {
    if (a.Len() != b.Len()) {
        return false;
    }
    for (int32_t i = 0; i < a.Len(); ++i) {
        if (ascii::Fold(static_cast<unsigned char>(a.Chars()[i])) !=
            ascii::Fold(static_cast<unsigned char>(b.Chars()[i]))) {
            return false;
        }
    }
    return true;
}

bool SettingNamesEqualFolded(const StrPtr& a, const char* b) {
    return SettingNamesEqualFolded(a, StrLiteral(b));
}

bool IsUnrecognizedSettingName(const StrPtr& name) {
    // Names without the prefix are not the client's business and are never flagged. The length
    // test keeps the prefix comparison within the name.
    if (name.Len() < 2 || !BytesEqualCased(name.Chars(), "Q7", 2)) {
        return false;
    }
    for (const char* known : kKnownNames) {
        if (SettingNamesEqual(name, known)) {
            return false;
        }
    }
    static const char kPrefix[] = "Q7_";
    static const char kSuffix[] = "_CHARSET";
    // sizeof counts the closing NUL, hence the minus one: 3 and 8 bytes.
    const int32_t prefixLength = sizeof kPrefix - 1;
    const int32_t suffixLength = sizeof kSuffix - 1;
    // The length test keeps prefix and suffix from sharing an underscore. "Q7_CHARSET" has 10
    // bytes, fewer than the 11 needed, and is flagged; "Q7__CHARSET" has exactly 11 and passes
    // with nothing in between.
    const bool perServerCharset =
        name.Len() >= prefixLength + suffixLength &&
        BytesEqualCased(name.Chars(), kPrefix, prefixLength) &&
        BytesEqualCased(name.Chars() + name.Len() - suffixLength, kSuffix, suffixLength);
    return !perServerCharset;
}

bool IsStorableSettingName(const StrPtr& name) {
    if (name.Len() == 0) {
        return false;
    }
    for (int32_t i = 0; i < name.Len(); ++i) {
        const char c = name.Chars()[i];
        if (c == '=' || c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}

bool IsStorableSettingValue(const StrPtr& value) {
    // An empty value passes, and so does one with "=", because a stored line is split at its first
    // "=".
    for (int32_t i = 0; i < value.Len(); ++i) {
        const char c = value.Chars()[i];
        if (c == '\r' || c == '\n' || c == '\0') {
            return false;
        }
    }
    return true;
}
