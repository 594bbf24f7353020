// The hash join's table: its sizing for the memory limit, the hash value of
// a key list, null keys, batch growth, the skew table built from a column's
// most common values, and the temporary-file format of saved rows.
#include "corvex.h"

#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/nodeHash.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/buffile.h"
#include "support/template1_checks.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct SizeCase {
    int workMem;
    double rows;
    int width;
    bool skew;
    int buckets;
    int batches;
    int mcvs;
};

TEST(HashTableSize, BucketsBatchesAndSkewValuesFollowTheMemoryLimit)
{
    const SizeCase cases[] = {
        {1024, 100, 20, false, 1024, 1, 0},
        {64, 100000, 100, false, 1024, 256, 0},
        // No estimate: as for 1000 rows (136000 bytes need 3 batches of 64kB, rounded to 4); 1 row fits.
        {64, 0, 100, false, 1024, 4, 0},
        {64, -5, 100, false, 1024, 4, 0},
        {64, 1000, 100, false, 1024, 4, 0},
        {64, 1, 100, false, 1024, 1, 0},
        // Exactly 1024 buckets' worth of rows stays at 1024; one more row doubles them.
        {1024, 10240, 0, false, 1024, 1, 0},
        {1024, 10241, 0, false, 2048, 1, 0},
        // Memory just full is one batch; one more byte of rows needs two.
        {1, 32, 0, false, 1024, 1, 0},
        {1, 33, 0, false, 1024, 2, 0},
        // The batch count stops at the pointer limit (64kB / 8 = 8192).
        {64, 1e8, 100, false, 1024, 8192, 0},
        // 2% of 1MB = 20971 bytes for the skew table, 56 + 84 bytes a value.
        {1024, 100, 20, true, 1024, 1, 149},
        // 64kB: 1310 bytes of skew at 136 + 84 a value leave 5 values and 64226 bytes for the rest.
        {64, 100000, 100, true, 1024, 256, 5},
        // Skew values take their share from the table (4 batches instead of 2); without a value, nothing.
        {64, 950, 100, true, 1024, 4, 5},
        {64, 950, 100, false, 1024, 2, 0},
        {1, 120, 100, true, 1024, 16, 0},
    };
    int saved = work_mem;
    for (const SizeCase &c : cases) {
        work_mem = c.workMem;
        int buckets = 0;
        int batches = 0;
        int mcvs = -1;
        ExecChooseHashTableSize(c.rows, c.width, c.skew, &buckets, &batches, &mcvs);
        EXPECT_EQ(buckets, c.buckets) << c.workMem << " " << c.rows << " " << c.width;
        EXPECT_EQ(batches, c.batches) << c.workMem << " " << c.rows << " " << c.width;
        EXPECT_EQ(mcvs, c.mcvs) << c.workMem << " " << c.rows << " " << c.width;
    }
    work_mem = saved;
}

// A Hash plan over a bare child whose estimate sizes the table; skew from the given column.
Hash *hash_plan(double rows, int width, Oid skewTable = InvalidOid)
{
    Plan *child = makeNode(Plan);
    child->plan_rows = rows;
    child->plan_width = width;
    Hash *hash = makeNode(Hash);
    hash->plan.lefttree = child;
    hash->skewTable = skewTable;
    hash->skewColumn = 1;
    hash->skewInherit = false;
    hash->skewColType = INT4OID;
    hash->skewColTypmod = -1;
    return hash;
}

Oid int4eq_op() { return OpernameGetOprid(list_make1(makeString(pstrdup("="))), INT4OID, INT4OID); }

List *int4_ops(int n)
{
    List *ops = NIL;
    for (int i = 0; i < n; i++)
        ops = lappend_oid(ops, int4eq_op());
    return ops;
}

List *const_keys(const std::vector<std::optional<int>> &values)
{
    List *keys = NIL;
    for (const auto &v : values) {
        Const *c = makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v.value_or(0)), !v.has_value(), true);
        keys = lappend(keys, ExecInitExpr((Expr *) c, nullptr));
    }
    return keys;
}

// The hash value of constant keys, or "rejected".
std::string hash_of(JoinHashTable *table, const std::vector<std::optional<int>> &values, bool keepNulls)
{
    ExprContext *econtext = CreateStandaloneExprContext();
    uint32 h = 0;
    bool ok = ExecHashGetHashValue(table, econtext, const_keys(values), false, keepNulls, &h);
    return ok ? std::to_string(h) : "rejected";
}

