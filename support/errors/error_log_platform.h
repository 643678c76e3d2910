#pragma once
// The platform side of ErrorLog: appending to its file and writing to the
// console under a lock shared with other processes.

class ErrorInfo;

// Opens the file for append (creating it), writes text and closes it. On
// failure records a system error in *error and returns false.
bool AppendToLogFile(const char* path, const char* text, int length, ErrorInfo* error);

// Writes text to standard output (kind 1) or standard error (other kinds)
// and flushes it, holding an exclusive lock on one byte at the highest file
// offset of that stream, plus a lock between this process's threads. Lock
// failures are ignored: the text is written anyway.
void WriteConsoleLocked(int kind, const char* text, int length);
