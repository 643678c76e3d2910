// FileTypeCheck: the status checks, one read, and the decisions on the bytes.

#include "files/file_type_check.h"

#include <cstring>
#include <memory>
#include <vector>

#include "charset/charset_api.h"
#include "charset/charset_cvt.h"
#include "charset/charset_valid.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

// Control bytes that are not white space: 0x00-0x08, 0x0E-0x1F and 0x7F.
// Tab, LF, VT, FF and CR are white space.
constexpr bool IsControl(unsigned char c) {
    return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Filled at compile time, so the scan in Decide costs one lookup per byte.
struct ControlTable {
    bool control[256];
    constexpr ControlTable() : control() {
        for (int c = 0; c < 256; ++c) {
            control[c] = IsControl(static_cast<unsigned char>(c));
        }
    }
};
constexpr ControlTable kControl;

// The range test depends on the numeric order of the CharSetApi constants; a set renumbered into
// or out of the range would change branch in Decide.
bool IsUtf16Set(int charset) {
    return charset == CharSetApi::CsUtf16NoBom ||
           (charset >= CharSetApi::CsUtf16Le && charset <= CharSetApi::CsUtf16);
}

bool IsUtf32Set(int charset) {
    return charset >= CharSetApi::CsUtf32NoBom && charset <= CharSetApi::CsUtf32;
}

}  // namespace

// Status answers come before the open, so a directory or special file is never opened. The link
// test precedes the existence test, which makes a dangling link a link and not a missing file.
// Only a file with readable bytes gets as far as Decide.
FileType FileTypeCheck::CheckType(FileSys* file, int scan) {
    const int flags = file->Stat();
    if (flags & FileStatSymlink) {
        return FileTypeSymlink;
    }
    if (!(flags & FileStatExists)) {
        return FileTypeMissing;
    }
    if (flags & FileStatDirectory) {
        return FileTypeDirectory;
    }
    if (flags & FileStatSpecial) {
        return FileTypeSpecial;
    }
    const bool executable = (flags & FileStatExecutable) != 0;
    if (flags & FileStatEmpty) {
        return FileTypeEmpty;
    }
    if (scan < 0 || TunableTable[TunFilesysBinaryscan].isSet) {
        scan = TunableValue(TunFilesysBinaryscan);
    }
    // More than the file holds cannot be read, and no more than the ceiling
    // is ever looked at.
    int64_t want = scan < 0 ? 0 : scan;
    // A negative size leaves the wanted count as it is. With ten bytes on disk and INT_MAX asked
    // for, ten are allocated and read.
    const int64_t size = file->GetSize();
    if (size >= 0 && size < want) {
        want = size;
    }
    if (want > kScanCeiling) {
        want = kScanCeiling;
    }

    ErrorInfo e;
    file->Open(FileModeRead, &e);
    if (e.Failed()) {
        return FileTypeUnreadable;
    }
    std::vector<char> data(static_cast<size_t>(want));
    // A scan size of 0 skips the read, leaves got at 0 and so reports a non-empty file as empty. A
    // failed read ends in the same result.
    const int got = want > 0 ? file->Read(data.data(), static_cast<int>(want), &e) : 0;
    // Closing has its own ErrorInfo, so a failed close cannot turn bytes already read into the
    // empty result.
    ErrorInfo closing;
    file->Close(&closing);
    if (got <= 0 || e.Failed()) {
        return FileTypeEmpty;
    }
    FileTypeCheck check(data.data(), static_cast<size_t>(got), executable);
    return check.Decide(file);
}

bool FileTypeCheck::StartsWith(const char* bytes, size_t count) const {
    return length_ >= count && std::memcmp(data_, bytes, count) == 0;
}

bool FileTypeCheck::ValidUtf8() const {
    CharSetUTF8Valid valid;
    const char* position = nullptr;
    return valid.Check(reinterpret_cast<const char*>(data_), length_, &position) !=
           CharSetValid::kInvalid;
}

// The executable bit is tested first and hides compression: an executable gzip file gives 0x102,
// not 0x402. Signatures count only from five bytes up, so a bare three-byte gzip header is plain
// binary.
FileType FileTypeCheck::Binary() const {
    if (executable_) {
        return FileTypeExecutable | FileTypeBinary;
    }
    if (length_ >= 5 && (StartsWith("GIF", 3) || StartsWith("\xFF\xD8\xFF\xEE", 4) ||
                         StartsWith("\xFF\xD8\xFF\xE0", 4) || StartsWith("\xFF\xD8\xFF\xE1", 4) ||
                         StartsWith("\x1F\x8B", 2) || StartsWith("PK\x03\x04", 4) ||
                         StartsWith("\xFF\x1F", 2) || StartsWith("\x1F\x9D", 2))) {
        return FileTypeCompressMark | FileTypeBinary;
    }
    return FileTypeBinary;
}

