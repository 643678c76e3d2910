// Storing settings: the Q7ENVIRO file rewrite (golden before and after
// contents), the registry route, the warnings, refused names and values,
// and a rewrite that fails part way.

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include "files/file_faults.h"
#include "settings/settings_store.h"
#include "settings/testing/fake_settings_platform.h"
#include "support/errors/error_info.h"
#include "support/strings/case_mode.h"
#include "support/strings/str_views.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ModeOf;
using q7vc::testsupport::ReadFile;

using q7vc::testsupport::TempDir;

// Gives the whole report as text, and an empty text when nothing was set in e, so the tables below
// can use "" for "nothing reported".
std::string Formatted(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return out.Chars();
}

// Names starting with a dot are skipped, which drops "." and ".." but would also leave out a
// hidden file. A folder that cannot be opened counts as 0.
int FileCount(const std::string& folder) {
    int count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            count += entry->d_name[0] != '.';
        }
        closedir(d);
    }
    return count;
}

const char kHides[] = "Warning: environment variable hides registry definition of ";

// Each test gets its own temporary folder and a fake platform whose Q7ENVIRO names enviro.txt in
// it; the file does not exist until WriteEnviro or a store creates it. CaseMode and armed file
// faults outlive a single test, so they are restored or cleared in TearDown. Tests that need fresh
// call counters for each case, or no Q7ENVIRO at all, build a platform of their own.
class SettingsWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        savedCaseMode = CaseMode;
        enviro = dir.filePath("enviro.txt");
        fake.SetEnv("Q7ENVIRO", enviro);
        FileFaults::Clear();
    }
    void TearDown() override {
        CaseMode = savedCaseMode;
        FileFaults::Clear();
    }

    void WriteEnviro(const std::string& content, mode_t mode = 0600) {
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before the mode is set. The chmod is needed because the umask limits the mode of a new
        // file and an existing file keeps its old one.
        std::ofstream(enviro, std::ios::binary) << content;
        chmod(enviro.c_str(), mode);
    }

    TempDir dir;
    FakeSettingsPlatform fake;
    std::string enviro;
    int savedCaseMode = 1;
};

