// The output, prompt and authentication call-backs and the local "trust"
// command against the real stand-in server: each scenario is a script the
// server runs for a command, and what the user saw and the server received
// back. Digests and scrambles are checked against python3's hashlib, long
// values by zlib's CRC-32 as the server's transcript shows them.

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/client_handle_table.h"
#include "client/client_progress.h"
#include "client/password_scramble.h"
#include "client/testing/standin_connection.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/testing/test_texts.h"
#include "support/tunables/trace_sink.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::RecordingUser;
using q7vc::testing::ScopedTunables;
using q7vc::testing::StandinConnection;
using q7vc::testing::View;
using Env = std::vector<std::pair<std::string, std::string>>;
using Files = std::vector<std::pair<std::string, std::string>>;

// The oracle's helpers: digests as the protocol writes them, the scramble
// as documented beside ScramblePassword, transcript forms of long values.
const char kPythonHelpers[] = R"(
import hashlib, sys, zlib
def md5(s):
    return hashlib.md5(s.encode('latin-1')).hexdigest().upper()
def scramble(text, key, salt):
    out = bytearray()
    for i, c in enumerate(text.encode('latin-1')):
        if i % 16 == 0:
            block = hashlib.md5((key + ':' + salt + ':' + str(i // 16)).encode()).digest()
        out.append(c ^ block[i % 16])
    return out.hex().upper()
def xorhex(a, b):
    return bytes(x ^ y for x, y in zip(bytes.fromhex(a), bytes.fromhex(b))).hex().upper()
def crc(s):
    return '<%d bytes crc32 %08x>' % (len(s), zlib.crc32(s.encode()))
port = sys.argv[1]
for expression in sys.argv[2:]:
    print(eval(expression))
)";

// Replaces "{dir}", "{port}" and every "{py:expression:py}" (evaluated by
// python3, where port is the server's address) in each text.
void Expand(std::vector<std::string>* texts, const std::string& dir, const std::string& port) {
    // Works in three passes: collect the expressions of all texts, evaluate them in one python3
    // process, then put the results back in the same order. The first four arguments are the
    // interpreter, its -c switch, the helper code and the port, which the helpers read as
    // sys.argv[1]; the expressions follow from sys.argv[2] on.
    std::vector<std::string> argv = {"python3", "-c", kPythonHelpers, port};
    for (const std::string& text : *texts) {
        for (size_t at = text.find("{py:"); at != std::string::npos;
             at = text.find("{py:", at + 1)) {
            // Skips the four characters of the opening marker and stops before the closing one. In
            // "{py:md5('pw'):py}" the closing marker is found at 13, so nine characters from
            // position 4 are taken: md5('pw').
            argv.push_back(text.substr(at + 4, text.find(":py}", at) - at - 4));
        }
    }
    std::vector<std::string> values;
    // More than the four fixed arguments means that at least one expression was found; texts
    // without expressions do not start python3.
    if (argv.size() > 4) {
        const q7vc::testsupport::ProcessResult result = q7vc::testsupport::runProcess(argv);
        // A gtest ASSERT returns only from the function it stands in, which is why Expand returns
        // void. The caller carries on after a failure here, with the test already marked as
        // failed.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The helper prints one line per expression, so cutting at newlines yields the values in
        // the order the expressions were collected. An expression whose value contained a newline
        // would shift every value after it.
        for (size_t start = 0; start < result.out.size();) {
            const size_t end = result.out.find('\n', start);
            values.push_back(result.out.substr(start, end - start));
            start = end + 1;
        }
    }
    // Runs on across all texts, so this pass has to visit texts and markers in the same order as
    // the collecting pass did.
    size_t next = 0;
    for (std::string& text : *texts) {
        for (size_t at = text.find("{py:"); at != std::string::npos; at = text.find("{py:", at)) {
            // The closing marker is counted in, so the whole marker is replaced: for
            // "{py:md5('pw'):py}" that is 17 characters, exchanged for a digest of 32.
            const size_t end = text.find(":py}", at) + 4;
            ASSERT_LT(next, values.size());
            text.replace(at, end - at, values[next]);
            // Continues behind the inserted value, so that a value is not itself searched for
            // markers.
            at += values[next++].size();
        }
        // Done after the python3 values are in place, so an expression that needs the address must
        // use the variable port: a "{port}" inside it would reach python3 unreplaced. Stepping on
        // by the length of the value keeps the search from finding the name again inside text it
        // has just inserted.
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"{dir}", dir}, {"{port}", port}}) {
            for (size_t at = text.find(name); at != std::string::npos;
                 at = text.find(name, at + value.size())) {
                text.replace(at, name.size(), value);
            }
        }
    }
}

// Turns each progress call into one line of an event list it does not own. The list is the user's
// own, so progress lines fall in order among prompts, texts and errors, and the user has to
// outlive the reporter.
class RecordingProgress : public ClientProgress {
public:
    explicit RecordingProgress(std::vector<std::string>* events) : events_(events) {}
    void Description(const StrPtr& description, int units) override {
        events_->push_back("progress desc " + q7vc::testing::Text(description) + " " +
                           std::to_string(units));
    }
    void Total(int64_t total) override {
        events_->push_back("progress total " + std::to_string(total));
    }
    int Update(int64_t position) override {
        events_->push_back("progress update " + std::to_string(position));
        return 0;
    }
    // Records the outcome as it arrives, which need not be the number the server sent: the
    // Progress scenario sends done=0 and expects "progress done 1".
    void Done(int outcome) override {
        events_->push_back("progress done " + std::to_string(outcome));
    }

private:
    std::vector<std::string>* events_;
};

