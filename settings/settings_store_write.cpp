// Storing settings persistently: in the Q7ENVIRO file when there is one,
// otherwise in the registry key the store writes to.

#include <cerrno>
#include <cstring>

#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "settings/settings_file.h"
#include "settings/settings_names.h"
#include "settings/settings_store.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_views.h"

namespace {

// A new Q7ENVIRO file holds settings of this user only.
constexpr int kNewEnviroFileMode = 0600;

void AppendSettingLine(StrBuf* text, const StrPtr& name, const StrPtr& value) {
    text->AppendText(name);
    text->AppendText("=", 1);
    text->AppendText(value);
    text->AppendText("\n", 1);
}

// The name of a settings line (the text before its first "="), when it has
// one and is not a comment.
bool LineName(const StrBuf& line, StrPtr* name) {
    if (line.Len() == 0 || line.Chars()[0] == '#') {
        return false;
    }
    const char* eq = static_cast<const char*>(std::memchr(line.Chars(), '=', line.Len()));
    if (!eq) {
        return false;
    }
    name->Set(line.Chars(), static_cast<int32_t>(eq - line.Chars()));
    return true;
}

}  // namespace

void SettingsStore::SetValue(const char* name, const char* value, ErrorInfo* e) {
    SetValue(StrLiteral(name), StrLiteral(value), e);
}

void SettingsStore::SetValue(const StrPtr& name, const StrPtr& value, ErrorInfo* e) {
    ErrorInfo unused;
    if (!e) {
        e = &unused;
    }
    // A line break would plant further settings in the stored file.
    if (!IsStorableSettingName(name) || !IsStorableSettingValue(value)) {
        // Up to a NUL only: a message argument is a C text.
        StrBuf shown;
        shown.AppendText(name);
        e->SetMessage(MsgSupport::InvalidName).AddArg(shown.Chars());
        return;
    }
    // The password never goes to a file that may be shared or listed.
    const bool password = SettingNamesEqualFolded(name, "Q7PASSWD");
    if (!password && WriteEnviroFile(name, value, e)) {
        return;
    }
    if (password && value.Len() > 0 && setKey_.hive == RegHive::Machine) {
        // Every account can read the machine's keys.
        e->SetSystemError("registry", "set key", EACCES);
        return;
    }
    if (!platform_->RegOpenForWrite(setKey_, e)) {
        return;
    }
    if (value.Len() > 0) {
        if (!platform_->RegWrite(setKey_, name, value, e)) {
            return;
        }
    } else {
        ErrorInfo notReported;
        platform_->RegDelete(setKey_, name, &notReported);
    }
    WarnIfEnvironmentHides(name, value, e);
    if (entries_) {
        if (SettingsEntry* entry = Find(name); entry && entry->source >= SourceUserKey) {
            entry->source = SourceNotLookedUp;
            entry->value.Reset();
            entry->sourceFile.Reset();
            entry->resolved = 0;
        }
    }
    if (IsUnrecognizedSettingName(name)) {
        e->SetMessage(MsgSupport::UnrecognizedVariable).AddArg(name);
    }
}

void SettingsStore::WarnIfEnvironmentHides(const StrPtr& name, const StrPtr& value, ErrorInfo* e) {
    StrBuf environment;
    if (value.Len() > 0 && platform_->GetEnv(name, &environment)) {
        e->SetMessage(MsgSupport::EnvironmentHidesRegistry).AddArg(name);
    }
}

bool SettingsStore::WriteEnviroFile(const StrPtr& name, const StrPtr& value, ErrorInfo* e) {
    if (ProcessServiceName().Len() > 0) {
        return false;
    }
    const char* enviro = GetValue("Q7ENVIRO");
    if (!enviro) {
        return false;
    }
    StrBuf path;
    path.AppendText(enviro);
    bool wroteLine = false;
    const int rewritten = RewriteEnviroFile(path, name, value, &wroteLine, e);
    if (rewritten <= 0) {
        // A file that could not be rewritten ends the operation: in the
        // registry the value would stay hidden behind the file's old one.
        return rewritten < 0;
    }
    if (entries_) {
        if (SettingsEntry* entry = Find(name); entry && entry->source >= SourceEnviroFile) {
            entry->value.AssignText(value);
            entry->source = SourceEnviroFile;
            entry->sourceFile.AssignText(path);
            entry->resolved = 0;
        }
    }
    WarnIfEnvironmentHides(name, value, e);
    return wroteLine;
}

// 1 when the file was changed; 0 when there is no file to change (a missing
// file is created only to hold a value, and when that fails the registry
// takes the value); -1 when an existing file could not be rewritten
// (reported in e).
int SettingsStore::RewriteEnviroFile(const StrPtr& path, const StrPtr& name, const StrPtr& value,
                                     bool* wroteLine, ErrorInfo* e) {
    int fd;
    SettingsFileInfo info;
    StrBuf text;
    switch (OpenSettingsFile(path, FileNameCharset, true, &fd, &info, e)) {
        case SettingsFileOpen::Missing: {
            if (value.Len() == 0) {
                return 0;
            }
            AppendSettingLine(&text, name, value);
            info.mode = kNewEnviroFileMode;
            ErrorInfo notCreated;
            *wroteLine = ReplaceSettingsFile(path, FileNameCharset, text, info, &notCreated);
            return *wroteLine ? 1 : 0;
        }
        case SettingsFileOpen::Refused: {
            StrBuf arg;
            arg.AppendText(path);
            e->SetSystemError(FileOps::OpenOperation(0), arg.Chars(), info.refusal);
            return -1;
        }
        case SettingsFileOpen::Failed:
            return -1;
        case SettingsFileOpen::Opened:
            break;
    }
    bool matched = false;
    {
        SettingsLineReader reader(fd, path);
        StrBuf line;
        StrPtr lineName;
        bool tooLong;
        int got;
        // Lines are kept whole however long: the file's size is bounded.
        while ((got = reader.ReadLine(&line, kSettingsFileMaxBytes, &tooLong, e)) > 0) {
            if (!matched && LineName(line, &lineName) && SettingNamesEqual(lineName, name)) {
                matched = true;
                if (value.Len() > 0) {
                    AppendSettingLine(&text, name, value);
                    *wroteLine = true;
                }
                continue;
            }
            text.AppendText(line);
            text.AppendText("\n", 1);
        }
        if (got < 0) {
            return -1;
        }
    }
    if (!matched) {
        if (value.Len() == 0) {
            return 0;
        }
        AppendSettingLine(&text, name, value);
        *wroteLine = true;
    }
    if (!ReplaceSettingsFile(path, FileNameCharset, text, info, e)) {
        *wroteLine = false;
        return -1;
    }
    return 1;
}
