// Rules and views from SQL text: CREATE RULE through DefineRule, statements
// through parse_analyze and QueryRewrite, each result described on one line.
#include "corvex.h"

#include "parser/analyze.h"
#include "parser/parser.h"
#include "catalog/qx_columns.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "rewrite/rewriteManip.h"
#include "parser/parse_relation.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/array.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "rewrite_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace rewrite_test;

// "rule" for CREATE RULE, else the rewritten queries described; an error as "ERROR <sqlstate> <message> / <detail>".
std::string run_sql(const char *sql)
{
    std::string line;
    std::string err = attempt([&] {
        List *queries = rewrite_sql(sql);
        line = queries == nullptr && IsA(raw_statement(sql), RuleStmt) ? "rule" : describe_queries(queries);
    });
    return err == "ok" ? line : "ERROR " + err;
}

std::vector<std::string> run_script(const std::vector<const char *> &script)
{
    std::vector<std::string> out;
    for (const char *sql : script)
        out.push_back(std::string(sql) + " => " + run_sql(sql));
    return out;
}

TEST(RulesFromSql, RewriterTableFromStatementText)
{
    Template1 db;
    std::vector<const char *> script = {
        "INSERT INTO plain VALUES (1, 2)",
        "CREATE RULE r AS ON INSERT TO also_ins DO ALSO INSERT INTO lg VALUES (new.a)",
        "INSERT INTO also_ins VALUES (1, 2)",
        "CREATE RULE r AS ON UPDATE TO also_upd DO ALSO INSERT INTO lg VALUES (old.a)",
        "UPDATE also_upd SET b = 3",
        "CREATE RULE r AS ON DELETE TO also_del DO ALSO INSERT INTO lg VALUES (old.a)",
        "DELETE FROM also_del",
        "CREATE RULE r AS ON INSERT TO instead2 DO INSTEAD (INSERT INTO lg VALUES (new.a); "
        "INSERT INTO lg VALUES (new.b))",
        "INSERT INTO instead2 VALUES (1, 2)",
        "CREATE RULE r AS ON INSERT TO nothing DO INSTEAD NOTHING",
        "INSERT INTO nothing VALUES (1, 2)",
        "CREATE RULE r AS ON INSERT TO qual_ins WHERE new.a > 0 DO INSTEAD INSERT INTO lg VALUES (new.a)",
        "INSERT INTO qual_ins VALUES (1, 2)",
        "CREATE RULE r1 AS ON INSERT TO ret2 DO INSTEAD INSERT INTO lg2 VALUES (new.a, new.b) RETURNING *",
        "CREATE RULE r2 AS ON INSERT TO ret2 DO INSTEAD INSERT INTO lg2 VALUES (new.a, new.b) RETURNING *",
        "INSERT INTO ret2 VALUES (1, 2) RETURNING a",
        "CREATE RULE r AS ON INSERT TO plain DO INSTEAD SELECT old.a",
        "CREATE RULE r AS ON INSERT TO plain WHERE new.a > (SELECT max(a) FROM lg) DO NOTHING",
        "CREATE RULE r2 AS ON INSERT TO plain WHERE new.a > 0 DO ALSO NOTIFY plain",
        "CREATE RULE r3 AS ON INSERT TO plain WHERE count(*) > 0 DO NOTHING",
        "CREATE RULE r5 AS ON DELETE TO plain DO ALSO INSERT INTO lg VALUES (new.a)",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO plain DO INSTEAD SELECT old.a, old.b",
        "CREATE RULE r6 AS ON UPDATE TO plain DO ALSO WITH x AS (SELECT old.a) INSERT INTO lg SELECT a FROM x",
        "CREATE RULE r4 AS ON UPDATE TO plain DO ALSO DELETE FROM lg WHERE lg.a = new.a",
        "UPDATE plain SET a = 1",
    };
    std::vector<std::string> lines = db.run([&] {
        for (const char *name : {"plain", "also_ins", "also_upd", "also_del", "instead2", "nothing", "qual_ins", "ret2"})
            create_table(name, {{"a", INT4OID}, {"b", INT4OID}});
        create_table("lg", {{"a", INT4OID}});
        create_table("lg2", {{"a", INT4OID}, {"b", INT4OID}});
        return run_script(script);
    });
    std::vector<std::string> results = {
        "INSERT plain src0 tag",
        "rule",
        "INSERT also_ins src0 tag, INSERT lg src4",
        "rule",
        "INSERT lg src4, UPDATE also_upd src0 tag",
        "rule",
        "INSERT lg src4, DELETE also_del src0 tag",
        "rule",
        "INSERT lg src2, INSERT lg src2 tag",
        "rule",
        "(none)",
        "rule",
        "INSERT qual_ins src0 tag where not-true(?), INSERT lg src3 where ?",
        "rule",
        "rule",
        "ERROR 0A000 cannot have RETURNING lists in multiple rules / ",
        "ERROR 42P17 ON INSERT rule cannot use OLD / ",
        "rule",
        "ERROR 42P17 rules with WHERE conditions can only have SELECT, INSERT, UPDATE, or DELETE actions / ",
        "ERROR 42803 cannot use aggregate function in rule WHERE condition / ",
        "ERROR 42P17 ON DELETE rule cannot use NEW / ",
        "ERROR 42P17 ON SELECT rule cannot use OLD / ",
        "ERROR 0A000 cannot refer to OLD within WITH query / ",
        "rule",
        "DELETE lg src4 where ?, UPDATE plain src0 tag",
    };
    ASSERT_EQ(lines.size(), script.size());
    for (size_t i = 0; i < script.size(); i++)
        EXPECT_EQ(lines[i], std::string(script[i]) + " => " + results[i]);
}

