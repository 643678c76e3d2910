// The console user interface in this process: what reaches standard output
// and standard error (redirected to files for the case), standard input
// from files, the silent user, the fate of an edited file after a message.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "client/client_user.h"
#include "client/client_user_null.h"
#include "files/file_sys.h"
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_server.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::TempDir;

// Binary mode keeps NUL and CR LF bytes as written, so comparisons are exact. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Formatted(const ErrorInfo& e, int options = 0) {
    StrBuf text;
    e.Format(text, options);
    return std::string(text.Chars(), static_cast<size_t>(text.Len()));
}

// What body writes to standard output and standard error.
struct Streams {
    std::string out;
    std::string err;
};

// Redirects descriptors 1 and 2 themselves, so output is caught whether it goes through stdio or
// straight to the descriptor. The files are read back before the temporary directory goes out of
// scope.
Streams Capture(const std::function<void()>& body) {
    TempDir dir;
    // Text buffered earlier must leave before the switch, or it would land in the captured files.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int out = open(dir.filePath("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(dir.filePath("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    body();
    // Flushed while the redirection still holds; otherwise the body's buffered text would go to
    // the real streams.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    for (int fd : {out, err, savedOut, savedErr}) {
        close(fd);
    }
    return {ReadFile(dir.filePath("out")), ReadFile(dir.filePath("err"))};
}

// Runs body with standard input reading the file at path.
void WithInput(const std::string& path, const std::function<void()>& body) {
    // The original input is kept as a duplicate, so it can be put back after the body. Reads
    // within one body share a file position, which lets successive prompts take successive lines.
    const int saved = dup(0);
    const int in = open(path.c_str(), O_RDONLY);
    dup2(in, 0);
    // Descriptor 0 still refers to the open file, so this one is no longer needed.
    close(in);
    body();
    dup2(saved, 0);
    close(saved);
}

// Levels 1 and 2 put that many "... " groups before the text, while 0 and 3 print it bare. Quiet
// mode suppresses the output at the levels tried with it, and nothing reaches standard error.
TEST(ClientUserOutput, InfoLevelsAndQuiet) {
    struct Case {
        char level;
        bool quiet;
        const char* expected;
    } cases[] = {
        {'0', false, "text\n"},
        {'1', false, "... text\n"},
        {'2', false, "... ... text\n"},
        {'3', false, "text\n"},
        {'1', true, ""},
        {'0', true, ""},
    };
    for (const Case& c : cases) {
        ClientUser user;
        if (c.quiet) {
            user.SetQuiet();
        }
        Streams s = Capture([&] { user.OutputInfo(c.level, "text"); });
        EXPECT_EQ(s.out, c.expected) << c.level << c.quiet;
        EXPECT_EQ(s.err, "");
    }
}

// The func and specFormatted entries are left out of the output, otherOpen0 gets a second "... ",
// and a blank line closes the record.
TEST(ClientUserOutput, FstatRecord) {
    StrBufDict record;
    record.SetVar("func", "client-FstatInfo");
    record.SetVar("depotFile", "//depot/a b");
    record.SetVar("specFormatted", "");
    record.SetVar("otherOpen0", "u@w");
    record.SetVar("headRev", "3");
    // Shorter than the "other" that starts otherOpen0, this name checks that a partial match is
    // printed as an ordinary field.
    record.SetVar("othe", "r");
    ClientUser user;
    Streams s = Capture([&] { user.OutputFstat(&record); });
    EXPECT_EQ(s.out,
              "... depotFile //depot/a b\n"
              "... ... otherOpen0 u@w\n"
              "... headRev 3\n"
              "... othe r\n"
              "\n");
    EXPECT_EQ(user.OutputFstatPartial(&record), 0);
}

// Text, binary data and help share standard output in call order, while the error goes to standard
// error.
TEST(ClientUserOutput, ErrorsTextAndBinary) {
    ClientUser user;
    ErrorInfo e;
    e.SetMessage(MsgClient::CannotClobberWritable).AddArg("f.txt");
    e.SetMessage(MsgClient::ConnectFailed);
    Streams s = Capture([&] {
        user.OutputText("t1", 2);
        user.HandleError(&e);
        user.OutputBinary("b\0\r\n", 4);
        EXPECT_TRUE(user.BinaryOutput());
        // An empty block marks the end of binary output, which is why the state reads false
        // afterwards.
        user.OutputBinary(nullptr, 0);
        EXPECT_FALSE(user.BinaryOutput());
        const char* help[] = {"one", "two", nullptr};
        user.PrintHelp(help);
    });
    // The length is given because of the embedded NUL: 2 bytes of text, 4 of binary data and 4 for
    // each of the two help lines make 14.
    EXPECT_EQ(s.out, std::string("t1b\0\r\none\ntwo\n", 14));
    EXPECT_EQ(s.err, Formatted(e, FmtTrailingNewline));
    // The message set last is printed first, one message to a line.
    EXPECT_EQ(s.err,
              "Connect to server failed; check $Q7PORT.\n"
              "Can't clobber writable file f.txt\n");
}

