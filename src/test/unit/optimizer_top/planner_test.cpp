// The planner's top: SQL text planned end to end, LIMIT/OFFSET estimation,
// GROUP BY reordering and the hashing-or-sorting refusal, the group-count
// clamp, HAVING without grouping, and the final reference pass (flat range
// table, dependencies, the range-table limit).
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/index.h"
#include "catalogindex/index_info.h"
#include "nodes/makefuncs.h"
#include "nodes/outfuncs.h"
#include "optimizer/cost.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "optimizer/tlist.h"
#include "miscadmin.h"
#include "support/analysis_schema.h"
#include "support/child_report.h"
#include "support/planner_query.h"
#include "support/statement_analysis.h"
#include "support/template1_backend.h"
#include "access/transam.h"
#include "catalog/namespace.h"
#include "optimizer/clauses.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks planner steps by running them inside a backend and comparing text outside it. The backend
// tests pass a lambda to db_->run, which builds the schema where tables are needed, calls the
// planner or one of its steps, and returns one string per finding; the assertions then compare
// these by position. Some tests plan whole SQL statements, while others build a bare planning
// state and call a single step on it. The two plain TESTs need no backend. Planner settings are
// globals, so a test that changes one puts it back before its lambda returns.
constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;

// Brings in db_, the backend handle used by the TEST_F cases. Passing the class itself as the
// template argument gives this suite its own instantiation of the base.
class PlannerTop : public Template1Suite<PlannerTop> {};

/* The node kind at the head of a node's text, e.g. "SEQSCAN". */
std::string kind_of(const std::string &text)
{
    // From "{SEQSCAN :x 1}" this takes "SEQSCAN", the part between the brace and the next space or
    // closing brace. Text without a brace comes back whole, so an error message or "<>" stays
    // readable in a failed comparison.
    size_t start = text.find('{');
    if (start == std::string::npos)
        return text;
    size_t end = text.find_first_of(" }", start);
    return text.substr(start + 1, end - start - 1);
}

// Builds a one-column int4 index and returns its OID. The index column is named "a" whatever
// column number is given, and the operator class is fixed, so the column must be an int4 one.
Oid index_on(Oid table, const char *name, int16 column)
{
    Relation heap = heap_open(table, ShareLock);
    IndexInfo *info = key_info({column});
    Oid collation = InvalidOid, opclass = kInt4Ops;
    int16 option = 0;
    Oid oid = index_create(heap, name, InvalidOid, InvalidOid, info, list_make1(pstrdup("a")), kBtree, InvalidOid,
                           &collation, &opclass, &option, Datum(0), false, false, false, false, false, false, false);
    // Closing with NoLock keeps the ShareLock until the transaction ends, so nobody else can
    // change the table's rows while the new index is still uncommitted.
    heap_close(heap, NoLock);
    // Makes the new catalog rows visible to later commands of the same transaction; without it the
    // next statement planned here would not see the index.
    CommandCounterIncrement();
    return oid;
}

/* A level's planning state for the analysed query, as subquery_planner makes it, without planning. */
PlannerInfo *bare_root(Query *query)
{
    PlannerInfo *root = makeNode(PlannerInfo);
    root->parse = query;
    root->glob = makeNode(PlannerGlobal);
    root->query_level = 1;
    root->planner_context = CurrentMemoryContext;
    // makeNode zeroes the node, and 0 would pass for a real parameter number; -1 says there is
    // none.
    root->wt_param_id = -1;
    return root;
}

// Parses, analyses and rewrites the text and hands back the first resulting query; any further
// ones are dropped, so pass a single statement. The parameter types give $1, $2 and so on their
// types in order, and may be left out when the text has no parameters.
Query *analysed(const char *sql, std::vector<Oid> param_types = {})
{
    StatementAnalysisOptions options;
    options.rewrite = true;
    options.param_types = std::move(param_types);
    return (Query *) linitial(analyse_queries(sql, options));
}

/* The GROUP BY items by their target entries' names. */
std::string refs_of(Query *query)
{
    // Each item is looked up in the target list through its sort-group reference, so the names
    // come out in GROUP BY order, not in output order: SELECT a, b with GROUP BY b, a gives "b,a".
    // Each grouped column needs a name in the target list, because a null resname cannot become a
    // string.
    std::string out;
    ListItem *lc;
    foreach (lc, query->groupClause) {
        TargetEntry *tle = get_sortgroupclause_tle((SortGroupClause *) lfirst(lc), query->targetList);
        out += (out.empty() ? "" : ",") + std::string(tle->resname);
    }
    return out;
}

