// The interactive resolve dialogues driven by a scripted user: answers in;
// prompts, messages, help lines and the editor, diff and merge calls out;
// the status returned. One table per dialogue. The last tests run the
// console user's own editor call on a real program, where a file must
// never be taken over (and later deleted) by the user's kept-file
// bookkeeping.

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client_merge2.h"
#include "client/client_merge3.h"
#include "client/client_merge_help.h"
#include "client/testing/merge_test_user.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::MergeTestUser;
using q7vc::testing::RecordingUser;
using q7vc::testing::RewriteFile;
using q7vc::testing::StreamPieces;
using q7vc::testing::SystemPathOf;
using q7vc::testsupport::DirEntries;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

using Pieces = q7vc::testing::MergePieces;
using Events = std::vector<std::string>;

// LF line ends make the bytes on disk the same as the text of the pieces, so file contents can be
// compared directly.
constexpr int kText = FileTypeText | FileTypeLineEndLF;
// What f.txt holds on disk. The your side of a three-way merge comes from the streamed pieces
// instead, so this text need not match it: kMergeable says yours ends in "D" while the file ends
// in "d".
constexpr const char* kYours = "a\nb\nc\nd\n";

// Theirs changed b, yours changed d: merged "a B c D".
const Pieces kMergeable = {{15, "a\n"}, {5, "b\n"}, {10, "B\n"},
                           {15, "c\n"}, {3, "d\n"}, {12, "D\n"}};
// b changed on both sides differently.
const Pieces kConflict = {{15, "a\n"}, {17, "b\n"}, {26, "T\n"}, {28, "Y\n"}, {15, "c\nd\n"}};
// The bits say which texts a piece belongs to: 1 base, 2 theirs, 4 yours, 8 result, with 16 added
// in a conflict. Here "b" is 5 (base and yours) and "B" is 10 (theirs and result), so theirs alone
// changed the line.
const Pieces kTheirsOnly = {{15, "a\n"}, {5, "b\n"}, {10, "B\n"}, {15, "c\nd\n"}};
// The mirror case: "b" is 3 (base and theirs) and "Y" is 12 (yours and result), so taking yours
// loses nothing.
const Pieces kYoursOnly = {{15, "a\n"}, {3, "b\n"}, {12, "Y\n"}, {15, "c\nd\n"}};

// The answer is the suggested default printed before the colon, which an empty reply or a plain
// "a" then selects; Prompt3("am") therefore checks the suggestion as well as the wording.
std::string Prompt3(const std::string& answer) {
    return "prompt Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) " + answer + ": ";
}

// Asked when theirs is accepted although yours has changes; kTheirsOnly goes through without it.
const char kOverride[] = "prompt This overrides your changes: confirm accept (y/n)? ";
// Asked when the result is accepted as an edit while marker lines are still in it.
const char kMarkers[] = "prompt There are still change markers: confirm accept (y/n)? ";
// Asked when "am" is given although the merge suggests an edit, as it does for a conflict.
const char kEdits[] = "prompt Use 'ae' to indicate original edits: confirm accept merge (y/n)? ";
const char kUnknown[] = "error Unknown flag.  Try ? for help.\n";

// Turns a help table into the events expected for it. The loop stops at the null pointer, so a
// table without one would be read past its end.
Events HelpEvents(const char* const* lines) {
    Events events;
    for (; *lines; ++lines) {
        events.push_back(std::string("help ") + *lines);
    }
    return events;
}

// Flattens the parts into one list, so that a help block can stand between two prompts without the
// tables knowing how many lines it has.
Events Concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Gives each test its own folder with one workspace file, and builds merges that are already
// streamed and wait for Resolve. The merges are locals of the tests, so they are gone before dir_
// is.
class Dialogue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        ASSERT_TRUE(dir_.writeFile("f.txt", kYours));
        path_ = dir_.filePath("f.txt");
    }

    // Called with both the scripted user and the recording console user. No names are set, so
    // their marker line is "==== THEIRS " with nothing after the blank; an edited text must repeat
    // that blank to count as still marked.
    template <typename User>
    std::unique_ptr<ClientMerge3> Stream3(User* user, const Pieces& pieces,
                                          const char* flags = "") {
        std::unique_ptr<ClientMerge3> merge(new ClientMerge3(user, kText, kText, kText, kText));
        merge->SetDiffFlags(StrLiteral(flags));
        EXPECT_EQ(StreamPieces(merge.get(), path_, pieces), "");
        return merge;
    }

    // A null baseDigest leaves the merge to compare contents; any other pointer switches it to
    // deciding from digests. The digest has to be set before the pieces are streamed.
    std::unique_ptr<ClientMerge2> Stream2(ClientUser* user, int type, const std::string& theirs,
                                          const char* baseDigest) {
        std::unique_ptr<ClientMerge2> merge(new ClientMerge2(user, type, type));
        if (baseDigest) {
            merge->SetBaseDigest(StrLiteral(baseDigest));
        }
        // A two-way merge takes its pieces whatever their bits.
        EXPECT_EQ(StreamPieces(merge.get(), path_, {{0, theirs}}), "");
        return merge;
    }

    TempDir dir_;
    std::string path_;
};

