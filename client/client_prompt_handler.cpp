// "client-Prompt": asks the user and answers the server, a password as its
// digest (or scrambled for a password change), never in clear.

#include <cstring>

#include "charset/charset_cvt.h"
#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_input_handlers.h"
#include "client/client_user.h"
#include "client/password_scramble.h"
#include "net/net_transport.h"
#include "support/errors/error_info.h"

namespace {

// Above this protocol level a digested answer is bound to the address the
// client reached the server at.
constexpr int kAddressBoundLevel = 28;
// Above this level the digest of the answer is kept for a password change.
constexpr int kSaveDigestLevel = 19;
// From this level a scrambled answer is kept likewise.
constexpr int kSaveMangledLevel = 20;

bool ContainsPass(const StrPtr& text) {
    StrBuf lower;
    lower.AppendText(text);
    lower.LowerAscii();
    return std::strstr(lower.Chars(), "pass") != nullptr;
}

// answer in the server's character set, when the connection translates.
void ToServerCharset(Client* client, StrBuf* answer) {
    const TranslationSetup& translation = client->Settings().Translation();
    TransDict* dict = translation.OutputDict();
    if (!translation.Active() || !dict || !dict->FromLocal()) {
        return;
    }
    int length = 0;
    dict->FromLocal()->ClearErrorState();
    if (const char* converted =
            dict->FromLocal()->ConvertAll(answer->Chars(), answer->Len(), &length)) {
        StrBuf copy;
        copy.AppendText(converted, length);
        answer->AssignText(copy);
    }
}

void Md5Of(const StrPtr& first, const StrPtr& second, StrBuf* out) {
    StrBuf joined;
    joined.AppendText(first);
    joined.AppendText(second);
    Md5Hex(joined, out);
}

}  // namespace

void HandlePrompt(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    client->DropPartialFstat();
    client->ResetTranslations();
    const StrPtr* confirm = rpc->GetVar("confirm", e);
    if (!confirm) {
        return;
    }
    const StrPtr* data = client->Translated()->GetVar("data");
    const bool truncate = rpc->GetVar("truncate") != nullptr;
    const bool noEcho = rpc->GetVar("noecho") != nullptr;
    const bool noPrompt = rpc->GetVar("noprompt") != nullptr;
    const StrPtr* digest = rpc->GetVar("digest");
    const StrPtr* mangle = rpc->GetVar("mangle");
    const StrPtr* userName = rpc->GetVar("user");

    // The prompt text, or a message object when the server sent one.
    StrBuf promptText;
    ErrorInfo promptMessage;
    if (data) {
        promptText.AppendText(*data);
    } else {
        promptMessage.UnmarshalFromDict(*client->Translated());
        promptMessage.Format(promptText, 0);
    }

    StrBuf answer;
    if (noPrompt) {
        answer.AssignText(client->LastPromptAnswer());
    } else if (ClientUser* user = client->CurrentUser()) {
        if (data) {
            user->Prompt(promptText, &answer, noEcho, e);
        } else {
            user->Prompt(promptMessage, &answer, noEcho, e);
        }
        if (e->Failed()) {
            return;  // the command cannot go on without an answer
        }
    }
    client->LastPromptAnswer().AssignText(answer);

    const int level = rpc->ServerProtocol();
    StrBuf digested;
    if ((!digest && !mangle) || answer.Len() == 0) {
        if (answer.Len() > 0 && (noEcho || ContainsPass(promptText))) {
            Md5Hex(answer, &digested);
            answer.AssignText(digested);
        }
    } else if (digest) {
        ToServerCharset(client, &answer);
        if (truncate && answer.Len() > 16) {
            answer.SetLength(16);
        }
        Md5Hex(answer, &digested);
        answer.AssignText(digested);
        if (level > kSaveDigestLevel) {
            client->SavedPassword().AssignText(answer);
        }
        if (digest->Len() > 0) {
            Md5Of(answer, *digest, &digested);
            answer.AssignText(digested);
        }
        if (const StrPtr* peer = rpc->GetPeerAddress(NetAddressPort)) {
            StrBuf address;
            address.AppendText(*peer);
            rpc->SetVar("daddr", address);
            if (level > kAddressBoundLevel) {
                Md5Of(answer, address, &digested);
                answer.AssignText(digested);
            }
        }
    } else {
        // A password change: the typed value is kept (the key of the new
        // password's transfer) and sent scrambled.
        if (level >= kSaveMangledLevel) {
            client->SavedPassword().AssignText(answer);
        }
        ScramblePassword(answer, *mangle, userName ? *userName : StrPtr(), &digested);
        answer.AssignText(digested);
    }

    // Every answer may be a secret: none of the reply is traced.
    rpc->Outgoing().MarkSensitive();
    client->Translated()->SetVar("data", answer);
    StrBuf function;
    function.AppendText(*confirm);
    client->ReplyWith(function.Chars());
}
