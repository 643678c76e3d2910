/*
 * Forwards each call to one Client: the settings reads go to its settings object, the variable
 * reads and writes to its translated dictionary. The methods work through client_ alone, so they
 * run the same whether the client was made here or handed in.
 */
#include "client/client_api.h"

#include "client/client.h"

// owned_ is declared before client_, so it is already filled when client_ takes its pointer.
ClientApi::ClientApi() : owned_(new Client()), client_(owned_.get()) {}

// owned_ stays empty here, so destruction leaves the caller's client alone; that client must
// outlive this object.
ClientApi::ClientApi(Client* client) : client_(client) {}

ClientApi::~ClientApi() = default;

void ClientApi::OpenConnection(ErrorInfo* e) {
    client_->OpenConnection(e);
}

const StrBuf& ClientApi::ResolveClient() {
    return client_->Settings().ResolveClient();
}

const StrBuf& ClientApi::ResolveClientSetting() {
    return client_->Settings().ResolveClientSetting();
}

const StrBuf& ClientApi::ResolvePort() {
    return client_->Settings().ResolvePort();
}

const StrBuf& ClientApi::ResolveUser() {
    return client_->Settings().ResolveUser();
}

const StrBuf& ClientApi::ResolvePassword() {
    return client_->Settings().ResolvePassword();
}

const StrBuf& ClientApi::TransferProgram() {
    return client_->Settings().Get(ClientSettings::Slot::TransferProgram);
}

const StrPtr* ClientApi::LookupVar(const StrPtr& name) {
    return client_->Translated()->LookupVar(name);
}

void ClientApi::StoreVar(const StrPtr& name, const StrPtr& value) {
    client_->Translated()->StoreVar(name, value);
}
