// The stored layout of key/value sets, the reading of the older layout, the
// limits, and the signature GiST support, called directly.
#include "test_support.h"
#include "support/builtin_call.h"

#include "access/gist.h"
#include "kvmap.h"
#include "utils/palloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
Datum kvmap_in(QX_FUNCTION_ARGS);
Datum kvmap_out(QX_FUNCTION_ARGS);
Datum kvmap_send(QX_FUNCTION_ARGS);
Datum kvmap_recv(QX_FUNCTION_ARGS);
Datum kvmap_version_diag(QX_FUNCTION_ARGS);
Datum gkvmap_consistent(QX_FUNCTION_ARGS);
Datum gkvmap_picksplit(QX_FUNCTION_ARGS);
}

namespace {

// Skips the 4-byte length header and copies the count word plus two words per pair, one for the
// key and one for the value. An empty set therefore gives one word.
std::vector<uint32> words(const Kvmap *h)
{
    const auto *w = (const uint32 *) ((const char *) h + 4);
    return std::vector<uint32>(w, w + 1 + 2 * KV_COUNT(h));
}

// Builds one input pair. Text flagged as owned has to be a pstrdup copy, because a string literal
// is not palloc memory and could not be freed. A null value leaves value_len at 0 from the zero
// initialisation.
KvPair pair(const char *key, const char *value, bool owns = false)
{
    KvPair p{};
    p.key_len = std::strlen(key);
    p.key_text = owns ? pstrdup(key) : (char *) key;
    p.value_is_null = value == nullptr;
    if (value) {
        p.value_len = std::strlen(value);
        p.value_text = owns ? pstrdup(value) : (char *) value;
    }
    p.owns_text = owns;
    return p;
}

// Takes the vector by value, since kvmapUniquePairs works on the array in place. Only the first n
// pairs it leaves are stored, and the buflen it sets is the text size that kvmapPairs needs.
Kvmap *build(std::vector<KvPair> pairs)
{
    int32 buflen;
    int32 n = kvmapUniquePairs(pairs.data(), (int32) pairs.size(), &buflen);
    return kvmapPairs(pairs.data(), n, buflen);
}

std::string out(Kvmap *h) { return DatumGetCString(*call_builtin(kvmap_out, {PointerGetDatum(h)})); }

} // namespace

TEST(KvmapLayout, PairsAndEmptySet)
{
    Kvmap *h = build({pair("b", "x"), pair("aa", nullptr)});
    // 4 bytes of length, 4 of count, 2 * 8 of entries and 4 of text make 28.
    EXPECT_EQ(VARSIZE(h), 28u);
    // Each entry word holds the offset where its text ends: b at 1, x at 2, aa at 4. The null
    // value adds no bytes, so it repeats 4 with the 0x40000000 bit. The top bit marks the count
    // word and the first entry.
    EXPECT_EQ(words(h), (std::vector<uint32>{0x80000002, 0x80000001, 2, 4, 0x40000004}));
    EXPECT_EQ(std::string(KV_STRINGS(h), 4), "bxaa");

    Kvmap *empty = build({});
    EXPECT_EQ(VARSIZE(empty), 8u);
    // The count word carries its top bit even with no pairs, which tells it from an older-layout
    // count.
    EXPECT_EQ(words(empty), (std::vector<uint32>{0x80000000}));
}

TEST(KvmapLayout, BinaryFormRoundTripsEmptyKeysAndNullValues)
{
    for (const char *text : {"", "a=>1", "\"\"=>x, b=>NULL, c=>\"\""}) {
        SCOPED_TRACE(text);
        Datum in = *call_builtin(kvmap_in, {CStringGetDatum(text)});
        auto *sent = (bytea *) DatumGetPointer(*call_builtin(kvmap_send, {in}));
        StringInfoData buf;
        // The buffer borrows the payload of the sent value and copies nothing, so sent must
        // outlive the read. The length leaves out the varlena header.
        buf.data = VARDATA(sent);
        buf.len = int(VARSIZE(sent) - VARHDRSZ);
        buf.capacity = buf.len;
        buf.cursor = 0;
        Kvmap *got = (Kvmap *) DatumGetPointer(*call_builtin(kvmap_recv, {PointerGetDatum(&buf)}));
        EXPECT_EQ(buf.cursor, buf.len) << "the whole message is read";
        EXPECT_EQ(out(got), out((Kvmap *) DatumGetPointer(in)));
    }
}

