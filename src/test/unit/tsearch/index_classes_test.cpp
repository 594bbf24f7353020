// The text-search index classes: the GiST keys of documents (checksum
// arrays, signatures, the all-true marker) and their consistency with
// queries, the GiST signatures of queries on leaf and inner pages, and the
// GIN keys, search modes and rechecks of documents and queries.
#include "tsearch_test_util.h"

#include "access/gin_private.h"
#include "access/gist.h"
#include "storage/bufpage.h"
#include "tsearch/ts_utils.h"
#include "utils/varlena.h"

#include <vector>

namespace {

// Index support functions are called directly, with hand-built entries, vectors and pages in place
// of a real index. Small helpers turn a document or query into the key the index would hold, and
// the tests pass those keys on to the union, penalty, split and consistency functions. Document
// keys are variable-length values with a flag word, while query keys are plain 64-bit signatures
// passed by value. For GIN, the arrays produced by key extraction are kept and handed to the
// consistency function, which needs them to relate query operands to found keys. Output variables
// are often preset to a value the function should change, so a missing write shows up.
const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

class IndexClasses : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

// Overlays the first eight bytes of a document key: the length word and the flags. An array of
// checksums or a signature follows from byte 8, and the all-true key has nothing after it.
struct GtsKey {
    int32 vl_len_;
    int32 flag;
};

// The leafkey argument tells compress whether it gets a raw document or query (true) or a finished
// key (false). The page matters only to the query signatures, whose consistency function
// distinguishes leaf pages from inner ones.
GistKeyEntry entry_of(Datum key, bool leafkey, Page page = nullptr)
{
    GistKeyEntry e;
    gistentryinit(e, key, nullptr, page, 1, leafkey);
    return e;
}

/* The key a document compresses to. */
Datum document_key(const std::string &document)
{
    // The document goes in marked as a leaf value, and compress must hand back a new entry with
    // the mark cleared, since its key is now in index form.
    GistKeyEntry e = entry_of(tsv(document), true);
    auto *out = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(DirectFunctionCall1(gtsvector_compress, PointerGetDatum(&e))));
    EXPECT_FALSE(out->leafkey);
    return out->key;
}

// Builds "w0 w1 ... " with n distinct lexemes, so the argument is also the number of checksums
// before any switch to a signature.
std::string words(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "w" + std::to_string(i) + " ";
    return s;
}

Size key_size(Datum k) { return VARSIZE(DatumGetPointer(k)); }
int32 key_flag(Datum k) { return reinterpret_cast<GtsKey *>(DatumGetPointer(k))->flag; }
std::string key_text(Datum k) { return DatumGetCString(DirectFunctionCall1(gtsvectorout, k)); }

// Entries start at slot 0 here, unlike the vectors for picksplit, whose slot 0 is skipped. A union
// of array keys is a signature, even for a single key, which the tests use to convert one form to
// the other.
Datum union_of(const std::vector<Datum> &keys, int *size)
{
    auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * keys.size()));
    vec->n = (int32) keys.size();
    for (size_t i = 0; i < keys.size(); i++)
        vec->vector[i] = entry_of(keys[i], false);
    return DirectFunctionCall2(gtsvector_union, PointerGetDatum(vec), PointerGetDatum(size));
}

/* An inner key of every bit, compressed into the all-true key. */
Datum all_true_key()
{
    // The union yields a signature of 132 bytes: 8 of header and 124 of bits. Setting bytes 8 to
    // 131 to 0xFF turns on all 992 bits, so which bits the 400 words had set does not matter.
    // Compress, given a key that is not a leaf value, then reduces it to the header-only marker.
    int size;
    Datum sign = union_of({document_key(words(400))}, &size);
    memset((char *) DatumGetPointer(sign) + 8, 0xFF, 124);
    GistKeyEntry e = entry_of(sign, false);
    auto *out = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(DirectFunctionCall1(gtsvector_compress, PointerGetDatum(&e))));
    return out->key;
}

bool gist_consistent(Datum key, const std::string &query, bool *recheck)
{
    // Strategy 1 is passed throughout. The recheck flag starts as false, so a true seen by the
    // caller was written by the function.
    GistKeyEntry e = entry_of(key, false);
    *recheck = false;
    return DatumGetBool(DirectFunctionCall5Coll(gtsvector_consistent, InvalidOid, PointerGetDatum(&e), tsq(query),
                                                Int32GetDatum(1), ObjectIdGetDatum(0), PointerGetDatum(recheck)));
}

