#pragma once
// The few system services the file objects need beyond the file operations.

#include <cstdint>

struct FileStatus;

// The process's and the calling thread's ids (parts of temporary names).
int CurrentProcessId();
int CurrentThreadId();
// Four bytes from the system's secure random source; false when it fails.
bool SecureRandom32(uint32_t* value);
// The length of the process's working directory, read once.
int WorkingDirectoryLength();
// For interrupt clean-up: plain close and unlink, nothing else (no
// allocation, no retries, errors ignored).
void InterruptClose(int fd);
void InterruptUnlink(const char* systemName);
// Whether the status shows a file owned by the effective user with exactly
// the permission bits mode.
bool OwnedWithExactMode(const FileStatus& status, int mode);
