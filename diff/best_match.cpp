// FindBestMatch: scoring candidates by their common units.

#include "diff/best_match.h"

#include <memory>

#include "diff/common_run.h"
#include "diff/diff_analysis.h"
#include "diff/diff_sequence.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"

bool FindBestMatch(FileSys* received, const std::vector<StrBuf>& candidates, const DiffFlags& flags,
                   const PathCheck& allowed, BestMatch* result) {
    // The received file is read once and compared with each candidate.
    ErrorInfo e;
    // An error here ends the whole search, while each candidate below has its own error object and
    // is merely skipped.
    DiffSequence mine(received, flags.reader, &e);
    if (e.Failed()) {
        return false;
    }
    BestMatch best;
    int64_t largestEnd = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // An empty function means that there is no check, and every candidate may be read.
        if (allowed && !allowed(candidates[i])) {
            continue;
        }
        std::unique_ptr<FileSys> file(FileSys::Create(received->GetType()));
        if (!file) {
            continue;
        }
        file->SetCharSetPriv(received->GetCharSetPriv());
        file->SetContentCharSetPriv(received->GetContentCharSetPriv());
        ErrorInfo candidateError;
        file->Set(candidates[i], &candidateError);
        if (candidateError.Failed()) {
            continue;
        }
        DiffSequence theirs(file.get(), flags.reader, &candidateError, &mine);
        if (candidateError.Failed()) {
            continue;
        }
        DiffAnalysis analysis(mine, theirs, &candidateError);
        if (candidateError.Failed()) {
            continue;
        }
        // The runs include the closing one at the ends of both files, even if it is empty. So one
        // compared candidate already brings largestEnd to the received file's unit count: 5 lines
        // give an upper of 6.
        for (const CommonRun& run : analysis.Runs()) {
            if (run.e1 > largestEnd) {
                largestEnd = run.e1;
            }
        }
        const int64_t score = analysis.CommonUnits();
        // Strictly greater than a start of 0: an equal score keeps the earlier candidate, and one
        // without common units is never chosen.
        if (score > best.lower) {
            best.index = static_cast<int>(i);
            best.lower = score;
        }
    }
    if (best.lower == 0) {
        return false;
    }
    best.upper = largestEnd + 1;
    *result = best;
    return true;
}
