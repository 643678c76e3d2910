// The socket steps of a TCP endpoint: resolution with its retries, the
// choice of addresses by family, and the set-up of each new socket.
#include "net/address_lookup.h"
#include "net/format_address.h"
#include "net/net_tcp_end_point.h"
#include "net/socket_calls.h"
#include "net/socket_option_trace.h"
#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/messages/msg_net.h"
#include "support/strings/ascii_bytes.h"
#include "support/strings/text_ops.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// The name SetOptionOrTrace is given with each option set in this file.
constexpr const char* kClassName = "NetTcpEndPoint";
constexpr int kHighestPort = 65535;

// A decimal service outside 0-65535 ("-1", "70000"). Digits are counted
// rather than summed, so that a long number cannot wrap into the range.
bool PortOutOfRange(const char* service) {
    // A service that is not a decimal number, such as a name, is not judged here; the resolver
    // decides about it.
    if (!TextOps::IsDecimal(service)) {
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(service);
    while (ascii::IsSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // Leading zeros must not count as digits: "0000080" is port 80 with two digits, not a number
    // of seven.
    while (*p == '0') {
        ++p;
    }
    int value = 0;
    int digits = 0;
    for (; ascii::IsDigit(*p); ++p) {
        // A sixth significant digit means at least 100000, which is out of range whatever follows.
        // Stopping here also keeps value at 99999 or less, so the sum below cannot overflow.
        if (++digits > 5) {
            return true;
        }
        value = value * 10 + (*p - '0');
    }
    // Zero passes with either sign, so "-0" is accepted while "-1" is not; 65535 passes and 65536
    // does not.
    return value != 0 && (negative || value > kHighestPort);
}

// Reads the last network error, so it has to follow the failed lookup directly, before another
// call can replace that error.
void RecordResolverError(ErrorInfo* e) {
    const NetErrorText text(NetLastError());
    e->SetMessage(MsgNet::ResolverError).AddArg(text.Chars());
}

}  // namespace

// Makes up to three lookups, each with fewer flags than the one before. rc carries the latest
// result through the steps, and a retry empties e first, so that a failure leaves the last
// lookup's error and a success leaves none.
bool NetTcpEndPoint::GetAddrInfo(int mode, AddressLookup* lookup, const char* host,
                                 const char* service, ErrorInfo* e) {
    StrBuf where;
    where.AppendText("[");
    where.AppendText(host);
    where.AppendText("]:");
    where.AppendText(service);

    // Checked before the first trace line and the first lookup, so a bad port number costs no
    // resolver call.
    if (PortOutOfRange(service)) {
        e->SetMessage(MsgNet::TcpPortOutOfRange).AddArg(service);
        return false;
    }

    const int family = parser_.IPv4Only()   ? SocketFamilyIPv4
                       : parser_.IPv6Only() ? SocketFamilyIPv6
                                            : SocketFamilyAny;
    const int addrConfig = parser_.IPv6Allowed() ? 0 : ResolverAddrConfig;
    int flags = ResolverAll | addrConfig;
    if (mode != ModeConnect) {
        flags |= ResolverPassive;
        if (parser_.MayFallBackToIPv4() && parser_.MayFallBackToIPv6()) {
            flags |= ResolverV4Mapped;
        }
    }
    *lookup = AddressLookup(flags, family);

    if (TunableValue(DebugNet) >= 1) {
        TracePrint("NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x)\n", where.Chars(),
                   family, flags);
    }
    int rc = lookup->Lookup(host, service);
    if (rc != 0) {
        RecordResolverError(e);
    }

    // The resolver rejected the arguments, so the lookup is repeated without ResolverAll and
    // ResolverV4Mapped: 0x901 for a tcp46 listener becomes 0x1.
    if (rc == kNetErrorInvalid) {
        e->MakeEmpty();
        flags = addrConfig | (mode != ModeConnect ? ResolverPassive : 0);
        lookup->SetFlags(flags);
        if (TunableValue(DebugNet) >= 1) {
            TracePrint("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry]\n",
                       Mark(), where.Chars(), family, flags);
        }
        rc = lookup->Lookup(host, service);
        if (rc != 0) {
            RecordResolverError(e);
        }
    }

    // Some resolvers count no loopback address as configured: a host on a
    // machine with loopback only is found without that flag.
    if (rc == kNetErrorHostNotFound && (flags & ResolverAddrConfig)) {
        e->MakeEmpty();
        flags &= ~ResolverAddrConfig;
        lookup->SetFlags(flags);
        if (TunableValue(DebugNet) >= 1) {
            TracePrint("%s NetTcpEndPoint::GetAddrInfo(port=%s, family=%d, flags=0x%x) [retry-2]\n",
                       Mark(), where.Chars(), family, flags);
        }
        rc = lookup->Lookup(host, service);
        if (rc != 0) {
            RecordResolverError(e);
        }
    }
    return rc == 0;
}

int NetTcpEndPoint::FirstFamily() const {
    if (parser_.UsesResolverOrder()) {
        return SocketFamilyAny;
    }
    return parser_.PrefersIPv6() ? SocketFamilyIPv6 : SocketFamilyIPv4;
}

int NetTcpEndPoint::CreateSocket(int mode, ErrorInfo* e) {
    const char* host = parser_.Host().Chars();
    const char* service = parser_.Port().Chars();
    // A test bind does not use the parsed port and skips MustHavePort, so an address without a
    // port is no error here. When no host was parsed, the whole host and port text takes its
    // place.
    if (mode == ModeTestBind) {
        service = "";
        if (*host == '\0') {
            host = parser_.HostPort().Chars();
        }
    } else if (!parser_.MustHavePort(e)) {
        return -1;
    }

    // These arguments are placeholders: GetAddrInfo assigns a lookup with the real flags and
    // family.
    AddressLookup lookup(0, SocketFamilyAny);
    if (!GetAddrInfo(mode, &lookup, host, service, e)) {
        return -1;
    }

    int s = -1;
    const int first = FirstFamily();
    // In resolver order the second try goes to the other family, not to the next address: of two
    // IPv6 results followed by an IPv4 one, the first and the third are tried.
    if (first == SocketFamilyAny) {
        s = TryAddresses(mode, lookup, SocketFamilyAny, false, e);
        if (s < 0) {
            s = TryAddresses(mode, lookup, SocketFamilyAny, true, e);
        }
    } else {
        s = TryAddresses(mode, lookup, first, false, e);
        // The fallback depends on the address kind; without it the first family's failure is
        // final.
        const bool mayFallBack =
            first == SocketFamilyIPv6 ? parser_.MayFallBackToIPv4() : parser_.MayFallBackToIPv6();
        if (s < 0 && mayFallBack) {
            s = TryAddresses(mode, lookup, OtherSocketFamily(first), false, e);
        }
    }
    // The first attempt's failure does not outlive a second that worked.
    if (s >= 0) {
        e->MakeEmpty();
    }
    return s;
}

int NetTcpEndPoint::TryAddresses(int mode, const AddressLookup& lookup, int family, bool afterFirst,
                                 ErrorInfo* e) {
    const auto& results = lookup.Results();
    size_t i = 0;
    if (family == SocketFamilyAny && afterFirst) {
        if (results.empty()) {
            return -1;
        }
        family = OtherSocketFamily(results[0].family);
        // The first result has set the family to avoid and was itself tried already, so the search
        // starts behind it.
        i = 1;
    }
    for (; i < results.size(); ++i) {
        const ResolvedAddress& r = results[i];
        // The loop searches for one address and does not work through them all: the first that
        // matches ends in a return, whether it succeeds or fails.
        if (family != SocketFamilyAny && r.family != family) {
            continue;
        }

        StrBuf text;
        FormatAddress(r.family, r.address, NetAddressPort, &text);
        if (TunableValue(DebugNet) >= 1) {
            TracePrint("%s NetTcpEndPoint try socket(%d, %d, %d, %s)\n", Mark(), r.family,
                       r.socketType, r.protocol, text.Chars());
        }
        const int s = SocketCreate(r.family, r.protocol);
        if (s < 0) {
            e->SetNetworkError("socket", "create");
            if (TunableValue(DebugNet) >= 1) {
                const NetErrorText reason(NetLastError());
                TracePrint("%s NetTcpEndPoint socket(%d, %d, %d) failed, error = %s\n", Mark(),
                           r.family, r.socketType, r.protocol, reason.Chars());
            }
            return -1;
        }
        // Options come before bind or connect, because IPV6_V6ONLY and SO_REUSEADDR have no effect
        // on a bind already made. The hook runs last and sees the socket with these options
        // applied.
        SetupSocket(s, r.family, mode);
        SetupHook(s, mode, e);

        const bool connect = mode == ModeConnect;
        if ((connect ? SocketConnect(s, r.address) : SocketBind(s, r.address)) == 0) {
            return s;
        }
        // IPv6 failures are reported with the system's own text, the others with the socket error
        // name such as WSAECONNREFUSED.
        if (r.family == SocketFamilyIPv6) {
            e->SetNetworkSystemError(connect ? "connect (IPv6)" : "bind (IPv6)", text.Chars());
        } else {
            e->SetNetworkError(connect ? "connect" : "bind", text.Chars());
        }
        // Closed only after the error is recorded, since closing may change the last error. The
        // caller never receives a failed socket.
        SocketClose(s);
        return -1;
    }
    // No address of the wanted family: e is left as it was, so the failure of an earlier attempt
    // survives.
    return -1;
}

// Buffers are only ever raised: with 65536 wanted, a socket that already has 87380 keeps it. No
// option failure is returned, so the socket is used with what the system granted.
void NetTcpEndPoint::SetupSocket(int socket, int family, int mode) {
    const int wanted = TunableValue(TunNetTcpsize);
    int size = 0;
    if (SocketGetOption(socket, SocketSendBuffer, &size) == 0 && size < wanted) {
        SetOptionOrTrace(kClassName, socket, SocketSendBuffer, "SO_SNDBUF", wanted);
    }
    // With autotune the system sizes the receive buffer itself.
    if (!TunableValue(TunNetAutotune) && SocketGetOption(socket, SocketReceiveBuffer, &size) == 0 &&
        size < wanted) {
        SetOptionOrTrace(kClassName, socket, SocketReceiveBuffer, "SO_RCVBUF", wanted);
    }
    if (mode == ModeListen && family == SocketFamilyIPv6) {
        // Without IPv6-only an IPv6 listener takes IPv4 clients as well.
        const int only = parser_.IPv6Only() ? 1 : 0;
        if (TunableValue(DebugNet) >= 1) {
            TracePrint("%s NetTcpEndPoint setsockopt(IPV6_V6ONLY, %d)\n", Mark(), only);
        }
        // Set for 0 as well, because the system's default may already be IPv6 only.
        SetOptionOrTrace(kClassName, socket, SocketIPv6Only, "IPV6_V6ONLY", only);
    }
    if (mode != ModeConnect) {
        // A server restarted on its port binds again while connections of
        // its previous run are still closing.
        SetOptionOrTrace(kClassName, socket, SocketReuseAddress, "SO_REUSEADDR", 1);
    }
}
