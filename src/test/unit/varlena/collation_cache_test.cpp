// The locale layer's per-collation entries over the real catalogs: each
// category's C test read once from the collation's row, then answered from
// the entry for the rest of the process; a handle refused for every
// collation but the default one, without a catalog read.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "executor/spi.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/qx_locale.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CollationCache : public Template1Suite<CollationCache> {};

constexpr Oid kMixed = 16970;

std::string flags(Oid collation)
{
    return std::string(lc_collate_is_c(collation) ? "collate C" : "collate locale") + ", " +
           (lc_ctype_is_c(collation) ? "ctype C" : "ctype locale");
}

std::string handle_answer(Oid collation)
{
    std::optional<CaughtError> err = catch_error([&] { (void) qx_newlocale_from_collation(collation); });
    return err ? err->sqlstate_text() + " " + err->message : "handle";
}

TEST_F(CollationCache, FlagsComeFromTheRowOnceAndHandlesAreRefused)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // No row is read for a handle: an unknown collation is refused the same way.
        out.push_back(handle_answer(99999));
        InsertCatalogRow(CollationRelationId,
                         {{"collname", CatalogNameValue("cc_mixed")},
                          {"collnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                          {"collowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                          {"collencoding", Int32GetDatum(-1)},
                          {"collcollate", CatalogNameValue("POSIX")},
                          {"collctype", CatalogNameValue("de_DE.utf8")}},
                         kMixed);
        CommandCounterIncrement();
        out.push_back(flags(kMixed));
        out.push_back(handle_answer(kMixed));

        // A collation's names cannot change in place: the entry keeps what it read.
        PushActiveSnapshot(GetTransactionSnapshot());
        SPI_connect();
        int rc = SPI_execute("UPDATE qx_catalog.qx_collation SET collcollate = 'de_DE.utf8', collctype = 'C' "
                             "WHERE oid = 16970",
                             false, 0);
        out.push_back("update " + std::to_string(rc == SPI_OK_UPDATE ? SPI_processed : 0));
        SPI_finish();
        PopActiveSnapshot();
        CommandCounterIncrement();
        out.push_back(flags(kMixed));

        std::optional<CaughtError> err = catch_error([] { (void) lc_collate_is_c(99998); });
        out.push_back(err ? err->sqlstate_text() + " " + err->message : "no error");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0A000 nondefault collations are not supported on this platform",
                         "collate C, ctype locale",
                         "0A000 nondefault collations are not supported on this platform",
                         "update 1",
                         "collate C, ctype locale",
                         "XX000 cache lookup failed for collation 99998",
                     }));
}

} // namespace
