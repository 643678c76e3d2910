#pragma once
// The body of one outgoing message, built in place: each variable is its
// name, a 0 byte, the value length (4 bytes, least significant first), the
// value bytes and a 0 byte. Appending never replaces: a name set twice goes
// out twice. An empty name is a positional argument.
//
// A large value (file content) can be streamed straight into the body:
// OpenValue writes the name and four placeholder bytes, the caller appends
// the value bytes to Body(), and CloseValue writes the length back. An open
// value's start is never at offset 0, so offset 0 means "none open".
//
// Trace ("rpc" level 3 and above): "RpcSendBuffer %s = %s\n" for each
// variable as it is added; an open value is traced when it is closed. Values
// of a buffer marked sensitive, and those added with AddSecretVariable,
// show as "<hidden>" (see rpc/rpc_trace_value.h for the other forms).

#include <cstdint>

#include "support/strings/str_buf.h"

class RpcSendBuffer {
public:
    // Closes an open value, then appends the variable. Names contain no NUL;
    // the value (length >= 0) lies outside this buffer.
    void AddVariable(const char* name, const char* value, int32_t length);
    void AddVariable(const StrPtr& name, const char* value, int32_t length);
    // The same for a password, a ticket or an answer to a challenge.
    void AddSecretVariable(const char* name, const char* value, int32_t length);
    void AddSecretVariable(const StrPtr& name, const char* value, int32_t length);

    // Closes an open value, then starts a value under `name`; its bytes are
    // appended to Body() until CloseValue.
    void OpenValue(const char* name);
    void OpenValue(const StrPtr& name);
    // Writes the open value's length and its end byte; nothing when no
    // value is open. Every send closes an open value first.
    void CloseValue();
    bool HasOpenValue() const { return openStart_ != 0; }

    // Every value added from now until Clear is traced as "<hidden>".
    void MarkSensitive() { sensitive_ = true; }
    bool IsSensitive() const { return sensitive_; }

    // Length 0, no open value, not sensitive; the block is kept.
    void Clear();

    // The body as built so far: what is sent, and where an open value's
    // bytes are appended.
    StrBuf& Body() { return body_; }
    const StrBuf& Body() const { return body_; }

private:
    void Append(const char* name, int32_t nameLength, const char* value, int32_t length,
                bool secret);
    // Name, its 0 byte and the placeholder length; returns the value's start.
    int32_t AppendNameAndLength(const char* name, int32_t nameLength, uint32_t valueLength);
    void Trace(int32_t nameStart, int32_t valueStart, int32_t valueLength, bool secret);

    StrBuf body_;
    int32_t openStart_ = 0;  // offset of the open value's first byte; 0: none
    int32_t openName_ = 0;   // offset of the open value's name
    bool sensitive_ = false;
};
