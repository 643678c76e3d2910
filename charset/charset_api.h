#pragma once
// Character sets by id and by name. The id is the position in one fixed
// table of 38 names; it selects converters (charset_cvt.h) and travels to the
// server. "auto" stands for the set of the console or the system.

class CharSetApi {
public:
    // The ids, in table order.
    enum CharSetId {
        CsNone = 0,  // no conversion
        CsUtf8,
        CsIso8859_1,
        CsUtf16NoBom,
        CsShiftJis,
        CsEucJp,
        CsWinAnsi,
        CsWinOem,
        CsMacOsRoman,
        CsIso8859_15,
        CsIso8859_5,
        CsKoi8R,
        CsCp1251,
        CsUtf16Le,
        CsUtf16Be,
        CsUtf16LeBom,
        CsUtf16BeBom,
        CsUtf16,
        CsUtf8Bom,
        CsUtf32NoBom,
        CsUtf32Le,
        CsUtf32Be,
        CsUtf32LeBom,
        CsUtf32BeBom,
        CsUtf32,
        CsUtf8Unchecked,
        CsUtf8UncheckedBom,
        CsCp949,
        CsCp936,
        CsCp950,
        CsCp850,
        CsCp858,
        CsCp1253,
        CsCp737,
        CsIso8859_7,
        CsCp1250,
        CsCp852,
        CsIso8859_2,
        CsCount,
        CsUnknown = -1  // a name outside the table, or no match for "auto"
    };

    static int CharsetCount() { return CsCount; }
    // "auto": CharsetDiscover(); otherwise the id whose name equals the text
    // exactly (case-sensitive), or -1. A null text is -1.
    static int CharsetByName(const char* name);
    // The name for ids 0-37, else null.
    static const char* CharsetName(int id);
    // 1 for the UTF-8, UTF-16 and UTF-32 ids (1, 3, 13-26), else 0.
    static int IsUnicodeCharset(int id);
    // The console's input code page, or the system's code page when there is
    // no console, mapped to an id; -1 when it has no entry. A console code
    // page without an entry is not retried with the system's.
    static int CharsetDiscover();
    // The id of a code page (437, 1252, 65001, ...), or -1.
    static int CharsetForCodePage(int codePage);
};
