// Grouping comparisons and tuple hash tables: how nulls compare, the hash of
// a key, find-or-create and find-only lookups, probes of another key type,
// and the work_mem cap on the initial bucket count.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "executor/execGrouping.h"
#include "miscadmin.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr Oid OP_INT4EQ = 8010;
constexpr Oid OP_INT84EQ = 8050, OP_INT8EQ = 8020;
using Cell = std::optional<int>;

// Names the columns c1, c2 and so on. Attribute numbers count from 1 while the vector counts from
// 0, hence the i + 1 on both the number and the name.
TupleDesc desc_of(const std::vector<Oid> &types)
{
    TupleDesc desc = CreateTemplateTupleDesc((int) types.size(), false);
    for (size_t i = 0; i < types.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), ("c" + std::to_string(i + 1)).c_str(), types[i], -1, 0);
    return desc;
}

// A standalone int4 slot holding the row (nullopt: null).
TupleTableSlot *row_slot(const std::vector<Cell> &row)
{
    // Each call builds its own all-int4 descriptor and a fresh slot, so two calls with equal cells
    // give rows that are equal by value but share no memory. The arrays are filled between the
    // clear and ExecStoreVirtualTuple, which is what marks the slot as holding a row.
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_of(std::vector<Oid>(row.size(), INT4OID)));
    ExecClearTuple(slot);
    for (size_t i = 0; i < row.size(); i++) {
        slot->tts_isnull[i] = !row[i].has_value();
        // A null cell gets the value 0 as filler; tts_isnull is what tells it apart from a real 0.
        slot->tts_values[i] = Int32GetDatum(row[i].value_or(0));
    }
    return ExecStoreVirtualTuple(slot);
}

// The hash the table stored for an entry: in the element header before it.
uint32 stored_hash(TupleHashEntry entry) { return linear_hash_element(entry)->hashValue; }

// Expected hashes are built from hashint4 itself, so the tests pin how column hashes are combined
// and not the values of the hash function.
uint32 int4_hash(int v) { return DatumGetUInt32(DirectFunctionCall1(hashint4, Int32GetDatum(v))); }

// An entry with a caller part after the stored row.
struct CountedEntry {
    // Must stay the first member: the tests cast the TupleHashEntry that a lookup returns straight
    // to CountedEntry, which holds only while both start at the same address. The table must also
    // be built with at least sizeof(CountedEntry) as its entry size, or count would lie outside
    // the entry.
    TupleHashEntryData shared;
    int64 count;
};

// A table with the two contexts it was built with. They are separate so that a test can reset
// tempcxt between lookups while the entries live on, or delete tablecxt to drop a table.
struct Table {
    MemoryContext tablecxt;
    MemoryContext tempcxt;
    TupleHashTable table;
};

// Builds a table keyed on columns 1 to ncols, all compared with int4 equality. The default entry
// size leaves room for the count; a caller that passes a smaller one must not cast its entries to
// CountedEntry.
Table build_table(int ncols, long nbuckets, Size entrysize = sizeof(CountedEntry))
{
    Table t;
    t.tablecxt = AllocSetContextCreate(CurrentMemoryContext, "test table", ALLOCSET_DEFAULT_SIZES);
    t.tempcxt = AllocSetContextCreate(CurrentMemoryContext, "test temp", ALLOCSET_DEFAULT_SIZES);
    std::vector<Oid> ops(ncols, OP_INT4EQ);
    ResolvedFunction *eq;
    ResolvedFunction *hash;
    // Fills two arrays with one function per key column, in the order of ops: the equality
    // function and the matching hash function.
    execTuplesHashPrepare(ncols, ops.data(), &eq, &hash);
    // Allocated with palloc and not as a local array, so the column numbers remain valid after
    // this function returns.
    auto *cols = static_cast<int16 *>(palloc(ncols * sizeof(int16)));
    for (int i = 0; i < ncols; i++)
        cols[i] = (int16) (i + 1);
    t.table = BuildTupleHashTable(ncols, cols, eq, hash, nbuckets, entrysize, t.tablecxt, t.tempcxt);
    return t;
}

