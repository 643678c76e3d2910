// The merge call-backs against the real stand-in server. The server streams
// pieces built from GNU diff3's hunks (not from our own diff) and closes
// each merge with "mergeAuto" "auto", "safe" and "force"; the file left in
// the workspace must be what diff3 -m -E merges, theirs, or yours
// untouched, and the answer must name it, with digests from md5sum. Then
// the answer's variables by server level, the dialogue through the
// connection, retries after a failed rename, permissions, and the handles
// and paths a server may not use.

#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/testing/merge_test_user.h"
#include "client/testing/standin_connection.h"
#include "files/file_faults.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::Md5SumOf;
using q7vc::testing::RecordingUser;
using q7vc::testing::StandinConnection;
using q7vc::testsupport::DirEntries;
using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;

// Text with LF line ends, as our files are compared byte for byte.
const char kType[] = "4097";

void Write(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The one line received for function; empty when none (or several).
std::string Received(const std::vector<std::string>& lines, const std::string& function) {
    const std::vector<std::string> found = LinesStartingWith(lines, "recv " + function + " ");
    return found.size() == 1 ? found[0] : std::string();
}

// The files left in dir besides the ones named.
std::vector<std::string> Leftovers(const std::string& dir, std::vector<std::string> known) {
    std::vector<std::string> left;
    for (const std::string& name : DirEntries(dir)) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            left.push_back(name);
        }
    }
    return left;
}

// ---- automatic resolve of diff3's merges

struct Triple {
    std::string name, yours, base, theirs;
};

std::string Numbered(int count, const char* prefix = "line") {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += std::string(prefix) + " " + std::to_string(i) + "\n";
    }
    return text;
}

// A copy of text with its lines in [first, last) replaced by "<tag> i".
std::string Changed(const std::string& text, int first, int last, const std::string& tag) {
    std::string out;
    int line = 0;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out += line >= first && line < last ? tag + " " + std::to_string(line) + "\n"
                                            : text.substr(start, end + 1 - start);
        start = end + 1;
        ++line;
    }
    return out;
}

std::vector<Triple> Triples() {
    const std::string base = Numbered(20);
    std::vector<Triple> triples = {
        {"TheirsOnly", base, base, Changed(base, 3, 5, "theirs")},
        {"YoursOnly", Changed(base, 8, 9, "yours"), base, base},
        {"BothApart", Changed(base, 14, 17, "yours"), base, Changed(base, 2, 4, "theirs")},
        {"BothAlike", Changed(base, 5, 7, "same"), base, Changed(base, 5, 7, "same")},
        {"Conflict", Changed(base, 5, 7, "yours"), base, Changed(base, 6, 8, "theirs")},
        {"ConflictOnTheFirstLine", Changed(base, 0, 1, "yours"), base,
         Changed(base, 0, 1, "theirs")},
        {"InsertedAndDeleted", base.substr(0, base.size() - 16), base, "new first\n" + base},
        {"Unchanged", base, base, base},
    };
    // Edits at random places: some apart, some overlapping.
    std::mt19937 random(17);
    for (int i = 0; i < 6; ++i) {
        const int a = static_cast<int>(random() % 18), b = static_cast<int>(random() % 18);
        triples.push_back({"Random" + std::to_string(i), Changed(base, a, a + 2, "yours"), base,
                           Changed(base, b, b + 2, "theirs")});
    }
    return triples;
}

// diff3's hunks by kind: "====1" (only yours changed), "====3" (only
// theirs), "====2" (both alike), "====" (a conflict).
struct HunkCounts {
    int yours = 0, theirs = 0, both = 0, conflicts = 0;
};

HunkCounts Diff3Hunks(const std::string& yours, const std::string& base,
                      const std::string& theirs) {
    q7vc::testsupport::ProcessOptions options;
    options.env = {"LC_ALL=C"};
    const q7vc::testsupport::ProcessResult r =
        q7vc::testsupport::runProcess({"diff3", "--", yours, base, theirs}, options);
    HunkCounts counts;
    size_t start = 0;
    for (size_t end = r.out.find('\n'); end != std::string::npos;
         start = end + 1, end = r.out.find('\n', start)) {
        const std::string line = r.out.substr(start, end - start);
        counts.conflicts += line == "====";
        counts.yours += line == "====1";
        counts.both += line == "====2";
        counts.theirs += line == "====3";
    }
    return counts;
}

// What the automatic resolve must answer in a mode: "merged", "theirs",
// "yours", "edit" or "" (declined).
std::string Expected(const HunkCounts& hunks, const std::string& mode) {
    if (hunks.conflicts) {
        return mode == "force" ? "edit" : "";
    }
    if (!hunks.yours) {
        return "theirs";
    }
    if (!hunks.theirs) {
        return "yours";
    }
    return mode == "safe" ? "" : "merged";
}

