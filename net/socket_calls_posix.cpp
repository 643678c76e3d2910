// The socket layer on POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/socket_calls.h"
#include "net/socket_family_posix.h"
#include "support/errors/net_error.h"
#include "support/interrupts/broken_pipes.h"

namespace {

// Atomic because one thread may change the limit while another connects; relaxed order is enough,
// as no other data depends on it.
std::atomic<int> connectTimeoutMs{21000};

// Records err as the failure of the current call and answers -1.
int Fail(int err) {
    // errno is set again after the slot is filled, so it holds err even if recording disturbed it,
    // or if err never came from errno, as with EAFNOSUPPORT in SocketCreate.
    SetNetLastErrorFromErrno(err);
    errno = err;
    return -1;
}

// -1 with the call's errno recorded, else 0.
int Checked(int rc) {
    // Pass the system call's result directly: anything run in between could overwrite errno. A
    // positive result becomes 0, so calls that answer a count or a descriptor don't use this.
    return rc < 0 ? Fail(errno) : 0;
}

const sockaddr* Raw(const SocketAddress& address) {
    return reinterpret_cast<const sockaddr*>(address.bytes);
}

// Level and name of an option; false for one this system does not keep.
bool NativeOption(SocketOption option, int* level, int* name) {
    switch (option) {
        case SocketSendBuffer:
            *level = SOL_SOCKET;
            *name = SO_SNDBUF;
            return true;
        case SocketReceiveBuffer:
            *level = SOL_SOCKET;
            *name = SO_RCVBUF;
            return true;
        case SocketKeepAlive:
            *level = SOL_SOCKET;
            *name = SO_KEEPALIVE;
            return true;
        case SocketIPv6Only:
            *level = IPPROTO_IPV6;
            *name = IPV6_V6ONLY;
            return true;
        case SocketReuseAddress:
            *level = SOL_SOCKET;
            *name = SO_REUSEADDR;
            return true;
        case SocketNoDelay:
            *level = IPPROTO_TCP;
            *name = TCP_NODELAY;
            return true;
        case SocketSendLowWater:
            // Linux's SO_SNDLOWAT is a fixed 1 byte, not a reserve taken from
            // the buffer: there is nothing to subtract.
            return false;
    }
    // Reached only by a value outside the enum. level and name are then unset, so callers must
    // stop on false; they record ENOPROTOOPT.
    return false;
}

bool IsBufferSize(SocketOption option) {
    // Only reading treats these sizes specially: when Linux reports 131072, SocketGetOption
    // answers 65536. SocketSetOption passes its value on unchanged.
    return option == SocketSendBuffer || option == SocketReceiveBuffer;
}

// Waits for a non-blocking connect to finish: 0 or the errno of its failure.
int WaitConnected(int socket) {
    using Clock = std::chrono::steady_clock;
    // A fixed deadline on a clock that never jumps, so interruptions cannot stretch the wait: with
    // 21000 ms and a signal after 5000, the next poll gets at most 16000.
    const auto deadline = Clock::now() + std::chrono::milliseconds(SocketConnectTimeoutMs());
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Also keeps a negative number from poll, which would take it as no limit. A remainder
        // below 1 ms is cut to 0 and counts as timed out.
        if (left <= 0) {
            return ETIMEDOUT;
        }
        pollfd entry = {socket, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        // Writable only means that the connect has ended, well or badly. SO_ERROR tells which: 0
        // for connected, otherwise an errno such as ECONNREFUSED.
        int result = 0;
        socklen_t length = sizeof result;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length) < 0) {
            return errno;
        }
        return result;
    }
}

// Shared end of SocketLocalAddress and SocketPeerAddress. It must directly follow the system call,
// since it reads errno when rc is negative.
int AddressOf(int rc, const sockaddr_storage& storage, socklen_t length, SocketAddress* address) {
    if (rc < 0) {
        return Fail(errno);
    }
    // The system reports the full length even when it had to cut the address to fit storage. The
    // answer 1 leaves address untouched and records no error.
    if (length > sizeof address->bytes) {
        return 1;
    }
    std::memcpy(address->bytes, &storage, length);
    address->length = static_cast<int>(length);
    return 0;
}

}  // namespace

