/*
 * Replaces a settings file by writing a temporary file in the same folder and renaming it over the
 * target once its mode is set and its data is written, synced and closed. The target keeps its old
 * contents until that rename. A counter shared by the whole process keeps the temporary names of
 * concurrent calls apart. After a failure the later steps are skipped, but the descriptor is still
 * closed and the temporary file removed.
 */
#include <atomic>

#include "files/file_ops.h"
#include "files/file_sys_platform.h"
#include "files/path_sys.h"
#include "settings/settings_file.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"

namespace {

std::atomic<int> tempCounter{0};

// A name for the new file in the folder of path that nothing uses yet; the
// exclusive create settles any race.
void TempBeside(const StrPtr& path, int charset, StrBuf* out) {
    PathNT folder(charset);
    folder.AppendText(path);
    StrBuf file;
    if (!folder.ToParent(&file)) {
        // Without a parent folder in path, the bare name is used, relative to the current
        // directory.
        folder.Reset();
    }
    for (int attempt = 0;; ++attempt) {
        StrBuf name;
        name.AppendText("t");
        name.AppendText(StrInt(CurrentProcessId()));
        name.AppendText("t");
        name.AppendText(StrInt(tempCounter.fetch_add(1)));
        name.AppendText(".tmp");
        PathNT temp(charset);
        if (folder.Len() > 0) {
            temp.SetLocal(folder, name);
        } else {
            temp.AppendText(name);
        }
        out->Reset();
        out->AppendText(temp);
        // After 100 taken names the next one is returned even if it exists; the exclusive create
        // then fails and reports it.
        if (FileOps::Stat(*out, charset) == 0 || attempt >= 100) {
            return;
        }
    }
}

}  // namespace

bool ReplaceSettingsFile(const StrPtr& path, int charset, const StrPtr& text,
                         const SettingsFileInfo& info, ErrorInfo* e) {
    StrBuf temp;
    TempBeside(path, charset, &temp);
    const int fd = FileOps::Open(
        temp, charset, FileOpenWrite | FileOpenCreate | FileOpenExclusive | FileOpenNoFollow,
        FileOps::OpenOperation(1), e, info.mode);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (const int error = MatchSettingsFileMode(fd, info)) {
        if (e) {
            e->SetSystemError("chmod", temp.Chars(), error);
        }
        ok = false;
    }
    ok = ok && FileOps::Write(fd, text.Chars(), text.Len(), temp, e) && FileOps::Fsync(fd, temp, e);
    // Closed even after a failure, but then without e, so the first error stays the reported one.
    const bool closed = FileOps::Close(fd, temp, ok ? e : nullptr);
    ok = ok && closed && FileOps::Rename(temp, path, charset, e);
    if (!ok) {
        FileOps::Unlink(temp, charset, nullptr);
    }
    return ok;
}
