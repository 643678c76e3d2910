#pragma once
// What the connections of one kind share: the tables of local functions the
// peer may call, the endpoint to connect to or accept on, and a block of
// protocol variables sent at the front of every "protocol" message.

#include <memory>
#include <vector>

#include "rpc/rpc_send_buffer.h"

class ErrorInfo;
class NetEndPoint;
class Rpc;

// A local function the peer may call. It reports a failure by setting the
// error it is given.
using RpcHandler = void (*)(Rpc* rpc, ErrorInfo* e);

// One entry of a dispatch table; a table ends with an entry whose name is
// null.
struct RpcDispatch {
    const char* name;
    RpcHandler handler;
};

class RpcService {
public:
    enum EndpointMode {
        ModeAccept = 1,
        ModeConnect = 2,
    };

    // The table list starts with the connection's own functions.
    RpcService();
    ~RpcService();
    RpcService(const RpcService&) = delete;
    RpcService& operator=(const RpcService&) = delete;

    // Later tables are searched first, so a function of the same name
    // shadows the one of an earlier table. The table is not copied.
    void AddTable(const RpcDispatch* table);
    const std::vector<const RpcDispatch*>& Tables() const { return tables_; }

    // Replaces the endpoint by one for this server address; a bad address
    // leaves none and reports into e.
    void SetEndpoint(const char* address, ErrorInfo* e);
    // Sets the endpoint, listens on it and puts the service in accept mode.
    // Port 0 picks a free port (see ListenPort).
    void Listen(const char* address, ErrorInfo* e);
    // The port the listening endpoint is bound to; -1 when not listening.
    int ListenPort() const;

    void AddProtocolVariable(const char* name, const char* value);
    const RpcSendBuffer& ProtocolBlock() const { return protocol_; }

    NetEndPoint* EndPoint() const { return endPoint_.get(); }
    int Mode() const { return mode_; }
    void SetMode(int mode) { mode_ = mode; }

private:
    std::vector<const RpcDispatch*> tables_;
    std::unique_ptr<NetEndPoint> endPoint_;
    int mode_ = ModeConnect;
    RpcSendBuffer protocol_;
};
