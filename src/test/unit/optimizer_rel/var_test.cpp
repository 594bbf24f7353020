// Variable questions about expressions and queries: relations, columns and
// levels referred to, collecting Vars, and replacing join alias references.
#include "corvex.h"

#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "nodes/value.h"
#include "optimizer/var.h"
#include "rel_fixture.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relfix;

namespace {

PlaceHolderVar *placeholder(Expr *expr, Bitmapset *phrels, uint32 levelsup = 0)
{
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    phv->phexpr = expr;
    phv->phrels = phrels;
    phv->phid = 1;
    phv->phlevelsup = levelsup;
    return phv;
}

// An EXISTS sub-select whose target list is expr (a sub-query one level down).
Expr *sublink_over(Expr *expr)
{
    // The sub-query gets only a target list, no range table or join tree. Level 0 columns in expr
    // belong to the sub-query, level 1 columns to the query around the sublink.
    Query *sub = makeNode(Query);
    sub->commandType = CommandType::Select;
    sub->targetList = list_make1(makeTargetEntry(expr, 1, nullptr, false));
    SubLink *sl = makeNode(SubLink);
    sl->subLinkType = SUBLINK_EXISTS;
    sl->subselect = (Node *) sub;
    sl->location = -1;
    return (Expr *) sl;
}

// An empty argument list makes this count(*), so aggstar follows from args. Arguments are passed
// as target entries, not as bare expressions.
Aggref *aggregate(List *args, uint32 levelsup)
{
    Aggref *a = makeNode(Aggref);
    a->aggfnoid = 2147; /* count */
    a->aggtype = INT8OID;
    a->args = args;
    a->aggstar = args == NIL;
    a->agglevelsup = levelsup;
    a->location = -1;
    return a;
}

TEST(VarQuestions, RelationsColumnsAndLevels)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        /* A variable-free place-holder counts as its syntactic scope, another as its contents. */
        Bitmapset *scope = bms_add_member(bms_make_singleton(2), 3);
        out.push_back("phv const " + members(pull_varnos((Node *) placeholder((Expr *) i4(1), scope))) + " phv var " +
                      members(pull_varnos((Node *) placeholder((Expr *) col(4, 1), scope))));
        /* References from inside a sub-query to this level count; its own do not. */
        Expr *expr = op("=", col(1, 1), sublink_over(op("=", col(2, 1, 1), col(5, 1))));
        out.push_back("sublink " + members(pull_varnos((Node *) expr)) + " level 1 " +
                      members(pull_varnos_of_level((Node *) expr, 1)));
        CurrentOfExpr *cur = makeNode(CurrentOfExpr);
        cur->cvarno = 6;
        out.push_back("current of " + members(pull_varnos((Node *) cur)));

        /* Columns plus 8 (system columns are positive too), only of the relation asked for. */
        Bitmapset *attnos = bms_make_singleton(1);
        // The set passed in is added to, not replaced: it starts with 1, then -1 + 8 = 7 and 2 + 8
        // = 10 join it, while 2.3 is of another relation. The offset is needed because a Bitmapset
        // cannot hold negative members.
        pull_varattnos((Node *) list_make3(col(1, -1), col(1, 2), col(2, 3)), 1, &attnos);
        out.push_back("attnos " + members(attnos));

        /* Level 0 only; CURRENT OF counts; a place-holder of another level is looked into. */
        out.push_back(std::string("contain ") + (contain_var_clause((Node *) col(1, 1, 1)) ? "t" : "f") +
                      (contain_var_clause((Node *) cur) ? "t" : "f") +
                      (contain_var_clause((Node *) placeholder((Expr *) i4(1), scope)) ? "t" : "f") +
                      (contain_var_clause((Node *) placeholder((Expr *) col(1, 1), scope, 1)) ? "t" : "f") +
                      (contain_var_clause((Node *) placeholder((Expr *) i4(1), scope, 1)) ? "t" : "f") +
                      (contain_var_clause((Node *) sublink_over((Expr *) col(1, 1, 1))) ? "t" : "f"));

        /* The first located Var of the relation (col() puts varno * 10 + attno as location). */
        Expr *three = op("=", op("+", col(2, 2), col(1, 3)), col(1, 4));
        // The locations are 22, 13 and 14 in the order of the walk, and the first match wins: 13
        // for relation 1, 22 for level 0 although 13 is smaller, and -1 for relation 3, which is
        // absent.
        out.push_back("locate " + std::to_string(locate_var_of_relation((Node *) three, 1, 0)) + " " +
                      std::to_string(locate_var_of_relation((Node *) three, 3, 0)) + " " +
                      std::to_string(locate_var_of_level((Node *) three, 0)));

