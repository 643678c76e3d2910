// The identity functions and the default ticket and trust paths, over the
// real system (checked against hostname, id -un and the file system) and a
// fake one for what a real system rarely gives.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "files/file_sys.h"
#include "net/local_identity.h"
#include "net/local_system.h"
#include "net/testing/fake_local_system.h"
#include "net/ticket_file_path.h"
#include "settings/settings_store.h"
#include "settings/testing/fake_settings_platform.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Text;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

// Command output ends in a newline that the identity functions do not give. Without a newline find
// returns npos and the whole text is kept.
std::string FirstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// Puts a fake in place for one scope and restores whatever was installed before, even when a fatal
// assertion leaves the test early. Declare it after the fake, so that it is destroyed first and
// Current never refers to a dead object.
class InstalledSystem {
public:
    explicit InstalledSystem(LocalSystem* s) : previous_(LocalSystem::SetCurrent(s)) {}
    ~InstalledSystem() { LocalSystem::SetCurrent(previous_); }

private:
    LocalSystem* previous_;
};

// With no settings present, the user name and directory must come from the system itself, so the
// tools and getcwd are independent witnesses for the fallbacks.
TEST(LocalIdentity, RealSystemAgreesWithTheSystemTools) {
    FakeSettingsPlatform platform;  // no USERNAME, no PWD
    SettingsStore settings(&platform);
    StrBuf out;

    ASSERT_TRUE(LocalHostName(&out));
    EXPECT_EQ(Text(out), FirstLine(runProcess({"hostname"}).out));

    ASSERT_TRUE(LoginUserName(&out, &settings));
    EXPECT_EQ(Text(out), FirstLine(runProcess({"id", "-un"}).out));

    ASSERT_TRUE(CurrentDirectory(&out, &settings));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Text(out), cwd);
}

// Each row empties one more source than the row before, so the expected name moves from the host
// name to the computer name to the variable, and finally to failure with an empty text.
TEST(LocalIdentity, HostNameFallsBackInOrder) {
    struct Case {
        std::string host, computer, env, expected;
    } cases[] = {
        {"build7.example", "node", "PC", "build7.example"},
        {"", "node", "PC", "node"},
        {"", "", "PC", "PC"},
        {"", "", "", ""},
    };
    FakeLocalSystem fake;
    InstalledSystem installed(&fake);
    for (const Case& c : cases) {
        fake.host = c.host;
        fake.computer = c.computer;
        // COMPUTERNAME is read with getenv and not through the settings, so the real process
        // environment has to change. It is set or removed for each row, so no value carries over
        // from the previous one.
        if (c.env.empty()) {
            unsetenv("COMPUTERNAME");
        } else {
            setenv("COMPUTERNAME", c.env.c_str(), 1);
        }
        StrBuf out;
        EXPECT_EQ(LocalHostName(&out), !c.expected.empty()) << c.expected;
        EXPECT_EQ(Text(out), c.expected);
    }
    // The environment belongs to the whole process; a value left here would be visible to later
    // tests.
    unsetenv("COMPUTERNAME");
}

// The first row has both sources and the setting wins. The second has only the account, whose
// blank must survive unchanged. The third has neither and must fail.
TEST(LocalIdentity, UserNameSettingComesBeforeTheAccount) {
    FakeLocalSystem fake;
    InstalledSystem installed(&fake);
    struct Case {
        std::string setting, account, expected;
    } cases[] = {
        {"ann", "Ann Lee", "ann"},
        {"", "Ann Lee", "Ann Lee"},  // blanks are the resolver's business
        {"", "", ""},
    };
    for (const Case& c : cases) {
        FakeSettingsPlatform platform;
        // An empty setting in the table means the variable is not set at all, rather than set to
        // an empty text.
        if (!c.setting.empty()) {
            platform.SetEnv("USERNAME", c.setting);
        }
        SettingsStore settings(&platform);
        fake.account = c.account;
        StrBuf out;
        EXPECT_EQ(LoginUserName(&out, &settings), !c.expected.empty());
        EXPECT_EQ(Text(out), c.expected);
    }
}

