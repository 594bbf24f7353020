// Default conversions found in qx_conversion through the catalog cache: the
// default row of a schema and pair, schemas in search-path order, and the
// conversion machinery refusing a pair without one.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_conversion.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "support/catalog_fixture.h"
#include "support/catalog_rows.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

namespace {

constexpr Oid OtherNsp = 9300;

void put_conversion(CatalogFixture &cat, Oid oid, const char *name, Oid nsp, int32 from, int32 to, Oid proc,
                    bool is_default)
{
    simple_heap_insert(cat.rel(ConversionRelationId),
                       cat.form_row(ConversionRelationId,
                                    {{"conname", CatalogNameDatum(name)},
                                     {"connamespace", ObjectIdGetDatum(nsp)},
                                     {"conowner", ObjectIdGetDatum(10)},
                                     {"conforencoding", Int32GetDatum(from)},
                                     {"contoencoding", Int32GetDatum(to)},
                                     {"conproc", ObjectIdGetDatum(proc)},
                                     {"condefault", BoolGetDatum(is_default)}},
                                    oid));
}

class ConversionCatalogTest : public ::testing::Test {
  protected:
    ConversionCatalogTest() { ShmemVariableCache->latestCompletedXid = 199; }
    WalCluster cluster_;
};

TEST_F(ConversionCatalogTest, DefaultRowsAreFoundAlongTheSearchPath)
{
    EXPECT_TRUE(RunInCatalogBackend(cluster_.harness(), [](CatalogFixture &cat) {
        put_conversion(cat, 80001, "latin1_to_utf8", QX_CATALOG_NAMESPACE, QX_LATIN1, QX_UTF8, 72001, true);
        put_conversion(cat, 80002, "latin2_to_utf8_plain", QX_CATALOG_NAMESPACE, QX_LATIN2, QX_UTF8, 72002, false);
        put_conversion(cat, 80003, "other_latin1", OtherNsp, QX_LATIN1, QX_UTF8, 72003, true);
        put_conversion(cat, 80004, "other_latin2", OtherNsp, QX_LATIN2, QX_UTF8, 72004, true);
        CommandCounterIncrement();

        EXPECT_EQ(FindDefaultConversion(QX_CATALOG_NAMESPACE, QX_LATIN1, QX_UTF8), 72001u);
        // a row that is not the default does not count, nor does the reverse pair
        EXPECT_EQ(FindDefaultConversion(QX_CATALOG_NAMESPACE, QX_LATIN2, QX_UTF8), InvalidOid);
        EXPECT_EQ(FindDefaultConversion(QX_CATALOG_NAMESPACE, QX_UTF8, QX_LATIN1), InvalidOid);
        EXPECT_EQ(FindDefaultConversion(OtherNsp, QX_LATIN2, QX_UTF8), 72004u);

        // the implicit path is qx_catalog alone; the in-memory table is not read
        EXPECT_EQ(FindDefaultConversionProc(QX_LATIN1, QX_UTF8), 72001u);
        EXPECT_EQ(FindDefaultConversionProc(QX_LATIN2, QX_UTF8), InvalidOid);
        EXPECT_EQ(FindDefaultConversionProc(QX_LATIN1, 99), InvalidOid);

        OverrideSearchPath *path = palloc0_object<OverrideSearchPath>();
        path->schemas = list_make1_oid(OtherNsp);
        path->addCatalog = true;
        PushOverrideSearchPath(path);
        EXPECT_EQ(FindDefaultConversionProc(QX_LATIN1, QX_UTF8), 72001u); // qx_catalog comes first
        EXPECT_EQ(FindDefaultConversionProc(QX_LATIN2, QX_UTF8), 72004u);
        PopOverrideSearchPath();

        // The machinery refuses the pair that has no default.
        SetDatabaseEncoding(QX_UTF8);
        auto err = catch_error([] { qx_any_to_server("caf\xE9", 4, QX_KOI8R); });
        SetDatabaseEncoding(QX_SQL_ASCII);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42883");
        EXPECT_EQ(err->message, "default conversion function for encoding \"KOI8R\" to \"UTF8\" does not exist");
    }));
}

} // namespace
