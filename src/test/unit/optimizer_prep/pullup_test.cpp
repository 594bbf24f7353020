// Join-tree preprocessing from SQL text: sub-links pulled up into semi- and
// anti-joins, simple sub-queries merged into the parent, UNION ALL as
// append relations, and outer joins reduced by the conditions above them.
#include "corvex.h"

#include "nodes/outfuncs.h"
#include "optimizer/prep.h"
#include "prep_fixture.h"
#include "support/statement_analysis.h"
#include "support/child_report.h"
#include "support/template1_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace prepfix;

namespace {

class PullUp : public Template1Suite<PullUp> {};

struct Case {
    const char *sql;
    const char *expected; /* jointree_text after preprocessing, then appendrels_text */
};

// One backend runs every case; each case gives one line.
std::vector<std::string> run_cases(Template1 *db, const std::vector<Case> &cases)
{
    return db->run([&] {
        make_analysis_schema();
        std::vector<std::string> out;
        for (const Case &c : cases) {
            std::string line;
            std::string outcome = attempt([&] {
                PlannerInfo *root = root_of(c.sql);
                preprocess_jointree(root);
                line = jointree_text(root) + " " + appendrels_text(root);
            });
            out.push_back(outcome == "ok" ? line : "ERROR " + outcome);
        }
        return out;
    });
}

std::vector<std::string> expected_of(const std::vector<Case> &cases)
{
    std::vector<std::string> out;
    for (const Case &c : cases)
        out.push_back(c.expected);
    return out;
}

TEST_F(PullUp, SubLinksBecomeSemiAndAntiJoins)
{
    const std::vector<Case> cases = {
        /*
         * IN and a correlated EXISTS stack two semi-joins over the FROM list
         * [t]; the IN's sub-select is then merged in as [u]
         */
        {"SELECT * FROM t WHERE t.a IN (SELECT u.a FROM u) AND EXISTS (SELECT 1 FROM w WHERE w.id = t.a)",
         "[(([t] SEMI [u]) ? SEMI w) ?] ()"},
        {"SELECT * FROM t WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a = t.a)", "[([t] ANTI u) ?] ()"},
        /* a sub-link in the converted test that needs only the new inner side goes into it */
        {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a AND EXISTS (SELECT 1 FROM w WHERE w.id = u.a))",
         "[([t] SEMI (u SEMI w) ?) ?] ()"},
        /* NOT IN, IN under OR and an uncorrelated EXISTS stay sub-links */
        {"SELECT * FROM t WHERE NOT t.a IN (SELECT u.a FROM u)", "[t] ?sublink ()"},
        {"SELECT * FROM t WHERE t.a IN (SELECT u.a FROM u) OR t.b = 1", "[t] ?sublink ()"},
        {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u)", "[t] ?sublink ()"},
        /* a correlated IN cannot be a join input */
        {"SELECT * FROM t WHERE t.a IN (SELECT u.a FROM u WHERE u.d = t.c)", "[t] ?sublink ()"},
        /* in a left join's ON: only a test of the nullable side is pulled into it */
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a AND u.a IN (SELECT w.id FROM w)",
         "[(t LEFT (u SEMI [w]) ?) ?] ()"},
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a AND t.a IN (SELECT w.id FROM w)",
         "[(t LEFT u) ?sublink] ()"},
    };
    EXPECT_EQ(run_cases(db_, cases), expected_of(cases));
}

