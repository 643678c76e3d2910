// FindConverter and the process-wide prototypes of CachedConverter.
#include <memory>
#include <mutex>

#include "charset/charset_cvt.h"
#include "charset/charset_cvt_cp.h"
#include "charset/charset_cvt_japanese.h"
#include "charset/charset_cvt_single_byte.h"
#include "charset/charset_cvt_utf.h"

namespace {

// The single-byte table of an id, or -1.
int SimpleTableOf(int id) {
    // Table 0 is a real table, hence -1 for no table. The numbers do not follow the order of the
    // cases: CsCp737 has 11 and CsIso8859_7 has 10.
    switch (id) {
        case CharSetApi::CsWinAnsi:
            return 6;
        case CharSetApi::CsWinOem:
            return 0;
        case CharSetApi::CsMacOsRoman:
            return 1;
        case CharSetApi::CsIso8859_15:
            return 2;
        case CharSetApi::CsIso8859_5:
            return 3;
        case CharSetApi::CsKoi8R:
            return 4;
        case CharSetApi::CsCp1251:
            return 5;
        case CharSetApi::CsCp850:
            return 7;
        case CharSetApi::CsCp858:
            return 8;
        case CharSetApi::CsCp1253:
            return 9;
        case CharSetApi::CsCp737:
            return 11;
        case CharSetApi::CsIso8859_7:
            return 10;
        case CharSetApi::CsCp1250:
            return 12;
        case CharSetApi::CsCp852:
            return 13;
        case CharSetApi::CsIso8859_2:
            return 14;
        default:
            return -1;
    }
}

struct UtfForm {
    int byteOrder;  // 1 little-endian, 0 big-endian
    int writeBom;
};

// Byte order and mark of the UTF-16 and UTF-32 ids; false for other ids.
bool UtfFormOf(int id, UtfForm* form) {
    // Ids that name no byte order count as little-endian. CsUtf16 and CsUtf32 carry a mark, their
    // NoBom forms do not. The form is left unset when the result is false, so callers must test
    // the result first.
    switch (id) {
        case CharSetApi::CsUtf16NoBom:
        case CharSetApi::CsUtf16Le:
        case CharSetApi::CsUtf32NoBom:
        case CharSetApi::CsUtf32Le:
            *form = {1, 0};
            return true;
        case CharSetApi::CsUtf16Be:
        case CharSetApi::CsUtf32Be:
            *form = {0, 0};
            return true;
        case CharSetApi::CsUtf16LeBom:
        case CharSetApi::CsUtf16:
        case CharSetApi::CsUtf32LeBom:
        case CharSetApi::CsUtf32:
            *form = {1, 1};
            return true;
        case CharSetApi::CsUtf16BeBom:
        case CharSetApi::CsUtf32BeBom:
            *form = {0, 1};
            return true;
        default:
            return false;
    }
}

// Relies on the UTF-32 ids being consecutive, from CsUtf32NoBom to CsUtf32. A UTF-32 id added
// outside that range would get a UTF-16 converter from the two functions below.
bool IsUtf32(int id) {
    return id >= CharSetApi::CsUtf32NoBom && id <= CharSetApi::CsUtf32;
}

// Tries the UTF-16 and UTF-32 forms first, then the single-byte tables, then the ids with a class
// of their own. CsUtf8 itself is in none of these groups and gives null, so FindConverter has to
// deal with it beforehand. The caller owns the result.
CharSetCvt* FromUtf8To(int id) {
    UtfForm form;
    if (UtfFormOf(id, &form)) {
        if (IsUtf32(id)) {
            return new CharSetCvtUTF832(form.byteOrder, form.writeBom);
        }
        return new CharSetCvtUTF816(form.byteOrder, form.writeBom);
    }
    const int table = SimpleTableOf(id);
    if (table >= 0) {
        return new CharSetCvtUTF8toSimple(table);
    }
    switch (id) {
        case CharSetApi::CsIso8859_1:
            return new CharSetCvtUTF8to8859_1;
        case CharSetApi::CsShiftJis:
            return new CharSetCvtUTF8toShiftJis;
        case CharSetApi::CsEucJp:
            return new CharSetCvtUTF8toEUCJP;
        case CharSetApi::CsUtf8Bom:
            // Direction 1 builds no validator; kValidate is passed so that the Inverse of this
            // converter checks its input.
            return new CharSetCvtUTF8UTF8(
                1, CharSetCvtUTF8UTF8::kWriteBom | CharSetCvtUTF8UTF8::kValidate);
        case CharSetApi::CsUtf8Unchecked:
            // The base class itself serves as the converter here, in both directions.
            return new CharSetCvt;
        case CharSetApi::CsUtf8UncheckedBom:
            return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::kWriteBom);
        case CharSetApi::CsCp949:
            return new CharSetCvtUTF8toCp949;
        case CharSetApi::CsCp936:
            return new CharSetCvtUTF8toCp936;
        case CharSetApi::CsCp950:
            return new CharSetCvtUTF8toCp950;
        default:
            return nullptr;
    }
}

