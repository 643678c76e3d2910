// The POSIX settings platform on a scratch folder: the registry stand-in's
// layout and round trips, the owner-only user hive, refused key paths,
// names and values, writes that fail part way; the environment with its
// case-insensitive fallback; the OS version and the home directory against
// the system's own tools; and the store over the real platform.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include "files/file_faults.h"
#include "settings/settings_platform_posix.h"
#include "settings/settings_store.h"
#include "support/errors/error_info.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

extern char** environ;

namespace {

using q7vc::testsupport::ScopedEnv;

using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;

using q7vc::testsupport::TempDir;

// On disk this becomes the nested folders software/kestova/environment below the hive, with the
// values in one text file.
const char kKeyPath[] = "software\\kestova\\environment";

std::string Formatted(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return out.Chars();
}

// A folder that cannot be opened counts 0 like an empty one, so a 0 here does not prove that the
// folder exists.
int EntryCount(const std::string& folder) {
    int count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        }
        closedir(d);
    }
    return count;
}

// The first line a shell command prints.
std::string CommandOutput(const char* command) {
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char buffer[4096];
        if (fgets(buffer, sizeof buffer, pipe)) {
            out = buffer;
        }
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

RegKey Key(RegHive hive, const char* path = kKeyPath) {
    RegKey key;
    key.hive = hive;
    key.path.AppendText(path);
    return key;
}

class RegistryPosixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        root.emplace("KESTOVA_REGISTRY_ROOT", dir.path().c_str());
        // Armed faults are shared by the whole process, so they are cleared on both sides of a
        // test; one left by a test that ended early would hit the next.
        FileFaults::Clear();
    }
    void TearDown() override { FileFaults::Clear(); }

    std::string UserValues() const {
        return dir.path() + "/HKEY_CURRENT_USER/software/kestova/environment/values";
    }
    std::string MachineValues() const {
        return dir.path() + "/HKEY_LOCAL_MACHINE/software/kestova/environment/values";
    }

    // RegOpenForWrite makes the folders that RegWrite puts the values file in, so it goes first;
    // when it fails, && stops there and e keeps its error.
    bool Write(RegHive hive, const char* name, const char* value, ErrorInfo* e) {
        return platform.RegOpenForWrite(Key(hive), e) &&
               platform.RegWrite(Key(hive), StrLiteral(name), StrLiteral(value), e);
    }
    std::string Read(RegHive hive, const char* name, const char* path = kKeyPath) {
        StrBuf out;
        return platform.RegRead(Key(hive, path), StrLiteral(name), &out) ? out.Chars() : "<none>";
    }

    TempDir dir;
    // An optional, because the path is known only in SetUp. Declared after dir, it is destroyed
    // first, while the folder still exists.
    std::optional<ScopedEnv> root;
    PosixSettingsPlatform platform;
};

