// Temporary names "t<thread>t<n>.tmp". The counter is process-wide and moves
// by a secure random step of 1-100; a candidate is free when nothing is
// there, not even a dangling link. The name is only a proposal: the object
// creates the file exclusively (never following a link) on its first open
// for writing, so a name taken in between fails instead of being written.

#include <atomic>
#include <cstdio>
#include <cstring>

#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/file_sys_platform.h"
#include "files/path_sys.h"
#include "support/tunables/tunable_table.h"

namespace {

std::atomic<int> tempCounter{0};

int NextTempNumber() {
    uint32_t v = 0;
    const int r = SecureRandom32(&v) ? static_cast<int>((v / 4) % 100 + 1) : 1;
    int maxtmp = TunableValue(TunFilesysMaxtmp);
    if (maxtmp < 1) {
        maxtmp = 1;
    }
    int old = tempCounter.load();
    int next;
    do {
        next = static_cast<int>((static_cast<int64_t>(old) + r) % maxtmp);
    } while (!tempCounter.compare_exchange_weak(old, next));
    return next;
}

}  // namespace

void FileSys::TryTempNames(const StrPtr& directory, int attempts) {
    PathNT candidate(charset_);
    for (int i = 0; i < attempts; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "t%dt%d.tmp", CurrentThreadId(), NextTempNumber());
        candidate.SetLocal(directory, StrPtr(name, static_cast<int32_t>(std::strlen(name))));
        Set(candidate);
        if ((Stat() & (FileStatExists | FileStatSymlink)) == 0) {
            break;
        }
    }
    tempNamed_ = true;
}

void FileSys::MakeLocalTemp(const StrPtr& path) {
    PathNT directory(charset_);
    directory.AssignText(path);
    if (!directory.ToParent()) {
        directory.Reset();
    }
    int attempts = TunableValue(TunFilesysMaketmp);
    TryTempNames(directory, attempts < 1 ? 1 : attempts);
}

void FileSys::MakeGlobalTemp() {
    StrBuf directory;
    FileTempDirectory(&directory);
    TryTempNames(directory, 10);
}
