#pragma once
// Reading settings files (configuration files, the Q7ENVIRO file and the
// registry stand-in's "values" files) safely: bounded in size, line by line
// with long lines kept whole, and, for files that others could have
// planted, only when they may be trusted.

#include <cstdint>

#include "support/strings/str_buf.h"

class ErrorInfo;

// A settings file larger than this is refused rather than read.
constexpr int64_t kSettingsFileMaxBytes = int64_t{16} << 20;
// A settings line longer than this is skipped rather than interpreted.
constexpr int32_t kSettingsLineMaxBytes = int32_t{1} << 20;

enum class SettingsFileOpen {
    Opened,
    Missing,  // no such file (or it cannot be examined)
    Refused,  // not a regular file, too large, or not to be trusted
    Failed,   // the open itself failed (reported)
};

// What a rewrite must give the file that replaces this one.
struct SettingsFileInfo {
    int mode = 0;  // permission bits
    int owner = -1;
    int group = -1;
    int refusal = 0;  // for Refused: the errno value that says why
};

// Opens a settings file for reading. With `trustCheck` a file owned by
// neither the current user nor root, or writable by group or others, is
// Refused, like a special file or one over kSettingsFileMaxBytes. Only
// Failed is reported in e (the open's own error).
SettingsFileOpen OpenSettingsFile(const StrPtr& path, int charset, bool trustCheck, int* fd,
                                  SettingsFileInfo* info, ErrorInfo* e);

// Gives a new file the permission bits of info exactly (no umask) and,
// when this process runs as root, the owner and group of the file it
// replaces. 0 or an errno value.
int MatchSettingsFileMode(int fd, const SettingsFileInfo& info);

// Replaces the contents of path with text: written to a new file beside it
// (created exclusively, given info's mode and owner as by
// MatchSettingsFileMode), synced, and renamed over path. On any failure
// the new file is removed, path is left as it was, and the failure is
// reported in e.
bool ReplaceSettingsFile(const StrPtr& path, int charset, const StrPtr& text,
                         const SettingsFileInfo& info, ErrorInfo* e);

// The lines of an open settings file: each without its "\n" and without
// one "\r" before it (CR LF files read like LF files). A line longer than
// any read buffer comes whole, never as two lines. Owns the descriptor.
class SettingsLineReader {
public:
    SettingsLineReader(int fd, const StrPtr& path);
    ~SettingsLineReader();
    SettingsLineReader(const SettingsLineReader&) = delete;
    SettingsLineReader& operator=(const SettingsLineReader&) = delete;

    // 1 with the next line in *line, 0 at the end, -1 on a read error or
    // when the file grows past kSettingsFileMaxBytes (reported in e as
    // "read" with the path). A line longer than maxLine bytes is consumed
    // but not kept: *line is empty and *tooLong true.
    int ReadLine(StrBuf* line, int32_t maxLine, bool* tooLong, ErrorInfo* e);

private:
    bool Fill(ErrorInfo* e);

    int fd_;
    StrBuf path_;
    char buffer_[16384];
    int pos_ = 0;
    int end_ = 0;
    int64_t total_ = 0;
    bool atEnd_ = false;
};
