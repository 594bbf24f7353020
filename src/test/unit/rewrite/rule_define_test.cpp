// Rule definition and storage on real catalogs: an ON SELECT rule turns an
// empty table into a view, the conversion's refusals in their order, the
// checks of SELECT and RETURNING lists, the rule-name rules, replacing,
// removing and looking up rules; and the two safety properties: a table
// with a row that the caller's snapshot cannot see is not converted (its
// row would go with the files), and a non-owner's CREATE RULE takes no lock.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_columns.h"
#include "miscadmin.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteManip.h"
#include "rewrite/rewriteRemove.h"
#include "rewrite/rewriteSupport.h"
#include "support/child_report.h"
#include "support/lock_probe.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include "rewrite_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace rewrite_test;

// Sets boolean qx_class columns of the relation, as creating an index, a trigger or a child would.
void set_class_flags(Oid relid, std::initializer_list<int> columns)
{
    Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    Datum values[Natts_qx_class] = {};
    bool nulls[Natts_qx_class] = {};
    bool replaces[Natts_qx_class] = {};
    for (int c : columns) {
        values[c - 1] = BoolGetDatum(true);
        replaces[c - 1] = true;
    }
    HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(classRel), values, nulls, replaces);
    simple_heap_update(classRel, &tup->t_self, newtup);
    CatalogUpdateIndexes(classRel, newtup);
    heap_close(classRel, RowExclusiveLock);
    CommandCounterIncrement();
}

// Inserts the row (a) into the one-column int4 table; the inserting transaction's id.
TransactionId insert_row(Oid relid, int32 a)
{
    Relation rel = heap_open(relid, RowExclusiveLock);
    Datum values[1] = {Int32GetDatum(a)};
    bool nulls[1] = {false};
    HeapTuple tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
    simple_heap_insert(rel, tup);
    heap_close(rel, NoLock);
    CommandCounterIncrement();
    return GetCurrentTransactionId();
}

// An ON SELECT rule "SELECT 1 AS a" (or the given items) on relid.
void select_rule(const char *name, Oid relid, std::vector<std::pair<const char *, Expr *>> items = {},
                 bool instead = true, bool replace = false)
{
    if (items.empty())
        items = {{"a", int4(1)}};
    DefineQueryRewrite(name, relid, nullptr, CommandType::Select, instead, replace,
                       list_make1(select_action(relid, items)));
    CommandCounterIncrement();
}

std::string class_state(Oid relid)
{
    return std::string("relkind ") + get_rel_relkind(relid) + (IsDefinedRewriteRule(relid, "_RETURN") ? " _RETURN" : "");
}

TEST(RuleDefinition, OnSelectRuleTurnsEmptyTableIntoViewAndRefusesInOrder)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        auto one = [](const char *name) { return create_table(name, {{"a", INT4OID}}); };
        auto step = [&](const std::string &what, const std::function<void()> &fn) {
            out.push_back(what + ": " + attempt(fn));
        };

        Oid v = one("v");
        step("ON SELECT on an empty table", [&] { select_rule("_RETURN", v); });
        out.push_back("v: " + class_state(v));
        Oid old = one("oldname");
        step("_RET with the table's name", [&] { select_rule("_REToldname", old); });
        out.push_back("oldname: " + class_state(old) + (IsDefinedRewriteRule(old, "_REToldname") ? " kept" : ""));
        Oid named = one("named");
        step("any other name", [&] { select_rule("myview", named); });
        step("second ON SELECT rule", [&] { select_rule("_RETURN", v); });
        step("second ON SELECT rule with replace", [&] { select_rule("_RETURN", v, {}, true, true); });
        step("not INSTEAD", [&] { select_rule("_RETURN", one("also"), {}, false); });
        Oid nothing = one("nothing");
        step("INSTEAD NOTHING", [&] {
            DefineQueryRewrite("_RETURN", nothing, nullptr, CommandType::Select, true, false,
                               list_make1(nothing_action(nothing)));
        });

        // Every obstacle at once, then one fewer each time: the first in the order reports.
        Oid all = one("all4");
        insert_row(all, 1);
        set_class_flags(all, {Anum_qx_class_relhastriggers, Anum_qx_class_relhasindex, Anum_qx_class_relhassubclass});
        Oid three = one("three");
        set_class_flags(three, {Anum_qx_class_relhastriggers, Anum_qx_class_relhasindex, Anum_qx_class_relhassubclass});
        Oid two = one("two");
        set_class_flags(two, {Anum_qx_class_relhasindex, Anum_qx_class_relhassubclass});
        Oid child = one("child");
        set_class_flags(child, {Anum_qx_class_relhassubclass});
        for (const auto &obstacle : {std::pair{"rows", all}, {"triggers", three}, {"indexes", two}, {"children", child}})
            step(obstacle.first, [&] { select_rule("_RETURN", obstacle.second); });
        out.push_back("all4: " + class_state(all));
        return out;
    });
    std::vector<std::string> want = {
        "ON SELECT on an empty table: ok",
        "v: relkind v _RETURN",
        "_RET with the table's name: ok",
        "oldname: relkind v _RETURN",
        "any other name: 42P17 view rule for \"named\" must be named \"_RETURN\" / ",
        "second ON SELECT rule: 55000 \"v\" is already a view / ",
        "second ON SELECT rule with replace: ok",
        "not INSTEAD: 0A000 rules on SELECT must have action INSTEAD SELECT / ",
        "INSTEAD NOTHING: 0A000 rules on SELECT must have action INSTEAD SELECT / ",
        "rows: 55000 could not convert table \"all4\" to a view because it is not empty / ",
        "triggers: 55000 could not convert table \"three\" to a view because it has triggers / ",
        "indexes: 55000 could not convert table \"two\" to a view because it has indexes / ",
        "children: 55000 could not convert table \"child\" to a view because it has child tables / ",
        "all4: relkind r",
    };
    EXPECT_EQ(lines, want);
}