// The working directory stays at real for all rows while only PWD changes. A link to real is
// accepted and returned as written; the other values must fall back to the directory the process
// reports.
TEST(LocalIdentity, PwdCountsOnlyWhenItNamesTheWorkingDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.makeDir("real"));
    ASSERT_TRUE(dir.makeDir("other"));
    const std::string real = dir.filePath("real");
    const std::string link = dir.filePath("link");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(real.c_str()), 0);
    char physical[4096];
    // The expected fallback is read from getcwd instead of reusing real, because the temporary
    // directory may itself be reached through a link that getcwd resolves.
    ASSERT_NE(getcwd(physical, sizeof physical), nullptr);

    struct Case {
        std::string pwd, expected;
    } cases[] = {
        {link, link},                         // the path the user typed, link kept
        {dir.filePath("other"), physical},    // stale
        {"real", physical},                   // not absolute
        {dir.filePath("missing"), physical},  // gone
        {"", physical},                       // unset
    };
    for (const Case& c : cases) {
        FakeSettingsPlatform platform;
        if (!c.pwd.empty()) {
            platform.SetEnv("PWD", c.pwd);
        }
        SettingsStore settings(&platform);
        StrBuf out;
        // A rejected PWD is not a failure: the lookup still succeeds with the process's directory.
        EXPECT_TRUE(CurrentDirectory(&out, &settings)) << c.pwd;
        EXPECT_EQ(Text(out), c.expected) << c.pwd;
    }
    // The working directory is shared by the whole process, so relative paths in later tests
    // depend on this being restored.
    ASSERT_EQ(chdir(saved), 0);
}

// The two paths are independent: setting Q7TICKETS changes the ticket path and leaves the trust
// path at its default under the home directory, and the reverse holds for Q7TRUST.
TEST(TicketFilePaths, SettingElseHomeDirectory) {
    struct Case {
        std::string variable, value, home, ticket, trust;
    } cases[] = {
        {"Q7TICKETS", "/etc/t.txt", "/h", "/etc/t.txt", "/h\\q7trust.txt"},
        {"Q7TRUST", "/etc/k.txt", "/h", "/h\\q7tickets.txt", "/etc/k.txt"},
        {"", "", "/h", "/h\\q7tickets.txt", "/h\\q7trust.txt"},
        {"", "", "", "", ""},  // no home directory: no path
    };
    for (const Case& c : cases) {
        FakeSettingsPlatform platform;
        platform.home = c.home;
        if (!c.variable.empty()) {
            platform.SetEnv(c.variable, c.value);
        }
        SettingsStore settings(&platform);
        StrBuf ticket, trust;
        // Both functions run in every row, so a setting that leaked into the other path would show
        // up.
        EXPECT_EQ(TicketFilePath(&ticket, &settings), !c.ticket.empty());
        EXPECT_EQ(TrustFilePath(&trust, &settings), !c.trust.empty());
        EXPECT_EQ(Text(ticket), c.ticket);
        EXPECT_EQ(Text(trust), c.trust);
    }
}

// The "\" join is text; the file layer's name translation makes the real
// path $HOME/q7tickets.txt of it.
TEST(TicketFilePaths, DefaultLandsInTheHomeDirectory) {
    TempDir home;
    FakeSettingsPlatform platform;
    // The home directory is a temporary one, so the file written below never touches the real
    // user's tickets.
    platform.home = home.path();
    SettingsStore settings(&platform);
    StrBuf path;
    ASSERT_TRUE(TicketFilePath(&path, &settings));

    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    file->Set(path);
    ErrorInfo e;
    file->Open(FileModeWrite, &e);
    file->Write("x", 1, &e);
    file->Close(&e);
    // One error object collects the results of open, write and close, so this single check covers
    // all three.
    ASSERT_FALSE(e.Failed());
    struct stat st;
    // stat gets the path with a slash and bypasses FileSys, so it finds the file only if the
    // backslash was translated and did not become part of the file name.
    EXPECT_EQ(stat((home.path() + "/q7tickets.txt").c_str(), &st), 0);
}

}  // namespace
