// CR LF and any-line-end reads of texts with runs of every length between
// line ends (the runs move down a word at a time), against a plain
// replacement of the line ends: every buffer size up to a few words and
// reads smaller and larger than the buffer (the buffered and the direct way).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "files/file_test_util.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::TempDir;

// CR LF becomes LF; a lone CR stays (CR LF mode) or becomes LF (any mode).
std::string Expected(const std::string& disk, bool any) {
    std::string out;
    for (size_t i = 0; i < disk.size(); ++i) {
        if (disk[i] != '\r') {
            out += disk[i];
        } else if (i + 1 < disk.size() && disk[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else {
            out += any ? '\n' : '\r';
        }
    }
    return out;
}

std::string RandomText(std::mt19937& rng) {
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r"};
    std::string s;
    const size_t lines = 1 + rng() % 40;
    for (size_t i = 0; i < lines; ++i) {
        const size_t run = rng() % 30;
        for (size_t k = 0; k < run; ++k) {
            s += static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : 'a' + rng() % 26);
        }
        s += kEnds[rng() % 7];
    }
    if (rng() % 2) {
        s.pop_back();  // a text that ends without its line end, or in a CR
    }
    return s;
}

TEST(CrLfRuns, ReadsOfEverySizeMatchTheReplacement) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.filePath("runs");
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round) {
        const std::string disk = RandomText(rng);
        ASSERT_TRUE(WriteFile(path, disk));
        for (const bool any : {false, true}) {
            const std::string want = Expected(disk, any);
            for (int buffer = 2; buffer <= 40; buffer += 1 + buffer / 8) {
                for (int chunk : {1, 7, buffer, buffer + 9, 1 << 16}) {
                    auto file = Make(any ? 0x4001 : 0x0001, path);
                    file->SetBufferSize(buffer);
                    ErrorInfo e;
                    file->Open(FileModeRead, &e);
                    std::string got(static_cast<size_t>(chunk), '\0');
                    std::string all;
                    int n;
                    while ((n = file->Read(&got[0], chunk, &e)) > 0) {
                        all.append(got, 0, static_cast<size_t>(n));
                    }
                    file->Close(&e);
                    ASSERT_FALSE(e.Failed()) << Text(e);
                    ASSERT_EQ(all, want) << "any " << any << " buffer " << buffer << " chunk "
                                         << chunk << " round " << round;
                }
            }
        }
    }
}

}  // namespace
