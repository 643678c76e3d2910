// Local files: open/write/close, delete, chmod, convert, check, move, send
// and exact matches. Every path a server names passes the path rule
// (ClientPathRule) first; a refused path is reported and the file left
// alone (no reply is sent for it). During the silent discovery every call
// here is refused.
//
// Replies: "client-CheckFile" and "client-ReconcileEdit" (which names its
// file in "path" too) set "type" (detected, or "forceType") and "status":
// "missing", "exists", "same" or "diff" against a "digest" the server sent,
// "ignored" when asked to apply the ignore list. "client-SendFile" answers
// "decline" with "status" "missing" or "error", else streams the file and
// answers "confirm" with "status" "sent". A handle whose file failed keeps
// its error, so that an acknowledgement of it is declined.

#include <climits>
#include <memory>

#include "charset/charset_cvt.h"
#include "client/client.h"
#include "client/client_file_calls.h"
#include "client/client_file_handle.h"
#include "client/client_handler_vars.h"
#include "client/client_handlers.h"
#include "client/client_ignore.h"
#include "client/client_path_rule.h"
#include "client/client_user.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/file_type_check.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/messages/msg_os.h"
#include "support/strings/str_views.h"
#include "support/tunables/tunable_table.h"

namespace {

// The bytes a file is sent to the server in.
constexpr int kSendChunk = 64 * 1024;

// Compares by length, so a need not end in a NUL.
bool SameText(const StrPtr& a, const char* b) {
    return std::string(a.Chars(), static_cast<size_t>(a.Len())) == b;
}

// While this is on, OpenFile installs no object, and WriteFile and CloseFile quietly pass over
// handles that are not in the table.
bool NullSync() {
    return TunableValue(TunFilesysClientNullsync) != 0;
}

FileType TypeOf(StrDict* received, FileType fallback) {
    const StrPtr* type = received->GetVar("type");
    return type ? type->ToInt() : fallback;
}

// The cast relies on FindOfKind being asked for the File kind. Callers stop on a null result.
ClientFile* FindFile(Client* client, const StrPtr& handle, ErrorInfo* e) {
    return static_cast<ClientFile*>(
        FindOfKind(client->Handles(), handle, ClientHandle::Kind::File, e));
}

// Records a failure on the handle a server named for a file operation, so
// that an acknowledgement of it is declined; makes an object when none is
// there.
ClientHandle* HandleForFailure(Client* client, const StrPtr* handle) {
    if (!handle) {
        return nullptr;
    }
    const std::string key = HandleKey(*handle);
    // An object of whatever kind will do, since only its recorded error matters here.
    if (ClientHandle* object = client->Handles().FindAny(key)) {
        return object;
    }
    // A placeholder that is never opened: it has no temporary file and serves only to carry the
    // error. The table owns it, so the pointer returned is borrowed.
    client->Handles().Install(
        key, std::unique_ptr<ClientHandle>(new ClientFile(ClientFile::Role::File)));
    return client->Handles().FindAny(key);
}

// "same" or "diff": the local file read as its object's type against
// digest; a size given by the server that differs decides at once.
const char* CompareContent(FileSys* file, const StrPtr& digest, int kind, const StrPtr* fileSize,
                           ErrorInfo* e) {
    // A read that fails also gives "diff", so a caller that must tell a changed file from an
    // unreadable one has to look at e.
    const FileType type = file->GetType();
    // The size on disk equals the content size only for plain binary files. Text may change length
    // through line ends or character sets, and compressed files are stored in another length. With
    // 100 from the server and 120 on disk the answer is "diff" without reading the file.
    if (fileSize && FileTypeBase(type) == FileTypeBinary &&
        !(type & (FileTypeGzip | FileTypeCompressMark)) &&
        FileOps::GetSize(*file->Name(), FileNameCharset) != fileSize->ToInt64()) {
        return "diff";
    }
    if (!ClientPathRule::MayRead(file, e)) {
        return "diff";
    }
    // Kept in a named variable because it must live until Digest has read the file.
    const std::unique_ptr<CharSetCvt> translator = ClientPathRule::Translate(file, false);
    StrBuf local;
    file->Digest(kind, &local, e);
    if (e->Failed()) {
        return "diff";
    }
    // Both sides are lowered, since the letter case of hex digits carries no meaning.
    StrBuf a(local);
    StrBuf b;
    b.AssignText(digest);
    a.LowerAscii();
    b.LowerAscii();
    return std::string(a.Chars()) == std::string(b.Chars()) ? "same" : "diff";
}

// ---- open, write, close

// "path" read through the file-name dictionary and copied; empty with e
// set when missing.
StrBuf PathVar(Client* client, ErrorInfo* e) {
    return RequiredCopy(client->FileNames(), "path", e);
}

void OpenFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    // The required variables are read one after another and e is tested once afterwards; handle
    // and func may be used only past that test.
    const StrBuf path = PathVar(client, e);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    const StrPtr* func = RequiredVar(rpc, "func", e);
    if (e->Failed() || NullSync()) {
        return;
    }
    // One handler serves three calls, and "func" tells them apart. A name other than the two below
    // means a plain workspace file.
    ClientFile::Role role = ClientFile::Role::File;
    if (SameText(*func, "client-OpenDiff")) {
        role = ClientFile::Role::Diff;
    } else if (SameText(*func, "client-OpenMatch")) {
        role = ClientFile::Role::Match;
    }
    // The object goes into the table before it is opened. If Open fails, the error is recorded on
    // an object the server can still refer to, and its acknowledgement is declined. From here on
    // file is a borrowed pointer.
    ClientFile* file = new ClientFile(role);
    client->Handles().Install(HandleKey(*handle), std::unique_ptr<ClientHandle>(file));
    ClientPathRule rule(client);
    file->Open(rule, rpc, path, e);
    // Candidates matter only to a match whose temporary file could be opened.
    if (role == ClientFile::Role::Match && !e->Failed()) {
        file->AddCandidates(client->FileNames(), rpc);
    }
    ReportObjectError(client, file, e);
}

