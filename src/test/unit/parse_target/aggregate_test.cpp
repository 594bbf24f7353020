// Aggregate and window-function calls over real catalogs: where they may
// appear, grouping (also through a primary key), nesting, shared windows,
// and the support-call expressions of an aggregate.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/outfuncs.h"
#include "parser/parse_agg.h"
#include "support/template1_backend.h"
#include "target_driver.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends SQL with aggregate and window calls through analyse_targets and checks either the error
// line or a few fields of the printed result. A test passes db_.run a callback that creates its
// tables, analyses the statements and returns one string per finding; the comparison happens after
// run has returned. Results and expectations are paired by position, so a new case needs its
// expected line at the same index. The last test calls build_aggregate_fnexprs directly and needs
// no table.
class Aggregates : public ::testing::Test {
  protected:
    Template1 db_;
};

// "ok" or the error line of the first statement's analysis.
std::string outcome(const char *sql)
{
    // rfind with position 0 can match just at the start, so this is a prefix test. A result
    // without lines also counts as "ok".
    std::vector<std::string> lines = analyse_targets(sql);
    return !lines.empty() && lines[0].rfind("ERROR", 0) == 0 ? lines[0] : "ok";
}

TEST_F(Aggregates, PlacementAndGrouping)
{
    std::vector<std::string> lines = db_.run([] {
        make_test_table("tc", {{"a", INT4OID}, {"b", INT4OID}, {"s", TEXTOID}});
        Oid tk = make_test_table("tk", {{"k", INT4OID}, {"v", TEXTOID}});
        // tk has a key on column 1, k, while tc has none, so grouping by one column can cover a
        // second one in tk but not in tc.
        make_primary_key(tk, 1);
        // Grouping by a covers a + 1, since the expression is built from a grouped column, but
        // grouping by a + 1 covers that whole expression and not a on its own. The tk cases show a
        // key column covering v, also through the alias x and a join.
        const char *cases[] = {
            "SELECT a FROM tc WHERE sum(a) > 0",
            "SELECT 1 FROM tc JOIN tc AS t2 ON sum(tc.a) > 0",
            "SELECT count(*) FROM tc GROUP BY count(*)",
            "SELECT sum(sum(a)) FROM tc",
            "SELECT a, s FROM tc GROUP BY a",
            "SELECT 1, s FROM tc GROUP BY a",
            "SELECT a + 1 FROM tc GROUP BY a + 1",
            "SELECT a + 1 FROM tc GROUP BY a",
            "SELECT a FROM tc GROUP BY a + 1",
            "SELECT a, sum(b) FROM tc GROUP BY a HAVING max(b) > a",
            "SELECT a FROM tc GROUP BY a HAVING b > 0",
            "SELECT k, v FROM tk GROUP BY k",
            "SELECT v FROM tk GROUP BY v",
            "SELECT x.v FROM tk AS x JOIN tc ON tc.a = x.k GROUP BY x.k",
            "SELECT sum(a) + 1, count(*) FROM tc",
        };
        std::vector<std::string> out;
        for (const char *sql : cases)
            out.push_back(outcome(sql));
        return out;
    });
    // The number after @ is the 1-based position in the statement: in the first case "SELECT a
    // FROM tc WHERE " takes 23 characters, so sum starts at 24. For a nested call it is the inner
    // one.
    std::vector<std::string> expected = {
        "ERROR 42803 aggregates not allowed in WHERE clause @24",
        "ERROR 42803 aggregates not allowed in JOIN conditions @35",
        "ERROR 42803 aggregates not allowed in GROUP BY clause @8",
        "ERROR 42803 aggregate function calls cannot be nested @12",
        "ERROR 42803 column \"tc.s\" must appear in the GROUP BY clause or be used in an aggregate function @11",
        "ERROR 42803 column \"tc.s\" must appear in the GROUP BY clause or be used in an aggregate function @11",
        "ok",
        "ok",
        "ERROR 42803 column \"tc.a\" must appear in the GROUP BY clause or be used in an aggregate function @8",
        "ok",
        "ERROR 42803 column \"tc.b\" must appear in the GROUP BY clause or be used in an aggregate function @36",
        "ok",
        "ok",
        "ok",
        "ok",
    };
    expect_lines(lines, expected);
}

