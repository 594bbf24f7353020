// Heap and minimal tuples: header layouts, the 1-byte header conversion,
// cached offsets, every reading routine against the formed values, system
// columns, modification and the minimal-tuple conversions; slots' lazy
// deforming and its errors.
#include "corvex.h"

#include "access/htup.h"
#include "executor/tuptable.h"
#include "test_support.h"
#include "tuple_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Forms rows from arrays of datums and checks them at three levels: header fields and raw bytes,
// values read back through the different access routines, and copies or conversions between row
// formats. The rows come from heap_form_tuple, mostly through a small wrapper, and its output is
// the reference for the routines that write into a caller's buffer. Descriptors are shared,
// changing state: reading a row can store column offsets in them, so tests that care which path is
// taken use a fresh copy. Slots add state of their own, a count of columns already extracted,
// which later calls continue from.
class HeapTupleTest : public ::testing::Test {
  protected:
    ScratchContext scratch_;
};

// Missing null flags are filled with false, so a test need list just the leading ones: {false,
// false, false, true} over nine columns makes the fourth null.
HeapTuple form(TupleDesc d, std::vector<Datum> values, std::vector<bool> nulls = {})
{
    nulls.resize(values.size(), false);
    // A std::vector<bool> packs its bits and offers no bool pointer, so the flags are copied into
    // a real array for the call.
    std::unique_ptr<bool[]> isnull(new bool[values.size() + 1]);
    for (size_t i = 0; i < values.size(); i++)
        isnull[i] = nulls[i];
    return heap_form_tuple(d, values.data(), isnull.get());
}

const uint8 *data_area(HeapTuple t)
{
    // The offset is counted from the start of the row header, so this is the first byte of column
    // data, past bitmap, OID and padding.
    return (const uint8 *) t->t_data + t->t_data->t_hoff;
}

TEST_F(HeapTupleTest, HeaderLengthDependsOnBitmapAndOid)
{
    HeapTuple plain = form(make_desc({INT4}), {Int32GetDatum(7)});
    // The fixed header takes 23 bytes and is rounded up to 24; the int4 brings the length to 28.
    EXPECT_EQ(plain->t_data->t_hoff, 24);
    EXPECT_EQ(plain->t_len, 28u);
    // No flag is set: there are no nulls, no variable-width column and no OID.
    EXPECT_EQ(plain->t_data->t_infomask, 0);
    EXPECT_EQ(HeapTupleHeaderGetNatts(plain->t_data), 1);
    // A newly formed row has no place in a table yet, so its own address must read as invalid.
    EXPECT_EQ(ItemPointerGetBlockNumber(&plain->t_self), InvalidBlockNumber);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&plain->t_self), 0);
    // The body follows the record in the same allocation, 8-aligned.
    EXPECT_EQ((char *) plain->t_data, (char *) plain + HEAPTUPLESIZE);

    TupleDesc withoid = make_desc({INT4}, true);
    HeapTuple o = form(withoid, {Int32GetDatum(7)});
    // 23 + 4 bytes of OID make 27, which rounds up to 32.
    EXPECT_EQ(o->t_data->t_hoff, 32);
    EXPECT_EQ(o->t_data->t_infomask, HEAP_HASOID);
    HeapTupleSetOid(o, 16384);
    EXPECT_EQ(HeapTupleGetOid(o), 16384u);
    uint32 stored;
    // The OID occupies the last four bytes before the data, here 32 - 4 = 28, after the padding
    // and not directly behind the fixed header.
    memcpy(&stored, (char *) o->t_data + 28, 4);
    EXPECT_EQ(stored, 16384u);

    TupleDesc nine = make_desc({INT4, INT4, INT4, INT4, INT4, INT4, INT4, INT4, INT4});
    std::vector<Datum> v(9);
    for (int i = 0; i < 9; i++)
        v[i] = Int32GetDatum(i * 10);
    HeapTuple n = form(nine, v, {false, false, false, true});
    EXPECT_EQ(n->t_data->t_hoff, 32);  // 23 + 2, rounded up
    EXPECT_TRUE(n->t_data->t_infomask & HEAP_HASNULL);
    // A set bit means the column is present. The fourth column is null, so bit 3 is clear: 0xFF -
    // 0x08 = 0xF7.
    EXPECT_EQ(n->t_data->t_bits[0], 0xF7);
    // The ninth column uses bit 0 of the second byte; the unused bits stay zero.
    EXPECT_EQ(n->t_data->t_bits[1], 0x01);
    // The null column takes no data space, so eight of the nine int4 values are stored.
    EXPECT_EQ(n->t_len, 32u + 8 * 4);

    // 8 columns of bitmap plus an OID: 23 + 1 + 4 = 28 -> 32; 9 columns: 23 + 2 + 4 = 29 -> 32.
    TupleDesc nineoid = make_desc({INT4, INT4, INT4, INT4, INT4, INT4, INT4, INT4, INT4}, true);
    // A single null is what brings the bitmap into the row; without one its two bytes would not be
    // counted.
    HeapTuple no = form(nineoid, v, {true});
    EXPECT_EQ(no->t_data->t_hoff, 32);
}

TEST_F(HeapTupleTest, DatumFormWordsCarryLengthAndRowType)
{
    TupleDesc d = make_desc({INT4, TEXT});
    // The row type is copied into the header when the row is formed, so it has to be set on the
    // descriptor first.
    d->tdtypeid = 81500;
    d->tdtypmod = 3;
    HeapTuple t = form(d, {Int32GetDatum(1), make_varlena(20)});
    // The header begins with a length word in varlena form, which lets the row itself be passed
    // around as a datum.
    EXPECT_EQ(VARSIZE(t->t_data), t->t_len);
    EXPECT_EQ(HeapTupleHeaderGetTypeId(t->t_data), 81500u);
    EXPECT_EQ(HeapTupleHeaderGetTypMod(t->t_data), 3);
    EXPECT_TRUE(t->t_data->t_infomask & HEAP_HASVARWIDTH);
}

