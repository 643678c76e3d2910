// The registry stand-in's values files: reading a value, and rewriting the
// file through a temporary one so that a failure at any point leaves the
// old file as it was.

#include <cerrno>
#include <cstring>

#include "files/file_ops.h"
#include "settings/settings_file.h"
#include "settings/settings_names.h"
#include "settings/settings_platform_posix.h"
#include "support/dicts/str_dict.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_os.h"

namespace {

constexpr int kUserFolderMode = 0700;
constexpr int kUserFileMode = 0600;
constexpr int kMachineFileMode = 0644;
// Registry paths are bytes as the caller gives them, with "/" inside.
constexpr int kBytes = 0;

const char kValuesFile[] = "/values";

// "registry: <arg>: <system text>", the system text taken from the failure
// of the file operation beneath.
void ReportRegistry(ErrorInfo* e, const char* arg, const ErrorInfo& cause) {
    if (!e) {
        return;
    }
    const StrPtr* text = cause.Args() ? cause.Args()->GetVar("errmsg") : nullptr;
    e->SetMessage(MsgOs::SystemError)
        .AddArg("registry")
        .AddArg(arg)
        .AddArg(text ? *text : StrPtr());
}

void ReportRegistry(ErrorInfo* e, const char* arg, int error) {
    if (e) {
        e->SetSystemError("registry", arg, error);
    }
}

// The name before the first "=" of a line, and whether it is `name`
// without regard to ASCII case.
bool LineNames(const StrBuf& line, const StrPtr& name) {
    const char* eq = static_cast<const char*>(std::memchr(line.Chars(), '=', line.Len()));
    if (!eq) {
        return false;
    }
    return SettingNamesEqualFolded(name,
                                   StrPtr(line.Chars(), static_cast<int32_t>(eq - line.Chars())));
}

void AppendLine(StrBuf* text, const StrPtr& name, const StrPtr& value) {
    text->AppendText(name);
    text->AppendText("=", 1);
    text->AppendText(value);
    text->AppendText("\n", 1);
}

// Creates the missing folders of the key's directory; in the user hive
// every folder created, and every folder from the client's own one down,
// is made owner-only again.
bool EnsureKeyFolders(const RegKey& key, StrBuf* dir, const char* arg, ErrorInfo* e) {
    if (const int error = RegistryKeyDirectory(key, dir)) {
        ReportRegistry(e, arg, error);
        return false;
    }
    StrBuf hiveRoot;
    int32_t ownedFrom = 0;
    if (!RegistryHiveRoot(key.hive, &hiveRoot, &ownedFrom)) {
        ReportRegistry(e, arg, ENOENT);
        return false;
    }
    const bool user = key.hive == RegHive::User;
    StrBuf folder;
    for (int32_t i = 1; i <= dir->Len(); ++i) {
        if (i < dir->Len() && dir->Chars()[i] != '/') {
            continue;
        }
        folder.Reset();
        folder.AppendText(dir->Chars(), i);
        // Anything there counts (a link to a folder, say): it is not
        // created, and above the client's own folder not changed either.
        const bool existed = FileOps::Stat(folder, kBytes) != 0;
        ErrorInfo cause;
        if (!existed && !FileOps::MakeDir(folder, kBytes, &cause)) {
            ReportRegistry(e, arg, cause);
            return false;
        }
        if (user && (!existed || i >= ownedFrom) &&
            !FileOps::Chmod(folder, kBytes, kUserFolderMode, false, &cause)) {
            ReportRegistry(e, arg, cause);
            return false;
        }
    }
    return true;
}

// The new contents of a values file: the old lines with the first line of
// `name` replaced by name=value (or dropped for a null value) and later
// lines of the name dropped (a later one would show once the first is
// gone); name=value appended when no line matched. changed: whether the
// file must be written at all.
bool NewValuesText(const StrBuf& path, const StrPtr& name, const StrPtr* value, StrBuf* text,
                   bool* changed, const char* arg, ErrorInfo* e) {
    *changed = false;
    int fd;
    SettingsFileInfo info;
    ErrorInfo cause;
    bool matched = false;
    switch (OpenSettingsFile(path, kBytes, false, &fd, &info, &cause)) {
        case SettingsFileOpen::Missing:
            break;
        case SettingsFileOpen::Refused:
            ReportRegistry(e, arg, info.refusal);
            return false;
        case SettingsFileOpen::Failed:
            ReportRegistry(e, arg, cause);
            return false;
        case SettingsFileOpen::Opened: {
            SettingsLineReader reader(fd, path);
            StrBuf line;
            bool tooLong;
            int got;
            while ((got = reader.ReadLine(&line, kSettingsFileMaxBytes, &tooLong, &cause)) > 0) {
                if (!LineNames(line, name)) {
                    text->AppendText(line);
                    text->AppendText("\n", 1);
                    continue;
                }
                *changed = true;
                if (!matched && value) {
                    AppendLine(text, name, *value);
                }
                matched = true;
            }
            if (got < 0) {
                ReportRegistry(e, arg, cause);
                return false;
            }
            break;
        }
    }
    if (!matched && value) {
        AppendLine(text, name, *value);
        *changed = true;
    }
    return true;
}

bool Rewrite(const RegKey& key, const StrPtr& name, const StrPtr* value, const char* arg,
             ErrorInfo* e) {
    if (!IsStorableSettingName(name) || (value && !IsStorableSettingValue(*value))) {
        ReportRegistry(e, arg, EINVAL);
        return false;
    }
    StrBuf dir;
    if (!value) {
        // A delete creates nothing: without the key there is nothing to do.
        if (const int error = RegistryKeyDirectory(key, &dir)) {
            ReportRegistry(e, arg, error);
            return false;
        }
        if (FileOps::Stat(dir, kBytes) == 0) {
            return true;
        }
    }
    if (!EnsureKeyFolders(key, &dir, arg, e)) {
        return false;
    }
    StrBuf path;
    path.AppendText(dir);
    path.AppendText(kValuesFile);
    StrBuf text;
    bool changed;
    if (!NewValuesText(path, name, value, &text, &changed, arg, e)) {
        return false;
    }
    if (!changed) {
        return true;
    }
    // Exactly these bits, whatever the umask: owner-only in the user hive.
    SettingsFileInfo info;
    info.mode = key.hive == RegHive::User ? kUserFileMode : kMachineFileMode;
    ErrorInfo cause;
    if (!ReplaceSettingsFile(path, kBytes, text, info, &cause)) {
        ReportRegistry(e, arg, cause);
        return false;
    }
    return true;
}

}  // namespace

