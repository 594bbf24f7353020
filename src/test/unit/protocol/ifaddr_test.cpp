// Address helpers: CIDR masks, range tests, promotion to IPv4-mapped IPv6,
// Unix-domain resolution and names, the interface walk.
#include "corvex.h"

#include "libzq/ifaddr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <cstring>
#include <string>

namespace {

struct sockaddr_storage v4(const char *text)
{
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    struct sockaddr_in *in = (struct sockaddr_in *) &ss;
    in->sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, text, &in->sin_addr), 1);
    return ss;
}

std::string text_of(const struct sockaddr_storage &ss)
{
    char buf[INET6_ADDRSTRLEN];
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &((const struct sockaddr_in *) &ss)->sin_addr, buf, sizeof(buf));
    else
        inet_ntop(AF_INET6, &((const struct sockaddr_in6 *) &ss)->sin6_addr, buf, sizeof(buf));
    return buf;
}

TEST(AddressHelpers, CidrMasksAsATable)
{
    struct Case {
        const char *bits;
        int family;
        int result;
        const char *mask;
    };
    const Case cases[] = {
        {"24", AF_INET, 0, "255.255.255.0"},
        {"0", AF_INET, 0, "0.0.0.0"},
        {"32", AF_INET, 0, "255.255.255.255"},
        {nullptr, AF_INET, 0, "255.255.255.255"},
        {"33", AF_INET, -1, nullptr},
        {"-1", AF_INET, -1, nullptr},
        {"8x", AF_INET, -1, nullptr},
        {"", AF_INET, -1, nullptr},
        {"65", AF_INET6, 0, "ffff:ffff:ffff:ffff:8000::"},
        {"128", AF_INET6, 0, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"0", AF_INET6, 0, "::"},
        {"129", AF_INET6, -1, nullptr},
        {"8", AF_UNIX, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bits ? c.bits : "(none)") + " family " + std::to_string(c.family));
        struct sockaddr_storage mask;
        memset(&mask, 0x5a, sizeof(mask));
        ASSERT_EQ(qx_sockaddr_cidr_mask(&mask, c.bits, c.family), c.result);
        if (c.result == 0) {
            EXPECT_EQ(mask.ss_family, c.family);
            EXPECT_EQ(text_of(mask), c.mask);
        }
    }
}

TEST(AddressHelpers, RangeTest)
{
    struct sockaddr_storage mask = v4("255.255.255.0");
    struct sockaddr_storage addr = v4("192.168.1.77");
    struct sockaddr_storage net1 = v4("192.168.1.0"), net2 = v4("192.168.2.0");
    EXPECT_TRUE(qx_range_sockaddr(&addr, &net1, &mask));
    EXPECT_FALSE(qx_range_sockaddr(&addr, &net2, &mask));

    // IPv6 byte by byte: the mask's partial byte decides.
    struct sockaddr_storage a6, n6, m6;
    memset(&a6, 0, sizeof(a6));
    memset(&n6, 0, sizeof(n6));
    a6.ss_family = n6.ss_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::1", &((struct sockaddr_in6 *) &a6)->sin6_addr);
    inet_pton(AF_INET6, "2001:db8:8000::", &((struct sockaddr_in6 *) &n6)->sin6_addr);
    ASSERT_EQ(qx_sockaddr_cidr_mask(&m6, "32", AF_INET6), 0);
    EXPECT_TRUE(qx_range_sockaddr(&a6, &n6, &m6));
    ASSERT_EQ(qx_sockaddr_cidr_mask(&m6, "33", AF_INET6), 0);
    EXPECT_FALSE(qx_range_sockaddr(&a6, &n6, &m6));

    struct sockaddr_storage unix_addr;
    memset(&unix_addr, 0, sizeof(unix_addr));
    unix_addr.ss_family = AF_UNIX;
    EXPECT_FALSE(qx_range_sockaddr(&unix_addr, &unix_addr, &unix_addr));
}