TEST_F(HeapTupleTest, FormingInTheCallersRoomGivesTheAllocatedTuplesBytes)
{
    struct Case {
        const char *what;
        TupleDesc desc;
        std::vector<Datum> values;
        std::vector<bool> nulls;
    };
    // make_varlena takes the total size including its 4-byte header. This value is short enough to
    // be stored with a 1-byte header; the next one keeps four bytes and so needs alignment.
    Datum shortish = make_varlena(100, 'q');
    Datum longish = make_varlena(2052, 'r');
    const Case cases[] = {
        {"fixed widths", make_desc({INT4, INT8, INT2}), {Int32GetDatum(1), Int64GetDatum(2), Int16GetDatum(3)}, {}},
        {"a null and padding", make_desc({INT2, INT8, TEXT}), {Int16GetDatum(1), 0, shortish}, {false, true, false}},
        {"with an oid", make_desc({INT4, TEXT}, true), {Int32GetDatum(5), longish}, {}},
        {"a page row's shape", make_desc({Oid(26), INT4, Oid(17)}) /* oid, int4, bytea */, {ObjectIdGetDatum(42), Int32GetDatum(7), longish}, {}},
    };
    for (const Case &c : cases) {
        HeapTuple want = form(c.desc, c.values, c.nulls);
        // The flags are completed just as form does it, because heap_form_tuple_in is called
        // directly here.
        std::vector<bool> nulls = c.nulls;
        nulls.resize(c.values.size(), false);
        std::unique_ptr<bool[]> isnull(new bool[c.values.size() + 1]);
        for (size_t i = 0; i < c.values.size(); i++)
            isnull[i] = nulls[i];
        // Room filled with garbage first: whatever the allocated form leaves zero must be zero here too.
        std::vector<int64> room((want->t_len + 64) / sizeof(int64), int64(-1));
        // The caller's record is filled with a pattern too, so a field the function fails to set
        // would show up in the checks on address and table OID.
        HeapTupleData tuple;
        memset(&tuple, 0xAB, sizeof(tuple));
        // The exact size fits; one byte less is refused and leaves the room as it was.
        EXPECT_FALSE(heap_form_tuple_in(c.desc, c.values.data(), isnull.get(), &tuple, room.data(), want->t_len - 1))
            << c.what;
        // The room was filled with 0xFF bytes, so this first byte shows that the refused call
        // didn't start writing the header.
        EXPECT_EQ(reinterpret_cast<const uint8 *>(room.data())[0], 0xFF) << c.what;
        ASSERT_TRUE(heap_form_tuple_in(c.desc, c.values.data(), isnull.get(), &tuple, room.data(), want->t_len))
            << c.what;
        EXPECT_EQ(tuple.t_len, want->t_len) << c.what;
        // The record must point into the caller's room rather than at a separate allocation.
        EXPECT_EQ(static_cast<void *>(tuple.t_data), static_cast<void *>(room.data())) << c.what;
        EXPECT_EQ(tuple.t_tableOid, InvalidOid) << c.what;
        EXPECT_FALSE(ItemPointerIsValid(&tuple.t_self)) << c.what;
        // Covers the whole length, padding included, which is what makes the garbage in the room
        // matter.
        EXPECT_EQ(memcmp(tuple.t_data, want->t_data, want->t_len), 0) << c.what;
    }
}

// Forming in the caller's room writes every byte the allocated form leaves
// zero: the header, the null bitmap's tail, and each alignment gap before a
// column, whichever columns are null; over room that held garbage.
TEST_F(HeapTupleTest, FormingInTheRoomZeroesEveryGapOfEveryLayout)
{
    // The full NAMEDATALEN bytes are needed because a name is a fixed-width column copied whole;
    // the initializer zeroes the tail.
    static const char name_value[NAMEDATALEN] = "a name";
    struct Column {
        Oid type;
        Datum value;
    };
    // The two texts differ in how they are stored: 40 bytes in total can take a 1-byte header and
    // no alignment, 300 cannot and is aligned to 4.
    const Column b{BOOL, BoolGetDatum(true)}, c{CHAR, CharGetDatum('z')}, i2{INT2, Int16GetDatum(-2)},
        i4{INT4, Int32GetDatum(-4)}, i8{INT8, Int64GetDatum(-8)}, f8{FLOAT8, Float8GetDatum(1.5)},
        shorttext{TEXT, make_varlena(40, 's')}, longtext{TEXT, make_varlena(300, 'l')},
        name{NAME, PointerGetDatum(name_value)}, cstr{CSTRING, CStringGetDatum("odd")};
    // Narrow columns stand before wider ones to create gaps. In the first layout the bool is at
    // offset 0 and the int8 at 8, so seven padding bytes must be zeroed.
    const std::vector<std::vector<Column>> layouts = {
        {b, i8},
        {c, i2, c, i4, c, i8},
        {i2, longtext, c, longtext, i8},
        {shorttext, i4, shorttext, f8, b},
        {cstr, i8, name, i2, cstr, i4, longtext},
        {b, c, b, c, b, c, b, c, i8, i2},  // nine and more columns: a two-byte bitmap
        {i8, i4, i2, c, longtext, shorttext, name, f8, cstr, b, i8},
    };
    for (size_t l = 0; l < layouts.size(); l++) {
        const std::vector<Column> &cols = layouts[l];
        size_t n = cols.size();
        // An OID moves the start of the data and changes the header padding, so each layout is
        // formed both ways.
        for (bool hasoid : {false, true}) {
            TupleDesc desc = CreateTemplateTupleDesc((int) n, hasoid);
            std::vector<Datum> values(n);
            for (size_t k = 0; k < n; k++) {
                std::string colname = "c" + std::to_string(k + 1);
                TupleDescInitEntry(desc, int16(k + 1), colname.c_str(), cols[k].type, -1, 0);
                values[k] = cols[k].value;
            }
            // No null, each single column null, every other one null, all null.
            std::vector<std::vector<bool>> masks = {std::vector<bool>(n, false), std::vector<bool>(n, true)};
            // Adds one mask per column. With the two uniform masks and the alternating one, a
            // layout of n columns gets n + 3 masks, so eleven columns give 14.
            for (size_t k = 0; k < n; k++) {
                masks.emplace_back(n, false);
                masks.back()[k] = true;
            }
            masks.emplace_back(n, false);
            for (size_t k = 0; k < n; k += 2)
                masks.back()[k] = true;
            for (const std::vector<bool> &mask : masks) {
                // Spells out the combination for failure messages, for example "layout 0 with oid,
                // nulls n -".
                std::string what = "layout " + std::to_string(l) + (hasoid ? " with oid" : "") + ", nulls";
                for (bool isnull_k : mask)
                    what += isnull_k ? " n" : " -";
                std::unique_ptr<bool[]> isnull(new bool[n]);
                for (size_t k = 0; k < n; k++)
                    isnull[k] = mask[k];
                HeapTuple want = heap_form_tuple(desc, values.data(), isnull.get());
                // The two fillers differ in each byte, so a byte left unwritten cannot match the
                // expected one under both.
                for (int64 garbage : {int64(-1), int64(0x5A5A5A5A5A5A5A5A)}) {
                    // Rounds the length up to whole 8-byte words, 28 bytes becoming 4 words; using
                    // int64 also gives the room the alignment that a row needs.
                    std::vector<int64> room((want->t_len + 7) / sizeof(int64), garbage);
                    HeapTupleData tuple;
                    memset(&tuple, 0, sizeof(tuple));
                    ASSERT_TRUE(heap_form_tuple_in(desc, values.data(), isnull.get(), &tuple, room.data(),
                                                   want->t_len))
                        << what;
                    ASSERT_EQ(tuple.t_len, want->t_len) << what;
                    EXPECT_EQ(memcmp(tuple.t_data, want->t_data, want->t_len), 0) << what;
                }
            }
        }
    }
}