TEST_F(IndexClasses, DocumentKeysAreArraysUpTo125ChecksumsThenSignatures)
{
    // 125 checksums of 4 bytes plus 8 bytes of header make 508.
    Datum small = document_key(words(125));
    EXPECT_EQ(key_size(small), 508u);
    EXPECT_EQ(key_flag(small), 0x01);
    EXPECT_EQ(key_text(small), "125 unique words");
    // One more checksum would need 8 + 126 * 4 = 512 bytes; the key becomes a signature of fixed
    // size instead, 8 + 124 = 132.
    Datum big = document_key(words(126));
    EXPECT_EQ(key_size(big), 132u);
    EXPECT_EQ(key_flag(big), 0x02);
    // The suffix " false bits" is 11 characters long, so this tests the ending only. The counts
    // are left open because several lexemes may share a bit.
    EXPECT_EQ(key_text(big).rfind(" false bits"), key_text(big).size() - 11);
    /* Positions and repeats do not count: only distinct lexemes. */
    EXPECT_EQ(key_text(document_key("a:1,2 b:3 a")), "2 unique words");

    Datum all = all_true_key();
    EXPECT_EQ(key_size(all), 8u);
    // The marker carries the signature flag 0x02 together with 0x04, so code that tests 0x02 alone
    // also accepts it.
    EXPECT_EQ(key_flag(all), 0x06);
    // 124 bytes of 8 bits give 992, although the key itself stores none of them.
    EXPECT_EQ(key_text(all), "992 true bits, 0 false bits");

    auto err = catch_error([] { DirectFunctionCall1(gtsvectorin, CStringGetDatum("x")); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "0A000");
    EXPECT_EQ(err->message, "gtsvector_in not implemented");
}

TEST_F(IndexClasses, EveryLexemeOfAnArrayKeyIsFound)
{
    /* The checksums are searched by halves: they must be sorted whatever the lexemes' order. */
    Datum key = document_key(words(120));
    bool recheck;
    // 120 lexemes stay under the limit of 125, so the key is still an array, and a lookup that
    // depended on an unsorted order would miss some of them.
    for (int i = 0; i < 120; i++)
        EXPECT_TRUE(gist_consistent(key, "w" + std::to_string(i), &recheck)) << i;
    EXPECT_FALSE(gist_consistent(key, "w120", &recheck));
}

TEST_F(IndexClasses, UnionWithAnAllTrueKeyIsAllTrue)
{
    int size = 0;
    // The three inputs cover the three forms: an array, the marker and a signature, since 200
    // words exceed the array limit. One marker is enough to decide the result.
    Datum u = union_of({document_key("cat dog"), all_true_key(), document_key(words(200))}, &size);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(key_size(u), 8u);
    EXPECT_EQ(key_flag(u), 0x06);
    // Two arrays without the marker give an ordinary signature. "cat", "dog" and "fish" fall on
    // three different bits, which leaves 992 - 3 = 989 unset.
    u = union_of({document_key("cat dog"), document_key("fish")}, &size);
    EXPECT_EQ(size, 132);
    EXPECT_EQ(key_flag(u), 0x02);
    EXPECT_EQ(key_text(u), "3 true bits, 989 false bits");
}

TEST_F(IndexClasses, DocumentKeyConsistency)
{
    int size;
    Datum with_cat = document_key("cat dog");
    Datum without_cat = document_key("dog fish");
    // A union of one array holds the same words as a signature, so the two forms can be compared
    // on the same query.
    Datum sign_with_cat = union_of({with_cat}, &size);
    Datum sign_without_cat = union_of({without_cat}, &size);
    Datum all = all_true_key();
    // The columns after the query are the expected answers for the five keys. An array can rule a
    // lexeme out and so can answer NOT; a signature bit may come from another lexeme, so "!cat"
    // must stay possible even where the bit of "cat" is set.
    struct {
        const char *query;
        bool with_cat, without_cat, sign_with_cat, sign_without_cat, all;
    } cases[] = {
        {"cat", true, false, true, false, true},
        {"!cat", false, true, true, true, true}, /* NOT is evaluated only on checksum arrays */
        {"cat & dog", true, false, true, false, true},
        {"cat | fish", true, true, true, true, true},
        {"zebra:*", true, true, true, true, true}, /* a prefix operand may match any lexeme */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        bool recheck;
        EXPECT_EQ(gist_consistent(with_cat, c.query, &recheck), c.with_cat);
        EXPECT_TRUE(recheck);
        EXPECT_EQ(gist_consistent(without_cat, c.query, &recheck), c.without_cat);
        EXPECT_EQ(gist_consistent(sign_with_cat, c.query, &recheck), c.sign_with_cat);
        EXPECT_EQ(gist_consistent(sign_without_cat, c.query, &recheck), c.sign_without_cat);
        EXPECT_EQ(gist_consistent(all, c.query, &recheck), c.all);
        EXPECT_TRUE(recheck);
    }
    bool recheck;
    // A query without operands matches nothing, so even the marker, which admits every lexeme,
    // must answer false.
    for (Datum k : {with_cat, sign_with_cat, all})
        EXPECT_FALSE(gist_consistent(k, "", &recheck));
}

TEST_F(IndexClasses, DocumentKeySameAndPenalty)
{
    int size;
    Datum a = document_key("cat dog"), b = document_key("dog cat"), c = document_key("cat");
    // The function reports through the pointer in its third argument, not through its return
    // value.
    auto same = [](Datum x, Datum y) {
        bool result = false;
        DirectFunctionCall3(gtsvector_same, x, y, PointerGetDatum(&result));
        return result;
    };
    // Both documents have the same lexemes in a different order; the sorted checksums make the
    // keys equal.
    EXPECT_TRUE(same(a, b));
    EXPECT_FALSE(same(a, c));
    Datum sa = union_of({a}, &size), sc = union_of({c}, &size), all = all_true_key();
    // Signatures built from equal arrays must also compare equal, though they are separate
    // allocations.
    EXPECT_TRUE(same(sa, union_of({b}, &size)));
    EXPECT_FALSE(same(sa, sc));
    EXPECT_FALSE(same(sa, all));
    EXPECT_TRUE(same(all, all_true_key()));

    // The first key is the one already in the index and the second the one to be added; a smaller
    // result means a better fit. Starting from -1 shows that the function stores a value.
    auto penalty = [](Datum orig, Datum add) {
        GistKeyEntry o = entry_of(orig, false), n = entry_of(add, false);
        float p = -1;
        DirectFunctionCall3(gtsvector_penalty, PointerGetDatum(&o), PointerGetDatum(&n), PointerGetDatum(&p));
        return p;
    };
    EXPECT_EQ(penalty(sc, a), 1.0f);  /* dog's bit differs */
    EXPECT_EQ(penalty(sa, a), 0.0f);
    // The added key is an array with two bits. Against the marker that leaves 992 - 2 = 990
    // differing bits, divided by 992 + 1, so the penalty stays below 1.
    EXPECT_FLOAT_EQ(penalty(all, a), 990.0f / 993.0f);
    EXPECT_EQ(penalty(sa, sc), 1.0f);
    EXPECT_EQ(penalty(all, all), 0.0f);
    // With a signature as the added key the plain count of differing bits is returned, 990, not
    // the scaled value seen for an array.
    EXPECT_EQ(penalty(all, sa), 990.0f);
}

TEST_F(IndexClasses, DocumentKeyPicksplitSeparatesDistantKeys)
{
    std::vector<Datum> keys = {document_key(words(300)), document_key("a b"), document_key("a c"),
                               document_key(words(301)), document_key("b c")};
    // Picksplit numbers its entries from 1, so one slot more than there are keys is allocated, and
    // n counts the unused slot too.
    auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (keys.size() + 1)));
    vec->n = (int32) keys.size() + 1;
    /* Entry 0 is not part of the split: poison it. */
    vec->vector[0] = entry_of(PointerGetDatum(nullptr), false);
    for (size_t i = 0; i < keys.size(); i++)
        vec->vector[i + 1] = entry_of(keys[i], false);
    GistSplitVector v{};
    DirectFunctionCall2(gtsvector_picksplit, PointerGetDatum(vec), PointerGetDatum(&v));
    // Five keys were given, so the unused slot 0 must not be counted on either side.
    EXPECT_EQ(v.spl_nleft + v.spl_nright, 5);
    std::vector<int> left(v.spl_left, v.spl_left + v.spl_nleft), right(v.spl_right, v.spl_right + v.spl_nright);
    /* The big documents and the small ones end up apart. */
    auto side = [&](int entry) { return std::find(left.begin(), left.end(), entry) != left.end(); };
    // Entries 1 and 4 are the documents of 300 and 301 words; entries 2, 3 and 5 have two lexemes
    // each.
    EXPECT_EQ(side(1), side(4));
    EXPECT_EQ(side(2), side(3));
    EXPECT_EQ(side(2), side(5));
    EXPECT_NE(side(1), side(2));
    // Both sides get a signature as their union key. Only the 0x02 flag is tested, so a side whose
    // union has every bit set would pass as well.
    EXPECT_EQ(key_flag(v.spl_ldatum) & 0x02, 0x02);
    EXPECT_EQ(key_flag(v.spl_rdatum) & 0x02, 0x02);
}

