// Seeded mutation run of the planning fuzz step: mutations of a few
// statements over the fixed schema, all planned in one backend; each must
// end in a plan whose copy writes the same text, or in a clean error.
#include "corvex.h"

#include "optimizer_top/fuzz/plan_fuzz_driver.h"
#include "support/template1_backend.h"
#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Feeds each seed statement, followed by 40 mutations of it, to plan_fuzz::step inside one backend
// and keeps the non-empty texts it returns. They come back out of the backend as strings with a
// closing marker behind them, and each one becomes a test failure. Some seeds hold two statements,
// so the step also meets multi-statement text.
const char *const seeds[] = {
    "SELECT a, count(*) FROM t JOIN u USING (a) WHERE b > 1 GROUP BY a HAVING count(*) > 1 ORDER BY 1 LIMIT 3",
    "SELECT DISTINCT b FROM t WHERE a = 1 ORDER BY b OFFSET 2",
    "SELECT 1 HAVING 2 > 1; SELECT a FROM t GROUP BY a, b ORDER BY b",
    "SELECT t.a, u.d FROM t LEFT JOIN u ON t.a = u.a WHERE u.d IS NULL",
    "SELECT a FROM t WHERE a IN (SELECT a FROM u) OR EXISTS (SELECT 1 FROM w WHERE w.id = t.a)",
    "SELECT * FROM (SELECT a, b FROM t LIMIT 10) s WHERE s.b > 0",
    "SELECT a, sum(b) OVER (PARTITION BY a ORDER BY b) FROM t",
    "SELECT a FROM t UNION SELECT a FROM u ORDER BY 1; SELECT c FROM t FOR UPDATE",
    "UPDATE t SET b = 2 WHERE a = 1; DELETE FROM t WHERE a = 3",
};

const char *const tokens[] = {"(", ")", ",", "SELECT", "UNION", "FROM t", "WHERE", "GROUP BY", "ORDER BY",
                              "HAVING", "LIMIT", "OFFSET", "DISTINCT", "=", "1", "NULL", "a", "b", "t.",
                              "JOIN u USING (a)", "EXISTS", "IN", "count(*)", "OVER ()", ";"};

TEST(PlanFuzz, SeededMutationsEndInPlansOrCleanErrors)
{
    // The fixed seed makes the generator give the same numbers on each run, so a failing input can
    // be met again.
    std::mt19937 rng(34);
    std::vector<std::string> inputs;
    for (const char *seed : seeds) {
        // The unchanged statement goes in too: 9 seeds with 41 texts each give 369 inputs.
        inputs.push_back(seed);
        for (int i = 0; i < 40; i++)
            inputs.push_back(mutate_text(seed, rng, tokens));
    }
    Template1 db;
    std::vector<std::string> problems = db.run([&inputs] {
        plan_fuzz::fuzz_schema();
        std::vector<std::string> out;
        for (const std::string &in : inputs) {
            std::string problem = plan_fuzz::step(reinterpret_cast<const uint8_t *>(in.data()), in.size());
            if (!problem.empty())
                out.push_back(problem);
        }
        // Shows that the loop got through all inputs; a list that ends otherwise was cut short.
        out.push_back("done");
        return out;
    });
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "done");
    // Stops before the last entry, so a list holding just the marker reports nothing.
    for (size_t i = 0; i + 1 < problems.size(); i++)
        ADD_FAILURE() << problems[i];
}

} // namespace