class Grouping : public Template1Suite<Grouping> {
  protected:
    // Runs the body against the suite's database. It is static and uses nothing but db_, so the
    // bodies share no state through a fixture object.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// Match and unequal are checked apart because they are not opposites: {1, null} against {1, 2} is
// neither. Column 1 agrees and column 2 is undecided, so the rows do not match, yet no column
// proves them different.
TEST_F(Grouping, RowComparisonsOnKeyColumns)
{
    in_backend([&] {
        struct Case {
            std::vector<Cell> left, right;
            bool match, unequal;
        };
        const std::vector<Case> cases = {
            {{1, 2}, {1, 2}, true, false},
            {{1, 2}, {1, 3}, false, true},
            {{1, 2}, {4, 2}, false, true},
            // Nulls in the same column are one group; a null against a value never matches ...
            {{std::nullopt, 2}, {std::nullopt, 2}, true, false},
            {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, true, false},
            {{1, std::nullopt}, {1, 2}, false, false},
            {{1, 2}, {1, std::nullopt}, false, false},
            // ... but counts as possibly equal for the unequal test, which needs a real difference.
            {{1, std::nullopt}, {2, std::nullopt}, false, true},
            {{std::nullopt, 5}, {3, 6}, false, true},
        };
        std::vector<Oid> ops = {OP_INT4EQ, OP_INT4EQ};
        ResolvedFunction *eq = execTuplesMatchPrepare(2, ops.data());
        const int16 cols[] = {1, 2};
        MemoryContext evalcxt = AllocSetContextCreate(CurrentMemoryContext, "eval", ALLOCSET_DEFAULT_SIZES);
        for (const Case &c : cases) {
            TupleTableSlot *l = row_slot(c.left);
            TupleTableSlot *r = row_slot(c.right);
            EXPECT_EQ(execTuplesMatch(l, r, 2, cols, eq, evalcxt), c.match) << testing::PrintToString(c.left);
            EXPECT_EQ(execTuplesUnequal(l, r, 2, cols, eq, evalcxt), c.unequal) << testing::PrintToString(c.left);
        }
        // Only the listed columns count: rows differing in column 1 match on column 2 alone.
        const int16 second[] = {2};
        // The function array runs parallel to the column list, not to the table's columns: the
        // first function serves the first listed column. With only column 2 listed, the array
        // therefore has to start at eq + 1.
        EXPECT_TRUE(execTuplesMatch(row_slot({1, 2}), row_slot({9, 2}), 1, second, eq + 1, evalcxt));
        EXPECT_FALSE(execTuplesUnequal(row_slot({1, 2}), row_slot({9, 2}), 1, second, eq + 1, evalcxt));
    });
}

// The hash starts at 0; for each column it is rotated left by one bit, then XORed with the
// column's hash unless the column is null. For {7, null} that gives 0, then ha, then rotl(ha, 1);
// for {null, 11} it stays 0 until hb is mixed in.
TEST_F(Grouping, HashOfAKeyRotatesThenMixesEachNonNullColumn)
{
    in_backend([&] {
        struct Case {
            std::vector<Cell> row;
            uint32 hash;
        };
        const uint32 ha = int4_hash(7), hb = int4_hash(11);
        const std::vector<Case> cases = {
            {{std::nullopt, std::nullopt}, 0},
            {{7, 11}, std::rotl(ha, 1) ^ hb},
            {{11, 7}, std::rotl(hb, 1) ^ ha},
            {{7, std::nullopt}, std::rotl(ha, 1)},
            {{std::nullopt, 11}, hb},
        };
        Table t = build_table(2, 16);
        for (const Case &c : cases) {
            bool isnew;
            // The five keys are distinct, so each lookup creates an entry, and the hash read back
            // is the one computed for this very row.
            TupleHashEntry e = LookupTupleHashEntry(t.table, row_slot(c.row), &isnew);
            ASSERT_TRUE(isnew);
            EXPECT_EQ(stored_hash(e), c.hash) << testing::PrintToString(c.row);
        }
        // Makes sure the two orders of 7 and 11 can be told apart. They would collide if ha ^ hb
        // were unchanged by a one-bit rotation, and the cases above would then say nothing about
        // column order.
        EXPECT_NE(std::rotl(ha, 1) ^ hb, std::rotl(hb, 1) ^ ha);
        EXPECT_EQ(t.table->hashTab.entryCount, (long) cases.size());
    });
}

TEST_F(Grouping, LookupFindsOrCreatesAndKeepsTheCallersPart)
{
    in_backend([&] {
        Table t = build_table(2, 4);
        // Find-only on an empty table creates nothing.
        EXPECT_EQ(LookupTupleHashEntry(t.table, row_slot({1, 2}), nullptr), nullptr);
        EXPECT_EQ(t.table->hashTab.entryCount, 0);

        // Set to the opposite of the expected answer, here and before the repeated lookup below,
        // so that the checks prove the lookup wrote the flag.
        bool isnew = false;
        auto *e1 = reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, row_slot({1, std::nullopt}), &isnew));
        ASSERT_NE(e1, nullptr);
        EXPECT_TRUE(isnew);
        EXPECT_EQ(e1->count, 0); // zero-filled
        e1->count = 41;

        // The same row again (nulls agree): the same entry, not new, the caller's part kept.
        isnew = true;
        // A new slot with equal cells, so finding e1 again shows a match on values and not on the
        // slot.
        TupleTableSlot *again = row_slot({1, std::nullopt});
        auto *e2 = reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, again, &isnew));
        EXPECT_EQ(e2, e1);
        EXPECT_FALSE(isnew);
        EXPECT_EQ(e2->count, 41);
        EXPECT_EQ(reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, again, nullptr)), e1);

        // A null never matches a value.
        EXPECT_EQ(LookupTupleHashEntry(t.table, row_slot({1, 2}), nullptr), nullptr);
        // Still new, since the find-only lookup just before left nothing behind.
        auto *e3 = reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, row_slot({1, 2}), &isnew));
        EXPECT_TRUE(isnew);
        EXPECT_NE(e3, e1);

        // Many more rows than the initial size: each distinct key once, each found again.
        for (int i = 0; i < 1000; i++) {
            // None of these keys meets the two rows already stored, because 1 is paired with -1
            // here and not with null or 2. A new entry starts at zero, so each count is 1 after
            // this loop and 2 after the next.
            auto *e = reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, row_slot({i, -i}), &isnew));
            e->count++;
            // Clears the scratch memory of the lookup only; the entries must survive it, which the
            // second loop confirms.
            MemoryContextReset(t.tempcxt);
        }
        for (int i = 0; i < 1000; i++) {
            auto *e = reinterpret_cast<CountedEntry *>(LookupTupleHashEntry(t.table, row_slot({i, -i}), &isnew));
            EXPECT_FALSE(isnew);
            e->count++;
        }
        // The 1000 pairs plus {1, null} and {1, 2}.
        EXPECT_EQ(t.table->hashTab.entryCount, 1002);

        // Walking the table sees each entry once, its stored row through the table's slot.
        TupleHashIterator iter;
        InitTupleHashIterator(t.table, &iter);
        long seen = 0;
        int64 total = 0;
        while (TupleHashEntry e = ScanTupleHashTable(&iter)) {
            // The false leaves the row owned by the table, so the slot does not free it when the
            // next row is stored.
            ExecStoreMinimalTuple(e->firstRow, t.table->tableSlot, false);
            bool n1, n2;
            Datum a = slot_getattr(t.table->tableSlot, 1, &n1);
            Datum b = slot_getattr(t.table->tableSlot, 2, &n2);
            // Keeps the sum to the (i, -i) rows: {1, null} drops out on n2, so its 41 is not
            // added, and 1000 entries counted twice give 2000.
            if (!n1 && !n2 && DatumGetInt32(a) >= 0 && DatumGetInt32(b) == -DatumGetInt32(a))
                total += reinterpret_cast<CountedEntry *>(e)->count;
            seen++;
        }
        EXPECT_EQ(seen, 1002);
        EXPECT_EQ(total, 2000 + 0); // {1, 2} is not of the form (i, -i)
    });
}