class QuerySignatures : public IndexClasses {
  protected:
    // Whether a page is a leaf is read from the flags in its GiST special area, so real page
    // headers are needed. Only leaf_ gets F_LEAF.
    void SetUp() override
    {
        for (Page *p : {&leaf_, &inner_}) {
            *p = (Page) palloc0(BLCKSZ);
            PageInit(*p, BLCKSZ, sizeof(GistPageOpaqueData));
        }
        GistPageGetOpaque(leaf_)->flags = F_LEAF;
    }
    // The strategy number selects the test: 7 asks whether the key contains the query, 8 whether
    // it is contained in it. The entry is not marked as a leaf key in either case, so the page
    // alone makes the difference. A recheck is expected even when the answer is false.
    bool consistent(uint64 key, const std::string &query, int strategy, bool leaf)
    {
        GistKeyEntry e = entry_of(Int64GetDatum((int64) key), false, leaf ? leaf_ : inner_);
        bool recheck = false;
        bool r = DatumGetBool(DirectFunctionCall5Coll(gtsquery_consistent, InvalidOid, PointerGetDatum(&e), tsq(query),
                                                      Int32GetDatum(strategy), ObjectIdGetDatum(0),
                                                      PointerGetDatum(&recheck)));
        EXPECT_TRUE(recheck);
        return r;
    }
    // Expected signatures come from the same function the index uses, so the tests hold no hash
    // constants.
    static uint64 sign(const std::string &query) { return makeTSQuerySign(DatumGetTSQuery(tsq(query))); }
    Page leaf_ = nullptr;
    Page inner_ = nullptr;
};

