/*
 * Opens TCP connections and accepts them, giving each one to a NetTcpTransport. Connect passes its
 * new socket straight to the transport, while Listen keeps its socket in socket_, where Accept,
 * GetAddress and LocalPort use it until CloseListener sets it back to -1. Listen therefore has to
 * succeed before Accept can deliver anything. DiffersFromPort works from the parsed address and a
 * lookup alone and does not touch the socket.
 */
#include "net/net_tcp_end_point.h"

#include <cstring>

#include "net/address_lookup.h"
#include "net/format_address.h"
#include "net/keep_alive.h"
#include "net/net_tcp_transport.h"
#include "net/socket_calls.h"
#include "net/socket_selector.h"
#include "net/trace_marks.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/messages/msg_net.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// How long Accept waits between two questions to its KeepAlive.
constexpr int kAcceptPollMs = 500;

}  // namespace

NetTcpEndPoint::NetTcpEndPoint() {
    SocketLibraryStart();
}

NetTcpEndPoint::~NetTcpEndPoint() {
    CloseListener();
}

const char* NetTcpEndPoint::Mark() const {
    return DirectionMark(listener_);
}

void NetTcpEndPoint::SetupHook(int, int, ErrorInfo*) {}

const StrPtr* NetTcpEndPoint::GetAddress(int flags) {
    SocketAddress local;
    // Without a listening socket, or when its address cannot be read, the answer is "unknown". The
    // text lives in address_, so the next call overwrites it.
    if (socket_ >= 0 && SocketLocalAddress(socket_, &local) == 0) {
        FormatAddress(SocketAddressFamily(local), local, flags, &address_);
    } else {
        address_.Reset();
        address_.AppendText("unknown");
    }
    return &address_;
}

int NetTcpEndPoint::LocalPort() {
    SocketAddress local;
    if (socket_ < 0 || SocketLocalAddress(socket_, &local) != 0) {
        return -1;
    }
    return SocketAddressPort(local);
}

const StrPtr* NetTcpEndPoint::GetHost() {
    host_.AssignText(parser_.Host());
    return &host_;
}

void NetTcpEndPoint::GetPrintableHost(StrBuf* out) {
    const StrPtr& host = *GetHost();
    // A host with a colon and no opening bracket is taken as an IPv6 literal, whose colons would
    // run into a port written after it: "::1" becomes "[::1]", while "[::1]" and "localhost" stay
    // as they are.
    const bool literalV6 =
        host.Len() > 0 && host.Chars()[0] != '[' && std::strchr(host.Chars(), ':') != nullptr;
    out->Reset();
    if (literalV6) {
        out->AppendText("[");
    }
    out->AppendText(host);
    if (literalV6) {
        out->AppendText("]");
    }
}

NetTransport* NetTcpEndPoint::Connect(ErrorInfo* e) {
    const int s = CreateSocket(ModeConnect, e);
    if (s < 0) {
        e->SetMessage(MsgNet::TcpConnectFailed).AddArg(parser_.HostPort());
        return nullptr;
    }
    if (TunableValue(DebugNet) >= 1) {
        TracePrint("%s NetTcpEndpoint connect on %d\n", Mark(), s);
    }
    auto* transport = new NetTcpTransport(s, false);
    transport->SetPortParser(parser_);
    return transport;
}

void NetTcpEndPoint::Listen(ErrorInfo* e) {
    // A second Listen replaces the first socket rather than leaking it.
    CloseListener();
    listener_ = true;
    const int s = CreateSocket(ModeListen, e);
    if (s < 0) {
        e->SetMessage(MsgNet::TcpListenFailed).AddArg(parser_.HostPort());
        return;
    }
    // Stored before the listen call, so that on failure GetAddress can still name the bound
    // address and CloseListener can release the socket.
    socket_ = s;
    if (SocketListen(s, TunableValue(TunNetBacklog)) < 0) {
        e->SetNetworkError("listen", parser_.Text().Chars());
        // Asked while the socket is still open; after CloseListener the message could only say
        // "unknown".
        GetAddress(NetAddressPort);
        const StrBuf where = address_;
        CloseListener();
        e->SetMessage(MsgNet::TcpListenFailed).AddArg(where);
        return;
    }
    if (TunableValue(DebugNet) >= 1) {
        TracePrint("%s NetTcpEndPoint %s listening\n", Mark(), GetAddress(NetAddressPort)->Chars());
    }
}

