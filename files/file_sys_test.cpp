// File objects: the factory, plain files with size hints and digests (md5sum,
// sha256sum and git as oracles), temporary names and delete-on-close,
// failure paths through the fault seam, directories, symbolic links and
// append logs.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include "files/file_faults.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/file_test_util.h"
#include "files/file_write_digest.h"
#include "support/interrupts/interrupt_registry.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using namespace filetest;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// Exercises the file objects against the real file system and compares the results with
// independent sources: stat, readlink, md5sum, sha256sum, git, gzip and streams built by a Python
// script. The tests create objects by type number, drive them through calls such as Open, Write,
// Read and Close, and look at the disk afterwards. Failures are forced through FileFaults or by
// preparing the disk. RandomBytes, with its fixed seed, gives the same data on every run.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

// The first word of a tool's output (md5sum, sha256sum).
std::string Tool(const std::vector<std::string>& argv) {
    const auto r = runProcess(argv);
    // Without output the result is empty, which lets a caller skip a tool that is not installed.
    return r.out.substr(0, r.out.find_first_of(" \n"));
}

// Paths keep the local form ("\" between a folder and a temporary name);
// the system sees "/".
std::string SystemName(std::string s) {
    for (char& c : s) {
        if (c == '\\') {
            c = '/';
        }
    }
    return s;
}

// The md5sum tool prints lower-case digits, while the file objects' MD5 is upper-case. The cast is
// needed because toupper is undefined for negative char values.
std::string Upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

class FileSysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // An armed fault can outlive the test that set it, so faults are cleared before and after;
        // otherwise one left unused could strike the next test's file call.
        FileFaults::Clear();
    }
    void TearDown() override { FileFaults::Clear(); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }

    TempDir dir;
};

TEST(FileFactoryTest, TypesWithoutAClassGiveNoObject) {
    for (FileType type : {0, 3, 4, 5, 8, 9, 10, 13, 0x12, 0x16, 0x203}) {
        std::unique_ptr<FileSys> file(FileSys::Create(type));
        EXPECT_EQ(file, nullptr) << std::hex << type;
    }
    for (FileType type : {1, 0x1001, 0x2001, 0x4001, 2, 0x402, 0x802, 0xC02, 6, 7, 11, 12, 14, 15,
                          0x11, 0x1011, 0x22, 0x102}) {
        std::unique_ptr<FileSys> file(FileSys::Create(type));
        ASSERT_NE(file, nullptr) << std::hex << type;
        EXPECT_EQ(file->GetType(), type);
    }
}

TEST_F(FileSysTest, BinaryContentAndDigestsMatchIndependentTools) {
    const std::string path = Path("data.bin");
    const std::string data = RandomBytes(300000, 7);
    ErrorInfo e;
    FileWriteDigest written;
    {
        auto file = Make(2, path);
        file->SetWriteDigest(&written);
        file->Open(FileModeWrite, &e);
        // 300000 bytes in pieces of 4099 give 73 full writes and one of 773. The odd size keeps
        // the writes out of step with the 4096-byte reads in Digest.
        for (size_t i = 0; i < data.size(); i += 4099) {
            file->Write(data.data() + i, static_cast<int>(std::min<size_t>(4099, data.size() - i)),
                        &e);
        }
        file->Close(&e);
    }
    ASSERT_FALSE(e.Failed()) << Text(e);
    EXPECT_EQ(ReadFile(path), data);

    auto file = Make(2, path);
    StrBuf md5, sha256, gitText, gitBinary, writeMd5;
    file->Md5Digest(&md5, &e);
    file->Digest(FileDigestSha256, &sha256, &e);
    file->Digest(FileDigestGitText, &gitText, &e);
    file->Digest(FileDigestGitBinary, &gitBinary, &e);
    ASSERT_FALSE(e.Failed()) << Text(e);
    written.Final(&writeMd5);
    EXPECT_EQ(md5.Chars(), Upper(Tool({"md5sum", path})));
    EXPECT_STREQ(writeMd5.Chars(), md5.Chars());
    EXPECT_EQ(sha256.Chars(), Tool({"sha256sum", path}));
    // The --no-filters option makes git hash the raw bytes, as the binary object does. Where git
    // gives no output, the comparison is left out.
    const std::string git = Tool({"git", "hash-object", "--no-filters", path});
    if (!git.empty()) {
        EXPECT_EQ(gitText.Chars(), git);
        EXPECT_EQ(gitBinary.Chars(), git);
    }
}