// The (int4, text) rows written without the general walk are heap_form_tuple's
// bytes, over room that held garbage: on both sides of the 1-byte header's
// limit (126 bytes of text), for an empty text, with a blessed row type.
TEST_F(HeapTupleTest, Int4TextRowsAreTheGeneralFormersBytes)
{
    TupleDesc d = make_desc({INT4, TEXT});
    // The row type is set so that the comparison also covers the type words that the special
    // writer puts into the header.
    d->tdtypeid = 2249;
    d->tdtypmod = 7;
    for (int len : {0, 1, 3, 125, 126, 127, 128, 300, 5000}) {
        for (int32 id : {0, 1, -1, 23, INT32_MAX}) {
            std::string what = "text of " + std::to_string(len) + " bytes, id " + std::to_string(id);
            // The helper wants a total size, so the 4-byte header is added to the text length.
            HeapTuple want = form(d, {Int32GetDatum(id), make_varlena((size_t) len + VARHDRSZ, 'k')});
            // The fill routine receives no room size, so the caller has to size the buffer from
            // this length first.
            uint32 length = heap_int4_text_tuple_length(len);
            ASSERT_EQ(length, want->t_len) << what;
            std::vector<int64> room((length + 7) / sizeof(int64), int64(0x5A5A5A5A5A5A5A5A));
            std::string bytes((size_t) len, 'k');
            // Takes the bare text bytes and their length and chooses the header form itself;
            // length 0 becomes a lone 1-byte header, 24 + 4 + 1 = 29 bytes in all.
            heap_fill_int4_text_tuple(d, reinterpret_cast<HeapTupleHeader>(room.data()), id, bytes.data(), len);
            EXPECT_EQ(memcmp(room.data(), want->t_data, length), 0) << what;
        }
    }
    // The limit itself: a 126-byte text takes a 1-byte header, a 127-byte one a 4-byte header.
    EXPECT_EQ(heap_int4_text_tuple_length(126), 24u + 4 + 1 + 126);
    // A 1-byte header counts itself and can express at most 127, which is 126 + 1. One byte more
    // of text therefore lengthens the row by four, from 155 to 159.
    EXPECT_EQ(heap_int4_text_tuple_length(127), 24u + 4 + 4 + 127);
}

TEST_F(HeapTupleTest, ShortVarlenaConversionRules)
{
    TupleDesc x = make_desc({INT2, TEXT});  // text storage 'x'
    HeapTuple t = form(x, {Int16GetDatum(1), make_varlena(100, 'q')});
    // int2 at 0..1, then the text unaligned at 2: 0x80 | 97 and its 96 data bytes.
    EXPECT_EQ(t->t_len, 24u + 2 + 97);
    EXPECT_EQ(data_area(t)[2], 0xE1);
    EXPECT_EQ(data_area(t)[3], 'q');
    bool isnull;
    EXPECT_EQ(varlena_bytes(heap_getattr(t, 2, x, &isnull)), std::string(96, 'q'));

    TupleDesc p = make_desc({INT2, TEXT});
    // Storage 'p' rules out the 1-byte header, so the same value now needs alignment and keeps its
    // original size.
    p->attrs[1]->attstorage = 'p';
    HeapTuple tp = form(p, {Int16GetDatum(1), make_varlena(100, 'q')});
    EXPECT_EQ(tp->t_len, 24u + 4 + 100);  // aligned to 4, 4-byte header kept
    EXPECT_EQ(data_area(tp)[2], 0);        // padding
    EXPECT_EQ(VARSIZE(data_area(tp) + 4), 100u);
    EXPECT_EQ(varlena_bytes(heap_getattr(tp, 2, p, &isnull)), std::string(96, 'q'));

    // 130 bytes in total hold 126 of text, which with a 1-byte header make 127, the largest size
    // that still converts.
    HeapTuple at130 = form(x, {Int16GetDatum(1), make_varlena(130)});
    EXPECT_EQ(data_area(at130)[2], 0x80 | 127);
    EXPECT_EQ(at130->t_len, 24u + 2 + 127);
    HeapTuple at131 = form(x, {Int16GetDatum(1), make_varlena(131)});
    // At 131 the short form would need 128, so the value stays as it is and moves from offset 2 to
    // the aligned offset 4.
    EXPECT_EQ(at131->t_len, 24u + 4 + 131);
    EXPECT_EQ(VARSIZE(data_area(at131) + 4), 131u);

    // A compressed value keeps its 4-byte header.
    Datum c = make_varlena(60);
    // Just the header is changed to the compressed form; the body is not real compressed data, and
    // this test doesn't unpack it.
    SET_VARSIZE_COMPRESSED(DatumGetPointer(c), 60);
    HeapTuple tc = form(x, {Int16GetDatum(1), c});
    EXPECT_EQ(tc->t_len, 24u + 4 + 60);
    EXPECT_TRUE(VARATT_IS_COMPRESSED(data_area(tc) + 4));

    // A value that already has a 1-byte header is copied as it is.
    unsigned char shortval[] = {0x80 | 4, 'a', 'b', 'c'};
    // The length in the 1-byte header includes that byte: 4 stands for the header and three
    // letters. It goes directly behind the int2, without padding.
    HeapTuple ts = form(x, {Int16GetDatum(1), PointerGetDatum(shortval)});
    EXPECT_EQ(ts->t_len, 24u + 2 + 4);
    Datum sv[2] = {Int16GetDatum(1), PointerGetDatum(shortval)};
    bool snull[2] = {false, false};
    // The size routine must agree with what was written: 30 bytes of row less the 24-byte header
    // are 6.
    EXPECT_EQ(heap_compute_data_size(x, sv, snull), 6u);

    // External pointers are copied unaligned and flag the tuple.
    unsigned char ext[18] = {0x80, 18};
    // A first byte of 0x80 marks a pointer to a value stored elsewhere, and the second gives the
    // pointer's own size, 18. The pointer is copied into the row, and the flag lets readers know
    // without scanning the columns.
    HeapTuple te = form(x, {Int16GetDatum(1), PointerGetDatum(ext)});
    EXPECT_EQ(te->t_len, 24u + 2 + 18);
    EXPECT_TRUE(te->t_data->t_infomask & HEAP_HASEXTERNAL);
}