void NetTcpEndPoint::CheckListen(ErrorInfo* e) {
    // Tries the address with a socket of its own and closes it at once, leaving socket_ and a
    // running listener as they were. The outcome is told through e alone.
    const int s = CreateSocket(ModeTestBind, e);
    if (s >= 0) {
        SocketClose(s);
    }
}

void NetTcpEndPoint::CloseListener() {
    if (socket_ >= 0) {
        SocketClose(socket_);
        socket_ = -1;
    }
}

NetTransport* NetTcpEndPoint::Accept(KeepAlive* keepAlive, ErrorInfo* e) {
    if (TunableValue(DebugNet) >= 1) {
        TracePrint("%s NetTcpEndpoint accept on %d\n", Mark(), socket_);
    }
    const int s = AcceptSocket(keepAlive, e);
    // Only a failure of SocketAccept itself gets this message added; a stop by the KeepAlive or a
    // failed select has already recorded its own error.
    if (s == kAcceptFailed) {
        e->SetMessage(MsgNet::TcpAcceptFailed);
    }
    if (s < 0) {
        return nullptr;
    }
    auto* transport = new NetTcpTransport(s, true);
    transport->SetPortParser(parser_);
    return transport;
}

int NetTcpEndPoint::AcceptSocket(KeepAlive* keepAlive, ErrorInfo* e) {
    for (;;) {
        // With a KeepAlive this loop ends only by a return or by the break once a connection is
        // waiting; a timeout asks the KeepAlive again. Without one the loop is skipped and
        // SocketAccept does the waiting.
        while (keepAlive != nullptr) {
            if (!keepAlive->IsAlive()) {
                e->SetMessage(MsgNet::TcpReceiveInterrupted);
                return -1;
            }
            SocketSelector selector(socket_);
            int readable = 1;
            int writable = 0;
            const int ready = selector.Select(&readable, &writable, kAcceptPollMs);
            if (ready < 0) {
                e->SetSystemError("select", "accept");
                return -1;
            }
            if (ready > 0 && readable) {
                break;
            }
        }
        const int s = SocketAccept(socket_);
        if (s >= 0) {
            return s;
        }
        // An accept interrupted by a signal is no failure: the outer loop starts over and asks the
        // KeepAlive first.
        if (NetLastError().code != kNetErrorInterrupted) {
            e->SetNetworkError("accept", "socket");
            return kAcceptFailed;
        }
    }
}

// Resolves this endpoint's own address to a port number and compares it with the port in spec; the
// host in spec plays no part. Whatever cannot be resolved counts as different.
bool NetTcpEndPoint::DiffersFromPort(const char* spec) {
    const NetPortParser other(spec);
    if (other.Port().Len() == 0) {
        return true;
    }
    const char* host = parser_.Host().Chars();
    const char* service = parser_.Port().Chars();
    // With no host, the port text is looked up in the host's place: an empty host with port "1666"
    // becomes host "1666" with an empty service.
    if (*host == '\0') {
        host = service;
        service = "";
    }
    ErrorInfo ignored;
    AddressLookup lookup(0, SocketFamilyAny);
    if (!GetAddrInfo(ModeTestBind, &lookup, host, service, &ignored)) {
        return true;
    }

    const auto& results = lookup.Results();
    const ResolvedAddress* chosen = nullptr;
    const int first = FirstFamily();
    // The first result of the preferred family wins, or simply the first result when any family
    // will do.
    for (const ResolvedAddress& r : results) {
        if (first == SocketFamilyAny || r.family == first) {
            chosen = &r;
            break;
        }
    }
    // The permission has to match the direction: IPv6 first asks whether IPv4 may follow, IPv4
    // first asks the reverse. With no preferred family the value goes unused.
    const bool mayFallBack =
        first == SocketFamilyIPv6 ? parser_.MayFallBackToIPv4() : parser_.MayFallBackToIPv6();
    if (chosen == nullptr && first != SocketFamilyAny && mayFallBack) {
        for (const ResolvedAddress& r : results) {
            if (r.family == OtherSocketFamily(first)) {
                chosen = &r;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        return true;
    }
    const int port = SocketAddressPort(chosen->address);
    // Port 0 counts as not different, whatever spec says. Otherwise 1666 here against 1667 in spec
    // gives true, and 1666 against 1666 gives false.
    return port != 0 && port != other.PortNumber();
}
