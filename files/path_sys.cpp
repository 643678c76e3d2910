#include "files/path_sys.h"

#include <cstring>

#include "files/file_hooks.h"
#include "files/path_step.h"
#include "support/strings/ascii_bytes.h"

namespace {

bool IsSep(char c) {
    return PathStep::IsSeparator(c);
}

// True when [p, p + n) points into the bytes of buf (so writing buf would
// change it).
bool PointsInto(const StrBuf& buf, const char* p) {
    return buf.Size() != 0 && p >= buf.Chars() && p < buf.Chars() + buf.Size();
}

// An input that points into the path being rebuilt is copied first.
StrPtr Detached(const StrBuf& self, const StrPtr& in, StrBuf* copy) {
    if (!PointsInto(self, in.Chars())) {
        return in;
    }
    copy->AppendText(in);
    return StrPtr(copy->Chars(), copy->Len());
}

// The length of a leading "." (1) or ".." (2) component of [p, p + n),
// counting the separator after it; 0 when there is none.
int DotComponent(const char* p, int n, bool twoDots) {
    const int dots = twoDots ? 2 : 1;
    if (n < dots || p[0] != '.' || (twoDots && p[1] != '.')) {
        return 0;
    }
    if (n == dots) {
        return dots;
    }
    return IsSep(p[dots]) ? dots + 1 : 0;
}

}  // namespace

PathSys::~PathSys() = default;

bool PathSys::IsRelative(const StrPtr& path) {
    const char* p = path.Chars();
    const int n = path.Len();
    return n == 0 || (!IsSep(p[0]) && !(n >= 2 && p[1] == ':'));
}

bool PathSys::IsUNC(const StrPtr& path) {
    const char* p = path.Chars();
    const int n = path.Len();
    if (n < 3 || !IsSep(p[0]) || !IsSep(p[1])) {
        return false;
    }
    for (int i = 2; i < n; ++i) {
        if (IsSep(p[i])) {
            return true;
        }
    }
    return false;
}

bool PathSys::HasDotDot(const StrPtr& path) {
    // By bytes, not characters: a trail byte equal to "\" followed by ".."
    // counts too, which can only refuse more.
    const char* p = path.Chars();
    const int n = path.Len();
    for (int i = 0; i < n; ++i) {
        if ((i == 0 || IsSep(p[i - 1])) && DotComponent(p + i, n - i, true) != 0) {
            return true;
        }
    }
    return false;
}

bool PathSys::IsNullRoot(const StrPtr& root) {
    return root.Len() == 4 && std::memcmp(root.Chars(), "null", 4) == 0;
}

PathNT::PathNT() : charset_(FileNameCharset) {}

void PathNT::SetCanon(const StrPtr& rootIn, const StrPtr& canonicalIn) {
    StrBuf rootCopy;
    StrBuf canonicalCopy;
    const StrPtr root = Detached(*this, rootIn, &rootCopy);
    const StrPtr canonical = Detached(*this, canonicalIn, &canonicalCopy);
    Reset();
    if (!IsNullRoot(root)) {
        AppendText(root);
    }
    if (Len() > 0 && !PathStep(charset_).EndsWithSeparator(Chars(), Len())) {
        AppendText("\\", 1);
    }
    const int start = Len();
    AppendText(canonical);
    // "/" is never part of a multibyte character.
    for (char* c = Chars() + start; c < Chars() + Len(); ++c) {
        if (*c == '/') {
            *c = '\\';
        }
    }
}

void PathNT::SetLocal(const StrPtr& rootIn, const StrPtr& localIn) {
    StrBuf rootCopy;
    StrBuf localCopy;
    StrPtr root = Detached(*this, rootIn, &rootCopy);
    const StrPtr local = Detached(*this, localIn, &localCopy);
    if (IsNullRoot(root)) {
        root = StrPtr();
    }
    const char* l = local.Chars();
    int ln = local.Len();
    const char* r = root.Chars();
    int rn = root.Len();
    Reset();

    // A local with a drive of its own is never joined with the root: D:x
    // stays D:x instead of becoming D:C:\ws\x.
    if (ln >= 2 && l[1] == ':') {
        AppendText(l, ln);
        return;
    }
    if (!(ln >= 2 && l[0] == '\\' && l[1] == '\\') && rn >= 2 && r[1] == ':') {
        AppendText(r, 2);
        r += 2;
        rn -= 2;
    }
    if (ln == 0 || !IsSep(l[0])) {
        AppendText(r, rn);
        for (;;) {
            if (const int drop = DotComponent(l, ln, true)) {
                l += drop;
                ln -= drop;
                ToParent();
            } else if (const int drop1 = DotComponent(l, ln, false)) {
                l += drop1;
                ln -= drop1;
            } else {
                break;
            }
        }
        if (Len() > 0 && ln > 0 && !PathStep(charset_).EndsWithSeparator(Chars(), Len())) {
            AppendText("\\", 1);
        }
    }
    AppendText(l, ln);
}

