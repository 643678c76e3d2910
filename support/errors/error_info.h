#pragma once
// The error value of the client library: up to twenty catalog messages and
// one dictionary of named arguments filling the variables of their formats.
// Passed by pointer into every operation that can fail; Failed() is the test.

#include <cstdint>
#include <memory>

#include "support/messages/message_def.h"

class StrBuf;
class StrDict;
class StrPtr;
struct ErrorDetail;

// Option bits of Format().
enum ErrorFormatOptions {
    FmtIndent = 1,           // a tab before each message
    FmtTrailingNewline = 2,  // a newline after the first-added message too
    FmtNoOverride = 4,       // ignore "lfmt<i>" override formats
    FmtWithCode = 8,         // each message starts with its unique code and ":"
};

class ErrorInfo {
public:
    static constexpr int kMaxMessages = 20;

    ErrorInfo();
    ~ErrorInfo();
    // Copies go through CopyFrom, so a copy never shares the detail block.
    ErrorInfo(const ErrorInfo& other);
    ErrorInfo& operator=(const ErrorInfo& other);
    ErrorInfo(ErrorInfo&& other) noexcept;
    ErrorInfo& operator=(ErrorInfo&& other) noexcept;

    // Adds a message; on an empty error first discards the old messages and
    // arguments. The highest severity wins; an equal one takes the newer
    // generic class. A twenty-first message replaces the twentieth.
    ErrorInfo& SetMessage(const MessageDef& id);

    // Fills the next variable of the last message's format.
    ErrorInfo& AddArg(const char* value);
    ErrorInfo& AddArg(const StrPtr& value);
    ErrorInfo& AddArg(int64_t value);

    // Renders the messages, last added first. index: -1 for all, else the
    // 1-based position counted from the first message added.
    void Format(int index, StrBuf& out, int options) const;
    void Format(StrBuf& out, int options) const { Format(-1, out, options); }

    int MessageCount() const;
    // 0-based; null outside 0..count-1.
    const MessageDef* MessageAt(int index) const;

    int GetSeverity() const { return severity_; }
    int GetGeneric() const { return generic_; }
    bool Failed() const { return severity_ > SeverityInfo; }
    bool IsEmpty() const { return severity_ == SeverityEmpty; }

    // Severity 0; the next SetMessage clears the rest.
    void MakeEmpty() { severity_ = SeverityEmpty; }

    // 1 when not empty and the first message has the subsystem and sub-code
    // of `id`.
    int Matches(const MessageDef& id) const;

    void CopyFrom(const ErrorInfo& other);
    // Makes the error independent of any received buffer or dictionary.
    void Detach();

    // "%operation%: %arg%: %errmsg%" with the system's text for the last
    // error of this thread; the second form takes an error number saved by
    // the caller at the failing call.
    void SetSystemError(const char* op, const char* arg);
    void SetSystemError(const char* op, const char* arg, int savedError);
    // The same for network errors, by their names (e.g. WSAECONNREFUSED).
    void SetNetworkError(const char* op, const char* arg);
    // "%operation2%: %arg2%: %errmsg2%" with the system text of the last
    // network error.
    void SetNetworkSystemError(const char* op, const char* arg);

    // Transfer forms.
    void MarshalToDict(StrDict& out, bool raw) const;
    void UnmarshalFromDict(StrDict& in);
    void UnmarshalPacked(const StrPtr& data);
    void UnmarshalPrintf(const StrPtr& data);

    // The argument dictionary; null before the first SetMessage.
    StrDict* Args() const;

private:
    ErrorDetail& Detail();
    void Reset();
    void TakeSeverity(uint32_t code);

    int severity_ = SeverityEmpty;
    int generic_ = 0;
    std::unique_ptr<ErrorDetail> detail_;
};
