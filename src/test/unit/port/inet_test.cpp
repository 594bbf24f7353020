// Address text with prefix lengths: IPv4, the compressed IPv6 forms, and
// every refusal.
#include "corvex.h"

#include "port/inet_net_ntop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>

namespace {
// Parses the text with the system's inet_pton and prints the bytes again with the routine under
// test. The family is a separate argument because the same 16 bytes can be printed under a second
// family number. A null result becomes "(null)", since a std::string must not be built from a null
// pointer.
std::string v6(const char *text, int bits, int family = AF_INET6)
{
    unsigned char addr[16];
    EXPECT_EQ(inet_pton(AF_INET6, text, addr), 1) << text;
    char buf[64];
    const char *r = qx_inet_net_ntop(family, addr, bits, buf, sizeof buf);
    return r ? r : "(null)";
}
} // namespace

TEST(InetNetNtop, Ipv4)
{
    // The prefix length is left out when it covers the whole address, so 32 prints no suffix while
    // 31 and 0 do.
    const struct {
        unsigned char addr[4];
        int bits;
        const char *text;
    } cases[] = {
        {{10, 1, 0, 0}, 16, "10.1.0.0/16"},
        {{192, 168, 1, 255}, 32, "192.168.1.255"},
        {{0, 0, 0, 0}, 0, "0.0.0.0/0"},
        {{255, 255, 255, 255}, 31, "255.255.255.255/31"},
    };
    for (const auto &c : cases) {
        char buf[32];
        const char *r = qx_inet_net_ntop(AF_INET, c.addr, c.bits, buf, sizeof buf);
        ASSERT_NE(r, nullptr);
        // On success the routine returns the caller's own buffer, not a separate string.
        EXPECT_EQ(r, buf);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(InetNetNtop, Ipv6)
{
    // A length of -1 means that none was given and prints like 128. In 2001:db8:0:0:1:0:0:1 words
    // 2-3 and 5-6, counted from 0, are equally long zero runs, and only the first becomes "::".
    const struct {
        const char *addr;
        int bits;
        const char *text;
    } cases[] = {
        {"::", 128, "::"},
        {"::", -1, "::"},
        {"::1", 128, "::1"},
        {"::ffff:1.2.3.4", 128, "::ffff:1.2.3.4"},
        {"::1.2.3.4", 128, "::1.2.3.4"},
        {"::0:1", 128, "::1"}, // a 7-word leading run is plain hexadecimal
        {"2001:db8::", 32, "2001:db8::/32"},
        {"2001:db8:0:0:1:0:0:1", 128, "2001:db8::1:0:0:1"}, // first of two equal runs
        {"1:0:2:3:4:5:6:7", 128, "1:0:2:3:4:5:6:7"},         // a single zero word stays
        {"fe80::abcd:ef01", 64, "fe80::abcd:ef01/64"},
        {"1:2:3:4:5:6:7:8", 0, "1:2:3:4:5:6:7:8/0"},
        {"1:2::ffff:5:6", 128, "1:2::ffff:5:6"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(v6(c.addr, c.bits), c.text) << c.addr;
    // The system's own IPv6 code formats the same way.
    EXPECT_EQ(QX_AF_INET6, 3);
    EXPECT_EQ(v6("::ffff:1.2.3.4", 96, QX_AF_INET6), "::ffff:1.2.3.4/96");
}

TEST(InetNetNtop, Refusals)
{
    // The remaining 12 bytes are zero, and the full 16 are there so that the same array can serve
    // the IPv6 rows.
    unsigned char addr[16] = {10, 1, 0, 0};
    char buf[64];
    const struct {
        int af;
        int bits;
        size_t size;
        int err;
    } cases[] = {
        {AF_INET, 33, sizeof buf, EINVAL},   {AF_INET, -1, sizeof buf, EINVAL},
        {AF_INET6, 129, sizeof buf, EINVAL}, {AF_INET6, -2, sizeof buf, EINVAL},
        {AF_UNIX, 8, sizeof buf, EAFNOSUPPORT},
        {AF_INET, 32, 5, EMSGSIZE},  // "10" needs more than 5 bytes left before it
        {AF_INET, 16, 12, EMSGSIZE}, // "10.1.0.0" fits, "/16" needs more than 4 left
        {AF_INET6, 128, 2, EMSGSIZE}, // "::" and its terminator need 3
    };
    for (const auto &c : cases) {
        // Cleared for each row, so that an error code left by the row before cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(qx_inet_net_ntop(c.af, addr, c.bits, buf, c.size), nullptr);
        EXPECT_EQ(errno, c.err) << c.af << " " << c.bits << " " << c.size;
    }
    unsigned char zero[16] = {};
    // These two calls use the smallest sizes that work, one byte more than the refused 2 and 12
    // above, and so pin the limits from both sides.
    EXPECT_NE(qx_inet_net_ntop(AF_INET6, zero, 128, buf, 3), nullptr);
    EXPECT_NE(qx_inet_net_ntop(AF_INET, addr, 16, buf, 13), nullptr);
    EXPECT_STREQ(buf, "10.1.0.0/16");
}
