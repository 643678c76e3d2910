// The file call-backs against the real stand-in server: one table of
// scenarios, each a script the server plays to a command, and what the
// client must leave on disk, show to its user and send back. Digests and
// checksums come from python's hashlib and zlib, file modes and times from
// stat.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/testing/standin_connection.h"
#include "net/testing/tcp_test_support.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::RecordingUser;
using q7vc::testing::ScopedTunables;
using q7vc::testing::StandinConnection;
using q7vc::testsupport::DirEntries;
using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;

using Env = std::vector<std::pair<std::string, const char*>>;

// ---- oracles

std::string PercentDecoded(const std::string& text) {
    std::string out;
    // Turns %XX escapes back into bytes, so that placeholder text can hold spaces and newlines
    // that would otherwise break up a step line.
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': in "a%0A" the '%' is at 1 and 1 + 2 < 4,
        // so it is decoded, while the '%' of a trailing "%0" is copied as it stands. Characters
        // that do not begin a hex number make std::stoi throw.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            // Skips the two digits; the loop's own ++i then steps past the last one.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Runs a snippet in python3 with the input on stdin, so that the expected digests do not come from
// the code under test. The snippets read sys.stdin.buffer, which takes raw bytes without decoding
// them as text.
std::string Python(const std::string& code, const std::string& input) {
    q7vc::testsupport::ProcessOptions options;
    options.stdinText = input;
    const q7vc::testsupport::ProcessResult result =
        q7vc::testsupport::runProcess({"python3", "-c", code}, options);
    std::string out = result.out;
    // print() ends its output with a newline. Left in, it would split the step line that Expand()
    // puts the digest into and spoil the comparisons.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Upper case, because the scenarios compare digests as plain text and this is the form expected
// from the client in replies and error messages. The SHA-256 and Git oracles below stay in lower
// case for the same reason.
std::string Md5Of(const std::string& bytes) {
    return Python(
        "import hashlib,sys;print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper())",
        bytes);
}

std::string Crc32Of(const std::string& bytes) {
    // The %08x pads to eight lower-case digits, so a checksum with leading zeros keeps its full
    // width.
    return Python("import zlib,sys;print('%08x' % (zlib.crc32(sys.stdin.buffer.read())))", bytes);
}

// md5sum over a file, upper-cased.
std::string Md5SumOfFile(const std::string& path) {
    const q7vc::testsupport::ProcessResult result = q7vc::testsupport::runProcess({"md5sum", path});
    // md5sum prints the digest, spaces and then the path; what stands before the first space is
    // the digest.
    std::string digest = result.out.substr(0, result.out.find(' '));
    // md5sum prints lower case, and callers compare the result with Md5Of().
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    return digest;
}

std::string Sha256Of(const std::string& bytes) {
    return Python("import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())",
                  bytes);
}

// The blob id a Git repository gives the bytes.
std::string GitBlobOf(const std::string& bytes) {
    // Git hashes a header before the content: the word blob, the length in decimal and a NUL byte.
    // For "some\ntext\n" that is "blob 10", NUL and then the ten bytes. The doubled backslash
    // leaves \0 for Python to read as the NUL.
    return Python(
        "import hashlib,sys;d=sys.stdin.buffer.read();"
        "print(hashlib.sha1(b'blob %d\\0' % len(d) + d).hexdigest())",
        bytes);
}

// "{md5:text}", "{crc:text}", "{sha256:text}" and "{git:text}" (text
// %XX-escaped) replaced by the oracles.
std::string Expand(std::string text) {
    const std::pair<std::string, std::string (*)(const std::string&)> kinds[] = {
        {"{md5:", Md5Of}, {"{crc:", Crc32Of}, {"{sha256:", Sha256Of}, {"{git:", GitBlobOf}};
    for (const auto& kind : kinds) {
        // The search goes on at the spot just replaced. That cannot loop for ever, since a hex
        // digest contains no '{' and so never forms a new placeholder.
        for (size_t at = text.find(kind.first); at != std::string::npos;
             at = text.find(kind.first, at)) {
            const size_t start = at + kind.first.size();
            // The first '}' ends the placeholder, so each one must be closed, and a '}' within its
            // text has to be written as %7D. For "{md5:a}" at 0, start is 5 and end is 6, and all
            // seven characters give way to the digest of "a".
            const size_t end = text.find('}', at);
            text.replace(at, end - at + 1,
                         kind.second(PercentDecoded(text.substr(start, end - start))));
        }
    }
    return text;
}

// ---- the scratch world

void Write(const std::string& dir, const std::string& name, const std::string& content,
           mode_t mode = 0644) {
    const std::string path = dir + "/" + name;
    // Makes the parent folders from the top down: "ws/sub/deep/f.txt" gives ws, ws/sub and
    // ws/sub/deep. The result of mkdir is not looked at, because a folder left by an earlier call
    // is fine; if a folder is really lacking, the fopen below fails.
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
        mkdir((dir + "/" + name.substr(0, at)).c_str(), 0755);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT here returns from this helper alone; the calling scenario is marked as
    // failed but goes on.
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    // Set after the content is written, so that a read-only file such as one with 0444 can be
    // filled first. chmod also gives the exact mode, whereas the mode of a file made by fopen
    // depends on the umask.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The target comes first, as with symlink(2), and is stored unchanged. A relative target counts
// from the link's own folder: "../tickets.txt" under the name "ws/tk" leads to tickets.txt at the
// top of the scratch folder.
void Link(const std::string& dir, const std::string& target, const std::string& name) {
    for (size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1)) {
        mkdir((dir + "/" + name.substr(0, at)).c_str(), 0755);
    }
    ASSERT_EQ(symlink(target.c_str(), (dir + "/" + name).c_str()), 0);
}

int64_t ModTimeOf(const std::string& path) {
    struct stat status {};
    // Whole seconds, following links; -1 stands for a path that cannot be examined, so a
    // comparison with an expected time fails instead of passing by chance.
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtime) : -1;
}

bool IsLink(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself, so a link whose target does not exist still counts, as in
    // the scenario that writes ws/link.
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line is cut at its newline, and the next search begins just after it. Text behind the
    // last newline is dropped, so "a\nb" gives just "a".
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return lines;
}

// Ten times ten digits, one hundred bytes. None of them needs escaping, so the same text can serve
// as file content and stand inside a {md5:...} or {crc:...} placeholder. It is built on the first
// call and then shared.
const std::string& Hundred() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 10; ++i) {
            t += "0123456789";
        }
        return t;
    }();
    return text;
}

