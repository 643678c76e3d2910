// The client's server-key decision over a transport double and small trust
// files: trusted, promoted, first contact, a changed key, the address as
// the lookup key, and encrypted connections without a key refused.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "net/check_server_key.h"
#include "net/testing/fake_ssl_transport.h"
#include "net/ticket_file.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_net.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::View;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;

const std::string kKeyA = "11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:0A:1B:2C:3D:4E";
// The same byte pairs as kKeyA in reverse order, so both have 59 characters and only a comparison
// of the contents tells them apart.
const std::string kKeyB = "4E:3D:2C:1B:0A:FF:EE:DD:CC:BB:AA:99:88:77:66:55:44:33:22:11";
// Differs from kKeyA in letter case alone, to show that the comparison does not fold case.
const std::string kKeyALower = "11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:0a:1b:2c:3d:4e";

enum class Outcome { Accepted, FirstContact, Changed, NoKey };

// One row of the decision table: the trust file before the check, what the transport reports, and
// the expected decision and entries afterwards.
struct KeyCase {
    const char* name;
    std::string trustFile;  // "<absent>": no file
    std::string encryption;
    std::string fingerprint;
    std::string peer;
    Outcome outcome;
    // Entries for the peer afterwards ("<none>": no entry).
    std::string trustedAfter;
    std::string replacementAfter;
};

std::string Line(const std::string& port, const std::string& user, const std::string& key) {
    return port + "=" + user + ":" + key + "\n";
}

// Gives each test its own temporary directory and a trust file path inside it; no file exists
// there until a test writes one.
class CheckServerKeyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    std::string Lookup(const std::string& port, const std::string& user) {
        TicketFile file(View(path));
        const char* value = file.Lookup(View(port), View(user));
        return value ? value : "<none>";
    }

    // Must be declared before path, whose initialiser calls dir.filePath; members are initialised
    // in declaration order.
    TempDir dir;
    std::string path = dir.filePath("trust.txt");
};