// Standard input from a text; progress reports recorded with the rest.
class ScenarioUser : public RecordingUser {
public:
    std::string input;
    // Hands over the whole input in one call and never reports an error. The length is passed
    // along, so the input may contain zero bytes.
    void InputData(StrBuf* buffer, ErrorInfo*) override {
        buffer->AppendText(input.data(), static_cast<int32_t>(input.size()));
    }
    ClientProgress* CreateProgress(int) override { return new RecordingProgress(&events); }
};

// A file handle on which an error occurred.
class FailedHandle : public ClientHandle {
public:
    // The error is recorded at construction, so the handle has failed before any call names it.
    // That lets a scenario test the refusal without first provoking a real failure on a file.
    FailedHandle() : ClientHandle(Kind::File) { RecordError(); }
};

// Rows fill this struct by position, so the order of the members is part of the table's format: a
// new member belongs at the end, with a default, or the existing rows shift. Rows may stop early,
// and the members they leave out keep their defaults. That is why a row that only needs a late
// member, such as password, has to spell out the empty ones before it.
struct Scenario {
    const char* name;
    // The steps of the command "t"; "{py:...:py}" allowed.
    std::string script;
    Env env;  // "{dir}": a scratch folder of the scenario
    std::vector<std::string> answers;
    // Compared as a whole and in order, so an extra event fails the scenario just as a missing one
    // does.
    std::vector<std::string> events;
    // Every "recv dm-" line of the transcript.
    std::vector<std::string> replies;
    // The result the connection's end must report: 0, or 1 in the rows where an error is counted
    // or the command is ended by a failure.
    int closeResult = 0;
    Files before;  // written into {dir} before the command
    Files after;   // expected in {dir} afterwards
    std::string input;
    int64_t syncTime = 0;
    // When set, a FailedHandle is installed under this name before the command runs.
    const char* failedHandle = nullptr;
    // Null leaves the password unchecked. An empty string is a check of its own: the password must
    // be empty and no registry values file may have been written.
    const char* password = nullptr;  // the connection's password afterwards
};

// The last event expected in each row, also after a fatal error, so a command that never finishes
// for the user fails its scenario.
const char kFinished[] = "finished";

// A printf-form error: severity 3, generic 0, one text "Bad %s at 100%%"
// and its argument "arg".
const char kPrintfError[] = "3%000%001%000%000%0020%00Bad%20%25s%20at%20100%25%25%00arg%00";

// A message of subsystem 6, sub-code 226 (info), asking for zerosync.
const char kZeroSyncCode[] = "268441826";

const char kRecordArgs[] = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";

