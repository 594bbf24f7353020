// Error positions shown under the statement: the message formatted from a
// result's fields without a server (the line holding the position, cuts of a
// long line, characters of the client encoding, controls, an internal query,
// the verbosities, positions that are not in the text), then the statement
// text a connection keeps for the simple and the extended protocol.
#include "fake_server.h"

#include "libzq-int.h"
#include "mb/qx_wchar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

struct ResultDeleter {
    void operator()(ZQresult *r) const { ZQclear(r); }
};
using ResultPtr = std::unique_ptr<ZQresult, ResultDeleter>;

ResultPtr error_result(const std::vector<std::pair<char, std::string>> &fields)
{
    ResultPtr res(zq_make_empty_result(ZQRES_FATAL_ERROR));
    EXPECT_TRUE(zq_save_message_field(res.get(), 'S', "ERROR"));
    EXPECT_TRUE(zq_save_message_field(res.get(), 'C', "42703"));
    EXPECT_TRUE(zq_save_message_field(res.get(), 'M', "bad"));
    for (const auto &f : fields)
        EXPECT_TRUE(zq_save_message_field(res.get(), f.first, f.second.c_str()));
    return res;
}

std::string format(const ResultPtr &res, const char *query, ZQErrorVerbosity verbosity = ZQERRORS_DEFAULT,
                   int encoding = QX_UTF8)
{
    ZQExpBufferData out;
    initZQExpBuffer(&out);
    zq_build_error_message(res.get(), verbosity, query, encoding, &out);
    std::string s = out.data;
    termZQExpBuffer(&out);
    return s;
}

std::string caret(int column)
{
    return std::string(size_t(column), ' ') + "^\n";
}

/* 200 characters, each telling its place. */
std::string long_line()
{
    std::string s;
    for (int i = 0; i < 200; i++)
        s += char('a' + i % 26);
    return s;
}

} // namespace

TEST(ZQerrorPosition, StatementLineAndCaret)
{
    const std::string L = long_line();
    const std::string A = std::string(59, 'a') + "b";
    const std::string A61 = A + "c";
    std::string umlauts;
    for (int i = 0; i < 100; i++)
        umlauts += "\xc3\x84"; /* U+00C4: two bytes, one column */
    struct Case {
        std::string query;
        int position;
        std::string shown; /* what follows the message line */
    } cases[] = {
        {"select nosuchcol from t;", 8, "LINE 1: select nosuchcol from t;\n" + caret(15)},
        {"nosuch;", 1, "LINE 1: nosuch;\n" + caret(8)},
        {"select 1 +;", 11, "LINE 1: select 1 +;\n" + caret(18)},
        /* The end of the text: the caret just after the last character, also past a final line end. */
        {"select 1 +", 11, "LINE 1: select 1 +\n" + caret(18)},
        {"select 1 +\n", 12, "LINE 1: select 1 +\n" + caret(18)},
        /* Lines: the second of three, the line end of the first, the start of the last. */
        {"select a,\n  nosuch,\n  c from t", 13, "LINE 2:   nosuch,\n" + caret(10)},
        {"select a,\n  nosuch,\n  c from t", 10, "LINE 1: select a,\n" + caret(17)},
        {"select a,\n  nosuch,\n  c from t", 21, "LINE 3:   c from t\n" + caret(8)},
        {"select 1,\r\n nosuch", 13, "LINE 2:  nosuch\n" + caret(9)},
        {"select 1,\r nosuch", 12, "LINE 2:  nosuch\n" + caret(9)},
        /* Tabs and other controls show as one space each. */
        {"select\t\tnosuch", 9, "LINE 1: select  nosuch\n" + caret(16)},
        {"select \x01nosuch", 9, "LINE 1: select  nosuch\n" + caret(16)},
        /* 60 columns are shown whole, 61 are cut. */
        {A, 60, "LINE 1: " + A + "\n" + caret(67)},
        {A61, 1, "LINE 1: " + A61.substr(0, 57) + "...\n" + caret(8)},
        /* A line of 200: cut at the right while 10 columns after the position fit, else around it. */
        {L, 5, "LINE 1: " + L.substr(0, 57) + "...\n" + caret(12)},
        {L, 47, "LINE 1: " + L.substr(0, 57) + "...\n" + caret(54)},
        {L, 48, "LINE 1: ..." + L.substr(4, 54) + "...\n" + caret(54)},
        {L, 100, "LINE 1: ..." + L.substr(56, 54) + "...\n" + caret(54)},
        {L, 195, "LINE 1: ..." + L.substr(143) + "\n" + caret(62)},
        {L, 200, "LINE 1: ..." + L.substr(143) + "\n" + caret(67)},
        {L, 201, "LINE 1: ..." + L.substr(143) + "\n" + caret(68)},
        {"select 1,\n" + L, 110, "LINE 2: ..." + L.substr(56, 54) + "...\n" + caret(54)},
        /* Characters, not bytes, of the client encoding; wide ones take their columns. */
        {"select '\xc3\x84\xc3\x96\xc3\x9c' nosuch", 14,
         "LINE 1: select '\xc3\x84\xc3\x96\xc3\x9c' nosuch\n" + caret(21)},
        {"select '\xe6\x97\xa5\xe6\x9c\xac' x", 13, "LINE 1: select '\xe6\x97\xa5\xe6\x9c\xac' x\n" + caret(22)},
        {umlauts, 90, "LINE 1: ..." + umlauts.substr(43 * 2) + "\n" + caret(57)},
        /* A combining accent (U+0301) takes no column of its own. */
        {"select 'e\xcc\x81' x", 13, "LINE 1: select 'e\xcc\x81' x\n" + caret(19)},
    };
    for (const Case &c : cases) {
        ResultPtr res = error_result({{'P', std::to_string(c.position)}});
        EXPECT_EQ(format(res, c.query.c_str()), "ERROR:  bad\n" + c.shown) << c.query << " at " << c.position;
        /* The field itself stays as the server sent it. */
        EXPECT_STREQ(ZQresultErrorField(res.get(), 'P'), std::to_string(c.position).c_str());
    }
}

