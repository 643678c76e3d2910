// The settings store's lookups against a fake platform with call counters
// and real settings files in a scratch folder: the order of precedence,
// configuration files up the folder tree, expansion, the cache, and how
// settings files are read.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include "files/file_hooks.h"
#include "settings/settings_store.h"
#include "settings/testing/fake_settings_platform.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::TempDir;

// A name no folder above the scratch folder will hold.
const char kConfigName[] = "q7vc-settings-test.cfg";

std::string ValueOf(SettingsStore& store, const char* name) {
    const char* value = store.GetValue(name);
    return value ? value : "<null>";
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        savedCaseMode = CaseMode;
        fake.SetEnv("Q7CONFIG", kConfigName);
    }
    void TearDown() override {
        CaseMode = savedCaseMode;
        SettingsStore(&fake).SetService(nullptr, 0);
    }

    // A settings file owned by this user and writable by nobody else, as
    // the store requires.
    std::string WriteFile(const std::string& name, const std::string& content, mode_t mode = 0644) {
        EXPECT_TRUE(dir.writeFile(name, content));
        const std::string path = dir.filePath(name);
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        return path;
    }

    std::string UseEnviroFile(const std::string& content) {
        const std::string path = WriteFile("enviro.txt", content);
        fake.SetEnv("Q7ENVIRO", path);
        return path;
    }

    TempDir dir;
    FakeSettingsPlatform fake;
    int savedCaseMode = 1;
};

// Every combination of the five common sources setting Q7PORT: the
// strongest one present wins, with its source kind.
TEST_F(SettingsStoreTest, PrecedenceOfTheSources) {
    struct Source {
        int bit;
        const char* value;
        int kind;
    };
    const Source kOrder[] = {
        {1, "config", SourceConfigFile},   {2, "env", SourceEnvironment},
        {4, "enviro", SourceEnviroFile},   {8, "user", SourceUserKey},
        {16, "machine", SourceMachineKey},
    };
    for (int mask = 0; mask < 32; ++mask) {
        SCOPED_TRACE("sources " + std::to_string(mask));
        TempDir scratch;
        ASSERT_TRUE(scratch.ok());
        FakeSettingsPlatform platform;
        platform.SetEnv("Q7CONFIG", kConfigName);
        platform.SetEnv("Q7ENVIRO", scratch.filePath("enviro.txt"));
        if (mask & 1) {
            ASSERT_TRUE(scratch.writeFile(kConfigName, "Q7PORT=config\n"));
            chmod(scratch.filePath(kConfigName).c_str(), 0644);
        }
        if (mask & 2) {
            platform.SetEnv("Q7PORT", "env");
        }
        if (mask & 4) {
            ASSERT_TRUE(scratch.writeFile("enviro.txt", "Q7PORT=enviro\n"));
            chmod(scratch.filePath("enviro.txt").c_str(), 0600);
        }
        if (mask & 8) {
            platform.SetUser("Q7PORT", "user");
        }
        if (mask & 16) {
            platform.SetMachine("Q7PORT", "machine");
        }
        SettingsStore store(&platform);
        store.LoadConfig(StrLiteral(scratch.path().c_str()));

        const SettingsEntry* entry = store.Lookup("Q7PORT");
        std::string expected = "";
        int kind = SourceUnset;
        for (const Source& source : kOrder) {
            if (mask & source.bit) {
                expected = source.value;
                kind = source.kind;
                break;
            }
        }
        EXPECT_EQ(expected, entry->value.Chars());
        EXPECT_EQ(kind, entry->source);
        EXPECT_EQ(kind == SourceUserKey || kind == SourceMachineKey, store.FromRegistry("Q7PORT"));
    }
}

TEST_F(SettingsStoreTest, ConfigurationFileWinsOnlyOnceLoaded) {
    fake.SetEnv("Q7PORT", "env:1666");
    fake.SetUser("Q7PORT", "user:1666");
    WriteFile(kConfigName, "Q7PORT=file:1666\n");
    SettingsStore store(&fake);
    EXPECT_EQ("env:1666", ValueOf(store, "Q7PORT"));
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("file:1666", ValueOf(store, "Q7PORT"));
    EXPECT_EQ(dir.path() + "\\" + kConfigName, store.Lookup("Q7PORT")->sourceFile.Chars());
}

