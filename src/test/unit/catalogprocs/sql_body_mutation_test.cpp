// Seeded mutations of SQL function bodies through the SQL validator with
// body checks on (the step of fuzz/sql_body_fuzz_driver.h): every body is
// accepted or refused with a user-facing error whose position lies inside
// the statement (or, relative to the body, inside the body); none is an
// internal error or a crash. Also where a syntax error of a later statement
// of a body lands.
#include "catalogprocs/catalogprocs_support.h"

#include "fuzz/sql_body_fuzz_driver.h"
#include "mb/qx_wchar.h"
#include "support/template1_backend.h"
#include "support/text_mutation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

using sql_body_fuzz::Outcome;

class SqlBodyMutation : public Template1Suite<SqlBodyMutation> {};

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

// Runs every body through the step in one backend: the problems, then "accepted refused".
std::vector<std::string> run_bodies(const Template1 &db, const std::vector<std::string> &bodies,
                                    const std::vector<Oid> &argtypes)
{
    return db.run([&] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        int accepted = 0, refused = 0;
        for (const std::string &body : bodies) {
            sql_body_fuzz::StepResult r = sql_body_fuzz::step(nsp, body, argtypes);
            accepted += r.outcome == Outcome::Accepted;
            refused += r.outcome == Outcome::Refused;
            if (!r.problem.empty())
                out.push_back(r.problem);
        }
        out.push_back(std::to_string(accepted) + " " + std::to_string(refused));
        return out;
    });
}

void expect_sound(std::vector<std::string> lines, int min_accepted, int min_refused)
{
    ASSERT_FALSE(lines.empty());
    int accepted = 0, refused = 0;
    ASSERT_EQ(sscanf(lines.back().c_str(), "%d %d", &accepted, &refused), 2) << lines.back();
    // Both outcomes occur, and most mutated bodies reach the validator.
    EXPECT_GT(accepted, min_accepted);
    EXPECT_GT(refused, min_refused);
    lines.pop_back();
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(SqlBodyMutation, EveryMutatedBodyIsAcceptedOrRefusedWithAPlacedError)
{
    std::mt19937 rng(20261227);
    std::vector<std::string> bodies;
    for (int i = 0; i < 400; i++)
        bodies.push_back(mutate(Seeds[i % (sizeof Seeds / sizeof Seeds[0])], rng));
    expect_sound(run_bodies(*db_, bodies, {}), 20, 100);
}

// Bodies of several statements using the argument, and bodies with syntax
// errors early, in the middle and at the end, edited token-wise.
const char *const StatementSeeds[] = {
    "SELECT $1; SELECT $1 + 1; SELECT 'x' || $1::text",
    "SELECT $1 WHERE $1 > 0; VALUES ($1), (2); SELECT ($1, 'a')",
    "SELECT $1 * 2; SELECT $1::text, $1 IS NULL; VALUES ($1 + 1)",
    "SELECT CASE WHEN $1 > 0 THEN 'p' ELSE 'n' END; SELECT (ARRAY[$1, 2])[1]",
    "SELECT FROM FROM; SELECT 1",
    "SELECT 1; SELECT (2; SELECT 3",
    "SELECT 1; SELECT 2; SELECT 3 ,,",
    "SELECT 'é'; SELECT $1 $1",
    "SELECT $2",
    "",
    ";;",
};

const char *const Tokens[] = {"$1", "$2", "$0", ";", "(", ")", ",", "'", "$$", "SELECT", "FROM", "WHERE",
                              "1", "::int4", "--", "/*", "*/", "\xc3\xa9", "VALUES", "E'\\'"};

TEST_F(SqlBodyMutation, MutatedStatementListsWithArgumentsAndSyntaxErrorsStayPlaced)
{
    std::mt19937 rng(31);
    std::vector<std::string> bodies;
    for (const char *seed : StatementSeeds) {
        bodies.push_back(seed);
        for (int i = 0; i < 40; i++)
            bodies.push_back(mutate_text(seed, rng, Tokens));
    }
    /* Bodies are analysed too: a token edit that still parses mostly no longer analyses, so fewer pass. */
    expect_sound(run_bodies(*db_, bodies, {INT4OID}), 5, 100);
}

// A syntax error in a later statement of the body, after a multibyte
// character, is reported at its character position in the defining statement.
TEST_F(SqlBodyMutation, ASyntaxErrorOfALaterStatementIsPlacedByCharacters)
{
    struct Case {
        std::string body;
        std::string at; // the token the parser stops at (its first occurrence after "; ")
    };
    const std::vector<Case> cases = {
        {"SELECT $1; SELECT 2 FROM FROM", "FROM FROM"},
        {"SELECT 'é'; SELECT 1 ,,", ",,"},
    };
    // Characters and bytes differ only in a multibyte encoding.
    Template1 utf8(QX_UTF8);
    std::vector<std::string> lines = utf8.run([&] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        for (const Case &c : cases) {
            sql_body_fuzz::StepResult r = sql_body_fuzz::step(nsp, c.body, {INT4OID});
            out.push_back("cursor " + std::to_string(r.cursor_pos) + " internal " + std::to_string(r.internal_pos) +
                          (r.problem.empty() ? "" : " " + r.problem));
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        std::string statement = sql_body_fuzz::defining_statement(cases[i].body, {INT4OID});
        // The second token of "at", as a 1-based character position.
        size_t byte = statement.find(cases[i].at) + (cases[i].at == ",," ? 1 : 5);
        int chars = 1; // UTF-8: every byte but a continuation byte starts a character
        for (size_t b = 0; b < byte; b++)
            chars += (static_cast<unsigned char>(statement[b]) & 0xC0) != 0x80;
        EXPECT_EQ(lines[i], "cursor " + std::to_string(chars) + " internal 0") << cases[i].body;
    }
}

} // namespace
