// DiffFlags: the option letters.

#include "diff/diff_flags.h"

#include <cstring>

// Parsing is one pass over the bytes, and no input fails: unknown letters are skipped. The
// one-argument form measures the text, taking null as length 0, and hands over to the other form.
// That one resets all four fields first, so nothing of an earlier parse survives in a reused
// object.
void DiffFlags::Parse(const char* options) {
    Parse(options, options ? static_cast<int32_t>(std::strlen(options)) : 0);
}

void DiffFlags::Parse(const char* options, int32_t length) {
    style = DiffStyleNormal;
    reader = DiffReaderLines;
    mergeMode = 0;
    context = -1;
    for (int32_t i = 0; options != nullptr && i < length; ++i) {
        const char c = options[i];
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            const int sofar = context < 0 ? 0 : context;
            // The limit is tested before multiplying, so the int cannot overflow, and once at
            // kMaxContext the count stays there. Letters in between do not restart it: "1u2" goes
            // from 1 to 12.
            context = sofar > (kMaxContext - digit) / 10 ? kMaxContext : sofar * 10 + digit;
            continue;
        }
        switch (c) {
            case 'c':
            case 'C':
                style = DiffStyleContext;
                break;
            case 'u':
            case 'U':
                style = DiffStyleUnified;
                break;
            case 'n':
                style = DiffStyleRcs;
                break;
            case 's':
                style = DiffStyleSummary;
                break;
            case 'h':
            case 'H':
                style = DiffStyleMarkup;
                reader = DiffReaderWords;
                break;
            case 'v':
                style = DiffStyleMarkup;
                reader = DiffReaderClasses;
                break;
            case 'b':
                reader = DiffReaderSpaceRuns;
                break;
            case 'l':
                reader = DiffReaderLineEnds;
                break;
            case 'w':
                reader = DiffReaderNoSpace;
                break;
            case 'g':
            case 'G':
                // g and x together give 4 in either order, while a repeated letter keeps its own
                // value. From 4 a further letter starts afresh, so "gxg" ends at 1.
                mergeMode = mergeMode == 3 ? 4 : 1;
                break;
            case 'x':
            case 'X':
                mergeMode = mergeMode == 1 ? 4 : 3;
                break;
            case 't':
            case 'T':
                mergeMode = 2;
                break;
            default:
                break;
        }
    }
}
