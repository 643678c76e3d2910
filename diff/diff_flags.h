#pragma once
// The diff option text parsed into its four fields: output style, unit
// reader, merge mode and context. Letters are read in order and the last one
// wins for each field; digits anywhere make up the context count.

#include <cstdint>

// Output styles.
enum DiffStyle {
    DiffStyleNormal = 0,
    DiffStyleContext = 1,
    DiffStyleUnified = 2,
    DiffStyleRcs = 3,
    DiffStyleMarkup = 4,
    DiffStyleSummary = 5,
};

// Unit readers, in the order of the reader numbers.
enum DiffReaderKind {
    DiffReaderLines = 0,
    DiffReaderWords = 1,
    DiffReaderLineEnds = 2,   // lines, CR, LF and CR LF alike
    DiffReaderSpaceRuns = 3,  // lines, amounts of white space ignored
    DiffReaderNoSpace = 4,    // lines, all white space ignored
    DiffReaderClasses = 5,    // character classes
};

struct DiffFlags {
    // The context count saturates here, so that widened ranges stay small.
    static constexpr int kMaxContext = 0x1FFFFFFF;

    int style = DiffStyleNormal;
    int reader = DiffReaderLines;
    int mergeMode = 0;  // read by the merges only
    int context = -1;   // -1: no digits given

    DiffFlags() = default;
    // options may be null.
    explicit DiffFlags(const char* options) { Parse(options); }
    void Parse(const char* options);
    void Parse(const char* options, int32_t length);

    // The context the context and unified styles use: 3 when none was given.
    int ContextLines() const { return context < 0 ? 3 : context; }
};
