#pragma once
// The process's working directory, and the check that lets a PWD text stand
// for it: a shell's PWD keeps the path the user typed (symbolic links
// included) but goes stale when a parent changes directory without
// updating it.

class StrBuf;

// The working directory as the system reports it; false when it cannot be
// read. out is replaced.
bool ProcessWorkingDirectory(StrBuf* out);

// True when path is absolute and names the same directory as ".".
bool NamesWorkingDirectory(const char* path);

// pwd when it names the working directory, else the working directory as
// the system reports it; false when neither gives one. out is replaced.
bool WorkingDirectoryFrom(const char* pwd, StrBuf* out);
