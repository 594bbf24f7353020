// Results built without a server: values and nulls, accessors out of range,
// the command tag's counts and OID, column lookup by name, error fields.
#include "libzq-int.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds results in memory and reads them back through the public accessors. A result starts as an
// empty one with a status; the tests then add columns and rows, a command tag or error fields,
// whichever they examine. Columns are set before the first row, as each row supplies one value per
// column. The smart pointer hands each result to ZQclear when it goes out of scope. The last test
// needs no result and checks encoding functions instead.
struct ResultDeleter {
    void operator()(ZQresult *r) const { ZQclear(r); }
};
using ResultPtr = std::unique_ptr<ZQresult, ResultDeleter>;

// Row r holds the text of r and a run of r % 300 letters, the latter null when r % 7 is 3. Row 3
// is thus null, while rows 0 and 300 hold an empty string that is not null. Tests recompute the
// same formulas, so a change here must be made there too.
ResultPtr two_column_result(int rows)
{
    ResultPtr res(zq_make_empty_result(ZQRES_TUPLES_OK));
    ZQresAttDesc cols[2] = {{const_cast<char *>("id"), 0, 0, 0, 23, 4, -1},
                            {const_cast<char *>("Name"), 0, 0, 0, 25, -1, -1}};
    EXPECT_TRUE(zq_set_attributes(res.get(), 2, cols));
    for (int r = 0; r < rows; r++) {
        std::string id = std::to_string(r);
        std::string name(size_t(r % 300), 'n'); /* values above the block threshold too */
        // A length of -1 marks a null; a length of 0 is an empty value.
        ZQresAttValue vals[2] = {{int(id.size()), id.data()}, {r % 7 == 3 ? -1 : int(name.size()), name.data()}};
        EXPECT_TRUE(zq_add_tuple(res.get(), vals));
    }
    return res;
}

} // namespace

TEST(ZQresult, ValuesNullsAndLengthsSurviveManyRows)
{
    ResultPtr res = two_column_result(1000);
    ASSERT_EQ(ZQntuples(res.get()), 1000);
    ASSERT_EQ(ZQnfields(res.get()), 2);
    EXPECT_EQ(ZQresultStatus(res.get()), ZQRES_TUPLES_OK);
    EXPECT_EQ(ZQftype(res.get(), 0), 23u);
    EXPECT_STREQ(ZQfname(res.get(), 1), "Name");
    for (int r = 0; r < 1000; r++) {
        ASSERT_STREQ(ZQgetvalue(res.get(), r, 0), std::to_string(r).c_str());
        if (r % 7 == 3) {
            ASSERT_EQ(ZQgetisnull(res.get(), r, 1), 1);
            ASSERT_STREQ(ZQgetvalue(res.get(), r, 1), ""); /* a null reads as empty text */
            ASSERT_EQ(ZQgetlength(res.get(), r, 1), 0);
        } else {
            // Text and length alone cannot tell an empty value, as in row 0, from a null; only
            // this flag does.
            ASSERT_EQ(ZQgetisnull(res.get(), r, 1), 0);
            ASSERT_EQ(std::string(ZQgetvalue(res.get(), r, 1)), std::string(size_t(r % 300), 'n'));
            ASSERT_EQ(ZQgetlength(res.get(), r, 1), r % 300);
        }
    }
}

