// gzip storage checked against the gzip program and python3's zlib: what we
// write gunzips, what gzip writes (with a file name, extra field, comment or
// header CRC) reads back, and damaged members fail.

#include <random>
#include <string>

#include <gtest/gtest.h>
#include "files/file_test_util.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// The fixed seed gives the same bytes in every run. Repeated words give deflate something to
// shorten, and about one round in 50 adds an arbitrary byte, so the data is not pure text.
std::string Corpus(size_t n) {
    std::mt19937 gen(11);
    std::string s;
    const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "\r\n", "x"};
    while (s.size() < n) {
        s += words[gen() % 6];
        if (gen() % 50 == 0) {
            s += static_cast<char>(gen());
        }
    }
    // The loop stops at n or a few bytes past it; this cuts the text to exactly n, and Corpus(0)
    // is empty.
    s.resize(n);
    return s;
}

class GzipFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }
    std::string Gunzip(const std::string& path) {
        // The path goes in as $1 instead of being pasted into the script, so the shell does not
        // parse it. Reading from standard input also spares gzip the file name, which it would
        // turn down without a known suffix such as .gz.
        return runProcess({"sh", "-c", "gzip -dc < \"$1\"", "sh", path}).out;
    }
    TempDir dir;
};

TEST_F(GzipFileTest, WhatWeWriteGunzipsWithOurHeaderAndTrailer) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, size_t{300000}}) {
        const std::string data = Corpus(size);
        ErrorInfo e;
        ASSERT_TRUE(WriteThrough(0x802, Path("z"), data, &e, 3000)) << Text(e);
        const std::string disk = ReadFile(Path("z"));
        // The smallest member is 10 bytes of header, 2 of deflate data for an empty input and 8 of
        // trailer.
        ASSERT_GE(disk.size(), 20u);
        // The explicit length 10 is needed because the header holds NUL bytes; without it the
        // string would end after three bytes.
        EXPECT_EQ(disk.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
        EXPECT_EQ(runProcess({"sh", "-c", "gzip -t < \"$1\"", "sh", Path("z")}).exitCode, 0);
        EXPECT_EQ(Gunzip(Path("z")), data) << size;
        for (int chunk : {1, 5000}) {
            // Reads of one byte run for sizes up to 4096 and are left out for 300000, where they
            // would take that many calls.
            if (size > 5000 && chunk == 1) {
                continue;
            }
            EXPECT_EQ(ReadThrough(0x802, Path("z"), &e, chunk), data);
        }
        EXPECT_FALSE(e.Failed()) << Text(e);
    }
}

TEST_F(GzipFileTest, MembersWrittenByGzipAndPythonReadBack) {
    const std::string data = Corpus(70000);
    ASSERT_TRUE(WriteFile(Path("plain.txt"), data));
    // gzip keeps the file name (FNAME).
    ASSERT_EQ(runProcess({"gzip", "-k", "-9", Path("plain.txt")}).exitCode, 0);
    ErrorInfo e;
    EXPECT_EQ(ReadThrough(0x802, Path("plain.txt.gz"), &e, 1), data);
    EXPECT_EQ(ReadThrough(0x802, Path("plain.txt.gz"), &e, 65536), data);
    EXPECT_FALSE(e.Failed()) << Text(e);
    // Every optional field at once, built by python3.
    const std::string script =
        "import sys,zlib,struct\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "c=zlib.compressobj(6,zlib.DEFLATED,-15); body=c.compress(d)+c.flush()\n"
        "extra=b'AB'+struct.pack('<H',300)+b'e'*300\n"
        "h=b'\\x1f\\x8b\\x08\\x1e'+b'\\0'*4+b'\\0\\x03'+struct.pack('<H',len(extra))+extra"
        "+b'n'*5000+b'\\0'+b'comment\\0'\n"
        "h+=struct.pack('<H',zlib.crc32(h)&0xffff)\n"
        "open(sys.argv[2],'wb').write(h+body+struct.pack('<II',zlib.crc32(d),len(d)))\n";
    // The header built here takes 10 + 2 + 304 + 5001 + 8 + 2 = 5327 bytes: fixed part, extra
    // length, extra field, name, comment and header CRC. A reader that takes 4096 bytes at a time
    // therefore meets the name across a boundary.
    ASSERT_EQ(runProcess({"python3", "-c", script, Path("plain.txt"), Path("all.gz")}).exitCode, 0);
    for (int chunk : {1, 7, 4096}) {
        EXPECT_EQ(ReadThrough(0x802, Path("all.gz"), &e, chunk), data) << chunk;
    }
    EXPECT_FALSE(e.Failed()) << Text(e);
}

