// Storing a value as chunks, fetching it whole or as a slice, and the
// checks that refuse a damaged chunk series.
#include "toast/toast_table.h"

#include "access/nbtree.h"
#include "fmgr.h"
#include "support/template1_storage.h"
#include "utils/qxlz.h"

#include <random>

namespace {

// In template1: a refused duplicate chunk describes its key through the type's output function.
class ToastChunks : public Template1StorageSuite<ToastChunks> {};

// The generator is seeded with a fixed number, so a given length and seed produce the same bytes
// on every run and a failure can be repeated. The bytes may include zeros, which is why values are
// compared as std::string with a length and not as C strings.
std::string random_bytes(size_t n, uint32 seed = 7)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(gen());
    return s;
}

// An out-of-line pointer built by hand, for chunk series the tests lay out themselves.
varlena *make_pointer(int32 rawsize, int32 extsize, Oid valueid, Oid toastrelid)
{
    // Four 4-byte fields follow the two header bytes, at offsets 2, 6, 10 and 14, so the last one
    // ends at byte 18. A caller can pass sizes and ids that match no stored value; nothing is
    // checked here.
    auto *b = (uint8 *) palloc(TOAST_POINTER_SIZE);
    // Writes a field with its high byte first, whatever the machine's own byte order: 104 becomes
    // 00 00 00 68.
    auto put = [&](int at, uint32 v) {
        for (int i = 0; i < 4; i++)
            b[at + i] = uint8(v >> (24 - 8 * i));
    };
    b[0] = 0x80;
    b[1] = TOAST_POINTER_SIZE;
    put(2, uint32(rawsize));
    put(6, uint32(extsize));
    put(10, valueid);
    put(14, toastrelid);
    return (varlena *) b;
}

// Inserts one chunk row with its index entry; compressed marks its data compressed in line.
void put_chunk(ToastTable &t, Oid valueid, int32 seq, const std::string &bytes, bool compressed = false)
{
    varlena *data = ToastTable::text_of(bytes);
    // Only the header changes. The total size stays the same and the data is not a real compressed
    // stream, so a reader has to refuse the chunk on its header alone.
    if (compressed)
        SET_VARSIZE_COMPRESSED(data, VARSIZE(data));
    Datum values[3] = {ObjectIdGetDatum(valueid), Int32GetDatum(seq), PointerGetDatum(data)};
    bool nulls[3] = {false, false, false};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(t.toast()), values, nulls);
    simple_heap_insert(t.toast(), tup);
    // The heap insert must come first, because it fills in tup->t_self, which the index entry
    // points to. With UNIQUE_CHECK_YES a second row with the same value id and sequence number
    // raises an error here, after its heap row has already been written.
    index_insert(t.index(), values, nulls, &tup->t_self, t.toast(), UNIQUE_CHECK_YES);
}

// Copies the data after either a 1-byte or a 4-byte header, so short and plain values compare
// alike. It does not expand anything: a compressed or out-of-line value has to be detoasted before
// it is passed in.
std::string bytes_of(varlena *v)
{
    return std::string(VARDATA_ANY(v), VARSIZE_ANY_EXHDR(v));
}