void WriteFile(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    const StrPtr* data = RequiredVar(rpc, "data", e);
    // With the null sync on, a handle missing from the table belongs to an open that was skipped,
    // so its data is dropped without an error.
    if (e->Failed() || (NullSync() && !client->Handles().FindAny(HandleKey(*handle)))) {
        return;
    }
    ClientFile* file = FindFile(client, *handle, e);
    if (!file) {
        return;
    }
    // A failure here stays with the object, and later writes to it then do nothing.
    file->Write(*data, e);
    ReportObjectError(client, file, e);
}

void CloseFile(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    // Required but not otherwise used: without "func" the call ends before the file is touched.
    RequiredVar(rpc, "func", e);
    if (e->Failed() || (NullSync() && !client->Handles().FindAny(HandleKey(*handle)))) {
        return;
    }
    ClientFile* file = FindFile(client, *handle, e);
    if (!file) {
        return;
    }
    const std::string key = HandleKey(*handle);
    ClientPathRule rule(client);
    const bool done = file->Close(rule, client->CurrentUser(), e);
    // Kept on the client for the next "client-Ack", which sends it and clears it. The time must be
    // read before the object is released below.
    if (file->SyncTime() != 0) {
        client->SetSyncTime(file->SyncTime());
    }
    // Reported while the object still exists, because Release deletes it.
    ReportObjectError(client, file, e);
    // False means the object is still needed: a failed file to decline its acknowledgement, a
    // match for AckMatch.
    if (done) {
        client->Handles().Release(key);
    }
}