// Takes one condition through different access paths by switching scan types off one after the
// other. The operator number must stay the same when the condition moves from the scan's qual to
// the indexqual.
TEST_F(PlannerTop, EndToEndFromSqlText)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        out.push_back("SELECT 1: " + kind_of(plan_text("SELECT 1")));

        std::string scan = plan_text("SELECT * FROM t WHERE a = 1");
        out.push_back("seq: " + kind_of(scan) + " qual op " + node_path(scan, "qual.0.opno"));

        // Created only now, so that the sequential scan above was planned without an index to
        // choose.
        index_on(RelnameGetRelid("t"), "t_a", 1);
        enable_seqscan = false;
        /* Without statistics a bitmap scan is as good a way as any to the few matching rows. */
        out.push_back("seqscan off: " + kind_of(plan_text("SELECT * FROM t WHERE a = 1")));
        // With sequential and bitmap scans both discouraged, the plain index scan is what remains,
        // which makes the next two plans predictable.
        enable_bitmapscan = false;
        std::string idx = plan_text("SELECT * FROM t WHERE a = 1");
        out.push_back("index: " + kind_of(idx) + " cond op " + node_path(idx, "indexqual.0.opno"));
        // The column stands on the right here, while an index condition needs it on the left. The
        // planner therefore has to swap the sides and take the commuted operator, turning 5 > a
        // into a < 5.
        std::string commuted = plan_text("SELECT * FROM t WHERE 5 > t.a");
        out.push_back("5 > t.a: " + kind_of(commuted) + " cond op " + node_path(commuted, "indexqual.0.opno") +
                      " left " + kind_of(node_path(commuted, "indexqual.0.args.0")) + " right " +
                      kind_of(node_path(commuted, "indexqual.0.args.1")) +
                      (node_path(commuted, "indexqual.0").find("[ 0 0 0 0 0 0 0 5 ]") != std::string::npos ? " 5"
                                                                                                 : " not 5"));
        // Both settings outlive this lambda in the backend, so they are restored for whatever it
        // plans next.
        enable_seqscan = true;
        enable_bitmapscan = true;
        return out;
    });
    // Must be an ASSERT, since the lines below index into the vector. When the count is off, the
    // last line received is printed to show how far the run got.
    ASSERT_EQ(lines.size(), 5u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "SELECT 1: RESULT");
    EXPECT_EQ(lines[1], "seq: SEQSCAN qual op 8010"); /* int4 = */
    // Both scans are accepted because the choice between them rests on close cost estimates.
    EXPECT_TRUE(lines[2] == "seqscan off: BITMAPHEAPSCAN" || lines[2] == "seqscan off: INDEXSCAN") << lines[2];
    EXPECT_EQ(lines[3], "index: INDEXSCAN cond op 8010");
    /* Commuted to the index column's side: a < 5. */
    EXPECT_EQ(lines[4], "5 > t.a: INDEXSCAN cond op 8012 left VAR right CONST 5");
}

// tuple_fraction follows the planner's convention: 0 means all rows are wanted, a value between 0
// and 1 is a share of the result, and 1 or more is a number of rows. In the expected offset and
// count, 0 means no such clause has an effect and -1 means there is one whose value is unknown
// while planning.
struct LimitCase {
    const char *sql;
    double tuple_fraction;
    const char *expected; /* "offset count fraction" */
};

const LimitCase limit_cases[] = {
    {"SELECT a FROM t LIMIT 0", 0.0, "0 1 1"},
    {"SELECT a FROM t LIMIT -3", 0.0, "0 1 1"},
    {"SELECT a FROM t LIMIT NULL", 0.0, "0 0 0"},
    {"SELECT a FROM t LIMIT ALL OFFSET NULL", 0.0, "0 0 0"},
    {"SELECT a FROM t OFFSET -2", 0.0, "0 0 0"},
    {"SELECT a FROM t LIMIT $1", 0.0, "0 -1 0.1"},
    {"SELECT a FROM t LIMIT 10", 0.5, "0 10 10"},
    {"SELECT a FROM t LIMIT 10", 100.0, "0 10 10"},
    {"SELECT a FROM t LIMIT 0.4", 0.3, "0 1 1"},
    {"SELECT a FROM t OFFSET 50", 100.0, "50 0 150"},
    {"SELECT a FROM t OFFSET $1", 0.6, "-1 0 0.7"},
    {"SELECT a FROM t OFFSET $1", 0.95, "-1 0 0"},
    {"SELECT a FROM t OFFSET $1", 5.0, "-1 0 0.1"},
    {"SELECT a FROM t OFFSET 50", 0.2, "50 0 0.2"},
    {"SELECT a FROM t OFFSET 50", 0.0, "50 0 0"},
    {"SELECT a FROM t LIMIT 5 OFFSET 10", 0.0, "10 5 15"},
    {"SELECT a FROM t LIMIT 5 OFFSET $1", 20.0, "-1 5 20"},
};

TEST_F(PlannerTop, LimitAndOffsetEstimates)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        for (const LimitCase &c : limit_cases) {
            // The type is for $1 and goes unused by the statements without a parameter. Each case
            // gets a new planning state, so no estimate carries over.
            PlannerInfo *root = bare_root(analysed(c.sql, {INT8OID}));
            // 99 is expected in none of the cases, so an output that preprocess_limit left unset
            // would show up.
            int64 offset = 99, count = 99;
            double fraction = preprocess_limit(root, c.tuple_fraction, &offset, &count);
            char buf[64];
            // %g rounds to six significant digits, which hides the binary rounding error of sums
            // such as 0.6 + 0.1.
            snprintf(buf, sizeof buf, "%lld %lld %g", (long long) offset, (long long) count, fraction);
            out.push_back(buf);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), std::size(limit_cases)) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i], limit_cases[i].expected) << limit_cases[i].sql << " at " << limit_cases[i].tuple_fraction;
}