// Each case makes a full round trip: save the value, check the pointer and the chunk rows, read
// the value back through several entry points, then delete it and see its chunks gone.
TEST_F(ToastChunks, ValuesSplitIntoChunksOf1996BytesAndComeBackWhole)
{
    in_backend([] {
        ToastTable t("x");
        struct Case {
            size_t bytes;
            std::vector<int32> chunk_sizes;
        };
        // The lengths sit on both sides of each chunk boundary. 1997 bytes need a second chunk
        // holding 1 byte, while 3992 bytes fill exactly two chunks and must not leave an empty
        // third one.
        const Case cases[] = {
            {25, {25}},
            {1995, {1995}},
            {1996, {1996}},
            {1997, {1996, 1}},
            {2 * 1996, {1996, 1996}},
            {2 * 1996 + 1, {1996, 1996, 1}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.bytes);
            std::string value = random_bytes(c.bytes, uint32(c.bytes));
            varlena *ptr = (varlena *) DatumGetPointer(
                toast_save_datum(t.rel(), PointerGetDatum(ToastTable::text_of(value)), nullptr, 0));
            ASSERT_TRUE(VARATT_IS_EXTERNAL(ptr));
            EXPECT_EQ(VARSIZE_ANY(ptr), uint32(TOAST_POINTER_SIZE));
            ToastPointer p = pointer_of(ptr);
            // The raw size counts a 4-byte length header and the external size does not: for 25
            // data bytes they are 29 and 25. The two size functions below must report the same
            // pair from the pointer.
            EXPECT_EQ(p.va_rawsize, int32(c.bytes) + 4);
            EXPECT_EQ(p.va_extsize, int32(c.bytes));
            EXPECT_EQ(p.va_toastrelid, kToastRelOid);
            EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(ptr)), c.bytes + 4);
            EXPECT_EQ(toast_datum_size(PointerGetDatum(ptr)), c.bytes);
            // An MVCC snapshot does not see rows written by its own command, so the counter moves
            // on before the chunks are read back.
            advance_command_counter_to(GetCurrentCommandId(false) + 1);

            std::vector<int32> sizes;
            for (const ToastTable::Chunk &ch : t.chunks_of(p.va_valueid)) {
                // The number of chunks seen so far is the next expected sequence number, so this
                // checks that numbering starts at 0, has no gaps and comes back in order.
                EXPECT_EQ(ch.seq, int32(sizes.size()));
                sizes.push_back(ch.size);
            }
            EXPECT_EQ(sizes, c.chunk_sizes);
            EXPECT_TRUE(toastrel_valueid_exists(t.toast(), p.va_valueid));
            EXPECT_EQ(ToastTable::plain(ptr), value);
            varlena *fetched = heap_tuple_fetch_attr(ptr);
            EXPECT_TRUE(VARATT_IS_4B_U(fetched));
            EXPECT_EQ(bytes_of(fetched), value);
            // What functions receive through the function manager's entry points.
            EXPECT_EQ(bytes_of(qx_detoast_datum(ptr)), value);
            // The packed variant may hand back a short header, which bytes_of accepts as well.
            EXPECT_EQ(bytes_of(qx_detoast_datum_packed(ptr)), value);
            EXPECT_EQ(bytes_of(qx_detoast_datum_copy(ptr)), value);
            // Bytes 20 to 22 exist even in the smallest case, which has 25.
            EXPECT_EQ(bytes_of(qx_detoast_datum_slice(ptr, 20, 3)), value.substr(20, 3));

            toast_delete_datum(t.rel(), PointerGetDatum(ptr));
            // A snapshot still sees rows that its own command deleted. The one taken on the next
            // line therefore needs a later command id to find the value empty.
            advance_command_counter_to(GetCurrentCommandId(false) + 1);
            EXPECT_TRUE(t.chunks_of(p.va_valueid, take_mvcc(GetCurrentCommandId(false))).empty());
        }
    });
}

