// Index-tuple sorts in memory and through the tapes: B-tree order with
// descending and nulls-first columns and heap order among equal keys, the
// hash order under a mask, and both read back backward when frozen.
#include "nbtbuild/btree_build_index.h"
#include "nbtree/btree_index.h"

#include "storage/fd.h"
#include "utils/tuplesort.h"

#include <algorithm>
#include <random>
#include <tuple>

namespace {

// A bare backend: the settings the tapes' temporary file depends on are the server's defaults.
class IndexSort : public BtreeBackendTest {
  protected:
    // Hides the base class's version, so a test body in this suite runs with the setting below
    // already in place.
    void in_backend(const std::function<void()> &body)
    {
        BtreeBackendTest::in_backend([&] {
            // A limit of -1 means no limit on temporary file space, so the sorts that spill to
            // tape are not stopped by it.
            temp_file_limit = -1;
            body();
        });
    }
};

// Builds n entries with key i % distinct, a null wherever i % 11 is 5, and fifty heap positions to
// a block. With 37 distinct keys, entry 50 gets key 13 at block 2, offset 1, and entry 16 gets a
// null.
std::vector<BuildEntry> entries(int n, int distinct, uint32 seed)
{
    std::vector<BuildEntry> out;
    for (int i = 0; i < n; i++) {
        std::optional<int32> key;
        if (i % 11 != 5)
            key = i % distinct;
        out.push_back({key, BlockNumber(i / 50 + 1), OffsetNumber(i % 50 + 1)});
    }
    // The fixed seed repeats the same arrival order on every run. Since that order differs from
    // heap order, a sort that left equal keys as they arrived would fail the comparison.
    std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    return out;
}

using Row = std::tuple<int, int32, BlockNumber, OffsetNumber>; // null rank, key, heap position

// Turns an entry into a tuple whose plain ascending order is the index order wanted. Descending
// keys are negated, so 5 becomes -5 and sorts before -3. A null takes rank 0 or 2 around the 1 of
// real keys, and its key is set to 0 so that nulls tie and fall back to the heap position.
Row row_of(const BuildEntry &e, bool desc, bool nullsFirst)
{
    int nullRank = e.key ? 1 : (nullsFirst ? 0 : 2);
    int32 key = e.key.value_or(0);
    return {nullRank, desc ? -key : key, e.block, e.offset};
}

TEST_F(IndexSort, BtreeOrderWithOptionsAndHeapOrderAmongEqualKeysInMemoryAndOnTape)
{
    in_backend([] {
        struct Case {
            int n;
            int workMem;
            int16 option;
            bool randomAccess;
        } cases[] = {
            {500, 1024, 0, false},
            {500, 1024, INDOPTION_DESC | INDOPTION_NULLS_FIRST, true},
            {500, 1024, INDOPTION_DESC, false},
            {20000, 64, 0, false},
            {20000, 64, INDOPTION_NULLS_FIRST, true},
            {20000, 64, INDOPTION_DESC, true},
        };
        Oid relNode = 16900;
        for (const Case &c : cases) {
            BuildTestIndex idx(relNode++, c.option);
            bool desc = c.option & INDOPTION_DESC, nullsFirst = c.option & INDOPTION_NULLS_FIRST;
            std::vector<BuildEntry> in = entries(c.n, 37, uint32(c.n + c.option));
            std::vector<Row> expect;
            for (const BuildEntry &e : in)
                expect.push_back(row_of(e, desc, nullsFirst));
            // No two entries share a heap position, so the expected order has no ties and
            // std::sort need not be stable.
            std::sort(expect.begin(), expect.end());

            TuplesortState *sort = tuplesort_begin_index_btree(idx.rel(), false, c.workMem, c.randomAccess);
            for (const BuildEntry &e : in)
                tuplesort_putindextuple(sort, idx.tuple(e));
            tuplesort_performsort(sort);
            std::vector<Row> got;
            bool should_free;
            // The forward pass runs until the sort returns null, which also leaves the position at
            // the end, where the backward pass starts.
            while (IndexTuple itup = tuplesort_getindextuple(sort, true, &should_free)) {
                got.push_back(row_of(entry_of(idx.rel(), itup), desc, nullsFirst));
                // Tuples read back from tape are handed over to the caller, while those sorted in
                // memory still belong to the sort and must not be freed here.
                if (should_free)
                    pfree(itup);
            }
            EXPECT_EQ(got, expect) << c.n << " option " << c.option;
            // The flag seen here was set by the last call, the one that returned null, so the sort
            // has to fill it in even at the end. It is expected true for the 64 kB cases and false
            // for the 1024 kB ones.
            EXPECT_EQ(should_free, c.workMem == 64) << c.n;
            if (c.randomAccess) {
                std::vector<Row> back;
                // Reading back from the end yields the rows in reverse, so they are turned round
                // before being compared with the same expectation.
                while (IndexTuple itup = tuplesort_getindextuple(sort, false, &should_free))
                    back.push_back(row_of(entry_of(idx.rel(), itup), desc, nullsFirst));
                std::reverse(back.begin(), back.end());
                EXPECT_EQ(back, expect) << c.n << " option " << c.option;
            }
            tuplesort_end(sort);
        }
    });
}

// The int4 family's sort-support function.
constexpr RegProcedure BTINT4_SORTSUPPORT_OID = F_BTINT4SORTSUPPORT;

// With the catalogs, for the message that names the duplicated key.
class IndexSortOverCatalogs : public BtreeTemplate1Test<IndexSortOverCatalogs> {};

TEST_F(IndexSortOverCatalogs, AUniqueBuildFindsADuplicateAmongManyKeysButNotAmongNulls)
{
    in_backend([] {
        // Keys far apart are finished by the comparison sort; dense keys are
        // told apart by their last byte, and only equal ones are compared.
        // With the family's sort support the keys' bytes order the entries;
        // with the comparison function alone, comparisons do.
        struct Case {
            int n;
            int stride;
            bool duplicate;
            int nulls;
        } cases[] = {{5000, 7919, true, 0}, {5000, 7919, false, 300}, {5000, 7919, true, 300},
                     {200, 7919, true, 0},  {5000, 1, true, 0},        {5000, 1, false, 300}};
        // The number keeps advancing through both rounds of the outer loop, so the twelve indexes
        // get different relation numbers.
        Oid relNode = 16970;
        for (bool sortSupport : {false, true}) {
            for (const Case &c : cases) {
                BuildTestIndex idx(relNode++);
                if (sortSupport)
                    idx.fixture().set_support(1, BTSORTSUPPORT_PROC, BTINT4_SORTSUPPORT_OID);
                std::vector<BuildEntry> in;
                // With 5000 keys 7919 apart the values run from -20000000 to 19587081, so both
                // signs are sorted. The products stay well inside the int range.
                for (int i = 0; i < c.n; i++)
                    in.push_back({int32(i * c.stride - 20000000), BlockNumber(i / 50 + 1), OffsetNumber(i % 50 + 1)});
                // Blocks from 1000 up keep the nulls clear of the keys, which end at block 100,
                // and of the duplicate at block 5000.
                for (int i = 0; i < c.nulls; i++)
                    in.push_back({std::nullopt, BlockNumber(1000 + i), OffsetNumber(1)});
                // Repeats the key of entry n / 2, so exactly two entries are equal. For 5000 keys
                // 7919 apart that is 2500 * 7919 - 20000000 = -202500.
                int32 twice = int32((c.n / 2) * c.stride - 20000000);
                if (c.duplicate)
                    in.push_back({twice, BlockNumber(5000), OffsetNumber(1)});
                std::shuffle(in.begin(), in.end(), std::mt19937(uint32(c.n + c.nulls)));
                std::string what = std::to_string(c.n) + " keys " + std::to_string(c.stride) + " apart, " +
                                   std::to_string(c.nulls) + " nulls, sort support " + std::to_string(sortSupport);
                // The same input goes through both kinds of sort, which shows that the duplicate
                // is an error for the unique one alone.
                for (bool unique : {true, false}) {
                    TuplesortState *sort = tuplesort_begin_index_btree(idx.rel(), unique, 1024, false);
                    // Both the puts and the sort itself are inside the catch, so the test does not
                    // depend on which of them reports the duplicate.
                    auto err = catch_error([&] {
                        for (const BuildEntry &e : in)
                            tuplesort_putindextuple(sort, idx.tuple(e));
                        tuplesort_performsort(sort);
                    });
                    if (unique && c.duplicate) {
                        ASSERT_TRUE(err.has_value()) << what;
                        EXPECT_EQ(err->sqlstate_text(), "23505") << what;
                        EXPECT_EQ(err->message, "could not create unique index \"b_idx\"") << what;
                        EXPECT_EQ(err->detail, "Key (a)=(" + std::to_string(twice) + ") is duplicated.") << what;
                    } else {
                        ASSERT_FALSE(err.has_value()) << what << ": " << err->message;
                        // Equal keys, nulls included, in heap order.
                        std::vector<Row> expect, got;
                        // The duplicate belongs right after its twin here: of 5000 keys, the twin
                        // sits at block 51, offset 1, and the duplicate at block 5000.
                        for (const BuildEntry &e : in)
                            expect.push_back(row_of(e, false, false));
                        std::sort(expect.begin(), expect.end());
                        bool should_free;
                        while (IndexTuple itup = tuplesort_getindextuple(sort, true, &should_free))
                            got.push_back(row_of(entry_of(idx.rel(), itup), false, false));
                        EXPECT_EQ(got, expect) << what;
                    }
                    tuplesort_end(sort);
                }
            }
        }
    });
}

TEST_F(IndexSort, HashOrderIsTheMaskedCodeThenTheHeapPosition)
{
    in_backend([] {
        for (int workMem : {1024, 64}) {
            BuildTestIndex idx(16950 + workMem);
            // The index's first column is read as the hash code.
            std::vector<BuildEntry> in = entries(20000, 100000, 9);
            // Unsigned multiplication wraps modulo 2^32 and scatters the codes. Nulls are replaced
            // by 77 first, so every entry has a key to read and the former nulls share one code.
            for (BuildEntry &e : in)
                e.key = e.key.value_or(77) * 2654435761u;
            // The mask leaves 256 possible values for 20000 entries, so many tie and the heap
            // position decides. The factor's low byte is 177, so keys 1, 2 and 3 get masked codes
            // 177, 98 and 19.
            const uint32 mask = 0xFF;
            std::vector<std::tuple<uint32, BlockNumber, OffsetNumber>> expect, got;
            for (const BuildEntry &e : in)
                expect.emplace_back(uint32(*e.key) & mask, e.block, e.offset);
            std::sort(expect.begin(), expect.end());
            TuplesortState *sort = tuplesort_begin_index_hash(idx.rel(), mask, workMem, false);
            for (const BuildEntry &e : in)
                tuplesort_putindextuple(sort, idx.tuple(e));
            tuplesort_performsort(sort);
            bool should_free;
            while (IndexTuple itup = tuplesort_getindextuple(sort, true, &should_free)) {
                BuildEntry e = entry_of(idx.rel(), itup);
                // The code was stored as a signed key, and the cast back to unsigned recovers its
                // bits before masking.
                got.emplace_back(uint32(*e.key) & mask, e.block, e.offset);
            }
            EXPECT_EQ(got, expect) << workMem;
            tuplesort_end(sort);
        }
    });
}

} // namespace
