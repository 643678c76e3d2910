// The resolver on getaddrinfo.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "net/address_lookup.h"
#include "net/socket_family_posix.h"
#include "support/errors/net_error.h"

namespace {

// Lets unique_ptr release the list with freeaddrinfo, the call that getaddrinfo's results require.
struct ResultListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Translates flag by flag; bits outside these four are dropped.
int NativeFlags(int flags) {
    int native = 0;
    native |= (flags & ResolverPassive) ? AI_PASSIVE : 0;
    native |= (flags & ResolverAll) ? AI_ALL : 0;
    native |= (flags & ResolverAddrConfig) ? AI_ADDRCONFIG : 0;
    native |= (flags & ResolverV4Mapped) ? AI_V4MAPPED : 0;
    return native;
}

// getaddrinfo takes a null pointer, not an empty string, as a name that was not given.
const char* OrNull(const char* text) {
    return text != nullptr && *text != '\0' ? text : nullptr;
}

}  // namespace

// Earlier results and the thread's error are cleared first, so a failed call leaves no old
// addresses behind.
int AddressLookup::Lookup(const char* host, const char* service) {
    results_.clear();
    ClearNetLastError();
    addrinfo hints = {};
    hints.ai_flags = NativeFlags(flags_);
    hints.ai_family = NativeSocketFamily(family_);
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    errno = 0;
    const int rc = getaddrinfo(OrNull(host), OrNull(service), &hints, &raw);
    // Read straight after the call, before another library call can change errno; the resolver may
    // report a system error through it.
    const int savedErrno = errno;
    // Owns the list from here on, so both the failure return and the normal one release it.
    std::unique_ptr<addrinfo, ResultListFree> list(raw);
    if (rc != 0) {
        SetNetLastErrorFromResolver(rc, savedErrno);
        // A failure without a number of its own still fails.
        lastError_ = NetLastError().code != 0 ? NetLastError().code : -1;
        return lastError_;
    }
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        ResolvedAddress found;
        // Entries without an address, or with one larger than the fixed buffer, are skipped, which
        // keeps the memcpy below in bounds.
        if (entry->ai_addr == nullptr || entry->ai_addrlen > sizeof found.address.bytes) {
            continue;
        }
        found.family = OurSocketFamily(entry->ai_family);
        found.socketType = entry->ai_socktype;
        found.protocol = entry->ai_protocol;
        std::memcpy(found.address.bytes, entry->ai_addr, entry->ai_addrlen);
        found.address.length = static_cast<int>(entry->ai_addrlen);
        results_.push_back(found);
    }
    lastError_ = 0;
    return 0;
}