TEST(AddressHelpers, PromotionToMappedIPv6)
{
    struct sockaddr_storage addr = v4("10.1.2.3");
    qx_promote_v4_to_v6_addr(&addr);
    EXPECT_EQ(addr.ss_family, AF_INET6);
    EXPECT_EQ(text_of(addr), "::ffff:10.1.2.3");
    EXPECT_EQ(((struct sockaddr_in6 *) &addr)->sin6_port, 0);

    struct sockaddr_storage mask = v4("255.0.0.0"), expected;
    qx_promote_v4_to_v6_mask(&mask);
    ASSERT_EQ(qx_sockaddr_cidr_mask(&expected, "104", AF_INET6), 0);
    EXPECT_EQ(memcmp(&((struct sockaddr_in6 *) &mask)->sin6_addr, &((struct sockaddr_in6 *) &expected)->sin6_addr, 16),
              0);
}

TEST(AddressHelpers, UnixDomainResolutionAtThePathLimit)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    struct addrinfo *list = nullptr;

    std::string fits(107, 'p');
    fits[0] = '/';
    ASSERT_EQ(qx_getaddrinfo_all(nullptr, fits.c_str(), &hints, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, AF_UNIX);
    EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
    EXPECT_EQ(list->ai_next, nullptr);
    EXPECT_EQ(list->ai_addrlen, sizeof(struct sockaddr_un));
    EXPECT_EQ(std::string(((struct sockaddr_un *) list->ai_addr)->sun_path), fits);

    char node[64], service[256];
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    memcpy(&ss, list->ai_addr, list->ai_addrlen);
    EXPECT_EQ(qx_getnameinfo_all(&ss, (int) list->ai_addrlen, node, sizeof(node), service, sizeof(service),
                                 NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(node, "[local]");
    EXPECT_EQ(std::string(service), fits);
    EXPECT_NE(qx_getnameinfo_all(&ss, (int) list->ai_addrlen, node, sizeof(node), service, sizeof(service),
                                 NI_NUMERICSERV),
              0);
    EXPECT_STREQ(node, "???");
    EXPECT_STREQ(service, "???");
    // A service text that does not fit its buffer.
    char small[8];
    EXPECT_EQ(qx_getnameinfo_all(&ss, (int) list->ai_addrlen, nullptr, 0, small, sizeof(small), NI_NUMERICSERV),
              EAI_MEMORY);
    qx_freeaddrinfo_all(AF_UNIX, list);

    std::string too_long(108, 'p');
    EXPECT_EQ(qx_getaddrinfo_all(nullptr, too_long.c_str(), &hints, &list), EAI_FAIL);
    EXPECT_EQ(list, nullptr);
}

TEST(AddressHelpers, NumericResolutionAndNames)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *list = nullptr;
    ASSERT_EQ(qx_getaddrinfo_all("127.0.0.1", "5432", &hints, &list), 0);
    char node[64], service[32];
    struct sockaddr_storage ss;
    memset(&ss, 0, sizeof(ss));
    memcpy(&ss, list->ai_addr, list->ai_addrlen);
    EXPECT_EQ(qx_getnameinfo_all(&ss, (int) list->ai_addrlen, node, sizeof(node), service, sizeof(service),
                                 NI_NUMERICHOST | NI_NUMERICSERV),
              0);
    EXPECT_STREQ(node, "127.0.0.1");
    EXPECT_STREQ(service, "5432");
    qx_freeaddrinfo_all(AF_INET, list);
}

TEST(AddressHelpers, InterfaceWalkGivesUsableMasks)
{
    struct Seen {
        int count = 0;
        bool loopback = false;
        bool zero_mask = false;
    } seen;
    ASSERT_EQ(qx_foreach_ifaddr(
                  [](struct sockaddr *addr, struct sockaddr *mask, void *data) {
                      Seen *s = (Seen *) data;
                      s->count++;
                      EXPECT_EQ(addr->sa_family, mask->sa_family);
                      if (addr->sa_family == AF_INET) {
                          if (((struct sockaddr_in *) mask)->sin_addr.s_addr == 0)
                              s->zero_mask = true;
                          if (ntohl(((struct sockaddr_in *) addr)->sin_addr.s_addr) == INADDR_LOOPBACK)
                              s->loopback = true;
                      }
                  },
                  &seen),
              0);
    EXPECT_GT(seen.count, 0);
    EXPECT_TRUE(seen.loopback);
    EXPECT_FALSE(seen.zero_mask);
}

} // namespace
