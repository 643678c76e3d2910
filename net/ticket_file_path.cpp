/*
 * Both public functions only pick a setting name and a base name for one shared helper, which
 * takes a non-null setting as it stands and otherwise builds the name from the home directory.
 */
#include "net/ticket_file_path.h"

#include "settings/settings_store.h"
#include "support/strings/str_buf.h"

namespace {

bool FilePath(const char* variable, const char* baseName, StrBuf* out, SettingsStore* settings) {
    out->Reset();
    if (const char* value = settings->GetValue(variable)) {
        out->AppendText(value);
        return true;
    }
    if (!settings->HomeDirectory(out)) {
        // Drops whatever the failed call may have appended.
        out->Reset();
        return false;
    }
    out->AddChar('\\');
    out->AppendText(baseName);
    out->AppendText(".txt");
    return true;
}

}  // namespace

bool TicketFilePath(StrBuf* out, SettingsStore* settings) {
    return FilePath("Q7TICKETS", "q7tickets", out, settings);
}

bool TrustFilePath(StrBuf* out, SettingsStore* settings) {
    return FilePath("Q7TRUST", "q7trust", out, settings);
}
