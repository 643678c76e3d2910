// DiffOutput: the six output styles.

#include "diff/diff_analysis.h"
#include "diff/diff_output.h"
#include "diff/diff_sequence.h"

// Turns the list of changes between two sequences into text in one of six styles. Write fetches
// the changes, hands them to the writer for the style and flushes at the end. A change pairs two
// zero-based, half-open ranges, [a1, b1) in first_ and [a2, b2) in second_, so a1 + 1 and b1 are
// its first and last printed line numbers. The context and unified writers join near changes into
// hunks with HunkEnd and Widen, while the others go change by change. The text comes through
// PutLines, whose last argument chooses how a final line without LF is ended.
void DiffOutput::Write(const DiffFlags& flags) {
    const std::vector<Change> changes = Changes();
    // An empty list alone would not keep the output empty, because WriteSummary prints three lines
    // even for no changes.
    if (!built_) {
        return;
    }
    switch (flags.style) {
        case DiffStyleContext:
            WriteContext(changes, flags.ContextLines());
            break;
        case DiffStyleUnified:
            WriteUnified(changes, flags.ContextLines());
            break;
        case DiffStyleRcs:
            WriteRcs(changes);
            break;
        case DiffStyleMarkup:
            WriteMarkup(changes);
            break;
        case DiffStyleSummary:
            WriteSummary(changes);
            break;
        default:
            WriteNormal(changes);
            break;
    }
    Flush();
}

// Both bounds are printed numbers and inclusive. A range of one line is shortened to its number:
// a1 = 0, b1 = 2 gives "1,2", but a1 = 1, b1 = 2 gives "2".
void DiffOutput::PutRange(int first, int last) {
    PutNumber(first);
    if (last > first) {
        Put(",");
        PutNumber(last);
    }
}

void DiffOutput::WriteNormal(const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        const bool deletes = c.b1 > c.a1;
        const bool adds = c.b2 > c.a2;
        if (!adds) {
            PutRange(c.a1 + 1, c.b1);
            // The side without lines is named by the line before the gap. Its zero-based start
            // already is that number: deleting b from a, b, c has a1 = 1, b1 = 2, a2 = 1 and
            // prints "2d1".
            Put("d");
            PutNumber(c.a2);
        } else if (!deletes) {
            PutNumber(c.a1);
            Put("a");
            PutRange(c.a2 + 1, c.b2);
        } else {
            PutRange(c.a1 + 1, c.b1);
            Put("c");
            PutRange(c.a2 + 1, c.b2);
        }
        PutLineEnd();
        PutLines("< ", *first_, c.a1, c.b1, EndWithLineEnd);
        if (deletes && adds) {
            Put("---");
            PutLineEnd();
        }
        PutLines("> ", *second_, c.a2, c.b2, EndWithLineEnd);
    }
}

// Returns the index of the last change in the hunk that starts at first. Two changes join when
// their contexts would touch or overlap: with context 3, six equal lines between them join and
// seven split. The product is taken in 64 bits because 2 * context can exceed an int.
size_t DiffOutput::HunkEnd(const std::vector<Change>& changes, size_t first, int context) const {
    size_t last = first;
    while (last + 1 < changes.size() &&
           int64_t{changes[last + 1].a1} - changes[last].b1 <= 2 * int64_t{context}) {
        ++last;
    }
    return last;
}

namespace {

// The range [from - context, to + context) clamped to [0, count).
void Widen(int from, int to, int context, int count, int* lo, int* hi) {
    // Computed in 64 bits so that a huge context cannot overflow before the clamp. The range [9,
    // 10) with context 3 in 20 lines becomes [6, 13), and with context 12 it becomes [0, 20).
    const int64_t l = int64_t{from} - context;
    const int64_t h = int64_t{to} + context;
    *lo = l < 0 ? 0 : static_cast<int>(l);
    *hi = h > count ? count : static_cast<int>(h);
}

}  // namespace

void DiffOutput::WriteContext(const std::vector<Change>& changes, int context) {
    for (size_t first = 0; first < changes.size();) {
        const size_t last = HunkEnd(changes, first, context);
        int lo1, hi1, lo2, hi2;
        Widen(changes[first].a1, changes[last].b1, context, first_->Count(), &lo1, &hi1);
        Widen(changes[first].a2, changes[last].b2, context, second_->Count(), &lo2, &hi2);
        // These cover the whole hunk, because a side's lines, context included, are left out when
        // no change in the hunk touches that side. Its header is still written.
        bool deletes = false;
        bool adds = false;
        for (size_t k = first; k <= last; ++k) {
            deletes = deletes || changes[k].b1 > changes[k].a1;
            adds = adds || changes[k].b2 > changes[k].a2;
        }
        Put("***************");
        PutLineEnd();
        Put("*** ");
        // An empty range prints a start one above its end: lo1 = hi1 = 2 gives "3,2".
        PutNumber(lo1 + 1);
        Put(",");
        PutNumber(hi1);
        Put(" ****");
        PutLineEnd();
        if (deletes) {
            int at = lo1;
            for (size_t k = first; k <= last; ++k) {
                const Change& c = changes[k];
                PutLines("  ", *first_, at, c.a1, EndWithLineEnd);
                // The mark is chosen per change, so "!" and "-" can both appear in one hunk.
                PutLines(c.b2 > c.a2 ? "! " : "- ", *first_, c.a1, c.b1, EndWithLineEnd);
                at = c.b1;
            }
            PutLines("  ", *first_, at, hi1, EndWithLineEnd);
        }
        Put("--- ");
        PutNumber(lo2 + 1);
        Put(",");
        PutNumber(hi2);
        Put(" ----");
        PutLineEnd();
        if (adds) {
            int at = lo2;
            for (size_t k = first; k <= last; ++k) {
                const Change& c = changes[k];
                PutLines("  ", *second_, at, c.a2, EndWithLineEnd);
                PutLines(c.b1 > c.a1 ? "! " : "+ ", *second_, c.a2, c.b2, EndWithLineEnd);
                at = c.b2;
            }
            PutLines("  ", *second_, at, hi2, EndWithLineEnd);
        }
        first = last + 1;
    }
}

