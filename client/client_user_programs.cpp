// ClientUser: the external programs (editor, diff, merge, pager) and the
// built-in diff.

#include <cstdio>
#include <memory>
#include <string>

#include "charset/charset_api.h"
#include "client/builtin_diff.h"
#include "client/client_user.h"
#include "client/external_program.h"
#include "files/command_line.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"

// The editor comes from Q7EDITOR, then EDITOR, then a built-in default, and non-text files are
// refused before any lookup. After a successful edit, a file marked delete-on-close is left on
// disk and remembered in keptFile_, so its fate can be settled later, as ErrorPause does through
// DeleteKeptFile.
void ClientUser::EditFile(FileSys* file, ErrorInfo* e) {
    if (!FileTypeIsText(file->GetType())) {
        e->SetMessage(MsgClient::CannotEditType).AddArg(*file->Name());
        return;
    }
    const char* editor = Setting("Q7EDITOR");
    if (!editor) {
        editor = Setting("EDITOR");
    }
    // A SHELL setting is taken as the sign of a Unix-like environment, so vi is picked there and
    // notepad elsewhere.
    if (!editor) {
        editor = Setting("SHELL") ? "vi" : "notepad";
    }
    CommandLine command;
    QuoteProgram(&command, StrLiteral(editor));
    if (!ExternalProgram::AddFileName(&command, file, e)) {
        return;
    }
    ExternalProgram::Run(command, e);
    if (e->Failed() || !file->IsDeleteOnClose()) {
        // A file the editor never saw goes with its object, as it would
        // have without the edit.
        return;
    }
    // Responsibility for the file passes from the file object to this one: name and character set
    // are recorded here, and clearing the flag stops the file object from removing it.
    keptFile_.AssignText(*file->Name());
    keptCharset_ = file->GetCharSetPriv();
    file->ClearDeleteOnClose();
}

void ClientUser::RunDiff(FileSys* first, FileSys* second, bool page, const StrPtr& flags,
                         ErrorInfo* e) {
    RunDiff(first, second, nullptr, page, flags, e);
}

// One of three routes is taken: a plain comparison when either side is not text, an external
// program when one is configured, and otherwise the built-in diff.
void ClientUser::RunDiff(FileSys* first, FileSys* second, FileSys* output, bool page,
                         const StrPtr& flags, ErrorInfo* e) {
    if (!FileTypeIsText(first->GetType()) || !FileTypeIsText(second->GetType())) {
        // Identical files and a failed comparison both end here without output; a failure is left
        // in e.
        if (!FileSys::Compare(first, second, e) || e->Failed()) {
            return;
        }
        static const char kDiffer[] = "(... files differ ...)\n";
        if (output) {
            output->Open(FileModeWrite, e);
            if (!e->Failed()) {
                // The subtracted 1 leaves out the literal's terminating NUL.
                output->Write(kDiffer, sizeof kDiffer - 1, e);
                output->Close(e);
            }
        } else {
            std::fputs(kDiffer, stdout);
        }
        return;
    }

    const char* diff = Setting("Q7DIFF");
    if (!diff) {
        diff = Setting("DIFF");
    }
    // The type of the first file alone decides this. When set, this program wins over Q7DIFF and
    // DIFF.
    const char* unicodeDiff =
        FileTypeIsUnicode(first->GetType()) ? Setting("Q7DIFFUNICODE") : nullptr;
    const char* pager = nullptr;
    if (page) {
        pager = Setting("Q7PAGER");
        if (!pager) {
            pager = Setting("PAGER");
        }
    }

    if (unicodeDiff || diff) {
        CommandLine command;
        QuoteProgram(&command, StrLiteral(unicodeDiff ? unicodeDiff : diff));
        if (flags.Len() > 0) {
            // The flags become one word with a leading dash, so flags "u" is passed as "-u".
            command.AddWord("-" + std::string(flags.Chars(), static_cast<size_t>(flags.Len())));
        }
        // The Unicode program expects the character set between the flags and the two file names;
        // an unknown set is passed as an empty string.
        if (unicodeDiff) {
            const char* name = CharSetApi::CharsetName(first->GetContentCharSetPriv());
            command.AddWord(std::string(name ? name : ""));
        }
        if (!ExternalProgram::AddFileName(&command, first, e) ||
            !ExternalProgram::AddFileName(&command, second, e)) {
            return;
        }
        if (pager) {
            ExternalProgram::RunPaged(command, pager, e);
        } else {
            ExternalProgram::Run(command, e);
        }
        return;
    }

    // The pager is null here when paging was not asked for or no pager is configured.
    RunBuiltInDiff(first, second, output, pager, flags, outputCharset_, e);
}

void ClientUser::RunMerge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result,
                          ErrorInfo* e) {
    const char* unicodeMerge = nullptr;
    const char* charsetName = nullptr;
    // The result file, not the three inputs, decides on the Unicode program. Without a character
    // set name the choice falls back to Q7MERGE and then MERGE.
    if (FileTypeIsUnicode(result->GetType()) && result->GetContentCharSetPriv() != 0) {
        charsetName = CharSetApi::CharsetName(result->GetContentCharSetPriv());
        unicodeMerge = charsetName ? Setting("Q7MERGEUNICODE") : nullptr;
    }
    const char* merge = unicodeMerge;
    if (!merge) {
        merge = Setting("Q7MERGE");
    }
    if (!merge) {
        merge = Setting("MERGE");
    }
    // Unlike diff, merge has no built-in fallback, so a missing setting is an error.
    if (!merge) {
        e->SetMessage(MsgClient::NoMergeProgram);
        return;
    }
    CommandLine command;
    QuoteProgram(&command, StrLiteral(merge));
    // charsetName cannot be null here, because Q7MERGEUNICODE is looked up only once a name was
    // found.
    if (unicodeMerge) {
        command.AddWord(std::string(charsetName));
    }
    if (!ExternalProgram::AddFileName(&command, base, e) ||
        !ExternalProgram::AddFileName(&command, theirs, e) ||
        !ExternalProgram::AddFileName(&command, yours, e) ||
        !ExternalProgram::AddFileName(&command, result, e)) {
        return;
    }
    ExternalProgram::Run(command, e);
}
