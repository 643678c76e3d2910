/*
 * Each lookup tries its sources in order and stops at the first that yields a name, treating an
 * empty setting or environment variable like a missing one.
 */
#include "net/local_identity.h"

#include <cstdlib>

#include "files/working_directory.h"
#include "net/local_system.h"
#include "settings/settings_store.h"
#include "support/strings/str_buf.h"

namespace {

// Resets out before looking at text, so a source without a value leaves it empty.
bool TakeText(const char* text, StrBuf* out) {
    out->Reset();
    if (text == nullptr || *text == '\0') {
        return false;
    }
    out->AppendText(text);
    return true;
}

}  // namespace

bool LocalHostName(StrBuf* out) {
    LocalSystem& system = LocalSystem::Current();
    return system.HostName(out) || system.ComputerName(out) ||
           TakeText(std::getenv("COMPUTERNAME"), out);
}

bool LoginUserName(StrBuf* out, SettingsStore* settings) {
    if (TakeText(settings->GetValue("USERNAME"), out)) {
        return true;
    }
    return LocalSystem::Current().AccountName(out);
}

bool CurrentDirectory(StrBuf* out, SettingsStore* settings) {
    return WorkingDirectoryFrom(settings->GetValue("PWD"), out);
}
