/*
 * Supplies what the merge kinds share: creating file objects, talking to the user, and setting
 * permissions and times. It reaches their files through the virtual getters, so permissions and
 * times apply to whichever file exists at that moment and are passed over when the getter gives
 * null. Questions go through Ask, which needs a user, while messages and file creation also work
 * without one.
 */
#include "client/client_merge.h"

#include "charset/charset_cvt.h"
#include "client/client_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

ClientMerge::~ClientMerge() = default;

int ClientMerge::SetPerms(const StrPtr& perms, ErrorInfo* e) {
    ApplyPerms(perms, e);
    return 0;
}

// The time is kept as well as applied: before Open it waits in theirTime_ for the file to be made,
// afterwards it goes straight to the existing file.
void ClientMerge::SetTheirTime(const StrPtr& time) {
    theirTime_ = time.ToInt();
    if (FileSys* theirs = GetTheirFile()) {
        theirs->SetModTime(theirTime_);
    }
}

std::unique_ptr<FileSys> ClientMerge::MakeFile(int type, const StrPtr& path, int charset) {
    std::unique_ptr<FileSys> file(user_ ? user_->CreateLocalFile(type) : FileSys::Create(type));
    if (!file) {
        return nullptr;
    }
    file->Set(path);
    file->SetNoFollow(true);
    if (charset != 0) {
        file->SetContentCharSetPriv(charset);
    }
    return file;
}

std::unique_ptr<FileSys> ClientMerge::MakeTemp(int type, const StrPtr& path, int charset) {
    std::unique_ptr<FileSys> file = MakeFile(type, path, charset);
    if (file) {
        file->MakeLocalTemp(path);
        file->SetDeleteOnClose();
    }
    return file;
}

void ClientMerge::EditOwnedFile(FileSys* file, ErrorInfo* e) {
    // The user keeps (and later deletes) only files that lose their mark
    // while edited; ours keep theirs for as long as this object needs them.
    const bool temporary = file->IsDeleteOnClose();
    file->ClearDeleteOnClose();
    user_->EditFile(file, e);
    if (temporary) {
        file->SetDeleteOnClose();
    }
}

void ClientMerge::Tell(ErrorInfo& message) {
    if (user_) {
        user_->Message(&message);
    }
}

bool ClientMerge::Ask(ErrorInfo& question, StrBuf* answer, ErrorInfo* e) {
    user_->Prompt(question, answer, false, e);
    return !e->Failed();
}

bool ClientMerge::Confirm(ErrorInfo& question) {
    for (;;) {
        ErrorInfo e;
        StrBuf answer;
        if (!Ask(question, &answer, &e)) {
            return false;
        }
        // An empty answer becomes '\0', which matches neither letter, so the question is asked
        // again.
        const char first = answer.Len() > 0 ? answer.Chars()[0] : '\0';
        if (first == 'y' || first == 'Y') {
            return true;
        }
        if (first == 'n' || first == 'N') {
            return false;
        }
    }
}

// Tests for any content, not just failure, so a plain message is shown too.
void ClientMerge::ShowAndClear(ErrorInfo* e) {
    if (!e->IsEmpty()) {
        Tell(*e);
    }
    e->MakeEmpty();
}

void ClientMerge::ApplyPerms(const StrPtr& perms, ErrorInfo* e) {
    if (FileSys* yours = GetYourFile()) {
        const bool writable = std::string(perms.Chars(), static_cast<size_t>(perms.Len())) == "rw";
        yours->ForceChmod(writable ? 1 : 0, e);
    }
}

// Shorter answers stay whole: "s" gives "s", but "skip" gives "sk", a different key.
std::string MergeAnswerKey(const StrPtr& answer) {
    return std::string(answer.Chars(), static_cast<size_t>(answer.Len() < 2 ? answer.Len() : 2));
}
