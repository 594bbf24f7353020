// The row policy over the four storage modes, and what heap insert,
// update and delete do with the chunks of a row's out-of-line values.
#include "toast/toast_table.h"

#include <random>

namespace {

using ToastPolicy = HeapBackendTest;

std::string random_text(size_t n, uint32 seed = 11)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char('!' + gen() % 90);
    return s;
}
std::string compressible(size_t n) { return std::string(n, 'a'); }
// Repeats of a random block: compresses, but only to about the block's size.
std::string blocks(size_t block, int times)
{
    std::string b = random_text(block, uint32(block)), s;
    for (int i = 0; i < times; i++)
        s += b;
    return s;
}

// The form a stored value has: 'p' plain, 's' short, 'c' compressed in line, 'E' out of line, 'C' out of line
// compressed, '-' null.
char form(varlena *v)
{
    if (v == nullptr)
        return '-';
    if (VARATT_IS_EXTERNAL(v))
        return ToastPointerIsCompressed(pointer_of(v)) ? 'C' : 'E';
    if (VARATT_IS_COMPRESSED(v))
        return 'c';
    return VARATT_IS_1B(v) ? 's' : 'p';
}

std::string forms(ToastTable &t, HeapTuple tup)
{
    std::string out;
    for (int i = 2; i <= t.desc()->natts; i++)
        out += form(ToastTable::stored(tup, t.desc(), i));
    return out;
}

TEST_F(ToastPolicy, EachStorageModeDecidesWhatHappensToAWideColumn)
{
    in_backend([] {
        struct Case {
            const char *modes;
            std::vector<std::optional<std::string>> values;
            bool with_toast;
            const char *expected;
        };
        const Case cases[] = {
            // One wide column per mode, compressible or not.
            {"x", {compressible(10000)}, true, "c"},
            {"x", {random_text(10000)}, true, "E"},
            {"x", {blocks(500, 600)}, true, "C"},       // compressed, still too wide: moved compressed
            {"e", {compressible(10000)}, true, "E"},    // never compressed
            {"e", {random_text(3000)}, true, "E"},
            {"m", {compressible(10000)}, true, "c"},
            {"m", {random_text(5000)}, true, "p"},      // fits a page: stays in line
            {"m", {random_text(9000)}, true, "E"},      // only past 8160 less the header
            {"p", {compressible(5000)}, true, "p"},
            {"p", {random_text(9000)}, true, "p"},
            // Without a TOAST table values are compressed but never moved.
            {"x", {compressible(10000)}, false, "c"},
            {"x", {random_text(10000)}, false, "p"},
            {"m", {random_text(9000)}, false, "p"},
            // A row under the target is left alone, whatever its modes.
            {"xem", {random_text(600), random_text(600), random_text(600)}, true, "ppp"},
            // Moving the larger extended column right after compressing it leaves the other untouched.
            {"xx", {compressible(1500), blocks(500, 600)}, true, "pC"},
            // External columns go out before main ones are compressed; main stays in line when the row fits a page.
            {"mx", {random_text(3000), random_text(3000)}, true, "pE"},
            {"me", {compressible(3000), compressible(3000)}, true, "cE"},
            {"mm", {random_text(5000), random_text(5000)}, true, "Ep"},
            // Nulls are skipped; the null bitmap counts in the header.
            {"xx", {std::nullopt, random_text(3000)}, true, "-E"},
        };
        Oid base = 17000;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.modes) + " -> " + c.expected + (c.with_toast ? "" : " (no TOAST table)"));
            ToastTable t(c.modes, c.with_toast, base += 10);
            HeapTuple tup = t.row(1, c.values);
            HeapTuple stored = toast_insert_or_update(t.rel(), tup, nullptr, 0);
            EXPECT_EQ(forms(t, stored), c.expected);
            EXPECT_EQ(stored == tup, forms(t, tup) == forms(t, stored));
            advance_command_counter_to(GetCurrentCommandId(false) + 1);
            for (size_t i = 0; i < c.values.size(); i++) {
                if (c.values[i]) {
                    EXPECT_EQ(ToastTable::plain(ToastTable::stored(stored, t.desc(), int(i) + 2)), *c.values[i]);
                }
            }
            bool isnull;
            EXPECT_EQ(DatumGetInt32(heap_getattr(stored, 1, t.desc(), &isnull)), 1);
        }
    });
}

