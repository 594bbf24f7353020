// A seeded mutation run over the raw parser, starting from the SQL texts of
// the golden table: every mutant parses or raises an error (never a crash),
// and the trees it gives can be written out. Deep trees and deep nesting end
// in their documented errors.
#include "parse_support.h"

#include "mb/qx_wchar.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

std::vector<std::string> golden_sql()
{
    std::vector<std::string> texts;
    std::ifstream in(std::string(CORVEX_PARSER_TEST_DIR) + "/golden_trees.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SQL: ", 0) == 0)
            texts.push_back(line.substr(5));
    }
    return texts;
}

// Pieces that reach the scanner's and grammar's corners.
const char *const fragments[] = {
    "(", ")", "'", "\"", "$$", "$a$", "E'\\", "U&'", "UESCAPE '!'", "/*", "*/", "--", "\n",
    "::", ":=", "..", "[", "]", ",", ";", "NULLS", "FIRST", "WITH", "TIME", "ZONE", "SELECT",
    "FROM", "JOIN", "ON", "OVER (", "ROWS", "BETWEEN", "AND", "IS", "NOT", "IN", "LIKE",
    "ESCAPE", "OPERATOR(", "!", "-", "+", "*", "\\u", "\\uD83D", "%", "^", "2147483648", "1e",
    "ARRAY[", "CASE", "WHEN", "END", "INTERVAL", "(3)", "VALUES", "DEFAULT", "ORDER BY",
    "IF EXISTS", "IF NOT EXISTS", "OPTIONS (", "DROP", "ADD", "SET", "NO", "CASCADE", "USING",
    "RETURNS TABLE (", "STDIN", "ALTER COLUMN", "OF",
};

std::string mutate(const std::string &text, std::mt19937 &rng)
{
    std::string s = text;
    int edits = 1 + (int) (rng() % 4);
    for (int i = 0; i < edits; i++) {
        size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0: // delete a run
            if (!s.empty() && at < s.size())
                s.erase(at, 1 + rng() % 8);
            break;
        case 1: // insert a fragment
            s.insert(at, fragments[rng() % (sizeof(fragments) / sizeof(fragments[0]))]);
            break;
        case 2: // replace a byte, any byte but NUL
            if (!s.empty() && at < s.size())
                s[at] = (char) (1 + rng() % 255);
            break;
        case 3: // duplicate a run
            if (!s.empty() && at < s.size())
                s.insert(at, s.substr(at, 1 + rng() % 16));
            break;
        default: // cut the text
            s.resize(at);
            break;
        }
    }
    return s;
}

class Mutation : public ParserTest {};

TEST_F(Mutation, MutantsParseOrRaise)
{
    std::vector<std::string> seeds = golden_sql();
    ASSERT_FALSE(seeds.empty());
    std::mt19937 rng(24);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 20000; round++) {
        std::string text = mutate(seeds[rng() % seeds.size()], rng);
        ScratchContext scratch("mutant");
        auto err = catch_parse_error([&] { parse_to_text(text.c_str()); });
        if (!err) {
            parsed++;
            continue;
        }
        refused++;
        ASSERT_EQ(err->level, ERROR) << text;
        EXPECT_FALSE(err->message.empty()) << text;
        EXPECT_FALSE(err->sqlstate == "XX000") << text << ": " << err->message;
    }
    // Both outcomes must be common, or the mutator tests nothing.
    EXPECT_GT(parsed, 1000);
    EXPECT_GT(refused, 1000);
}

TEST_F(Mutation, DeepTreesAndDeepNesting)
{
    // A long sum nests to the left without deepening the parser's stacks;
    // writing the tree out hits the stack depth check, not a crash.
    std::string sum = "SELECT 1";
    for (int i = 0; i < 200000; i++)
        sum += "+1";
    auto err = catch_parse_error([&] { parse_to_text(sum.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate, "54001");
    EXPECT_EQ(err->message, "stack depth limit exceeded");

    // Prefix operators nest on the parser's stacks, which stop at their limit.
    std::string minus = "SELECT ";
    for (int i = 0; i < 20000; i++)
        minus += "- "; /* two dashes in a row would start a comment */
    minus += "1";
    err = catch_parse_error([&] { parse_to_text(minus.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "memory exhausted at or near \"-\"");
}

} // namespace
