#include "net/ticket_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "net/ticket_file_lock.h"
#include "net/ticket_line.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/strings/text_ops.h"

namespace {

// Larger files are refused rather than read: a few hundred bytes per entry
// leave room for tens of thousands of servers and users.
constexpr int64_t kTicketFileMaxBytes = int64_t{4} << 20;

// Read with any line end; written with the local one (CR LF), synced to the
// disk before it replaces the old file.
const FileType kReadType = FileTypeText | FileTypeLineEndAny;
const FileType kWriteType = FileTypeText | FileTypeSync;

// Read-only for the owner.
const int kReadOnlyCode = 2;

bool SameBytes(const StrPtr& a, const StrPtr& b) {
    return a.Len() == b.Len() && std::memcmp(a.Chars(), b.Chars(), a.Len()) == 0;
}

bool IsAnyUser(const StrPtr& user) {
    return SameBytes(user, StrPtr(kTicketAnyUser, sizeof kTicketAnyUser - 1));
}

}  // namespace

TicketFile::TicketFile(const StrPtr& path) : path_(path) {}

TicketFile::~TicketFile() = default;

const char* TicketFile::Lookup(const StrPtr& port, const StrPtr& user) {
    if (!Load(nullptr)) {
        return nullptr;
    }
    StrBuf normalised;
    NormaliseTicketPort(port, &normalised);
    const TicketEntry* entry = Find(normalised, user);
    return entry ? entry->value.Chars() : nullptr;
}

void TicketFile::ListByUser(const StrPtr& user, StrBuf* out) {
    if (!Load(nullptr)) {
        return;
    }
    for (const TicketEntry& entry : entries_) {
        if (!entry.removed && SameBytes(entry.user, user)) {
            out->AppendText(entry.port);
            out->AddChar(' ');
            out->AppendText(entry.value);
            out->AppendText("\n");
        }
    }
}

void TicketFile::Update(const StrPtr& port, const StrPtr& user, const StrPtr& value, bool remove,
                        ErrorInfo* e) {
    ErrorInfo local;
    if (!e) {
        e = &local;
    }
    entries_.clear();
    if (path_.Len() == 0) {
        return;
    }
    // A line break would plant entries for other servers at the next
    // rewrite; the port is shown (never the value), up to the first break.
    if (BreaksTicketLine(port) || BreaksTicketLine(user) || BreaksTicketLine(value)) {
        StrBuf shown;
        for (int32_t i = 0; i < port.Len(); ++i) {
            const char c = port.Chars()[i];
            if (c == '\r' || c == '\n' || c == '\0') {
                break;
            }
            shown.AddChar(c);
        }
        shown.TerminateNul();
        e->SetMessage(MsgSupport::InvalidName).AddArg(shown);
        return;
    }
    FileStatus status;
    if (FileOps::StatPath(path_, FileNameCharset, false, &status) && status.directory) {
        return;
    }

    TicketFileLock lock(path_, FileNameCharset);
    if (!lock.Acquire(e)) {
        return;
    }
    if (!Load(e)) {
        lock.Release();
        return;
    }
    StrBuf normalised;
    NormaliseTicketPort(port, &normalised);
    TicketEntry* entry = Find(normalised, user);
    if (remove) {
        if (entry != nullptr) {
            entry->removed = true;
        }
    } else if (entry != nullptr) {
        entry->user.AssignText(user);
        entry->value.AssignText(value);
    } else {
        entries_.emplace_back();
        entries_.back().port.AssignText(normalised);
        entries_.back().user.AssignText(user);
        entries_.back().value.AssignText(value);
    }
    Rewrite(e);
    lock.Release();
}

bool TicketFile::Load(ErrorInfo* e) {
    entries_.clear();
    if (path_.Len() == 0) {
        return false;
    }
    ErrorInfo local;
    if (!e) {
        e = &local;
    }
    std::unique_ptr<FileSys> file(FileSys::Create(kReadType));
    file->Set(path_);
    FileStatus status;
    int error = 0;
    if (!FileOps::StatPath(path_, file->GetCharSetPriv(), false, &status, &error)) {
        if (error == ENOENT) {
            return true;  // a missing file is an empty one
        }
        e->SetSystemError("stat", file->Name()->Chars(), error);
        return false;
    }
    if (status.directory) {
        return false;
    }
    // A named pipe would block the reader; a device is no ticket file.
    if (!status.regular || status.size > kTicketFileMaxBytes) {
        e->SetSystemError(FileOps::OpenOperation(FileModeRead), file->Name()->Chars(),
                          status.regular ? EFBIG : EINVAL);
        return false;
    }
    file->Open(FileModeRead, e);
    if (e->Failed()) {
        return false;
    }
    // Read, not ReadLine: reading turns CR, LF and CR LF alike into "\n",
    // where ReadLine ends a line at a lone CR only when it closes a buffer.
    int64_t total = 0;
    StrBuf line;
    TicketEntry entry;
    const auto takeLine = [&] {
        if (ParseTicketLine(line, &entry)) {
            entries_.push_back(std::move(entry));
            entry = TicketEntry();
        }
        line.Reset();
    };
    char buffer[4096];
    for (;;) {
        const int got = file->Read(buffer, static_cast<int>(sizeof buffer), e);
        if (got < 0 || e->Failed()) {
            break;
        }
        if (got == 0) {
            if (line.Len() > 0) {
                takeLine();  // the last line, without an end
            }
            break;
        }
        total += got;
        if (total > kTicketFileMaxBytes) {
            // Grown since it was examined.
            e->SetSystemError("read", file->Name()->Chars(), EFBIG);
            break;
        }
        for (const char *p = buffer, *end = buffer + got; p < end;) {
            const char* newline =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = newline ? newline : end;
            line.AppendText(p, static_cast<int32_t>(stop - p));
            if (newline) {
                takeLine();
            }
            p = stop + (newline ? 1 : 0);
        }
    }
    file->Close(e);
    if (e->Failed()) {
        entries_.clear();
        return false;
    }
    return true;
}

TicketEntry* TicketFile::Find(const StrPtr& port, const StrPtr& user) {
    const bool anyUser = IsAnyUser(user);
    for (TicketEntry& entry : entries_) {
        if (TextOps::CompareFolded(entry.port.Chars(), port.Chars()) != 0) {
            continue;
        }
        if (anyUser || IsAnyUser(entry.user) || entry.user.CompareCased(user.Chars()) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool TicketFile::Rewrite(ErrorInfo* e) {
    std::unique_ptr<FileSys> temp(FileSys::Create(kWriteType));
    // Deleted with its object on any failure, and on Ctrl-C, until it has
    // replaced the file.
    temp->SetDeleteOnClose();
    temp->MakeLocalTemp(path_);
    // Read-only before it takes the file's place, so a failure here leaves
    // the file as it was.
    temp->SetPerms(kReadOnlyCode);
    temp->Open(FileModeWrite, e);
    if (e->Failed()) {
        return false;
    }
    StrBuf text;
    for (const TicketEntry& entry : entries_) {
        if (!entry.removed) {
            AppendTicketLine(entry, &text);
        }
    }
    temp->Write(text.Chars(), text.Len(), e);
    if (e->Failed()) {
        return false;
    }
    temp->Close(e);
    if (e->Failed() || !FileOps::Rename(*temp->Name(), path_, temp->GetCharSetPriv(), e)) {
        return false;
    }
    temp->ClearDeleteOnClose();
    return true;
}