TEST_F(ToastChunks, ShortAndCompressedValuesKeepTheirRawSize)
{
    in_backend([] {
        ToastTable t("x");
        // A short-form value of 100 data bytes.
        std::string hundred = random_bytes(100);
        // One byte of header plus 100 bytes of data.
        auto *shortv = (varlena *) palloc(101);
        SET_VARSIZE_SHORT(shortv, 101);
        memcpy(VARDATA_SHORT(shortv), hundred.data(), 100);
        varlena *ptr = (varlena *) DatumGetPointer(toast_save_datum(t.rel(), PointerGetDatum(shortv), nullptr, 0));
        // The raw size is counted as if the value had a 4-byte header, 100 + 4, although the short
        // form took only 101 bytes. With an external size of 100 the two differ by exactly the
        // header, so the pointer reads as uncompressed.
        EXPECT_EQ(pointer_of(ptr).va_rawsize, 104);
        EXPECT_EQ(pointer_of(ptr).va_extsize, 100);
        EXPECT_FALSE(ToastPointerIsCompressed(pointer_of(ptr)));
        advance_command_counter_to(GetCurrentCommandId(false) + 1);
        EXPECT_EQ(ToastTable::plain(ptr), hundred);

        // A compressed value is stored compressed and fetched still compressed.
        std::string text(50000, 'a');
        Datum packed = toast_compress_datum(PointerGetDatum(ToastTable::text_of(text)));
        // A zero Datum means that compression was not worthwhile. The test has to stop then, since
        // the next line reads the size through the pointer.
        ASSERT_NE(packed, Datum(0));
        int32 packed_size = int32(VARSIZE(DatumGetPointer(packed)));
        ptr = (varlena *) DatumGetPointer(toast_save_datum(t.rel(), packed, nullptr, 0));
        ToastPointer p = pointer_of(ptr);
        EXPECT_EQ(p.va_rawsize, 50004);
        // Everything after the 4-byte length header goes into the chunks as it is, while the raw
        // size above still describes the 50000 expanded bytes plus a header.
        EXPECT_EQ(p.va_extsize, packed_size - 4);
        EXPECT_TRUE(ToastPointerIsCompressed(p));
        EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(ptr)), 50004u);
        EXPECT_EQ(toast_raw_datum_size(packed), 50004u);
        EXPECT_EQ(toast_datum_size(packed), Size(packed_size));
        advance_command_counter_to(GetCurrentCommandId(false) + 1);
        varlena *fetched = heap_tuple_fetch_attr(ptr);
        EXPECT_TRUE(VARATT_IS_COMPRESSED(fetched));
        // The comparison includes the header, so the fetch must rebuild the length word with its
        // compressed mark as well as the data.
        EXPECT_EQ(memcmp(fetched, DatumGetPointer(packed), size_t(packed_size)), 0);
        EXPECT_EQ(ToastTable::plain(ptr), text);
        // Slices of a compressed out-of-line value come from the expanded value.
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(ptr, 49990, 100)), std::string(10, 'a'));
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice((varlena *) DatumGetPointer(packed), 5, 3)), "aaa");
    });
}

TEST_F(ToastChunks, SlicesReadOnlyTheChunksThatHoldThem)
{
    in_backend([] {
        ToastTable t("x");
        // A value of four chunks whose chunk 0 and chunk 3 were never written:
        // a slice that needs neither still reads.
        constexpr Oid id = 70000;
        // This makes 5998 bytes: chunks 0 to 2 are full and chunk 3 holds the last 10, from offset
        // 5988 on.
        constexpr int32 ext = 3 * 1996 + 10;
        std::string value = random_bytes(size_t(ext));
        put_chunk(t, id, 1, value.substr(1996, 1996));
        put_chunk(t, id, 2, value.substr(2 * 1996, 1996));
        advance_command_counter_to(GetCurrentCommandId(false) + 1);
        varlena *ptr = make_pointer(ext + 4, ext, id, kToastRelOid);

        struct Case {
            int32 offset, length;
            std::string expected;
        };
        // Dividing an offset by 1996 gives its chunk. The slice at 3000 of length 2000 ends at
        // byte 4999, so it runs from chunk 1 to chunk 2, the two that exist.
        const Case cases[] = {
            {2000, 100, value.substr(2000, 100)},                 // inside chunk 1
            {1996, 1996, value.substr(1996, 1996)},               // exactly chunk 1
            {3000, 2000, value.substr(3000, 2000)},               // chunks 1 and 2
            {ext, 10, ""},                                        // at the end
            {ext + 5000, 10, ""},                                 // past the end
            {ext - 5, -1, value.substr(size_t(ext - 5))},         // negative length: to the end
            {ext - 5, 100, value.substr(size_t(ext - 5))},        // clamped to the end
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.length));
            std::optional<CaughtError> err;
            varlena *slice = nullptr;
            // Chunk 3 starts at 5988, and the slices from ext - 5 = 5993 need it. The two cases at
            // and past the end also satisfy the first condition, but they expect no bytes and must
            // succeed, hence the second condition.
            if (c.offset >= 3 * 1996 && !c.expected.empty()) {
                // The last chunk is missing: a slice that needs it says so.
                err = catch_error_in_subtransaction([&] { slice = heap_tuple_untoast_attr_slice(ptr, c.offset, c.length); });
                ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->message, "missing chunk number 3 for toast value 70000 in qx_toast_16600");
                continue;
            }
            slice = heap_tuple_untoast_attr_slice(ptr, c.offset, c.length);
            EXPECT_TRUE(VARATT_IS_4B_U(slice));
            EXPECT_EQ(bytes_of(slice), c.expected);
        }
        // The whole value cannot be fetched: chunk 0 is missing.
        std::optional<CaughtError> err = catch_error_in_subtransaction([&] { (void) heap_tuple_untoast_attr(ptr); });
        ASSERT_TRUE(err.has_value());
        // A whole fetch expects chunk 0 first but meets chunk 1, so it reports the wrong number at
        // once and never gets as far as the missing chunk 3.
        EXPECT_EQ(err->message, "unexpected chunk number 1 (expected 0) for toast value 70000 in qx_toast_16600");

        // A slice at the end opens nothing: the pointer names a TOAST table that does not exist.
        varlena *nowhere = make_pointer(104, 100, 1, 99999);
        // Offset 100 equals the external size, so nothing is left to read and the result is a bare
        // 4-byte header.
        EXPECT_EQ(VARSIZE(heap_tuple_untoast_attr_slice(nowhere, 100, 5)), uint32(VARHDRSZ));
    });
}

