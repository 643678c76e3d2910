// The layer's hooks: the default current directory (PWD only when it names
// ".", the working directory otherwise), the temporary directory's order,
// and lookups installed from above.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include "files/file_hooks.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testsupport::ScopedEnv;

using q7vc::testsupport::TempDir;

std::string Text(const StrBuf& s) {
    // The length is passed along, so the comparison covers the whole buffer and not just the part
    // before a NUL.
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

std::string WorkingDirectory() {
    char buffer[4096];
    // A failed getcwd gives an empty string, which the test below rejects before it compares
    // anything.
    return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

TEST(FileHooksTest, CurrentDirectoryTrustsPwdOnlyWhenItNamesTheWorkingDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string cwd = WorkingDirectory();
    ASSERT_FALSE(cwd.empty());
    // A link to the working directory is the same directory: PWD wins.
    const std::string link = dir.filePath("here");
    ASSERT_EQ(symlink(cwd.c_str(), link.c_str()), 0);
    StrBuf out;
    {
        ScopedEnv pwd("PWD", link.c_str());
        ASSERT_TRUE(FileCurrentDirectory(&out));
        // The link's text differs from what getcwd returns, so this can only pass when PWD itself
        // was taken.
        EXPECT_EQ(Text(out), link);
    }
    // A stale PWD (another directory) is not trusted.
    {
        // This directory exists, so PWD is turned down for naming a different place and not for
        // being unreadable.
        ScopedEnv pwd("PWD", dir.path().c_str());
        ASSERT_TRUE(FileCurrentDirectory(&out));
        EXPECT_EQ(Text(out), cwd);
    }
    {
        ScopedEnv pwd("PWD", nullptr);
        ASSERT_TRUE(FileCurrentDirectory(&out));
        EXPECT_EQ(Text(out), cwd);
    }
}

TEST(FileHooksTest, TempDirectoryOrder) {
    StrBuf out;
    {
        // Both settings have a value here, so the result shows that TEMP goes before TMP.
        ScopedEnv temp("TEMP", "/t/temp");
        ScopedEnv tmp("TMP", "/t/tmp");
        FileTempDirectory(&out);
        EXPECT_EQ(Text(out), "/t/temp");
    }
    {
        // An empty TEMP counts as unset and the search moves on to TMP.
        ScopedEnv temp("TEMP", "");
        ScopedEnv tmp("TMP", "/t/tmp");
        FileTempDirectory(&out);
        EXPECT_EQ(Text(out), "/t/tmp");
    }
    {
        ScopedEnv temp("TEMP", nullptr);
        ScopedEnv tmp("TMP", nullptr);
        // TMPDIR gets its turn only after both settings have failed.
        ScopedEnv tmpdir("TMPDIR", "/t/tmpdir");
        FileTempDirectory(&out);
        EXPECT_EQ(Text(out), "/t/tmpdir");
    }
    {
        ScopedEnv temp("TEMP", nullptr);
        ScopedEnv tmp("TMP", nullptr);
        ScopedEnv tmpdir("TMPDIR", nullptr);
        FileTempDirectory(&out);
        EXPECT_EQ(Text(out), "/tmp");
    }
}

// A small store that knows TMP alone and returns its context as the value. The expected text can
// therefore appear only if the context pointer was handed through, and the refused TEMP makes
// FileTempDirectory go on to TMP.
bool StoreLookup(void* context, const char* name, StrBuf* out) {
    out->Reset();
    if (std::string(name) != "TMP") {
        return false;
    }
    out->AppendText(static_cast<const char*>(context));
    return true;
}

TEST(FileHooksTest, InstalledLookupReplacesTheEnvironment) {
    // TEMP is asked for first, so this value would win if the environment were still consulted
    // after the install.
    ScopedEnv temp("TEMP", "/from/env");
    FileSettingHooks hooks;
    hooks.lookupSetting = StoreLookup;
    // The context is a plain void*, hence the cast; StoreLookup only reads the text.
    hooks.context = const_cast<char*>("/from/store");
    InstallFileSettingHooks(hooks);
    StrBuf out;
    FileTempDirectory(&out);
    EXPECT_EQ(Text(out), "/from/store");
    // The hooks are process-wide, so they must go back to the defaults or later tests in this
    // process would still ask StoreLookup. The last check shows that the environment counts again.
    InstallFileSettingHooks(FileSettingHooks());
    FileTempDirectory(&out);
    EXPECT_EQ(Text(out), "/from/env");
}

}  // namespace