class AutomaticMerge : public ::testing::TestWithParam<Triple> {};

TEST_P(AutomaticMerge, ResolvesAsTheTablesSayWithDiff3sResult) {
    const Triple& t = GetParam();
    // The three versions, outside the workspace.
    TempDir versions;
    const std::string dir = versions.path();
    Write(dir + "/yours.orig", t.yours);
    Write(dir + "/base.orig", t.base);
    Write(dir + "/theirs.orig", t.theirs);
    const HunkCounts hunks =
        Diff3Hunks(dir + "/yours.orig", dir + "/base.orig", dir + "/theirs.orig");
    q7vc::testsupport::ProcessOptions options;
    options.env = {"LC_ALL=C"};
    const std::string merged =
        q7vc::testsupport::runProcess({"diff3", "-m", "-E", "--", dir + "/yours.orig",
                                       dir + "/base.orig", dir + "/theirs.orig"},
                                      options)
            .out;
    Write(dir + "/merged.orig", merged);

    std::string script = "on user-merge\nprotocol server2=49\n";
    const char* modes[] = {"auto", "safe", "force"};
    for (const char* mode : modes) {
        const std::string handle = std::string("m-") + mode;
        script += "client-OpenMerge3 path=" + std::string(mode) + ".txt handle=" + handle +
                  " type=" + kType + " baseName=b theirName=t yourName=y\n";
        // The stand-in server streams diff3's merge itself.
        script += "diff3-merge handle=" + handle + " yours=" + dir + "/yours.orig base=" + dir +
                  "/base.orig theirs=" + dir + "/theirs.orig\n";
        script += "client-CloseMerge handle=" + handle + " mergeConfirm=dm-Done-" + mode +
                  " mergeDecline=dm-Declined-" + mode + " mergeAuto=" + mode + "\n";
    }
    script += "release\n";
    StandinConnection world(script);
    ASSERT_TRUE(world.Started()) << world.Output();
    for (const char* mode : modes) {
        Write(world.Dir() + "/" + mode + ".txt", t.yours);
    }
    ASSERT_EQ(world.Open(), "");
    RecordingUser user;
    world.Run("merge", &user);
    const std::vector<std::string> lines = world.Finish();
    EXPECT_EQ(LinesStartingWith(lines, "error"), std::vector<std::string>());
    EXPECT_GE(LinesStartingWith(lines, "send client-WriteMerge bits=").size(), 3u);

    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        const std::string file = world.Dir() + "/" + mode + ".txt";
        const std::string how = Expected(hunks, mode);
        const std::string done = Received(lines, std::string("dm-Done-") + mode);
        const std::string declined = Received(lines, std::string("dm-Declined-") + mode);
        if (how.empty()) {
            EXPECT_EQ(done, "");
            EXPECT_NE(declined, "");
            EXPECT_FALSE(Contains(declined, "mergeHow="));
            EXPECT_EQ(ReadFile(file), t.yours);
            continue;
        }
        EXPECT_EQ(declined, "");
        EXPECT_TRUE(Contains(done, " mergeHow=" + how)) << done;
        if (how == "merged") {
            EXPECT_EQ(ReadFile(file), merged);
            EXPECT_TRUE(Contains(done, " digest=" + Md5SumOf(dir + "/merged.orig"))) << done;
        } else if (how == "theirs") {
            EXPECT_EQ(ReadFile(file), t.theirs);
            EXPECT_TRUE(Contains(done, " digest=" + Md5SumOf(dir + "/theirs.orig"))) << done;
            EXPECT_TRUE(Contains(done, " force=theirs") || Contains(done, " force=no")) << done;
        } else if (how == "yours") {
            EXPECT_EQ(ReadFile(file), t.yours);
            EXPECT_TRUE(Contains(done, " digest=" + Md5SumOf(dir + "/yours.orig"))) << done;
        } else {
            // The result with its marker lines replaced your file.
            const std::string result = ReadFile(file);
            EXPECT_TRUE(Contains(result, ">>>> ORIGINAL b\n")) << result;
            EXPECT_TRUE(Contains(result, "==== THEIRS t\n")) << result;
            EXPECT_TRUE(Contains(result, "==== YOURS y\n")) << result;
            EXPECT_TRUE(Contains(result, "<<<<\n")) << result;
            EXPECT_FALSE(Contains(done, " digest=")) << done;
        }
    }
    EXPECT_EQ(
        Leftovers(world.Dir(), {"auto.txt", "safe.txt", "force.txt", "script.txt", "registry"}),
        std::vector<std::string>())
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Diff3, AutomaticMerge, ::testing::ValuesIn(Triples()),
                         [](const auto& info) { return info.param.name; });