TEST(RulesFromSql, ViewsFromOnSelectRules)
{
    Template1 db;
    std::vector<const char *> script = {
        "CREATE RULE \"_RETURN\" AS ON SELECT TO v DO INSTEAD SELECT a, b FROM base",
        "SELECT a FROM v",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO vv DO INSTEAD SELECT a FROM v",
        "SELECT a FROM vv",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO w DO ALSO SELECT a, b FROM base",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO w DO INSTEAD SELECT b, a FROM base",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO w DO INSTEAD SELECT a FROM base",
        "CREATE RULE \"_RETURN\" AS ON SELECT TO self DO INSTEAD SELECT a FROM self",
        "SELECT a FROM self",
        "INSERT INTO v VALUES (1, 2)",
        "DELETE FROM v",
    };
    std::vector<std::string> lines = db.run([&] {
        create_table("base", {{"a", INT4OID}, {"b", INT4OID}});
        create_table("v", {{"a", INT4OID}, {"b", INT4OID}});
        create_table("vv", {{"a", INT4OID}});
        create_table("w", {{"a", INT4OID}, {"b", INT4OID}});
        create_table("self", {{"a", INT4OID}});
        std::vector<std::string> out = run_script(script);
        /* What expansion made of SELECT a FROM vv: a sub-query holding v's expansion. */
        const char *sql = "SELECT a FROM vv";
        Query *q = (Query *) linitial(QueryRewrite(parse_analyze(raw_statement(sql), sql, nullptr, 0)));
        RangeTblEntry *outer = rt_fetch(1, q->rtable);
        RangeTblEntry *vvself = rt_fetch(1, outer->subquery->rtable);
        RangeTblEntry *inner = rt_fetch(3, outer->subquery->rtable);
        RangeTblEntry *base = rt_fetch(3, inner->subquery->rtable);
        out.push_back(std::string("vv entry: kind ") + std::to_string(int(outer->rtekind)) + ", perms " +
                      std::to_string(outer->requiredPerms) + "; vv itself in its query: perms " +
                      std::to_string(vvself->requiredPerms) + "; v: kind " + std::to_string(int(inner->rtekind)) +
                      "; base: " + base->eref->aliasname + " perms " + std::to_string(base->requiredPerms) +
                      " checked as " + std::to_string(base->checkAsUser));
        return out;
    });
    std::vector<std::string> results = {
        "rule",
        "SELECT src0 tag",
        "rule",
        "SELECT src0 tag",
        "ERROR 0A000 rules on SELECT must have action INSTEAD SELECT / ",
        "ERROR 42P17 SELECT rule's target entry 1 has different column name from \"a\" / ",
        "ERROR 42P17 SELECT rule's target list has too few entries / ",
        "rule",
        "ERROR 42P17 infinite recursion detected in rules for relation \"self\" / ",
        "INSERT v src0 tag",
        "DELETE v src0 tag",
    };
    ASSERT_EQ(lines.size(), script.size() + 1);
    for (size_t i = 0; i < script.size(); i++)
        EXPECT_EQ(lines[i], std::string(script[i]) + " => " + results[i]);
    EXPECT_EQ(lines.back(), "vv entry: kind 1, perms 0; vv itself in its query: perms 2; v: kind 1; base: base perms 2 "
                            "checked as " +
                                std::to_string(BOOTSTRAP_SUPERUSERID));
}

std::string rewrite_first(const char *sql, Query **out)
{
    std::string err = attempt([&] {
        *out = (Query *) linitial(QueryRewrite(parse_analyze(raw_statement(sql), sql, nullptr, 0)));
    });
    return err;
}

