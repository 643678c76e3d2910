// Server addresses: the split into transport, host and port with every
// classification, the address-family rules under both settings of
// net.rfc3484, and address literals produced by python3's ipaddress module
// (net/testing/ip_literals.txt).

#include "net/net_port_parser.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/errors/error_info.h"
#include "support/messages/msg_server.h"
#include "support/strings/str_buf.h"
#include "support/tunables/tunable_table.h"

namespace {

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

struct SplitCase {
    const char* address;
    PortType type;
    const char* transport;
    const char* host;
    const char* port;
    const char* hostPort;
    bool delimiter;
    bool hasPort;  // MustHavePort
};

TEST(NetPortParser, SplitsAndClassifies) {
    const SplitCase cases[] = {
        {"1666", PortNone, "", "", "1666", "1666", false, true},
        {"myhost:1666", PortNone, "", "myhost", "1666", "myhost:1666", true, true},
        {"ssl:myhost:1666", PortSsl, "ssl", "myhost", "1666", "myhost:1666", true, true},
        {"tcp:10.0.0.1:1666", PortTcp4, "tcp4", "10.0.0.1", "1666", "10.0.0.1:1666", true, true},
        {"10.0.0.1:1666", PortTcp4, "tcp4", "10.0.0.1", "1666", "10.0.0.1:1666", true, true},
        {"[::1]:1666", PortTcp6, "tcp6", "::1", "1666", "[::1]:1666", true, true},
        {"ssl:[fe80::1%eth0]:1666", PortSsl6, "ssl6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666",
         true, true},
        {"ssl64:[2001:db8::5]:1666", PortSsl64, "ssl64", "2001:db8::5", "1666",
         "[2001:db8::5]:1666", true, true},
        {"::1", PortNone, "", ":", "1", "::1", true, true},
        {"rsh:q7d -i -r C:\\depot", PortRsh, "rsh", "q7d -i -r C:\\depot", "",
         "q7d -i -r C:\\depot", false, true},

        // Prefixes only in lower case, only as the exact text of a row.
        {"TCP:myhost:1666", PortNone, "", "TCP:myhost", "1666", "TCP:myhost:1666", true, true},
        {"tcp466:h:1", PortNone, "", "tcp466:h", "1", "tcp466:h:1", true, true},
        {"tc:h:1", PortNone, "", "tc:h", "1", "tc:h:1", true, true},
        {"tcp4:h:1", PortTcp4, "tcp4", "h", "1", "h:1", true, true},
        {"ssl46:h:1", PortSsl46, "ssl46", "h", "1", "h:1", true, true},
        // A row text as the host is the prefix.
        {"ssl:1666", PortSsl, "ssl", "", "1666", "1666", false, true},
        // No port at all.
        {"tcp:", PortTcp, "tcp", "", "", "", false, false},
        {"", PortNone, "", "", "", "", false, false},
        {"[::1]", PortTcp6, "tcp6", "::1", "", "[::1]", false, false},
        {"[fe80::1%eth0]", PortTcp6, "tcp6", "fe80::1%eth0", "", "[fe80::1%eth0]", false, false},
        // A port colon with nothing after it still counts as a port.
        {"myhost:", PortNone, "", "myhost", "", "myhost:", true, true},
        // Commands keep their colons; a bare "rsh" or "jsh" is the command.
        {"rsh", PortRsh, "rsh", "rsh", "", "rsh", false, true},
        {"jsh", PortJsh, "jsh", "jsh", "", "jsh", false, true},
        {"jsh:a:b:[c]", PortJsh, "jsh", "a:b:[c]", "", "a:b:[c]", false, true},
        {"rsh:", PortRsh, "rsh", "", "", "", false, true},
        {"rshx", PortNone, "", "", "rshx", "rshx", false, true},
        // Literal detection only for no prefix, tcp and ssl.
        {"tcp46:10.0.0.1:1666", PortTcp46, "tcp46", "10.0.0.1", "1666", "10.0.0.1:1666", true,
         true},
        {"tcp6:10.0.0.1:1666", PortTcp6, "tcp6", "10.0.0.1", "1666", "10.0.0.1:1666", true, true},
        {"tcp4:[::1]:1666", PortTcp4, "tcp4", "::1", "1666", "[::1]:1666", true, true},
        {"ssl:10.0.0.1:1666", PortSsl4, "ssl4", "10.0.0.1", "1666", "10.0.0.1:1666", true, true},
        {"tcp:[::1]:1666", PortTcp6, "tcp6", "::1", "1666", "[::1]:1666", true, true},
        // A bare word is a port, never a host, even when it looks like one.
        {"10.0.0.1", PortNone, "", "", "10.0.0.1", "10.0.0.1", false, true},
        // Unbracketed IPv6 splits at its last colon; with two colons left
        // the host is still an IPv6 literal.
        {"fe80::1:1666", PortTcp6, "tcp6", "fe80::1", "1666", "fe80::1:1666", true, true},
        // Bracketed: the last "]" closes; without ":" after it the rest is
        // the port and the delimiter stays clear.
        {"[::1]1666", PortTcp6, "tcp6", "::1", "1666", "[::1]1666", false, true},
        {"[a]b]:7", PortNone, "", "a]b", "7", "[a]b]:7", true, true},
        {"[::1", PortNone, "", "[:", "1", "[::1", true, true},
        {"[]:1", PortNone, "", "", "1", "[]:1", true, true},
        // The shape of an IPv4 literal is all that counts.
        {"999.1.1.1:1", PortTcp4, "tcp4", "999.1.1.1", "1", "999.1.1.1:1", true, true},
        {"1.2.3:1", PortNone, "", "1.2.3", "1", "1.2.3:1", true, true},
        {"[::1.2.3]:1", PortNone, "", "::1.2.3", "1", "[::1.2.3]:1", true, true},
        {"[1.2.3.4::]:1", PortNone, "", "1.2.3.4::", "1", "[1.2.3.4::]:1", true, true},
        {"[fe80::1%eth-0]:1", PortNone, "", "fe80::1%eth-0", "1", "[fe80::1%eth-0]:1", true, true},
        {"[[::1]]:1", PortTcp6, "tcp6", "[::1]", "1", "[[::1]]:1", true, true},
        {"[[::1]x]:1", PortNone, "", "[::1]x", "1", "[[::1]x]:1", true, true},
        {"[::g]:1", PortNone, "", "::g", "1", "[::g]:1", true, true},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.address);
        const NetPortParser p(c.address);
        EXPECT_EQ(Text(p.Text()), c.address);
        EXPECT_EQ(p.Type(), c.type);
        EXPECT_EQ(Text(p.Transport()), c.transport);
        EXPECT_EQ(Text(p.Host()), c.host);
        EXPECT_EQ(Text(p.Port()), c.port);
        EXPECT_EQ(Text(p.HostPort()), c.hostPort);
        EXPECT_EQ(p.HasPortDelimiter(), c.delimiter);

        ErrorInfo e;
        EXPECT_EQ(p.MustHavePort(&e), c.hasPort);
        if (c.hasPort) {
            EXPECT_TRUE(e.IsEmpty());
            continue;
        }
        EXPECT_TRUE(e.Failed());
        EXPECT_EQ(e.Matches(MsgServer::AddressWithoutPort), 1);
        StrBuf message;
        e.Format(message, 0);
        EXPECT_EQ(Text(message), std::string("This network address '") + c.address +
                                     "' does not include a port name or number.");
    }
}

