#pragma once
// FileIO: the operations of a file object that work on its path (status,
// times, permissions, rename, delete, truncate) through the system layer.

#include "files/file_sys.h"

class FileIO : public FileSys {
public:
    explicit FileIO(FileType type) : FileSys(type) {}

    int Stat() override;
    int StatModTime() override;
    void StatModTimeHP(int64_t* seconds, int32_t* nanoseconds) override;
    void Truncate(int64_t size, ErrorInfo* e) override;
    void Truncate(ErrorInfo* e) override;
    void Unlink(ErrorInfo* e = nullptr) override;
    // Renames in one step over an existing target (never removed first);
    // the target then takes this object's permission code, and this object
    // no longer deletes on close.
    void Rename(FileSys* target, ErrorInfo* e) override;
    // Nothing for a symbolic-link type.
    void Chmod(int code, ErrorInfo* e) override;
    void ChmodTime(ErrorInfo* e) override;
    void ChmodTime(int64_t seconds, int32_t nanoseconds, ErrorInfo* e) override;
    using FileSys::ChmodTime;
    // The hidden attribute does not exist here.
    void SetHidden(bool, ErrorInfo*) override {}
    int GetOwner() override;
    int64_t GetSize() override;

    // The mode a permission code gives this type, before the umask.
    int PermissionMode(int code) const;

protected:
    // Time changes act on a final link itself for links and no-follow
    // objects.
    bool TimesNoFollow() const { return noFollow_ || FileTypeBase(type_) == FileTypeSymlink; }
};
