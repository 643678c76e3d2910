// cmake --install of this build into a scratch prefix: exactly the expected
// files, a manual page man can show, a bash completion that bash-completion
// finds on its own, and the installed q7vc reaching the stand-in service
// installed beside it (when the build asks for the stand-in to be installed).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using namespace testsupport;

const std::string kBuildDir = Q7VC_BUILD_DIR;
const std::string kDocsDir = Q7VC_DOCS_DIR;

// Every regular file below root, by its path from root.
std::set<std::string> filesBelow(const std::string& root) {
    std::set<std::string> files;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
        DIR* dir = opendir((root + relative).c_str());
        if (dir == nullptr) {
            return;
        }
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            const std::string path = relative + "/" + name;
            struct stat st {};
            if (lstat((root + path).c_str(), &st) != 0) {
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                walk(path);
            } else {
                files.insert(path.substr(1));
            }
        }
        closedir(dir);
    };
    walk("");
    return files;
}

const std::set<std::string> kInstalled = {
    "bin/q7vc",
    "share/man/man1/q7vc.1.gz",
    "share/bash-completion/completions/q7vc",
    "share/zsh/site-functions/_q7vc",
    "share/doc/q7vc/copyright",
    "share/doc/q7vc/changelog.gz",
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    // cmake --install into prefix, with the extra arguments given.
    void install(const std::string& prefix, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {Q7VC_CMAKE_COMMAND, "--install", kBuildDir, "--prefix",
                                         prefix};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const ProcessResult result = runProcess(argv);
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }

    TempDir dir_;
};

TEST_F(InstallTest, InstallsExactlyTheProgramItsPageAndItsCompletion) {
    const std::string full = dir_.filePath("full");
    install(full);
    std::set<std::string> expected = kInstalled;
    if (Q7VC_INSTALL_STANDIN) {
        expected.insert("bin/q7v.exe");
    }
    EXPECT_EQ(filesBelow(full), expected);
    EXPECT_EQ(ModeOf(full + "/bin/q7vc") & 0777, 0755u);
    EXPECT_EQ(ModeOf(full + "/share/bash-completion/completions/q7vc") & 0777, 0644u);
    EXPECT_EQ(ReadFile(full + "/share/zsh/site-functions/_q7vc"), ReadFile(kDocsDir + "/_q7vc"));

    // The component the package holds leaves the stand-in out in any case.
    const std::string packaged = dir_.filePath("packaged");
    install(packaged, {"--component", "q7vc"});
    EXPECT_EQ(filesBelow(packaged), kInstalled);
}

TEST_F(InstallTest, ManShowsTheInstalledPage) {
    const std::string prefix = dir_.filePath("p");
    install(prefix);
    ProcessOptions options;
    options.env = {"LC_ALL=C", "MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"};
    const ProcessResult result =
        runProcess({"man", "-l", prefix + "/share/man/man1/q7vc.1.gz"}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const char* text : {"q7vc - open the views and dialogs of the Q7V GUI client",
                             "q7vc [options] resolve [ -f ] [ -c num ] [ file(s), ... ]",
                             "q7vc [options] timelapse [-l linenumber] [ file(s), ... ]"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
}

TEST_F(InstallTest, BashCompletionFindsTheInstalledScript) {
    const std::string prefix = dir_.filePath("p");
    install(prefix);
    // bash-completion loads a command's completion on first use from the
    // completions folders of XDG_DATA_DIRS.
    const std::string script =
        "source /usr/share/bash-completion/bash_completion\n"
        "__load_completion q7vc || exit 3\n"
        "complete -p q7vc\n"
        "COMP_WORDS=(q7vc help submi); COMP_CWORD=2; COMP_LINE='q7vc help submi'\n"
        "COMP_POINT=${#COMP_LINE}\n"
        "_q7vc q7vc submi help\n"
        "echo \"${COMPREPLY[*]}\"\n";
    ProcessOptions options;
    options.env = {"XDG_DATA_DIRS=" + prefix + "/share", "HOME=" + dir_.filePath("home"),
                   "BASH_COMPLETION_USER_DIR=" + dir_.filePath("none")};
    const ProcessResult result =
        runProcess({"bash", "--norc", "--noprofile", "-c", script}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "complete -F _q7vc q7vc\nsubmit submittedchanges\n");
}

// The installed q7vc starts the installed stand-in from its own folder.
TEST_F(InstallTest, InstalledFrontEndReachesTheInstalledStandin) {
    if (!Q7VC_INSTALL_STANDIN) {
        GTEST_SKIP() << "this build does not install the stand-in (Q7VC_INSTALL_STANDIN=OFF)";
    }
    const std::string prefix = dir_.filePath("p");
    install(prefix);
    ASSERT_TRUE(dir_.makeDir("home"));
    ASSERT_TRUE(dir_.makeDir("registry"));
    ASSERT_TRUE(waitUntilFree(kServicePort, 10000)) << "port 7999 is busy";

    ProcessOptions options;
    options.workingDirectory = dir_.path();
    options.env = {"HOME=" + dir_.filePath("home"),
                   "KESTOVA_REGISTRY_ROOT=" + dir_.filePath("registry"),
                   "Q7PORT=127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort())};
    options.unsetEnv = {"Q7CLIENT", "Q7USER",   "Q7CHARSET",       "Q7COMMANDCHARSET",
                        "Q7CONFIG", "Q7ENVIRO", "XDG_CONFIG_HOME", "USERPROFILE"};
    const ProcessResult result = runProcess({prefix + "/bin/q7vc", "-V"}, options);
    // The service it started keeps running until it is told to stop.
    const bool stopped = shutdownService();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("\nOrvex Q7V Version: 2026.1/standin\n"), std::string::npos)
        << result.out;
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(waitUntilFree(kServicePort, 10000));
}

}  // namespace
}  // namespace q7vc