TEST_F(RegistryPosixTest, LayoutAndRoundTrip) {
    ErrorInfo e;
    ASSERT_TRUE(Write(RegHive::User, "Q7PORT", "ssl:host:1666", &e)) << Formatted(e);
    ASSERT_TRUE(Write(RegHive::User, "Q7USER", "a=b ", &e)) << Formatted(e);
    ASSERT_TRUE(Write(RegHive::Machine, "Q7PORT", "machine:1666", &e)) << Formatted(e);
    // A line is split at its first "=", so "Q7USER=a=b " gives back the value "a=b " with its
    // blank.
    EXPECT_EQ("Q7PORT=ssl:host:1666\nQ7USER=a=b \n", ReadFile(UserValues()));
    EXPECT_EQ("Q7PORT=machine:1666\n", ReadFile(MachineValues()));

    // Names without case, key paths without case, values exactly.
    EXPECT_EQ("ssl:host:1666", Read(RegHive::User, "q7port"));
    EXPECT_EQ("a=b ", Read(RegHive::User, "Q7USER"));
    EXPECT_EQ("ssl:host:1666", Read(RegHive::User, "Q7PORT", "Software\\Kestova\\ENVIRONMENT"));
    EXPECT_EQ("machine:1666", Read(RegHive::Machine, "Q7PORT"));
    EXPECT_EQ("<none>", Read(RegHive::Machine, "Q7USER"));

    // Replacing keeps the other lines in place; a write under another case
    // of the name replaces the line too.
    ASSERT_TRUE(Write(RegHive::User, "q7port", "new", &e));
    // The line keeps its place but takes the new spelling of the name.
    EXPECT_EQ("q7port=new\nQ7USER=a=b \n", ReadFile(UserValues()));

    EXPECT_TRUE(platform.RegDelete(Key(RegHive::User), StrLiteral("Q7PORT"), &e));
    EXPECT_EQ("Q7USER=a=b \n", ReadFile(UserValues()));
    EXPECT_TRUE(platform.RegDelete(Key(RegHive::User), StrLiteral("Q7NONE"), &e));
    EXPECT_EQ("Q7USER=a=b \n", ReadFile(UserValues()));
    EXPECT_FALSE(e.Failed()) << Formatted(e);
}

// Lines written by hand: the first of a name wins, lines without "=" are
// ignored, and a delete removes every line of the name so that no older one
// shows through.
TEST_F(RegistryPosixTest, HandWrittenValuesFiles) {
    ErrorInfo e;
    ASSERT_TRUE(platform.RegOpenForWrite(Key(RegHive::User), &e));
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before the first read. The last line lacks its newline and must still be read.
    std::ofstream(UserValues()) << "junk\nQ7PORT=first\nq7port=second\nQ7EMPTY=\nQ7USER=u";
    EXPECT_EQ("first", Read(RegHive::User, "Q7PORT"));
    EXPECT_EQ("u", Read(RegHive::User, "Q7USER"));
    EXPECT_EQ("<none>", Read(RegHive::User, "junk"));
    EXPECT_EQ("<none>", Read(RegHive::User, "Q7EMPTY"));
    EXPECT_TRUE(platform.RegDelete(Key(RegHive::User), StrLiteral("Q7PORT"), &e));
    EXPECT_EQ("<none>", Read(RegHive::User, "Q7PORT"));
    // The rewrite carries the junk line and the empty value over, and ends the last line with a
    // newline.
    EXPECT_EQ("junk\nQ7EMPTY=\nQ7USER=u\n", ReadFile(UserValues()));
}

TEST_F(RegistryPosixTest, ReadingCreatesNothing) {
    EXPECT_EQ("<none>", Read(RegHive::User, "Q7PORT"));
    EXPECT_EQ("<none>", Read(RegHive::Machine, "Q7PORT"));
    ErrorInfo e;
    EXPECT_TRUE(platform.RegDelete(Key(RegHive::User), StrLiteral("Q7PORT"), &e));
    // Not even the hive folders appear, also not for a delete that finds nothing.
    EXPECT_EQ(0, EntryCount(dir.path()));
}

// The user hive is owner-only whatever the umask, and made so again on
// every write; the machine hive is readable by all.
TEST_F(RegistryPosixTest, Permissions) {
    // With a mask of 0 the system takes no bits away, so the modes checked below are those the
    // platform itself asks for.
    const mode_t oldMask = umask(0);
    ErrorInfo e;
    ASSERT_TRUE(Write(RegHive::User, "Q7PASSWD", "secret", &e)) << Formatted(e);
    ASSERT_TRUE(Write(RegHive::Machine, "Q7PORT", "m", &e)) << Formatted(e);
    umask(oldMask);
    const std::string user = dir.path() + "/HKEY_CURRENT_USER";
    for (const std::string& folder : {user, user + "/software", user + "/software/kestova",
                                      user + "/software/kestova/environment"}) {
        EXPECT_EQ(0700u, ModeOf(folder)) << folder;
    }
    EXPECT_EQ(0600u, ModeOf(UserValues()));
    EXPECT_EQ(0644u, ModeOf(MachineValues()));

    // Loosens one folder in the middle and the file; the next write has to tighten what already
    // exists, not just create new entries with the right mode.
    chmod((user + "/software").c_str(), 0755);
    chmod(UserValues().c_str(), 0644);
    ASSERT_TRUE(Write(RegHive::User, "Q7PASSWD", "other", &e)) << Formatted(e);
    EXPECT_EQ(0700u, ModeOf(user + "/software"));
    EXPECT_EQ(0600u, ModeOf(UserValues()));
}

