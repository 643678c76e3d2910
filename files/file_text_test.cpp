// Line-end translation of buffered text: round trips for every line-end type
// with pairs split across the buffer boundary (python3 as the oracle of
// what the disk must hold), the documented edge cases, and ReadLine.

#include <string>

#include <gtest/gtest.h>
#include "files/file_test_util.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// What python3 makes of LF text for a disk line end ("\n", "\r", "\r\n").
std::string PythonDisk(const std::string& text, const std::string& newline,
                       const std::string& path) {
    WriteFile(path + ".in", text);
    const std::string script =
        "import sys; d=open(sys.argv[1],'rb').read();"
        "open(sys.argv[2],'wb').write(d.replace(b'\\n', sys.argv[3]"
        ".encode().decode('unicode_escape').encode()))";
    const std::string escaped = newline == "\r\n" ? "\\r\\n" : newline == "\r" ? "\\r" : "\\n";
    runProcess({"python3", "-c", script, path + ".in", path + ".py", escaped});
    return ReadFile(path + ".py");
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }
    TempDir dir;
};

// Contents that cross the 4096-byte buffer at awkward places.
std::vector<std::string> Contents() {
    std::string crossing(4095, 'a');
    crossing += "\nb";  // with CR LF the CR is byte 4095, the LF byte 4096
    std::string lastLine = "no final line end\nx";
    std::string many;
    for (int i = 0; i < 3000; ++i) {
        many += std::to_string(i) + (i % 7 ? "\n" : "\n\n");
    }
    return {"", "\n", lastLine, crossing, many};
}

TEST_F(TextFileTest, RoundTripsForEveryLineEndType) {
    struct Case {
        FileType type;
        std::string disk;  // the line end on disk
    } cases[] = {
        {0x1001, "\n"}, {0x2001, "\r"}, {0x0001, "\r\n"}, {0x3001, "\r\n"}, {0x4001, "\n"}};
    for (const Case& c : cases) {
        for (const std::string& text : Contents()) {
            const std::string path = Path("text");
            const std::string disk = PythonDisk(text, c.disk, path);
            for (size_t chunk : {size_t{1}, size_t{4095}, size_t{100000}}) {
                ErrorInfo e;
                ASSERT_TRUE(WriteThrough(c.type, path, text, &e, chunk)) << Text(e);
                EXPECT_EQ(ReadFile(path), disk) << std::hex << c.type << " chunk " << chunk;
                for (int readChunk : {chunk == 1 ? 1 : 4096, 9000}) {
                    EXPECT_EQ(ReadThrough(c.type, path, &e, readChunk), text)
                        << std::hex << c.type << " read " << readChunk;
                }
                EXPECT_FALSE(e.Failed()) << Text(e);
            }
        }
    }
}

TEST_F(TextFileTest, MixedLineEndsByMode) {
    // Written by python3 so the pair at 4095/4096 is real disk content.
    std::string mixed = std::string(4095, 'x') + "\r\n" + "a\rb\r\nc\nd\r";
    ASSERT_TRUE(WriteFile(Path("mixed"), mixed));
    ErrorInfo e;
    EXPECT_EQ(ReadThrough(0x0001, Path("mixed"), &e, 5000),
              std::string(4095, 'x') + "\na\rb\nc\nd\r");
    EXPECT_EQ(ReadThrough(0x4001, Path("mixed"), &e, 5000),
              std::string(4095, 'x') + "\na\nb\nc\nd\n");
    EXPECT_EQ(ReadThrough(0x2001, Path("mixed"), &e, 5000),
              std::string(4095, 'x') + "\n\na\nb\n\nc\nd\n");
    EXPECT_EQ(ReadThrough(0x1001, Path("mixed"), &e, 5000), mixed);

    ASSERT_TRUE(WriteFile(Path("edge"), "a\r\nb\rc"));
    EXPECT_EQ(ReadThrough(1, Path("edge"), &e), "a\nb\rc");
    EXPECT_EQ(ReadThrough(0x4001, Path("edge"), &e), "a\nb\nc");
    ASSERT_TRUE(WriteThrough(1, Path("w"), "a\n", &e));
    EXPECT_EQ(ReadFile(Path("w")), "a\r\n");
    ASSERT_TRUE(WriteThrough(0x2001, Path("w"), "a\n", &e));
    EXPECT_EQ(ReadFile(Path("w")), "a\r");
    EXPECT_FALSE(e.Failed()) << Text(e);
}

