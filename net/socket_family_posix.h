#pragma once
// The socket layer's address families and the system's, both ways; for the
// POSIX socket and resolver calls only.

#include <sys/socket.h>

#include "net/socket_calls.h"

// AF_INET, AF_INET6, or AF_UNSPEC for any other value.
inline int NativeSocketFamily(int family) {
    switch (family) {
        case SocketFamilyIPv4:
            return AF_INET;
        case SocketFamilyIPv6:
            return AF_INET6;
        default:
            return AF_UNSPEC;
    }
}

// SocketFamilyIPv4, SocketFamilyIPv6, or -1 for any other family.
inline int OurSocketFamily(int native) {
    switch (native) {
        case AF_INET:
            return SocketFamilyIPv4;
        case AF_INET6:
            return SocketFamilyIPv6;
        default:
            return -1;
    }
}
