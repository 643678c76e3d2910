#pragma once
// The value of a named setting, merged from six sources (strongest first):
// the Q7CONFIG files from a directory upward, the parameters key of a named
// service, the process environment, the file named by Q7ENVIRO, the user's
// registry key and the machine's registry key. Each answer is cached with
// where it came from; "$home" and "$configdir" in values are expanded;
// SetValue stores a setting persistently in the Q7ENVIRO file or the
// registry. Every line of a settings file is also offered to the tunables.
//
// Names compare under CaseMode. A store is used from one thread.

#include <memory>
#include <vector>

#include "settings/settings_platform.h"
#include "support/strings/str_buf.h"

class ErrorInfo;

// Where a value came from; smaller is stronger.
enum SourceKind {
    SourceConfigFile = 1,  // a Q7CONFIG file
    SourceService = 2,     // the service parameters key
    SourceEnvironment = 3,
    SourceEnviroFile = 4,  // the file named by Q7ENVIRO
    SourceUserKey = 5,
    SourceMachineKey = 6,  // or the two operating-system version names
    SourceUnset = 7,       // set nowhere
    SourceNotLookedUp = 8,
};

struct SettingsEntry {
    StrBuf name;
    StrBuf value;
    int source = SourceNotLookedUp;
    StrBuf sourceFile;  // the file the value came from
    int resolved = 0;
};

class SettingsStore {
public:
    // On the platform SettingsPlatform::Current() gives at construction.
    SettingsStore();
    // On the given platform, which must outlive the store.
    explicit SettingsStore(SettingsPlatform* platform);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The cached entry of a name, resolved first when needed. Valid until
    // LoadConfig or SetCharset drops the cache.
    SettingsEntry* Lookup(const StrPtr& name);
    SettingsEntry* Lookup(const char* name);

    // The value when it is not empty, else null; valid like the entry.
    const char* GetValue(const StrPtr& name);
    const char* GetValue(const char* name);

    // 1 when the value came from a registry key (service, user or machine).
    int FromRegistry(const char* name);

    // Drops the cache and reads the Q7CONFIG files of dir and of each folder
    // above it, the nearest winning per variable. Nothing when Q7CONFIG has
    // no value.
    void LoadConfig(const StrPtr& dir);

    // Stores the setting persistently (a null or empty value deletes it):
    // in the Q7ENVIRO file when there is one (never Q7PASSWD), else in the
    // registry key SetService chose (the user key at first). Warnings (the
    // environment hiding the value, an unrecognized Q7 name) go to e too.
    void SetValue(const StrPtr& name, const StrPtr& value, ErrorInfo* e);
    void SetValue(const char* name, const char* value, ErrorInfo* e);

    // With a name: the process-wide service name, whose parameters key is
    // read and written from then on; with check, 0 when that key cannot be
    // opened. Without: no service (for the whole process), and the machine
    // key is written from then on. Else 1.
    int SetService(const char* name, int check);

    // The character set of names and values (wide or narrow system calls);
    // drops the cache.
    void SetCharset(int charset);
    int GetCharset() const { return charset_; }

    // USERPROFILE, else the account's home directory, without one trailing
    // "/" or "\"; 1 when that is not empty.
    int HomeDirectory(StrBuf* out);

    // The configuration file read last, and every one the last LoadConfig
    // found (nearest first).
    const StrBuf& ConfigFile() const { return configFile_; }
    const std::vector<StrBuf>& ConfigFiles() const { return configFiles_; }
    // The Q7ENVIRO file's path, once known.
    const StrBuf& EnviroFile() const { return enviroFile_; }
    const StrBuf& ServiceName() const { return serviceName_; }

    // The name SetService set for the whole process (empty when none).
    static const StrBuf& ProcessServiceName();

    // Makes the file layer read its settings (TEMP, TMP) through this store
    // until the store is destroyed or another one is installed.
    void InstallFileHooks();

private:
    using EntryList = std::vector<std::unique_ptr<SettingsEntry>>;

    void DropCache();
    void StartCache();
    SettingsEntry* Find(const StrPtr& name);
    void Resolve(SettingsEntry* entry);
    bool ResolveFromSystem(SettingsEntry* entry, bool strongOnly);
    void ExpandHome(SettingsEntry* entry);
    void ReadEnviroFile();
    bool ReadSettingsFile(const StrPtr& path, int source);
    void TakeFileValue(const StrPtr& name, const StrPtr& value, int source, const StrPtr& path);
    bool WriteEnviroFile(const StrPtr& name, const StrPtr& value, ErrorInfo* e);
    int RewriteEnviroFile(const StrPtr& path, const StrPtr& name, const StrPtr& value,
                          bool* wroteLine, ErrorInfo* e);
    void WarnIfEnvironmentHides(const StrPtr& name, const StrPtr& value, ErrorInfo* e);

    SettingsPlatform* platform_;
    std::unique_ptr<EntryList> entries_;
    StrBuf configFile_;
    std::vector<StrBuf> configFiles_;
    StrBuf enviroFile_;
    StrBuf serviceName_;
    RegKey setKey_;
    std::unique_ptr<RegKey> serviceKey_;
    StrBuf servicePath_;
    int charset_ = 0;
};
