#pragma once
// The client end of a connection to the version-control server. It holds
// the connection's settings, the functions the server may call back while
// a command runs, and a ring of up to four running commands with the user
// interface of each (ClientUser).
//
// A command is the function "user-" + its name; the server then drives it
// by calling "client-" functions until it releases the client.

#include <memory>

#include "client/client_handle_table.h"
#include "client/client_settings.h"
#include "client/connection_address.h"
#include "rpc/rpc.h"
#include "rpc/rpc_service.h"
#include "support/dicts/str_buf_dict.h"
#include "support/strings/str_buf.h"

class ClientUser;
class ErrorInfo;
class SettingsStore;

// Holds the service so that it exists before the Rpc base is built.
struct ClientServiceHolder {
    RpcService service;
};

class Client : private ClientServiceHolder, public Rpc, public ConnectionAddress {
public:
    static constexpr int kRingSize = 4;

    // Over store (not owned), or a store of its own when null.
    explicit Client(SettingsStore* store = nullptr);
    // Closes the transport, flushing what is pending; sends no "release2".
    ~Client() override;

    // Connects, settles the character set, and asks a server that was not
    // configured with one whether it works in Unicode ("discover", silent).
    void OpenConnection(ErrorInfo* e);
    // Sends "user-" + name ("help" for null) for user (may be null).
    void RunCommand(const char* name, ClientUser* user);
    // Dispatches until the command of user (null: every command) finished.
    void WaitForCommands(ClientUser* user);
    // Sends "release2" and disconnects; non-zero when the connection ended
    // with an error or an error was reported to the user.
    int CloseConnection(ErrorInfo* e);
    // The per-command variables, added to the next message.
    void SendCommandVariables();
    // Answers the received call: the variables set so far, then every
    // received one but "func" and "data", sent as function.
    void ReplyWith(const char* function);
    // Empties the translating dictionaries' caches.
    void ResetTranslations();

    // Rpc: a stored variable first leaves the output dictionary's cache.
    void StoreVar(const StrPtr& name, const StrPtr& value) override;
    int RoleIndex() override { return 0; }
    // ConnectionAddress.
    bool LocalAddressName(StrBuf* out) override;

    ClientSettings& Settings() { return settings_; }
    // What variables are read and written through: the output set's
    // translating dictionary, else the connection itself.
    StrDict* Translated() { return settings_.TranslatedDict(); }
    StrDict* FileNames() { return settings_.FileNameDict(); }

    // The user of the command being served; null when none.
    ClientUser* CurrentUser() const;
    // Errors reported to the user during this connection.
    int ErrorCount() const { return errorCount_; }
    void CountError() { ++errorCount_; }
    void ResetErrorCount() { errorCount_ = 0; }

    // Set while OpenConnection's silent "discover" runs: a server reached
    // without being asked for may not drive file, prompt, editor or
    // command call-backs then.
    bool Discovering() const { return discovering_; }

    // The server's "protocol" answers.
    int XFiles() const { return xfiles_; }
    void SetXFiles(int level) { xfiles_ = level; }
    bool ServerUnicode() const { return serverUnicode_; }
    void SetServerUnicode(bool unicode) { serverUnicode_ = unicode; }

    // Per-connection state of the call-back handlers.
    ClientHandleTable& Handles() { return handles_; }
    // The fstat record being put together; null when none.
    StrBufDict* PartialFstat() { return partialFstat_.get(); }
    StrBufDict& MakePartialFstat();
    void DropPartialFstat() { partialFstat_.reset(); }
    StrBuf& LastPromptAnswer() { return lastPromptAnswer_; }
    StrBuf& SavedPassword() { return savedPassword_; }
    int64_t SyncTime() const { return syncTime_; }
    void SetSyncTime(int64_t time) { syncTime_ = time; }

    bool KeyAccepted() const { return keyAccepted_; }
    // Also forgotten by a new password, so that the next command waits.
    void ClearWaitedOnce() { waitedOnce_ = false; }

private:
    // The server's key against the trust file; false (reported) when not
    // trusted.
    bool CheckKey(ClientUser* user);
    // The local "trust" command.
    void RunTrust(ClientUser* user);
    int Outstanding() const { return outstanding_; }

    ClientSettings settings_;
    ClientUser* ring_[kRingSize] = {};
    int readIndex_ = 0;
    int writeIndex_ = 0;
    // Counted explicitly: four running commands must not look like none.
    int outstanding_ = 0;
    bool waitedOnce_ = false;
    bool keyAccepted_ = false;
    bool firstCommandSent_ = false;
    bool discovering_ = false;
    int errorCount_ = 0;
    // The user whose command SendCommandVariables is adding for.
    ClientUser* commandUser_ = nullptr;

    int xfiles_ = -1;
    bool serverUnicode_ = false;

    ClientHandleTable handles_;
    std::unique_ptr<StrBufDict> partialFstat_;
    StrBuf lastPromptAnswer_;
    StrBuf savedPassword_;
    int64_t syncTime_ = 0;
};
