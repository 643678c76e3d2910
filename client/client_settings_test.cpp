// The resolvers, each over a table of its sources: a value already in the
// slot, the settings store's sources (environment, registry keys, the
// Q7CONFIG and Q7ENVIRO files) and the derived default; and that no setting
// is read twice while the store keeps its cache.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charset/charset_api.h"
#include "client/client_settings.h"
#include "client/testing/settings_world.h"
#include "support/strings/str_views.h"

namespace {

using q7vc::testing::SettingsWorld;
using q7vc::testing::Text;
using Slot = ClientSettings::Slot;
using Resolver = const StrBuf& (ClientSettings::*)();

// One table row. RunTable builds a fresh SettingsWorld from it, so a row lists all that its
// resolver may find and rows cannot affect each other.
struct Case {
    std::vector<std::string> sources;  // see settings_world.h; "slot:V" presets the slot
    std::string expected;              // "$WORK" and "$ROOT" expand
};

// Resolves once per case; the result is also what the slot holds
// afterwards, and a second call gives the same.
void RunTable(Resolver resolve, Slot slot, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::vector<std::string> sources;
        std::string preset;
        for (const std::string& s : c.sources) {
            // rfind with position 0 can match only at the start, so this is a prefix test;
            // substr(5) then drops "slot:", and "slot:mine:1" presets "mine:1", colon included.
            if (s.rfind("slot:", 0) == 0) {
                preset = s.substr(5);
            } else {
                sources.push_back(s);
            }
        }
        // The world gets only the real sources. A preset is not a source of the store and goes
        // into the slot by Set below.
        SettingsWorld world(sources);
        ClientSettings& settings = world.Settings();
        // An empty preset is the mark for no preset, so a row cannot use "slot:" to test a slot
        // set to the empty string.
        if (!preset.empty()) {
            settings.Set(slot, preset.c_str());
        }
        std::string label;
        for (const std::string& s : c.sources) {
            label += "[" + s + "]";
        }
        // All rows fail on the same three lines, so the trace names the row by its sources, for
        // example "[env:TEMP=/t][env:TMP=/u]".
        SCOPED_TRACE(label);
        // "$WORK" and "$ROOT" are expanded by this row's own world, so the expected text has to be
        // built after the world exists.
        const std::string expected = world.Expand(c.expected);
        // The order of the three checks matters: the first call resolves, Get shows that the
        // result was stored, and the last call shows that a filled slot gives the same value
        // again.
        EXPECT_EQ(Text((settings.*resolve)()), expected);
        EXPECT_EQ(Text(settings.Get(slot)), expected);
        EXPECT_EQ(Text((settings.*resolve)()), expected);
    }
}

TEST(ClientSettingsResolve, Port) {
    // Read together, the rows pin the precedence pair by pair: config before env, env before
    // enviro, enviro before the user's registry key, that before the machine's, and
    // "localhost:1666" last. A new source needs a row against each neighbour. The row with an
    // empty config value gives the default and not "env:1": the search ends at the first source
    // that has the name, even when its value is empty.
    RunTable(&ClientSettings::ResolvePort, Slot::Port,
             {
                 {{"slot:mine:1", "env:Q7PORT=env:1"}, "mine:1"},
                 {{"env:Q7PORT=ssl:env:1", "user:Q7PORT=user:1"}, "ssl:env:1"},
                 {{"user:Q7PORT=user:1", "machine:Q7PORT=machine:1"}, "user:1"},
                 {{"machine:Q7PORT=machine:1"}, "machine:1"},
                 {{"config:Q7PORT=config:1", "env:Q7PORT=env:1"}, "config:1"},
                 {{"enviro:Q7PORT=enviro:1", "user:Q7PORT=user:1"}, "enviro:1"},
                 {{"env:Q7PORT=env:1", "enviro:Q7PORT=enviro:1"}, "env:1"},
                 // An empty value counts as unset, even where it hides another.
                 {{"config:Q7PORT=", "env:Q7PORT=env:1"}, "localhost:1666"},
                 {{}, "localhost:1666"},
             });
}

