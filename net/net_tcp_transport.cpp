/*
 * Looks after one connected TCP socket: sets its options, answers questions about its addresses
 * and state, and closes it. socket_ is the state the methods share. It turns to -1 once the
 * connection is dropped, after which the address, port and liveness queries answer without asking
 * the system. Close shuts down politely when the last operation was a read and then calls
 * DropSocket, which the refusal of a TLS client calls directly. That check only peeks, so a plain
 * client's first bytes are still there for the reads that follow.
 */
#include "net/net_tcp_transport.h"

#include <chrono>
#include <cstdint>

#include "net/format_address.h"
#include "net/keep_alive.h"
#include "net/socket_calls.h"
#include "net/socket_option_trace.h"
#include "net/trace_marks.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

constexpr const char* kClassName = "NetTcpTransport";
// What the capacities answer when the system will not tell.
constexpr int kDefaultCapacity = 4096;
// The longest Close waits for the peer after a receive.
constexpr int kCloseWaitMs = 5000;
// Between two questions to the interrupt check when it names no interval.
constexpr int kPollMs = 500;

// seconds * 1000, kept within int.
int Milliseconds(int64_t seconds) {
    const int64_t ms = seconds * 1000;
    // 3000000 seconds would be 3000000000 ms, above the largest int of 2147483647, and are cut to
    // that. The product is formed in 64 bits, so the comparison sees the true value.
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// The first bytes of a TLS handshake record.
bool IsTlsSignature(const char* bytes) {
    // Reads three bytes, so the caller must have received that many. All three values are below
    // 0x80 and compare correctly even where char is signed.
    return bytes[0] == 0x16 && bytes[1] == 0x03 && bytes[2] == 0x01;
}

}  // namespace

// The transport owns the socket from here on and closes it in Close or in the destructor.
NetTcpTransport::NetTcpTransport(int socket, bool accepted)
    : socket_(socket), selector_(socket), accepted_(accepted) {
    // With a non-blocking socket a send or receive never stalls the thread; waiting is left to the
    // selector, which can be given a time limit.
    SocketSetBlocking(socket_, false);
    SetKeepAlive(socket_);
    // Small messages go out at once instead of being held back to be joined with later ones.
    SocketSetOption(socket_, SocketNoDelay, 1);
    if (TunableValue(DebugNet) >= 1) {
        GetAddress(NetAddressPort);
        GetPeerAddress(NetAddressPort);
        TracePrint("%s NetTcpTransport %s connected to %s\n", Mark(), address_.Chars(),
                   peerAddress_.Chars());
    }
}

NetTcpTransport::~NetTcpTransport() {
    // Named with its class because virtual calls in a destructor do not reach a derived class.
    // After an earlier Close it does nothing.
    NetTcpTransport::Close();
}

const char* NetTcpTransport::Mark() const {
    return DirectionMark(accepted_);
}

void NetTcpTransport::SetKeepAlive(int socket) {
    const bool trace = TunableValue(DebugNet) >= 1;
    if (TunableValue(TunNetKeepaliveDisable)) {
        if (trace) {
            TracePrint("%s NetTcpTransport: disabling TCP keepalives\n", Mark());
        }
        SetOptionOrTrace(kClassName, socket, SocketKeepAlive, "SO_KEEPALIVE", 0);
        return;
    }
    if (trace) {
        TracePrint("%s NetTcpTransport: enabling TCP keepalives\n", Mark());
    }
    SetOptionOrTrace(kClassName, socket, SocketKeepAlive, "SO_KEEPALIVE", 1);

    const int idle = TunableValue(TunNetKeepaliveIdle);
    const int interval = TunableValue(TunNetKeepaliveInterval);
    if (idle == 0 && interval == 0) {
        return;  // the system's own times
    }
    // Both times are needed: an idle time of 60 with an interval of 0 changes neither, and
    // keepalives run on the system's times.
    if (idle > 0 && interval > 0) {
        if (trace) {
            TracePrint(
                "%s NetTcpTransport: setting TCP keepalive idle = %d secs, interval = %d secs\n",
                Mark(), idle, interval);
        }
        if (SocketSetKeepAliveTimes(socket, idle, interval) < 0) {
            const NetErrorText reason(NetLastError());
            // The message gives milliseconds although the call took seconds: an idle time of 60 is
            // shown as 60000.
            TracePrint("NetTcpTransport WSAIoctl(idle=%d, interval=%d) failed, error = %s\n",
                       Milliseconds(idle), Milliseconds(interval), reason.Chars());
        }
        return;
    }
    if (trace) {
        TracePrint(
            "%s NetTcpTransport: not setting TCP keepalive idle = %d secs, interval = %d secs "
            "because both must be positive\n",
            Mark(), idle, interval);
    }
}

