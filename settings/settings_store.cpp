// Reading settings: the cache, resolution through the sources, expansion,
// the settings files. Writing is in settings_store_write.cpp.

#include "settings/settings_store.h"

#include <algorithm>
#include <cstring>

#include "files/file_hooks.h"
#include "files/path_sys.h"
#include "settings/settings_file.h"
#include "settings/settings_names.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

constexpr char kEnvironmentKey[] = "software\\kestova\\environment";
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kParameters[] = "\\Parameters";

const RegKey& UserKey() {
    static const RegKey key = [] {
        RegKey k;
        k.hive = RegHive::User;
        k.path.AppendText(kEnvironmentKey);
        return k;
    }();
    return key;
}

const RegKey& MachineKey() {
    static const RegKey key = [] {
        RegKey k;
        k.hive = RegHive::Machine;
        k.path.AppendText(kEnvironmentKey);
        return k;
    }();
    return key;
}

// Shared by all stores: a name set through one store stops the others from reading the Q7ENVIRO
// file too, while the service key that is read belongs to the single store.
StrBuf& ProcessService() {
    static StrBuf name;
    return name;
}

// The store whose lookups the file layer uses, if any.
SettingsStore* hookedStore = nullptr;

// Callback for the file layer. The value is copied, since the cached text may go with the next
// LoadConfig or SetCharset.
bool StoreSetting(void* context, const char* name, StrBuf* out) {
    out->Reset();
    const char* value = static_cast<SettingsStore*>(context)->GetValue(name);
    if (!value) {
        return false;
    }
    out->AppendText(value);
    return true;
}

bool Contains(const StrPtr& text, const char* find) {
    const char* begin = text.Chars();
    const char* end = begin + text.Len();
    return std::search(begin, end, find, find + std::strlen(find)) != end;
}

void CopyInto(RegKey* to, const RegKey& from) {
    to->hive = from.hive;
    to->path.AssignText(from.path);
}

}  // namespace

SettingsStore::SettingsStore() : SettingsStore(&SettingsPlatform::Current()) {}

SettingsStore::SettingsStore(SettingsPlatform* platform) : platform_(platform) {
    CopyInto(&setKey_, UserKey());
}

SettingsStore::~SettingsStore() {
    // A store that installed its hooks later must keep them, so they are removed just when they
    // still point here, where the context is about to vanish.
    if (hookedStore == this) {
        InstallFileSettingHooks(FileSettingHooks());
        hookedStore = nullptr;
    }
}

const StrBuf& SettingsStore::ProcessServiceName() {
    return ProcessService();
}

void SettingsStore::InstallFileHooks() {
    FileSettingHooks hooks;
    hooks.lookupSetting = StoreSetting;
    hooks.context = this;
    InstallFileSettingHooks(hooks);
    hookedStore = this;
}

void SettingsStore::DropCache() {
    entries_.reset();
}

void SettingsStore::StartCache() {
    // The list exists before the Q7ENVIRO file is read: reading it looks
    // names up.
    entries_ = std::make_unique<EntryList>();
    ReadEnviroFile();
}

SettingsEntry* SettingsStore::Find(const StrPtr& name) {
    for (const auto& entry : *entries_) {
        if (SettingNamesEqual(entry->name, name)) {
            return entry.get();
        }
    }
    return nullptr;
}

SettingsEntry* SettingsStore::Lookup(const char* name) {
    return Lookup(StrLiteral(name));
}

SettingsEntry* SettingsStore::Lookup(const StrPtr& name) {
    if (!entries_) {
        StartCache();
    }
    SettingsEntry* entry = Find(name);
    if (!entry) {
        // Entries are held by pointer, so that this one stays put while nested lookups in Resolve
        // make the list grow.
        entries_->push_back(std::make_unique<SettingsEntry>());
        entry = entries_->back().get();
        entry->name.AppendText(name);
    }
    // An unset name is cached too, as SourceUnset, and is not asked for again. Entries from a
    // Q7CONFIG file are not resolved, so "$home" in them stays as written; those from the Q7ENVIRO
    // file are checked once against the stronger sources at the next lookup.
    if (entry->source == SourceNotLookedUp ||
        (entry->source == SourceEnviroFile && !entry->resolved)) {
        Resolve(entry);
    }
    return entry;
}

void SettingsStore::Resolve(SettingsEntry* entry) {
    if (entry->source == SourceNotLookedUp) {
        if (!ResolveFromSystem(entry, false)) {
            entry->source = SourceUnset;
            return;
        }
    } else {
        // A value from the Q7ENVIRO file gives way only to the stronger
        // system sources.
        ResolveFromSystem(entry, true);
    }
    entry->resolved = 1;
    // These names can supply the home directory itself, so a "$home" in them is left alone;
    // expanding USERPROFILE would put its own text into itself.
    if (!SettingNamesEqual(entry->name, "HOME") && !SettingNamesEqual(entry->name, "USERPROFILE")) {
        ExpandHome(entry);
    }
}

