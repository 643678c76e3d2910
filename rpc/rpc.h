#pragma once
// One end of a remote-call connection. It owns the transport, sends
// messages (Invoke) and runs the local function each received message names
// (Dispatch), and keeps the flow-control counters and the error state.
//
// As a dictionary, reading a variable reads the message being dispatched and
// setting one adds it to the next outgoing message.
//
// Flow control: a side sending a long stream inserts "flush1" messages that
// carry its bytes sent ("fseq"); the other side echoes them in "flush2", and
// the sender subtracts what came back from its unacknowledged count. The
// counters are 32-bit and wrap; peer-supplied numbers never overflow them.
//
// One thread uses a connection. Only the Ctrl-C callback comes from another
// thread; it flushes pending output when nobody is inside a transport call
// and does nothing otherwise.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rpc/rpc_send_buffer.h"
#include "rpc/rpc_service.h"
#include "support/dicts/str_buf_dict.h"
#include "support/dicts/str_dict.h"
#include "support/errors/error_info.h"

class KeepAlive;
class RpcRecvBuffer;
class RpcTransport;

class Rpc : public StrDict {
public:
    enum DispatchMode {
        DispatchUntilReleased = 0,
        DispatchDuplexWindow = 1,
    };
    static constexpr int kRoleUnknown = 12;

    // The service is not owned and must outlive the connection.
    explicit Rpc(RpcService* service);
    ~Rpc() override;
    Rpc(const Rpc&) = delete;
    Rpc& operator=(const Rpc&) = delete;

    // StrDict: the received message's variables; stored ones go out with
    // the next invocation; ClearVars empties what is to be sent.
    const StrPtr* LookupVar(const StrPtr& name) override;
    void StoreVar(const StrPtr& name, const StrPtr& value) override;
    void DropVar(const StrPtr& name) override;
    int VarAt(int index, StrPtr& name, StrPtr& value) override;
    void ClearVars() override;

    // Addresses of the transport; null without one.
    const StrPtr* GetAddress(int flags);
    const StrPtr* GetPeerAddress(int flags);
    // The received message's positional values; null past the last.
    const StrPtr* GetArg(int index);
    int ArgCount();
    // Selects the trace prefix: 0 none, kRoleUnknown "ukn: ".
    virtual int RoleIndex() { return kRoleUnknown; }

    // Accepts or connects as the service's endpoint mode says.
    void Connect(ErrorInfo* e);
    // Flushes pending output, closes and deletes the transport.
    void Disconnect();
    bool IsConnected() const { return transport_ != nullptr; }

    // Sends the variables set so far with "func" = name (after a "protocol"
    // message when it is the first). While a duplex receive is counted, it
    // also keeps the send window (Dispatch in duplex mode).
    virtual void Invoke(const char* name);
    // One message: bytes sent including the frame header, or 0.
    int InvokeMessage(const char* name);

    // Runs received messages until released (mode 0), or while the duplex
    // window is full (mode 1). At most two levels nest.
    void Dispatch(int mode, const std::vector<const RpcDispatch*>& tables);
    void Dispatch(int mode);
    // Receives and runs one message.
    void DispatchOnce(const std::vector<const RpcDispatch*>& tables);

    // 0 outside Dispatch, else the running level (1 or 2).
    int DispatchDepth() const { return depth_; }

    // Ends every dispatch level ("release"); cleared when the outermost
    // returns.
    void Release() { endDispatch_ = true; }
    // Ends only the innermost running dispatch level, after the current
    // handler: a handler waiting for an answer in a nested Dispatch ends it
    // from the answer's handler without releasing the outer loop.
    void EndNestedDispatch() { endLevel_ = depth_; }

    // Asked while the connection waits (accept, send, receive): a deadline
    // or an interrupt check. Not owned; null for none.
    void SetInterruptCheck(KeepAlive* check);

    // Replaces the variable sent in this connection's "protocol" message;
    // a null value is ignored.
    void SetProtocolVariable(const char* name, const char* value);

    // Received, or sent with nothing left unacknowledged.
    bool IsDropped() const;

    int ServerProtocol() const { return serverProtocol_; }
    void SetServerProtocol(int level) { serverProtocol_ = level; }
    ErrorInfo& SendError() { return sendError_; }
    ErrorInfo& ReceiveError() { return receiveError_; }
    ErrorInfo& HandlerError() { return handlerError_; }
    ErrorInfo& LastHandlerError() { return lastHandlerError_; }
    RpcTransport* Transport() { return transport_.get(); }
    RpcService* Service() { return service_; }
    // The message being dispatched; null outside a handler.
    RpcRecvBuffer* Received() { return received_; }
    // What the next Invoke sends, as set so far.
    RpcSendBuffer& Outgoing() { return send_; }

    // Flow-control counters.
    int32_t BytesSinceFlush() const { return sinceFlush_; }
    int32_t Unacknowledged() const { return unacknowledged_; }
    int32_t ReceivedSinceFlush() const { return receivedSinceFlush_; }
    int32_t DuplexReceive() const { return duplexReceive_; }
    // "flush2": what the peer acknowledges; wraps, never overflows.
    void Acknowledge(int64_t sent, int64_t received);
    // Counts received bytes towards the duplex window and the next flush.
    void CountDuplexReceive(int32_t bytes);
    // Sets the duplex-receive count alone: non-zero makes every Invoke keep
    // the send window.
    void SetDuplexReceive(int32_t bytes) { duplexReceive_ = bytes; }

    struct Statistics {
        int64_t messagesSent = 0;
        int64_t bytesSent = 0;  // including the frame headers
        int64_t messagesReceived = 0;
        int64_t bytesReceived = 0;  // bodies only
        int32_t sendMs = 0;
        int32_t receiveMs = 0;
    };
    const Statistics& Stats() const { return stats_; }
    void ResetStatistics() { stats_ = Statistics(); }

private:
    static int32_t MillisecondsSince(std::chrono::steady_clock::time_point start);
    // The Ctrl-C callback.
    static void FlushOnInterrupt(void* data);

    const char* TracePrefix();
    void SendProtocol();
    void FlushWindow(int32_t high, int32_t low);
    // Whether a dispatch level should go on receiving.
    bool ShouldStop(bool madeProgress);

    int serverProtocol_ = 0;
    RpcService* service_;
    std::unique_ptr<RpcTransport> transport_;
    // Held while the owner creates or deletes the transport, so that the
    // Ctrl-C callback never sees one half gone.
    std::mutex transportLock_;
    bool interruptRegistered_ = false;
    RpcSendBuffer send_;
    RpcRecvBuffer* received_ = nullptr;  // owned by the running dispatch level
    StrBufDict protocol_;

    int32_t sinceFlush_ = 0;
    int32_t unacknowledged_ = 0;
    int32_t receivedSinceFlush_ = 0;
    int32_t duplexReceive_ = 0;

    int depth_ = 0;
    int endLevel_ = 0;  // the level EndNestedDispatch ends; 0: none
    bool endDispatch_ = false;
    bool protocolSent_ = false;

    ErrorInfo sendError_;
    ErrorInfo receiveError_;
    ErrorInfo handlerError_;
    ErrorInfo lastHandlerError_;

    int32_t lowMark_;
    int32_t highMark_;
    int32_t highMark2_;

    Statistics stats_;
    KeepAlive* interruptCheck_ = nullptr;
};
