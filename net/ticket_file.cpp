#include "net/ticket_file.h"

TicketFile::TicketFile(const StrPtr& path) : path_(path) {}

TicketFile::~TicketFile() = default;

// Not yet reading or writing: every operation finds nothing.
const char* TicketFile::Lookup(const StrPtr&, const StrPtr&) {
    return nullptr;
}

void TicketFile::ListByUser(const StrPtr&, StrBuf*) {}

void TicketFile::Update(const StrPtr&, const StrPtr&, const StrPtr&, bool, ErrorInfo*) {}

bool TicketFile::Load(ErrorInfo*) {
    return false;
}

TicketEntry* TicketFile::Find(const StrPtr&, const StrPtr&) {
    return nullptr;
}

bool TicketFile::Rewrite(ErrorInfo*) {
    return false;
}