// Each row is one run of the command "t". An expected reply lists what the handler set, then the
// variables echoed from the call, and ends with func, the function called; this is why a Crypto
// reply shows token twice, first the answer and then the server's own. The message code of the
// zerosync row is built as 2^28 + 6 * 1024 + 226 = 268441826. Digests and long values are written
// as python3 expressions, so they are computed independently of the client's code.
std::vector<Scenario> Scenarios() {
    return {
        // ---- output
        {"OutputInfo shows data at its level",
         "client-OutputInfo data=hello level=1\nclient-OutputData data=plain\nrelease\n",
         {},
         {},
         {"info 1 hello", "info 0 plain", kFinished}},
        {"OutputError without warning counts",
         "client-OutputError data=bad%0a\nrelease\n",
         {},
         {},
         {"error bad\n", kFinished},
         {},
         1},
        {"OutputError with warning does not count",
         "client-OutputError data=careful%0a warning=\nrelease\n",
         {},
         {},
         {"error careful\n", kFinished}},
        {"OutputText trans=no passes bytes untranslated",
         "client-OutputText data=%c3%a9\nclient-OutputText data=%c3%a9 trans=no\nrelease\n",
         {{"Q7CHARSET", "iso8859-1"}},
         {},
         {"text \xe9", "text \xc3\xa9", kFinished}},
        {"OutputBinary writes raw bytes",
         "client-OutputBinary data=%00a%ff\nrelease\n",
         {},
         {},
         {std::string("binary \0a\xff", 10), kFinished}},
        {"HandleError rebuilds a printf-form error and counts it",
         std::string("client-HandleError data=") + kPrintfError + "\nrelease\n",
         {},
         {},
         {"error Bad arg at 100%\n", kFinished},
         {},
         1},
        {"Message shows info at its generic level",
         "client-Message code0=268500992 fmt0=Hello%20%25name%25 name=Bob\nrelease\n",
         {},
         {},
         {"info 1 Hello Bob", kFinished}},
        {"Message with an error counts it",
         "client-Message code0=805306368 fmt0=Broken\nrelease\n",
         {},
         {},
         {"error Broken\n", kFinished},
         {},
         1},
        {"Message 6/226 with zerosync runs the command, values inside words",
         std::string("client-Message code0=") + kZeroSyncCode +
             " fmt0=Synced zerosync= a=x%20y b=%24(id)%3b%22q%20'z\nrelease\n",
         {{"Q7ZEROSYNC", "{dir}/zs.sh %a% -b%b%"}},
         {},
         {"info 0 Synced", kFinished},
         {},
         0,
         {{"zs.sh", kRecordArgs}},
         {{"zs.sh.args", "x y\n-b$(id);\"q 'z\n"}}},
        {"ErrorPause shows the text and waits for return",
         "client-ErrorPause data=Stop\nrelease\n",
         {},
         {""},
         {"error Stop", "prompt Hit return to continue...", kFinished}},
        {"FstatPartial records add up until FstatInfo",
         "client-FstatPartial a=1\nclient-FstatPartial otherOpen0=x specFormatted=\n"
         "client-FstatInfo b=2\nrelease\n",
         {},
         {},
         {"info 1 a 1", "info 2 otherOpen0 x", "info 1 b 2", "info 0 ", kFinished}},
        // ---- prompts and input
        {"Prompt answers in clear",
         "client-Prompt data=Name%3a confirm=dm-Reply\nwait\nrelease\n",
         {},
         {"bob"},
         {"prompt Name:", kFinished},
         {"recv dm-Reply data=bob confirm=dm-Reply func=dm-Reply"}},
        {"Prompt with noecho sends the MD5 digest",
         "client-Prompt data=Enter%20it noecho= confirm=dm-Reply\nwait\nrelease\n",
         {},
         {"s3cret"},
         {"prompt Enter it (noecho)", kFinished},
         {"recv dm-Reply data={py:md5('s3cret'):py} noecho= confirm=dm-Reply func=dm-Reply"}},
        {"Prompt for a password sends the MD5 digest",
         "client-Prompt data=Your%20PASSword: confirm=dm-Reply\nwait\nrelease\n",
         {},
         {"pw"},
         {"prompt Your PASSword:", kFinished},
         {"recv dm-Reply data={py:md5('pw'):py} confirm=dm-Reply func=dm-Reply"}},
        {"Prompt with an empty digest truncates, digests, gives the address",
         "client-Prompt data=P truncate= digest= confirm=dm-Reply\nwait\nrelease\n",
         {},
         {"abcdefghijklmnopqrstuvwxyz"},
         {"prompt P", kFinished},
         {"recv dm-Reply daddr={port} data={py:md5('abcdefghijklmnop'):py} truncate= digest= "
          "confirm=dm-Reply func=dm-Reply"}},
        {"Prompt with a digest above level 28 binds the address",
         "protocol server2=29\nclient-Prompt data=P digest=abc confirm=dm-Reply\nwait\n"
         "release\n",
         {},
         {"pw"},
         {"prompt P", kFinished},
         {"recv dm-Reply daddr={port} data={py:md5(md5(md5('pw') + 'abc') + port):py} "
          "digest=abc confirm=dm-Reply func=dm-Reply"}},
        {"Prompt with mangle scrambles the answer",
         "client-Prompt data=Old mangle=K7 user=u1 confirm=dm-Reply\nwait\nrelease\n",
         {},
         {"old password"},
         {"prompt Old", kFinished},
         {"recv dm-Reply data={py:scramble('old password', 'K7', 'u1'):py} mangle=K7 user=u1 "
          "confirm=dm-Reply func=dm-Reply"}},
        {"Prompt with noprompt repeats the previous answer",
         "client-Prompt data=Name confirm=dm-A\nwait\nclient-Prompt data=Again noprompt= "
         "confirm=dm-B\nwait\nrelease\n",
         {},
         {"bob"},
         {"prompt Name", kFinished},
         {"recv dm-A data=bob confirm=dm-A func=dm-A",
          "recv dm-B data=bob noprompt= confirm=dm-B func=dm-B"}},
        {"InputData sends standard input",
         "client-InputData confirm=dm-In\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-In data=abc%0A confirm=dm-In func=dm-In"},
         0,
         {},
         {},
         "abc\n"},
        {"EditData with an editor that changes the text",
         "client-EditData data=one%0a compare= confirm=dm-Ed decline=dm-No\nwait\nrelease\n",
         {{"Q7EDITOR", "{dir}/edit.sh"}},
         {},
         {kFinished},
         {"recv dm-Ed compare=diff data=one%0Amore%0A compare= confirm=dm-Ed decline=dm-No "
          "func=dm-Ed"},
         0,
         {{"edit.sh", "#!/bin/sh\nprintf 'more\\n' >> \"$1\"\n"}}},
        {"EditData with an editor that leaves the text",
         "client-EditData data=one%0a compare= confirm=dm-Ed\nwait\nrelease\n",
         {{"Q7EDITOR", "true"}},
         {},
         {kFinished},
         {"recv dm-Ed compare=same data=one%0A compare= confirm=dm-Ed func=dm-Ed"}},
        // ---- authentication
        {"Crypto answers MD5(token + MD5(password))",
         "client-Crypto token=ABC confirm=dm-C\nwait\nrelease\n",
         {{"Q7PASSWD", "secret"}},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token={py:md5('ABC' + md5('secret')):py} token=ABC "
          "confirm=dm-C func=dm-C"}},
        {"Crypto above level 28 with a ticket and a second password",
         "protocol server2=29\nclient-Crypto token=ABC confirm=dm-C\nwait\nrelease\n",
         {{"Q7PASSWD", "secret"}},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token={py:md5(md5('ABC' + md5('TICKETX')) + port):py} "
          "token2={py:md5(md5('ABC' + md5('secret')) + port):py} token=ABC confirm=dm-C "
          "func=dm-C"},
         0,
         {{"tickets.txt", "{port}=tester:TICKETX\n"}}},
        {"Crypto takes a 32-digit password as its digest",
         "client-Crypto token=T confirm=dm-C\nwait\nrelease\n",
         {{"Q7PASSWD", "0123456789ABCDEF0123456789ABCDEF"}},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token={py:md5('T0123456789ABCDEF0123456789ABCDEF'):py} "
          "token=T confirm=dm-C func=dm-C"}},
        {"Crypto without a password sends an empty token",
         "client-Crypto token=ABC confirm=dm-C\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token= token=ABC confirm=dm-C func=dm-C"}},
        {"Crypto ignores a registry password at security 2",
         "protocol server2=20 security=2\nclient-Crypto token=ABC confirm=dm-C\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token= token=ABC confirm=dm-C func=dm-C"},
         0,
         {{"registry/HKEY_CURRENT_USER/software/kestova/environment/values", "Q7PASSWD=reg\n"}}},
        {"Crypto takes a registry password at security 1",
         "protocol server2=20 security=1\nclient-Crypto token=ABC confirm=dm-C\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-C daddr={port} token={py:md5('ABC' + md5('reg')):py} token=ABC confirm=dm-C "
          "func=dm-C"},
         0,
         {{"registry/HKEY_CURRENT_USER/software/kestova/environment/values", "Q7PASSWD=reg\n"}}},
        {"SetPassword login stores a ticket for the port",
         "client-SetPassword data=TICKET1 data2=login\nrelease\n",
         {},
         {},
         {kFinished},
         {},
         0,
         {},
         {{"tickets.txt", "{port}=******:TICKET1\r\n"}}},
        {"SetPassword login for a named user on a nocase server",
         "protocol server2=20 nocase=\nclient-SetPassword data=T2 data2=login user=Other "
         "serverAddress=srv:1\nrelease\n",
         {},
         {},
         {kFinished},
         {},
         0,
         {},
         {{"tickets.txt", "srv:1=other:T2\r\n"}}},
        {"SetPassword logout removes the port's ticket",
         "client-SetPassword data=x data2=logout\nrelease\n",
         {},
         {},
         {kFinished},
         {},
         0,
         {{"tickets.txt", "{port}=******:OLD\nelse:1=tester:KEEP\n"}},
         {{"tickets.txt", "else:1=tester:KEEP\r\n"}}},
        {"SetPassword stores Q7PASSWD in the user's registry key",
         "client-SetPassword data=newpw\nrelease\n",
         {},
         {},
         {kFinished},
         {},
         0,
         {},
         {{"registry/HKEY_CURRENT_USER/software/kestova/environment/values", "Q7PASSWD=newpw\n"}},
         "",
         0,
         nullptr,
         "newpw"},
        {"SetPassword for another user stores nothing for this one",
         "client-SetPassword data=theirs user=other\nrelease\n",
         {{"Q7PASSWD", "mine"}},
         {},
         {kFinished},
         {},
         0,
         {},
         {},
         "",
         0,
         nullptr,
         ""},
        {"SetPassword with output shows the ticket",
         "client-SetPassword data=TK output=\nrelease\n",
         {},
         {},
         {"info 0 TK", kFinished}},
        {"SetPassword with digest unscrambles under the current password",
         "client-SetPassword data={py:scramble(xorhex(md5('newpw'), md5('oldpw')), md5('oldpw'), "
         "'s1'):py} digest=s1 data2=login\nrelease\n",
         {{"Q7PASSWD", "oldpw"}},
         {},
         {kFinished},
         {},
         0,
         {},
         {{"tickets.txt", "{port}=******:{py:md5('newpw'):py}\r\n"}}},
        {"SSO without Q7LOGINSSO answers unset",
         "client-SSO confirm=dm-S\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-S status=unset sso= confirm=dm-S func=dm-S"}},
        {"SSO runs the command with values inside words, output capped",
         "client-SSO user=a%20b%22%3b confirm=dm-S\nwait\nrelease\n",
         {{"Q7LOGINSSO", "{dir}/sso.sh %user% %Q7PORT%"}},
         {},
         {kFinished},
         {"recv dm-S status=pass sso={py:crc('x' * 131072):py} user=a%20b\";"
          " confirm=dm-S func=dm-S"},
         0,
         {{"sso.sh", std::string(kRecordArgs) + "head -c 200000 /dev/zero | tr '\\0' x\n"}},
         {{"sso.sh.args", "a b\";\n{port}\n"}}},
        {"SSO whose command fails answers fail",
         "client-SSO confirm=dm-S\nwait\nrelease\n",
         {{"Q7LOGINSSO", "{dir}/sso.sh"}},
         {},
         {kFinished},
         {"recv dm-S status=fail sso=denied confirm=dm-S func=dm-S"},
         0,
         {{"sso.sh", "#!/bin/sh\necho denied\nexit 1\n"}}},
        // ---- bookkeeping
        {"Ping sends at most a million letters and the echoes",
         "client-Ping fileSize=5000000 tag=t1 token=k\nwait\nrelease\n",
         {},
         {},
         {kFinished},
         {"recv dm-Ping desc={py:crc('b' * 1000000):py} fileSize=5000000 token=k tag=t1 "
          "func=dm-Ping"}},
        {"Ack confirms, with the sync time once",
         "client-Ack confirm=dm-Ok decline=dm-No\nwait\nclient-Ack confirm=dm-Ok\nwait\n"
         "release\n",
         {},
         {},
         {kFinished},
         {"recv dm-Ok syncTime=123 confirm=dm-Ok decline=dm-No func=dm-Ok",
          "recv dm-Ok confirm=dm-Ok func=dm-Ok"},
         0,
         {},
         {},
         "",
         123},
        {"Ack on a handle with an error declines, or sends nothing",
         "client-Ack confirm=dm-Ok decline=dm-No handle=h1\nwait\n"
         "client-Ack confirm=dm-Ok handle=h1\nclient-OutputInfo data=after\nrelease\n",
         {},
         {},
         {"info 0 after", kFinished},
         {"recv dm-No confirm=dm-Ok decline=dm-No handle=h1 func=dm-No"},
         0,
         {},
         {},
         "",
         0,
         "h1"},
        {"Progress reports through the user's reporter",
         "client-Progress handle=p1 type=1 desc=Files units=2 total=10\n"
         "client-Progress handle=p1 update=5\nclient-Progress handle=p1 done=0\nrelease\n",
         {},
         {},
         {"progress desc Files 2", "progress total 10", "progress update 5", "progress done 1",
          kFinished}},
        // ---- failures
        {"An unknown function ends the command",
         "client-Bogus\nrelease\n",
         {},
         {},
         {"error Fatal client error; disconnecting!\nInternal function 'client-Bogus' "
          "unregistered!\n",
          kFinished},
         {},
         1},
        {"A missing required variable ends the command",
         "client-OutputInfo level=1\nrelease\n",
         {},
         {},
         {"error Fatal client error; disconnecting!\nOperation 'client-OutputInfo' failed.\n"
          "Required parameter 'data' not set!\n",
          kFinished},
         {},
         1},
        {"A prompt without confirm ends the command",
         "client-Prompt data=x\nrelease\n",
         {},
         {},
         {"error Fatal client error; disconnecting!\nOperation 'client-Prompt' failed.\n"
          "Required parameter 'confirm' not set!\n",
          kFinished},
         {},
         1},
    };
}

