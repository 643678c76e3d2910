/*
 * Splits a server address once, in the constructor, and answers questions from the stored pieces.
 * Parse looks before the first colon for a transport prefix; ParseHostPort then splits the rest
 * into host and port, and may swap the row for an IPv4 or IPv6 one when the host is a literal.
 * Commands skip that second step. The chosen row drives the family rules, which for the default
 * kinds can also depend on a tunable.
 */
#include "net/net_port_parser.h"

#include <cstring>

#include "support/errors/error_info.h"
#include "support/messages/msg_server.h"
#include "support/strings/ascii_bytes.h"
#include "support/strings/text_ops.h"
#include "support/tunables/tunable_table.h"

// Searched in this order: the first row that agrees with a candidate over
// the candidate's length wins.
const PrefixEntry kPortPrefixes[14] = {
    {"jsh", PortJsh},   {"rsh", PortRsh},     {"tcp", PortTcp},     {"tcp4", PortTcp4},
    {"tcp6", PortTcp6}, {"tcp46", PortTcp46}, {"tcp64", PortTcp64}, {"ssl", PortSsl},
    {"ssl4", PortSsl4}, {"ssl6", PortSsl6},   {"ssl46", PortSsl46}, {"ssl64", PortSsl64},
    {"", PortNone},
};

namespace {

// Row 12 holds the empty text. The zeroed row after it has the same type but a null text, which
// ChooseRow and operator== could not read.
const PrefixEntry& NoPrefix() {
    return kPortPrefixes[12];
}

const PrefixEntry& RowOf(PortType type) {
    for (const PrefixEntry& row : kPortPrefixes) {
        if (row.type == type) {
            return row;
        }
    }
    return NoPrefix();
}

// The row a prefix candidate names; candidates outside 3-5 bytes name none.
const PrefixEntry& FindPrefix(const char* candidate, int32_t length) {
    // The lower limit matters because strncmp compares only length bytes: with none (":1666") the
    // first row would match, and "tc" would match "tcp".
    if (length < 3 || length > 5) {
        return NoPrefix();
    }
    for (const PrefixEntry& row : kPortPrefixes) {
        // The type test comes first, so strncmp never gets the null text of the last row. "tcp4"
        // differs from "tcp" at the terminator and finds its own row before "tcp46".
        if (row.type != PortNone &&
            std::strncmp(row.text, candidate, static_cast<size_t>(length)) == 0) {
            return row;
        }
    }
    return NoPrefix();
}

int32_t CountColons(const char* p, int32_t length) {
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) {
        count += p[i] == ':';
    }
    return count;
}

// Digits and dots only, exactly three dots. The check stops at the shape:
// "999.1.1.1" passes, as it is meant to.
bool IsIPv4Literal(const StrPtr& host) {
    if (host.Len() == 0) {
        return false;
    }
    int dots = 0;
    for (int32_t i = 0; i < host.Len(); ++i) {
        const unsigned char c = static_cast<unsigned char>(host.Chars()[i]);
        if (c == '.') {
            ++dots;
        } else if (!ascii::IsDigit(c)) {
            return false;
        }
    }
    return dots == 3;
}

// Hex digits, ":" and "." (no ":" after a "."), one "]" at the end of the
// address when the text began with "[", then an optional "%" and a zone of
// letters and digits. At least two colons, and no dot or exactly three (an
// IPv4 tail).
bool IsIPv6Literal(const StrPtr& host) {
    const char* p = host.Chars();
    const char* end = p + host.Len();
    const bool bracketed = p < end && *p == '[';
    if (bracketed) {
        ++p;
    }
    if (p == end) {
        return false;
    }
    int colons = 0;
    int dots = 0;
    for (; p < end && *p != '%'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ':') {
            if (dots != 0) {
                return false;
            }
            ++colons;
        } else if (c == '.') {
            ++dots;
        } else if (c == ']') {
            // "[::1]" passes, while "[::1]x" fails because its "]" is followed by neither the end
            // nor a zone. Testing for the end first keeps p[1] inside the text.
            const bool lastOfAddress = p + 1 == end || p[1] == '%';
            if (!bracketed || !lastOfAddress) {
                return false;
            }
        } else if (ascii::HexValue(c) < 0) {
            return false;
        }
    }
    if (p < end) {
        for (++p; p < end; ++p) {
            if (!ascii::IsAlnum(static_cast<unsigned char>(*p))) {
                return false;
            }
        }
    }
    return colons >= 2 && (dots == 0 || dots == 3);
}

