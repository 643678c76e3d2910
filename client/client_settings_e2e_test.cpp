// What a client resolves with nothing configured: a process started with
// an empty environment but for a scratch home (and the registry stand-in
// on a scratch folder) reaches the server on this machine, as the
// account's user, with its tickets in the home directory: a ticket written
// there for that server and user is the password.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::TempDir;

const std::string kBinDir = Q7VC_BIN_DIR;

std::string FirstLine(const std::string& s) {
    return s.substr(0, s.find('\n'));
}

// "name=value" lines.
std::map<std::string, std::string> Lines(const std::string& text) {
    std::map<std::string, std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        lines[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return lines;
}

// The sanitizers' settings of this test, for the child.
void KeepSanitizerSettings(std::vector<std::string>* argv) {
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            argv->push_back(std::string(name) + "=" + value);
        }
    }
}

TEST(ClientSettingsDefaults, OnlyAScratchHome) {
    TempDir dir;
    ASSERT_TRUE(dir.makeDir("home"));
    ASSERT_TRUE(dir.makeDir("work"));
    const std::string home = dir.filePath("home");
    const std::string user = FirstLine(runProcess({"id", "-un"}).out);
    ASSERT_TRUE(dir.writeFile("home/q7tickets.txt", "localhost:1666=" + user + ":E2E0TICKET\r\n"));
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "HOME=" + home,
                                     "KESTOVA_REGISTRY_ROOT=" + dir.filePath("registry")};
    KeepSanitizerSettings(&argv);
    argv.push_back(kBinDir + "/client_settings_probe");
    ProcessOptions options;
    options.workingDirectory = dir.filePath("work");
    const auto result = runProcess(argv, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    auto lines = Lines(result.out);
    EXPECT_EQ(lines["port"], "localhost:1666");
    EXPECT_EQ(lines["user"], user);
    std::string host = FirstLine(runProcess({"hostname"}).out);
    EXPECT_EQ(lines["client"], host.substr(0, host.find('.')));
    EXPECT_EQ(lines["tickets"], home + "\\q7tickets.txt");
    EXPECT_EQ(lines["ticketsFile"], home + "/q7tickets.txt");
    EXPECT_EQ(lines["password"], "E2E0TICKET");
}

}  // namespace