// Output calls of several kinds must leave both streams empty, and the supplied object must end up
// holding the one real error.
TEST(ClientUserNull, CopiesErrorsAndPrintsNothing) {
    ErrorInfo copied;
    ClientUserNULL user(&copied);
    Streams s = Capture([&] {
        // An error read from a received message whose dictionary then goes.
        {
            StrBufDict received;
            // Builds the error as a received message would carry it: a code, a format and the
            // parameter that the format names.
            received.SetVar("code0", static_cast<int64_t>(MsgClient::CannotClobberWritable.code));
            received.SetVar("fmt0", "Can't clobber writable file %file%");
            received.SetVar("file", "w.txt");
            ErrorInfo e;
            e.UnmarshalFromDict(received);
            // Both e and the dictionary are destroyed at the end of this block, yet the copy is
            // formatted later. That works because HandleError detaches the copy from them.
            user.Message(&e);
        }
        ErrorInfo info;
        // This message is informational, so it must not replace the error already copied; the
        // check on the copied text below depends on that.
        info.SetMessage(MsgServer::FormNotCorrected);
        user.Message(&info);
        user.OutputInfo('1', "info");
        user.OutputError("error\n");
        user.OutputText("text", 4);
        ErrorInfo prompt;
        StrBuf answer;
        // Any end-of-input error goes into its own object and so cannot disturb the copied one.
        user.Prompt(StrLiteral(""), &answer, false, true, &prompt);  // stdin at its end
    });
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(Formatted(copied), "Can't clobber writable file w.txt");
    EXPECT_EQ(copied.GetSeverity(), SeverityFailed);

    // With no error object the error is dropped, and still nothing is printed.
    ClientUserNULL without(nullptr);
    ErrorInfo e;
    e.SetMessage(MsgClient::ConnectFailed);
    Streams quiet = Capture([&] { without.HandleError(&e); });
    EXPECT_EQ(quiet.out + quiet.err, "");
}

// The recorded error texts of a user with a kept file.
class KeepingUser : public ClientUser {
public:
    // Sets the kept name directly, so a case can start from the state after an edit without
    // running an editor.
    void Keep(const std::string& path) {
        keptFile_.AssignText(StrPtr(path.data(), static_cast<int32_t>(path.size())));
    }
    void WriteError(const char* text) override { errors += text; }
    void WriteInfo(char level, const char* text) override {
        // The level character goes in front of the text, so one string such as "2Level two."
        // checks both.
        info += level;
        info += text;
    }
    std::string errors;
    std::string info;
};

// An info message of generic class 2.
constexpr MessageDef kInfoTwo{0x10022000u | 0x3f0u, "Level two."};