// Locking, targets and the entries view expansion leaves alone.
TEST(RulesFromSql, ViewExpansionLocksTargetsAndSkips)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        create_table("base", {{"a", INT4OID}, {"b", INT4OID}});
        create_table("v", {{"a", INT4OID}, {"b", INT4OID}});
        out.push_back(run_sql("CREATE RULE \"_RETURN\" AS ON SELECT TO v DO INSTEAD SELECT a, b FROM base"));

        Query *q = nullptr;
        out.push_back(rewrite_first("SELECT a FROM v FOR UPDATE", &q));
        if (q != nullptr) {
            Query *viewq = rt_fetch(1, q->rtable)->subquery;
            RangeTblEntry *base = rt_fetch(3, viewq->rtable);
            RowMarkClause *rc = get_parse_rowmark(viewq, 3);
            out.push_back(std::string("FOR UPDATE: base perms ") + std::to_string(base->requiredPerms) +
                          (rc != nullptr && rc->forUpdate && rc->pushedDown ? ", marked for update, pushed down"
                                                                            : ", not marked"));
        }

        q = nullptr;
        out.push_back(rewrite_first("UPDATE v SET a = 1 RETURNING b", &q));
        if (q != nullptr) {
            RangeTblEntry *result = rt_fetch(q->resultRelation, q->rtable);
            RangeTblEntry *first = rt_fetch(1, q->rtable);
            const Var *ret = (const Var *) ((TargetEntry *) linitial(q->returningList))->expr;
            out.push_back("UPDATE of the view: result entry " + std::to_string(q->resultRelation) + " kind " +
                          std::to_string(int(result->rtekind)) + " perms " + std::to_string(result->requiredPerms) +
                          "; entry 1 kind " + std::to_string(int(first->rtekind)) + " perms " +
                          std::to_string(first->requiredPerms) + "; RETURNING reads entry " +
                          std::to_string(ret->varno));
        }

        q = nullptr;
        out.push_back(rewrite_first("INSERT INTO v VALUES (1, 2)", &q));
        if (q != nullptr)
            out.push_back("INSERT into the view: entry kind " +
                          std::to_string(int(rt_fetch(q->resultRelation, q->rtable)->rtekind)));

        q = nullptr;
        out.push_back(rewrite_first("SELECT 1 FROM base WHERE EXISTS (SELECT 1 FROM v)", &q));
        if (q != nullptr) {
            Query *sub = (Query *) ((SubLink *) q->jointree->quals)->subselect;
            out.push_back("view in a sub-select: kind " + std::to_string(int(rt_fetch(1, sub->rtable)->rtekind)));
        }

        /* The tables a view's sub-selects read are checked as the view's owner too. */
        create_table("w2", {{"a", INT4OID}, {"b", INT4OID}});
        out.push_back(run_sql("CREATE RULE \"_RETURN\" AS ON SELECT TO w2 DO INSTEAD "
                              "SELECT a, b FROM base WHERE EXISTS (SELECT 1 FROM v)"));
        q = nullptr;
        out.push_back(rewrite_first("SELECT a FROM w2", &q));
        if (q != nullptr) {
            Query *viewq = rt_fetch(1, q->rtable)->subquery;
            Query *sub = (Query *) ((SubLink *) viewq->jointree->quals)->subselect;
            Query *inner_view = rt_fetch(1, sub->rtable)->subquery;
            RangeTblEntry *v_in_view = rt_fetch(PRS2_OLD_VARNO, inner_view->rtable);
            out.push_back("v in w2's sub-select checked as " + std::to_string(v_in_view->checkAsUser));
        }

        /* A view with the security_barrier option gives a security-barrier sub-query. */
        {
            Oid w2 = get_relname_relid("w2", public_namespace());
            Datum elem = PointerGetDatum(cstring_to_text("security_barrier=true"));
            Datum options = PointerGetDatum(construct_array(&elem, 1, TEXTOID, -1, false, 'i'));
            Relation classRel = heap_open(RelationRelationId, RowExclusiveLock);
            HeapTuple tup = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(w2));
            Datum values[Natts_qx_class] = {};
            bool nulls[Natts_qx_class] = {};
            bool replaces[Natts_qx_class] = {};
            constexpr int reloptions = Anum_qx_class_reloptions;
            values[reloptions - 1] = options;
            replaces[reloptions - 1] = true;
            HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(classRel), values, nulls, replaces);
            simple_heap_update(classRel, &tup->t_self, newtup);
            CatalogUpdateIndexes(classRel, newtup);
            heap_close(classRel, RowExclusiveLock);
            CommandCounterIncrement();
            q = nullptr;
            out.push_back(rewrite_first("SELECT a FROM w2", &q));
            if (q != nullptr)
                out.push_back(std::string("w2 security_barrier ") +
                              (rt_fetch(1, q->rtable)->security_barrier ? "set" : "not set"));
            q = nullptr;
            out.push_back(rewrite_first("SELECT a FROM v", &q));
            if (q != nullptr)
                out.push_back(std::string("v security_barrier ") +
                              (rt_fetch(1, q->rtable)->security_barrier ? "set" : "not set"));
        }

        /* An entry nothing refers to stays a relation. */
        const char *sql = "SELECT 1";
        Query *lone = parse_analyze(raw_statement(sql), sql, nullptr, 0);
        lone->rtable = lappend(lone->rtable, relation_rte(get_relname_relid("v", public_namespace()), "v"));
        lone = fireRIRrules(lone, NIL, false);
        out.push_back("unreferenced view entry: kind " + std::to_string(int(rt_fetch(1, lone->rtable)->rtekind)));
        return out;
    });
    std::vector<std::string> want = {
        "rule",
        "ok",
        "FOR UPDATE: base perms 6, marked for update, pushed down",
        "ok",
        "UPDATE of the view: result entry 2 kind 0 perms 6; entry 1 kind 1 perms 0; RETURNING reads entry 2",
        "ok",
        "INSERT into the view: entry kind 0",
        "ok",
        "view in a sub-select: kind 1",
        "rule",
        "ok",
        "v in w2's sub-select checked as 10",
        "ok",
        "w2 security_barrier set",
        "ok",
        "v security_barrier not set",
        "unreferenced view entry: kind 0",
    };
    EXPECT_EQ(lines, want);
}