TEST_F(FileSysTest, GitTextDigestOfAbcAndOfALink) {
    ASSERT_TRUE(WriteFile(Path("abc"), "abc"));
    StrBuf out;
    ErrorInfo e;
    Make(0x1001, Path("abc"))->Digest(FileDigestGitText, &out, &e);
    // SHA-1 of "blob 3\0abc".
    EXPECT_STREQ(out.Chars(), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
    ASSERT_EQ(symlink("abc", Path("link").c_str()), 0);
    // The link reads as abc plus a line end; the digest drops that last byte, so the id equals
    // that of the 3-byte file.
    Make(6, Path("link"))->Digest(FileDigestGitText, &out, &e);
    EXPECT_STREQ(out.Chars(), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
    EXPECT_FALSE(e.Failed()) << Text(e);
}

TEST_F(FileSysTest, DigestOfAnUnreadableFileWritesNothing) {
    StrBuf out;
    // Filled beforehand, so the test would notice a failed digest that cleared or appended to it.
    out.AppendText("keep");
    ErrorInfo e;
    Make(2, Path("missing"))->Md5Digest(&out, &e);
    EXPECT_TRUE(e.Failed());
    EXPECT_STREQ(out.Chars(), "keep");
}

TEST_F(FileSysTest, SizeHintIsCutBackToTheBytesWritten) {
    struct Case {
        FileType type;
        std::string data;
    } cases[] = {{2, "ten bytes!"}, {0x802, std::string(5000, 'x')}, {1, "a\nb\n"}};
    for (const Case& c : cases) {
        const std::string path = Path("hinted");
        auto file = Make(c.type, path);
        // A hint of 1 << 20 is 1048576 bytes, far more than any of the cases writes. Open reserves
        // that much, and Close has to cut the file back, or readers would find a tail of unwritten
        // bytes.
        file->SetSizeHint(1 << 20);
        ErrorInfo e;
        file->Open(FileModeWrite, &e);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 1 << 20) << "preallocated";
        file->Write(c.data.data(), static_cast<int>(c.data.size()), &e);
        file->Close(&e);
        ASSERT_FALSE(e.Failed()) << Text(e);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_LT(st.st_size, 1 << 20) << std::hex << c.type;
        if (c.type == 0x802) {
            // The compressed size is not predicted, so gzip checks the stream instead. Feeding it
            // through standard input keeps gzip from objecting to a name without its suffix.
            EXPECT_EQ(runProcess({"sh", "-c", "gzip -t < \"$1\"", "sh", path}).exitCode, 0);
        } else {
            // Text storage adds a byte to each of the two line ends, so the 4 bytes of the text
            // case become 6 on disk.
            EXPECT_EQ(static_cast<size_t>(st.st_size),
                      c.type == 1 ? c.data.size() + 2 : c.data.size());
        }
    }
}

TEST_F(FileSysTest, TemporaryNamesAreFreshAndCreatedExclusively) {
    auto a = Make(2, Path("target"));
    auto b = Make(2, Path("target"));
    a->MakeLocalTemp(View(Path("target")));
    b->MakeLocalTemp(View(Path("target")));
    const std::string nameA = SystemName(a->Name()->Chars());
    EXPECT_NE(nameA, SystemName(b->Name()->Chars()));
    // For thread 4711 the name starts with t4711t, followed by the counter and .tmp.
    const std::string prefix = Path("t") + std::to_string(gettid()) + "t";
    EXPECT_EQ(nameA.compare(0, prefix.size(), prefix), 0) << nameA;
    EXPECT_EQ(nameA.substr(nameA.size() - 4), ".tmp");
    EXPECT_TRUE(a->IsTempNamed());

    // Someone plants a link at the name before the first write.
    const std::string victim = Path("victim");
    ASSERT_TRUE(WriteFile(victim, "precious"));
    ASSERT_EQ(symlink(victim.c_str(), nameA.c_str()), 0);
    // The mark is set before Open: the exclusive open fails on the planted link and must clear the
    // mark, or the destructor would delete a name the object did not create.
    a->SetDeleteOnClose();
    ErrorInfo e;
    a->Open(FileModeWrite, &e);
    EXPECT_TRUE(e.Failed());
    EXPECT_NE(Text(e).find("open for write"), std::string::npos) << Text(e);
    EXPECT_FALSE(a->IsDeleteOnClose());
    a.reset();
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_TRUE(Exists(nameA)) << "the planted link is not ours to delete";

    // Delete-on-close removes exactly the file the object created.
    const std::string nameB = SystemName(b->Name()->Chars());
    b->SetDeleteOnClose();
    ErrorInfo e2;
    b->Open(FileModeWrite, &e2);
    b->Write("x", 1, &e2);
    b->Close(&e2);
    ASSERT_FALSE(e2.Failed()) << Text(e2);
    struct stat st;
    // Close leaves the file in place; the removal comes with the destructor.
    ASSERT_EQ(stat(nameB.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "private to the owner";
    b.reset();
    EXPECT_FALSE(Exists(nameB));
    EXPECT_TRUE(Exists(victim));
}

TEST_F(FileSysTest, GlobalTemporaryFilesGoToTmpdirWhenTempIsUnset) {
    // The values are copied into keep because pointers from getenv may go stale once the
    // environment changes; afterwards saved only tells set from unset.
    const char* saved[3] = {getenv("TEMP"), getenv("TMP"), getenv("TMPDIR")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    unsetenv("TEMP");
    unsetenv("TMP");
    setenv("TMPDIR", dir.path().c_str(), 1);
    auto file = Make(2, "");
    file->MakeGlobalTemp();
    const std::string name = SystemName(file->Name()->Chars());
    const char* names[3] = {"TEMP", "TMP", "TMPDIR"};
    // The environment is put back before the check, so that later tests see the old values
    // whatever it finds.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) {
            setenv(names[i], keep[i].c_str(), 1);
        } else {
            unsetenv(names[i]);
        }
    }
    EXPECT_EQ(name.compare(0, dir.path().size() + 1, dir.path() + "/"), 0) << name;
}

TEST_F(FileSysTest, InterruptClosesAndDeletesMarkedFiles) {
    auto file = Make(2, Path("partial"));
    file->SetDeleteOnClose();
    ErrorInfo e;
    file->Open(FileModeWrite, &e);
    file->Write("abc", 3, &e);
    ASSERT_TRUE(Exists(Path("partial")));
    // Runs the registered callbacks directly, without a signal. The callback has to remove the
    // marked file and reset the descriptor, so that the destructor does not close the same number
    // again.
    InterruptRegistry::Instance().RunCallbacksForTest();
    EXPECT_FALSE(Exists(Path("partial")));
    EXPECT_EQ(file->GetFd(), -1);
}

TEST_F(FileSysTest, ExclusiveTypeFailsOnAnExistingFile) {
    ASSERT_TRUE(WriteFile(Path("there"), "theirs"));
    // The exclusive type refuses an existing file. As with temporary names, the failed open must
    // drop the mark, or the destructor would delete a file that belongs to someone else.
    auto file = Make(0x22, Path("there"));
    file->SetDeleteOnClose();
    ErrorInfo e;
    file->Open(FileModeWrite, &e);
    EXPECT_EQ(Text(e), "open for write: " + Path("there") + ": " + std::strerror(EEXIST));
    EXPECT_FALSE(file->IsDeleteOnClose());
    file.reset();
    EXPECT_EQ(ReadFile(Path("there")), "theirs");
}

// The client replaces a file by writing a temporary one and renaming it; a
// failure at any step must leave the original as it was.
TEST_F(FileSysTest, FailedWriteRenameOrCloseLeavesTheOriginal) {
    const std::string target = Path("file.txt");
    struct Case {
        FileOpKind kind;
        int error;
        const char* operation;
    } cases[] = {{FileOpKind::Write, ENOSPC, "write"},
                 {FileOpKind::Close, EIO, "close"},
                 {FileOpKind::Rename, EXDEV + 1000, "rename"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(target, "original"));
        auto temp = Make(2, target);
        temp->MakeLocalTemp(View(target));
        temp->SetDeleteOnClose();
        ErrorInfo e;
        temp->Open(FileModeWrite, &e);
        // The write and close faults are armed only after Open, so that the temporary file exists
        // when they strike. The rename fault is armed later, once writing and closing have gone
        // through.
        if (c.kind != FileOpKind::Rename) {
            FileFaults::FailNext(c.kind, c.error);
        }
        temp->Write("replacement", 11, &e);
        temp->Close(&e);
        if (!e.Failed()) {
            auto final = Make(2, target);
            FileFaults::FailNext(FileOpKind::Rename, EPERM, 1000);
            temp->Rename(final.get(), &e);
        }
        FileFaults::Clear();
        ASSERT_TRUE(e.Failed()) << c.operation;
        EXPECT_EQ(Text(e).rfind(c.operation, 0), 0u) << Text(e);
        // Read before the reset, because the name goes away with the object.
        const std::string tempName = SystemName(temp->Name()->Chars());
        temp.reset();
        EXPECT_EQ(ReadFile(target), "original") << c.operation;
        EXPECT_FALSE(Exists(tempName)) << "the temporary file is cleaned up";
    }
}

// The source carries code 0, read-only, across the rename, so the target ends up not writable. The
// old file's mode 0400 does not stand in the way, since a rename on POSIX needs rights on the
// folder rather than on the file.
TEST_F(FileSysTest, RenameReplacesAndHandsOverThePermissionCode) {
    ASSERT_TRUE(WriteFile(Path("old"), "old"));
    ASSERT_EQ(chmod(Path("old").c_str(), 0400), 0);
    ErrorInfo e;
    auto source = Make(2, Path("new"));
    source->SetPerms(0);
    source->SetDeleteOnClose();
    source->Open(FileModeWrite, &e);
    source->Write("new", 3, &e);
    source->Close(&e);
    auto target = Make(2, Path("old"));
    source->Rename(target.get(), &e);
    ASSERT_FALSE(e.Failed()) << Text(e);
    EXPECT_FALSE(source->IsDeleteOnClose());
    source.reset();
    EXPECT_EQ(ReadFile(Path("old")), "new");
    EXPECT_FALSE(target->Stat() & FileStatWritable);
}

TEST_F(FileSysTest, CompareSaysDifferWhenAFileCannotBeRead) {
    const std::string big = RandomBytes(20000, 3);
    ASSERT_TRUE(WriteFile(Path("a"), big));
    ASSERT_TRUE(WriteFile(Path("b"), big));
    // Differs from the others only in the last of 20000 bytes, so a comparison that stopped early
    // would miss it.
    ASSERT_TRUE(WriteFile(Path("c"), big.substr(0, 19999) + "!"));
    ErrorInfo e;
    EXPECT_FALSE(FileSys::Compare(Make(2, Path("a")).get(), Make(2, Path("b")).get(), &e));
    EXPECT_TRUE(FileSys::Compare(Make(2, Path("a")).get(), Make(2, Path("c")).get(), &e));
    // A plain difference is no error; the missing file below gives the same true, but with e set.
    EXPECT_FALSE(e.Failed());
    EXPECT_TRUE(FileSys::Compare(Make(2, Path("a")).get(), Make(2, Path("none")).get(), &e));
    EXPECT_TRUE(e.Failed());
    ErrorInfo e2;
    FileFaults::FailNext(FileOpKind::Read, EIO);
    EXPECT_TRUE(FileSys::Compare(Make(2, Path("a")).get(), Make(2, Path("b")).get(), &e2));
    EXPECT_TRUE(e2.Failed());
}

TEST_F(FileSysTest, DirectoriesAreMadeAndRemovedWithoutFollowingLinks) {
    // RmDir climbs until a folder cannot be removed. This file keeps the test folder non-empty, so
    // the climb ends there instead of going on above it.
    ASSERT_TRUE(WriteFile(Path("keep"), "the test folder stays"));
    auto file = Make(2, Path("x"));
    ErrorInfo e;
    file->MkDir(View(Path("a/b/c/f.txt")), &e);
    ASSERT_FALSE(e.Failed()) << Text(e);
    ASSERT_TRUE(Exists(Path("a/b/c")));
    file->RmDir(View(Path("a/b/c/f.txt")), &e);
    EXPECT_FALSE(Exists(Path("a")));
    EXPECT_TRUE(Exists(dir.path()));

    // A tree with a link to a folder outside it.
    ASSERT_TRUE(dir.writeFile("outside/keep.txt", "keep"));
    ASSERT_TRUE(dir.writeFile("ws/sub/f.txt", "f"));
    ASSERT_TRUE(WriteFile(Path("ws/.hidden"), "h"));
    // If PurgeDir followed this link, keep.txt outside the tree would be lost.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("ws/sub/home").c_str()), 0);
    auto ws = Make(2, Path("ws"));
    std::unique_ptr<std::vector<StrBuf>> names(ws->ScanDir(&e));
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_STREQ((*names)[0].Chars(), ".hidden");
    EXPECT_STREQ((*names)[1].Chars(), "sub");
    ws->PurgeDir(View(Path("ws")), &e);
    EXPECT_FALSE(e.Failed()) << Text(e);
    EXPECT_FALSE(Exists(Path("ws")));
    EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "keep");
}

TEST_F(FileSysTest, SymbolicLinksAreByteExact) {
    const std::string targets[] = {"plain", "../dir/back\\slash",
                                   "\xe8\xa1\xa8\xe7\xa4\xba/na\xc3\xafve"};
    int i = 0;
    for (const std::string& target : targets) {
        const std::string link = Path("link" + std::to_string(i++));
        ErrorInfo e;
        // Only the text up to the first line end becomes the link's target, so "ignored" is
        // dropped. Reading gives the target back with one line end added.
        ASSERT_TRUE(WriteThrough(6, link, target + "\nignored", &e)) << Text(e);
        char buffer[256];
        const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), target);
        EXPECT_EQ(ReadThrough(6, link, &e), target + "\n");
        EXPECT_FALSE(e.Failed()) << Text(e);
        ErrorInfo again;
        // A link is made, not overwritten, so writing to a name that exists has to fail.
        WriteThrough(6, link, "other", &again);
        EXPECT_NE(Text(again).find("symlink"), std::string::npos) << "an existing name fails";
    }
    // The server decides the length: a huge value is refused, not stored.
    ErrorInfo e;
    const std::string huge(100000, 'a');
    EXPECT_FALSE(WriteThrough(6, Path("huge"), huge, &e, huge.size()));
    EXPECT_FALSE(Exists(Path("huge")));
}

