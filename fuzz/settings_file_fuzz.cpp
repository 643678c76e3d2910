// Arbitrary settings-file contents through LoadConfig, the Q7ENVIRO reader
// and its rewrite: nothing may crash, read past a bound or hang; every
// answer is well formed; and a value stored through the Q7ENVIRO file is
// the one a fresh store reads back.
//
// Input: one byte choosing where the contents go (bit 0: the configuration
// file, bit 1: the Q7ENVIRO file), then the contents.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/settings_store.h"
#include "settings/testing/fake_settings_platform.h"
#include "support/errors/error_info.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolder() {
    for (const char* name : {"/cfg", "/enviro"}) {
        unlink((Folder() + name).c_str());
    }
    rmdir(Folder().c_str());
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok;
}

// The names of the lines, as the reader would split them.
std::vector<std::string> LineNames(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < text.size() && names.size() < 64) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            names.push_back(line.substr(0, eq));
        }
        start = end + 1;
    }
    return names;
}

void CheckEntry(SettingsStore& store, const std::string& name) {
    const SettingsEntry* entry =
        store.Lookup(StrPtr(name.data(), static_cast<int32_t>(name.size())));
    Check(entry->source >= SourceConfigFile && entry->source <= SourceUnset);
    Check(entry->value.Chars()[entry->value.Len()] == '\0');
    Check(entry->source != SourceUnset || entry->value.Len() == 0);
    const char* value = store.GetValue(StrPtr(name.data(), static_cast<int32_t>(name.size())));
    Check(value == nullptr || value[0] != '\0' || entry->value.Len() > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) {
        return 0;
    }
    if (Folder().empty()) {
        char pattern[] = "/tmp/fuzz_settings_file.XXXXXX";
        if (!mkdtemp(pattern)) {
            return 0;
        }
        Folder() = pattern;
        std::atexit(RemoveFolder);
    }
    const std::string config = Folder() + "/cfg";
    const std::string enviro = Folder() + "/enviro";
    unlink(config.c_str());
    unlink(enviro.c_str());
    const uint8_t where = data[0];
    ++data;
    --size;
    if (((where & 1) && !WriteFile(config, data, size)) ||
        ((where & 2) && !WriteFile(enviro, data, size))) {
        return 0;
    }

    FakeSettingsPlatform platform;
    platform.SetEnv("Q7CONFIG", "cfg");
    platform.SetEnv("Q7ENVIRO", enviro);
    const std::vector<std::string> names = LineNames(data, size);
    {
        SettingsStore store(&platform);
        store.LoadConfig(StrPtr(Folder().data(), static_cast<int32_t>(Folder().size())));
        for (const std::string& name : names) {
            CheckEntry(store, name);
        }
        CheckEntry(store, "Q7PORT");
    }

    // Store a value through the Q7ENVIRO file; a fresh store reads it back.
    SettingsStore writer(&platform);
    ErrorInfo e;
    writer.SetValue("Q7PORT", "fuzz:1666", &e);
    Check(!e.Failed());
    SettingsStore reader(&platform);
    const char* value = reader.GetValue("Q7PORT");
    Check(value && std::strcmp(value, "fuzz:1666") == 0);
    Check(platform.regWriteCalls == 0);
    return 0;
}
