// A conflict-free three-way merge of about 100 MB streamed through
// ClientMerge3 (Write for every piece, then Close: three temporary files
// and three MD5 digests) next to the least the same data needs, in the same
// run: writing every piece's bytes once (64 KiB write(2) calls, as cat
// does) and taking one MD5 over them. Then the digest of the result read back (DetectResolve)
// against one MD5 pass over a file of that size. Prints the ratios.
//
// Run from a Release build: ./bin/merge_bench [folder]   (default /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client/client_merge3.h"
#include "files/file_write_digest.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kText = 1 | 0x1000;  // text with LF line ends

// Pieces of about 100 bytes a line, bits 15, 5/10 and 3/12 in turn.
std::vector<std::pair<int, std::string>> Pieces() {
    std::vector<std::pair<int, std::string>> pieces;
    const std::string filler(90, 'x');
    for (int i = 0; i < kLines; ++i) {
        const std::string line = std::to_string(i) + filler + "\n";
        switch (i % 4) {
            case 1:
                pieces.emplace_back(5, line);
                pieces.emplace_back(10, "T" + line);
                break;
            case 3:
                pieces.emplace_back(3, line);
                pieces.emplace_back(12, "Y" + line);
                break;
            default:
                pieces.emplace_back(15, line);
        }
    }
    return pieces;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string yours = dir + "/merge_bench_yours.txt";
    const std::string plain = dir + "/merge_bench_plain.txt";
    const std::vector<std::pair<int, std::string>> pieces = Pieces();
    size_t bytes = 0;
    for (const auto& piece : pieces) {
        bytes += piece.second.size();
    }
    if (FILE* file = std::fopen(yours.c_str(), "w")) {
        std::fclose(file);
    }

    std::vector<std::string> bits;
    for (int b = 0; b < 32; ++b) {
        bits.push_back(std::to_string(b));
    }
    double merge = 1e30;
    double detect = 1e30;
    for (int round = 0; round < 3; ++round) {
        ClientMerge3 object(nullptr, kText, kText, kText, kText);
        ErrorInfo e;
        const auto start = std::chrono::steady_clock::now();
        object.Open(StrLiteral(yours.c_str()), &e, nullptr, 0);
        for (const auto& piece : pieces) {
            const StrLiteral b(bits[static_cast<size_t>(piece.first)].c_str());
            object.Write(StrPtr(piece.second.data(), static_cast<int32_t>(piece.second.size())), &b,
                         &e);
        }
        object.Close(&e);
        const auto closed = std::chrono::steady_clock::now();
        if (object.DetectResolve() != MergeMerged || e.Failed()) {
            std::fprintf(stderr, "merge went wrong\n");
            return 1;
        }
        const auto detected = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double>(closed - start).count();
        const double check = std::chrono::duration<double>(detected - closed).count();
        merge = took < merge ? took : merge;
        detect = check < detect ? check : detect;
    }

    double reference = 1e30;
    double readBack = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        FileWriteDigest digest;
        std::string buffer;
        for (const auto& piece : pieces) {
            buffer += piece.second;
            digest.Update(piece.second.data(), static_cast<int>(piece.second.size()));
            if (buffer.size() >= 65536) {
                if (write(fd, buffer.data(), buffer.size()) < 0) {
                    break;
                }
                buffer.clear();
            }
        }
        if (write(fd, buffer.data(), buffer.size()) < 0) {
            std::fprintf(stderr, "write failed\n");
        }
        close(fd);
        StrBuf out;
        digest.Final(&out);
        const auto start = std::chrono::steady_clock::now();
        const double wrote = std::chrono::duration<double>(start - begin).count();
        reference = wrote < reference ? wrote : reference;
        const int in = open(plain.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> chunk(1 << 16);
        FileWriteDigest again;
        for (ssize_t n; (n = read(in, chunk.data(), chunk.size())) > 0;) {
            again.Update(chunk.data(), static_cast<int>(n));
        }
        close(in);
        again.Final(&out);
        const double read =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        readBack = read < readBack ? read : readBack;
    }
    unlink(yours.c_str());
    unlink(plain.c_str());

    std::printf("streamed %.1f MB in %zu pieces\n", bytes / 1e6, pieces.size());
    std::printf("merge Write+Close   %.3f s   write+md5 once %.3f s   ratio %.2f\n", merge,
                reference, merge / reference);
    std::printf("DetectResolve       %.3f s   read+md5 once  %.3f s   ratio %.2f\n", detect,
                readBack, detect / readBack);
    return 0;
}