TEST_F(PullUp, OuterJoinsReducedByStrictConditionsAbove)
{
    const std::vector<Case> cases = {
        {"SELECT * FROM t FULL JOIN u ON t.a = u.a WHERE t.b > 0", "[(t LEFT u) ?] ? ()"},
        {"SELECT * FROM t FULL JOIN u ON t.a = u.a WHERE t.b > 0 AND u.a > 0", "[(t INNER u) ?] ? ()"},
        /* only the right side is non-null: a left join with the inputs exchanged */
        {"SELECT * FROM t FULL JOIN u ON t.a = u.a WHERE u.a > 0", "[(u LEFT t) ?] ? ()"},
        {"SELECT * FROM t FULL JOIN u ON t.a = u.a", "[(t FULL u) ?] ()"},
        {"SELECT * FROM t RIGHT JOIN u ON t.a = u.a", "[(u LEFT t) ?] ()"},
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a WHERE u.a = 1", "[(t INNER u) ?] ? ()"},
        /* IS NULL is not strict: the left join stays, unless the join needs that column */
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a WHERE u.d IS NULL", "[(t LEFT u) ?] ? ()"},
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a WHERE u.a IS NULL", "[(t ANTI u) ?] ? ()"},
        /* a condition on the left join's own outer side reduces nothing */
        {"SELECT * FROM t LEFT JOIN u ON t.a = u.a WHERE t.b = 1", "[(t LEFT u) ?] ? ()"},
        /* a nested left join below an inner join's strict condition */
        {"SELECT * FROM w JOIN (t LEFT JOIN u ON t.a = u.a) ON w.id = u.a", "[(w INNER (t INNER u) ?) ?] ()"},
    };
    EXPECT_EQ(run_cases(db_, cases), expected_of(cases));
}

TEST_F(PullUp, SimpleSubqueriesMergedIntoTheParent)
{
    const std::vector<Case> cases = {
        {"SELECT * FROM (SELECT a, b FROM t WHERE b > 0) s", "[[t] ?] ()"},
        {"SELECT * FROM (SELECT t.a FROM t JOIN u ON t.a = u.a) s, w", "[[(t INNER u) ?], w] ()"},
        /* what changes the rows or their number keeps the sub-query */
        {"SELECT * FROM (SELECT a FROM t LIMIT 5) s", "[s] ()"},
        {"SELECT * FROM (SELECT DISTINCT a FROM t) s", "[s] ()"},
        /* random(): the catalog's volatile random-number function */
        {"SELECT * FROM (SELECT a, random() AS r FROM t) s", "[s] ()"},
        {"SELECT * FROM (SELECT a FROM t GROUP BY a) s", "[s] ()"},
        {"SELECT * FROM (SELECT a FROM t FOR UPDATE) s", "[s] ()"},
        {"SELECT * FROM (WITH x AS (SELECT 1) SELECT a FROM t) s", "[s] ()"},
        {"SELECT * FROM (SELECT count(*) AS n FROM t) s", "[s] ()"},
        {"SELECT * FROM (SELECT 1 AS one) s", "[s] ()"},
        /* UNION ALL of equal column types: an append relation of its two leaves */
        {"SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u) s", "[s*] (1>4 1>5)"},
        /* a member with its own conditions stays a sub-query inside the append relation */
        {"SELECT * FROM (SELECT a FROM t WHERE b > 0 UNION ALL SELECT a FROM u) s", "[s*] (1>2 1>4)"},
        /* ordered or limited, of differing types, or without ALL: a sub-query */
        {"SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u ORDER BY 1) s", "[s] ()"},
        {"SELECT * FROM (SELECT a FROM t UNION ALL SELECT a FROM u LIMIT 3) s", "[s] ()"},
        {"SELECT * FROM (SELECT a FROM t UNION ALL SELECT id FROM w) s", "[s] ()"},
        {"SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) s", "[s] ()"},
        /* one with a WITH of its own keeps it */
        {"SELECT * FROM (WITH x AS (SELECT 1) SELECT a FROM t UNION ALL SELECT a FROM u) s", "[s] ()"},
        /* a top-level UNION ALL is flattened the same way */
        {"SELECT a FROM t UNION ALL SELECT a FROM u", "[*SELECT* 1*] (1>4 1>5)"},
        {"SELECT a FROM t UNION SELECT a FROM u", "[] ()"},
    };
    EXPECT_EQ(run_cases(db_, cases), expected_of(cases));
}

