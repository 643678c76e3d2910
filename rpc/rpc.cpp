/*
 * Sets up and tears down a connection's transport, sends messages over it and keeps the byte
 * counts behind the send window. Variables gather in send_ until InvokeMessage adds "func", hands
 * them to the transport and clears them; the first message of a connection is preceded by a
 * "protocol" message. Invoke adds the counting and window upkeep on top, but only while
 * duplexReceive_ is non-zero. Failures stay in sendError_ and receiveError_, and once either is
 * set InvokeMessage drops what it is given until Connect starts afresh.
 */
#include "rpc/rpc.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "net/net_end_point.h"
#include "net/net_transport.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_log.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_views.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// Counter arithmetic modulo 2^32: peer-supplied numbers never overflow.
int32_t WrapAdd(int32_t a, int64_t b) {
    // Unsigned addition wraps where signed overflow would be undefined; only the low 32 bits of b
    // count. 2147483647 plus 1 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void AddText(RpcSendBuffer& buffer, const char* name, const char* value) {
    buffer.AddVariable(name, value, static_cast<int32_t>(std::strlen(value)));
}

}  // namespace

// The marks are read once here, so a tunable changed later does not reach a connection that
// already exists.
Rpc::Rpc(RpcService* service)
    : service_(service),
      lowMark_(TunableValue(TunRpcLowmark)),
      highMark_(TunableValue(TunRpcHimark)),
      highMark2_(TunableValue(TunRpcHimark)) {}

Rpc::~Rpc() {
    Disconnect();
}

// The dictionary.

const StrPtr* Rpc::LookupVar(const StrPtr& name) {
    return received_ ? received_->LookupVar(name) : nullptr;
}

void Rpc::StoreVar(const StrPtr& name, const StrPtr& value) {
    send_.AddVariable(name, value.Chars(), value.Len());
}

// Removes from the received message only; a variable already stored for sending stays in send_.
void Rpc::DropVar(const StrPtr& name) {
    if (received_) {
        received_->Variables().DropVar(name);
    }
}

int Rpc::VarAt(int index, StrPtr& name, StrPtr& value) {
    return received_ ? received_->VarAt(index, name, value) : 0;
}

void Rpc::ClearVars() {
    send_.Clear();
}

const StrPtr* Rpc::GetAddress(int flags) {
    return transport_ ? transport_->GetAddress(flags) : nullptr;
}

const StrPtr* Rpc::GetPeerAddress(int flags) {
    return transport_ ? transport_->GetPeerAddress(flags) : nullptr;
}

const StrPtr* Rpc::GetArg(int index) {
    return received_ ? received_->GetArg(index) : nullptr;
}

int Rpc::ArgCount() {
    return received_ ? received_->ArgCount() : 0;
}

const char* Rpc::TracePrefix() {
    return RoleIndex() == 0 ? "" : "ukn: ";
}

int32_t Rpc::MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
}

// Connecting.

void Rpc::SetInterruptCheck(KeepAlive* check) {
    // Kept as well as passed on, because Connect needs it for Accept and for a transport that does
    // not exist yet.
    interruptCheck_ = check;
    if (transport_) {
        transport_->SetInterruptCheck(check);
    }
}

