// Seeded mutation run of the statement-analysis fuzz step: mutations of a
// few statements over the fixed schema, all analysed in one backend; each
// must end in queries or a clean error.
#include "corvex.h"

#include "fuzz/analyze_fuzz_driver.h"
#include "support/template1_backend.h"
#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs each of these strings, unchanged and in 60 mutated forms, through analyze_fuzz::step() and
// fails for each internal error that comes back. Ten strings give 10 * 61 = 610 inputs, built
// first and then analysed in one db.run() call after fuzz_schema() has made the tables, views and
// rules they name. Several strings hold two or more statements separated by semicolons, so one
// input can mix statement kinds.
const char *const seeds[] = {
    "SELECT a, count(*) FROM t JOIN u USING (a) WHERE b > 1 GROUP BY a HAVING count(*) > 1 ORDER BY 1 LIMIT 3",
    "SELECT 1 INTO x UNION SELECT 2 ORDER BY 1; (SELECT a FROM t ORDER BY a) EXCEPT ALL SELECT a FROM u",
    "VALUES (1, 'a'), (2.5, NULL) ORDER BY 1; INSERT INTO t (a, c) VALUES (1, 'x'), (DEFAULT, 'y') RETURNING *",
    "UPDATE t SET b = u.a FROM u WHERE t.a = u.a RETURNING t.*; DELETE FROM t USING w WHERE t.a = w.id",
    "DECLARE c SCROLL CURSOR FOR SELECT * FROM t AS x FOR UPDATE OF x; EXPLAIN SELECT * FROM t FOR SHARE",
    "SELECT (SELECT d FROM u LIMIT 1), EXISTS (SELECT 1), a IN (SELECT a FROM u), (a, c) = (SELECT a, d FROM u) FROM t",
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT * FROM r",
    "SELECT DISTINCT ON (a) a, b FROM t ORDER BY a, b; INSERT INTO t SELECT 'x', 1 FROM u ORDER BY 1",
    "SELECT v.a, vv.d FROM v JOIN vv USING (a) FOR UPDATE OF v; UPDATE v SET a = 1; INSERT INTO vv VALUES (1, 'x')",
    ("INSERT INTO u VALUES (1, 'x') RETURNING *; UPDATE u SET d = 'y' WHERE a = 2; DELETE FROM u; "
     "INSERT INTO v VALUES (1, 'a', 'b') RETURNING a"),
};

// Fragments handed to mutate_text() along with the seed. Some cannot stand alone, such as the lone
// quote or "t.", which can leave a literal or a name unfinished.
const char *const tokens[] = {"(", ")", ",", "SELECT", "UNION", "INTO x", "FROM t", "VALUES (1)", "DEFAULT",
                              "FOR UPDATE", "ORDER BY", "*", ".", "RETURNING", "WHERE", "=", "'", "1", "a",
                              "t.", "v", "vv", "EXISTS", "IN", "ARRAY", "count(*)", "OVER ()", "$1", ";"};

TEST(AnalyzeFuzz, SeededMutationsEndInQueriesOrCleanErrors)
{
    // The fixed start value makes the engine give the same number sequence on every run. One
    // engine serves all seeds in turn, so adding or moving a seed also changes what the later ones
    // draw.
    std::mt19937 rng(30);
    std::vector<std::string> inputs;
    for (const char *seed : seeds) {
        inputs.push_back(seed);
        for (int i = 0; i < 60; i++)
            inputs.push_back(mutate_text(seed, rng, tokens));
    }
    Template1 db;
    std::vector<std::string> problems = db.run([&inputs] {
        analyze_fuzz::fuzz_schema();
        std::vector<std::string> out;
        for (const std::string &in : inputs) {
            std::string problem = analyze_fuzz::step(reinterpret_cast<const uint8_t *>(in.data()), in.size());
            if (!problem.empty())
                out.push_back(problem);
        }
        // Marks that the loop reached its end; it must stay the last element, after any problems.
        out.push_back("done");
        return out;
    });
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "done");
    // The bound i + 1 leaves out the closing "done", so each earlier element becomes a failure of
    // its own.
    for (size_t i = 0; i + 1 < problems.size(); i++)
        ADD_FAILURE() << problems[i];
}

} // namespace
