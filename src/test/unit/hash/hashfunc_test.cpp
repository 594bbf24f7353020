// hash_any and hash_uint32: exact values (hash indexes store them) and the
// properties callers rely on.
#include "corvex.h"

#include "access/hash.h"
#include "nodes/bitmapset.h"
#include "test_support.h"
#include "utils/hsearch.h"

#include <gtest/gtest.h>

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
