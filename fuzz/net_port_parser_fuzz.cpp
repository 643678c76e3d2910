// Server addresses of arbitrary bytes: nothing may read outside the text,
// every query must answer, and the split must be stable. Writing the
// transport name before the host-and-port ("transport:hostport", or the
// host-and-port alone without a transport) and parsing again gives the same
// transport, host, port, host-and-port, delimiter and row; only the text may
// differ. That holds with the address-literal row as well: its prefix
// ("tcp4", "tcp6", "ssl4", "ssl6") is never narrowed again, and it names
// the same row. The text itself is always the host-and-port, alone or after
// one row's prefix and a ":" (a bare "rsh" or "jsh" is its own
// host-and-port), so parsing that rebuilt text again gives an equal parser.
//
// Input: the address up to the first NUL byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_port_parser.h"
#include "support/errors/error_info.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::string Text(const StrPtr& s) {
    Check(s.Chars()[s.Len()] == '\0');
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

bool SameSplit(const NetPortParser& a, const NetPortParser& b) {
    return Text(a.Transport()) == Text(b.Transport()) && Text(a.Host()) == Text(b.Host()) &&
           Text(a.Port()) == Text(b.Port()) && Text(a.HostPort()) == Text(b.HostPort()) &&
           a.HasPortDelimiter() == b.HasPortDelimiter() && a.Type() == b.Type();
}

bool IsRowText(const std::string& prefix) {
    for (const PrefixEntry& row : kPortPrefixes) {
        if (row.type != PortNone && prefix == row.text) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string address(reinterpret_cast<const char*>(data),
                              strnlen(reinterpret_cast<const char*>(data), size));
    const NetPortParser p(address.c_str());
    Check(Text(p.Text()) == address);

    ErrorInfo e;
    Check(p.MustHavePort(&e) != e.Failed());
    (void)p.PortNumber();
    (void)p.IPv4Only();
    (void)p.IPv6Only();
    (void)p.IPv6Allowed();
    (void)p.PrefersIPv6();
    (void)p.UsesResolverOrder();
    (void)p.MayFallBackToIPv4();
    (void)p.MayFallBackToIPv6();
    Check(Text(p.Transport()) == p.Transport().Chars());  // no NUL inside
    Check(p.Type() == PortNone || p.Transport().Len() > 0);

    // Stable under rewriting with the transport name.
    const std::string hostPort = Text(p.HostPort());
    const std::string transport = Text(p.Transport());
    const std::string rewritten = transport.empty() ? hostPort : transport + ":" + hostPort;
    const NetPortParser again(rewritten.c_str());
    Check(SameSplit(p, again));

    // The text is the host-and-port behind the text's own prefix, if any.
    Check(address.size() >= hostPort.size() &&
          address.compare(address.size() - hostPort.size(), hostPort.size(), hostPort) == 0);
    const std::string own = address.substr(0, address.size() - hostPort.size());
    Check(own.empty() || (own.back() == ':' && IsRowText(own.substr(0, own.size() - 1))));
    const NetPortParser same((own + hostPort).c_str());
    Check(same == p && !(same != p));

    NetPortParser copy;
    copy = p;
    Check(copy == p);
    return 0;
}
