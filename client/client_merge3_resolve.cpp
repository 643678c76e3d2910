// ClientMerge3: the interactive three-way dialogue. The suggestion starts
// as the forced automatic answer and follows the result file after each
// edit or merge; the answer is matched on its first two bytes, an empty
// one takes the default shown.

#include <string>

#include "client/client_merge3.h"
#include "client/client_merge_help.h"
#include "client/client_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_buf.h"

// Loops until an answer settles the merge: accept and skip keys return a status, while the others,
// and a refused confirmation, lead back to the prompt.
MergeStatus ClientMerge3::Resolve(ErrorInfo* e) {
    if (!user_ || !result_) {
        return MergeQuit;
    }
    MergeStatus suggested = AutoResolve(ResolveForce);
    for (;;) {
        ErrorInfo question;
        question.SetMessage(MsgClient::MergePrompt).AddArg(DefaultAnswer(suggested));
        StrBuf answer;
        // A failed prompt, such as end of input, gives MergeQuit, which the close handler answers
        // with a decline.
        if (!Ask(question, &answer, e)) {
            return MergeQuit;
        }
        std::string key =
            answer.Len() == 0 ? std::string(DefaultAnswer(suggested)) : MergeAnswerKey(answer);
        if (key == "a") {
            // Accepting a suggested MergeEdit goes through "ae", so remaining markers still need a
            // confirmation; other suggestions return at once.
            if (suggested != MergeEdit) {
                return suggested;
            }
            key = "ae";
        }

        ErrorInfo action;
        bool redetect = false;
        if (key == "?" || key == "h") {
            user_->PrintHelp(kThreeWayMergeHelp);
        } else if (key == "ae") {
            ErrorInfo confirm;
            confirm.SetMessage(MsgClient::ConfirmAcceptMarkers);
            if (markers_ == 0 || Confirm(confirm)) {
                return MergeEdit;
            }
        } else if (key == "am") {
            ErrorInfo confirm;
            confirm.SetMessage(MsgClient::ConfirmAcceptEdits);
            if (suggested != MergeEdit || Confirm(confirm)) {
                return MergeMerged;
            }
        } else if (key == "at") {
            ErrorInfo confirm;
            confirm.SetMessage(MsgClient::ConfirmAcceptOverride);
            // With 0 yours and 0 conflicting there is nothing to override and no question; 1 yours
            // + 1 theirs asks first.
            if ((yourChunks_ == 0 && conflictChunks_ == 0) || Confirm(confirm)) {
                return MergeTheirs;
            }
        } else if (key == "ay") {
            return MergeYours;
        } else if (key == "d") {
            user_->RunDiff(yours_.get(), result_.get(), true, diffFlags_, &action);
        } else if (key == "dm") {
            user_->RunDiff(base_.get(), result_.get(), true, diffFlags_, &action);
        } else if (key == "dt") {
            user_->RunDiff(base_.get(), theirs_.get(), true, diffFlags_, &action);
        } else if (key == "dy") {
            user_->RunDiff(base_.get(), yours_.get(), true, diffFlags_, &action);
        } else if (key == "e") {
            EditOwnedFile(result_.get(), &action);
            // The suggestion follows the result file alone, so "et" and "ey" do not set this.
            redetect = true;
        } else if (key == "et") {
            EditOwnedFile(theirs_.get(), &action);
        } else if (key == "ey") {
            EditOwnedFile(yours_.get(), &action);
        } else if (key == "m") {
            user_->RunMerge(base_.get(), theirs_.get(), yours_.get(), result_.get(), &action);
            redetect = true;
        } else if (key == "s") {
            return MergeSkip;
        } else {
            action.SetMessage(MsgClient::UnknownFlag);
        }

        if (redetect) {
            const MergeStatus now = DetectResolve();
            // The count shrinks to a flag: 3 becomes 1 while the status is MergeEdit and markers
            // remain, else 0. Once 0 it stays 0 in this loop.
            markers_ = markers_ != 0 && now == MergeEdit && HasMarkers() ? 1 : 0;
            // A detected MergeYours is offered as MergeEdit; markers_ is then 0, so "a" returns
            // MergeEdit without a question.
            suggested = now == MergeYours ? MergeEdit : now;
        }
        // Failures of a diff, editor or merge tool land in action, not in e, so they don't end the
        // dialogue.
        ShowAndClear(&action);
    }
}
