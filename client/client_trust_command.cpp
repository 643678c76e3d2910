/*
 * Carries out the trust command on the client's side: it shows, adds or removes the fingerprint
 * stored for the connected server's key. RunTrustCommand takes the options back out of the
 * client's outgoing buffer, parses them and hands them to a TrustCommand. Its Run settles help,
 * listing, removal and a given fingerprint first and compares the server's key with the trust file
 * only when none of these was asked for. Additions end in Store, which writes the file and reports
 * the result. The user may be null throughout: output is then dropped, but errors are still
 * counted on the client.
 */
#include "client/client_trust_command.h"

#include <cerrno>
#include <vector>

#include "client/client.h"
#include "client/client_user.h"
#include "client/handler_text.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "net/check_server_key.h"
#include "net/net_transport.h"
#include "net/ticket_file.h"
#include "net/ticket_line.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client_help.h"
#include "support/messages/msg_net.h"
#include "support/options/flag_parser.h"
#include "support/strings/str_views.h"

namespace {

const char kAskText[] = "Are you sure you want to establish trust (yes/no)? ";

// One run of the command. Client and user are borrowed, and the object lives only for the call to
// Run.
class TrustCommand {
public:
    TrustCommand(Client* client, ClientUser* user) : client_(client), user_(user) {}

    void Run(FlagParser& options);

private:
    // ValueOf gives null for an option that was not given. The cast keeps a char from reaching it
    // as a negative number.
    bool Has(char letter, const FlagParser& options) const {
        return options.ValueOf(static_cast<unsigned char>(letter)) != nullptr;
    }
    // A refusal: counted, shown as a message.
    void Refuse(ErrorInfo* e) {
        client_->CountError();
        if (user_) {
            user_->Message(e);
        }
    }
    void Text(const StrBuf& text) {
        if (user_) {
            user_->OutputText(text.Chars(), text.Len());
        }
    }
    void Store(const StrPtr& address, const StrPtr& key, const StrPtr& fingerprint);

