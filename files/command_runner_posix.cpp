// Children through posix_spawn: the exec failure of a missing or unusable
// program comes back from the call itself, and the child's signal state and
// descriptors are set by the spawn attributes rather than by code running
// between fork and exec.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "files/command_line.h"
#include "files/command_runner_platform.h"
#include "support/interrupts/broken_pipes.h"
#include "support/strings/str_buf.h"

// Starts child processes, moves bytes through their pipes and collects how they ended. ChildPipe
// makes descriptors, ChildSpawn puts them on the child's standard streams, ChildExchange or
// ChildRead moves the data, and ChildWait or ChildWaitWithin collects the exit status. Descriptors
// and the child's id stay with the caller between these calls. After a spawn the caller has to
// close its own copies of the child's pipe ends, or the end of the data never shows. Once a wait
// has collected a child, its id must not be used again, because the system may give the number to
// another process.
extern char** environ;

namespace {

// Largest single read or write of the exchange.
constexpr size_t kExchangeChunk = 64 * 1024;

// RAII holders for the spawn file actions and attributes.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    // Initialised after actions, which it fills; the destructor may destroy the object only when
    // this is 0.
    int rc = posix_spawn_file_actions_init(&actions);
    ~SpawnActions() {
        if (rc == 0) {
            posix_spawn_file_actions_destroy(&actions);
        }
    }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    int rc = posix_spawnattr_init(&attributes);
    ~SpawnAttributes() {
        if (rc == 0) {
            posix_spawnattr_destroy(&attributes);
        }
    }
};

// Only records what is to be done; the recorded actions run in the child, in the order they were
// added. Returns the error number itself, as the posix_spawn family does, and does not go through
// errno.
int StreamAction(posix_spawn_file_actions_t* actions, int target, int given) {
    if (given == kChildStreamNull) {
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                                target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    if (given >= 0) {
        return posix_spawn_file_actions_adddup2(actions, given, target);
    }
    return 0;  // inherited
}

int SetFileActions(posix_spawn_file_actions_t* actions, const ChildStart& start) {
    int rc = StreamAction(actions, STDIN_FILENO, start.input);
    if (rc == 0) {
        rc = StreamAction(actions, STDOUT_FILENO, start.output);
    }
    if (rc == 0) {
        rc = StreamAction(actions, STDERR_FILENO, start.error);
    }
    // Has to come after the three stream actions: the descriptors they duplicate are themselves 3
    // or higher and would already be closed. The copies on 0 to 2 survive.
    if (rc == 0) {
        // Descriptors of other code in this process that lack close-on-exec
        // must not keep our pipes or files open in the child.
        rc = posix_spawn_file_actions_addclosefrom_np(actions, 3);
    }
    return rc;
}

// An ignored SIGINT (around an editor) and a blocked mask would otherwise
// pass through exec, and Ctrl-C would never reach the child.
int SetAttributes(posix_spawnattr_t* attributes, const ChildStart& start) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) {
        sigaddset(&defaults, signal);
    }
    sigset_t noMask;
    sigemptyset(&noMask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // The new session also makes the child the leader of a process group numbered like its pid,
    // which ChildSignal relies on when group is set.
    if (start.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    int rc = posix_spawnattr_setsigdefault(attributes, &defaults);
    if (rc == 0) {
        rc = posix_spawnattr_setsigmask(attributes, &noMask);
    }
    // The two sets take effect only through these flags; without them the child would keep this
    // process's ignored signals and mask.
    if (rc == 0) {
        rc = posix_spawnattr_setflags(attributes, flags);
    }
    return rc;
}

// This process's environment with the command's entries in place of any of
// the same name.
std::vector<char*> ChildEnvironment(const CommandLine& command) {
    // The result points into environ and into the command's own strings, so neither may change
    // before the spawn call has returned.
    const std::vector<std::string>& extra = command.Environment();
    std::vector<char*> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - *e) : std::strlen(*e);
        const bool replaced =
            std::any_of(extra.begin(), extra.end(), [&](const std::string& entry) {
                // The whole name has to match, not just a prefix. For Q7_RUNNER_TEST=outer the
                // name length is 14, so an entry Q7_RUNNER_TEST=pass word replaces it, while
                // Q7_RUNNER_TEST2=x has a 2 at position 14 and does not.
                return entry.size() > nameLength && entry[nameLength] == '=' &&
                       entry.compare(0, nameLength, *e, nameLength) == 0;
            });
        if (!replaced) {
            entries.push_back(*e);
        }
    }
    for (const std::string& entry : extra) {
        entries.push_back(const_cast<char*>(entry.c_str()));
    }
    entries.push_back(nullptr);
    return entries;
}

