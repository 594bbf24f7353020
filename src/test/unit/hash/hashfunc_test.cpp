// hash_any and hash_uint32: exact values (hash indexes store them) and the
// properties callers rely on.
#include "corvex.h"

#include "access/hash.h"
#include "nodes/bitmapset.h"
#include "test_support.h"
#include "utils/hsearch.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Expected values computed independently from the mixing steps (big-endian
// word loads, seed 0x9E735650 + length); they cover every tail length class.
struct HashCase {
    const char *input;
    uint32 expected;
};
const HashCase hash_any_cases[] = {
    {"", 0xa7ea466du},
    {"a", 0xcb1ff0c4u},
    {"abc", 0x6c19a92fu},
    {"abcd", 0x3ae5de89u},
    {"hello world", 0xa3e8c65bu},   // 11 bytes: the longest tail
    {"abcdefghijkl", 0xc1b4b8c7u},  // one full block, empty tail
    {"abcdefghijklm", 0x0c54063bu}, // one block and one tail byte
    {"The quick brown fox jumps over the lazy dog", 0x02d74c94u},
};

TEST(HashAny, FixedValues)
{
    for (const auto &c : hash_any_cases)
        EXPECT_EQ(hash_any(c.input, (int) strlen(c.input)), c.expected) << '"' << c.input << '"';
}

TEST(HashUint32, FixedValuesMatchHashAnyOfBigEndianBytes)
{
    const struct {
        uint32 value;
        uint32 expected;
    } cases[] = {
        {0u, 0xefbec0afu}, {1u, 0x8e731746u}, {42u, 0x59fcfec8u},
        {0xFFFFFFFFu, 0x16fe094au}, {0xDEADBEEFu, 0xdd0fb1fau},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hash_uint32(c.value), c.expected) << c.value;
        unsigned char be[4] = {(unsigned char) (c.value >> 24), (unsigned char) (c.value >> 16),
                               (unsigned char) (c.value >> 8), (unsigned char) c.value};
        EXPECT_EQ(hash_any(be, 4), c.expected) << c.value;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; i++) {
        uint32 v = rng();
        unsigned char be[4] = {(unsigned char) (v >> 24), (unsigned char) (v >> 16),
                               (unsigned char) (v >> 8), (unsigned char) v};
        ASSERT_EQ(hash_uint32(v), hash_any(be, 4));
    }
}

TEST(HashAny, SameBytesAtAnyAlignment)
{
    std::vector<unsigned char> src(64);
    std::mt19937 rng(11);
    for (auto &b : src)
        b = (unsigned char) rng();
    alignas(8) unsigned char buf[80];
    for (int len = 0; len <= 40; len++) {
        memcpy(buf, src.data(), len);
        uint32 aligned = hash_any(buf, len);
        for (int off = 1; off < 8; off++) {
            memcpy(buf + off, src.data(), len);
            ASSERT_EQ(hash_any(buf + off, len), aligned) << "len " << len << " offset " << off;
        }
    }
}

TEST(HashAny, EveryByteAndTheLengthMatter)
{
    // Each byte position feeds the result, including the last of each tail.
    for (int len = 1; len <= 30; len++) {
        std::vector<unsigned char> buf(len, 0);
        uint32 base = hash_any(buf.data(), len);
        for (int pos = 0; pos < len; pos++) {
            buf[pos] = 1;
            EXPECT_NE(hash_any(buf.data(), len), base) << "len " << len << " pos " << pos;
            buf[pos] = 0;
        }
        // Trailing zero bytes still change the hash through the length.
        EXPECT_NE(hash_any(buf.data(), len - 1), base) << len;
    }
}

template <uint32 Len> void expect_fixed_matches_hash_any(const unsigned char *buf)
{
    EXPECT_EQ(hash_any_fixed<Len>(buf), hash_any(buf, (int) Len)) << "len " << Len;
}

template <uint32... Lens>
void expect_fixed_matches_hash_any(const unsigned char *buf, std::integer_sequence<uint32, Lens...>)
{
    (expect_fixed_matches_hash_any<Lens>(buf), ...);
}