// A stored query's locks: kinds refreshed, a join column dropped since the
// query was stored read as a NULL int4, and a join alias of a later entry refused.
TEST(RewriteLocks, StoredQueriesAreRefreshed)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        Oid j = create_table("j", {{"a", INT4OID}, {"b", INT4OID}});
        auto stored = [&](uint32 aliasvarno) {
            RangeTblEntry *rel = relation_rte(j, "j");
            rel->relkind = 'v'; /* as last seen */
            RangeTblEntry *join = makeNode(RangeTblEntry);
            join->rtekind = RE_JOIN;
            join->eref = makeAlias("unnamed_join", NIL);
            join->joinaliasvars = list_make2(col(aliasvarno, 1), col(aliasvarno, 2));
            return make_query(CommandType::Select, list_make2(rel, join), 0, list_make1(rtr(1)), NIL);
        };
        Query *before = stored(1);
        AcquireRewriteLocks(before, false);
        out.push_back(std::string("relkind ") + rt_fetch(1, before->rtable)->relkind + ", second alias " +
                      (IsA(lsecond(rt_fetch(2, before->rtable)->joinaliasvars), Var) ? "a column" : "replaced"));
        RemoveAttributeById(j, 2);
        CommandCounterIncrement();
        Query *after = stored(1);
        AcquireRewriteLocks(after, false);
        const Node *second = (const Node *) lsecond(rt_fetch(2, after->rtable)->joinaliasvars);
        out.push_back(std::string("after the drop: ") +
                      (IsA(second, Const) && ((const Const *) second)->constisnull &&
                               ((const Const *) second)->consttype == INT4OID
                           ? "null int4"
                           : "not replaced"));
        out.push_back(attempt([&] { AcquireRewriteLocks(stored(2), false); }));

        /* A sub-select in the WHERE clause, after fields that are empty, is refreshed too. */
        RangeTblEntry *inner = relation_rte(j, "j");
        inner->relkind = 'v';
        Query *sub = make_query(CommandType::Select, list_make1(inner), 0, list_make1(rtr(1)), NIL);
        SubLink *link = makeNode(SubLink);
        link->subLinkType = SUBLINK_EXISTS;
        link->subselect = (Node *) sub;
        Query *outer = make_query(CommandType::Select, NIL, 0, NIL, NIL, (Node *) link);
        outer->hasSubLinks = true;
        AcquireRewriteLocks(outer, false);
        out.push_back(std::string("sub-select entry relkind ") + inner->relkind);
        return out;
    });
    std::vector<std::string> want = {
        "relkind r, second alias a column",
        "after the drop: null int4",
        "XX000 unexpected varno 2 in JOIN RTE 2 / ",
        "sub-select entry relkind r",
    };
    EXPECT_EQ(lines, want);
}

} // namespace
