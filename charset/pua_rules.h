#pragma once
// The user-defined areas of Shift-JIS and EUC-JP and the Private Use Area
// values U+E000-U+E757 (1880 of them) they stand for.

#include <cstdint>

namespace pua {

constexpr uint32_t kFirst = 0xE000;
constexpr uint32_t kLast = 0xE757;

// Shift-JIS leads F0-F9 with trails 40-FC except 7F: 188 per lead.
inline bool ShiftJisToUcs(unsigned lead, unsigned trail, uint32_t* value) {
    if (lead < 0xF0 || lead > 0xF9 || trail < 0x40 || trail > 0xFC || trail == 0x7F) {
        return false;
    }
    *value = kFirst + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
    return true;
}

inline uint16_t UcsToShiftJis(uint32_t value) {
    const uint32_t n = value - kFirst;
    const uint32_t t = n % 188;
    return static_cast<uint16_t>(((0xF0 + n / 188) << 8) | (0x40 + t + (t > 62 ? 1 : 0)));
}

// EUC-JP rows F5-FE with trails A1-FE: 940 codes as two bytes (JIS X 0208
// form), 940 more after 8F (JIS X 0212 form).
inline bool EucJpToUcs(unsigned lead, unsigned trail, bool form0212, uint32_t* value) {
    if (lead < 0xF5 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) {
        return false;
    }
    *value = kFirst + (lead - 0xF5) * 94 + (trail - 0xA1) + (form0212 ? 940 : 0);
    return true;
}

// The bytes for a value: two, or three starting with 8F. Returns the count.
inline int UcsToEucJp(uint32_t value, unsigned char* out) {
    uint32_t n = value - kFirst;
    int i = 0;
    if (n >= 940) {
        n -= 940;
        out[i++] = 0x8F;
    }
    out[i++] = static_cast<unsigned char>(0xF5 + n / 94);
    out[i++] = static_cast<unsigned char>(0xA1 + n % 94);
    return i;
}

}  // namespace pua