TEST_F(Aggregates, GroupingByAPrimaryKeyRecordsTheConstraint)
{
    std::vector<std::string> lines = db_.run([] {
        Oid tk = make_test_table("tk", {{"k", INT4OID}, {"v", TEXTOID}});
        make_primary_key(tk, 1);
        std::vector<std::string> out;
        // The first statement needs the key to justify v; the second reads just the grouped
        // column, so it must not depend on the constraint.
        for (const char *sql : {"SELECT k, v FROM tk GROUP BY k", "SELECT k FROM tk GROUP BY k"}) {
            analyse_targets(sql, {.inspect = [&](ParseState *, Query *q) {
                                std::string deps;
                                ListItem *lc;
                                foreach (lc, q->constraintDeps)
                                    deps += (deps.empty() ? "" : ",") + std::string(get_constraint_name(lfirst_oid(lc)));
                                out.push_back(deps.empty() ? "none" : deps);
                            }});
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"tk_pkey", "none"}));
}

TEST_F(Aggregates, AggregateArgumentsBecomeTargetLists)
{
    std::vector<std::string> lines = db_.run([] {
        make_test_table("tc", {{"a", INT4OID}, {"b", INT4OID}, {"s", TEXTOID}});
        std::vector<std::string> out;
        for (const char *sql : {"SELECT count(*) FROM tc", "SELECT max(a ORDER BY b) FROM tc",
                                "SELECT count(DISTINCT a) FROM tc", "SELECT max(3)"}) {
            std::vector<std::string> res = analyse_targets(sql);
            const std::string &l = res[0];
            if (l.rfind("ERROR", 0) == 0) {
                out.push_back(l);
                continue;
            }
            std::string args = field_of(l, "args");
            int entries = 0;
            // The search restarts one character past the last match, so each entry is found once.
            // count(*) has none, and max(a ORDER BY b) has two, since the sort key b is stored
            // beside the argument a.
            for (size_t at = args.find("{TARGETENTRY"); at != std::string::npos; at = args.find("{TARGETENTRY", at + 1))
                entries++;
            // An empty list prints as <>, and to_string turns the comparison into 0 or 1: ORDER BY
            // b gives "order 1".
            out.push_back(std::to_string(entries) + " order " + std::to_string(field_of(l, "aggorder") != "<>") +
                          " distinct " + std::to_string(field_of(l, "aggdistinct") != "<>") + " levelsup " +
                          field_of(l, "agglevelsup"));
        }
        return out;
    });
    std::vector<std::string> expected = {
        "0 order 0 distinct 0 levelsup 0",
        "2 order 1 distinct 0 levelsup 0",
        "1 order 0 distinct 1 levelsup 0",
        "1 order 0 distinct 0 levelsup 0",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(Aggregates, WindowFunctions)
{
    std::vector<std::string> lines = db_.run([] {
        make_test_table("tc", {{"a", INT4OID}, {"b", INT4OID}, {"s", TEXTOID}});
        std::vector<std::string> out;
        // winref 1 is the named window w in both statements. In the first, the inline PARTITION BY
        // s matches w and shares its number. In the second no call uses w unchanged, so the
        // numbers start at 2, and PARTITION BY s ORDER BY b gets 4 although (w ORDER BY b) has 2.
        for (const char *sql : {"SELECT sum(a) OVER (PARTITION BY s), count(*) OVER (PARTITION BY s), "
                                "max(b) OVER (ORDER BY a), sum(b) OVER w FROM tc WINDOW w AS (PARTITION BY s)",
                                /* A window built on w is a window of its own, shared only by the same text. */
                                "SELECT sum(a) OVER (w ORDER BY b), count(*) OVER (w ORDER BY b), "
                                "max(a) OVER (ORDER BY b), min(a) OVER (PARTITION BY s ORDER BY b) "
                                "FROM tc WINDOW w AS (PARTITION BY s)"}) {
            /* The four calls; the junk entries the window clauses added follow them. */
            std::vector<std::string> res = analyse_targets(sql);
            for (size_t i = 0; i < res.size() && i < 4; i++)
                out.push_back(res[i].rfind("ERROR", 0) == 0 ? res[i] : field_of(res[i], "winref"));
        }
        // A window call used as an argument is reported at its own position, and the outer call
        // decides the error: 42P20 when that is a window call, 42803 when it is a plain aggregate.
        const char *refused[] = {
            "SELECT sum(a) OVER w FROM tc",
            "SELECT sum(sum(a) OVER ()) OVER () FROM tc",
            "SELECT a FROM tc WHERE count(*) OVER () > 1",
            "SELECT a FROM tc GROUP BY a HAVING count(*) OVER () > 1",
            "SELECT count(*) OVER () FROM tc GROUP BY count(*) OVER ()",
            "SELECT sum(a) OVER (PARTITION BY count(*) OVER ()) FROM tc",
            "SELECT sum(count(*) OVER ()) FROM tc",
        };
        for (const char *sql : refused)
            out.push_back(outcome(sql));
        return out;
    });
    std::vector<std::string> expected = {
        "1",
        "1",
        "2",
        "1",
        "2",
        "2",
        "3",
        "4",
        "ERROR 42704 window \"w\" does not exist @20",
        "ERROR 42P20 window function calls cannot be nested @12",
        "ERROR 42P20 window functions not allowed in WHERE clause @24",
        "ERROR 42P20 window functions not allowed in HAVING clause @36",
        "ERROR 42P20 window functions not allowed in GROUP BY clause @8",
        "ERROR 42P20 window functions not allowed in window definition @34",
        "ERROR 42803 aggregate function calls cannot contain window function calls @12",
    };
    expect_lines(lines, expected);
}

TEST_F(Aggregates, SupportCallExpressions)
{
    std::vector<std::string> lines = db_.run([] {
        Oid inputs[] = {INT4OID, TEXTOID};
        Expr *trans, *final;
        // The state type INT8OID is both the result and the first argument of the transition call,
        // and the first argument of the final call, which returns NUMERICOID.
        build_aggregate_fnexprs(inputs, 2, INT8OID, NUMERICOID, C_COLLATION_OID, 1219, 1833, &trans, &final);
        std::vector<std::string> out = {nodeToString(trans), nodeToString(final)};
        // final still points to the earlier tree here, so "no final" appears just when the
        // function sets it to null for an invalid final function.
        build_aggregate_fnexprs(inputs, 1, INT8OID, INT8OID, InvalidOid, 1219, InvalidOid, &trans, &final);
        out.push_back(final == nullptr ? "no final" : nodeToString(final));
        return out;
    });
    // The checks below index three lines, so a wrong count must end the test here.
    ASSERT_EQ(lines.size(), 3u);
    /* The state first, then the inputs, all placeholder executor parameters of the input collation. */
    const std::string &trans = lines[0];
    EXPECT_EQ(field_of(trans, "funcid"), "1219");
    EXPECT_EQ(field_of(trans, "funcresulttype"), "20");
    EXPECT_EQ(field_of(trans, "inputcollid"), "950");
    EXPECT_EQ(field_of(trans, "funccollid"), "0");
    std::string args = field_of(trans, "args");
    std::vector<std::string> types;
    // field_of reads the first occurrence, so the text is cut at each match to reach the later
    // parameters: state 20, then inputs 23 and 25.
    for (size_t at = args.find(":paramtype "); at != std::string::npos; at = args.find(":paramtype ", at + 1))
        types.push_back(field_of(args.substr(at), "paramtype"));
    EXPECT_EQ(types, (std::vector<std::string>{"20", "23", "25"}));
    EXPECT_EQ(field_of(args, "paramkind"), "1");
    EXPECT_EQ(field_of(args, "paramid"), "-1");
    EXPECT_EQ(field_of(args, "paramcollid"), "950");
    EXPECT_EQ(field_of(lines[1], "funcid"), "1833");
    EXPECT_EQ(field_of(lines[1], "funcresulttype"), "1700");
    EXPECT_EQ(field_of(field_of(lines[1], "args"), "paramtype"), "20");
    EXPECT_EQ(lines[2], "no final");
}

} // namespace
