// The keyword table and its lookup: order, counts per category, case
// folding of ASCII letters only, the length bound and the table ends.
#include "corvex.h"

#include "parser/gram.h"
#include "parser/keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const ScanKeyword *lookup(const char *word)
{
    return ScanKeywordLookup(word, ScanKeywords, NumScanKeywords);
}

TEST(Keywords, TableIsSortedAndCountedByCategory)
{
    ASSERT_EQ(NumScanKeywords, 396);
    int per_category[4] = {0, 0, 0, 0};
    for (int i = 0; i < NumScanKeywords; i++) {
        ASSERT_GE(ScanKeywords[i].category, 0);
        ASSERT_LE(ScanKeywords[i].category, 3);
        per_category[ScanKeywords[i].category]++;
        if (i > 0) {
            EXPECT_LT(strcmp(ScanKeywords[i - 1].name, ScanKeywords[i].name), 0)
                << ScanKeywords[i].name;
        }
        // Every row finds itself.
        EXPECT_EQ(lookup(ScanKeywords[i].name), &ScanKeywords[i]);
    }
    EXPECT_EQ(per_category[UNRESERVED_KEYWORD], 250);
    EXPECT_EQ(per_category[COL_NAME_KEYWORD], 47);
    EXPECT_EQ(per_category[TYPE_FUNC_NAME_KEYWORD], 23);
    EXPECT_EQ(per_category[RESERVED_KEYWORD], 76);
}

TEST(Keywords, Lookup)
{
    struct Case {
        const char *word;
        const char *found; /* nullptr: no keyword */
        int category;
    };
    const Case cases[] = {
        {"select", "select", RESERVED_KEYWORD},
        {"SELECT", "select", RESERVED_KEYWORD},
        {"Select", "select", RESERVED_KEYWORD},
        {"abort", "abort", UNRESERVED_KEYWORD}, /* first row */
        {"zone", "zone", UNRESERVED_KEYWORD},   /* last row */
        {"between", "between", COL_NAME_KEYWORD},
        {"left", "left", TYPE_FUNC_NAME_KEYWORD},
        {"abortx", nullptr, 0},
        {"", nullptr, 0},
        {"selec", nullptr, 0},
        {"SEL\xC9" "CT", nullptr, 0}, /* a non-ASCII capital is not folded */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const ScanKeyword *k = lookup(c.word);
        if (c.found == nullptr) {
            EXPECT_EQ(k, nullptr);
            continue;
        }
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->name, c.found);
        EXPECT_EQ(k->category, c.category);
    }
}

TEST(Keywords, LengthBoundAndEmptyTable)
{
    // A table holding a 63-letter word finds it; 64 letters are never a keyword.
    std::string w63(63, 'a');
    std::string w64(64, 'a');
    const ScanKeyword table[] = {{w63.c_str(), 1, UNRESERVED_KEYWORD},
                                 {w64.c_str(), 2, UNRESERVED_KEYWORD}};
    EXPECT_EQ(ScanKeywordLookup(w63.c_str(), table, 2), &table[0]);
    EXPECT_EQ(ScanKeywordLookup(w64.c_str(), table, 2), nullptr);
    EXPECT_EQ(ScanKeywordLookup("abort", ScanKeywords, 0), nullptr);
}

} // namespace

namespace {

// Every row carries the grammar's token of the same name: the grammar
// declares the keyword tokens in table order, right after the eleven
// scanner tokens, and the filter's merged tokens follow them.
TEST(Keywords, TokenCodesAreTheGrammarsTokens)
{
    EXPECT_EQ(TK_IDENTIFIER, 258);
    EXPECT_EQ(TK_ASSIGN_OPERATOR, 268);
    for (int i = 0; i < NumScanKeywords; i++)
        ASSERT_EQ(ScanKeywords[i].value, TK_ABORT + i) << ScanKeywords[i].name;
    EXPECT_EQ(ScanKeywords[0].value, 269);
    EXPECT_EQ(ScanKeywords[NumScanKeywords - 1].value, TK_ZONE);
    EXPECT_EQ(TK_ZONE, 664);
    EXPECT_EQ(TK_NULLS_FIRST_WORDS, 665);
    EXPECT_EQ(TK_UNARY_MINUS_PRECEDENCE, 669);
    EXPECT_EQ(lookup("select")->value, TK_SELECT);
    EXPECT_EQ(lookup("nulls")->value, TK_NULLS);
}

} // namespace