// ---- one merge, closed in different ways

struct CloseCase {
    std::string name;
    std::string level;   // the server's protocol level
    std::string open;    // extra variables of client-OpenMerge3 (or the whole 2 call)
    std::string pieces;  // script lines
    std::string close;   // extra variables of client-CloseMerge
    std::vector<std::string> answers;
    // Parts the reply must hold, and must not.
    std::vector<std::string> reply;
    std::vector<std::string> notInReply;
    std::string yours;  // your file afterwards
    std::vector<std::string> events;
    int renameFailures = 0;  // renames that fail first
};

const char kYours[] = "a\nb\nc\nd\n";
const char kBothApart[] =
    "client-WriteMerge handle=m bits=15 data=a%0a\n"
    "client-WriteMerge handle=m bits=5 data=b%0a\n"
    "client-WriteMerge handle=m bits=10 data=B%0a\n"
    "client-WriteMerge handle=m bits=15 data=c%0a\n"
    "client-WriteMerge handle=m bits=3 data=d%0a\n"
    "client-WriteMerge handle=m bits=12 data=D%0a\n";
const char kConflict[] =
    "client-WriteMerge handle=m bits=15 data=a%0a\n"
    "client-WriteMerge handle=m bits=17 data=b%0a\n"
    "client-WriteMerge handle=m bits=26 data=T%0a\n"
    "client-WriteMerge handle=m bits=28 data=Y%0a\n"
    "client-WriteMerge handle=m bits=15 data=c%0ad%0a\n";
const char kPrompt[] = "prompt Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) ";

std::vector<CloseCase> CloseCases() {
    const std::string chunks = "info R Diff chunks: 1 yours + 1 theirs + 0 both + 0 conflicting";
    const std::string conflictChunks =
        "info R Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting";
    return {
        // An accepted edit is "merged" to a server that knows no edits, and
        // carries no digest while markers are in the file.
        {"EditIsMergedBelowLevel11",
         "10",
         "",
         kConflict,
         "mergeAuto=force",
         {},
         {"recv dm-Done ", " mergeHow=merged"},
         {" digest=", "mergeHow=edit"},
         "a\n>>>> ORIGINAL \nb\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\nc\nd\n",
         {conflictChunks}},
        {"EditAtLevel11",
         "11",
         "",
         kConflict,
         "mergeAuto=force",
         {},
         {"recv dm-Done ", " mergeHow=edit"},
         {" digest="},
         "a\n>>>> ORIGINAL \nb\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\nc\nd\n",
         {conflictChunks}},
        // Interactive: "at" over your changes is confirmed and forced.
        {"InteractiveTheirsIsForced",
         "49",
         "",
         kBothApart,
         "",
         {"at", "y"},
         {"recv dm-Done ", " mergeHow=theirs", " force=yes"},
         {},
         "a\nB\nc\nd\n",
         {chunks, std::string(kPrompt) + "am: ",
          "prompt This overrides your changes: confirm accept (y/n)? "}},
        {"EndOfInputDeclines",
         "49",
         "",
         kBothApart,
         "mergeAuto=ask",
         {},
         {"recv dm-Declined "},
         {"mergeHow"},
         kYours,
         {chunks, std::string(kPrompt) + "am: ", "error EOF reading terminal.\n"}},
        // After a failed rename the user chooses again; nothing of the first
        // answer is sent with the second.
        {"ARetryCarriesNothingOver",
         "49",
         "",
         kBothApart,
         "",
         {"at", "y", "am"},
         {"recv dm-Done ", " mergeHow=merged"},
         {" force="},
         "a\nB\nc\nD\n",
         {chunks, std::string(kPrompt) + "am: ",
          "prompt This overrides your changes: confirm accept (y/n)? ", "error <rename>", chunks,
          std::string(kPrompt) + "am: "},
         1},
        // Automatic answers are not retried: the failure declines.
        {"AFailedAutomaticSelectDeclines",
         "49",
         "",
         kBothApart,
         "mergeAuto=auto",
         {},
         {"recv dm-Declined "},
         {"recv dm-Done"},
         kYours,
         {chunks, "error <rename>"},
         1},
        {"PermissionsAfterSelect",
         "49",
         "",
         kBothApart,
         "mergeAuto=auto mergePerms=ro",
         {},
         {"recv dm-Done ", " mergeHow=merged"},
         {},
         "a\nB\nc\nD\n",
         {chunks}},
        {"NoConfirmFunctionNoAnswer",
         "49",
         "",
         kBothApart,
         "mergeAuto=auto",
         {},
         {},
         {"recv dm-"},
         kYours,
         {}},
        // Two-way with the base digest, understood from level 16.
        {"TwoWayDigestAtLevel16",
         "16",
         "func=client-OpenMerge2 digest={md5:yours}",
         "client-WriteMerge handle=m data=theirs%0a\n",
         "mergeAuto=auto",
         {},
         {"recv dm-Done ", " mergeHow=theirs", " force=theirs", " digest={md5:theirs}"},
         {},
         "theirs\n",
         {"info R Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting"}},
        {"TwoWayWithoutDigestAtLevel15",
         "15",
         "func=client-OpenMerge2 digest={md5:yours}",
         "client-WriteMerge handle=m data=theirs%0a\n",
         "mergeAuto=auto",
         {},
         {"recv dm-Declined "},
         {"mergeHow"},
         kYours,
         {"info R Must resolve manually."}},
    };
}

