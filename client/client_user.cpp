/*
 * Shows a command's results on the console and settles what becomes of a file the user has edited.
 * Server messages enter through Message, which splits them by severity into information on
 * standard output and errors on standard error. Each Output method only forwards to its Write
 * partner, where the bytes leave through stdio, so the order between the two streams depends on
 * the flushes made there. The name of an edited file stays in keptFile_ until the next message
 * decides whether it is deleted or reported as kept. Settings come from the connection's store or,
 * without one, from a private store.
 */
#include "client/client_user.h"

#include <cstdio>
#include <cstring>

#include "client/client_merge.h"
#include "client/client_progress.h"
#include "client/terminal_io.h"
#include "files/file_sys.h"
#include "settings/settings_store.h"
#include "support/dicts/str_dict.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_server.h"
#include "support/strings/str_views.h"

ClientUser::ClientUser() = default;

ClientUser::~ClientUser() {
    delete progress_;
}

void ClientUser::HandleError(ErrorInfo* e) {
    StrBuf text;
    // The newline is asked for here because WriteError adds nothing; Message formats information
    // without it because WriteInfo ends the line itself.
    e->Format(text, FmtTrailingNewline);
    OutputError(text.Chars());
}

void ClientUser::Message(ErrorInfo* e) {
    // Decides the fate of an edited file. Information normally means success, so the file can go,
    // except for FormNotCorrected; an error normally keeps it, except for DomainFormError.
    bool keep;
    if (e->GetSeverity() == SeverityInfo) {
        StrBuf text;
        e->Format(text, 0);
        keep = e->Matches(MsgServer::FormNotCorrected) != 0;
        // The generic code becomes a digit: 1 gives '1' and so the prefix "... ". Codes other than
        // 1 and 2 print without a prefix.
        OutputInfo(static_cast<char>('0' + e->GetGeneric()), text.Chars());
    } else {
        keep = e->Matches(MsgServer::DomainFormError) == 0;
        HandleError(e);
    }
    if (keptFile_.Len() == 0) {
        return;
    }
    if (keep) {
        ErrorInfo kept;
        kept.SetMessage(MsgClient::EditedFileKept).AddArg(keptFile_);
        // Goes straight to HandleError, since Message would find keptFile_ still set and settle
        // the same file again. The name is cleared only after the text has been written.
        HandleError(&kept);
        keptFile_.Reset();
    } else {
        DeleteKeptFile();
    }
}

void ClientUser::OutputError(const char* text) {
    WriteError(text);
}

void ClientUser::WriteError(const char* text) {
    // Standard output is buffered. Without this flush an error could overtake earlier output when
    // both streams go to the same pipe or terminal.
    std::fflush(stdout);
    std::fputs(text, stderr);
    std::fflush(stderr);
}

void ClientUser::OutputInfo(char level, const char* text) {
    WriteInfo(level, text);
}

void ClientUser::WriteInfo(char level, const char* text) {
    // Quiet silences information only; errors, text and binary data are still written.
    if (quiet_) {
        return;
    }
    if (level == '1') {
        std::fputs("... ", stdout);
    } else if (level == '2') {
        std::fputs("... ... ", stdout);
    }
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

void ClientUser::OutputBinary(const char* data, int length) {
    WriteBinary(data, length);
}

void ClientUser::WriteBinary(const char* data, int length) {
    // The mode changes only on the first data and on the closing call with length 0, not for each
    // block. The flush comes first because buffered bytes must leave in the mode they were written
    // for.
    if (length > 0 && !binaryOutput_) {
        std::fflush(stdout);
        TerminalIO::SetOutputBinary(true);
        binaryOutput_ = true;
    } else if (length == 0 && binaryOutput_) {
        std::fflush(stdout);
        TerminalIO::SetOutputBinary(false);
        binaryOutput_ = false;
    }
    if (length > 0) {
        std::fwrite(data, 1, static_cast<size_t>(length), stdout);
    }
}

void ClientUser::OutputText(const char* data, int length) {
    WriteText(data, length);
}

void ClientUser::WriteText(const char* data, int length) {
    if (length > 0) {
        std::fwrite(data, 1, static_cast<size_t>(length), stdout);
    }
}

void ClientUser::OutputFstat(StrDict* values) {
    StrPtr name;
    StrPtr value;
    StrBuf line;
    for (int i = 0; values->VarAt(i, name, value); ++i) {
        if (std::strcmp(name.Chars(), "func") == 0 ||
            std::strcmp(name.Chars(), "specFormatted") == 0) {
            continue;
        }
        line.Reset();
        line.AppendText(name);
        line.AppendText(" ", 1);
        line.AppendText(value);
        // A name such as "otherOpen" gets level '2' and is indented one step deeper than the
        // file's own fields.
        const bool other = std::strncmp(name.Chars(), "other", 5) == 0;
        OutputInfo(other ? '2' : '1', line.Chars());
    }
    OutputInfo('0', "");
}

int ClientUser::OutputFstatPartial(StrDict*) {
    return 0;
}

int ClientUser::ResolveAction(ClientResolveAction*, bool, ErrorInfo* e) {
    e->SetMessage(MsgAdHoc::ResolveUnavailable);
    return 0;
}

int ClientUser::ResolveMerge(ClientMerge* merge, ErrorInfo* e) {
    return merge->Resolve(e);
}

void ClientUser::PrintHelp(const char* const* lines) {
    WriteHelp(lines);
}

void ClientUser::WriteHelp(const char* const* lines) {
    for (; lines && *lines; ++lines) {
        std::fputs(*lines, stdout);
        std::fputc('\n', stdout);
    }
}

FileSys* ClientUser::CreateLocalFile(FileType type) {
    return FileSys::Create(type);
}

ClientProgress* ClientUser::CreateProgress(int) {
    return nullptr;
}

int ClientUser::ProgressStyle() {
    return 0;
}

void ClientUser::CommandFinished() {}

void ClientUser::SetOutputCharset(int charset) {
    outputCharset_ = charset;
}

void ClientUser::DisableInterruptCleanup() {
    InterruptRegistry::Instance().Disable();
}

void ClientUser::SetQuiet() {
    quiet_ = true;
}

// The terminals are looked at only when prompting is allowed and output is not quiet.
bool ClientUser::CanPromptForLogin() {
    return autoLoginPrompt_ && !quiet_ && TerminalIO::AllStreamsAreTerminals();
}

int ClientUser::IntegerQuery() {
    return integerField_;
}

void ClientUser::SetProgress(ClientProgress* progress) {
    // Setting the current reporter again must not delete it, or progress_ would point to freed
    // memory. Null removes the reporter.
    if (progress_ != progress) {
        delete progress_;  // owned: one reporter at a time
    }
    progress_ = progress;
}

ClientProgress* ClientUser::GetProgress() {
    return progress_;
}

const char* ClientUser::Setting(const char* name) {
    SettingsStore* store = store_;
    // The private store is made once and then reused. A store set later through SetStore takes
    // precedence from the next call on.
    if (!store) {
        if (!ownStore_) {
            ownStore_.reset(new SettingsStore());
        }
        store = ownStore_.get();
    }
    return store->GetValue(name);
}

void ClientUser::DeleteKeptFile() {
    if (keptFile_.Len() == 0) {
        return;
    }
    // The file object serves only to remove the file by name; its content is never opened, so the
    // type does not matter for the text.
    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    file->SetCharSetPriv(keptCharset_);
    file->Set(keptFile_);
    file->Unlink();
    keptFile_.Reset();
}
