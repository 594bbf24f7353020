// Index tuples (sizes, the column and size limits, compression of wide
// keys, reading back with and without nulls) and scan key initialisation.
#include "corvex.h"

#include "access/itup.h"
#include "access/tuptoaster.h"
#include "access/skey.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "tuple_test_support.h"
#include "utils/qxlz.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds index tuples from small hand-made descriptors and checks their sizes, flag bits and
// stored bytes, then reads columns back through index_getattr or index_deform_tuple. For rows
// without nulls the expected size is 8 bytes of header plus the key data, rounded up to a multiple
// of 8. Two tests also pass their input to index_form_tuple_general and take its bytes as the
// reference for the single-key shortcut in index_form_tuple. Refusals go through catch_error, so a
// test can go on to compare the SQLSTATE and the message. The scan key tests fill ScanKeyData
// directly, and the one that needs a catalog lookup uses a second fixture with a template1
// backend.
class IndexTupleTest : public ::testing::Test {
  protected:
    // googletest builds a new fixture for each test, so this member exists before the body starts
    // and goes away after it. The bodies do not free the tuples and descriptors they make.
    ScratchContext scratch_;
};

// The two sizes agree for different reasons: 8 + 4 = 12 bytes round up to 16 with the key present,
// while a null key stores no data but its null marking still takes the tuple past the bare 8-byte
// header.
TEST_F(IndexTupleTest, OneInt4KeyIsSixteenBytesNullOrNot)
{
    TupleDesc d = make_desc({INT4});
    Datum v[1] = {Int32GetDatum(42)};
    bool n[1] = {false};
    IndexTuple t = index_form_tuple(d, v, n);
    EXPECT_EQ(IndexTupleSize(t), 16u);
    EXPECT_FALSE(IndexTupleHasNulls(t));
    EXPECT_FALSE(IndexTupleHasVarwidths(t));
    EXPECT_EQ(ItemPointerGetBlockNumber(&t->t_tid), 0u);
    bool isnull;
    EXPECT_EQ(DatumGetInt32(index_getattr(t, 1, d, &isnull)), 42);
    EXPECT_FALSE(isnull);

    // v[0] still holds 42 here, so the null result below has to come from the flag and not from
    // the value.
    n[0] = true;
    IndexTuple tn = index_form_tuple(d, v, n);
    EXPECT_EQ(IndexTupleSize(tn), 16u);
    EXPECT_TRUE(IndexTupleHasNulls(tn));
    index_getattr(tn, 1, d, &isnull);
    EXPECT_TRUE(isnull);

    // Compares the whole 16 bytes, including the 4 of padding after the key, so the copy must be
    // bytewise and not column by column.
    IndexTuple c = CopyIndexTuple(t);
    EXPECT_EQ(memcmp(c, t, 16), 0);
}

// 33 INT2 columns would need 8 + 66 = 74 bytes, 80 after rounding, which is far below the row size
// limit. The column count is therefore the sole ground for refusing them.
TEST_F(IndexTupleTest, ColumnLimitIsCheckedFirst)
{
    for (int natts : {32, 33}) {
        TupleDesc d = CreateTemplateTupleDesc(natts, false);
        for (int i = 1; i <= natts; i++)
            TupleDescInitEntry(d, (int16) i, nullptr, INT2, -1, 0);
        std::vector<Datum> v(natts, Int16GetDatum(3));
        // The trailing parentheses set the flags to false. A std::vector<bool> could not be used,
        // as it has no bool array to pass on.
        std::unique_ptr<bool[]> n(new bool[natts]());
        IndexTuple t = nullptr;
        auto err = catch_error([&] { t = index_form_tuple(d, v.data(), n.get()); });
        if (natts == 32) {
            ASSERT_FALSE(err.has_value());
            // 32 keys of 2 bytes give 64 bytes of data, already a multiple of 8, so 72 in total
            // with no padding.
            EXPECT_EQ(IndexTupleSize(t), 8u + 64);
            bool isnull;
            EXPECT_EQ(DatumGetInt16(index_getattr(t, 32, d, &isnull)), 3);
        } else {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "54011");
            EXPECT_EQ(err->message, "number of index columns (33) exceeds limit (32)");
        }
    }
}

