#pragma once
// One received message: the body as it arrived (owned), a dictionary of its
// named variables and the list of its positional values, both pointing into
// the body. Nothing is copied; names and values stay valid until the body
// next changes (Clear, or the next message appended to it). The body is
// always followed by a NUL, and every value by its 0 end byte, so a value
// reads as a C string up to its first NUL.
//
// Parse checks every length against the body before it reads, by offsets:
// the four length bytes and the value end byte must lie inside the body, a
// value length with its top bit set or reaching past the end is malformed,
// and so is a value end byte that is not 0. A malformed variable stops
// parsing; those before it stay.
//
// Trace ("rpc" level 3 and above), after parsing so that "func" is known,
// in body order: "RpcRecvBuffer %s = %s\n" per variable ("RpcRecvBuffer %s
// %s\n" for the truncated form of level 9), the values of secret-bearing
// variables (rpc/rpc_secret_variables.h) as "<hidden>"; then, for a
// malformed body, "Rpc Buffer parse failure %s %d!\n" with the offending
// name and how far its next variable would lie beyond the end (zero or
// negative when only the value end byte was wrong).

#include <cstdint>
#include <vector>

#include "support/dicts/str_ptr_dict.h"
#include "support/strings/str_buf.h"

class ErrorInfo;

class RpcRecvBuffer {
public:
    // The received bytes; the transport appends a message body here.
    StrBuf& Body() { return body_; }
    const StrBuf& Body() const { return body_; }

    // Rebuilds the variables from the whole body. A malformed body sets
    // "RpcTransport: partner is not a Kestova client/server." on e.
    void Parse(ErrorInfo* e);

    // Empties the body and the variables; the blocks are kept.
    void Clear();

    // The first variable of that name, or null.
    const StrPtr* GetVar(const char* name) { return variables_.GetVar(name); }
    const StrPtr* LookupVar(const StrPtr& name) { return variables_.LookupVar(name); }
    // The named variables in body order: 0 past the last.
    int VarAt(int index, StrPtr& name, StrPtr& value) {
        return variables_.VarAt(index, name, value);
    }
    int VarCount() const { return variables_.Count(); }
    StrPtrDict& Variables() { return variables_; }

    // The positional values in body order; GetArg is null past the last.
    int ArgCount() const { return static_cast<int>(arguments_.size()); }
    const StrPtr* GetArg(int index) const;

private:
    void TraceVariables(int32_t parsedEnd);

    StrBuf body_;
    StrPtrDict variables_;
    std::vector<StrPtr> arguments_;
};
