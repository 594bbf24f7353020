// What the type-row, constraint and TOAST tests share: a cluster whose
// backends run over the catalog fixture, and readers of the rows written.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "toast/toast_table.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CatalogRowsTest : public ::testing::Test {
  protected:

    void in_backend(const std::function<void()> &body) { check_in_template1(db_, body); }

    // The message of the ERROR fn raised, run so that what it held is released; "" when it completed.
    static std::string error_of(const std::function<void()> &fn, const char *sqlstate = nullptr)
    {
        std::optional<CaughtError> err = catch_error_in_subtransaction(fn);
        if (!err)
            return "";
        if (sqlstate != nullptr) {
            EXPECT_EQ(err->sqlstate_text(), sqlstate) << err->message;
        }
        return err->message;
    }

    // Column attnum of a catalog row as the cache holds it.
    static Datum cached_column(int cacheId, Oid oid, int attnum, bool *isnull = nullptr)
    {
        HeapTuple tup = SearchSysCache1(cacheId, ObjectIdGetDatum(oid));
        EXPECT_NE(tup, nullptr) << "no row " << oid;
        if (tup == nullptr)
            return 0;
        bool null;
        Datum d = SysCacheGetAttr(cacheId, tup, attnum, &null);
        if (isnull != nullptr)
            *isnull = null;
        /* By-value columns are read before the row is released; callers copy the others first. */
        ReleaseSysCache(tup);
        return d;
    }

    Template1 db_;
};

// One qx_depend row as seen from its dependent.
struct DependRow {
    Oid classid, objid;
    int32 objsubid;
    Oid refclassid, refobjid;
    int32 refobjsubid;
    char deptype;
    bool operator==(const DependRow &) const = default;
};

// Every qx_depend row whose dependent is (classId, objectId), in storage order.
inline std::vector<DependRow> depend_rows_of(Oid classId, Oid objectId)
{
    std::vector<DependRow> rows;
    Relation rel = CatalogRelation(DependRelationId);
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    while (HeapTuple tup = heap_getnext(scan, ScanDirectionKind::Forward)) {
        bool isnull;
        auto col = [&](int n) { return heap_getattr(tup, n, RelationGetDescr(rel), &isnull); };
        DependRow r{DatumGetObjectId(col(1)), DatumGetObjectId(col(2)), DatumGetInt32(col(3)),
                    DatumGetObjectId(col(4)), DatumGetObjectId(col(5)), DatumGetInt32(col(6)), DatumGetChar(col(7))};
        if (r.classid == classId && r.objid == objectId)
            rows.push_back(r);
    }
    heap_endscan(scan);
    return rows;
}
