// An exclusion constraint's index built over rows already in the table:
// the build checks every row against the others and refuses conflicts.

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "executor/expr_builders.h"
#include "nodes/makefuncs.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr Oid kPublic = 2200;
constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;
constexpr Oid OP_INT4EQ = 8010;
constexpr Oid OP_INT4NE = 8011;

// public.t (a int4) holding the given values (nullopt: null), opened with ShareLock.
Relation table_of(const std::vector<std::optional<int32>> &values)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog("t", kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc,
                                         NIL, 'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false,
                                         false);
    CommandCounterIncrement();
    Relation rel = heap_open(relid, ShareLock);
    for (const auto &v : values) {
        Datum d = Int32GetDatum(v.value_or(0));
        bool isnull = !v.has_value();
        simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &d, &isnull));
    }
    CommandCounterIncrement();
    return rel;
}

// EXCLUDE USING btree (a WITH op) [WHERE a <> skip] over the table; "ok" or the error with its detail.
std::string exclude_with(Relation heap, Oid op, Oid proc, std::optional<int32> skip = std::nullopt)
{
    List *pred = NIL;
    if (skip)
        pred = list_make1(exprb::op(OP_INT4NE, F_INT4NE, BOOLOID,
                                    (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0), exprb::i4(*skip)));
    IndexInfo *info = key_info({1}, false, NIL, pred);
    info->ii_ExclusionOps = palloc_array<Oid>(1);
    info->ii_ExclusionProcs = palloc_array<Oid>(1);
    info->ii_ExclusionStrats = palloc_array<uint16>(1);
    info->ii_ExclusionOps[0] = op;
    info->ii_ExclusionProcs[0] = proc;
    info->ii_ExclusionStrats[0] = 3;
    Oid collation = InvalidOid, opclass = kInt4Ops;
    int16 option = 0;
    return attempt([&] {
        index_create(heap, "t_a_excl", InvalidOid, InvalidOid, info, list_make1(pstrdup("a")), kBtree, InvalidOid,
                     &collation, &opclass, &option, Datum(0), false, true, false, false, false, false, false);
    });
}

TEST(IndexCheckExclusion, ConflictingRowsFailTheBuildAndOthersPass)
{
    Template1 db;
    struct Case {
        std::vector<std::optional<int32>> rows;
        Oid op, proc;
        std::string expected;
        std::optional<int32> skip = std::nullopt; // a partial index: WHERE a <> skip
    };
    const Case cases[] = {
        {{1, 2, 3}, OP_INT4EQ, F_INT4EQ, "ok"},
        {{1, 2, 1}, OP_INT4EQ, F_INT4EQ,
         "23P01 could not create exclusion constraint \"t_a_excl\" / Key (a)=(1) conflicts with key (a)=(1)."},
        // Nulls conflict with nothing, not even each other.
        {{std::nullopt, std::nullopt, 5}, OP_INT4EQ, F_INT4EQ, "ok"},
        {{7}, OP_INT4EQ, F_INT4EQ, "ok"},
        {{}, OP_INT4EQ, F_INT4EQ, "ok"},
        // Rows outside a partial index's predicate are not checked.
        {{1, 2, 1}, OP_INT4EQ, F_INT4EQ, "ok", 1},
        {{1, 2, 2}, OP_INT4EQ, F_INT4EQ,
         "23P01 could not create exclusion constraint \"t_a_excl\" / Key (a)=(2) conflicts with key (a)=(2).", 1},
    };
    for (const Case &c : cases) {
        std::string got = db.run1([&] { return exclude_with(table_of(c.rows), c.op, c.proc, c.skip); });
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
