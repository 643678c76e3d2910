// Reading and writing 256 MiB through the file objects (binary, CR LF text,
// UTF-16, gzip) next to the same work done directly in the same run: a plain
// read/write copy for the uncompressed kinds, and zlib's own gzwrite/gzread
// at the same level for gzip. Prints the ratios at the end.
//
// Run from a Release build: ./bin/file_bench (TMPDIR picks the folder).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/file_sys.h"
#include "support/errors/error_info.h"

namespace {

// 256 MiB is 4096 chunks of 64 KiB with nothing left over. The write loops pass kChunk bytes each
// time without trimming the last one, so kTotal has to stay a multiple of kChunk.
constexpr size_t kTotal = size_t{256} << 20;
constexpr int kChunk = 64 * 1024;

// Text-like content: short lines with some multibyte characters, so that
// line ends are translated and gzip works as on real files.
const std::string& Content() {
    // Built once, on the first call, and shared by every write benchmark as a reference that stays
    // valid until the program ends.
    static const std::string content = [] {
        std::string s;
        s.reserve(kTotal);
        const char* words[] = {
            "alpha ",        "beta ",       "gamma ", "delta ", "\xc3\xa9t\xc3\xa9 ",
            "\xe8\xa1\xa8 ", "0123456789 ", "x"};
        // The fixed seed gives the same bytes in every run, so ratios from different runs compare
        // the same work.
        unsigned state = 12345;
        // A line is at most 8 words of 11 bytes plus the line end, 89 bytes, so stopping 200 short
        // of the total means no line can overshoot it.
        while (s.size() + 200 < kTotal) {
            for (int w = 0; w < 8; ++w) {
                state = state * 1103515245 + 12345;
                // The index comes from bit 16 upwards because the low bits of such a generator
                // repeat after a few steps.
                s += words[(state >> 16) % 8];
            }
            s += '\n';
        }
        // Pads to exactly kTotal, the size that LayerRead checks for.
        while (s.size() < kTotal) {
            s += 'z';
        }
        return s;
    }();
    return content;
}

std::string Dir() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the files would land in the root folder.
    return tmp && *tmp ? tmp : "/tmp";
}

// Fastest time by benchmark name, such as "write/gzip". Timed fills it and PrintRatio reads it
// after the runs.
std::map<std::string, double>& Seconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Times one run and keeps the fastest of the iterations under name.
template <typename F>
void Timed(benchmark::State& state, const std::string& name, F work) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The benchmarks are registered with UseManualTime, so each iteration has to report its
        // own time here.
        state.SetIterationTime(s);
        auto it = Seconds().find(name);
        // The end test comes first, so a name without an entry is stored without looking at
        // it->second.
        if (it == Seconds().end() || s < it->second) {
            Seconds()[name] = s;
        }
    }
    // Counts content bytes, not bytes on disk, so the rates of the gzip and UTF-16 kinds compare
    // directly with the plain ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

// O_TRUNC makes each iteration start from an empty file. A short write aborts, since the time
// would then stand for less work.
void PlainWrite(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string& data = Content();
    for (size_t i = 0; i < data.size(); i += kChunk) {
        if (write(fd, data.data() + i, kChunk) != kChunk) {
            std::abort();
        }
    }
    close(fd);
}

size_t PlainRead(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(kChunk);
    size_t total = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), kChunk)) > 0) {
        total += static_cast<size_t>(n);
    }
    close(fd);
    return total;
}

void LayerWrite(FileType type, const std::string& path) {
    std::unique_ptr<FileSys> file(FileSys::Create(type));
    file->Set(StrPtr(path.c_str(), static_cast<int32_t>(path.size())));
    ErrorInfo e;
    file->Open(FileModeWrite, &e);
    const std::string& data = Content();
    // Stops at the first error; the error is acted on only after Close, which reports into the
    // same object.
    for (size_t i = 0; i < data.size() && !e.Failed(); i += kChunk) {
        file->Write(data.data() + i, kChunk, &e);
    }
    file->Close(&e);
    if (e.Failed()) {
        std::abort();
    }
}