TEST(HashAny, FixedLengthFormGivesTheSameValues)
{
    // Every tail length class, one and two full blocks, and any alignment.
    std::mt19937 rng(13);
    alignas(8) unsigned char buf[64];
    for (int round = 0; round < 20; round++) {
        for (auto &b : buf)
            b = (unsigned char) rng();
        for (int off = 0; off < 4; off++)
            expect_fixed_matches_hash_any(buf + off, std::make_integer_sequence<uint32, 41>{});
    }
    for (const auto &c : hash_any_cases) {
        if (strlen(c.input) == 12) {
            EXPECT_EQ(hash_any_fixed<12>(c.input), c.expected);
        }
    }
}

// The hash spelt out byte by byte: whole 12-byte blocks mixed, then each
// tail byte added at its place in a, b or c (the first byte of a group of
// four highest), then the final mix.
uint32 bytewise_hash(const unsigned char *k, uint32 len)
{
    uint32 a, b, c;
    a = b = c = 0x9E735650u + len;
    uint32 *word[3] = {&a, &b, &c};
    for (; len >= 12; k += 12, len -= 12) {
        for (int i = 0; i < 12; i++)
            *word[i / 4] += (uint32) k[i] << (24 - 8 * (i % 4));
        hash_detail::mix(a, b, c);
    }
    for (uint32 i = 0; i < len; i++)
        *word[i / 4] += (uint32) k[i] << (24 - 8 * (i % 4));
    hash_detail::final_mix(a, b, c);
    return c;
}

TEST(HashAny, EveryLengthAndAlignmentGivesTheBytewiseValue)
{
    std::mt19937 rng(17);
    alignas(16) unsigned char buf[96];
    for (int round = 0; round < 8; round++) {
        for (auto &b : buf)
            b = (unsigned char) rng();
        for (int len = 0; len <= 70; len++)
            for (int off = 0; off < 16; off++)
                ASSERT_EQ(hash_any(buf + off, len), bytewise_hash(buf + off, (uint32) len))
                    << "len " << len << " offset " << off;
    }
}

// A name key as searches pass it: a C string, at any address, with anything
// after its terminator. The length is that of the name made of it (63 bytes
// at most) and the hash is hash_any of those bytes, as hashname gives.
TEST(HashNameKey, IsHashAnyOfTheNameMadeOfTheString)
{
    std::mt19937 rng(19);
    alignas(16) char buf[128];
    const struct {
        const char *what;
        unsigned char (*byte)(int i, std::mt19937 &rng);
    } fills[] = {
        {"every byte value", [](int i, std::mt19937 &) { return (unsigned char) (1 + i % 255); }},
        {"high bytes", [](int i, std::mt19937 &) { return (unsigned char) (0x80 + i % 128); }},
        {"0xFF", [](int, std::mt19937 &) { return (unsigned char) 0xFF; }},
        {"random", [](int, std::mt19937 &r) { return (unsigned char) (1 + r() % 255); }},
    };
    for (const auto &fill : fills) {
        for (int len = 0; len <= 70; len++) {
            for (int off = 0; off < 16; off++) {
                /* Garbage around the string, with another zero some bytes after its own. */
                for (auto &b : buf)
                    b = (char) (1 + rng() % 255);
                char *s = buf + off;
                for (int i = 0; i < len; i++)
                    s[i] = (char) fill.byte(i + off, rng);
                s[len] = '\0';
                s[len + 1 + (int) (rng() % 8)] = '\0';
                const Size want = std::min<Size>(len, NAMEDATALEN - 1);
                Size got = 12345;
                uint32 h = hash_name_key(s, &got);
                ASSERT_EQ(got, want) << fill.what << ", len " << len << " offset " << off;
                ASSERT_EQ(h, bytewise_hash(reinterpret_cast<unsigned char *>(s), (uint32) want))
                    << fill.what << ", len " << len << " offset " << off;
                ASSERT_EQ(h, hash_any(s, (int) want));
                ASSERT_EQ(bounded_strlen(s, (Size) len), (Size) len) << "a bound at the terminator";
                if (len > 0) {
                    ASSERT_EQ(bounded_strlen(s, (Size) len - 1), (Size) len - 1) << "a bound before it";
                }
            }
        }
    }
    /* Names that differ only in their last byte, for every value of it. */
    for (int len = 1; len < NAMEDATALEN; len++) {
        for (int off = 0; off < 16; off++) {
            char *s = buf + off;
            memset(s, 'k', (size_t) len);
            s[len] = '\0';
            for (int last = 1; last <= 0xFF; last++) {
                s[len - 1] = (char) last;
                Size got = 0;
                ASSERT_EQ(hash_name_key(s, &got), bytewise_hash(reinterpret_cast<unsigned char *>(s), (uint32) len))
                    << "len " << len << " offset " << off << " last byte " << last;
                ASSERT_EQ(got, (Size) len);
            }
        }
    }
}

