// Real interrupts sent to interrupt_probe: which callbacks run, in which
// order, and how the process ends.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// Only guards against a hang; nothing here measures time.
constexpr int kPatienceMs = 20000;

// The probe with a pipe on each of stdin and stdout.
class Probe {
public:
    ~Probe() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseInput();
        if (output_ >= 0) {
            close(output_);
        }
    }

    bool Start(const std::string& scenario, bool earlyHandler = false) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        if (earlyHandler) {
            env.emplace_back("INTERRUPT_PROBE_EARLY_HANDLER=1");
        }
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string program = INTERRUPT_PROBE;
        char* argv[] = {program.data(), const_cast<char*>(scenario.c_str()), nullptr};
        const int rc = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) {
            pid_ = -1;
        }
        return rc == 0;
    }

    // Reads until the output so far ends with text; false on end or hang.
    bool ReadUntil(const std::string& text) {
        while (!EndsWith(text)) {
            if (!ReadSome()) {
                return false;
            }
        }
        return true;
    }

    void Interrupt() { kill(pid_, SIGINT); }

    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t n = write(input_, text.data(), text.size());
    }

    void CloseInput() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // Reads to the end of output and reaps the process. Returns its wait
    // status, or -1 when it hung and was killed.
    int Finish() {
        while (ReadSome()) {
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            usleep(10000);
        }
    }

    const std::string& Output() const { return received_; }

private:
    bool EndsWith(const std::string& text) const {
        return received_.size() >= text.size() &&
               received_.compare(received_.size() - text.size(), text.size(), text) == 0;
    }

    bool ReadSome() {
        pollfd p = {output_, POLLIN, 0};
        const int ready = poll(&p, 1, kPatienceMs);
        if (ready <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        received_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string received_;
};

bool ExitedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

struct InterruptCase {
    const char* scenario;
    bool earlyHandler;
    const char* expected;  // all output
    int exitCode;
};

// One interrupt after "ready". Standard input stays open, so that a probe
// that survives says so only after its own handler has run.
TEST(InterruptProbe, CallbacksRunNewestFirstAndTheProcessEnds) {
    const InterruptCase cases[] = {
        {"order", false, "ready\nCBAtail", 255},   // stdout flushed at the end
        {"disabled", false, "ready\n", 255},       // no callbacks, still ends
        {"threads", false, "ready\nCBA", 255},     // no deadlock with registering
        {"own", false, "ready\nown\nalive\n", 0},  // the program's handler stays
        {"own", true, "ready\nown\nalive\n", 0},   // ... also when set before the registry
        {"fork", false, "child signal 2\nready\nCBA", 255},
    };
    for (const InterruptCase& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.earlyHandler ? " (early)" : ""));
        Probe probe;
        ASSERT_TRUE(probe.Start(c.scenario, c.earlyHandler));
        ASSERT_TRUE(probe.ReadUntil("ready\n")) << probe.Output();
        probe.Interrupt();
        if (c.exitCode == 0) {
            // Still running: let it finish on its own.
            ASSERT_TRUE(probe.ReadUntil("own\n")) << probe.Output();
            probe.CloseInput();
        }
        const int status = probe.Finish();
        EXPECT_EQ(probe.Output(), c.expected);
        EXPECT_TRUE(ExitedWith(status, c.exitCode)) << "status " << status;
    }
}

TEST(InterruptProbe, IgnoredInterruptIsLostUntilTheHandlerIsBack) {
    Probe probe;
    ASSERT_TRUE(probe.Start("ignore"));
    ASSERT_TRUE(probe.ReadUntil("ready\n")) << probe.Output();
    probe.Interrupt();
    probe.WriteLine("next");
    ASSERT_TRUE(probe.ReadUntil("again\n")) << probe.Output();
    probe.Interrupt();
    const int status = probe.Finish();
    EXPECT_EQ(probe.Output(), "ready\nagain\nCBA");
    EXPECT_TRUE(ExitedWith(status, 255)) << "status " << status;
}

}  // namespace