// ---- the table

struct Scenario {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // characters that GoogleTest accepts there.
    std::string name;
    Env env;
    // Runs in the world before the connection opens.
    std::function<void(StandinConnection& world)> setup;
    // The server's steps for the command (each line a step).
    std::string steps;
    // The user's events, exactly ("finished" ends every list).
    std::vector<std::string> events;
    // Each must be part of some line the server received; none of the
    // second list may be.
    std::vector<std::string> received;
    // Compared as written: placeholders are expanded in the steps, the events and the list above,
    // but not in this one.
    std::vector<std::string> notReceived;
    // What must be on disk afterwards.
    std::function<void(const std::string& dir)> effects;
    // Tunables for the scenario ("name=value,...").
    std::string tunables;
};

// A fatal call's error as the user sees it: the newest message first.
const char kFatal[] = "error Fatal client error; disconnecting!\n";

// Rows give the fields in the order of the struct, and a row without tunables simply ends early. A
// nullptr for setup or effects makes an empty std::function, which the test skips. Placeholders
// stay unexpanded here, so building the table for test registration starts no Python process.
std::vector<Scenario> Scenarios() {
    return {
        {"WritesAFileWithItsModeTimeAndDigest",
         {},
         nullptr,
         "client-OpenFile path=ws/sub/a.txt handle=h1 type=2 perms=0 time=1000000000 "
         "fileSize=4096 digest={md5:hello%0A}\n"
         "client-WriteFile handle=h1 data=hel\n"
         "client-WriteFile handle=h1 data=lo%0A\n"
         "client-CloseFile handle=h1\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) {
             // The content arrives in two writes, "hel" and "lo%0A", and must be joined in that
             // order. The step announces 4096 bytes, yet the six that were sent are the whole
             // file.
             EXPECT_EQ(ReadFile(dir + "/ws/sub/a.txt"), "hello\n");
             EXPECT_EQ(Md5SumOfFile(dir + "/ws/sub/a.txt"), Md5Of("hello\n"));
             // The step's perms=0 must end as read permission for the owner and nothing more. The
             // mask keeps the permission bits and drops the file type.
             EXPECT_EQ(ModeOf(dir + "/ws/sub/a.txt") & 07777, 0400u);
             EXPECT_EQ(ModTimeOf(dir + "/ws/sub/a.txt"), 1000000000);
             // No size-hint zeros and no temporary file left behind.
             EXPECT_EQ(DirEntries(dir + "/ws/sub"), std::vector<std::string>{"a.txt"});
         }},
        {"ALinkIsWrittenAsALink",
         {},
         nullptr,
         "client-OpenFile path=ws/link handle=h1 type=6\n"
         "client-WriteFile handle=h1 data=../target.txt%0A\n"
         "client-CloseFile handle=h1\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) {
             // readlink adds no terminating NUL. The zeroed buffer and the size one short of its
             // full length make sure that one follows the target.
             char target[64] = {};
             // ASSERT rather than EXPECT, since reading the target makes no sense unless this is a
             // link; it leaves just this lambda.
             ASSERT_TRUE(IsLink(dir + "/ws/link"));
             ASSERT_GT(readlink((dir + "/ws/link").c_str(), target, sizeof target - 1), 0);
             // The data sent ends in %0A, and that newline must not become part of the link's
             // target.
             EXPECT_EQ(std::string(target), "../target.txt");
             EXPECT_EQ(DirEntries(dir + "/ws"), std::vector<std::string>{"link"});
         }},
        {"NullSyncWritesNothing",
         {},
         nullptr,
         "client-OpenFile path=ws/a.txt handle=h1\n"
         "client-WriteFile handle=h1 data=x\n"
         "client-CloseFile handle=h1\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) { EXPECT_FALSE(PathExists(dir + "/ws")); },
         "filesys.client.nullsync=1"},
        {"ADigestMismatchLeavesTheFileAsItWas",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/keep.txt", "old\n"); },
         "client-OpenFile path=ws/keep.txt handle=h1 digest=0123456789ABCDEF0123456789ABCDEF\n"
         "client-WriteFile handle=h1 data=new%0A\n"
         "client-CloseFile handle=h1\n",
         {"error ws/keep.txt corrupted during transfer (or bad on the server) {md5:new%0A} vs "
          "0123456789ABCDEF0123456789ABCDEF\n",
          "finished"},
         {},
         {},
         [](const std::string& dir) {
             // The digest in the step does not fit "new\n", so the new content must be dropped
             // before it takes the place of the old. The folder listing shows that no temporary
             // copy stays either.
             EXPECT_EQ(ReadFile(dir + "/ws/keep.txt"), "old\n");
             EXPECT_EQ(DirEntries(dir + "/ws"), std::vector<std::string>{"keep.txt"});
         }},
        {"NoclobberKeepsAWritableFileButReplacesAReadOnlyOne",
         {},
         [](StandinConnection& world) {
             // The mode decides the outcome: c.txt gets the default 0644 and counts as writable,
             // while ro.txt gets 0444 and may be replaced.
             Write(world.Dir(), "ws/c.txt", "mine");
             Write(world.Dir(), "ws/ro.txt", "old", 0444);
         },
         "client-OpenFile path=ws/c.txt handle=h1 noclobber=\n"
         "client-WriteFile handle=h1 data=theirs\n"
         "client-CloseFile handle=h1\n"
         "client-OpenFile path=ws/ro.txt handle=h2 noclobber=\n"
         "client-WriteFile handle=h2 data=new\n"
         "client-CloseFile handle=h2\n",
         {"error Can't clobber writable file ws/c.txt\n", "finished"},
         {},
         {},
         [](const std::string& dir) {
             // The refused open does not end the command. The write and close for h1 that follow
             // add no event of their own, and the steps for h2 still run.
             EXPECT_EQ(ReadFile(dir + "/ws/c.txt"), "mine");
             EXPECT_EQ(ReadFile(dir + "/ws/ro.txt"), "new");
             EXPECT_EQ(DirEntries(dir + "/ws"), (std::vector<std::string>{"c.txt", "ro.txt"}));
         }},
        {"ADiffTargetIsDiffedAgainstTheWorkspaceFile",
         {{"Q7DIFF", "./fake-diff.sh"}},
         [](StandinConnection& world) {
             // Stands in for the diff program and logs how many arguments it got, then both files
             // with a separator between them. It writes diff.log to its working folder, which the
             // check expects to be the scratch folder.
             Write(world.Dir(), "fake-diff.sh",
                   "#!/bin/sh\n{ echo $#; cat \"$1\"; echo ---; cat \"$2\"; } > diff.log\n", 0755);
             Write(world.Dir(), "ws/d.txt", "a\nc\n");
         },
         // 4097: text with LF line ends.
         "client-OpenDiff path=ws/d.txt handle=h1 type=4097 digest={md5:a%0Ab%0A}\n"
         "client-WriteDiff handle=h1 data=a%0Ab%0A\n"
         "client-CloseDiff handle=h1\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) {
             // Exactly two arguments, with the server's text "a\nb\n" as the first file and the
             // workspace file "a\nc\n" as the second. Swapped arguments would change this log.
             EXPECT_EQ(ReadFile(dir + "/diff.log"), "2\na\nb\n---\na\nc\n");
             EXPECT_EQ(ReadFile(dir + "/ws/d.txt"), "a\nc\n");
         }},
        {"AMatchTargetFindsTheClosestCandidate",
         {},
         [](StandinConnection& world) {
             Write(world.Dir(), "ws/x.txt", "1\n9\n");
             Write(world.Dir(), "ws/y.txt", "1\n2\n3\n");
             // The best candidate of all, but the path rule refuses it.
             Write(world.Dir(), "tickets.txt", "1\n2\n3\n4\n");
         },
         "client-OpenMatch path=ws/m.txt handle=h1 type=4097 toFile0=ws/x.txt index0=7 "
         "toFile1=ws/y.txt index1=8 toFile2=tickets.txt index2=9\n"
         "client-WriteMatch handle=h1 data=1%0A2%0A3%0A4%0A\n"
         "client-CloseMatch handle=h1\n"
         "client-AckMatch handle=h1 confirm=dm-Matched\n",
         {"finished"},
         {"recv dm-Matched toFile=ws/y.txt index=8 lower=3 upper="},
         {},
         [](const std::string& dir) { EXPECT_FALSE(PathExists(dir + "/ws/m.txt")); }},
        {"DeleteRemovesFilesAndEmptyFoldersButNoWritableOrModifiedOne",
         {},
         [](StandinConnection& world) {
             Write(world.Dir(), "ws/keep", "");
             Write(world.Dir(), "ws/sub/deep/f.txt", "f");
             // Has the default mode 0644, so the step with noclobber= must refuse to delete it.
             Write(world.Dir(), "ws/g.txt", "g");
             // The step carries the digest of "original", which this content does not have, so the
             // file counts as modified and stays.
             Write(world.Dir(), "ws/h.txt", "modified");
         },
         "client-DeleteFile path=ws/sub/deep/f.txt rmdir=\n"
         "client-DeleteFile path=ws/g.txt noclobber=\n"
         "client-DeleteFile path=ws/h.txt digest={md5:original}\n"
         "client-DeleteFile path=ws/gone.txt\n",
         {"error Can't clobber writable file ws/g.txt\n",
          "error Can't delete modified file ws/h.txt\n", "finished"},
         {},
         {},
         [](const std::string& dir) {
             // sub is gone together with deep, because the first step carries rmdir= and both were
             // empty once f.txt was deleted. ws itself still holds files and stays. Deleting
             // ws/gone.txt, which was never there, adds no event.
             EXPECT_EQ(DirEntries(dir + "/ws"),
                       (std::vector<std::string>{"g.txt", "h.txt", "keep"}));
         }},
        {"ChmodSetsTheModeAndTheTime",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/g.txt", "g"); },
         "client-ChmodFile path=ws/g.txt perms=0 time=1234567890\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) {
             // perms=0 takes the file from 0644 to 0400, the same mode a newly written file gets
             // in the first scenario.
             EXPECT_EQ(ModeOf(dir + "/ws/g.txt") & 07777, 0400u);
             EXPECT_EQ(ModTimeOf(dir + "/ws/g.txt"), 1234567890);
         }},
        {"MoveWithinTheRootsButNotOutOfThem",
         {{"Q7CLIENTPATH", "ws"}, {"TEMP", "tmp"}},
         [](StandinConnection& world) {
             // Read-only on purpose: the check below expects the move to carry 0444 over to the
             // new name.
             Write(world.Dir(), "ws/h.txt", "move me", 0444);
             Write(world.Dir(), "ws/k.txt", "stay");
         },
         "client-MoveFile path=ws/h.txt path2=ws/new/h2.txt confirm=dm-Moved\n"
         "client-MoveFile path=ws/k.txt path2=out.txt confirm=dm-MovedOut\n",
         {"error File out.txt is not inside permitted filesystem path ws\n", "finished"},
         {"recv dm-Moved path=ws/h.txt path2=ws/new/h2.txt"},
         {"recv dm-MovedOut"},
         [](const std::string& dir) {
             // ws/new did not exist before, so the move has to create the target's folder.
             EXPECT_EQ(ReadFile(dir + "/ws/new/h2.txt"), "move me");
             EXPECT_EQ(ModeOf(dir + "/ws/new/h2.txt") & 07777, 0444u);
             EXPECT_FALSE(PathExists(dir + "/ws/h.txt"));
             // The target out.txt lies outside the root ws, so the source must stay where it is.
             // The server must not get dm-MovedOut either, since it would take that as a completed
             // move.
             EXPECT_EQ(ReadFile(dir + "/ws/k.txt"), "stay");
             EXPECT_FALSE(PathExists(dir + "/out.txt"));
         }},
        {"CheckFileTellsTypesAndDigests",
         {},
         [](StandinConnection& world) {
             Write(world.Dir(), "ws/t.txt", "plain text\n");
             // The explicit length 12 is needed because the literal begins with a NUL byte;
             // without it the string would end there and the file would be empty. The count is
             // three bytes, seven for " binary" and two more.
             Write(world.Dir(), "ws/b.bin", std::string("\x00\x01\x02 binary\x00\xff", 12));
         },
         "client-CheckFile path=ws/t.txt confirm=dm-Checked\n"
         "client-CheckFile path=ws/b.bin confirm=dm-Checked\n"
         "client-CheckFile path=ws/none confirm=dm-Checked\n"
         "client-CheckFile path=ws/t.txt type=2 digest={md5:plain%20text%0A} confirm=dm-Same\n"
         "client-CheckFile path=ws/t.txt type=2 digest=00000000000000000000000000000000 "
         "confirm=dm-Diff\n",
         {"finished"},
         {"recv dm-Checked status=exists type=1 path=ws/t.txt",
          "recv dm-Checked status=exists type=2 path=ws/b.bin",
          "recv dm-Checked status=missing type=9 path=ws/none", "recv dm-Same status=same type=1 ",
          "recv dm-Diff status=diff type=1 "},
         {},
         nullptr},
        {"SendFileStreamsTheContentWithItsDigest",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/s.txt", Hundred()); },
         "client-SendFile path=ws/s.txt handle=h5 open=dm-Open write=dm-Write confirm=dm-Sent "
         "decline=dm-NoFile\n"
         "client-SendFile path=ws/none handle=h6 open=dm-Open write=dm-Write confirm=dm-Sent "
         "decline=dm-NoFile\n",
         {"finished"},
         {"recv dm-Open path=ws/s.txt handle=h5",
          "recv dm-Write handle=h5 data=<100 bytes crc32 {crc:" + Hundred() + "}>",
          "recv dm-Sent digest={md5:" + Hundred() + "} fileSize=100 handle=h5 status=sent time=",
          "recv dm-NoFile status=missing path=ws/none"},
         {},
         nullptr},
        {"SendFileDigestsOfOtherKinds",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/s.txt", "some\ntext\n"); },
         "client-SendFile path=ws/s.txt handle=h1 open=dm-Open write=dm-Write confirm=dm-Sha "
         "decline=dm-NoFile digestType=sha256\n"
         "client-SendFile path=ws/s.txt handle=h2 open=dm-Open write=dm-Write confirm=dm-Git "
         "decline=dm-NoFile digestType=GitText\n",
         {"finished"},
         {"recv dm-Sha digest={sha256:some%0Atext%0A} fileSize=10 handle=h1 status=sent",
          "recv dm-Git digest={git:some%0Atext%0A} fileSize=10 handle=h2 status=sent"},
         {},
         nullptr},
        {"ReconcileAddListsATreeOnce",
         {},
         [](StandinConnection& world) {
             // The first scan lists the whole tree. The second one, of ws/r/sub, must then come
             // back empty because b.txt has been reported already, and after the flush the same
             // folder is listed again.
             Write(world.Dir(), "ws/r/a.txt", "a");
             Write(world.Dir(), "ws/r/sub/b.txt", "bb");
             // A link is listed as itself: its size is 5, the length of the text "a.txt", and no
             // digest comes with it even though sendDigest= is set.
             Link(world.Dir(), "a.txt", "ws/r/l");
         },
         "client-ReconcileAdd dir=ws/r traverse= sendDigest= confirm=dm-Rec\n"
         "client-ReconcileAdd dir=ws/r/sub traverse= confirm=dm-Again\n"
         "client-ReconcileFlush\n"
         "client-ReconcileAdd dir=ws/r/sub confirm=dm-Fresh\n",
         {"finished"},
         {"recv dm-Rec file0=ws/r\\a.txt fileSize0=1 digest0={md5:a} file1=ws/r\\l fileSize1=5 "
          "file2=ws/r\\sub\\b.txt fileSize2=2 digest2={md5:bb} dir=ws/r",
          "recv dm-Again dir=ws/r/sub", "recv dm-Fresh file0=ws/r/sub\\b.txt fileSize0=2 dir="},
         {},
         nullptr},
        {"ExactMatchFindsTheFileWithTheDigest",
         {},
         [](StandinConnection& world) {
             // Has the wanted content and comes first among the candidates, so the expected index
             // 6 shows that it is passed over in favour of ws/e2.txt.
             Write(world.Dir(), "tickets.txt", "two");
             Write(world.Dir(), "ws/e1.txt", "one");
             Write(world.Dir(), "ws/e2.txt", "two");
         },
         "client-ExactMatch digest={md5:two} toFile0=tickets.txt index0=4 toFile1=ws/e1.txt "
         "index1=5 toFile2=ws/e2.txt index2=6 confirm=dm-Exact\n"
         "client-ExactMatch digest={md5:three} toFile0=ws/e1.txt confirm=dm-None\n",
         {"finished"},
         {"recv dm-Exact toFile=ws/e2.txt index=6 digest=", "recv dm-None digest="},
         {"recv dm-None toFile="},
         nullptr},
        {"ConvertFileRewritesTheCharacterSet",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/u.txt", "h\xc3\xa9llo\nw\n"); },
         // 13: utf16le.
         "client-ConvertFile path=ws/u.txt perms=0 charset=13\n",
         {"finished"},
         {},
         {},
         [](const std::string& dir) {
             // iconv is the oracle and gets the same bytes that setup wrote. They are eight
             // characters in nine bytes of UTF-8, because the accented letter takes two, and
             // become sixteen bytes of UTF-16.
             q7vc::testsupport::ProcessOptions options;
             options.stdinText = "h\xc3\xa9llo\nw\n";
             const q7vc::testsupport::ProcessResult iconv =
                 q7vc::testsupport::runProcess({"iconv", "-f", "UTF-8", "-t", "UTF-16LE"}, options);
             // Without this check, a failed iconv run would show up as a wrong conversion by the
             // client.
             ASSERT_EQ(iconv.exitCode, 0) << iconv.err;
             // Asked for UTF-16LE by name, iconv writes no byte order mark, so the client's file
             // must not have one either.
             EXPECT_EQ(ReadFile(dir + "/ws/u.txt"), iconv.out);
             EXPECT_EQ(ModeOf(dir + "/ws/u.txt") & 07777, 0400u);
             EXPECT_EQ(DirEntries(dir + "/ws"), std::vector<std::string>{"u.txt"});
         }},
        {"TheIgnoreListHidesFilesFromScansAndChecks",
         {{"Q7IGNORE", ".q7ignore"}},
         [](StandinConnection& world) {
             // Four bytes long, which is the fileSize0=4 in the expected replies; the ignore file
             // itself is listed like any other file.
             Write(world.Dir(), "ws/.q7ignore", "*.o\n");
             Write(world.Dir(), "ws/a.c", "c");
             // Hidden from the first scan by the pattern, listed by the second through
             // skipIgnore=, and reported as ignored by the check. The flush between the scans is
             // needed because files already reported would not be listed again.
             Write(world.Dir(), "ws/a.o", "o");
         },
         "client-ReconcileAdd dir=ws confirm=dm-Rec\n"
         "client-ReconcileFlush\n"
         "client-ReconcileAdd dir=ws skipIgnore= confirm=dm-All\n"
         "client-CheckFile path=ws/a.o ignore= confirm=dm-Checked\n",
         {"finished"},
         {"recv dm-Rec file0=ws\\.q7ignore fileSize0=4 file1=ws\\a.c fileSize1=1 dir=ws ",
          "recv dm-All file0=ws\\.q7ignore fileSize0=4 file1=ws\\a.c fileSize1=1 "
          "file2=ws\\a.o fileSize2=1 dir=ws ",
          "recv dm-Checked status=ignored type=1 "},
         {},
         nullptr},
        {"AMissingRequiredVariableEndsTheCommand",
         {},
         nullptr,
         "client-OpenFile handle=h1\n",
         {std::string(kFatal) +
              "Operation 'client-OpenFile' failed.\nRequired parameter 'path' not set!\n",
          "finished"},
         {},
         {},
         nullptr},
        {"AnUnknownHandleEndsTheCommand",
         {},
         nullptr,
         "client-WriteFile handle=nope data=x\n",
         {std::string(kFatal) + "Operation 'client-WriteFile' failed.\nnope: no such handle!\n",
          "finished"},
         {},
         {},
         nullptr},
        {"AHandleOfAnotherKindIsNoFile",
         {},
         [](StandinConnection& world) { Write(world.Dir(), "ws/a", "a"); },
         "client-ReconcileAdd dir=ws confirm=dm-Rec\n"
         "client-CloseFile handle=reconcile%20scan\n",
         {std::string(kFatal) +
              "Operation 'client-CloseFile' failed.\nreconcile scan: no such handle!\n",
          "finished"},
         {},
         {},
         nullptr},
        {"AFileHandleIsNoMerge",
         {},
         nullptr,
         "client-OpenFile path=ws/f.txt handle=f1\n"
         "client-WriteMerge handle=f1 data=x bits=1\n",
         {std::string(kFatal) + "Operation 'client-WriteMerge' failed.\nf1: no such handle!\n",
          "finished"},
         {},
         {},
         nullptr},
        {"PathsOutsideTheRootsAreRefused",
         // Relative roots: the client path and the temporary folder.
         {{"Q7CLIENTPATH", "ws"}, {"TEMP", "tmp"}},
         [](StandinConnection& world) { Write(world.Dir(), "tmp/keep", ""); },
         "client-OpenFile path=out.txt handle=h1\n"
         "client-WriteFile handle=h1 data=x\n"
         "client-CloseFile handle=h1\n"
         "client-OpenFile path=ws/../out2.txt handle=h2\n"
         "client-CheckFile path=/etc/passwd confirm=dm-Checked\n"
         "client-ReconcileAdd dir=. confirm=dm-Rec\n"
         "client-OpenFile path=ws/in.txt handle=h3\n"
         "client-WriteFile handle=h3 data=ok\n"
         "client-CloseFile handle=h3\n"
         "client-OpenFile path=tmp/t.txt handle=h4\n"
         "client-WriteFile handle=h4 data=temp\n"
         "client-CloseFile handle=h4\n",
         {"error File out.txt is not inside permitted filesystem path ws\n",
          "error File ws/../out2.txt is not inside permitted filesystem path ws\n",
          "error File /etc/passwd is not inside permitted filesystem path ws\n",
          "error File . is not inside permitted filesystem path ws\n", "finished"},
         {},
         {"recv dm-Checked", "recv dm-Rec"},
         [](const std::string& dir) {
             EXPECT_FALSE(PathExists(dir + "/out.txt"));
             // The path begins with the permitted ws but climbs out through "..", so comparing the
             // beginning of the name is not enough to judge it.
             EXPECT_FALSE(PathExists(dir + "/out2.txt"));
             // Follows several refusals in the same command, which shows that a refused path does
             // not stop the steps after it.
             EXPECT_EQ(ReadFile(dir + "/ws/in.txt"), "ok");
             // The TEMP folder is a permitted root next to the client path, though the error
             // messages name just ws.
             EXPECT_EQ(ReadFile(dir + "/tmp/t.txt"), "temp");
         }},
        {"TheTicketAndTrustFilesAreRefusedByAnyName",
         {},
         [](StandinConnection& world) {
             // This row sets no roots, so the refusals cannot come from a path lying outside ws as
             // in the row above.
             Write(world.Dir(), "tickets.txt", "secret");
             Write(world.Dir(), "trust.txt", "trusted");
             // Reaches the ticket file under another name; the refusal must hold for where the
             // link leads and not just for how the path is spelled. The delete step tries the same
             // with "./", ".." and a backslash.
             Link(world.Dir(), "../tickets.txt", "ws/tk");
         },
         "client-OpenFile path=tickets.txt handle=h1\n"
         "client-WriteFile handle=h1 data=x\n"
         "client-CloseFile handle=h1\n"
         "client-DeleteFile path=./ws/..\\trust.txt\n"
         "client-SendFile path=ws/tk handle=h2 open=dm-Open write=dm-Write confirm=dm-Sent "
         "decline=dm-NoFile\n",
         {"error File tickets.txt is not inside permitted filesystem path \n",
          "error File ./ws/..\\trust.txt is not inside permitted filesystem path \n",
          "error File ws/tk is not inside permitted filesystem path \n", "finished"},
         {},
         {"recv dm-Open", "recv dm-Write", "recv dm-Sent", "recv dm-NoFile"},
         [](const std::string& dir) {
             EXPECT_EQ(ReadFile(dir + "/tickets.txt"), "secret");
             EXPECT_EQ(ReadFile(dir + "/trust.txt"), "trusted");
         }},
        {"ALinkAsLastComponentIsNeitherReadNorWrittenThrough",
         {},
         [](StandinConnection& world) {
             Write(world.Dir(), "target.txt", "outside");
             Write(world.Dir(), "ws/keep", "");
             // Three steps meet this link. Sending must fail with status=error, the chmod must not
             // reach the target, and the write must put a regular file in the link's place.
             Link(world.Dir(), "../target.txt", "ws/l");
         },
         "client-SendFile path=ws/l handle=h1 open=dm-Open write=dm-Write confirm=dm-Sent "
         "decline=dm-Refused\n"
         "client-ChmodFile path=ws/l perms=0\n"
         "client-OpenFile path=ws/l handle=h2\n"
         "client-WriteFile handle=h2 data=new\n"
         "client-CloseFile handle=h2\n",
         {"error open for read: ws/l: Too many levels of symbolic links\n", "finished"},
         {"recv dm-Refused status=error"},
         {"recv dm-Open", "recv dm-Write"},
         [](const std::string& dir) {
             EXPECT_EQ(ReadFile(dir + "/target.txt"), "outside");
             // Still the default mode from setup; a chmod that followed the link would have left
             // 0400.
             EXPECT_EQ(ModeOf(dir + "/target.txt") & 07777, 0644u);
             // The new content replaced the link itself, which is why target.txt above still reads
             // "outside".
             EXPECT_FALSE(IsLink(dir + "/ws/l"));
             EXPECT_EQ(ReadFile(dir + "/ws/l"), "new");
         }},
        {"ReceiveFilesStartsTheTransferProgramWithoutThePasswordInItsArguments",
         {{"Q7PASSWD", "s3cret-pw"}},
         [](StandinConnection& world) {
             // Writes its arguments one to a line, then the password variable from its
             // environment. The process id in the log's name gives each of the parallel processes
             // its own file.
             Write(world.Dir(), "fake-q7.sh",
                   "#!/bin/sh\n"
                   "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                   "  printf 'Q7PASSWD=%s\\n' \"$Q7PASSWD\"; } > \"$(dirname \"$0\")/log.$$\"\n",
                   0755);
             // Must be set before the command runs, since the client starts whatever program is
             // configured at that point.
             world.GetClient().Settings().Set(ClientSettings::Slot::TransferProgram,
                                              (world.Dir() + "/fake-q7.sh").c_str());
         },
         "client-ReceiveFiles token=tok peer=127.0.0.1%3A9 blockCount=2 app=x%20y "
         "confirm=dm-Received\n"
         "client-ReceiveFiles token=tok peer=p blockCount=33 confirm=dm-TooMany\n",
         {"error The server asked for too many transfer processes; at most 32 are started.\n",
          "finished"},
         {"recv dm-Received "},
         {"recv dm-TooMany"},
         [](const std::string& dir) {
             int logs = 0;
             for (const std::string& name : DirEntries(dir)) {
                 // rfind with position 0 can match just at the start, so this skips names that do
                 // not begin with "log.", such as the script itself.
                 if (name.rfind("log.", 0) != 0) {
                     continue;
                 }
                 ++logs;
                 const std::vector<std::string> argv = Lines(ReadFile(dir + "/" + name));
                 // The program's own words, then the transfer command; the port
                 // is the stand-in's, whatever it is.
                 ASSERT_EQ(argv.size(), 13u) << ReadFile(dir + "/" + name);
                 // The %20 of the step is decoded, and the value stays one argument despite its
                 // space.
                 EXPECT_EQ(argv[0], "-Zapp=x y");
                 EXPECT_EQ(argv[1], "-p");
                 // Begins at 3 because argv[2] is the port, which changes from run to run. The
                 // last entry is not an argument but the line the script prints from its
                 // environment.
                 EXPECT_EQ(
                     std::vector<std::string>(argv.begin() + 3, argv.end()),
                     (std::vector<std::string>{"-u", "tester", "-c", "ws", "transmit", "-t", "tok",
                                               "-r", "127.0.0.1:9", "Q7PASSWD=s3cret-pw"}));
                 for (const std::string& word : argv) {
                     // Both sides must agree: the password has to be found in the environment line
                     // and must not be found in any other. Arguments can be seen by other users of
                     // the machine in the process list.
                     EXPECT_EQ(word.find("s3cret-pw") != std::string::npos,
                               word == "Q7PASSWD=s3cret-pw")
                         << word;
                     EXPECT_NE(word, "-P");
                 }
             }
             // blockCount=2 starts two processes. The second call asks for 33, one more than the
             // limit of 32, and must start none at all, or there would be further logs.
             EXPECT_EQ(logs, 2);
         }},
        {"AFailedTransferIsReportedAndNotConfirmed",
         {},
         [](StandinConnection& world) {
             // /bin/false always exits with a failure. Three processes are asked for, but the user
             // must see a single message and the server no confirmation.
             world.GetClient().Settings().Set(ClientSettings::Slot::TransferProgram, "/bin/false");
         },
         "client-ReceiveFiles token=tok peer=p blockCount=3 confirm=dm-Received\n",
         {"error A transfer process failed.\n", "finished"},
         {},
         {"recv dm-Received"},
         nullptr},
        {"AResolveActionIsDeclinedCleanly",
         {},
         nullptr,
         "client-ActionResolve rActionType=1 rAutoResult=2 decline=dm-ResolveDeclined\n",
         {"error Interactive resolve is not available yet.\n", "finished"},
         {"recv dm-ResolveDeclined rActionType=1"},
         {},
         nullptr},
    };
}