TEST(KvmapLayout, DuplicatesKeepTheBorrowedPair)
{
    Kvmap *h = build({pair("k", "1", true), pair("k", "2", true), pair("k", nullptr, true)});
    EXPECT_EQ(KV_COUNT(h), 1);
    // All three pairs own their text, so the test does not fix which one survives. The size
    // follows the survivor: 17 bytes if its value is null, 18 if it is one character.
    EXPECT_EQ(VARSIZE(h), (uint32) (8 + 8 + 1 + (KV_VALISNULL(h, 0) ? 0 : 1)));
    // The borrowed pair stands between two owned ones, so its winning cannot come from being first
    // or last.
    Kvmap *borrowed = build({pair("k", "1", true), pair("k", "2", false), pair("k", "3", true)});
    EXPECT_EQ(out(borrowed), "\"k\"=>\"2\"");
    /* Equal-length keys by bytes, shorter keys first. */
    EXPECT_EQ(out(build({pair("aa", "1"), pair("b", "2"), pair("a", "3")})), "\"a\"=>\"3\", \"b\"=>\"2\", \"aa\"=>\"1\"");
}

TEST(KvmapLayout, LengthAndCountLimits)
{
    // Offsets share their word with two flag bits, 0x80000000 and 0x40000000, which leaves 30
    // bits. 0x3FFFFFFF is the largest length that fits, and one more must raise an error.
    EXPECT_EQ(kvmapCheckKeyLen(0x3FFFFFFF), (size_t) 0x3FFFFFFF);
    EXPECT_EQ(kvmapCheckValLen(0x3FFFFFFF), (size_t) 0x3FFFFFFF);
    // The pair-count case passes a null array, so the limit has to be checked before any pair is
    // read.
    struct Case {
        std::function<void()> fn;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {[] { kvmapCheckKeyLen(0x40000000); }, "22001", "string too long for kvmap key"},
        {[] { kvmapCheckValLen(0x40000000); }, "22001", "string too long for kvmap value"},
        {[] { kvmapPairs(nullptr, 0x10000000, 0); }, "54000", "too many pairs in kvmap"},
        {[] { kvmapPairs(nullptr, 0, 0x40000000); }, "54000", "kvmap text too large"},
    };
    for (const Case &c : cases) {
        auto err = catch_error(c.fn);
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
        EXPECT_EQ(err->message, c.message);
    }
}

TEST(KvmapUpgrade, OldValueConvertsToEndOffsets)
{
    /* Pairs a=>1 and bb=>NULL in the older layout: key length << 16 | value length, NULL bit | position. */
    const size_t len = 8 + 16 + 4;
    auto *old = (Kvmap *) palloc0(len);
    SET_VARSIZE(old, len);
    // Set directly, without the top bit that kvmapPairs puts in the count word, so the value reads
    // as the older layout.
    old->size_ = 2;
    uint32 *w = KV_ENTRIES(old);
    // Key length 1 and value length 1, giving 0x00010001. The next word is the position of this
    // pair's text, 0.
    w[0] = (1u << 16) | 1;
    w[1] = 0;
    w[2] = (2u << 16) | 0;
    // The text of bb starts at 2, after the two bytes of "a1".
    w[3] = 0x80000000u | 2;
    // The text begins after 8 header bytes and 2 * 8 entry bytes, at 24.
    std::memcpy((char *) old + 24, "a1bb", 4);
    std::vector<char> before((char *) old, (char *) old + VARSIZE(old));

    EXPECT_EQ(DatumGetInt32(*call_builtin(kvmap_version_diag, {PointerGetDatum(old)})), 20);
    Kvmap *h = kvmapUpgrade(PointerGetDatum(old));
    ASSERT_NE(h, old);
    // The lengths and positions become running ends: 1, 1 + 1 = 2, 2 + 2 = 4, and 4 again for the
    // null value.
    EXPECT_EQ(words(h), (std::vector<uint32>{0x80000002, 0x80000001, 2, 4, 0x40000004}));
    EXPECT_EQ(VARSIZE(h), 28u);
    EXPECT_EQ(out(h), "\"a\"=>\"1\", \"bb\"=>NULL");
    /* The caller's value is left as it was. */
    EXPECT_EQ(std::vector<char>((char *) old, (char *) old + before.size()), before);
}