    Client* client_;
    ClientUser* user_;
    // The port setting and peer address as the messages show them. Run fills it before any call of
    // Store, which prints it.
    StrBuf portText_;
};

// Writes the entry and reports it. The text about added trust comes only after Update succeeded,
// so a failed write is never announced as done.
void TrustCommand::Store(const StrPtr& address, const StrPtr& key, const StrPtr& fingerprint) {
    ErrorInfo e;
    TicketFile(client_->Settings().ResolveTrustFile()).Update(address, key, fingerprint, false, &e);
    if (e.Failed()) {
        Refuse(&e);
        return;
    }
    StrBuf text;
    text.AppendText("Added trust for Q7PORT ");
    text.AppendText(portText_);
    text.AppendText("\n");
    Text(text);
}

void TrustCommand::Run(FlagParser& options) {
    // At most one of these letters may be given: "-y -n" is refused. The letters r and f are left
    // out because they only modify the others, so "-r -l" and "-f -y" pass.
    int exclusive = 0;
    for (char letter : {'h', 'y', 'n', 'd', 'l', 'i'}) {
        exclusive += Has(letter, options) ? 1 : 0;
    }
    if (exclusive > 1) {
        ErrorInfo usage;
        usage.SetMessage(MsgClientHelp::TrustUsage);
        Refuse(&usage);
        return;
    }
    // Help is answered before the connection is looked at, so it works without an encrypted one.
    if (Has('h', options)) {
        ErrorInfo help;
        help.SetMessage(MsgClientHelp::TrustHelp);
        if (user_) {
            user_->Message(&help);
        }
        return;
    }

    RpcTransport* transport = client_->Transport();
    StrBuf encryption;
    if (transport) {
        transport->EncryptionName(&encryption);
    }
    // A missing transport leaves the name empty too, so this return also covers null. The code
    // below uses transport without a further test and must stay after it.
    if (encryption.Len() == 0) {
        ErrorInfo info;
        info.SetMessage(MsgClientHelp::TrustOnlyForSsl);
        if (user_) {
            user_->Message(&info);
        }
        return;
    }

    // With -r the command works on the replacement entry. The same key goes to listing, adding and
    // removing, so each acts on one kind of entry only.
    const StrLiteral key(Has('r', options) ? kTicketReplacementKey : kTicketTrustedKey);
    StrBuf address;
    if (const StrPtr* peer = transport->GetPeerAddress(NetAddressPort)) {
        address.AppendText(*peer);
    }
    portText_.AppendText("'");
    portText_.AppendText(client_->Settings().ResolvePort());
    portText_.AppendText("' (");
    portText_.AppendText(address);
    portText_.AppendText(")");
    const StrBuf& trustFile = client_->Settings().ResolveTrustFile();

    // Listing only reads, so it comes before the folder check that guards the changes below.
    if (Has('l', options)) {
        StrBuf list;
        TicketFile(trustFile).ListByUser(key, &list);
        Text(list);
        return;
    }
    // The trust file skips a folder without a word; a change reported done
    // would then be lost.
    FileStatus status;
    // A path whose status cannot be read passes this test, so a trust file that does not exist yet
    // is no obstacle. For a folder no system call has failed, and the error is built by hand from
    // EISDIR.
    if (FileOps::StatPath(trustFile, FileNameCharset, false, &status) && status.directory) {
        ErrorInfo e;
        e.SetSystemError(FileOps::OpenOperation(FileModeWrite), trustFile.Chars(), EISDIR);
        Refuse(&e);
        return;
    }
    // A fingerprint given with -i is stored as typed: the server's key is not compared and no
    // question is asked.
    if (const StrPtr* given = options.ValueOf('i')) {
        Store(address, key, *given);
        return;
    }
    if (Has('d', options)) {
        ErrorInfo e;
        // The flag true makes Update remove the entry, so no fingerprint is needed; Store passes
        // false to add one.
        TicketFile(trustFile).Update(address, key, StrPtr(), true, &e);
        if (e.Failed()) {
            Refuse(&e);
            return;
        }
        StrBuf text;
        text.AppendText("Removed trust for Q7PORT ");
        text.AppendText(portText_);
        text.AppendText("\n");
        Text(text);
        return;
    }

    // Read once, before the check: the fingerprint shown to the user is then the very one that
    // Store writes at the end.
    StrBuf fingerprint;
    transport->PeerFingerprint(&fingerprint);
    ErrorInfo check;
    // The outcome is collected in an error of its own, because a failure here is not yet a
    // refusal: the branches below choose by which message it matches.
    CheckServerKey(transport, trustFile, "", &check);
    if (!check.Failed()) {
        StrBuf text;
        text.AppendText("Trust already established.\n");
        Text(text);
        return;
    }
    // A server seen for the first time needs no -f; that option matters only when a stored key has
    // changed.
    if (check.Matches(MsgNet::ServerNotTrusted)) {
        StrBuf text;
        text.AppendText("The fingerprint of the server of your Q7PORT setting\n");
        text.AppendText(portText_);
        text.AppendText(" is not known.\nThat fingerprint is ");
        text.AppendText(fingerprint);
        text.AppendText("\n");
        Text(text);
    } else if (check.Matches(MsgNet::FingerprintChanged)) {
        // The warning and the new key's fingerprint come before any refusal
        // or question: nobody should accept a changed key unseen.
        StrBuf warning;
        check.Format(warning, 0);
        warning.AppendText("\n");
        Text(warning);
        // The -f option only lets the command go on. Unless -y is given as well, the question
        // below still has to be answered.
        if (!Has('f', options)) {
            StrBuf text;
            text.AppendText("Can't trust mismatched Q7PORT key without the '-f' force option.\n");
            Text(text);
            client_->CountError();
            return;
        }
    } else {
        Refuse(&check);  // no key to trust
        return;
    }
    // With -n the texts above have been shown, but nothing is stored and the command counts as
    // failed.
    if (Has('n', options)) {
        client_->CountError();
        return;
    }
    if (!Has('y', options)) {
        // Without a user there is no prompt and the answer stays empty, which the test below takes
        // as a no. Trust is then stored only if -y was given.
        StrBuf answer;
        ErrorInfo e;
        if (user_) {
            user_->Prompt(StrLiteral(kAskText), &answer, false, &e);
        }
        if (e.Failed()) {
            Refuse(&e);
            return;
        }
        if (!SameText(answer, "y") && !SameText(answer, "yes")) {
            client_->CountError();
            return;
        }
    }
    Store(address, key, fingerprint);
}

}  // namespace

// Entry point of the command. Options that cannot be parsed are counted as an error and shown to
// the user, if there is one, before any TrustCommand exists.
void RunTrustCommand(Client* client, ClientUser* user) {
    // The options as the command would have received them.
    RpcRecvBuffer received;
    // The copy has to be taken before ClearVars, which empties the client's side for whatever is
    // sent next.
    received.Body().AssignText(client->Outgoing().Body());
    client->ClearVars();
    ErrorInfo e;
    received.Parse(&e);
    if (e.Failed()) {
        client->CountError();
        if (user) {
            user->Message(&e);
        }
        return;
    }
    std::vector<StrPtr> words;
    for (int i = 0; i < received.ArgCount(); ++i) {
        words.push_back(*received.GetArg(i));
    }
    int argc = static_cast<int>(words.size());
    // With no arguments the parser gets a null pointer and a count of 0.
    StrPtr* argv = words.empty() ? nullptr : words.data();
    FlagParser options;
    // The colon after i means that this option takes a value, the fingerprint; the other letters
    // are plain switches. ArgsNone allows no further words, so a stray argument ends in the usage
    // message.
    options.Parse(argc, argv, "hyndflri:", nullptr, ArgsNone, MsgClientHelp::TrustUsage, &e);
    if (e.Failed()) {
        client->CountError();
        if (user) {
            user->Message(&e);
        }
        return;
    }
    TrustCommand(client, user).Run(options);
}
