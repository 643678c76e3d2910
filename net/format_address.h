#pragma once
// The text of a socket address, as traces, address queries and the peer
// address hashed into authentication answers show it: 10.0.0.1:1666 for
// IPv4 and [::1]:1666 for IPv6 with NetAddressPort, the host part alone
// without it, and a name by reverse lookup with NetAddressName.

#include "net/net_transport.h"

class StrBuf;
struct SocketAddress;

// Replaces out. family is a SocketFamily; any other gives "unknown".
void FormatAddress(int family, const SocketAddress& address, int flags, StrBuf* out);
