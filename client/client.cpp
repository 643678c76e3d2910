/*
 * Runs commands over one server connection: it connects, settles the character set, checks the
 * server's key, then sends each command with its variables and dispatches the server's calls until
 * the command is released. OpenConnection comes first, since it resets the per-connection flags
 * that RunCommand relies on. RunCommand appends to a ring of users and WaitForCommands retires
 * them from the other end, so releases are matched to commands in the order they were sent.
 * Variables go out directly or through translating dictionaries, whose caches StoreVar and
 * ResetTranslations keep in step.
 */
#include "client/client.h"

#include <cstring>

#include "client/client_handlers.h"
#include "client/client_trust_command.h"
#include "client/client_user.h"
#include "client/client_user_null.h"
#include "net/check_server_key.h"
#include "net/net_transport.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_transport.h"
#include "settings/settings_store.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_net.h"
#include "support/messages/msg_server.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"

namespace {

void Add(StrDict* dict, const char* name, const StrPtr& value) {
    dict->SetVar(name, value);
}

}  // namespace

Client::Client(SettingsStore* store) : Rpc(&service), settings_(store) {
    service.AddTable(ClientProtocolHandlers());
    service.AddTable(ClientOutputHandlers());
    service.AddTable(ClientAuthHandlers());
    service.AddTable(ClientFileHandlers());
    service.AddTable(ClientMergeHandlers());
    service.AddProtocolVariable("cmpfile", "");
    service.AddProtocolVariable("client", "84");
    settings_.SetConnectionDict(this);
    settings_.SetConnectionAddress(this);
}

Client::~Client() {
    // Objects left open finish while the connection can still report.
    handles_.FinishAll();
    Disconnect();
}

ClientUser* Client::CurrentUser() const {
    // The count decides, not the slot: a command that returned early from RunCommand leaves its
    // user in the ring although nothing is running.
    return outstanding_ > 0 ? ring_[readIndex_] : nullptr;
}

StrBufDict& Client::MakePartialFstat() {
    if (!partialFstat_) {
        partialFstat_.reset(new StrBufDict);
    }
    return *partialFstat_;
}

bool Client::LocalAddressName(StrBuf* out) {
    const StrPtr* address = GetAddress(NetAddressName);
    if (!address || address->Len() == 0) {
        out->Reset();
        return false;
    }
    out->AssignText(*address);
    return true;
}

void Client::StoreVar(const StrPtr& name, const StrPtr& value) {
    TransDict* output = settings_.Translation().OutputDict();
    if (output && static_cast<StrDict*>(output) != this) {
        // The qualified call bypasses any override and drops the entry from the dictionary's own
        // storage; otherwise a later read there could return the value cached before this store.
        output->StrBufDict::DropVar(name);
    }
    Rpc::StoreVar(name, value);
}

void Client::OpenConnection(ErrorInfo* e) {
    errorCount_ = 0;
    firstCommandSent_ = false;
    keyAccepted_ = false;
    if (settings_.CharsetUnsettled()) {
        settings_.SettleCharset(e);
    }
    bool handshakeFailed = false;
    if (!e->Failed()) {
        Service()->SetEndpoint(settings_.ResolvePort().Chars(), e);
        if (!e->Failed()) {
            Connect(e);
        }
        if (!e->Failed() && Transport()) {
            Transport()->DoHandshake(e);
            handshakeFailed = e->Failed();
        }
    }
    if (e->Failed()) {
        // A failed handshake keeps its own error; failures before it are reported as
        // ConnectFailed.
        if (!handshakeFailed) {
            e->SetMessage(MsgClient::ConnectFailed);
        }
        return;
    }
    if (!settings_.CharsetUnsettled()) {
        return;
    }

    ClientUserNULL silent(e);
    if (settings_.Get(ClientSettings::Slot::ProgramName).Len() == 0) {
        SetVar("prog", ClientSettings::kIdentification);
    }
    discovering_ = true;
    RunCommand("discover", &silent);
    // silent lives on this stack frame, so the ring must be drained before it goes away.
    // RunCommand itself waits only while waitedOnce_ is false, which an earlier connection may
    // have changed.
    WaitForCommands(nullptr);
    discovering_ = false;

    // A server that does not know "discover" is no failure: with the error emptied, the last
    // branch below still settles the character set from serverUnicode_.
    if (e->Matches(MsgServer::UnknownCommand)) {
        e->MakeEmpty();
        errorCount_ = 0;
    }
    // An untrusted key leaves the connection open and the character set unsettled. keyAccepted_
    // stays false, so the next command checks the key again, while "trust" can still run.
    if (e->Matches(MsgNet::ServerNotTrusted) || e->Matches(MsgNet::FingerprintChanged)) {
        e->MakeEmpty();
        errorCount_ = 0;
    } else if (!e->Failed()) {
        settings_.SettleDiscoveredCharset(serverUnicode_, e);
        errorCount_ = 0;
    }
    if (e->Failed()) {
        CloseConnection(e);
    }
}

