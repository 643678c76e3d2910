/*
 * Appends variables to one body and remembers positions in it as offsets, because growth can move
 * the block. A value of known length goes through Append in one step. One of unknown length is
 * started by OpenValue with length 0 and finished by CloseValue, which works out the length from
 * how far the body has grown. Both ways in call CloseValue first, so at most one value is open at
 * a time.
 */
#include "rpc/rpc_send_buffer.h"

#include <cstring>

#include "rpc/rpc_trace_value.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

int32_t NameLength(const char* name) {
    return static_cast<int32_t>(std::strlen(name));
}

// Written byte by byte, so the order does not depend on the machine: 300 (0x12c) becomes 2c 01 00
// 00.
void PutLength(char* at, uint32_t length) {
    at[0] = static_cast<char>(length & 0xff);
    at[1] = static_cast<char>((length >> 8) & 0xff);
    at[2] = static_cast<char>((length >> 16) & 0xff);
    at[3] = static_cast<char>((length >> 24) & 0xff);
}

}  // namespace

void RpcSendBuffer::AddVariable(const char* name, const char* value, int32_t length) {
    Append(name, NameLength(name), value, length, false);
}

void RpcSendBuffer::AddVariable(const StrPtr& name, const char* value, int32_t length) {
    Append(name.Chars(), name.Len(), value, length, false);
}

void RpcSendBuffer::AddSecretVariable(const char* name, const char* value, int32_t length) {
    Append(name, NameLength(name), value, length, true);
}

void RpcSendBuffer::AddSecretVariable(const StrPtr& name, const char* value, int32_t length) {
    Append(name.Chars(), name.Len(), value, length, true);
}

void RpcSendBuffer::OpenValue(const char* name) {
    OpenValue(StrPtr(name, NameLength(name)));
}

void RpcSendBuffer::OpenValue(const StrPtr& name) {
    CloseValue();
    openName_ = body_.Len();
    openStart_ = AppendNameAndLength(name.Chars(), name.Len(), 0);
}

void RpcSendBuffer::CloseValue() {
    if (openStart_ == 0) {
        return;
    }
    // Everything appended since OpenValue counts as the value, so the length is taken before the
    // end byte is added.
    const int32_t valueLength = body_.Len() - openStart_;
    PutLength(body_.Chars() + openStart_ - 4, static_cast<uint32_t>(valueLength));
    body_.AddChar('\0');
    const int32_t nameStart = openName_;
    const int32_t valueStart = openStart_;
    openStart_ = 0;
    openName_ = 0;
    Trace(nameStart, valueStart, valueLength, false);
}

void RpcSendBuffer::Clear() {
    body_.Reset();
    openStart_ = 0;
    openName_ = 0;
    sensitive_ = false;
}

void RpcSendBuffer::Append(const char* name, int32_t nameLength, const char* value, int32_t length,
                           bool secret) {
    CloseValue();
    const int32_t nameStart = body_.Len();
    const int32_t valueStart = AppendNameAndLength(name, nameLength, static_cast<uint32_t>(length));
    body_.AppendText(value, length);
    body_.AddChar('\0');
    Trace(nameStart, valueStart, length, secret);
}

int32_t RpcSendBuffer::AppendNameAndLength(const char* name, int32_t nameLength,
                                           uint32_t valueLength) {
    // In an empty body the name "func" puts the value at offset 4 + 1 + 4 = 9. Even an empty name
    // gives 5, which is why 0 can stand for no open value.
    body_.AppendText(name, nameLength);
    body_.AddChar('\0');
    PutLength(body_.ReserveTail(4), valueLength);
    return body_.Len();
}

void RpcSendBuffer::Trace(int32_t nameStart, int32_t valueStart, int32_t valueLength, bool secret) {
    const int level = TunableValue(DebugRpc);
    if (level < RpcTraceValue::kTraceLevel) {
        return;
    }
    // Both name and value are followed by their 0 byte in the body.
    const char* body = body_.Chars();
    // The sensitive mark is read when the line is traced, so setting it while a value is open
    // still hides that value.
    const RpcTraceValue shown(StrPtr(body + valueStart, valueLength), secret || sensitive_, level);
    TracePrint("RpcSendBuffer %s = %s\n", body + nameStart, shown.Text());
}
