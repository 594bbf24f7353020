// The query rewriter on one table each: which queries a statement becomes
// under ALSO, INSTEAD, qualified INSTEAD and DO NOTHING rules, in which
// order, which one sets the command tag, and the RETURNING and recursion
// refusals. Rules are stored through DefineQueryRewrite and read back
// through the relation cache, as a backend sees them.
#include "corvex.h"

#include "rewrite/rewriteDefine.h"
#include "rewrite/rewriteHandler.h"
#include "rewrite/rewriteManip.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include "rewrite_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace rewrite_test;

// A table t<n>(a int4, b int4, f bool) for one case.
Oid case_table(const std::string &name)
{
    // The bool column f is third, which is why the rule conditions below name column 3.
    return create_table(name.c_str(), {{"a", INT4OID}, {"b", INT4OID}, {"f", BOOLOID}});
}

// Assigns all three columns, so a rule's reference to NEW.f turns into the constant f passed here.
// A RETURNING list is linked as given, without a copy.
Query *insert_into(Oid relid, bool f = true, List *returning = NIL)
{
    Query *q = make_query(CommandType::Insert, list_make1(relation_rte(relid, get_rel_name(relid), ACL_INSERT)), 1,
                          NIL, list_make3(te(int4(1), 1, "a"), te(int4(2), 2, "b"), te(boolean(f), 3, "f")));
    q->returningList = returning;
    return q;
}

Query *update_of(Oid relid)
{
    return make_query(CommandType::Update, list_make1(relation_rte(relid, get_rel_name(relid), ACL_UPDATE)), 1,
                      list_make1(rtr(1)), list_make1(te(int4(5), 2, "b")));
}

// A DELETE assigns nothing, so its target list is empty; the table is in the FROM list so that
// rule actions can read the deleted row as OLD.
Query *delete_from(Oid relid)
{
    return make_query(CommandType::Delete, list_make1(relation_rte(relid, get_rel_name(relid), ACL_DELETE)), 1,
                      list_make1(rtr(1)), NIL);
}

// The counter increment makes the stored rule visible to the commands that follow, including the
// rewrites run later in the same backend.
void rule(const char *name, Oid relid, CommandType event, bool instead, Node *qual, List *actions)
{
    DefineQueryRewrite(name, relid, qual, event, instead, false, actions);
    CommandCounterIncrement();
}

// The RETURNING list of a rule on t<n> whose action inserts into lg: lg.a, 0, true.
List *returning_from_lg()
{
    // A rule's RETURNING list must match the columns of the rule's table in number and type: int4,
    // int4, bool. Entry 3 is lg, after "old" and "new"; it has one column, so constants fill the
    // other two.
    return list_make3(te((Expr *) col(3, 1), 1, "a"), te(int4(0), 2, "b"), te(boolean(true), 3, "f"));
}

// The query is a function because its range-table entry and names are looked up when it is called,
// which works only in the backend and after the tables exist.
struct RewriteCase {
    const char *name;
    std::function<Query *()> query; // built after every table and rule exists
};