TEST_F(HeapTupleTest, EveryReadingRoutineAgrees)
{
    TupleDesc d = make_desc({BOOL, INT8, TEXT, INT2, NAME, CSTRING, FLOAT8, INT4, CHAR});
    NameData nm{};
    strcpy(NameStr(nm), "colname");
    std::vector<Datum> v = {BoolGetDatum(true), Int64GetDatum(-5000000000LL), make_varlena(300, 't'),
                            Int16GetDatum(-3), NameGetDatum(&nm), CStringGetDatum("cstr"),
                            Float8GetDatum(2.5), Int32GetDatum(77), CharGetDatum('z')};
    // Bit i makes column i + 1 null: 0x004 hits the text, 0x021 the first and sixth columns, and
    // 0x1FE all but the first.
    for (int nullmask : {0, 0x004, 0x021, 0x1FE}) {
        std::vector<bool> nulls(9);
        for (int i = 0; i < 9; i++)
            nulls[i] = (nullmask >> i) & 1;
        TupleDesc dd = CreateTupleDescCopy(d);  // fresh offset cache per layout
        HeapTuple t = form(dd, v, nulls);

        Datum out[9];
        bool isnull[9];
        // Deforming runs first and may fill the offset cache of dd, so the single-column reads
        // below use whatever offsets it stored.
        heap_deform_tuple(t, dd, out, isnull);
        for (int i = 0; i < 9; i++) {
            bool n2;
            Datum g = heap_getattr(t, i + 1, dd, &n2);
            ASSERT_EQ(isnull[i], (bool) nulls[i]) << nullmask << " col " << i;
            ASSERT_EQ(n2, (bool) nulls[i]) << nullmask << " col " << i;
            EXPECT_EQ(heap_attisnull(t, i + 1), (bool) nulls[i]);
            // The datum of a null column says nothing about the row, so just the flags are
            // compared for it.
            if (nulls[i])
                continue;
            // Each column is compared by its own type; for by-reference columns this looks at the
            // contents, not the pointer.
            switch (i) {
            case 0: EXPECT_TRUE(DatumGetBool(out[i])); EXPECT_TRUE(DatumGetBool(g)); break;
            case 1: EXPECT_EQ(DatumGetInt64(out[i]), -5000000000LL); EXPECT_EQ(DatumGetInt64(g), -5000000000LL); break;
            case 2: EXPECT_EQ(varlena_bytes(out[i]), std::string(296, 't')); EXPECT_EQ(varlena_bytes(g), std::string(296, 't')); break;
            case 3: EXPECT_EQ(DatumGetInt16(out[i]), -3); EXPECT_EQ(DatumGetInt16(g), -3); break;
            case 4: EXPECT_STREQ(NameStr(*DatumGetName(out[i])), "colname"); EXPECT_STREQ(NameStr(*DatumGetName(g)), "colname"); break;
            case 5: EXPECT_STREQ(DatumGetCString(out[i]), "cstr"); EXPECT_STREQ(DatumGetCString(g), "cstr"); break;
            case 6: EXPECT_EQ(DatumGetFloat8(out[i]), 2.5); EXPECT_EQ(DatumGetFloat8(g), 2.5); break;
            case 7: EXPECT_EQ(DatumGetInt32(out[i]), 77); EXPECT_EQ(DatumGetInt32(g), 77); break;
            case 8: EXPECT_EQ(DatumGetChar(out[i]), 'z'); EXPECT_EQ(DatumGetChar(g), 'z'); break;
            }
        }
        // Reading in reverse order (nocachegetattr's slow walk first) gives the same values.
        TupleDesc rev = CreateTupleDescCopy(d);
        for (int i = 8; i >= 0; i--) {
            bool n2;
            Datum g = heap_getattr(t, i + 1, rev, &n2);
            ASSERT_EQ(n2, (bool) nulls[i]);
            // By-value datums can be compared whole. For the other columns this pass checks the
            // null flag.
            if (!nulls[i] && d->attrs[i]->attbyval) {
                EXPECT_EQ(g, out[i]) << nullmask << " col " << i;
            }
        }
    }
}

TEST_F(HeapTupleTest, StringsKeepTheirTerminatorAndPackTightly)
{
    TupleDesc d = make_desc({CSTRING, CHAR, CSTRING, CHAR});
    HeapTuple t = form(d, {CStringGetDatum("abc"), CharGetDatum('x'), CStringGetDatum(""), CharGetDatum('y')});
    // abc with its terminator takes 4 bytes and the empty string 1. These types need no alignment,
    // so the four columns fill 7 bytes.
    EXPECT_EQ(t->t_len, 24u + 4 + 1 + 1 + 1);
    // A C string counts as variable-width for this flag, just as a varlena does.
    EXPECT_TRUE(t->t_data->t_infomask & HEAP_HASVARWIDTH);
    Datum v[4];
    bool n[4];
    heap_deform_tuple(t, d, v, n);
    EXPECT_STREQ(DatumGetCString(v[0]), "abc");
    EXPECT_EQ(DatumGetChar(v[1]), 'x');
    EXPECT_STREQ(DatumGetCString(v[2]), "");
    EXPECT_EQ(DatumGetChar(v[3]), 'y');
    bool isnull;
    // A new descriptor copy has no offsets stored by the deform above, so this read must step over
    // both strings itself.
    TupleDesc fresh = CreateTupleDescCopy(d);
    EXPECT_EQ(DatumGetChar(heap_getattr(t, 4, fresh, &isnull)), 'y');
}