TEST(ClientSettingsResolve, User) {
    // Each space becomes one underscore, with no trimming or merging: "Bob  Smith " has two inner
    // spaces and one at the end and gives "Bob__Smith_". This holds for a preset slot and for the
    // account name too, and the slot itself is rewritten, since RunTable compares it with the same
    // text. Without Q7USER the order is USERNAME, the account, then "nouser".
    RunTable(&ClientSettings::ResolveUser, Slot::User,
             {
                 {{"slot:ann", "env:Q7USER=bob"}, "ann"},
                 {{"slot:Ann Lee"}, "Ann_Lee"},
                 {{"env:Q7USER=bob", "env:USERNAME=carl", "account:dave"}, "bob"},
                 {{"env:Q7USER=Bob  Smith "}, "Bob__Smith_"},
                 {{"user:Q7USER=reg", "account:dave"}, "reg"},
                 {{"config:Q7USER=cfg", "env:Q7USER=bob"}, "cfg"},
                 {{"env:USERNAME=carl", "account:dave"}, "carl"},
                 {{"account:dave"}, "dave"},
                 {{"account:Ann Lee"}, "Ann_Lee"},
                 {{}, "nouser"},
             });
}

TEST(ClientSettingsResolve, Host) {
    // After Q7HOST come the system's host name, the computer name and the address, then "nohost".
    // The name keeps its domain here ("build7.example"); only the client name derived from it is
    // shortened.
    RunTable(&ClientSettings::ResolveHost, Slot::Host,
             {
                 {{"slot:mine", "env:Q7HOST=env"}, "mine"},
                 {{"env:Q7HOST=env", "host:sys"}, "env"},
                 {{"user:Q7HOST=reg", "host:sys"}, "reg"},
                 {{"host:build7.example", "computer:node", "address:10.0.0.5"}, "build7.example"},
                 {{"computer:node", "address:10.0.0.5"}, "node"},
                 {{"address:client.lan"}, "client.lan"},
                 {{}, "nohost"},
             });
}

TEST(ClientSettingsResolve, Client) {
    RunTable(&ClientSettings::ResolveClient, Slot::Client,
             {
                 {{"slot:ws", "env:Q7CLIENT=env"}, "ws"},
                 {{"env:Q7CLIENT=ws.with.dots", "host:h.example"}, "ws.with.dots"},
                 {{"machine:Q7CLIENT=mws", "host:h"}, "mws"},
                 {{"host:build7.example.com"}, "build7"},
                 {{"env:Q7HOST=h1.lan", "host:sys.lan"}, "h1"},
                 {{"address:10.0.0.5"}, "10"},
                 {{}, "nohost"},
             });
}

// Q7CLIENT only; the host-derived default is the other resolver's.
TEST(ClientSettingsResolve, ClientSetting) {
    // The last row has a host but expects an empty result and an empty slot: this resolver must
    // not store a derived name, or callers could no longer tell a configured client from a default
    // one.
    RunTable(&ClientSettings::ResolveClientSetting, Slot::Client,
             {
                 {{"slot:ws", "env:Q7CLIENT=env"}, "ws"},
                 {{"env:Q7CLIENT=env", "host:h.example"}, "env"},
                 {{"host:h.example"}, ""},
             });
}

// Once the default was derived (as sending a command's variables does), the
// setting reads it too.
TEST(ClientSettingsResolve, ClientSettingAfterTheDefaultWasDerived) {
    // Both resolvers work on Slot::Client, so the result depends on the order of calls: empty at
    // first, then "build7" once ResolveClient has filled the slot. The table above cannot show
    // this, as it runs one resolver per world.
    SettingsWorld world({"host:build7.example"});
    ClientSettings& settings = world.Settings();
    EXPECT_EQ(Text(settings.ResolveClientSetting()), "");
    EXPECT_EQ(Text(settings.ResolveClient()), "build7");
    EXPECT_EQ(Text(settings.ResolveClientSetting()), "build7");
}

