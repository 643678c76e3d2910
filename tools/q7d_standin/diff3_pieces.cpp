/*
 * Turns the output of the external diff3 program into a list of merge pieces, each a text with
 * flags telling which of yours, base, theirs and the result it belongs to. The program is run on
 * three paths, its hunks are parsed into line ranges, and the files are then read again and cut
 * along those ranges, with the stretches between hunks becoming shared pieces. What diff3 printed
 * serves only as a check against the files' own lines. On success the pieces flagged for one
 * input, joined in order, give back that whole file. A second entry point returns the merged text
 * that diff3 itself writes.
 */
#include "tools/q7d_standin/diff3_pieces.h"

#include <fstream>
#include <sstream>

#include "tools/testsupport/process_runner.h"

namespace q7vc::standin {

namespace {

using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::ProcessResult;
using q7vc::testsupport::runProcess;

// diff3 numbers its arguments 1 to 3; these are their places in our arrays.
enum { kYours = 0, kBase = 1, kTheirs = 2 };

// Each line with its LF; the last one may lack it.
std::vector<std::string> SplitLines(const std::string& text) {
    // "a\nb" gives "a\n" and "b"; "a\n" gives one line, and an empty text gives none. Joining the
    // lines restores the text byte for byte, which the comparisons in Diff3Pieces rely on.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Binary mode keeps line ends as they are on disk. An empty file is no failure: it yields an empty
// text and true.
bool ReadWhole(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return !in.bad();
}

// Lines [from, to), counted from 0.
struct LineRange {
    // An empty range still has a position: {7, 7} is the gap between the seventh and the eighth
    // line.
    size_t from = 0;
    size_t to = 0;
};

// One file's part of a hunk: its line range from the header, and the lines
// diff3 printed under it (it leaves out a side equal to another one).
struct HunkSide {
    // Set once the side's header was read, so that ParseHunks can tell a repeated or missing side
    // from one whose range is empty.
    bool seen = false;
    LineRange range;
    // Kept apart from the text, because a side without printed lines may be either empty or equal
    // to another side. Diff3Pieces compares the text only when this is set.
    bool printed = false;
    std::string text;
};

// The digit names the one file that differs from the other two, which are alike.
struct Hunk {
    char kind = 0;  // '1', '2', '3', or 0 for a conflict
    HunkSide sides[3];
};

// Reads decimal digits from *at on and leaves *at on the first character that is none. Without a
// digit it returns false, with *value 0.
bool ParseNumber(const std::string& s, size_t* at, size_t* value) {
    size_t start = *at;
    *value = 0;
    while (*at < s.size() && s[*at] >= '0' && s[*at] <= '9') {
        *value = *value * 10 + static_cast<size_t>(s[*at] - '0');
        ++*at;
    }
    return *at > start;
}

// "N:L,Mc", "N:Lc" (lines L to M, counted from 1) or "N:La" (no lines,
// after line L).
bool ParseSideHeader(const std::string& line, int* side, LineRange* range) {
    // The shortest header has four characters, such as "1:0a".
    if (line.size() < 4 || line[0] < '1' || line[0] > '3' || line[1] != ':') {
        return false;
    }
    *side = line[0] - '1';
    size_t at = 2;
    size_t first = 0;
    if (!ParseNumber(line, &at, &first)) {
        return false;
    }
    // A single number stands for a range of one line, so "1:4c" is handled like "1:4,4c".
    size_t last = first;
    bool pair = false;
    if (at < line.size() && line[at] == ',') {
        ++at;
        pair = true;
        if (!ParseNumber(line, &at, &last) || last < first) {
            return false;
        }
    }
    // Exactly one character, the command letter, must be left after the numbers.
    if (at + 1 != line.size()) {
        return false;
    }
    if (line[at] == 'a' && !pair) {
        // After line N counted from 1 is index N counted from 0, so "3:7a" gives {7, 7} and "1:0a"
        // gives {0, 0}, the place before the first line.
        range->from = range->to = first;
        return true;
    }
    if (line[at] == 'c' && first >= 1) {
        range->from = first - 1;
        range->to = last;
        return true;
    }
    return false;
}

// Reads the output line by line: a "====" line opens a hunk, a header selects one of its sides,
// and indented lines add to the side selected last. A line that fits nowhere is an error rather
// than skipped. Empty output means no hunks and succeeds.
bool ParseHunks(const std::string& out, std::vector<Hunk>* hunks, std::string* error) {
    // With a line feed at the very end, the search in the loop below finds one for every line and
    // never returns npos.
    if (!out.empty() && out.back() != '\n') {
        *error = "diff3's output does not end in a line feed";
        return false;
    }
    HunkSide* current = nullptr;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // A file's own line that starts with "====" cannot be taken for a hunk, since diff3
        // indents the lines it prints by two spaces.
        if (line.compare(0, 4, "====") == 0) {
            const std::string kind = line.substr(4);
            if (kind != "" && kind != "1" && kind != "2" && kind != "3") {
                *error = "unknown hunk kind in diff3's line \"" + line + "\"";
                return false;
            }
            hunks->emplace_back();
            hunks->back().kind = kind.empty() ? 0 : kind[0];
            // Text must follow a header of its own hunk. The reset also drops a pointer into the
            // vector's elements, which emplace_back may just have moved.
            current = nullptr;
            continue;
        }
        int side = 0;
        LineRange range;
        // A header before the first hunk has nowhere to go and falls through to the error below.
        if (!hunks->empty() && ParseSideHeader(line, &side, &range)) {
            current = &hunks->back().sides[side];
            if (current->seen) {
                *error = "file " + line.substr(0, 1) + " twice in one diff3 hunk";
                return false;
            }
            current->seen = true;
            current->range = range;
            continue;
        }
        if (current != nullptr && line.compare(0, 2, "  ") == 0) {
            current->printed = true;
            // Drops the two-space indent and puts back the line feed the split removed, so the
            // text can be compared with the file's lines.
            current->text += line.substr(2) + "\n";
            continue;
        }
        // "\ No newline at end of file": the line before it has no LF.
        if (current != nullptr && !line.empty() && line[0] == '\\' && !current->text.empty() &&
            current->text.back() == '\n') {
            current->text.pop_back();
            continue;
        }
        *error = "unexpected line from diff3: \"" + line + "\"";
        return false;
    }
    // Diff3Pieces uses all three ranges without looking at seen, so a hunk that lacks one has to
    // be refused here.
    for (const Hunk& hunk : *hunks) {
        for (const HunkSide& side : hunk.sides) {
            if (!side.seen) {
                *error = "a diff3 hunk without all three files";
                return false;
            }
        }
    }
    return true;
}

// The range must end within lines; Diff3Pieces checks this for the ranges of hunks before it
// calls.
std::string Join(const std::vector<std::string>& lines, const LineRange& range) {
    std::string text;
    for (size_t i = range.from; i < range.to; ++i) {
        text += lines[i];
    }
    return text;
}

// Indexed like the sides of a hunk, for error messages.
const char* const kSideNames[3] = {"yours", "base", "theirs"};

}  // namespace

// Returns false with *error set when diff3 fails, when a file cannot be read, or when output and
// files disagree; *pieces may then hold the pieces made so far. The files are read after diff3 has
// run, so they must not change in between.
bool Diff3Pieces(const std::string& yours, const std::string& base, const std::string& theirs,
                 std::vector<MergePiece>* pieces, std::string* error) {
    pieces->clear();
    ProcessOptions options;
    // The "No newline" marker is translated in other locales.
    options.env = {"LC_ALL=C"};
    // The order yours, base, theirs fixes the numbers 1 to 3 in the output. "--" keeps a path that
    // starts with '-' from being read as an option.
    const ProcessResult r = runProcess({"diff3", "--", yours, base, theirs}, options);
    if (!r.started) {
        *error = "diff3 did not start: " + r.error;
        return false;
    }
    // Status 1 is diff3's report of conflicts, not a failure; higher ones mean trouble.
    if (r.signaled || (r.exitCode != 0 && r.exitCode != 1)) {
        *error = "diff3 failed with status " + std::to_string(r.exitCode) + ": " + r.err;
        return false;
    }
    std::vector<Hunk> hunks;
    if (!ParseHunks(r.out, &hunks, error)) {
        return false;
    }

    const std::string* paths[3] = {&yours, &base, &theirs};
    std::vector<std::string> lines[3];
    for (int i = 0; i < 3; ++i) {
        std::string content;
        if (!ReadWhole(*paths[i], &content)) {
            *error = "cannot read " + *paths[i];
            return false;
        }
        lines[i] = SplitLines(content);
    }

    // Where each file's next unclaimed line is.
    size_t next[3] = {0, 0, 0};
    // The lines of all three files up to ends, which must be alike.
    auto common = [&](const size_t ends[3]) {
        LineRange ranges[3];
        for (int i = 0; i < 3; ++i) {
            ranges[i] = {next[i], ends[i]};
        }
        const std::string text = Join(lines[kBase], ranges[kBase]);
        if (Join(lines[kYours], ranges[kYours]) != text ||
            Join(lines[kTheirs], ranges[kTheirs]) != text) {
            *error = "diff3 left out lines that differ between the files";
            return false;
        }
        // Nothing is added when two hunks touch or a hunk starts at the first line.
        if (!text.empty()) {
            pieces->push_back({kMergeBase | kMergeTheirs | kMergeYours | kMergeResult, text});
        }
        for (int i = 0; i < 3; ++i) {
            next[i] = ends[i];
        }
        return true;
    };

    // With yours a, X, c and both others a, b, c, diff3 reports one hunk of kind '1' with the
    // range {1, 2} on each side. The pieces are then "a" for all, "b" for base and theirs, "X" for
    // yours and the result, and, from the last call of common, "c" for all.
    for (const Hunk& hunk : hunks) {
        size_t starts[3];
        std::string texts[3];
        for (int i = 0; i < 3; ++i) {
            const HunkSide& side = hunk.sides[i];
            // Hunks must come in file order without overlap, or lines would be used twice. This
            // also keeps Join within the file.
            if (side.range.from < next[i] || side.range.to > lines[i].size()) {
                *error = std::string("a diff3 hunk outside the lines of ") + kSideNames[i];
                return false;
            }
            starts[i] = side.range.from;
            texts[i] = Join(lines[i], side.range);
            if (side.printed && side.text != texts[i]) {
                *error = std::string("diff3 printed other lines than ") + kSideNames[i] + " has";
                return false;
            }
            // In the other kinds a side may be left out because it equals another one. In a
            // conflict there is no such twin, so only a side without lines may go unprinted.
            if (!side.printed && !texts[i].empty() && hunk.kind == 0) {
                *error =
                    std::string("diff3 left out the lines of ") + kSideNames[i] + " in a conflict";
                return false;
            }
        }
        // The shared lines before the hunk must be added first, as the order of the pieces is the
        // order of the text.
        if (!common(starts)) {
            return false;
        }
        // Each case adds every input exactly once, and also adds a piece when its text is empty,
        // as for an insertion, where the base text is "".
        switch (hunk.kind) {
            case '1':
                // The piece below takes base's text for theirs as well, which holds only if they
                // are equal.
                if (texts[kBase] != texts[kTheirs]) {
                    *error = "a diff3 hunk of yours only where theirs differs from base";
                    return false;
                }
                pieces->push_back({kMergeBase | kMergeTheirs, texts[kBase]});
                pieces->push_back({kMergeYours | kMergeResult, texts[kYours]});
                break;
            case '3':
                if (texts[kBase] != texts[kYours]) {
                    *error = "a diff3 hunk of theirs only where yours differs from base";
                    return false;
                }
                pieces->push_back({kMergeBase | kMergeYours, texts[kBase]});
                pieces->push_back({kMergeTheirs | kMergeResult, texts[kTheirs]});
                break;
            case '2':
                if (texts[kYours] != texts[kTheirs]) {
                    *error = "a diff3 hunk of a change made alike where yours and theirs differ";
                    return false;
                }
                // Both sides made the same change, so a single piece stands for yours, theirs and
                // the result, and there is no conflict.
                pieces->push_back({kMergeBase, texts[kBase]});
                pieces->push_back({kMergeYours | kMergeTheirs | kMergeResult, texts[kYours]});
                break;
            default:
                // Both changed texts carry the result flag, so the result holds theirs followed by
                // yours, each marked as part of a conflict.
                pieces->push_back({kMergeBase | kMergeConflict, texts[kBase]});
                pieces->push_back({kMergeTheirs | kMergeResult | kMergeConflict, texts[kTheirs]});
                pieces->push_back({kMergeYours | kMergeResult | kMergeConflict, texts[kYours]});
                break;
        }
        for (int i = 0; i < 3; ++i) {
            next[i] = hunk.sides[i].range.to;
        }
    }
    // The lines after the last hunk, or the whole files when there were no hunks, must be alike as
    // well.
    const size_t ends[3] = {lines[0].size(), lines[1].size(), lines[2].size()};
    return common(ends);
}

// Returns diff3's own merge, in which -E brackets overlapping changes with marker lines. Conflicts
// still count as success, and a run that fails gives an empty string, the same as a merge without
// any text.
std::string Diff3Merged(const std::string& yours, const std::string& base,
                        const std::string& theirs) {
    ProcessOptions options;
    options.env = {"LC_ALL=C"};
    const ProcessResult r = runProcess({"diff3", "-m", "-E", "--", yours, base, theirs}, options);
    if (!r.started || r.signaled || (r.exitCode != 0 && r.exitCode != 1)) {
        return {};
    }
    return r.out;
}

}  // namespace q7vc::standin
