/*
 * Decides which local paths the client may use and prepares the file objects for them. Permits
 * relies on Allows, which refuses the ticket and trust files first and then tests the path against
 * the client path and the temp directory. MakeFile, Translate and MayRead handle a file's set-up,
 * content conversion and links; they don't repeat the path test, which is a separate call. While a
 * rule object lives, the installed hooks answer setting and working directory lookups from its
 * Client.
 */
#include "client/client_path_rule.h"

#include <cerrno>
#include <vector>

#include "charset/charset_api.h"
#include "charset/charset_cvt.h"
#include "client/client.h"
#include "client/client_user.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/path_permit.h"
#include "files/path_sys.h"
#include "settings/settings_store.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_client.h"

namespace {

// An unset setting and an empty one look the same to the caller: false, with "out" emptied.
bool ConnectionSetting(void* context, const char* name, StrBuf* out) {
    out->Reset();
    const char* value = static_cast<Client*>(context)->Settings().Store().GetValue(name);
    if (!value || !*value) {
        return false;
    }
    out->AppendText(value);
    return true;
}

bool ConnectionDirectory(void* context, StrBuf* out) {
    const StrBuf& cwd = static_cast<Client*>(context)->Settings().ResolveCwd();
    out->AssignText(cwd);
    return cwd.Len() > 0;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

// The hooks keep the bare client pointer, so the client must outlive this object. The destructor
// installs an empty set so that the pointer is not left behind.
ClientPathRule::ClientPathRule(Client* client) : client_(client) {
    FileSettingHooks hooks;
    hooks.lookupSetting = ConnectionSetting;
    hooks.currentDirectory = ConnectionDirectory;
    hooks.context = client;
    InstallFileSettingHooks(hooks);
}

ClientPathRule::~ClientPathRule() {
    InstallFileSettingHooks(FileSettingHooks());
}

// Works on the text alone and never looks at the disk, so links stay unresolved. With the working
// directory "/home/u", "a/../b\\c" becomes "/home/u/b/c".
std::string ClientPathRule::Normalised(const StrPtr& path) {
    std::string text(path.Chars(), static_cast<size_t>(path.Len()));
    if (text.empty() || !IsSeparator(text[0])) {
        const StrBuf& cwd = client_->Settings().ResolveCwd();
        text = std::string(cwd.Chars(), static_cast<size_t>(cwd.Len())) + "/" + text;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t stop = at;
        while (stop < text.size() && !IsSeparator(text[stop])) {
            ++stop;
        }
        const std::string part = text.substr(at, stop - at);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../x" gives "/x".
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = stop + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        out += "/" + part;
    }
    return out.empty() ? "/" : out;
}

// The text comparison also works for a file that does not exist yet. The status comparison catches
// the same file under a different spelling, and counts only if both paths can be read. An empty
// setting protects nothing.
bool ClientPathRule::IsProtectedFile(const StrPtr& path, const StrBuf& protectedFile) {
    if (protectedFile.Len() == 0) {
        return false;
    }
    if (Normalised(path) == Normalised(protectedFile)) {
        return true;
    }
    FileStatus named;
    FileStatus kept;
    return FileOps::StatPath(path, FileNameCharset, false, &named) &&
           FileOps::StatPath(protectedFile, FileNameCharset, false, &kept) && named.SameFile(kept);
}

// The protected files are tested before the roots, so they are refused even when no client path is
// set or when they lie under one.
bool ClientPathRule::Allows(const StrPtr& path) {
    ClientSettings& settings = client_->Settings();
    if (path.Len() == 0 || IsProtectedFile(path, settings.ResolveTicketFile()) ||
        IsProtectedFile(path, settings.ResolveTrustFile())) {
        return false;
    }
    const StrBuf& roots = settings.ResolveClientPath();
    // Without a client path there is no limit on location; the temp directory matters only once
    // one is set.
    if (roots.Len() == 0) {
        return true;
    }
    // A relative path is tested where it leads: joined to the working
    // directory, its ".." components kept (and so refused).
    StrBuf absolute;
    if (PathSys::IsRelative(path)) {
        absolute.AppendText(settings.ResolveCwd());
        absolute.AppendText("/");
    }
    absolute.AppendText(path);
    return IsUnderPathList(absolute, roots) || IsUnderPathList(absolute, settings.ResolveTempDir());
}

// Sets "e" only on refusal.
bool ClientPathRule::Permits(const StrPtr& path, ErrorInfo* e) {
    if (Allows(path)) {
        return true;
    }
    e->SetMessage(MsgClient::OutsidePermittedPath)
        .AddArg(path)
        .AddArg(client_->Settings().ResolveClientPath());
    return false;
}

// The current user's own file class takes precedence over the default one. A null charset selects
// the configured content charset.
std::unique_ptr<FileSys> ClientPathRule::MakeFile(const StrPtr& path, FileType type,
                                                  const StrPtr* charset, ErrorInfo* e) {
    ClientUser* user = client_->CurrentUser();
    std::unique_ptr<FileSys> file(user ? user->CreateLocalFile(type) : FileSys::Create(type));
    if (!file) {
        e->SetMessage(MsgAdHoc::FileTypeNotHandled);
        return nullptr;
    }
    file->Set(path);
    file->SetNoFollow(true);
    file->SetContentCharSetPriv(charset ? charset->ToInt()
                                        : client_->Settings().Translation().Content());
    return file;
}

// The file receives only a bare pointer, so the caller must keep the returned converter for as
// long as the file uses it. Null means that no conversion was set up.
std::unique_ptr<CharSetCvt> ClientPathRule::Translate(FileSys* file, bool writing) {
    const int charset = file->GetContentCharSetPriv();
    if (FileTypeBase(file->GetType()) != FileTypeUnicode || charset == CharSetApi::CsNone ||
        charset == CharSetApi::CsUtf8) {
        return nullptr;
    }
    std::unique_ptr<CharSetCvt> converter(
        writing ? CharSetCvt::FindConverter(CharSetApi::CsUtf8, charset)
                : CharSetCvt::FindConverter(charset, CharSetApi::CsUtf8));
    if (converter) {
        file->SetTranslator(converter.get());
    }
    return converter;
}

// A file of symlink type passes, since there the link itself is the content.
bool ClientPathRule::MayRead(FileSys* file, ErrorInfo* e) {
    if (FileTypeBase(file->GetType()) == FileTypeSymlink ||
        !FileOps::IsSymlink(*file->Name(), FileNameCharset)) {
        return true;
    }
    // As a read that does not follow links would fail.
    e->SetSystemError("open for read", file->Name()->Chars(), ELOOP);
    return false;
}