// In the expected lines, src0 is the statement itself, src2 an unqualified INSTEAD action, src3 a
// qualified INSTEAD action and src4 an ALSO action. "tag" marks the query that sets the command
// tag.
TEST(Rewriter, OneTableRulesGiveTheirQueriesInOrderWithTheTag)
{
    Template1 db;
    std::vector<RewriteCase> cases;
    // Each case's table and rules, created in the backend before the cases run.
    auto setup = [](std::vector<RewriteCase> &cs) {
        Oid lg = create_table("lg", {{"a", INT4OID}});
        Oid plain = case_table("plain");
        Oid also_ins = case_table("also_ins");
        rule("r", also_ins, CommandType::Insert, false, nullptr,
             list_make1(insert_action(also_ins, lg, (Expr *) col(PRS2_NEW_VARNO, 1))));
        Oid also_upd = case_table("also_upd");
        // Actions for UPDATE and DELETE run before the statement, since afterwards the rows they
        // read as OLD may be changed or gone. For INSERT the statement goes first.
        rule("r", also_upd, CommandType::Update, false, nullptr,
             list_make1(insert_action(also_upd, lg, (Expr *) col(PRS2_OLD_VARNO, 1))));
        Oid also_del = case_table("also_del");
        rule("r", also_del, CommandType::Delete, false, nullptr,
             list_make1(insert_action(also_del, lg, (Expr *) col(PRS2_OLD_VARNO, 1))));
        Oid instead2 = case_table("instead2");
        // The INSTEAD rule removes the input, so the tag passes to an action of the same command
        // type: the last of the two INSERTs.
        rule("r", instead2, CommandType::Insert, true, nullptr,
             list_make2(insert_action(instead2, lg, (Expr *) col(PRS2_NEW_VARNO, 1)),
                        insert_action(instead2, lg, (Expr *) col(PRS2_NEW_VARNO, 2))));
        Oid nothing = case_table("nothing");
        rule("r", nothing, CommandType::Insert, true, nullptr, list_make1(nothing_action(nothing)));
        Oid qual_ins = case_table("qual_ins");
        // NEW.f is the inserted constant true, so the action prints "where true". The input is
        // kept for the rows the rule does not cover, with "not-true(true)" as its condition.
        rule("r", qual_ins, CommandType::Insert, true, (Node *) col(PRS2_NEW_VARNO, 3, BOOLOID),
             list_make1(insert_action(qual_ins, lg, (Expr *) col(PRS2_NEW_VARNO, 1))));
        Oid qual_upd = case_table("qual_upd");
        rule("r", qual_upd, CommandType::Update, true, (Node *) col(PRS2_OLD_VARNO, 3, BOOLOID),
             list_make1(insert_action(qual_upd, lg, (Expr *) col(PRS2_NEW_VARNO, 2))));
        Oid qual2 = case_table("qual2");
        rule("r1", qual2, CommandType::Update, true, (Node *) col(PRS2_OLD_VARNO, 3, BOOLOID),
             list_make1(insert_action(qual2, lg, (Expr *) col(PRS2_OLD_VARNO, 1))));
        // The UPDATE does not assign f, so NEW.f resolves to the same column as OLD.f and both
        // actions print qual2.f. The input must fail both conditions, hence two inverted ones
        // joined by "&".
        rule("r2", qual2, CommandType::Update, true, (Node *) col(PRS2_NEW_VARNO, 3, BOOLOID),
             list_make1(insert_action(qual2, lg, (Expr *) col(PRS2_OLD_VARNO, 2))));
        // In name order the unqualified rule comes first: the later qualified one adds nothing to the input.
        Oid qual_after = case_table("qual_after");
        rule("r1", qual_after, CommandType::Update, true, nullptr,
             list_make1(insert_action(qual_after, lg, (Expr *) col(PRS2_OLD_VARNO, 1))));
        // r1 has already removed the input, so no inverted condition shows up anywhere. The action
        // of r2 is still added, under its own condition.
        rule("r2", qual_after, CommandType::Update, true, (Node *) col(PRS2_OLD_VARNO, 3, BOOLOID),
             list_make1(insert_action(qual_after, lg, (Expr *) col(PRS2_OLD_VARNO, 2))));
        Oid disabled = case_table("disabled");
        // If this rule fired, the result would be "(none)"; getting the plain INSERT back shows
        // that a disabled rule is passed over.
        rule("r", disabled, CommandType::Insert, true, nullptr, list_make1(nothing_action(disabled)));
        {
            Relation rel = heap_open(disabled, AccessShareLock);
            EnableDisableRule(rel, "r", RULE_DISABLED);
            heap_close(rel, NoLock);
            // Without this step the rewriter could still read the rule as enabled, since a catalog
            // change is seen only by later commands.
            CommandCounterIncrement();
        }
        Oid ret2 = case_table("ret2");
        // Both rules are INSTEAD and both actions offer a RETURNING list, so the rewriter could
        // not tell which one should supply the rows and refuses.
        for (const char *name : {"r1", "r2"}) {
            Query *action = insert_action(ret2, lg, (Expr *) col(PRS2_NEW_VARNO, 1));
            action->returningList = returning_from_lg();
            rule(name, ret2, CommandType::Insert, true, nullptr, list_make1(action));
        }
        Oid noret = case_table("noret");
        // The action has no RETURNING list, so an INSERT that asks for one gets an error naming
        // the relation; a plain INSERT would be rewritten as usual.
        rule("r", noret, CommandType::Insert, true, nullptr,
             list_make1(insert_action(noret, lg, (Expr *) col(PRS2_NEW_VARNO, 1))));
        Oid ret1 = case_table("ret1");
        {
            Query *action = insert_action(ret1, lg, (Expr *) col(PRS2_NEW_VARNO, 1));
            action->returningList = returning_from_lg();
            rule("r", ret1, CommandType::Insert, true, nullptr, list_make1(action));
        }
        // The action inserts into the rule's own table, so rewriting it would fire the same rule
        // again. Defining the rule succeeds; the error comes when a statement is rewritten.
        Oid loop = case_table("loop");
        rule("r", loop, CommandType::Insert, false, nullptr,
             list_make1(make_query(CommandType::Insert,
                                   lappend(placeholders(loop), relation_rte(loop, "loop", ACL_INSERT)), 3, NIL,
                                   list_make1(te((Expr *) col(PRS2_NEW_VARNO, 1), 1, "a")))));

        // Reads column a of entry 1, the table being inserted into. Each case that uses the list
        // takes its own copy, so no two queries share nodes.
        List *ret_a = list_make1(te((Expr *) col(1, 1), 1, "a"));
        // The functions capture the relation ids by value because setup has returned, and its
        // locals are gone, before any of them is called.
        cs = {
            {"no rules", [=] { return insert_into(plain); }},
            {"ALSO on INSERT: input first", [=] { return insert_into(also_ins); }},
            {"ALSO on UPDATE: actions first", [=] { return update_of(also_upd); }},
            {"ALSO on DELETE: actions first", [=] { return delete_from(also_del); }},
            {"unqualified INSTEAD, two actions", [=] { return insert_into(instead2); }},
            {"DO INSTEAD NOTHING", [=] { return insert_into(nothing); }},
            {"qualified INSTEAD on INSERT", [=] { return insert_into(qual_ins); }},
            {"qualified INSTEAD on UPDATE", [=] { return update_of(qual_upd); }},
            {"two qualified INSTEAD rules", [=] { return update_of(qual2); }},
            {"qualified INSTEAD after an unqualified one", [=] { return update_of(qual_after); }},
            {"disabled rule", [=] { return insert_into(disabled); }},
            {"RETURNING in two rules", [=] { return insert_into(ret2, true, copyObject(ret_a)); }},
            {"RETURNING without a rule supplying it", [=] { return insert_into(noret, true, copyObject(ret_a)); }},
            {"RETURNING from the rule", [=] { return insert_into(ret1, true, copyObject(ret_a)); }},
            {"ALSO INSERT into the same table", [=] { return insert_into(loop); }},
        };
    };

    std::vector<std::string> lines = db.run([&] {
        std::vector<std::string> out;
        setup(cases);
        for (const RewriteCase &c : cases) {
            std::string line;
            // An error is caught for each case on its own and becomes that case's line, so a
            // refused statement does not keep the later cases from running.
            std::string err = attempt([&] { line = describe_queries(QueryRewrite(c.query())); });
            out.push_back(std::string(c.name) + ": " + (err == "ok" ? line : "ERROR " + err));
        }
        return out;
    });

    // The cases are built in the backend; what they must give is fixed here.
    std::vector<std::string> want = {
        "no rules: INSERT plain src0 tag",
        "ALSO on INSERT: input first: INSERT also_ins src0 tag, INSERT lg src4",
        "ALSO on UPDATE: actions first: INSERT lg src4, UPDATE also_upd src0 tag",
        "ALSO on DELETE: actions first: INSERT lg src4, DELETE also_del src0 tag",
        "unqualified INSTEAD, two actions: INSERT lg src2, INSERT lg src2 tag",
        "DO INSTEAD NOTHING: (none)",
        "qualified INSTEAD on INSERT: INSERT qual_ins src0 tag where not-true(true), INSERT lg src3 where true",
        "qualified INSTEAD on UPDATE: INSERT lg src3 where qual_upd.f, UPDATE qual_upd src0 tag where "
        "not-true(qual_upd.f)",
        "two qualified INSTEAD rules: INSERT lg src3 where qual2.f, INSERT lg src3 where qual2.f, UPDATE qual2 src0 "
        "tag where (not-true(qual2.f) & not-true(qual2.f))",
        "qualified INSTEAD after an unqualified one: INSERT lg src2, INSERT lg src3 where qual_after.f",
        "disabled rule: INSERT disabled src0 tag",
        "RETURNING in two rules: ERROR 0A000 cannot have RETURNING lists in multiple rules / ",
        "RETURNING without a rule supplying it: ERROR 0A000 cannot perform INSERT RETURNING on relation \"noret\" / ",
        "RETURNING from the rule: INSERT lg src2 tag",
        "ALSO INSERT into the same table: ERROR 42P17 infinite recursion detected in rules for relation \"loop\" / ",
    };
    // Compares the full list, so the order of the cases above must match the order of the expected
    // lines; a new case needs an entry at the same place in both.
    EXPECT_EQ(lines, want);
}

} // namespace
