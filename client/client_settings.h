#pragma once
// The settings a connection to the server carries: server address, user,
// workspace, host, character set, directories, password and ticket, ticket
// and trust files and a few more. Each lives in a slot that fills lazily:
// a non-empty slot is returned unchanged; otherwise the settings store is
// asked (a variable counts only when its value is not empty) and, failing
// that, a default is derived and written into the slot, so that later
// reads return it too. An empty default leaves the slot empty and the store
// is asked again next time. Resolvers never fail.
//
// Also here: settling the character set when a connection opens (from the
// settings, or as learned from the server and then remembered per server),
// and the translation set-up built from it.
//
// The connection owns one of these and plugs in its own dictionary (the
// one translating dictionaries sit in front of) and its local address.

#include <memory>

#include "client/translation_setup.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

class CharSetCvt;
class ConnectionAddress;
class SettingsStore;
class StrDict;

class ClientSettings {
public:
    // The library's identification, sent as the program name of a command
    // when no program name is set.
    static constexpr char kIdentification[] = "Q7API/NTX86/2018.1/1660568";
    // The server reached when nothing names one: this machine, so that the
    // first contact never goes to a host some name service made up.
    static constexpr char kDefaultServerHost[] = "localhost";
    static constexpr char kDefaultServerPort[] = "1666";
    // ApplyCharsets: take the default for this set.
    static constexpr int kDefaultCharset = -2;

    enum class Slot {
        Charset,
        Client,
        ClientPath,
        TempDir,
        Cwd,
        Host,
        Os,
        ProgramName,  // raw; sent with every command when not empty
        Port,
        AltTicketKey,  // raw; the server's address for tickets, when it gives one
        User,
        Password,
        SecondPassword,  // raw; Q7PASSWD when the password was taken already
        TicketKeyUsed,   // raw; the key the password was found under
        Language,
        TicketFile,
        TrustFile,
        LoginSso,
        ZeroSync,
        IgnoreFile,
        TransferProgram,  // raw
        CharsetVariable,  // raw; the per-server variable ResolveCharset built
        InitRoot,
        Count
    };

    // Over store (not owned), or over a store of its own when null. The
    // store is handed the working directory at once, so that it finds the
    // configuration files that apply here.
    explicit ClientSettings(SettingsStore* store = nullptr);
    ~ClientSettings();
    ClientSettings(const ClientSettings&) = delete;
    ClientSettings& operator=(const ClientSettings&) = delete;

    SettingsStore& Store() { return *store_; }

    // The dictionary translating dictionaries sit in front of (the
    // connection; not owned, may be null). Takes effect at the next
    // ApplyCharsets.
    void SetConnectionDict(StrDict* connection) { connection_ = connection; }
    // Where ResolveHost finds the connection's local address (not owned;
    // null: nowhere).
    void SetConnectionAddress(ConnectionAddress* address) { address_ = address; }

    // What the server said about itself; 0 until it says.
    void SetProtocolLevel(int level) { protocolLevel_ = level; }
    int ProtocolLevel() const { return protocolLevel_; }
    void SetSecurityLevel(int level) { securityLevel_ = level; }
    int SecurityLevel() const { return securityLevel_; }
    void SetNoCase(bool noCase) { noCase_ = noCase; }
    bool NoCase() const { return noCase_; }

    // A slot as it stands, without resolving.
    const StrBuf& Get(Slot slot) const { return slots_[Index(slot)]; }
    // An explicit value (a command-line flag, a server's answer). The
    // password goes through SetPassword.
    void Set(Slot slot, const StrPtr& value);
    void Set(Slot slot, const char* value);

    // Replaces the password and forgets which ticket it came from. The
    // connection also clears its waited-once flag when this happens.
    void SetPassword(const StrPtr& password);