TEST_F(FileSysTest, EmptyTypeNeverExists) {
    auto file = Make(11, Path("nothing"));
    ErrorInfo e;
    file->Open(FileModeWrite, &e);
    file->Write("abc", 3, &e);
    file->Close(&e);
    EXPECT_FALSE(Exists(Path("nothing")));
    EXPECT_EQ(file->Stat(), 64);
    char c;
    EXPECT_EQ(file->Read(&c, 1, &e), 0);
}

TEST_F(FileSysTest, AppendLogsWriteCrLfUnderTheLockAndRotate) {
    const std::string log = Path("log.txt");
    ErrorInfo e;
    for (FileType type : {0x11, 0x1011}) {
        ::unlink(log.c_str());
        // Two rounds show that the second open appends: the 8 bytes written become 10 with a
        // carriage return before each line feed, and 20 after both rounds.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(WriteThrough(type, log, "one\ntwo\n", &e, 3)) << Text(e);
        }
        EXPECT_EQ(ReadFile(log), "one\r\ntwo\r\none\r\ntwo\r\n") << std::hex << type;
    }
    auto untranslated = Make(0x11, log);
    untranslated->Open(FileModeUntranslatedWrite, &e);
    untranslated->Write("raw\n", 4, &e);
    // The untranslated mode adds no carriage return: 20 bytes from the rounds plus 4 make 24,
    // counted while the file is still open.
    EXPECT_EQ(untranslated->GetSize(), 24);
    untranslated->Close(&e);
    EXPECT_EQ(ReadFile(log).substr(20), "raw\n");

    StrBuf line;
    auto reader = Make(0x11, log);
    reader->Open(FileModeRead, &e);
    EXPECT_EQ(reader->ReadLine(&line, &e), 1);
    // ReadLine takes off the carriage return as well as the line feed.
    EXPECT_STREQ(line.Chars(), "one");
    reader->Close(&e);

    // Rotation: the content moves to the target, the log stays and is empty.
    auto rotated = Make(0x11, Path("log.1"));
    auto source = Make(0x11, log);
    source->Rename(rotated.get(), &e);
    ASSERT_FALSE(e.Failed()) << Text(e);
    EXPECT_EQ(ReadFile(Path("log.1")), "one\r\ntwo\r\none\r\ntwo\r\nraw\n");
    EXPECT_TRUE(Exists(log));
    EXPECT_EQ(ReadFile(log), "");
}

