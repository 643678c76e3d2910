/*
 * Listen builds on SetEndpoint and switches to accept mode only once listening has succeeded;
 * ListenPort checks that mode before it asks the endpoint for its port.
 */
#include "rpc/rpc_service.h"

#include <cstring>

#include "net/create_end_point.h"
#include "net/net_end_point.h"
#include "rpc/rpc_functions.h"
#include "support/errors/error_info.h"

RpcService::RpcService() {
    tables_.push_back(RpcOwnFunctions());
}

RpcService::~RpcService() = default;

void RpcService::AddTable(const RpcDispatch* table) {
    tables_.push_back(table);
}

void RpcService::SetEndpoint(const char* address, ErrorInfo* e) {
    // The old endpoint is destroyed before the new one is created, so the two never exist side by
    // side.
    endPoint_.reset();
    endPoint_.reset(CreateEndPoint(address, e));
}

void RpcService::Listen(const char* address, ErrorInfo* e) {
    SetEndpoint(address, e);
    if (e->Failed() || !endPoint_) {
        return;
    }
    endPoint_->Listen(e);
    if (!e->Failed()) {
        mode_ = ModeAccept;
    }
}

int RpcService::ListenPort() const {
    return endPoint_ && mode_ == ModeAccept ? endPoint_->LocalPort() : -1;
}

void RpcService::AddProtocolVariable(const char* name, const char* value) {
    protocol_.AddVariable(name, value, static_cast<int32_t>(std::strlen(value)));
}