// When the whole ORDER BY can be met, its items move to the front of GROUP BY and the rest follow
// as written: a, b, c with ORDER BY b, c becomes b, c, a. One sort can then serve both clauses. A
// match on only the first ORDER BY item, as in b, a + 1, changes nothing, because a second sort
// would be needed anyway.
TEST_F(PlannerTop, GroupByFollowsOrderByWhereItCan)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        const char *cases[] = {
            "SELECT a, b FROM t GROUP BY a, b ORDER BY b",
            "SELECT a, b FROM t GROUP BY a, b ORDER BY b, a",
            "SELECT a, b, c FROM t GROUP BY a, b, c ORDER BY b, c",
            "SELECT a, b FROM t GROUP BY a, b ORDER BY b, a + 1",
            "SELECT a, b FROM t GROUP BY a, b ORDER BY a + 1",
            "SELECT a, b FROM t GROUP BY a, b",
        };
        for (const char *sql : cases) {
            PlannerInfo *root = bare_root(analysed(sql));
            // Has to be read before the next call, which changes the query's GROUP BY in place.
            std::string before = refs_of(root->parse);
            preprocess_groupclause(root);
            out.push_back(before + " -> " + refs_of(root->parse));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), 6u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "a,b -> b,a");
    EXPECT_EQ(lines[1], "a,b -> b,a");
    EXPECT_EQ(lines[2], "a,b,c -> b,c,a");
    EXPECT_EQ(lines[3], "a,b -> a,b"); /* a + 1 is no grouping item: no gain, keep as written */
    EXPECT_EQ(lines[4], "a,b -> a,b");
    EXPECT_EQ(lines[5], "a,b -> a,b");
}

// Walks through three variants: both columns can hash and sort, then a can only hash, then b can
// also only sort. The last leaves no method that covers both columns, which must end in an error
// and not in a plan.
TEST_F(PlannerTop, GroupingThatNeitherHashesNorSortsIsRefused)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        /* Column a hashes only, b sorts only. */
        for (int variant = 0; variant < 3; variant++) {
            // Analysed anew for each variant, since the clauses are edited in place below and a
            // change must not leak into the next round.
            PlannerInfo *root = bare_root(analysed("SELECT a, b FROM t GROUP BY a, b"));
            SortGroupClause *ga = (SortGroupClause *) linitial(root->parse->groupClause);
            SortGroupClause *gb = (SortGroupClause *) lsecond(root->parse->groupClause);
            if (variant >= 1)
                ga->sortop = InvalidOid;
            if (variant >= 2)
                gb->hashable = false;
            Path cheapest;
            // The path lives on the stack and starts with undefined contents. Zeroing it also
            // leaves its sort order empty, so the input counts as unsorted.
            memset(&cheapest, 0, sizeof(cheapest));
            cheapest.type = T_Path;
            cheapest.rows = 100;
            cheapest.total_cost = 10;
            AggCostTotals costs;
            memset(&costs, 0, sizeof(costs));
            bool hashed = false;
            // attempt returns "ok" or the error's text, so a refusal becomes a line to compare and
            // does not end the run. The decision itself comes out through the captured variable
            // and counts only when the outcome is "ok".
            std::string outcome = attempt([&] {
                hashed = choose_hashed_grouping(root, 0.0, -1.0, 100, 8, &cheapest, nullptr, 10, &costs);
            });
            out.push_back(outcome == "ok" ? (hashed ? "hashed" : "sorted") : outcome);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines.back());
    // With both methods possible the costs decide, and either answer is right.
    EXPECT_TRUE(lines[0] == "hashed" || lines[0] == "sorted") << lines[0];
    EXPECT_EQ(lines[1], "hashed"); /* a cannot sort: hashing is the only way */
    // The text is the SQLSTATE, the message, a slash and the detail.
    EXPECT_EQ(lines[2], "0A000 could not implement GROUP BY / Some of the datatypes only support hashing, while "
                        "others only support sorting.");
}

// Probes the memory limit from both sides. With work_mem at 1024 kB, 1024 x 1024 / 16 gives 65536
// entries: exactly that many may still be hashed, and one more must be sorted.
TEST_F(PlannerTop, HashedDistinctMustFitWorkMem)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        PlannerInfo *root = bare_root(analysed("SELECT DISTINCT a FROM t"));
        /* Entries of width 0 take 16 bytes: work_mem (kB) x 1024 / 16 of them fit exactly. */
        double fit = (double) work_mem * 1024.0 / 16.0;
        for (double rows : {fit, fit + 1}) {
            /* Sorting is made far dearer, so only the memory test can refuse hashing. */
            bool hashed = choose_hashed_distinct(root, 0.0, -1.0, rows, 0, 0.0, 0.0, 1e12, 1e12, NIL, rows);
            out.push_back(hashed ? "hashed" : "sorted");
        }
        // Ten entries take 160 bytes and fit easily, so here the refusal can only come from the
        // setting.
        enable_hashagg = false;
        bool hashed = choose_hashed_distinct(root, 0.0, -1.0, 10, 0, 0.0, 0.0, 1e12, 1e12, NIL, 10);
        enable_hashagg = true;
        out.push_back(std::string("hashagg off: ") + (hashed ? "hashed" : "sorted"));
        return out;
    });
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "hashed");
    EXPECT_EQ(lines[1], "sorted");
    EXPECT_EQ(lines[2], "hashagg off: sorted");
}

// 2^63 is one more than INT64_MAX, and converting a double outside the target's range is undefined
// in C++, so the clamp has to come before the conversion. INT64_MAX itself rounds to 2^63 as a
// double, which means that a test for "greater than" would let 2^63 through.
TEST(PlannerTopGroups, CountsAtAndBeyondTwoToTheSixtyThreeClampToTheLargestLong)
{
    const double two63 = std::ldexp(1.0, 63);
    EXPECT_EQ(clamp_group_count(two63), INT64_MAX);
    EXPECT_EQ(clamp_group_count(1e19), INT64_MAX);
    EXPECT_GT(clamp_group_count(1e19), 0);
    EXPECT_EQ(clamp_group_count(HUGE_VAL), INT64_MAX);
    /* The largest double below 2^63 still converts exactly. */
    const double below = std::nextafter(two63, 0.0);
    // Doubles just under 2^63 lie 1024 apart, so this is 9223372036854774784, which an int64 holds
    // without loss.
    EXPECT_EQ(clamp_group_count(below), (int64) below);
    // The fraction is cut off, not rounded: 1234.9 gives 1234.
    EXPECT_EQ(clamp_group_count(1234.9), 1234);
    EXPECT_EQ(clamp_group_count(0.0), 0);
    EXPECT_EQ(clamp_group_count(-5.0), 0);
    // NaN fails every ordered comparison, so range tests written as "below" or "above" do not
    // catch it; it has to come out as 0 like the negative count.
    EXPECT_EQ(clamp_group_count(std::nan("")), 0);
}