// The table's tests run under the name "Table/Handlers", while the plain tests below, also
// declared with Handlers, run under "Handlers". A filter of "Handlers.*" therefore leaves the
// table out.
class Handlers : public ::testing::TestWithParam<Scenario> {};

// The order of the steps matters. The port is known only once the server runs, yet the server
// needs its script and the client its environment first; so those are expanded before the start,
// and everything that may name the port afterwards. Files are written next, and only then is the
// connection opened and the command run.
TEST_P(Handlers, Scenario) {
    const Scenario& s = GetParam();
    ScopedTunables tunables("net.maxwait=60");
    // Declared before the connection and so destroyed after it: the scratch folder object outlives
    // the client and server that use the folder.
    q7vc::testsupport::TempDir aux;
    ASSERT_TRUE(aux.ok());
    // A server of level 20 unless the scenario says: replies then carry
    // only what the handler set and the echoes.
    const char* level = s.script.rfind("protocol ", 0) == 0 ? "" : "protocol server2=20\n";
    // A script that opens with its own protocol line keeps its level. The rows with server2=29
    // need this: there a digest is hashed once more together with the port, so Crypto answers
    // md5(md5('ABC' + md5('secret')) + port) where level 20 gives md5('ABC' + md5('secret')).
    std::vector<std::string> script = {"on user-t\n" + std::string(level) + s.script};
    // The server has no address yet, so the port is passed as empty. A "{port}" in a script or an
    // environment value would simply vanish; rows can use it only in replies and file contents.
    Expand(&script, aux.path(), "");
    Env env = s.env;
    // Tickets and registry values are redirected into the scratch folder, so that a scenario
    // neither reads nor changes those of the person running the tests.
    env.emplace_back("Q7TICKETS", "{dir}/tickets.txt");
    env.emplace_back("KESTOVA_REGISTRY_ROOT", "{dir}/registry");
    // Edited texts stay in the scenario's folder: a file the editor ran on
    // is kept until a later message settles its fate.
    env.emplace_back("TEMP", "{dir}");
    std::vector<std::string> texts;
    for (const auto& entry : env) {
        texts.push_back(entry.second);
    }
    Expand(&texts, aux.path(), "");
    // These pointers refer to the strings in texts. They are taken after the expansion, which may
    // move a string's characters, and texts must stay unchanged while they are in use.
    std::vector<std::pair<std::string, const char*>> pointers;
    for (size_t i = 0; i < env.size(); ++i) {
        pointers.emplace_back(env[i].first, texts[i].c_str());
    }
    StandinConnection world(script[0], pointers);
    ASSERT_TRUE(world.Started()) << world.Output();

    // Replies, files to write and files to expect go into one list, so a single python3 run
    // expands them all. The SSO row that records its arguments gives expected[0] for the reply,
    // expected[1] for sso.sh and expected[2] for sso.sh.args.
    std::vector<std::string> expected = s.replies;
    for (const auto& file : s.before) {
        expected.push_back(file.second);
    }
    for (const auto& file : s.after) {
        expected.push_back(file.second);
    }
    Expand(&expected, aux.path(), world.Port());
    // Starts at the first file text, behind the replies. The same index runs on through the files
    // expected afterwards, so the loops must keep the order in which the list was filled.
    size_t k = s.replies.size();
    for (const auto& file : s.before) {
        const std::string path = aux.filePath(file.first);
        // A file name may contain folders, as the registry ones do, and these have to exist before
        // the file can be written.
        ASSERT_EQ(system(("mkdir -p \"$(dirname '" + path + "')\"").c_str()), 0);
        ASSERT_TRUE(aux.writeFile(file.first, expected[k++]));
        // Gives the owner the right to execute, which the scripts named in Q7EDITOR, Q7LOGINSSO
        // and Q7ZEROSYNC need. Tickets and registry files get it too, without effect on the test.
        chmod(path.c_str(), 0700);
    }

    // Open returns the text of its error, empty on success. The files are already in place, so
    // whatever the client reads at opening or later finds them.
    ASSERT_EQ(world.Open(), "");
    Client& client = world.GetClient();
    // Set for each row, with 0 as the default. The Ack row sets 123 and expects it in its first
    // reply only, so sending the time once must also use it up.
    client.SetSyncTime(s.syncTime);
    // The table takes ownership of the handle. It has to be installed before the command starts,
    // because the server's first call may already name it.
    if (s.failedHandle) {
        client.Handles().Install(s.failedHandle, std::unique_ptr<ClientHandle>(new FailedHandle));
    }
    ScenarioUser user;
    user.input = s.input;
    for (const std::string& answer : s.answers) {
        user.answers.push_back(answer);
    }
    world.Run("t", &user);
    // Starts at a value no row expects, so a Finish that failed to set it would not pass as
    // success.
    int closeResult = -1;
    const std::vector<std::string> lines = world.Finish(&closeResult);

    EXPECT_EQ(user.events, s.events);
    // Only the front part of the expanded list holds replies; the rest are file contents. The
    // whole transcript is printed on a mismatch, since the reason often lies in a line that this
    // filter drops.
    EXPECT_EQ(LinesStartingWith(lines, "recv dm-"),
              std::vector<std::string>(expected.begin(), expected.begin() + s.replies.size()))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(closeResult, s.closeResult);
    k += 0;
    // The index now stands at the first expected file. The contents are compared byte for byte,
    // line ends included: the logout row writes its ticket file with "\n" and expects the
    // remaining line back with "\r\n".
    for (const auto& file : s.after) {
        EXPECT_EQ(q7vc::testsupport::ReadFile(aux.filePath(file.first)), expected[k++])
            << file.first;
    }
    // Looks at the password the connection holds, apart from what was stored on disk. After a
    // change for the same user it is the new one; after a change for another user it must be
    // empty, although Q7PASSWD had set "mine".
    if (s.password) {
        EXPECT_EQ(q7vc::testing::Text(client.Settings().Get(ClientSettings::Slot::Password)),
                  s.password);
        if (!*s.password) {
            // No row with an empty password writes this file beforehand, so its existence would
            // mean that the other user's password was stored for this one.
            EXPECT_FALSE(q7vc::testsupport::PathExists(
                aux.filePath("registry/HKEY_CURRENT_USER/software/kestova/environment/values")));
        }
    }
}