bool PosixSettingsPlatform::RegRead(const RegKey& key, const StrPtr& name, StrBuf* out) {
    out->Reset();
    StrBuf path;
    if (name.Len() == 0 || RegistryKeyDirectory(key, &path) != 0) {
        return false;
    }
    path.AppendText(kValuesFile);
    int fd;
    SettingsFileInfo info;
    if (OpenSettingsFile(path, kBytes, false, &fd, &info, nullptr) != SettingsFileOpen::Opened) {
        return false;
    }
    SettingsLineReader reader(fd, path);
    StrBuf line;
    bool tooLong;
    while (reader.ReadLine(&line, kSettingsLineMaxBytes, &tooLong, nullptr) > 0) {
        if (LineNames(line, name)) {
            const int32_t skip = name.Len() + 1;
            out->AppendText(line.Chars() + skip, line.Len() - skip);
            return out->Len() > 0;
        }
    }
    return false;
}

bool PosixSettingsPlatform::RegOpenForWrite(const RegKey& key, ErrorInfo* e) {
    StrBuf dir;
    return EnsureKeyFolders(key, &dir, "create key", e);
}

bool PosixSettingsPlatform::RegWrite(const RegKey& key, const StrPtr& name, const StrPtr& value,
                                     ErrorInfo* e) {
    return Rewrite(key, name, &value, "set key", e);
}

bool PosixSettingsPlatform::RegDelete(const RegKey& key, const StrPtr& name, ErrorInfo* e) {
    return Rewrite(key, name, nullptr, "delete key", e);
}
