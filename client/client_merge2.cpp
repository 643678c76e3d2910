/*
 * Settles a merge of files that are taken whole, yours or theirs, without combining their text.
 * Open prepares a temporary for their version, Write fills it, Close turns the digests into the
 * change flags, and AutoResolve or Resolve then picks a status for Select to carry out. In digest
 * mode the flags decide; otherwise AutoResolve compares the files themselves. Once Select has
 * moved their file into place theirs_ is null, and the later operations test for that.
 */
#include "client/client_merge2.h"

#include <string>

#include "charset/charset_cvt.h"
#include "client/client_file_handle.h"
#include "client/client_merge_help.h"
#include "client/client_path_rule.h"
#include "client/client_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_client.h"

ClientMerge2::ClientMerge2(ClientUser* user, int yourType, int theirType)
    : ClientMerge(user), yourType_(yourType), theirType_(theirType) {}

// The files go before their converter.
ClientMerge2::~ClientMerge2() {
    // Members are destroyed in reverse order of declaration and converter_ is declared last, so
    // without these resets it would go first, while theirs_ still held a plain pointer to it.
    yours_.reset();
    theirs_.reset();
}

const StrPtr* ClientMerge2::GetYourDigest() {
    return yourDigest_.Len() > 0 ? &yourDigest_ : nullptr;
}

const StrPtr* ClientMerge2::GetTheirDigest() {
    return theirDigest_.Len() > 0 ? &theirDigest_ : nullptr;
}

// Has to come before Open, which computes your digest only in digest mode, and before the first
// Write, which feeds the sum of their text.
void ClientMerge2::SetBaseDigest(const StrPtr& digest) {
    baseDigest_.AssignText(digest);
    digestMode_ = true;
}

void ClientMerge2::Open(const StrPtr& path, ErrorInfo* e, std::unique_ptr<CharSetCvt> converter,
                        int charset) {
    yours_ = MakeFile(yourType_, path, charset);
    theirs_ = MakeTemp(theirType_, path, charset);
    if (!yours_ || !theirs_) {
        e->SetMessage(MsgAdHoc::FileTypeNotHandled);
        return;
    }
    if (digestMode_) {
        // Your file as it is on disk, untranslated; never what a link in
        // its place points to, as the digest goes back to the server.
        if (!ClientPathRule::MayRead(yours_.get(), e)) {
            return;
        }
        yours_->Md5Digest(&yourDigest_, e);
        if (e->Failed()) {
            return;
        }
    }
    theirs_->SetModTime(theirTime_);
    converter_ = std::move(converter);
    if (converter_) {
        theirs_->SetTranslator(converter_.get());
    }
    theirs_->Open(FileModeWrite, e);
}

void ClientMerge2::Write(const StrPtr& text, const StrPtr*, ErrorInfo* e) {
    if (!theirs_) {
        return;
    }
    theirs_->Write(text.Chars(), text.Len(), e);
    if (digestMode_) {
        // The sum takes the text as it arrived, before the file's translator changes it.
        theirSum_.Update(text.Chars(), text.Len());
    }
}

void ClientMerge2::Close(ErrorInfo* e) {
    if (!theirs_) {
        return;
    }
    theirs_->Close(e);
    if (!digestMode_) {
        return;
    }
    theirSum_.Final(&theirDigest_);
    // At most one of the four flags ends up set. With base A: yours A and theirs B sets
    // theirsChanged_, yours B and theirs A sets yoursChanged_, B and B sets both_, B and C sets
    // conflicting_. If all three are A, none is set.
    const bool yoursSame = ClientSameDigest(yourDigest_, baseDigest_);
    const bool theirsSame = ClientSameDigest(theirDigest_, baseDigest_);
    theirsChanged_ = yoursSame && !theirsSame;
    yoursChanged_ = !yoursSame && theirsSame;
    both_ = !yoursSame && !theirsSame && ClientSameDigest(yourDigest_, theirDigest_);
    conflicting_ = !yoursSame && !theirsSame && !both_;
}