int SocketAddressFamily(const SocketAddress& address) {
    // An address that was never filled has length 0 and ends here; the -1 sends the port,
    // unspecified and numeric helpers to their default branch.
    if (address.length < static_cast<int>(sizeof(sa_family_t))) {
        return -1;
    }
    return OurSocketFamily(Raw(address)->sa_family);
}

int SocketAddressPort(const SocketAddress& address) {
    switch (SocketAddressFamily(address)) {
        case SocketFamilyIPv4:
            // Ports are stored high byte first: the bytes 0x1F 0x90 become 8080 on any machine.
            return ntohs(reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_port);
        case SocketFamilyIPv6:
            return ntohs(reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_port);
        default:
            return 0;
    }
}

bool SocketAddressIsUnspecified(const SocketAddress& address) {
    switch (SocketAddressFamily(address)) {
        case SocketFamilyIPv4:
            return reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr.s_addr ==
                   htonl(INADDR_ANY);
        case SocketFamilyIPv6:
            return IN6_IS_ADDR_UNSPECIFIED(
                &reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr);
        default:
            return false;
    }
}

bool SocketAddressNumeric(const SocketAddress& address, char* out, int capacity) {
    // inet_ntop wants the bare address inside the structure, not the whole sockaddr, so each
    // family supplies its own field. An IPv6 scope is therefore not part of the text.
    const void* raw = nullptr;
    switch (SocketAddressFamily(address)) {
        case SocketFamilyIPv4:
            raw = &reinterpret_cast<const sockaddr_in*>(address.bytes)->sin_addr;
            break;
        case SocketFamilyIPv6:
            raw = &reinterpret_cast<const sockaddr_in6*>(address.bytes)->sin6_addr;
            break;
        default:
            return false;
    }
    return inet_ntop(Raw(address)->sa_family, raw, out, static_cast<socklen_t>(capacity)) !=
           nullptr;
}

bool SocketAddressName(const SocketAddress& address, bool nameRequired, char* out, int capacity) {
    // Without NI_NAMEREQD an address that has no name gives its numeric form and still succeeds.
    // The lookup may ask a name server and so can block for a while.
    return getnameinfo(Raw(address), static_cast<socklen_t>(address.length), out,
                       static_cast<socklen_t>(capacity), nullptr, 0,
                       nameRequired ? NI_NAMEREQD : 0) == 0;
}

void SocketLibraryStart() {
    IgnoreBrokenPipes();
}

int SocketCreate(int family, int protocol) {
    ClearNetLastError();
    // The numbers differ between the two sides: SocketFamilyIPv6 is 23, while Linux's AF_INET6 is
    // 10. SocketFamilyAny has no native match here and fails as unsupported.
    const int native = NativeSocketFamily(family);
    if (native == AF_UNSPEC) {
        return Fail(EAFNOSUPPORT);
    }
    // SOCK_CLOEXEC takes effect as the socket is made. Setting it in a second call would leave a
    // gap in which another thread could start a program that inherits the socket.
    const int s = socket(native, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return s < 0 ? Fail(errno) : s;
}

int SocketClose(int socket) {
    ClearNetLastError();
    // close releases the descriptor even when it reports EINTR: never retry.
    return Checked(close(socket));
}

int SocketBind(int socket, const SocketAddress& address) {
    ClearNetLastError();
    return Checked(bind(socket, Raw(address), static_cast<socklen_t>(address.length)));
}

int SocketListen(int socket, int backlog) {
    ClearNetLastError();
    return Checked(listen(socket, backlog));
}

int SocketConnect(int socket, const SocketAddress& address) {
    ClearNetLastError();
    // The connect runs non-blocking so that WaitConnected can limit it; these flags are kept to
    // put the socket back as it was.
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        return Fail(errno);
    }
    int err = 0;
    // A connect can also finish at once, which leaves err at 0 and skips the wait.
    if (connect(socket, Raw(address), static_cast<socklen_t>(address.length)) < 0) {
        err = errno;
        // Interrupted, the connect goes on in the background like a
        // non-blocking one: either way, wait for its outcome.
        if (err == EINPROGRESS || err == EINTR) {
            err = WaitConnected(socket);
        }
    }
    // Restored after success and failure alike. err is held in a local because this call may
    // change errno. On failure the socket stays open, for the caller to close.
    fcntl(socket, F_SETFL, flags);
    return err != 0 ? Fail(err) : 0;
}