void AckMatch(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    Client* client = ClientOf(rpc);
    const StrPtr* handle = RequiredVar(rpc, "handle", e);
    const StrPtr* confirm = RequiredVar(rpc, "confirm", e);
    if (e->Failed()) {
        return;
    }
    // Copied first, so the name stays valid while the match is written and the handle released.
    const std::string reply(confirm->Chars(), static_cast<size_t>(confirm->Len()));
    ClientFile* file = FindFile(client, *handle, e);
    if (!file) {
        return;
    }
    // An open file or diff under this handle is treated like an unknown handle and stays in the
    // table.
    if (file->GetRole() != ClientFile::Role::Match) {
        e->SetMessage(MsgOs::NoSuchHandle).AddArg(*handle);
        return;
    }
    // With no match found the confirm function is still called, just without the four match
    // variables.
    if (file->Matched()) {
        file->SetMatch(client->FileNames(), rpc);
    }
    // Comes after SetMatch, which reads from the object; releasing deletes it.
    client->Handles().Release(HandleKey(*handle));
    client->ReplyWith(reply.c_str());
}

// ---- single operations on a path

void DeleteFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = PathVar(client, e);
    if (e->Failed()) {
        return;
    }
    const StrPtr* handle = rpc->GetVar("handle");
    ClientPathRule rule(client);
    std::unique_ptr<FileSys> file;
    if (rule.Permits(path, e)) {
        file = rule.MakeFile(path, TypeOf(rpc, FileTypeBinary), rpc->GetVar("charset"), e);
    }
    // A file that is not there is no error: nothing is deleted, and the folder step below is still
    // taken.
    const int flags = file ? file->Stat() : 0;
    // The symlink flag is tested as well, so that a link whose target is gone can still be
    // deleted.
    if (file && (flags & (FileStatExists | FileStatSymlink))) {
        const StrPtr* digest = rpc->GetVar("digest");
        // Only writable files that are no symlinks are protected by "noclobber"; a read-only file
        // goes on to the digest test.
        if (rpc->GetVar("noclobber") && (flags & FileStatWritable) && !(flags & FileStatSymlink)) {
            e->SetMessage(MsgClient::CannotClobberWritable).AddArg(path);
        } else if (digest && SameText(StrLiteral(CompareContent(
                                          file.get(), *digest,
                                          ClientDigestKind(rpc->GetVar("digestType")), nullptr, e)),
                                      "diff")) {
            // "diff" also comes back when the file could not be read. In that case e already holds
            // the real cause, and the general message must not replace it.
            if (!e->Failed()) {
                e->SetMessage(MsgClient::CannotActOnModifiedFile).AddArg("delete").AddArg(path);
            }
        } else {
            file->Unlink(e);
        }
    }
    // Tried only when nothing failed before, so a file that was kept does not lead to an attempt
    // on its folder.
    if (file && !e->Failed() && rpc->GetVar("rmdir")) {
        ErrorInfo ignored;  // folders still holding files stay
        file->RmDir(path, &ignored);
    }
    if (e->Failed()) {
        // The error is tied to the server's handle, so that a later acknowledgement naming it is
        // declined.
        ReportObjectError(client, HandleForFailure(client, handle), e);
    }
}

void ChmodFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = PathVar(client, e);
    const StrPtr* perms = RequiredVar(rpc, "perms", e);
    if (e->Failed()) {
        return;
    }
    ClientPathRule rule(client);
    if (rule.Permits(path, e)) {
        std::unique_ptr<FileSys> file =
            rule.MakeFile(path, TypeOf(rpc, FileTypeBinary), nullptr, e);
        if (file) {
            file->Chmod(ClientFilePermissionCode(*perms), e);
            const StrPtr* time = rpc->GetVar("time");
            // The time is set after the permissions, and only if setting those worked.
            if (time && !e->Failed()) {
                file->ChmodTime(time->ToInt64(), 0, e);
            }
        }
    }
    // This call takes no handle, so a failure is reported without an object to record it on.
    ReportObjectError(client, nullptr, e);
}

