// POSIX has no code pages: both come from the locale variables; the console
// one only while standard input is a terminal.
#include <unistd.h>

#include <cstdlib>

#include "charset/code_page_provider.h"
#include "charset/locale_codeset.h"

namespace {

int LocaleCodePage() {
    return CodePageForCodeset(
        LocaleCodeset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
}

class PosixCodePageProvider : public CodePageProvider {
public:
    int ConsoleInputCodePage() override { return isatty(0) ? LocaleCodePage() : 0; }
    int AnsiCodePage() override { return LocaleCodePage(); }
};

}  // namespace

CodePageProvider& SystemCodePageProvider() {
    static PosixCodePageProvider provider;
    return provider;
}