TEST_F(QuerySignatures, ContainmentOnLeafAndInnerPages)
{
    GistKeyEntry e = entry_of(tsq("cat & dog"), true);
    auto *c = reinterpret_cast<GistKeyEntry *>(DatumGetPointer(DirectFunctionCall1(gtsquery_compress, PointerGetDatum(&e))));
    EXPECT_FALSE(c->leafkey);
    EXPECT_EQ((uint64) DatumGetInt64(c->key), sign("cat & dog"));

    // A key with every bit set contains the bits of any query, including the empty one, whose
    // signature is 0.
    uint64 all = ~(uint64) 0;
    for (const char *q : {"cat", "a & b & c & d", "x | !y", ""})
        EXPECT_TRUE(consistent(all, q, 7, true)) << q;
    uint64 catdog = sign("cat & dog");
    // On a leaf, strategy 7 needs all bits of the query in the key and strategy 8 all bits of the
    // key in the query. Where two lexemes might share a bit, the expected leaf value is computed
    // from the signatures rather than fixed. Inner pages accept any shared bit under both
    // strategies, and strategy 3, which is neither, is refused.
    struct {
        const char *query;
        int strategy;
        bool leaf, inner;
    } cases[] = {
        {"cat", 7, true, true},
        {"cat & fish", 7, (catdog & sign("cat & fish")) == sign("cat & fish"), true},
        {"cat & dog & fish", 8, true, true},
        {"cat", 8, catdog == sign("cat"), true}, /* inner: any shared bit */
        {"cat", 3, false, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.query);
        EXPECT_EQ(consistent(catdog, k.query, k.strategy, true), k.leaf);
        EXPECT_EQ(consistent(catdog, k.query, k.strategy, false), k.inner);
    }
    /* An indexed query without operands: every argument contains it on a leaf; nothing under an inner key. */
    EXPECT_TRUE(consistent(0, "cat", 8, true));
    // The key has no bits, so it cannot contain the bit of "cat".
    EXPECT_FALSE(consistent(0, "cat", 7, true));
    EXPECT_FALSE(consistent(0, "cat", 8, false));

    // Both signatures come from different words but could share a bit, so the later expectations
    // are computed from a and b instead of assuming they differ.
    uint64 a = sign("cat"), b = sign("dog");
    auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * 2));
    vec->n = 2;
    vec->vector[0] = entry_of(Int64GetDatum((int64) a), false);
    vec->vector[1] = entry_of(Int64GetDatum((int64) b), false);
    int size = 0;
    EXPECT_EQ((uint64) DatumGetInt64(DirectFunctionCall2(gtsquery_union, PointerGetDatum(vec), PointerGetDatum(&size))),
              a | b);
    // The key is a 64-bit integer, so the reported size is 8 whatever was merged.
    EXPECT_EQ(size, 8);
    float p = -1;
    DirectFunctionCall3(gtsquery_penalty, PointerGetDatum(&vec->vector[0]), PointerGetDatum(&vec->vector[1]),
                        PointerGetDatum(&p));
    // The penalty is the number of differing bits between the two signatures.
    EXPECT_EQ(p, (float) __builtin_popcountll(a ^ b));
    bool same = true;
    DirectFunctionCall3(gtsquery_same, Int64GetDatum((int64) a), Int64GetDatum((int64) b), PointerGetDatum(&same));
    EXPECT_EQ(same, a == b);
}

