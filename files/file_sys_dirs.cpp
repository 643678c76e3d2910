// Directories of the file objects: creating the folders above a file,
// removing empty ones, removing a tree, listing entries. Symbolic links are
// never followed into: a link is removed as a name, and RmDir stops at one.

#include <cstring>

#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/path_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_os.h"

// Lists, makes and removes folders by combining single-step FileOps calls, using the object's
// character set throughout. Making and removing the folders above a file both climb from its
// parent: MkDir recurses up and creates on the way back down, RmDir deletes while it climbs.
// PurgeDir goes the other way, emptying a folder before it removes it. ScanDir lists the object's
// own path, and the caller owns the vector it returns.
std::vector<StrBuf>* FileSys::ScanDir(ErrorInfo* e) {
    auto* names = new std::vector<StrBuf>;
    if (!FileOps::ScanDir(path_, charset_, names, e)) {
        delete names;
        return nullptr;
    }
    return names;
}

void FileSys::MkDir(const StrPtr& path, ErrorInfo* e) {
    if (pathFlags_ == 0 && e != nullptr && path.Len() > kWindowsPathLimit) {
        e->SetMessage(MsgOs::FilenameTooLong)
            .AddArg(path)
            .AddArg(int64_t{path.Len()})
            .AddArg(int64_t{kWindowsPathLimit});
        return;
    }
    PathNT directory(charset_);
    directory.AssignText(path);
    if (!directory.ToParent() || directory.Len() == 0) {
        return;
    }
    if (FileOps::Stat(directory, charset_) & (FileStatDirectory | FileStatSymlink)) {
        return;
    }
    // The parent's own parent first.
    StrBuf inner(directory);
    MkDir(inner, e);
    if (e != nullptr && e->Failed()) {
        return;
    }
    FileOps::MakeDir(directory, charset_, e);
}

// Errors are not reported: a folder that still holds something cannot be removed, and that is the
// normal end of the climb.
void FileSys::RmDir(const StrPtr& path, ErrorInfo*) {
    PathNT directory(charset_);
    directory.AssignText(path);
    while (directory.ToParent() && directory.Len() > 0) {
        if (preserveCwd_ && FileOps::IsCurrentDirectory(directory, charset_)) {
            return;
        }
        if (FileOps::IsSymlink(directory, charset_)) {
            return;
        }
        if (FileOps::RemoveDir(directory, charset_) != 0) {
            // A folder that only holds the Finder's ".DS_Store" counts as
            // empty.
            std::vector<StrBuf> names;
            if (!FileOps::ScanDir(directory, charset_, &names, nullptr) || names.size() != 1 ||
                std::strcmp(names[0].Chars(), ".DS_Store") != 0) {
                return;
            }
            PathNT store(charset_);
            store.SetLocal(directory, names[0]);
            FileOps::Unlink(store, charset_, nullptr);
            if (FileOps::RemoveDir(directory, charset_) != 0) {
                return;
            }
        }
    }
}

void FileSys::PurgeDir(const StrPtr& dir, ErrorInfo* e) {
    const int flags = FileOps::Stat(dir, charset_);
    if ((flags & FileStatDirectory) == 0 || (flags & FileStatSymlink) != 0) {
        return;
    }
    std::vector<StrBuf> names;
    if (!FileOps::ScanDir(dir, charset_, &names, e)) {
        return;
    }
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    for (const StrBuf& name : names) {
        PathNT entry(charset_);
        entry.SetLocal(dir, name);
        const int entryFlags = FileOps::Stat(entry, charset_);
        // A link to a folder fails this test and is unlinked like a file, so its target keeps its
        // content.
        if ((entryFlags & FileStatDirectory) && !(entryFlags & FileStatSymlink)) {
            PurgeDir(entry, err);
        } else {
            FileOps::Unlink(entry, charset_, err);
        }
        // Stops at the first failure, before the folder's own removal is tried.
        if (err->Failed()) {
            return;
        }
    }
    FileOps::RemoveDir(dir, charset_);
}
