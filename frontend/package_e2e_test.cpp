// The Debian package of this build, checked the way a packager would,
// never installed: PackageBuild runs cpack into its own folder of the build
// (a ctest fixture), PackageContents reads the package with dpkg-deb, and
// PackageLintian runs lintian over it (slow, so a test of its own).
#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using namespace testsupport;

const std::string kBuildDir = Q7VC_BUILD_DIR;
const std::string kDocsDir = Q7VC_DOCS_DIR;
// PackageBuild empties and refills this folder while the other suites only read it, so they depend
// on PackageBuild having run first.
const std::string kPackageDir = kBuildDir + "/package-test";
const std::string kVersion = Q7VC_VERSION;

// The one .deb of the package folder; empty when there is none or several.
std::string packageFile() {
    // Collects every match instead of stopping at the first, because with two packages it would be
    // unclear which one the tests examine. A folder that cannot be opened leaves the list empty
    // and ends in the same empty string.
    std::vector<std::string> found;
    if (DIR* dir = opendir(kPackageDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test must come first: size() - 4 would wrap around for a shorter name. For
            // "a.deb" the size is 5 and the comparison starts at 1; a file named just ".deb" is
            // passed over.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".deb") == 0) {
                found.push_back(kPackageDir + "/" + name);
            }
        }
        closedir(dir);
    }
    return found.size() == 1 ? found[0] : std::string();
}

TEST(PackageBuild, CpackMakesOneDebianPackage) {
    // A package left by an earlier build of another version would make packageFile() find two and
    // return nothing. With -f, rm also succeeds when the folder does not exist yet.
    ASSERT_EQ(runProcess({"rm", "-rf", kPackageDir}).exitCode, 0);
    ProcessOptions options;
    options.timeoutMs = 10 * 60 * 1000;
    const ProcessResult result = runProcess({Q7VC_CPACK_COMMAND, "-G", "DEB", "--config",
                                             kBuildDir + "/CPackConfig.cmake", "-B", kPackageDir},
                                            options);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // No package and several packages both fail here, since packageFile() is then empty. Version
    // 1.2 on amd64 would have to give q7vc_1.2_amd64.deb.
    EXPECT_EQ(packageFile(), kPackageDir + "/q7vc_" + kVersion + "_" + Q7VC_DEB_ARCH + ".deb");
}

class PackageContents : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a new fixture and so looks the package up again. A failed ASSERT in SetUp
        // keeps the test body from running, so the tests may rely on deb_ naming a file.
        deb_ = packageFile();
        ASSERT_FALSE(deb_.empty()) << "no package in " << kPackageDir;
        ASSERT_TRUE(dir_.ok());
    }

    // Returns the value with the newline dpkg-deb prints after it, which is why callers compare
    // with "q7vc\n". A function that returns a value cannot use ASSERT, so a failed call is
    // recorded and the test goes on.
    std::string field(const std::string& name) {
        const ProcessResult result = runProcess({"dpkg-deb", "-f", deb_, name});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    std::string deb_;
    TempDir dir_;
};

TEST_F(PackageContents, ListsTheInstalledFilesUnderUsr) {
    const ProcessResult list = runProcess({"dpkg-deb", "-c", deb_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Lines of "mode owner size date time path"; files only, by path.
    std::set<std::string> files;
    std::istringstream lines(list.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string mode, owner, size, date, time, path;
        words >> mode >> owner >> size >> date >> time >> path;
        // Entries must belong to root whichever user ran the build.
        EXPECT_EQ(owner, "root/root") << line;
        if (mode[0] == '-') {
            files.insert(path);
            EXPECT_TRUE(mode == "-rwxr-xr-x" || mode == "-rw-r--r--") << line;
        } else {
            // Whatever is not a regular file has to be a directory with mode 0755, so a symbolic
            // link, whose mode starts with "l", fails here.
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
        }
    }
    const std::set<std::string> expected = {
        "./usr/bin/q7vc",
        "./usr/share/man/man1/q7vc.1.gz",
        "./usr/share/bash-completion/completions/q7vc",
        "./usr/share/zsh/site-functions/_q7vc",
        "./usr/share/doc/q7vc/copyright",
        "./usr/share/doc/q7vc/changelog.gz",
    };
    // Comparing whole sets catches an extra file as well as a missing one. Directories are checked
    // for owner and mode above but are not part of the set.
    EXPECT_EQ(files, expected);
}

TEST_F(PackageContents, ControlFieldsNameVersionAndComputedDependencies) {
    EXPECT_EQ(field("Package"), "q7vc\n");
    EXPECT_EQ(field("Version"), kVersion + "\n");
    const std::string depends = field("Depends");
    // Only the names are searched for, so the order of the list and version bounds such as "(>=
    // 2.14)" may change freely.
    for (const char* library : {"libc6", "libqt5core5a", "libqt5network5", "libstdc++6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
}

TEST_F(PackageContents, ExtractedFilesAreTheBuiltOnesAndTheProgramRuns) {
    const std::string root = dir_.filePath("root");
    const ProcessResult extract = runProcess({"dpkg-deb", "-x", deb_, root});
    ASSERT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(ReadFile(root + "/usr/share/bash-completion/completions/q7vc"),
              ReadFile(kDocsDir + "/q7vc"));
    EXPECT_EQ(ReadFile(root + "/usr/share/zsh/site-functions/_q7vc"),
              ReadFile(kDocsDir + "/_q7vc"));
    EXPECT_EQ(ReadFile(root + "/usr/share/man/man1/q7vc.1.gz"), ReadFile(kDocsDir + "/q7vc.1.gz"));

    // The stripped program still prints its short help (and ends with 255).
    ProcessOptions options;
    options.env = {"HOME=" + dir_.filePath("home"),
                   "KESTOVA_REGISTRY_ROOT=" + dir_.filePath("registry"), "Q7PORT=127.0.0.1:1"};
    const ProcessResult help = runProcess({root + "/usr/bin/q7vc", "-h"}, options);
    EXPECT_EQ(help.exitCode, 255);
    // rfind() limited to position 0 is a prefix test: it gives 0 only when the output begins with
    // this text, and whatever follows is left open.
    EXPECT_EQ(help.out.rfind("\nq7vc [options] command [arg ...]\n", 0), 0u) << help.out;
}

TEST(PackageLintian, ReportsNoError) {
    const std::string deb = packageFile();
    ASSERT_FALSE(deb.empty()) << "no package in " << kPackageDir;
    ProcessOptions options;
    options.timeoutMs = 10 * 60 * 1000;
    const ProcessResult result = runProcess({"lintian", "--display-info", deb}, options);
    // Warnings and notes stay in the log; errors fail the test.
    std::cout << result.out;
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("E: "), std::string::npos) << result.out;
}

}  // namespace
}  // namespace q7vc