bool Client::CheckKey(ClientUser* user) {
    ErrorInfo e;
    CheckServerKey(Transport(), settings_.ResolveTrustFile(), "", &e);
    if (!e.Failed()) {
        keyAccepted_ = true;
        return true;
    }
    e.AddArg("q7 trust");
    if (user) {
        user->Message(&e);
    }
    ++errorCount_;
    // Drops the variables already set for the refused command, so that they do not go out with the
    // next one.
    ClearVars();
    return false;
}

void Client::RunCommand(const char* name, ClientUser* user) {
    if (!firstCommandSent_) {
        firstCommandSent_ = true;
        if (settings_.ResolveInitRoot().Len() == 0) {
            SetProtocolVariable("host", settings_.ResolveHost().Chars());
        }
        SetProtocolVariable("port", settings_.ResolvePort().Chars());
    }
    if (user) {
        user->SetConnection(this);
        user->SetStore(&settings_.Store());
        if (settings_.Translation().Active()) {
            user->SetOutputCharset(settings_.Translation().Output());
        }
    }
    // The slot is filled before the early returns below, but writeIndex_ and outstanding_ move
    // only after a send, so the next command overwrites the user of a local "trust" or a refused
    // key.
    ring_[writeIndex_] = user;
    if (name && std::strcmp(name, "trust") == 0) {
        RunTrustCommand(this, user);
        return;
    }
    if (!keyAccepted_ && !CheckKey(user)) {
        return;
    }
    const StrBuf& program = settings_.Get(ClientSettings::Slot::ProgramName);
    if (program.Len() > 0) {
        SetVar("prog", program);
    }
    // CurrentUser() is the oldest running command's user: if B is sent while A still runs, it
    // would give A's progress style for B.
    commandUser_ = user;
    SendCommandVariables();
    commandUser_ = nullptr;
    StrBuf function;
    function.AppendText("user-");
    function.AppendText(name ? name : "help");
    Invoke(function.Chars());
    writeIndex_ = (writeIndex_ + 1) % kRingSize;
    ++outstanding_;
    // The ring must have a free slot on return. With A, B, C and D sent from slot 0, writeIndex_
    // is back at 0, where A still stands; waiting for A frees that slot and leaves three running.
    // A null oldest user makes this wait for all of them.
    if (outstanding_ == kRingSize) {
        WaitForCommands(ring_[readIndex_]);
    }
    // Until one wait has completed, commands do not overlap; later ones may return while still
    // running.
    if (!waitedOnce_) {
        WaitForCommands(nullptr);
    }
}

