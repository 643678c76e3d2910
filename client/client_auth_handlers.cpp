// Authentication (challenges, new passwords and tickets, single sign-on)
// and the small bookkeeping calls: acknowledgements, pings, progress.

#include <algorithm>
#include <memory>
#include <string>

#include "charset/charset_cvt.h"
#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_user.h"
#include "client/configured_command.h"
#include "client/handler_text.h"
#include "client/password_scramble.h"
#include "client/progress_handle.h"
#include "files/command_line.h"
#include "files/command_runner.h"
#include "net/net_transport.h"
#include "net/ticket_file.h"
#include "net/ticket_line.h"
#include "rpc/rpc_service.h"
#include "settings/settings_store.h"
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

using Slot = ClientSettings::Slot;

// Above this protocol level a challenge answer is bound to the address the
// client reached the server at.
constexpr int kAddressBoundLevel = 28;
// The longest sign-on output sent to the server.
constexpr int64_t kSsoOutputLimit = 131072;
// The longest "desc" a ping asks for.
constexpr int64_t kPingLimit = 1000000;

// Digests the two texts joined with no separator, so the order of the arguments matters and both
// sides must join them the same way. The join goes into a buffer of its own, leaving the inputs
// unchanged.
void Md5Of(const StrPtr& first, const StrPtr& second, StrBuf* out) {
    StrBuf joined;
    joined.AppendText(first);
    joined.AppendText(second);
    Md5Hex(joined, out);
}

// The answer to the challenge token for one password.
void ChallengeAnswer(Client* client, const StrPtr& token, const StrPtr& password, bool truncate,
                     const StrBuf& address, StrBuf* out) {
    StrBuf digest;
    // A password that already has the form of a digest is used as it stands: it is neither
    // converted, nor shortened, nor digested again.
    if (TextOps::IsHex32(password)) {
        digest.AppendText(password);
    } else {
        StrBuf bytes;
        bytes.AppendText(password);
        const TranslationSetup& translation = client->Settings().Translation();
        TransDict* dict = translation.OutputDict();
        // With a converting translation the digest is taken over the converted bytes, not the
        // local ones. A failed conversion returns null and leaves the local bytes in place. The
        // shortening below belongs to the other branch, so a password that meets this condition is
        // never cut.
        if (translation.Active() && dict && dict->FromLocal()) {
            int length = 0;
            dict->FromLocal()->ClearErrorState();
            if (const char* converted =
                    dict->FromLocal()->ConvertAll(bytes.Chars(), bytes.Len(), &length)) {
                StrBuf copy;
                copy.AppendText(converted, length);
                bytes.AssignText(copy);
            }
        } else if (truncate && bytes.Len() > 16) {
            // A 20-byte password is digested over its first 16 bytes only, while one of 16 bytes
            // or fewer is left whole.
            bytes.SetLength(16);
        }
        Md5Hex(bytes, &digest);
    }
    // The token comes first, then the password digest; swapping them would give another answer.
    Md5Of(token, digest, out);
    // At level 28 the answer stays MD5(token + digest). From level 29 on, with an address known,
    // it becomes MD5(answer + address). The address is the same text that Crypto sends as "daddr".
    if (client->ServerProtocol() > kAddressBoundLevel && address.Len() > 0) {
        StrBuf bound;
        Md5Of(*out, address, &bound);
        out->AssignText(bound);
    }
}