// Costs are taken as spread evenly over the input's rows. Skipping 10 of 100 rows moves a tenth of
// the run cost, 100 x 10 / 100 = 10, into the startup cost and leaves 90 rows; without a count the
// total stays at 100.
TEST(PlannerTopLimits, OffsetThenCountInterpolateTheInputCost)
{
    SeqScan *scan = makeNode(SeqScan);
    scan->scan.plan.plan_rows = 100;
    scan->scan.plan.startup_cost = 0;
    scan->scan.plan.total_cost = 100;
    Node *offset = makeBoolConst(true, false); /* any expression: the estimates decide */
    Limit *skip = make_limit((Plan *) scan, offset, nullptr, 10, 0);
    EXPECT_EQ(skip->plan.plan_rows, 90);
    EXPECT_DOUBLE_EQ(skip->plan.startup_cost, 10);
    EXPECT_DOUBLE_EQ(skip->plan.total_cost, 100);
    // Starts again from the same scan, so the figures hold only while make_limit leaves its
    // input's estimates alone. The count applies after the offset: 5 of the 90 remaining rows,
    // from a startup cost of 10.
    Limit *both = make_limit((Plan *) scan, offset, offset, 10, 5);
    EXPECT_EQ(both->plan.plan_rows, 5);
    EXPECT_DOUBLE_EQ(both->plan.startup_cost, 10);
    EXPECT_DOUBLE_EQ(both->plan.total_cost, 15); /* 10 + 90 x 5 / 90 */
}

// Without GROUP BY there is one group even when no row survives WHERE. A HAVING test moved wholly
// into WHERE would therefore still return a row when it is false, so it is kept in both places.
// With GROUP BY, a > 1 is the same for all rows of a group and can move. A test with random() must
// run once per group, not once per row, and stays.
TEST_F(PlannerTop, HavingWithoutGrouping)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        /* One group whatever t holds: a Result with the test and no input. */
        std::string vol = plan_text("SELECT 1 AS x FROM t HAVING random() > 0.5");
        out.push_back(kind_of(vol) + " input " + node_field(vol, "lefttree") + " test " +
                      kind_of(node_path(vol, "resconstantqual.0")));

        /* A stable clause filters rows in WHERE and still decides the group in HAVING. */
        PlannerInfo *root = plan_query_level("SELECT 1 FROM t HAVING now() IS NOT NULL");
        // Both conditions can be counted as lists because planning has turned them into lists of
        // ANDed clauses; an empty one is NIL and counts 0.
        out.push_back("no grouping: where " + std::to_string(list_length((List *) root->parse->jointree->quals)) +
                      " having " + std::to_string(list_length((List *) root->parse->havingQual)));
        root = plan_query_level("SELECT a FROM t GROUP BY a HAVING a > 1");
        out.push_back("grouped: where " + std::to_string(list_length((List *) root->parse->jointree->quals)) +
                      " having " + std::to_string(list_length((List *) root->parse->havingQual)));
        root = plan_query_level("SELECT a FROM t GROUP BY a HAVING a > random()");
        out.push_back("volatile: where " + std::to_string(list_length((List *) root->parse->jointree->quals)) +
                      " having " + std::to_string(list_length((List *) root->parse->havingQual)));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? "" : lines.back());
    // "<>" is how an absent node is written, so the Result has no input and t is not read.
    EXPECT_EQ(lines[0], "RESULT input <> test OPEXPR");
    EXPECT_EQ(lines[1], "no grouping: where 1 having 1");
    EXPECT_EQ(lines[2], "grouped: where 1 having 0");
    EXPECT_EQ(lines[3], "volatile: where 0 having 1");
}

/* A scan of entry 1 of root's query returning its target list, with its WHERE as the qual. */
Plan *scan_of(PlannerInfo *root)
{
    // Lists are copied because set_plan_references edits the plan in place and the query must keep
    // its own numbering. The scan reads entry 1; a caller that wants another table changes
    // scanrelid afterwards.
    SeqScan *scan = makeNode(SeqScan);
    scan->scan.scanrelid = 1;
    scan->scan.plan.targetlist = (List *) copyObject(root->parse->targetList);
    scan->scan.plan.qual = make_ands_implicit((Expr *) copyObject(root->parse->jointree->quals));
    return (Plan *) scan;
}