// Rows the caller's REPEATABLE READ snapshot cannot see: a transaction that
// committed after the snapshot was taken. Here the snapshot is made to end
// before the committed inserting transaction, which is what such a snapshot
// looks like; the conversion must still see the row and refuse.
TEST(RuleDefinition, TableWithRowCommittedAfterTheSnapshotIsNotConverted)
{
    Template1 db;
    ASSERT_EQ(db.run1([] { return std::to_string(create_table("rr", {{"a", INT4OID}})); }, true).find("ERROR"),
              std::string::npos);
    std::string xid = db.run1([] { return std::to_string(insert_row(get_relname_relid("rr", public_namespace()), 1)); },
                              true);
    ASSERT_FALSE(xid.empty() || xid.find("ERROR") != std::string::npos) << xid;
    std::vector<std::string> lines = db.run([&] {
        std::vector<std::string> out;
        Oid rr = get_relname_relid("rr", public_namespace());
        XactIsoLevel = XACT_REPEATABLE_READ;
        Snapshot snapshot = GetTransactionSnapshot();
        const TransactionId inserter = TransactionId(std::stoul(xid));
        snapshot->xmax = inserter;
        if (TransactionIdPrecedes(inserter, snapshot->xmin))
            snapshot->xmin = inserter;
        snapshot->runningXidCount = 0;
        PushActiveSnapshot(snapshot);

        Relation rel = heap_open(rr, AccessShareLock);
        HeapScanDesc scan = heap_beginscan(rel, GetActiveSnapshot(), 0, nullptr);
        out.push_back(std::string("the caller's snapshot sees ") +
                      (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr ? "a row" : "no row"));
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);

        out.push_back(attempt([&] { select_rule("_RETURN", rr); }));
        out.push_back(class_state(rr));
        return out;
    });
    std::vector<std::string> want = {
        "the caller's snapshot sees no row",
        "55000 could not convert table \"rr\" to a view because it is not empty / ",
        "relkind r",
    };
    EXPECT_EQ(lines, want);
}

// CREATE RULE by a user who does not own the table is refused before the
// table's exclusive lock is requested, so it never waits for or blocks others.
TEST(RuleDefinition, NonOwnerCreateRuleIsRefusedWithoutTakingTheLock)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid role = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("someone")},
                                                       {"rolinherit", BoolGetDatum(true)},
                                                       {"rolconnlimit", Int32GetDatum(-1)}});
        CommandCounterIncrement();
        /* the user may use the schema, but the table is not theirs */
        Oid nsp = NamespaceCreate("theirs", role, false);
        CommandCounterIncrement();
        Oid t = create_table("owned", {{"a", INT4OID}}, BOOTSTRAP_SUPERUSERID, nsp);
        RuleStmt *stmt = makeNode(RuleStmt);
        stmt->relation = makeRangeVar(pstrdup("theirs"), pstrdup("owned"), -1);
        stmt->rulename = pstrdup("r");
        stmt->event = CommandType::Insert;
        stmt->instead = true;
        SetUserIdAndSecContext(role, 0);
        out.push_back(attempt([&] { DefineRule(stmt, "CREATE RULE r AS ON INSERT TO owned DO INSTEAD NOTHING"); }));
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        LockProbe probe = probe_lock(relation_tag(t, MyDatabaseId));
        out.push_back(std::string("exclusive lock ") +
                      ((probe.grantedModes & LOCKBIT_ON(AccessExclusiveLock)) != 0 ? "held" : "not held"));
        return out;
    });
    std::vector<std::string> want = {
        "42501 must be owner of relation owned / ",
        "exclusive lock not held",
    };
    EXPECT_EQ(lines, want);
}

