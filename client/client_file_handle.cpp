/*
 * Takes in one server file through Open, Write and Close, and ends it according to its role. Open
 * prepares two objects for the same path: local_ stands for the workspace file and written_ for
 * the temporary one that receives the data. A null written_ means there is nothing to write or
 * finish, and Write and Close test for it. Close checks the digest before the role decides on a
 * rename, a diff or a search among the candidates kept by AddCandidates.
 */
#include "client/client_file_handle.h"

#include <cctype>
#include <vector>

#include "charset/charset_cvt.h"
#include "client/client_path_rule.h"
#include "client/client_user.h"
#include "diff/best_match.h"
#include "diff/diff_flags.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"

bool ClientSameDigest(const StrPtr& a, const StrPtr& b) {
    if (a.Len() != b.Len()) {
        return false;
    }
    for (int32_t i = 0; i < a.Len(); ++i) {
        // The casts matter: tolower is undefined for a negative char.
        if (std::tolower(static_cast<unsigned char>(a.Chars()[i])) !=
            std::tolower(static_cast<unsigned char>(b.Chars()[i]))) {
            return false;
        }
    }
    return true;
}

// Gives 0 for "ro" and 1 for "rw"; other text is read as a number, so "1" means the same as "rw".
int ClientFilePermissionCode(const StrPtr& perms) {
    const std::string text(perms.Chars(), static_cast<size_t>(perms.Len()));
    if (text == "ro") {
        return 0;
    }
    if (text == "rw") {
        return 1;
    }
    return perms.ToInt();
}

ClientFile::~ClientFile() = default;

void ClientFile::Open(ClientPathRule& rule, StrDict* received, const StrPtr& path, ErrorInfo* e) {
    path_.AssignText(path);
    // Checked before a file object exists, so a refused path is never touched. This return and the
    // ones before written_ is made leave it null.
    if (!rule.Permits(path, e)) {
        return;
    }
    const StrPtr* typeText = received->GetVar("type");
    const FileType type = typeText ? typeText->ToInt() : FileTypeBinary;
    const StrPtr* charset = received->GetVar("charset");
    local_ = rule.MakeFile(path, type, charset, e);
    if (!local_) {
        return;
    }
    // Only an existing, writable file that is no symlink is protected; a read-only one may be
    // replaced. The test comes before the temporary file is made, so a refusal leaves nothing
    // behind.
    if (received->GetVar("noclobber")) {
        const int flags = local_->Stat();
        if ((flags & FileStatExists) && (flags & FileStatWritable) && !(flags & FileStatSymlink)) {
            e->SetMessage(MsgClient::CannotClobberWritable).AddArg(path);
            return;
        }
    }
    written_ = rule.MakeFile(path, type, charset, e);
    if (!written_) {
        return;
    }
    if (role_ == Role::File) {
        written_->MkDir(path, e);
        if (e->Failed()) {
            return;
        }
        written_->MakeLocalTemp(path);
        if (const StrPtr* perms = received->GetVar("perms")) {
            written_->SetPerms(ClientFilePermissionCode(*perms));
        }
        if (const StrPtr* time = received->GetVar("time")) {
            written_->SetModTime(time->ToInt());
        }
        if (const StrPtr* size = received->GetVar("fileSize")) {
            // A negative size would be no use as a hint and is passed on as 0.
            const int64_t hint = size->ToInt64();
            written_->SetSizeHint(hint > 0 ? hint : 0);
        }
    } else {
        written_->MakeGlobalTemp();
        if (const StrPtr* flags = received->GetVar("diffFlags")) {
            diffFlags_.AssignText(*flags);
        }
    }
    // Until the rename in Close, dropping this object must also remove its temporary file.
    written_->SetDeleteOnClose();
    writeTranslator_ = ClientPathRule::Translate(written_.get(), true);
    const StrPtr* digest = received->GetVar("digest");
    const StrPtr* digestType = received->GetVar("digestType");
    // Only MD5 is checked here, and a missing "digestType" counts as MD5. With another type
    // checkDigest_ stays false, and Close does not compare.
    if (digest && (!digestType || ClientSameDigest(*digestType, StrLiteral("md5")))) {
        serverDigest_.AssignText(*digest);
        checkDigest_ = true;
        // Attached before the file is opened, so the digest covers the data from the first byte.
        written_->SetWriteDigest(&digest_);
    }
    written_->Open(FileModeWrite, e);
}

