#pragma once
// Walks a line's content (without its line end) as the white-space-blind
// readers see it: with runs of spaces and tabs as one space and none at the
// end (squeeze), or with no spaces and tabs at all.

#include <cstdint>

class SpaceCursor {
public:
    SpaceCursor(const char* text, int64_t length, bool squeeze)
        : p_(reinterpret_cast<const unsigned char*>(text)), end_(p_ + length), squeeze_(squeeze) {}

    // The next byte seen, or -1 at the end.
    int Next() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) {
            ++p_;
            if (squeeze_ && p_ < end_ && *p_ != ' ' && *p_ != '\t') {
                return ' ';
            }
        }
        return p_ < end_ ? *p_++ : -1;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    bool squeeze_;
};