void Rpc::Connect(ErrorInfo* e) {
    if (transport_) {
        e->SetMessage(MsgNet::AlreadyConnected);
        return;
    }
    // Nothing of an earlier connection may carry over: old errors would block every send, old
    // counts would distort the window, and a set protocolSent_ would suppress the new "protocol"
    // message.
    send_.Clear();
    sendError_.MakeEmpty();
    receiveError_.MakeEmpty();
    sinceFlush_ = unacknowledged_ = receivedSinceFlush_ = duplexReceive_ = 0;
    depth_ = 0;
    endLevel_ = 0;
    endDispatch_ = false;
    protocolSent_ = false;

    NetEndPoint* endPoint = service_->EndPoint();
    NetTransport* raw = nullptr;
    if (!endPoint) {
        e->SetMessage(MsgNet::RpcNotOpened);
    } else if (service_->Mode() == RpcService::ModeAccept) {
        raw = endPoint->Accept(interruptCheck_, e);
    } else if (service_->Mode() == RpcService::ModeConnect) {
        raw = endPoint->Connect(e);
    } else {
        e->SetMessage(MsgNet::RpcNotOpened);
    }
    // The endpoint may hand back a transport together with an error, so it is deleted here;
    // deleting null does nothing. Copying the error into both members makes later InvokeMessage
    // calls return 0.
    if (e->Failed() || !raw) {
        delete raw;
        receiveError_.CopyFrom(*e);
        sendError_.CopyFrom(*e);
        return;
    }

    {
        std::lock_guard<std::mutex> hold(transportLock_);
        transport_.reset(new RpcTransport(raw));
    }
    if (interruptCheck_) {
        transport_->SetInterruptCheck(interruptCheck_);
    }
    // Room for a whole window in each direction.
    const int32_t window = std::max(highMark_, highMark2_);
    transport_->EnsureBufferSizes(window, window);
    // Done last, when the transport is in place for the callback to flush. The flag prevents a
    // second registration and tells Disconnect whether there is one to remove.
    if (service_->Mode() == RpcService::ModeConnect && !interruptRegistered_) {
        InterruptRegistry::Instance().Register(&Rpc::FlushOnInterrupt, this);
        interruptRegistered_ = true;
    }
}

void Rpc::FlushOnInterrupt(void* data) {
    Rpc* rpc = static_cast<Rpc*>(data);
    // The owner may be deleting the transport, or inside a transport call
    // that is pushing the same output already: then nothing is done.
    std::unique_lock<std::mutex> hold(rpc->transportLock_, std::try_to_lock);
    if (!hold.owns_lock() || !rpc->transport_) {
        return;
    }
    // The connection's own errors belong to the owner's thread.
    ErrorInfo receiveError;
    ErrorInfo sendError;
    rpc->transport_->FlushOutputIfIdle(&receiveError, &sendError);
}

// A second call finds no transport and returns, so the destructor may follow an explicit
// Disconnect. Errors of the final flush end up in the connection's own error members.
void Rpc::Disconnect() {
    if (interruptRegistered_) {
        InterruptRegistry::Instance().Deregister(this);
        interruptRegistered_ = false;
    }
    if (!transport_) {
        return;
    }
    transport_->FlushOutput(&receiveError_, &sendError_);
    transport_->Close();
    std::lock_guard<std::mutex> hold(transportLock_);
    transport_.reset();
}

void Rpc::SetProtocolVariable(const char* name, const char* value) {
    if (!value) {
        return;
    }
    protocol_.ReplaceVar(name, value);
}

bool Rpc::IsDropped() const {
    // A peer's flush2 can take the count below zero.
    return receiveError_.Failed() || (sendError_.Failed() && unacknowledged_ <= 0);
}

// Invoking.

void Rpc::SendProtocol() {
    // A separate buffer is needed because send_ already holds the variables of the message the
    // caller is about to send.
    RpcSendBuffer message;
    const StrBuf& block = service_->ProtocolBlock().Body();
    // The service's block is already in encoded form, so its bytes are copied as they are and
    // further variables follow behind.
    message.Body().AppendText(block.Chars(), block.Len());
    StrPtr name;
    StrPtr value;
    for (int i = 0; protocol_.VarAt(i, name, value); ++i) {
        message.AddVariable(name, value.Chars(), value.Len());
    }
    AddText(message, "sndbuf", StrInt(transport_->SendCapacity()).Chars());
    AddText(message, "rcvbuf", StrInt(transport_->ReceiveCapacity()).Chars());
    if (TunableValue(TunNetAutotune) != 0) {
        AddText(message, "autoTune", "1");
    }
    AddText(message, "func", "protocol");
    transport_->SendMessage(message, &receiveError_, &sendError_);
}