TEST_F(Grouping, FindWithTheProbeTypesFunctions)
{
    in_backend([&] {
        // Stored int4 rows probed by int8 rows: the int8 hash agrees with int4's on equal values.
        Table t = build_table(1, 8);
        bool isnew;
        for (int v : {3, 5, -9})
            LookupTupleHashEntry(t.table, row_slot({v}), &isnew);

        // The comparison takes an int8 and an int4, the probe's type and the stored type. The hash
        // function has to be the one for the probe's own type, so it comes from the int8 operator;
        // the int8eq filled in beside it is not used.
        ResolvedFunction *eq = execTuplesMatchPrepare(1, &OP_INT84EQ);
        std::vector<Oid> int8ops = {OP_INT8EQ};
        ResolvedFunction *int8eq;
        ResolvedFunction *int8hash;
        execTuplesHashPrepare(1, int8ops.data(), &int8eq, &int8hash);

        TupleTableSlot *probe = MakeSingleTupleTableSlot(desc_of({INT8OID}));
        // The last value is 4294967301, whose low 32 bits are the stored 5. It must not be found,
        // so a comparison that cut the probe down to int4 would fail here. 4 is simply absent.
        for (int64 v : {int64(3), int64(-9), int64(4), int64(5) + (int64(1) << 32)}) {
            ExecClearTuple(probe);
            probe->tts_isnull[0] = false;
            probe->tts_values[0] = Int64GetDatum(v);
            ExecStoreVirtualTuple(probe);
            TupleHashEntry e = FindTupleHashEntry(t.table, probe, eq, int8hash);
            EXPECT_EQ(e != nullptr, v == 3 || v == -9) << v;
        }
        // Four probes, two of them misses, and the table still holds just the three rows: a miss
        // in FindTupleHashEntry adds nothing.
        EXPECT_EQ(t.table->hashTab.entryCount, 3);
    });
}