// Rewrites a text file from the content character set into "charset".
void ConvertFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = PathVar(client, e);
    const StrPtr* perms = RequiredVar(rpc, "perms", e);
    if (e->Failed()) {
        return;
    }
    const int code = ClientFilePermissionCode(*perms);
    const StrPtr* charset = rpc->GetVar("charset");
    ClientPathRule rule(client);
    if (rule.Permits(path, e)) {
        // Line ends stay as they are: only the character set changes.
        const FileType text = FileTypeUnicode | FileTypeLineEndLF;
        // Two objects stand for the same path: source reads it in the content character set,
        // converted writes it in the requested one.
        std::unique_ptr<FileSys> source = rule.MakeFile(path, text, nullptr, e);
        std::unique_ptr<FileSys> converted =
            source ? rule.MakeFile(path, text, charset, e) : nullptr;
        if (converted && ClientPathRule::MayRead(source.get(), e)) {
            // Without "charset" there is nothing to convert, and only the permissions are changed.
            if (charset) {
                // The new text goes to a temporary file, which is removed again if the copy fails.
                converted->MakeLocalTemp(path);
                converted->SetDeleteOnClose();
                // Both translators must stay alive until the copy has ended.
                const std::unique_ptr<CharSetCvt> reading =
                    ClientPathRule::Translate(source.get(), false);
                const std::unique_ptr<CharSetCvt> writing =
                    ClientPathRule::Translate(converted.get(), true);
                FileSys::Copy(source.get(), converted.get(), code, e);
                if (!e->Failed()) {
                    // Replaces the original only after a complete copy, so a failed conversion
                    // leaves it as it was.
                    converted->Rename(source.get(), e);
                }
            } else {
                source->Chmod(code, e);
            }
        }
    }
    ReportObjectError(client, nullptr, e);
}

void MoveFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    // Copies, because both names are needed after further variables have been read.
    const StrBuf from = RequiredCopy(client->FileNames(), "path", e);
    const StrBuf to = RequiredCopy(client->FileNames(), "path2", e);
    const StrPtr* confirm = RequiredVar(rpc, "confirm", e);
    if (e->Failed()) {
        return;
    }
    const std::string reply(confirm->Chars(), static_cast<size_t>(confirm->Len()));
    ClientPathRule rule(client);
    // Both ends must pass before either is touched; otherwise a move could carry a file out of the
    // permitted area or into it.
    if (!rule.Permits(from, e) || !rule.Permits(to, e)) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    std::unique_ptr<FileSys> source = rule.MakeFile(from, FileTypeBinary, nullptr, e);
    std::unique_ptr<FileSys> target =
        source ? rule.MakeFile(to, FileTypeBinary, nullptr, e) : nullptr;
    if (!target) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    // The link itself is what moves, so a symlink counts as present even when its target is
    // missing.
    if (!(source->Stat() & (FileStatExists | FileStatSymlink))) {
        e->SetMessage(MsgClient::FileDoesNotExist).AddArg(from);
    } else if ((target->Stat() & (FileStatExists | FileStatSymlink)) && !rpc->GetVar("force")) {
        e->SetMessage(MsgClient::CannotOverwrite).AddArg(to);
    } else {
        // Makes the folders of the new path first, since the rename needs them to exist.
        target->MkDir(to, e);
        // The file keeps its mode unless the server gives one.
        if (!e->Failed() && FileOps::Rename(from, to, FileNameCharset, e)) {
            if (const StrPtr* perm = rpc->GetVar("perm")) {
                target->Chmod(ClientFilePermissionCode(*perm), e);
            }
            // Clears away the folders the move has emptied. The move is already done, so a failure
            // here does not undo or fail it.
            if (rpc->GetVar("rmdir")) {
                ErrorInfo ignored;
                source->RmDir(from, &ignored);
            }
        }
    }
    // After a failure "confirm" is not called; the server sees only the reported error.
    if (e->Failed()) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    client->ReplyWith(reply.c_str());
}

// ---- examining local files

