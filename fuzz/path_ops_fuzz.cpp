// Path texts of arbitrary bytes through the path algebra and the system-name
// translation, in each stepping character set: nothing may read outside the
// text, and the algebra's invariants must hold.
//
// Input: one byte choosing the character set, then a root and a local text
// separated by the first NUL byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "charset/charset_api.h"
#include "files/os_name.h"
#include "files/path_step.h"
#include "files/path_sys.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckTerminated(const StrBuf& b) {
    Check(b.Chars()[b.Len()] == '\0');
}

const int kCharsets[] = {0,
                         CharSetApi::CsUtf8,
                         CharSetApi::CsShiftJis,
                         CharSetApi::CsEucJp,
                         CharSetApi::CsCp949,
                         CharSetApi::CsCp936,
                         CharSetApi::CsCp950};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    const int charset = kCharsets[data[0] % (sizeof(kCharsets) / sizeof(kCharsets[0]))];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const char* nul = static_cast<const char*>(std::memchr(text, '\0', length));
    StrBuf root;
    StrBuf local;
    if (nul) {
        root.AppendText(text, static_cast<int32_t>(nul - text));
        local.AppendText(nul + 1, static_cast<int32_t>(length - (nul - text) - 1));
    } else {
        root.AppendText(text, static_cast<int32_t>(length));
    }

    PathNT path(charset);
    path.SetLocal(root, local);
    CheckTerminated(path);
    path.SetCanon(root, local);
    CheckTerminated(path);

    // A path is under itself, and its canonical form below itself is empty.
    path.AssignText(root);
    Check(path.IsUnder(root) && path.IsUnderExactCase(root));
    if (!PathSys::IsNullRoot(root)) {
        StrBuf canon;
        Check(path.GetCanon(root, &canon));
        Check(canon.Len() == 0);
    }

    // Going up only ever shortens the path to a prefix, and ends.
    for (int steps = 0; steps <= root.Len() + 1; ++steps) {
        const int32_t before = path.Len();
        StrBuf component;
        const bool shorter = path.ToParent(&component);
        CheckTerminated(path);
        Check(shorter == (path.Len() < before));
        Check(std::memcmp(path.Chars(), root.Chars(), static_cast<size_t>(path.Len())) == 0);
        if (!shorter) {
            break;
        }
        Check(steps <= root.Len());
    }

    PathSys::IsRelative(root);
    PathSys::IsUNC(root);
    PathSys::HasDotDot(root);

    // A system name is the text with separators as "/" only where a
    // character starts; the refused forms give an error and no name.
    StrBuf name;
    const int error = OsName(root, charset, &name);
    CheckTerminated(name);
    if (error == 0) {
        Check(name.Len() == root.Len());
        const PathStep step(charset);
        for (int i = 0; i < name.Len();) {
            const int n = step.CharLen(name.Chars() + i, name.Chars() + name.Len());
            Check(n >= 1 && i + n <= name.Len());
            if (n == 1 && root.Chars()[i] == '\\') {
                Check(name.Chars()[i] == '/');
            } else {
                Check(std::memcmp(name.Chars() + i, root.Chars() + i, static_cast<size_t>(n)) == 0);
            }
            i += n;
        }
    } else {
        Check(name.Len() == 0);
    }
    return 0;
}
