/*
 * Walks local folders at the server's request and answers with indexed variables for the files
 * found. ClientReconcileAdd checks the requested folder against the path rule, finds or creates
 * the connection's scan object, lets it collect entries, then sends paths, sizes and optional
 * digests to the function named by "confirm". The scan object lives in the handle table between
 * calls, so its set of reported paths spans several Add calls. ClientReconcileFlush releases it,
 * and the next Add starts with an empty set.
 */
#include "client/client_reconcile.h"

#include <memory>

#include "client/client.h"
#include "client/client_file_calls.h"
#include "client/client_handler_vars.h"
#include "client/client_handlers.h"
#include "client/client_ignore.h"
#include "client/client_path_rule.h"
#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/path_sys.h"
#include "rpc/rpc.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"

namespace {

// Deeper folders are not entered: a loop of bind mounts cannot make the
// scan run forever.
constexpr int kMaxDepth = 256;

}  // namespace

// Before C++17 a static constexpr array member needs this definition outside the class once its
// address is used, as in the handle-table calls.
constexpr char ClientReconcile::kHandleName[];

void ClientReconcile::Scan(ClientPathRule& rule, ClientIgnore* ignore, const StrPtr& dir,
                           bool traverse, std::vector<Entry>* out, ErrorInfo* e) {
    ScanFolder(rule, ignore, dir, traverse, 0, out, e);
}

void ClientReconcile::ScanFolder(ClientPathRule& rule, ClientIgnore* ignore, const StrPtr& dir,
                                 bool traverse, int depth, std::vector<Entry>* out, ErrorInfo* e) {
    std::vector<StrBuf> names;
    if (!FileOps::ScanDir(dir, FileNameCharset, &names, e)) {
        return;
    }
    for (const StrBuf& name : names) {
        PathNT path;
        path.SetLocal(dir, name);
        FileStatus status;
        // A name that cannot be examined, for example because the file vanished after the listing,
        // is skipped without an error.
        if (!FileOps::StatPath(path, FileNameCharset, true, &status)) {
            continue;
        }
        if (status.directory) {
            // The requested folder has depth 0. A folder at depth 255 still enters its
            // sub-folders, which get depth 256; files there are listed, but folders below them are
            // not entered.
            if (traverse && depth < kMaxDepth) {
                ScanFolder(rule, ignore, path, traverse, depth + 1, out, e);
                // An error in a sub-folder ends the whole scan, not just this branch, and
                // ClientReconcileAdd then sends no reply.
                if (e->Failed()) {
                    return;
                }
            }
            continue;
        }
        if (!status.regular && !status.symlink) {
            continue;
        }
        const std::string key = rule.Normalised(path);
        // The insertion must come last: a path is remembered only once it is permitted and not
        // ignored. Otherwise a file skipped by the ignore rules would count as reported, and a
        // later call with "skipIgnore" would leave it out.
        if (!rule.Allows(path) || (ignore && ignore->Ignored(key)) ||
            !reported_.insert(key).second) {
            continue;
        }
        out->emplace_back();
        out->back().path.AssignText(path);
        out->back().size = status.size;
        out->back().link = status.symlink;
    }
}

void ClientReconcileAdd(Rpc* rpc, ErrorInfo* e) {
    Client* client = BeginRestrictedCall(rpc, e);
    if (!client) {
        return;
    }
    const StrPtr* confirm = RequiredVar(rpc, "confirm", e);
    std::string reply;
    if (confirm) {
        reply.assign(confirm->Chars(), static_cast<size_t>(confirm->Len()));
    }
    StrBuf dir;
    if (const StrPtr* dirVar = RequiredVar(client->FileNames(), "dir", e)) {
        dir.AssignText(*dirVar);
    }
    // One check covers both required variables; neither is used before it.
    if (e->Failed()) {
        return;
    }
    ClientPathRule rule(client);
    if (!rule.Permits(dir, e)) {
        ReportHandlerError(client, e);
        return;
    }
    // The same object is reused by each Add call until the flush, which is what keeps overlapping
    // folders from reporting a file twice.
    ClientHandle* object =
        client->Handles().Find(ClientReconcile::kHandleName, ClientHandle::Kind::Reconcile);
    if (!object) {
        object = new ClientReconcile;
        client->Handles().Install(ClientReconcile::kHandleName,
                                  std::unique_ptr<ClientHandle>(object));
    }
    std::vector<ClientReconcile::Entry> found;
    ClientIgnore ignore(client->Settings().ResolveIgnoreFile());
    // The downcast relies on the table lookup by Kind::Reconcile, the kind the ClientReconcile
    // constructor sets.
    static_cast<ClientReconcile*>(object)->Scan(rule, rpc->GetVar("skipIgnore") ? nullptr : &ignore,
                                                dir, rpc->GetVar("traverse") != nullptr, &found, e);
    if (e->Failed()) {
        object->RecordError();
        ReportHandlerError(client, e);
        return;
    }
    const bool digests = rpc->GetVar("sendDigest") != nullptr;
    for (size_t i = 0; i < found.size(); ++i) {
        const int index = static_cast<int>(i);
        const ClientReconcile::Entry& entry = found[i];
        // Path, size and digest of one file share an index, though the path goes through the
        // file-name dictionary and the others through the call itself.
        client->FileNames()->SetVar("file", index, entry.path);
        rpc->SetVar("fileSize", index, StrLiteral(std::to_string(entry.size).c_str()));
        // Links get no digest, so "digest" indexes may have gaps: if entry 1 of three is a link,
        // only digest 0 and 2 can be set.
        if (digests && !entry.link) {
            ErrorInfo unread;  // a file that cannot be read goes without one
            std::unique_ptr<FileSys> file =
                rule.MakeFile(entry.path, FileTypeBinary, nullptr, &unread);
            StrBuf digest;
            if (file) {
                file->Md5Digest(&digest, &unread);
            }
            if (!unread.Failed() && digest.Len() > 0) {
                rpc->SetVar("digest", index, digest);
            }
        }
    }
    // Sent even when nothing was found, so an empty folder still gets an answer.
    client->ReplyWith(reply.c_str());
}

void ClientReconcileFlush(Rpc* rpc, ErrorInfo* e) {
    if (RefusedWhileDiscovering(rpc, e)) {
        return;
    }
    ClientHandleTable& handles = ClientOf(rpc)->Handles();
    // A flush without a scan does nothing.
    if (handles.Find(ClientReconcile::kHandleName, ClientHandle::Kind::Reconcile)) {
        handles.Release(ClientReconcile::kHandleName);
    }
}
