// A program for the command runner's tests. Its first argument picks what it
// does:
//
//   args WORD...     writes each WORD followed by a NUL byte to stdout
//   echo             copies stdin to stdout
//   echo-err         copies stdin to stderr
//   flood N          writes N bytes of "x" to stdout, then copies stdin to it
//   signals          writes "int=A pipe=B mask=C": the dispositions of SIGINT
//                    and SIGPIPE (default, ignore or handler) and the blocked
//                    signals (empty or their numbers)
//   exit N           exits with N
//   raise N          sends itself signal N (then exits 0 if it survives)
//   env NAME         writes the value of NAME, or "(unset)"
//   close-in N       closes stdin, writes "closed\n" and exits with N
//   save FILE        copies stdin to FILE
//   report FILE      writes to FILE, one line each: whether it leads a session
//                    of its own, whether stdin, stdout and stderr are the null
//                    device, the descriptors open above 2, and the signal
//                    report; renames a temporary file to FILE when done
//   pid-pause        writes its process id and a newline, then waits for a
//                    signal
//
// A missing or unknown mode exits with 99.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, data, n);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool WriteText(int fd, const std::string& text) {
    return WriteAll(fd, text.data(), text.size());
}

int Copy(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return 1;
        }
        if (got == 0) {
            return 0;
        }
        if (!WriteAll(to, buffer, static_cast<size_t>(got))) {
            return 1;
        }
    }
}

const char* Disposition(int signal) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) {
        return "unknown";
    }
    if (current.sa_flags & SA_SIGINFO) {
        return "handler";
    }
    if (current.sa_handler == SIG_DFL) {
        return "default";
    }
    return current.sa_handler == SIG_IGN ? "ignore" : "handler";
}

std::string SignalReport() {
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    std::string mask;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&blocked, signal) == 1) {
            mask += (mask.empty() ? "" : ",") + std::to_string(signal);
        }
    }
    return std::string("int=") + Disposition(SIGINT) + " pipe=" + Disposition(SIGPIPE) +
           " mask=" + (mask.empty() ? "empty" : mask);
}

bool IsNullDevice(int fd) {
    struct stat null;
    struct stat st;
    return stat("/dev/null", &null) == 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

std::string OpenAboveStreams(int except) {
    std::string open;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return "unknown";
    }
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != own && fd != except) {
            open += (open.empty() ? "" : ",") + std::to_string(fd);
        }
    }
    closedir(dir);
    return open.empty() ? "none" : open;
}

int Report(const std::string& file) {
    const std::string temporary = file + ".part";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return 1;
    }
    std::fprintf(out, "session-leader=%s\n", getsid(0) == getpid() ? "yes" : "no");
    std::fprintf(out, "null-streams=%s%s%s\n", IsNullDevice(0) ? "y" : "n",
                 IsNullDevice(1) ? "y" : "n", IsNullDevice(2) ? "y" : "n");
    std::fprintf(out, "open=%s\n", OpenAboveStreams(fileno(out)).c_str());
    std::fprintf(out, "%s\n", SignalReport().c_str());
    if (std::fclose(out) != 0) {
        return 1;
    }
    return std::rename(temporary.c_str(), file.c_str()) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const char* operand = argc > 2 ? argv[2] : "";
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            if (!WriteAll(STDOUT_FILENO, argv[i], std::strlen(argv[i]) + 1)) {
                return 1;
            }
        }
        return 0;
    }
    if (mode == "echo") {
        return Copy(STDIN_FILENO, STDOUT_FILENO);
    }
    if (mode == "echo-err") {
        return Copy(STDIN_FILENO, STDERR_FILENO);
    }
    if (mode == "flood") {
        const std::string block(std::strtoul(operand, nullptr, 10), 'x');
        if (!WriteText(STDOUT_FILENO, block)) {
            return 1;
        }
        return Copy(STDIN_FILENO, STDOUT_FILENO);
    }
    if (mode == "signals") {
        return WriteText(STDOUT_FILENO, SignalReport()) ? 0 : 1;
    }
    if (mode == "exit") {
        return std::atoi(operand);
    }
    if (mode == "raise") {
        raise(std::atoi(operand));
        return 0;
    }
    if (mode == "env") {
        const char* value = std::getenv(operand);
        return WriteText(STDOUT_FILENO, value ? value : "(unset)") ? 0 : 1;
    }
    if (mode == "close-in") {
        close(STDIN_FILENO);
        WriteText(STDOUT_FILENO, "closed\n");
        return std::atoi(operand);
    }
    if (mode == "save") {
        FILE* out = std::fopen(operand, "w");
        if (out == nullptr) {
            return 1;
        }
        const int rc = Copy(STDIN_FILENO, fileno(out));
        return std::fclose(out) == 0 ? rc : 1;
    }
    if (mode == "report") {
        return Report(operand);
    }
    if (mode == "pid-pause") {
        if (!WriteText(STDOUT_FILENO, std::to_string(getpid()) + "\n")) {
            return 1;
        }
        pause();
        return 0;
    }
    return 99;
}