// Asks the sources from strongest to weakest and stops at the first answer. With strongOnly it
// ends after the service key and the environment. On false the entry is unchanged, so a value from
// the Q7ENVIRO file survives.
bool SettingsStore::ResolveFromSystem(SettingsEntry* entry, bool strongOnly) {
    StrBuf value;
    int source;
    if (serviceKey_ && platform_->RegRead(*serviceKey_, entry->name, &value)) {
        source = SourceService;
    } else if (platform_->GetEnv(entry->name, &value)) {
        source = SourceEnvironment;
    } else if (strongOnly) {
        return false;
    } else if (platform_->RegRead(UserKey(), entry->name, &value)) {
        source = SourceUserKey;
    } else if (SettingNamesEqual(entry->name, "CurrentVersion") ||
               SettingNamesEqual(entry->name, "CSDVersion")) {
        // These two names take the system's answer instead of the machine key, even an empty one:
        // with no service pack CSDVersion has the source SourceMachineKey, yet GetValue gives
        // null.
        StrBuf currentVersion;
        StrBuf csdVersion;
        platform_->OsVersion(&currentVersion, &csdVersion);
        value.AssignText(SettingNamesEqual(entry->name, "CSDVersion") ? csdVersion
                                                                      : currentVersion);
        source = SourceMachineKey;
    } else if (platform_->RegRead(MachineKey(), entry->name, &value)) {
        source = SourceMachineKey;
    } else {
        return false;
    }
    entry->value = std::move(value);
    entry->source = source;
    entry->sourceFile.Reset();
    return true;
}

void SettingsStore::ExpandHome(SettingsEntry* entry) {
    static const char kHome[] = "$home";
    // The match is case-sensitive: with the home "C:\Users\a", "$home/x" becomes "C:\Users\a/x",
    // while "$HOME/x" stays.
    if (!Contains(entry->value, kHome)) {
        return;
    }
    StrBuf home;
    HomeDirectory(&home);
    StrBuf expanded;
    TextOps::ReplaceAll(expanded, entry->value, StrLiteral(kHome), home.Chars());
    entry->value = std::move(expanded);
}

const char* SettingsStore::GetValue(const char* name) {
    return GetValue(StrLiteral(name));
}

const char* SettingsStore::GetValue(const StrPtr& name) {
    const SettingsEntry* entry = Lookup(name);
    // An empty value reads as not set, though the entry keeps its source and still blocks weaker
    // ones.
    return entry->value.Len() > 0 ? entry->value.Chars() : nullptr;
}

int SettingsStore::FromRegistry(const char* name) {
    const int source = Lookup(name)->source;
    return source == SourceService || source == SourceUserKey || source == SourceMachineKey;
}

int SettingsStore::HomeDirectory(StrBuf* out) {
    out->Reset();
    if (const char* profile = GetValue("USERPROFILE")) {
        out->AppendText(profile);
    } else if (!platform_->HomeDirectory(out)) {
        out->Reset();
    }
    if (out->Len() > 0) {
        const char last = out->Chars()[out->Len() - 1];
        // Just one separator goes: "/home/u/" gives "/home/u", and "/" gives an empty path and so
        // 0.
        if (last == '/' || last == '\\') {
            out->SetLength(out->Len() - 1);
            out->TerminateNul();
        }
    }
    return out->Len() > 0;
}

void SettingsStore::ReadEnviroFile() {
    if (ProcessService().Len() > 0) {
        return;
    }
    // This lookup re-enters Lookup, but entries_ is already set, so the cache is not started a
    // second time.
    const char* enviro = GetValue("Q7ENVIRO");
    if (!enviro) {
        return;
    }
    // A copy: reading the file may change the entry that holds the name.
    enviroFile_.Reset();
    enviroFile_.AppendText(enviro);
    const StrBuf path = enviroFile_;
    ReadSettingsFile(path, SourceEnviroFile);
}

void SettingsStore::LoadConfig(const StrPtr& dir) {
    const char* config = GetValue("Q7CONFIG");
    if (!config) {
        return;
    }
    StrBuf configName;
    // Copied because DropCache frees the entry that config points into.
    configName.AppendText(config);

    DropCache();
    // The Q7ENVIRO file is read here, before the Q7CONFIG files; these then replace its values,
    // being the stronger source.
    StartCache();
    configFiles_.clear();
    configFile_.Reset();

    PathNT folder(FileNameCharset);
    folder.AppendText(dir);
    // Each step up makes the path shorter, so the walk ends.
    do {
        // From "/w/a/b" the walk tries /w/a/b, /w/a and so on to the top. The order matters:
        // TakeFileValue keeps the first file's value, so the nearest folder wins.
        PathNT candidate(FileNameCharset);
        candidate.SetLocal(folder, configName);
        ReadSettingsFile(candidate, SourceConfigFile);
    } while (folder.ToParent());
}

