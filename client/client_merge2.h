#pragma once
// A two-way merge of whole files: their version arrives in pieces into a
// temporary file beside yours. With the base digest from the server
// (digest mode) the verdict comes from comparing the three digests;
// without it from comparing the two files, where a file that cannot be
// read counts as different.

#include <memory>

#include "client/client_merge.h"
#include "files/file_write_digest.h"
#include "support/strings/str_buf.h"

class ClientMerge2 : public ClientMerge {
public:
    ClientMerge2(ClientUser* user, int yourType, int theirType);
    ~ClientMerge2() override;

    MergeStatus AutoResolve(ResolveMode mode) override;
    MergeStatus Resolve(ErrorInfo* e) override;
    MergeStatus DetectResolve() override { return MergeSkip; }
    int IsAcceptable() override { return 1; }

    FileSys* GetBaseFile() override { return nullptr; }
    FileSys* GetYourFile() override { return yours_.get(); }
    FileSys* GetTheirFile() override { return theirs_.get(); }
    FileSys* GetResultFile() override { return nullptr; }

    int GetYourChunks() override { return yoursChanged_ ? 1 : 0; }
    int GetTheirChunks() override { return theirsChanged_ ? 1 : 0; }
    int GetBothChunks() override { return both_ ? 1 : 0; }
    int GetConflictChunks() override { return conflicting_ ? 1 : 0; }

    const StrPtr* GetYourDigest() override;
    const StrPtr* GetTheirDigest() override;

    void SetBaseDigest(const StrPtr& digest) override;

    void Open(const StrPtr& path, ErrorInfo* e, std::unique_ptr<CharSetCvt> converter,
              int charset) override;
    void Write(const StrPtr& text, const StrPtr* bits, ErrorInfo* e) override;
    void Close(ErrorInfo* e) override;
    void Select(MergeStatus status, ErrorInfo* e) override;

private:
    int yourType_;
    int theirType_;
    std::unique_ptr<FileSys> yours_;
    std::unique_ptr<FileSys> theirs_;
    FileWriteDigest theirSum_;
    StrBuf baseDigest_;
    StrBuf yourDigest_;
    StrBuf theirDigest_;
    bool yoursChanged_ = false;
    bool theirsChanged_ = false;
    bool conflicting_ = false;
    bool both_ = false;
    bool digestMode_ = false;
    std::unique_ptr<CharSetCvt> converter_;
};
