// Constraint checks of rows about to be written, on template1's catalogs: a
// NOT NULL violation names the first such column in column order and lists
// every value of the row, CHECK constraints fail only on false (a null
// result passes), and long values in the description are cut at a character
// boundary.
#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/outfuncs.h"
#include "support/exec_plan.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using Value = std::optional<std::string>;

// A CHECK constraint named name over sql, analysed against the table ct.
Constraint *check_on_ct(const char *name, const char *sql)
{
    AnalysedSelect a = analyse_select(std::string("SELECT ") + sql + " FROM ct", false);
    Constraint *c = makeNode(Constraint);
    c->contype = CK_CHECK;
    c->conname = pstrdup(name);
    c->cooked_expr = nodeToString(((TargetEntry *) linitial(a.targetList))->expr);
    c->location = -1;
    c->initially_valid = true;
    return c;
}

// ct (a int4 not null, b text, c int4 not null, d text) with CHECK (c > 0) and CHECK (d <> 'bad').
Oid make_constrained_table()
{
    TupleDesc desc = CreateTemplateTupleDesc(4, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
    TupleDescInitEntry(desc, 3, "c", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 4, "d", TEXTOID, -1, 0);
    desc->attrs[0]->attnotnull = true;
    desc->attrs[2]->attnotnull = true;
    Oid relid = heap_create_with_catalog("ct", QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    CommandCounterIncrement();
    Relation rel = heap_open(relid, AccessExclusiveLock);
    List *checks = list_make2(check_on_ct("c_positive", "c > 0"), check_on_ct("d_not_bad", "d <> 'bad'"));
    AddRelationNewConstraints(rel, NIL, checks, false, true);
    heap_close(rel, NoLock);
    CommandCounterIncrement();
    return relid;
}

struct RowCase {
    Value a, b, c, d;
};

// "ok" or the error ExecConstraints raises for each row, against one result relation.
Lines check_rows(const std::vector<RowCase> &rows)
{
    Relation rel = heap_open(make_constrained_table(), RowExclusiveLock);
    ExecutorState *estate = CreateExecutorState();
    ResultRelInfo *rri = palloc0_object<ResultRelInfo>();
    InitResultRelInfo(rri, rel, 1, 0);
    TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
    Lines out;
    for (const RowCase &row : rows) {
        ExecClearTuple(slot);
        const Value *values[4] = {&row.a, &row.b, &row.c, &row.d};
        for (int i = 0; i < 4; i++) {
            slot->tts_isnull[i] = !values[i]->has_value();
            if (!values[i]->has_value())
                slot->tts_values[i] = 0;
            else if (i % 2 == 0)
                slot->tts_values[i] = Int32GetDatum(std::stoi(**values[i]));
            else
                slot->tts_values[i] = PointerGetDatum(cstring_to_text((*values[i])->c_str()));
        }
        ExecStoreVirtualTuple(slot);
        out.push_back(attempt([&] { ExecConstraints(rri, slot, estate); }));
    }
    ExecDropSingleTupleTableSlot(slot);
    FreeExecutorState(estate);
    heap_close(rel, NoLock);
    return out;
}

std::string not_null(const char *column, const std::string &row)
{
    return std::string("23502 null value in column \"") + column +
           "\" violates not-null constraint / Failing row contains " + row + ".";
}

std::string check_failed(const char *name, const std::string &row)
{
    return std::string("23514 new row for relation \"ct\" violates check constraint \"") + name +
           "\" / Failing row contains " + row + ".";
}

class Constraints : public Template1Suite<Constraints> {};

TEST_F(Constraints, ViolationsNameTheConstraintAndDescribeTheRow)
{
    const std::string e_acute = "\xc3\xa9";
    const std::string x62(62, 'x'), x63(63, 'x'), x64(64, 'x'), x65(65, 'x');
    struct Case {
        RowCase row;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The first not-null column in column order is named; the detail shows every value.
        {{{}, "x", {}, "y"}, not_null("a", "(null, x, null, y)")},
        {{"1", {}, {}, {}}, not_null("c", "(1, null, null, null)")},
        {{"1", "x", "2", "y"}, "ok"},
        // Nulls where no constraint forbids them; a check on a null value is unknown and passes.
        {{"1", {}, "2", {}}, "ok"},
        {{"1", "x", "0", "y"}, check_failed("c_positive", "(1, x, 0, y)")},
        {{"1", "x", "1", "bad"}, check_failed("d_not_bad", "(1, x, 1, bad)")},
        // NOT NULL is tested before the checks.
        {{{}, "x", "0", "bad"}, not_null("a", "(null, x, 0, bad)")},
        // 64 bytes are shown whole, 65 are cut to 64 and marked.
        {{{}, x64, "1", {}}, not_null("a", "(null, " + x64 + ", 1, null)")},
        {{{}, x65, "1", {}}, not_null("a", "(null, " + x64 + "..., 1, null)")},
        // A two-byte character ending at byte 64 stays; one that would end at byte 65 is left out whole.
        {{{}, x62 + e_acute, "1", {}}, not_null("a", "(null, " + x62 + e_acute + ", 1, null)")},
        {{{}, x63 + e_acute, "1", {}}, not_null("a", "(null, " + x63 + "..., 1, null)")},
        {{"7", "x", "-1", x65}, check_failed("c_positive", "(7, x, -1, " + x64 + "...)")},
    };
    std::vector<RowCase> rows;
    Lines expected;
    for (const Case &c : cases) {
        rows.push_back(c.row);
        expected.push_back(c.expected);
    }
    Template1 utf8(QX_UTF8);
    EXPECT_EQ(utf8.run([&] { return check_rows(rows); }), expected);
}

TEST_F(Constraints, ARowWithoutConstraintsPasses)
{
    // A table whose descriptor has no constraints at all.
    Lines lines = db_->run([] {
        TupleDesc desc = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        Oid relid = heap_create_with_catalog("plain", QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid,
                                             InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false,
                                             true, 0, COMMIT_ACTION_NONE, 0, false, true);
        CommandCounterIncrement();
        Relation rel = heap_open(relid, RowExclusiveLock);
        ExecutorState *estate = CreateExecutorState();
        ResultRelInfo *rri = palloc0_object<ResultRelInfo>();
        InitResultRelInfo(rri, rel, 1, 0);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(rel));
        ExecStoreAllNullTuple(slot);
        Lines out{attempt([&] { ExecConstraints(rri, slot, estate); }),
                  std::string("desc ") + ExecBuildSlotValueDescription(slot, 64)};
        heap_close(rel, NoLock);
        return out;
    });
    EXPECT_EQ(lines, (Lines{"ok", "desc (null)"}));
}

} // namespace
