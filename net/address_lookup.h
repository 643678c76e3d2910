#pragma once
// One call of the system's resolver: the hints it is given and the
// addresses it found. The system's result list is released as soon as the
// addresses are copied, so nothing is left to free on any path.
// The system's implementation lives in address_lookup_posix.cpp.

#include <vector>

#include "net/socket_calls.h"

struct ResolvedAddress {
    int family = SocketFamilyAny;  // SocketFamily
    int socketType = 0;
    int protocol = 0;
    SocketAddress address;
};

class AddressLookup {
public:
    // Hints: ResolverFlags and a SocketFamily; stream sockets only.
    AddressLookup(int flags, int family) : flags_(flags), family_(family) {}

    int Flags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    int Family() const { return family_; }

    // Resolves host and service, each passed as none when empty, replacing
    // any earlier results. 0, or the network error number of the failure,
    // which is also recorded in the thread's network-error slot.
    int Lookup(const char* host, const char* service);

    // The addresses in the resolver's order.
    const std::vector<ResolvedAddress>& Results() const { return results_; }
    // The error number of the last Lookup, 0 after a success.
    int LastError() const { return lastError_; }

private:
    int flags_;
    int family_;
    int lastError_ = 0;
    std::vector<ResolvedAddress> results_;
};
