/*
 * Turns one line of a ticket or trust file into an entry and back, on top of small byte searches
 * that take a pointer and a length. Parsing finds both separators before it writes to the entry,
 * so a rejected line leaves the entry as it was. Writing copies the fields unchecked, so text for
 * which BreaksTicketLine is true has to be kept out beforehand.
 */
#include "net/ticket_line.h"

#include <cstring>

namespace {

bool StartsWith(const char* p, int32_t n, const char* prefix) {
    const size_t length = std::strlen(prefix);
    // The length test comes first so that memcmp never reads past a text shorter than the prefix.
    return static_cast<size_t>(n) >= length && std::memcmp(p, prefix, length) == 0;
}

bool StartsWithMarker(const char* p, int32_t n) {
    return StartsWith(p, n, kTicketTrustedKey) || StartsWith(p, n, kTicketReplacementKey) ||
           StartsWith(p, n, kTicketAnyUser);
}

const char* FindFirst(const char* p, int32_t n, char c) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(n)));
}

const char* FindLast(const char* p, int32_t n, char c) {
    for (int32_t i = n; i > 0; --i) {
        if (p[i - 1] == c) {
            return p + i - 1;
        }
    }
    return nullptr;
}

}  // namespace

bool ParseTicketLine(const StrPtr& line, TicketEntry* entry) {
    const char* start = line.Chars();
    const char* end = start + line.Len();
    const char* equals = FindFirst(start, line.Len(), '=');
    if (equals == nullptr) {
        return false;
    }
    const char* rest = equals + 1;
    const int32_t restLength = static_cast<int32_t>(end - rest);
    // For "p=a:b:T" the last colon gives user "a:b" and value "T"; for "p=**++**:AB:CD" the first
    // colon gives user "**++**" and value "AB:CD".
    const char* colon = StartsWithMarker(rest, restLength) ? FindFirst(rest, restLength, ':')
                                                           : FindLast(rest, restLength, ':');
    if (colon == nullptr) {
        return false;
    }
    entry->port.Reset();
    entry->port.AppendText(start, static_cast<int32_t>(equals - start));
    entry->user.Reset();
    entry->user.AppendText(rest, static_cast<int32_t>(colon - rest));
    entry->value.Reset();
    entry->value.AppendText(colon + 1, static_cast<int32_t>(end - colon - 1));
    entry->removed = false;
    return true;
}

void AppendTicketLine(const TicketEntry& entry, StrBuf* out) {
    out->AppendText(entry.port);
    out->AddChar('=');
    out->AppendText(entry.user);
    out->AddChar(':');
    out->AppendText(entry.value);
    out->AppendText("\n");
}

// "1700" becomes "localhost:1700", while "ssl:1700" stays as it is. out is emptied before port is
// read, so port must not point into out.
void NormaliseTicketPort(const StrPtr& port, StrBuf* out) {
    out->Reset();
    if (FindFirst(port.Chars(), port.Len(), ':') == nullptr) {
        out->AppendText("localhost:");
    }
    out->AppendText(port);
}

bool BreaksTicketLine(const StrPtr& text) {
    const size_t n = static_cast<size_t>(text.Len());
    return std::memchr(text.Chars(), '\r', n) || std::memchr(text.Chars(), '\n', n) ||
           std::memchr(text.Chars(), '\0', n);
}