TEST_F(IndexTupleTest, MixedColumnsWithNullsReadBack)
{
    TupleDesc d = make_desc({INT2, TEXT, INT8, INT4, TEXT});
    Datum v[5] = {Int16GetDatum(-2), make_varlena(30, 'k'), Int64GetDatum(1LL << 40), Int32GetDatum(9),
                  make_varlena(7, 'm')};
    // Bit i of the mask makes column i + 1 null: 0 has no nulls, 1 drops the leading INT2, 4 drops
    // the INT8 in the middle, and 0x12 (bits 1 and 4) drops both TEXT columns.
    for (int mask : {0, 1, 4, 0x12}) {
        bool n[5];
        for (int i = 0; i < 5; i++)
            n[i] = (mask >> i) & 1;
        // Each mask gets its own copy, so nothing that forming or reading a tuple may leave in a
        // descriptor carries over to a row with other nulls.
        TupleDesc dd = CreateTupleDescCopy(d);
        IndexTuple t = index_form_tuple(dd, v, n);
        EXPECT_EQ(IndexTupleSize(t) % 8, 0u);
        // The flag follows the stored values, not the column types: with mask 0x12 the descriptor
        // still has two TEXT columns, but both are null and the flag must be clear.
        EXPECT_EQ(IndexTupleHasVarwidths(t), !n[1] || !n[4]);
        EXPECT_EQ(IndexTupleHasNulls(t), mask != 0);
        Datum out[5];
        bool on[5];
        index_deform_tuple(t, dd, out, on);
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(on[i], n[i]) << mask << " " << i;
        if (!n[0]) {
            EXPECT_EQ(DatumGetInt16(out[0]), -2);
        }
        if (!n[1]) {
            // make_varlena takes the total size with its 4-byte header, so 30 gives 26 bytes of
            // content here and 7 gives 3 for the last column.
            EXPECT_EQ(varlena_bytes(out[1]), std::string(26, 'k'));
        }
        if (!n[2]) {
            EXPECT_EQ(DatumGetInt64(out[2]), 1LL << 40);
        }
        if (!n[3]) {
            EXPECT_EQ(DatumGetInt32(out[3]), 9);
        }
        if (!n[4]) {
            EXPECT_EQ(varlena_bytes(out[4]), std::string(3, 'm'));
        }
    }
}

TEST_F(IndexTupleTest, WideKeysAreCompressedWhereStorageAllows)
{
    std::string text;
    // The phrase has 15 characters, so 40 rounds give 600, cut back to 596. With the 4-byte header
    // that makes a 600-byte key whose repetition compresses well.
    while (text.size() < 596)
        text += "index key text ";
    text.resize(596);
    Datum key = make_varlena(600);
    memcpy(VARDATA(DatumGetPointer(key)), text.data(), 596);
    bool n[1] = {false};
    Datum v[1] = {key};

    TupleDesc x = make_desc({TEXT});
    IndexTuple tx = index_form_tuple(x, v, n);
    // Uncompressed, the tuple would take 608 bytes, so a size below 300 already shows that the key
    // shrank.
    EXPECT_LT(IndexTupleSize(tx), 300u);
    bool isnull;
    Datum stored = index_getattr(tx, 1, x, &isnull);
    ASSERT_TRUE(VARATT_IS_COMPRESSED(DatumGetPointer(stored)));
    // The buffer is sized from the raw length kept in the compressed value. Comparing the whole
    // string with text then checks that length as well as the content.
    std::string raw((size_t) QXLZ_RAW_SIZE(DatumGetPointer(stored)), '\0');
    qxlz_decompress((const QxlzHeader *) DatumGetPointer(stored), raw.data());
    EXPECT_EQ(raw, text);
    // Expanding the stored value gives the key back with a plain header.
    varlena *plain = heap_tuple_untoast_attr((varlena *) DatumGetPointer(stored));
    EXPECT_EQ(VARSIZE(plain), 600u);
    EXPECT_EQ(std::string(VARDATA(plain), 596), text);
    // Offset 6 and length 9 pick "key text " out of the first phrase. Offsets count in the
    // expanded content, not in the compressed bytes.
    varlena *slice = heap_tuple_untoast_attr_slice((varlena *) DatumGetPointer(stored), 6, 9);
    EXPECT_EQ(std::string(VARDATA(slice), VARSIZE(slice) - VARHDRSZ), text.substr(6, 9));

    // With these two storage settings the same key goes in as it is: 8 + 600 = 608 bytes, already
    // a multiple of 8.
    for (char storage : {'p', 'e'}) {
        TupleDesc p = make_desc({TEXT});
        p->attrs[0]->attstorage = storage;
        IndexTuple tp = index_form_tuple(p, v, n);
        EXPECT_EQ(IndexTupleSize(tp), MAXALIGN(8 + 600u)) << storage;
    }
    // 510 bytes or less: not compressed.
    Datum small = make_varlena(510, 'a');
    Datum vs[1] = {small};
    EXPECT_EQ(IndexTupleSize(index_form_tuple(x, vs, n)), MAXALIGN(8 + 510u));
}

