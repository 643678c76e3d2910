#pragma once
// A user for merge tests: RecordingUser's prompts (answers from a queue,
// none left is end of input) and messages, plus what a resolve runs, as
// events naming the merge's files by their part:
//   "help <line>"                          each help line
//   "edit <part>"                          EditFile
//   "diff <part> <part> <flags> <paged>"   RunDiff
//   "merge <part> <part> <part> <part>"    RunMerge
// A part is "base", "theirs", "yours", "result" or the file's name.
// onEdit and onMerge, when set, change the files as a person or program
// would; otherwise the calls change nothing.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/testing/standin_connection.h"

class CharSetCvt;
class ClientMerge;

namespace q7vc::testing {

class MergeTestUser : public RecordingUser {
public:
    // The merge whose files the events name (may change between calls).
    ClientMerge* merge = nullptr;
    std::function<void(FileSys* file)> onEdit;
    std::function<void(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result)> onMerge;

    void WriteHelp(const char* const* lines) override;
    void EditFile(FileSys* file, ErrorInfo* e) override;
    void RunDiff(FileSys* first, FileSys* second, FileSys* output, bool page, const StrPtr& flags,
                 ErrorInfo* e) override;
    using ClientUser::RunDiff;
    void RunMerge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result,
                  ErrorInfo* e) override;

    // The file's part in the merge.
    std::string PartOf(FileSys* file) const;
};

// Pieces as a server streams them: bits and text.
using MergePieces = std::vector<std::pair<int, std::string>>;

// Opens merge on path, writes the pieces and closes it; the first error as
// Format writes it ("" when none).
std::string StreamPieces(ClientMerge* merge, const std::string& path, const MergePieces& pieces,
                         std::unique_ptr<CharSetCvt> converter = nullptr, int charset = 0);
// An error as Format writes it.
std::string Formatted(const ErrorInfo& e);
// md5sum of a file, upper-case.
std::string Md5SumOf(const std::string& path);

// The file's name as the system knows it ("/" between components).
std::string SystemPathOf(FileSys* file);
// Replaces the file's content (through its path, untranslated).
void RewriteFile(FileSys* file, const std::string& content);

}  // namespace q7vc::testing