TEST_F(HeapTupleTest, OffsetsAreCachedOnlyWhereTheyHoldForEveryTuple)
{
    TupleDesc d = make_desc({INT4, INT8, TEXT, INT4});
    HeapTuple t = form(d, {Int32GetDatum(1), Int64GetDatum(2), make_varlena(10), Int32GetDatum(4)});
    Datum v[4];
    bool n[4];
    // Reading the row stores offsets in the descriptor as a side effect; the checks that follow
    // look at these.
    heap_deform_tuple(t, d, v, n);
    EXPECT_EQ(d->attrs[0]->attcacheoff, 0);
    EXPECT_EQ(d->attrs[1]->attcacheoff, 8);
    // Offset 16 already meets a text's alignment, so a text starts there with either header form
    // and the offset holds for other rows too.
    EXPECT_EQ(d->attrs[2]->attcacheoff, 16);  // variable-width, but at an aligned offset
    EXPECT_EQ(d->attrs[3]->attcacheoff, -1);  // after a variable-width column

    TupleDesc d2 = make_desc({INT4, INT4, INT8});
    HeapTuple tn = form(d2, {Int32GetDatum(1), Int32GetDatum(2), Int64GetDatum(3)}, {true});
    heap_deform_tuple(tn, d2, v, n);
    // In this row the second column sits at offset 0, but in a row without the null it is at 4. A
    // cached 0 would make other rows using this descriptor read wrongly.
    EXPECT_EQ(d2->attrs[1]->attcacheoff, -1);  // after a null
    EXPECT_EQ(d2->attrs[2]->attcacheoff, -1);
    // The value must still come out right: the second column ends at 4 and the int8 is aligned up
    // to 8.
    EXPECT_EQ(DatumGetInt64(v[2]), 3);

    // The slow walk (a null before the column asked for) caches the offsets it passes before the null.
    TupleDesc d5 = make_desc({INT4, INT8, INT4, INT4});
    HeapTuple t5 = form(d5, {Int32GetDatum(1), Int64GetDatum(2), Int32GetDatum(3), Int32GetDatum(4)}, {false, false, true});
    bool nullflag;
    EXPECT_EQ(DatumGetInt32(heap_getattr(t5, 4, d5, &nullflag)), 4);
    EXPECT_EQ(d5->attrs[0]->attcacheoff, 0);
    EXPECT_EQ(d5->attrs[1]->attcacheoff, 8);
    // With the third column null the fourth lies at 16; in a complete row it would lie at 20.
    EXPECT_EQ(d5->attrs[3]->attcacheoff, -1);

    // A text after an int2 is at offset 2: not aligned, not cached.
    TupleDesc d3 = make_desc({INT2, TEXT, INT2});
    HeapTuple t3 = form(d3, {Int16GetDatum(1), make_varlena(10), Int16GetDatum(5)});
    heap_deform_tuple(t3, d3, v, n);
    // With a 1-byte header the text starts at 2, with a 4-byte header at 4, so the place depends
    // on the value in each row.
    EXPECT_EQ(d3->attrs[1]->attcacheoff, -1);
    EXPECT_EQ(DatumGetInt16(v[2]), 5);

    // nocachegetattr fills the cache of a fixed-width prefix up to the first varlena.
    TupleDesc d4 = make_desc({INT2, INT8, INT4, TEXT, INT4});
    HeapTuple t4 = form(d4, {Int16GetDatum(1), Int64GetDatum(2), Int32GetDatum(3), make_varlena(9), Int32GetDatum(5)});
    bool isnull;
    // Asking for the third column also stores the offsets of its neighbours: the int2 at 0, the
    // int8 aligned to 8, the int4 at 16.
    EXPECT_EQ(DatumGetInt32(heap_getattr(t4, 3, d4, &isnull)), 3);
    EXPECT_EQ(d4->attrs[1]->attcacheoff, 8);
    EXPECT_EQ(d4->attrs[2]->attcacheoff, 16);
    EXPECT_EQ(d4->attrs[3]->attcacheoff, -1);
    // Has to walk past the text, which starts at 20 and takes 6 bytes with its short header; the
    // int4 is then aligned from 26 to 28.
    EXPECT_EQ(DatumGetInt32(heap_getattr(t4, 5, d4, &isnull)), 5);
}

TEST_F(HeapTupleTest, ColumnsAddedLaterReadAsNull)
{
    TupleDesc narrow = make_desc({INT4, INT4});
    HeapTuple t = form(narrow, {Int32GetDatum(1), Int32GetDatum(2)});
    TupleDesc wide = make_desc({INT4, INT4, TEXT});
    Datum v[3];
    bool n[3];
    // The row records that it has two columns, so the third one of the wider descriptor is
    // reported as null and no data beyond the row is read.
    heap_deform_tuple(t, wide, v, n);
    EXPECT_FALSE(n[1]);
    EXPECT_TRUE(n[2]);
    EXPECT_EQ(v[2], (Datum) 0);
    bool isnull = false;
    EXPECT_EQ(heap_getattr(t, 3, wide, &isnull), (Datum) 0);
    EXPECT_TRUE(isnull);
    EXPECT_TRUE(heap_attisnull(t, 3));
    char cn[3];
    heap_deformtuple(t, wide, v, cn);
    // The older interface marks nulls with 'n' and other columns with a blank. It writes no
    // terminator, hence the explicit length.
    EXPECT_EQ(std::string(cn, 3), "  n");
}

TEST_F(HeapTupleTest, ColumnLimit)
{
    // The highest accepted column count and the first refused one; both the full and the minimal
    // former must apply the same limit.
    for (int natts : {1664, 1665}) {
        TupleDesc d = CreateTemplateTupleDesc(natts, false);
        for (int i = 1; i <= natts; i++)
            TupleDescInitEntry(d, (int16) i, nullptr, BOOL, -1, 0);
        std::vector<Datum> v(natts, BoolGetDatum(true));
        // The trailing parentheses set all flags to false, so a null bitmap plays no part here.
        std::unique_ptr<bool[]> isnull(new bool[natts]());
        for (bool minimal : {false, true}) {
            auto err = catch_error([&] {
                if (minimal)
                    heap_form_minimal_tuple(d, v.data(), isnull.get());
                else
                    heap_form_tuple(d, v.data(), isnull.get());
            });
            if (natts == 1664) {
                EXPECT_FALSE(err.has_value());
            } else {
                ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->sqlstate_text(), "54011");
                EXPECT_EQ(err->message, "number of columns (1665) exceeds limit (1664)");
            }
        }
    }
}