TEST_F(ToastChunks, DamagedChunkSeriesAreRefusedWithTheirMessages)
{
    in_backend([] {
        ToastTable t("x");
        const std::string full(1996, 'f');
        struct Case {
            const char *what;
            // The pointer's size, not the rows present, decides what is expected: 2 * 1996 + 5
            // means three chunks, the last of 5 bytes.
            int32 extsize;
            std::vector<std::pair<int32, std::string>> chunks;
            bool compressed_chunk;
            const char *whole;     // the message of a whole fetch
            // A negative offset skips the slice fetch for that case.
            int32 slice_offset;    // a slice fetch over the damage
            const char *slice;     // its message (null: same as the whole one)
        };
        // Each slice of 10 bytes is placed so that it touches the damaged chunk. In the gap case,
        // bytes 1990 to 1999 need chunks 0 and 1 only, so the slice reports chunk 1 as missing,
        // while the whole fetch runs on to chunk 2 and reports that as unexpected.
        const Case cases[] = {
            {"last chunk missing", 2 * 1996 + 5, {{0, full}, {1, full}}, false,
             "missing chunk number 2 for toast value %u in qx_toast_16600", 3993, nullptr},
            {"extra chunk", 2 * 1996 + 5, {{0, full}, {1, full}, {2, "12345"}, {3, "x"}}, false,
             "unexpected chunk number 3 (out of range 0..2) for toast value %u in qx_toast_16600", -1, nullptr},
            {"gap", 2 * 1996 + 5, {{0, full}, {2, "12345"}}, false,
             "unexpected chunk number 2 (expected 1) for toast value %u in qx_toast_16600", 1990,
             "missing chunk number 1 for toast value %u in qx_toast_16600"},
            {"short middle chunk", 2 * 1996 + 5, {{0, full}, {1, "abc"}, {2, "12345"}}, false,
             "unexpected chunk size 3 (expected 1996) in chunk 1 of 3 for toast value %u in qx_toast_16600", 2000,
             "unexpected chunk size 3 (expected 1996) in chunk 1 of 3 for toast value %u in qx_toast_16600 when "
             "fetching slice"},
            {"long final chunk", 1996 + 5, {{0, full}, {1, "123456"}}, false,
             "unexpected chunk size 6 (expected 5) in final chunk 1 for toast value %u in qx_toast_16600", 1997,
             "unexpected chunk size 6 (expected 5) in final chunk 1 for toast value %u in qx_toast_16600 when "
             "fetching slice"},
            {"compressed chunk", 1996, {{0, full}}, true, "found toasted toast chunk for toast value %u in qx_toast_16600",
             10, nullptr},
        };
        Oid id = 71000;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // Every case gets a value id of its own, because the rows of earlier cases stay in the
            // table and would otherwise mix with these or collide in the unique index.
            id++;
            for (const auto &[seq, bytes] : c.chunks)
                put_chunk(t, id, seq, bytes, c.compressed_chunk);
            advance_command_counter_to(GetCurrentCommandId(false) + 1);
            // A raw size of exactly 4 more than the external size describes an uncompressed value,
            // so the fetch checks the chunks without any expansion afterwards.
            varlena *ptr = make_pointer(c.extsize + 4, c.extsize, id, kToastRelOid);
            char expected[256];
            snprintf(expected, sizeof(expected), c.whole, id);
            std::optional<CaughtError> err = catch_error_in_subtransaction([&] { (void) heap_tuple_untoast_attr(ptr); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, expected);
            // XX000 is the SQLSTATE for an internal error.
            EXPECT_EQ(err->sqlstate_text(), "XX000");
            if (c.slice_offset < 0)
                continue;
            snprintf(expected, sizeof(expected), c.slice ? c.slice : c.whole, id);
            err = catch_error_in_subtransaction([&] { (void) heap_tuple_untoast_attr_slice(ptr, c.slice_offset, 10); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->message, expected);
        }
        // A second chunk with the same number fails in the unique index.
        put_chunk(t, 72000, 0, "a");
        // Both inserts may run under the same command id: the uniqueness check also finds rows
        // that ordinary snapshots do not see yet. The subtransaction undoes the heap row that was
        // written before the index refused it.
        std::optional<CaughtError> err = catch_error_in_subtransaction([&] { put_chunk(t, 72000, 0, "b"); });
        ASSERT_TRUE(err.has_value());
        // 23505 is the SQLSTATE for a unique violation.
        EXPECT_EQ(err->sqlstate_text(), "23505");
    });
}

TEST_F(ToastChunks, InLineFormsExpandWithoutTheToastTable)
{
    in_backend([] {
        std::string text = "0123456789abcdef";
        varlena *plain = ToastTable::text_of(text);
        // A plain value is returned as it is, not copied.
        EXPECT_EQ(heap_tuple_untoast_attr(plain), plain);
        EXPECT_EQ(heap_tuple_fetch_attr(plain), plain);
        auto *shortv = (varlena *) palloc(text.size() + 1);
        SET_VARSIZE_SHORT(shortv, uint32(text.size() + 1));
        memcpy(VARDATA_SHORT(shortv), text.data(), text.size());
        varlena *expanded = heap_tuple_untoast_attr(shortv);
        // The short form needs a new value with a 4-byte header, so unlike the plain one it cannot
        // be returned as it is.
        EXPECT_NE(expanded, shortv);
        EXPECT_TRUE(VARATT_IS_4B_U(expanded));
        EXPECT_EQ(bytes_of(expanded), text);
        // The 16 data bytes give a raw size of 20 with a 4-byte header, but a stored size of 17
        // with the short one.
        EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(shortv)), text.size() + 4);
        EXPECT_EQ(toast_datum_size(PointerGetDatum(shortv)), text.size() + 1);
        EXPECT_EQ(toast_raw_datum_size(PointerGetDatum(plain)), text.size() + 4);
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(shortv, 10, 3)), "abc");
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(plain, 10, -1)), "abcdef");
        // Offset 16 is just past the last byte, which gives an empty value and no error.
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice(plain, 16, 3)), "");
        // The caller's value is never freed: this one is not even in a memory context.
        char onstack[VARHDRSZ + 16];
        SET_VARSIZE(onstack, VARHDRSZ + 16);
        memcpy(VARDATA(onstack), text.data(), 16);
        EXPECT_EQ(bytes_of(heap_tuple_untoast_attr_slice((varlena *) onstack, 4, 2)), "45");
        EXPECT_EQ(heap_tuple_untoast_attr((varlena *) onstack), (varlena *) onstack);
    });
}

TEST_F(ToastChunks, CompressionIsKeptOnlyWhenItSavesMoreThanTwoBytes)
{
    in_backend([] {
        // Below the strategy's 32-byte input floor nothing is tried.
        EXPECT_EQ(toast_compress_datum(PointerGetDatum(ToastTable::text_of(std::string(31, 'a')))), Datum(0));
        // One byte more than the refused input of the same kind, and the result is kept, so the
        // refusal above comes from the length and not from the content.
        EXPECT_NE(toast_compress_datum(PointerGetDatum(ToastTable::text_of(std::string(32, 'a')))), Datum(0));
        // Random bytes do not compress.
        EXPECT_EQ(toast_compress_datum(PointerGetDatum(ToastTable::text_of(random_bytes(5000)))), Datum(0));
    });
}

} // namespace