// The scan size a server asks for, as the detection takes it (negative:
// the tunable).
int ScanSize(StrDict* received) {
    const StrPtr* scan = received->GetVar("scanSize");
    if (!scan) {
        return -1;
    }
    const int64_t value = scan->ToInt64();
    // Capped, since a plain cast could turn a large size into a negative one, which would select
    // the tunable: 3000000000 becomes 2147483647.
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The status of the file at path for "client-CheckFile" and
// "client-ReconcileEdit": "missing", "same" or "diff" against a digest the
// server sent, else "exists". type receives the detected type.
const char* Examine(ClientPathRule& rule, Rpc* rpc, const StrPtr& path, FileType* type,
                    ErrorInfo* e) {
    // Opened as binary because the real type is not known yet; CheckType finds it from this
    // object.
    std::unique_ptr<FileSys> probe = rule.MakeFile(path, FileTypeBinary, rpc->GetVar("charset"), e);
    if (!probe) {
        // Null means no status could be found; the caller reports e and does not reply.
        return nullptr;
    }
    *type = FileTypeCheck::CheckType(probe.get(), ScanSize(rpc));
    const int base = FileTypeBase(*type);
    if (base == FileTypeMissing) {
        return "missing";
    }
    const StrPtr* digest = rpc->GetVar("digest");
    // Directories, special files and unreadable ones have no content to compare, so they only
    // "exist", even when a digest was sent.
    if (!digest || base == FileTypeDirectory || base == FileTypeSpecial ||
        base == FileTypeUnreadable) {
        return "exists";
    }
    // A second object, because the digest depends on the type. The server's "type" wins over the
    // detected one, so both sides digest the same form of the content.
    std::unique_ptr<FileSys> file =
        rule.MakeFile(path, TypeOf(rpc, *type), rpc->GetVar("charset"), e);
    if (!file) {
        return nullptr;
    }
    return CompareContent(file.get(), *digest, ClientDigestKind(rpc->GetVar("digestType")),
                          rpc->GetVar("fileSize"), e);
}

void CheckFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = PathVar(client, e);
    const StrPtr* confirm = RequiredVar(rpc, "confirm", e);
    if (e->Failed()) {
        return;
    }
    const std::string reply(confirm->Chars(), static_cast<size_t>(confirm->Len()));
    ClientPathRule rule(client);
    // Checked before Examine looks at the file, so a refused path tells the server nothing about
    // what is there.
    if (!rule.Permits(path, e)) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    FileType type = 0;
    const char* status = Examine(rule, rpc, path, &type, e);
    if (!status || e->Failed()) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    // Changes only the type in the reply. The comparison is already made and used "type", not
    // "forceType".
    if (const StrPtr* forced = rpc->GetVar("forceType")) {
        type = forced->ToInt();
    }
    // The ignore file is consulted only when the server asks and the file is there. A match
    // replaces "exists", "same" and "diff" alike; a missing file stays "missing".
    if (rpc->GetVar("ignore") && std::string(status) != "missing" &&
        ClientIgnore(client->Settings().ResolveIgnoreFile()).Ignored(rule.Normalised(path))) {
        status = "ignored";
    }
    rpc->SetVar("status", status);
    rpc->SetVar("type", int64_t{type});
    client->ReplyWith(reply.c_str());
}

void ReconcileEdit(Rpc* rpc, ErrorInfo* e) {
    // The same examination and reply under a second call name, so a change to CheckFile changes
    // both.
    CheckFile(rpc, e);
}