// ---- three-way

struct ThreeWayCase {
    // Becomes part of the test's name, so it must be unique in the table and hold nothing but
    // letters, digits and underscores.
    const char* name;
    Pieces pieces;
    // Used up in order, by the main prompt and the confirmations alike. Once they run out the user
    // behaves as at end of input, so a row must end the dialogue itself unless it expects
    // MergeQuit.
    std::vector<std::string> answers;
    // What the editor or merge tool leaves in the file it was given.
    const char* edited;
    // MergeQuit also makes the test expect the end-of-input error; with any other status the error
    // must be empty.
    MergeStatus status;
    Events events;  // after the "Diff chunks" message
};

// Each row lists one prompt per answer, so the events show where an answer was taken. In
// ConfirmationRepeatsThenNoAsksAgain, "at" opens the override question, "x" is neither yes nor no
// and repeats it, "n" goes back to the main prompt, and "ay" ends with MergeYours. End of input
// inside a confirmation also goes back to the main prompt, which then meets it again and quits.
std::vector<ThreeWayCase> ThreeWayCases() {
    // Commands are case-sensitive ("S" is unknown, "s" skips), while confirmations take "Yes" and
    // "N" as well as "y" and "n". A new suggestion follows a change to the result: a conflict
    // starts at "e", moves to "ae" once an edit leaves no markers, and to "at" when the merge
    // program leaves exactly their text. Editing theirs or yours leaves "am" as it was.
    return {
        {"EmptyAnswerTakesTheDefault", kMergeable, {""}, nullptr, MergeMerged, {Prompt3("am")}},
        {"ConfirmationRepeatsThenNoAsksAgain",
         kMergeable,
         {"at", "x", "n", "ay"},
         nullptr,
         MergeYours,
         {Prompt3("am"), kOverride, kOverride, Prompt3("am")}},
        {"OverrideConfirmedIsTheirs",
         kMergeable,
         {"at", "Yes"},
         nullptr,
         MergeTheirs,
         {Prompt3("am"), kOverride}},
        {"NoConfirmationWithoutYourChanges",
         kTheirsOnly,
         {"at"},
         nullptr,
         MergeTheirs,
         {Prompt3("at")}},
        {"YoursOnlySuggestsYours", kYoursOnly, {"a"}, nullptr, MergeYours, {Prompt3("ay")}},
        {"AcceptWithMarkersAsksToConfirm",
         kConflict,
         {"a", "y"},
         nullptr,
         MergeEdit,
         {Prompt3("e"), kMarkers}},
        {"OnlyTheFirstTwoBytesCount",
         kConflict,
         {"aex", "N", "s"},
         nullptr,
         MergeSkip,
         {Prompt3("e"), kMarkers, Prompt3("e")}},
        {"AcceptMergedOverAnEditSuggestion",
         kConflict,
         {"am", "n", "am", "y"},
         nullptr,
         MergeMerged,
         {Prompt3("e"), kEdits, Prompt3("e"), kEdits}},
        {"UnknownAnswers",
         kMergeable,
         {"zz", "ax", "S", "s"},
         nullptr,
         MergeSkip,
         {Prompt3("am"), kUnknown, Prompt3("am"), kUnknown, Prompt3("am"), kUnknown,
          Prompt3("am")}},
        {"Help",
         kMergeable,
         {"?", "h", "s"},
         nullptr,
         MergeSkip,
         Concat({{Prompt3("am")},
                 HelpEvents(kThreeWayMergeHelp),
                 {Prompt3("am")},
                 HelpEvents(kThreeWayMergeHelp),
                 {Prompt3("am")}})},
        // The server's options reach the diffs as option letters only.
        {"Diffs",
         kMergeable,
         {"d", "dm", "dt", "dy", "s"},
         nullptr,
         MergeSkip,
         {Prompt3("am"), "diff yours result c5 paged", Prompt3("am"), "diff base result c5 paged",
          Prompt3("am"), "diff base theirs c5 paged", Prompt3("am"), "diff base yours c5 paged",
          Prompt3("am")}},
        {"EditsOfTheirsAndYoursChangeNoSuggestion",
         kMergeable,
         {"et", "ey", "a"},
         "x\n",
         MergeMerged,
         {Prompt3("am"), "edit theirs", Prompt3("am"), "edit yours", Prompt3("am")}},
        {"AnEditThatRemovesTheMarkers",
         kConflict,
         {"e", ""},
         "a\nresolved\nc\nd\n",
         MergeEdit,
         {Prompt3("e"), "edit result", Prompt3("ae")}},
        {"AnEditThatLeavesMarkers",
         kConflict,
         {"e", "a", "y"},
         "a\n==== THEIRS \nc\n",
         MergeEdit,
         {Prompt3("e"), "edit result", Prompt3("e"), kMarkers}},
        {"AnEditBackToYoursIsAnEdit",
         kConflict,
         {"e", ""},
         "a\nY\nc\nd\n",
         MergeEdit,
         {Prompt3("e"), "edit result", Prompt3("ae")}},
        {"AMergeToTheirText",
         kConflict,
         {"m", "", "y"},
         "a\nT\nc\nd\n",
         MergeTheirs,
         {Prompt3("e"), "merge base theirs yours result", Prompt3("at"), kOverride}},
        {"EndOfInputQuits", kMergeable, {}, nullptr, MergeQuit, {Prompt3("am")}},
        {"EndOfInputInAConfirmationQuits",
         kMergeable,
         {"at"},
         nullptr,
         MergeQuit,
         {Prompt3("am"), kOverride, Prompt3("am")}},
    };
}