size_t LayerRead(FileType type, const std::string& path) {
    std::unique_ptr<FileSys> file(FileSys::Create(type));
    file->Set(StrPtr(path.c_str(), static_cast<int32_t>(path.size())));
    ErrorInfo e;
    file->Open(FileModeRead, &e);
    std::vector<char> buffer(kChunk);
    size_t total = 0;
    int n;
    while ((n = file->Read(buffer.data(), kChunk, &e)) > 0) {
        total += static_cast<size_t>(n);
    }
    file->Close(&e);
    // The count is of bytes after translation back, so CR LF, UTF-16 and gzip files must also give
    // exactly kTotal, whatever their size on disk. Only the length is compared, not the content.
    if (e.Failed() || total != kTotal) {
        std::abort();
    }
    return total;
}

void ZlibWrite(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "wb");  // the default level, as ours
    const std::string& data = Content();
    for (size_t i = 0; i < data.size(); i += kChunk) {
        gzwrite(f, data.data() + i, kChunk);
    }
    // Part of the timed work: gzclose compresses what is still buffered and writes the gzip
    // trailer.
    gzclose(f);
}

size_t ZlibRead(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    std::vector<char> buffer(kChunk);
    size_t total = 0;
    int n;
    while ((n = gzread(f, buffer.data(), kChunk)) > 0) {
        total += static_cast<size_t>(n);
    }
    gzclose(f);
    return total;
}

// One way of storing the content. The name is used in the benchmark names, in the file name and in
// the keys that main looks up, so a change must be made in all of them.
struct Kind {
    const char* name;
    FileType type;  // 0: the direct reference
    // Tested before type, because the zlib reference also has type 0.
    bool zlib;
};

const Kind kKinds[] = {
    {"plain", 0, false},      {"binary", 2, false}, {"crlf_text", 1, false},
    {"utf16", 0x100E, false}, {"zlib_gz", 0, true}, {"gzip", 0x802, false},
};

// Registers a write and then a read for each kind, on the same path. The read needs the file its
// write left behind, so the order matters.
void Register() {
    for (const Kind& kind : kKinds) {
        const std::string path = Dir() + "/q7vc_file_bench_" + kind.name;
        // The outer lambda runs long after this loop has ended, so it copies kind and path. The
        // inner one is used only during Timed and can hold references.
        benchmark::RegisterBenchmark((std::string("write/") + kind.name).c_str(),
                                     [kind, path](benchmark::State& state) {
                                         Timed(state, std::string("write/") + kind.name, [&] {
                                             if (kind.zlib) {
                                                 ZlibWrite(path);
                                             } else if (kind.type == 0) {
                                                 PlainWrite(path);
                                             } else {
                                                 LayerWrite(kind.type, path);
                                             }
                                         });
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("read/") + kind.name).c_str(),
                                     [kind, path](benchmark::State& state) {
                                         Timed(state, std::string("read/") + kind.name, [&] {
                                             size_t n;
                                             if (kind.zlib) {
                                                 n = ZlibRead(path);
                                             } else if (kind.type == 0) {
                                                 n = PlainRead(path);
                                             } else {
                                                 n = LayerRead(kind.type, path);
                                             }
                                             // Keeps the compiler from dropping a read whose count
                                             // is otherwise unused.
                                             benchmark::DoNotOptimize(n);
                                         });
                                         // Runs after all iterations of the read, outside the
                                         // timed part.
                                         unlink(path.c_str());
                                     })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
}

// Prints nothing unless both names were timed, as when a filter picked only some benchmarks. Above
// 1 means slower than the reference: 0.30 s against 0.25 s prints 1.20x.
void PrintRatio(const char* what, const std::string& ours, const std::string& reference) {
    const auto& s = Seconds();
    if (s.count(ours) && s.count(reference)) {
        std::printf("%-28s %7.3f s vs %7.3f s  ratio %.2fx\n", what, s.at(ours), s.at(reference),
                    s.at(ours) / s.at(reference));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Builds the content up front, so that the first write benchmark isn't charged for generating
    // it.
    Content();
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n256 MiB, fastest of 3 (target: binary <= 1.2x plain, gzip <= 1.1x zlib)\n");
    for (const char* op : {"write", "read"}) {
        const std::string o = op;
        PrintRatio((o + " binary / plain").c_str(), o + "/binary", o + "/plain");
        PrintRatio((o + " crlf text / plain").c_str(), o + "/crlf_text", o + "/plain");
        PrintRatio((o + " utf16 / plain").c_str(), o + "/utf16", o + "/plain");
        PrintRatio((o + " gzip / zlib gz").c_str(), o + "/gzip", o + "/zlib_gz");
    }
    benchmark::Shutdown();
    return 0;
}