TEST(ZQerrorPosition, BytesCountInASingleByteEncoding)
{
    /* The same bytes as a UTF8 test above, counted one character each. */
    ResultPtr res = error_result({{'P', "17"}});
    EXPECT_EQ(format(res, "select '\xc3\xa9\xc3\xa9\xc3\xa9' nosuch", ZQERRORS_DEFAULT, QX_LATIN1),
              "ERROR:  bad\nLINE 1: select '\xc3\xa9\xc3\xa9\xc3\xa9' nosuch\n" + caret(24));
}

TEST(ZQerrorPosition, PlacesAndVerbosities)
{
    const char *query = "select nosuchcol from t";
    ResultPtr res = error_result({{'P', "8"}, {'D', "the detail"}, {'H', "the hint"}, {'F', "parse.cpp"},
                                  {'L', "12"}, {'R', "find_column"}});
    EXPECT_EQ(format(res, query), "ERROR:  bad\nLINE 1: select nosuchcol from t\n" + caret(15) +
                                      "DETAIL:  the detail\nHINT:  the hint\n");
    EXPECT_EQ(format(res, query, ZQERRORS_VERBOSE), "ERROR:  42703: bad\nLINE 1: select nosuchcol from t\n" +
                                                        caret(15) +
                                                        "DETAIL:  the detail\nHINT:  the hint\n"
                                                        "LOCATION:  find_column, parse.cpp:12\n");
    EXPECT_EQ(format(res, query, ZQERRORS_TERSE), "ERROR:  bad\n");
}

TEST(ZQerrorPosition, InternalQueryShowsItsLine)
{
    ResultPtr res = error_result({{'p', "8"},
                                  {'q', "select nosuch from t"},
                                  {'W', "SQL function \"f\" statement 1"}});
    const std::string shown = "ERROR:  bad\nQUERY:  select nosuch from t\n" + caret(15) +
                              "CONTEXT:  SQL function \"f\" statement 1\n";
    /* The internal query needs no statement text of the client's. */
    EXPECT_EQ(format(res, nullptr), shown);
    EXPECT_EQ(format(res, "select f()"), shown);
    EXPECT_EQ(format(res, nullptr, ZQERRORS_TERSE), "ERROR:  bad\n");
    /* Only the position's line of a longer body, without a line number. */
    ResultPtr second = error_result({{'p', "18"}, {'q', "select 1;\nselect x;"}});
    EXPECT_EQ(format(second, nullptr), "ERROR:  bad\nQUERY:  select x;\n" + caret(15));
    /* Without a position the whole text, as before. */
    ResultPtr whole = error_result({{'q', "select 1;\nselect x;"}});
    EXPECT_EQ(format(whole, nullptr), "ERROR:  bad\nQUERY:  select 1;\nselect x;\n");
    /* Both positions: each under its own text. */
    ResultPtr both = error_result({{'P', "8"}, {'p', "1"}, {'q', "x"}});
    EXPECT_EQ(format(both, "select f()"), "ERROR:  bad\nLINE 1: select f()\n" + caret(15) + "QUERY:  x\n" + caret(8));
}