// The service's parameters beat the environment (not a configuration
// file), and while a service is named no Q7ENVIRO file is read.
TEST_F(SettingsStoreTest, ServiceParametersKey) {
    fake.Set(RegHive::Machine, "SYSTEM\\CurrentControlSet\\Services\\svc\\Parameters", "Q7PORT",
             "svc:1666");
    fake.SetEnv("Q7PORT", "env:1666");
    UseEnviroFile("Q7USER=fromfile\n");
    SettingsStore store(&fake);
    EXPECT_EQ(1, store.SetService("svc", 1));
    EXPECT_EQ("svc", std::string(SettingsStore::ProcessServiceName().Chars()));
    EXPECT_EQ("svc:1666", ValueOf(store, "Q7PORT"));
    EXPECT_EQ(SourceService, store.Lookup("Q7PORT")->source);
    EXPECT_EQ(1, store.FromRegistry("Q7PORT"));
    EXPECT_EQ("<null>", ValueOf(store, "Q7USER"));

    fake.failOpen = EACCES;
    EXPECT_EQ(0, store.SetService("svc", 1));
}

// Three levels of folders: the nearest file wins per variable, farther ones
// fill in what the nearer ones leave out, and lines naming tunables set
// them.
TEST_F(SettingsStoreTest, ConfigurationFilesUpTheTree) {
    WriteFile(std::string("a/") + kConfigName, "Q7PORT=a\nQ7HOST=a\n");
    WriteFile(std::string("a/b/") + kConfigName,
              "Q7PORT=b\nQ7CLIENT=$configdir\\ws\nnet.bufsize=8k\n");
    WriteFile(std::string("a/b/c/") + kConfigName, "Q7PORT=c\nQ7USER=c\n");
    ASSERT_TRUE(dir.makeDir("a/b/c/d"));
    const int32_t savedBufsize = TunableTable[TunNetBufsize].value;

    SettingsStore store(&fake);
    const std::string top = dir.path() + "/a";
    store.LoadConfig(StrLiteral((top + "/b/c/d").c_str()));

    EXPECT_EQ("c", ValueOf(store, "Q7PORT"));
    EXPECT_EQ("c", ValueOf(store, "Q7USER"));
    EXPECT_EQ(top + "/b\\ws", ValueOf(store, "Q7CLIENT"));
    EXPECT_EQ("a", ValueOf(store, "Q7HOST"));
    EXPECT_EQ(top + "/b\\" + kConfigName, store.Lookup("Q7CLIENT")->sourceFile.Chars());
    EXPECT_EQ(8 * 1024, TunableValue(TunNetBufsize));
    TunableTable[TunNetBufsize].value = savedBufsize;

    ASSERT_EQ(3u, store.ConfigFiles().size());
    EXPECT_EQ(top + "/b/c\\" + kConfigName, store.ConfigFiles()[0].Chars());
    EXPECT_EQ(top + "/b\\" + kConfigName, store.ConfigFiles()[1].Chars());
    EXPECT_EQ(top + "\\" + kConfigName, store.ConfigFiles()[2].Chars());
}

TEST_F(SettingsStoreTest, NothingLoadsWithoutQ7Config) {
    fake.env.clear();
    WriteFile(kConfigName, "Q7PORT=file\n");
    SettingsStore store(&fake);
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("<null>", ValueOf(store, "Q7PORT"));
    EXPECT_TRUE(store.ConfigFiles().empty());
}

TEST_F(SettingsStoreTest, HomeExpansion) {
    fake.SetEnv("USERPROFILE", "C:\\Users\\a\\");
    fake.SetEnv("Q7TICKETS", "$home/x");
    fake.SetEnv("Q7TRUST", "$HOME/x$home");
    fake.SetEnv("HOME", "$home/h");
    UseEnviroFile("Q7SSLDIR=$home\\ssl\n");
    WriteFile(kConfigName, "Q7DIFF=$home/diff\n");
    SettingsStore store(&fake);

    StrBuf home;
    EXPECT_EQ(1, store.HomeDirectory(&home));
    EXPECT_STREQ("C:\\Users\\a", home.Chars());
    EXPECT_EQ("C:\\Users\\a/x", ValueOf(store, "Q7TICKETS"));
    EXPECT_EQ("$HOME/xC:\\Users\\a", ValueOf(store, "Q7TRUST"));
    EXPECT_EQ("$home/h", ValueOf(store, "HOME"));
    EXPECT_EQ("C:\\Users\\a\\", ValueOf(store, "USERPROFILE"));
    EXPECT_EQ("C:\\Users\\a\\ssl", ValueOf(store, "Q7SSLDIR"));
    // Values of configuration files are taken as written but for
    // $configdir.
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("$home/diff", ValueOf(store, "Q7DIFF"));
}