// Each finished level appends its range table to the shared one and shifts its own references by
// the length found there. The first level adds t and u as entries 1 and 2, so the second level's
// entry 1 becomes 3.
TEST_F(PlannerTop, TwoLevelsShareOneFlatRangeTable)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        PlannerInfo *first = bare_root(analysed("SELECT u.a FROM t, u WHERE u.a = t.a"));
        PlannerInfo *second = bare_root(analysed("SELECT b FROM t WHERE b = 2"));
        // Has to happen before either level is finished; with separate global states the second
        // level would start again at 1.
        second->glob = first->glob;
        /* The first level's plan scans its second entry (u). */
        Plan *p1 = scan_of(first);
        ((Scan *) p1)->scanrelid = 2;
        // The WHERE compares u with t, which a scan of u alone could not evaluate.
        p1->qual = NIL;
        // The order of the two calls matters, because the level finished first gets the low
        // numbers.
        p1 = set_plan_references(first, p1);
        Plan *scan2 = scan_of(second);
        /* References into an input plan's output are never renumbered. */
        Var *special = makeVar(INNER_VAR, 1, INT4OID, -1, InvalidOid, 0);
        scan2->targetlist = lappend(scan2->targetlist, makeTargetEntry((Expr *) special, 2, nullptr, true));
        Plan *p2 = set_plan_references(second, scan2);
        out.push_back("rtable " + std::to_string(list_length(first->glob->finalrtable)));
        out.push_back("first scanrelid " + std::to_string(((Scan *) p1)->scanrelid) + " var " +
                      node_path(nodeToString(p1), "targetlist.0.expr.varno"));
        std::string t2 = nodeToString(p2);
        out.push_back("second scanrelid " + std::to_string(((Scan *) p2)->scanrelid) + " var " +
                      node_path(t2, "targetlist.0.expr.varno") + " old " +
                      node_path(t2, "targetlist.0.expr.varnoold") + " qual var " +
                      node_path(t2, "qual.0.args.0.varno") + " opfunc " + node_path(t2, "qual.0.opfuncid") +
                      " special " + node_path(t2, "targetlist.1.expr.varno"));
        out.push_back("relations " + std::to_string(list_length(first->glob->relationOids)));
        return out;
    });
    ASSERT_EQ(lines.size(), 4u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "rtable 3");
    EXPECT_EQ(lines[1], "first scanrelid 2 var 2");
    /* Offset by the first level's two entries; operator functions filled in (int4eq is 65). */
    EXPECT_EQ(lines[2], "second scanrelid 3 var 3 old 3 qual var 3 opfunc 65 special 65000");
    // t is recorded once for each level, next to u: duplicates are kept.
    EXPECT_EQ(lines[3], "relations 3");
}

/* Finishes a Result over the query's target list and reports what the statement depends on. */
std::string dependencies_of(const char *sql)
{
    // Only analysis and rewriting have run, so the function calls in the target list have not been
    // folded into constants. The lists are filled in the global state as a side effect, and the
    // returned plan is not needed.
    PlannerInfo *root = bare_root(analysed(sql));
    Result *res = makeNode(Result);
    res->plan.targetlist = (List *) copyObject(root->parse->targetList);
    set_plan_references(root, (Plan *) res);
    std::string out = "items " + std::to_string(list_length(root->glob->invalItems)) + " relations";
    ListItem *lc;
    foreach (lc, root->glob->relationOids)
        out += " " + std::string(get_rel_name(lfirst_oid(lc)));
    return out;
}

// A plan must be thrown away when something it was built on changes. Relations are recorded by
// OID, even when they appear only as a regclass constant, and functions as invalidation items. The
// built-in functions behind abs and + leave no item.
TEST_F(PlannerTop, DependenciesOfFunctionsAndNamedRelations)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        make_analysis_schema();
        analysis_table("s", {{"x", INT4OID}});
        out.push_back(dependencies_of("SELECT abs(-1), 1 + 2"));
        /* The relation named by a regclass constant: the sequence function's argument. */
        out.push_back(dependencies_of("SELECT nextval('s'::regclass)"));
        out.push_back(dependencies_of("SELECT 's'::regclass"));

        /* A function outside the built-in range: one item per call site, on the function's cache. */
        PlannerInfo *root = bare_root(analysed("SELECT 1"));
        FuncExpr *user = makeNode(FuncExpr);
        // Only needs to lie in the range of user-created objects; no such function is created
        // here.
        user->funcid = FirstNormalObjectId + 7;
        user->funcresulttype = INT4OID;
        Result *res = makeNode(Result);
        res->plan.targetlist = list_make2(makeTargetEntry((Expr *) user, 1, nullptr, false),
                                          makeTargetEntry((Expr *) copyObject(user), 2, nullptr, false));
        set_plan_references(root, (Plan *) res);
        std::string items = "user items " + std::to_string(list_length(root->glob->invalItems));
        if (root->glob->invalItems != NIL)
            items += " cache " + std::to_string(((PlanInvalItem *) linitial(root->glob->invalItems))->cacheId);
        out.push_back(items);

        // Collects dependencies from an analysed query that was never planned. The walk must also
        // enter the sub-select, which is why u is counted beside t.
        List *rels = NIL, *invals = NIL;
        extract_query_dependencies(list_make1(analysed("SELECT a FROM t WHERE a IN (SELECT a FROM u)")), &rels,
                                   &invals);
        out.push_back("unplanned relations " + std::to_string(list_length(rels)) + " items " +
                      std::to_string(list_length(invals)));
        return out;
    });
    ASSERT_EQ(lines.size(), 5u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "items 0 relations");
    EXPECT_EQ(lines[1], "items 0 relations s");
    EXPECT_EQ(lines[2], "items 0 relations s");
    EXPECT_EQ(lines[3], "user items 2 cache 40");
    EXPECT_EQ(lines[4], "unplanned relations 2 items 0");
}