void Assign(StrBuf& out, const char* p, int32_t length) {
    out.Reset();
    out.AppendText(p, length);
}

}  // namespace

NetPortParser::NetPortParser() : row_(NoPrefix()) {}

NetPortParser::NetPortParser(const char* address) : row_(NoPrefix()) {
    text_.AppendText(address);
    Parse();
}

NetPortParser::~NetPortParser() = default;

NetPortParser& NetPortParser::operator=(const NetPortParser& other) {
    if (this != &other) {
        text_ = other.text_;
        transport_ = other.transport_;
        host_ = other.host_;
        port_ = other.port_;
        hostPort_ = other.hostPort_;
        portDelimiter_ = other.portDelimiter_;
        row_ = other.row_;
    }
    return *this;
}

// The original text counts too: "ssl:[::1]:1" and "ssl6:[::1]:1" agree in all the other fields,
// yet they are unequal.
bool NetPortParser::operator==(const NetPortParser& other) const {
    auto same = [](const StrBuf& a, const StrBuf& b) {
        return a.Len() == b.Len() &&
               std::memcmp(a.Chars(), b.Chars(), static_cast<size_t>(a.Len())) == 0;
    };
    return same(text_, other.text_) && same(transport_, other.transport_) &&
           same(host_, other.host_) && same(port_, other.port_) &&
           same(hostPort_, other.hostPort_) && portDelimiter_ == other.portDelimiter_ &&
           row_.type == other.row_.type && std::strcmp(row_.text, other.row_.text) == 0;
}

bool NetPortParser::operator!=(const NetPortParser& other) const {
    return !(*this == other);
}

// Runs only from the constructor, on empty fields. Branches that leave host_, port_ or
// portDelimiter_ unwritten rely on that.
void NetPortParser::Parse() {
    const char* s = text_.Chars();
    const int32_t length = text_.Len();
    const char* colon = static_cast<const char*>(std::memchr(s, ':', static_cast<size_t>(length)));

    if (colon == nullptr) {
        // A bare "jsh" or "rsh" is itself the command.
        for (const PrefixEntry& row : kPortPrefixes) {
            const bool command = row.type == PortJsh || row.type == PortRsh;
            if (command && std::strcmp(s, row.text) == 0) {
                ChooseRow(row);
                host_ = text_;
                hostPort_ = text_;
                return;
            }
        }
        ParseHostPort(s, length);
        return;
    }

    // In "myhost:1666" the candidate "myhost" is too long for a prefix, so the whole text is split
    // as host and port. "ssl:1666" gives prefix "ssl" and port "1666", with no host.
    const PrefixEntry& row = FindPrefix(s, static_cast<int32_t>(colon - s));
    if (row.type == PortNone) {
        ParseHostPort(s, length);
        return;
    }
    const char* rest = colon + 1;
    const int32_t restLength = length - static_cast<int32_t>(rest - s);
    // Must come before ParseHostPort, which reads row_ to decide whether a literal may change the
    // kind.
    ChooseRow(row);
    if (row.type == PortJsh || row.type == PortRsh) {
        // The command line, colons and all.
        Assign(host_, rest, restLength);
        Assign(hostPort_, rest, restLength);
        return;
    }
    ParseHostPort(rest, restLength);
}