TEST(NetPortParser, PortNumberIsDecimalWrappedToInt) {
    const struct {
        const char* address;
        int number;
    } cases[] = {
        {"h:1666", 1666},
        {"h:q7d", 0},  // a service name
        {"h:", 0},
        {"h:-5", -5},
        {"h: 42x", 42},
        {"h:4294968962", 1666},  // 2^32 + 1666
        // python3: (10**23 - 1) % 2**64, low 32 bits as a signed int
        {"h:99999999999999999999999", -159383553},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NetPortParser(c.address).PortNumber(), c.number);
    }
}

// Sets net.rfc3484 through the tunables and puts the row back afterwards.
class ScopedRfc3484 {
public:
    explicit ScopedRfc3484(int value) : saved_(TunableTable[TunNetRfc3484]) {
        ApplyTunableList(value ? "net.rfc3484=1" : "net.rfc3484=0");
    }
    ~ScopedRfc3484() { TunableTable[TunNetRfc3484] = saved_; }

private:
    TunableRow saved_;
};

struct FamilyCase {
    const char* address;
    PortType type;
    // IPv4Only, IPv6Only, IPv6Allowed, PrefersIPv6, UsesResolverOrder,
    // MayFallBackToIPv4, MayFallBackToIPv6, as 0/1 per character.
    const char* rules0;  // net.rfc3484=0
    const char* rules1;  // net.rfc3484=1
};

std::string Rules(const NetPortParser& p) {
    std::string r;
    for (bool b : {p.IPv4Only(), p.IPv6Only(), p.IPv6Allowed(), p.PrefersIPv6(),
                   p.UsesResolverOrder(), p.MayFallBackToIPv4(), p.MayFallBackToIPv6()}) {
        r += b ? '1' : '0';
    }
    return r;
}