TupleTableSlot *int4_slot(int value)
{
    static TupleDesc desc = nullptr;
    if (desc == nullptr) {
        MemoryContext old = MemoryContextSwitchTo(TopMemoryContext);
        desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "k", INT4OID, -1, 0);
        MemoryContextSwitchTo(old);
    }
    TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
    slot->tts_values[0] = Int32GetDatum(value);
    slot->tts_isnull[0] = false;
    return ExecStoreVirtualTuple(slot);
}

TEST(HashTable, KeyOrderNullKeysAndOneBatchTables)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 1024;
        /* Skew asked for, but a one-batch table has neither batch files nor a skew table. */
        JoinHashTable *t = ExecHashTableCreate(hash_plan(100, 20, 1259), int4_ops(2), false);
        out.push_back(std::to_string(t->bucketCount) + " " + std::to_string(t->batchCount) + " " +
                      (t->innerBatchFiles == nullptr && t->outerBatchFiles == nullptr ? "no files" : "files") + " " +
                      (t->skewActive ? "skew" : "no skew"));
        out.push_back(hash_of(t, {1, 2}, false) != hash_of(t, {2, 1}, false) ? "order matters" : "same");
        out.push_back(hash_of(t, {std::nullopt, 5}, false));
        /* A kept null adds nothing: (null, 5) hashes as the rotation of 0 then 5. */
        out.push_back(hash_of(t, {std::nullopt, 5}, true) == hash_of(t, {0, 5}, true) ? "null as zero" : "differs");
        out.push_back(hash_of(t, {std::nullopt, 5}, true) == hash_of(t, {5}, true) ? "null adds nothing"
                                                                                     : "differs");
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << lines[0];
    EXPECT_EQ(lines[0], "1024 1 no files no skew");
    EXPECT_EQ(lines[1], "order matters");
    EXPECT_EQ(lines[2], "rejected");
    EXPECT_NE(lines[3], "null as zero"); /* hash(0) is not 0 */
    EXPECT_EQ(lines[4], "null adds nothing");
}

TEST(HashTable, RowsOfOneHashValueStopGrowthAfterTheFirstDoubling)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 64;
        JoinHashTable *t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        out.push_back(std::to_string(t->batchCount));
        for (int i = 0; i < 5000; i++)
            ExecHashTableInsert(t, int4_slot(7), 12345);
        out.push_back(std::to_string(t->batchCount) + (t->growthAllowed ? " growing" : " stopped") +
                      (t->spaceUsed > t->spaceAllowed ? " over" : " within"));
        ExecHashTableDestroy(t);

        /* Distinct hash values split: growth goes on as needed. */
        t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        for (int i = 0; i < 5000; i++)
            ExecHashTableInsert(t, int4_slot(i), (uint32) i * 2654435761u);
        out.push_back(std::to_string(t->batchCount > 2) + (t->growthAllowed ? " growing" : " stopped") +
                      (t->spaceUsed > t->spaceAllowed ? " over" : " within"));
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1", "2 stopped over", "1 growing within"}));
}

// A one-batch table spreads its rows to about one a bucket once built, when
// the larger array fits in the memory left; every row stays where its hash
// points, and rows of one bucket keep their order.
TEST(HashTable, BuiltOneBatchTableSpreadsItsRowsOverMoreBuckets)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 1024;
        /* Rows, then the memory left free beyond the new array (-1: one byte short; none: no limit). */
        struct Case {
            int rows;
            std::optional<int64> slack;
        };
        for (Case c : {Case{1024, {}}, Case{1025, {}}, Case{5000, {}}, Case{1025, 0}, Case{1025, -1}}) {
            JoinHashTable *t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
            for (int i = 0; i < c.rows; i++)
                ExecHashTableInsert(t, int4_slot(i), i < 3 ? 0x7000u : (uint32) i * 2654435761u);
            t->innerTupleCount = c.rows;
            if (c.slack.has_value())
                t->spaceAllowed = t->spaceUsed + 2048 * (int64) sizeof(void *) + *c.slack;
            /* The three rows of hash 0x7000, in their chain's order. */
            auto shared = [t] {
                std::vector<HashTupleEntry *> rows;
                for (HashTupleEntry *e = t->buckets[0x7000u & (uint32) (t->bucketCount - 1)]; e; e = e->next)
                    if (e->hashvalue == 0x7000u)
                        rows.push_back(e);
                return rows;
            };
            std::vector<HashTupleEntry *> before = shared();
            ExecHashTableSpreadBuckets(t);
            long placed = 0;
            bool where = true;
            for (int b = 0; b < t->bucketCount; b++)
                for (HashTupleEntry *e = t->buckets[b]; e; e = e->next) {
                    placed++;
                    where = where && (int) (e->hashvalue & (uint32) (t->bucketCount - 1)) == b;
                }
            std::vector<HashTupleEntry *> after = shared();
            out.push_back(std::to_string(c.rows) + ": " + std::to_string(t->bucketCount) + " " +
                          std::to_string(1 << t->bucketBits) + " " + std::to_string(placed) +
                          (where ? " placed" : " misplaced") + (before.size() == 3 && before == after ? " in order" : " reordered"));
            ExecHashTableDestroy(t);
        }

        /* A table with batch files keeps its buckets: the batch bits lie just above them. */
        work_mem = 64;
        JoinHashTable *t = ExecHashTableCreate(hash_plan(1000, 100), int4_ops(1), false);
        for (int i = 0; i < 1500; i++)
            ExecHashTableInsert(t, int4_slot(i), (uint32) i << 12);
        t->innerTupleCount = 1500;
        t->spaceAllowed = (int64) 1 << 40; /* memory is not what stops it */
        ExecHashTableSpreadBuckets(t);
        out.push_back(std::to_string(t->batchCount) + " batches: " + std::to_string(t->bucketCount));
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1024: 1024 1024 1024 placed in order", "1025: 2048 2048 1025 placed in order",
                            "5000: 8192 8192 5000 placed in order", "1025: 2048 2048 1025 placed in order",
                            "1025: 1024 1024 1025 placed in order", "4 batches: 1024"}));
}

