// The dispatch loop: receive a message, find its function in the tables
// (newest table first), run it; flow control between messages.

#include <chrono>
#include <cstring>
#include <memory>

#include "rpc/rpc.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_log.h"
#include "support/messages/message_def.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// The vector is walked from its back, so an entry in a later table shadows one of the same name in
// an earlier table. This also holds for "funcHandler" and "errorHandler", which DispatchOnce looks
// up here. Null when no table has the name.
const RpcDispatch* Find(const std::vector<const RpcDispatch*>& tables, const char* name) {
    for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
        for (const RpcDispatch* entry = *table; entry->name; ++entry) {
            if (std::strcmp(entry->name, name) == 0) {
                return entry;
            }
        }
    }
    return nullptr;
}

}  // namespace

void Rpc::Dispatch(int mode) {
    Dispatch(mode, service_->Tables());
}

void Rpc::Dispatch(int mode, const std::vector<const RpcDispatch*>& tables) {
    // At most two levels run: a handler of the outer loop may dispatch once more, but a call from
    // a handler of that inner loop finds depth_ at 2 and returns without reading.
    if (depth_ > 1) {
        return;
    }
    ++depth_;
    const int level = depth_;
    if (TunableValue(DebugRpc) >= 5) {
        TracePrint("%s>>> Dispatch(%d%s) %d/%d %d/%d %d\n", TracePrefix(), depth_, "", sinceFlush_,
                   unacknowledged_, receivedSinceFlush_, duplexReceive_, mode);
    }
    // Outside DispatchDuplexWindow low is 0, so a single byte counted in sinceFlush_ is enough to
    // call FlushWindow before the next read.
    const int32_t low = mode == DispatchDuplexWindow ? lowMark_ : 0;
    const int32_t high = duplexReceive_ != 0 ? highMark2_ : highMark_;

    // A nested level never overwrites the message of a running handler.
    RpcRecvBuffer* const saved = received_;
    std::unique_ptr<RpcRecvBuffer> buffer;
    received_ = nullptr;

    while (!endDispatch_ && endLevel_ != level) {
        // After a failed receive the loop goes on only while the transport still has input ready.
        if (receiveError_.Failed() && (!transport_ || !transport_->ReadyToRead())) {
            break;
        }
        // Once sendError_ is set this branch is skipped, so a failed send cannot make it repeat
        // forever. After FlushWindow all conditions are tested anew.
        if (sinceFlush_ > low && !sendError_.Failed()) {
            FlushWindow(high, low);
            continue;
        }
        // This mode reads only when too much is unacknowledged and input is already waiting. With
        // high at 2000, a count of 2500 and ready input leads to a read, while 1500 leaves the
        // loop.
        if (mode == DispatchDuplexWindow && !sendError_.Failed() &&
            !(unacknowledged_ > high && transport_ && transport_->ReadyToRead())) {
            break;
        }
        if (!buffer) {
            buffer.reset(new RpcRecvBuffer);
        }
        received_ = buffer.get();
        // Both values are taken before the call, so the receive that first fails does not end the
        // loop below; a later one that brings no message does.
        const int64_t before = stats_.messagesReceived;
        const bool hadReceiveError = receiveError_.Failed();
        DispatchOnce(tables);
        if (transport_ && TunableValue(TunNetAutotune) != 0) {
            transport_->MakeReceiveRoom();
        }
        // Input that can no longer be decoded must not keep the loop busy.
        if (hadReceiveError && stats_.messagesReceived == before) {
            break;
        }
    }
    // An end request for one level is used up by that level. endDispatch_ stays set until depth_
    // is back at 0, so it ends the outer loop too.
    if (endLevel_ == level) {
        endLevel_ = 0;
    }

    received_ = saved;
    if (TunableValue(DebugRpc) >= 5) {
        TracePrint("%s<<< Dispatch(%d%s) %d/%d %d/%d %d\n", TracePrefix(), depth_, "", sinceFlush_,
                   unacknowledged_, receivedSinceFlush_, duplexReceive_, mode);
    }
    if (--depth_ == 0) {
        endDispatch_ = false;
        endLevel_ = 0;
    }
}

void Rpc::DispatchOnce(const std::vector<const RpcDispatch*>& tables) {
    // Called outside a dispatch loop, the message gets a buffer of its own
    // for the length of this call.
    std::unique_ptr<RpcRecvBuffer> own;
    if (!received_) {
        own.reset(new RpcRecvBuffer);
        received_ = own.get();
    }
    // Declared after own and so destroyed before it: received_ is null again before the buffer is
    // freed, on every return path.
    struct ForgetOwn {
        Rpc* rpc;
        bool active;
        ~ForgetOwn() {
            if (active) {
                rpc->received_ = nullptr;
            }
        }
    } forget{this, own != nullptr};
    RpcRecvBuffer& message = *received_;

    const auto start = std::chrono::steady_clock::now();
    message.Clear();
    // Without a transport got is 0, which is handled like a lost partner.
    const int got =
        transport_ ? transport_->ReceiveMessage(message, &receiveError_, &sendError_) : 0;
    stats_.receiveMs += MillisecondsSince(start);
    if (got <= 0) {
        // An error set by the transport says more than "partner exited" and is kept.
        if (!receiveError_.Failed()) {
            receiveError_.SetMessage(MsgNet::PartnerExited);
        }
        return;
    }
    // Counted before parsing, so Dispatch sees progress even when the body turns out malformed.
    stats_.messagesReceived += 1;
    stats_.bytesReceived += message.Body().Len();

    ErrorInfo parseError;
    message.Parse(&parseError);
    const StrPtr* func = parseError.Failed() ? nullptr : GetVar("func", &parseError);
    if (parseError.Failed()) {
        receiveError_.CopyFrom(parseError);
        return;
    }
    if (TunableValue(DebugRpc) >= 2) {
        TracePrint("%sRpc dispatch %s\n", TracePrefix(), func->Chars());
    }

    handlerError_.MakeEmpty();
    const RpcDispatch* entry = Find(tables, func->Chars());
    if (!entry) {
        entry = Find(tables, "funcHandler");
    }
    if (!entry) {
        handlerError_.SetMessage(MsgNet::FunctionUnregistered).AddArg(*func);
    } else {
        entry->handler(this, &handlerError_);
        // Copied before OperationFailed is added, so lastHandlerError_ holds just what the handler
        // left.
        lastHandlerError_.CopyFrom(handlerError_);
        if (handlerError_.Failed() && handlerError_.GetSeverity() >= SeverityFatal) {
            handlerError_.SetMessage(MsgNet::OperationFailed).AddArg(entry->name);
        }
    }
    if (handlerError_.Failed()) {
        // The error outlives this message's bytes.
        handlerError_.Detach();
        const RpcDispatch* onError = Find(tables, "errorHandler");
        if (onError) {
            onError->handler(this, &handlerError_);
        } else {
            ProcessErrorLog().Report(&handlerError_, ErrorLog::WithHeader);
        }
    }
}