TEST_F(RegistryPosixTest, RefusedKeyPathsNamesAndValues) {
    const std::string invalid = std::strerror(EINVAL);
    // The path turns into folders, so an empty part, "." or ".." would name another place than the
    // key says, and "/" would be a second separator. Reads of such a path just find nothing, while
    // both write calls report EINVAL under their own prefix.
    for (const char* path : {"", "software\\\\kestova", "\\software", "software\\", "a\\.\\b",
                             "a\\..\\b", "..", "a/b", "software\\kestova/..\\x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ("<none>", Read(RegHive::User, "Q7PORT", path));
        ErrorInfo e;
        EXPECT_FALSE(platform.RegOpenForWrite(Key(RegHive::User, path), &e));
        EXPECT_EQ("registry: create key: " + invalid, Formatted(e));
        ErrorInfo w;
        EXPECT_FALSE(
            platform.RegWrite(Key(RegHive::User, path), StrLiteral("A"), StrLiteral("v"), &w));
        EXPECT_EQ("registry: set key: " + invalid, Formatted(w));
    }
    struct Case {
        std::string name;
        std::string value;
    };
    // The file has one name=value line per entry. A name "a=b" with value "v" would read back as
    // "a" with "b=v", and the value "v\nQ7LOGINSSO=x" would add a second line that sets another
    // name.
    const Case kCases[] = {
        {"", "v"},     {"a=b", "v"},
        {"a\nb", "v"}, {"a", "v\nQ7LOGINSSO=x"},
        {"a", "v\r"},  {"a", std::string("v\0w", 3)},
    };
    for (const Case& c : kCases) {
        ErrorInfo e;
        // Explicit lengths carry the NUL of the last case through; as a C string the value would
        // end at "v" and be accepted.
        EXPECT_FALSE(platform.RegWrite(
            Key(RegHive::User), StrPtr(c.name.data(), static_cast<int32_t>(c.name.size())),
            StrPtr(c.value.data(), static_cast<int32_t>(c.value.size())), &e));
        EXPECT_EQ("registry: set key: " + invalid, Formatted(e));
    }
    // Checked once for both loops: a refusal comes before any folder is made.
    EXPECT_EQ(0, EntryCount(dir.path()));
}

// A write that fails at any step leaves the old values file and nothing
// beside it.
TEST_F(RegistryPosixTest, FailedWriteLeavesTheOldFile) {
    ErrorInfo e;
    ASSERT_TRUE(Write(RegHive::User, "Q7PORT", "old", &e));
    ASSERT_TRUE(Write(RegHive::User, "Q7USER", "u", &e));
    const std::string before = ReadFile(UserValues());
    struct Case {
        FileOpKind kind;
        int error;
    };
    // One row per kind of file operation that a write goes through on its way from a new file to
    // the rename over the old one.
    const Case kCases[] = {
        {FileOpKind::Open, EMFILE}, {FileOpKind::Write, ENOSPC}, {FileOpKind::Fsync, EIO},
        {FileOpKind::Rename, EIO},  {FileOpKind::Chmod, EPERM},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::strerror(c.error));
        FileFaults::FailNext(c.kind, c.error);
        ErrorInfo failed;
        EXPECT_FALSE(platform.RegWrite(Key(RegHive::User), StrLiteral("Q7PORT"), StrLiteral("new"),
                                       &failed));
        FileFaults::Clear();
        EXPECT_EQ(std::string("registry: set key: ") + std::strerror(c.error), Formatted(failed));
        EXPECT_EQ(before, ReadFile(UserValues()));
        // Only the values file may be in the folder; a leftover of the failed write would make it
        // 2.
        EXPECT_EQ(1, EntryCount(dir.path() + "/HKEY_CURRENT_USER/software/kestova/environment"));
    }
}

