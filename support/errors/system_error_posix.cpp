#include <locale.h>
#include <netdb.h>
#include <string.h>

#include <cerrno>

#include "support/errors/system_error.h"

namespace {

// One C-locale object for the whole process, made on first use and kept to
// the end (threads may still report while the process exits).
locale_t CLocale() {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return cLocale;
}

void CopyCut(const char* from, char* to, int* length) {
    size_t n = strnlen(from, kSystemErrorTextMax);
    memcpy(to, from, n);
    to[n] = '\0';
    *length = static_cast<int>(n);
}

}  // namespace

int LastSystemError() {
    return errno;
}

void SetLastSystemError(int code) {
    errno = code;
}

// On Windows a last error of 0 with errno EMFILE had to be mapped to a system
// error by hand; here both are the same errno, so EMFILE reads "Too many open
// files" directly.
SystemErrorText::SystemErrorText(int code, Source source) {
    const int saved = errno;
    const locale_t c = CLocale();
    if (source == FromResolver) {
        // The resolver's texts are translated by the thread's locale: switch
        // it to C while the text is copied.
        const locale_t old =
            c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
        CopyCut(gai_strerror(code), text_, &length_);
        if (old != static_cast<locale_t>(0)) {
            uselocale(old);
        }
    } else if (c != static_cast<locale_t>(0)) {
        // strerror_l is thread-safe; an unknown code gives "Unknown error N"
        // in a per-thread buffer, which is copied at once.
        CopyCut(strerror_l(code, c), text_, &length_);
    } else {
        // Without a C-locale object (out of memory) fall back to the GNU
        // strerror_r, which returns its text rather than filling buf.
        char buf[kSystemErrorTextMax + 1];
        CopyCut(strerror_r(code, buf, sizeof buf), text_, &length_);
    }
    errno = saved;
}
