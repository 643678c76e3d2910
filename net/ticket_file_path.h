#pragma once
// Where the ticket and trust files live: the setting Q7TICKETS (Q7TRUST)
// when set, else the home directory joined with "\" and "q7tickets.txt"
// ("q7trust.txt"). The join stays text; the file layer's name translation
// turns it into a real path at the system call. Each replaces out and says
// whether a path resulted (none without a home directory).

class SettingsStore;
class StrBuf;

bool TicketFilePath(StrBuf* out, SettingsStore* settings);
bool TrustFilePath(StrBuf* out, SettingsStore* settings);
