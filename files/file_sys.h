#pragma once
// File objects: every local file the client library reads or writes goes
// through one. The file type decides the class (plain bytes, text with line
// ends translated, Unicode text, gzip storage, a symbolic link, an empty
// placeholder, Apple two-file storage); FileSys holds what they share and
// does the content-independent work (temporary names, directories, digests,
// comparing and copying).
//
// Typical use: Create(type), Set(path), optionally the permission code,
// modification time, size hint and delete-on-close; Open(mode); Read,
// Write, ReadLine; Close, which after writing (mode 1) applies the time and
// the permission code. The path "-" is standard input or output.
//
// Objects register with the interrupt registry: on Ctrl-C the file is
// closed and, when marked delete-on-close, removed. The destructor does the
// same. An object belongs to one thread.

#include <cstdint>
#include <vector>

#include "files/file_type.h"
#include "support/strings/str_buf.h"

class CharSetCvt;
class ErrorInfo;
class FileWriteDigest;

// The longest path text accepted while a path has none of the long-path
// flags (the Windows MAX_PATH).
constexpr int kWindowsPathLimit = 260;

// Open modes.
enum FileOpenMode {
    FileModeRead = 0,
    FileModeWrite = 1,
    FileModeReadWrite = 2,
    FileModeUntranslatedWrite = 3,
};

// Digest kinds.
enum FileDigestKind {
    FileDigestMd5 = 1,        // 32 upper-case hex digits
    FileDigestGitText = 2,    // SHA-1 of "blob <n>\0" + content, lower-case
    FileDigestGitBinary = 3,  // the same with n from GetSize
    FileDigestSha256 = 4,     // 64 lower-case hex digits
};

// Long-path flags.
enum FilePathFlags {
    FilePathLong = 1,
    FilePathUNC = 2,
    FilePathUnicode = 4,
};

class FileSys {
public:
    // A new object for type (owned by the caller), or null for a type no
    // class handles (0, 3, 5, 8-10, 13, 0x12, ...).
    static FileSys* Create(FileType type);

    explicit FileSys(FileType type);
    virtual ~FileSys();
    FileSys(const FileSys&) = delete;
    FileSys& operator=(const FileSys&) = delete;

    virtual void SetBufferSize(int) {}
    virtual void Mark() { mark_ = 1; }
    // Every chunk the caller writes is added to holder (not owned).
    virtual void SetWriteDigest(FileWriteDigest* holder) { digest_ = holder; }
    // Adds the long, UNC and Unicode-names flags of path (never clears one);
    // returns whether the names are Unicode.
    virtual bool ComputePathFlags(const StrPtr& path);
    virtual int PathFlags() const { return pathFlags_; }
    // Stores the path; with e, a path over 260 bytes while no flag is set is
    // reported (and still stored).
    virtual void Set(const StrPtr& path, ErrorInfo* e);
    virtual void Set(const StrPtr& path);
    virtual StrBuf* Name() { return &path_; }
    virtual bool WritesThroughTemp() const { return true; }
    virtual void SetTranslator(CharSetCvt*) {}

    virtual void Open(int mode, ErrorInfo* e) = 0;
    virtual void Write(const char* data, int length, ErrorInfo* e) = 0;
    // Bytes read, 0 at the end, -1 on failure.
    virtual int Read(char* buffer, int length, ErrorInfo* e) = 0;
    virtual void Close(ErrorInfo* e) = 0;

    // The flag word of file_ops.h (FileStatFlags); 0 when missing.
    virtual int Stat() = 0;
    virtual int StatModTime() = 0;
    virtual void StatModTimeHP(int64_t* seconds, int32_t* nanoseconds);
    virtual void Truncate(int64_t size, ErrorInfo* e) = 0;
    virtual void Truncate(ErrorInfo* e) = 0;
    virtual void Unlink(ErrorInfo* e = nullptr) = 0;
    virtual void Rename(FileSys* target, ErrorInfo* e) = 0;
    virtual void Chmod(int code, ErrorInfo* e) = 0;
    // Applies the stored modification time when it is non-zero.
    virtual void ChmodTime(ErrorInfo* e) = 0;
    virtual void ChmodTime(int64_t seconds, int32_t nanoseconds, ErrorInfo* e);
    virtual void SetHidden(bool, ErrorInfo*) {}
    virtual void Fsync(ErrorInfo*) {}
    // Whether the file (the open descriptor, else the path) belongs to the
    // effective user and carries exactly the mode of the permission code;
    // false when its status cannot be had.
    virtual bool HasOnlyPerms(int code);
    virtual int GetFd() { return -1; }
    virtual int GetOwner() { return 0; }
    virtual int64_t GetSize() { return 0; }
    virtual void Seek(int64_t, ErrorInfo*) {}
    virtual int64_t Tell() { return 0; }