// SELECT rule target lists and RETURNING lists against the relation's
// columns t(a int4, s varchar(10)): one case a line.
TEST(RuleDefinition, ResultListsMustMatchTheColumns)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "s", VARCHAROID, 10 + 4, 0);
        auto varchar = [](int32 typmod) {
            return (Expr *) makeConst(VARCHAROID, typmod, InvalidOid, -1, (Datum) 0, true, false);
        };
        auto tl = [](std::vector<std::pair<const char *, Expr *>> items) {
            List *l = NIL;
            int16 resno = 1;
            for (auto [name, e] : items)
                l = lappend(l, te(e, resno++, name));
            return l;
        };
        struct Case {
            const char *name;
            List *list;
            bool isSelect;
        };
        TargetEntry *junk = te(int4(0), 3, "junk");
        junk->resjunk = true;
        std::vector<Case> cases = {
            {"matching", tl({{"a", int4(1)}, {"s", varchar(14)}}), true},
            {"entry without a length", tl({{"a", int4(1)}, {"s", varchar(-1)}}), true},
            {"junk entries are skipped", lappend(tl({{"a", int4(1)}, {"s", varchar(14)}}), junk), true},
            {"other name", tl({{"a", int4(1)}, {"t", varchar(14)}}), true},
            {"other type", tl({{"a", boolean(true)}, {"s", varchar(14)}}), true},
            {"other length", tl({{"a", int4(1)}, {"s", varchar(24)}}), true},
            {"too many", tl({{"a", int4(1)}, {"s", varchar(14)}, {"x", int4(1)}}), true},
            {"too few", tl({{"a", int4(1)}}), true},
            {"RETURNING: names not compared", tl({{"x", int4(1)}, {"y", varchar(14)}}), false},
            {"RETURNING: other type", tl({{"x", int4(1)}, {"y", int4(1)}}), false},
            {"RETURNING: other length", tl({{"x", int4(1)}, {"y", varchar(24)}}), false},
            {"RETURNING: too many", tl({{"x", int4(1)}, {"y", varchar(14)}, {"z", int4(1)}}), false},
            {"RETURNING: too few", tl({{"x", int4(1)}}), false},
        };
        for (const Case &c : cases)
            out.push_back(std::string(c.name) + ": " + attempt([&] { checkRuleResultList(c.list, desc, c.isSelect); }));
        TupleDesc dropped = CreateTupleDescCopy(desc);
        dropped->attrs[1]->attisdropped = true;
        out.push_back("dropped column: " +
                      attempt([&] { checkRuleResultList(tl({{"a", int4(1)}, {"s", varchar(14)}}), dropped, true); }));
        return out;
    });
    std::vector<std::string> want = {
        "matching: ok",
        "entry without a length: ok",
        "junk entries are skipped: ok",
        "other name: 42P17 SELECT rule's target entry 2 has different column name from \"s\" / ",
        "other type: 42P17 SELECT rule's target entry 1 has different type from column \"a\" / ",
        "other length: 42P17 SELECT rule's target entry 2 has different size from column \"s\" / ",
        "too many: 42P17 SELECT rule's target list has too many entries / ",
        "too few: 42P17 SELECT rule's target list has too few entries / ",
        "RETURNING: names not compared: ok",
        "RETURNING: other type: 42P17 RETURNING list's entry 2 has different type from column \"s\" / ",
        "RETURNING: other length: 42P17 RETURNING list's entry 2 has different size from column \"s\" / ",
        "RETURNING: too many: 42P17 RETURNING list has too many entries / ",
        "RETURNING: too few: 42P17 RETURNING list has too few entries / ",
        "dropped column: 0A000 cannot convert relation containing dropped columns to view / ",
    };
    EXPECT_EQ(lines, want);
}