// A string that ends on the last bytes of a page before an unreadable one,
// or a bound that ends there with no terminator, or a key that starts a page
// after one: the length and the hash are found without touching the other
// page (a read there would kill the test).
TEST(HashNameKey, ReadsNothingPastTheStringsPage)
{
    const size_t page = (size_t) sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *base = static_cast<char *>(map);
    ASSERT_EQ(mprotect(base, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    char *end = base + 2 * page;
    for (Size len = 0; len <= 70; len++) {
        /* Terminated on the page's last byte. */
        char *s = end - len - 1;
        memset(s, 'x', len);
        s[len] = '\0';
        Size got = 0;
        EXPECT_EQ(hash_name_key(s, &got), hash_any(s, (int) std::min<Size>(len, NAMEDATALEN - 1))) << len;
        EXPECT_EQ(got, std::min<Size>(len, NAMEDATALEN - 1)) << len;
        /* Exactly the bound's bytes readable, none of them zero. */
        s = end - len;
        memset(s, 'y', len);
        EXPECT_EQ(bounded_strlen(s, len), len);
    }
    /* Keys and strings at the start of a page after an unreadable one. */
    char *start = base + page;
    for (Size len = 0; len <= 70; len++) {
        memset(start, 'z', len);
        start[len] = '\0';
        EXPECT_EQ(hash_any(start, (int) len), bytewise_hash(reinterpret_cast<unsigned char *>(start), (uint32) len))
            << len;
        Size got = 0;
        EXPECT_EQ(hash_name_key(start, &got), hash_any(start, (int) std::min<Size>(len, NAMEDATALEN - 1))) << len;
        EXPECT_EQ(got, std::min<Size>(len, NAMEDATALEN - 1)) << len;
    }
    munmap(map, 3 * page);
}

TEST(KeyFunctions, StringHashStopsAtTerminatorOrKeySize)
{
    char a[16] = "abc";
    char b[16] = "abc";
    b[5] = 'z'; // beyond the terminator: ignored
    EXPECT_EQ(string_hash(a, sizeof(a)), hash_any("abc", 3));
    EXPECT_EQ(string_hash(a, sizeof(a)), string_hash(b, sizeof(b)));
    // At most key size - 1 characters count.
    const char *long_key = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(string_hash(long_key, 8), hash_any(long_key, 7));

    EXPECT_EQ(string_compare("abcdefgX", "abcdefgY", 8), 0);
    EXPECT_NE(string_compare("abcdefXg", "abcdefYg", 8), 0);

    char dest[8];
    memset(dest, 'q', sizeof(dest));
    string_key_copy(dest, long_key, sizeof(dest));
    EXPECT_STREQ(dest, "abcdefg");
    string_key_copy(dest, "hi", sizeof(dest));
    EXPECT_STREQ(dest, "hi");
}

TEST(KeyFunctions, TagAndOidHash)
{
    unsigned char bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(tag_hash(bytes, sizeof(bytes)), hash_any(bytes, 6));
    Oid oid = 1259;
    EXPECT_EQ(oid_hash(&oid, sizeof(oid)), hash_uint32(1259));
}

TEST(KeyFunctions, BitmapKeysCompareTheSetsNotThePointers)
{
    ScratchContext scratch;
    Bitmapset *a = bms_add_member(bms_make_singleton(3), 40);
    Bitmapset *b = bms_add_member(bms_make_singleton(40), 3);
    Bitmapset *c = bms_make_singleton(3);
    ASSERT_NE(a, b);
    EXPECT_EQ(bitmap_hash(&a, sizeof(a)), bitmap_hash(&b, sizeof(b)));
    EXPECT_EQ(bitmap_hash(&a, sizeof(a)), bms_hash_value(a));
    EXPECT_EQ(bitmap_match(&a, &b, sizeof(a)), 0);
    EXPECT_EQ(bitmap_match(&a, &c, sizeof(a)), 1);
}

} // namespace