// Moves fd above the standard streams, so that it cannot collide with a
// stream a child is given (possible when this process runs with one of
// them closed).
int MoveAboveStreams(int* fd) {
    if (*fd > STDERR_FILENO) {
        return 0;
    }
    // Takes the lowest free descriptor from 3 up and keeps close-on-exec, which a plain duplicate
    // would lose. On failure *fd is still open and unchanged, so the caller can close it either
    // way.
    const int moved = fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        return errno;
    }
    close(*fd);
    *fd = moved;
    return 0;
}

}  // namespace

// Turns the command into argument and environment arrays and hands them to posix_spawn with the
// prepared actions and attributes. *child stays 0 unless the start succeeds.
int ChildSpawn(const CommandLine& command, const ChildStart& start, ChildId* child) {
    *child = 0;
    const std::vector<std::string>& words = command.Words();
    if (words.empty() || words[0].empty()) {
        return ENOENT;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& word : words) {
        // An argument ends at its first NUL, so the three bytes a, NUL, b would reach the child as
        // just a.
        if (word.find('\0') != std::string::npos) {
            return EINVAL;  // cannot be passed as it is
        }
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (actions.rc != 0) {
        return actions.rc;
    }
    if (attributes.rc != 0) {
        return attributes.rc;
    }
    int rc = SetFileActions(&actions.actions, start);
    if (rc == 0) {
        rc = SetAttributes(&attributes.attributes, start);
    }
    if (rc != 0) {
        return rc;
    }
    std::vector<char*> envp =
        command.Environment().empty() ? std::vector<char*>() : ChildEnvironment(command);
    // ChildEnvironment's result holds at least its closing null, so an empty envp can only mean
    // that the command has no entries of its own and the child gets environ as it is.
    char** const environment = envp.empty() ? environ : envp.data();
    pid_t pid = 0;
    rc = start.searchPath ? posix_spawnp(&pid, argv[0], &actions.actions, &attributes.attributes,
                                         argv.data(), environment)
                          : posix_spawn(&pid, argv[0], &actions.actions, &attributes.attributes,
                                        argv.data(), environment);
    if (rc == 0) {
        *child = pid;
    }
    return rc;
}

namespace {

// Maps a wait status to one number: exit 3 gives 3, an end by SIGTERM (15) gives 143 and by
// SIGKILL (9) gives 137. A program that itself exits with 143 cannot be told apart from the first
// of these signals.
int ExitCode(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

int ChildWait(ChildId child) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(child), &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return ExitCode(status);
}

// Polls for the exit without blocking in waitpid, sleeping between looks until the child ends or
// the deadline passes. A steady clock keeps changes of the system time from altering the wait.
int ChildWaitWithin(ChildId child, int timeoutMs, int* code) {
    using Clock = std::chrono::steady_clock;
    const pid_t pid = static_cast<pid_t>(child);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Readable once the child has ended; without it (an old kernel) the
    // loop looks again every few milliseconds.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int result = 0;
    for (;;) {
        int status = 0;
        // Looked at before the deadline is checked, so a timeout of 0 or less still collects a
        // child that has already ended.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            *code = ExitCode(status);
            result = 1;
            break;
        }
        if (done < 0 && errno != EINTR) {
            result = -1;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (ended >= 0) {
            pollfd wait = {ended, POLLIN, 0};
            // The result is not needed: whether the child ended, the time ran out or a signal came
            // in, the next round asks waitpid and the clock again.
            poll(&wait, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
        }
    }
    if (ended >= 0) {
        close(ended);
    }
    return result;
}

// The child must be started and not yet collected. An id of 0 would address this process's own
// group.
void ChildSignal(ChildId child, bool group, bool force) {
    const pid_t pid = static_cast<pid_t>(child);
    const int signal = force ? SIGKILL : SIGTERM;
    // A negative pid means the process group. When there is no such group, as for a child without
    // its own session, the signal goes to the child alone.
    if (!group || kill(-pid, signal) != 0) {
        kill(pid, signal);
    }
}

int ChildPipe(int ends[2]) {
    IgnoreBrokenPipes();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    // With standard input and output closed, pipe2 can return 0 and 1; these calls move them to
    // free numbers from 3 up. The caller's ends are filled in only after both moves succeed.
    int rc = MoveAboveStreams(&fds[0]);
    if (rc == 0) {
        rc = MoveAboveStreams(&fds[1]);
    }
    if (rc != 0) {
        close(fds[0]);
        close(fds[1]);
        return rc;
    }
    ends[0] = fds[0];
    ends[1] = fds[1];
    return 0;
}

void ChildClose(int* fd) {
    if (*fd >= 0) {
        // The descriptor is released even when close reports EINTR.
        close(*fd);
        *fd = -1;
    }
}

// Retries reads interrupted by a signal. An n of 0 or less gives *got 0, which looks the same as
// the end of the data.
int ChildRead(int fd, char* buffer, int n, int* got) {
    *got = 0;
    for (;;) {
        const ssize_t r = read(fd, buffer, static_cast<size_t>(std::max(n, 0)));
        if (r >= 0) {
            *got = static_cast<int>(r);
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// One poll loop serves both directions until both descriptors are closed. Either may be -1 from
// the start and is then left out.
int ChildExchange(int* inFd, int* outFd, const StrPtr& input, StrBuf* output, int64_t maxStore,
                  int* writeError) {
    *writeError = 0;
    size_t written = 0;
    const size_t inputLength = static_cast<size_t>(input.Len());
    // There is nothing to write, but the child must still see the end of its input, or it could
    // wait for it forever.
    if (*inFd >= 0 && inputLength == 0) {
        ChildClose(inFd);
    }
    if (*inFd >= 0) {
        // Only our end: the child's end of the pipe stays blocking.
        const int fl = fcntl(*inFd, F_GETFL);
        // Poll reports room even when less than a whole chunk fits. A blocking write would then
        // wait for the child to read, while the child may be waiting for us to take its output.
        if (fl < 0 || fcntl(*inFd, F_SETFL, fl | O_NONBLOCK) != 0) {
            const int rc = errno;
            ChildClose(inFd);
            ChildClose(outFd);
            return rc;
        }
    }
    std::vector<char> chunk(kExchangeChunk);
    while (*inFd >= 0 || *outFd >= 0) {
        pollfd waits[2];
        nfds_t count = 0;
        int inSlot = -1;
        int outSlot = -1;
        // The array is rebuilt each round and holds only open descriptors, so the slots shift:
        // once the input is closed, the output moves from slot 1 to slot 0.
        if (*inFd >= 0) {
            inSlot = static_cast<int>(count);
            waits[count++] = {*inFd, POLLOUT, 0};
        }
        if (*outFd >= 0) {
            outSlot = static_cast<int>(count);
            waits[count++] = {*outFd, POLLIN, 0};
        }
        if (poll(waits, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int rc = errno;
            ChildClose(inFd);
            ChildClose(outFd);
            return rc;
        }
        // Any event counts, including an error or hang-up without POLLOUT or POLLIN. The write or
        // read that follows then reports the actual condition; ignoring such events would make the
        // loop spin.
        if (inSlot >= 0 && waits[inSlot].revents != 0) {
            // A write may take less than offered, so written marks where to resume. For 100000
            // bytes the first offer is 65536; if all of it is taken, the next is 34464.
            const size_t n = std::min(inputLength - written, kExchangeChunk);
            const ssize_t put = write(*inFd, input.Chars() + written, n);
            if (put > 0) {
                written += static_cast<size_t>(put);
                if (written == inputLength) {
                    ChildClose(inFd);
                }
            } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
                *writeError = errno;
                // Not the end of the exchange: the loop goes on reading, so what the child still
                // prints after closing its input is kept.
                ChildClose(inFd);
            }
        }
        if (outSlot >= 0 && waits[outSlot].revents != 0) {
            const ssize_t got = read(*outFd, chunk.data(), chunk.size());
            if (got > 0) {
                // Text already in output counts towards the limit. With output empty, maxStore
                // 1000 and a read of 4096 bytes, 1000 are kept; after that room is 0 and later
                // reads only drain the pipe.
                const int64_t room = maxStore - output->Len();
                const int64_t keep = std::min<int64_t>(got, std::max<int64_t>(room, 0));
                if (keep > 0) {
                    output->AppendText(chunk.data(), static_cast<int32_t>(keep));
                }
            } else if (got == 0) {
                // Comes only when every copy of the write end is closed, including those held by
                // processes the child has started.
                ChildClose(outFd);
            } else if (errno != EINTR && errno != EAGAIN) {
                // Saved first, because the closes below may overwrite errno.
                const int rc = errno;
                ChildClose(inFd);
                ChildClose(outFd);
                return rc;
            }
        }
    }
    return 0;
}
