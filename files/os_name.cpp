/*
 * Checks a path text for forms that must be refused, then copies it and turns separators into "/"
 * in the copy. The refusals come before the copy, so out is left empty on an error. PathStep finds
 * the character starts for the rewriting.
 */
#include "files/os_name.h"

#include <cerrno>
#include <cstring>

#include "files/path_step.h"

int OsName(const StrPtr& path, int charset, StrBuf* out) {
    const char* p = path.Chars();
    const int n = path.Len();
    out->Reset();
    if (n == 0) {
        return ENOENT;
    }
    if (std::memchr(p, '\0', static_cast<size_t>(n)) != nullptr) {
        return EINVAL;
    }
    if (n >= 2 && p[1] == ':') {
        return ENOENT;
    }
    if (n >= 2 && PathStep::IsSeparator(p[0]) && PathStep::IsSeparator(p[1]) &&
        (p[0] == '\\' || p[1] == '\\')) {
        return ENOENT;
    }
    out->AppendText(p, n);
    // Without a 5C byte there is nothing to rewrite, and the stepping is saved.
    if (std::memchr(p, '\\', static_cast<size_t>(n)) == nullptr) {
        return 0;
    }
    const PathStep step(charset);
    char* q = out->Chars();
    char* end = q + n;
    while (q < end) {
        const int len = step.CharLen(q, end);
        if (len == 1 && *q == '\\') {
            *q = '/';
        }
        q += len;
    }
    return 0;
}
