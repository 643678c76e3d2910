#pragma once
// Where a line ends for the readers that take CR, LF and CR LF alike.

#include <cstdint>

// The end of the line starting at start: the offset after its line end, and
// in *content the offset where the line end begins.
inline int64_t LineEndAfter(const unsigned char* data, int64_t start, int64_t size,
                            int64_t* content) {
    int64_t i = start;
    while (i < size && data[i] != '\n' && data[i] != '\r') {
        ++i;
    }
    *content = i;
    if (i == size) {
        return size;
    }
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
        return i + 2;
    }
    return i + 1;
}

// The length of a unit without its line end (LF, CR or CR LF).
inline int64_t LineContentLength(const char* text, int64_t length) {
    if (length > 0 && text[length - 1] == '\n') {
        --length;
        if (length > 0 && text[length - 1] == '\r') {
            --length;
        }
    } else if (length > 0 && text[length - 1] == '\r') {
        --length;
    }
    return length;
}
