// Address texts: the forms traces and authentication answers rely on.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/format_address.h"
#include "net/socket_calls.h"
#include "support/errors/testing/test_texts.h"
#include "support/strings/str_buf.h"

namespace {

using q7vc::testing::Text;

// The structure starts zeroed and is copied byte for byte with its exact size as length, so the
// formatter sees what a socket call would deliver. text must be a numeric address, since no name
// is resolved here.
SocketAddress IPv4(const char* text, int port) {
    sockaddr_in raw = {};
    raw.sin_family = AF_INET;
    // Ports are stored in network byte order: 1666 is 0x0682, kept as the bytes 06 82.
    raw.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text, &raw.sin_addr);
    SocketAddress address;
    std::memcpy(address.bytes, &raw, sizeof raw);
    address.length = sizeof raw;
    return address;
}

SocketAddress IPv6(const char* text, int port) {
    sockaddr_in6 raw = {};
    raw.sin6_family = AF_INET6;
    raw.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, text, &raw.sin6_addr);
    SocketAddress address;
    std::memcpy(address.bytes, &raw, sizeof raw);
    address.length = sizeof raw;
    return address;
}

// out starts with old text, so each comparison also proves that FormatAddress replaces the buffer
// and does not append to it.
std::string Formatted(int family, const SocketAddress& address, int flags) {
    StrBuf out;
    out.AppendText("old text");
    FormatAddress(family, address, flags, &out);
    return Text(out);
}

TEST(FormatAddressTest, NumericForms) {
    struct Case {
        bool v6;
        const char* address;
        int port;
        int flags;
        const char* text;
    };
    const Case cases[] = {
        {false, "10.0.0.1", 1666, NetAddressPort, "10.0.0.1:1666"},
        {false, "10.0.0.1", 1666, 0, "10.0.0.1"},
        {false, "0.0.0.0", 0, NetAddressPort, "0.0.0.0:0"},
        {false, "255.255.255.255", 65535, NetAddressPort, "255.255.255.255:65535"},
        {true, "::1", 1666, NetAddressPort, "[::1]:1666"},
        {true, "::1", 1666, 0, "[::1]"},
        {true, "fe80::1:2", 80, NetAddressPort, "[fe80::1:2]:80"},
        {true, "::ffff:10.0.0.1", 1666, NetAddressPort, "[::ffff:10.0.0.1]:1666"},
        // The unspecified address is never looked up.
        {true, "::", 1666, NetAddressName | NetAddressPort, "[::]:1666"},
        {false, "0.0.0.0", 1666, NetAddressName | NetAddressPort, "0.0.0.0:1666"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const SocketAddress address = c.v6 ? IPv6(c.address, c.port) : IPv4(c.address, c.port);
        const int family = c.v6 ? SocketFamilyIPv6 : SocketFamilyIPv4;
        EXPECT_EQ(Formatted(family, address, c.flags), c.text);
    }
}

TEST(FormatAddressTest, OtherFamiliesAreUnknown) {
    const SocketAddress address = IPv4("10.0.0.1", 1666);
    // The bytes hold a valid IPv4 address, yet the result is unknown and has no port: the family
    // argument decides, not the family stored in the address.
    EXPECT_EQ(Formatted(SocketFamilyAny, address, NetAddressPort), "unknown");
    EXPECT_EQ(Formatted(1, address, NetAddressPort), "unknown");
    // Here the family is accepted but the default address gives no host text. The port is still
    // appended, which is why this differs from the two results above.
    EXPECT_EQ(Formatted(SocketFamilyIPv6, SocketAddress(), NetAddressPort), "unknown:0");
}

TEST(FormatAddressTest, NamesComeFromTheReverseLookup) {
    // The loopback address has a name in every hosts file; IPv4 would fall
    // back to the numbers if it had none.
    const std::string named =
        Formatted(SocketFamilyIPv4, IPv4("127.0.0.1", 1666), NetAddressName | NetAddressPort);
    // At least one character must precede the port. The check is fatal because size() - 5 below
    // would wrap around for a shorter text and make substr throw.
    ASSERT_GT(named.size(), std::string(":1666").size());
    EXPECT_EQ(named.substr(named.size() - 5), ":1666");
    // rfind with position 0 tests only the start of the text: it returns 0 when the text begins
    // with unknown and npos otherwise.
    EXPECT_NE(named.rfind("unknown", 0), 0u);
}

}  // namespace
