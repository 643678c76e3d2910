#pragma once
// The socket calls beneath the TCP endpoint and transport, one small wrapper
// each, with plain integers for sockets, families and options. Every call
// clears the thread's network-error slot (support/errors/net_error.h) when
// it starts and records its failure there, so ErrorInfo::SetNetworkError
// reports the error of that very call. The system's implementation lives in
// socket_calls_posix.cpp.

// Address families in the socket library's numbering, which the traces show.
enum SocketFamily {
    SocketFamilyAny = 0,
    SocketFamilyIPv4 = 2,
    SocketFamilyIPv6 = 23,
};

// The other one of the two families.
inline int OtherSocketFamily(int family) {
    return family == SocketFamilyIPv6 ? SocketFamilyIPv4 : SocketFamilyIPv6;
}

// Resolver flags in the socket library's values, which the traces show.
enum ResolverFlags {
    ResolverPassive = 0x1,
    ResolverAll = 0x100,
    ResolverAddrConfig = 0x400,
    ResolverV4Mapped = 0x800,
};

// The stream socket type, as traced.
constexpr int kSocketStream = 1;

// Network error numbers (support/errors/net_error.h) that callers act on.
constexpr int kNetErrorInterrupted = 10004;   // WSAEINTR
constexpr int kNetErrorInvalid = 10022;       // WSAEINVAL
constexpr int kNetErrorWouldBlock = 10035;    // WSAEWOULDBLOCK
constexpr int kNetErrorHostNotFound = 11001;  // WSAHOST_NOT_FOUND
constexpr int kNetErrorTryAgain = 11002;      // WSATRY_AGAIN

// An IPv4 or IPv6 socket address, held as the system holds it.
struct SocketAddress {
    alignas(8) unsigned char bytes[128] = {};
    int length = 0;
};

// Family of an address (SocketFamily; another value for other families).
int SocketAddressFamily(const SocketAddress& address);
// Its port, 0 for other families.
int SocketAddressPort(const SocketAddress& address);
// Whether it is the unspecified address (0.0.0.0 or ::).
bool SocketAddressIsUnspecified(const SocketAddress& address);
// The numeric form (no brackets, no port) into out, capacity bytes with
// the NUL; false when it cannot be produced.
bool SocketAddressNumeric(const SocketAddress& address, char* out, int capacity);
// The name by reverse lookup; with nameRequired, a numeric answer fails.
bool SocketAddressName(const SocketAddress& address, bool nameRequired, char* out, int capacity);

// Socket options the layer sets and reads.
enum SocketOption {
    SocketSendBuffer,     // bytes the system lets us use for sending
    SocketReceiveBuffer,  // the same for receiving
    SocketSendLowWater,   // a reserve of the send buffer, when the system keeps one
    SocketKeepAlive,      // 0 or 1
    SocketIPv6Only,       // 0 or 1, IPv6 sockets only
    SocketReuseAddress,   // 0 or 1: bind despite connections still closing
    SocketNoDelay,        // 0 or 1: send small segments at once
};

// Makes the socket library usable; on this system only ignores SIGPIPE
// process-wide (once, and only while it has its default action), so that a
// send on a closed connection reports an error instead of ending the process.
void SocketLibraryStart();

// A new stream socket, not inherited by programs started later; -1 on failure.
int SocketCreate(int family, int protocol);
// The socket is released in every case.
int SocketClose(int socket);
// 0 or -1 from here on.
int SocketBind(int socket, const SocketAddress& address);
int SocketListen(int socket, int backlog);
// Connects a blocking socket, giving up after SocketConnectTimeoutMs() as
// the socket library does on its own; the socket is blocking again after.
int SocketConnect(int socket, const SocketAddress& address);
int SocketSetBlocking(int socket, bool blocking);
int SocketShutdownSend(int socket);
int SocketGetOption(int socket, SocketOption option, int* value);
int SocketSetOption(int socket, SocketOption option, int value);
// Keep-alive probes: idle seconds before the first, seconds between them.
int SocketSetKeepAliveTimes(int socket, int idleSeconds, int intervalSeconds);

// A connection from the queue of a listening socket; -1 on failure.
int SocketAccept(int socket);
// Bytes written (never raising SIGPIPE), or -1.
int SocketSend(int socket, const char* data, int length);
// Bytes read, 0 when the peer closed, -1 on failure. peek leaves them queued.
int SocketReceive(int socket, char* buffer, int length, bool peek);

// The local and the peer address of a socket: 0, -1 on failure, 1 when the
// system's address was longer than SocketAddress holds.
int SocketLocalAddress(int socket, SocketAddress* address);
int SocketPeerAddress(int socket, SocketAddress* address);

// How long SocketConnect waits: about what the socket library allows a
// connect on its own (21 s). Tests shorten it.
int SocketConnectTimeoutMs();
void SetSocketConnectTimeoutMs(int ms);
