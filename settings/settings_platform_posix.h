#pragma once
// The settings platform of POSIX systems. The registry is stood in for by
// folders: each key is a directory whose file "values" holds name=value
// lines (the name is the text before the first "=", the value the rest,
// exactly; names compare without regard to ASCII case, the first line
// winning).
//
//   user hive     ${XDG_CONFIG_HOME:-$HOME/.config}/kestova/registry
//   machine hive  /etc/kestova/registry
//
// KESTOVA_REGISTRY_ROOT, read from the process environment and never
// through the settings, moves both below one folder (for tests):
// $KESTOVA_REGISTRY_ROOT/HKEY_CURRENT_USER and .../HKEY_LOCAL_MACHINE.
// Below a hive the key path is split at "\" and each component lower-cased
// (registry paths ignore case): the user key "software\kestova\environment"
// is the file .../registry/software/kestova/environment/values.
//
// Reading never creates anything. Writing creates the missing folders
// (0700 in the user hive, 0755 in the machine hive), writes the new
// contents to a temporary file created exclusively beside "values" (0600 in
// the user hive, 0644 in the machine hive) and renames it over "values";
// the owner-only modes of the user hive are applied again on every write.

#include "settings/settings_platform.h"

class PosixSettingsPlatform : public SettingsPlatform {
public:
    bool GetEnv(const StrPtr& name, StrBuf* out) override;
    bool RegRead(const RegKey& key, const StrPtr& name, StrBuf* out) override;
    bool RegOpenForWrite(const RegKey& key, ErrorInfo* e) override;
    bool RegWrite(const RegKey& key, const StrPtr& name, const StrPtr& value,
                  ErrorInfo* e) override;
    bool RegDelete(const RegKey& key, const StrPtr& name, ErrorInfo* e) override;
    void OsVersion(StrBuf* currentVersion, StrBuf* csdVersion) override;
    // HOME, else the password database's entry for the real user id.
    bool HomeDirectory(StrBuf* out) override;
};

// The folder of a hive; false when it cannot be had (no home directory).
// ownedFrom, when given, receives the length of the leading part of out
// that names the first folder belonging to the client alone (".../kestova",
// or the hive folder under KESTOVA_REGISTRY_ROOT): the user hive's modes
// are re-applied from there down.
bool RegistryHiveRoot(RegHive hive, StrBuf* out, int32_t* ownedFrom = nullptr);

// The folder of a key: 0, EINVAL for a key path with an empty, ".", ".."
// or "/"- or NUL-holding component, ENOENT when the hive has no folder.
int RegistryKeyDirectory(const RegKey& key, StrBuf* out);

// "major.minor" from a kernel release text such as "6.1.0-18-amd64"
// (a missing minor number is "0"); empty when it starts with no digit.
void MajorMinorVersion(const char* release, StrBuf* out);
