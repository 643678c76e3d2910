#include "client/client.h"
#include "client/client_handlers.h"
#include "rpc/rpc_service.h"

namespace {

const RpcDispatch kTable[] = {
    {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientMergeHandlers() {
    return kTable;
}
