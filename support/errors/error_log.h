#pragma once
// A small output channel for errors: formats an ErrorInfo and writes it to
// standard error (the default), standard output, a log file or the system
// event log. Console writes are locked against other processes sharing the
// same output, so that records never interleave.
//
// Configure an ErrorLog (tag, kind, file, critical section, sink) before it
// reports from several threads; reporting itself is thread-safe.

#include <memory>
#include <mutex>
#include <string>

class ErrorInfo;

enum class EventType {
    Information,
    Warning,
    Error,
};

// Where event-log records go. The default is the system log; tests install
// a double with ErrorLog::SetEventSink.
class EventSink {
public:
    virtual ~EventSink() = default;
    // One record. source: the reporting log's tag; text: NUL-terminated.
    virtual void WriteEvent(const char* source, EventType type, const char* text) = 0;
};

// The system log: facility user, with the process id, the tag as ident.
EventSink& SystemEventSink();

// "empty", "info", "warning", "error"; every value outside 0-3 gives "error".
const char* ErrorSeverityName(int severity);

class ErrorLog {
public:
    enum Kind {
        ToStdout = 1,
        ToStderr = 2,
        ToEventLog = 3,
    };
    // Bits of Report's flags.
    enum ReportFlags {
        WithHeader = 1,  // a "tag severity:" line first, messages indented
        CallHook = 2,    // afterwards call the process-wide hook
    };
    // The process-wide hook, called with its user data and the error.
    using Hook = void (*)(void* userData, const ErrorInfo* error);

    ErrorLog();
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // Null or empty restores the default "Error".
    void SetTag(const char* tag);
    const char* GetTag() const { return tag_.c_str(); }

    void SetKind(Kind kind) { kind_ = kind; }
    Kind GetKind() const { return kind_; }

    // Reports then go to this file, opened for append on every write. Null or
    // empty: no log file. Not used by kind ToEventLog.
    void SetLogFile(const char* path);
    // Null when there is none.
    const char* GetLogFile() const { return logFile_.empty() ? nullptr : logFile_.c_str(); }

    // With a critical section, log-file writes of this log are serialised
    // between threads (re-entrant, so a hook may report again).
    void SetCriticalSection(bool enabled);

    // Null: SystemEventSink(). Not owned; must outlive the log's use.
    void SetEventSink(EventSink* sink) { sink_ = sink; }

    // Null hook: none.
    static void SetHook(Hook hook, void* userData);

    // Writes the error, if it holds any message; flags are ReportFlags bits.
    void Report(const ErrorInfo* error, int flags);

private:
    void WriteText(const char* text, int length);
    void WriteEvent(const ErrorInfo* error, const char* text);

    std::string tag_;
    Kind kind_ = ToStderr;
    std::string logFile_;
    std::unique_ptr<std::recursive_mutex> criticalSection_;
    EventSink* sink_ = nullptr;
};

// The process's own error log, which the library reports to when no caller
// is there to take an error. Never destroyed.
ErrorLog& ProcessErrorLog();