        /* Lowest level referred to: count(*) of two levels up, nothing, a sub-query's outer reference. */
        out.push_back("min level " + std::to_string(find_minimum_var_level((Node *) aggregate(NIL, 2))) + " " +
                      std::to_string(find_minimum_var_level((Node *) i4(3))) + " " +
                      std::to_string(find_minimum_var_level((Node *) op("=", col(1, 1, 3), col(1, 1, 1)))) + " " +
                      std::to_string(find_minimum_var_level((Node *) sublink_over((Expr *) col(1, 1, 1)))) + " " +
                      std::to_string(find_minimum_var_level((Node *) sublink_over((Expr *) col(1, 1, 0)))));
        return out;
    });
    // In the contain line the last f is an outer reference inside a sub-query, which that function
    // does not descend into. The min level line counts levels from the top: a level 1 reference
    // inside a sub-query is 0 outside it, the sub-query's own level 0 column is ignored, and -1
    // means nothing was found.
    EXPECT_EQ(lines, (std::vector<std::string>{"phv const {2,3} phv var {4}", "sublink {1,2} level 1 {}",
                                               "current of {6}", "attnos {1,7,10}", "contain ftttff",
                                               "locate 13 -1 22", "min level 2 -1 1 0 -1"}));
}

TEST(PullVarClause, AggregatesAndPlaceHoldersByBehaviour)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        // Gives one letter for each collected node, in list order, so duplicates show as well as
        // kinds; an empty list prints as a dash.
        auto kinds = [](List *l) {
            std::string s;
            const ListItem *lc;
            foreach (lc, l)
                s += IsA(lfirst(lc), Var) ? "V" : IsA(lfirst(lc), Aggref) ? "A" : IsA(lfirst(lc), PlaceHolderVar) ? "P" : "?";
            return s.empty() ? std::string("-") : s;
        };
        Aggref *sum = aggregate(list_make1(makeTargetEntry((Expr *) col(1, 2), 1, nullptr, false)), 0);
        // The tree is (1.1 + aggregate of 1.2) + place-holder of 2.1: one Var in the open and one
        // under each special node, so each mode has a visible effect.
        Node *expr = (Node *) op("+", op("+", col(1, 1), (Expr *) sum), (Expr *) placeholder((Expr *) col(2, 1), nullptr));
        out.push_back(attempt([&] { pull_var_clause(expr, PVC_REJECT_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS); }));
        out.push_back(attempt([&] { pull_var_clause(expr, PVC_INCLUDE_AGGREGATES, PVC_REJECT_PLACEHOLDERS); }));
        // INCLUDE takes the aggregate and the place-holder whole and does not collect the Vars 1.2
        // and 2.1 inside them: VAP. RECURSE, in the next call, goes through both and yields the
        // three Vars.
        out.push_back(kinds(pull_var_clause(expr, PVC_INCLUDE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS)));
        out.push_back(kinds(pull_var_clause(expr, PVC_RECURSE_AGGREGATES, PVC_RECURSE_PLACEHOLDERS)));
        /* Duplicates stay; sub-queries and CURRENT OF are not collected. */
        CurrentOfExpr *cur = makeNode(CurrentOfExpr);
        out.push_back(kinds(pull_var_clause((Node *) list_make4_(col(1, 1), col(1, 1), sublink_over((Expr *) col(1, 1, 1)), cur),
                                            PVC_REJECT_AGGREGATES, PVC_REJECT_PLACEHOLDERS)));
        out.push_back(attempt([] { pull_var_clause((Node *) col(1, 1, 1), PVC_REJECT_AGGREGATES, PVC_REJECT_PLACEHOLDERS); }));
        // INCLUDE is passed for aggregates, so the error comes from the level and not from the
        // kind. The next call does the same for place-holders.
        out.push_back(attempt([] { pull_var_clause((Node *) aggregate(NIL, 1), PVC_INCLUDE_AGGREGATES, PVC_REJECT_PLACEHOLDERS); }));
        out.push_back(attempt([] {
            pull_var_clause((Node *) placeholder((Expr *) i4(1), nullptr, 1), PVC_REJECT_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
        }));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "XX000 Aggref found where not expected / ",
                         "XX000 PlaceHolderVar found where not expected / ",
                         "VAP",
                         "VVV",
                         "VV",
                         "XX000 Upper-level Var found where not expected / ",
                         "XX000 Upper-level Aggref found where not expected / ",
                         "XX000 Upper-level PlaceHolderVar found where not expected / ",
                     }));
}

RangeTblEntry *relation_entry(const char *name)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_RELATION;
    rte->eref = makeAlias(name, NIL);
    return rte;
}

