// "client-InputData" and "client-EditData": standard input, and a text the
// user edits in a temporary file.

#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_input_handlers.h"
#include "client/client_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"

namespace {

// The edited text: written to a temporary file in the user's set, edited,
// read back. The file goes when its object does, unless the editor run
// left it to be kept.
void EditText(Client* client, ClientUser* user, const StrPtr& text, StrBuf* edited, ErrorInfo* e) {
    const TranslationSetup& translation = client->Settings().Translation();
    // Text with this system's line ends.
    std::unique_ptr<FileSys> file(user->CreateLocalFile(FileTypeUnicode | FileTypeLineEndLF));
    if (!file) {
        return;
    }
    file->SetContentCharSetPriv(translation.Content());
    file->MakeGlobalTemp();
    file->SetDeleteOnClose();
    file->SetTranslator(translation.DialogToLocal());
    file->Open(FileModeWrite, e);
    if (!e->Failed()) {
        file->Write(text.Chars(), text.Len(), e);
        ErrorInfo closing;
        file->Close(e->Failed() ? &closing : e);
    }
    if (e->Failed()) {
        return;
    }
    user->EditFile(file.get(), e);
    if (e->Failed()) {
        return;
    }
    file->SetTranslator(translation.DialogFromLocal());
    file->Open(FileModeRead, e);
    char buffer[4096];
    int n = 0;
    while (!e->Failed() && (n = file->Read(buffer, sizeof buffer, e)) > 0) {
        edited->AppendText(buffer, n);
    }
    ErrorInfo closing;
    file->Close(e->Failed() ? &closing : e);
}

}  // namespace

void HandleInputData(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrPtr* confirm = rpc->GetVar("confirm", e);
    if (!confirm) {
        return;
    }
    StrBuf function;
    function.AppendText(*confirm);
    StrBuf input;
    if (ClientUser* user = client->CurrentUser()) {
        user->InputData(&input, e);
        if (e->Failed()) {
            return;  // the command cannot go on without its input
        }
    }
    client->Translated()->SetVar("data", input);
    client->ReplyWith(function.Chars());
}

void HandleEditData(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* data = rpc->GetVar("data", e);
    if (!data) {
        return;
    }
    StrBuf original;
    original.AppendText(*data);
    StrBuf edited;
    ClientUser* user = client->CurrentUser();
    if (user) {
        EditText(client, user, original, &edited, e);
    }
    const bool failed = e->Failed();
    ReportHandlerError(client, e);
    if (e->Failed()) {
        return;
    }
    const StrPtr* function = rpc->GetVar(failed ? "decline" : "confirm");
    if (!function || !user) {
        return;
    }
    StrBuf name;
    name.AppendText(*function);
    if (rpc->GetVar("compare")) {
        const bool same =
            edited.Len() == original.Len() &&
            std::memcmp(edited.Chars(), original.Chars(), static_cast<size_t>(edited.Len())) == 0;
        rpc->SetVar("compare", same ? "same" : "diff");
    }
    rpc->SetVar("data", edited);
    client->ReplyWith(name.Chars());
}