int Rpc::InvokeMessage(const char* name) {
    // The variables are dropped here too, or they would leak into the next message sent after a
    // reconnect.
    if (sendError_.Failed() || receiveError_.Failed() || !transport_) {
        send_.Clear();
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    // A caller that invokes "protocol" itself replaces the automatic message, since protocolSent_
    // is set either way.
    if (!protocolSent_ && std::strcmp(name, "protocol") != 0) {
        SendProtocol();
    }
    protocolSent_ = true;
    AddText(send_, "func", name);
    transport_->SendMessage(send_, &receiveError_, &sendError_);

    // An oversized message is replaced by a "client-Message" that carries the error to the peer.
    // MarshalToDict stores through StoreVar into send_, so send_ must be cleared first; the error
    // is copied because sendError_ has to be empty for the second send to decide the result.
    if (sendError_.Matches(MsgNet::RpcBufferTooBig)) {
        ProcessErrorLog().Report(&sendError_, ErrorLog::WithHeader);
        send_.Clear();
        const ErrorInfo tooBig(sendError_);
        sendError_.MakeEmpty();
        tooBig.MarshalToDict(*this, false);
        AddText(send_, "func", "client-Message");
        transport_->SendMessage(send_, &receiveError_, &sendError_);
    }

    stats_.sendMs += MillisecondsSince(start);
    if (sendError_.Failed()) {
        return 0;
    }
    // Taken before Clear empties the body. The 5 is the frame header: a lone func = flush2 has a
    // body of 16 bytes and counts as 21.
    const int32_t sent = send_.Body().Len() + 5;
    send_.Clear();
    stats_.messagesSent += 1;
    stats_.bytesSent += sent;
    return sent;
}

void Rpc::Invoke(const char* name) {
    if (duplexReceive_ == 0) {
        InvokeMessage(name);
        return;
    }
    const int sent = InvokeMessage(name);
    // A failed send returns 0 and so leaves both counts unchanged.
    sinceFlush_ = WrapAdd(sinceFlush_, sent);
    unacknowledged_ = WrapAdd(unacknowledged_, sent);
    Dispatch(DispatchDuplexWindow, service_->Tables());
}

// Flow control.

void Rpc::Acknowledge(int64_t sent, int64_t received) {
    unacknowledged_ = WrapAdd(unacknowledged_, -sent);
    duplexReceive_ = WrapAdd(duplexReceive_, -received);
}

void Rpc::CountDuplexReceive(int32_t bytes) {
    duplexReceive_ = WrapAdd(duplexReceive_, bytes);
    receivedSinceFlush_ = WrapAdd(receivedSinceFlush_, bytes);
}

void Rpc::FlushWindow(int32_t high, int32_t low) {
    if (TunableValue(DebugRpc) >= 5) {
        TracePrint("%sRpc flush %d bytes\n", TracePrefix(), sinceFlush_);
    }
    AddText(send_, "himark", StrInt(low != 0 ? high : 0).Chars());
    // The flush message is charged at a flat 60 bytes, in both counts and before "fseq" is
    // written. With 1000 bytes since the last flush, "fseq" says 1060, and the echo of 1060 then
    // takes the same 60 off unacknowledged_ again.
    unacknowledged_ = WrapAdd(unacknowledged_, 60);
    sinceFlush_ = WrapAdd(sinceFlush_, 60);
    AddText(send_, "fseq", StrInt(sinceFlush_).Chars());
    if (receivedSinceFlush_ != 0) {
        AddText(send_, "rseq", StrInt(receivedSinceFlush_).Chars());
    }
    sinceFlush_ = 0;
    receivedSinceFlush_ = 0;
    // Goes through InvokeMessage rather than Invoke, which would count the message a second time
    // and start another window dispatch.
    InvokeMessage("flush1");
}