// With the connection traced in full, no answer to a prompt, a challenge or
// a sign-on shows.
TEST(Handlers, SecretsInRepliesAreNotTraced) {
    // Raises the rpc trace level, without which there might be nothing to search and the test
    // would prove little.
    ScopedTunables tunables("net.maxwait=60,rpc=3");
    StandinConnection world(
        "on user-t\nprotocol server2=20\n"
        "client-Prompt data=P noecho= confirm=dm-Reply\nwait\n"
        "client-Prompt data=Name confirm=dm-Reply\nwait\n"
        "client-Crypto token=ABC confirm=dm-C\nwait\nclient-SSO confirm=dm-S\nwait\nrelease\n",
        {{"Q7PASSWD", "secret"}, {"Q7LOGINSSO", "echo ssotoken"}});
    ASSERT_TRUE(world.Started()) << world.Output();
    ASSERT_EQ(world.Open(), "");
    RecordingUser user;
    // Taken by the two prompts in turn. The first has noecho, so its answer travels as a digest;
    // the second travels in clear. Both forms have to stay out of the trace.
    user.answers = {"s3cret", "plainname"};
    TraceCaptureSink sink;
    {
        // The sink is in place only while the command runs, so the trace searched below does not
        // include the opening of the connection.
        const ScopedTraceSink scope(&sink);
        world.Run("t", &user);
    }
    // Text the sink still holds as pending is joined to the flushed part, so that the search
    // covers both.
    const std::string trace = sink.Flushed() + sink.Pending();
    StrBuf digest;
    // The noecho prompt sends the MD5 digest of its answer, so the digest is the text that could
    // show up in a trace of the reply.
    Md5Hex(View("s3cret"), &digest);
    for (const std::string& secret :
         {q7vc::testing::Text(digest), std::string("plainname"), std::string("ssotoken")}) {
        EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
    }
    // The absence of secrets would also hold for an empty trace. These lines show that the replies
    // were traced, with their values replaced.
    for (const char* hidden : {"RpcSendBuffer data = <hidden>", "RpcSendBuffer token = <hidden>",
                               "RpcSendBuffer sso = <hidden>"}) {
        EXPECT_NE(trace.find(hidden), std::string::npos) << hidden << "\n" << trace;
    }
    const std::vector<std::string> lines = world.Finish();
    // Two prompts, one challenge and one sign-on make four replies, which proves that each handler
    // did answer while the trace was taken.
    EXPECT_EQ(LinesStartingWith(lines, "recv dm-").size(), 4u) << ::testing::PrintToString(lines);
}