TEST(NetPortParser, FamilyRulesFollowTheTunableAtQueryTime) {
    const FamilyCase cases[] = {
        {"h:1", PortNone, "1000010", "0000111"},
        {"tcp:h:1", PortTcp, "1000010", "0000111"},
        {"ssl:h:1", PortSsl, "1000010", "0000111"},
        {"tcp4:h:1", PortTcp4, "1000010", "1000010"},
        {"ssl4:h:1", PortSsl4, "1000010", "1000010"},
        {"tcp6:h:1", PortTcp6, "0111001", "0111001"},
        {"ssl6:h:1", PortSsl6, "0111001", "0111001"},
        {"tcp46:h:1", PortTcp46, "0010011", "0010011"},
        {"ssl46:h:1", PortSsl46, "0010011", "0010011"},
        {"tcp64:h:1", PortTcp64, "0011011", "0011011"},
        {"ssl64:h:1", PortSsl64, "0011011", "0011011"},
        {"jsh:cmd", PortJsh, "0000000", "0000000"},
        {"rsh:cmd", PortRsh, "0000000", "0000000"},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(c.address);
        const NetPortParser p(c.address);  // parsed once, queried under both values
        ASSERT_EQ(p.Type(), c.type);
        {
            ScopedRfc3484 rfc(0);
            EXPECT_EQ(Rules(p), c.rules0);
        }
        {
            ScopedRfc3484 rfc(1);
            EXPECT_EQ(Rules(p), c.rules1);
        }
        EXPECT_EQ(p.IsJsh(), c.type == PortJsh);
        EXPECT_EQ(p.IsRsh(), c.type == PortRsh);
        EXPECT_EQ(p.IsSsl(), c.type >= PortSsl);
    }
}

// Every literal the ipaddress module produced, bracketed or plain as a user
// would write it, with and without a prefix.
TEST(NetPortParser, RecognisesGeneratedAddressLiterals) {
    std::ifstream in(Q7VC_SOURCE_DIR "/net/testing/ip_literals.txt");
    ASSERT_TRUE(in) << "fixture missing";
    int v4 = 0;
    int v6 = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::string address = line.substr(2);
        SCOPED_TRACE(address);
        if (line[0] == '6') {
            ++v6;
            const std::string bracketed = "[" + address + "]:1666";
            EXPECT_EQ(NetPortParser(bracketed.c_str()).Type(), PortTcp6);
            EXPECT_EQ(NetPortParser(("tcp:" + bracketed).c_str()).Type(), PortTcp6);
            EXPECT_EQ(NetPortParser(("ssl:" + bracketed).c_str()).Type(), PortSsl6);
            EXPECT_EQ(Text(NetPortParser(bracketed.c_str()).Host()), address);
        } else {
            ++v4;
            const std::string plain = address + ":1666";
            EXPECT_EQ(NetPortParser(plain.c_str()).Type(), PortTcp4);
            EXPECT_EQ(NetPortParser(("tcp:" + plain).c_str()).Type(), PortTcp4);
            EXPECT_EQ(NetPortParser(("ssl:" + plain).c_str()).Type(), PortSsl4);
        }
    }
    EXPECT_GE(v4, 5);
    EXPECT_GE(v6, 40);
}

TEST(NetPortParser, AssignmentCopiesAndEqualityComparesEveryField) {
    const NetPortParser original("ssl:[fe80::1%eth0]:1666");
    NetPortParser copy;
    EXPECT_EQ(copy.Type(), PortNone);
    EXPECT_EQ(copy.Text().Len(), 0);
    EXPECT_TRUE(copy != original);

    copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_FALSE(copy != original);
    EXPECT_EQ(Text(copy.Host()), "fe80::1%eth0");
    EXPECT_EQ(copy.Type(), PortSsl6);

    // Every field counts, the text included: "ssl6:" gives the same row,
    // host, port and host-and-port as "ssl:" does here.
    const char* others[] = {
        "ssl:[fe80::1%eth0]:1667",  "ssl:[fe80::1%eth1]:1666", "tcp:[fe80::1%eth0]:1666",
        "ssl6:[fe80::1%eth0]:1666", "[fe80::1%eth0]:1666",
    };
    for (const char* other : others) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(NetPortParser(other) != original);
        EXPECT_FALSE(NetPortParser(other) == original);
    }
    EXPECT_TRUE(NetPortParser("ssl:[fe80::1%eth0]:1666") == original);

    // Assigning over a filled parser leaves nothing of the old value.
    copy = NetPortParser("rsh");
    EXPECT_TRUE(copy == NetPortParser("rsh"));
    EXPECT_FALSE(copy.HasPortDelimiter());
    EXPECT_EQ(copy.Port().Len(), 0);
}

}  // namespace
