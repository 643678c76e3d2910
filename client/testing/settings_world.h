#pragma once
// A small world for testing the connection settings: a fake settings
// platform (environment, registry keys, home directory, call counters), a
// fake local system (host, computer and account names), a connection
// address, and a scratch folder that is the working directory while the
// world exists, with an optional Q7CONFIG file in it and a Q7ENVIRO file
// beside it.
//
// Sources are written as "kind:text":
//   env:NAME=VALUE  user:NAME=VALUE  machine:NAME=VALUE  (environment, registry keys)
//   config:NAME=VALUE  enviro:NAME=VALUE  (lines of the Q7CONFIG / Q7ENVIRO file)
//   host:H  computer:C  account:A  address:A  home:H  protocol:N
// "$WORK" in a text stands for the working directory, "$ROOT" for the
// scratch folder above it.

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client_settings.h"
#include "client/connection_address.h"
#include "files/file_hooks.h"
#include "net/local_system.h"
#include "net/testing/fake_local_system.h"
#include "settings/settings_store.h"
#include "settings/testing/fake_settings_platform.h"
#include "support/errors/testing/test_texts.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testing {

using q7vc::testsupport::ScopedEnv;

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

struct FakeConnectionAddress : ConnectionAddress {
    std::string name;  // empty: not connected
    bool LocalAddressName(StrBuf* out) override { return FakeLocalSystem::Give(name, out); }
};

// Counts the reads of each name from each source ("env:NAME", "user:NAME",
// "machine:NAME"), and with realRegistry reads and writes the registry
// stand-in of the system (on the folder KESTOVA_REGISTRY_ROOT names)
// instead of the fake keys.
struct CountingSettingsPlatform : FakeSettingsPlatform {
    std::map<std::string, int> reads;
    bool realRegistry = false;

    bool GetEnv(const StrPtr& name, StrBuf* out) override {
        ++reads["env:" + Text(name)];
        return FakeSettingsPlatform::GetEnv(name, out);
    }
    bool RegRead(const RegKey& key, const StrPtr& name, StrBuf* out) override {
        ++reads[(key.hive == RegHive::User ? "user:" : "machine:") + Text(name)];
        return realRegistry ? System().RegRead(key, name, out)
                            : FakeSettingsPlatform::RegRead(key, name, out);
    }
    bool RegOpenForWrite(const RegKey& key, ErrorInfo* e) override {
        return realRegistry ? System().RegOpenForWrite(key, e)
                            : FakeSettingsPlatform::RegOpenForWrite(key, e);
    }
    bool RegWrite(const RegKey& key, const StrPtr& name, const StrPtr& value,
                  ErrorInfo* e) override {
        return realRegistry ? System().RegWrite(key, name, value, e)
                            : FakeSettingsPlatform::RegWrite(key, name, value, e);
    }
    bool RegDelete(const RegKey& key, const StrPtr& name, ErrorInfo* e) override {
        return realRegistry ? System().RegDelete(key, name, e)
                            : FakeSettingsPlatform::RegDelete(key, name, e);
    }
    // The largest number of reads of one name from one source.
    int MostReads() const {
        int most = 0;
        for (const auto& read : reads) {
            most = read.second > most ? read.second : most;
        }
        return most;
    }
};

class SettingsWorld {
public:
    explicit SettingsWorld(const std::vector<std::string>& sources = {})
        : previousSystem_(LocalSystem::SetCurrent(&system)) {
        dir_.makeDir("work");
        char saved[4096];
        if (getcwd(saved, sizeof saved)) {
            savedCwd_ = saved;
        }
        if (chdir(dir_.filePath("work").c_str()) == 0) {
            char physical[4096];
            if (getcwd(physical, sizeof physical)) {
                work_ = physical;
            }
        }
        root_ = work_.substr(0, work_.rfind('/'));
        platform.home = "";
        std::string config, enviro;
        for (const std::string& source : sources) {
            const size_t colon = source.find(':');
            const std::string kind = source.substr(0, colon);
            const std::string text = Expand(source.substr(colon + 1));
            const size_t eq = text.find('=');
            const std::string name = text.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : text.substr(eq + 1);
            if (kind == "env") {
                platform.SetEnv(name, value);
            } else if (kind == "user") {
                platform.SetUser(name, value);
            } else if (kind == "machine") {
                platform.SetMachine(name, value);
            } else if (kind == "config") {
                config += text + "\n";
            } else if (kind == "enviro") {
                enviro += text + "\n";
            } else if (kind == "host") {
                system.host = text;
            } else if (kind == "computer") {
                system.computer = text;
            } else if (kind == "account") {
                system.account = text;
            } else if (kind == "address") {
                address.name = text;
            } else if (kind == "home") {
                platform.home = text;
            } else if (kind == "protocol") {
                protocolLevel_ = std::stoi(text);
            }
        }
        if (!config.empty()) {
            dir_.writeFile("work/.q7config", config);
            platform.SetEnv("Q7CONFIG", ".q7config");
        }
        if (!enviro.empty()) {
            dir_.writeFile("enviro.txt", enviro);
            platform.SetEnv("Q7ENVIRO", EnviroFile());
        }
    }

    ~SettingsWorld() {
        settings_.reset();
        store_.reset();
        FileNameCharset = 0;  // process-wide; a character set applied sets it
        LocalSystem::SetCurrent(previousSystem_);
        if (!savedCwd_.empty()) {
            (void)chdir(savedCwd_.c_str());
        }
    }
    SettingsWorld(const SettingsWorld&) = delete;
    SettingsWorld& operator=(const SettingsWorld&) = delete;

    // The settings over a store on the fake platform, made on first use.
    ClientSettings& Settings() {
        if (!settings_) {
            store_ = std::make_unique<SettingsStore>(&platform);
            settings_ = std::make_unique<ClientSettings>(store_.get());
            settings_->SetConnectionAddress(&address);
            settings_->SetProtocolLevel(protocolLevel_);
        }
        return *settings_;
    }

    // Drops the settings and their store: the next Settings() makes new
    // ones, which find only what was stored persistently.
    void Reopen() {
        settings_.reset();
        store_.reset();
    }

    std::string Expand(const std::string& text) const {
        return Replaced(Replaced(text, "$WORK", work_), "$ROOT", root_);
    }
    const std::string& Work() const { return work_; }
    const std::string& Root() const { return root_; }
    std::string EnviroFile() const { return root_ + "/enviro.txt"; }

    CountingSettingsPlatform platform;
    FakeLocalSystem system;
    FakeConnectionAddress address;

private:
    q7vc::testsupport::TempDir dir_;
    LocalSystem* previousSystem_;
    ScopedEnv noComputerName_{"COMPUTERNAME", nullptr};
    std::string savedCwd_;
    std::string work_;
    std::string root_;
    int protocolLevel_ = 0;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ClientSettings> settings_;
};

}  // namespace q7vc::testing
