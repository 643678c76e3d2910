/*
 * Keeps one process-wide pointer to the installed code page provider; while it is null, lookups go
 * to the platform's own.
 */
#include "charset/code_page_provider.h"

namespace {

CodePageProvider* installed = nullptr;

}  // namespace

CodePageProvider::~CodePageProvider() = default;

CodePageProvider& CurrentCodePageProvider() {
    return installed ? *installed : SystemCodePageProvider();
}

CodePageProvider* InstallCodePageProvider(CodePageProvider* provider) {
    CodePageProvider* previous = installed;
    installed = provider;
    return previous;
}