// Rules on INSERT/UPDATE/DELETE: RETURNING refusals, writing to OLD or NEW,
// OR REPLACE keeping the OID and enabled state, removal, look-ups by name.
TEST(RuleDefinition, DataChangeRulesStoredReplacedAndRemoved)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid t = create_table("t", {{"a", INT4OID}});
        Oid lg = create_table("lg", {{"a", INT4OID}});
        auto returning_action = [&] {
            Query *q = insert_action(t, lg, (Expr *) col(PRS2_NEW_VARNO, 1));
            q->returningList = list_make1(te((Expr *) col(3, 1), 1, "a"));
            return q;
        };
        auto define = [&](const char *name, bool instead, Node *qual, List *actions, bool replace = false) {
            return attempt([&] {
                DefineQueryRewrite(name, t, qual, CommandType::Insert, instead, replace, actions);
                CommandCounterIncrement();
            });
        };
        Node *qual = (Node *) col(PRS2_NEW_VARNO, 1, BOOLOID);
        out.push_back("RETURNING, conditional: " + define("r", true, qual, list_make1(returning_action())));
        out.push_back("RETURNING, ALSO: " + define("r", false, nullptr, list_make1(returning_action())));
        out.push_back("RETURNING twice: " +
                      define("r", true, nullptr, list_make2(returning_action(), returning_action())));
        Query *on_old = insert_action(t, lg, int4(1));
        on_old->resultRelation = PRS2_OLD_VARNO;
        out.push_back("action on OLD: " + define("r", false, nullptr, list_make1(on_old)));
        Query *on_new = insert_action(t, lg, int4(1));
        on_new->resultRelation = PRS2_NEW_VARNO;
        out.push_back("action on NEW: " + define("r", false, nullptr, list_make1(on_new)));
        out.push_back("ALSO without actions: " + define("r", false, nullptr, NIL) +
                      (IsDefinedRewriteRule(t, "r") ? " stored" : " not stored"));

        out.push_back("rule: " + define("r", false, nullptr, list_make1(insert_action(t, lg, int4(1)))));
        Oid oid = get_rewrite_oid(t, "r", false);
        out.push_back("again: " + define("r", false, nullptr, list_make1(insert_action(t, lg, int4(1)))));
        Relation rel = heap_open(t, AccessShareLock);
        EnableDisableRule(rel, "r", RULE_DISABLED);
        CommandCounterIncrement();
        out.push_back("replace: " + define("r", true, nullptr, list_make1(nothing_action(t)), true));
        RelationRuleSet *rules = rel->rd_rules;
        out.push_back(std::string("after replace: ") + (get_rewrite_oid(t, "r", false) == oid ? "same oid" : "new oid") +
                      ", " + std::to_string(rules->numLocks) + " rule, enabled " + rules->rules[0]->enabled +
                      (rules->rules[0]->isInstead ? ", instead" : ""));
        heap_close(rel, AccessShareLock);

        create_table("u", {{"a", INT4OID}});
        DefineQueryRewrite("r", get_relname_relid("u", public_namespace()), nullptr, CommandType::Delete, true, false,
                           list_make1(nothing_action(get_relname_relid("u", public_namespace()))));
        CommandCounterIncrement();
        out.push_back("by name alone: " + attempt([] { (void) get_rewrite_oid_without_relid("r", nullptr, false); }));
        out.push_back("missing: " + attempt([&] { (void) get_rewrite_oid(t, "nope", false); }) + " / missing ok " +
                      std::to_string(get_rewrite_oid(t, "nope", true)));

        RemoveRewriteRuleById(oid);
        CommandCounterIncrement();
        rel = heap_open(t, AccessShareLock);
        out.push_back(std::string("removed: ") + (IsDefinedRewriteRule(t, "r") ? "still defined" : "gone") +
                      (rel->rd_rel->relhasrules ? ", relhasrules kept" : "") +
                      (rel->rd_rules == nullptr ? ", no rule set" : ""));
        heap_close(rel, AccessShareLock);
        out.push_back("removing again: " + attempt([&] { RemoveRewriteRuleById(oid); }));
        return out;
    });
    std::vector<std::string> want = {
        "RETURNING, conditional: 0A000 RETURNING lists are not supported in conditional rules / ",
        "RETURNING, ALSO: 0A000 RETURNING lists are not supported in non-INSTEAD rules / ",
        "RETURNING twice: 0A000 cannot have multiple RETURNING lists in a rule / ",
        "action on OLD: 0A000 rule actions on OLD are not implemented / ",
        "action on NEW: 0A000 rule actions on NEW are not implemented / ",
        "ALSO without actions: ok not stored",
        "rule: ok",
        "again: 42710 rule \"r\" for relation \"t\" already exists / ",
        "replace: ok",
        "after replace: same oid, 1 rule, enabled D, instead",
        "by name alone: 42710 there are multiple rules named \"r\" / ",
        "missing: 42704 rule \"nope\" for relation \"t\" does not exist /  / missing ok 0",
        "removed: gone, relhasrules kept, no rule set",
        "removing again: XX000 could not find tuple for rule " ,
    };
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_EQ(lines[i].substr(0, want[i].size()), want[i]) << lines[i];
}

} // namespace