// Numbers from 65000 up are reserved for references into input plans, INNER_VAR being 65000
// itself. Entry 64999 is therefore the last that can be told apart from them, and one more must
// raise an error.
TEST_F(PlannerTop, FlatRangeTableHoldsAtMost64999Entries)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (int entries : {64999, 65000}) {
            PlannerInfo *root = bare_root(makeNode(Query));
            for (int i = 0; i < entries; i++) {
                RangeTblEntry *rte = makeNode(RangeTblEntry);
                // Subquery entries name no table, so the test can make thousands of them without a
                // schema.
                rte->rtekind = RE_SUBQUERY;
                root->parse->rtable = lappend(root->parse->rtable, rte);
            }
            Result *res = makeNode(Result);
            out.push_back(std::to_string(entries) + ": " + attempt([&] { set_plan_references(root, (Plan *) res); }));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(lines[0], "64999: ok");
    // The message carries no detail, so nothing follows the slash.
    EXPECT_EQ(lines[1], "65000: 54000 too many range table entries / ");
}

} // namespace

namespace {

/* The kinds down the left spine of a plan's text, top first: "LIMIT SORT AGG SEQSCAN". */
std::string spine(std::string text)
{
    // The text is passed by value and replaced by that of the input node on each round, until a
    // node has none. A sub-query scan keeps its input in subplan, the others are followed through
    // lefttree. Text that does not start with a brace, such as an error, gives an empty string.
    std::string out;
    while (!text.empty() && text[0] == '{') {
        out += (out.empty() ? "" : " ") + kind_of(text);
        std::string sub = kind_of(text) == "SUBQUERYSCAN" ? node_field(text, "subplan") : node_field(text, "lefttree");
        if (sub == "<>" || sub == "<none>")
            break;
        text = sub;
    }
    return out;
}

// Checks first the shape of the plans, then details of single nodes. The expected positions after
// the cases depend on the order in which the lambda adds its lines.
TEST_F(PlannerTop, PlansAboveTheScan)
{
    struct Case {
        const char *sql;
        const char *expected;
    };
    // The scan of a sub-query vanishes when it would pass its input through unchanged, as with
    // SELECT *. It stays when columns are reordered or dropped or when there is a filter to apply.
    const Case cases[] = {
        {"SELECT a FROM t LIMIT 0", "LIMIT SEQSCAN"},
        {"SELECT a, count(*) FROM t GROUP BY a", "AGG SEQSCAN"},
        {"SELECT count(*) FROM t", "AGG SEQSCAN"},
        {"SELECT DISTINCT b FROM t", "AGG SEQSCAN"},
        {"SELECT a FROM t ORDER BY b DESC", "SORT SEQSCAN"},
        /*
         * Two columns of one table without statistics make at most a tenth of
         * its rows as groups: hashed, then sorted for ORDER BY.
         */
        {"SELECT a, b FROM t GROUP BY a, b ORDER BY b", "SORT AGG SEQSCAN"},
        {"SELECT a FROM t FOR UPDATE", "LOCKROWS SEQSCAN"},
        {"SELECT * FROM (SELECT a, b FROM t LIMIT 10) s", "LIMIT SEQSCAN"},
        {"SELECT b, a FROM (SELECT a, b FROM t LIMIT 10) s", "SUBQUERYSCAN LIMIT SEQSCAN"},
        {"SELECT a FROM (SELECT a, b FROM t LIMIT 10) s WHERE b > 0", "SUBQUERYSCAN LIMIT SEQSCAN"},
        {"SELECT a FROM (SELECT a, b FROM t LIMIT 10) s", "SUBQUERYSCAN LIMIT SEQSCAN"},
    };
    std::vector<std::string> lines = db_->run([&cases] {
        std::vector<std::string> out;
        make_analysis_schema();
        for (const Case &c : cases)
            out.push_back(spine(plan_text(c.sql)));
        /* A scrollable cursor gets a Material on top only where the plan cannot run backwards. */
        out.push_back("scroll agg: " + spine(plan_text("SELECT count(*) FROM t", CURSOR_OPT_SCROLL)));
        // A sequential scan can run backwards itself and needs no Material.
        out.push_back("scroll scan: " + spine(plan_text("SELECT a FROM t", CURSOR_OPT_SCROLL)));
        /* A column HAVING alone needs comes up through the join. */
        out.push_back("having over join: " +
                      kind_of(plan_text("SELECT count(*) FROM t JOIN u ON t.a = u.a HAVING max(t.b) > 0")));
        /* The Agg reads b from its input by column: b is the input's second column. */
        std::string agg = plan_text("SELECT b, count(*) FROM t GROUP BY b");
        // 65001 stands for the node's outer input, so 65001.2 is that input's second column. The
        // third value shows that this column in turn reads column 2 of the table.
        out.push_back("agg reads " + node_path(agg, "targetlist.0.expr.varno") + "." +
                      node_path(agg, "targetlist.0.expr.varattno") + " of input column " +
                      node_path(node_field(agg, "lefttree"), "targetlist.1.expr.varattno"));
        /* UPDATE with another table: the other table's rows are marked for re-fetching, the target is not. */
        PlannedStmt *upd = plan_statement("UPDATE t SET b = 1 FROM u WHERE t.a = u.a");
        std::string marks;
        ListItem *lc;
        // Each mark is written as range table entry and mark type. The target t holds entry 1, so
        // " 2:2" belongs to u.
        foreach (lc, upd->rowMarks) {
            PlanRowMark *rc = (PlanRowMark *) lfirst(lc);
            marks += " " + std::to_string(rc->rti) + ":" + std::to_string((int) rc->markType);
        }
        out.push_back(kind_of(nodeToString(upd->planTree)) + " marks" + marks + " node marks " +
                      std::to_string(list_length(((ModifyTable *) upd->planTree)->rowMarks)));
        /* RETURNING reads the result relation's own columns; none gives no lists. */
        PlannedStmt *ret = plan_statement("UPDATE t SET b = 1 WHERE a = 2 RETURNING b, a");
        ModifyTable *mt = (ModifyTable *) ret->planTree;
        std::string mttext = nodeToString(mt);
        // In "1.2" the first number is the result relation's entry and the second its column b.
        // Reading it as 65001 would mean a column of the input plan, which is not what RETURNING
        // shows.
        out.push_back("returning lists " + std::to_string(list_length(mt->returningLists)) + " tlist " +
                      std::to_string(list_length(mt->plan.targetlist)) + " reads " +
                      node_path(mttext, "targetlist.0.expr.varno") + "." +
                      node_path(mttext, "targetlist.0.expr.varattno") + " without: " +
                      std::to_string(list_length(
                          ((ModifyTable *) plan_statement("DELETE FROM t WHERE a = 2")->planTree)->returningLists)));
        /* LIMIT with OFFSET bounds the rows read: the level plans for count + offset. */
        PlannerInfo *lim = plan_query_level("SELECT a FROM t ORDER BY b LIMIT 5 OFFSET 2");
        PlannerInfo *unknown = plan_query_level("SELECT a FROM t ORDER BY b LIMIT 5 OFFSET (SELECT 1)");
        PlannerInfo *count_only = plan_query_level("SELECT a FROM t ORDER BY b LIMIT 5");
        // 5 + 2 gives 7 rows. An offset from a sub-select is unknown while planning, so no bound
        // can be set and the value is -1.
        out.push_back("limit tuples " + std::to_string((int) lim->limit_tuples) + " and " +
                      std::to_string((int) unknown->limit_tuples) + " and " +
                      std::to_string((int) count_only->limit_tuples));
        /* A Sort passes its input's columns through, remembering where they came from. */
        std::string sorted = plan_text("SELECT b FROM t ORDER BY a");
        // The scan below returns b first, with a added for sorting. The Sort therefore reads b as
        // 65001.1 and still records its origin as entry 1, column 2.
        out.push_back("sort passes " + node_path(sorted, "targetlist.0.expr.varno") + "." +
                      node_path(sorted, "targetlist.0.expr.varattno") + " from " +
                      node_path(sorted, "targetlist.0.expr.varnoold") + "." +
                      node_path(sorted, "targetlist.0.expr.varoattno"));
        /* The output names of a removed sub-query scan appear on its input. */
        std::string removed = plan_text("SELECT a AS x, b AS y FROM (SELECT a, b FROM t LIMIT 10) s");
        // The inner query calls the columns a and b; the scan that renamed them is gone, so x and
        // y must have been carried over to the Limit.
        out.push_back(node_path(removed, "targetlist.0.resname") + " " + node_path(removed, "targetlist.1.resname"));
        return out;
    });
    ASSERT_EQ(lines.size(), std::size(cases) + 9) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql;
    EXPECT_EQ(lines[std::size(cases)], "scroll agg: MATERIAL AGG SEQSCAN");
    EXPECT_EQ(lines[std::size(cases) + 1], "scroll scan: SEQSCAN");
    EXPECT_EQ(lines[std::size(cases) + 2], "having over join: AGG");
    EXPECT_EQ(lines[std::size(cases) + 3], "agg reads 65001.2 of input column 2");
    EXPECT_EQ(lines[std::size(cases) + 4], "MODIFYTABLE marks 2:2 node marks 1");
    EXPECT_EQ(lines[std::size(cases) + 5], "returning lists 1 tlist 2 reads 1.2 without: 0");
    EXPECT_EQ(lines[std::size(cases) + 6], "limit tuples 7 and -1 and 5");
    EXPECT_EQ(lines[std::size(cases) + 7], "sort passes 65001.1 from 1.2");
    EXPECT_EQ(lines.back(), "x y");
}

} // namespace