class CloseMerge : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseMerge, Answers) {
    const CloseCase& c = GetParam();
    std::string open = c.open;
    std::string function = "client-OpenMerge3";
    if (Contains(open, "func=client-OpenMerge2")) {
        function = "client-OpenMerge2";
    }
    const std::string script = "on user-merge\nprotocol server2=" + c.level + "\n" + function +
                               " path=f.txt handle=m type=" + kType + " " + open + "\n" + c.pieces +
                               "client-CloseMerge handle=m mergeDecline=dm-Declined " +
                               (Contains(c.name, "NoConfirm") ? "" : "mergeConfirm=dm-Done ") +
                               c.close + "\nrelease\n";
    // Digests of the contents named in the script.
    std::string expanded = script;
    TempDir scratch;
    Write(scratch.path() + "/yours", kYours);
    Write(scratch.path() + "/theirs", "theirs\n");
    for (const char* name : {"yours", "theirs"}) {
        const std::string key = std::string("{md5:") + name + "}";
        for (size_t at = expanded.find(key); at != std::string::npos; at = expanded.find(key)) {
            expanded.replace(at, key.size(), Md5SumOf(scratch.path() + "/" + name));
        }
    }
    StandinConnection world(expanded);
    ASSERT_TRUE(world.Started()) << world.Output();
    Write(world.Dir() + "/f.txt", kYours);
    ASSERT_EQ(world.Open(), "");
    RecordingUser user;
    user.answers.assign(c.answers.begin(), c.answers.end());
    if (c.renameFailures) {
        FileFaults::FailNext(FileOpKind::Rename, EACCES, c.renameFailures);
    }
    world.Run("merge", &user);
    FileFaults::Clear();
    const std::vector<std::string> lines = world.Finish();
    const std::vector<std::string> received = LinesStartingWith(lines, "recv dm-");

    std::string replies;
    for (const std::string& line : received) {
        replies += line + "\n";
    }
    for (std::string part : c.reply) {
        for (const char* name : {"yours", "theirs"}) {
            const std::string key = std::string("{md5:") + name + "}";
            if (Contains(part, key)) {
                part.replace(part.find(key), key.size(), Md5SumOf(scratch.path() + "/" + name));
            }
        }
        EXPECT_TRUE(Contains(replies, part)) << part << "\n" << replies;
    }
    for (const std::string& part : c.notInReply) {
        EXPECT_FALSE(Contains(replies, part)) << part << "\n" << replies;
    }
    EXPECT_LE(received.size(), 1u) << replies;
    EXPECT_EQ(ReadFile(world.Dir() + "/f.txt"), c.yours);
    if (Contains(c.close, "mergePerms=ro")) {
        EXPECT_EQ(ModeOf(world.Dir() + "/f.txt") & 0222, 0u);
    }

