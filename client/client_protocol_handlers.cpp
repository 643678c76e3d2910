// "protocol", "errorHandler", and what every handler group shares.

#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_user.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_net.h"
#include "support/strings/text_ops.h"

namespace {

// The server's protocol answers: absent numbers leave a field as it is;
// "nocase" and "unicode" count by being present.
void Protocol(Rpc* rpc, ErrorInfo*) {
    // Runs again for each "protocol" message, so a later message overrides what an earlier one
    // set.
    Client* client = ClientOf(rpc);
    if (const StrPtr* xfiles = rpc->GetVar("xfiles")) {
        client->SetXFiles(static_cast<int>(TextOps::ParseInt64(xfiles->Chars())));
    }
    // "server2" wins over "server" when both are sent. With neither, the level held by the client
    // and the one held by its settings both stay unchanged.
    const StrPtr* level = rpc->GetVar("server2");
    if (!level) {
        level = rpc->GetVar("server");
    }
    if (level) {
        const int value = static_cast<int>(TextOps::ParseInt64(level->Chars()));
        client->SetServerProtocol(value);
        // The settings need their own copy, because ResolveClientPath falls back to the init root
        // only from level 39 on.
        client->Settings().SetProtocolLevel(value);
    }
    if (const StrPtr* security = rpc->GetVar("security")) {
        client->Settings().SetSecurityLevel(
            static_cast<int>(TextOps::ParseInt64(security->Chars())));
    }
    client->Settings().SetNoCase(rpc->GetVar("nocase") != nullptr);
    client->SetServerUnicode(rpc->GetVar("unicode") != nullptr);
}

// A call that failed for good ends the command.
void ErrorHandler(Rpc* rpc, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    e->SetMessage(MsgClient::FatalClientError);
    client->CountError();
    if (ClientUser* user = client->CurrentUser()) {
        user->HandleError(e);
    }
    // ReportHandlerError drops only the last prompt answer. Here the command is over, so the
    // password kept by HandlePrompt is forgotten too.
    client->SavedPassword().Reset();
    client->LastPromptAnswer().Reset();
    client->Release();
}

// The null pair marks the end, as ClientProtocolHandlers hands out a bare pointer without a count.
const RpcDispatch kTable[] = {
    {"protocol", Protocol},
    {"errorHandler", ErrorHandler},
    {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientProtocolHandlers() {
    return kTable;
}

// The cast is unchecked: each Rpc given to these handlers must be the base of a Client.
Client* ClientOf(Rpc* rpc) {
    return static_cast<Client*>(rpc);
}

// On true, e already holds the error for an unregistered function, and the handler must return
// without touching the client. An absent "func" is reported as an empty name.
bool RefusedWhileDiscovering(Rpc* rpc, ErrorInfo* e) {
    if (!ClientOf(rpc)->Discovering()) {
        return false;
    }
    const StrPtr* func = rpc->GetVar("func");
    e->SetMessage(MsgNet::FunctionUnregistered).AddArg(func ? func->Chars() : "");
    return true;
}

// Null means refused, with the reason in e. Otherwise the translations have been reset before the
// handler reads its first variable.
Client* BeginRestrictedCall(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return nullptr;
    }
    Client* client = ClientOf(rpc);
    client->ResetTranslations();
    return client;
}

// The failure is recorded on the object first, because ReportHandlerError empties e for errors
// below fatal.
void ReportObjectError(Client* client, ClientHandle* object, ErrorInfo* e) {
    if (e->Failed() && object) {
        object->RecordError();
    }
    ReportHandlerError(client, e);
}

void ReportHandlerError(Client* client, ErrorInfo* e) {
    // A fatal error stays in e, neither counted nor shown here, so that it reaches the caller.
    if (!e->Failed() || e->GetSeverity() >= SeverityFatal) {
        return;
    }
    client->CountError();
    if (ClientUser* user = client->CurrentUser()) {
        user->HandleError(e);
    }
    // Emptying e lets the command go on after the report. With the cached answer gone, a later
    // "noprompt" request in HandlePrompt finds an empty answer instead of repeating the one that
    // preceded the failure.
    e->MakeEmpty();
    client->LastPromptAnswer().Reset();
}