// gtest accepts only letters, digits and underscores in a parameter's name and requires the names
// to be unique. "OutputText trans=no passes bytes untranslated" becomes
// "OutputText_trans_no_passes_bytes_untranslated"; two rows whose names differ only in spaces or
// punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Table, Handlers, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // values, which a plain char may have.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

// What a server reached by the silent discovery may and may not make the
// client do.
struct DiscoveryCase {
    const char* name;
    std::string script;     // the steps of "user-discover"
    std::string openError;  // a part of OpenConnection's error; "" for none
};

// The server's script answers "user-discover", so everything under test happens inside Open and no
// command is run. A refused call has to surface as the error of Open, in the same words as a
// function the client does not know.
TEST(Handlers, DuringDiscovery) {
    // client-Message appears twice on purpose: a plain message is accepted, even one that carries
    // an error, while the same function with zerosync is refused because it would run a command.
    const std::vector<DiscoveryCase> cases = {
        {"an old server's unknown command is no error",
         "client-Message code0=805379098 "
         "fmt0=Unknown%20command.%20%20Try%20'%25'q7%20help'%25'%20for%20info.\nrelease\n",
         ""},
        {"a prompt is refused as unknown",
         "client-Prompt data=Password: confirm=dm-Reply\nrelease\n",
         "Internal function 'client-Prompt' unregistered!"},
        {"standard input is refused as unknown", "client-InputData confirm=dm-In\nrelease\n",
         "Internal function 'client-InputData' unregistered!"},
        {"an editor is refused as unknown", "client-EditData data=x confirm=dm-Ed\nrelease\n",
         "Internal function 'client-EditData' unregistered!"},
        {"sign-on is refused as unknown", "client-SSO confirm=dm-S\nrelease\n",
         "Internal function 'client-SSO' unregistered!"},
        {"waiting for return is refused as unknown", "client-ErrorPause data=x\nrelease\n",
         "Internal function 'client-ErrorPause' unregistered!"},
        {"storing a password is refused as unknown",
         "client-SetPassword data=pw data2=login\nrelease\n",
         "Internal function 'client-SetPassword' unregistered!"},
        {"the zerosync command is refused as unknown",
         std::string("client-Message code0=") + kZeroSyncCode + " fmt0=Synced zerosync=\nrelease\n",
         "Internal function 'client-Message' unregistered!"},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTunables tunables("net.maxwait=60");
        StandinConnection world("on user-discover\n" + c.script, {{"Q7CHARSET", nullptr}});
        ASSERT_TRUE(world.Started()) << world.Output();
        const std::string error = world.Open();
        // An empty text is found in any string, so a search would accept every error; the cases
        // that expect none need an exact comparison.
        if (c.openError.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.openError), std::string::npos) << error;
        }
        const std::vector<std::string> lines = world.Finish();
        // Holds for all cases: a refused call must not send anything to the function named in its
        // confirm variable.
        EXPECT_TRUE(LinesStartingWith(lines, "recv dm-").empty())
            << ::testing::PrintToString(lines);
    }
}