// "client-Crypto": the answer to an authentication challenge.
void Crypto(Rpc* rpc, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    const StrPtr* confirm = rpc->GetVar("confirm", e);
    // "token" is looked up only once "confirm" was found, so e is not given a second missing
    // variable.
    const StrPtr* token = confirm ? rpc->GetVar("token", e) : nullptr;
    if (!token) {
        return;
    }
    const bool truncate = rpc->GetVar("truncate") != nullptr;
    const StrPtr* serverAddress = rpc->GetVar("serverAddress");
    const StrPtr* user = rpc->GetVar("user");
    ClientSettings& settings = client->Settings();
    // Set even when the server sent no address: the empty value then replaces the key left by an
    // earlier challenge.
    settings.Set(Slot::AltTicketKey, serverAddress ? *serverAddress : StrPtr());

    StrBuf address;
    // Without a peer address the buffer stays empty, and that leaves out both "daddr" and the
    // address step of the answer.
    if (const StrPtr* peer = rpc->GetPeerAddress(NetAddressPort)) {
        address.AppendText(*peer);
    }
    // The answers are secrets: none of the reply is traced.
    rpc->Outgoing().MarkSensitive();
    if (address.Len() > 0) {
        rpc->SetVar("daddr", address);
    }
    StrBuf password;
    password.AppendText(settings.ResolvePassword(user ? *user : StrPtr()));
    if (password.Len() == 0) {
        // With no password "token" goes out without a value, and the confirm function is still
        // called, so the server gets its reply.
        rpc->SetVar("token");
    } else {
        StrBuf answer;
        ChallengeAnswer(client, *token, password, truncate, address, &answer);
        rpc->SetVar("token", answer);
        const StrBuf& second = settings.Get(Slot::SecondPassword);
        // A second answer is sent only when the second password is set and differs from the first;
        // otherwise "token2" would merely repeat "token".
        if (second.Len() > 0 && !SameText(second, password.Chars())) {
            ChallengeAnswer(client, *token, second, truncate, address, &answer);
            rpc->SetVar("token2", answer);
        }
    }
    StrBuf function;
    function.AppendText(*confirm);
    client->ReplyWith(function.Chars());
}

// The new value of "client-SetPassword" with "digest": sent scrambled
// under the current password's digest, and XORed with it.
bool UnscrambleNewPassword(Client* client, bool forThisUser, const StrPtr& data,
                           const StrPtr& digest, StrBuf* out) {
    // The key is the password the server knows now: the saved one when the change is for this user
    // and one was saved, else the one the settings resolve.
    StrBuf key;
    if (forThisUser && client->SavedPassword().Len() > 0) {
        key.AppendText(client->SavedPassword());
    } else {
        key.AppendText(client->Settings().ResolvePassword());
    }
    // The key must be 32 hex digits for the XOR, so a plain password is replaced by its digest, as
    // ChallengeAnswer does.
    if (!TextOps::IsHex32(key)) {
        StrBuf digested;
        Md5Hex(key, &digested);
        key.AssignText(digested);
    }
    StrBuf mixed;
    // The two layers come off in reverse order, scrambling first and XOR second. The XOR is not
    // tried when unscrambling fails, so callers must not use out after a false result.
    return UnscramblePassword(data, key, digest, &mixed) && XorHex32(mixed, key, out);
}

// "client-SetPassword": a new password or ticket. Not from a server reached
// by the silent discovery: it would store them.
void SetPassword(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* data = rpc->GetVar("data", e);
    if (!data) {
        return;
    }
    const StrPtr* serverAddress = rpc->GetVar("serverAddress");
    const StrPtr* user = rpc->GetVar("user");
    const StrPtr* data2 = rpc->GetVar("data2");
    const StrPtr* digest = rpc->GetVar("digest");
    ClientSettings& settings = client->Settings();
    // A call that names no user counts as being for this one, and "userChanged" makes it so even
    // when the names differ. The flag decides which key unscrambles the value and whether this run
    // starts using it.
    const bool forThisUser = !user || SameText(*user, settings.ResolveUser().Chars()) ||
                             rpc->GetVar("userChanged") != nullptr;

    StrBuf value;
    if (digest) {
        if (!UnscrambleNewPassword(client, forThisUser, *data, *digest, &value)) {
            // A value that cannot be unscrambled is reported and dropped: the settings and the
            // ticket file keep what they had, and only the saved password is cleared.
            ErrorInfo bad;
            bad.SetMessage(MsgClient::PasswordTransferMalformed);
            ReportHandlerError(client, &bad);
            client->SavedPassword().Reset();
            return;
        }
    } else {
        value.AppendText(*data);
    }
    // Cleared only now, because UnscrambleNewPassword above may need the saved password as its
    // key.
    client->SavedPassword().Reset();
    if (rpc->GetVar("noprompt")) {
        client->LastPromptAnswer().Reset();
    }
    // With "output" the value is only shown to the user. The return comes before the settings and
    // the ticket file are touched.
    if (rpc->GetVar("output")) {
        ErrorInfo shown;
        shown.SetMessage(MsgClient::TicketOutput).AddArg(value);
        if (ClientUser* current = client->CurrentUser()) {
            current->Message(&shown);
        }
        return;
    }
    // The settings take the value before anything is written to disk, so this run uses it even if
    // the ticket file cannot be updated.
    if (forThisUser) {
        settings.SetPassword(value);
        client->ClearWaitedOnce();
    }

    StrBuf ticketUser;
    if (user) {
        ticketUser.AppendText(*user);
        // Lowered so that "Ann" and "ann" share one ticket entry when the settings ignore case.
        if (settings.NoCase()) {
            ticketUser.LowerAscii();
        }
    } else {
        ticketUser.AppendText(kTicketAnyUser);
    }
    ErrorInfo failure;
    const StrBuf& ticketPath = settings.ResolveTicketFile();
    // "login" writes a ticket and "logout" updates the ticket file with the flag set to true.
    // Without either word the value goes to the settings store, and only when it is for this user;
    // for another user nothing is stored.
    if (data2 && SameText(*data2, "login")) {
        StrBuf key;
        // The server's own address is preferred as the key, with the configured port as the
        // fallback.
        key.AppendText(serverAddress ? *serverAddress : settings.ResolvePort());
        TicketFile(ticketPath).Update(key, ticketUser, value, false, &failure);
        if (forThisUser) {
            settings.Set(Slot::TicketKeyUsed, key);
        }
    } else if (data2 && SameText(*data2, "logout")) {
        // Login may have filed the ticket under either key, so logout handles both: the server
        // address when one was sent, and the resolved port in each case.
        if (serverAddress) {
            TicketFile(ticketPath).Update(*serverAddress, ticketUser, value, true, &failure);
        }
        TicketFile(ticketPath).Update(settings.ResolvePort(), ticketUser, value, true, &failure);
    } else if (forThisUser) {
        // Stored for the next run; a failure to store changes nothing now.
        ErrorInfo ignored;
        settings.Store().SetValue(StrPtr("Q7PASSWD", 8), value, &ignored);
    }
    ReportHandlerError(client, &failure);
}