TEST_F(HeapTupleTest, SystemColumns)
{
    TupleDesc d = make_desc({INT4}, true);
    HeapTuple t = form(d, {Int32GetDatum(1)});
    HeapTupleSetOid(t, 999);
    // Header fields are written by hand with distinct numbers, so reading the wrong field gives a
    // visibly wrong value.
    t->t_data->t_choice.t_heap.t_xmin = 100;
    t->t_data->t_choice.t_heap.t_xmax = 200;
    t->t_data->t_choice.t_heap.t_field3.t_cid = 7;
    ItemPointerSet(&t->t_self, 3, 4);
    t->t_tableOid = 16400;
    // Starts as true so that the check below proves the call itself writes the flag.
    bool isnull = true;
    // Column -1 yields a pointer to the row's own address in the record, t_self, not a value held
    // in the datum.
    EXPECT_EQ(ItemPointerGetBlockNumber((ItemPointer) DatumGetPointer(heap_getsysattr(t, -1, d, &isnull))), 3u);
    EXPECT_FALSE(isnull);
    EXPECT_EQ(DatumGetObjectId(heap_getattr(t, -2, d, &isnull)), 999u);
    EXPECT_EQ(DatumGetTransactionId(heap_getattr(t, -3, d, &isnull)), 100u);
    // Columns -4 and -6 both read the one command id field, so the two return the same 7.
    EXPECT_EQ(DatumGetCommandId(heap_getattr(t, -4, d, &isnull)), 7u);
    EXPECT_EQ(DatumGetTransactionId(heap_getattr(t, -5, d, &isnull)), 200u);
    EXPECT_EQ(DatumGetCommandId(heap_getattr(t, -6, d, &isnull)), 7u);
    EXPECT_EQ(DatumGetObjectId(heap_getattr(t, -7, d, &isnull)), 16400u);
    HeapTuple nooid = form(make_desc({INT4}), {Int32GetDatum(1)});
    // The descriptor passed in has an OID but the row has none. The answer follows the row, giving
    // 0.
    EXPECT_EQ(DatumGetObjectId(heap_getsysattr(nooid, -2, d, &isnull)), 0u);

    for (int n = -7; n <= -1; n++)
        EXPECT_FALSE(heap_attisnull(t, n)) << n;
    // The numbers just outside the valid system range of -7 to -1. Zero belongs to neither system
    // nor user columns.
    for (int bad : {0, -8}) {
        auto err = catch_error([&] { heap_attisnull(t, bad); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "invalid attnum: " + std::to_string(bad));
        err = catch_error([&] { heap_getsysattr(t, bad, d, &isnull); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "invalid attnum: " + std::to_string(bad));
    }
}

TEST_F(HeapTupleTest, ModifyKeepsIdentityAndOid)
{
    TupleDesc d = make_desc({INT4, TEXT, INT4}, true);
    HeapTuple t = form(d, {Int32GetDatum(1), make_varlena(12, 'a'), Int32GetDatum(3)});
    HeapTupleSetOid(t, 4242);
    // The link inside the header gets a different offset from the row's own address, 2 against 1,
    // so confusing the two would be noticed.
    ItemPointerSet(&t->t_data->t_ctid, 9, 2);
    ItemPointerSet(&t->t_self, 9, 1);
    t->t_tableOid = 16500;

    // Entries are used just where doit is true; the 0 given for the first column must not replace
    // its value 1.
    Datum repl[3] = {0, make_varlena(40, 'b'), 0};
    bool rnull[3] = {false, false, true};
    bool doit[3] = {false, true, true};
    HeapTuple m = heap_modify_tuple(t, d, repl, rnull, doit);
    // The new row is formed from scratch, so OID, link, address and table OID must be carried over
    // explicitly.
    EXPECT_EQ(HeapTupleGetOid(m), 4242u);
    EXPECT_EQ(ItemPointerGetBlockNumber(&m->t_data->t_ctid), 9u);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&m->t_data->t_ctid), 2);
    EXPECT_EQ(ItemPointerGetOffsetNumber(&m->t_self), 1);
    EXPECT_EQ(m->t_tableOid, 16500u);
    bool isnull;
    EXPECT_EQ(DatumGetInt32(heap_getattr(m, 1, d, &isnull)), 1);
    EXPECT_EQ(varlena_bytes(heap_getattr(m, 2, d, &isnull)), std::string(36, 'b'));
    heap_getattr(m, 3, d, &isnull);
    EXPECT_TRUE(isnull);

    // In the character form 'r' selects a column. The 'n' for the third column is ignored because
    // that column isn't selected, so its old value 3 remains.
    HeapTuple m2 = heap_modifytuple(t, d, repl, "  n", " r ");
    EXPECT_EQ(varlena_bytes(heap_getattr(m2, 2, d, &isnull)), std::string(36, 'b'));
    EXPECT_EQ(DatumGetInt32(heap_getattr(m2, 3, d, &isnull)), 3);
    // Here a blank means not null, so the third column is stored with the value 0.
    HeapTuple m3 = heap_formtuple(d, repl, "nn ");
    EXPECT_TRUE(heap_attisnull(m3, 1));
    EXPECT_TRUE(heap_attisnull(m3, 2));
    EXPECT_FALSE(heap_attisnull(m3, 3));
}

TEST_F(HeapTupleTest, CopiesAreOneAllocation)
{
    TupleDesc d = make_desc({INT4, TEXT});
    HeapTuple t = form(d, {Int32GetDatum(5), make_varlena(50)});
    ItemPointerSet(&t->t_self, 1, 2);
    HeapTuple c = heap_copytuple(t);
    EXPECT_EQ(c->t_len, t->t_len);
    // Record and body share one block, so the single heap_freetuple at the end releases both.
    EXPECT_EQ((char *) c->t_data, (char *) c + HEAPTUPLESIZE);
    EXPECT_EQ(memcmp(c->t_data, t->t_data, t->t_len), 0);
    EXPECT_TRUE(ItemPointerEquals(&c->t_self, &t->t_self));
    EXPECT_EQ(heap_copytuple(nullptr), nullptr);
    HeapTupleData nobody{};
    // A record without a body copies to null, the same as a null pointer.
    EXPECT_EQ(heap_copytuple(&nobody), nullptr);

    HeapTupleData dest;
    // This variant fills the caller's record and allocates the body separately, so the body must
    // not share memory with the source.
    heap_copytuple_with_tuple(t, &dest);
    EXPECT_EQ(dest.t_len, t->t_len);
    EXPECT_NE(dest.t_data, t->t_data);
    EXPECT_EQ(memcmp(dest.t_data, t->t_data, t->t_len), 0);
    heap_copytuple_with_tuple(nullptr, &dest);
    // A null source still has to reset the body pointer, or the caller would keep one from the
    // earlier copy.
    EXPECT_EQ(dest.t_data, nullptr);
    heap_freetuple(c);
}

TEST_F(HeapTupleTest, MinimalTuplesConvertByteForByte)
{
    TupleDesc d = make_desc({INT4, TEXT, INT8, INT2, INT2, INT2, INT2, INT2, INT2});
    std::vector<Datum> v = {Int32GetDatum(1), make_varlena(33), Int64GetDatum(3), Int16GetDatum(4), Int16GetDatum(5),
                            Int16GetDatum(6), Int16GetDatum(7), Int16GetDatum(8), Int16GetDatum(9)};
    bool isnull[9] = {false, false, false, true};
    MinimalTuple mt = heap_form_minimal_tuple(d, v.data(), isnull);
    HeapTuple ht = heap_form_tuple(d, v.data(), isnull);
    // The minimal form leaves out the first 8 bytes of the full header, so its length is smaller
    // by that amount.
    EXPECT_EQ(mt->t_len + MINIMAL_TUPLE_OFFSET, ht->t_len);
    // The data offset is kept as if the full header were there; the true offset within a minimal
    // tuple is t_hoff - 8.
    EXPECT_EQ(mt->t_hoff, ht->t_data->t_hoff);
    // From infomask2 on the two are the same bytes.
    EXPECT_EQ(memcmp((char *) mt + 10, (char *) ht->t_data + 18, mt->t_len - 10), 0);

    HeapTuple fromm = heap_tuple_from_minimal_tuple(mt);
    EXPECT_EQ(fromm->t_len, mt->t_len + 8);
    // The minimal form doesn't keep the first 18 bytes of the full header, so the conversion must
    // zero them and not leave whatever the memory held.
    for (int i = 0; i < 18; i++)
        ASSERT_EQ(((uint8 *) fromm->t_data)[i], 0) << i;
    EXPECT_EQ(ItemPointerGetBlockNumber(&fromm->t_self), InvalidBlockNumber);
    EXPECT_EQ(fromm->t_tableOid, 0u);
    // Going back must restore the starting bytes, which shows that the conversion loses nothing a
    // minimal tuple holds.
    MinimalTuple back = minimal_tuple_from_heap_tuple(fromm);
    ASSERT_EQ(back->t_len, mt->t_len);
    EXPECT_EQ(memcmp(back, mt, mt->t_len), 0);
    MinimalTuple copy = heap_copy_minimal_tuple(mt);
    EXPECT_EQ(memcmp(copy, mt, mt->t_len), 0);
    heap_free_minimal_tuple(copy);

    Datum out[9];
    bool on[9];
    heap_deform_tuple(fromm, d, out, on);
    EXPECT_TRUE(on[3]);
    EXPECT_EQ(DatumGetInt64(out[2]), 3);
    EXPECT_EQ(DatumGetInt16(out[8]), 9);

    // Data offsets: 16 without bitmap and OID, 24 with an OID only.
    TupleDesc one = make_desc({INT4});
    bool nonull[1] = {false};
    Datum v1[1] = {Int32GetDatum(1)};
    EXPECT_EQ(heap_form_minimal_tuple(one, v1, nonull)->t_hoff - 8, 16);
    // 16 bytes up to the data plus the int4 make 20.
    EXPECT_EQ(heap_form_minimal_tuple(one, v1, nonull)->t_len, 20u);
    TupleDesc oneoid = make_desc({INT4}, true);
    EXPECT_EQ(heap_form_minimal_tuple(oneoid, v1, nonull)->t_hoff - 8, 24);
}

