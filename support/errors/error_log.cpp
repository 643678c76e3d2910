/*
 * Formats an error once and routes the text to the event sink, the locked console or a log file,
 * with the event sink as the fallback when the file cannot be written. Report drives this through
 * WriteText and WriteEvent, then calls the hook if asked. The hook is shared by the whole process
 * behind its own mutex; tag, kind, file and sink belong to one log and are read without a lock, so
 * they must be set before threads report.
 */
#include "support/errors/error_log.h"

#include "support/errors/error_info.h"
#include "support/errors/error_log_platform.h"
#include "support/strings/str_buf.h"

namespace {

constexpr char kDefaultTag[] = "Error";

struct HookSlot {
    std::mutex mutex;
    ErrorLog::Hook hook = nullptr;
    void* userData = nullptr;
};

HookSlot& TheHook() {
    static HookSlot* slot = new HookSlot();
    return *slot;
}

// Severity 4 and above gives an Error record; 3 is still a Warning, and so is plain information.
EventType EventTypeOf(const ErrorInfo* error) {
    if (!error) {
        return EventType::Information;
    }
    return error->GetSeverity() >= SeverityFatal ? EventType::Error : EventType::Warning;
}

}  // namespace

const char* ErrorSeverityName(int severity) {
    switch (severity) {
        case SeverityEmpty:
            return "empty";
        case SeverityInfo:
            return "info";
        case SeverityWarning:
            return "warning";
        default:
            // Severities read from a peer may lie outside 0-4.
            return "error";
    }
}

ErrorLog::ErrorLog() : tag_(kDefaultTag) {}

ErrorLog::~ErrorLog() = default;

void ErrorLog::SetTag(const char* tag) {
    tag_ = tag && *tag ? tag : kDefaultTag;
}

void ErrorLog::SetLogFile(const char* path) {
    logFile_ = path ? path : "";
}

// Enabling twice keeps the existing mutex, which another thread may be holding.
void ErrorLog::SetCriticalSection(bool enabled) {
    if (!enabled) {
        criticalSection_.reset();
    } else if (!criticalSection_) {
        criticalSection_ = std::make_unique<std::recursive_mutex>();
    }
}

void ErrorLog::SetHook(Hook hook, void* userData) {
    HookSlot& slot = TheHook();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.hook = hook;
    slot.userData = hook ? userData : nullptr;
}

void ErrorLog::Report(const ErrorInfo* error, int flags) {
    if (!error || error->IsEmpty()) {
        return;
    }
    const bool header = (flags & WithHeader) != 0;
    StrBuf text;
    error->Format(text, header ? FmtIndent | FmtTrailingNewline : FmtTrailingNewline);

    if (kind_ == ToEventLog) {
        WriteEvent(error, text.Chars());
    } else if (header) {
        // Header and messages go out in a single write, so one lock covers the whole record.
        StrBuf out;
        out.AppendText(tag_.c_str());
        out.AppendText(" ");
        out.AppendText(ErrorSeverityName(error->GetSeverity()));
        out.AppendText(":\n");
        out.AppendText(text.Chars(), text.Len());
        WriteText(out.Chars(), out.Len());
    } else {
        WriteText(text.Chars(), text.Len());
    }

    if (flags & CallHook) {
        // The pair is copied under the lock and called after its release, so that a hook may call
        // SetHook or Report again without deadlock. A replaced hook may still run for a moment, so
        // its user data must stay valid that long.
        HookSlot& slot = TheHook();
        Hook hook;
        void* userData;
        {
            std::lock_guard<std::mutex> lock(slot.mutex);
            hook = slot.hook;
            userData = slot.userData;
        }
        if (hook) {
            hook(userData, error);
        }
    }
}

void ErrorLog::WriteText(const char* text, int length) {
    if (logFile_.empty()) {
        WriteConsoleLocked(kind_, text, length);
        return;
    }
    ErrorInfo fileError;
    bool written;
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (criticalSection_) {
            lock = std::unique_lock<std::recursive_mutex>(*criticalSection_);
        }
        written = AppendToLogFile(logFile_.c_str(), text, length, &fileError);
    }
    if (!written) {
        // The text must not be lost: the file's error and the text go to the
        // event log as one record.
        StrBuf record;
        fileError.Format(record, FmtTrailingNewline);
        record.AppendText(text, length);
        // The type of the record comes from fileError, not from the reported error: a fatal error
        // whose log file cannot be opened arrives as a Warning.
        WriteEvent(&fileError, record.Chars());
    }
}

void ErrorLog::WriteEvent(const ErrorInfo* error, const char* text) {
    EventSink& sink = sink_ ? *sink_ : SystemEventSink();
    sink.WriteEvent(tag_.c_str(), EventTypeOf(error), text);
}

ErrorLog& ProcessErrorLog() {
    static ErrorLog* log = new ErrorLog();
    return *log;
}
