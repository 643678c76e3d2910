/*
 * Stands in for the person and the programs of an interactive merge: the overrides append a line
 * to events, and the edit and merge ones then call their hook, if set. The free functions feed a
 * merge from prepared pieces and read or replace files around it.
 */
#include "client/testing/merge_test_user.h"

#include <algorithm>
#include <cstdio>

#include "charset/charset_cvt.h"
#include "client/client_merge.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/process_runner.h"

namespace q7vc::testing {

// The null test comes first, so that a missing file is not matched with a part the merge lacks.
// Without a merge, or for a file outside it, the name is used.
std::string MergeTestUser::PartOf(FileSys* file) const {
    if (!file) {
        return "none";
    }
    if (merge) {
        if (file == merge->GetBaseFile()) {
            return "base";
        }
        if (file == merge->GetTheirFile()) {
            return "theirs";
        }
        if (file == merge->GetYourFile()) {
            return "yours";
        }
        if (file == merge->GetResultFile()) {
            return "result";
        }
    }
    return file->Name()->Chars();
}

void MergeTestUser::WriteHelp(const char* const* lines) {
    // The list ends at a null pointer; a null list writes nothing.
    for (; lines && *lines; ++lines) {
        events.push_back(std::string("help ") + *lines);
    }
}

void MergeTestUser::EditFile(FileSys* file, ErrorInfo*) {
    // Recorded before the hook runs, so events the hook causes come after it.
    events.push_back("edit " + PartOf(file));
    if (onEdit) {
        onEdit(file);
    }
}

void MergeTestUser::RunDiff(FileSys* first, FileSys* second, FileSys*, bool page,
                            const StrPtr& flags, ErrorInfo*) {
    // Empty flags leave two blanks in a row, as in "diff theirs result  paged"; the output file is
    // not recorded.
    events.push_back("diff " + PartOf(first) + " " + PartOf(second) + " " +
                     std::string(flags.Chars(), static_cast<size_t>(flags.Len())) + " " +
                     (page ? "paged" : "unpaged"));
}

void MergeTestUser::RunMerge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result,
                             ErrorInfo*) {
    events.push_back("merge " + PartOf(base) + " " + PartOf(theirs) + " " + PartOf(yours) + " " +
                     PartOf(result));
    if (onMerge) {
        onMerge(base, theirs, yours, result);
    }
}

std::string StreamPieces(ClientMerge* merge, const std::string& path, const MergePieces& pieces,
                         std::unique_ptr<CharSetCvt> converter, int charset) {
    ErrorInfo e;
    merge->Open(StrLiteral(path.c_str()), &e, std::move(converter), charset);
    for (const auto& piece : pieces) {
        // The first error ends the writing and also skips Close, so the text returned is that of
        // the step that failed.
        if (e.Failed()) {
            break;
        }
        // The bits go to Write as decimal text. The string has a name so that it outlives the
        // call.
        const std::string bits = std::to_string(piece.first);
        const StrLiteral bitsText(bits.c_str());
        merge->Write(StrPtr(piece.second.data(), static_cast<int32_t>(piece.second.size())),
                     &bitsText, &e);
    }
    if (!e.Failed()) {
        merge->Close(&e);
    }
    return Formatted(e);
}

std::string Formatted(const ErrorInfo& e) {
    StrBuf text;
    e.Format(text, 0);
    return text.Chars();
}

std::string Md5SumOf(const std::string& path) {
    const q7vc::testsupport::ProcessResult result = q7vc::testsupport::runProcess({"md5sum", path});
    // md5sum prints the digest, a blank and the file name; the cut is at the first blank. Without
    // a blank, find gives npos and the whole output is kept.
    std::string digest = result.out.substr(0, result.out.find(' '));
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    return digest;
}

std::string SystemPathOf(FileSys* file) {
    std::string path = file->Name()->Chars();
    // A name "a\b.txt" becomes "a/b.txt".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void RewriteFile(FileSys* file, const std::string& content) {
    // "wb" drops the old content and writes line ends as given.
    FILE* out = std::fopen(SystemPathOf(file).c_str(), "wb");
    if (out) {
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
    }
}

}  // namespace q7vc::testing