// Adds the table row to the fixture, so each row runs in a folder of its own.
class ThreeWay : public Dialogue, public ::testing::WithParamInterface<ThreeWayCase> {};

TEST_P(ThreeWay, Dialogue) {
    const ThreeWayCase& c = GetParam();
    MergeTestUser user;
    // Whatever follows "c5" must be gone by the time a diff runs: the Diffs row expects "diff
    // yours result c5 paged".
    std::unique_ptr<ClientMerge3> merge = Stream3(&user, c.pieces, "c5; rm -rf /");
    user.merge = merge.get();
    user.answers.assign(c.answers.begin(), c.answers.end());
    // One text serves both hooks. The edit hook rewrites whichever file it is handed, the merge
    // hook just its fourth argument, the result. Rows without a text leave both hooks unset.
    if (c.edited) {
        user.onEdit = [&](FileSys* file) { RewriteFile(file, c.edited); };
        user.onMerge = [&](FileSys*, FileSys*, FileSys*, FileSys* result) {
            RewriteFile(result, c.edited);
        };
    }
    ErrorInfo e;
    EXPECT_EQ(merge->Resolve(&e), c.status);
    EXPECT_EQ(Formatted(e), c.status == MergeQuit ? "EOF reading terminal." : "");
    // The next checks read the first event and step past it, which is undefined on an empty list.
    ASSERT_FALSE(user.events.empty());
    // Compares the 19 characters of the prefix and leaves the counts out, since the rows are about
    // the dialogue that follows.
    EXPECT_EQ(user.events.front().substr(0, 19), "info R Diff chunks:");
    EXPECT_EQ(Events(user.events.begin() + 1, user.events.end()), c.events);
    // The temporaries stay the merge's own.
    EXPECT_TRUE(merge->GetTheirFile()->IsDeleteOnClose());
    EXPECT_TRUE(merge->GetResultFile()->IsDeleteOnClose());
    EXPECT_EQ(user.KeptFile().Len(), 0);
    // Destroying the merge is what removes its temporaries, so this must come before the folder is
    // listed.
    merge.reset();
    EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"f.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreeWay, ::testing::ValuesIn(ThreeWayCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- two-way

TEST_F(Dialogue, TwoWay) {
    // Text files offer the edit commands and binary ones do not. The suggestion and ": " are added
    // in each row; with no suggestion the line ends in a blank followed by ": ".
    const std::string editable = "prompt Accept (at/ay) Edit (et/ey) Skip (s) Help (?) ";
    const std::string plain = "prompt Accept (at/ay) Skip (s) Help (?) ";
    // The digest rows differ in what equals the base. If your file does, theirs is the one change
    // and "at" is suggested; if neither side does and they differ from each other, it is a
    // conflict with no suggestion, and an empty answer counts as unknown.
    const struct {
        int type;
        std::string theirs;
        const char* baseDigest;  // digest mode when set
        std::vector<std::string> answers;
        MergeStatus status;
        Events events;
    } cases[] = {
        // No default: an empty answer is unknown.
        {kText,
         "theirs\n",
         nullptr,
         {"", "ay"},
         MergeYours,
         {"info R Non-text file merge.", editable + ": ", kUnknown, editable + ": "}},
        {kText,
         "theirs\n",
         nullptr,
         {"?", "d", "et", "ey", "a", "at"},
         MergeTheirs,
         Concat({{"info R Non-text file merge.", editable + ": "},
                 HelpEvents(kTwoWayMergeHelp),
                 {editable + ": ", "diff theirs yours  paged", editable + ": ", "edit theirs",
                  editable + ": ", "edit yours", editable + ": ", kUnknown, editable + ": "}})},
        // Equal files: theirs is the default.
        {kText,
         kYours,
         nullptr,
         {""},
         MergeTheirs,
         {"info R Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting", editable + "at: "}},
        // Digest mode, your file is the base: theirs changed.
        {FileTypeBinary,
         "theirs\n",
         "yours",
         {"s"},
         MergeSkip,
         {"info R Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting", plain + "at: "}},
        {FileTypeBinary,
         "theirs\n",
         "00000000000000000000000000000000",
         {"", "x"},
         MergeQuit,
         {"info R Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting", plain + ": ",
          kUnknown, plain + ": ", kUnknown, plain + ": "}},
    };
    for (const auto& c : cases) {
        MergeTestUser user;
        std::string baseDigest = c.baseDigest ? c.baseDigest : "";
        // "yours" stands for the digest of f.txt, which is not known until the file exists. It is
        // computed with the binary type that row uses, so that the merge arrives at the same
        // value.
        if (baseDigest == "yours") {
            std::unique_ptr<FileSys> yours(FileSys::Create(FileTypeBinary));
            yours->Set(StrLiteral(path_.c_str()));
            StrBuf digest;
            ErrorInfo e;
            yours->Md5Digest(&digest, &e);
            baseDigest = digest.Chars();
        }
        // Rows without a digest must pass a null pointer and not the empty string, because Stream2
        // looks at the pointer to decide whether to set one.
        std::unique_ptr<ClientMerge2> merge =
            Stream2(&user, c.type, c.theirs, c.baseDigest ? baseDigest.c_str() : nullptr);
        user.merge = merge.get();
        user.answers.assign(c.answers.begin(), c.answers.end());
        ErrorInfo e;
        EXPECT_EQ(merge->Resolve(&e), c.status);
        EXPECT_EQ(user.events, c.events);
        EXPECT_TRUE(merge->GetTheirFile()->IsDeleteOnClose());
    }
}

// ---- the console user's editor

// "ey" edits your file in place: it is not the user's to keep or delete,
// so a message after the dialogue (as the next file's "Diff chunks" is)
// leaves it alone. Edited temporaries stay the merge's and go with it.
TEST_F(Dialogue, EditingNeverHandsAFileToTheKeptFileBookkeeping) {
    // Each run appends one line to the file named by its first argument, so the contents show
    // which files were edited and how often.
    ASSERT_TRUE(dir_.writeFile("editor.sh", "#!/bin/sh\necho edited >> \"$1\"\n"));
    const std::string editor = dir_.filePath("editor.sh");
    // The script is started as a program, which needs the execute bit.
    ASSERT_EQ(chmod(editor.c_str(), 0755), 0);
    ScopedEnv env("Q7EDITOR", editor.c_str());
    RecordingUser user;
    std::unique_ptr<ClientMerge3> merge = Stream3(&user, kConflict);
    // Edits your file, their file and the result in turn, then skips, so nothing is moved into
    // place and each edit can be read where it was made.
    user.answers = {"ey", "et", "e", "s"};
    ErrorInfo e;
    EXPECT_EQ(merge->Resolve(&e), MergeSkip);
    EXPECT_EQ(Formatted(e), "");
    EXPECT_EQ(ReadFile(path_), std::string(kYours) + "edited\n");
    // The their side of kConflict is "a", "T", "c", "d"; the editor's line comes after it.
    EXPECT_EQ(ReadFile(SystemPathOf(merge->GetTheirFile())), "a\nT\nc\nd\nedited\n");
    EXPECT_EQ(user.KeptFile().Len(), 0);

    ErrorInfo info;
    // Builds the message by hand with its four counts: yours, theirs, both and conflicting.
    // Sending it is the point at which a file wrongly recorded as kept would be deleted, so f.txt
    // is read again afterwards.
    info.SetMessage(MsgClient::DiffChunks).AddArg("0").AddArg("0").AddArg("0").AddArg("0");
    user.Message(&info);
    EXPECT_EQ(ReadFile(path_), std::string(kYours) + "edited\n");
    EXPECT_EQ(DirEntries(dir_.path()).size(), 5u);  // yours, the editor, three temporaries
    // The temporaries go with the merge although the user's editor has touched them; the five
    // entries drop to two.
    merge.reset();
    EXPECT_EQ(DirEntries(dir_.path()), std::vector<std::string>({"editor.sh", "f.txt"}));
}

}  // namespace