    // Q7CHARSET, else the per-server variable "Q7_" + port ("=" as "@") +
    // "_CHARSET", whose name is kept in CharsetVariable; else empty.
    const StrBuf& ResolveCharset();
    // Q7CLIENT only.
    const StrBuf& ResolveClientSetting();
    // Q7CLIENT, else the host cut at its first ".".
    const StrBuf& ResolveClient();
    // Q7CLIENTPATH, else the init root (not kept) from protocol level 39.
    const StrBuf& ResolveClientPath();
    // TEMP, TMP, "/tmp".
    const StrBuf& ResolveTempDir();
    // PWD when it names the working directory, else the working directory.
    const StrBuf& ResolveCwd();
    // Q7HOST, the system's host name, the connection's local address,
    // "nohost".
    const StrBuf& ResolveHost();
    // "NT".
    const StrBuf& ResolveOs();
    // Q7PORT, else kDefaultServerHost:kDefaultServerPort.
    const StrBuf& ResolvePort();
    // Q7USER, USERNAME, the account name, "nouser"; blanks become "_".
    const StrBuf& ResolveUser();
    // Tickets under the alternative key, then under the port, then
    // Q7PASSWD (not from the registry against a server of security level
    // 2 or more) into the password slot, or into the second password when
    // that one is taken. user, when not empty, stands for the user slot's
    // name; force looks again even when a password of the same key is at
    // hand.
    const StrBuf& ResolvePassword(const StrPtr& user = StrPtr(), bool force = false);
    // Q7LANGUAGE.
    const StrBuf& ResolveLanguage();
    // Q7TICKETS / Q7TRUST, else home + "\" + "q7tickets.txt" /
    // "q7trust.txt"; empty without a home directory.
    const StrBuf& ResolveTicketFile();
    const StrBuf& ResolveTrustFile();
    // Q7LOGINSSO, Q7ZEROSYNC, Q7IGNORE; else "unset".
    const StrBuf& ResolveLoginSso();
    const StrBuf& ResolveZeroSync();
    const StrBuf& ResolveIgnoreFile();
    // Q7INITROOT.
    const StrBuf& ResolveInitRoot();

    // Set until a character set has been applied.
    bool CharsetUnsettled() const { return charsetUnsettled_; }

    // The configured character set, when there is one, applied when a
    // connection opens: a name not known is the fatal "Unknown Q7CHARSET
    // %charset%." in e. With none configured nothing happens, and the
    // connection asks the server.
    void SettleCharset(ErrorInfo* e);
    // After the server has answered: "auto" for a Unicode server, else
    // "none"; remembered under the per-server variable (when Q7CHARSET did
    // not decide) for the next run, then applied as SettleCharset does. e
    // is cleared before applying (a failure to remember is no failure); the
    // connection resets its error count with it.
    void SettleDiscoveredCharset(bool serverUnicode, ErrorInfo* e);
    // Translates with output, content, file-name and dialog sets (ids of
    // CharSetApi; 0 = none). kDefaultCharset: content as output, file
    // names as content, dialog as output. Tells the settings store and the
    // file layer, and reads the working directory and the configuration
    // files again (changing the store's set drops its cache).
    void ApplyCharsets(int output, int content = kDefaultCharset, int fileNames = kDefaultCharset,
                       int dialog = kDefaultCharset);

    const TranslationSetup& Translation() const { return translation_; }
    // The dictionary variables are sent and read through: the output
    // set's translating dictionary, else the connection's own.
    StrDict* TranslatedDict() const;
    // The same for file names.
    StrDict* FileNameDict() const;
    // Where the translating dictionaries report what they cannot convert.
    ErrorInfo& TranslationError() { return translationError_; }

private:
    static int Index(Slot slot) { return static_cast<int>(slot); }
    StrBuf& At(Slot slot) { return slots_[Index(slot)]; }

    // The common pattern: true when the slot holds a value, taken from the
    // variable when it was empty.
    bool FromSetting(Slot slot, const char* variable);
    // The variable, else the fallback written into the slot.
    const StrBuf& FromSettingOr(Slot slot, const char* variable, const char* fallback);
    // The character set's name applied, or reported as unknown.
    void ApplyCharsetName(const StrBuf& name, ErrorInfo* e);
    // Reads the working directory again and gives it to the store, which
    // then reads the configuration files again.
    void ReloadConfig();

    std::unique_ptr<SettingsStore> ownStore_;
    SettingsStore* store_;
    StrDict* connection_ = nullptr;
    ConnectionAddress* address_ = nullptr;
    StrBuf slots_[static_cast<int>(Slot::Count)];
    int protocolLevel_ = 0;
    int securityLevel_ = 0;
    bool noCase_ = false;
    bool charsetUnsettled_ = true;
    TranslationSetup translation_;
    ErrorInfo translationError_;
};
