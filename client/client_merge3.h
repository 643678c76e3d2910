#pragma once
// A three-way merge with a common base. The pieces fill three temporary
// files beside the workspace file (base, theirs and the result, which gets
// marker lines around conflicts), and MD5 digests of your, their and the
// merged text as the server sent them (UTF-8). Your file itself is only
// read until Select replaces it.
//
// Counting: each change of bits from one piece to the next starts a new
// piece, the first piece included: 10 theirs, 12 yours, 14 both, 17
// conflicting. Marker lines go before a conflict's sides, before the
// common text after a conflict (and at the end when the last piece was
// part of one), and before every change after the first piece in show-all
// mode.

#include <memory>

#include "client/client_merge.h"
#include "files/file_write_digest.h"
#include "support/strings/str_buf.h"

class ClientMerge3 : public ClientMerge {
public:
    explicit ClientMerge3(ClientUser* user, int yourType, int resultType, int theirType,
                          int baseType);
    ~ClientMerge3() override;

    MergeStatus AutoResolve(ResolveMode mode) override;
    MergeStatus Resolve(ErrorInfo* e) override;
    MergeStatus DetectResolve() override;
    int IsAcceptable() override;

    FileSys* GetBaseFile() override { return base_.get(); }
    FileSys* GetYourFile() override { return yours_.get(); }
    FileSys* GetTheirFile() override { return theirs_.get(); }
    FileSys* GetResultFile() override { return result_.get(); }

    int GetYourChunks() override { return yourChunks_; }
    int GetTheirChunks() override { return theirChunks_; }
    int GetBothChunks() override { return bothChunks_; }
    int GetConflictChunks() override { return conflictChunks_; }

    const StrPtr* GetMergeDigest() override;
    const StrPtr* GetYourDigest() override { return &yourDigest_; }
    const StrPtr* GetTheirDigest() override { return &theirDigest_; }

    void SetNames(const StrPtr* base, const StrPtr* their, const StrPtr* your) override;
    void SetShowAll() override { showAll_ = true; }
    // Kept to the option letters and digits the diffs understand: a
    // server's text never becomes another option of an external program.
    void SetDiffFlags(const StrPtr& flags) override;

    void Open(const StrPtr& path, ErrorInfo* e, std::unique_ptr<CharSetCvt> converter,
              int charset) override;
    void Write(const StrPtr& text, const StrPtr* bits, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;
    void Select(MergeStatus status, ErrorInfo* e) override;

    // Marker lines written into the result file so far.
    int MarkerCount() const { return markers_; }
    const StrBuf& DiffFlags() const { return diffFlags_; }
    bool HasShowAll() const { return showAll_; }

protected:
    // Whether the result file still holds one of the marker lines.
    bool HasMarkers();
    // The answer shown as the default for a suggested status.
    const char* DefaultAnswer(MergeStatus suggested) const;

private:
    void WriteMarker(const StrBuf& marker, ErrorInfo* e);
    void CountAndMark(int bits, ErrorInfo* e);
    // Runs read with the result file reading through the inverse of its
    // converter (so that it yields UTF-8), then puts the writer back.
    template <typename Read>
    void ReadResult(Read read);
    // Moves the temporary file onto your file; it becomes your file.
    void MoveOntoYours(std::unique_ptr<FileSys>* file, ErrorInfo* e);

    int yourType_;
    int resultType_;
    int theirType_;
    int baseType_;

    std::unique_ptr<FileSys> yours_;
    std::unique_ptr<FileSys> base_;
    std::unique_ptr<FileSys> theirs_;
    std::unique_ptr<FileSys> result_;

    StrBuf baseMarker_;
    StrBuf theirMarker_;
    StrBuf yourMarker_;
    StrBuf bothMarker_;
    StrBuf endMarker_;

    FileWriteDigest yourSum_;
    FileWriteDigest theirSum_;
    FileWriteDigest mergedSum_;
    StrBuf yourDigest_;
    StrBuf theirDigest_;
    StrBuf mergedDigest_;

    int yourChunks_ = 0;
    int theirChunks_ = 0;
    int conflictChunks_ = 0;
    int bothChunks_ = 0;
    int previousBits_ = 0;
    int markers_ = 0;
    bool showAll_ = false;
    bool needsNewline_ = false;
    StrBuf diffFlags_;

    std::unique_ptr<CharSetCvt> baseCvt_;
    std::unique_ptr<CharSetCvt> theirCvt_;
    std::unique_ptr<CharSetCvt> resultCvt_;
};