// A slot over a stored tuple; the arrays are sized for the descriptor.
struct TestSlot {
    // Zero initialization matters: it gives no extracted columns, no slow flag and no minimal
    // tuple, the state in which deforming starts.
    TupleTableSlot slot{};
    explicit TestSlot(TupleDesc d, HeapTuple t)
    {
        slot.type = T_Invalid;
        slot.tts_tupleDescriptor = d;
        slot.tts_values = palloc0_array<Datum>(d->natts + 1);
        slot.tts_isnull = palloc0_array<bool>(d->natts + 1);
        slot.tts_tuple = t;
        // A null row makes the slot an empty one, which the error tests rely on.
        slot.tts_isempty = t == nullptr;
    }
};

TEST_F(HeapTupleTest, SlotsDeformLazilyAndResume)
{
    TupleDesc d = make_desc({INT4, TEXT, INT4, INT8, TEXT});
    HeapTuple t = form(d, {Int32GetDatum(1), make_varlena(20, 'x'), Int32GetDatum(3), Int64GetDatum(4),
                           make_varlena(9, 'y')},
                       {false, false, true});
    TestSlot s(d, t);
    bool isnull;
    EXPECT_EQ(DatumGetInt32(slot_getattr(&s.slot, 1, &isnull)), 1);
    EXPECT_EQ(s.slot.tts_nvalid, 1);
    EXPECT_EQ(varlena_bytes(slot_getattr(&s.slot, 2, &isnull)), std::string(16, 'x'));
    EXPECT_EQ(s.slot.tts_nvalid, 2);
    // A null bit answers without deforming.
    slot_getattr(&s.slot, 3, &isnull);
    EXPECT_TRUE(isnull);
    EXPECT_EQ(s.slot.tts_nvalid, 2);
    // Extraction resumes after the second column and passes over the null third one, so the count
    // goes from 2 to 4 in one step.
    EXPECT_EQ(DatumGetInt64(slot_getattr(&s.slot, 4, &isnull)), 4);
    EXPECT_EQ(s.slot.tts_nvalid, 4);
    // After a null or a variable-width value the offsets hold for this row alone, so later steps
    // must not use the fixed-offset path.
    EXPECT_TRUE(s.slot.tts_slow);
    slot_getallattrs(&s.slot);
    EXPECT_EQ(s.slot.tts_nvalid, 5);
    EXPECT_EQ(varlena_bytes(s.slot.tts_values[4]), std::string(5, 'y'));
    EXPECT_TRUE(slot_attisnull(&s.slot, 3));
    EXPECT_FALSE(slot_attisnull(&s.slot, 5));
    EXPECT_TRUE(slot_attisnull(&s.slot, 6));  // beyond the descriptor
    slot_getattr(&s.slot, 6, &isnull);
    EXPECT_TRUE(isnull);
    // Set after the columns were extracted: system columns are read from the row at the time of
    // the call, not from the extracted values.
    s.slot.tts_tuple->t_tableOid = 77;
    EXPECT_EQ(DatumGetObjectId(slot_getattr(&s.slot, -7, &isnull)), 77u);
}

TEST_F(HeapTupleTest, SlotShortTuplesAndDroppedColumns)
{
    TupleDesc narrow = make_desc({INT4, INT4});
    HeapTuple t = form(narrow, {Int32GetDatum(1), Int32GetDatum(2)});
    TupleDesc d = make_desc({INT4, INT4, INT4, INT4});
    // Marked on the descriptor alone; the stored row still has a value there.
    d->attrs[1]->attisdropped = true;
    TestSlot s(d, t);
    bool isnull;
    slot_getattr(&s.slot, 2, &isnull);
    EXPECT_TRUE(isnull);  // dropped, although the tuple stores 2
    // Both answers come without extracting anything: the dropped column from the descriptor, the
    // absent one from the row's column count.
    EXPECT_EQ(s.slot.tts_nvalid, 0);
    slot_getattr(&s.slot, 3, &isnull);
    EXPECT_TRUE(isnull);  // not stored
    slot_getsomeattrs(&s.slot, 3);
    // The row stores two columns but three were asked for. The missing one is filled in as null
    // and counted as extracted.
    EXPECT_EQ(s.slot.tts_nvalid, 3);
    EXPECT_TRUE(s.slot.tts_isnull[2]);
    EXPECT_EQ(DatumGetInt32(s.slot.tts_values[0]), 1);
    slot_getallattrs(&s.slot);
    EXPECT_EQ(s.slot.tts_nvalid, 4);
    EXPECT_TRUE(s.slot.tts_isnull[3]);
    EXPECT_TRUE(slot_attisnull(&s.slot, 4));
}

