// Seeded mutations of SQL function bodies through the SQL validator with
// body checks on: every body is accepted or refused with a user-facing
// error whose position lies inside the statement (or, relative to the body,
// inside the body); none is an internal error or a crash.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/qx_proc_fn.h"
#include "mb/qx_wchar.h"
#include "support/template1_backend.h"
#include "utils/oid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

extern bool check_function_bodies;

namespace {

const char *const Seeds[] = {
    "SELECT 1",
    "SELECT 'a' || 'b'; SELECT 2",
    "SELECT x FROM t WHERE y = $1 AND z IN (1, 2, 3)",
    "INSERT INTO t VALUES (1, 'it''s', E'\\n')",
    "SELECT CASE WHEN a THEN b ELSE c END, ARRAY[1,2][1], 1::int4",
    "SELECT 'é' AS \"nämé\" -- comment\n /* block */",
};

// Bytes that matter to the scanner: quotes, dollar signs, comments, multibyte UTF-8.
const std::string Alphabet = "'\"$;()-/*\\\n aZ0,.:[]=\xc3\xa9";

std::string mutate(std::string body, std::mt19937 &rng)
{
    int edits = 1 + (int) (rng() % 4);
    for (int e = 0; e < edits; e++) {
        size_t at = body.empty() ? 0 : rng() % (body.size() + 1);
        char c = Alphabet[rng() % Alphabet.size()];
        switch (rng() % 3) {
        case 0:
            body.insert(at, 1, c);
            break;
        case 1:
            if (at < body.size())
                body.erase(at, 1);
            break;
        default:
            if (at < body.size())
                body[at] = c;
            break;
        }
    }
    return body;
}

TEST(SqlBodyMutation, EveryMutatedBodyIsAcceptedOrRefusedWithAPlacedError)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid nsp = make_schema("s");
        check_function_bodies = true;
        std::mt19937 rng(20261227);
        std::vector<std::string> problems;
        int accepted = 0, refused = 0;
        for (int i = 0; i < 400; i++) {
            std::string body = mutate(Seeds[i % (sizeof Seeds / sizeof Seeds[0])], rng);
            if (!qx_verifymbstr(body.c_str(), (int) body.size(), true))
                continue; // the client's text is checked for its encoding before it gets here
            std::string statement = "CREATE FUNCTION s.f() RETURNS void AS $$" + body + "$$ LANGUAGE sql";
            debug_query_string = statement.c_str();
            BeginInternalSubTransaction(nullptr);
            MemoryContext saved = CurrentMemoryContext;
            std::string problem;
            QX_TRY();
            {
                Oid none[1] = {InvalidOid};
                (void) ProcedureCreate("f", nsp, true, false, VOIDOID, BOOTSTRAP_SUPERUSERID, SQLlanguageId, 2248,
                                       body.c_str(), nullptr, false, false, false, false, false, 'v',
                                       buildoidvector(none, 0), 0, 0, 0, nullptr, 0, 100, 0);
                accepted++;
            }
            QX_CATCH();
            {
                MemoryContextSwitchTo(saved);
                ErrorData *edata = CopyErrorData();
                FlushErrorState();
                refused++;
                int statementChars = qx_mbstrlen_with_len(statement.c_str(), (int) statement.size());
                int bodyChars = qx_mbstrlen_with_len(body.c_str(), (int) body.size());
                if (edata->sqlstate == ERRCODE_INTERNAL_ERROR)
                    problem = "internal error";
                else if (edata->cursor_pos > statementChars + 1)
                    problem = "cursor " + std::to_string(edata->cursor_pos) + " past the statement";
                else if (edata->internal_pos > 0 &&
                         (edata->internal_query == nullptr || body != edata->internal_query ||
                          edata->internal_pos > bodyChars + 1))
                    problem = "internal position outside the body";
                else if (edata->cursor_pos == 0 && edata->internal_pos == 0 &&
                         (edata->context == nullptr || strstr(edata->context, "SQL function \"f\"") == nullptr))
                    problem = "no position and no function context";
                if (!problem.empty())
                    problem += std::string(": ") + (edata->message ? edata->message : "") + " [" + body + "]";
                FreeErrorData(edata);
            }
            QX_END_TRY();
            RollbackAndReleaseCurrentSubTransaction();
            if (!problem.empty())
                problems.push_back(problem);
        }
        debug_query_string = nullptr;
        problems.push_back(std::to_string(accepted) + " " + std::to_string(refused));
        return problems;
    });
    ASSERT_FALSE(lines.empty());
    int accepted = 0, refused = 0;
    ASSERT_EQ(sscanf(lines.back().c_str(), "%d %d", &accepted, &refused), 2) << lines.back();
    // Both outcomes occur, and most mutated bodies reach the validator.
    EXPECT_GT(accepted, 20);
    EXPECT_GT(refused, 100);
    lines.pop_back();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

} // namespace