TEST_F(FileSysTest, ReadLineOfTheUnbufferedKinds) {
    ASSERT_TRUE(WriteFile(Path("lines"), "first\nsecond"));
    auto file = Make(2, Path("lines"));
    ErrorInfo e;
    file->Open(FileModeRead, &e);
    StrBuf line;
    EXPECT_EQ(file->ReadLine(&line, &e), 1);
    EXPECT_STREQ(line.Chars(), "first");
    // The last line has no line end: its text is still handed over, but with -1 instead of 1, and
    // only the next call returns 0.
    EXPECT_EQ(file->ReadLine(&line, &e), -1);
    EXPECT_STREQ(line.Chars(), "second");
    EXPECT_EQ(file->ReadLine(&line, &e), 0);
}

TEST_F(FileSysTest, CloseAppliesTimeAndPermissionsAfterWriting) {
    ErrorInfo e;
    auto file = Make(0x102, Path("tool"));
    file->SetModTime(1000000000);
    // Code 0 takes away the write permission, and this type adds execution, hence 0500 below.
    // Close must still set the time even though the file ends up read-only.
    file->SetPerms(0);
    file->Open(FileModeWrite, &e);
    file->Write("#!", 2, &e);
    file->Close(&e);
    ASSERT_FALSE(e.Failed()) << Text(e);
    struct stat st;
    ASSERT_EQ(stat(Path("tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(st.st_mode & 0700, 0500u);
    EXPECT_EQ(file->StatModTime(), 1000000000);
}

}  // namespace

namespace {

using namespace filetest;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// AppleSingle/AppleDouble streams from a small python3 generator: entries
// (id, bytes), written at increasing offsets in the order given, optionally
// with a gap, or with the table overriding offsets and lengths.
std::string AppleStream(const std::string& dir, const std::string& spec) {
    // The header takes 26 bytes: magic and version of 4 each, 16 zero bytes and a 2-byte count;
    // each table entry takes 12. With three entries and a gap of 5 the first data starts at 26 +
    // 36 + 5 = 67. The specification travels as an argument, not inside the script text, so it
    // needs no quoting.
    const std::string script =
        "import sys,struct,json\n"
        "s=json.loads(sys.argv[1]); ents=s['entries']; n=len(ents)\n"
        "off=26+12*n+s.get('gap',0); table=b''; body=b''\n"
        "for i,(eid,data) in enumerate(ents):\n"
        "  d=data.encode('latin-1'); o,l=off,len(d)\n"
        "  o=s.get('offsets',{}).get(str(i),o); l=s.get('lengths',{}).get(str(i),l)\n"
        "  table+=struct.pack('>III',eid,o,l); body+=d; off+=len(d)\n"
        "out=struct.pack('>II',s.get('magic',0x51600),0x20000)+b'\\0'*16+struct.pack('>H',"
        "s.get('count',n))+table+b'\\0'*s.get('gap',0)+body\n"
        "open(sys.argv[2],'wb').write(out[:s.get('cut',len(out))])\n";
    const std::string path = dir + "/stream.as";
    runProcess({"python3", "-c", script, spec, path});
    return ReadFile(path);
}

class AppleFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    std::string Path(const std::string& name) const { return dir.filePath(name); }
    TempDir dir;
};

TEST_F(AppleFileTest, DataForkInTheFileOtherEntriesBeside) {
    const std::string stream = AppleStream(
        dir.path(),
        R"({"entries": [[9, "finder-info-32-bytes-xxxxxxxxxxxx"], [1, "the data fork"],)"
        R"( [2, "resource"]], "gap": 5})");
    ErrorInfo e;
    // The data fork goes into the named file and the rest into a second file whose name has a % in
    // front.
    ASSERT_TRUE(WriteThrough(0x202, Path("doc"), stream, &e, 7)) << Text(e);
    EXPECT_EQ(ReadFile(Path("doc")), "the data fork");
    const std::string header = ReadFile(Path("%doc"));
    // At least the 26 fixed bytes and 12 for each of the two entries kept here.
    ASSERT_GE(header.size(), 26u + 24u);
    // This is the AppleDouble magic 0x00051607 with version 0x00020000, although the incoming
    // stream carried the AppleSingle magic 0x00051600.
    EXPECT_EQ(header.substr(0, 8), std::string("\0\x05\x16\x07\0\x02\0\0", 8));
    EXPECT_NE(header.find("finder-info-32-bytes"), std::string::npos);
    EXPECT_NE(header.find("resource"), std::string::npos);

    // Reading gives one stream with every entry.
    const std::string back = ReadThrough(0x202, Path("doc"), &e, 3);
    ASSERT_FALSE(e.Failed()) << Text(e);
    ASSERT_TRUE(WriteFile(Path("back.as"), back));
    ErrorInfo e2;
    // Writing the stream just read to another name must give the same two files, so a round trip
    // loses no entry.
    ASSERT_TRUE(WriteThrough(0x202, Path("copy"), back, &e2)) << Text(e2);
    EXPECT_EQ(ReadFile(Path("copy")), "the data fork");
    EXPECT_EQ(ReadFile(Path("%copy")), header);

    auto file = Make(0x202, Path("doc"));
    EXPECT_TRUE(file->Stat() & FileStatExists);
    // Removing the file has to take the header file with it, or that would stay behind without its
    // data.
    file->Unlink(&e);
    EXPECT_FALSE(Exists(Path("doc")));
    EXPECT_FALSE(Exists(Path("%doc")));
}

TEST_F(AppleFileTest, BadStreamsAreRefused) {
    // The numbers in the specifications aim at the layout. With two entries the table ends at 26 +
    // 24 = 50, so offset 40 points into the table and a cut at 50 leaves no data at all. Offset 3
    // lies inside the fixed header, and a count of 1001 does not fit the one entry given.
    struct Case {
        const char* spec;
        const char* message;
    } cases[] = {
        {R"({"entries": [[1, "abc"]], "magic": 1234})", "AppleSingle/Double corrupted."},
        {R"({"entries": [[1, "abc"]], "count": 1001})", "AppleSingle/Double corrupted."},
        {R"({"entries": [[1, "abcdef"], [2, "xyz"]], "offsets": {"1": 40}})",
         "AppleSingle/Double corrupted."},
        {R"({"entries": [[1, "abc"]], "offsets": {"0": 3}})", "AppleSingle/Double corrupted."},
        {R"({"entries": [[1, "abcdef"], [2, "xyz"]], "cut": 50})",
         "Premature end of AppleSingle/Double data."},
        // A huge declared length: nothing is allocated for it; the stream
        // simply ends too early.
        {R"({"entries": [[2, "abc"]], "lengths": {"0": 3000000000}})",
         "Premature end of AppleSingle/Double data."},
    };
    for (const Case& c : cases) {
        const std::string stream = AppleStream(dir.path(), c.spec);
        ErrorInfo e;
        WriteThrough(0x202, Path("bad"), stream, &e);
        EXPECT_EQ(Text(e), c.message) << c.spec;
    }
    // A damaged header file on disk.
    ASSERT_TRUE(WriteFile(Path("d"), "data"));
    // One entry with id 2 at offset 0x26 = 38, right behind the 26-byte header and its 12-byte
    // table row, but with the length 0xffffffff and no data following.
    ASSERT_TRUE(WriteFile(Path("%d"), std::string("\0\x05\x16\x07\0\x02\0\0", 8) +
                                          std::string(16, '\0') + std::string("\0\x01", 2) +
                                          std::string("\0\0\0\x02\0\0\0\x26\xff\xff\xff\xff", 12)));
    ErrorInfo e;
    ReadThrough(0x202, Path("d"), &e);
    EXPECT_EQ(Text(e), "AppleSingle/Double corrupted.");
    ErrorInfo missing;
    ReadThrough(0x202, Path("none"), &missing);
    EXPECT_EQ(Text(missing), "Unable to read AppleDouble Header.");
}

}  // namespace