TEST(PasswordScramble, RoundTripsAndXorsDigests) {
    // The texts cover the edges of the scramble, which works in blocks of 16 bytes: nothing at
    // all, part of one block, 33 characters that reach into a third block, and bytes 0 and 0xff,
    // for which the length has to be given because a zero would end the literal.
    for (const std::string text :
         {std::string(""), std::string("pw"), std::string("0123456789abcdef0123456789ABCDEF+"),
          std::string("\0\xff x", 4)}) {
        StrBuf scrambled;
        ScramblePassword(View(text), View("key"), View("salt"), &scrambled);
        // Each byte becomes two hex digits, so the 33 characters give 66.
        EXPECT_EQ(scrambled.Len(), static_cast<int32_t>(text.size() * 2));
        StrBuf back;
        ASSERT_TRUE(UnscramblePassword(scrambled, View("key"), View("salt"), &back));
        EXPECT_EQ(q7vc::testing::Text(back), text);
        if (!text.empty()) {
            // A wrong salt is not detected: the call succeeds and yields other bytes, so a caller
            // cannot take true as proof of the right key. The empty text is left out because it
            // comes back empty under any salt.
            ASSERT_TRUE(UnscramblePassword(scrambled, View("key"), View("pepper"), &back));
            EXPECT_NE(q7vc::testing::Text(back), text);
        }
    }
    StrBuf out;
    // Malformed input is what makes the call fail: three digits do not form whole bytes, and "ZZ"
    // has an even length but no hex digits.
    EXPECT_FALSE(UnscramblePassword(View("ABC"), View("k"), View("s"), &out));
    EXPECT_FALSE(UnscramblePassword(View("ZZ"), View("k"), View("s"), &out));
    // XOR with all ones inverts each digit, 0 to F and 1 to E. The second operand is in lower case
    // and the result in upper case, so both cases are read and one is written.
    ASSERT_TRUE(XorHex32(View("0123456789ABCDEF0123456789ABCDEF"),
                         View("ffffffffffffffffffffffffffffffff"), &out));
    EXPECT_EQ(q7vc::testing::Text(out), "FEDCBA9876543210FEDCBA9876543210");
    // An operand of 2 digits instead of 32 is refused rather than padded.
    EXPECT_FALSE(XorHex32(View("12"), View("ffffffffffffffffffffffffffffffff"), &out));
}

