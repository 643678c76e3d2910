#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "frontend/service_process.h"

extern char** environ;

namespace q7vc {

bool ownExecutablePath(std::string* path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            *path = buffer;
            return true;
        }
        if (buffer.size() >= 65536) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// RAII holders for the spawn attributes and file actions.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    bool ok = posix_spawn_file_actions_init(&actions) == 0;
    ~SpawnActions() {
        if (ok) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    bool ok = posix_spawnattr_init(&attr) == 0;
    ~SpawnAttributes() {
        if (ok) {
            posix_spawnattr_destroy(&attr);
        }
    }
};

}  // namespace

bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   bool searchPath) {
    SpawnActions files;
    SpawnAttributes attributes;
    if (!files.ok || !attributes.ok) {
        return false;
    }
    // Standard streams on the null device, nothing else inherited: the
    // service outlives us and must not hold our output pipes open.
    for (int fd = 0; fd <= 2; ++fd) {
        const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(&files.actions, fd, "/dev/null", mode, 0) != 0) {
            return false;
        }
    }
    if (posix_spawn_file_actions_addclosefrom_np(&files.actions, 3) != 0) {
        return false;
    }

    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigset_t noMask;
    sigemptyset(&noMask);
    if (posix_spawnattr_setsigdefault(&attributes.attr, &defaults) != 0 ||
        posix_spawnattr_setsigmask(&attributes.attr, &noMask) != 0 ||
        posix_spawnattr_setflags(&attributes.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSIGMASK) != 0) {
        return false;
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = searchPath ? posix_spawnp(&pid, program.c_str(), &files.actions,
                                             &attributes.attr, argv.data(), environ)
                              : posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attr,
                                            argv.data(), environ);
    return rc == 0;
}

}  // namespace q7vc
