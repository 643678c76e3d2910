/*
 * Answers lookups of settings and of the current directory through one process-wide set of
 * function pointers. The set starts with defaults based on the environment, and
 * InstallFileSettingHooks overwrites it, putting a default wherever a function is null, so the
 * lookups can call through the pointers without a test. The temporary directory is found through
 * the same settings lookup.
 */
#include "files/file_hooks.h"

#include <cstdlib>

#include "files/working_directory.h"
#include "support/strings/str_buf.h"

int FileNameCharset = 0;

namespace {

bool EnvironmentSetting(void*, const char* name, StrBuf* out) {
    const char* value = std::getenv(name);
    out->Reset();
    if (!value || !*value) {
        return false;
    }
    out->AppendText(value);
    return true;
}

bool WorkingDirectory(void*, StrBuf* out) {
    return WorkingDirectoryFrom(std::getenv("PWD"), out);
}

FileSettingHooks& Hooks() {
    // Built on first use, so it is ready even for a call made during static initialisation.
    static FileSettingHooks hooks = [] {
        FileSettingHooks h;
        h.lookupSetting = EnvironmentSetting;
        h.currentDirectory = WorkingDirectory;
        return h;
    }();
    return hooks;
}

}  // namespace

void InstallFileSettingHooks(const FileSettingHooks& hooks) {
    FileSettingHooks& installed = Hooks();
    installed.lookupSetting = hooks.lookupSetting ? hooks.lookupSetting : EnvironmentSetting;
    installed.currentDirectory = hooks.currentDirectory ? hooks.currentDirectory : WorkingDirectory;
    installed.context = hooks.context;
}

bool FileSetting(const char* name, StrBuf* out) {
    const FileSettingHooks& hooks = Hooks();
    return hooks.lookupSetting(hooks.context, name, out);
}

bool FileCurrentDirectory(StrBuf* out) {
    const FileSettingHooks& hooks = Hooks();
    return hooks.currentDirectory(hooks.context, out);
}

void FileTempDirectory(StrBuf* out) {
    // The length is tested too, as an installed lookup may return true with an empty text.
    if ((FileSetting("TEMP", out) && out->Len() > 0) ||
        (FileSetting("TMP", out) && out->Len() > 0)) {
        return;
    }
    out->Reset();
    const char* tmpdir = std::getenv("TMPDIR");
    out->AppendText(tmpdir && *tmpdir ? tmpdir : "/tmp");
}