TEST_F(RegistryPosixTest, HiveFolders) {
    StrBuf folder;
    // folder is used for one call after another without a reset, so each call must replace its
    // content, not append.
    ASSERT_TRUE(RegistryHiveRoot(RegHive::User, &folder));
    EXPECT_EQ(dir.path() + "/HKEY_CURRENT_USER", folder.Chars());
    ASSERT_TRUE(RegistryHiveRoot(RegHive::Machine, &folder));
    EXPECT_EQ(dir.path() + "/HKEY_LOCAL_MACHINE", folder.Chars());

    // Hides the root set by the fixture for the rest of the test, so the default places apply.
    ScopedEnv noRoot("KESTOVA_REGISTRY_ROOT", nullptr);
    ASSERT_TRUE(RegistryHiveRoot(RegHive::Machine, &folder));
    EXPECT_STREQ("/etc/kestova/registry", folder.Chars());
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
        ASSERT_TRUE(RegistryHiveRoot(RegHive::User, &folder));
        EXPECT_STREQ("/xdg/config/kestova/registry", folder.Chars());
        // 0 is success. The backslashes become folder borders and the key is folded to lower case,
        // which is what makes key paths match without case.
        EXPECT_EQ(
            0, RegistryKeyDirectory(Key(RegHive::User, "Software\\Kestova\\Environment"), &folder));
        EXPECT_STREQ("/xdg/config/kestova/registry/software/kestova/environment", folder.Chars());
    }
    {
        // A relative folder is passed over, and the search goes on to .config below HOME.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/someone");
        ASSERT_TRUE(RegistryHiveRoot(RegHive::User, &folder));
        EXPECT_STREQ("/home/someone/.config/kestova/registry", folder.Chars());
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", nullptr);
        const std::string passwdHome = CommandOutput("getent passwd $(id -u) | cut -d: -f6");
        ASSERT_TRUE(RegistryHiveRoot(RegHive::User, &folder));
        EXPECT_EQ(passwdHome + "/.config/kestova/registry", folder.Chars());
        StrBuf fromPasswd;
        ASSERT_TRUE(platform.HomeDirectory(&fromPasswd));
        EXPECT_EQ(passwdHome, fromPasswd.Chars());
    }
    ScopedEnv home("HOME", "/from/home");
    StrBuf out;
    ASSERT_TRUE(platform.HomeDirectory(&out));
    EXPECT_STREQ("/from/home", out.Chars());
}