void DiffOutput::WriteUnified(const std::vector<Change>& changes, int context) {
    for (size_t first = 0; first < changes.size();) {
        const size_t last = HunkEnd(changes, first, context);
        int lo1, hi1, lo2, hi2;
        Widen(changes[first].a1, changes[last].b1, context, first_->Count(), &lo1, &hi1);
        Widen(changes[first].a2, changes[last].b2, context, second_->Count(), &lo2, &hi2);
        // An empty range is named by the line before it.
        Put("@@ -");
        PutNumber(hi1 > lo1 ? lo1 + 1 : lo1);
        Put(",");
        PutNumber(hi1 - lo1);
        Put(" +");
        PutNumber(hi2 > lo2 ? lo2 + 1 : lo2);
        Put(",");
        PutNumber(hi2 - lo2);
        Put(" @@");
        PutLineEnd();
        int at = lo1;
        for (size_t k = first; k <= last; ++k) {
            const Change& c = changes[k];
            // Context is copied from the first sequence. A reader that ignores white space can
            // match lines whose text differs, and then the first one's text is shown.
            PutLines(" ", *first_, at, c.a1, EndWithMarker);
            PutLines("-", *first_, c.a1, c.b1, EndWithMarker);
            PutLines("+", *second_, c.a2, c.b2, EndWithMarker);
            at = c.b1;
        }
        PutLines(" ", *first_, at, hi1, EndWithMarker);
        first = last + 1;
    }
}

void DiffOutput::WriteRcs(const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        if (c.b1 > c.a1) {
            Put("d");
            PutNumber(c.a1 + 1);
            Put(" ");
            PutNumber(c.b1 - c.a1);
            PutLineEnd();
        }
        if (c.b2 > c.a2) {
            Put("a");
            PutNumber(c.b1);
            Put(" ");
            PutNumber(c.b2 - c.a2);
            PutLineEnd();
            PutLines("", *second_, c.a2, c.b2, EndAsIs);
        }
    }
}

// Units may be words or single characters here, so no line ends are added. Both font pairs are
// written even when one side of the change is empty.
void DiffOutput::WriteMarkup(const std::vector<Change>& changes) {
    int at = 0;
    for (const Change& c : changes) {
        PutLines("", *first_, at, c.a1, EndAsIs);
        Put("<font color=red>");
        PutLines("", *first_, c.a1, c.b1, EndAsIs);
        Put("</font><font color=blue>");
        PutLines("", *second_, c.a2, c.b2, EndAsIs);
        Put("</font>");
        at = c.b1;
    }
}

void DiffOutput::WriteSummary(const std::vector<Change>& changes) {
    int64_t addChunks = 0, addLines = 0, deleteChunks = 0, deleteLines = 0;
    int64_t changeChunks = 0, changeDeleted = 0, changeAdded = 0;
    for (const Change& c : changes) {
        const int deleted = c.b1 - c.a1;
        const int added = c.b2 - c.a2;
        // Each change is counted in one class only. Replacing one line by two adds 1 to
        // changeChunks, 1 to changeDeleted and 2 to changeAdded, and leaves the add and delete
        // totals alone.
        if (deleted == 0) {
            ++addChunks;
            addLines += added;
        } else if (added == 0) {
            ++deleteChunks;
            deleteLines += deleted;
        } else {
            ++changeChunks;
            changeDeleted += deleted;
            changeAdded += added;
        }
    }
    Put("add ");
    PutNumber(addChunks);
    Put(" chunks ");
    PutNumber(addLines);
    Put(" lines");
    PutLineEnd();
    Put("deleted ");
    PutNumber(deleteChunks);
    Put(" chunks ");
    PutNumber(deleteLines);
    Put(" lines");
    PutLineEnd();
    Put("changed ");
    PutNumber(changeChunks);
    Put(" chunks ");
    PutNumber(changeDeleted);
    Put(" / ");
    PutNumber(changeAdded);
    Put(" lines");
    PutLineEnd();
}