// The spread clears sameHashLater on each entry after which its new chain
// holds no entry of the same hash value, so that a probe that matched there
// stops: it is never cleared where a later entry shares the value, and it is
// exact in chains up to the walk limit (8); longer chains keep it set on every
// entry, as a table keeps it before its spread.
TEST(HashTable, SpreadMarksTheLastEntryOfEachHashValueInItsChain)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 1024;
        JoinHashTable *t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        /* 2048 buckets after the spread (mask 0x7ff): buckets 0x123 and 0 get several values each. */
        std::vector<uint32> hashes;
        for (int i = 1; i <= 1200; i++)
            hashes.push_back((uint32) i * 2654435761u);
        for (int i = 0; i < 3; i++) /* one value three times */
            hashes.push_back(0x10123u);
        for (int i = 0; i < 3; i++) /* others of its bucket between and after */
            hashes.push_back(0x20123u + ((uint32) i << 20));
        hashes.push_back(0x10123u);
        for (int i = 0; i < 12; i++) /* a chain past the walk limit: two values of one bucket */
            hashes.push_back(i % 3 == 0 ? 0x37000u : 0x47000u);
        for (size_t i = 0; i < hashes.size(); i++)
            ExecHashTableInsert(t, int4_slot((int) i), hashes[i]);
        t->innerTupleCount = (double) hashes.size();
        bool allSetBefore = true;
        for (int b = 0; b < t->bucketCount; b++)
            for (HashTupleEntry *e = t->buckets[b]; e; e = e->next)
                allSetBefore = allSetBefore && e->sameHashLater;
        ExecHashTableSpreadBuckets(t);
        long hiding = 0, inexact = 0, cleared = 0, longChains = 0, longCleared = 0;
        for (int b = 0; b < t->bucketCount; b++) {
            std::vector<HashTupleEntry *> chain;
            for (HashTupleEntry *e = t->buckets[b]; e; e = e->next)
                chain.push_back(e);
            bool isLong = chain.size() > 8;
            longChains += isLong;
            for (size_t i = 0; i < chain.size(); i++) {
                bool later = false;
                for (size_t j = i + 1; j < chain.size(); j++)
                    later = later || chain[j]->hashvalue == chain[i]->hashvalue;
                hiding += later && !chain[i]->sameHashLater;
                inexact += !isLong && later != chain[i]->sameHashLater;
                cleared += !chain[i]->sameHashLater;
                longCleared += isLong && !chain[i]->sameHashLater;
            }
        }
        out.push_back(std::string(allSetBefore ? "set before" : "cleared before") + ", " + std::to_string(t->bucketCount) +
                      " buckets, " + std::to_string(longChains) + " long chain, hiding " + std::to_string(hiding) +
                      ", inexact " + std::to_string(inexact) + ", long cleared " + std::to_string(longCleared));
        /* Each value's last entry outside the long chain: 1200 values once, 0x10123 and the 3 others of its bucket. */
        out.push_back("cleared " + std::to_string(cleared));
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"set before, 2048 buckets, 1 long chain, hiding 0, inexact 0, long cleared 0",
                            "cleared 1204"}));
}