TEST_F(GzipFileTest, DamagedMembersFail) {
    const std::string data = Corpus(10000);
    ASSERT_TRUE(WriteFile(Path("p"), data));
    const std::string gz = runProcess({"gzip", "-c", Path("p")}).out;
    // A member ends in 8 bytes, the CRC-32 and then the length, 4 bytes each. The case "crc" flips
    // one bit in the first of them and "length" one bit in the last, while "cut in trailer" leaves
    // 5 of the 8. In "garbage body" the first byte 0xFF announces block type 3, which deflate
    // reserves. The last case keeps gzip's header, which promises a file name, and follows it with
    // bytes that hold no NUL to end it.
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"crc",
         gz.substr(0, gz.size() - 8) + std::string(1, static_cast<char>(gz[gz.size() - 8] ^ 1)) +
             gz.substr(gz.size() - 7),
         "Inflate failed!"},
        {"length", gz.substr(0, gz.size() - 1) + std::string(1, static_cast<char>(gz.back() ^ 1)),
         "Inflate failed!"},
        {"cut in trailer", gz.substr(0, gz.size() - 3), "Unexpected end of file"},
        {"cut in body", gz.substr(0, gz.size() / 2), "Unexpected end of file"},
        {"not gzip", data, "Gzip magic header wrong!"},
        {"garbage body", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + std::string(100, '\xff'),
         "Inflate failed!"},
        {"name never ends", gz.substr(0, 10) + std::string(100, '\xff'), "Unexpected end of file"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(Path("bad.gz"), c.bytes));
        // A new ErrorInfo for each case, so the message compared below belongs to this case alone.
        ErrorInfo e;
        ReadThrough(0x802, Path("bad.gz"), &e);
        EXPECT_EQ(Text(e), c.message) << c.name;
        if (c.name == "crc" || c.name == "length") {
            EXPECT_NE(runProcess({"sh", "-c", "gzip -t < \"$1\"", "sh", Path("bad.gz")}).exitCode,
                      0)
                << "gzip agrees the member is damaged";
        }
    }
}

TEST_F(GzipFileTest, PlainFileSeenAsAGzipStream) {
    const std::string data = Corpus(50000);
    ASSERT_TRUE(WriteFile(Path("plain"), data));
    ErrorInfo e;
    for (int chunk : {1, 4096}) {
        // With 0xC02 the conversion runs the other way from 0x802: reading compresses the plain
        // file on disk, and writing expands a gzip stream into it.
        const std::string stream = ReadThrough(0xC02, Path("plain"), &e, chunk);
        ASSERT_FALSE(e.Failed()) << Text(e);
        ASSERT_TRUE(WriteFile(Path("stream.gz"), stream));
        EXPECT_EQ(Gunzip(Path("stream.gz")), data) << chunk;
    }
    // A gzip stream written by gzip becomes the plain file.
    const std::string gz = runProcess({"gzip", "-c", Path("plain")}).out;
    ASSERT_TRUE(WriteThrough(0xC02, Path("out"), gz, &e, 999)) << Text(e);
    EXPECT_EQ(ReadFile(Path("out")), data);
    // Cut short, it is reported.
    ErrorInfo cut;
    // The 4 bytes dropped are the length field, so the compressed data is complete and the error
    // comes from the trailer alone.
    EXPECT_FALSE(WriteThrough(0xC02, Path("out2"), gz.substr(0, gz.size() - 4), &cut));
    EXPECT_EQ(Text(cut), "Unexpected end of file");
}

TEST_F(GzipFileTest, CompressionMarksOnTextAndBinary) {
    ErrorInfo e;
    ASSERT_TRUE(WriteThrough(0x402, Path("m"), "as is", &e));
    EXPECT_EQ(ReadFile(Path("m")), "as is");
    // The two conversions stack: LF becomes CR LF before compression, as the gunzipped bytes show,
    // and reading undoes both.
    ASSERT_TRUE(WriteThrough(0x801, Path("t.gz"), "a\nb\n", &e)) << Text(e);
    EXPECT_EQ(Gunzip(Path("t.gz")), "a\r\nb\r\n");
    EXPECT_EQ(ReadThrough(0x801, Path("t.gz"), &e), "a\nb\n");
    ErrorInfo refused;
    auto both = Make(0xC01, Path("x"));
    // The error is already there after Open, with no byte written.
    both->Open(FileModeWrite, &refused);
    EXPECT_EQ(Text(refused), "Deflate failed!");
}

}  // namespace