// Peeks, so the byte stays queued for the next real receive. 0 means the peer has ended its
// stream, a negative value an error.
int NetTcpTransport::PeekOne() {
    char byte;
    return SocketReceive(socket_, &byte, 1, true);
}

int NetTcpTransport::IsAlive() {
    if (socket_ < 0) {
        return 0;
    }
    // On entry the two values say what to watch for, on return what is ready. Only reading matters
    // here, and the timeout of 0 makes it a question without a wait.
    int readable = 1;
    int writable = 0;
    const int ready = selector_.Select(&readable, &writable, 0);
    if (ready < 0) {
        return 0;
    }
    // Readable with nothing to read: the peer has closed.
    if (ready > 0 && readable && PeekOne() <= 0) {
        return 0;
    }
    return 1;
}

namespace {

// The address of the socket (peer: of its peer) into out, "unknown" when
// the system cannot tell.
void AddressText(int socket, bool peer, int flags, StrBuf* out) {
    SocketAddress address;
    const int rc = socket < 0 ? -1
                   : peer     ? SocketPeerAddress(socket, &address)
                              : SocketLocalAddress(socket, &address);
    if (rc == 0) {
        FormatAddress(SocketAddressFamily(address), address, flags, out);
        return;
    }
    if (socket >= 0 && TunableValue(DebugNet) >= 1) {
        // A positive result means the address did not fit the structure; no system error belongs
        // to it, so none is printed.
        if (rc > 0) {
            TracePrint("Unable to get peer address since addrlen > sizeof addr.\n");
        } else {
            const NetErrorText reason(NetLastError());
            TracePrint("Unable to get peer address: %s\n", reason.Chars());
        }
    }
    out->Reset();
    out->AppendText("unknown");
}

}  // namespace

const StrPtr* NetTcpTransport::GetAddress(int flags) {
    // The text lives in a member, so the next call overwrites what an earlier returned pointer
    // shows.
    AddressText(socket_, false, flags, &address_);
    return &address_;
}

const StrPtr* NetTcpTransport::GetPeerAddress(int flags) {
    AddressText(socket_, true, flags, &peerAddress_);
    return &peerAddress_;
}

int NetTcpTransport::LocalPort() {
    SocketAddress local;
    if (socket_ < 0 || SocketLocalAddress(socket_, &local) != 0) {
        if (socket_ >= 0 && TunableValue(DebugNet) >= 1) {
            const NetErrorText reason(NetLastError());
            TracePrint("Unable to get sockname: %s\n", reason.Chars());
        }
        return -1;
    }
    return SocketAddressPort(local);
}

bool NetTcpTransport::IsLocalIPv6() {
    SocketAddress local;
    if (socket_ < 0 || SocketLocalAddress(socket_, &local) != 0) {
        if (socket_ >= 0 && TunableValue(DebugNet) >= 1) {
            const NetErrorText reason(NetLastError());
            TracePrint("Unable to get sockname: %s\n", reason.Chars());
        }
        return false;
    }
    // Judged by the socket's family: an IPv4 client accepted by an IPv6 listener gives true as
    // well.
    return SocketAddressFamily(local) == SocketFamilyIPv6;
}

int NetTcpTransport::SendCapacity() {
    int size = 0;
    if (SocketGetOption(socket_, SocketSendBuffer, &size) != 0) {
        return kDefaultCapacity;
    }
    int reserve = 0;
    if (SocketGetOption(socket_, SocketSendLowWater, &reserve) == 0) {
        // The low-water mark is room that must be free before the socket counts as writable: a
        // buffer of 65536 with a mark of 1 gives 65535.
        size -= reserve;
    }
    return size;
}

int NetTcpTransport::ReceiveCapacity() {
    int size = 0;
    return SocketGetOption(socket_, SocketReceiveBuffer, &size) == 0 ? size : kDefaultCapacity;
}

int NetTcpTransport::ReadyToRead() {
    return TunableValue(TunNetAutotune) ? 0 : 1;
}

int NetTcpTransport::CloseWaitMs() {
    const int maxwait = Milliseconds(TunableValue(TunNetMaxwait));
    // A "net.maxwait" of 2 seconds gives 2000 ms, while 30 seconds or an unset 0 give 5000.
    return maxwait != 0 && maxwait < kCloseWaitMs ? maxwait : kCloseWaitMs;
}