TEST_F(QuerySignatures, PicksplitKeepsEveryEntry)
{
    std::vector<uint64> keys = {0xFF, 0xFF00, 0xF0, 0xFF00000000ull, 0x0F, 0xF000};
    auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (keys.size() + 1)));
    vec->n = (int32) keys.size() + 1;
    // Slot 0 has all 64 bits set. If picksplit took it into a side, that side's union would be all
    // ones and fail the comparison below.
    vec->vector[0] = entry_of(Int64GetDatum(-1), false);
    for (size_t i = 0; i < keys.size(); i++)
        vec->vector[i + 1] = entry_of(Int64GetDatum((int64) keys[i]), false);
    GistSplitVector v{};
    DirectFunctionCall2(gtsquery_picksplit, PointerGetDatum(vec), PointerGetDatum(&v));
    ASSERT_EQ(v.spl_nleft + v.spl_nright, 6);
    uint64 l = 0, r = 0;
    std::vector<int> seen;
    for (int i = 0; i < v.spl_nleft; i++) {
        // Entries are numbered from 1 while keys starts at 0, hence the subtraction.
        l |= keys[v.spl_left[i] - 1];
        seen.push_back(v.spl_left[i]);
    }
    for (int i = 0; i < v.spl_nright; i++) {
        r |= keys[v.spl_right[i] - 1];
        seen.push_back(v.spl_right[i]);
    }
    std::sort(seen.begin(), seen.end());
    // Sorted, the two sides together must give 1 to 6 exactly: a lost entry or one placed on both
    // sides would change the list.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ((uint64) DatumGetInt64(v.spl_ldatum), l);
    EXPECT_EQ((uint64) DatumGetInt64(v.spl_rdatum), r);
    EXPECT_GT(v.spl_nleft, 0);
    EXPECT_GT(v.spl_nright, 0);
}