void NetPortParser::ParseHostPort(const char* r, int32_t length) {
    const char* end = r + length;
    Assign(hostPort_, r, length);

    const char* close = nullptr;
    if (length > 0 && r[0] == '[') {
        // Searching backwards finds the last "]", so "[a]b]:7" gives host "a]b". With no "]" the
        // text is split like an unbracketed one.
        for (const char* p = end; p > r + 1;) {
            if (*--p == ']') {
                close = p;
                break;
            }
        }
    }
    if (close != nullptr) {
        Assign(host_, r + 1, static_cast<int32_t>(close - (r + 1)));
        const char* after = close + 1;
        // Without a colon, the text after the "]" is still the port: "[::1]1666" gives "1666" and
        // leaves portDelimiter_ at 0.
        if (after < end && *after == ':') {
            portDelimiter_ = 1;
            ++after;
        }
        Assign(port_, after, static_cast<int32_t>(end - after));
    } else {
        const char* last = nullptr;
        // The last colon splits: "fe80::1:1666" gives host "fe80::1" and port "1666", but "::1"
        // gives host ":" and port "1".
        for (const char* p = end; p > r;) {
            if (*--p == ':') {
                last = p;
                break;
            }
        }
        if (last != nullptr) {
            Assign(host_, r, static_cast<int32_t>(last - r));
            Assign(port_, last + 1, static_cast<int32_t>(end - (last + 1)));
            portDelimiter_ = 1;
        } else {
            // A bare word is a port or service, never a host.
            Assign(port_, r, length);
        }
    }

    // An address literal narrows the default kinds to its family.
    if (!IsDefaultFamily()) {
        return;
    }
    const bool ssl = row_.type == PortSsl;
    const int32_t colons = CountColons(r, length) - (portDelimiter_ ? 1 : 0);
    if (colons >= 2 && IsIPv6Literal(host_)) {
        ChooseRow(RowOf(ssl ? PortSsl6 : PortTcp6));
    } else if (colons < 2 && IsIPv4Literal(host_)) {
        ChooseRow(RowOf(ssl ? PortSsl4 : PortTcp4));
    }
}

void NetPortParser::ChooseRow(const PrefixEntry& row) {
    row_ = row;
    transport_.Reset();
    transport_.AppendText(row.text);
}

int NetPortParser::PortNumber() const {
    // Wraps like a 32-bit conversion instead of the C library's undefined
    // overflow.
    return static_cast<int>(static_cast<uint32_t>(TextOps::ParseInt64(port_.Chars())));
}

// A colon is enough: "myhost:" passes with an empty port, while "tcp:" and "[::1]" fail. On
// failure e is written to and must not be null.
bool NetPortParser::MustHavePort(ErrorInfo* e) const {
    if (row_.type == PortJsh || row_.type == PortRsh || portDelimiter_ || port_.Len() > 0) {
        return true;
    }
    e->SetMessage(MsgServer::AddressWithoutPort).AddArg(text_);
    return false;
}

// Gates both the literal narrowing in ParseHostPort and the use of the tunable, so "tcp46" is
// affected by neither.
bool NetPortParser::IsDefaultFamily() const {
    return row_.type == PortNone || row_.type == PortTcp || row_.type == PortSsl;
}

bool NetPortParser::IPv4Only() const {
    switch (row_.type) {
        case PortTcp4:
        case PortSsl4:
            return true;
        default:
            return IsDefaultFamily() && TunableValue(TunNetRfc3484) == 0;
    }
}

bool NetPortParser::IPv6Only() const {
    return row_.type == PortTcp6 || row_.type == PortSsl6;
}

// Looks at the kind alone: a default kind gives false even while the tunable is 1, when
// MayFallBackToIPv6 gives true.
bool NetPortParser::IPv6Allowed() const {
    switch (row_.type) {
        case PortTcp6:
        case PortTcp46:
        case PortTcp64:
        case PortSsl6:
        case PortSsl46:
        case PortSsl64:
            return true;
        default:
            return false;
    }
}

bool NetPortParser::PrefersIPv6() const {
    switch (row_.type) {
        case PortTcp6:
        case PortTcp64:
        case PortSsl6:
        case PortSsl64:
            return true;
        default:
            return false;
    }
}

bool NetPortParser::UsesResolverOrder() const {
    return IsDefaultFamily() && TunableValue(TunNetRfc3484) == 1;
}

bool NetPortParser::MayFallBackToIPv4() const {
    switch (row_.type) {
        case PortJsh:
        case PortRsh:
        case PortTcp6:
        case PortSsl6:
            return false;
        default:
            return true;
    }
}

// The tunable is read at each call, so one parser for "h:1" gives false under 0 and true under 1.
bool NetPortParser::MayFallBackToIPv6() const {
    switch (row_.type) {
        case PortTcp6:
        case PortTcp46:
        case PortTcp64:
        case PortSsl6:
        case PortSsl46:
        case PortSsl64:
            return true;
        default:
            return IsDefaultFamily() && TunableValue(TunNetRfc3484) == 1;
    }
}
