#include "files/file_hooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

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

bool SameDirectory(const char* a, const char* b) {
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool WorkingDirectory(void*, StrBuf* out) {
    out->Reset();
    const char* pwd = std::getenv("PWD");
    if (pwd && pwd[0] == '/' && SameDirectory(pwd, ".")) {
        out->AppendText(pwd);
        return true;
    }
    std::vector<char> buffer(512);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() >= 65536) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    out->AppendText(buffer.data());
    return true;
}

FileSettingHooks& Hooks() {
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
    if ((FileSetting("TEMP", out) && out->Len() > 0) ||
        (FileSetting("TMP", out) && out->Len() > 0)) {
        return;
    }
    out->Reset();
    const char* tmpdir = std::getenv("TMPDIR");
    out->AppendText(tmpdir && *tmpdir ? tmpdir : "/tmp");
}
