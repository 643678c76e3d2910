// "client-ReceiveFiles": the words of the transfer program's command line.
// The configured program text is split into words first and server values
// go into words of their own, so no value can add an option or reach a
// shell; the password goes to the children in their environment
// (Q7PASSWD), never on their command line, where any local user could read
// it.

#include "client/client_transfer.h"

#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_file_calls.h"
#include "client/client_handler_vars.h"
#include "client/client_handlers.h"
#include "client/client_user.h"
#include "client/q7_exec_tranfer.h"
#include "files/command_line.h"
#include "files/command_line_words.h"
#include "rpc/rpc.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/strings/str_views.h"

namespace {

// Raising or lowering the cap stops the build here, as a reminder that the message text has to
// change with it.
static_assert(ClientTransfer::kMaxChildren == 32, "the refusal's text names the cap");

void AddWord(CommandLine* command, const std::string& word) {
    command->AddWord(word);
}

// Copies by length and not up to a terminator, so the word holds exactly the bytes of the value.
std::string Text(const StrPtr& value) {
    return std::string(value.Chars(), static_cast<size_t>(value.Len()));
}

}  // namespace

// Checks the request, builds one command line and has Q7ExecTranfer run it count times. Every
// refusal returns before a child is started, and the server's "confirm" is answered only after all
// copies have ended without error.
void ClientReceiveFiles(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    // Both variables are asked for before the error is tested, so one check covers a missing token
    // and a missing peer.
    const StrPtr* token = RequiredVar(rpc, "token", e);
    const StrPtr* peer = RequiredVar(rpc, "peer", e);
    if (e->Failed()) {
        return;
    }
    const StrPtr* blocks = rpc->GetVar("blockCount");
    const int64_t count = blocks ? blocks->ToInt64() : 1;
    // The comparison is made on the 64-bit value, before it is narrowed to int. Otherwise a count
    // such as 4294967297 could shrink to 1 and slip past the cap.
    if (count > ClientTransfer::kMaxChildren) {
        e->SetMessage(MsgAdHoc::TooManyTransfers);
        ReportHandlerError(client, e);
        return;
    }

    ClientSettings& settings = client->Settings();
    CommandLine command;
    const StrBuf& program = settings.Get(ClientSettings::Slot::TransferProgram);
    std::vector<std::string> words;
    if (program.Len() > 0) {
        SplitCommandLine(program, &words);
    } else {
        words.push_back("q7");
    }
    // The program's own words come first, so options in the configured text stay ahead of those
    // added here.
    for (const std::string& word : words) {
        AddWord(&command, word);
    }
    ClientUser* user = client->CurrentUser();
    // This "-s" stands before the command word; the later one, with scanSize, follows "transmit"
    // and is that command's own option. Moving either across "transmit" would change its meaning.
    if (user && user->IntegerQuery() != 0) {
        AddWord(&command, "-s");
    }
    // Only these three names are passed on, each as a single word: proxyload with value 5 gives
    // "-Zproxyload=5". A name the server did not send adds no word.
    for (const char* name : {"proxyload", "proxyverbose", "app"}) {
        if (const StrPtr* value = rpc->GetVar(name)) {
            AddWord(&command, std::string("-Z") + name + "=" + Text(*value));
        }
    }
    AddWord(&command, "-p");
    AddWord(&command, Text(settings.ResolvePort()));
    AddWord(&command, "-u");
    AddWord(&command, Text(settings.ResolveUser()));
    AddWord(&command, "-c");
    AddWord(&command, Text(settings.ResolveClient()));
    const StrBuf& password = settings.ResolvePassword();
    if (password.Len() > 0) {
        command.SetEnv(StrLiteral("Q7PASSWD"), password);
    }
    AddWord(&command, "transmit");
    AddWord(&command, "-t");
    AddWord(&command, Text(*token));
    AddWord(&command, "-r");
    AddWord(&command, Text(*peer));
    if (const StrPtr* scan = rpc->GetVar("scanSize")) {
        AddWord(&command, "-s");
        AddWord(&command, Text(*scan));
    }

    Q7ExecTranfer transfer;
    // A missing, zero or negative blockCount runs one copy. The cast cannot lose anything, since
    // the cap was checked above.
    if (!transfer.Run(command, count > 0 ? static_cast<int>(count) : 1, e)) {
        ReportHandlerError(client, e);
        return;
    }
    if (const StrPtr* confirm = rpc->GetVar("confirm")) {
        const std::string reply = Text(*confirm);
        client->ReplyWith(reply.c_str());
    }
}
