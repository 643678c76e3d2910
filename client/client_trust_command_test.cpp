// The local "trust" command over TLS against the real stand-in server: what
// it shows and asks for a first, a known and a changed key, what the trust
// file holds afterwards, and that none of it reaches the server. The
// server's key fingerprint is computed by the openssl program from its
// certificate, apart from the library.

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/testing/standin_connection.h"
#include "net/testing/tcp_test_support.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/server_key_folder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::LinesStartingWith;
using q7vc::testing::RecordingUser;
using q7vc::testing::ScopedTunables;
using q7vc::testing::StandinConnection;
using q7vc::testsupport::KeyFingerprint;
using q7vc::testsupport::MakeServerKeyFolder;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

// A key the server does not have, in the trust file's form.
const char kOtherKey[] = "0F:1E:2D:3C:4B:5A:69:78:87:96:A5:B4:C3:D2:E1:F0:01:23:45:67";

// Replaces every "%name%" of text by its value.
std::string Expand(std::string text,
                   const std::vector<std::pair<std::string, std::string>>& names) {
    // Pairs are applied in list order, so a mark brought in by an earlier value would still be
    // replaced by a later pair, but not the other way round.
    for (const auto& name : names) {
        const std::string mark = "%" + name.first + "%";
        // The search resumes behind the inserted value, so a value that holds its own mark cannot
        // loop forever. With the name "port" and the value "ssl:1666", "'%port%' (" becomes
        // "'ssl:1666' (" and the next search starts at the closing quote.
        for (size_t at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + name.second.size())) {
            text.replace(at, mark.size(), name.second);
        }
    }
    return text;
}

// The functions the server received, by name, in its transcript.
std::vector<std::string> Received(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : LinesStartingWith(lines, "recv ")) {
        // The name starts at index 5, just behind "recv ", and runs to the next blank: "recv
        // protocol x" gives "protocol". Without a further blank, find returns npos and the huge
        // count makes substr take the rest of the line.
        names.push_back(line.substr(5, line.find(' ', 5) - 5));
    }
    return names;
}

// What a connection alone sends: its opening and its close.
const std::vector<std::string> kOnlyTheConnection = {"protocol", "release2"};

// Both tests share one key pair, while each case starts a server of its own on it. The fingerprint
// is fixed for the suite, but the port is known only once a world exists, which is why the
// expected texts carry marks that are filled in per case.
class TrustCommandTest : public ::testing::Test {
protected:
    // The server's key folder, made once, and the fingerprint of its key:
    // the SHA-1 of the DER public key as upper-case hex pairs joined by ":".
    static void SetUpTestSuite() {
        // Held by pointer so that the folder goes in TearDownTestSuite and not at some point
        // during static destruction.
        keys_ = new TempDir();
        keys_->writeFile("openssl.cnf", "# the library's own defaults\n");
        std::string error;
        ASSERT_TRUE(MakeServerKeyFolder(keys_->filePath("ssl"), &error)) << error;
        fingerprint_ = KeyFingerprint(keys_->filePath("ssl/certificate.txt"));
        // A SHA-1 has 20 bytes: 40 hex digits and 19 colons make 59 characters. Another length
        // means the fingerprint was not read properly, and every expected text would be wrong.
        ASSERT_EQ(fingerprint_.size(), 59u) << fingerprint_;
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        // An ASSERT in SetUpTestSuite leaves only that function. If the key folder could not be
        // made, the fingerprint is still empty and the test stops here.
        ASSERT_FALSE(fingerprint_.empty());
        // Set before a test calls World(), and held as a member so that it lasts for the whole
        // test. The file it names has nothing but a comment in it, so the machine's own OpenSSL
        // configuration plays no part.
        config_ =
            std::make_unique<ScopedEnv>("OPENSSL_CONF", keys_->filePath("openssl.cnf").c_str());
    }