TEST_F(QuerySignatures, PicksplitSeedsAreTheFirstMostDistantPair)
{
    /* Every pair among entries 1 to 3 differs in 16 bits: the first pair, 1 and 2, are the seeds. */
    std::vector<uint64> keys = {0x00FF, 0xFF00, 0xFF0000, 0xFF0000};
    auto *vec = static_cast<GistKeyVector *>(palloc(GistKeyVectorHeaderSize + sizeof(GistKeyEntry) * (keys.size() + 1)));
    vec->n = (int32) keys.size() + 1;
    vec->vector[0] = entry_of(Int64GetDatum(0), false);
    for (size_t i = 0; i < keys.size(); i++)
        vec->vector[i + 1] = entry_of(Int64GetDatum((int64) keys[i]), false);
    GistSplitVector v{};
    DirectFunctionCall2(gtsquery_picksplit, PointerGetDatum(vec), PointerGetDatum(&v));
    // Entries 3 and 4 differ from both seeds by 16 bits, and both are expected with entry 2. That
    // leaves entry 1 alone on the left, and the right union is 0xFF00 | 0xFF0000 = 0xFFFF00.
    ASSERT_EQ(v.spl_nleft, 1);
    EXPECT_EQ(v.spl_left[0], 1);
    EXPECT_EQ((uint64) DatumGetInt64(v.spl_ldatum), 0x00FFu);
    EXPECT_EQ((uint64) DatumGetInt64(v.spl_rdatum), 0xFFFF00u);
}

// Holds what query extraction returns. The strings and partial flags are copies for comparison,
// while raw and extra keep the function's own arrays, which gin_consistent passes back unchanged.
struct Extracted {
    std::vector<std::string> keys;
    std::vector<bool> partial;
    int32 mode = -1;
    Datum *raw = nullptr;
    Pointer *extra = nullptr;
    int32 n = 0;
};

// The text may have a short header and has no terminating zero, so its length is taken from the
// header.
std::string text_of(Datum d)
{
    text *t = DatumGetTextPP(d);
    return std::string(VARDATA_ANY(t), VARSIZE_ANY_EXHDR(t));
}

Extracted extract_query(const std::string &query)
{
    Extracted x;
    bool *partial = nullptr;
    bool *nulls = nullptr;
    // The mode is set before the call because a query that can be answered from its keys keeps
    // this value; a query that rows without any key could satisfy gets a different one.
    x.mode = MODE_MATCH_KEYS;
    x.raw = reinterpret_cast<Datum *>(DatumGetPointer(DirectFunctionCall7Coll(
        gin_extract_tsquery, InvalidOid, tsq(query), PointerGetDatum(&x.n), UInt16GetDatum(1), PointerGetDatum(&partial),
        PointerGetDatum(&x.extra), PointerGetDatum(&nulls), PointerGetDatum(&x.mode))));
    // For a query without operands n is 0 and raw is null, so nothing is read.
    for (int i = 0; i < x.n; i++) {
        x.keys.push_back(text_of(x.raw[i]));
        x.partial.push_back(partial[i]);
    }
    return x;
}

bool gin_consistent(const std::string &query, const Extracted &x, std::vector<bool> found, bool *recheck)
{
    // std::vector<bool> has no array of bool to point at, so the flags are copied. A test may pass
    // at most 16, and those not given stay false.
    bool check[16] = {};
    for (size_t i = 0; i < found.size(); i++)
        check[i] = found[i];
    *recheck = true;
    return DatumGetBool(DirectFunctionCall8Coll(gin_tsquery_consistent, InvalidOid, PointerGetDatum(check),
                                                UInt16GetDatum(1), tsq(query), Int32GetDatum(x.n),
                                                PointerGetDatum(x.extra), PointerGetDatum(recheck),
                                                PointerGetDatum(x.raw), PointerGetDatum(nullptr)));
}

