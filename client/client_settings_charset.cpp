// Settling the character set when a connection opens, and the translation
// set-up built from it.

#include "charset/charset_api.h"
#include "client/client_settings.h"
#include "files/file_hooks.h"
#include "settings/settings_store.h"
#include "support/messages/msg_client.h"

void ClientSettings::SettleCharset(ErrorInfo* e) {
    const StrBuf& name = ResolveCharset();
    if (name.Len() == 0) {
        return;
    }
    charsetUnsettled_ = false;
    ApplyCharsetName(name, e);
}

void ClientSettings::SettleDiscoveredCharset(bool serverUnicode, ErrorInfo* e) {
    ErrorInfo unused;
    if (!e) {
        e = &unused;
    }
    StrBuf& name = At(Slot::Charset);
    name.Reset();
    name.AppendText(serverUnicode ? "auto" : "none");
    // Only when Q7CHARSET did not decide: then the name is the per-server
    // variable. The store refuses a name holding a line break (a port
    // could carry one), so nothing but this one line is ever written.
    const StrBuf& variable = Get(Slot::CharsetVariable);
    if (variable.Len() > 0) {
        store_->SetValue(variable, name, e);
    }
    e->MakeEmpty();
    charsetUnsettled_ = false;
    ApplyCharsetName(name, e);
}

void ClientSettings::ApplyCharsetName(const StrBuf& name, ErrorInfo* e) {
    const int id = CharSetApi::CharsetByName(name.Chars());
    if (id < 0) {
        if (e) {
            e->SetMessage(MsgClient::UnknownCharset).AddArg(name);
        }
        return;
    }
    ApplyCharsets(id);
}

void ClientSettings::ApplyCharsets(int output, int content, int fileNames, int dialog) {
    if (content == kDefaultCharset) {
        content = output;
    }
    if (fileNames == kDefaultCharset) {
        fileNames = content;
    }
    if (dialog == kDefaultCharset) {
        dialog = output;
    }
    charsetUnsettled_ = false;

    bool cacheDropped = false;
    if (translation_.Active()) {
        translation_.TearDown();
        store_->SetCharset(0);
        cacheDropped = true;
    }
    if (output == 0 && content == 0 && fileNames == 0 && dialog == 0) {
        FileNameCharset = 0;
        // Going back to no character set dropped the store's cache as well;
        // without reading them again the configuration files' values would
        // be gone.
        if (cacheDropped) {
            ReloadConfig();
        }
        return;
    }
    // The store drops its cache here, configuration files' values included.
    store_->SetCharset(output);
    FileNameCharset = fileNames;
    ReloadConfig();
    translation_.Build(output, content, fileNames, dialog, connection_, &translationError_);
}

void ClientSettings::ReloadConfig() {
    At(Slot::Cwd).Reset();
    store_->LoadConfig(ResolveCwd());
}

StrDict* ClientSettings::TranslatedDict() const {
    if (TransDict* dict = translation_.OutputDict()) {
        return dict;
    }
    return connection_;
}

StrDict* ClientSettings::FileNameDict() const {
    if (TransDict* dict = translation_.FileNameDict()) {
        return dict;
    }
    return connection_;
}
