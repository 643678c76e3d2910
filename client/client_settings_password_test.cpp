// The password over its sources: a password at hand, tickets in a real
// ticket file (under the server's alternative key, then under the port;
// keyed by the user's UTF-8 name, lower-cased for a server without case),
// and Q7PASSWD, which a server of security level 2 or more refuses to
// take from the registry.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charset/charset_api.h"
#include "client/client_settings.h"
#include "client/testing/settings_world.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"

namespace {

using q7vc::testing::SettingsWorld;
using q7vc::testing::Text;
using Slot = ClientSettings::Slot;

// Besides the world's sources:
//   ticket:LINE       a line of the ticket file ($ROOT/q7tickets.txt, CR LF)
//   password:P  alt:K  used:K  second:P   slots preset
//   security:N  nocase  latin1 (an ISO 8859-1 output set)  exact (CaseMode 0)
struct Case {
    std::vector<std::string> sources;
    std::string userArgument;
    bool force;
    std::string password, used, second;
};

// The ticket file of the world's home directory, written as it is.
void WriteTickets(const SettingsWorld& world, const std::string& text) {
    FILE* f = std::fopen((world.Root() + "/q7tickets.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

class ExactCase {
public:
    ExactCase() : saved_(CaseMode) { CaseMode = 0; }
    ~ExactCase() { CaseMode = saved_; }

private:
    int saved_;
};

void ResolveCase(const Case& c) {
    std::vector<std::string> sources = {"home:$ROOT", "env:Q7PORT=srv:1666", "env:Q7USER=ann"};
    std::string tickets;
    std::vector<std::pair<Slot, std::string>> presets;
    int security = 0;
    bool noCase = false, latin1 = false, exact = false;
    std::string label;
    for (const std::string& s : c.sources) {
        label += "[" + s + "]";
        const size_t colon = s.find(':');
        const std::string kind = s.substr(0, colon);
        const std::string text = colon == std::string::npos ? "" : s.substr(colon + 1);
        if (kind == "ticket") {
            tickets += text + "\r\n";
        } else if (kind == "password") {
            presets.emplace_back(Slot::Password, text);
        } else if (kind == "alt") {
            presets.emplace_back(Slot::AltTicketKey, text);
        } else if (kind == "used") {
            presets.emplace_back(Slot::TicketKeyUsed, text);
        } else if (kind == "second") {
            presets.emplace_back(Slot::SecondPassword, text);
        } else if (kind == "security") {
            security = std::stoi(text);
        } else if (s == "nocase") {
            noCase = true;
        } else if (s == "latin1") {
            latin1 = true;
        } else if (s == "exact") {
            exact = true;
        } else {
            sources.push_back(s);
        }
    }
    SCOPED_TRACE(label + " user=" + c.userArgument + (c.force ? " force" : ""));
    std::optional<ExactCase> exactCase;
    if (exact) {
        exactCase.emplace();
    }
    SettingsWorld world(sources);
    if (!tickets.empty()) {
        WriteTickets(world, tickets);
    }
    ClientSettings& settings = world.Settings();
    for (const auto& preset : presets) {
        settings.Set(preset.first, preset.second.c_str());
    }
    settings.SetSecurityLevel(security);
    settings.SetNoCase(noCase);
    if (latin1) {
        settings.ApplyCharsets(CharSetApi::CsIso8859_1);
    }
    EXPECT_EQ(Text(settings.ResolvePassword(StrLiteral(c.userArgument.c_str()), c.force)),
              c.password);
    EXPECT_EQ(Text(settings.Get(Slot::Password)), c.password);
    EXPECT_EQ(Text(settings.Get(Slot::TicketKeyUsed)), c.used);
    EXPECT_EQ(Text(settings.Get(Slot::SecondPassword)), c.second);
}

TEST(ClientSettingsPassword, Tickets) {
    const Case cases[] = {
        {{"ticket:srv:1666=ann:T1"}, "", false, "T1", "srv:1666", ""},
        {{"ticket:other:1666=ann:X", "ticket:srv:1666=bob:B"}, "", false, "", "", ""},
        {{"ticket:srv:1666=bob:B1", "ticket:srv:1666=ann:T1"}, "bob", false, "B1", "srv:1666", ""},
        // The server's own address first.
        {{"alt:10.0.0.1:1666", "ticket:srv:1666=ann:T1", "ticket:10.0.0.1:1666=ann:A1"},
         "",
         false,
         "A1",
         "10.0.0.1:1666",
         ""},
        {{"alt:10.0.0.1:1666", "ticket:srv:1666=ann:T1"}, "", false, "T1", "srv:1666", ""},
        // A password at hand stays while it belongs to the same key...
        {{"password:pw", "ticket:srv:1666=ann:T1"}, "", false, "pw", "", ""},
        {{"password:pw", "used:srv:1666", "alt:srv:1666", "ticket:srv:1666=ann:T1"},
         "",
         false,
         "pw",
         "srv:1666",
         ""},
        // ...else the alternative key's ticket replaces it; the port's only
        // fills an empty slot.
        {{"password:pw", "alt:10.0.0.1:1666", "ticket:10.0.0.1:1666=ann:A1"},
         "",
         false,
         "A1",
         "10.0.0.1:1666",
         ""},
        {{"password:pw", "used:old", "ticket:srv:1666=ann:T1"}, "", false, "pw", "old", ""},
        {{"password:pw", "ticket:srv:1666=ann:T1"}, "", true, "pw", "", ""},
        // The ticket's user is the UTF-8 name, lower-cased for a server
        // without case.
        {{"env:Q7USER=J\xF6rg", "latin1", "ticket:srv:1666=J\xC3\xB6rg:U1"},
         "",
         false,
         "U1",
         "srv:1666",
         ""},
        {{"env:Q7USER=Ann", "exact", "ticket:srv:1666=ann:T1"}, "", false, "", "", ""},
        {{"env:Q7USER=Ann", "exact", "nocase", "ticket:srv:1666=ann:T1"},
         "",
         false,
         "T1",
         "srv:1666",
         ""},
        {{"exact", "nocase", "ticket:srv:1666=ann:T1"}, "ANN", false, "T1", "srv:1666", ""},
    };
    for (const Case& c : cases) {
        ResolveCase(c);
    }
}

TEST(ClientSettingsPassword, Q7Passwd) {
    const Case cases[] = {
        {{"env:Q7PASSWD=envpw"}, "", false, "envpw", "", ""},
        {{"env:Q7PASSWD=envpw", "security:2"}, "", false, "envpw", "", ""},
        {{"config:Q7PASSWD=cfgpw", "security:3"}, "", false, "cfgpw", "", ""},
        {{"enviro:Q7PASSWD=filepw", "security:2"}, "", false, "filepw", "", ""},
        {{"user:Q7PASSWD=regpw", "security:1"}, "", false, "regpw", "", ""},
        {{"user:Q7PASSWD=regpw", "security:2"}, "", false, "", "", ""},
        {{"machine:Q7PASSWD=regpw", "security:2"}, "", false, "", "", ""},
        // With a ticket in the password slot it becomes the second password.
        {{"env:Q7PASSWD=envpw", "ticket:srv:1666=ann:T1"}, "", false, "T1", "srv:1666", "envpw"},
        {{"env:Q7PASSWD=envpw", "password:pw", "second:two"}, "", true, "pw", "", "two"},
    };
    for (const Case& c : cases) {
        ResolveCase(c);
    }
}

// A new alternative key looks again; after the password was set anew the
// cached one is returned.
TEST(ClientSettingsPassword, LooksAgainWhenTheKeyChanges) {
    SettingsWorld world({"home:$ROOT", "env:Q7PORT=srv:1666", "env:Q7USER=ann"});
    WriteTickets(world, "srv:1666=ann:T1\r\n10.0.0.1:1666=ann:A1\r\n");
    ClientSettings& settings = world.Settings();
    EXPECT_EQ(Text(settings.ResolvePassword()), "T1");
    settings.Set(Slot::AltTicketKey, "10.0.0.1:1666");
    EXPECT_EQ(Text(settings.ResolvePassword()), "A1");
    EXPECT_EQ(Text(settings.Get(Slot::TicketKeyUsed)), "10.0.0.1:1666");
    settings.SetPassword(StrLiteral("typed"));
    settings.Set(Slot::AltTicketKey, "");
    EXPECT_EQ(Text(settings.ResolvePassword()), "typed");
}

}  // namespace
