// What the server shows through the user of the running command: text,
// errors, messages, fstat records. The table also holds the handlers that
// ask the user something (client/client_input_handlers.h).

#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_input_handlers.h"
#include "client/client_user.h"
#include "client/configured_command.h"
#include "client/handler_text.h"
#include "files/command_line.h"
#include "files/command_runner.h"
#include "rpc/rpc_service.h"
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_os.h"

namespace {

// A message of subsystem 6 with this sub-code asks for the zerosync command.
constexpr int kZeroSyncSubsystem = 6;
constexpr int kZeroSyncSubCode = 226;

// The common start of the output handlers: the fstat record in progress
// is dropped and translations are read afresh; then "data", translated.
// Null when it is missing or cannot be translated (then reported).
const StrPtr* OutputData(Rpc* rpc, ErrorInfo* e, bool translated = true) {
    Client* client = ClientOf(rpc);
    client->DropPartialFstat();
    client->ResetTranslations();
    StrDict* dict = translated ? client->Translated() : static_cast<StrDict*>(rpc);
    const StrPtr* data = dict->GetVar("data", e);
    if (!data) {
        ReportHandlerError(client, e);
    }
    return data;
}

void OutputError(Rpc* rpc, ErrorInfo* e) {
    const StrPtr* data = OutputData(rpc, e);
    if (!data) {
        return;
    }
    Client* client = ClientOf(rpc);
    if (!rpc->GetVar("warning")) {
        client->CountError();
    }
    if (ClientUser* user = client->CurrentUser()) {
        user->OutputError(data->Chars());
    }
}

void OutputInfo(Rpc* rpc, ErrorInfo* e) {
    const StrPtr* data = OutputData(rpc, e);
    if (!data) {
        return;
    }
    const StrPtr* level = rpc->GetVar("level");
    const char letter = level && level->Len() > 0 ? level->Chars()[0] : '0';
    if (ClientUser* user = ClientOf(rpc)->CurrentUser()) {
        user->OutputInfo(letter, data->Chars());
    }
}

void OutputText(Rpc* rpc, ErrorInfo* e) {
    const StrPtr* trans = rpc->GetVar("trans");
    const bool untranslated = trans && SameText(*trans, "no");
    const StrPtr* data = OutputData(rpc, e, !untranslated);
    if (!data) {
        return;
    }
    if (ClientUser* user = ClientOf(rpc)->CurrentUser()) {
        user->OutputText(data->Chars(), data->Len());
    }
}

void OutputBinary(Rpc* rpc, ErrorInfo* e) {
    const StrPtr* data = OutputData(rpc, e, false);
    if (!data) {
        return;
    }
    if (ClientUser* user = ClientOf(rpc)->CurrentUser()) {
        user->OutputBinary(data->Chars(), data->Len());
    }
}

// An error the server sends in the printf form.
void HandleError(Rpc* rpc, ErrorInfo* e) {
    const StrPtr* data = OutputData(rpc, e);
    if (!data) {
        return;
    }
    Client* client = ClientOf(rpc);
    ErrorInfo message;
    message.UnmarshalPrintf(*data);
    if (message.GetSeverity() > SeverityWarning) {
        client->CountError();
    }
    if (ClientUser* user = client->CurrentUser()) {
        user->HandleError(&message);
    }
    client->LastPromptAnswer().Reset();
}

// Runs the configured zerosync command with the message's variables;
// a failure is shown as a message.
void RunZeroSync(Client* client, ClientUser* user) {
    const StrBuf& command = client->Settings().ResolveZeroSync();
    if (SameText(command, "unset")) {
        return;
    }
    CommandLine line;
    BuildConfiguredCommand(command, *client->Translated(), &line);
    if (line.Empty()) {
        return;
    }
    ErrorInfo e;
    StrBuf output;
    CommandRunner runner;
    const int status = runner.RunWithIO(line, StrPtr(), &output, &e);
    if (!e.Failed() && status != 0) {
        e.SetMessage(MsgOs::SystemError)
            .AddArg("zerosync")
            .AddArg(line.Display())
            .AddArg(output.Len() > 0 ? output.Chars() : "failed");
    }
    if (e.Failed() && user) {
        user->Message(&e);
    }
}

// A message object sent as variables. One asking for the zerosync command
// is refused during the silent discovery, which runs no command.
void Message(Rpc* rpc, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    client->DropPartialFstat();
    client->ResetTranslations();
    ErrorInfo message;
    message.UnmarshalFromDict(*client->Translated());
    const MessageDef* first = message.MessageAt(0);
    const bool zeroSync = first && first->Subsystem() == kZeroSyncSubsystem &&
                          first->SubCode() == kZeroSyncSubCode && rpc->GetVar("zerosync");
    if (zeroSync && RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    if (message.GetSeverity() > SeverityWarning) {
        client->CountError();
    }
    ClientUser* user = client->CurrentUser();
    if (user) {
        user->Message(&message);
    }
    if (zeroSync) {
        RunZeroSync(client, user);
    }
}

// Waits on the terminal: not for a server reached by the silent discovery.
void ErrorPause(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    const StrPtr* data = OutputData(rpc, e);
    if (!data) {
        return;
    }
    Client* client = ClientOf(rpc);
    if (ClientUser* user = client->CurrentUser()) {
        user->ErrorPause(data->Chars(), e);
        ReportHandlerError(client, e);
    }
}

// Adds every received variable, translated, to the record in progress.
StrBufDict& Accumulate(Rpc* rpc) {
    Client* client = ClientOf(rpc);
    client->ResetTranslations();
    StrBufDict& record = client->MakePartialFstat();
    StrDict* dict = client->Translated();
    StrPtr name;
    StrPtr value;
    for (int i = 0; dict->VarAt(i, name, value); ++i) {
        record.StoreVar(name, value);
    }
    return record;
}

void FstatPartial(Rpc* rpc, ErrorInfo*) {
    Client* client = ClientOf(rpc);
    StrBufDict& record = Accumulate(rpc);
    ClientUser* user = client->CurrentUser();
    if (user && user->OutputFstatPartial(&record) != 0) {
        client->DropPartialFstat();
    }
}

void FstatInfo(Rpc* rpc, ErrorInfo*) {
    Client* client = ClientOf(rpc);
    StrBufDict& record = Accumulate(rpc);
    if (ClientUser* user = client->CurrentUser()) {
        user->OutputFstat(&record);
    }
    client->DropPartialFstat();
}

const RpcDispatch kTable[] = {
    {"client-OutputError", OutputError},   {"client-OutputInfo", OutputInfo},
    {"client-OutputData", OutputInfo},     {"client-OutputText", OutputText},
    {"client-OutputBinary", OutputBinary}, {"client-HandleError", HandleError},
    {"client-Message", Message},           {"client-ErrorPause", ErrorPause},
    {"client-FstatInfo", FstatInfo},       {"client-FstatPartial", FstatPartial},
    {"client-InputData", HandleInputData}, {"client-EditData", HandleEditData},
    {"client-Prompt", HandlePrompt},       {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientOutputHandlers() {
    return kTable;
}
