// Thread id, secure random, working directory, the owner check and the
// interrupt clean-up calls on POSIX.

#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "files/file_ops.h"
#include "files/file_sys_platform.h"

// Answers small system questions with direct calls, keeping no state except the working
// directory's length, which is read once and then reused.
int CurrentProcessId() {
    return static_cast<int>(getpid());
}

int CurrentThreadId() {
    return static_cast<int>(syscall(SYS_gettid));
}

bool SecureRandom32(uint32_t* value) {
    ssize_t got;
    do {
        // Only an interrupted call is repeated; another error or fewer than four bytes gives
        // false.
        got = getrandom(value, sizeof *value, 0);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof *value);
}

int WorkingDirectoryLength() {
    static int length = 0;
    static std::once_flag once;
    // A later change of directory is not noticed, and after a failed getcwd the length stays 0.
    std::call_once(once, [] {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) != nullptr) {
            length = static_cast<int>(std::strlen(buffer));
        }
    });
    return length;
}

bool OwnedWithExactMode(const FileStatus& status, int mode) {
    // The mask keeps the set-id and sticky bits, so 04600 does not pass as 0600.
    return status.owner == static_cast<int64_t>(geteuid()) && (status.mode & 07777) == mode;
}

void InterruptClose(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

void InterruptUnlink(const char* systemName) {
    if (systemName != nullptr && systemName[0] != '\0') {
        unlink(systemName);
    }
}
