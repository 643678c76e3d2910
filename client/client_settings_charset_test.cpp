// Settling the character set: a configured name applied or refused; the
// server's answer applied and remembered per server, found again by a
// second store in the registry stand-in or the Q7ENVIRO file; the
// translation set-up with its defaults, its dictionaries over the
// connection's and its dialog converters; and the configuration files'
// values kept across a change of the store's character set.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charset/charset_api.h"
#include "charset/code_page_provider.h"
#include "client/client_settings.h"
#include "client/testing/settings_world.h"
#include "files/file_hooks.h"
#include "settings/settings_store.h"
#include "support/dicts/str_buf_dict.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::ScopedEnv;
using q7vc::testing::SettingsWorld;
using q7vc::testing::Text;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using Slot = ClientSettings::Slot;

// "auto" is the ANSI code page 1252 ("winansi"), or one without an entry.
class FixedCodePages : public CodePageProvider {
public:
    explicit FixedCodePages(int ansi) : ansi_(ansi), previous_(InstallCodePageProvider(this)) {}
    ~FixedCodePages() override { InstallCodePageProvider(previous_); }
    int ConsoleInputCodePage() override { return 0; }
    int AnsiCodePage() override { return ansi_; }

private:
    int ansi_;
    CodePageProvider* previous_;
};

struct Applied {
    bool active;
    int output, content, fileNames, dialog;
};

void ExpectApplied(ClientSettings& settings, const Applied& want) {
    const TranslationSetup& t = settings.Translation();
    EXPECT_EQ(t.Active(), want.active);
    EXPECT_EQ(t.Output(), want.output);
    EXPECT_EQ(t.Content(), want.content);
    EXPECT_EQ(t.FileNames(), want.fileNames);
    EXPECT_EQ(t.Dialog(), want.dialog);
    EXPECT_EQ(settings.Store().GetCharset(), want.output);
    EXPECT_EQ(FileNameCharset, want.fileNames);
}