void NetTcpTransport::Close() {
    if (socket_ < 0) {
        return;
    }
    if (TunableValue(DebugNet) >= 1) {
        GetAddress(NetAddressPort);
        GetPeerAddress(NetAddressPort);
        TracePrint("%s NetTcpTransport %s closing %s\n", Mark(), address_.Chars(),
                   peerAddress_.Chars());
        TracePrint("%s NetTcpTransport lastRead=%d\n", Mark(), lastRead_);
    }
    if (lastRead_) {
        // The peer closes first when it can: our end of the stream tells it
        // we are done, and a peer that keeps the connection open anyway is
        // waited for only a bounded time.
        SocketShutdownSend(socket_);
        int readable = 1;
        int writable = 0;
        if (selector_.Select(&readable, &writable, CloseWaitMs()) > 0 && readable) {
            char byte;
            // One byte or the end of the stream ends the wait alike; the result is not needed, as
            // the socket is closed next.
            SocketReceive(socket_, &byte, 1, false);
        }
    }
    StrBuf info;
    // The connection's figures can be read only while the socket is open, so this comes before
    // DropSocket.
    if (TunableValue(DebugNet) >= 2 && ConnectionInfo(&info)) {
        TracePrint("tcp info: %s", info.Chars());
    }
    DropSocket();
}

void NetTcpTransport::DropSocket() {
    if (socket_ >= 0) {
        SocketClose(socket_);
        socket_ = -1;
        // The system may give the same descriptor number to another socket, so the selector must
        // not keep the old one.
        selector_ = SocketSelector(-1);
    }
}

// Returns the number of bytes peeked, -1 on an error, and 0 when the peer has closed, the check
// gave up or the time ran out.
int NetTcpTransport::PeekBytes(int socket, char* buffer, int length) {
    // Waits for the first bytes without blocking the process on a silent
    // client: the interrupt check is asked between polls, and "net.maxwait"
    // bounds the wait when it is set.
    using Clock = std::chrono::steady_clock;
    const int maxwait = Milliseconds(TunableValue(TunNetMaxwait));
    const auto start = Clock::now();
    SocketSelector selector(socket);
    for (;;) {
        // Without a check and without a limit nothing has to be looked at in between, so the
        // select waits for as long as it takes.
        int timeout = -1;
        if (check_ != nullptr) {
            timeout = check_->PollIntervalMs() < 1 ? kPollMs : check_->PollIntervalMs();
        } else if (maxwait != 0) {
            timeout = kPollMs;
        }
        int readable = 1;
        int writable = 0;
        const int ready = selector.Select(&readable, &writable, timeout);
        if (ready > 0) {
            break;
        }
        if (ready < 0) {
            // A failed select leaves its reason in the system error; callers look at the network
            // error, so it is carried over.
            SetNetLastErrorFromErrno(LastSystemError());
            if (TunableValue(DebugSsl) >= 1) {
                TracePrint("%s Peek error is: %d\n", Mark(), NetLastError().code);
            }
            return -1;
        }
        if (check_ != nullptr && !check_->IsAlive()) {
            return 0;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Time is looked at only between polls, so the wait can overrun by almost one interval:
        // 1000 ms with polls of 700 ends after about 1400.
        if (maxwait != 0 && waited >= maxwait) {
            return 0;
        }
    }
    const int n = SocketReceive(socket, buffer, length, true);
    if (n < 0 && TunableValue(DebugSsl) >= 1) {
        TracePrint("%s Peek error is: %d\n", Mark(), NetLastError().code);
    }
    return n;
}

NetTcpTransport::PeerProtocol NetTcpTransport::ClassifyPeerBytes() {
    char bytes[3];
    const int n = PeekBytes(socket_, bytes, sizeof bytes);
    // Covers errors and a closed peer as well as a client whose first one or two bytes arrived
    // alone.
    if (n < static_cast<int>(sizeof bytes)) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint("Peek return %d bytes.\n", n);
        }
        return PeerUndecided;
    }
    if (IsTlsSignature(bytes)) {
        return PeerSsl;
    }
    if (TunableValue(DebugSsl) >= 1) {
        TracePrint("Peek signature not SSL.\n");
    }
    return PeerPlain;
}

void NetTcpTransport::CheckPeerProtocol(ErrorInfo* e) {
    // An undecided peer is treated like a plain one, so a slow or silent client is not refused
    // here.
    if (ClassifyPeerBytes() != PeerSsl) {
        return;
    }
    // A TLS client reached this plain server: refuse it.
    SetLastSystemError(0);
    e->SetNetworkError("accept", "socket");
    e->SetMessage(MsgNet::ServerNotUsingSsl);
    // Dropped without the shutdown and the wait that Close can make; socket_ is -1 afterwards.
    DropSocket();
}
