/*
 * Lets a settings store run without touching the real environment or registry. A test seeds values
 * with the Set functions, hands the object to a store, and afterwards reads the keys back or
 * checks the counters. Seeding, reading back and the registry overrides all work on the same map,
 * and key paths and names are folded on every access, so case never matters there. The environment
 * is an ordered list instead, because its matching depends on CaseMode.
 */
#pragma once
// A settings platform for tests: the environment and the registry keys are
// maps, the OS version and the home directory are fields, and every call is
// counted so that tests can see which sources a lookup consulted.

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_platform.h"
#include "support/errors/error_info.h"
#include "support/strings/ascii_bytes.h"
#include "support/strings/case_mode.h"

class FakeSettingsPlatform : public SettingsPlatform {
public:
    // The key that SetUser, SetMachine, User and Machine work on. What a store writes is visible
    // through them only if its RegKey has this path, in whatever case.
    static constexpr const char* kEnvironmentKey = "software\\kestova\\environment";

    // Environment in order (the first case-insensitive match wins).
    std::vector<std::pair<std::string, std::string>> env;
    std::string currentVersion = "6.1";
    std::string csdVersion;
    std::string home = "/home/fake";

    int getEnvCalls = 0;
    int regReadCalls = 0;
    int regOpenCalls = 0;
    int regWriteCalls = 0;
    int regDeleteCalls = 0;
    int osVersionCalls = 0;
    int homeCalls = 0;

    // errno values the next registry operations fail with (0: succeed).
    int failOpen = 0;
    // Like the other two, this stays in force until the test sets it back to 0; no operation
    // clears it.
    int failWrite = 0;
    int failDelete = 0;

    // Compares names exactly, so q7port and Q7PORT can both be present. Replacing a value keeps
    // its place in the order, which matters to the folded search in GetEnv.
    void SetEnv(const std::string& name, const std::string& value) {
        for (auto& pair : env) {
            if (pair.first == name) {
                pair.second = value;
                return;
            }
        }
        env.emplace_back(name, value);
    }

    void Set(RegHive hive, const std::string& path, const std::string& name,
             const std::string& value) {
        keys[KeyId(hive, path)][Fold(name)] = value;
    }
    void SetUser(const std::string& name, const std::string& value) {
        Set(RegHive::User, kEnvironmentKey, name, value);
    }
    void SetMachine(const std::string& name, const std::string& value) {
        Set(RegHive::Machine, kEnvironmentKey, name, value);
    }

    // The stored value, or "<none>".
    std::string Get(RegHive hive, const std::string& path, const std::string& name) const {
        // Uses find and not the index operator, so asking about a key does not create it. A
        // missing key and a missing name give the same answer.
        auto key = keys.find(KeyId(hive, path));
        if (key == keys.end()) {
            return "<none>";
        }
        auto value = key->second.find(Fold(name));
        return value == key->second.end() ? "<none>" : value->second;
    }
    std::string User(const std::string& name) const {
        return Get(RegHive::User, kEnvironmentKey, name);
    }
    std::string Machine(const std::string& name) const {
        return Get(RegHive::Machine, kEnvironmentKey, name);
    }

    // Seeding and reading back through Get are not counted, so a test may do either between two
    // readings of this sum.
    int Calls() const {
        return getEnvCalls + regReadCalls + regOpenCalls + regWriteCalls + regDeleteCalls +
               osVersionCalls + homeCalls;
    }

    // An exact match wins over an earlier one that differs in case: with q7port=a before Q7PORT=b,
    // asking for Q7PORT gives b, and asking for Q7Port gives a. When CaseMode is 0, Q7Port finds
    // nothing. An empty value counts as not set, and out is left empty whenever the result is
    // false.
    bool GetEnv(const StrPtr& name, StrBuf* out) override {
        ++getEnvCalls;
        out->Reset();
        const std::string wanted(name.Chars(), static_cast<size_t>(name.Len()));
        const std::string* found = nullptr;
        for (const auto& pair : env) {
            if (pair.first == wanted) {
                found = &pair.second;
                break;
            }
        }
        if (!found && CaseMode != 0) {
            for (const auto& pair : env) {
                if (Fold(pair.first) == Fold(wanted)) {
                    found = &pair.second;
                    break;
                }
            }
        }
        if (!found || found->empty()) {
            return false;
        }
        out->AppendText(found->c_str());
        return true;
    }

    bool RegRead(const RegKey& key, const StrPtr& name, StrBuf* out) override {
        ++regReadCalls;
        out->Reset();
        const std::string value = Get(key.hive, key.path.Chars(), name.Chars());
        if (value == "<none>" || value.empty()) {
            return false;
        }
        out->AppendText(value.c_str());
        return true;
    }

    bool RegOpenForWrite(const RegKey& key, ErrorInfo* e) override {
        ++regOpenCalls;
        // Checked after counting, so failed attempts show up in the counters too.
        if (failOpen) {
            e->SetSystemError("registry", "create key", failOpen);
            return false;
        }
        // The index operator creates an empty key when there is none yet, and leaves an existing
        // one unchanged.
        keys[KeyId(key.hive, key.path.Chars())];
        return true;
    }

    bool RegWrite(const RegKey& key, const StrPtr& name, const StrPtr& value,
                  ErrorInfo* e) override {
        ++regWriteCalls;
        if (failWrite) {
            e->SetSystemError("registry", "set key", failWrite);
            return false;
        }
        Set(key.hive, key.path.Chars(), name.Chars(), value.Chars());
        return true;
    }

    bool RegDelete(const RegKey& key, const StrPtr& name, ErrorInfo* e) override {
        ++regDeleteCalls;
        if (failDelete) {
            e->SetSystemError("registry", "delete key", failDelete);
            return false;
        }
        // Deleting from a key that does not exist, or a name it does not hold, still succeeds.
        auto found = keys.find(KeyId(key.hive, key.path.Chars()));
        if (found != keys.end()) {
            found->second.erase(Fold(name.Chars()));
        }
        return true;
    }

    void OsVersion(StrBuf* current, StrBuf* csd) override {
        ++osVersionCalls;
        current->Reset();
        current->AppendText(currentVersion.c_str());
        csd->Reset();
        csd->AppendText(csdVersion.c_str());
    }

    bool HomeDirectory(StrBuf* out) override {
        ++homeCalls;
        out->Reset();
        out->AppendText(home.c_str());
        return !home.empty();
    }

private:
    static std::string Fold(std::string s) {
        for (char& c : s) {
            // The cast to unsigned char keeps bytes from 0x80 up from turning negative where char
            // is signed.
            c = static_cast<char>(ascii::Fold(static_cast<unsigned char>(c)));
        }
        return s;
    }
    // The prefix keeps the same path apart in the two hives, so a user value is never found as a
    // machine value.
    static std::string KeyId(RegHive hive, const std::string& path) {
        return (hive == RegHive::User ? "U:" : "M:") + Fold(path);
    }

    // KeyId to folded name to value. The spelling a name was written with is not kept.
    std::map<std::string, std::map<std::string, std::string>> keys;
};
