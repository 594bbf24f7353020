// The statement table against the grammar: every statement kind the
// grammar makes has exactly one row (with the analysed and planned
// wrappers), the lookup by node tag finds each row and nothing else, and
// exactly the kinds ProcessUtility does not run lack a handler.
#include "corvex.h"

#include "tcop/utility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Node kind name -> number, from the kind list.
std::map<std::string, int> node_tag_numbers()
{
    std::ifstream in(UTILITY_NODE_TAGS_FILE);
    EXPECT_TRUE(in.is_open()) << UTILITY_NODE_TAGS_FILE;
    std::map<std::string, int> tags;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int number;
        std::string name;
        if (line.empty() || line[0] == '#' || !(fields >> number >> name))
            continue;
        tags[name] = number;
    }
    return tags;
}

// The statement kinds the grammar makes: every makeNode of a *Stmt kind.
std::set<std::string> grammar_statement_kinds()
{
    std::ifstream in(UTILITY_GRAMMAR_FILE);
    EXPECT_TRUE(in.is_open()) << UTILITY_GRAMMAR_FILE;
    std::stringstream text;
    text << in.rdbuf();
    std::string grammar = text.str();
    std::set<std::string> kinds;
    static const std::regex made(R"(makeNode\((\w+Stmt)\))");
    for (auto it = std::sregex_iterator(grammar.begin(), grammar.end(), made); it != std::sregex_iterator(); ++it)
        kinds.insert((*it)[1]);
    return kinds;
}

TEST(StatementTable, EveryStatementKindOfTheGrammarHasOneRow)
{
    std::map<std::string, int> numbers = node_tag_numbers();
    std::map<int, std::string> names;
    for (const auto &[name, number] : numbers)
        names[number] = name;

    std::set<std::string> expected = grammar_statement_kinds();
    ASSERT_GT(expected.size(), 80u) << "the grammar's statement kinds were not found";
    expected.insert("Query");
    expected.insert("PlannedStmt");

    std::set<std::string> rows;
    for (const UtilityStmtKind &k : UtilityStmtKinds()) {
        ASSERT_TRUE(names.count(k.tag)) << "a row of an unknown tag " << (int) k.tag;
        EXPECT_TRUE(rows.insert(names[k.tag]).second) << names[k.tag] << " has two rows";
    }
    EXPECT_EQ(rows, expected);
}

TEST(StatementTable, TheLookupFindsEachRowAndNothingElse)
{
    std::map<int, const UtilityStmtKind *> by_tag;
    for (const UtilityStmtKind &k : UtilityStmtKinds())
        by_tag[k.tag] = &k;
    std::map<std::string, int> numbers = node_tag_numbers();
    int highest = 0;
    for (const auto &entry : numbers)
        highest = std::max(highest, entry.second);
    // Every number up to past the last kind, the edges of the statement run among them.
    for (int tag = -1; tag <= highest + 1; tag++) {
        const UtilityStmtKind *found = GetUtilityStmtKind(static_cast<NodeTag>(tag));
        auto it = by_tag.find(tag);
        EXPECT_EQ(found, it == by_tag.end() ? nullptr : it->second) << "tag " << tag;
    }
}

TEST(StatementTable, OnlyKindsProcessUtilityRefusesLackAHandler)
{
    std::set<int> without;
    for (const UtilityStmtKind &k : UtilityStmtKinds()) {
        if (k.run == nullptr)
            without.insert(k.tag);
        /* Field-dependent answers come with their routine, fixed ones without. */
        EXPECT_NE(k.command_tag == nullptr, k.command_tag_of == nullptr) << (int) k.tag;
        EXPECT_EQ(k.returns_tuples == nullptr, k.tuple_descriptor == nullptr) << (int) k.tag;
        if ((k.refusals & ~UTILITY_REFUSE_READ_ONLY) != 0) {
            EXPECT_NE(k.check_name, nullptr) << (int) k.tag;
        }
    }
    /* The planner's statements, an analysed Query, and a DECLARE CURSOR before planning. */
    EXPECT_EQ(without, (std::set<int>{T_Query, T_InsertStmt, T_DeleteStmt, T_UpdateStmt, T_SelectStmt,
                                      T_DeclareCursorStmt}));
}

} // namespace