// Outputs of a sub-query pulled up below an outer join: what would not go
// NULL with the sub-query's rows is wrapped in a place-holder above the join.
TEST_F(PullUp, PlaceHoldersForNullableOutputs)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        PlannerInfo *root = root_of("SELECT s.x, s.p, s.q, s.r FROM t LEFT JOIN "
                                    "(SELECT u.a AS x, u.a + 1 AS p, COALESCE(u.a, 0) AS q, 1 AS r FROM u) s "
                                    "ON t.a = s.q");
        preprocess_jointree(root);
        std::vector<std::string> out;
        const ListItem *l;
        foreach (l, root->parse->targetList) {
            Node *expr = (Node *) ((TargetEntry *) lfirst(l))->expr;
            out.push_back(std::string(((TargetEntry *) lfirst(l))->resname) + " " +
                          (IsA(expr, PlaceHolderVar) ? "placeholder" : IsA(expr, Var) ? "var" : "expr"));
        }
        /* the join's own condition sees the output unwrapped */
        auto *j = (JoinExpr *) linitial(root->parse->jointree->fromlist);
        Node *cond_arg = (Node *) lsecond(((OpExpr *) j->quals)->args);
        out.push_back(std::string("on ") + (IsA(cond_arg, PlaceHolderVar) ? "placeholder" : "plain"));
        out.push_back("last id " + std::to_string(root->glob->lastPHId));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"x var", "p expr", "q placeholder", "r placeholder", "on plain",
                                               "last id 2"}));
    /* with no outer join above, nothing can go NULL: no place-holders */
    std::string plain = db_->run1([] {
        make_analysis_schema();
        PlannerInfo *root = root_of("SELECT s.q, s.r FROM t, (SELECT COALESCE(u.a, 0) AS q, 1 AS r FROM u) s");
        preprocess_jointree(root);
        std::string out;
        const ListItem *l;
        foreach (l, root->parse->targetList)
            out += IsA(((TargetEntry *) lfirst(l))->expr, PlaceHolderVar) ? "placeholder " : "expr ";
        return out + std::to_string(root->glob->lastPHId);
    });
    EXPECT_EQ(plain, "expr expr 0");
}

// A place-holder made for a sub-query is evaluated at the relations that
// replace it, and later pull-ups leave the others' relations alone.
TEST_F(PullUp, PlaceHoldersNameTheRelationsThatReplacedTheSubquery)
{
    std::string line = db_->run1([] {
        make_analysis_schema();
        /* t 1, s1 2, join 3, s2 4, join 5; u and w appended as 6 and 7 */
        PlannerInfo *root = root_of("SELECT s1.q, s2.q FROM t LEFT JOIN (SELECT COALESCE(u.a, 0) AS q FROM u) s1 ON true "
                                    "LEFT JOIN (SELECT COALESCE(w.id, 0) AS q FROM w) s2 ON true");
        preprocess_jointree(root);
        std::string out;
        const ListItem *l;
        foreach (l, root->parse->targetList) {
            auto *phv = (PlaceHolderVar *) ((TargetEntry *) lfirst(l))->expr;
            out += "{";
            Bitmapset *rels = bms_copy(phv->phrels);
            int m;
            while ((m = bms_first_member(rels)) >= 0)
                out += std::to_string(m);
            out += "} ";
        }
        return out;
    });
    EXPECT_EQ(line, "{6} {7} ");
}

TEST_F(PullUp, RelationsOfAJoin)
{
    std::vector<std::string> lines = db_->run([] {
        make_analysis_schema();
        /* t 1, u 2, their join 3, w 4, the outer join 5 */
        PlannerInfo *root = root_of("SELECT * FROM (t JOIN u ON t.a = u.a) LEFT JOIN w ON w.id = t.a");
        std::vector<std::string> out;
        for (int joinrel : {3, 5, 9}) {
            std::string line;
            std::string outcome = attempt([&] {
                Bitmapset *rels = get_relids_for_join(root, joinrel);
                int m;
                while ((m = bms_first_member(rels)) >= 0)
                    line += std::to_string(m);
            });
            out.push_back(outcome == "ok" ? line : outcome);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"12", "124", "XX000 could not find join node 9 / "}));
}

} // namespace
