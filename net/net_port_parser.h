#pragma once
// A server address as one text ("1666", "myhost:1666", "ssl:myhost:1666",
// "tcp6:[fe80::1%eth0]:1666", "rsh:q7d -i -r C:\depot"), split into an
// optional transport prefix, a host and a port, and classified: the kind
// decides which endpoint is built and which address families the TCP layer
// tries in which order. A value type: endpoints keep their own copy;
// nothing here touches the network.

#include <cstdint>

#include "support/strings/str_buf.h"

class ErrorInfo;

// The kind of address, from the prefix table.
enum PortType {
    PortNone = 0,   // no recognised prefix: TCP
    PortJsh = 1,    // run a command, talk over its pipes
    PortRsh = 2,    // run a command, talk over its pipes
    PortTcp = 3,    // TCP, default family rules
    PortTcp4 = 4,   // TCP over IPv4 only
    PortTcp6 = 5,   // TCP over IPv6 only
    PortTcp46 = 6,  // TCP, IPv4 first, then IPv6
    PortTcp64 = 7,  // TCP, IPv6 first, then IPv4
    PortSsl = 8,    // SSL, default family rules
    PortSsl4 = 9,   // the same four family rules over SSL
    PortSsl6 = 10,
    PortSsl46 = 11,
    PortSsl64 = 12,
};

// One row of the prefix table: the text written before the first ":" of an
// address and its kind.
struct PrefixEntry {
    const char* text;
    PortType type;
};

// The rows in search order, ending with the empty text of type 0 (the row of
// an address without prefix).
extern const PrefixEntry kPortPrefixes[14];

class NetPortParser {
public:
    // Empty: every field empty, type 0; filled later by assignment.
    NetPortParser();
    // Stores the text (null reads as empty) and parses it.
    explicit NetPortParser(const char* address);
    NetPortParser(const NetPortParser& other) = default;
    virtual ~NetPortParser();

    // Copies every field.
    virtual NetPortParser& operator=(const NetPortParser& other);
    // Every field equal.
    virtual bool operator==(const NetPortParser& other) const;
    virtual bool operator!=(const NetPortParser& other) const;

    const StrBuf& Text() const { return text_; }
    // The chosen row's text: empty without prefix, and "tcp4", "tcp6",
    // "ssl4" or "ssl6" when the host is an address literal of that family.
    const StrBuf& Transport() const { return transport_; }
    const StrBuf& Host() const { return host_; }
    // A service name or number, as text.
    const StrBuf& Port() const { return port_; }
    // The text without its prefix; the bracketed form starts at the "[".
    const StrBuf& HostPort() const { return hostPort_; }
    // True when a ":" separated the port from a host.
    bool HasPortDelimiter() const { return portDelimiter_ != 0; }
    PortType Type() const { return row_.type; }

    // The port as a decimal number (0 for a service name), wrapped to int.
    int PortNumber() const;
    // True for a command (jsh, rsh), or when a port or its ":" was given;
    // otherwise sets "This network address '...' does not include a port name
    // or number." and returns false.
    bool MustHavePort(ErrorInfo* e) const;

    bool IsJsh() const { return row_.type == PortJsh; }
    bool IsRsh() const { return row_.type == PortRsh; }
    bool IsSsl() const { return row_.type >= PortSsl && row_.type <= PortSsl64; }

    // Address-family rules; the default kinds (0, tcp, ssl) follow the
    // tunable net.rfc3484 as it is at the time of the call.
    bool IPv4Only() const;
    bool IPv6Only() const;
    bool IPv6Allowed() const;
    bool PrefersIPv6() const;
    bool UsesResolverOrder() const;
    bool MayFallBackToIPv4() const;
    bool MayFallBackToIPv6() const;

private:
    void Parse();
    // The plain and bracketed forms of the text after any prefix, then the
    // choice of an address-literal row.
    void ParseHostPort(const char* rest, int32_t length);
    void ChooseRow(const PrefixEntry& row);
    bool IsDefaultFamily() const;

    StrBuf text_;
    StrBuf transport_;
    StrBuf host_;
    StrBuf port_;
    StrBuf hostPort_;
    uint8_t portDelimiter_ = 0;
    PrefixEntry row_;
};