// A slot deformed in steps (the leading fixed-width columns at cached
// offsets read directly, the rest by the general walk resuming where the
// step before stopped) gives what heap_deform_tuple gives for the whole row:
// for every split point, with the offsets not yet cached and cached by a row
// without nulls, for rows with and without nulls, with variable-width
// columns anywhere (a short one right after a 1-byte column: no padding).
TEST_F(HeapTupleTest, SlotDeformedInStepsAgreesWithTheWholeRowWalk)
{
    NameData nm{};
    strcpy(NameStr(nm), "nm");
    struct Layout {
        std::vector<Oid> types;
        std::vector<Datum> values;
    };
    const Layout layouts[] = {
        {{INT4, INT8, INT2, BOOL, FLOAT8},
         {Int32GetDatum(-7), Int64GetDatum(1LL << 40), Int16GetDatum(3), BoolGetDatum(true), Float8GetDatum(0.5)}},
        {{INT4, TEXT, INT4}, {Int32GetDatum(1), make_varlena(30, 'a'), Int32GetDatum(2)}},
        {{CHAR, INT8, NAME, INT4}, {CharGetDatum('q'), Int64GetDatum(-9), NameGetDatum(&nm), Int32GetDatum(5)}},
        {{CHAR, TEXT, INT4}, {CharGetDatum('r'), make_varlena(7, 'd'), Int32GetDatum(6)}},
        {{TEXT, INT4, INT8}, {make_varlena(7, 'b'), Int32GetDatum(8), Int64GetDatum(9)}},
        {{INT2, INT4, TEXT, INT8, INT2},
         {Int16GetDatum(1), Int32GetDatum(2), make_varlena(12, 'c'), Int64GetDatum(4), Int16GetDatum(5)}},
    };
    for (const Layout &l : layouts) {
        int n = (int) l.types.size();
        TupleDesc base = CreateTemplateTupleDesc(n, false);
        for (int i = 0; i < n; i++)
            TupleDescInitEntry(base, (int16) (i + 1), ("c" + std::to_string(i + 1)).c_str(), l.types[i], -1, 0);
        // The row without nulls serves to fill the offset cache in the cached runs below.
        HeapTuple full = form(base, l.values);
        // No null, then a null in the first, the second and the last column. These put it before,
        // at or after the different split points.
        for (int nullAt : {-1, 0, 1, n - 1}) {
            std::vector<bool> nulls(n, false);
            if (nullAt >= 0)
                nulls[nullAt] = true;
            HeapTuple t = form(base, l.values, nulls);
            std::vector<Datum> whole(n);
            std::unique_ptr<bool[]> wholeNull(new bool[n]);
            // The reference walk gets its own descriptor copy, so it doesn't fill the cache of the
            // descriptor under test.
            heap_deform_tuple(t, CreateTupleDescCopy(base), whole.data(), wholeNull.get());
            // Split 0 extracts the whole row in one step; split n leaves nothing for the second
            // call to do.
            for (int split = 0; split <= n; split++) {
                for (bool cached : {false, true}) {
                    TupleDesc d = CreateTupleDescCopy(base);
                    if (cached) {
                        // A second slot over the same descriptor reads the complete row, which
                        // leaves the offsets in d for the slot under test.
                        TestSlot warm(d, full);
                        slot_getallattrs(&warm.slot);
                    }
                    TestSlot s(d, t);
                    if (split > 0)
                        slot_getsomeattrs(&s.slot, split);
                    slot_getallattrs(&s.slot);
                    for (int i = 0; i < n; i++) {
                        ASSERT_EQ(s.slot.tts_isnull[i], wholeNull[i]) << n << " " << nullAt << " " << split << " " << i;
                        if (!wholeNull[i]) {
                            // Both reads use the same row, so for by-reference columns equal
                            // datums mean that the two walks found the same address.
                            EXPECT_EQ(s.slot.tts_values[i], whole[i]) << n << " " << nullAt << " " << split << " " << i;
                        }
                    }
                    EXPECT_EQ(s.slot.tts_nvalid, n);
                }
            }
        }
    }
}

TEST_F(HeapTupleTest, SlotErrors)
{
    TupleDesc d = make_desc({INT4});
    TestSlot empty(d, nullptr);
    bool isnull;
    struct Case {
        std::function<void()> fn;
        const char *message;
    };
    TupleDesc d2 = make_desc({INT4, INT4});
    HeapTuple t = form(d2, {Int32GetDatum(1), Int32GetDatum(2)});
    TestSlot full(d2, t);
    MinimalTuple mt = minimal_tuple_from_heap_tuple(t);
    TestSlot minimal(d2, nullptr);
    // Mimics a slot that holds a minimal tuple: the record's body pointer is set 8 bytes before
    // it, so full-header field offsets land on the right bytes. Those 8 bytes are not part of the
    // tuple, which is why system columns have to be refused.
    minimal.slot.tts_mintuple = mt;
    minimal.slot.tts_minhdr.t_len = mt->t_len + MINIMAL_TUPLE_OFFSET;
    minimal.slot.tts_minhdr.t_data = (HeapTupleHeader) ((char *) mt - MINIMAL_TUPLE_OFFSET);
    // The slot points at a record inside itself, so this object must stay where it is while it is
    // used.
    minimal.slot.tts_tuple = &minimal.slot.tts_minhdr;
    // Ordinary columns read as usual through the shifted pointer.
    EXPECT_EQ(DatumGetInt32(slot_getattr(&minimal.slot, 2, &isnull)), 2);

    const Case cases[] = {
        {[&] { slot_getattr(&empty.slot, -1, &isnull); }, "cannot extract system attribute from virtual tuple"},
        {[&] { slot_attisnull(&empty.slot, -1); }, "cannot extract system attribute from virtual tuple"},
        {[&] { slot_getattr(&minimal.slot, -3, &isnull); }, "cannot extract system attribute from minimal tuple"},
        {[&] { slot_attisnull(&minimal.slot, -3); }, "cannot extract system attribute from minimal tuple"},
        {[&] { slot_getattr(&empty.slot, 1, &isnull); }, "cannot extract attribute from empty tuple slot"},
        {[&] { slot_getallattrs(&empty.slot); }, "cannot extract attribute from empty tuple slot"},
        {[&] { slot_getsomeattrs(&empty.slot, 1); }, "cannot extract attribute from empty tuple slot"},
        {[&] { slot_attisnull(&empty.slot, 1); }, "cannot extract attribute from empty tuple slot"},
        {[&] { slot_getsomeattrs(&full.slot, 3); }, "invalid attribute number 3"},
    };
    for (const Case &c : cases) {
        // The lambdas capture locals by reference, so they must run while those slots are still in
        // scope, as here.
        auto err = catch_error(c.fn);
        ASSERT_TRUE(err.has_value()) << c.message;
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, c.message);
    }
    // The request for column 3 of a two-column descriptor was refused before anything was
    // extracted, and the slot remains usable afterwards.
    EXPECT_EQ(full.slot.tts_nvalid, 0);
    slot_getsomeattrs(&full.slot, 2);
    EXPECT_EQ(full.slot.tts_nvalid, 2);
    EXPECT_EQ(DatumGetInt32(full.slot.tts_values[1]), 2);
}

TEST_F(HeapTupleTest, ByValueColumnsOfOddWidthAreRefused)
{
    TupleDesc d = make_desc({INT4});
    // Just the length changes and the column remains by-value, giving a width the former has no
    // store for; it must raise an error instead of writing some other number of bytes.
    d->attrs[0]->attlen = 3;
    Datum v[1] = {Int32GetDatum(1)};
    bool n[1] = {false};
    auto err = catch_error([&] { heap_form_tuple(d, v, n); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(err->message, "unsupported byval length: 3");
}

} // namespace
