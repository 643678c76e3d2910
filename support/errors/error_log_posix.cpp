#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "errors/error_info.h"
#include "errors/error_log.h"
#include "errors/error_log_platform.h"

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

// fcntl locks belong to the process, so threads of one process are kept
// apart by this mutex; one for both streams, as they often share a file.
std::mutex& ConsoleMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Locks or unlocks the byte at the highest possible offset, which no data
// ever reaches. fcntl locks (not flock or open-file-description locks):
// processes that inherited one stdout share its open file description, and
// only these locks still keep them apart.
bool LockTopByte(int fd, short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = std::numeric_limits<off_t>::max();
    lock.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, F_SETLKW, &lock);
    } while (rc == -1 && errno == EINTR);
    return rc == 0;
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
    std::lock_guard<std::mutex> guard(ConsoleMutex());
    const int fd = fileno(stream);
    const bool locked = fd >= 0 && LockTopByte(fd, F_WRLCK);
    if (length > 0) {
        fwrite(text, 1, static_cast<size_t>(length), stream);
    }
    fflush(stream);
    if (locked) {
        LockTopByte(fd, F_UNLCK);
    }
    errno = saved;
}