// The rows of one bucket that stay when the batch count doubles keep their
// chain order and their values (the table's rows are packed in chunks, and
// the doubling packs the staying ones again); the others went to batch 1.
TEST(HashTable, RowsThatStayWhenTheBatchesDoubleKeepTheirOrderAndValues)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 64;
        JoinHashTable *t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        /* Bucket 5 for all; the bit above the buckets (batch bit 0) set for odd rows. */
        const uint32 batchBit = (uint32) t->bucketCount;
        int n = 0;
        while (t->batchCount == 1 || n % 100 != 0) {
            ExecHashTableInsert(t, int4_slot(n), 5u | (n % 2 ? batchBit : 0u));
            n++;
        }
        TupleTableSlot *view = int4_slot(0);
        std::vector<int> chain;
        for (HashTupleEntry *e = t->buckets[5]; e != nullptr; e = e->next) {
            ExecStoreMinimalTuple(HashTupleRow(e), view, false);
            bool isnull;
            chain.push_back(DatumGetInt32(slot_getattr(view, 1, &isnull)));
        }
        std::vector<int> expected;
        for (int i = n - 1; i >= 0; i--)
            if (i % 2 == 0)
                expected.push_back(i);
        out.push_back(std::to_string(t->batchCount) + " batches, " +
                      (chain == expected ? "the even rows newest first" : "other rows"));
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"2 batches, the even rows newest first"}));
}

// The bucket is the hash's low bits and the batch the bits above them; the
// batch count doubles on the first row that takes memory past work_mem, not before.
TEST(HashTable, BucketAndBatchBitsAndTheMemoryLimit)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 64;
        JoinHashTable *t = ExecHashTableCreate(hash_plan(1000, 100), int4_ops(1), false);
        int bucket;
        int batch;
        ExecHashGetBucketAndBatch(t, 0xC05u, &bucket, &batch);
        out.push_back(std::to_string(t->bucketCount) + " " + std::to_string(t->batchCount) + ": " +
                      std::to_string(bucket) + " " + std::to_string(batch) + " allowed " +
                      std::to_string(t->spaceAllowed) + " " + std::to_string(t->skewSpaceAllowed));
        ExecHashTableDestroy(t);

        /* Rows that all stay in batch 0 of a one-batch table: entries until just within 64kB, then one more. */
        t = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        ExecHashTableInsert(t, int4_slot(1), 0);
        int64 entry = t->spaceUsed;
        int64 fit = (int64) 64 * 1024 / entry;
        for (int64 i = 1; i < fit; i++)
            ExecHashTableInsert(t, int4_slot(1), (uint32) i << 10);
        out.push_back(std::to_string(t->batchCount) + (t->spaceUsed <= 65536 ? " within" : " over"));
        ExecHashTableInsert(t, int4_slot(1), (uint32) fit << 10);
        out.push_back(std::to_string(t->batchCount));
        ExecHashTableDestroy(t);
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"1024 4: 5 3 allowed 65536 1310", "1 within", "2"}));
}

Datum int4_array(const std::vector<int> &vs)
{
    std::vector<Datum> d;
    for (int v : vs)
        d.push_back(Int32GetDatum(v));
    return PointerGetDatum(construct_array(d.data(), (int) d.size(), INT4OID, 4, true, 'i'));
}

Datum float4_array(const std::vector<float4> &vs)
{
    std::vector<Datum> d;
    for (float4 v : vs)
        d.push_back(Float4GetDatum(v));
    return PointerGetDatum(construct_array(d.data(), (int) d.size(), FLOAT4OID, 4, true, 'i'));
}

// The statistics fixture: a most-common-values row for column 1 of relid.
void insert_mcv_row(Oid relid, const std::vector<int> &values, const std::vector<float4> &freqs)
{
    HeapTuple row = FormCatalogTuple(2619, {{"starelid", ObjectIdGetDatum(relid)},
                                            {"staattnum", Int16GetDatum(1)},
                                            {"stakind1", Int16GetDatum(1)},
                                            {"staop1", ObjectIdGetDatum(int4eq_op())},
                                            {"stanumbers1", float4_array(freqs)},
                                            {"stavalues1", int4_array(values)}});
    InsertCatalogTuple(2619, row);
    CommandCounterIncrement();
}

uint32 int4_hash(JoinHashTable *t, int v)
{
    return DatumGetUInt32(FunctionCall1Coll(&t->outerHashFunctions[0], InvalidOid, Int32GetDatum(v)));
}