// Mirrors FromUtf8To group by group. An id added to one of the two switches needs its counterpart
// in the other, or the pair exists in one direction only.
CharSetCvt* ToUtf8From(int id) {
    UtfForm form;
    if (UtfFormOf(id, &form)) {
        if (IsUtf32(id)) {
            // A reader is told about the mark as well, because its Inverse is a writer with the
            // same settings.
            return new CharSetCvtUTF328(form.byteOrder, form.writeBom);
        }
        return new CharSetCvtUTF168(form.byteOrder, form.writeBom);
    }
    const int table = SimpleTableOf(id);
    if (table >= 0) {
        return new CharSetCvtSimpletoUTF8(table);
    }
    switch (id) {
        case CharSetApi::CsIso8859_1:
            return new CharSetCvt8859_1toUTF8;
        case CharSetApi::CsShiftJis:
            return new CharSetCvtShiftJistoUTF8;
        case CharSetApi::CsEucJp:
            return new CharSetCvtEUCJPtoUTF8;
        case CharSetApi::CsUtf8Bom:
            // kWriteBom has no effect on the output in direction -1, but it survives into the
            // Inverse.
            return new CharSetCvtUTF8UTF8(
                -1, CharSetCvtUTF8UTF8::kWriteBom | CharSetCvtUTF8UTF8::kValidate);
        case CharSetApi::CsUtf8Unchecked:
            return new CharSetCvt;
        case CharSetApi::CsUtf8UncheckedBom:
            return new CharSetCvtUTF8UTF8(-1, CharSetCvtUTF8UTF8::kWriteBom);
        case CharSetApi::CsCp949:
            return new CharSetCvtCp949toUTF8;
        case CharSetApi::CsCp936:
            return new CharSetCvtCp936toUTF8;
        case CharSetApi::CsCp950:
            return new CharSetCvtCp950toUTF8;
        default:
            return nullptr;
    }
}

}  // namespace

CharSetCvt* CharSetCvt::FindConverter(int from, int to) {
    // Must come before the next test, which would send this pair to FromUtf8To and get null.
    if (from == CsUtf8 && to == CsUtf8) {
        return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::kValidate);
    }
    if (from == CsUtf8) {
        return FromUtf8To(to);
    }
    if (to == CsUtf8) {
        return ToUtf8From(from);
    }
    // One side has to be UTF-8; there is no conversion by way of it for other pairs.
    return nullptr;
}

CharSetCvt* CharSetCvt::CachedConverter(int from, int to) {
    int direction;
    int id;
    // The range tests keep id a valid index into prototypes. UTF-8 to UTF-8 satisfies this branch
    // and so always uses direction 0.
    if (from == CsUtf8 && to > CsNone && to < CsCount) {
        direction = 0;
        id = to;
    } else if (to == CsUtf8 && from > CsNone && from < CsCount) {
        // Example: from 6 to CsUtf8 uses prototypes[1][6], the opposite pair prototypes[0][6].
        direction = 1;
        id = from;
    } else {
        return nullptr;
    }
    // Filled once per pair; the lock only guards against two threads filling
    // the same slot.
    static std::mutex lock;
    static std::unique_ptr<CharSetCvt> prototypes[2][CsCount];
    std::lock_guard<std::mutex> hold(lock);
    std::unique_ptr<CharSetCvt>& prototype = prototypes[direction][id];
    // A null from FindConverter leaves the slot empty, so such a pair is looked up again on each
    // call.
    if (!prototype) {
        prototype.reset(FindConverter(from, to));
    }
    // The prototype never leaves this function; callers own a duplicate, made while the lock is
    // still held. Text converted by one caller therefore cannot change the state another one
    // starts with.
    return prototype ? prototype->Duplicate() : nullptr;
}