// Streams the file at path to the server: the "open" function, then "write"
// with each piece of "data", then "confirm" with the digest, size and time.
// A missing file answers "decline" with "status" "missing".
void SendFile(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrBuf path = PathVar(client, e);
    // values[i] holds the variable called names[i]: 0 is the handle, 1 to 4 are the functions to
    // call. They are copied because they are needed through a whole series of outgoing messages.
    std::string names[5] = {"handle", "open", "write", "confirm", "decline"};
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        if (const StrPtr* value = RequiredVar(rpc, names[i].c_str(), e)) {
            values[i].assign(value->Chars(), static_cast<size_t>(value->Len()));
        }
    }
    // Tested after the loop, so the five variables are all required before the file is looked at.
    if (e->Failed()) {
        return;
    }
    const std::string& handle = values[0];
    ClientPathRule rule(client);
    std::unique_ptr<FileSys> file;
    if (rule.Permits(path, e)) {
        file = rule.MakeFile(path, TypeOf(rpc, FileTypeBinary), rpc->GetVar("charset"), e);
    }
    if (!file) {
        ReportObjectError(client, nullptr, e);
        return;
    }
    // A symlink whose target is gone still counts as there and is not answered with "missing".
    if (!(file->Stat() & (FileStatExists | FileStatSymlink))) {
        rpc->SetVar("status", "missing");
        client->ReplyWith(values[4].c_str());
        return;
    }
    std::unique_ptr<CharSetCvt> translator = ClientPathRule::Translate(file.get(), false);
    StrBuf digest;
    // A digest name that is not known falls back to MD5 here, so the confirm still carries a
    // digest.
    const int kind = ClientDigestKind(rpc->GetVar("digestType"));
    // The file is read twice, first for the digest and then for the data. Doing the digest first
    // means an unreadable file is declined before "open" has been sent.
    if (ClientPathRule::MayRead(file.get(), e)) {
        file->Digest(kind != 0 ? kind : FileDigestMd5, &digest, e);
    }
    if (e->Failed()) {
        ReportObjectError(client, nullptr, e);
        rpc->SetVar("status", "error");
        client->ReplyWith(values[4].c_str());
        return;
    }
    client->ReplyWith(values[1].c_str());
    translator = ClientPathRule::Translate(file.get(), false);  // afresh for this read
    file->Open(FileModeRead, e);
    std::unique_ptr<char[]> buffer(new char[kSendChunk]);
    int64_t sent = 0;
    // Stops on a read error and also when the connection can no longer send, so a long file is not
    // read to its end for nothing.
    while (!e->Failed() && !client->SendError().Failed()) {
        const int got = file->Read(buffer.get(), kSendChunk, e);
        // Zero marks the end of the file. A negative count is not sent either; the test of e below
        // deals with errors.
        if (got <= 0) {
            break;
        }
        // Handle and data are set anew for each message. When each read fills the buffer, a file
        // of 150000 bytes goes out as 65536, 65536 and 18928.
        rpc->SetVar("handle", handle.c_str());
        rpc->SetVar("data", StrPtr(buffer.get(), got));
        client->Invoke(values[2].c_str());
        sent += got;
    }
    // The data has been read by now, so a failure to close is kept apart from e and does not turn
    // the result into an error.
    ErrorInfo closing;
    file->Close(&closing);
    // The server has already been told to open its side, so a read that failed midway must still
    // be answered with "decline".
    if (e->Failed()) {
        ReportObjectError(client, nullptr, e);
        rpc->SetVar("status", "error");
        client->ReplyWith(values[4].c_str());
        return;
    }
    rpc->SetVar("digest", digest);
    // Counts the bytes streamed after translation, which can differ from the size on disk.
    rpc->SetVar("fileSize", sent);
    rpc->SetVar("handle", handle.c_str());
    rpc->SetVar("status", "sent");
    rpc->SetVar("time", int64_t{file->StatModTime()});
    client->ReplyWith(values[3].c_str());
}

