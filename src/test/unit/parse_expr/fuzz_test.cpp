// Seeded mutation run of the expression-analysis fuzz step: mutations of a
// few select lists, all analysed in one backend; each must end in an
// analysed tree or a clean error.
#include "corvex.h"

#include "fuzz/expr_fuzz_driver.h"
#include "support/template1_backend.h"
#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Each seed is a bare select list. expr_fuzz::statement() puts SELECT before it and "FROM t, u AS
// v" after it, so a seed that brought its own SELECT or FROM would nearly always end in a syntax
// error.
const char *const seeds[] = {
    "x IN (1, 2, y), (a, b) < (1, 2), ROW(1, 'a')",
    "CASE c WHEN 'a' THEN 1 ELSE 2.5 END, COALESCE(a, b, 1), GREATEST(x, 1)",
    "ARRAY[[1, 2], [3, 4]], ARRAY[a, b]::int8[], t.a, v.d, t.*",
    "NULLIF(a, b), a IS DISTINCT FROM b, a IS OF (int4, text), NOT (a = 1) AND b > 2 OR c IS NULL",
    "c LIKE 'x%', x BETWEEN 1 AND y, (1).f, $1, x = ANY (ARRAY[1]), a COLLATE \"C\"",
    "c::varchar(2), CAST(a AS numeric(5, 1)), 'abc'::text || c, -x, t.x.y.z.w",
};

const char *const tokens[] = {"(", ")", ",", "ROW", "ARRAY[", "]", "IN", "NOT", "=", "<", "NULL", "*", ".",
                              "CASE", "WHEN", "THEN", "END", "::", "'", "1", "a", "t.", "ANY", "IS", "OF"};

TEST(ExprFuzz, SeededMutationsEndInTreesOrCleanErrors)
{
    // The fixed seed makes each run draw the same numbers, so a reported problem comes back on the
    // next run.
    std::mt19937 rng(29);
    // Holds every seed unmutated plus 60 mutations of it: 6 * 61 = 366 inputs.
    std::vector<std::string> inputs;
    for (const char *seed : seeds) {
        inputs.push_back(seed);
        for (int i = 0; i < 60; i++)
            inputs.push_back(mutate_text(seed, rng, tokens));
    }
    Template1 db;
    std::vector<std::string> problems = db.run([&inputs] {
        std::vector<std::string> out;
        for (const std::string &in : inputs) {
            std::string problem = expr_fuzz::step(reinterpret_cast<const uint8_t *>(in.data()), in.size());
            if (!problem.empty())
                out.push_back(problem);
        }
        // Marks that the loop reached its end. A list that is empty or ends otherwise means the
        // run broke off early.
        out.push_back("done");
        return out;
    });
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "done");
    // Stops before the last entry, which is the "done" mark.
    for (size_t i = 0; i + 1 < problems.size(); i++)
        ADD_FAILURE() << problems[i];
}

} // namespace
