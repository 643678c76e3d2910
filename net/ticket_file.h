#pragma once
// Ticket and trust files: login tickets per server address and user, and
// the trusted keys of SSL servers, one "port=user:value" line each. Both are
// rewritten whole, under the lock file "<file>.lck", through a temporary
// file renamed over the old one, so readers take no lock and see the old or
// the new content, and concurrent writers lose nothing.
//
// User markers: "**++**" a trusted key, "++++++" a replacement key waiting
// to be promoted, "******" any user. A port without ":" means
// "localhost:" + port. Ports match ignoring ASCII case, users under
// CaseMode; "******" on either side matches every user (so an update with
// that user replaces the first entry of the port, whoever it belonged to).
//
// Every operation reads the file afresh, so one object may serve several.
// An empty path, or one naming a directory, makes every operation a silent
// no-op.

#include <vector>

#include "support/strings/str_buf.h"

class ErrorInfo;

struct TicketEntry {
    StrBuf port;
    StrBuf user;
    StrBuf value;
    bool removed = false;
};

class TicketFile {
public:
    explicit TicketFile(const StrPtr& path);  // borrowed: must outlive the object
    ~TicketFile();
    TicketFile(const TicketFile&) = delete;
    TicketFile& operator=(const TicketFile&) = delete;

    // The value stored for (port, user), or null; valid until the next
    // operation on this object.
    const char* Lookup(const StrPtr& port, const StrPtr& user);
    // Appends "port value\n" for every entry whose user equals user exactly.
    void ListByUser(const StrPtr& user, StrBuf* out);
    // Adds or replaces the entry (remove false) or drops it (remove true),
    // and rewrites the file. A port, user or value holding CR, LF or NUL is
    // refused: nothing is written.
    void Update(const StrPtr& port, const StrPtr& user, const StrPtr& value, bool remove,
                ErrorInfo* e);

private:
    // Reads the entries afresh; false when there is nothing to work on (no
    // path, a directory) or reading failed (reported in e).
    bool Load(ErrorInfo* e);
    // The first entry matching (port, user), port already normalised.
    TicketEntry* Find(const StrPtr& port, const StrPtr& user);
    // Writes the entries not removed through a temporary file renamed over
    // the file.
    bool Rewrite(ErrorInfo* e);

    StrPtr path_;
    std::vector<TicketEntry> entries_;
};