TEST_F(SettingsStoreTest, HomeDirectoryFallsBackToThePlatform) {
    struct Case {
        const char* platformHome;
        const char* expected;
        int result;
    };
    const Case kCases[] = {
        {"/home/u/", "/home/u", 1},
        {"/home/u", "/home/u", 1},
        {"/", "", 0},
        {"", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.platformHome);
        fake.home = c.platformHome;
        SettingsStore store(&fake);
        StrBuf home;
        EXPECT_EQ(c.result, store.HomeDirectory(&home));
        EXPECT_STREQ(c.expected, home.Chars());
    }
}

// A name set nowhere is looked up once; LoadConfig and SetCharset forget
// everything, the Q7ENVIRO file's values coming back with the next lookup.
TEST_F(SettingsStoreTest, CacheAndItsReset) {
    UseEnviroFile("Q7CLIENT=ws\n");
    SettingsStore store(&fake);
    EXPECT_EQ("<null>", ValueOf(store, "Q7NOTSET"));
    const int calls = fake.Calls();
    EXPECT_EQ("<null>", ValueOf(store, "Q7NOTSET"));
    EXPECT_EQ("<null>", ValueOf(store, "q7notset"));
    EXPECT_EQ(calls, fake.Calls());
    EXPECT_EQ(SourceUnset, store.Lookup("Q7NOTSET")->source);

    EXPECT_EQ("ws", ValueOf(store, "Q7CLIENT"));
    const int afterResolve = fake.Calls();
    EXPECT_EQ("ws", ValueOf(store, "Q7CLIENT"));
    EXPECT_EQ(afterResolve, fake.Calls());

    fake.SetUser("Q7NOTSET", "now");
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("now", ValueOf(store, "Q7NOTSET"));
    EXPECT_EQ("ws", ValueOf(store, "Q7CLIENT"));

    fake.SetUser("Q7NOTSET", "again");
    store.SetCharset(1);
    EXPECT_EQ(1, store.GetCharset());
    EXPECT_EQ("again", ValueOf(store, "Q7NOTSET"));
    EXPECT_EQ("ws", ValueOf(store, "Q7CLIENT"));
    EXPECT_EQ(SourceEnviroFile, store.Lookup("Q7CLIENT")->source);
}

// A value from the Q7ENVIRO file gives way to the environment even when the
// environment changes after the file was read, but never to a key.
TEST_F(SettingsStoreTest, EnviroFileValueChecksOnlyStrongerSources) {
    UseEnviroFile("Q7PORT=file\nQ7USER=file\n");
    fake.SetUser("Q7USER", "user");
    SettingsStore store(&fake);
    store.Lookup("Q7ENVIRO");
    fake.SetEnv("Q7PORT", "env");
    EXPECT_EQ("env", ValueOf(store, "Q7PORT"));
    EXPECT_EQ("file", ValueOf(store, "Q7USER"));
    EXPECT_EQ(0, store.FromRegistry("Q7USER"));
}

TEST_F(SettingsStoreTest, NamesCompareUnderCaseMode) {
    fake.SetEnv("Q7PORT", "upper");
    {
        CaseMode = 1;
        SettingsStore store(&fake);
        EXPECT_EQ("upper", ValueOf(store, "q7port"));
        EXPECT_EQ(store.Lookup("Q7PORT"), store.Lookup("q7Port"));
    }
    {
        CaseMode = 0;
        SettingsStore store(&fake);
        EXPECT_EQ("<null>", ValueOf(store, "q7port"));
        EXPECT_NE(store.Lookup("Q7PORT"), store.Lookup("q7port"));
    }
}

TEST_F(SettingsStoreTest, OperatingSystemVersionNames) {
    fake.currentVersion = "5.1";
    fake.csdVersion = "Service Pack 3";
    fake.SetMachine("CurrentVersion", "registry");
    SettingsStore store(&fake);
    EXPECT_EQ("5.1", ValueOf(store, "CurrentVersion"));
    EXPECT_EQ("Service Pack 3", ValueOf(store, "CSDVersion"));
    EXPECT_EQ(SourceMachineKey, store.Lookup("CSDVersion")->source);
    fake.csdVersion.clear();
    SettingsStore other(&fake);
    EXPECT_EQ("<null>", ValueOf(other, "CSDVersion"));
    EXPECT_EQ(SourceMachineKey, other.Lookup("CSDVersion")->source);
}