// t1 (1), t2 (2) and their join (3), whose columns are t1.c1, a dropped column and t2.c1.
PlannerInfo *join_query()
{
    RangeTblEntry *join = makeNode(RangeTblEntry);
    join->rtekind = RE_JOIN;
    // These expressions and the names in eref run in parallel, and a column's number is its
    // position from 1: 3.1 is 1.1 and 3.3 is 2.1. The dropped column keeps its place as a null
    // constant with an empty name, so that the number after it does not shift.
    join->joinaliasvars = list_make3(col(1, 1), makeNullConst(INT4OID, -1, InvalidOid), col(2, 1));
    join->eref = makeAlias("j", list_make3(makeString(pstrdup("a")), makeString(pstrdup("")), makeString(pstrdup("b"))));
    JoinExpr *je = makeNode(JoinExpr);
    // This must be the join's position in rtable, 3, as the two arms below must be 1 and 2. The
    // join tree is what links the join to its members {1,2}.
    je->rtindex = 3;
    RangeTblRef *r1 = makeNode(RangeTblRef);
    r1->rtindex = 1;
    RangeTblRef *r2 = makeNode(RangeTblRef);
    r2->rtindex = 2;
    je->larg = (Node *) r1;
    je->rarg = (Node *) r2;
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    q->rtable = list_make3(relation_entry("t1"), relation_entry("t2"), join);
    q->jointree = makeFromExpr(list_make1(je), nullptr);
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = q;
    return root;
}

TEST(FlattenJoinAliasVars, JoinColumnsBecomeTheJoinedExpressions)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        PlannerInfo *root = join_query();
        // Prints relation.column^level@location: 2.1^0@99 is column 1 of relation 2, at the
        // current level, at location 99.
        auto var_text = [](Node *n) {
            if (!IsA(n, Var))
                return std::string("not a Var");
            Var *v = (Var *) n;
            return std::to_string(v->varno) + "." + std::to_string(v->varattno) + "^" + std::to_string(v->varlevelsup) +
                   "@" + std::to_string(v->location);
        };
        /* A column: the alias expression, at the reference's place. */
        Var *ref = col(3, 3);
        // col() would give location 33 here and the alias expression has 21, so a 99 in the result
        // can only come from the reference.
        ref->location = 99;
        out.push_back(var_text(flatten_join_alias_vars(root, (Node *) ref)));
        /* Other relations' Vars are left alone. */
        Var *other = col(1, 2);
        out.push_back(flatten_join_alias_vars(root, (Node *) other) == (Node *) other ? "unchanged" : "changed");

        /* The whole row: a row of the columns, the dropped one and its name left out. */
        Var *whole = makeVar(3, 0, RECORDOID, -1, InvalidOid, 0);
        whole->location = 7;
        Node *row = flatten_join_alias_vars(root, (Node *) whole);
        auto *rowexpr = (RowExpr *) row;
        std::string s = IsA(row, RowExpr) ? "row" : "not a row";
        const ListItem *lc;
        // Three alias columns give two fields: the dropped one is skipped in args and colnames
        // alike, which keeps the two lists in step. Both fields take location 7 from the whole-row
        // reference.
        foreach (lc, rowexpr->args)
            s += " " + var_text((Node *) lfirst(lc));
        foreach (lc, rowexpr->colnames)
            s += std::string(" ") + strVal(lfirst(lc));
        // row_format is printed as its enum number, so reordering that enum changes the expected
        // line.
        s += " type " + std::to_string(rowexpr->row_typeid) + " form " + std::to_string((int) rowexpr->row_format) +
             " @" + std::to_string(rowexpr->location);
        out.push_back(s);

        /* Inside a sub-query the reference is one level up, and so is its replacement. */
        auto *sl = (SubLink *) flatten_join_alias_vars(root, (Node *) sublink_over((Expr *) col(3, 1, 1)));
        out.push_back("sublink " + var_text((Node *) ((TargetEntry *) linitial(((Query *) sl->subselect)->targetList))->expr));

        /* A place-holder scoped at the join is scoped at the joined relations. */
        auto *phv = (PlaceHolderVar *) flatten_join_alias_vars(root, (Node *) placeholder((Expr *) col(3, 1), bms_make_singleton(3)));
        // Both parts are rewritten: the scope {3} becomes {1,2} and the column inside becomes 1.1.
        // Changing only the contents would leave a scope that still names the join.
        out.push_back("phv " + members(phv->phrels) + " " + var_text((Node *) phv->phexpr));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"2.1^0@99", "unchanged",
                                               "row 1.1^0@7 2.1^0@7 a b type 2249 form 2 @7",
                                               "sublink 1.1^1@31", "phv {1,2} 1.1^0@31"}));
}

} // namespace
