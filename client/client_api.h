#pragma once
// The entry point of the client library: open a connection, read the
// settings it settled, run commands. As a dictionary it reads the last
// received message and writes the next outgoing one, both through the
// output translating dictionary.

#include <memory>

#include "support/dicts/str_dict.h"

class Client;
class ErrorInfo;
class StrBuf;

class ClientApi : public StrDict {
public:
    // With a client (and settings store) of its own.
    ClientApi();
    // Over client, not owned.
    explicit ClientApi(Client* client);
    ~ClientApi() override;
    ClientApi(const ClientApi&) = delete;
    ClientApi& operator=(const ClientApi&) = delete;

    void OpenConnection(ErrorInfo* e);

    const StrBuf& ResolveClient();
    const StrBuf& ResolveClientSetting();
    const StrBuf& ResolvePort();
    const StrBuf& ResolveUser();
    const StrBuf& ResolvePassword();
    const StrBuf& TransferProgram();

    const StrPtr* LookupVar(const StrPtr& name) override;
    void StoreVar(const StrPtr& name, const StrPtr& value) override;

    Client& GetClient() { return *client_; }

private:
    std::unique_ptr<Client> owned_;
    Client* client_;
};
