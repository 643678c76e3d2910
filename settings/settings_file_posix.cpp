// Opening settings files on POSIX: only regular files (a FIFO planted under
// the name would block the open), within the size bound, and with the trust
// check for files found in folders that other users may write to (such as
// /tmp above a working directory).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_ops.h"
#include "files/os_name.h"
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

bool Trusted(const struct stat& st) {
    const bool ownOrRoot = st.st_uid == geteuid() || st.st_uid == 0;
    return ownOrRoot && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Refuses what is not a regular file within the bound, or not trusted.
bool Acceptable(const StrPtr& path, const struct stat& st, bool trustCheck,
                SettingsFileInfo* info) {
    if (!S_ISREG(st.st_mode)) {
        TraceSkipped(path, "not a regular file");
        info->refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (st.st_size > kSettingsFileMaxBytes) {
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
    StrBuf name;
    struct stat st;
    if (OsName(path, charset, &name) != 0 || stat(name.Chars(), &st) != 0) {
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
    if (fstat(opened, &st) != 0 || !Acceptable(path, st, trustCheck, info)) {
        if (info->refusal == 0) {
            info->refusal = errno;
        }
        FileOps::Close(opened, path, nullptr);
        return SettingsFileOpen::Refused;
    }
    info->mode = static_cast<int>(st.st_mode & 07777);
    info->owner = static_cast<int>(st.st_uid);
    info->group = static_cast<int>(st.st_gid);
    *fd = opened;
    return SettingsFileOpen::Opened;
}

int MatchSettingsFileMode(int fd, const SettingsFileInfo& info) {
    if (geteuid() == 0 && info.owner >= 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            return errno;
        }
        if ((static_cast<int>(st.st_uid) != info.owner ||
             static_cast<int>(st.st_gid) != info.group) &&
            fchown(fd, static_cast<uid_t>(info.owner), static_cast<gid_t>(info.group)) != 0) {
            return errno;
        }
    }
    // After the owner: changing the owner may clear set-id bits.
    return fchmod(fd, static_cast<mode_t>(info.mode & 07777)) == 0 ? 0 : errno;
}