TEST_F(ToastPolicy, ValuesOf24BytesOrLessAreNeverTouched)
{
    in_backend([] {
        // 100 columns of 23 data bytes: 24 bytes each with a short header, the row far over the target.
        ToastTable t(std::string(100, 'x'));
        std::vector<std::optional<std::string>> values(100, compressible(23));
        HeapTuple tup = t.row(1, values);
        EXPECT_GT(tup->t_len, TOAST_TUPLE_THRESHOLD);
        EXPECT_EQ(toast_insert_or_update(t.rel(), tup, nullptr, 0), tup);
        // One byte more and they are candidates.
        ToastTable u(std::string(100, 'x'), true, 16700);
        values.assign(100, compressible(60));
        tup = u.row(1, values);
        HeapTuple stored = toast_insert_or_update(u.rel(), tup, nullptr, 0);
        EXPECT_NE(stored, tup);
        EXPECT_LE(stored->t_len, TOAST_TUPLE_THRESHOLD);
        EXPECT_EQ(forms(u, stored).find('c'), 0u);
    });
}

// A row whose data is exactly at the target is left as it is, whatever the
// column's mode; one byte more and the column is compressed or moved out.
TEST_F(ToastPolicy, ARowExactlyAtTheTargetIsLeftAlone)
{
    in_backend([] {
        // The row: the 4-byte key, then one text value with a 4-byte header; a 24-byte tuple header.
        const size_t at_target = TOAST_TUPLE_THRESHOLD - MAXALIGN(SizeofHeapTupleHeader) - 4 - 4;
        struct Case {
            const char *mode;
            size_t length;
            const char *expected;
        };
        const Case cases[] = {
            {"x", at_target, "p"}, {"x", at_target + 1, "c"},
            {"m", at_target, "p"}, {"m", at_target + 1, "c"},
            {"e", at_target, "p"}, {"e", at_target + 1, "E"},
        };
        Oid base = 17600;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.length));
            ToastTable t(c.mode, true, base += 10);
            HeapTuple tup = t.row(1, {compressible(c.length)});
            HeapTuple stored = toast_insert_or_update(t.rel(), tup, nullptr, 0);
            EXPECT_EQ(forms(t, stored), c.expected);
            EXPECT_EQ(ToastTable::plain(ToastTable::stored(stored, t.desc(), 2)), compressible(c.length));
        }
    });
}

// The table's row with a = key, as a copy, under a snapshot of everything done so far.
HeapTuple fetch_row(ToastTable &t, int32 key)
{
    advance_command_counter_to(GetCurrentCommandId(false) + 1);
    HeapScanDesc scan = heap_beginscan(t.rel(), take_mvcc(GetCurrentCommandId(false)), 0, nullptr);
    HeapTuple found = nullptr;
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        if (DatumGetInt32(heap_getattr(tup, 1, t.desc(), &isnull)) == key)
            found = heap_copytuple(tup);
    }
    heap_endscan(scan);
    return found;
}

// The chunk rows that a snapshot of everything done so far sees.
size_t live_chunks(ToastTable &t, Oid valueid)
{
    advance_command_counter_to(GetCurrentCommandId(false) + 1);
    return t.chunks_of(valueid, take_mvcc(GetCurrentCommandId(false))).size();
}

// A copy of tup with column attnum replaced (nullopt: null).
HeapTuple with_column(ToastTable &t, HeapTuple tup, int attnum, std::optional<Datum> value)
{
    std::vector<Datum> values(size_t(t.desc()->natts), 0);
    std::vector<uint8> nulls(values.size(), 0), repl(values.size(), 0);
    repl[size_t(attnum - 1)] = 1;
    if (value)
        values[size_t(attnum - 1)] = *value;
    else
        nulls[size_t(attnum - 1)] = 1;
    return heap_modify_tuple(tup, t.desc(), values.data(), reinterpret_cast<bool *>(nulls.data()),
                             reinterpret_cast<bool *>(repl.data()));
}