    // A world whose server listens with TLS and the key above.
    std::unique_ptr<StandinConnection> World() {
        // No extra variables are passed, so the trust file is the default one in the world's
        // folder. The folder test builds its world by hand because it has to set Q7TRUST.
        return std::make_unique<StandinConnection>(
            "on *\nrelease\n", std::vector<std::pair<std::string, const char*>>{}, true,
            keys_->filePath("ssl"));
    }

    // The names of the expected texts for a world.
    static std::vector<std::pair<std::string, std::string>> Names(StandinConnection& world) {
        // "peer" is the address without the "ssl:" prefix, the form that trust file lines begin
        // with; "port" is the setting with the prefix, as the messages quote it.
        return {{"peer", world.Port()},
                {"port", "ssl:" + world.Port()},
                {"key", fingerprint_},
                {"other", kOtherKey}};
    }

    static TempDir* keys_;
    static std::string fingerprint_;
    // A member with an initializer is built before SetUp runs, so the setting is in place before
    // any world is started.
    ScopedTunables tunables_{"net.maxwait=60"};
    std::unique_ptr<ScopedEnv> config_;
};

TempDir* TrustCommandTest::keys_ = nullptr;
std::string TrustCommandTest::fingerprint_;

// What the command shows.
const char kUnknown[] =
    "text The fingerprint of the server of your Q7PORT setting\n"
    "'%port%' (%peer%) is not known.\n"
    "That fingerprint is %key%\n";
// The fingerprint shown here is the one the server sent, not the one on file. Each event text
// starts with the kind of call the user object received: "text", "prompt" or "error".
const char kChanged[] =
    "text ******* WARNING Q7PORT IDENTIFICATION HAS CHANGED! *******\n"
    "It is possible that someone is intercepting your connection\n"
    "to the Kestova Q7PORT '%peer%'\n"
    "If this is not a scheduled key change, then you should contact\n"
    "your Kestova administrator.\n"
    "The fingerprint for the mismatched key sent to your client is\n"
    "%key%\n";
const char kNoForce[] = "text Can't trust mismatched Q7PORT key without the '-f' force option.\n";
const char kAsk[] = "prompt Are you sure you want to establish trust (yes/no)? ";
const char kAdded[] = "text Added trust for Q7PORT '%port%' (%peer%)\n";
const char kRemoved[] = "text Removed trust for Q7PORT '%port%' (%peer%)\n";
const char kKnown[] = "text Trust already established.\n";

// Trust file lines.
const char kTrusted[] = "%peer%=**++**:%key%\n";
// A line is the peer, "=", a six-character field, ":" and the fingerprint. "**++**" marks the key
// in force, "++++++" the replacement stored with -r; one peer can have a line of each kind.
const char kTrustedOther[] = "%peer%=**++**:%other%\n";
const char kReplacement[] = "%peer%=++++++:%key%\n";
const char kReplacementOther[] = "%peer%=++++++:%other%\n";
// A line for a different server, put into some files to show that adding, replacing or deleting a
// key leaves other entries and their order alone.
const char kElsewhere[] = "otherhost:1666=**++**:%other%\n";

// One "trust" command: its words, the answers to its prompts, what it shows.
struct TrustStep {
    std::vector<std::string> options;
    std::vector<std::string> answers;
    std::vector<std::string> events;
};

// The steps of a case run on one connection, so a later step sees the trust file as the earlier
// ones left it.
struct TrustCase {
    const char* name;
    std::string before;  // the trust file; "" for none
    std::vector<TrustStep> steps;
    int errors;         // counted over all steps
    std::string after;  // "" for no file
};

