#pragma once
// The best match among candidate files for a received file: the candidate
// sharing the most units with it. Each candidate is read as a file of the
// received file's type and character sets; a candidate the path check
// refuses, or one that cannot be read, is skipped. The earliest candidate
// wins a tie.

#include <cstdint>
#include <functional>
#include <vector>

#include "diff/diff_flags.h"
#include "support/strings/str_buf.h"

class FileSys;

struct BestMatch {
    int index = -1;     // position of the best candidate in the list
    int64_t lower = 0;  // its common-unit total
    int64_t upper = 0;  // the largest end of a common run in the received file, plus 1
};

// Whether a local path may be read.
using PathCheck = std::function<bool(const StrPtr& path)>;

// received must be closed (all its bytes written). Returns false and leaves
// *result untouched when no candidate has a unit in common with it.
bool FindBestMatch(FileSys* received, const std::vector<StrBuf>& candidates, const DiffFlags& flags,
                   const PathCheck& allowed, BestMatch* result);
