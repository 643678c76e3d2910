// Ticket and trust files on real files in a scratch directory: the line
// format read back and rewritten byte for byte, the finding rules, updates
// with the mode and the leftovers checked after each, and failures through
// the fault seam that must leave the file exactly as it was.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/file_faults.h"
#include "net/ticket_file.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::View;
using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;

// Each helper makes its own TicketFile, so what one call sees of another's work has passed through
// the file on disk. The case mode is a global that tests change, hence the saved copy.
class TicketFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        FileFaults::Clear();
        savedCaseMode = CaseMode;
    }
    void TearDown() override {
        FileFaults::Clear();
        CaseMode = savedCaseMode;
    }

    std::string Lookup(const std::string& port, const std::string& user) {
        TicketFile file(View(path));
        const char* value = file.Lookup(View(port), View(user));
        return value ? value : "<none>";
    }

    std::string List(const std::string& user) {
        TicketFile file(View(path));
        StrBuf out;
        file.ListByUser(View(user), &out);
        // Built from the length, so a NUL inside the listing would show up in a comparison instead
        // of cutting it short.
        return std::string(out.Chars(), static_cast<size_t>(out.Len()));
    }

    // The error text of the update; empty when it succeeded.
    std::string Update(const std::string& port, const std::string& user, const std::string& value,
                       bool remove = false) {
        TicketFile file(View(path));
        ErrorInfo e;
        file.Update(View(port), View(user), View(value), remove, &e);
        return Formatted(e);
    }

    // Names in the directory other than the ticket file: no temporary file
    // and no lock may stay behind.
    std::vector<std::string> Leftovers() const {
        // The ticket name is skipped whatever it is, so this also works where a test puts a
        // directory or a pipe in its place.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "tickets.txt") {
                names.push_back(name);
            }
        }
        return names;
    }

    TempDir dir;
    const std::string path = dir.filePath("tickets.txt");
    int savedCaseMode = 1;
};