TEST_F(TrustCommandTest, ShowsAsksAndKeepsTheTrustFile) {
    const std::string trusted = kTrusted;
    // In "changed key authorised as the replacement" the file trusts the other key but holds the
    // server's key as replacement. The command reports it as known, and afterwards one line is
    // left, with the server's key in force. In "changed key without -f" neither -y nor a waiting
    // "yes" helps: each step fails before any prompt, which gives the 2 errors and an unchanged
    // file.
    const std::vector<TrustCase> cases = {
        {"first key accepted at the prompt",
         "",
         {{{}, {"yes"}, {kUnknown, kAsk, kAdded}}},
         0,
         trusted},
        {"first key, a short yes", "", {{{}, {"y"}, {kUnknown, kAsk, kAdded}}}, 0, trusted},
        {"first key refused at the prompt", "", {{{}, {"no"}, {kUnknown, kAsk}}}, 1, ""},
        {"first key, no answer",
         "",
         {{{}, {}, {kUnknown, kAsk, "error EOF reading terminal.\n"}}},
         1,
         ""},
        {"first key with -y", "", {{{"-y"}, {}, {kUnknown, kAdded}}}, 0, trusted},
        {"first key with -n", "", {{{"-n"}, {}, {kUnknown}}}, 1, ""},
        {"first key as the replacement",
         "",
         {{{"-r", "-y"}, {}, {kUnknown, kAdded}}},
         0,
         kReplacement},
        {"known key", trusted, {{{}, {}, {kKnown}}, {{"-y"}, {}, {kKnown}}}, 0, trusted},
        {"changed key without -f",
         std::string(kElsewhere) + kTrustedOther,
         {{{"-y"}, {}, {kChanged, kNoForce}}, {{}, {"yes"}, {kChanged, kNoForce}}},
         2,
         std::string(kElsewhere) + kTrustedOther},
        {"changed key forced",
         std::string(kElsewhere) + kTrustedOther,
         {{{"-f"}, {"yes"}, {kChanged, kAsk, kAdded}}, {{}, {}, {kKnown}}},
         0,
         std::string(kElsewhere) + kTrusted},
        {"changed key forced with -y",
         kTrustedOther,
         {{{"-f", "-y"}, {}, {kChanged, kAdded}}},
         0,
         trusted},
        {"changed key forced, refused",
         kTrustedOther,
         {{{"-f"}, {"no"}, {kChanged, kAsk}}, {{"-f", "-n"}, {}, {kChanged}}},
         2,
         kTrustedOther},
        {"changed key authorised as the replacement",
         std::string(kTrustedOther) + kReplacement,
         {{{}, {}, {kKnown}}},
         0,
         trusted},
        {"list",
         std::string(kElsewhere) + kTrusted + kReplacementOther,
         {{{"-l"}, {}, {"text otherhost:1666 %other%\n%peer% %key%\n"}},
          {{"-l", "-r"}, {}, {"text %peer% %other%\n"}}},
         0,
         std::string(kElsewhere) + kTrusted + kReplacementOther},
        {"delete",
         std::string(kTrusted) + kElsewhere + kReplacementOther,
         {{{"-d"}, {}, {kRemoved}}, {{}, {"no"}, {kUnknown, kAsk}}},
         1,
         std::string(kElsewhere) + kReplacementOther},
        {"delete the replacement",
         std::string(kTrusted) + kReplacementOther,
         {{{"-d", "-r"}, {}, {kRemoved}}},
         0,
         trusted},
        {"install the right key",
         "",
         {{{"-i", "%key%"}, {}, {kAdded}}, {{}, {}, {kKnown}}},
         0,
         trusted},
        {"install a wrong key",
         "",
         {{{"-i", "%other%"}, {}, {kAdded}}, {{"-y"}, {}, {kChanged, kNoForce}}},
         1,
         kTrustedOther},
        {"install a replacement ahead of a key change",
         trusted,
         {{{"-r", "-i", "%other%"}, {}, {kAdded}}, {{}, {}, {kKnown}}},
         0,
         std::string(kTrusted) + kReplacementOther},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case gives it an error count of zero and a folder without a trust
        // file.
        std::unique_ptr<StandinConnection> world = World();
        ASSERT_TRUE(world->Started()) << world->Output();
        const auto names = Names(*world);
        const std::string trustFile = world->Dir() + "/trust.txt";
        if (!c.before.empty()) {
            // Written before Open so that the client finds it from the start. The temporary stream
            // closes at the end of this statement, so the content is on disk by then.
            std::ofstream(trustFile, std::ios::binary) << Expand(c.before, names);
        }
        ASSERT_EQ(world->Open(), "");
        Client& client = world->GetClient();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const TrustStep& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            for (const std::string& option : step.options) {
                // An empty name adds a positional value for the next command, so the order of the
                // options counts: "-i" must come directly before its fingerprint. They are set
                // again for each step, and a step without options checks the plain command.
                client.SetVar("", Expand(option, names).c_str());
            }
            RecordingUser user;
            // An empty list leaves the prompt without an answer, which is the end-of-input case.
            user.answers.assign(step.answers.begin(), step.answers.end());
            world->Run("trust", &user);
            std::vector<std::string> expected;
            for (const std::string& event : step.events) {
                expected.push_back(Expand(event, names));
            }
            // The whole list is compared, so an extra prompt, a missing warning or a changed order
            // fails too.
            EXPECT_EQ(user.events, expected);
        }
        EXPECT_EQ(client.ErrorCount(), c.errors);
        if (c.after.empty()) {
            // A refused first key must not even leave an empty file behind.
            EXPECT_FALSE(PathExists(trustFile)) << ReadFile(trustFile);
        } else {
            // Compared by lines: the file is written with CR LF ends.
            std::string content = ReadFile(trustFile);
            content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
            EXPECT_EQ(content, Expand(c.after, names));
        }
        const std::vector<std::string> lines = world->Finish();
        // A command passed on to the server would appear as a further name between the opening and
        // the close.
        EXPECT_EQ(Received(lines), kOnlyTheConnection) << ::testing::PrintToString(lines);
    }
}