TEST(ClientSettingsResolve, ClientPath) {
    // The init root counts only from protocol level 39: the row with level 38 ignores it.
    // Q7CLIENTPATH wins over it even at level 39, and level 39 without an init root still gives an
    // empty path.
    RunTable(&ClientSettings::ResolveClientPath, Slot::ClientPath,
             {
                 {{"slot:/mine", "env:Q7CLIENTPATH=/env"}, "/mine"},
                 {{"env:Q7CLIENTPATH=/env", "env:Q7INITROOT=/root", "protocol:39"}, "/env"},
                 {{"env:Q7INITROOT=/root", "protocol:38"}, ""},
                 {{"protocol:39"}, ""},
             });
    // From level 39 the init root, which the client-path slot does not keep.
    SettingsWorld world({"env:Q7INITROOT=/root", "protocol:39"});
    // This case stands outside the table because RunTable expects the slot to equal the result.
    // Here the result is "/root" while the client-path slot stays empty and the value is held in
    // the init-root slot.
    EXPECT_EQ(Text(world.Settings().ResolveClientPath()), "/root");
    EXPECT_EQ(Text(world.Settings().Get(Slot::ClientPath)), "");
    EXPECT_EQ(Text(world.Settings().Get(Slot::InitRoot)), "/root");
}

TEST(ClientSettingsResolve, TempDir) {
    // TEMP is asked before TMP, and a value from the registry counts like one from the
    // environment. "/tmp" is used only when neither name is found.
    RunTable(&ClientSettings::ResolveTempDir, Slot::TempDir,
             {
                 {{"slot:/mine", "env:TEMP=/t"}, "/mine"},
                 {{"env:TEMP=/t", "env:TMP=/u"}, "/t"},
                 {{"env:TMP=/u"}, "/u"},
                 {{"user:TMP=/reg"}, "/reg"},
                 {{}, "/tmp"},
             });
}

TEST(ClientSettingsResolve, Cwd) {
    // PWD is believed only when it names the real working directory, so the last three rows all
    // give "$WORK". A preset slot is not checked that way: "/mine" comes back as it is.
    RunTable(&ClientSettings::ResolveCwd, Slot::Cwd,
             {
                 {{"slot:/mine", "env:PWD=$WORK"}, "/mine"},
                 {{"env:PWD=$WORK"}, "$WORK"},
                 {{"env:PWD=$ROOT"}, "$WORK"},  // stale: not the working directory
                 {{}, "$WORK"},
             });
}

TEST(ClientSettingsResolve, Os) {
    // Q7OS in the environment has no effect; only a value already in the slot replaces the fixed
    // "NT".
    RunTable(&ClientSettings::ResolveOs, Slot::Os,
             {
                 {{"slot:UNIX"}, "UNIX"},
                 {{"env:Q7OS=X"}, "NT"},
                 {{}, "NT"},
             });
}

TEST(ClientSettingsResolve, Language) {
    // There is no derived default: with no source the result is empty and the slot stays empty, so
    // a later call goes to the store again. The caching test below relies on this setting for that
    // reason.
    RunTable(&ClientSettings::ResolveLanguage, Slot::Language,
             {
                 {{"slot:de", "env:Q7LANGUAGE=fr"}, "de"},
                 {{"env:Q7LANGUAGE=fr"}, "fr"},
                 {{"enviro:Q7LANGUAGE=it"}, "it"},
                 {{}, ""},
             });
}

TEST(ClientSettingsResolve, InitRoot) {
    // Like the language, this has no derived default and stays empty when no source names it.
    RunTable(&ClientSettings::ResolveInitRoot, Slot::InitRoot,
             {
                 {{"slot:/mine", "env:Q7INITROOT=/env"}, "/mine"},
                 {{"config:Q7INITROOT=/cfg"}, "/cfg"},
                 {{}, ""},
             });
}

