/*
 * Translates between character set ids, their names and code page numbers by linear search in two
 * constant tables. A lookup of "auto" goes through CharsetDiscover, which asks the current
 * CodePageProvider for a code page and maps it through the second table. Nothing is cached here,
 * so a newly installed provider takes effect at the next call.
 */
#include "charset/charset_api.h"

#include <cstring>

#include "charset/code_page_provider.h"

namespace {

// Indexed by id, so the order must follow CharSetId. A name left out at the end would leave a null
// pointer, which CharsetByName would pass to strcmp.
const char* const kNames[CharSetApi::CsCount] = {
    "none",        "utf8",          "iso8859-1",
    "utf16-nobom", "shiftjis",      "eucjp",
    "winansi",     "winoem",        "macosroman",
    "iso8859-15",  "iso8859-5",     "koi8-r",
    "cp1251",      "utf16le",       "utf16be",
    "utf16le-bom", "utf16be-bom",   "utf16",
    "utf8-bom",    "utf32-nobom",   "utf32le",
    "utf32be",     "utf32le-bom",   "utf32be-bom",
    "utf32",       "utf8unchecked", "utf8unchecked-bom",
    "cp949",       "cp936",         "cp950",
    "cp850",       "cp858",         "cp1253",
    "cp737",       "iso8859-7",     "cp1250",
    "cp852",       "iso8859-2",
};

struct CodePageEntry {
    int codePage;
    int id;
};

// Order is free, but code pages must be unique because the first match wins. Some ids have no row,
// such as CsCp737 and CsUtf8Bom, so "auto" can't yield them.
const CodePageEntry kCodePages[] = {
    {437, CharSetApi::CsWinOem},       {850, CharSetApi::CsCp850},
    {852, CharSetApi::CsCp852},        {858, CharSetApi::CsCp858},
    {932, CharSetApi::CsShiftJis},     {936, CharSetApi::CsCp936},
    {949, CharSetApi::CsCp949},        {950, CharSetApi::CsCp950},
    {1200, CharSetApi::CsUtf16LeBom},  {1201, CharSetApi::CsUtf16BeBom},
    {1250, CharSetApi::CsCp1250},      {1251, CharSetApi::CsCp1251},
    {1252, CharSetApi::CsWinAnsi},     {1253, CharSetApi::CsCp1253},
    {10000, CharSetApi::CsMacOsRoman}, {12000, CharSetApi::CsUtf32LeBom},
    {12001, CharSetApi::CsUtf32BeBom}, {20866, CharSetApi::CsKoi8R},
    {20932, CharSetApi::CsEucJp},      {28591, CharSetApi::CsIso8859_1},
    {28592, CharSetApi::CsIso8859_2},  {28595, CharSetApi::CsIso8859_5},
    {28597, CharSetApi::CsIso8859_7},  {28605, CharSetApi::CsIso8859_15},
    {65001, CharSetApi::CsUtf8},
};

}  // namespace

int CharSetApi::CharsetByName(const char* name) {
    if (name == nullptr) {
        return CsUnknown;
    }
    if (std::strcmp(name, "auto") == 0) {
        return CharsetDiscover();
    }
    for (int id = 0; id < CsCount; ++id) {
        if (std::strcmp(name, kNames[id]) == 0) {
            return id;
        }
    }
    return CsUnknown;
}

const char* CharSetApi::CharsetName(int id) {
    return id >= 0 && id < CsCount ? kNames[id] : nullptr;
}

int CharSetApi::IsUnicodeCharset(int id) {
    // The range holds only while the UTF-16, UTF-32 and remaining UTF-8 ids stay adjacent in the
    // enum, from 13 to 26; id 27 is already cp949.
    return id == CsUtf8 || id == CsUtf16NoBom || (id >= CsUtf16Le && id <= CsUtf8UncheckedBom);
}

int CharSetApi::CharsetForCodePage(int codePage) {
    for (const CodePageEntry& e : kCodePages) {
        if (e.codePage == codePage) {
            return e.id;
        }
    }
    return CsUnknown;
}

int CharSetApi::CharsetDiscover() {
    CodePageProvider& provider = CurrentCodePageProvider();
    int codePage = provider.ConsoleInputCodePage();
    // Zero means there is no console. Another number without a row, such as 866, skips this
    // fallback and ends as CsUnknown.
    if (codePage == 0) {
        codePage = provider.AnsiCodePage();
    }
    return CharsetForCodePage(codePage);
}
