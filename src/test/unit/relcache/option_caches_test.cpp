// The attribute-option and tablespace caches: parsed options read once,
// missing options remembered, everything dropped at an invalidation of the
// catalog cache, and the configured costs where a tablespace sets none.
#include "corvex.h"

#include "access/heapam.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "optimizer/cost.h"
#include "support/template1_checks.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/attoptcache.h"
#include "utils/spccache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr Oid TablespaceCatalog = 1213;

Datum text_array(const std::vector<const char *> &items)
{
    std::vector<Datum> elems;
    for (const char *item : items)
        elems.push_back(PointerGetDatum(cstring_to_text(item)));
    return PointerGetDatum(construct_array(elems.data(), int(elems.size()), TEXTOID, -1, false, 'i'));
}

class OptionCachesTest : public ::testing::Test {
  protected:
    void in_backend(const std::function<void()> &body) { check_in_template1(db_, body); }

    // A column row of relation 52000, with attoptions when options is not empty.
    static void add_column(int16 attnum, const std::vector<const char *> &options)
    {
        HeapTuple row = FormCatalogTuple(AttributeRelationId, {{"attrelid", ObjectIdGetDatum(52000)},
                                                           {"attname", CatalogNameValue(("c" + std::to_string(attnum)).c_str())},
                                                           {"atttypid", ObjectIdGetDatum(INT4OID)},
                                                           {"attlen", Int16GetDatum(4)},
                                                           {"attnum", Int16GetDatum(attnum)},
                                                           {"attbyval", BoolGetDatum(true)},
                                                           {"attalign", CharGetDatum('i')}});
        if (!options.empty()) {
            TupleDesc desc = CatalogRelation(AttributeRelationId)->rd_att;
            std::vector<Datum> values(desc->natts, 0);
            std::unique_ptr<bool[]> isnull(new bool[desc->natts]());
            std::unique_ptr<bool[]> repl(new bool[desc->natts]());
            values[19] = text_array(options);
            repl[19] = true;
            row = heap_modify_tuple(row, desc, values.data(), isnull.get(), repl.get());
        }
        InsertCatalogTuple(AttributeRelationId, row);
    }

    Template1 db_;
};

TEST_F(OptionCachesTest, ColumnOptionsAreParsedOnceAndCopiedOut)
{
    in_backend([] {
        add_column(1, {"n_distinct=5"});
        add_column(2, {});
        CommandCounterIncrement();
        AttributeOptions *opts = get_attribute_options(52000, 1);
        ASSERT_NE(opts, nullptr);
        EXPECT_EQ(opts->n_distinct, 5.0);
        EXPECT_EQ(opts->n_distinct_inherited, 0.0);
        // The caller's copy: changing it leaves the cache alone.
        opts->n_distinct = -1;
        AttributeOptions *again = get_attribute_options(52000, 1);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, opts);
        EXPECT_EQ(again->n_distinct, 5.0);
        EXPECT_EQ(get_attribute_options(52000, 2), nullptr);
    });
}

TEST_F(OptionCachesTest, AMissingColumnIsRememberedUntilAColumnChanges)
{
    in_backend([] {
        EXPECT_EQ(get_attribute_options(52000, 3), nullptr);
        // Inserted but not yet announced: the remembered answer stands.
        add_column(3, {"n_distinct_inherited=-0.5"});
        EXPECT_EQ(get_attribute_options(52000, 3), nullptr);
        // The command end delivers the column cache's invalidation, which empties the cache.
        CommandCounterIncrement();
        AttributeOptions *opts = get_attribute_options(52000, 3);
        ASSERT_NE(opts, nullptr);
        EXPECT_EQ(opts->n_distinct_inherited, -0.5);
    });
}

TEST_F(OptionCachesTest, TablespaceCostsFallBackToTheConfiguredOnes)
{
    in_backend([] {
        InsertCatalogRow(TablespaceCatalog,
                                        {{"spcname", CatalogNameValue("fast")},
                                         {"spcoptions", text_array({"seq_page_cost=2.5"})}},
                                        16500);
        InsertCatalogRow(TablespaceCatalog, {{"spcname", CatalogNameValue("plain")}}, 16501);
        CommandCounterIncrement();
        random_page_cost = 4.0;
        seq_page_cost = 1.0;
        struct Case {
            Oid spc;
            double random, seq;
        };
        MyDatabaseTableSpace = 16500;
        for (const Case &c : {Case{16500, 4.0, 2.5}, Case{0, 4.0, 2.5}, Case{16501, 4.0, 1.0}, Case{16999, 4.0, 1.0}}) {
            double random = 0, seq = 0;
            get_tablespace_page_costs(c.spc, &random, &seq);
            EXPECT_EQ(random, c.random) << c.spc;
            EXPECT_EQ(seq, c.seq) << c.spc;
        }
        double seq = 0;
        get_tablespace_page_costs(16500, nullptr, &seq);
        EXPECT_EQ(seq, 2.5);
        // The configured cost is read at each call, not cached.
        random_page_cost = 3.0;
        double random = 0;
        get_tablespace_page_costs(16500, &random, nullptr);
        EXPECT_EQ(random, 3.0);
    });
}

} // namespace