class FileHandlers : public ::testing::TestWithParam<Scenario> {};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs one row of the table: start the server with its script, prepare the folder, connect, run
// the command, and then compare the three results, which are the user's events, the lines the
// server received and the files on disk.
TEST_P(FileHandlers, Scenario) {
    const Scenario& s = GetParam();
    // The row's tunables are appended to the common one, as in
    // "net.maxwait=60,filesys.client.nullsync=1". Declared before the connection, the object is
    // destroyed after it, so the values hold for the whole life of the connection.
    ScopedTunables tunables(("net.maxwait=60," + s.tunables).c_str());
    // A current server: replies carry only the variables of the call.
    StandinConnection world("on user-run\nprotocol server2=49\n" + Expand(s.steps) + "release\n",
                            s.env);
    ASSERT_TRUE(world.Started()) << world.Output();
    // The scratch folder exists once the server has started, and the client has not connected yet,
    // so files and settings made here are in place for the first step.
    if (s.setup) {
        s.setup(world);
    }
    // Open() returns the error text, and an empty string means that the connection stands.
    ASSERT_EQ(world.Open(), "");
    RecordingUser user;
    world.Run("run", &user);
    const std::vector<std::string> lines = world.Finish();
    // Just what the client sent to the server counts; other output lines must not satisfy or break
    // an expectation.
    const std::vector<std::string> received = LinesStartingWith(lines, "recv ");

    std::vector<std::string> events;
    for (const std::string& event : s.events) {
        // An expected message can hold a digest placeholder, as in the mismatch scenario.
        events.push_back(Expand(event));
    }
    // The whole list is compared, so a surplus, missing or reordered message fails the test.
    EXPECT_EQ(user.events, events);
    for (const std::string& part : s.received) {
        const std::string wanted = Expand(part);
        // One matching line is enough, and neither the order nor the number of replies is checked.
        // The parts in the table can therefore stop before a value that varies, such as "time=".
        EXPECT_TRUE(std::any_of(received.begin(), received.end(),
                                [&](const std::string& line) { return Contains(line, wanted); }))
            << wanted << "\n"
            << ::testing::PrintToString(received);
    }
    for (const std::string& part : s.notReceived) {
        for (const std::string& line : received) {
            EXPECT_FALSE(Contains(line, part)) << line;
        }
    }
    if (s.effects) {
        s.effects(world.Dir());
    }
}

// Makes one test for each row, with names such as
// Table/FileHandlers.Scenario/NullSyncWritesNothing, so a single scenario can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Table, FileHandlers, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return info.param.name;
                         });

// A server reached by the silent discovery may not touch files: the call is
// refused as an unknown function is, and the file stays.
TEST(FileHandlersDiscovery, FileCallsAreRefusedWhileDiscovering) {
    ScopedTunables tunables("net.maxwait=60");
    StandinConnection world(
        "on user-discover\n"
        "protocol server2=49 unicode=\n"
        "client-DeleteFile path=victim.txt\n"
        "release\n",
        {{"Q7CHARSET", nullptr}});
    ASSERT_TRUE(world.Started()) << world.Output();
    // Written before Open(), because the server plays its script during the discovery, which takes
    // place while the connection is being opened.
    Write(world.Dir(), "victim.txt", "still here");
    // No command is run here: the refusal has to come back as the error of Open() itself.
    const std::string error = world.Open();
    EXPECT_TRUE(Contains(error, "Internal function 'client-DeleteFile' unregistered!")) << error;
    EXPECT_EQ(ReadFile(world.Dir() + "/victim.txt"), "still here");
}

}  // namespace