MergeStatus ClientMerge2::AutoResolve(ResolveMode mode) {
    ErrorInfo message;
    if (digestMode_) {
        message.SetMessage(MsgClient::NonTextDiffChunks)
            .AddArg(int64_t{GetYourChunks()})
            .AddArg(int64_t{GetTheirChunks()})
            .AddArg(int64_t{GetBothChunks()})
            .AddArg(int64_t{GetConflictChunks()});
        Tell(message);
        if (conflicting_) {
            return MergeSkip;
        }
        // Theirs also covers the cases where both sides made the same change or nobody changed
        // anything; the contents are then equal.
        return yoursChanged_ ? MergeYours : MergeTheirs;
    }
    if (!yours_ || !theirs_) {
        return MergeSkip;
    }
    // An unreadable file is different: never "equal" and so replaced. A
    // link in your file's place is not read through, as for every file a
    // server names.
    ErrorInfo compareError;
    if (ClientPathRule::MayRead(yours_.get(), &compareError) &&
        !FileSys::Compare(yours_.get(), theirs_.get(), &compareError) && !compareError.Failed()) {
        // The change flags are set only in digest mode, so the counts for two equal files are
        // written out here: one chunk changed in both.
        message.SetMessage(MsgClient::NonTextDiffChunks)
            .AddArg(int64_t{0})
            .AddArg(int64_t{0})
            .AddArg(int64_t{1})
            .AddArg(int64_t{0});
        Tell(message);
        return MergeTheirs;
    }
    // The mode only chooses the message here; differing files are left to the user either way.
    message.SetMessage(mode == ResolveForce ? MsgClient::NonTextMerge
                                            : MsgClient::MustResolveManually);
    Tell(message);
    return MergeSkip;
}

MergeStatus ClientMerge2::Resolve(ErrorInfo* e) {
    if (!user_ || !theirs_) {
        return MergeQuit;
    }
    const MergeStatus automatic = AutoResolve(ResolveForce);
    // The automatic verdict serves only as the default answer. A skip shows none, so an empty
    // reply then gives an empty key, which ends in UnknownFlag and another prompt.
    const char* shown = automatic == MergeTheirs ? "at" : automatic == MergeYours ? "ay" : "";
    const bool editable = FileTypeIsText(yours_->GetType()) && FileTypeIsText(theirs_->GetType());
    for (;;) {
        ErrorInfo question;
        question
            .SetMessage(editable ? MsgClient::AcceptEditSkipPrompt : MsgClient::AcceptSkipPrompt)
            .AddArg(shown);
        StrBuf answer;
        if (!Ask(question, &answer, e)) {
            return MergeQuit;
        }
        // An empty answer takes the default shown, as at the three-way
        // prompt (with none shown it is unknown).
        const std::string key = answer.Len() == 0 ? std::string(shown) : MergeAnswerKey(answer);
        // Errors of a diff or an edit stay apart from e: they are shown and the dialogue goes on,
        // whereas a prompt error ends it with e set.
        ErrorInfo action;
        if (key == "?" || key == "h") {
            user_->PrintHelp(kTwoWayMergeHelp);
        } else if (key == "at") {
            return MergeTheirs;
        } else if (key == "ay") {
            return MergeYours;
        } else if (key == "s") {
            return MergeSkip;
        } else if (key == "d") {
            StrBuf noFlags;
            user_->RunDiff(theirs_.get(), yours_.get(), true, noFlags, &action);
        } else if (key == "et") {
            EditOwnedFile(theirs_.get(), &action);
        } else if (key == "ey") {
            EditOwnedFile(yours_.get(), &action);
        } else {
            action.SetMessage(MsgClient::UnknownFlag);
        }
        ShowAndClear(&action);
    }
}

void ClientMerge2::Select(MergeStatus status, ErrorInfo* e) {
    if (status != MergeTheirs || !theirs_ || !yours_) {
        return;
    }
    // The mode is changed while the file is still a temporary, so a failure here leaves the
    // workspace file untouched.
    theirs_->Chmod(1, e);
    if (e->Failed()) {
        return;
    }
    // A failed rename leaves your file as it was and is reported: the
    // server must not be told it holds theirs.
    theirs_->Rename(yours_.get(), e);
    if (e->Failed()) {
        return;
    }
    // The object must take over the workspace name while yours_ still exists to supply it, and
    // lose its delete mark, or the file just put in place would be removed with the object.
    theirs_->Set(*yours_->Name());
    theirs_->ClearDeleteOnClose();
    yours_ = std::move(theirs_);
}