// "client-SSO": the user's single sign-on command, given the received
// variables and the server address.
void Sso(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* confirm = client->Translated()->GetVar("confirm", e);
    if (!confirm) {
        ReportHandlerError(client, e);
        return;
    }
    StrBuf function;
    function.AppendText(*confirm);
    ClientSettings& settings = client->Settings();
    const StrBuf& command = settings.ResolveLoginSso();
    StrBuf status;
    StrBuf output;
    // The word "unset" stands for no command: nothing is run, and the reply carries status "unset"
    // with an empty output.
    if (SameText(command, "unset")) {
        status.AppendText("unset");
    } else {
        // The received variables are copied, so the port can be added for the command without
        // changing the message. The loop ends at the first index VarAt does not fill.
        StrBufDict values;
        StrDict* received = client->Translated();
        StrPtr name;
        StrPtr value;
        for (int i = 0; received->VarAt(i, name, value); ++i) {
            values.StoreVar(name, value);
        }
        values.SetVar("Q7PORT", settings.ResolvePort());
        CommandLine line;
        BuildConfiguredCommand(command, values, &line);
        ErrorInfo failure;
        // Starts as a failure, so a command that expands to an empty line, and is therefore not
        // run, is reported as "fail".
        int exitCode = -1;
        if (!line.Empty()) {
            CommandRunner runner;
            exitCode = runner.RunWithIO(line, StrPtr(), &output, &failure, kSsoOutputLimit);
        }
        // "pass" needs both an exit code of 0 and no error from running the command.
        status.AppendText(exitCode == 0 && !failure.Failed() ? "pass" : "fail");
        ReportHandlerError(client, &failure);
    }
    // What the command printed is a credential.
    rpc->Outgoing().MarkSensitive();
    rpc->SetVar("status", status);
    // The output goes through the translating dictionary, while "status" is a fixed word and is
    // set directly.
    client->Translated()->SetVar("sso", output);
    client->ReplyWith(function.Chars());
}

// "client-Ping": echoes the timing variables, with a "desc" of the asked
// size.
void Ping(Rpc* rpc, ErrorInfo*) {
    if (const StrPtr* size = rpc->GetVar("fileSize")) {
        // The size is held between 0 and the limit: -5 gives an empty "desc" and 2000000 gives
        // 1000000 bytes. Without the upper bound the server could ask for a buffer of whatever
        // size it named.
        const int64_t n = std::min(std::max<int64_t>(size->ToInt64(), 0), kPingLimit);
        const std::string desc(static_cast<size_t>(n), 'b');
        rpc->SetVar("desc", StrPtr(desc.data(), static_cast<int32_t>(desc.size())));
    }
    // Only the variables that came in are echoed; one the server left out stays out of the reply.
    for (const char* name : {"fileSize", "value", "blockCount", "token", "tag", "time"}) {
        if (const StrPtr* value = rpc->GetVar(name)) {
            StrBuf copy;
            copy.AppendText(*value);
            rpc->SetVar(name, copy);
        }
    }
    rpc->Invoke("dm-Ping");
}

