// Target-list preprocessing on a booted template1: INSERT and UPDATE target
// lists completed to the result table's columns, and the junk columns of
// row marks.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/relation.h"
#include "optimizer/prep.h"
#include "support/child_report.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "name:kind" per entry: kind null (a null constant), var<attno>, expr, with "!" for junk.
std::string describe(List *tlist)
{
    std::string out;
    ListItem *l;
    foreach (l, tlist) {
        TargetEntry *tle = (TargetEntry *) lfirst(l);
        Node *e = (Node *) tle->expr;
        std::string kind = "expr";
        // A Const that is not null matches neither branch and stays "expr", so the value 1 in the
        // INSERT prints as "3:r:expr".
        if (IsA(e, Const) && ((Const *) e)->constisnull)
            kind = "null";
        else if (IsA(e, Var))
            kind = "var" + std::to_string(((Var *) e)->varattno) +
                   (tle->resjunk ? "/" + std::to_string(((Var *) e)->vartype) : "");
        // The relation number of a Var is not printed, so "var2" can mean column 2 of either
        // table. An entry without a name prints "?".
        out += std::string(out.empty() ? "" : " ") + std::to_string(tle->resno) + ":" +
               (tle->resname ? tle->resname : "?") + ":" + kind + (tle->resjunk ? "!" : "");
    }
    return out;
}

// Sets only glob and parse; a test that needs row marks must fill rowMarks itself before the call.
PlannerInfo *root_for(Query *query)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->glob = makeNode(PlannerGlobal);
    root->parse = query;
    return root;
}

class PreptlistTest : public Template1Suite<PreptlistTest> {};


TEST_F(PreptlistTest, CompletesInsertAndUpdateTargetLists)
{
    // The callback hands back plain strings, and the expectations compare them outside it.
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        analysis_table("t3", {{"p", INT4OID}, {"q", TEXTOID}, {"r", INT4OID}});
        // Makes the new table's catalog rows visible to the analysis that follows in the same
        // transaction.
        CommandCounterIncrement();
        for (const char *sql : {"INSERT INTO t3 (r) VALUES (1)", "UPDATE t3 SET q = 'z'"}) {
            std::string line;
            // A failed statement leaves line empty, and its status is reported in place of the
            // list, so the other statement still runs.
            std::string status = attempt([&] {
                Query *query = (Query *) linitial(analyse_queries(sql));
                List *tlist = query->targetList;
                /* a junk entry after the columns is renumbered to follow them */
                if (query->commandType == CommandType::Update)
                    tlist = lappend(list_copy(tlist), makeTargetEntry((Expr *) makeVar(1, -1, 27, -1, InvalidOid, 0),
                                                                      10, pstrdup("extra"), true));
                // With t3's three columns filled in, the entry passed as number 10 comes out as 4.
                line = describe(preprocess_targetlist(root_for(query), tlist));
            });
            out.push_back(status == "ok" ? line : status);
        }
        return out;
    });
    // Columns the INSERT does not name become nulls, while those the UPDATE does not set become
    // Vars of the old row, so p and r keep their values.
    EXPECT_EQ(lines, (std::vector<std::string>{"1:p:null 2:q:null 3:r:expr", "1:p:var1 2:q:expr 3:r:var3 4:extra:var-1/27!"}));
}

TEST_F(PreptlistTest, ReturningAddsOtherTablesColumnsAsJunk)
{
    std::string line = db_->run1([] {
        analysis_table("t3", {{"p", INT4OID}, {"q", TEXTOID}, {"r", INT4OID}});
        analysis_table("t4", {{"k", INT4OID}, {"v", INT4OID}});
        CommandCounterIncrement();
        std::string out;
        std::string status = attempt([&] {
            Query *query = (Query *) linitial(
                analyse_queries("UPDATE t3 SET p = t4.k FROM t4 WHERE t4.k = t3.r RETURNING t3.q, t4.v, t4.k"));
            // The "var1" of p is t4.k, column 1 of t4, not the old value of p. The added t4.v has
            // no name and prints as "4:?:var2/23!".
            out = describe(preprocess_targetlist(root_for(query), query->targetList));
        });
        return status == "ok" ? out : status;
    });
    /* t4.k is in the list already (as p's value); t4.v is added; t3's own columns come with the row */
    EXPECT_EQ(line, "1:p:var1 2:q:var2 3:r:var3 4:?:var2/23!");
}

TEST_F(PreptlistTest, RowMarksAddJunkColumns)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        analysis_table("t3", {{"p", INT4OID}, {"q", TEXTOID}, {"r", INT4OID}});
        CommandCounterIncrement();
        std::string line;
        std::string status = attempt([&] {
            // The star expands to p, q, r and one, so the junk columns start at 5.
            Query *query = (Query *) linitial(analyse_queries("SELECT * FROM t3, (SELECT 1 AS one) s"));
            PlannerInfo *root = root_for(query);
            /* as the planner marks FOR UPDATE over a table and a sub-query */
            PlanRowMark *table = makeNode(PlanRowMark);
            table->rti = table->prti = 1;
            // The id becomes the suffix of the junk column's name, here ctid1.
            table->rowmarkId = 1;
            table->markType = RowMarkKind::Exclusive;
            PlanRowMark *sub = makeNode(PlanRowMark);
            sub->rti = sub->prti = 2;
            sub->rowmarkId = 2;
            // A Copy mark carries the whole row (attribute 0) instead of a ctid, giving wholerow2.
            sub->markType = RowMarkKind::Copy;
            PlanRowMark *parent = makeNode(PlanRowMark);
            parent->rti = parent->prti = 1;
            parent->rowmarkId = 3;
            parent->markType = RowMarkKind::Share;
            // A parent mark gets a tableoid column besides its ctid, hence entries 7 and 8 for
            // this one mark.
            parent->isParent = true;
            // With rti 3 but prti 1 this is a child mark. It shares id 3 with its parent and adds
            // no column of its own, so the list ends at 8.
            PlanRowMark *child = makeNode(PlanRowMark);
            child->rti = 3;
            child->prti = 1;
            child->rowmarkId = 3;
            // The junk columns follow the order of this list, so reordering the marks changes the
            // expected numbers.
            root->rowMarks = lappend(list_make3(table, sub, parent), child);
            line = describe(preprocess_targetlist(root, query->targetList));
            // The lookup goes by rti: 2 finds sub, and 4 belongs to no mark and gives null. A
            // wrong answer is appended to the line, which makes the comparison below fail.
            if (get_plan_rowmark(root->rowMarks, 2) != sub || get_plan_rowmark(root->rowMarks, 4) != nullptr)
                line += " (get_plan_rowmark wrong)";
        });
        out.push_back(status == "ok" ? line : status);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1:p:var1 2:q:var2 3:r:var3 4:one:var1 5:ctid1:var-1/27! "
                                               "6:wholerow2:var0/2249! 7:ctid3:var-1/27! 8:tableoid3:var-7/26!"}));
}

} // namespace
