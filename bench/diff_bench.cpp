// The diff engine next to the system's diff (its default, and --minimal) on
// the same generated files in the same run: identical files, a few edits in
// a million lines, random lines over ten symbols (10k, 50k, 200k lines),
// one long line, and files with no line in common. Each side writes the
// normal style to a file. Times are processor seconds (user + system), so
// that other load on the machine weighs less; the fastest of three runs
// counts (one run for --minimal, stopped after a minute and then shown as
// ">60"), with large blocks of memory taken fresh from the system each run. Prints the times, the
// ratios, and the changed lines each found.
//
// Run from a Release build: ./bin/diff_bench (TMPDIR picks the folder).

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "diff/diff_flags.h"
#include "diff/diff_output.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"

extern char** environ;

namespace {

std::string Dir() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Text-like lines of 20-40 bytes.
std::string TextLine(std::mt19937_64& random) {
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "x", "return", "{", "}"};
    std::string line;
    const int n = 3 + static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i) {
        line += words[random() % 8];
        line += ' ';
    }
    line += std::to_string(random() % 100000);
    line += '\n';
    return line;
}

struct Case {
    const char* name;
    std::function<void(std::mt19937_64&, std::string*, std::string*)> make;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"identical 1M lines",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 1000000; ++i) {
                 *a += TextLine(r);
             }
             *b = *a;
         }},
        {"100 edits in 1M lines",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 1000000; ++i) {
                 const std::string line = TextLine(r);
                 *a += line;
                 *b += i % 10000 == 5000 ? "edited " + line : line;
             }
         }},
        {"10k random lines, 10 symbols",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 10000; ++i) {
                 *a += std::to_string(r() % 10) + "\n";
                 *b += std::to_string(r() % 10) + "\n";
             }
         }},
        {"50k random lines, 10 symbols",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 50000; ++i) {
                 *a += std::to_string(r() % 10) + "\n";
                 *b += std::to_string(r() % 10) + "\n";
             }
         }},
        {"200k random lines, 10 symbols",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 200000; ++i) {
                 *a += std::to_string(r() % 10) + "\n";
                 *b += std::to_string(r() % 10) + "\n";
             }
         }},
        {"one 64 MiB line, end differs",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             a->reserve(size_t{64} << 20);
             while (a->size() < (size_t{64} << 20)) {
                 *a += static_cast<char>('a' + r() % 26);
             }
             *b = *a;
             a->back() = '1';
             b->back() = '2';
         }},
        {"1M lines, none in common",
         [](std::mt19937_64& r, std::string* a, std::string* b) {
             for (int i = 0; i < 1000000; ++i) {
                 const std::string line = TextLine(r);
                 *a += "a " + line;
                 *b += "b " + line;
             }
         }},
    };
    return cases;
}

double CpuSeconds(const struct rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The fastest of runs calls of work, which returns the processor seconds it
// took (negative: stopped).
double Best(const std::function<double()>& work, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double s = work();
        if (s < 0) {
            return s;
        }
        best = s < best ? s : best;
    }
    return best;
}

double RunEngine(const std::string& a, const std::string& b, const std::string& out) {
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    std::unique_ptr<FileSys> f1(FileSys::Create(FileTypeBinary));
    std::unique_ptr<FileSys> f2(FileSys::Create(FileTypeBinary));
    f1->Set(StrPtr(a.c_str(), static_cast<int32_t>(a.size())));
    f2->Set(StrPtr(b.c_str(), static_cast<int32_t>(b.size())));
    const DiffFlags flags("");
    ErrorInfo e;
    DiffOutput diff(f1.get(), f2.get(), flags, &e);
    FILE* stream = std::fopen(out.c_str(), "wb");
    diff.UseStream(stream);
    diff.Write(flags);
    diff.Finish(&e);
    std::fclose(stream);
    if (e.Failed()) {
        std::fprintf(stderr, "engine failed\n");
        std::exit(1);
    }
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    return CpuSeconds(after) - CpuSeconds(before);
}

// The processor seconds of one run of the system's diff, or -1 when it ran
// longer than limit seconds (and was stopped).
double RunSystemDiff(const std::string& a, const std::string& b, const std::string& out,
                     bool minimal, int limit) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = {"diff"};
    if (minimal) {
        words.push_back("--minimal");
    }
    words.push_back(a);
    words.push_back(b);
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "diff", &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start diff\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    const auto start = std::chrono::steady_clock::now();
    int status;
    struct rusage usage;
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            return CpuSeconds(usage);
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limit)) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return -1;
        }
        usleep(2000);
    }
}

// Lines of a normal-style output that are deleted or added lines.
long ChangedLines(const std::string& path) {
    long n = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int previous = '\n';
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            if (previous == '\n' && (c == '<' || c == '>')) {
                ++n;
            }
            previous = c;
        }
        std::fclose(f);
    }
    return n;
}

}  // namespace

int main() {
    // Large blocks always come fresh from the system, as in a process that
    // compares once; otherwise later runs would reuse memory already paged
    // in by the first.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::string a = Dir() + "/q7vc_diff_bench_a";
    const std::string b = Dir() + "/q7vc_diff_bench_b";
    const std::string out = Dir() + "/q7vc_diff_bench_out";
    std::printf("%-32s %9s %9s %9s %8s %8s   changed lines (ours/default/minimal)\n", "case",
                "ours s", "diff s", "min s", "ours/df", "ours/min");
    for (const Case& c : Cases()) {
        std::mt19937_64 random(20251216);
        std::string first, second;
        c.make(random, &first, &second);
        WriteFile(a, first);
        WriteFile(b, second);
        first.clear();
        first.shrink_to_fit();
        second.clear();
        second.shrink_to_fit();
        const double ours = Best([&] { return RunEngine(a, b, out); }, 3);
        const long oursChanged = ChangedLines(out);
        const double gnu = Best([&] { return RunSystemDiff(a, b, out, false, 600); }, 3);
        const long gnuChanged = ChangedLines(out);
        const double minimal = Best([&] { return RunSystemDiff(a, b, out, true, 60); }, 1);
        const long minimalChanged = minimal < 0 ? -1 : ChangedLines(out);
        if (minimal < 0) {
            std::printf("%-32s %9.3f %9.3f %9s %8.2f %8s   %ld / %ld / -\n", c.name, ours, gnu,
                        ">60", ours / gnu, "-", oursChanged, gnuChanged);
        } else {
            std::printf("%-32s %9.3f %9.3f %9.3f %8.2f %8.2f   %ld / %ld / %ld\n", c.name, ours,
                        gnu, minimal, ours / gnu, ours / minimal, oursChanged, gnuChanged,
                        minimalChanged);
        }
        std::fflush(stdout);
    }
    std::remove(a.c_str());
    std::remove(b.c_str());
    std::remove(out.c_str());
    return 0;
}
