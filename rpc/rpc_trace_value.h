#pragma once
// How a variable's value appears in the "rpc" trace lines of both message
// buffers: as it is (up to its first NUL), "<big>" from 110 bytes on, and
// "<hidden>" for a secret whatever its size. From level 9 on a big value
// shows as "<truncated> " and its first 40 bytes, percent-encoded, instead.

#include <cstdint>

#include "support/strings/str_buf.h"

class RpcTraceValue {
public:
    // The "rpc" level from which variables are traced at all.
    static constexpr int kTraceLevel = 3;
    // The level from which big values are shown truncated.
    static constexpr int kTruncatedLevel = 9;
    static constexpr int32_t kBigValue = 110;
    static constexpr int32_t kTruncatedBytes = 40;

    // `value` must be followed by a NUL (every value in a message body is);
    // `level` is the "rpc" level in force.
    RpcTraceValue(const StrPtr& value, bool secret, int level);
    RpcTraceValue(const RpcTraceValue&) = delete;
    RpcTraceValue& operator=(const RpcTraceValue&) = delete;

    // The text to print; valid while this object and the value live.
    const char* Text() const { return text_; }
    // True for the "<truncated> " form.
    bool IsTruncated() const { return truncated_; }

private:
    const char* text_;
    bool truncated_ = false;
    StrBuf shown_;
};
