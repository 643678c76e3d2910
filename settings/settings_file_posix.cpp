// Opening settings files on POSIX: only regular files (a FIFO planted under
// the name would block the open), within the size bound, and with the trust
// check for files found in folders that other users may write to (such as
// /tmp above a working directory).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_ops.h"
#include "settings/settings_file.h"
#include "support/errors/error_info.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

void TraceSkipped(const StrPtr& path, const char* why) {
    if (TunableValue(DebugOptions) >= 1) {
        TracePrint("settings: skipping %s: %s\n", path.Chars(), why);
    }
}

bool Trusted(const FileStatus& st) {
    const bool ownOrRoot = st.owner == static_cast<int64_t>(geteuid()) || st.owner == 0;
    return ownOrRoot && (st.mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Refuses what is not a regular file within the bound, or not trusted.
bool Acceptable(const StrPtr& path, const FileStatus& st, bool trustCheck, SettingsFileInfo* info) {
    if (!st.regular) {
        TraceSkipped(path, "not a regular file");
        info->refusal = st.directory ? EISDIR : EINVAL;
        return false;
    }
    if (st.size > kSettingsFileMaxBytes) {
        TraceSkipped(path, "too large");
        info->refusal = EFBIG;
        return false;
    }
    if (trustCheck && !Trusted(st)) {
        TraceSkipped(path, "owned by another user or writable by others");
        info->refusal = EACCES;
        return false;
    }
    return true;
}

}  // namespace

SettingsFileOpen OpenSettingsFile(const StrPtr& path, int charset, bool trustCheck, int* fd,
                                  SettingsFileInfo* info, ErrorInfo* e) {
    *fd = -1;
    *info = SettingsFileInfo();
    FileStatus st;
    if (!FileOps::StatPath(path, charset, false, &st)) {
        return SettingsFileOpen::Missing;
    }
    if (!Acceptable(path, st, trustCheck, info)) {
        return SettingsFileOpen::Refused;
    }
    const int opened = FileOps::Open(path, charset, FileOpenRead, FileOps::OpenOperation(0), e);
    if (opened < 0) {
        return SettingsFileOpen::Failed;
    }
    // The name may have been replaced since it was examined: what counts is
    // the file that was opened.
    int error = 0;
    if (!FileOps::StatOpen(opened, &st, path, nullptr, &error) ||
        !Acceptable(path, st, trustCheck, info)) {
        if (info->refusal == 0) {
            info->refusal = error;
        }
        FileOps::Close(opened, path, nullptr);
        return SettingsFileOpen::Refused;
    }
    info->mode = st.mode;
    info->owner = static_cast<int>(st.owner);
    info->group = static_cast<int>(st.group);
    *fd = opened;
    return SettingsFileOpen::Opened;
}

int MatchSettingsFileMode(int fd, const SettingsFileInfo& info) {
    const StrPtr unnamed;
    int error = 0;
    if (geteuid() == 0 && info.owner >= 0) {
        FileStatus st;
        if (!FileOps::StatOpen(fd, &st, unnamed, nullptr, &error)) {
            return error;
        }
        if ((static_cast<int>(st.owner) != info.owner ||
             static_cast<int>(st.group) != info.group) &&
            !FileOps::ChownOpen(fd, info.owner, info.group, unnamed, nullptr, &error)) {
            return error;
        }
    }
    // After the owner: changing the owner may clear set-id bits.
    FileOps::ChmodOpen(fd, info.mode & 07777, unnamed, nullptr, &error);
    return error;
}