TEST_F(Grouping, InitialBucketsAreCappedByWorkMem)
{
    in_backend([&] {
        int save = work_mem;
        // In kilobytes, so the cap for 8-byte entries is 1048576 / 8 = 131072 buckets. work_mem is
        // global to the process, hence the restore at the end.
        work_mem = 1024;
        struct Case {
            long requested;
            Size entrysize;
            uint32 buckets;
        };
        const std::vector<Case> cases = {
            {10000000, 8, 131072},  // 1024 kB / 8 bytes
            {131072, 8, 131072},    // at the cap
            {131073, 8, 131072},    // just past it
            {1000, 8, 1024},        // below: as asked (rounded to a power of two)
            {10000000, 1 << 20, 1}, // an entry bigger than work_mem still gets a bucket
        };
        for (const Case &c : cases) {
            // No row is ever put into these tables, so the entry size matters only for the bucket
            // arithmetic.
            Table t = build_table(1, c.requested, c.entrysize);
            // maxBucket is the highest bucket number, one less than the count. Without the cap, a
            // request for 131073 would round up to 262144.
            EXPECT_EQ(t.table->hashTab.maxBucket + 1, c.buckets) << c.requested;
            MemoryContextDelete(t.tablecxt);
        }
        work_mem = save;
    });
}

// Rows of any integer-like key types, as int64 cells (nullopt: null).
using WideCell = std::optional<int64>;
// Narrows the wide cell to the column's type, so different cells can become one value: 1 and 127
// are both true as bool, and -1 and 4294967295 are the same oid. The test relies on such
// duplicates.
Datum cell_datum(Oid type, int64 v)
{
    switch (type) {
    case BOOLOID:
        return BoolGetDatum(v != 0);
    case CHAROID:
        return CharGetDatum((char) v);
    case INT2OID:
        return Int16GetDatum((int16) v);
    case INT4OID:
        return Int32GetDatum((int32) v);
    case OIDOID:
        return ObjectIdGetDatum((Oid) v);
    default:
        return Int64GetDatum(v);
    }
}

