#pragma once
// A local system for tests: host, machine and account names are fields (an
// empty one is missing), so tests can take away the host name or give the
// account a name with blanks. Install it with LocalSystem::SetCurrent.

#include <string>

#include "net/local_system.h"
#include "support/strings/str_buf.h"

struct FakeLocalSystem : LocalSystem {
    std::string host, computer, account;

    // Replaces out with v; false when v is empty.
    static bool Give(const std::string& v, StrBuf* out) {
        out->Reset();
        out->AppendText(v.c_str());
        return !v.empty();
    }
    bool HostName(StrBuf* out) override { return Give(host, out); }
    bool ComputerName(StrBuf* out) override { return Give(computer, out); }
    bool AccountName(StrBuf* out) override { return Give(account, out); }
};