TEST_F(IndexClasses, GinDocumentAndQueryKeys)
{
    int32 n = -1;
    bool *nulls = nullptr;
    // Keys come out in lexeme order, without the positions and weights of the document.
    auto *keys = reinterpret_cast<Datum *>(DatumGetPointer(DirectFunctionCall3(
        gin_extract_tsvector, tsv("dog:1 cat:2A ant"), PointerGetDatum(&n), PointerGetDatum(&nulls))));
    ASSERT_EQ(n, 3);
    EXPECT_EQ(text_of(keys[0]), "ant");
    EXPECT_EQ(text_of(keys[1]), "cat");
    EXPECT_EQ(text_of(keys[2]), "dog");
    // An empty document yields no array at all, and the count must be set back from 3 to 0.
    EXPECT_EQ(DatumGetPointer(DirectFunctionCall3(gin_extract_tsvector, tsv(""), PointerGetDatum(&n),
                                                  PointerGetDatum(&nulls))),
              nullptr);
    EXPECT_EQ(n, 0);

    // A repeated lexeme is not merged: each operand has its own key and its own found flag.
    Extracted twice = extract_query("cat & cat");
    EXPECT_EQ(twice.keys, (std::vector<std::string>{"cat", "cat"}));
    EXPECT_EQ(twice.mode, MODE_MATCH_KEYS);
    // The map goes from the position of an item in the query to the number of its key. "cat & cat"
    // has three items, the operator and then two operands, so operands 1 and 2 map to keys 0 and
    // 1. All keys share one map.
    const int *map = reinterpret_cast<const int *>(twice.extra[0]);
    EXPECT_EQ(twice.extra[1], twice.extra[0]);
    EXPECT_EQ(map[0], 0); /* the operator */
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], 1);
    bool recheck;
    // The second operand reads its own flag, so a single found "cat" is not enough here.
    EXPECT_FALSE(gin_consistent("cat & cat", twice, {true, false}, &recheck));
    EXPECT_TRUE(gin_consistent("cat & cat", twice, {true, true}, &recheck));

    Extracted empty = extract_query("");
    EXPECT_EQ(empty.n, 0);
    EXPECT_EQ(empty.raw, nullptr);
    EXPECT_EQ(empty.mode, MODE_MATCH_KEYS);
}

TEST_F(IndexClasses, GinSearchModesAndRechecks)
{
    Extracted not_cat = extract_query("!cat");
    // "!cat" can hold for a row that has none of the query's keys, so a search by keys alone would
    // miss rows.
    EXPECT_EQ(not_cat.mode, MODE_ALL_NON_NULL);
    bool recheck;
    /* A row with none of the keys may be the empty document, which matches nothing: the row decides. */
    EXPECT_TRUE(gin_consistent("!cat", not_cat, {false}, &recheck));
    EXPECT_TRUE(recheck);
    EXPECT_FALSE(gin_consistent("!cat", not_cat, {true}, &recheck));
    /* A key found proves the document is not empty. */
    Extracted cat_or_not_dog = extract_query("cat | !dog");
    ASSERT_EQ(cat_or_not_dog.mode, MODE_ALL_NON_NULL);
    // The place of "dog" among the keys is looked up, so the test does not depend on the order of
    // extraction.
    int dog = cat_or_not_dog.keys[0] == "dog" ? 0 : 1;
    std::vector<bool> with_cat(2);
    with_cat[size_t(1 - dog)] = true;
    EXPECT_TRUE(gin_consistent("cat | !dog", cat_or_not_dog, with_cat, &recheck));
    EXPECT_FALSE(recheck);
    // With no key found, "!dog" makes the query true, but the row might be empty, so it has to be
    // looked at again.
    EXPECT_TRUE(gin_consistent("cat | !dog", cat_or_not_dog, {false, false}, &recheck));
    EXPECT_TRUE(recheck);
    /* A query that needs an operand never reaches the empty document. */
    Extracted cat_not_dog = extract_query("cat & !dog");
    ASSERT_EQ(cat_not_dog.mode, MODE_MATCH_KEYS);
    // with_cat was laid out for the previous query; reusing it relies on both queries yielding
    // their two keys in the same order.
    EXPECT_TRUE(gin_consistent("cat & !dog", cat_not_dog, with_cat, &recheck));
    EXPECT_FALSE(recheck);

    Extracted weighted = extract_query("cat:A");
    EXPECT_EQ(weighted.mode, MODE_MATCH_KEYS);
    EXPECT_TRUE(gin_consistent("cat:A", weighted, {true}, &recheck));
    // The found flag says only that the lexeme occurs, not with which weight, so the row has to be
    // read to confirm A.
    EXPECT_TRUE(recheck);

    /* The recheck comes from the weighted operand only when the evaluation reaches it. */
    Extracted either = extract_query("cat | dog:A");
    ASSERT_EQ(either.n, 2);
    int cat = either.keys[0] == "cat" ? 0 : 1;
    std::vector<bool> only_cat(2), only_dog(2);
    // Each vector marks one key as found, so that the recheck can be traced to the weighted
    // operand.
    only_cat[(size_t) cat] = true;
    only_dog[(size_t) (1 - cat)] = true;
    EXPECT_TRUE(gin_consistent("cat | dog:A", either, only_dog, &recheck));
    EXPECT_TRUE(recheck);
    EXPECT_FALSE(gin_consistent("cat | dog:A", either, {false, false}, &recheck));

    Extracted prefix = extract_query("sup:*");
    EXPECT_EQ(prefix.keys, std::vector<std::string>{"sup"});
    EXPECT_EQ(prefix.partial, std::vector<bool>{true});
    auto partial_cmp = [](const char *index_key) {
        return DatumGetInt32(DirectFunctionCall4Coll(gin_cmp_prefix, InvalidOid,
                                                     PointerGetDatum(cstring_to_text("sup")),
                                                     PointerGetDatum(cstring_to_text(index_key)), UInt16GetDatum(1),
                                                     PointerGetDatum(nullptr)));
    };
    for (const char *k : {"sup", "super", "support"})
        EXPECT_EQ(partial_cmp(k), 0) << k;
    // These sort after "sup" and do not begin with it: "q" and "r" are above "p", and "t" is above
    // "s".
    for (const char *k : {"suq", "surf", "t"})
        EXPECT_GT(partial_cmp(k), 0) << k;
    EXPECT_GT(partial_cmp("su"), 0); /* never negative: anything but a match ends the scan */

    auto cmp = [](const char *a, const char *b) {
        return DatumGetInt32(DirectFunctionCall2(gin_cmp_tslexeme, PointerGetDatum(cstring_to_text(a)),
                                                 PointerGetDatum(cstring_to_text(b))));
    };
    EXPECT_LT(cmp("ab", "abc"), 0);
    // Order is by bytes, not by length first: "b" sorts after "abc" though it is shorter.
    EXPECT_GT(cmp("b", "abc"), 0);
    EXPECT_EQ(cmp("abc", "abc"), 0);
    // Bytes compare as unsigned: 0xC3 is above the 0x7A of "z", where a signed comparison would
    // put it below.
    EXPECT_GT(cmp("\xC3\xA9", "z"), 0);
}