TEST(KvmapUpgrade, DiagnosisAndInvalidValues)
{
    auto *zero = (Kvmap *) palloc0(8);
    SET_VARSIZE(zero, 8);
    EXPECT_EQ(DatumGetInt32(*call_builtin(kvmap_version_diag, {PointerGetDatum(zero)})), 22);
    Kvmap *flagged = build({pair("a", "1")});
    EXPECT_EQ(DatumGetInt32(*call_builtin(kvmap_version_diag, {PointerGetDatum(flagged)})), 2);

    /* Positions that are not contiguous, and no first bit: neither layout. */
    auto *bad = (Kvmap *) palloc0(8 + 16 + 4);
    SET_VARSIZE(bad, 8 + 16 + 4);
    bad->size_ = 2;
    // Word 1 is the position of the first pair, which is 0 in a well-formed older value. Word 0
    // stays without its top bit, so the newer layout does not match either.
    KV_ENTRIES(bad)[1] = 7;
    auto err = catch_error([&] { kvmapUpgrade(PointerGetDatum(bad)); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "invalid kvmap value found");
}

TEST(KvmapGist, TwoEntriesSeedOneAndTwo)
{
    // A signature key is 24 bytes: the length word, a flag word, then 16 bytes of bits from offset
    // 8.
    uint8 sig[2][24] = {};
    for (auto &s : sig)
        SET_VARSIZE(s, 24);
    sig[0][8] = 0x01;
    sig[1][8] = 0x03;
    auto *vec = (GistKeyVector *) palloc0(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * 3);
    // Entries are numbered from 1 and slot 0 is unused, so two entries need n = 3 and room for
    // three.
    vec->n = 3;
    for (int i = 0; i < 2; i++)
        gistentryinit(vec->vector[i + 1], PointerGetDatum(sig[i]), nullptr, nullptr, OffsetNumber(i + 1), false);
    GistSplitVector sv{};
    call_builtin(gkvmap_picksplit, {PointerGetDatum(vec), PointerGetDatum(&sv)});
    // Both counts are asserted before the arrays are indexed. With two entries, each one seeds its
    // own side.
    ASSERT_EQ(sv.spl_nleft, 1);
    ASSERT_EQ(sv.spl_nright, 1);
    EXPECT_EQ(sv.spl_left[0], 1);
    EXPECT_EQ(sv.spl_right[0], 2);
}

TEST(KvmapGist, UnsupportedStrategyOnSignatureKeyOnly)
{
    uint8 sig[24] = {};
    SET_VARSIZE(sig, 24);
    uint8 alltrue[8] = {};
    SET_VARSIZE(alltrue, 8);
    // This key is only a length and a flag word with no signature bytes, so the flag alone has to
    // decide the match.
    alltrue[4] = 4;
    Kvmap *query = build({pair("a", "1")});
    // Starts false so that the later check proves the call set it.
    bool recheck = false;
    GistKeyEntry all{};
    gistentryinit(all, PointerGetDatum(alltrue), nullptr, nullptr, 1, false);
    // Strategy 12 is accepted here because this key matches before the strategy number is
    // examined. The 24-byte key below gets as far as that number and raises the error.
    EXPECT_TRUE(DatumGetBool(*call_builtin(gkvmap_consistent, {PointerGetDatum(&all), PointerGetDatum(query),
                                                               Int32GetDatum(12), 0, PointerGetDatum(&recheck)})));
    EXPECT_TRUE(recheck);
    GistKeyEntry e{};
    gistentryinit(e, PointerGetDatum(sig), nullptr, nullptr, 1, false);
    auto err = catch_error([&] {
        call_builtin(gkvmap_consistent,
                     {PointerGetDatum(&e), PointerGetDatum(query), Int32GetDatum(12), 0, PointerGetDatum(&recheck)});
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "Unsupported strategy number: 12");
}

extern "C" Datum gkvmap_compress(QX_FUNCTION_ARGS);

TEST(KvmapGist, LeafSignatureBitsFromCrc32)
{
    /* CRC-32 of "123456789" is 0xCBF43926: bit 38; of no bytes 0: bit 0. */
    Kvmap *h = build({pair("123456789", nullptr), pair("", "123456789")});
    GistKeyEntry leaf{};
    // The last argument marks a leaf entry, whose key is still a whole Kvmap that compress must
    // turn into a signature.
    gistentryinit(leaf, PointerGetDatum(h), nullptr, nullptr, 1, true);
    auto *e = (GistKeyEntry *) DatumGetPointer(*call_builtin(gkvmap_compress, {PointerGetDatum(&leaf)}));
    const auto *key = (const uint8 *) DatumGetPointer(e->key);
    ASSERT_EQ(VARSIZE(key), 24u);
    std::vector<uint8> sign(key + 8, key + 24);
    std::vector<uint8> expected(16, 0);
    expected[0] = 0x01;
    // The signature has 16 * 8 = 128 bits, so the CRC is taken modulo 128: 0x26 is 38, which is
    // byte 4, bit 6, or 0x40. The same text as a key and as a value sets this one bit.
    expected[38 / 8] = 1 << (38 % 8);
    EXPECT_EQ(sign, expected);
    // The returned key is now a signature and no longer a Kvmap, so the entry must not be marked
    // as a leaf key.
    EXPECT_FALSE(e->leafkey);
}