TEST_F(RegistryPosixTest, Environment) {
    ScopedEnv mixed("Q7vcSettingsTestMixed", "mixed");
    ScopedEnv empty("Q7VC_SETTINGS_TEST_EMPTY", "");
    // CaseMode is a global, so it is put back for the tests that follow; 1 allows the fallback
    // without case, 0 takes exact names only.
    const int saved = CaseMode;
    StrBuf out;
    CaseMode = 1;
    EXPECT_TRUE(platform.GetEnv(StrLiteral("Q7vcSettingsTestMixed"), &out));
    EXPECT_STREQ("mixed", out.Chars());
    EXPECT_TRUE(platform.GetEnv(StrLiteral("Q7VCSETTINGSTESTMIXED"), &out));
    EXPECT_STREQ("mixed", out.Chars());
    // An empty variable counts as unset.
    EXPECT_FALSE(platform.GetEnv(StrLiteral("Q7VC_SETTINGS_TEST_EMPTY"), &out));
    // This is the whole entry as it stands in environ; it must not pass for a name.
    EXPECT_FALSE(platform.GetEnv(StrLiteral("Q7vcSettingsTestMixed=mixed"), &out));
    EXPECT_FALSE(platform.GetEnv(StrLiteral(""), &out));
    // The 23 bytes are 21 of the name, a NUL and an x; cut at the NUL, the name would be found.
    EXPECT_FALSE(platform.GetEnv(StrPtr("Q7vcSettingsTestMixed\0x", 23), &out));
    CaseMode = 0;
    EXPECT_FALSE(platform.GetEnv(StrLiteral("Q7VCSETTINGSTESTMIXED"), &out));
    CaseMode = saved;

    // Two spellings, neither exact: the first in environment order wins.
    ScopedEnv one("Q7vcOrderA", "one");
    ScopedEnv two("Q7VCORDERA", "two");
    std::string first;
    for (char** entry = environ; *entry; ++entry) {
        // Compares 11 characters, the name of 10 and the "=", so longer names do not match. The
        // expected value is looked up because the order of the two entries in environ is not
        // fixed.
        if (strncasecmp(*entry, "q7vcordera=", 11) == 0) {
            first = *entry + 11;
            break;
        }
    }
    CaseMode = 1;
    ASSERT_TRUE(platform.GetEnv(StrLiteral("q7vcordera"), &out));
    EXPECT_EQ(first, out.Chars());
    CaseMode = saved;
}

TEST_F(RegistryPosixTest, OperatingSystemVersion) {
    StrBuf current;
    StrBuf csd;
    platform.OsVersion(&current, &csd);
    EXPECT_EQ(CommandOutput("uname -r | sed -E 's/^([0-9]+)\\.([0-9]+).*/\\1.\\2/'"),
              current.Chars());
    EXPECT_STREQ("", csd.Chars());

    struct Case {
        const char* release;
        const char* expected;
    };
    // A missing or non-numeric minor part becomes 0, and text that does not start with a digit
    // gives nothing. current still holds the row before, so "x5.1" after "5.0" also shows that an
    // empty result is written.
    for (const Case& c :
         {Case{"6.1.0-18-amd64", "6.1"}, Case{"10.15", "10.15"}, Case{"5", "5.0"},
          Case{"5-rc1", "5.0"}, Case{"5.x", "5.0"}, Case{"x5.1", ""}, Case{"", ""}}) {
        MajorMinorVersion(c.release, &current);
        EXPECT_STREQ(c.expected, current.Chars()) << c.release;
    }
}

// The store over the real platform: the password lands owner-only in the
// user hive and is never put in the machine hive.
TEST_F(RegistryPosixTest, StoreOverTheStandIn) {
    // Removed for the test, so that a value from the surrounding shell cannot stand in for the one
    // from the registry.
    ScopedEnv noEnviro("Q7ENVIRO", nullptr);
    ScopedEnv noPassword("Q7PASSWD", nullptr);
    SettingsStore store(&platform);
    ErrorInfo e;
    store.SetValue("Q7PASSWD", "secret", &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ("Q7PASSWD=secret\n", ReadFile(UserValues()));
    EXPECT_EQ(0600u, ModeOf(UserValues()));
    EXPECT_STREQ("secret", store.GetValue("Q7PASSWD"));
    EXPECT_EQ(1, store.FromRegistry("Q7PASSWD"));

    // After this call the password write that passed above is refused, before the machine values
    // file is created.
    store.SetService(nullptr, 0);
    ErrorInfo refused;
    store.SetValue("Q7PASSWD", "secret", &refused);
    EXPECT_TRUE(refused.Failed());
    EXPECT_FALSE(PathExists(MachineValues()));
}

}  // namespace