// How a settings file's lines become settings.
TEST_F(SettingsStoreTest, SettingsFileLines) {
    const std::string longValue(100000, 'v');
    WriteFile(kConfigName,
              "NOEQUALS\n"
              "Q7PORT=1666   \n"
              "Q7USER = bob \n"
              "#Q7HOST=commented\n"
              "Q7CLIENT=a=b\r\n"
              "Q7PORT=second\n"
              "Q7LONG=" +
                  longValue + "\nQ7LAST=end");
    SettingsStore store(&fake);
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("<null>", ValueOf(store, "NOEQUALS"));
    EXPECT_EQ("1666", ValueOf(store, "Q7PORT"));
    EXPECT_EQ(" bob", ValueOf(store, "Q7USER "));
    EXPECT_EQ("<null>", ValueOf(store, "Q7USER"));
    EXPECT_EQ("commented", ValueOf(store, "#Q7HOST"));
    EXPECT_EQ("<null>", ValueOf(store, "Q7HOST"));
    EXPECT_EQ("a=b", ValueOf(store, "Q7CLIENT"));
    EXPECT_EQ(longValue, ValueOf(store, "Q7LONG"));
    EXPECT_EQ("end", ValueOf(store, "Q7LAST"));
}

// A line over the line bound is skipped whole: its tail past the bound
// (which is also a multiple of the read buffer) never becomes a setting. A
// file over the file bound is not read at all.
TEST_F(SettingsStoreTest, BoundsOfSettingsFiles) {
    const std::string hugeLine = "Q7HUGE=" + std::string((1 << 20) - 7, 'x') + "Q7TAIL=planted";
    WriteFile(kConfigName, hugeLine + "\nQ7PORT=before\nQ7USER=after\n");
    SettingsStore store(&fake);
    store.LoadConfig(StrLiteral(dir.path().c_str()));
    EXPECT_EQ("before", ValueOf(store, "Q7PORT"));
    EXPECT_EQ("after", ValueOf(store, "Q7USER"));
    EXPECT_EQ("<null>", ValueOf(store, "Q7HUGE"));
    EXPECT_EQ("<null>", ValueOf(store, "Q7TAIL"));

    // Sparse: the bound is checked before anything is read.
    const std::string big = WriteFile("big/" + std::string(kConfigName), "Q7PORT=big\n");
    ASSERT_EQ(0, truncate(big.c_str(), (off_t{16} << 20) + 1));
    SettingsStore other(&fake);
    other.LoadConfig(StrLiteral((dir.path() + "/big").c_str()));
    EXPECT_EQ("before", ValueOf(other, "Q7PORT"));
    ASSERT_EQ(1u, other.ConfigFiles().size());
}

// Files that another user could have planted are skipped like missing
// ones: writable by group or others, or owned by another user.
TEST_F(SettingsStoreTest, UntrustedFilesAreSkipped) {
    WriteFile(kConfigName, "Q7PORT=top\n");
    WriteFile("w/" + std::string(kConfigName), "Q7PORT=groupwritable\n", 0664);
    WriteFile("o/" + std::string(kConfigName), "Q7PORT=otherwritable\n", 0646);
    for (const char* sub : {"/w", "/o"}) {
        SettingsStore store(&fake);
        store.LoadConfig(StrLiteral((dir.path() + sub).c_str()));
        EXPECT_EQ("top", ValueOf(store, "Q7PORT")) << sub;
    }
    if (geteuid() == 0) {
        const std::string other = WriteFile("u/" + std::string(kConfigName), "Q7PORT=other\n");
        ASSERT_EQ(0, chown(other.c_str(), 12345, 12345));
        SettingsStore store(&fake);
        store.LoadConfig(StrLiteral((dir.path() + "/u").c_str()));
        EXPECT_EQ("top", ValueOf(store, "Q7PORT"));
    }
    // A FIFO under the name must not block the walk.
    ASSERT_TRUE(dir.makeDir("f"));
    ASSERT_EQ(0, mkfifo((dir.path() + "/f/" + kConfigName).c_str(), 0600));
    SettingsStore store(&fake);
    store.LoadConfig(StrLiteral((dir.path() + "/f").c_str()));
    EXPECT_EQ("top", ValueOf(store, "Q7PORT"));
}

TEST_F(SettingsStoreTest, FileLayerReadsSettingsThroughTheStore) {
    fake.SetEnv("TEMP", "/from/store");
    StrBuf out;
    {
        SettingsStore store(&fake);
        store.InstallFileHooks();
        FileTempDirectory(&out);
        EXPECT_STREQ("/from/store", out.Chars());
    }
    // The default is back once the store is gone.
    EXPECT_FALSE(FileSetting("Q7VC_SETTINGS_TEST_UNSET", &out));
    FileTempDirectory(&out);
    EXPECT_STRNE("/from/store", out.Chars());
}

}  // namespace