    std::vector<std::string> events;
    for (const std::string& event : user.events) {
        // A rename's error names the temporary file.
        events.push_back(Contains(event, "rename") ? "error <rename>" : event);
    }
    std::vector<std::string> wanted = c.events;
    wanted.push_back("finished");
    EXPECT_EQ(events, wanted);
    EXPECT_EQ(Leftovers(world.Dir(), {"f.txt", "script.txt", "registry"}),
              std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseMerge, ::testing::ValuesIn(CloseCases()),
                         [](const auto& info) { return info.param.name; });

// Once the chosen file is in place the choice stands: a failure of the
// permissions afterwards is shown and the merge declined, and the person is
// not asked again about a file that has already changed.
TEST(MergePermissions, AFailureAfterSelectEndsTheDialogue) {
    // Answers "am", then makes every mode change fail after the two of the
    // rename that puts the result in place.
    struct ChmodBreakingUser : RecordingUser {
        void Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, bool noOutput,
                    ErrorInfo* e) override {
            RecordingUser::Prompt(message, answer, noEcho, noOutput, e);
            if (!e->Failed()) {
                FileFaults::FailNext(FileOpKind::Chmod, EPERM, 20, 2);
            }
        }
    } user;
    user.answers = {"am"};
    StandinConnection world(std::string("on user-merge\nprotocol server2=49\n"
                                        "client-OpenMerge3 path=f.txt handle=m type=") +
                            kType + "\n" + kBothApart +
                            "client-CloseMerge handle=m mergeConfirm=dm-Done "
                            "mergeDecline=dm-Declined mergePerms=ro\nrelease\n");
    ASSERT_TRUE(world.Started()) << world.Output();
    Write(world.Dir() + "/f.txt", kYours);
    ASSERT_EQ(world.Open(), "");
    world.Run("merge", &user);
    FileFaults::Clear();
    const std::vector<std::string> lines = world.Finish();
    EXPECT_EQ(ReadFile(world.Dir() + "/f.txt"), "a\nB\nc\nD\n");
    EXPECT_EQ(LinesStartingWith(user.events, "prompt ").size(), 1u)
        << ::testing::PrintToString(user.events);
    EXPECT_EQ(LinesStartingWith(user.events, "error ").size(), 1u)
        << ::testing::PrintToString(user.events);
    EXPECT_NE(Received(lines, "dm-Declined"), "");
    EXPECT_EQ(Received(lines, "dm-Done"), "");
}

// ---- what a server may not do

// A handle that names no merge (another kind of object, or nothing) ends
// the connection before anything is done with it.
TEST(MergeHandles, AHandleOfAnotherKindOrNoneEndsTheConnection) {
    const struct {
        const char* call;
        const char* handle;
    } cases[] = {
        {"client-WriteMerge handle=f data=x bits=15", "f"},
        {"client-CloseMerge handle=f mergeConfirm=dm-Done mergeAuto=auto", "f"},
        {"client-CloseMerge handle=none mergeConfirm=dm-Done mergeAuto=auto", "none"},
    };
    for (const auto& c : cases) {
        StandinConnection world(std::string("on user-merge\nprotocol server2=49\n"
                                            "client-OpenFile path=other.txt handle=f type=4097\n") +
                                c.call + "\nclient-CloseFile handle=f\nrelease\n");
        ASSERT_TRUE(world.Started()) << world.Output();
        ASSERT_EQ(world.Open(), "");
        RecordingUser user;
        world.Run("merge", &user);
        const std::vector<std::string> lines = world.Finish();
        const std::string function = std::string(c.call).substr(0, 17);
        EXPECT_EQ(user.events, std::vector<std::string>(
                                   {"error Fatal client error; disconnecting!\nOperation '" +
                                        function + "' failed.\n" + c.handle + ": no such handle!\n",
                                    "finished"}));
        EXPECT_EQ(LinesStartingWith(lines, "recv dm-"), std::vector<std::string>());
        EXPECT_FALSE(PathExists(world.Dir() + "/other.txt"));
    }
}

// A path outside the client path makes no files: the pieces are dropped
// and the close declined.
TEST(MergeHandles, ARefusedPathMakesNoFilesAndIsDeclined) {
    StandinConnection world(
        "on user-merge\nprotocol server2=49\n"
        "client-OpenMerge3 path=../outside.txt handle=m type=4097\n"
        "client-WriteMerge handle=m data=x%0a bits=10\n"
        "client-CloseMerge handle=m mergeConfirm=dm-Done mergeDecline=dm-Declined "
        "mergeAuto=force\n"
        "release\n",
        {{"Q7CLIENTPATH", "ws"}});
    ASSERT_TRUE(world.Started()) << world.Output();
    mkdir((world.Dir() + "/ws").c_str(), 0755);
    ASSERT_EQ(world.Open(), "");
    RecordingUser user;
    world.Run("merge", &user);
    const std::vector<std::string> lines = world.Finish();
    ASSERT_EQ(user.events.size(), 2u) << ::testing::PrintToString(user.events);
    EXPECT_TRUE(Contains(user.events[0], "not inside permitted filesystem path")) << user.events[0];
    EXPECT_NE(Received(lines, "dm-Declined"), "");
    EXPECT_EQ(Received(lines, "dm-Done"), "");
    EXPECT_EQ(Leftovers(world.Dir(), {"ws", "script.txt", "registry"}), std::vector<std::string>());
}

}  // namespace