// Only NOMAPPING counts as bad. When conversion stops for another reason, such as input cut off by
// the scan size, the output so far is judged. room is the size of the output buffer in bytes.
int FileTypeCheck::Convert(int charset, size_t room, bool plausible) const {
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::FindConverter(charset, CharSetApi::CsUtf8));
    if (!cvt) {
        return -1;
    }
    // A byte-order mark at the start decides the byte order and is skipped.
    cvt->StartOfText();
    std::vector<char> out(room);
    const char* in = reinterpret_cast<const char*>(data_);
    char* o = out.data();
    if (cvt->ConvertSome(&in, in + length_, &o, out.data() + out.size()) == CharSetCvt::NOMAPPING) {
        return 1;
    }
    if (!plausible) {
        return 0;
    }
    // Characters are the bytes that do not continue one.
    size_t characters = 0;
    size_t white = 0;
    for (const char* p = out.data(); p < o; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if ((c & 0xC0) != 0x80) {
            ++characters;
        }
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            ++white;
        }
    }
    // For 80 characters two white bytes pass (2 * 40 is not below 80) and one fails. Empty output
    // passes, since 0 is not below 0; that is how a lone UTF-16 mark stays UTF-16.
    return white * 40 < characters ? 1 : 0;
}

// Gathers the byte flags, then settles the marks, then the content character set, and last the
// tunables. Each binary verdict returns at once through Binary(), which adds its own executable
// bit; the other results get theirs on the last line.
FileType FileTypeCheck::Decide(FileSys* file) {
    for (size_t i = 0; i < length_; ++i) {
        const unsigned char c = data_[i];
        high_ = high_ || c >= 0x80;
        nul_ = nul_ || c == 0;
        control_ = control_ || kControl.control[c];
    }
    const int detectUtf8 = TunableValue(TunFilesysDetectutf8);
    FileType r = FileTypeText;
    bool utf8Mark = false;
    bool plausibility = false;

    if (StartsWith("%PDF-", 5)) {
        return Binary();
    }
    if (StartsWith("\xEF\xBB\xBF", 3)) {
        if (control_) {
            return Binary();
        }
        if (detectUtf8 > 0 && ValidUtf8()) {
            r = FileTypeUtf8;
        }
        // Set even when the text was not accepted as UTF-8, so the UTF-16, UTF-32 and other-set
        // branches below do not reclassify a marked file.
        utf8Mark = true;
    }
    // "Both zero" needs both bytes.
    const bool zerosAfterMark = length_ >= 4 && data_[2] == 0 && data_[3] == 0;
    // FF FE 00 00 is also the UTF-32 little-endian mark, so it is left to the character set
    // branches. A file of two or three bytes cannot have both zeros and is taken as UTF-16 here.
    if ((StartsWith("\xFF\xFE", 2) || StartsWith("\xFE\xFF", 2)) && !zerosAfterMark) {
        r = FileTypeUtf16;
        // Must happen before the plausibility check below, which reads the set back from the file
        // object to choose its converter.
        file->SetContentCharSetPriv(CharSetApi::CsUtf16NoBom);
        plausibility = true;
    } else {
        const int charset = file->GetContentCharSetPriv();
        const bool anyFlag = nul_ || high_ || control_;
        if (charset == CharSetApi::CsNone) {
            if (control_) {
                return Binary();
            }
        } else if (charset == CharSetApi::CsUtf8 || charset == CharSetApi::CsUtf8Bom) {
            if (control_) {
                return Binary();
            }
            // The test on r keeps a UTF-8 result already reached through the mark.
            if (high_ && r == FileTypeText && ValidUtf8()) {
                r = FileTypeUnicode;
            }
        } else if (IsUtf16Set(charset)) {
            // Plain ASCII bytes raise no flag and stay text even under a UTF-16 set.
            if (anyFlag && !utf8Mark) {
                r = FileTypeUnicode;
                // Other UTF-16 marks were taken above, so a mark seen here is followed by two zero
                // bytes.
                if (StartsWith("\xFF\xFE", 2) || StartsWith("\xFE\xFF", 2) ||
                    StartsWith("\0\0", 2)) {
                    return Binary();
                }
                plausibility = true;
            }
        } else if (IsUtf32Set(charset)) {
            if (anyFlag && !utf8Mark) {
                r = FileTypeUnicode;
                // A proper UTF-32 mark is accepted without the white space test. Of the two-byte
                // marks only FE FF 00 00 can still arrive inside.
                if (!StartsWith("\xFF\xFE\0\0", 4) && !StartsWith("\0\0\xFE\xFF", 4)) {
                    if (StartsWith("\xFF\xFE", 2) || StartsWith("\xFE\xFF", 2)) {
                        return Binary();
                    }
                    plausibility = true;
                }
            }
        } else {
            if (control_) {
                return Binary();
            }
            // A missing converter returns -1, which is not 0, so the file stays text.
            if (!utf8Mark && high_ && Convert(charset, 3 * length_, false) == 0) {
                r = FileTypeUnicode;
            }
        }
    }
    // Here -1 is not 1, so without a converter the guess stands.
    if (plausibility && Convert(file->GetContentCharSetPriv(), 2 * length_, true) == 1) {
        return Binary();
    }
    if (r == FileTypeUnicode) {
        // Only the value 1 detects UTF-8 without a mark, while the mark branch accepts any
        // positive value. Bytes that are not valid UTF-8, such as Latin-1, stay FileTypeUnicode.
        if (high_ && detectUtf8 == 1 && ValidUtf8()) {
            r = FileTypeUtf8;
        } else if (TunableValue(TunFilesysDetectunicode) == 0) {
            r = FileTypeText;
        }
    }
    // The low bits are already settled, so 12 becomes 0x10C and 1 becomes 0x101.
    return executable_ ? r | FileTypeExecutable : r;
}