// One line each, with every line end; a rewrite (caused by adding another
// entry) shows exactly what was understood, and drops what was not.
TEST_F(TicketFileTest, LinesParseOrAreSkipped) {
    // The user normally ends at the last colon: us:er:v is user us:er with value v. The markers
    // ++++++ and **++** end at the first one instead, so their value AB:CD keeps its colon. An
    // empty port or value is still an entry, while a line without an equals sign, or without a
    // colon after it, is not.
    const struct {
        const char* content;
        const char* user;    // for ListByUser
        const char* listed;  // "port value\n", or "" when skipped
        const char* rewritten;
    } cases[] = {
        {"a:1=u:v\r\n", "u", "a:1 v\n", "a:1=u:v\r\n"},
        {"a:1=**++**:AB:CD\n", "**++**", "a:1 AB:CD\n", "a:1=**++**:AB:CD\r\n"},
        {"a:1=++++++:AB:CD\r", "++++++", "a:1 AB:CD\n", "a:1=++++++:AB:CD\r\n"},
        {"a:1=us:er:v\r\n", "us:er", "a:1 v\n", "a:1=us:er:v\r\n"},
        {"a:1=******:t", "******", "a:1 t\n", "a:1=******:t\r\n"},
        {"a:1=u:\n", "u", "a:1 \n", "a:1=u:\r\n"},
        {"=u:v\n", "u", " v\n", "=u:v\r\n"},
        {"no equals sign\r\n", "no equals sign", "", ""},
        {"a=nocolon\n", "nocolon", "", ""},
        {"\r\n\n", "", "", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(dir.writeFile("tickets.txt", c.content));
        EXPECT_EQ(List(c.user), c.listed) << c.content;
        // Adding z:9 makes the update write back all it has read, with the new entry last. A
        // skipped line is therefore gone from the result, and a lone CR or LF comes back as CR LF.
        EXPECT_EQ(Update("z:9", "zz", "1"), "");
        EXPECT_EQ(ReadFile(path), std::string(c.rewritten) + "z:9=zz:1\r\n") << c.content;
        // The update leaves the file read-only (0400); it is made writable again for the next
        // case's writeFile.
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    }

    // Mixed line ends in one file, the last line without one: all read, in
    // order, and rewritten with CR LF.
    ASSERT_TRUE(dir.writeFile("tickets.txt", "a:1=u:v\rb:2=w:x\nc:3=u:z\r\nd:4=q:r"));
    // The entry of user w between the two is passed over, and the listing keeps the order of the
    // file.
    EXPECT_EQ(List("u"), "a:1 v\nc:3 z\n");
    EXPECT_EQ(Lookup("d:4", "q"), "r");
    EXPECT_EQ(Update("e:5", "s", "t"), "");
    EXPECT_EQ(ReadFile(path), "a:1=u:v\r\nb:2=w:x\r\nc:3=u:z\r\nd:4=q:r\r\ne:5=s:t\r\n");
}

TEST_F(TicketFileTest, FindingRules) {
    ASSERT_TRUE(dir.writeFile("tickets.txt",
                              "myhost:1666=alice:T1\r\n"
                              "localhost:1666=bob:T2\r\n"
                              "shared:1=******:T3\r\n"
                              "other:2=Carol:T4\r\n"
                              "10.0.0.1:1666=**++**:AB:CD\r\n"));
    // With case mode 1 the user carol finds the entry of Carol; with 0 only the exact spelling
    // does. MYHOST is looked up with 0 to show that ports ignore case even when users do not. A
    // port without a colon gets localhost in front, so 1666 finds bob's entry while myhost becomes
    // localhost:myhost and finds nothing.
    const struct {
        const char* port;
        const char* user;
        int caseMode;
        const char* value;
    } cases[] = {
        {"myhost:1666", "alice", 1, "T1"},
        {"MYHOST:1666", "alice", 0, "T1"},  // ports always ignore case
        {"1666", "bob", 1, "T2"},           // a bare port means localhost
        {"LocalHost:1666", "bob", 1, "T2"},
        {"shared:1", "anyone", 0, "T3"},     // a wildcard entry serves every user
        {"myhost:1666", "******", 0, "T1"},  // a wildcard asks for any user
        {"other:2", "carol", 1, "T4"},
        {"other:2", "carol", 0, "<none>"},
        {"other:2", "Carol", 0, "T4"},
        {"10.0.0.1:1666", "**++**", 1, "AB:CD"},
        {"myhost:1667", "alice", 1, "<none>"},
        {"myhost", "alice", 1, "<none>"},  // localhost:myhost
        {"nothere:1", "alice", 1, "<none>"},
    };
    for (const auto& c : cases) {
        // Set before the lookup, because Lookup builds a new TicketFile and searches under the
        // mode in force at that moment.
        CaseMode = c.caseMode;
        EXPECT_EQ(Lookup(c.port, c.user), c.value) << c.port << " " << c.user << " " << c.caseMode;
    }
    // Listing compares users exactly, whatever the case mode.
    CaseMode = 1;
    EXPECT_EQ(List("Carol"), "other:2 T4\n");
    // Under the same mode 1 a lookup for carol does find this entry, so the two ways of searching
    // must not share one comparison.
    EXPECT_EQ(List("carol"), "");
}

TEST_F(TicketFileTest, OneObjectServesSeveralOperations) {
    TicketFile file(View(path));
    ErrorInfo e;
    file.Update(View(std::string("a:1")), View(std::string("u")), View(std::string("v1")), false,
                &e);
    // Checked before the next update, so the returned pointer is not used after the object has
    // changed its entries.
    EXPECT_STREQ(file.Lookup(View(std::string("a:1")), View(std::string("u"))), "v1");
    file.Update(View(std::string("a:1")), View(std::string("u")), View(std::string("v2")), false,
                &e);
    // The second update replaces the value. Entries kept from the earlier operations must neither
    // hide v2 nor be written a second time, which the single line in the file confirms.
    EXPECT_STREQ(file.Lookup(View(std::string("a:1")), View(std::string("u"))), "v2");
    EXPECT_FALSE(e.Failed());
    EXPECT_EQ(ReadFile(path), "a:1=u:v2\r\n");
}

// Each step starts from the file the previous one left.
TEST_F(TicketFileTest, UpdatesRewriteTheWholeFile) {
    // An update looks for an entry first and appends when there is none. A:1 with user U finds
    // a:1=u:v1: the port keeps the spelling in the file, the user and value are taken from the
    // call, giving a:1=U:v4. The marker **++** does not match user w, so the key gets a line of
    // its own beside b:2=w. The marker ****** matches whichever user comes first for the port, so
    // x is overwritten by it.
    const struct {
        const char* what;
        const char* port;
        const char* user;
        const char* value;
        bool remove;
        const char* content;
    } steps[] = {
        {"add", "a:1", "u", "v1", false, "a:1=u:v1\r\n"},
        {"add", "b:2", "w", "v2", false, "a:1=u:v1\r\nb:2=w:v2\r\n"},
        {"add a bare port", "1666", "x", "v3", false,
         "a:1=u:v1\r\nb:2=w:v2\r\nlocalhost:1666=x:v3\r\n"},
        {"replace, user included", "A:1", "U", "v4", false,
         "a:1=U:v4\r\nb:2=w:v2\r\nlocalhost:1666=x:v3\r\n"},
        {"add a trusted key", "b:2", "**++**", "AB:CD", false,
         "a:1=U:v4\r\nb:2=w:v2\r\nlocalhost:1666=x:v3\r\nb:2=**++**:AB:CD\r\n"},
        {"remove keeps the order", "b:2", "w", "", true,
         "a:1=U:v4\r\nlocalhost:1666=x:v3\r\nb:2=**++**:AB:CD\r\n"},
        {"remove a missing entry", "zz:1", "q", "", true,
         "a:1=U:v4\r\nlocalhost:1666=x:v3\r\nb:2=**++**:AB:CD\r\n"},
        {"the any-user marker takes the first entry of the port", "localhost:1666", "******", "v5",
         false, "a:1=U:v4\r\nlocalhost:1666=******:v5\r\nb:2=**++**:AB:CD\r\n"},
    };
    for (const auto& s : steps) {
        // Removing an entry that does not exist counts as success too.
        EXPECT_EQ(Update(s.port, s.user, s.value, s.remove), "") << s.what;
        EXPECT_EQ(ReadFile(path), s.content) << s.what;
        // The file is read-only after each step and the next update still works, because it
        // renames a new file over the old one instead of writing into it.
        EXPECT_EQ(ModeOf(path), 0400u) << s.what;
        EXPECT_TRUE(Leftovers().empty()) << s.what;
    }
}

TEST_F(TicketFileTest, LineBreaksAndNulAreRefused) {
    // Gives the refused updates an existing file to leave untouched.
    ASSERT_EQ(Update("a:1", "u", "v"), "");
    const std::string before = ReadFile(path);
    // An entry is one line of the file, so a line break in any of the three parts would start
    // another entry: the last value would add evil:1=u:w. The NUL case passes its length of 3,
    // since the literal alone would end at the NUL.
    const struct {
        std::string port, user, value;
    } cases[] = {
        {"x:1\nevil:1", "u", "v"},
        {"x:1", "u\revil", "v"},
        {"x:1", "u", std::string("v\0w", 3)},
        {"x:1", "u", "v\r\nevil:1=u:w"},
    };
    for (const auto& c : cases) {
        // The message shows the port only up to its line break, so x:1 with evil:1 behind it is
        // reported as x:1 like the others.
        EXPECT_EQ(Update(c.port, c.user, c.value), "Invalid name 'x:1'.");
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_TRUE(Leftovers().empty());
    }
    // "=" in a port and ":" in a value are written as they are.
    EXPECT_EQ(Update("b:2", "**++**", "AB:CD:EF"), "");
    // The **++** marker ends the user at the first colon, so all of AB:CD:EF comes back as the
    // value.
    EXPECT_EQ(Lookup("b:2", "**++**"), "AB:CD:EF");
}

TEST_F(TicketFileTest, EmptyPathAndDirectoryAreSilentNoOps) {
    const std::string empty;
    TicketFile none(View(empty));
    ErrorInfo e;
    none.Update(View(std::string("a:1")), View(std::string("u")), View(std::string("v")), false,
                &e);
    // Not even a warning: the error object is untouched, not merely free of failures.
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(none.Lookup(View(std::string("a:1")), View(std::string("u"))), nullptr);

    // A directory now stands under the ticket file's own name.
    ASSERT_TRUE(dir.makeDir("tickets.txt"));
    EXPECT_EQ(Update("a:1", "u", "v"), "");
    EXPECT_EQ(Lookup("a:1", "u"), "<none>");
    EXPECT_EQ(List("u"), "");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // Nothing was created inside the directory either, such as a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(path));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TicketFileTest, MissingFileIsEmptyAndUnreadableOnesReport) {
    EXPECT_EQ(Lookup("a:1", "u"), "<none>");
    // Looking up a ticket must not create the file.
    EXPECT_FALSE(PathExists(path));

    // A named pipe would block a reader: refused, and nothing written.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Lookup takes no error object, so the refusal can only show as a missing entry; the update
    // below reports it.
    EXPECT_EQ(Lookup("a:1", "u"), "<none>");
    // Stopping here matters: treating the unreadable file as empty would replace the pipe with a
    // file holding just the new entry.
    EXPECT_EQ(Update("a:1", "u", "v"), "open for read: " + path + ": " + std::strerror(EINVAL));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(TicketFileTest, FailuresLeaveTheFileAsItWas) {
    ASSERT_EQ(Update("a:1", "u", "v"), "");
    ASSERT_EQ(Update("b:2", "w", "x"), "");
    const std::string before = ReadFile(path);
    struct stat old;
    // The inode is kept because equal contents alone could not tell the old file from a rewritten
    // copy.
    ASSERT_EQ(stat(path.c_str(), &old), 0);
    const struct {
        FileOpKind kind;
        int error;
        const char* operation;  // how the report begins
    } cases[] = {
        {FileOpKind::Write, ENOSPC, "write: "},
        {FileOpKind::Fsync, EIO, "fsync: "},
        {FileOpKind::Close, EIO, "close: "},  // after reading
        {FileOpKind::Chmod, EPERM, "chmod: "},
        {FileOpKind::Rename, EIO, "rename: failed to rename "},
    };
    for (const auto& c : cases) {
        // Arms one failure of this kind for the update below. The steps fail at different points,
        // from closing the file just read to the final rename, and each must leave the same state
        // behind.
        FileFaults::FailNext(c.kind, c.error);
        const std::string report = Update("c:3", "y", "z");
        // Disarmed before the checks, so a fault the update did not use up cannot strike a later
        // operation.
        FileFaults::Clear();
        // With a start position of 0, rfind tests for a prefix: the report must begin with the
        // operation, not just contain it.
        EXPECT_EQ(report.rfind(c.operation, 0), 0u) << report;
        EXPECT_NE(report.find(std::strerror(c.error)), std::string::npos) << report;
        EXPECT_EQ(ReadFile(path), before) << c.operation;
        struct stat now;
        ASSERT_EQ(stat(path.c_str(), &now), 0);
        // The same inode means that no new file was renamed into place.
        EXPECT_EQ(now.st_ino, old.st_ino) << c.operation;  // not even replaced
        EXPECT_EQ(now.st_mode & 07777, 0400u) << c.operation;
        EXPECT_TRUE(Leftovers().empty()) << c.operation;
    }
    // The same update goes through once no fault is armed: the failures left no lock to wait for,
    // and both earlier entries are still there.
    EXPECT_EQ(Update("c:3", "y", "z"), "");
    EXPECT_EQ(ReadFile(path), before + "c:3=y:z\r\n");
}

}  // namespace