// A trust file that is a folder: every change is refused, none reported
// done.
TEST_F(TrustCommandTest, AFolderAsTheTrustFileTakesNoChange) {
    // Each list reaches a write in its own way: accepting the key, forcing it, installing a given
    // one, and deleting the key in force or the replacement.
    const std::vector<std::vector<std::string>> commands = {
        {"-y"}, {"-f", "-y"}, {"-i", "%key%"}, {"-d"}, {"-r", "-d"}};
    for (const std::vector<std::string>& options : commands) {
        SCOPED_TRACE(::testing::PrintToString(options));
        // Declared before the world, so the folder outlives the client that has its path as the
        // trust file.
        TempDir folder;
        std::unique_ptr<StandinConnection> world = std::make_unique<StandinConnection>(
            "on *\nrelease\n",
            std::vector<std::pair<std::string, const char*>>{{"Q7TRUST", folder.path().c_str()}},
            true, keys_->filePath("ssl"));
        ASSERT_TRUE(world->Started()) << world->Output();
        ASSERT_EQ(world->Open(), "");
        Client& client = world->GetClient();
        for (const std::string& option : options) {
            client.SetVar("", Expand(option, Names(*world)).c_str());
        }
        RecordingUser user;
        world->Run("trust", &user);
        // The error is the only event. Even "-y", which shows the fingerprint of an unknown key
        // when the file can be written, shows none here, and no "Added" or "Removed" line follows.
        EXPECT_EQ(user.events, std::vector<std::string>{"error open for write: " + folder.path() +
                                                        ": Is a directory\n"});
        EXPECT_EQ(client.ErrorCount(), 1);
        // No temporary or partly written file may be left inside the folder either.
        EXPECT_TRUE(q7vc::testsupport::DirEntries(folder.path()).empty());
        const std::vector<std::string> lines = world->Finish();
        EXPECT_EQ(Received(lines), kOnlyTheConnection) << ::testing::PrintToString(lines);
    }
}

}  // namespace