void ClientFile::AddCandidates(StrDict* fileNames, StrDict* received) {
    // The numbers must run without a gap: with toFile0, toFile1 and toFile3, only the first two
    // are kept. They are copied because Close needs them in a later call.
    for (int i = 0;; ++i) {
        const StrPtr* file = fileNames->GetVar(StrLiteral("toFile"), i);
        if (!file) {
            break;
        }
        candidates_.SetVar("toFile", i, *file);
        if (const StrPtr* index = received->GetVar(StrLiteral("index"), i)) {
            candidates_.SetVar("index", i, *index);
        }
    }
}

void ClientFile::Write(const StrPtr& data, ErrorInfo* e) {
    if (ErrorRecorded() || !written_) {
        return;
    }
    written_->Write(data.Chars(), data.Len(), e);
}

bool ClientFile::Close(ClientPathRule& rule, ClientUser* user, ErrorInfo* e) {
    // The false result keeps a failed object in the table, where an acknowledgement can still find
    // its error.
    if (ErrorRecorded() || !written_) {
        Discard();
        return false;
    }
    // The file is closed before the digest is finished, so the comparison is made over the
    // complete data.
    written_->Close(e);
    if (!e->Failed() && checkDigest_) {
        StrBuf got;
        digest_.Final(&got);
        if (!ClientSameDigest(got, serverDigest_)) {
            e->SetMessage(MsgClient::DigestMismatch)
                .AddArg(path_)
                .AddArg(got)
                .AddArg(serverDigest_);
        }
    }
    if (e->Failed()) {
        Discard();
        return false;
    }
    if (role_ != Role::File) {
        // The received file is read from now on.
        writeTranslator_ = ClientPathRule::Translate(written_.get(), false);
    }
    switch (role_) {
        case Role::File:
            // The workspace file is replaced only here, after closing and the digest check both
            // succeeded.
            written_->Rename(local_.get(), e);
            if (e->Failed()) {
                Discard();
                return false;
            }
            // Read from the file now in place, and only after the rename; before that it would be
            // the time of the old file.
            syncTime_ = local_->StatModTime();
            written_.reset();
            return true;
        case Role::Diff:
            readTranslator_ = ClientPathRule::Translate(local_.get(), false);
            // Without a user, or with a workspace file that may not be read, no diff is shown, but
            // the object is done with all the same.
            if (user && ClientPathRule::MayRead(local_.get(), e)) {
                user->RunDiff(written_.get(), local_.get(), false, diffFlags_, e);
            }
            Discard();
            return true;
        case Role::Match:
            // The result must outlive this call for the acknowledgement, so false keeps the object
            // in the table while its temporary file goes.
            FindMatch(rule);
            Discard();
            return false;
    }
    return true;
}

void ClientFile::FindMatch(ClientPathRule& rule) {
    // Filled in candidate order, so best.index is both the position here and the number of the
    // "toFile" and "index" variables.
    std::vector<StrBuf> files;
    for (int i = 0;; ++i) {
        const StrPtr* file = candidates_.GetVar(StrLiteral("toFile"), i);
        if (!file) {
            break;
        }
        files.emplace_back();
        files.back().AssignText(*file);
    }
    // A candidate that is a symlink counts only when the received file is one too.
    const bool links = FileTypeBase(written_->GetType()) == FileTypeSymlink;
    const PathCheck allowed = [&rule, links](const StrPtr& path) {
        return rule.Allows(path) && (links || !FileOps::IsSymlink(path, FileNameCharset));
    };
    BestMatch best;
    if (!FindBestMatch(written_.get(), files, DiffFlags(diffFlags_.Chars()), allowed, &best)) {
        return;
    }
    matched_ = true;
    matchFile_.AssignText(files[static_cast<size_t>(best.index)]);
    // The server's own index is preferred. Without one the position serves: candidate 2 with no
    // "index2" gives "2".
    if (const StrPtr* index = candidates_.GetVar(StrLiteral("index"), best.index)) {
        matchIndex_.AssignText(*index);
    } else {
        matchIndex_.Reset();
        matchIndex_.AppendText(std::to_string(best.index).c_str());
    }
    lower_ = best.lower;
    upper_ = best.upper;
}

void ClientFile::SetMatch(StrDict* fileNames, StrDict* out) const {
    fileNames->SetVar("toFile", matchFile_);
    out->SetVar("index", matchIndex_);
    out->SetVar("lower", lower_);
    out->SetVar("upper", upper_);
}

void ClientFile::Discard() {
    // Destruction removes a file marked delete-on-close that this object
    // created.
    written_.reset();
}
