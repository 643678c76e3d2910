/*
 * Starts child programs for tests and collects their output and exit codes. runProcess() pumps
 * pipes until the child ends or its time is up; BackgroundProcess sends output to a file and
 * leaves the child running between calls. Both start it through spawnChild() in a process group of
 * its own, so one kill() reaches its descendants in that group too. Both also keep one order:
 * waitUntilEnded() sees the end but leaves the zombie, leftovers are dealt with, and reap() then
 * collects it once.
 */
#include "tools/testsupport/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/testsupport/unique_fd.h"

namespace q7vc::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The longest one poll() may sleep, so the end of a silent child is noticed within about this
// time.
constexpr int kPollTickMs = 10;

// Never negative, because poll() and waitUntilEnded() take a negative time as no limit.
int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// "HOME=/x" gives "HOME"; an entry without "=" is returned whole.
std::string envName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The inherited environment with the requested names removed and the
// requested entries added.
std::vector<std::string> buildEnvironment(const ProcessOptions& opts) {
    // Names about to be set are dropped as well, so the child does not get an inherited entry and
    // a new one under the same name.
    std::vector<std::string> dropped = opts.unsetEnv;
    for (const std::string& entry : opts.env) {
        dropped.push_back(envName(entry));
    }
    std::vector<std::string> result;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (std::find(dropped.begin(), dropped.end(), envName(entry)) == dropped.end()) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), opts.env.begin(), opts.env.end());
    return result;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// closing null marks the end of the list for the spawn call.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Where the child's stdin, stdout and stderr come from; -1 means /dev/null.
struct ChildStdio {
    int in = -1;
    int out = -1;
    int err = -1;
};

// Ties the two spawn objects to a scope, so each way out of spawnChild() destroys them. Copying is
// off because both copies would destroy the same objects.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

void addStdio(posix_spawn_file_actions_t* actions, int from, int to, int devNullFlags) {
    if (from >= 0) {
        // The duplicate does not inherit close-on-exec, so it stays open in the program although
        // the pipe ends carry that flag.
        posix_spawn_file_actions_adddup2(actions, from, to);
    } else {
        posix_spawn_file_actions_addopen(actions, to, "/dev/null", devNullFlags, 0);
    }
}

