// A LATIN1 client of a UTF8 database in a cluster that mkcluster made: the
// text it sends is stored as UTF-8, the text it reads comes back as LATIN1,
// and a stored character LATIN1 cannot show fails the read with the
// untranslatable-character error instead of reaching the client unconverted.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// The single value of a query, or "ERROR <SQLSTATE> <message>".
std::string value_of(ZQconn *conn, const std::string &sql)
{
    ZQresult *res = ZQexec(conn, sql.c_str());
    std::string out;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) == 1) {
        out.assign(ZQgetvalue(res, 0, 0), (size_t) ZQgetlength(res, 0, 0));
    } else if (ZQresultStatus(res) == ZQRES_COMMAND_OK) {
        out = ZQcmdStatus(res);
    } else {
        const char *state = ZQresultErrorField(res, 'C');
        const char *message = ZQresultErrorField(res, 'M');
        out = std::string("ERROR ") + (state ? state : "?") + " " + (message ? message : "?");
    }
    ZQclear(res);
    return out;
}

TEST(Latin1Client, TextIsConvertedBothWaysAndUntranslatableTextIsRefused)
{
    Cluster c;
    Outcome made = c.mkcluster({"-E", "UTF8", "--locale=C"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    {
        std::ofstream hba(c.root() + "/data/qx_hba.conf", std::ios::trunc);
        hba << "local all all trust\n";
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();

    Session utf8(c.conninfo() + " client_encoding=UTF8");
    Session latin1(c.conninfo() + " client_encoding=LATIN1");
    ASSERT_EQ(value_of(utf8.conn(), "SHOW server_encoding"), "UTF8");
    ASSERT_EQ(value_of(latin1.conn(), "SHOW client_encoding"), "LATIN1");
    ASSERT_EQ(value_of(utf8.conn(), "CREATE TABLE words (id int, w text)"), "CREATE TABLE");

    // 'café' in LATIN1 is four bytes; stored in UTF8 it is five.
    EXPECT_EQ(value_of(latin1.conn(), "INSERT INTO words VALUES (1, 'caf\xe9')"), "INSERT 0 1");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT w FROM words WHERE id = 1"), "caf\xe9");
    // The five stored bytes, shown in hex so that no conversion touches them.
    EXPECT_EQ(value_of(latin1.conn(), "SELECT encode(convert_to(w, 'UTF8'), 'hex') FROM words WHERE id = 1"),
              "636166c3a9");
    EXPECT_EQ(value_of(utf8.conn(), "SELECT w FROM words WHERE id = 1"), "caf\xc3\xa9");
    // The LATIN1 text of the query is converted before it is compared.
    EXPECT_EQ(value_of(latin1.conn(), "SELECT id FROM words WHERE w = 'caf\xe9'"), "1");

    // Both ends of the LATIN1 repertoire, stored by the UTF8 client.
    EXPECT_EQ(value_of(utf8.conn(), "INSERT INTO words VALUES (2, '\xc2\xa0\xc3\xbf')"), "INSERT 0 1");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT w FROM words WHERE id = 2"), "\xa0\xff");

    // U+0153, just past LATIN1, stored by the UTF8 client.
    EXPECT_EQ(value_of(utf8.conn(), "INSERT INTO words VALUES (3, 'c\xc5\x93ur')"), "INSERT 0 1");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT w FROM words WHERE id = 3"),
              "ERROR 22P05 character with byte sequence 0xc5 0x93 in encoding \"UTF8\" has no "
              "equivalent in encoding \"LATIN1\"");
    // The session goes on after the failed read.
    EXPECT_EQ(value_of(latin1.conn(), "SELECT w FROM words WHERE id = 1"), "caf\xe9");
    EXPECT_EQ(value_of(utf8.conn(), "SELECT w FROM words WHERE id = 3"), "c\xc5\x93ur");

    // An error report whose own text has no LATIN1 form (U+0416 in the message): the client gets
    // the conversion's error instead, and the session goes on, in and out of a transaction block.
    EXPECT_EQ(value_of(latin1.conn(), "SELECT chr(1046)::int4"),
              "ERROR 22P05 character with byte sequence 0xd0 0x96 in encoding \"UTF8\" has no "
              "equivalent in encoding \"LATIN1\"");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT 'next'"), "next");
    EXPECT_EQ(value_of(latin1.conn(), "BEGIN"), "BEGIN");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT chr(1046)::int4").substr(0, 12), "ERROR 22P05 ");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT 1").substr(0, 12), "ERROR 25P02 ");
    EXPECT_EQ(value_of(latin1.conn(), "ROLLBACK"), "ROLLBACK");
    EXPECT_EQ(value_of(latin1.conn(), "SELECT w FROM words WHERE id = 1"), "caf\xe9");
    EXPECT_EQ(ZQstatus(latin1.conn()), CONNECTION_OK);

    // The terminal program with the encoding from its environment sends and shows LATIN1.
    Outcome shown = c.qxsh({"-X", "-A", "-t", "-c", "SELECT w FROM words WHERE w = 'caf\xe9'"},
                           {"QXCLIENTENCODING=LATIN1"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, "caf\xe9\n") << shown.err;
    Outcome refused = c.qxsh({"-X", "-A", "-t", "-c", "SELECT w FROM words WHERE id = 3"},
                             {"QXCLIENTENCODING=LATIN1"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("character with byte sequence 0xc5 0x93 in encoding \"UTF8\" has no equivalent in "
                               "encoding \"LATIN1\""),
              std::string::npos)
        << refused.err;
}

} // namespace
