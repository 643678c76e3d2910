// Merges and resolves. Merging on the client is not built yet: each call is
// answered with a clear error (counted and shown), and a server that asks
// for an answer is declined, so the command goes on without the merge.
// During the silent discovery the calls are refused as unknown ones are.

#include <string>

#include "client/client.h"
#include "client/client_handler_vars.h"
#include "client/client_handlers.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_os.h"

namespace {

// A handle that names an object of another kind is an error of its own.
bool WrongKind(Client* client, const StrPtr* handle, ErrorInfo* e) {
    if (!handle) {
        return false;
    }
    ClientHandle* object = client->Handles().FindAny(HandleKey(*handle));
    if (!object || object->GetKind() == ClientHandle::Kind::Merge) {
        return false;
    }
    e->SetMessage(MsgOs::NoSuchHandle).AddArg(*handle);
    return true;
}

// Reports the missing merge support (when report is set), then declines
// through the function the server named in decline (when it named one).
void Unavailable(Rpc* rpc, const char* decline, bool report, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    std::string reply;
    if (const StrPtr* function = decline ? rpc->GetVar(decline) : nullptr) {
        reply.assign(function->Chars(), static_cast<size_t>(function->Len()));
    }
    if (report) {
        e->SetMessage(MsgAdHoc::MergeUnavailable);
        ReportHandlerError(client, e);
    }
    if (!reply.empty()) {
        client->ReplyWith(reply.c_str());
    }
}

void OpenMerge(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    RequiredVar(client->FileNames(), "path", e);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    RequiredVar(rpc, "func", e);
    if (e->Failed() || WrongKind(client, handle, e)) {
        return;
    }
    Unavailable(rpc, nullptr, true, e);
}

void WriteMerge(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    RequiredVar(rpc, "data", e);
    // Pieces of a merge that was never opened are dropped: its open said
    // why already.
    if (!e->Failed()) {
        WrongKind(ClientOf(rpc), handle, e);
    }
}

void CloseMerge(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    if (e->Failed() || WrongKind(ClientOf(rpc), handle, e)) {
        return;
    }
    // Its open said why already.
    Unavailable(rpc, "mergeDecline", false, e);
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
    Unavailable(rpc, "decline", true, e);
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
