#pragma once
// What the settings store takes from the operating system: environment
// variables, the user's and the machine's registry keys, the OS version and
// the account's home directory. One small interface, so that tests can put
// a fake with call counters in place of the system.

#include "support/strings/str_buf.h"

class ErrorInfo;

enum class RegHive {
    User,     // HKEY_CURRENT_USER
    Machine,  // HKEY_LOCAL_MACHINE
};

// A registry key: a hive and a sub-key path with "\" separators.
struct RegKey {
    RegHive hive = RegHive::User;
    StrBuf path;
};

class SettingsPlatform {
public:
    virtual ~SettingsPlatform();

    // The value of an environment variable; false when it is unset or empty
    // (an empty variable cannot exist in a Windows environment). While
    // CaseMode is not 0 a name not found exactly is matched without regard
    // to ASCII case, the first match in environment order winning.
    virtual bool GetEnv(const StrPtr& name, StrBuf* out) = 0;

    // A string value of a key; false when the key or the value is missing,
    // unreadable or empty. Reading never creates anything.
    virtual bool RegRead(const RegKey& key, const StrPtr& name, StrBuf* out) = 0;
    // Opens the key for writing, creating it when missing. Failure:
    // "registry: create key: <system text>" in e.
    virtual bool RegOpenForWrite(const RegKey& key, ErrorInfo* e) = 0;
    // Stores a string value. Failure: "registry: set key: <system text>".
    virtual bool RegWrite(const RegKey& key, const StrPtr& name, const StrPtr& value,
                          ErrorInfo* e) = 0;
    // Removes a value; a missing value (or key) is success. Failure:
    // "registry: delete key: <system text>".
    virtual bool RegDelete(const RegKey& key, const StrPtr& name, ErrorInfo* e) = 0;

    // "CurrentVersion" (major.minor) and "CSDVersion" (the service pack).
    virtual void OsVersion(StrBuf* currentVersion, StrBuf* csdVersion) = 0;
    // The account's home directory when USERPROFILE names none; false when
    // there is none.
    virtual bool HomeDirectory(StrBuf* out) = 0;

    // The system's own platform (settings_platform_posix.cpp on POSIX).
    static SettingsPlatform& System();
    // The platform new settings stores use: the system's unless a test put
    // another in place. SetCurrent(nullptr) restores the system's.
    static SettingsPlatform& Current();
    static void SetCurrent(SettingsPlatform* platform);
};