TEST_F(TextFileTest, ReadLineByMode) {
    struct Case {
        FileType type;
        std::string disk;
        std::vector<std::pair<int, std::string>> lines;
    } cases[] = {
        {0x0001, "one\r\ntwo\rthree\nlast", {{1, "one"}, {1, "two\rthree"}, {-1, "last"}}},
        {0x2001, "a\rb\nc", {{1, "a"}, {1, "b"}, {-1, "c"}}},
        {0x4001, "a\r\nb\n", {{1, "a"}, {1, "b"}}},
        {0x1001, "a\r\nb\n", {{1, "a\r"}, {1, "b"}}},
        // A CR that closes the buffered data ends the line; its LF is skipped.
        {0x0001, std::string(4095, 'x') + "\r\ny\n", {{1, std::string(4095, 'x')}, {1, "y"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(Path("lines"), c.disk));
        auto file = Make(c.type, Path("lines"));
        ErrorInfo e;
        file->Open(FileModeRead, &e);
        StrBuf line;
        for (const auto& [result, text] : c.lines) {
            EXPECT_EQ(file->ReadLine(&line, &e), result);
            EXPECT_EQ(std::string(line.Chars(), static_cast<size_t>(line.Len())), text);
        }
        EXPECT_EQ(file->ReadLine(&line, &e), 0);
        EXPECT_FALSE(e.Failed()) << Text(e);
    }
}

// A long line comes in pieces of the buffer size wherever it starts: a piece
// that fills the buffer returns -1 (even when the line end follows it), the
// rest returns 1. The unbuffered binary kind reads the same file one byte at
// a time and is the reference next to the rule itself.
TEST_F(TextFileTest, ReadLineSplitsAtTheBufferSizeWhereverTheLineStarts) {
    struct Kind {
        FileType type;
        std::string lineEnd;  // on disk
        const char* filter;   // a program the LF text goes through, or null
    } kinds[] = {
        {0x0002, "\n", nullptr}, {0x1001, "\n", nullptr},   {0x0001, "\r\n", nullptr},
        {0x2001, "\r", nullptr}, {0x4001, "\r\n", nullptr}, {0x0011, "\r\n", nullptr},
        {0x1801, "\n", "gzip"},  {0x100F, "\n", nullptr},   {0x000E, "\r\n", "iconv"},
    };
    for (const Kind& kind : kinds) {
        for (int start : {0, 1, 2, 4095, 4096, 5000}) {
            for (int length : {0, 4095, 4096, 4097, 5000, 100000}) {
                std::string text;
                if (start > 0) {
                    text = std::string(static_cast<size_t>(start - 1), 'p') + "\n";
                }
                text += std::string(static_cast<size_t>(length), 'x') + "\nz\n";
                std::vector<std::pair<int, std::string>> expected;
                for (size_t from = 0, lf; (lf = text.find('\n', from)) != std::string::npos;
                     from = lf + 1) {
                    const std::string line = text.substr(from, lf - from);
                    size_t at = 0;
                    for (; line.size() - at >= 4096; at += 4096) {
                        expected.push_back({-1, line.substr(at, 4096)});
                    }
                    expected.push_back({1, line.substr(at)});
                }

                std::string disk;
                for (char c : text) {
                    disk += c == '\n' ? kind.lineEnd : std::string(1, c);
                }
                const std::string path = Path("long");
                ASSERT_TRUE(WriteFile(path, disk));
                if (kind.filter != nullptr) {
                    const auto converted =
                        std::string(kind.filter) == "gzip"
                            ? runProcess({"gzip", "-c", path})
                            : runProcess({"iconv", "-f", "UTF-8", "-t", "UTF-16", path});
                    ASSERT_EQ(converted.exitCode, 0) << converted.err;
                    ASSERT_TRUE(WriteFile(path, converted.out));
                }
                auto file = Make(kind.type, path);
                ErrorInfo e;
                file->Open(FileModeRead, &e);
                StrBuf got;
                for (const auto& [result, piece] : expected) {
                    ASSERT_EQ(file->ReadLine(&got, &e), result)
                        << std::hex << kind.type << std::dec << " start " << start << " length "
                        << length << " piece of " << piece.size();
                    ASSERT_EQ(std::string(got.Chars(), static_cast<size_t>(got.Len())), piece);
                }
                EXPECT_EQ(file->ReadLine(&got, &e), 0);
                EXPECT_FALSE(e.Failed()) << Text(e);
            }
        }
    }
}

// Where two long texts first differ, -1 when they are equal.
long FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return static_cast<long>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// Reads of every size, small ones through the buffer and large ones straight
// into the caller's memory, deliver what python3 makes of the disk bytes:
// random a/CR/LF text, and the same text as UTF-16 from iconv.
TEST_F(TextFileTest, ReadsOfEverySizeAgreeWithPython) {
    const std::string script =
        "import re, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "if sys.argv[3] == 'utf16': d = d.decode('utf-16').encode()\n"
        "m = sys.argv[2]\n"
        "d = {'lf': d, 'cr': d.replace(b'\\r', b'\\n'), 'crlf': d.replace(b'\\r\\n', b'\\n'),\n"
        "     'any': re.sub(b'\\r\\n?', b'\\n', d)}[m]\n"
        "sys.stdout.buffer.write(d)\n";
    std::string text;
    unsigned state = 7;
    for (int i = 0; i < 150000; ++i) {
        state = state * 1103515245 + 12345;
        const unsigned pick = (state >> 16) % 5;
        text += pick == 0 ? "\r" : pick == 1 ? "\n" : pick == 2 ? "\xc3\xa9" : "a";
    }
    const std::string path = Path("random");
    struct Case {
        FileType type;
        const char* mode;
        bool utf16;
    } cases[] = {
        {0x1001, "lf", false},  {0x2001, "cr", false},  {0x0001, "crlf", false},
        {0x4001, "any", false}, {0x000E, "crlf", true}, {0x400E, "any", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(path, text));
        if (c.utf16) {
            const auto converted = runProcess({"iconv", "-f", "UTF-8", "-t", "UTF-16", path});
            ASSERT_EQ(converted.exitCode, 0) << converted.err;
            ASSERT_TRUE(WriteFile(path, converted.out));
        }
        const auto oracle =
            runProcess({"python3", "-c", script, path, c.mode, c.utf16 ? "utf16" : "bytes"});
        ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
        for (int chunk : {1, 4095, 4096, 4097, 65536, 1 << 20}) {
            ErrorInfo e;
            EXPECT_EQ(FirstDifference(ReadThrough(c.type, path, &e, chunk), oracle.out), -1)
                << std::hex << c.type << std::dec << " chunk " << chunk;
            EXPECT_FALSE(e.Failed()) << Text(e);
        }
        // Small buffers switch between the two ways many times.
        for (auto [buffer, chunk] : {std::pair{16, 16}, {16, 23}, {100, 333}}) {
            auto file = Make(c.type, path);
            file->SetBufferSize(buffer);
            ErrorInfo e;
            file->Open(FileModeRead, &e);
            std::string got(static_cast<size_t>(chunk), '\0');
            std::string all;
            int n;
            while ((n = file->Read(&got[0], chunk, &e)) > 0) {
                all.append(got, 0, static_cast<size_t>(n));
            }
            EXPECT_EQ(FirstDifference(all, oracle.out), -1)
                << std::hex << c.type << std::dec << " buffer " << buffer;
            EXPECT_FALSE(e.Failed()) << Text(e);
        }
    }
}

TEST_F(TextFileTest, SeekAndTellAcrossTheBuffer) {
    ErrorInfo e;
    ASSERT_TRUE(WriteFile(Path("t"), "0123456789"));
    auto file = Make(0x1001, Path("t"));
    file->Open(FileModeRead, &e);
    char buffer[4];
    ASSERT_EQ(file->Read(buffer, 3, &e), 3);
    EXPECT_EQ(file->Tell(), 3);
    file->Seek(7, &e);
    ASSERT_EQ(file->Read(buffer, 4, &e), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
}

}  // namespace