TEST(HashTable, SkewTableFromTheMostCommonValues)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        int saved = work_mem;
        work_mem = 64;
        /* Two values with one hash value, found by search. */
        JoinHashTable *probe = ExecHashTableCreate(hash_plan(1, 4), int4_ops(1), false);
        std::map<uint32, int> seen;
        int a = -1;
        int b = -1;
        for (int v = 0; a < 0; v++) {
            auto [it, fresh] = seen.emplace(int4_hash(probe, v), v);
            if (!fresh) {
                a = it->second;
                b = v;
            }
        }
        ExecHashTableDestroy(probe);

        insert_mcv_row(16600, {1, 2, 3}, {0.004f, 0.003f, 0.002f}); /* 0.009: too rare */
        insert_mcv_row(16601, {1, 2, 3}, {0.006f, 0.003f, 0.002f}); /* 0.011: enough */
        insert_mcv_row(16602, {a, 9, b}, {0.3f, 0.2f, 0.1f});
        for (Oid rel : {16600u, 16601u, 16602u, 16603u}) {
            JoinHashTable *t = ExecHashTableCreate(hash_plan(100000, 100, rel), int4_ops(1), false);
            std::string s = std::to_string(rel) + ":";
            if (!t->skewActive) {
                s += " none";
            } else {
                s += " buckets " + std::to_string(t->skewBucketCount) + " slots " + std::to_string(t->skewSlotCount);
                int slotA = ExecHashGetSkewBucket(t, int4_hash(t, rel == 16602 ? a : 1));
                int slotB = ExecHashGetSkewBucket(t, int4_hash(t, rel == 16602 ? b : 2));
                s += slotA == slotB ? " shared" : " apart";
                s += ExecHashGetSkewBucket(t, int4_hash(t, 4)) == INVALID_SKEW_BUCKET_NO ? " 4 absent" : " 4 present";
                /* Skew rows count in both space counters. */
                uint32 h = int4_hash(t, rel == 16602 ? a : 1);
                ExecHashSkewTableInsert(t, int4_slot(rel == 16602 ? a : 1), h, ExecHashGetSkewBucket(t, h));
                s += t->skewSpaceUsed > 0 && t->spaceUsed >= t->skewSpaceUsed ? " counted" : " uncounted";
            }
            out.push_back(s);
            ExecHashTableDestroy(t);
        }
        work_mem = saved;
        return out;
    });
    EXPECT_EQ(lines, (Lines{"16600: none", "16601: buckets 3 slots 16 apart 4 absent counted",
                            "16602: buckets 2 slots 16 shared 4 absent counted", "16603: none"}));
}

// A saved row's record cut after n bytes, read back.
TEST(HashTable, CutBatchFilesAreReadErrors)
{
    Template1 db;
    Lines lines = db.run([] {
        Lines out;
        BufFile *whole = nullptr;
        TupleTableSlot *slot = int4_slot(42);
        MinimalTuple row = ExecFetchSlotMinimalTuple(slot);
        ExecHashJoinSaveTuple(row, 77, &whole);
        size_t len = 4 + row->t_len;
        std::vector<char> bytes(len);
        BufFileSeek(whole, 0, 0, SEEK_SET);
        if (BufFileRead(whole, bytes.data(), len) != len)
            out.push_back("short record");
        BufFileClose(whole);
        TupleTableSlot *into = int4_slot(0);
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), len - 1, len}) {
            BufFile *f = BufFileCreateTemp(false);
            BufFileWrite(f, bytes.data(), n);
            BufFileSeek(f, 0, 0, SEEK_SET);
            uint32 h = 0;
            std::string r = attempt([&] {
                TupleTableSlot *s = ExecHashJoinGetSavedTuple(nullptr, f, &h, into);
                if (s == nullptr) {
                    out.push_back("end " + std::string(TupIsNull(into) ? "cleared" : "kept"));
                    return;
                }
                bool isnull;
                out.push_back("row " + std::to_string(h) + " " +
                              std::to_string(DatumGetInt32(slot_getattr(s, 1, &isnull))));
            });
            if (r != "ok")
                out.push_back(std::to_string(n == len - 1 ? -1 : (int) n) + " " + r.substr(0, r.find(':') + 1));
            BufFileClose(f);
        }
        return out;
    });
    EXPECT_EQ(lines, (Lines{"end cleared", "1 58030 could not read from hash-join temporary file:",
                            "7 58030 could not read from hash-join temporary file:",
                            "8 58030 could not read from hash-join temporary file:",
                            "-1 58030 could not read from hash-join temporary file:", "row 77 42"}));
}

} // namespace
