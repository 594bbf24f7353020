// Which WHERE clauses become index conditions, and in what form: pattern
// prefixes become ranges, row comparisons are cut to the index's columns,
// boolean forms become comparisons with true or false. Planned from SQL
// text over template1's catalogs.
#include "corvex.h"

#include "index_fixture.h"
#include "optimizer/cost.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "utils/selfuncs.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

using namespace idxfix;

namespace {

class IndexConditions : public Template1Suite<IndexConditions> {};

struct ConditionCase {
    const char *where;
    const char *expected; /* the index conditions; "none" when there is no index path */
};

constexpr Oid kInetOps = 9337; /* the B-tree class of inet, in the network family */

/* Tables p(c text) with a pattern index, q(c text) with a plain text index,
   b(flag bool), r(x, y, z int4) indexed on (x, y), s(x, y, z int4) on x. */
void make_schema()
{
    Oid p = analysis_table("p", {{"c", TEXTOID}});
    btree_index(p, "p_c", {1}, {kTextPatternOps});
    Oid q = analysis_table("q", {{"c", TEXTOID}});
    btree_index(q, "q_c", {1}, {kTextOps});
    Oid b = analysis_table("b", {{"flag", BOOLOID}, {"n", INT4OID}});
    btree_index(b, "b_flag", {1}, {kBoolOps});
    Oid r = analysis_table("r", {{"x", INT4OID}, {"y", INT4OID}, {"z", INT4OID}});
    btree_index(r, "r_xy", {1, 2}, {kInt4Ops, kInt4Ops});
    Oid s = analysis_table("s", {{"x", INT4OID}, {"y", INT4OID}, {"z", INT4OID}});
    btree_index(s, "s_x", {1}, {kInt4Ops});
    Oid n = analysis_table("n", {{"a", INETOID}});
    btree_index(n, "n_a", {1}, {kInetOps});
}

/*
 * The LIKE operator of text, made by hand: the catalogs do not carry it
 * yet. The clause is only planned, never run: the text equality function
 * stands in for its cost.
 */
constexpr Oid kTextLikeOp = 1209;
constexpr Oid kTextLikeFunc = F_TEXTEQ;

/* c LIKE $1: a pattern known only at run time. */
Expr *text_like_param()
{
    Param *param = makeNode(Param);
    param->paramkind = PARAM_EXTERNAL;
    param->paramid = 1;
    param->paramtype = TEXTOID;
    param->paramtypmod = -1;
    param->paramcollid = DEFAULT_COLLATION_OID;
    param->location = -1;
    OpExpr *op = (OpExpr *) make_opclause(kTextLikeOp, BOOLOID, false,
                                          (Expr *) makeVar(1, 1, TEXTOID, -1, DEFAULT_COLLATION_OID, 0),
                                          (Expr *) param, InvalidOid, DEFAULT_COLLATION_OID);
    op->opfuncid = kTextLikeFunc;
    return (Expr *) op;
}

/* c LIKE pattern (or pattern LIKE c) over column 1 of relation 1. */
Expr *text_like(const char *pattern, bool column_on_left)
{
    Node *column = (Node *) makeVar(1, 1, TEXTOID, -1, DEFAULT_COLLATION_OID, 0);
    Node *patt = (Node *) string_to_const(pattern, TEXTOID);
    OpExpr *op = (OpExpr *) make_opclause(kTextLikeOp, BOOLOID, false, (Expr *) (column_on_left ? column : patt),
                                          (Expr *) (column_on_left ? patt : column), InvalidOid,
                                          DEFAULT_COLLATION_OID);
    op->opfuncid = kTextLikeFunc;
    return (Expr *) op;
}

/*
 * The index conditions of the first index path of the table under where
 * (or, with extra, under that one hand-made restriction instead).
 */
std::string index_conditions_of(const std::string &table, const char *where, Expr *extra = nullptr)
{
    std::string sql = "SELECT * FROM " + table + (extra == nullptr ? std::string(" WHERE ") + where : "");
    std::string text;
    std::string outcome = attempt([&] {
        /* Without a sequential scan to compete, every usable index path is kept. */
        enable_seqscan = false;
        PlannerInfo *root = planned_level(sql.c_str());
        RelOptInfo *rel = find_base_rel(root, 1);
        if (extra != nullptr) {
            rel->baserestrictinfo = list_make1(make_restrictinfo(extra, true, false, false, nullptr, nullptr, nullptr));
            rel->pathlist = NIL;
            create_index_paths(root, rel);
        }
        IndexPath *ipath = first_index_path(rel);
        if (ipath == nullptr)
            text = "none";
        else if (ipath->indexquals == NIL)
            text = "no conditions";
        else
            text = conditions_text(ipath->indexquals, planner_rt_fetch(1, root)->relid);
    });
    enable_seqscan = true;
    return outcome == "ok" ? text : "ERROR " + outcome;
}

TEST_F(IndexConditions, ClausesBecomeTheConditionsTheIndexEvaluates)
{
    struct TableCase {
        const char *table;
        ConditionCase c;
    };
    const std::vector<TableCase> cases = {
        /* A boolean column and its negation compare it with true or false. */
        {"b", {"NOT flag", "flag = 'f'"}},
        {"b", {"flag", "flag = 't'"}},
        {"b", {"flag IS FALSE", "flag = 'f'"}},
        {"b", {"flag IS TRUE", "flag = 't'"}},
        {"b", {"flag IS NOT TRUE", "none"}},
        /* A row comparison is cut to the index's columns and made inclusive. */
        {"r", {"(x, y, z) > (1, 2, 3)", "ROW(x, y) >= ROW('1', '2')"}},
        {"s", {"(x, y, z) > (1, 2, 3)", "x >= '1'"}},
        {"r", {"(x, y, z) < (1, 2, 3)", "ROW(x, y) <= ROW('1', '2')"}},
        {"r", {"(x, y) > (1, 2)", "ROW(x, y) > ROW('1', '2')"}},
        {"r", {"(x, y, z) <= (1, 2, 3)", "ROW(x, y) <= ROW('1', '2')"}},
        /* A row comparison may start at a later column (a B-tree needs no leading key). */
        {"r", {"(y, z) > (1, 2)", "y >= '1'"}},
        /* Row equality is analysed into one equality per column. */
        {"r", {"(x, y) = (1, 2)", "x = '1' AND y = '2'"}},
        /* The constant may be on the left (the plan creation commutes it later). */
        {"s", {"5 > x", "'5' > x"}},
        /* A comparison with another column of the same table is no index condition. */
        {"s", {"x = y", "none"}},
        {"s", {"x = ANY ('{1,2,3}'::int4[])", "x = ANY '{1,2,3}'"}},
        {"s", {"x IS NULL", "x IS NULL"}},
        {"q", {"c = 'x'", "c = 'x'"}},
        /* Network containment becomes the address range of the network. */
        {"n", {"a << '10.1.2.3/8'", "a > '10.0.0.0/8' AND a <= '10.255.255.255'"}},
        {"n", {"a <<= '10.0.0.0/8'", "a >= '10.0.0.0/8' AND a <= '10.255.255.255'"}},
        {"n", {"a <<= '2001:db8::/32'", "a >= '2001:db8::/32' AND a <= '2001:db8:ffff:ffff:ffff:ffff:ffff:ffff'"}},
    };
    std::vector<std::string> lines = db_->run([&] {
        make_schema();
        std::vector<std::string> out;
        for (const TableCase &tc : cases)
            out.push_back(std::string(tc.c.where) + " => " + index_conditions_of(tc.table, tc.c.where));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].c.where) + " => " + cases[i].c.expected);
}