// Shows which messages preserve the edited file and which let it be deleted. In either case the
// kept name is cleared, so a later message cannot act on the same file again.
TEST(ClientUserMessage, KeptFileDecision) {
    struct Case {
        const MessageDef* message;
        bool kept;
        const char* info;
    } cases[] = {
        {&MsgServer::FormNotCorrected, true, "0Specification not corrected -- giving up."},
        {&kInfoTwo, false, "2Level two."},
        {&MsgClient::MustResolveManually, false, "RMust resolve manually."},  // generic 34
        {&MsgServer::DomainFormError, false, ""},
        {&MsgClient::ConnectFailed, true, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.filePath("edited.txt");
        ASSERT_TRUE(dir.writeFile("edited.txt", "x"));
        KeepingUser user;
        user.Keep(path);
        ErrorInfo e;
        // One argument serves the whole table; messages without a parameter show no trace of it.
        e.SetMessage(*c.message).AddArg("domain");
        user.Message(&e);
        struct stat st;
        // stat returns 0 while the file exists, so this compares its presence with the expected
        // outcome.
        EXPECT_EQ(stat(path.c_str(), &st) == 0, c.kept) << c.message->fmt;
        EXPECT_EQ(user.KeptFile().Len(), 0);
        // Messages handled as errors leave this empty. FormNotCorrected appears here as level 0
        // and still keeps the file.
        EXPECT_EQ(user.info, c.info);
        if (c.kept) {
            EXPECT_NE(user.errors.find("Edited File " + path + " kept due to errors.\n"),
                      std::string::npos)
                << user.errors;
        } else {
            EXPECT_EQ(user.errors.find("kept due to errors"), std::string::npos);
        }
    }
}

// Covers both line endings, a last line without a newline, an empty line, an empty input and an
// overlong line. The 2048 x's fill one answer, and "tail" is left for the second prompt.
TEST(ClientUserInput, PromptLinesFromAFile) {
    struct Case {
        std::string input;
        std::string answer1;
        std::string answer2;  // "!" for the end-of-input error
    } cases[] = {
        {"yes\r\nno\n", "yes", "no"},
        {"a\r\r\nb", "a\r", "b"},
        {"\n", "", "!"},
        {"", "!", "!"},
        {std::string(2048, 'x') + "tail\n", std::string(2048, 'x'), "tail"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(dir.writeFile("in", c.input));
        ClientUser user;
        std::string answers[2];
        Streams s = Capture([&] {
            WithInput(dir.filePath("in"), [&] {
                // Both prompts read from the same open file, so the second answer is right only if
                // the first took nothing beyond its own line.
                for (std::string& a : answers) {
                    ErrorInfo e;
                    StrBuf answer;
                    user.Prompt(StrLiteral("Q? "), &answer, true, &e);
                    // The answer and the error text share one string, so a single comparison per
                    // prompt covers both outcomes.
                    a = e.IsEmpty() ? std::string(answer.Chars(), answer.Len()) : Formatted(e);
                }
            });
        });
        // The question is printed even when the input has already ended.
        EXPECT_EQ(s.out, "Q? Q? ");
        const std::string eof = "EOF reading terminal.";
        EXPECT_EQ(answers[0], c.answer1 == "!" ? eof : c.answer1);
        EXPECT_EQ(answers[1], c.answer2 == "!" ? eof : c.answer2);
    }
}

// The empty first line answers the pause and the second line answers the question. The override in
// KeepingUser catches the "stop" text, so it does not show up on standard output.
TEST(ClientUserInput, PauseAndPromptFromAnError) {
    TempDir dir;
    ASSERT_TRUE(dir.writeFile("in", "\nanswer\n"));
    ASSERT_TRUE(dir.writeFile("edited.txt", "x"));
    KeepingUser user;
    user.Keep(dir.filePath("edited.txt"));
    ErrorInfo question;
    question.SetMessage(MsgClient::CannotClobberWritable).AddArg("f.txt");
    StrBuf answer;
    ErrorInfo e;
    Streams s = Capture([&] {
        WithInput(dir.filePath("in"), [&] {
            user.ErrorPause("stop\n", &e);
            user.Prompt(question, &answer, false, &e);
        });
    });
    EXPECT_TRUE(e.IsEmpty()) << Formatted(e);
    EXPECT_EQ(user.errors, "stop\n");
    // Neither prompt adds a newline, so the two texts run together.
    EXPECT_EQ(s.out, "Hit return to continue...Can't clobber writable file f.txt");
    EXPECT_EQ(std::string(answer.Chars(), answer.Len()), "answer");
    struct stat st;
    EXPECT_NE(stat(dir.filePath("edited.txt").c_str(), &st), 0);  // the pause settled it
    EXPECT_EQ(user.KeptFile().Len(), 0);
}

// Input is added after the existing "old:" text with its CR LF and NUL bytes unchanged.
TEST(ClientUserInput, InputDataAndAFailedRead) {
    TempDir dir;
    // The length must be explicit, since construction from the pointer alone would stop at the NUL
    // after the line end.
    const std::string data("line\r\n\0bytes", 13);
    ASSERT_TRUE(dir.writeFile("in", data));
    ClientUser user;
    StrBuf buffer;
    buffer.AppendText("old:");
    ErrorInfo e;
    WithInput(dir.filePath("in"), [&] { user.InputData(&buffer, &e); });
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_EQ(std::string(buffer.Chars(), buffer.Len()), "old:" + data);
    // The terminator lies just past the counted length, so Chars can be used as a C string without
    // Len including it.
    EXPECT_EQ(buffer.Chars()[buffer.Len()], '\0');

    // A directory cannot be read: reported, not taken as the end.
    StrBuf none;
    // Opening a directory for reading succeeds and the read itself then fails, which exercises the
    // error branch of InputData. The earlier check showed e still empty, so the failure comes from
    // this call.
    WithInput(dir.path(), [&] { user.InputData(&none, &e); });
    EXPECT_TRUE(e.Failed());
    EXPECT_EQ(Formatted(e), "read: stdin: Is a directory");
}

// Pins what a plain console user answers for the operations it leaves at their defaults: null,
// zero or false, with an error from ResolveAction as well.
TEST(ClientUserSlots, Defaults) {
    ClientUser user;
    ErrorInfo e;
    EXPECT_EQ(user.ResolveAction(nullptr, false, &e), 0);
    EXPECT_EQ(Formatted(e), "Interactive resolve is not available yet.");
    EXPECT_EQ(user.CreateProgress(1), nullptr);
    EXPECT_EQ(user.ProgressStyle(), 0);
    EXPECT_EQ(user.IntegerQuery(), 0);
    EXPECT_FALSE(user.CanPromptForLogin());  // not allowed by default
    user.SetOutputCharset(7);
    EXPECT_EQ(user.OutputCharset(), 7);
    // The caller owns the returned file, hence the unique_ptr.
    std::unique_ptr<FileSys> file(user.CreateLocalFile(FileTypeUnicode));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetType(), FileTypeUnicode);
    // A type that cannot be a local file gives null, so there is nothing to release here.
    EXPECT_EQ(user.CreateLocalFile(FileTypeDirectory), nullptr);
}

}  // namespace