TEST_F(CheckServerKeyTest, DecisionTable) {
    const std::string v4 = "127.0.0.1:1666";
    const std::string v6 = "[::1]:1666";
    // The rows vary one condition at a time. When both entries hold kKeyB and the server shows
    // kKeyA, the result is Changed and both entries stay. An entry for port 1667 does not count
    // for port 1666, so that row is a first contact and not a changed key. The rows with an empty
    // encryption name are accepted whatever the file holds.
    const KeyCase cases[] = {
        {"no trust file", "<absent>", "encrypted", kKeyA, v4, Outcome::FirstContact, "<none>",
         "<none>"},
        {"trusted", Line(v4, "**++**", kKeyA), "encrypted", kKeyA, v4, Outcome::Accepted, kKeyA,
         "<none>"},
        {"trusted in lower case", Line(v4, "**++**", kKeyALower), "encrypted", kKeyA, v4,
         Outcome::Changed, kKeyALower, "<none>"},
        {"other key trusted", Line(v4, "**++**", kKeyB), "encrypted", kKeyA, v4, Outcome::Changed,
         kKeyB, "<none>"},
        {"replacement over an old key", Line(v4, "**++**", kKeyB) + Line(v4, "++++++", kKeyA),
         "encrypted", kKeyA, v4, Outcome::Accepted, kKeyA, "<none>"},
        {"replacement alone", Line(v4, "++++++", kKeyA), "encrypted", kKeyA, v4, Outcome::Accepted,
         kKeyA, "<none>"},
        {"replacement for another key", Line(v4, "**++**", kKeyB) + Line(v4, "++++++", kKeyB),
         "encrypted", kKeyA, v4, Outcome::Changed, kKeyB, kKeyB},
        {"trusted for another port", Line("127.0.0.1:1667", "**++**", kKeyA), "encrypted", kKeyA,
         v4, Outcome::FirstContact, "<none>", "<none>"},
        {"IPv6 peer", Line(v6, "**++**", kKeyA), "encrypted", kKeyA, v6, Outcome::Accepted, kKeyA,
         "<none>"},
        {"IPv6 peer, IPv4 entry", Line(v4, "**++**", kKeyA), "encrypted", kKeyA, v6,
         Outcome::FirstContact, "<none>", "<none>"},
        {"encrypted without a key", Line(v4, "**++**", ""), "encrypted", "", v4, Outcome::NoKey, "",
         "<none>"},
        {"encrypted without a key, no file", "<absent>", "encrypted", "", v4, Outcome::NoKey,
         "<none>", "<none>"},
        {"plain transport", "<absent>", "", "", v4, Outcome::Accepted, "<none>", "<none>"},
        {"plain transport with a key", Line(v4, "**++**", kKeyB), "", kKeyA, v4, Outcome::Accepted,
         kKeyB, "<none>"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so the file of the row before is removed; otherwise an
        // "<absent>" row would find old entries.
        std::remove(path.c_str());
        if (c.trustFile != "<absent>") {
            ASSERT_TRUE(dir.writeFile("trust.txt", c.trustFile));
        }
        FakeSslTransport transport;
        transport.encryption = c.encryption;
        transport.fingerprint = c.fingerprint;
        transport.peerAddress = c.peer;
        ErrorInfo e;
        CheckServerKey(&transport, View(path), "", &e);

        // Each refusal is matched by its own message, so a row that is refused for the wrong
        // reason fails as well.
        switch (c.outcome) {
            case Outcome::Accepted:
                EXPECT_FALSE(e.Failed()) << Formatted(e);
                break;
            case Outcome::FirstContact:
                EXPECT_TRUE(e.Matches(MsgNet::ServerNotTrusted)) << Formatted(e);
                break;
            case Outcome::Changed:
                EXPECT_TRUE(e.Matches(MsgNet::FingerprintChanged)) << Formatted(e);
                break;
            case Outcome::NoKey:
                EXPECT_TRUE(e.Matches(MsgNet::SslCredentialsMissing)) << Formatted(e);
                break;
        }
        // Only these two messages carry arguments. The address must appear in single quotes and
        // the fingerprint at the start of a line.
        if (c.outcome == Outcome::FirstContact || c.outcome == Outcome::Changed) {
            const std::string text = Formatted(e);
            EXPECT_NE(text.find("'" + c.peer + "'"), std::string::npos) << text;
            EXPECT_NE(text.find("\n" + c.fingerprint), std::string::npos) << text;
        }
        EXPECT_EQ(Lookup(c.peer, "**++**"), c.trustedAfter);
        EXPECT_EQ(Lookup(c.peer, "++++++"), c.replacementAfter);
        // A refused first contact must leave no file behind, since the check itself does not
        // record unknown keys.
        if (c.trustFile == "<absent>") {
            EXPECT_FALSE(PathExists(path)) << "the check wrote a trust file";
        }
    }
}

// The two texts in full: the caller adds the command hint, nothing else.
TEST_F(CheckServerKeyTest, MessagesNameTheAddressAndTheKey) {
    FakeSslTransport transport;
    transport.fingerprint = kKeyA;
    ErrorInfo first;
    CheckServerKey(&transport, View(path), "", &first);
    EXPECT_EQ(Formatted(first),
              "The authenticity of '127.0.0.1:1666' can't be established,\n"
              "this may be your first attempt to connect to this Q7PORT.\n"
              "The fingerprint for the key sent to your client is\n" +
                  kKeyA);

    // The same server now has kKeyB on file, which turns the first-contact message into the
    // changed-key one.
    ASSERT_TRUE(dir.writeFile("trust.txt", Line("127.0.0.1:1666", "**++**", kKeyB)));
    ErrorInfo changed;
    CheckServerKey(&transport, View(path), "", &changed);
    // CheckServerKey has already added the address and the fingerprint, so this third argument
    // fills the command hint in the last line of the text.
    changed.AddArg("q7 trust");
    EXPECT_EQ(Formatted(changed),
              "******* WARNING Q7PORT IDENTIFICATION HAS CHANGED! *******\n"
              "It is possible that someone is intercepting your connection\n"
              "to the Kestova Q7PORT '127.0.0.1:1666'\n"
              "If this is not a scheduled key change, then you should contact\n"
              "your Kestova administrator.\n"
              "The fingerprint for the mismatched key sent to your client is\n" +
                  kKeyA + "\nTo allow connection use the 'q7 trust' command.");
}

// A promotion rewrites only the peer's entries; other servers keep theirs.
TEST_F(CheckServerKeyTest, PromotionKeepsOtherEntries) {
    // The other server has both kinds of entry too, placed around the peer's, so an update that
    // matched by user alone or by position would damage them.
    ASSERT_TRUE(dir.writeFile("trust.txt", Line("10.0.0.9:1666", "**++**", kKeyB) +
                                               Line("127.0.0.1:1666", "**++**", kKeyB) +
                                               Line("127.0.0.1:1666", "++++++", kKeyA) +
                                               Line("10.0.0.9:1666", "++++++", kKeyA)));
    FakeSslTransport transport;
    transport.fingerprint = kKeyA;
    ErrorInfo e;
    CheckServerKey(&transport, View(path), "", &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    // The new trusted key takes the place of the old line, the peer's replacement line is gone,
    // and the remaining order is kept. The input lines ended in "\n", while the rewritten file
    // ends each line in "\r\n".
    EXPECT_EQ(ReadFile(path), "10.0.0.9:1666=**++**:" + kKeyB + "\r\n" + "127.0.0.1:1666=**++**:" +
                                  kKeyA + "\r\n" + "10.0.0.9:1666=++++++:" + kKeyA + "\r\n");
}

// A null transport returns before the trust file or e is touched, so e stays empty.
TEST_F(CheckServerKeyTest, NoTransportIsNothingToCheck) {
    ErrorInfo e;
    CheckServerKey(nullptr, View(path), "", &e);
    EXPECT_TRUE(e.IsEmpty());
}

}  // namespace