TEST_F(IndexConditions, PrefixPatternsBecomeRanges)
{
    struct LikeCase {
        const char *table;
        const char *pattern;
        bool column_on_left;
        const char *expected;
    };
    const std::vector<LikeCase> cases = {
        /* A prefix pattern is a range up to the next greater string. */
        {"p", "abc%", true, "c ~>=~ 'abc' AND c ~<~ 'abd'"},
        {"p", "ab_d", true, "c ~>=~ 'ab' AND c ~<~ 'ac'"},
        /* Without a greater string only the lower bound remains. */
        {"p", "\xff%", true, "c ~>=~ '\xff'"},
        /* A pattern without wildcards is one string. */
        {"p", "abc", true, "c = 'abc'"},
        /* An escaped wildcard is a literal character of the prefix. */
        {"p", "a\\%b", true, "c = 'a%b'"},
        /*
         * A pattern beginning with a wildcard fixes nothing, and the column
         * must be on the left of LIKE: the index of p's only column still
         * gives a full index-only scan, without conditions.
         */
        {"p", "%abc", true, "no conditions"},
        {"p", "abc%", false, "no conditions"},
        /* The plain text family takes an exact pattern in any collation. */
        {"q", "abc", true, "c = 'abc'"},
    };
    std::vector<std::string> lines = db_->run([&] {
        make_schema();
        std::vector<std::string> out;
        for (const LikeCase &lc : cases)
            out.push_back(std::string(lc.pattern) + " => " +
                          index_conditions_of(lc.table, nullptr, text_like(lc.pattern, lc.column_on_left)));
        /* A pattern that is not a constant gives no range either. */
        out.push_back("$1 => " + index_conditions_of("p", nullptr, text_like_param()));
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size() + 1) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines.back(), "$1 => no conditions");
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], std::string(cases[i].pattern) + " => " + cases[i].expected);
}

} // namespace
