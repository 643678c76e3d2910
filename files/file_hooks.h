#pragma once
// What the file layer needs from the layers above it, as hooks it owns: the
// process-wide file-name character set (set by the connection), a settings
// lookup for TEMP and TMP, and the current directory as the settings see it.
// The defaults read the environment and the process's working directory;
// the settings store installs its own lookups when it starts. Like every
// process-wide setting these are written before use and read without locks.

class StrBuf;

// The character set of local file names (a character-set id; 0 = none).
extern int FileNameCharset;

struct FileSettingHooks {
    // The value of a setting such as "TEMP"; false when it is unset.
    bool (*lookupSetting)(void* context, const char* name, StrBuf* out) = nullptr;
    // The current directory as the settings see it; false when unknown.
    bool (*currentDirectory)(void* context, StrBuf* out) = nullptr;
    void* context = nullptr;
};

// Installs the lookups; a null member restores that default.
void InstallFileSettingHooks(const FileSettingHooks& hooks);

// A setting through the installed lookup (default: the environment; an
// empty value counts as unset). out is replaced.
bool FileSetting(const char* name, StrBuf* out);

// The current directory through the installed lookup. The default takes
// PWD when it names the same directory as "." (a stale PWD left behind by a
// parent that changed directory does not), else the working directory.
bool FileCurrentDirectory(StrBuf* out);

// The directory for process-wide temporary files: the setting TEMP, else
// TMP, else the environment's TMPDIR, else "/tmp" (never ".", which is
// usually a workspace).
void FileTempDirectory(StrBuf* out);