TEST(ZQerrorPosition, PositionsNotInTheTextShowNothing)
{
    const char *query = "select 1 +"; /* 10 characters: 11 is its end */
    for (const char *p : {"12", "0", "-3", "", "8x", "99999999999", "2147483648"}) {
        ResultPtr res = error_result({{'P', p}});
        EXPECT_EQ(format(res, query), "ERROR:  bad\n") << p;
        ResultPtr internal = error_result({{'p', p}, {'q', query}});
        EXPECT_EQ(format(internal, nullptr), "ERROR:  bad\nQUERY:  select 1 +\n") << p;
    }
    ResultPtr res = error_result({{'P', "1"}});
    EXPECT_EQ(format(res, nullptr), "ERROR:  bad\n");
    /* Only the end of an empty text. */
    EXPECT_EQ(format(res, ""), "ERROR:  bad\nLINE 1: \n" + caret(8));
    /* A multibyte character cut short at the end of the text. */
    ResultPtr cut = error_result({{'P', "3"}});
    EXPECT_EQ(format(cut, "ab\xe6\x97"), "ERROR:  bad\nLINE 1: ab \n" + caret(10));
    ResultPtr after = error_result({{'P', "4"}});
    EXPECT_EQ(format(after, "ab\xf0"), "ERROR:  bad\nLINE 1: ab \n" + caret(11));
}

namespace {

struct ConnDeleter {
    void operator()(ZQconn *c) const { ZQfinish(c); }
};
using ConnPtr = std::unique_ptr<ZQconn, ConnDeleter>;

/* ErrorResponse whose position is 8. */
std::string error_at_8()
{
    return fake::message('E', "SERROR\0C42703\0Mcolumn \"nosuch\" does not exist\0P8\0\0"s);
}

} // namespace

TEST(ZQerrorPosition, ConnectionKeepsTheStatementSent)
{
    fake::Server::Options o;
    o.on_query = [](const std::string &, fake::Server &) { return error_at_8() + fake::ready('I'); };
    o.on_sync = [](fake::Server &) { return error_at_8() + fake::ready('I'); };
    fake::Server server(o);
    ConnPtr conn(ZQconnectdb(server.conninfo().c_str()));
    ASSERT_EQ(ZQstatus(conn.get()), CONNECTION_OK) << ZQerrorMessage(conn.get());
    const std::string shown = "ERROR:  column \"nosuch\" does not exist\nLINE 1: select nosuch\n" + caret(15);
    const std::string bare = "ERROR:  column \"nosuch\" does not exist\n";

    ZQresult *res = ZQexec(conn.get(), "select nosuch");
    EXPECT_EQ(ZQresultErrorMessage(res), shown);
    EXPECT_EQ(ZQerrorMessage(conn.get()), shown);
    ZQclear(res);
    res = ZQexecParams(conn.get(), "select nosuch", 0, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(ZQresultErrorMessage(res), shown);
    ZQclear(res);
    res = ZQprepare(conn.get(), "st", "select nosuch", 0, nullptr);
    EXPECT_EQ(ZQresultErrorMessage(res), shown);
    ZQclear(res);
    /* Executing a prepared statement sends no text: the previous one is not used. */
    res = ZQexecPrepared(conn.get(), "st", 0, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(ZQresultErrorMessage(res), bare);
    ZQclear(res);
    /* Terse verbosity on the connection: the message alone. */
    ZQsetErrorVerbosity(conn.get(), ZQERRORS_TERSE);
    res = ZQexec(conn.get(), "select nosuch");
    EXPECT_EQ(ZQresultErrorMessage(res), bare);
    ZQclear(res);
}