TEST(ZQresult, PositionsOutOfRangeGiveNothingOnBothSides)
{
    ResultPtr res = two_column_result(3);
    // With 3 rows and 2 columns, the last valid position is (2, 1); the invalid cases step just
    // past each edge.
    struct Case {
        int row, col;
        bool valid;
    } cases[] = {{0, 0, true}, {2, 1, true}, {3, 0, false}, {-1, 0, false}, {0, 2, false}, {0, -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(ZQgetvalue(res.get(), c.row, c.col) != nullptr, c.valid);
        if (!c.valid) {
            // A position that does not exist reports as null, so this flag alone does not prove
            // that the row exists.
            EXPECT_EQ(ZQgetisnull(res.get(), c.row, c.col), 1);
        }
    }
    EXPECT_EQ(ZQfname(res.get(), 2), nullptr);
    EXPECT_NE(ZQfname(res.get(), 1), nullptr);
    EXPECT_EQ(ZQftype(res.get(), -1), 0u);
    EXPECT_EQ(ZQntuples(nullptr), 0);
    EXPECT_EQ(ZQresultStatus(nullptr), ZQRES_FATAL_ERROR);
    // There is no value to check: the test only needs this call to return.
    ZQclear(nullptr);
}

TEST(ZQresult, ColumnLookupFoldsUnquotedNamesOnly)
{
    ResultPtr res = two_column_result(0);
    // Unquoted "ID" folds to "id" and matches column 0. Unquoted "Name" would fold too, so column
    // 1, stored with a capital, is found only through the quoted spelling.
    struct Case {
        const char *name;
        int expect;
    } cases[] = {
        {"id", 0}, {"ID", 0}, {"name", -1}, {"\"Name\"", 1}, {"\"name\"", -1}, {"\"id\"", 0}, {"nosuch", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZQfnumber(res.get(), c.name), c.expect) << c.name;
    EXPECT_EQ(ZQfnumber(nullptr, "id"), -1);
    EXPECT_EQ(ZQfnumber(res.get(), nullptr), -1);
}

TEST(ZQresult, CommandTagGivesCountsAndTheInsertedOid)
{
    // The count is the tag's last number, so "INSERT 16385 1" gives "1" and OID 16385. A tag
    // without a number there gives empty text, not null. The overlong OID in the last case reads
    // as 0 while its count is still returned.
    struct Case {
        const char *tag;
        const char *tuples;
        Oid oid;
    } cases[] = {
        {"INSERT 16385 1", "1", 16385}, {"INSERT 0 25", "25", 0}, {"DELETE 3", "3", 0},
        {"UPDATE 0", "0", 0},           {"SELECT 12", "12", 0},   {"FETCH 2", "2", 0},
        {"MOVE 4", "4", 0},             {"COPY 100", "100", 0},   {"CREATE TABLE", "", 0},
        {"INSERT", "", 0},              {"DELETE x", "", 0},      {"INSERT 99999999999 1", "1", 0},
    };
    for (const Case &c : cases) {
        // A fresh result for each tag keeps one case's tag from showing up in the next.
        ResultPtr res(zq_make_empty_result(ZQRES_COMMAND_OK));
        zq_set_cmd_status(res.get(), c.tag);
        EXPECT_STREQ(ZQcmdStatus(res.get()), c.tag);
        EXPECT_STREQ(ZQcmdTuples(res.get()), c.tuples) << c.tag;
        EXPECT_EQ(ZQoidValue(res.get()), c.oid) << c.tag;
    }
}

TEST(ZQresult, OverlongCommandTagIsCutNotOverrun)
{
    ResultPtr res(zq_make_empty_result(ZQRES_COMMAND_OK));
    std::string tag(200, 'T');
    zq_set_cmd_status(res.get(), tag.c_str());
    // Of the 200 characters the first 63 remain, and they must still be terminated for this string
    // to be built.
    EXPECT_EQ(std::string(ZQcmdStatus(res.get())), std::string(63, 'T'));
}

TEST(ZQresult, ErrorFieldsAreFoundByCode)
{
    ResultPtr res(zq_make_empty_result(ZQRES_FATAL_ERROR));
    ASSERT_TRUE(zq_save_message_field(res.get(), 'S', "ERROR"));
    ASSERT_TRUE(zq_save_message_field(res.get(), 'C', "42P01"));
    ASSERT_TRUE(zq_save_message_field(res.get(), 'M', std::string(5000, 'm').c_str()));
    EXPECT_STREQ(ZQresultErrorField(res.get(), 'S'), "ERROR");
    EXPECT_STREQ(ZQresultErrorField(res.get(), 'C'), "42P01");
    EXPECT_EQ(std::string(ZQresultErrorField(res.get(), 'M')), std::string(5000, 'm'));
    // A field that was never saved gives null, not empty text, so callers must check before using
    // it.
    EXPECT_EQ(ZQresultErrorField(res.get(), 'D'), nullptr);
    // Saving the 'M' field does not fill the result's overall message, which stays empty but not
    // null.
    EXPECT_STREQ(ZQresultErrorMessage(res.get()), "");
    EXPECT_STREQ(ZQresStatus(ZQRES_TUPLES_OK), "ZQRES_TUPLES_OK");
}

TEST(ZQencoding, CharacterLengthsAndWidthsFollowTheClientEncoding)
{
    /* UTF-8 is encoding 6, LATIN1 8, SQL_ASCII 0. */
    EXPECT_EQ(ZQmblen("\xc3\xa9", 6), 2);
    // Length counts bytes and width counts screen columns: this character takes 2 bytes but 1
    // column.
    EXPECT_EQ(ZQdsplen("\xc3\xa9", 6), 1);
    EXPECT_EQ(ZQmblen("\xe4\xb8\xad", 6), 3);
    EXPECT_EQ(ZQdsplen("\xe4\xb8\xad", 6), 2); /* a wide CJK character */
    // The same two bytes as in the first check, but a single-byte encoding sees only one character
    // in the first of them.
    EXPECT_EQ(ZQmblen("\xc3\xa9", 8), 1);
    // A control character has no width, which is reported as -1 and must not be added into a sum
    // of columns.
    EXPECT_EQ(ZQdsplen("\x07", 6), -1);
    EXPECT_EQ(ZQmblen("\xc3\xa9", 9999), 1); /* an unknown encoding is treated as SQL_ASCII */
    setenv("QXCLIENTENCODING", "latin1", 1);
    EXPECT_EQ(ZQenv2encoding(), 8);
    setenv("QXCLIENTENCODING", "no-such-encoding", 1);
    EXPECT_EQ(ZQenv2encoding(), 0);
    // Covers the unset variable and also keeps the setting from leaking into later tests in this
    // process.
    unsetenv("QXCLIENTENCODING");
    EXPECT_EQ(ZQenv2encoding(), 0);
}