TEST(ClientSettingsResolve, TicketAndTrustFiles) {
    // The two files follow the same rules and differ only in resolver, slot, variable and base
    // name, so one table is built for each from these four values.
    struct File {
        Resolver resolve;
        Slot slot;
        const char* variable;
        const char* base;
    } files[] = {
        {&ClientSettings::ResolveTicketFile, Slot::TicketFile, "Q7TICKETS", "q7tickets"},
        {&ClientSettings::ResolveTrustFile, Slot::TrustFile, "Q7TRUST", "q7trust"},
    };
    for (const File& f : files) {
        const std::string variable = f.variable;
        const std::string base = f.base;
        // The default is the home directory, a backslash and the base name with ".txt".
        // USERPROFILE is preferred to the "home:" source, and its trailing slash is dropped first:
        // "/p/" gives "/p\q7tickets.txt".
        RunTable(f.resolve, f.slot,
                 {
                     {{"slot:/mine", "env:" + variable + "=/env"}, "/mine"},
                     {{"env:" + variable + "=/env", "home:/h"}, "/env"},
                     {{"user:" + variable + "=/reg", "home:/h"}, "/reg"},
                     {{"home:/h"}, "/h\\" + base + ".txt"},
                     {{"env:USERPROFILE=/p/", "home:/h"}, "/p\\" + base + ".txt"},
                     {{}, ""},  // no home directory
                 });
    }
}

TEST(ClientSettingsResolve, UnsetByDefault) {
    // These settings default to the word "unset", which is stored in the slot like a configured
    // value. Code that tests for an empty string would therefore take an unset one as set.
    struct Setting {
        Resolver resolve;
        Slot slot;
        const char* variable;
    } settings[] = {
        {&ClientSettings::ResolveLoginSso, Slot::LoginSso, "Q7LOGINSSO"},
        {&ClientSettings::ResolveZeroSync, Slot::ZeroSync, "Q7ZEROSYNC"},
        {&ClientSettings::ResolveIgnoreFile, Slot::IgnoreFile, "Q7IGNORE"},
    };
    for (const Setting& s : settings) {
        const std::string variable = s.variable;
        RunTable(s.resolve, s.slot,
                 {
                     {{"slot:mine", "env:" + variable + "=env"}, "mine"},
                     {{"env:" + variable + "=env"}, "env"},
                     {{"machine:" + variable + "=m"}, "m"},
                     {{}, "unset"},
                 });
    }
}

TEST(ClientSettingsResolve, Charset) {
    // Charset has its own loop in place of RunTable because each case also checks a second slot,
    // CharsetVariable, which holds the name of the variable kept per port.
    struct CharsetCase {
        std::vector<std::string> sources;
        std::string preset, expected, variable;
    } cases[] = {
        {{"env:Q7CHARSET=utf8"}, "winansi", "winansi", ""},
        {{"env:Q7CHARSET=utf8", "env:Q7_localhost:1666_CHARSET=none"}, "", "utf8", ""},
        {{"env:Q7PORT=ssl:build:1666", "env:Q7_ssl:build:1666_CHARSET=auto"},
         "",
         "auto",
         "Q7_ssl:build:1666_CHARSET"},
        {{"env:Q7PORT=tcp:a=b:1666", "user:Q7_tcp:a@b:1666_CHARSET=none"},
         "",
         "none",
         "Q7_tcp:a@b:1666_CHARSET"},
        {{"env:Q7PORT=x:1", "enviro:Q7_x:1_CHARSET=utf8"}, "", "utf8", "Q7_x:1_CHARSET"},
        {{}, "", "", "Q7_localhost:1666_CHARSET"},
    };
    // The name is "Q7_", the resolved port and "_CHARSET". An equals sign in the port becomes "@",
    // so "tcp:a=b:1666" gives "Q7_tcp:a@b:1666_CHARSET"; left in, it would end the variable's name
    // early. A preset or Q7CHARSET wins and leaves the name empty. In the last case nothing is
    // found, yet the name is still recorded.
    for (const CharsetCase& c : cases) {
        SettingsWorld world(c.sources);
        ClientSettings& settings = world.Settings();
        // Set also runs with an empty preset here, and the slot must then count as unset: the
        // other cases still resolve from their sources.
        settings.Set(Slot::Charset, c.preset.c_str());
        SCOPED_TRACE(c.expected + " " + c.variable);
        EXPECT_EQ(Text(settings.ResolveCharset()), c.expected);
        EXPECT_EQ(Text(settings.Get(Slot::Charset)), c.expected);
        EXPECT_EQ(Text(settings.Get(Slot::CharsetVariable)), c.variable);
    }
}

