/*
 * Decides whether a local path lies under a permitted root by comparing texts, not by asking the
 * file system about the path. IsUnderPathList splits the list and hands each entry to IsUnderRoot,
 * which makes a relative root absolute first. When the current directory is needed but
 * unavailable, the answer is false.
 */
#include "files/path_permit.h"

#include "files/path_sys.h"

namespace {

// POSIX file systems tell letter cases apart.
constexpr bool kPermittedPathsFoldCase = false;

}  // namespace

bool IsUnderRoot(const StrPtr& path, const StrPtr& root, int charset) {
    if (!PathSys::IsRelative(root)) {
        return PathUnderRootOffset(path, root, charset, kPermittedPathsFoldCase) >= 0;
    }
    StrBuf cwd;
    if (!FileCurrentDirectory(&cwd) || cwd.Len() == 0) {
        return false;
    }
    // With the current directory /home/u, the root "../x" becomes "/home\x"; the mixed separators
    // do not matter to the comparison.
    PathNT resolved(charset);
    resolved.SetLocal(cwd, root);
    return PathUnderRootOffset(path, resolved, charset, kPermittedPathsFoldCase) >= 0;
}

bool IsUnderPathList(const StrPtr& file, const StrPtr& list, int charset) {
    if (list.Len() == 0) {
        return true;
    }
    // Must precede the comparison, which would find "/ws/../etc" under "/ws".
    if (PathSys::HasDotDot(file)) {
        return false;
    }
    StrBuf cwd;
    StrPtr tested = file;
    if (PathSys::IsRelative(file)) {
        if (!FileCurrentDirectory(&cwd) || cwd.Len() == 0) {
            return false;
        }
        tested = cwd;
    }
    const char* p = list.Chars();
    const char* end = p + list.Len();
    while (p < end) {
        const char* stop = p;
        while (stop < end && *stop != ';') {
            ++stop;
        }
        if (stop > p) {
            // Entries are copied so that each is NUL-terminated like every
            // other text of the library.
            StrBuf entry;
            entry.AppendText(p, static_cast<int32_t>(stop - p));
            if (IsUnderRoot(tested, entry, charset)) {
                return true;
            }
        }
        p = stop + 1;
    }
    // A list of ";" alone is not empty but has no entries, so it permits nothing.
    return false;
}
