#pragma once
// What the identity functions take from the operating system: the host
// name, the machine's own name and the account name of the effective user.
// The system's implementation lives in local_system_posix.cpp; tests put a
// fake in place to force a missing host name or an account name with
// blanks, which a real system rarely gives.

class StrBuf;

class LocalSystem {
public:
    virtual ~LocalSystem();

    // The socket library's name of this host; false when there is none.
    virtual bool HostName(StrBuf* out) = 0;
    // The system's own name for the machine; false when there is none.
    virtual bool ComputerName(StrBuf* out) = 0;
    // The effective user's account name as UTF-8 bytes; false when the
    // account has no name (a user id without an entry).
    virtual bool AccountName(StrBuf* out) = 0;

    // The system's own.
    static LocalSystem& System();
    // The one in use: the system's unless a test put another in place.
    static LocalSystem& Current();
    // Installs one (not owned; null restores the system's) and returns the
    // one installed before, null for the system's.
    static LocalSystem* SetCurrent(LocalSystem* system);
};
