// Merges: "client-OpenMerge2"/"client-OpenMerge3" make a merge object
// under the server's handle, "client-WriteMerge" adds a piece,
// "client-CloseMerge" settles the result (automatically for "mergeAuto"
// "safe", "auto" and "force", else through the user's resolve), puts the
// chosen file in place and answers "mergeConfirm" with "mergeHow" (and
// "digest", "force"), or "mergeDecline". A merge whose open, a piece or
// the close failed is declined; a handle naming another kind of object is
// an error of its own. Resolve actions are not handled yet.
//
// During the silent discovery every call here is refused.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charset/charset_cvt.h"
#include "client/client.h"
#include "client/client_handler_vars.h"
#include "client/client_handlers.h"
#include "client/client_merge.h"
#include "client/client_merge2.h"
#include "client/client_merge3.h"
#include "client/client_merge32.h"
#include "client/client_path_rule.h"
#include "client/client_user.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/strings/str_views.h"

namespace {

// Digests of the base are understood from this server level on.
constexpr int kBaseDigestLevel = 16;
// Below this level a server knows no "edit" answer.
constexpr int kEditAnswerLevel = 11;

std::string Text(const StrPtr* value) {
    return value ? std::string(value->Chars(), static_cast<size_t>(value->Len())) : std::string();
}

int TypeVar(Rpc* rpc, const char* name, const char* fallback, const char* last = nullptr) {
    const StrPtr* value = rpc->GetVar(name);
    if (!value && fallback) {
        value = rpc->GetVar(fallback);
    }
    if (!value && last) {
        value = rpc->GetVar(last);
    }
    return value ? value->ToInt() : FileTypeText;
}

// The merge under the handle; null when there is none or the handle names
// another kind of object, which ends the connection as for files.
ClientMerge* FindMerge(Client* client, const StrPtr& handle, ErrorInfo* e) {
    return static_cast<ClientMerge*>(
        FindOfKind(client->Handles(), handle, ClientHandle::Kind::Merge, e));
}

std::unique_ptr<ClientMerge> MakeMerge(Rpc* rpc, ClientUser* user, const StrPtr& func) {
    const int yours = TypeVar(rpc, "type", nullptr);
    const int theirs = TypeVar(rpc, "type3", "type2", "type");
    if (Text(&func) == "client-OpenMerge2") {
        return std::unique_ptr<ClientMerge>(new ClientMerge2(user, yours, theirs));
    }
    const int result = TypeVar(rpc, "type2", "type");
    const int base = TypeVar(rpc, "type4", "type");
    if (rpc->GetVar("noBase")) {
        return std::unique_ptr<ClientMerge>(new ClientMerge32(user, yours, result, theirs, base));
    }
    return std::unique_ptr<ClientMerge>(new ClientMerge3(user, yours, result, theirs, base));
}

void OpenMerge(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = RequiredCopy(client->FileNames(), "path", e);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    const StrPtr* func = RequiredVar(rpc, "func", e);
    if (e->Failed()) {
        return;
    }
    const std::string key = HandleKey(*handle);
    std::unique_ptr<ClientMerge> merge = MakeMerge(rpc, client->CurrentUser(), *func);
    const int yourType = TypeVar(rpc, "type", nullptr);
    if (rpc->GetVar("showAll")) {
        merge->SetShowAll();
    }
    if (const StrPtr* flags = rpc->GetVar("diffFlags")) {
        merge->SetDiffFlags(*flags);
    }
    if (const StrPtr* digest = rpc->GetVar("digest")) {
        if (rpc->ServerProtocol() >= kBaseDigestLevel) {
            merge->SetBaseDigest(*digest);
        }
    }
    if (const StrPtr* time = rpc->GetVar("theirTime")) {
        merge->SetTheirTime(*time);
    }

    // A refused path makes no files: the object stays with its error, so
    // that its pieces are dropped and its close is declined.
    ClientPathRule rule(client);
    if (!rule.Permits(path, e)) {
        merge->RecordError();
        client->Handles().Install(key, std::move(merge));
        ReportHandlerError(client, e);
        return;
    }

    // Names in a Unicode file arrive untranslated.
    StrDict* names = FileTypeBase(yourType) == FileTypeUnicode ? static_cast<StrDict*>(rpc)
                                                               : client->FileNames();
    StrBuf baseName, theirName, yourName;
    const StrPtr* base = names->GetVar("baseName");
    const StrPtr* their = names->GetVar("theirName");
    const StrPtr* your = names->GetVar("yourName");
    if (base) {
        baseName.AssignText(*base);
    }
    if (their) {
        theirName.AssignText(*their);
    }
    if (your) {
        yourName.AssignText(*your);
    }
    merge->SetNames(base ? &baseName : nullptr, their ? &theirName : nullptr,
                    your ? &yourName : nullptr);

    const StrPtr* charsetVar = rpc->GetVar("charset");
    const int charset =
        charsetVar ? charsetVar->ToInt() : client->Settings().Translation().Content();
    std::unique_ptr<CharSetCvt> converter;
    if (charset != CharSetApi::CsNone && charset != CharSetApi::CsUtf8) {
        converter.reset(CharSetCvt::CachedConverter(CharSetApi::CsUtf8, charset));
    }
    ClientMerge* object = merge.get();
    client->Handles().Install(key, std::move(merge));
    object->Open(path, e, std::move(converter), charset);
    ReportObjectError(client, object, e);
}

void WriteMerge(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    const StrPtr* data = RequiredVar(rpc, "data", e);
    if (e->Failed()) {
        return;
    }
    ClientMerge* merge = FindMerge(client, *handle, e);
    if (!merge || merge->ErrorRecorded()) {
        return;
    }
    merge->Write(*data, rpc->GetVar("bits"), e);
    ReportObjectError(client, merge, e);
}

// The variables of the answer. They go into the message only when it is
// sent, so that nothing of a first answer carries over into a second.
using AnswerVars = std::vector<std::pair<const char*, std::string>>;

void AddDigest(AnswerVars* answer, const StrPtr* digest) {
    if (digest) {
        answer->emplace_back("digest", Text(digest));
    }
}

// How the merge was settled, from the status: the answer's variables, or
// false when it is to be declined.
bool SetAnswer(AnswerVars* answer, ClientMerge* merge, MergeStatus status) {
    answer->clear();
    switch (status) {
        case MergeMerged:
            AddDigest(answer, merge->GetMergeDigest());
            answer->emplace_back("mergeHow", "merged");
            return true;
        case MergeEdit:
            answer->emplace_back("mergeHow", "edit");
            return true;
        case MergeTheirs: {
            AddDigest(answer, merge->GetTheirDigest());
            answer->emplace_back("mergeHow", "theirs");
            const char* force = "no";
            if (merge->GetYourChunks() != 0 || merge->GetConflictChunks() != 0) {
                force = "yes";
            } else if (merge->GetTheirChunks() != 0) {
                force = "theirs";
            }
            answer->emplace_back("force", force);
            return true;
        }
        case MergeYours:
            AddDigest(answer, merge->GetYourDigest());
            answer->emplace_back("mergeHow", "yours");
            return true;
        default:
            return false;
    }
}

void CloseMerge(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    if (e->Failed() || !FindMerge(client, *handle, e)) {
        return;
    }
    // The object goes when this call ends, whatever happens.
    std::unique_ptr<ClientHandle> owned = client->Handles().Release(HandleKey(*handle));
    ClientMerge* merge = static_cast<ClientMerge*>(owned.get());
    const StrPtr* confirmVar = rpc->GetVar("mergeConfirm");
    const std::string decline = Text(rpc->GetVar("mergeDecline"));
    const StrPtr* permsVar = rpc->GetVar("mergePerms");
    StrBuf perms;
    if (permsVar) {
        perms.AssignText(*permsVar);
    }
    const std::string how = Text(rpc->GetVar("mergeAuto"));

    if (!merge->ErrorRecorded()) {
        merge->Close(e);
        if (e->Failed()) {
            merge->RecordError();
        }
    }

    std::string reply = decline;
    AnswerVars answer;
    if (!confirmVar) {
        reply.clear();
    } else if (!merge->ErrorRecorded()) {
        std::string confirm = Text(confirmVar);
        for (;;) {
            answer.clear();
            if (permsVar) {
                merge->ApplyPerms(StrLiteral("rw"), e);
                if (e->Failed()) {
                    break;
                }
            }
            bool interactive = false;
            MergeStatus status;
            if (how == "safe") {
                status = merge->AutoResolve(ResolveSafe);
            } else if (how == "force") {
                status = merge->AutoResolve(ResolveForce);
            } else if (how == "auto") {
                status = merge->AutoResolve(ResolveAuto);
            } else {
                interactive = true;
                ClientUser* user = client->CurrentUser();
                status = user ? static_cast<MergeStatus>(user->ResolveMerge(merge, e)) : MergeQuit;
            }
            if (status == MergeEdit && rpc->ServerProtocol() < kEditAnswerLevel) {
                status = MergeMerged;
            }
            if (!SetAnswer(&answer, merge, status)) {
                confirm = reply;
            }

            ErrorInfo selected;
            merge->Select(status, &selected);
            // Once the file is in place the choice is made, whatever the
            // permissions do; only a failed Select lets the user choose again.
            const bool placed = !selected.Failed();
            if (placed) {
                if (permsVar) {
                    merge->SetPerms(perms, &selected);
                }
                if (!selected.Failed()) {
                    reply = confirm;
                }
            }
            if (placed || !interactive || confirm == reply) {
                if (selected.Failed() && !e->Failed()) {
                    *e = selected;
                }
                break;
            }
            ReportHandlerError(client, &selected);
        }
    }

    if (!reply.empty()) {
        for (const auto& variable : answer) {
            rpc->SetVar(variable.first, variable.second.c_str());
        }
        client->ReplyWith(reply.c_str());
    }
    ReportObjectError(client, merge, e);
}

void ActionResolve(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    RequiredVar(rpc, "rActionType", e);
    RequiredVar(rpc, "rAutoResult", e);
    if (e->Failed()) {
        return;
    }
    Client* client = ClientOf(rpc);
    const std::string decline = Text(rpc->GetVar("decline"));
    e->SetMessage(MsgAdHoc::ResolveUnavailable);
    ReportHandlerError(client, e);
    if (!decline.empty()) {
        client->ReplyWith(decline.c_str());
    }
}

const RpcDispatch kTable[] = {
    {"client-OpenMerge2", OpenMerge},        {"client-OpenMerge3", OpenMerge},
    {"client-WriteMerge", WriteMerge},       {"client-CloseMerge", CloseMerge},
    {"client-ActionResolve", ActionResolve}, {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientMergeHandlers() {
    return kTable;
}
