#include "net/format_address.h"

#include "net/socket_calls.h"
#include "support/strings/str_buf.h"
#include "support/strings/text_ops.h"

namespace {

// Room for the longest host name a reverse lookup gives, with its NUL.
constexpr int kHostNameRoom = 1025;

}  // namespace

void FormatAddress(int family, const SocketAddress& address, int flags, StrBuf* out) {
    out->Reset();
    if (family != SocketFamilyIPv4 && family != SocketFamilyIPv6) {
        out->AppendText("unknown");
        return;
    }
    const bool v6 = family == SocketFamilyIPv6;
    char host[kHostNameRoom];
    bool named = false;
    if ((flags & NetAddressName) && !SocketAddressIsUnspecified(address)) {
        // An IPv6 address must have a real name; IPv4 may answer in numbers.
        named = SocketAddressName(address, v6, host, sizeof host);
    }
    if (named) {
        out->AppendText(host);
    } else if (SocketAddressNumeric(address, host, sizeof host)) {
        if (v6) {
            out->AppendText("[");
        }
        out->AppendText(host);
        if (v6) {
            out->AppendText("]");
        }
    } else {
        out->AppendText("unknown");
    }
    if (flags & NetAddressPort) {
        char digits[24];
        out->AppendText(":");
        out->AppendText(TextOps::FormatInt64(SocketAddressPort(address), digits + sizeof digits));
    }
}