// The local "trust" command: nothing goes to the server.
struct TrustCase {
    const char* name;
    // Each entry becomes one unnamed argument, so an option and its value are two entries, as in
    // "-i", "AB:CD".
    std::vector<const char*> options;
    std::vector<std::string> events;
    int errors;
};

// Covers the two outcomes possible without SSL: options that go together get the remark that no
// trust is needed, and options that exclude each other get the usage text and count as an error.
// The options are checked first, since the second outcome also occurs on a plain connection.
TEST(TrustCommand, OptionsAndPlainConnections) {
    const std::string usage =
        "error q7 [ -p port ] trust [ -y -n -d -l -f -r -i <fingerprint> ]\n"
        "\tOnly one of -y -n -d -l -i is allowed.\n"
        "\tUse q7 trust -h for detailed help.\n\n";
    // -f and -r may accompany one of the exclusive options, so "-f -r -y" is accepted, while "-y
    // -n" and "-l -i" each name two of the exclusive group.
    const std::vector<TrustCase> cases = {
        {"plain TCP needs no trust", {}, {"info 0 Only SSL connections require trust"}, 0},
        {"force and replacement combine",
         {"-f", "-r", "-y"},
         {"info 0 Only SSL connections require trust"},
         0},
        {"two exclusive options", {"-y", "-n"}, {usage}, 1},
        {"list and install", {"-l", "-i", "AB:CD"}, {usage}, 1},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTunables tunables("net.maxwait=60");
        // The script accepts any command, so a "trust" wrongly sent to the server would appear in
        // the transcript instead of failing in some other way.
        StandinConnection world("on *\nrelease\n");
        ASSERT_TRUE(world.Started()) << world.Output();
        ASSERT_EQ(world.Open(), "");
        Client& client = world.GetClient();
        for (const char* option : c.options) {
            // Arguments are set after the connection is open and before the run that uses them.
            client.SetVar("", option);
        }
        RecordingUser user;
        world.Run("trust", &user);
        EXPECT_EQ(user.events, c.events);
        EXPECT_EQ(client.ErrorCount(), c.errors);
        const std::vector<std::string> lines = world.Finish();
        // The counterpart of that script: no line for a received user command may be present.
        EXPECT_TRUE(LinesStartingWith(lines, "recv user-").empty())
            << ::testing::PrintToString(lines);
    }
}

// Runs two commands on one connection, so the arguments are set anew before each run, and the
// error count has to be read between the runs to tell them apart.
TEST(TrustCommand, HelpAndUnknownFlags) {
    ScopedTunables tunables("net.maxwait=60");
    StandinConnection world("on *\nrelease\n");
    ASSERT_TRUE(world.Started()) << world.Output();
    ASSERT_EQ(world.Open(), "");
    Client& client = world.GetClient();
    RecordingUser help;
    client.SetVar("", "-h");
    world.Run("trust", &help);
    ASSERT_EQ(help.events.size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this tests the beginning
    // of the help text and leaves the rest of it free to change.
    EXPECT_EQ(help.events[0].rfind("info 0 \n\ttrust -- Establish trust of an SSL connection", 0),
              0u)
        << help.events[0];
    EXPECT_EQ(client.ErrorCount(), 0);
    // A second user keeps the events of the two runs apart, so each can be checked for exactly one
    // event.
    RecordingUser unknown;
    client.SetVar("", "-x");
    world.Run("trust", &unknown);
    ASSERT_EQ(unknown.events.size(), 1u);
    // An unknown flag leads to the same usage text as a forbidden combination; one characteristic
    // line of it is enough here, as the full text is compared in the test above.
    EXPECT_NE(unknown.events[0].find("Only one of -y -n -d -l -i is allowed."), std::string::npos)
        << unknown.events[0];
    EXPECT_EQ(client.ErrorCount(), 1);
}

}  // namespace