namespace {

/*
 * The spine with what tells the grouping steps apart: an Agg's strategy
 * (0 plain, 1 sorted, 2 hashed), a WindowAgg's partition and order column
 * counts, a Sort's key count; then the top node's row estimate.
 */
std::string grouping_spine(std::string text)
{
    // Returned whole, so that a case can expect an error by its text.
    if (text.rfind("ERROR", 0) == 0)
        return text;
    std::string out;
    // Kept because the loop replaces text with ever deeper nodes, while the row estimate wanted is
    // that of the top.
    std::string top = text;
    while (!text.empty() && text[0] == '{') {
        std::string kind = kind_of(text);
        out += (out.empty() ? "" : " ") + kind;
        if (kind == "AGG")
            out += "/" + node_field(text, "aggstrategy");
        else if (kind == "WINDOWAGG")
            out += "/" + node_field(text, "partNumCols") + "," + node_field(text, "ordNumCols");
        else if (kind == "SORT")
            out += "/" + node_field(text, "numCols");
        std::string sub = kind == "SUBQUERYSCAN" ? node_field(text, "subplan") : node_field(text, "lefttree");
        if (sub == "<>" || sub == "<none>")
            break;
        text = sub;
    }
    return out + " rows " + node_field(top, "plan_rows");
}

// Checks which grouping steps are stacked, how many sort keys they use and how many rows are
// expected. Turning hashing off in a case forces the sorted form, so both forms of the same query
// can be compared.
TEST_F(PlannerTop, GroupingWindowAndDistinctSteps)
{
    struct Case {
        const char *sql;
        bool hashagg;
        const char *expected;
    };
    // Without statistics a column is taken to have 200 distinct values, hence the many 200s; a > 1
    // cuts that to about a third, 67. A sort is shared where its order fits: DISTINCT ON (a) with
    // ORDER BY a, b sorts once by two keys, and a window ordered by a over groups already sorted
    // by a adds none. Two windows with different orders each need their own Sort.
    const Case cases[] = {
        {"SELECT a, count(*) FROM t GROUP BY a", false, "AGG/1 SORT/1 SEQSCAN rows 200"},
        {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a", false, "AGG/1 SORT/1 SEQSCAN rows 200"},
        {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a", true, "SORT/1 AGG/2 SEQSCAN rows 200"},
        {"SELECT a FROM t GROUP BY a", false, "GROUP SORT/1 SEQSCAN rows 200"},
        {"SELECT a FROM t GROUP BY a HAVING a > 1", false, "GROUP SORT/1 SEQSCAN rows 67"},
        {"SELECT count(*) FROM t HAVING count(*) > 1", true, "AGG/0 SEQSCAN rows 1"},
        {"SELECT DISTINCT b FROM t", false, "UNIQUE SORT/1 SEQSCAN rows 200"},
        {"SELECT DISTINCT b FROM t ORDER BY b", true, "SORT/1 AGG/2 SEQSCAN rows 200"},
        {"SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b", true, "UNIQUE SORT/2 SEQSCAN rows 200"},
        {"SELECT DISTINCT ON (a) a, b FROM t", true, "UNIQUE SORT/1 SEQSCAN rows 200"},
        {"SELECT DISTINCT count(*) FROM t GROUP BY a", true, "AGG/2 AGG/2 SEQSCAN rows 200"},
        {"SELECT DISTINCT count(*) FROM t GROUP BY a", false, "UNIQUE SORT/1 AGG/1 SORT/1 SEQSCAN rows 200"},
        {"SELECT DISTINCT a, count(*) OVER () FROM t", true, "AGG/2 WINDOWAGG/0,0 SEQSCAN rows 200"},
        {"SELECT a, sum(b) OVER (PARTITION BY a ORDER BY b) FROM t", true, "WINDOWAGG/1,1 SORT/2 SEQSCAN rows 1160"},
        {"SELECT sum(b) OVER (PARTITION BY a), rank() OVER (ORDER BY b) FROM t", true, "WINDOWAGG/0,1 SORT/1 WINDOWAGG/1,0 SORT/1 SEQSCAN rows 1160"},
        {"SELECT count(*) OVER () FROM t", true, "WINDOWAGG/0,0 SEQSCAN rows 1160"},
        {"SELECT a, sum(count(*)) OVER (ORDER BY a) FROM t GROUP BY a", true, "WINDOWAGG/0,1 SORT/1 AGG/2 SEQSCAN rows 200"},
        {"SELECT a, sum(count(*)) OVER (ORDER BY a) FROM t GROUP BY a", false, "WINDOWAGG/0,1 AGG/1 SORT/1 SEQSCAN rows 200"},
        {"SELECT a, rank() OVER w FROM t WINDOW w AS (ORDER BY a) ORDER BY a", true, "WINDOWAGG/0,1 SORT/1 SEQSCAN rows 1160"},
        {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a LIMIT 2", true, "LIMIT SORT/1 AGG/2 SEQSCAN rows 2"},
        {"SELECT DISTINCT b FROM t LIMIT 3", true, "LIMIT AGG/2 SEQSCAN rows 3"},
        {"SELECT a FROM t ORDER BY a FOR UPDATE", true, "LOCKROWS SORT/1 SEQSCAN rows 1160"},
        {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1", true, "SORT/1 AGG/2 APPEND rows 2390"},
        {"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1 LIMIT 1", true, "LIMIT SORT/1 AGG/2 APPEND rows 1"},
        {"SELECT a FROM t UNION SELECT a FROM u FOR UPDATE", true,
         "ERROR 0A000 SELECT FOR UPDATE/SHARE is not allowed with UNION/INTERSECT/EXCEPT / "},
        {"SELECT max(a) FROM t", true, "AGG/0 SEQSCAN rows 1"},
    };
    std::vector<std::string> lines = db_->run([&cases] {
        std::vector<std::string> out;
        make_analysis_schema();
        for (const Case &c : cases) {
            // Set for every case, as the value from the previous one would otherwise still apply.
            enable_hashagg = c.hashagg;
            out.push_back(grouping_spine(plan_text(c.sql)));
        }
        enable_hashagg = true;
        /* With an index on a the maximum is read from its end, and sorted grouping can come from it. */
        index_on(RelnameGetRelid("t"), "t_a", 1);
        out.push_back("max over index: " + grouping_spine(plan_text("SELECT max(a) FROM t")));
        // With sequential scans and hashing discouraged, grouping should take its order from the
        // index and need no Sort.
        enable_seqscan = false;
        enable_hashagg = false;
        out.push_back("grouped by index: " + grouping_spine(plan_text("SELECT a, count(*) FROM t GROUP BY a")));
        enable_seqscan = true;
        enable_hashagg = true;
        return out;
    });
    ASSERT_EQ(lines.size(), std::size(cases) + 2) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << cases[i].sql << (cases[i].hashagg ? "" : " (no hashing)");
    // The spine ends at the Result, since the index read that finds the maximum does not hang
    // below it as its left input.
    EXPECT_EQ(lines[std::size(cases)], "max over index: RESULT rows 1");
    // The query uses only column a, so the index alone can answer it.
    EXPECT_EQ(lines[std::size(cases) + 1], "grouped by index: AGG/1 INDEXONLYSCAN rows 200");
}

} // namespace