TEST_F(IndexTupleTest, SizeLimit)
{
    TupleDesc p = make_desc({TEXT});
    // Keeps the value uncompressed. Otherwise a long run of equal bytes would shrink and never
    // come near the limit.
    p->attrs[0]->attstorage = 'p';
    bool n[1] = {false};
    // 8 + 8184 = 8192 > 8191 fails; 8 + 8176 = 8184 fits.
    Datum fits[1] = {make_varlena(8176)};
    // Sizes are multiples of 8, so 8184 is the largest tuple that can exist under a limit of 8191.
    EXPECT_EQ(IndexTupleSize(index_form_tuple(p, fits, n)), 8184u);
    Datum big[1] = {make_varlena(8184)};
    auto err = catch_error([&] { index_form_tuple(p, big, n); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "index row requires 8192 bytes, maximum size is 8191");
}

// The shortcut for one fixed-width key that is not null gives the bytes the
// general path gives, and the cases just outside it still go the general way
// with the same result.
TEST_F(IndexTupleTest, SingleFixedWidthKeyMatchesGeneralPath)
{
    // A fixed-width key is copied by its declared length, not up to the terminating zero, so the
    // buffer must have the full NAMEDATALEN bytes. The initialiser fills the rest with zeros.
    char name_key[NAMEDATALEN] = "a name key";
    struct Case {
        std::vector<Oid> types;
        std::vector<Datum> values;
        std::vector<bool> nulls;
    };
    const std::vector<Case> cases = {
        {{INT4}, {Int32GetDatum(-123456)}, {false}},
        {{INT2}, {Int16GetDatum(-7)}, {false}},
        {{INT8}, {Int64GetDatum(-(1LL << 50))}, {false}},
        {{CHAR}, {CharGetDatum('q')}, {false}},
        {{BOOL}, {BoolGetDatum(true)}, {false}},
        {{FLOAT8}, {Float8GetDatum(2.5)}, {false}},
        {{NAME}, {PointerGetDatum(name_key)}, {false}},
        // Not the shortcut: a null key, a second column, a varlena key.
        {{INT4}, {Int32GetDatum(5)}, {true}},
        {{INT4, INT4}, {Int32GetDatum(5), Int32GetDatum(6)}, {false, false}},
        {{TEXT}, {make_varlena(20, 't')}, {false}},
    };
    for (size_t c = 0; c < cases.size(); c++) {
        const Case &k = cases[c];
        TupleDesc d = CreateTemplateTupleDesc((int) k.types.size(), false);
        for (size_t i = 0; i < k.types.size(); i++)
            TupleDescInitEntry(d, (int16) (i + 1), nullptr, k.types[i], -1, 0);
        // The flags in Case are a std::vector<bool>, which packs its bits, so they are unpacked
        // into the plain array that the form functions take.
        std::unique_ptr<bool[]> n(new bool[k.nulls.size()]);
        for (size_t i = 0; i < k.nulls.size(); i++)
            n[i] = k.nulls[i];
        IndexTuple fast = index_form_tuple(d, k.values.data(), n.get());
        IndexTuple general = index_form_tuple_general(d, k.values.data(), n.get());
        // The size is part of t_info, so this has to stop the test on a mismatch before memcmp
        // reads that many bytes from both tuples.
        ASSERT_EQ(fast->t_info, general->t_info) << c;
        EXPECT_EQ(memcmp(fast, general, IndexTupleSize(general)), 0) << c;
        bool isnull;
        Datum back = index_getattr(fast, 1, d, &isnull);
        EXPECT_EQ(isnull, k.nulls[0]) << c;
        if (!isnull && d->attrs[0]->attbyval) {
            // Compares just the attlen bytes that the column stores. On a little-endian machine
            // these are the first bytes of the Datum, so the unused upper ones play no part.
            EXPECT_EQ(memcmp(&back, &k.values[0], (size_t) d->attrs[0]->attlen), 0) << c;
        }
    }
}

// The shortcut keeps the size limit: a fixed-width key that fills the
// largest tuple is stored, one byte more is refused.
TEST_F(IndexTupleTest, SingleFixedWidthKeySizeLimit)
{
    // Longer than either length tried below, so copying 8177 bytes still reads inside the buffer.
    std::vector<char> key(8184, 'w');
    Datum v[1] = {PointerGetDatum(key.data())};
    bool n[1] = {false};
    TupleDesc d = make_desc({NAME});
    // Overriding the length turns NAME into a fixed-width key of a chosen size: 8 + 8176 = 8184
    // fits. At 8177 the sum 8185 rounds up to 8192, which is over the limit.
    d->attrs[0]->attlen = 8176;
    IndexTuple t = index_form_tuple(d, v, n);
    EXPECT_EQ(IndexTupleSize(t), 8184u);
    EXPECT_EQ(memcmp((char *) t + 8, key.data(), 8176), 0);
    d->attrs[0]->attlen = 8177;
    auto err = catch_error([&] { index_form_tuple(d, v, n); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "index row requires 8192 bytes, maximum size is 8191");
}

// Seeded random descriptors and values around the shortcut's conditions:
// one column or two, null or not, fixed widths by value (1, 2, 4, 8) and by
// reference (any length up to 40, every alignment), and variable widths;
// the tuple's bytes are the general path's and read back to the value.
TEST_F(IndexTupleTest, RandomKeysMatchTheGeneralPath)
{
    // The fixed seed repeats the same engine sequence on each run, and the trace in the loop adds
    // the round number to a failure.
    std::mt19937_64 random(20270104);
    std::vector<char> bytes(64);
    int shortcut = 0;
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int natts = random() % 5 == 0 ? 2 : 1;
        TupleDesc d = CreateTemplateTupleDesc(natts, false);
        std::vector<Datum> values((size_t) natts);
        std::unique_ptr<bool[]> nulls(new bool[(size_t) natts]);
        // Owns the by-reference keys until the round ends. When the outer vector grows, the inner
        // ones are moved and keep their buffers, so pointers already stored in values stay valid.
        std::vector<std::vector<char>> keep;
        for (int i = 0; i < natts; i++) {
            int kind = (int) (random() % 6);
            // INT4 is a mere starting point for kinds 0 to 4: the length, the by-value flag and
            // the alignment are overwritten below.
            TupleDescInitEntry(d, (int16) (i + 1), nullptr, kind == 5 ? TEXT : INT4, -1, 0);
            auto *att = d->attrs[i];
            static const char aligns[] = {'c', 's', 'i', 'd'};
            if (kind <= 3) {
                static const int16 widths[] = {1, 2, 4, 8};
                att->attlen = widths[kind];
                att->attbyval = true;
                att->attalign = aligns[kind];
                // All 64 bits are random even for a 1-byte key, so the tuple must take just the
                // low attlen bytes and ignore the rest.
                values[(size_t) i] = (Datum) random();
            } else if (kind == 4) {
                att->attlen = (int16) (1 + random() % 40);
                att->attbyval = false;
                att->attalign = aligns[random() % 4];
                keep.emplace_back((size_t) att->attlen);
                for (char &c : keep.back())
                    c = (char) random();
                values[(size_t) i] = PointerGetDatum(keep.back().data());
            } else {
                values[(size_t) i] = make_varlena(VARHDRSZ + random() % 30, (char) ('a' + random() % 26));
            }
            nulls[i] = random() % 6 == 0;
        }
        // Counts the rounds whose input meets the shortcut's conditions: one column, not null,
        // fixed width. TEXT has a negative attlen and drops out.
        shortcut += natts == 1 && !nulls[0] && d->attrs[0]->attlen > 0;
        IndexTuple fast = index_form_tuple(d, values.data(), nulls.get());
        IndexTuple general = index_form_tuple_general(d, values.data(), nulls.get());
        ASSERT_EQ(fast->t_info, general->t_info);
        ASSERT_EQ(memcmp(fast, general, IndexTupleSize(general)), 0);
        for (int i = 0; i < natts; i++) {
            bool isnull;
            Datum back = index_getattr(fast, i + 1, d, &isnull);
            ASSERT_EQ(isnull, nulls[i]) << i;
            const auto *att = d->attrs[i];
            // A null has no value to compare, and for variable widths the byte comparison with the
            // general tuple above has to do.
            if (isnull || att->attlen < 0)
                continue;
            if (att->attbyval) {
                // Masks off the random bits above the key's width: a 2-byte key gives (1 << 16) -
                // 1 = 0xFFFF. Width 8 is handled apart because shifting a 64-bit value by 64 is
                // undefined.
                uint64 mask = att->attlen == 8 ? ~uint64(0) : (uint64(1) << (8 * att->attlen)) - 1;
                EXPECT_EQ(uint64(back) & mask, uint64(values[(size_t) i]) & mask) << i;
            } else {
                EXPECT_EQ(memcmp(DatumGetPointer(back), DatumGetPointer(values[(size_t) i]), (size_t) att->attlen), 0)
                    << i;
            }
        }
    }
    // Guards against a test that passes without meeting the shortcut. About 3000 * 4/5 * 5/6 * 5/6
    // = 1667 rounds should qualify, so 1000 leaves ample room.
    EXPECT_GT(shortcut, 1000);
}

TEST_F(IndexTupleTest, ScanKeyInitialisation)
{
    ScanKeyData key;
    // Filling the key with 0x5A makes a field that the call leaves unset show up, above all those
    // expected to be 0.
    memset(&key, 0x5A, sizeof(key));
    ScanKeyInit(&key, 2, 3, F_INT4EQ, Int32GetDatum(7));
    EXPECT_EQ(key.sk_flags, 0);
    EXPECT_EQ(key.sk_attno, 2);
    EXPECT_EQ(key.sk_strategy, 3);
    EXPECT_EQ(key.sk_subtype, 0u);
    EXPECT_EQ(key.sk_collation, 100u);
    EXPECT_EQ(key.sk_func.function_oid, 65u);
    EXPECT_EQ(DatumGetInt32(key.sk_argument), 7);
    // Calls through the resolved function, which shows that it can run and not just that its
    // identifier was stored: 7 = 7 is true.
    EXPECT_TRUE(DatumGetBool(FunctionCall2(&key.sk_func, Int32GetDatum(7), key.sk_argument)));

    ScanKeyData zero;
    memset(&zero, 0x5A, sizeof(zero));
    ScanKeyEntryInitialize(&zero, SK_ISNULL | SK_SEARCHNULL, -2, 0, 20, 950, InvalidOid, (Datum) 0);
    EXPECT_EQ(zero.sk_flags, SK_ISNULL | SK_SEARCHNULL);
    EXPECT_EQ(zero.sk_attno, -2);
    EXPECT_EQ(zero.sk_subtype, 20u);
    EXPECT_EQ(zero.sk_collation, 950u);
    ResolvedFunction empty;
    memset(&empty, 0, sizeof(empty));
    // With InvalidOid as the function there is nothing to resolve, and the entry must be zeroed in
    // full. The memcmp covers padding too, so any 0x5A left over fails it.
    EXPECT_EQ(memcmp(&zero.sk_func, &empty, sizeof(empty)), 0);

    ScanKeyData copied;
    // Takes a function that is already resolved, from the first key, so the same entry point must
    // come out.
    ScanKeyEntryInitializeWithInfo(&copied, SK_ORDER_BY, 1, 4, 0, 0, &key.sk_func, Int32GetDatum(1));
    EXPECT_EQ(copied.sk_func.function_oid, 65u);
    EXPECT_EQ(copied.sk_func.entry_point, key.sk_func.entry_point);
    EXPECT_EQ(copied.sk_flags, SK_ORDER_BY);
}

// A function that is not built in is looked up in qx_proc: in a template1 backend.
class IndexTupleCatalog : public Template1Suite<IndexTupleCatalog> {};

TEST_F(IndexTupleCatalog, ScanKeyOfAMissingFunctionIsRefused)
{
    check_in_template1(*db_, [] {
        // The error is caught in a subtransaction inside the backend, so the checks after it can
        // still run there.
        auto err = catch_error_in_subtransaction([] {
            ScanKeyData bad;
            ScanKeyInit(&bad, 1, 1, 987654321, 0);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for function 987654321");
    });
}

} // namespace
