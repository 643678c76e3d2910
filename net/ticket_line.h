#pragma once
// The line format of ticket and trust files, "port=user:value": a line
// splits at its first "="; the rest splits at its first ":" when it starts
// with one of the user markers (their values, key fingerprints, hold
// colons), else at its last ":" (user names may hold colons).

#include "net/ticket_file.h"

// The user markers of trust files and the any-user marker.
constexpr char kTicketTrustedKey[] = "**++**";
constexpr char kTicketReplacementKey[] = "++++++";
constexpr char kTicketAnyUser[] = "******";

// Fills entry from one line (its end already removed); false for a line
// without "=" or without ":" after it, which is skipped.
bool ParseTicketLine(const StrPtr& line, TicketEntry* entry);

// Appends "port=user:value\n".
void AppendTicketLine(const TicketEntry& entry, StrBuf* out);

// A port without ":" stands for "localhost:" + port.
void NormaliseTicketPort(const StrPtr& port, StrBuf* out);

// True when text holds CR, LF or NUL: written into a line it would end the
// line early or plant another one.
bool BreaksTicketLine(const StrPtr& text);