// The file actions run in the child in the order they are added here, so that order matters.
bool spawnChild(const std::vector<std::string>& argv, const ProcessOptions& opts,
                const ChildStdio& stdio, pid_t* pid, std::string* error) {
    if (argv.empty() || argv.front().empty()) {
        *error = "no program given";
        return false;
    }
    SpawnSettings settings;
    addStdio(&settings.actions_, stdio.in, STDIN_FILENO, O_RDONLY);
    addStdio(&settings.actions_, stdio.out, STDOUT_FILENO, O_WRONLY);
    addStdio(&settings.actions_, stdio.err, STDERR_FILENO, O_WRONLY);
    if (!opts.workingDirectory.empty()) {
        // Changes the directory in the child only; the test process keeps its own.
        posix_spawn_file_actions_addchdir_np(&settings.actions_, opts.workingDirectory.c_str());
    }
    // Must follow the redirections: their source descriptors are normally 3 or above and would
    // already be closed.
    posix_spawn_file_actions_addclosefrom_np(&settings.actions_, 3);

    // Own process group, no blocked signals, and default handling of the
    // signals a test process may have changed.
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig :
         {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, sig);
    }
    posix_spawnattr_setflags(
        &settings.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's pid, which is what makes kill(-pid, ...)
    // work later.
    posix_spawnattr_setpgroup(&settings.attr_, 0);
    posix_spawnattr_setsigmask(&settings.attr_, &emptyMask);
    posix_spawnattr_setsigdefault(&settings.attr_, &defaults);

    // The spawn call wants pointers to writable characters, so it gets copies, which live until
    // the call returns.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = buildEnvironment(opts);
    std::vector<char*> cArgs = cStrings(args);
    std::vector<char*> cEnv = cStrings(env);
    const int rc =
        posix_spawnp(pid, cArgs[0], &settings.actions_, &settings.attr_, cArgs.data(), cEnv.data());
    // posix_spawnp() returns the error number itself instead of setting errno.
    if (rc != 0) {
        *error = "cannot start " + argv.front() + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

// Waits up to timeoutMs (negative: no limit) for pid to end. The ended child
// stays a zombie until reap(), so its process-group id cannot be reused yet.
bool waitUntilEnded(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child to be collected later. Without a limit the call blocks; with
        // one it returns at once and the loop does the waiting.
        const int options = WEXITED | WNOWAIT | (timeoutMs < 0 ? 0 : WNOHANG);
        const int rc = waitid(P_PID, static_cast<id_t>(pid), &info, options);
        // With WNOHANG, 0 is also returned when nothing has ended; si_pid is then still zero,
        // which is why info is cleared on each turn.
        if (rc == 0 && info.si_pid == pid) {
            return true;
        }
        if (rc < 0 && errno != EINTR) {
            return true;  // not our child any more: nothing left to wait for
        }
        if (timeoutMs >= 0 && Clock::now() >= deadline) {
            return false;
        }
        // Pauses between polls; an interrupted call is tried again at once.
        if (rc == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

// Collects an ended child; returns its exit code as in ProcessResult.
int reap(pid_t pid, bool* signaled) {
    int status = 0;
    pid_t rc;
    do {
        rc = waitpid(pid, &status, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc != pid) {
        return -1;
    }
    if (WIFSIGNALED(status)) {
        if (signaled) {
            *signaled = true;
        }
        // The shell's convention: a child killed by SIGKILL, signal 9, gives 137.
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool makePipe(UniqueFd* readEnd, UniqueFd* writeEnd) {
    int fds[2];
    // Close-on-exec keeps these ends out of other children. A stray copy of a write end would hold
    // back end of file for the reader.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    readEnd->reset(fds[0]);
    writeEnd->reset(fds[1]);
    return true;
}

void setNonBlocking(int fd) {
    // Affects our end alone; the two ends of a pipe have separate flags, so the child still reads
    // and writes in blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is available without blocking; closes the fd at end of file.
void drain(UniqueFd* fd, std::string* into) {
    char buf[65536];
    while (fd->valid()) {
        const ssize_t n = read(fd->get(), buf, sizeof buf);
        if (n > 0) {
            into->append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // Reached at end of file and on a real read error; either way the pipe is finished.
            fd->reset();
        }
    }
}

// write() that reports EPIPE instead of raising SIGPIPE in the test process.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write belongs to someone else and must not be
    // swallowed below.
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    sigset_t oldMask;
    // Blocked for this thread only, which is enough: a SIGPIPE caused by write() goes to the
    // writing thread.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    const ssize_t n = write(fd, data, size);
    const int savedErrno = errno;
    if (n < 0 && savedErrno == EPIPE && !alreadyPending) {
        const timespec noWait{};
        // Takes the signal away while it is still blocked; otherwise it would strike as soon as
        // the old mask returns. The zero timeout keeps this from waiting.
        sigtimedwait(&pipeSet, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    // The calls above may change errno, and feedStdin() needs the value from write() to tell a
    // full pipe from a closed one.
    errno = savedErrno;
    return n;
}

// Feeds the rest of the stdin text; closes the pipe when done or refused.
void feedStdin(UniqueFd* fd, const std::string& text, size_t* written) {
    while (fd->valid() && *written < text.size()) {
        const ssize_t n =
            writeWithoutSigpipe(fd->get(), text.data() + *written, text.size() - *written);
        if (n > 0) {
            *written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // Usually the child has closed its stdin. That is no failure of the run: the rest of
            // the text is dropped.
            fd->reset();
        }
    }
    // Closing the pipe gives the child its end of file; a program that reads to the end would
    // otherwise wait on.
    fd->reset();
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& opts) {
    ProcessResult result;
    UniqueFd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    // Without text no stdin pipe is made, and the child reads from /dev/null.
    const bool feedsStdin = !opts.stdinText.empty();
    if (!makePipe(&outRead, &outWrite) || !makePipe(&errRead, &errWrite) ||
        (feedsStdin && !makePipe(&inRead, &inWrite))) {
        result.error = std::string("cannot create pipes: ") + std::strerror(errno);
        return result;
    }
    pid_t pid = -1;
    if (!spawnChild(argv, opts, {inRead.get(), outWrite.get(), errWrite.get()}, &pid,
                    &result.error)) {
        return result;
    }
    result.started = true;
    // The child has its own copies now. If ours stayed open, the output pipes would not reach end
    // of file, and a child that closed its stdin would go unnoticed.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    setNonBlocking(outRead.get());
    setNonBlocking(errRead.get());
    if (feedsStdin) {
        setNonBlocking(inWrite.get());
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(opts.timeoutMs);
    size_t stdinWritten = 0;
    bool ended = false;
    // Pumps the pipes until the child ends. Once it has ended, whatever it
    // wrote is already in the pipes, so a non-blocking drain collects it even
    // when a process it started still holds the pipes open.
    while (!ended && (outRead.valid() || errRead.valid() || inWrite.valid())) {
        const int left = msLeft(deadline);
        // Time is up: the loop is left with ended still false, which leads to the kill below.
        if (left == 0) {
            break;
        }
        // poll() skips an entry with a negative descriptor, so closed pipes can stay in the array.
        pollfd fds[3] = {
            {outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}, {inWrite.get(), POLLOUT, 0}};
        if (poll(fds, 3, std::min(left, kPollTickMs)) > 0) {
            // Tests for any event, not just POLLIN: a hang-up must lead to a read that closes the
            // pipe, or poll() would return at once on each turn.
            if (fds[0].revents) {
                drain(&outRead, &result.out);
            }
            if (fds[1].revents) {
                drain(&errRead, &result.err);
            }
            if (fds[2].revents) {
                feedStdin(&inWrite, opts.stdinText, &stdinWritten);
            }
        }
        ended = waitUntilEnded(pid, 0);
    }
    inWrite.reset();
    if (!ended) {
        // The child may have closed its pipes and still be running, so it gets the rest of its
        // time. After a timeout nothing is left, and this is one last check.
        ended = waitUntilEnded(pid, msLeft(deadline));
    }
    if (!ended) {
        // Kills the whole group, so helpers still in it end with the child. SIGKILL cannot be
        // caught, so the wait after it needs no limit.
        kill(-pid, SIGKILL);
        waitUntilEnded(pid, -1);
        result.timedOut = true;
    }
    // Picks up output written between the last poll and the end, also after a timeout.
    drain(&outRead, &result.out);
    drain(&errRead, &result.err);
    result.exitCode = reap(pid, &result.signaled);
    return result;
}

BackgroundProcess::~BackgroundProcess() {
    stop();
}

bool BackgroundProcess::start(const std::vector<std::string>& argv, const ProcessOptions& opts,
                              const std::string& outputFile) {
    // running() also collects a child that has ended, so the same object can start another one
    // afterwards.
    if (running()) {
        error_ = "already running";
        return false;
    }
    UniqueFd output;
    if (!outputFile.empty()) {
        // Append mode keeps what an earlier start wrote to the file.
        output.reset(open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (!output.valid()) {
            error_ = "cannot open " + outputFile + ": " + std::strerror(errno);
            return false;
        }
    }
    pid_t pid = -1;
    error_.clear();
    // Stdin is /dev/null, and stdout and stderr share one descriptor, so their output lands in the
    // file in the order written. Without a file both go to /dev/null.
    if (!spawnChild(argv, opts, {-1, output.get(), output.get()}, &pid, &error_)) {
        return false;
    }
    // Set only after a successful start; a failed one leaves the previous child's exit code
    // readable.
    pid_ = pid;
    ended_ = false;
    exitCode_ = -1;
    return true;
}

bool BackgroundProcess::running() {
    // A zero wait does not block, but it brings ended_ up to date.
    wait(0);
    return pid_ > 0 && !ended_;
}

int BackgroundProcess::wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    // ended_ guards against a second reap: once collected, the pid may belong to another process,
    // so later calls return the stored code.
    if (!ended_ && waitUntilEnded(pid_, timeoutMs)) {
        exitCode_ = reap(pid_, nullptr);
        ended_ = true;
    }
    return ended_ ? exitCode_ : -1;
}

int BackgroundProcess::stop(int graceMs) {
    if (pid_ <= 0) {
        return -1;
    }
    if (!ended_) {
        // Asks the whole group to end first, so a program can clean up. One that dies of this
        // signal, number 15, gives exit code 143.
        kill(-pid_, SIGTERM);
        if (!waitUntilEnded(pid_, graceMs)) {
            kill(-pid_, SIGKILL);
            waitUntilEnded(pid_, -1);
        }
        // The leader is a zombie now, so the group id is still ours: clear out
        // anything else left in the group before collecting it.
        kill(-pid_, SIGKILL);
        // Collected last, because the pid and with it the group id may be reused from here on.
        exitCode_ = reap(pid_, nullptr);
        ended_ = true;
    }
    return exitCode_;
}

}  // namespace q7vc::testsupport