TEST(ClientSettingsCharset, SettleConfiguredCharset) {
    FixedCodePages pages(1252);
    struct Case {
        std::vector<std::string> sources;
        std::string error;  // formatted; empty: none
        bool unsettled;
        Applied applied;
    } cases[] = {
        {{}, "", true, {false, 0, 0, 0, 0}},  // the server is asked
        {{"env:Q7CHARSET=utf8"}, "", false, {true, 1, 1, 1, 1}},
        {{"user:Q7_localhost:1666_CHARSET=iso8859-1"}, "", false, {true, 2, 2, 2, 2}},
        {{"env:Q7CHARSET=auto"}, "", false, {true, 6, 6, 6, 6}},
        {{"env:Q7CHARSET=none"}, "", false, {false, 0, 0, 0, 0}},
        {{"env:Q7CHARSET=UTF8"}, "Unknown Q7CHARSET UTF8.", false, {false, 0, 0, 0, 0}},
        {{"config:Q7CHARSET=klingon"}, "Unknown Q7CHARSET klingon.", false, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SettingsWorld world(c.sources);
        ClientSettings& settings = world.Settings();
        SCOPED_TRACE(c.sources.empty() ? "nothing" : c.sources[0]);
        ErrorInfo e;
        settings.SettleCharset(&e);
        EXPECT_EQ(Formatted(e), c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(e.GetSeverity(), SeverityFatal);
            EXPECT_EQ(e.Matches(MsgClient::UnknownCharset), 1);
        }
        EXPECT_EQ(settings.CharsetUnsettled(), c.unsettled);
        ExpectApplied(settings, c.applied);
    }
}

// The server's answer goes into the charset slot and is applied; a name
// "auto" that the system's code page cannot give is refused as a
// configured one would be.
TEST(ClientSettingsCharset, SettleDiscoveredCharset) {
    struct Case {
        int ansiCodePage;
        bool unicode;
        std::string name, error;
        Applied applied;
    } cases[] = {
        {1252, true, "auto", "", {true, 6, 6, 6, 6}},
        {65001, true, "auto", "", {true, 1, 1, 1, 1}},
        {1252, false, "none", "", {false, 0, 0, 0, 0}},
        {866, true, "auto", "Unknown Q7CHARSET auto.", {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        FixedCodePages pages(c.ansiCodePage);
        SettingsWorld world;
        ClientSettings& settings = world.Settings();
        SCOPED_TRACE(c.ansiCodePage);
        ErrorInfo e;
        e.SetMessage(MsgClient::UnknownCharset).AddArg("left over from the discovery");
        settings.SettleDiscoveredCharset(c.unicode, &e);
        EXPECT_EQ(Formatted(e), c.error);
        EXPECT_EQ(Text(settings.Get(Slot::Charset)), c.name);
        EXPECT_FALSE(settings.CharsetUnsettled());
        ExpectApplied(settings, c.applied);
    }
}

// The answer is remembered under the per-server variable where the store
// writes (the Q7ENVIRO file when there is one, else the registry), and a
// second store finds it: the next connection applies it without asking
// the server. Q7CHARSET decides alone and leaves nothing to remember.
TEST(ClientSettingsCharset, DiscoveredCharsetIsRememberedPerServer) {
    FixedCodePages pages(1252);
    struct Case {
        std::vector<std::string> sources;
        bool unicode;
        std::string enviroFile;     // its text afterwards; "<none>": no file
        std::string registryValue;  // the per-server variable in the user key
        std::string nextCharset;    // what a second store's settings resolve
    } cases[] = {
        {{"env:Q7PORT=srv:1666"}, true, "<none>", "auto", "auto"},
        {{"env:Q7PORT=srv:1666", "env:Q7ENVIRO=$ROOT/enviro.txt"},
         false,
         "Q7_srv:1666_CHARSET=none\n",
         "<none>",
         "none"},
        {{"env:Q7PORT=tcp:a=b:1666", "enviro:Q7USER=ann"},
         true,
         "Q7USER=ann\nQ7_tcp:a@b:1666_CHARSET=auto\n",
         "<none>",
         "auto"},
        {{"env:Q7CHARSET=utf8"}, true, "<none>", "<none>", "utf8"},
    };
    for (const Case& c : cases) {
        SettingsWorld world(c.sources);
        SCOPED_TRACE(c.sources[0]);
        ErrorInfo e;
        world.Settings().ResolveCharset();
        world.Settings().SettleDiscoveredCharset(c.unicode, &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        const std::string variable = Text(world.Settings().Get(Slot::CharsetVariable));
        const std::string file = world.EnviroFile();
        EXPECT_EQ(PathExists(file) ? ReadFile(file) : "<none>", c.enviroFile);
        EXPECT_EQ(variable.empty() ? "<none>" : world.platform.User(variable), c.registryValue);

        world.Reopen();
        ClientSettings& next = world.Settings();
        next.SettleCharset(&e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(Text(next.Get(Slot::Charset)), c.nextCharset);
        EXPECT_FALSE(next.CharsetUnsettled());
    }
}

// The same through the real registry stand-in on a scratch folder.
TEST(ClientSettingsCharset, RememberedInTheRegistryStandIn) {
    FixedCodePages pages(1252);
    SettingsWorld world({"env:Q7PORT=ssl:build:1666"});
    ScopedEnv root("KESTOVA_REGISTRY_ROOT", (world.Root() + "/registry").c_str());
    world.platform.realRegistry = true;
    ErrorInfo e;
    world.Settings().ResolveCharset();
    world.Settings().SettleDiscoveredCharset(true, &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(
        ReadFile(world.Root() + "/registry/HKEY_CURRENT_USER/software/kestova/environment/values"),
        "Q7_ssl:build:1666_CHARSET=auto\n");

    world.Reopen();
    ClientSettings& next = world.Settings();
    next.SettleCharset(&e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(Text(next.Get(Slot::Charset)), "auto");
    EXPECT_EQ(next.Translation().Output(), CharSetApi::CsWinAnsi);
}

// A line break in the port would make the per-server variable's name plant
// further settings in the file it is stored in; the store refuses such a
// name, so nothing is stored, and the answer still applies.
TEST(ClientSettingsCharset, NameWithLineBreakIsNeverStored) {
    FixedCodePages pages(1252);
    for (const char* where : {"registry", "enviro"}) {
        SCOPED_TRACE(where);
        std::vector<std::string> sources = {"env:Q7PORT=srv:1666\nQ7PASSWD=planted"};
        if (std::string(where) == "enviro") {
            sources.push_back("enviro:Q7USER=ann");
        }
        SettingsWorld world(sources);
        ScopedEnv root("KESTOVA_REGISTRY_ROOT", (world.Root() + "/registry").c_str());
        world.platform.realRegistry = true;
        ErrorInfo e;
        world.Settings().ResolveCharset();
        world.Settings().SettleDiscoveredCharset(true, &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(world.Settings().Translation().Output(), CharSetApi::CsWinAnsi);
        EXPECT_FALSE(PathExists(world.Root() + "/registry"));
        if (std::string(where) == "enviro") {
            EXPECT_EQ(ReadFile(world.EnviroFile()), "Q7USER=ann\n");
        }
        world.Reopen();
        EXPECT_EQ(world.Settings().Store().GetValue("Q7PASSWD"), nullptr);
    }
}

TEST(ClientSettingsCharset, ApplyDefaultsAndWhatTranslates) {
    const int kIso = CharSetApi::CsIso8859_1;
    const int kUtf8 = CharSetApi::CsUtf8;
    const int kAnsi = CharSetApi::CsWinAnsi;
    const int kDefault = ClientSettings::kDefaultCharset;
    struct Case {
        int output, content, fileNames, dialog;
        Applied applied;
        bool outputDict, ownFileNameDict, dialogCvt;
    } cases[] = {
        {kIso, kDefault, kDefault, kDefault, {true, kIso, kIso, kIso, kIso}, true, false, true},
        {kIso, kUtf8, kDefault, kDefault, {true, kIso, kUtf8, kUtf8, kIso}, true, true, true},
        {kIso, kDefault, kAnsi, 0, {true, kIso, kIso, kAnsi, 0}, true, true, false},
        {0, kDefault, kDefault, kAnsi, {true, 0, 0, 0, kAnsi}, false, false, true},
        {0, 0, kAnsi, kDefault, {true, 0, 0, kAnsi, 0}, false, true, false},
        {0, kDefault, kDefault, kDefault, {false, 0, 0, 0, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        SettingsWorld world;
        StrBufDict connection;
        ClientSettings& settings = world.Settings();
        settings.SetConnectionDict(&connection);
        SCOPED_TRACE(std::to_string(c.output) + "," + std::to_string(c.content) + "," +
                     std::to_string(c.fileNames) + "," + std::to_string(c.dialog));
        // Applied twice: the second replaces the first completely.
        for (int round = 0; round < 2; ++round) {
            settings.ApplyCharsets(c.output, c.content, c.fileNames, c.dialog);
            ExpectApplied(settings, c.applied);
            EXPECT_FALSE(settings.CharsetUnsettled());
            const TranslationSetup& t = settings.Translation();
            EXPECT_EQ(t.OutputDict() != nullptr, c.outputDict);
            EXPECT_EQ(settings.TranslatedDict() == &connection, !c.outputDict);
            if (c.ownFileNameDict) {
                EXPECT_NE(settings.FileNameDict(), &connection);
                EXPECT_NE(settings.FileNameDict(), settings.TranslatedDict());
            } else {
                EXPECT_EQ(settings.FileNameDict(), settings.TranslatedDict());
            }
            EXPECT_EQ(t.DialogToLocal() != nullptr, c.dialogCvt);
            EXPECT_EQ(t.DialogFromLocal() != nullptr, c.dialogCvt);
        }
    }
}

// Variables pass through the output set's dictionary in front of the
// connection's; what the set cannot hold is reported in the translation
// error. File names take their own set; dialog texts convert both ways.
// Going back to no character set leaves the connection's own dictionary.
TEST(ClientSettingsCharset, TranslatesOverTheConnectionsDictionary) {
    SettingsWorld world;
    StrBufDict connection;
    ClientSettings& settings = world.Settings();
    settings.SetConnectionDict(&connection);
    settings.ApplyCharsets(CharSetApi::CsIso8859_1, ClientSettings::kDefaultCharset,
                           CharSetApi::CsUtf8, ClientSettings::kDefaultCharset);

    connection.SetVar("client", "caf\xC3\xA9");
    connection.SetVar("desc", "\xE2\x82\xAC");  // the euro sign: not in ISO 8859-1
    const StrPtr* client = settings.TranslatedDict()->GetVar("client");
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(Text(*client), "caf\xE9");
    EXPECT_FALSE(settings.TranslationError().Failed());
    EXPECT_EQ(settings.TranslatedDict()->GetVar("desc"), nullptr);
    EXPECT_TRUE(settings.TranslationError().Failed());

    settings.TranslatedDict()->SetVar("user", "J\xF6rg");
    EXPECT_EQ(Text(*connection.GetVar("user")), "J\xC3\xB6rg");
    settings.FileNameDict()->SetVar("cwd", "/w/caf\xC3\xA9");
    EXPECT_EQ(Text(*connection.GetVar("cwd")), "/w/caf\xC3\xA9");

    CharSetCvt* toLocal = settings.Translation().DialogToLocal();
    CharSetCvt* fromLocal = settings.Translation().DialogFromLocal();
    ASSERT_NE(toLocal, nullptr);
    ASSERT_NE(fromLocal, nullptr);
    int length = 0;
    const char* local = toLocal->ConvertAll("\xC3\xA9t\xC3\xA9", 5, &length);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(std::string(local, static_cast<size_t>(length)), "\xE9t\xE9");
    const char* back = fromLocal->ConvertAll("\xE9t\xE9", 3, &length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back, static_cast<size_t>(length)), "\xC3\xA9t\xC3\xA9");

    settings.ApplyCharsets(0, 0, 0, 0);
    EXPECT_EQ(settings.TranslatedDict(), &connection);
    EXPECT_EQ(settings.FileNameDict(), &connection);
    EXPECT_EQ(settings.Translation().DialogToLocal(), nullptr);
    ExpectApplied(settings, {false, 0, 0, 0, 0});
}

// Without a connection's dictionary there is nothing to stand in front of.
TEST(ClientSettingsCharset, NoDictionaryWithoutAConnection) {
    SettingsWorld world;
    ClientSettings& settings = world.Settings();
    settings.ApplyCharsets(CharSetApi::CsIso8859_1);
    EXPECT_TRUE(settings.Translation().Active());
    EXPECT_EQ(settings.TranslatedDict(), nullptr);
    EXPECT_EQ(settings.FileNameDict(), nullptr);
    EXPECT_NE(settings.Translation().DialogToLocal(), nullptr);
}

// Changing the store's character set drops its cache, values from the
// configuration files included; they are read again from the working
// directory, itself read again. Also when going back to none.
TEST(ClientSettingsCharset, ConfigurationValuesSurviveACharsetChange) {
    SettingsWorld world(
        {"config:Q7CLIENT=cfgws", "config:Q7LANGUAGE=fr", "config:Q7INITROOT=/cfgroot"});
    ClientSettings& settings = world.Settings();
    ASSERT_EQ(Text(settings.ResolveLanguage()), "fr");
    settings.Set(Slot::Cwd, "/elsewhere");

    settings.ApplyCharsets(CharSetApi::CsUtf8);
    EXPECT_EQ(Text(settings.Get(Slot::Cwd)), world.Work());
    EXPECT_EQ(Text(settings.ResolveClient()), "cfgws");
    ASSERT_NE(settings.Store().GetValue("Q7LANGUAGE"), nullptr);
    EXPECT_STREQ(settings.Store().GetValue("Q7LANGUAGE"), "fr");

    settings.ApplyCharsets(0, 0, 0, 0);
    EXPECT_EQ(Text(settings.ResolveInitRoot()), "/cfgroot");
    ASSERT_NE(settings.Store().GetValue("Q7LANGUAGE"), nullptr);
    EXPECT_STREQ(settings.Store().GetValue("Q7LANGUAGE"), "fr");
}

}  // namespace
