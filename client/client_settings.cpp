// The slots and their resolvers. The character set's settling and the
// translation set-up are in client_settings_charset.cpp.

#include "client/client_settings.h"

#include "client/connection_address.h"
#include "net/local_identity.h"
#include "net/ticket_file_path.h"
#include "settings/settings_store.h"
#include "support/strings/str_views.h"

// The member store_ must be set before ResolveCwd runs, since the directory lookup reads through
// it.
ClientSettings::ClientSettings(SettingsStore* store) {
    if (!store) {
        ownStore_ = std::make_unique<SettingsStore>();
        store = ownStore_.get();
    }
    store_ = store;
    store_->LoadConfig(ResolveCwd());
}

ClientSettings::~ClientSettings() = default;

// The password takes its own path so that the key of an earlier ticket is not left beside a new
// password. For the other slots, setting an empty value makes the next resolver call look the
// value up again.
void ClientSettings::Set(Slot slot, const StrPtr& value) {
    if (slot == Slot::Password) {
        SetPassword(value);
        return;
    }
    At(slot).AssignText(value);
}

void ClientSettings::Set(Slot slot, const char* value) {
    Set(slot, StrLiteral(value));
}

void ClientSettings::SetPassword(const StrPtr& password) {
    At(Slot::Password).AssignText(password);
    At(Slot::TicketKeyUsed).Reset();
}

// A filled slot returns before the store is asked, so a value given through Set beats the
// variable. False means the slot is still empty and the caller may append its default.
bool ClientSettings::FromSetting(Slot slot, const char* variable) {
    StrBuf& value = At(slot);
    if (value.Len() > 0) {
        return true;
    }
    const char* setting = store_->GetValue(variable);
    if (!setting) {
        return false;
    }
    value.AppendText(setting);
    return true;
}

const StrBuf& ClientSettings::FromSettingOr(Slot slot, const char* variable, const char* fallback) {
    if (!FromSetting(slot, variable) && fallback) {
        At(slot).AppendText(fallback);
    }
    return At(slot);
}

const StrBuf& ClientSettings::ResolveCharset() {
    if (FromSetting(Slot::Charset, "Q7CHARSET")) {
        return At(Slot::Charset);
    }
    // Remembered per server, so that each server's answer counts for it
    // alone.
    const StrBuf& port = ResolvePort();
    // With port "localhost:1666" the name becomes "Q7_localhost:1666_CHARSET"; a port "a=b:1666"
    // gives "Q7_a@b:1666_CHARSET". When Q7CHARSET decides, the early return leaves this slot as it
    // was.
    StrBuf& variable = At(Slot::CharsetVariable);
    // While no set is remembered, each call builds the name again; without the reset it would be
    // appended to the previous one.
    variable.Reset();
    variable.AppendText("Q7_");
    for (int32_t i = 0; i < port.Len(); ++i) {
        const char c = port.Chars()[i];
        variable.AddChar(c == '=' ? '@' : c);
    }
    variable.AppendText("_CHARSET");
    if (const char* remembered = store_->GetValue(variable)) {
        At(Slot::Charset).AppendText(remembered);
    }
    return At(Slot::Charset);
}

const StrBuf& ClientSettings::ResolveClientSetting() {
    FromSetting(Slot::Client, "Q7CLIENT");
    return At(Slot::Client);
}

// The reference already points at the slot that ResolveClientSetting fills. A host
// "build.example.com" yields "build", and "nohost" is taken whole. The result stays in the slot,
// so a later change of host does not alter it.
const StrBuf& ClientSettings::ResolveClient() {
    StrBuf& client = At(Slot::Client);
    if (ResolveClientSetting().Len() > 0) {
        return client;
    }
    const StrBuf& host = ResolveHost();
    int32_t length = 0;
    while (length < host.Len() && host.Chars()[length] != '.') {
        ++length;
    }
    client.AppendText(host.Chars(), length);
    return client;
}

// The init root is returned from its own slot and ClientPath stays empty, so a Q7CLIENTPATH set
// later still takes effect. Below level 39 the result is empty, which ClientPathRule treats as no
// restriction.
const StrBuf& ClientSettings::ResolveClientPath() {
    if (!FromSetting(Slot::ClientPath, "Q7CLIENTPATH") && protocolLevel_ >= 39) {
        return ResolveInitRoot();
    }
    return At(Slot::ClientPath);
}