// Setting a password forgets the ticket it replaced.
TEST(ClientSettingsSlots, SettingThePasswordForgetsTheTicketKey) {
    // There are two ways to set a password, SetPassword and Set on the slot, and both must clear
    // the key. It is filled again in between, since the first way has already emptied it and the
    // second check would otherwise prove nothing.
    SettingsWorld world;
    ClientSettings& settings = world.Settings();
    settings.Set(Slot::TicketKeyUsed, "srv:1666");
    settings.SetPassword(StrLiteral("secret"));
    EXPECT_EQ(Text(settings.Get(Slot::Password)), "secret");
    EXPECT_EQ(Text(settings.Get(Slot::TicketKeyUsed)), "");
    settings.Set(Slot::TicketKeyUsed, "srv:1666");
    settings.Set(Slot::Password, "other");
    EXPECT_EQ(Text(settings.Get(Slot::TicketKeyUsed)), "");
}

// ResolveClientSetting runs before ResolveClient, so in the first round it meets an empty client
// slot and really asks the store. With the order reversed, the derived name would already be
// there. A new resolver has to be added here to be covered by the test below; ResolvePassword is
// not in the list.
void ResolveEverything(ClientSettings& s) {
    s.ResolveCharset();
    s.ResolveClientSetting();
    s.ResolveClientPath();
    s.ResolveTempDir();
    s.ResolveCwd();
    s.ResolveHost();
    s.ResolveOs();
    s.ResolvePort();
    s.ResolveUser();
    s.ResolveLanguage();
    s.ResolveTicketFile();
    s.ResolveTrustFile();
    s.ResolveLoginSso();
    s.ResolveZeroSync();
    s.ResolveIgnoreFile();
    s.ResolveInitRoot();
    s.ResolveClient();
}

// Between two drops of the store's cache no name is read twice from any
// source, however often the resolvers run (those with an empty default ask
// the store each time). Setting a character set drops the cache: the
// names are read again, once.
TEST(ClientSettingsResolve, NoSettingIsReadTwiceWhileCached) {
    // The sources are chosen so that some slots fill (port, user, host) while others, such as the
    // language, stay empty and keep asking the store.
    SettingsWorld world({"env:Q7PORT=srv:1666", "user:Q7USER=ann", "home:/h", "host:h.lan"});
    ClientSettings& settings = world.Settings();
    for (int round = 0; round < 3; ++round) {
        ResolveEverything(settings);
    }
    EXPECT_EQ(world.platform.MostReads(), 1);
    // Nothing sets Q7LANGUAGE, so the search runs through to the machine's key. One read at both
    // ends after three rounds shows that a miss is remembered as well as a hit.
    EXPECT_EQ(world.platform.reads["env:Q7LANGUAGE"], 1);
    EXPECT_EQ(world.platform.reads["machine:Q7LANGUAGE"], 1);

    // The counts start again from zero, so the numbers below belong only to the rounds after the
    // cache was dropped.
    world.platform.reads.clear();
    settings.ApplyCharsets(CharSetApi::CsUtf8);
    for (int round = 0; round < 3; ++round) {
        ResolveEverything(settings);
    }
    EXPECT_EQ(world.platform.MostReads(), 1);
    EXPECT_EQ(world.platform.reads["env:Q7LANGUAGE"], 1);
    EXPECT_EQ(world.platform.reads["env:PWD"], 1);  // the working directory, again
    // Slots that hold a value do not ask again.
    EXPECT_EQ(world.platform.reads.count("env:Q7PORT"), 0u);
}

}  // namespace
