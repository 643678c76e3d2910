#pragma once
// A reconcile scan: "client-ReconcileAdd" lists the files of local folders
// for the server, "client-ReconcileFlush" ends the scan. The scan object
// remembers the files it reported, so that folders listed more than once
// (a folder and one inside it) report each file once.

#include <set>
#include <string>
#include <vector>

#include "client/client_handle_table.h"
#include "support/strings/str_buf.h"

class ClientIgnore;
class ClientPathRule;
class ErrorInfo;

class ClientReconcile : public ClientHandle {
public:
    // The handle-table name of the scan of a connection.
    static constexpr char kHandleName[] = "reconcile scan";

    struct Entry {
        StrBuf path;
        int64_t size = 0;
        bool link = false;
    };

    ClientReconcile() : ClientHandle(Kind::Reconcile) {}

    // The files (and links) in dir, and with traverse in its sub-folders
    // (links to folders are listed, never entered), not reported before in
    // this scan, permitted by rule and not ignored (ignore may be null); in
    // name order.
    void Scan(ClientPathRule& rule, ClientIgnore* ignore, const StrPtr& dir, bool traverse,
              std::vector<Entry>* out, ErrorInfo* e);

private:
    void ScanFolder(ClientPathRule& rule, ClientIgnore* ignore, const StrPtr& dir, bool traverse,
                    int depth, std::vector<Entry>* out, ErrorInfo* e);

    std::set<std::string> reported_;
};