// The Q7ENVIRO file before and after: the first non-comment line of the
// name is replaced or dropped, a missing one appended, a missing file
// created; the registry is touched only when no line was written.
TEST_F(SettingsWriteTest, EnviroFileRewrite) {
    const std::string longLine = "Q7LONG=" + std::string(40000, 'l');
    struct Case {
        const char* what;
        std::string before;  // "<missing>": no file
        const char* name;
        const char* value;
        std::string after;
        bool registry;  // the registry took the write too
    };
    // In the first case LineName rejects the comment, the second line matches and becomes
    // Q7PORT=new, and Q7PORT=dup is copied because a match was already made. In the last case
    // "Q7PORT " with its space is a different name, so a line is appended. Each line is written
    // back with a plain \n, which is why "Q7USER=u" gains one and \r\n loses its \r. A delete
    // writes no line even when it removes one, so it goes on to the registry.
    const Case kCases[] = {
        {"replace", "#Q7PORT=c\nQ7PORT=old\nQ7USER=u\nQ7PORT=dup\n", "Q7PORT", "new",
         "#Q7PORT=c\nQ7PORT=new\nQ7USER=u\nQ7PORT=dup\n", false},
        {"replace ignoring case", "q7port=old\n", "Q7PORT", "new", "Q7PORT=new\n", false},
        {"append", "Q7USER=u", "Q7PORT", "p", "Q7USER=u\nQ7PORT=p\n", false},
        {"delete", "Q7PORT=old\nQ7USER=u\n", "Q7PORT", "", "Q7USER=u\n", true},
        {"delete a missing line", "Q7USER=u\n", "Q7PORT", "", "Q7USER=u\n", true},
        {"create", "<missing>", "Q7PORT", "p", "Q7PORT=p\n", false},
        {"no file for a delete", "<missing>", "Q7PORT", "", "<missing>", true},
        {"line ends and spaces", "Q7USER=u  \r\nQ7HOST=h\r\n", "Q7HOST", "x",
         "Q7USER=u  \nQ7HOST=x\n", false},
        {"long lines stay whole", longLine + "\nQ7PORT=old\n", "Q7PORT", "new",
         longLine + "\nQ7PORT=new\n", false},
        {"a name holding spaces", "Q7PORT =old\n", "Q7PORT", "new", "Q7PORT =old\nQ7PORT=new\n",
         false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so the file an earlier case left must go first; "<missing>"
        // depends on it.
        unlink(enviro.c_str());
        if (c.before != "<missing>") {
            WriteEnviro(c.before);
        }
        FakeSettingsPlatform platform;
        platform.SetEnv("Q7ENVIRO", enviro);
        platform.SetUser("Q7PORT", "registry");
        SettingsStore store(&platform);
        ErrorInfo e;
        store.SetValue(c.name, c.value, &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        struct stat st;
        const bool exists = stat(enviro.c_str(), &st) == 0;
        EXPECT_EQ(c.after, exists ? ReadFile(enviro) : "<missing>");
        EXPECT_EQ(c.registry, platform.regOpenCalls == 1);
        EXPECT_EQ(c.registry ? "<none>" : "registry", platform.User("Q7PORT"));
        // Holds for the registry cases too: they all have an empty value, which SetValue passes to
        // RegDelete and not to RegWrite.
        EXPECT_EQ(0, platform.regWriteCalls);
        // Nothing left behind beside the file.
        EXPECT_EQ(exists ? 1 : 0, FileCount(dir.path()));
    }
}

// The mode travels in the SettingsFileInfo that is filled when the old file is opened and handed
// on to the replacement. With no old file there is nothing to carry over, and the mode for new
// files, 0600, is used.
TEST_F(SettingsWriteTest, RewriteKeepsTheFileMode) {
    for (mode_t mode : {0600, 0640, 0644}) {
        WriteEnviro("Q7PORT=old\n", mode);
        SettingsStore store(&fake);
        ErrorInfo e;
        store.SetValue("Q7PORT", "new", &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(mode, ModeOf(enviro));
    }
    unlink(enviro.c_str());
    SettingsStore store(&fake);
    ErrorInfo e;
    store.SetValue("Q7PORT", "new", &e);
    EXPECT_EQ(0600u, ModeOf(enviro));
}

// After a write the cached entry answers with the new value.
TEST_F(SettingsWriteTest, CacheFollowsTheWrite) {
    WriteEnviro("Q7PORT=old\n");
    fake.SetUser("Q7USER", "olduser");
    SettingsStore store(&fake);
    // Both names are looked up before anything is written, so the store already holds answers that
    // the write has to correct.
    EXPECT_STREQ("old", store.GetValue("Q7PORT"));
    EXPECT_STREQ("olduser", store.GetValue("Q7USER"));
    ErrorInfo e;
    store.SetValue("Q7PORT", "new", &e);
    EXPECT_STREQ("new", store.GetValue("Q7PORT"));
    // The file route fills in the entry itself, source file included, and does not wait for a new
    // lookup.
    EXPECT_EQ(enviro, store.Lookup("Q7PORT")->sourceFile.Chars());

    // Through the registry (no Q7ENVIRO file): the key's entry is looked up
    // again.
    FakeSettingsPlatform platform;
    platform.SetUser("Q7USER", "olduser");
    SettingsStore direct(&platform);
    EXPECT_STREQ("olduser", direct.GetValue("Q7USER"));
    direct.SetValue("Q7USER", "newuser", &e);
    EXPECT_EQ("newuser", platform.User("Q7USER"));
    EXPECT_STREQ("newuser", direct.GetValue("Q7USER"));
    // A null value acts as an empty one and removes the setting. The entry was marked as not
    // looked up, so the next lookup finds no source and ends at SourceUnset.
    direct.SetValue("Q7USER", nullptr, &e);
    EXPECT_EQ(nullptr, direct.GetValue("Q7USER"));
    EXPECT_EQ(SourceUnset, direct.Lookup("Q7USER")->source);
}

TEST_F(SettingsWriteTest, PasswordGoesToTheUserKeyOnly) {
    WriteEnviro("Q7PORT=p\n");
    SettingsStore store(&fake);
    ErrorInfo e;
    // The lower case name shows that the password is recognized whatever its case. The fake folds
    // names as well, so the value is found under Q7PASSWD below.
    store.SetValue("q7passwd", "secret", &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ("secret", fake.User("Q7PASSWD"));
    EXPECT_EQ("Q7PORT=p\n", ReadFile(enviro));

    // With the machine key as the set key it is refused, and nothing
    // reaches the platform.
    store.SetService(nullptr, 0);
    // Taken after SetService so that only the refused write is measured. The count includes
    // environment reads: the password skips the file route, so not even Q7ENVIRO is looked up.
    const int calls = fake.Calls();
    ErrorInfo refused;
    store.SetValue("Q7PASSWD", "secret", &refused);
    EXPECT_EQ(std::string("registry: set key: ") + std::strerror(EACCES), Formatted(refused));
    EXPECT_EQ("<none>", fake.Machine("Q7PASSWD"));
    EXPECT_EQ(calls, fake.Calls());
    // Other names go to the machine key then.
    FakeSettingsPlatform platform;
    SettingsStore machine(&platform);
    // This platform has no Q7ENVIRO, so the write cannot end at a file and has to use the set key.
    machine.SetService(nullptr, 0);
    ErrorInfo ok;
    machine.SetValue("Q7PORT", "m", &ok);
    EXPECT_EQ("m", platform.Machine("Q7PORT"));
}

TEST_F(SettingsWriteTest, RegistryFailures) {
    struct Case {
        // Points to the fault field of the fake that this case arms, so one loop can cover all
        // three operations.
        int FakeSettingsPlatform::*fail;
        const char* value;
        std::string expected;  // "" when nothing is reported
    };
    // A failed open or write is reported as the fake words it. A failed delete is not: SetValue
    // gives RegDelete an ErrorInfo of its own and drops it, so the expected text is empty.
    const Case kCases[] = {
        {&FakeSettingsPlatform::failOpen, "v",
         std::string("registry: create key: ") + std::strerror(EACCES)},
        {&FakeSettingsPlatform::failWrite, "v",
         std::string("registry: set key: ") + std::strerror(EACCES)},
        {&FakeSettingsPlatform::failDelete, "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        FakeSettingsPlatform platform;
        platform.*c.fail = EACCES;
        SettingsStore store(&platform);
        ErrorInfo e;
        store.SetValue("Q7PORT", c.value, &e);
        EXPECT_EQ(c.expected, Formatted(e));
    }
}

TEST_F(SettingsWriteTest, Warnings) {
    struct Case {
        const char* name;
        const char* value;
        bool inEnvironment;
        bool throughEnviro;
        std::string expected;
    };
    const std::string unrecognized = " Comment lines should contain '#' in column 1.";
    // An empty value gives no warning, since there is nothing for the environment to hide. Q7FOO
    // is reported through the registry but not through the file, because SetValue returns as soon
    // as a line was written. The charset names need a part between the underscores, which may be
    // empty: Q7__CHARSET passes and Q7_CHARSET does not.
    const Case kCases[] = {
        {"Q7PORT", "p", true, false, kHides + std::string("Q7PORT.")},
        {"Q7PORT", "p", true, true, kHides + std::string("Q7PORT.")},
        {"Q7PORT", "", true, false, ""},
        {"Q7FOO", "f", false, false, "Unrecognized variable name Q7FOO." + unrecognized},
        {"q7foo", "f", false, false, "Unrecognized variable name q7foo." + unrecognized},
        {"Q7FOO", "f", false, true, ""},  // the file took it: no check
        {"Q7_X_CHARSET", "utf8", false, false, ""},
        {"Q7__CHARSET", "utf8", false, false, ""},
        {"Q7_CHARSET", "utf8", false, false,
         "Unrecognized variable name Q7_CHARSET." + unrecognized},
        {"q7port", "p", false, false, ""},
        {"OTHER", "o", false, false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + (c.throughEnviro ? " via file" : ""));
        FakeSettingsPlatform platform;
        if (c.inEnvironment) {
            platform.SetEnv(c.name, "env");
        }
        // A case that goes through the file creates it, so it is removed to let the next such case
        // start from a missing file again.
        unlink(enviro.c_str());
        if (c.throughEnviro) {
            platform.SetEnv("Q7ENVIRO", enviro);
        }
        SettingsStore store(&platform);
        ErrorInfo e;
        store.SetValue(c.name, c.value, &e);
        EXPECT_EQ(c.expected, Formatted(e));
        if (!c.expected.empty()) {
            EXPECT_EQ(SeverityWarning, e.GetSeverity());
        }
    }
}

// A line break or NUL would plant further settings in the stored file.
TEST_F(SettingsWriteTest, UnstorableNamesAndValuesAreRefused) {
    WriteEnviro("Q7PORT=p\n");
    struct Case {
        // A std::string, built with an explicit length where needed, because some of these texts
        // hold a NUL in the middle.
        std::string name;
        std::string value;
    };
    const Case kCases[] = {
        {"", "v"},
        {"A=B", "v"},
        {"Q7X\nQ7LOGINSSO", "v"},
        {"Q7X\r", "v"},
        {std::string("Q7\0X", 4), "v"},
        {"Q7PORT", "v\nQ7LOGINSSO=evil"},
        {"Q7PORT", "v\r"},
        {"Q7PORT", std::string("v\0w", 3)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        SettingsStore store(&fake);
        ErrorInfo e;
        // The length is passed along so that the bytes after a NUL reach the check; the overload
        // taking C texts could not deliver them.
        const StrPtr name(c.name.data(), static_cast<int32_t>(c.name.size()));
        store.SetValue(name, StrPtr(c.value.data(), static_cast<int32_t>(c.value.size())), &e);
        // The message shows the name up to its first NUL, so the name of four bytes gives "Invalid
        // name 'Q7'.". A refused value is reported with the name as well, never with the value.
        EXPECT_EQ("Invalid name '" + std::string(c.name.c_str()) + "'.", Formatted(e));
        EXPECT_EQ("Q7PORT=p\n", ReadFile(enviro));
        EXPECT_EQ(0, fake.regOpenCalls);
    }
}

// A rewrite that fails at any step leaves the old file and no new one, and
// the registry does not take the value (the file's would still win).
TEST_F(SettingsWriteTest, FailedRewriteLeavesTheOldFile) {
    struct Case {
        FileOpKind kind;
        int error;
        const char* operation;
    };
    // Ordered as the rewrite runs: opening the old file, writing the new content, syncing it, and
    // renaming it over the old one.
    const Case kCases[] = {
        {FileOpKind::Open, EMFILE, "open for read"},
        {FileOpKind::Write, ENOSPC, "write"},
        {FileOpKind::Fsync, EIO, "fsync"},  // everything written, not yet renamed
        {FileOpKind::Rename, EIO, "rename"},
    };
    const std::string before = "Q7PORT=old\n" + std::string(100000, '#') + "\nQ7USER=u\n";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.operation);
        WriteEnviro(before);
        FakeSettingsPlatform platform;
        platform.SetEnv("Q7ENVIRO", enviro);
        SettingsStore store(&platform);
        store.Lookup("Q7PORT");  // the file is read before the fault is armed
        FileFaults::FailNext(c.kind, c.error);
        ErrorInfo e;
        store.SetValue("Q7PORT", "new", &e);
        // Disarmed before the checks, so that a fault that was not used up cannot reach the next
        // case.
        FileFaults::Clear();
        EXPECT_TRUE(e.Failed());
        EXPECT_NE(std::string::npos, Formatted(e).find(c.operation)) << Formatted(e);
        EXPECT_EQ(before, ReadFile(enviro));
        EXPECT_EQ(1, FileCount(dir.path()));
        // RewriteEnviroFile returned -1, which WriteEnviroFile turns into true, so SetValue stops
        // before it opens the key.
        EXPECT_EQ(0, platform.regOpenCalls);
    }
}

// A Q7ENVIRO file that is not to be trusted is neither read nor rewritten.
TEST_F(SettingsWriteTest, UntrustedEnviroFile) {
    // With 0666 anyone may write to the file, and it is refused; 0640 and 0644 are accepted in
    // RewriteKeepsTheFileMode.
    WriteEnviro("Q7PORT=planted\n", 0666);
    SettingsStore store(&fake);
    EXPECT_EQ(nullptr, store.GetValue("Q7PORT"));
    ErrorInfo e;
    store.SetValue("Q7PORT", "mine", &e);
    EXPECT_EQ("open for read: " + enviro + ": " + std::strerror(EACCES), Formatted(e));
    EXPECT_EQ("Q7PORT=planted\n", ReadFile(enviro));
    // A refusal counts as a failed rewrite, not as a missing file, so the value does not go to the
    // registry instead.
    EXPECT_EQ("<none>", fake.User("Q7PORT"));
}

// A missing file that cannot be created leaves the write to the registry.
TEST_F(SettingsWriteTest, UncreatableEnviroFileFallsBackToTheRegistry) {
    // The folder "missing" does not exist, so the file is neither found nor can be created. The
    // error from that attempt is dropped, which is why e stays clear.
    fake.SetEnv("Q7ENVIRO", dir.filePath("missing/enviro.txt"));
    SettingsStore store(&fake);
    ErrorInfo e;
    store.SetValue("Q7PORT", "p", &e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ("p", fake.User("Q7PORT"));
}

}  // namespace
