// The command runner next to the same work done directly in the same run:
// spawn-to-exit of /bin/true through RunAndWait against a bare posix_spawn +
// waitpid, and 100 MiB through cat with RunWithIO against a plain pipe pump
// (a thread writing, the caller reading). Prints the ratios.
//
// Run from a Release build: ./bin/command_runner_bench

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "files/command_line.h"
#include "files/command_runner.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

extern char** environ;

namespace {

constexpr int kSpawns = 300;
constexpr size_t kBytes = size_t{100} << 20;

// Fastest of three runs of work, in seconds.
template <typename F>
double Best(F work) {
    // Larger than any real time, so the first round always replaces it.
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = s < best ? s : best;
    }
    return best;
}

void SpawnTrueDirectly() {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (int i = 0; i < kSpawns; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) {
            // Waiting here both ends the measured interval and reaps the child, so no zombies pile
            // up and only one child runs at a time.
            waitpid(pid, nullptr, 0);
        }
    }
}

void SpawnTrueThroughRunner() {
    CommandLine line;
    line.AddWord(std::string("/bin/true"));
    CommandRunner runner;
    ErrorInfo e;
    for (int i = 0; i < kSpawns; ++i) {
        runner.RunAndWait(line, &e);
    }
}

size_t CatDirectly(const std::string& input) {
    int in[2];
    int out[2];
    // Without O_CLOEXEC cat would inherit the write end of its own input pipe and never see its
    // end. The copies made by dup2 on descriptors 0 and 1 do not carry the flag and stay open in
    // cat.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return 0;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    char program[] = "cat";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program, &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    close(in[0]);
    // The parent must give up its copy of this write end, or the read loop below would never get
    // end of file.
    close(out[1]);
    if (rc != 0) {
        return 0;
    }
    // Cat writes while it reads. A single thread doing all the writing first would block for good
    // once both pipes were full, so writing and reading run side by side.
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            // A pipe may accept only part of the data, hence the loop over the rest.
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // Ends the input of cat, which then exits and so ends the read loop of the caller.
        close(in[1]);
    });
    std::string output;
    output.reserve(input.size());
    char buffer[64 * 1024];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return output.size();
}

size_t CatThroughRunner(const std::string& input) {
    CommandLine line;
    line.AddWord(std::string("cat"));
    CommandRunner runner;
    StrBuf output;
    ErrorInfo e;
    // The length fits the cast: 104,857,600 is far below the int32_t limit of 2,147,483,647.
    runner.RunWithIO(line, StrPtr(input.data(), static_cast<int32_t>(input.size())), &output, &e);
    return static_cast<size_t>(output.Len());
}

// A quotient of times, so above 1 means that the runner is slower: 0.3 s against 0.2 s prints
// 1.50x.
void PrintRatio(const char* what, double ours, double reference) {
    std::printf("%-34s %8.4f s vs %8.4f s  ratio %.2fx\n", what, ours, reference, ours / reference);
}

}  // namespace

int main() {
    const double bare = Best(SpawnTrueDirectly);
    const double runner = Best(SpawnTrueThroughRunner);
    std::printf("spawn-to-exit of /bin/true: %.0f us (runner) vs %.0f us (bare), %d runs\n",
                runner / kSpawns * 1e6, bare / kSpawns * 1e6, kSpawns);
    PrintRatio("RunAndWait / posix_spawn+waitpid", runner, bare);

    const std::string input(kBytes, 'c');
    size_t direct = 0;
    size_t ours = 0;
    const double pump = Best([&] { direct = CatDirectly(input); });
    const double io = Best([&] { ours = CatThroughRunner(input); });
    // The times count only if all bytes came back. Each round overwrites these sizes, so the last
    // of the three is what is checked.
    if (direct != kBytes || ours != kBytes) {
        std::printf("cat returned %zu / %zu bytes of %zu\n", ours, direct, kBytes);
        return 1;
    }
    std::printf("100 MiB through cat: %.0f MiB/s (runner) vs %.0f MiB/s (plain pump)\n", 100 / io,
                100 / pump);
    PrintRatio("RunWithIO / plain pipe pump", io, pump);
    return 0;
}
