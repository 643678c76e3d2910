/*
 * Answers the identity questions with gethostname, uname and the password database. Each method
 * passes its result through Take, so a failed call and an empty name look the same to the caller:
 * false, with out empty.
 */
#include "net/local_system.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "support/strings/str_buf.h"

namespace {

// Replaces out with text when it is not empty.
bool Take(const char* text, StrBuf* out) {
    out->Reset();
    if (text == nullptr || *text == '\0') {
        return false;
    }
    out->AppendText(text);
    return true;
}

class PosixLocalSystem : public LocalSystem {
public:
    bool HostName(StrBuf* out) override {
        // A 64-byte host name needs room for its NUL too.
        char name[HOST_NAME_MAX + 1] = {};
        // The last byte is held back and stays zero, so the name is terminated even if gethostname
        // cuts it off without a NUL.
        if (gethostname(name, sizeof name - 1) != 0) {
            out->Reset();
            return false;
        }
        return Take(name, out);
    }

    bool ComputerName(StrBuf* out) override {
        struct utsname system;
        if (uname(&system) != 0) {
            out->Reset();
            return false;
        }
        return Take(system.nodename, out);
    }

    bool AccountName(StrBuf* out) override {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when the system states no limit, so 1024 is only a first guess.
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 1024);
        struct passwd entry;
        struct passwd* found = nullptr;
        int error;
        // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB: from 1024
        // bytes that takes ten steps, after which ERANGE counts as a failure.
        while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
                   ERANGE &&
               buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
        }
        // A user id without an entry is reported as error 0 with found null, so both have to be
        // checked.
        return Take(error == 0 && found != nullptr ? found->pw_name : nullptr, out);
    }
};

}  // namespace

LocalSystem& LocalSystem::System() {
    static PosixLocalSystem system;
    return system;
}