// Among "toFile<i>", the first local file whose MD5 digest is "digest".
void ExactMatch(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrPtr* confirm = RequiredVar(rpc, "confirm", e);
    if (e->Failed()) {
        return;
    }
    const std::string reply(confirm->Chars(), static_cast<size_t>(confirm->Len()));
    // Stays empty when no digest was sent. The loop then never runs, and the reply goes out
    // without a match.
    StrBuf wanted;
    if (const StrPtr* digest = rpc->GetVar("digest")) {
        wanted.AssignText(*digest);
    }
    ClientPathRule rule(client);
    for (int i = 0; wanted.Len() > 0; ++i) {
        const StrPtr* candidate = client->FileNames()->GetVar(StrLiteral("toFile"), i);
        if (!candidate) {
            break;
        }
        StrBuf path;
        path.AssignText(*candidate);
        // Allows takes no error object: a refused candidate is passed over without a report, and
        // the search goes on.
        if (!rule.Allows(path)) {
            continue;
        }
        ErrorInfo skipped;  // a candidate that cannot be read is no match
        std::unique_ptr<FileSys> file = rule.MakeFile(path, FileTypeBinary, nullptr, &skipped);
        // CompareContent gives "diff" for an unreadable file as well, so such a candidate is
        // skipped like a changed one.
        if (!file || !(file->Stat() & FileStatExists) ||
            SameText(
                StrLiteral(CompareContent(file.get(), wanted, FileDigestMd5, nullptr, &skipped)),
                "diff")) {
            continue;
        }
        // The name goes back through the dictionary it was read from, so the server gets it in its
        // own form.
        client->FileNames()->SetVar("toFile", path);
        const StrPtr* index = rpc->GetVar(StrLiteral("index"), i);
        // The server's own index is preferred, else the position is sent: if toFile0 differs and
        // toFile1 matches with no "index1", "index" is 1.
        if (index) {
            rpc->SetVar("index", *index);
        } else {
            rpc->SetVar("index", int64_t{i});
        }
        // The first match wins; later candidates are not read.
        break;
    }
    // Sent with or without a match; the server tells the two apart by whether "toFile" and "index"
    // were set.
    client->ReplyWith(reply.c_str());
}

// The open, write and close names share one handler for each step, because the object under the
// handle knows its role. The null pair at the end closes the table.
const RpcDispatch kTable[] = {
    {"client-OpenFile", OpenFile},
    {"client-OpenDiff", OpenFile},
    {"client-OpenMatch", OpenFile},
    {"client-WriteFile", WriteFile},
    {"client-WriteDiff", WriteFile},
    {"client-WriteMatch", WriteFile},
    {"client-CloseFile", CloseFile},
    {"client-CloseDiff", CloseFile},
    {"client-CloseMatch", CloseFile},
    {"client-AckMatch", AckMatch},
    {"client-DeleteFile", DeleteFile},
    {"client-ChmodFile", ChmodFile},
    {"client-ConvertFile", ConvertFile},
    {"client-CheckFile", CheckFile},
    {"client-ReconcileEdit", ReconcileEdit},
    {"client-MoveFile", MoveFile},
    {"client-SendFile", SendFile},
    {"client-ReconcileAdd", ClientReconcileAdd},
    {"client-ReconcileFlush", ClientReconcileFlush},
    {"client-ExactMatch", ExactMatch},
    {"client-ReceiveFiles", ClientReceiveFiles},
    {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* ClientFileHandlers() {
    return kTable;
}

int ClientDigestKind(const StrPtr* digestType) {
    if (!digestType) {
        return FileDigestMd5;
    }
    StrBuf name;
    name.AssignText(*digestType);
    // Lowered first, so "SHA256" and "sha256" give the same kind; the names below must therefore
    // be written in small letters.
    name.LowerAscii();
    const std::string text(name.Chars(), static_cast<size_t>(name.Len()));
    if (text == "md5") {
        return FileDigestMd5;
    }
    if (text == "gittext") {
        return FileDigestGitText;
    }
    if (text == "gitbinary") {
        return FileDigestGitBinary;
    }
    if (text == "sha256") {
        return FileDigestSha256;
    }
    // Unknown names are left to the caller to handle: SendFile turns 0 into MD5, while the
    // comparing handlers pass it on to Digest.
    return 0;
}