// "client-Ack": confirms, with the sync time when one is set, unless the
// object under "handle" recorded an error; then declines, when asked to.
void Ack(Rpc* rpc, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    const StrPtr* confirm = rpc->GetVar("confirm", e);
    if (!confirm) {
        return;
    }
    // The handle may name an object of whatever kind. A missing or unknown handle leaves object
    // null, and that counts as success below.
    const StrPtr* handle = rpc->GetVar("handle");
    const ClientHandle* object = handle ? client->Handles().FindAny(std::string(
                                              handle->Chars(), static_cast<size_t>(handle->Len())))
                                        : nullptr;
    // Taken and cleared before the outcome is known, so a time belongs to one acknowledgement
    // only: if this one is declined, the time is dropped and not attached to a later one.
    const int64_t syncTime = client->SyncTime();
    client->SetSyncTime(0);
    StrBuf function;
    if (!object || !object->ErrorRecorded()) {
        if (syncTime != 0) {
            rpc->SetVar("syncTime", syncTime);
        }
        function.AppendText(*confirm);
    } else if (const StrPtr* decline = rpc->GetVar("decline")) {
        function.AppendText(*decline);
    } else {
        // The object failed and the server named no function for that case, so nothing is sent.
        return;
    }
    client->ReplyWith(function.Chars());
}

// "client-Progress": a progress report under a handle, shown by a reporter
// the user interface makes.
void Progress(Rpc* rpc, ErrorInfo* e) {
    Client* client = ClientOf(rpc);
    const StrPtr* handle = rpc->GetVar("handle", e);
    if (!handle) {
        return;
    }
    const std::string name(handle->Chars(), static_cast<size_t>(handle->Len()));
    // The cast relies on Find being asked for the Progress kind.
    auto* found =
        static_cast<ProgressHandle*>(client->Handles().Find(name, ClientHandle::Kind::Progress));
    // Owns a new report until it is installed at the end. On the way out it deletes one that was
    // finished in the same message.
    std::unique_ptr<ProgressHandle> created;
    ProgressHandle* report = found;
    if (!report) {
        ClientUser* user = client->CurrentUser();
        const StrPtr* type = rpc->GetVar("type");
        // A missing type counts as 0. With no user interface, or one that makes no reporter, the
        // report is silently dropped.
        ClientProgress* progress = user ? user->CreateProgress(type ? type->ToInt() : 0) : nullptr;
        if (!progress) {
            return;
        }
        created.reset(new ProgressHandle(progress));
        report = created.get();
    }
    ClientProgress* progress = report->Progress();
    // Only the description is text for the user, so it alone is read through the translating
    // dictionary; the numbers come straight from the message.
    if (const StrPtr* desc = client->Translated()->GetVar("desc")) {
        const StrPtr* units = rpc->GetVar("units");
        progress->Description(*desc, units ? units->ToInt() : 0);
    }
    if (const StrPtr* total = rpc->GetVar("total")) {
        progress->Total(total->ToInt64());
    }
    if (const StrPtr* update = rpc->GetVar("update")) {
        progress->Update(update->ToInt64());
    }
    // Handled last, so one message can bring a final update and the end together. "done" of 0
    // means finished, and another number means failed.
    if (const StrPtr* done = rpc->GetVar("done")) {
        report->Done(done->ToInt64() != 0 ? ClientProgress::Failed : ClientProgress::Finished);
        // Only a report found in the table is released; one created by this message was never
        // installed. After the release, report and progress point to deleted objects.
        if (found) {
            client->Handles().Release(name);  // deleted here
        }
    } else if (created) {
        // Not finished yet, so the table takes the report over and the next message under this
        // handle finds it.
        client->Handles().Install(name, std::move(created));
    }
}

// Ends with a null pair as the end mark; new entries go before it.
const RpcDispatch kTable[] = {
    {"client-Crypto", Crypto}, {"client-SetPassword", SetPassword},
    {"client-SSO", Sso},       {"client-Ping", Ping},
    {"client-Ack", Ack},       {"client-Progress", Progress},
    {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientAuthHandlers() {
    return kTable;
}
