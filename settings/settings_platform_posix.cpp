// The environment, the OS version, the home directory and the hive folders
// of the POSIX settings platform. The registry's values files are in
// registry_values_posix.cpp.

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/settings_platform_posix.h"
#include "support/strings/ascii_bytes.h"
#include "support/strings/case_mode.h"

extern char** environ;

namespace {

constexpr const char kUserKeyRoot[] = "HKEY_CURRENT_USER";
constexpr const char kMachineKeyRoot[] = "HKEY_LOCAL_MACHINE";
constexpr const char kMachineHive[] = "/etc/kestova/registry";

// The entry of environ whose name matches without regard to ASCII case.
const char* FindEnvironmentFolded(const StrPtr& name) {
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        int32_t i = 0;
        // The name must end exactly at the "=": "path" matches "PATH=/bin" at i = 4, but not
        // "PATHEXT=x", whose fifth character is "E".
        while (i < name.Len() && text[i] != '\0' && text[i] != '=' &&
               ascii::Fold(static_cast<unsigned char>(text[i])) ==
                   ascii::Fold(static_cast<unsigned char>(name.Chars()[i]))) {
            ++i;
        }
        if (i == name.Len() && text[i] == '=') {
            return text + i + 1;
        }
    }
    return nullptr;
}

bool PasswordDatabaseHome(StrBuf* out) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it knows no limit, so 1024 bytes serve as a first guess.
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error;
    // ERANGE means the buffer is too small for the entry. It doubles until 1 MiB is reached, so
    // from 1024 bytes there are at most ten retries and the buffer cannot grow without end.
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    // A user id without an entry gives error 0 with found null, so both are tested.
    if (error != 0 || !found || !found->pw_dir || !found->pw_dir[0]) {
        return false;
    }
    // pw_dir points into buffer, so the text must be copied out before buffer is destroyed.
    out->AppendText(found->pw_dir);
    return true;
}

}  // namespace

SettingsPlatform& SettingsPlatform::System() {
    static PosixSettingsPlatform system;
    return system;
}

bool PosixSettingsPlatform::GetEnv(const StrPtr& name, StrBuf* out) {
    out->Reset();
    // std::getenv stops at a NUL, so "A" followed by a NUL and "B" would otherwise be answered
    // with the value of A. A name holding "=" cannot name a variable.
    if (name.Len() == 0 || std::memchr(name.Chars(), '=', static_cast<size_t>(name.Len())) ||
        std::memchr(name.Chars(), '\0', static_cast<size_t>(name.Len()))) {
        return false;
    }
    const char* value = std::getenv(name.Chars());
    // The exact spelling is tried first, so that with both "Path" and "PATH" set the one asked for
    // wins.
    if (!value && CaseMode != 0) {
        value = FindEnvironmentFolded(name);
    }
    if (!value || !*value) {
        return false;
    }
    out->AppendText(value);
    return true;
}

void PosixSettingsPlatform::OsVersion(StrBuf* currentVersion, StrBuf* csdVersion) {
    currentVersion->Reset();
    csdVersion->Reset();
    struct utsname names;
    // csdVersion stays empty, since uname reports no service pack; when uname fails both stay
    // empty.
    if (uname(&names) == 0) {
        MajorMinorVersion(names.release, currentVersion);
    }
}

bool PosixSettingsPlatform::HomeDirectory(StrBuf* out) {
    out->Reset();
    const char* home = std::getenv("HOME");
    if (home && *home) {
        out->AppendText(home);
        return true;
    }
    return PasswordDatabaseHome(out);
}

void MajorMinorVersion(const char* release, StrBuf* out) {
    out->Reset();
    const char* p = release;
    if (!ascii::IsDigit(static_cast<unsigned char>(*p))) {
        return;
    }
    while (ascii::IsDigit(static_cast<unsigned char>(*p))) {
        out->AddChar(*p++);
    }
    out->AddChar('.');
    // "5.x" and "6-rc1" have no minor digits and give "5.0" and "6.0".
    if (*p == '.' && ascii::IsDigit(static_cast<unsigned char>(p[1]))) {
        ++p;
        while (ascii::IsDigit(static_cast<unsigned char>(*p))) {
            out->AddChar(*p++);
        }
    } else {
        out->AddChar('0');
    }
    out->TerminateNul();
}

bool RegistryHiveRoot(RegHive hive, StrBuf* out, int32_t* ownedFrom) {
    out->Reset();
    const char* root = std::getenv("KESTOVA_REGISTRY_ROOT");
    if (root && *root) {
        out->AppendText(root);
        out->AppendText("/");
        out->AppendText(hive == RegHive::User ? kUserKeyRoot : kMachineKeyRoot);
        // Under this root the hive folder itself is the first owned one, so the whole length
        // counts.
        if (ownedFrom) {
            *ownedFrom = out->Len();
        }
        return true;
    }
    if (hive == RegHive::Machine) {
        out->AppendText(kMachineHive);
        // The path is 21 characters long, so 12 remain: "/etc/kestova".
        if (ownedFrom) {
            *ownedFrom = out->Len() - 9;  // "/registry"
        }
        return true;
    }
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base
    // directory rules ask.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        out->AppendText(config);
    } else {
        PosixSettingsPlatform platform;
        if (!platform.HomeDirectory(out)) {
            return false;
        }
        out->AppendText("/.config");
    }
    out->AppendText("/kestova");
    // Taken before "/registry" is added, so the prefix ends with "/kestova": 23 characters for
    // "/home/u/.config/kestova".
    if (ownedFrom) {
        *ownedFrom = out->Len();
    }
    out->AppendText("/registry");
    return true;
}

int RegistryKeyDirectory(const RegKey& key, StrBuf* out) {
    out->Reset();
    StrBuf component;
    // RegistryHiveRoot resets out, so the components gather here and are appended at the end.
    StrBuf below;
    const char* p = key.path.Chars();
    const char* end = p + key.path.Len();
    for (;;) {
        const char* stop = static_cast<const char*>(std::memchr(p, '\\', end - p));
        if (!stop) {
            stop = end;
        }
        component.Reset();
        component.AppendText(p, static_cast<int32_t>(stop - p));
        const bool dots =
            std::strcmp(component.Chars(), ".") == 0 || std::strcmp(component.Chars(), "..") == 0;
        // An empty path, a doubled "\" and a trailing "\" all give an empty component. Refusing
        // "..", "/" and NUL keeps a key path from naming a folder outside its hive or from being
        // cut short.
        if (component.Len() == 0 || dots ||
            std::memchr(component.Chars(), '/', static_cast<size_t>(component.Len())) ||
            std::memchr(component.Chars(), '\0', static_cast<size_t>(component.Len()))) {
            return EINVAL;
        }
        component.LowerAscii();
        below.AppendText("/");
        below.AppendText(component);
        if (stop == end) {
            break;
        }
        p = stop + 1;
    }
    if (!RegistryHiveRoot(key.hive, out)) {
        return ENOENT;
    }
    out->AppendText(below);
    return 0;
}
