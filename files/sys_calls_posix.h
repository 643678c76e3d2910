#pragma once
// The system calls beneath the file operations, one small wrapper each: the
// test fault seam is consulted first, interrupted calls are resumed, and the
// result is 0 or the errno value of the failing call itself, so that
// clean-up calls made afterwards cannot overwrite it. Internal to the file
// layer.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "support/strings/str_buf.h"

class ErrorInfo;
struct FileStatus;

// Longest symbolic-link target read or written.
constexpr int kMaxLinkTarget = 64 * 1024;

int SysOpen(const char* name, int flags, mode_t mode, int* fd);
int SysLstat(const char* name, struct stat* st);
int SysStat(const char* name, struct stat* st);
int SysFstat(int fd, struct stat* st);
int SysRead(int fd, char* buffer, size_t n, ssize_t* got);
// At most n bytes (one write call).
int SysWrite(int fd, const char* data, size_t n, ssize_t* put);
int SysSeek(int fd, off_t offset);
int SysFsync(int fd);
// The descriptor is released in every case.
int SysClose(int fd);
int SysFtruncate(int fd, off_t size);
int SysChmod(const char* name, mode_t mode, bool noFollow);
int SysFchmod(int fd, mode_t mode);
int SysFchown(int fd, uid_t owner, gid_t group);
int SysUtime(const char* name, const struct timespec times[2], bool noFollow);
int SysUnlink(const char* name);
int SysRename(const char* from, const char* to);
int SysMkdir(const char* name);
int SysRmdir(const char* name);
int SysSymlink(const char* target, const char* name);
// The whole target, at most kMaxLinkTarget bytes.
int SysReadlink(const char* name, StrBuf* target);

// The plain-number form of a stat result.
void ToFileStatus(const struct stat& st, FileStatus* status);

// Records "%operation%: %arg%: %errmsg%" in e (nothing when e is null).
void Report(ErrorInfo* e, const char* operation, const StrPtr& arg, int error);
// The system name of path, or the refusal reported with operation.
bool NameOf(const StrPtr& path, int charset, StrBuf* name, const char* operation, ErrorInfo* e);
