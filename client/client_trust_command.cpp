#include "client/client_trust_command.h"

#include "client/client.h"
#include "client/client_user.h"
#include "rpc/rpc_recv_buffer.h"
#include "support/errors/error_info.h"

void RunTrustCommand(Client* client, ClientUser* user) {
    // The options as the command would have received them.
    RpcRecvBuffer options;
    options.Body().AssignText(client->Outgoing().Body());
    client->ClearVars();
    ErrorInfo e;
    options.Parse(&e);
    if (e.Failed()) {
        client->CountError();
        if (user) {
            user->Message(&e);
        }
        return;
    }
    // TODO(trust): the options and the trust file work.
}