TEST_F(ToastPolicy, HeapWritesKeepShareAndDeleteChunksAsTheRowsNeed)
{
    in_backend([] {
        ToastTable t("xx");
        const std::string wide = random_text(5000, 1), other = random_text(4000, 2);
        HeapTuple tup = t.row(1, {wide, compressible(10)});
        simple_heap_insert(t.rel(), tup);
        HeapTuple row = fetch_row(t, 1);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(HeapTupleHasExternal(row));
        varlena *ptr = ToastTable::stored(row, t.desc(), 2);
        ASSERT_EQ(form(ptr), 'E');
        const Oid valueid = pointer_of(ptr).va_valueid;
        EXPECT_EQ(live_chunks(t, valueid), 3u);
        const size_t all_chunks = t.chunks().size();

        // An update that leaves the wide column alone keeps its pointer and writes no chunks.
        simple_heap_update(t.rel(), &row->t_self, with_column(t, row, 1, Int32GetDatum(2)));
        HeapTuple row2 = fetch_row(t, 2);
        ASSERT_NE(row2, nullptr);
        EXPECT_EQ(memcmp(ToastTable::stored(row2, t.desc(), 2), ptr, TOAST_POINTER_SIZE), 0);
        EXPECT_EQ(t.chunks().size(), all_chunks);
        EXPECT_EQ(live_chunks(t, valueid), 3u);
        EXPECT_EQ(ToastTable::plain(ToastTable::stored(row2, t.desc(), 2)), wide);

        // A row made from another row's pointer gets chunks of its own.
        HeapTuple copy = with_column(t, row2, 1, Int32GetDatum(3));
        simple_heap_insert(t.rel(), copy);
        HeapTuple row3 = fetch_row(t, 3);
        varlena *ptr3 = ToastTable::stored(row3, t.desc(), 2);
        ASSERT_EQ(form(ptr3), 'E');
        EXPECT_NE(pointer_of(ptr3).va_valueid, valueid);
        EXPECT_EQ(live_chunks(t, pointer_of(ptr3).va_valueid), 3u);
        EXPECT_EQ(ToastTable::plain(ptr3), wide);

        // Changing the wide column writes the new value's chunks and deletes the old ones.
        simple_heap_update(t.rel(), &row2->t_self,
                           with_column(t, row2, 2, PointerGetDatum(ToastTable::text_of(other))));
        HeapTuple row4 = fetch_row(t, 2);
        varlena *ptr4 = ToastTable::stored(row4, t.desc(), 2);
        ASSERT_EQ(form(ptr4), 'E');
        EXPECT_EQ(live_chunks(t, valueid), 0u);
        EXPECT_EQ(live_chunks(t, pointer_of(ptr4).va_valueid), 3u);
        EXPECT_EQ(ToastTable::plain(ptr4), other);

        // Setting it to null deletes its chunks.
        simple_heap_update(t.rel(), &row4->t_self, with_column(t, row4, 2, std::nullopt));
        HeapTuple row5 = fetch_row(t, 2);
        EXPECT_EQ(ToastTable::stored(row5, t.desc(), 2), nullptr);
        EXPECT_FALSE(HeapTupleHasExternal(row5));
        EXPECT_EQ(live_chunks(t, pointer_of(ptr4).va_valueid), 0u);

        // Deleting a row deletes the values it owns, and only those.
        simple_heap_delete(t.rel(), &row3->t_self);
        EXPECT_EQ(live_chunks(t, pointer_of(ptr3).va_valueid), 0u);
        EXPECT_EQ(fetch_row(t, 3), nullptr);
        EXPECT_NE(fetch_row(t, 2), nullptr);
    });
}

} // namespace

namespace {

TEST_F(ToastPolicy, FlatteningFetchesOutOfLineValuesAndKeepsTheRowsIdentity)
{
    in_backend([] {
        ToastTable t("xx", true, 16800);
        const std::string wide = random_text(5000, 3), small = "kept as it is";
        HeapTuple tup = t.row(7, {small, wide});
        simple_heap_insert(t.rel(), tup);
        HeapTuple row = fetch_row(t, 7);
        ASSERT_EQ(forms(t, row), "sE");
        HeapTuple flat = toast_flatten_tuple(row, t.desc());
        EXPECT_EQ(forms(t, flat), "sp");
        EXPECT_FALSE(HeapTupleHasExternal(flat));
        EXPECT_TRUE(ItemPointerEquals(&flat->t_self, &row->t_self));
        EXPECT_EQ(flat->t_tableOid, row->t_tableOid);
        EXPECT_EQ(HeapTupleHeaderGetXmin(flat->t_data), HeapTupleHeaderGetXmin(row->t_data));
        EXPECT_EQ(ToastTable::plain(ToastTable::stored(flat, t.desc(), 2)), small);
        EXPECT_EQ(ToastTable::plain(ToastTable::stored(flat, t.desc(), 3)), wide);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(heap_getattr(flat, 1, t.desc(), &isnull)), 7);
    });
}

} // namespace