int SocketSetBlocking(int socket, bool blocking) {
    ClearNetLastError();
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0) {
        return Fail(errno);
    }
    // Only the O_NONBLOCK bit changes; the other status flags are kept, and nothing is written
    // when the mode is already right.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags ? 0 : Checked(fcntl(socket, F_SETFL, wanted));
}

int SocketShutdownSend(int socket) {
    ClearNetLastError();
    // Ends only the sending half: the peer sees the end of the stream after the queued data, and
    // this side can still receive.
    return Checked(shutdown(socket, SHUT_WR));
}

int SocketGetOption(int socket, SocketOption option, int* value) {
    ClearNetLastError();
    int level = 0;
    int name = 0;
    if (!NativeOption(option, &level, &name)) {
        return Fail(ENOPROTOOPT);
    }
    int result = 0;
    socklen_t length = sizeof result;
    // value is written only on success, so after a failure the caller's variable keeps what it
    // held.
    if (getsockopt(socket, level, name, &result, &length) < 0) {
        return Fail(errno);
    }
    // Linux reports twice the size it was given (the other half is its
    // bookkeeping); the usable bytes are half.
    *value = IsBufferSize(option) ? result / 2 : result;
    return 0;
}

int SocketSetOption(int socket, SocketOption option, int value) {
    ClearNetLastError();
    int level = 0;
    int name = 0;
    if (!NativeOption(option, &level, &name)) {
        return Fail(ENOPROTOOPT);
    }
    return Checked(setsockopt(socket, level, name, &value, sizeof value));
}

int SocketSetKeepAliveTimes(int socket, int idleSeconds, int intervalSeconds) {
    ClearNetLastError();
    // The times matter only once SocketKeepAlive is switched on. If the second option fails, the
    // idle time set here stays in force.
    if (setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) < 0) {
        return Fail(errno);
    }
    return Checked(
        setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds));
}

int SocketAccept(int socket) {
    ClearNetLastError();
    // The peer's address is not asked for here; SocketPeerAddress gets it later. On Linux the new
    // socket is blocking even if the listening one is not.
    const int s = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? Fail(errno) : s;
}

int SocketSend(int socket, const char* data, int length) {
    ClearNetLastError();
    // May write fewer bytes than asked, so the caller has to send the rest. length must not be
    // negative: as size_t it would become huge.
    const ssize_t n = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int SocketReceive(int socket, char* buffer, int length, bool peek) {
    ClearNetLastError();
    // With a length of 0 the answer is 0 too, which then does not mean that the peer closed.
    const ssize_t n = recv(socket, buffer, static_cast<size_t>(length), peek ? MSG_PEEK : 0);
    return n < 0 ? Fail(errno) : static_cast<int>(n);
}

int SocketLocalAddress(int socket, SocketAddress* address) {
    ClearNetLastError();
    sockaddr_storage storage;
    // Goes in as the room available and comes back as the address's real length, which AddressOf
    // checks.
    socklen_t length = sizeof storage;
    const int rc = getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length);
    return AddressOf(rc, storage, length, address);
}

int SocketPeerAddress(int socket, SocketAddress* address) {
    ClearNetLastError();
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    const int rc = getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length);
    return AddressOf(rc, storage, length, address);
}

int SocketConnectTimeoutMs() {
    return connectTimeoutMs.load(std::memory_order_relaxed);
}

void SetSocketConnectTimeoutMs(int ms) {
    // A connect already waiting keeps its deadline, because WaitConnected reads the limit once at
    // its start.
    connectTimeoutMs.store(ms, std::memory_order_relaxed);
}