void Client::WaitForCommands(ClientUser* user) {
    while (outstanding_ > 0) {
        Dispatch(DispatchUntilReleased);
        waitedOnce_ = true;
        ClientUser* finished = ring_[readIndex_];
        if (IsDropped()) {
            // A send error takes precedence over a receive error, and an interrupted receive is
            // not reported to the user.
            ErrorInfo& failure = SendError().Failed() ? SendError() : ReceiveError();
            if (finished && failure.Failed() && !failure.Matches(MsgNet::TcpReceiveInterrupted)) {
                finished->Message(&failure);
            }
        }
        handles_.FinishAll();
        if (finished) {
            finished->CommandFinished();
        }
        ring_[readIndex_] = nullptr;
        readIndex_ = (readIndex_ + 1) % kRingSize;
        --outstanding_;
        // Stops at the first finished command of this user, even if the same user has others in
        // the ring; a null user drains it.
        if (user && finished == user) {
            break;
        }
    }
}

int Client::CloseConnection(ErrorInfo* e) {
    Invoke("release2");
    Disconnect();
    // An error already in e is kept; otherwise the send error is preferred to the receive error.
    if (!e->Failed()) {
        if (SendError().Failed()) {
            e->CopyFrom(SendError());
        } else if (ReceiveError().Failed()) {
            e->CopyFrom(ReceiveError());
        }
    }
    return e->Failed() || errorCount_ != 0 ? 1 : 0;
}

void Client::SendCommandVariables() {
    StrDict* translated = Translated();
    StrDict* fileNames = FileNames();
    // With a translation error and two distinct dictionaries, cwd and initroot are stored through
    // both, first as file names and then as translated text.
    const bool repeat = settings_.TranslationError().Failed() && translated != fileNames;
    Add(translated, "client", settings_.ResolveClient());
    Add(fileNames, "cwd", settings_.ResolveCwd());
    if (repeat) {
        Add(translated, "cwd", settings_.ResolveCwd());
    }
    const StrBuf& initRoot = settings_.ResolveInitRoot();
    if (initRoot.Len() > 0) {
        Add(fileNames, "initroot", initRoot);
        if (repeat) {
            Add(translated, "initroot", initRoot);
        }
    } else {
        SetVar("host", settings_.ResolveHost());
    }
    const StrBuf& language = settings_.ResolveLanguage();
    if (language.Len() > 0) {
        Add(translated, "language", language);
    }
    SetVar("os", settings_.ResolveOs());
    Add(translated, "user", settings_.ResolveUser());
    if (settings_.Translation().Active()) {
        SetVar("unicode", "");
        SetVar("charset", static_cast<int64_t>(settings_.Translation().Content()));
    } else if (settings_.Store().GetCharset() != 0) {
        SetVar("charset", static_cast<int64_t>(settings_.Store().GetCharset()));
    }
    SetVar("clientCase", static_cast<int64_t>(CaseMode));
    // commandUser_ is set only while RunCommand is sending; when called from ReplyWith, the user
    // is that of the command being served.
    ClientUser* user = commandUser_ ? commandUser_ : CurrentUser();
    const int progress = user ? user->ProgressStyle() : 0;
    if (progress != 0) {
        SetVar("progress", static_cast<int64_t>(progress));
    }
}

void Client::ReplyWith(const char* function) {
    if (ServerProtocol() < 6) {
        SendCommandVariables();
    }
    StrPtr name;
    StrPtr value;
    for (int i = 0; VarAt(i, name, value); ++i) {
        if (std::strcmp(name.Chars(), "func") != 0 && std::strcmp(name.Chars(), "data") != 0) {
            Rpc::StoreVar(name, value);
        }
    }
    Invoke(function);
}

void Client::ResetTranslations() {
    TransDict* output = settings_.Translation().OutputDict();
    // Either dictionary may be the connection itself, whose variables must survive, and both may
    // be the same object, which is then cleared once.
    if (output && static_cast<StrDict*>(output) != this) {
        output->StrBufDict::ClearVars();
    }
    TransDict* fileNames = settings_.Translation().FileNameDict();
    if (fileNames && fileNames != output && static_cast<StrDict*>(fileNames) != this) {
        fileNames->StrBufDict::ClearVars();
    }
}
