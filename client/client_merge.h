#pragma once
// A merge the server streams to the client under a handle: it opens one
// ("client-OpenMerge2"/"client-OpenMerge3"), sends its pieces one by one,
// and closes it, when the client settles the result (automatically or by
// asking the user), puts the chosen file in place of the workspace file
// and answers how the file was resolved.
//
// ClientMerge is what every kind offers: ClientMerge3 (three-way with a
// common base), ClientMerge32 (three-way without one) and ClientMerge2
// (whole files, two-way). The virtual operations keep a fixed order. The
// temporary files an object makes are removed with it (and on Ctrl-C),
// except the one Select moved onto the workspace file. Nothing here ever
// replaces the workspace file except Select, and Select only by one
// rename(2) of a complete file.

#include <memory>
#include <string>

#include "charset/charset_cvt.h"
#include "client/client_handle_table.h"

class ClientUser;
class ErrorInfo;
class FileSys;
class StrBuf;
class StrPtr;

// The outcome of every resolving operation.
enum MergeStatus {
    MergeQuit = 0,    // the dialogue ended (prompt error or end of input)
    MergeSkip = 1,    // leave the file unresolved
    MergeMerged = 2,  // the merged result as delivered
    MergeEdit = 3,    // the merged result after editing
    MergeTheirs = 4,
    MergeYours = 5,
};

// How an automatic resolve decides; ResolveForce also gives the default
// answer shown at the interactive prompt.
enum ResolveMode {
    ResolveAuto = 0,
    ResolveSafe = 1,
    ResolveForce = 2,
};

// The bits of a streamed piece: which versions it belongs to.
enum MergeChunkBits {
    ChunkBase = 0x01,
    ChunkTheirs = 0x02,
    ChunkYours = 0x04,
    ChunkResult = 0x08,
    ChunkConflict = 0x10,
};

class ClientMerge : public ClientHandle {
public:
    // user makes the file objects and is asked at the prompts (may be null:
    // default file classes, no messages, no dialogue).
    explicit ClientMerge(ClientUser* user) : ClientHandle(Kind::Merge), user_(user) {}
    ~ClientMerge() override;

    virtual MergeStatus AutoResolve(ResolveMode mode) = 0;
    // The interactive dialogue.
    virtual MergeStatus Resolve(ErrorInfo* e) = 0;
    // What the result file now represents.
    virtual MergeStatus DetectResolve() = 0;
    // 1 when the result holds no conflict markers.
    virtual int IsAcceptable() = 0;

    virtual FileSys* GetBaseFile() = 0;
    virtual FileSys* GetYourFile() = 0;
    virtual FileSys* GetTheirFile() = 0;
    virtual FileSys* GetResultFile() = 0;

    virtual int GetYourChunks() = 0;
    virtual int GetTheirChunks() = 0;
    virtual int GetBothChunks() = 0;
    virtual int GetConflictChunks() = 0;

    // 32 upper-case hexadecimal digits, or null.
    virtual const StrPtr* GetMergeDigest() { return nullptr; }
    virtual const StrPtr* GetYourDigest() { return nullptr; }
    virtual const StrPtr* GetTheirDigest() { return nullptr; }

    // The names in the marker lines (each may be null).
    virtual void SetNames(const StrPtr*, const StrPtr*, const StrPtr*) {}
    virtual void SetBaseDigest(const StrPtr&) {}
    virtual void SetShowAll() {}
    virtual void SetDiffFlags(const StrPtr&) {}

    // Names the workspace file path and creates the temporary files beside
    // it. converter (may be null) turns UTF-8 into the files' character
    // set, which is charset (0: none); the object keeps it.
    virtual void Open(const StrPtr& path, ErrorInfo* e, std::unique_ptr<CharSetCvt> converter,
                      int charset) = 0;
    // One piece; bits is its decimal bit text (null: 0).
    virtual void Write(const StrPtr& text, const StrPtr* bits, ErrorInfo* e) = 0;
    virtual void Close(ErrorInfo* e) = 0;
    // Puts the file status chose in place of the workspace file.
    virtual void Select(MergeStatus status, ErrorInfo* e) = 0;

    // ApplyPerms; 0.
    virtual int SetPerms(const StrPtr& perms, ErrorInfo* e);
    // The workspace file writable for "rw", else read-only; a file whose
    // mode cannot be changed is replaced by a copy with the mode.
    virtual void ApplyPerms(const StrPtr& perms, ErrorInfo* e);
    // Their file's modification time (seconds, decimal), set when it is
    // closed.
    virtual void SetTheirTime(const StrPtr& time);

protected:
    // A file object of type for path (the user's class when there is a
    // user), never following a final link, with the content character set.
    std::unique_ptr<FileSys> MakeFile(int type, const StrPtr& path, int charset);
    // A temporary beside path for type, removed with its object.
    std::unique_ptr<FileSys> MakeTemp(int type, const StrPtr& path, int charset);
    // Edits a file the object owns: a temporary stays the object's (the
    // user's edit never takes it over), and your file is simply edited.
    void EditOwnedFile(FileSys* file, ErrorInfo* e);
    // An informational message to the user.
    void Tell(ErrorInfo& message);
    // Asks until the answer begins with y/Y (true) or n/N (false); a prompt
    // error is a no.
    bool Confirm(ErrorInfo& question);
    // One answer: true with answer filled, false (e set) on a prompt error.
    bool Ask(ErrorInfo& question, StrBuf* answer, ErrorInfo* e);
    // An action's error, shown and cleared.
    void ShowAndClear(ErrorInfo* e);

    ClientUser* user_;
    int theirTime_ = 0;  // for their file, made by Open
};

// The first one or two bytes of an answer, as the prompts match them
// ("aex" counts as "ae").
std::string MergeAnswerKey(const StrPtr& answer);
