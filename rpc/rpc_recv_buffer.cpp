/*
 * Splits a received body into named variables and positional values without copying them. Parse
 * walks the body with ReadVariable, which checks one variable and gives the offset of the next,
 * and stops at the first malformed one. When tracing is on, TraceVariables walks the accepted part
 * again, because a value can be judged secret only once "func" is known. The stored pointers refer
 * to the body, so Parse has to run again after the body changes.
 */
#include "rpc/rpc_recv_buffer.h"

#include <cinttypes>
#include <cstring>

#include "rpc/rpc_secret_variables.h"
#include "rpc/rpc_trace_value.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// Name end byte, four length bytes, value end byte.
constexpr int32_t kFraming = 6;

// Where one variable lies, as offsets into a body.
struct VariableSpan {
    int32_t name = 0;
    int32_t nameLength = 0;
    int32_t value = 0;
    int32_t valueLength = 0;
    // Where the next variable starts, counting an unreadable value length
    // as 0; in 64 bits, as a peer's length may point anywhere.
    int64_t next = 0;
};

// Reads through unsigned char, as a plain char of 0x80 or more could be sign-extended and spoil
// the upper bits. The caller makes sure that four bytes are there.
uint32_t ReadLength(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

// The variable starting at `at` (< end); false when it is malformed.
bool ReadVariable(const char* body, int32_t end, int32_t at, VariableSpan* v) {
    // Set before any check, so Parse can print the name of a malformed variable.
    v->name = at;
    const void* nul = std::memchr(body + at, 0, static_cast<size_t>(end - at));
    if (nul == nullptr) {
        v->nameLength = end - at;
        // Counts as if the name ended at the end of the body and an empty value followed, so the
        // trace reports 6 bytes beyond the end.
        v->next = int64_t{end} + kFraming;
        return false;
    }
    v->nameLength = static_cast<int32_t>(static_cast<const char*>(nul) - (body + at));
    const int32_t lengthAt = at + v->nameLength + 1;
    if (end - lengthAt < kFraming - 1) {
        v->next = int64_t{lengthAt} + kFraming - 1;
        return false;
    }
    const uint32_t valueLength = ReadLength(body + lengthAt);
    v->value = lengthAt + 4;
    v->next = int64_t{v->value} + valueLength + 1;
    // The order matters: the end byte is read only after next is known to lie within the body.
    // "func" with the value "x" at offset 0 has its length at 5, its value at 9 and its end byte
    // at 10, so next is 11.
    if ((valueLength & 0x80000000u) != 0 || v->next > end || body[v->next - 1] != '\0') {
        return false;
    }
    v->valueLength = static_cast<int32_t>(valueLength);
    return true;
}

}  // namespace

void RpcRecvBuffer::Parse(ErrorInfo* e) {
    variables_.ClearVars();
    arguments_.clear();
    const int32_t end = body_.Len();
    // An empty body is no error and simply has no variables.
    if (end == 0) {
        return;
    }
    body_.TerminateNul();  // a name without its 0 byte still prints with %s
    const char* body = body_.Chars();
    int32_t at = 0;
    VariableSpan v;
    bool malformed = false;
    while (at < end) {
        if (!ReadVariable(body, end, at, &v)) {
            malformed = true;
            break;
        }
        const StrPtr value(body + v.value, v.valueLength);
        // A variable with an empty name is a positional value.
        if (v.nameLength == 0) {
            arguments_.push_back(value);
        } else {
            variables_.StoreVar(StrPtr(body + v.name, v.nameLength), value);
        }
        at = static_cast<int32_t>(v.next);
    }
    if (TunableValue(DebugRpc) >= RpcTraceValue::kTraceLevel) {
        // Here at is the end of the last good variable, so the malformed one is not walked again.
        TraceVariables(at);
        if (malformed) {
            TracePrint("Rpc Buffer parse failure %s %" PRId64 "!\n", body + v.name, v.next - end);
        }
    }
    if (malformed) {
        e->SetMessage(MsgNet::PartnerNotKestova);
    }
}

void RpcRecvBuffer::TraceVariables(int32_t parsedEnd) {
    const int level = TunableValue(DebugRpc);
    const StrPtr* func = variables_.GetVar("func");
    const char* body = body_.Chars();
    VariableSpan v;
    for (int32_t at = 0; at < parsedEnd; at = static_cast<int32_t>(v.next)) {
        // The result can be ignored: Parse has accepted every variable before parsedEnd.
        ReadVariable(body, parsedEnd, at, &v);
        const StrPtr name(body + v.name, v.nameLength);
        const RpcTraceValue shown(StrPtr(body + v.value, v.valueLength),
                                  RpcIsSecretVariable(func, name), level);
        if (shown.IsTruncated()) {
            TracePrint("RpcRecvBuffer %s %s\n", name.Chars(), shown.Text());
        } else {
            TracePrint("RpcRecvBuffer %s = %s\n", name.Chars(), shown.Text());
        }
    }
}

void RpcRecvBuffer::Clear() {
    // The variables point into the body, so they must be dropped along with it.
    body_.Reset();
    variables_.ClearVars();
    arguments_.clear();
}

const StrPtr* RpcRecvBuffer::GetArg(int index) const {
    if (index < 0 || index >= ArgCount()) {
        return nullptr;
    }
    return &arguments_[static_cast<size_t>(index)];
}