    // A free temporary name ("t<thread>t<n>.tmp") beside path; the object
    // then creates that file exclusively on its first open for writing.
    virtual void MakeLocalTemp(const StrPtr& path);
    virtual void SetDeleteOnClose() { deleteOnClose_ = 1; }
    virtual void ClearDeleteOnClose() { deleteOnClose_ = 0; }

    // The entry names of the directory at the path, sorted; null on failure.
    virtual std::vector<StrBuf>* ScanDir(ErrorInfo* e);
    // Creates the directories above path, outermost first.
    virtual void MkDir(const StrPtr& path, ErrorInfo* e);
    // Removes the directory dir with everything in it (links are removed,
    // never followed).
    virtual void PurgeDir(const StrPtr& dir, ErrorInfo* e);
    // Removes the empty directories above path, innermost first.
    virtual void RmDir(const StrPtr& path, ErrorInfo* e);
    // 1 a line (without "\n"), -1 text without a line end, 0 the end.
    virtual int ReadLine(StrBuf* out, ErrorInfo* e);
    // Nothing is written to out after a failure.
    virtual void Md5Digest(StrBuf* out, ErrorInfo* e);
    virtual void Digest(int kind, StrBuf* out, ErrorInfo* e);
    virtual void ChmodTime(int seconds, ErrorInfo* e) { ChmodTime(int64_t{seconds}, 0, e); }

    // ---- not virtual

    // A free temporary name in the temporary directory (TEMP, TMP, TMPDIR,
    // else /tmp), created exclusively as for MakeLocalTemp.
    void MakeGlobalTemp();
    // True when the two files differ, and when either cannot be read (the
    // error is in e).
    static bool Compare(FileSys* a, FileSys* b, ErrorInfo* e);
    // Copies source into target, which gets the permission code.
    static void Copy(FileSys* source, FileSys* target, int code, ErrorInfo* e);
    // Chmod; when that fails, the file is replaced by a copy with the code.
    void ForceChmod(int code, ErrorInfo* e);
    // A binary object's Stat shows path existing.
    static bool FileExists(const StrPtr& path);

    // ---- attributes

    FileType GetType() const { return type_; }
    int GetMode() const { return mode_; }
    void SetPerms(int code) { perms_ = code; }
    int GetPerms() const { return perms_; }
    void SetModTime(int seconds) { modTime_ = seconds; }
    int GetModTime() const { return modTime_; }
    void SetSizeHint(int64_t size) { sizeHint_ = size; }
    int64_t GetSizeHint() const { return sizeHint_; }
    bool IsDeleteOnClose() const { return deleteOnClose_ != 0; }
    void SetPreserveCwd(bool on) { preserveCwd_ = on ? 1 : 0; }
    void SetCharSetPriv(int charset) { charset_ = charset; }
    int GetCharSetPriv() const { return charset_; }
    void SetContentCharSetPriv(int charset) { contentCharset_ = charset; }
    int GetContentCharSetPriv() const { return contentCharset_; }
    // Write opens, truncation, permission and time changes never follow a
    // symbolic link in the last component (for names a server chose).
    void SetNoFollow(bool on) { noFollow_ = on; }
    bool NoFollow() const { return noFollow_; }
    // Named by MakeLocalTemp or MakeGlobalTemp and not yet created.
    bool IsTempNamed() const { return tempNamed_; }

protected:
    // Adds the caller's bytes to the write digest.
    void DigestWritten(const char* data, int length);
    // For the interrupt callback: releases what the object holds with plain
    // system calls only (no allocation, no buffers).
    virtual void AbandonOnInterrupt() {}
    // The destructor's part: close (errors ignored), then delete when
    // marked. Derived destructors call it while their part still exists.
    void CloseAndCleanUp();
    void ClearTempNamed() { tempNamed_ = false; }

    int mode_ = 0;
    int perms_ = 1;  // writable: a rewrite without a code keeps files writable
    int modTime_ = 0;
    int64_t sizeHint_ = 0;
    StrBuf path_;
    FileType type_;
    FileWriteDigest* digest_ = nullptr;
    int mark_ = 0;
    int pathFlags_ = 0;
    int deleteOnClose_ = 0;
    int preserveCwd_ = 0;
    int charset_;
    int contentCharset_;
    bool noFollow_ = false;
    bool tempNamed_ = false;

private:
    static void OnInterrupt(void* self);
    // Sets the path to candidates until one is free.
    void TryTempNames(const StrPtr& directory, int attempts);
    void StoreSystemName();

    // The system name of the path, made at Set, for the interrupt callback.
    StrBuf systemName_;
    bool cleanedUp_ = false;
};