const StrBuf& ClientSettings::ResolveTempDir() {
    // When TEMP gives nothing the slot is still empty, so the second lookup can try TMP before
    // settling on "/tmp".
    if (!FromSetting(Slot::TempDir, "TEMP")) {
        FromSettingOr(Slot::TempDir, "TMP", "/tmp");
    }
    return At(Slot::TempDir);
}

const StrBuf& ClientSettings::ResolveCwd() {
    StrBuf& cwd = At(Slot::Cwd);
    // The reset clears whatever a failed lookup may have written, as any text left in the slot
    // would count as resolved from then on.
    if (cwd.Len() == 0 && !CurrentDirectory(&cwd, store_)) {
        cwd.Reset();
    }
    return cwd;
}

const StrBuf& ClientSettings::ResolveHost() {
    StrBuf& host = At(Slot::Host);
    // The sources are tried in order and the first success stops the chain. The local address is
    // asked only when one has been plugged in, and it must also yield a non-empty name.
    if (FromSetting(Slot::Host, "Q7HOST") || LocalHostName(&host) ||
        (address_ && address_->LocalAddressName(&host) && host.Len() > 0)) {
        return host;
    }
    // Failed attempts may have left text in the slot, so it is cleared before the default is
    // appended.
    host.Reset();
    host.AppendText("nohost");
    return host;
}

const StrBuf& ClientSettings::ResolveOs() {
    StrBuf& os = At(Slot::Os);
    if (os.Len() == 0) {
        os.AppendText("NT");
    }
    return os;
}

// The default is stored as "localhost:1666", and ResolveCharset then builds its per-server
// variable from that text.
const StrBuf& ClientSettings::ResolvePort() {
    StrBuf& port = At(Slot::Port);
    if (!FromSetting(Slot::Port, "Q7PORT")) {
        port.AppendText(kDefaultServerHost);
        port.AppendText(":");
        port.AppendText(kDefaultServerPort);
    }
    return port;
}

// Blanks are replaced in the slot itself: "build agent" becomes "build_agent". Get returns an
// explicitly set name with its blanks until this has run once.
const StrBuf& ClientSettings::ResolveUser() {
    StrBuf& user = At(Slot::User);
    if (!FromSetting(Slot::User, "Q7USER") && !LoginUserName(&user, store_)) {
        user.Reset();
        user.AppendText("nouser");
    }
    // Whatever its source, and also for a value set explicitly.
    user.ReplaceChar(' ', '_');
    return user;
}

const StrBuf& ClientSettings::ResolveLanguage() {
    return FromSettingOr(Slot::Language, "Q7LANGUAGE", nullptr);
}

const StrBuf& ClientSettings::ResolveTicketFile() {
    StrBuf& path = At(Slot::TicketFile);
    // There is no FromSetting call here because TicketFilePath is handed the store and does the
    // whole lookup. An empty result is not final: the next call tries again.
    if (path.Len() == 0 && !TicketFilePath(&path, store_)) {
        path.Reset();
    }
    return path;
}

const StrBuf& ClientSettings::ResolveTrustFile() {
    StrBuf& path = At(Slot::TrustFile);
    if (path.Len() == 0 && !TrustFilePath(&path, store_)) {
        path.Reset();
    }
    return path;
}

// The fallback is the literal text "unset", so callers must compare with that word instead of
// testing for an empty value. Once written, it fills the slot, and a variable set later is not
// noticed. The next two resolvers behave the same way.
const StrBuf& ClientSettings::ResolveLoginSso() {
    return FromSettingOr(Slot::LoginSso, "Q7LOGINSSO", "unset");
}

const StrBuf& ClientSettings::ResolveZeroSync() {
    return FromSettingOr(Slot::ZeroSync, "Q7ZEROSYNC", "unset");
}

const StrBuf& ClientSettings::ResolveIgnoreFile() {
    return FromSettingOr(Slot::IgnoreFile, "Q7IGNORE", "unset");
}

// Without a fallback the slot stays empty when the variable is missing, so each later call asks
// the store again.
const StrBuf& ClientSettings::ResolveInitRoot() {
    return FromSettingOr(Slot::InitRoot, "Q7INITROOT", nullptr);
}