TEST_F(IndexClasses, ShorterArgumentEntriesCheckTheirArgumentCount)
{
    int32 n = 0;
    auto err = catch_error([&] {
        // The entry point is called with two arguments, so it must look at the argument count
        // before it reaches for a third.
        DirectFunctionCall2(gin_extract_tsvector_2args, tsv("a"), PointerGetDatum(&n));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "gin_extract_tsvector requires three arguments");
    // With three arguments the same entry point does the full extraction, and the pointer for null
    // flags may itself be null.
    Datum ok = DirectFunctionCall3(gin_extract_tsvector_2args, tsv("a b"), PointerGetDatum(&n), PointerGetDatum(nullptr));
    EXPECT_EQ(n, 2);
    EXPECT_NE(DatumGetPointer(ok), nullptr);

    err = catch_error([&] {
        DirectFunctionCall5Coll(gin_extract_tsquery_5args, InvalidOid, tsq("a"), PointerGetDatum(&n), UInt16GetDatum(1),
                                PointerGetDatum(nullptr), PointerGetDatum(nullptr));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "gin_extract_tsquery requires seven arguments");

    err = catch_error([&] {
        // The check array, extra data and recheck pointer are all null, so the count has to be
        // refused before any of them is read.
        DirectFunctionCall6Coll(gin_tsquery_consistent_6args, InvalidOid, PointerGetDatum(nullptr), UInt16GetDatum(1),
                                tsq("a"), Int32GetDatum(1), PointerGetDatum(nullptr), PointerGetDatum(nullptr));
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "gin_tsquery_consistent requires eight arguments");

    // The extracted arrays are needed for the valid call below, which passes all eight arguments
    // through the same entry point.
    Extracted x = extract_query("cat");
    bool check[1] = {true};
    bool recheck = true;
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall8Coll(gin_tsquery_consistent_6args, InvalidOid, PointerGetDatum(check),
                                                     UInt16GetDatum(1), tsq("cat"), Int32GetDatum(1),
                                                     PointerGetDatum(x.extra), PointerGetDatum(&recheck),
                                                     PointerGetDatum(x.raw), PointerGetDatum(nullptr))));
    // A plain operand with its key found settles the match, so the preset true must be
    // overwritten.
    EXPECT_FALSE(recheck);
}

} // namespace
