#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "support/errors/error_info.h"
#include "support/errors/error_log.h"
#include "support/errors/error_log_platform.h"
#include "support/errors/top_byte_lock.h"

namespace {

class SyslogEventSink : public EventSink {
public:
    void WriteEvent(const char* source, EventType type, const char* text) override {
        const int saved = errno;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ident_ || *ident_ != source) {
            // openlog keeps the pointer it is given: the old ident is freed
            // only after the log has switched to the new one.
            auto next = std::make_unique<std::string>(source);
            openlog(next->c_str(), LOG_PID, LOG_USER);
            ident_.swap(next);
        }
        int priority = LOG_INFO;
        if (type == EventType::Error) {
            priority = LOG_ERR;
        } else if (type == EventType::Warning) {
            priority = LOG_WARNING;
        }
        // Error texts carry "%" from peers: never a format of their own.
        syslog(priority, "%s", text);
        errno = saved;
    }

private:
    std::mutex mutex_;
    std::unique_ptr<std::string> ident_;
};

// The byte locks belong to the process, so threads of one process are kept
// apart by this mutex; one for both streams, as they often share a file.
std::mutex& ConsoleMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

}  // namespace

EventSink& SystemEventSink() {
    static SyslogEventSink* sink = new SyslogEventSink();
    return *sink;
}

bool AppendToLogFile(const char* path, const char* text, int length, ErrorInfo* error) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error->SetSystemError("open for write", path);
        return false;
    }
    bool ok = true;
    for (int done = 0; done < length;) {
        const ssize_t n = write(fd, text + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error->SetSystemError("write", path, n < 0 ? errno : ENOSPC);
            ok = false;
            break;
        }
        done += static_cast<int>(n);
    }
    // A close interrupted by a signal has still released the descriptor.
    if (close(fd) != 0 && errno != EINTR && ok) {
        error->SetSystemError("close", path);
        ok = false;
    }
    return ok;
}

void WriteConsoleLocked(int kind, const char* text, int length) {
    const int saved = errno;
    FILE* stream = kind == ErrorLog::ToStdout ? stdout : stderr;
    {
        // Lock failures are ignored: the text is written anyway.
        TopByteLock lock(ConsoleMutex(), fileno(stream), TopByteLockMode::Exclusive);
        if (length > 0) {
            fwrite(text, 1, static_cast<size_t>(length), stream);
        }
        fflush(stream);
    }
    errno = saved;
}