// The value as the column's type holds it, widened: equal exactly when the type's equality says so.
int64 as_typed(Oid type, int64 v)
{
    switch (type) {
    case BOOLOID:
        return v != 0;
    case CHAROID:
        return (int8) v;
    case INT2OID:
        return (int16) v;
    case INT4OID:
        return (int32) v;
    case OIDOID:
        return (uint32) v;
    default:
        return v;
    }
}

// Unlike row_slot, it takes a ready descriptor, so all rows of one case share it. The types must
// be in the descriptor's column order, since they decide how each cell is narrowed.
TupleTableSlot *typed_slot(TupleDesc desc, const std::vector<Oid> &types, const std::vector<WideCell> &row)
{
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    ExecClearTuple(slot);
    for (size_t i = 0; i < row.size(); i++) {
        slot->tts_isnull[i] = !row[i].has_value();
        slot->tts_values[i] = row[i].has_value() ? cell_datum(types[i], *row[i]) : (Datum) 0;
    }
    return ExecStoreVirtualTuple(slot);
}

// Checks one table along two paths: lookups with its own functions, which may use the inline keys,
// and searches with copies of the functions, which make the calls. Both must agree on the entry
// and on the hash, and a std::set of the typed keys says independently which rows are new.
TEST_F(Grouping, InlineIntegerKeysGroupAsTheKeyFunctionsDo)
{
    in_backend([&] {
        struct Case {
            const char *name;
            std::vector<Oid> types;
            std::vector<Oid> ops;
            std::vector<int64> values; // each column takes these, and null
        };
        // The int8 values include pairs that share their low 32 bits, such as 1 and 4294967297, or
        // 0 and -4294967296, so a key compared on half its width would merge groups.
        const std::vector<Case> cases = {
            {"int4", {INT4OID}, {8010}, {INT32_MIN, -1, 0, 1, INT32_MAX}},
            {"int8", {INT8OID}, {8020}, {INT64_MIN, -4294967297, -4294967296, -1, 0, 1, 4294967295, 4294967297, INT64_MAX}},
            {"int2", {INT2OID}, {8000}, {-32768, -1, 0, 1, 32767}},
            {"int2, int4", {INT2OID, INT4OID}, {8000, 8010}, {-32768, -1, 0, 1}},
            {"bool, char, oid", {BOOLOID, CHAROID, OIDOID}, {91, 8126, 607}, {0, 1, 127, -128, 4294967295}},
            {"int8, int8", {INT8OID, INT8OID}, {8020, 8020}, {0, 4294967297, -1, INT64_MIN}},
        };
        for (const Case &c : cases) {
            const int ncols = (int) c.types.size();
            TupleDesc desc = CreateTemplateTupleDesc(ncols, false);
            for (int i = 0; i < ncols; i++)
                TupleDescInitEntry(desc, (int16) (i + 1), ("c" + std::to_string(i + 1)).c_str(), c.types[i], -1, 0);
            // Every combination of the values and null, each row given twice.
            std::vector<std::vector<WideCell>> rows = {{}};
            // Starts from one empty row and extends every row so far by each value and null, so
            // the count multiplies per column: three columns with five values and null give 6 * 6
            // * 6 = 216 rows.
            for (int i = 0; i < ncols; i++) {
                std::vector<std::vector<WideCell>> next;
                for (const auto &r : rows) {
                    // Runs one step past the last value; that extra step stands for null.
                    for (size_t v = 0; v <= c.values.size(); v++) {
                        auto row = r;
                        row.push_back(v < c.values.size() ? WideCell(c.values[v]) : std::nullopt);
                        next.push_back(row);
                    }
                }
                rows = next;
            }
            MemoryContext tablecxt = AllocSetContextCreate(CurrentMemoryContext, "test table", ALLOCSET_DEFAULT_SIZES);
            MemoryContext tempcxt = AllocSetContextCreate(CurrentMemoryContext, "test temp", ALLOCSET_DEFAULT_SIZES);
            ResolvedFunction *eq;
            ResolvedFunction *hash;
            execTuplesHashPrepare(ncols, c.ops.data(), &eq, &hash);
            auto *cols = static_cast<int16 *>(palloc(ncols * sizeof(int16)));
            for (int i = 0; i < ncols; i++)
                cols[i] = (int16) (i + 1);
            // Only two buckets are asked for, fewer than the distinct keys of any case, so keys
            // have to share buckets or the table has to grow.
            TupleHashTable table = BuildTupleHashTable(ncols, cols, eq, hash, 2, sizeof(TupleHashEntryData), tablecxt,
                                                       tempcxt);
            // Without inline keys both paths would be the same one, and the comparisons below
            // would prove nothing.
            EXPECT_TRUE(table->inlineKeys) << c.name;
            // Copies of the functions: a search with them takes the calls, not the inline words.
            ResolvedFunction *eqCalls;
            ResolvedFunction *hashCalls;
            execTuplesHashPrepare(ncols, c.ops.data(), &eqCalls, &hashCalls);

            // Lives across both passes, so in the second pass no row may be new. Repeats occur in
            // the first pass too: bool, char, oid has 3 * 6 * 6 = 108 distinct keys among its 216
            // rows.
            std::set<std::vector<WideCell>> distinct;
            for (int pass = 0; pass < 2; pass++) {
                for (const auto &row : rows) {
                    // Distinct as the types see it: values equal in the column's own width are one.
                    std::vector<WideCell> key;
                    uint32 callsHash = 0;
                    for (int i = 0; i < ncols; i++) {
                        key.push_back(row[i].has_value() ? WideCell(as_typed(c.types[i], *row[i])) : std::nullopt);
                        // The rotation happens for a null column as well; only the XOR is skipped,
                        // so the position of a null still affects the hash.
                        callsHash = std::rotl(callsHash, 1);
                        if (row[i].has_value())
                            callsHash ^= DatumGetUInt32(
                                FunctionCall1Coll(&hashCalls[i], InvalidOid, cell_datum(c.types[i], *row[i])));
                    }
                    bool isnew = false;
                    TupleTableSlot *probe = typed_slot(desc, c.types, row);
                    // Must run before the lookup, which creates the entry when it is absent. Its
                    // result thus tells whether the key was there beforehand: null for a new key,
                    // otherwise the entry the lookup returns.
                    TupleHashEntry byCalls = FindTupleHashEntry(table, probe, eqCalls, hashCalls);
                    TupleHashEntry e = LookupTupleHashEntry(table, probe, &isnew);
                    EXPECT_EQ(isnew, distinct.insert(key).second) << c.name << " " << testing::PrintToString(row);
                    EXPECT_EQ(byCalls, isnew ? nullptr : e) << c.name << " " << testing::PrintToString(row);
                    // Searched again after the insert, so an entry created through the inline path
                    // is shown to be reachable through the calls.
                    EXPECT_EQ(FindTupleHashEntry(table, probe, eqCalls, hashCalls), e) << c.name;
                    EXPECT_EQ(stored_hash(e), callsHash) << c.name << " " << testing::PrintToString(row);
                    MemoryContextReset(tempcxt);
                }
            }
            EXPECT_EQ(table->hashTab.entryCount, (int64) distinct.size()) << c.name;
            MemoryContextDelete(tablecxt);
            MemoryContextDelete(tempcxt);
        }
    });
}

TEST_F(Grouping, HashPrepareRefusesAnOperatorWithoutHashFunctions)
{
    in_backend([&] {
        constexpr Oid OP_INT4LT = 8012;
        ResolvedFunction *eq;
        ResolvedFunction *hash;
        // The error is caught here so that its code and text can be checked; eq and hash are not
        // read afterwards, as the failed call gives no usable functions.
        std::optional<CaughtError> err = catch_error([&] { execTuplesHashPrepare(1, &OP_INT4LT, &eq, &hash); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, "could not find hash function for hash operator 8012");
    });
}

} // namespace
