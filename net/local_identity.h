#pragma once
// Who and where this client is, as the connection settings need it: the
// local host name, the login user name and the current directory. Each
// replaces out and says whether a name resulted.

class SettingsStore;
class StrBuf;

// The socket library's host name, else the machine's own name, else the
// environment variable COMPUTERNAME.
bool LocalHostName(StrBuf* out);

// The setting USERNAME, else the effective user's account name.
bool LoginUserName(StrBuf* out, SettingsStore* settings);

// The setting PWD when it names the working directory (a stale PWD left by
// a parent that changed directory does not), else the process's working
// directory.
bool CurrentDirectory(StrBuf* out, SettingsStore* settings);