int PathUnderRootOffset(const StrPtr& path, const StrPtr& root, int charset, bool foldCase) {
    const PathStep step(charset);
    const char* p = path.Chars();
    const int pn = path.Len();
    const char* r = root.Chars();
    const int rn = root.Len();
    int i = 0;
    int j = 0;
    bool rootEndsWithSeparator = false;
    while (j < rn) {
        if (i >= pn) {
            return -1;
        }
        const int li = step.CharLen(p + i, p + pn);
        const int lj = step.CharLen(r + j, r + rn);
        if (li != lj) {
            return -1;
        }
        if (li == 1) {
            const unsigned char a = static_cast<unsigned char>(p[i]);
            const unsigned char b = static_cast<unsigned char>(r[j]);
            rootEndsWithSeparator = IsSep(static_cast<char>(b));
            if (rootEndsWithSeparator && IsSep(static_cast<char>(a))) {
                // "/" and "\" are the same separator.
            } else if (foldCase ? ascii::Fold(a) != ascii::Fold(b) : a != b) {
                return -1;
            }
        } else {
            // Multibyte characters compare exactly: their trail bytes may
            // look like letters.
            if (std::memcmp(p + i, r + j, static_cast<size_t>(li)) != 0) {
                return -1;
            }
            rootEndsWithSeparator = false;
        }
        i += li;
        j += lj;
    }
    if (i == pn) {
        return i;
    }
    if (IsSep(p[i])) {
        return i + 1;
    }
    return rootEndsWithSeparator ? i : -1;
}

bool PathNT::IsUnder(const StrPtr& root) const {
    return PathUnderRootOffset(*this, root, charset_, true) >= 0;
}

bool PathNT::IsUnderExactCase(const StrPtr& root) const {
    return PathUnderRootOffset(*this, root, charset_, false) >= 0;
}

bool PathNT::GetCanon(const StrPtr& root, StrBuf* target) const {
    int start = 0;
    if (!IsNullRoot(root)) {
        start = PathUnderRootOffset(*this, root, charset_, true);
        if (start < 0) {
            return false;
        }
    }
    const PathStep step(charset_);
    const char* p = Chars();
    const int n = Len();
    if (start < n && !IsSep(p[start])) {
        target->AppendText("/", 1);
    }
    for (int i = start; i < n;) {
        const int len = step.CharLen(p + i, p + n);
        if (len == 1 && p[i] == '\\') {
            target->AppendText("/", 1);
        } else {
            target->AppendText(p + i, len);
        }
        i += len;
    }
    return true;
}

bool PathNT::ToParent(StrBuf* file) {
    const PathStep step(charset_);
    const char* p = Chars();
    const int n = Len();

    // Where the root part ends: after "X:", after the share of a network
    // path (\\srv\share), else at the start; one separator there belongs
    // to it.
    int rootEnd = 0;
    if (n >= 2 && p[1] == ':') {
        rootEnd = 2;
    } else if (n >= 2 && IsSep(p[0]) && p[0] == p[1]) {
        rootEnd = n;
        int separators = 0;
        for (int i = 2; i < n;) {
            const int len = step.CharLen(p + i, p + n);
            if (len == 1 && IsSep(p[i]) && ++separators == 2) {
                rootEnd = i;
                break;
            }
            i += len;
        }
    }
    if (rootEnd < n && IsSep(p[rootEnd])) {
        ++rootEnd;
    }

    // The last separator after it that is not the final character.
    int cut = -1;
    for (int i = rootEnd; i < n;) {
        const int len = step.CharLen(p + i, p + n);
        if (len == 1 && IsSep(p[i]) && i + 1 < n) {
            cut = i;
        }
        i += len;
    }
    const int keep = cut >= 0 ? cut : rootEnd;
    const int componentStart = cut >= 0 ? cut + 1 : rootEnd;
    if (file && file != this) {
        file->Reset();
        file->AppendText(p + componentStart, n - componentStart);
    }
    if (keep >= n) {
        return false;
    }
    SetLength(keep);
    TerminateNul();
    return true;
}

std::unique_ptr<PathSys> CreatePath() {
    return std::make_unique<PathNT>();
}
