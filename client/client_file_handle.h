#pragma once
// A file the server sends to the client under a handle, between
// "client-Open..." and "client-Close...": a workspace file (written to a
// temporary file beside it and renamed over it once complete and checked),
// a diff target (a temporary file diffed against the workspace file), or a
// match target (a temporary file compared with candidate files, the best of
// which is kept for "client-AckMatch").
//
// Once an error is recorded the object takes no more data and its close
// puts nothing in place; it stays in the table so that an acknowledgement
// of its handle is declined. An object left open when its command ends is
// discarded with its temporary file.

#include <cstdint>
#include <memory>
#include <string>

#include "client/client_handle_table.h"
#include "files/file_write_digest.h"
#include "support/dicts/str_buf_dict.h"
#include "support/strings/str_buf.h"

class CharSetCvt;
class ClientPathRule;
class ClientUser;
class ErrorInfo;
class FileSys;
class StrDict;

// A permission code as a server sends it: "ro", "rw" or a decimal code.
int ClientFilePermissionCode(const StrPtr& perms);
// Digests compare without letter case: a server may write either.
bool ClientSameDigest(const StrPtr& a, const StrPtr& b);

class ClientFile : public ClientHandle {
public:
    enum class Role { File, Diff, Match };

    explicit ClientFile(Role role) : ClientHandle(Kind::File), role_(role) {}
    ~ClientFile() override;

    Role GetRole() const { return role_; }

    // Opens the file for writing from the variables of the open call
    // (path already read through the file-name dictionary).
    void Open(ClientPathRule& rule, StrDict* received, const StrPtr& path, ErrorInfo* e);
    // Keeps the candidates of a match ("toFile<i>" through the file-name
    // dictionary, "index<i>").
    void AddCandidates(StrDict* fileNames, StrDict* received);
    // Appends data; nothing after an error.
    void Write(const StrPtr& data, ErrorInfo* e);
    // Finishes the file: checks the digest, then puts a workspace file in
    // place, runs the user's diff, or finds the best match. rule checks the
    // match candidates. True when the object is done with (to be removed).
    bool Close(ClientPathRule& rule, ClientUser* user, ErrorInfo* e);

    // The match found by Close; false when none.
    bool Matched() const { return matched_; }
    // Sets "toFile" (through the file-name dictionary), "index", "lower"
    // and "upper" of the match in out.
    void SetMatch(StrDict* fileNames, StrDict* out) const;

    // The modification time of the file put in place; 0 when none.
    int64_t SyncTime() const { return syncTime_; }

    void Finish() override { Discard(); }

private:
    // Closes the written file and removes it.
    void Discard();
    void FindMatch(ClientPathRule& rule);

    Role role_;
    StrBuf path_;
    // Declared before the files: they are destroyed first.
    std::unique_ptr<CharSetCvt> writeTranslator_;
    std::unique_ptr<CharSetCvt> readTranslator_;
    std::unique_ptr<FileSys> written_;
    std::unique_ptr<FileSys> local_;
    FileWriteDigest digest_;
    StrBuf serverDigest_;
    bool checkDigest_ = false;
    StrBuf diffFlags_;
    // The match candidates ("toFile<i>", "index<i>") of the open call.
    StrBufDict candidates_;
    bool matched_ = false;
    StrBuf matchFile_;
    StrBuf matchIndex_;
    int64_t lower_ = 0;
    int64_t upper_ = 0;
    int64_t syncTime_ = 0;
};