bool SettingsStore::ReadSettingsFile(const StrPtr& path, int source) {
    int fd;
    SettingsFileInfo info;
    if (OpenSettingsFile(path, FileNameCharset, true, &fd, &info, nullptr) !=
        SettingsFileOpen::Opened) {
        return false;
    }
    SettingsLineReader reader(fd, path);
    // Set before any line is read, since TakeFileValue expands "$configdir" from configFile_.
    if (source == SourceConfigFile) {
        configFile_.AssignText(path);
        configFiles_.push_back(configFile_);
    }
    StrBuf line;
    StrBuf name;
    StrBuf value;
    bool tooLong;
    int got;
    while ((got = reader.ReadLine(&line, kSettingsLineMaxBytes, &tooLong, nullptr)) > 0) {
        if (tooLong) {
            if (TunableValue(DebugOptions) >= 1) {
                TracePrint("settings: %s: skipping a line over %d bytes\n", path.Chars(),
                           kSettingsLineMaxBytes);
            }
            continue;
        }
        line.TruncateBlanks();
        // The first "=" divides the line, and blanks go from the end alone: "Q7USER = bob " is the
        // name "Q7USER " with the value " bob".
        const char* eq = static_cast<const char*>(std::memchr(line.Chars(), '=', line.Len()));
        if (!eq) {
            continue;
        }
        ApplyTunableList(line.Chars(), line.Len());
        const int32_t nameLength = static_cast<int32_t>(eq - line.Chars());
        name.Reset();
        name.AppendText(line.Chars(), nameLength);
        value.Reset();
        value.AppendText(eq + 1, line.Len() - nameLength - 1);
        TakeFileValue(name, value, source, path);
    }
    // Lines taken before the error stay in force, and the file still counts as read.
    if (got < 0 && TunableValue(DebugOptions) >= 1) {
        TracePrint("settings: %s: reading stopped by an error\n", path.Chars());
    }
    return true;
}

void SettingsStore::TakeFileValue(const StrPtr& name, const StrPtr& value, int source,
                                  const StrPtr& path) {
    SettingsEntry* entry = Lookup(name);
    // Smaller is stronger: a Q7ENVIRO line (4) gives way to the environment (3) but replaces a
    // user key (5). Between lines of equal source the first one wins, be it in the same file or in
    // a nearer folder.
    if (entry->source < source || (entry->source == source && entry->sourceFile.Len() > 0)) {
        return;
    }
    entry->value.AssignText(value);
    entry->source = source;
    entry->sourceFile.AssignText(path);
    // Makes the next Lookup compare a Q7ENVIRO value with the service key and the environment
    // again, in case they have changed, and expand "$home" in it.
    entry->resolved = 0;

    static const char kConfigDir[] = "$configdir";
    if (source == SourceConfigFile && configFile_.Len() > 0 && Contains(value, kConfigDir)) {
        PathNT folder(FileNameCharset);
        folder.AppendText(configFile_);
        // Dropping the file name leaves its folder: for a file in "/w/b" the value "$configdir\ws"
        // becomes "/w/b\ws".
        folder.ToParent();
        StrBuf expanded;
        TextOps::ReplaceAll(expanded, entry->value, StrLiteral(kConfigDir), folder.Chars());
        entry->value = std::move(expanded);
    }
}

// The cache is not dropped here, so names already resolved keep their answers until LoadConfig or
// SetCharset.
int SettingsStore::SetService(const char* name, int check) {
    if (!name || !*name) {
        ProcessService().Reset();
        serviceName_.Reset();
        servicePath_.Reset();
        serviceKey_.reset();
        CopyInto(&setKey_, MachineKey());
        return 1;
    }
    ProcessService().Reset();
    ProcessService().AppendText(name);
    serviceName_.Reset();
    serviceName_.AppendText(name);
    servicePath_.Reset();
    servicePath_.AppendText(kServicesKey);
    servicePath_.AppendText(name);
    servicePath_.AppendText(kParameters);
    serviceKey_ = std::make_unique<RegKey>();
    serviceKey_->hive = RegHive::Machine;
    serviceKey_->path.AppendText(servicePath_);
    CopyInto(&setKey_, *serviceKey_);
    if (check) {
        ErrorInfo ignored;
        // Opening for writing creates the key when it is missing. The service stays chosen even if
        // this fails and 0 is returned.
        if (!platform_->RegOpenForWrite(*serviceKey_, &ignored)) {
            return 0;
        }
    }
    return 1;
}

void SettingsStore::SetCharset(int charset) {
    charset_ = charset;
    DropCache();
}
