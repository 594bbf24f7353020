// Case mapping and pattern matching by the database's locale and encoding,
// as a client sees them: a UTF8 database of ctype en_US.UTF-8 maps every
// letter, one of ctype C only ASCII letters, and a LATIN1 database of the C
// collation matches, folds and transliterates byte by byte.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <clocale>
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
        // The value is copied by its length and before ZQclear frees the result. A query giving no
        // row or several rows reaches the last branch instead, so it yields text starting with
        // "ERROR" and cannot pass for a value.
        out.assign(ZQgetvalue(res, 0, 0), (size_t) ZQgetlength(res, 0, 0));
    } else if (ZQresultStatus(res) == ZQRES_COMMAND_OK) {
        out = ZQcmdStatus(res);
    } else {
        // Either field may be null, for instance when the failure is not a server error, so each
        // has "?" as its fallback.
        const char *state = ZQresultErrorField(res, 'C');
        const char *message = ZQresultErrorField(res, 'M');
        out = std::string("ERROR ") + (state ? state : "?") + " " + (message ? message : "?");
    }
    ZQclear(res);
    return out;
}

TEST(TextLocales, CaseMappingAndMatchingFollowTheDatabase)
{
    // The probe comes before a cluster is made, so a machine without the locale skips at once.
    if (setlocale(LC_CTYPE, "en_US.UTF-8") == nullptr)
        GTEST_SKIP() << "locale en_US.UTF-8 is not installed (scripts/install-deps.sh generates it)";
    // A successful probe has already switched this process to en_US.UTF-8; this undoes it.
    setlocale(LC_CTYPE, "C");
    Cluster c;
    Outcome made = c.mkcluster({"-E", "UTF8", "--locale=C"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    {
        // Truncation replaces the rules already in the file, and the inner scope closes and
        // flushes it before the server starts.
        std::ofstream hba(c.root() + "/data/qx_hba.conf", std::ios::trunc);
        hba << "local all all trust\n";
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();

    {
        Session plain(c.conninfo() + " client_encoding=UTF8");
        ASSERT_EQ(value_of(plain.conn(), "CREATE DATABASE loc TEMPLATE template0 ENCODING 'UTF8' "
                                         "LC_COLLATE 'en_US.UTF-8' LC_CTYPE 'en_US.UTF-8'"),
                  "CREATE DATABASE");
        ASSERT_EQ(value_of(plain.conn(), "CREATE DATABASE lat TEMPLATE template0 ENCODING 'LATIN1' "
                                         "LC_COLLATE 'C' LC_CTYPE 'C'"),
                  "CREATE DATABASE");
        // Ctype C: only ASCII letters change, and a non-ASCII letter ends a word.
        EXPECT_EQ(value_of(plain.conn(), "SELECT initcap('\xc3\xa9lan vital')"), "\xc3\xa9Lan Vital");
        // The literal is split because a hex escape takes every hex digit that follows: unsplit,
        // the "c" of "cole" would be read as part of \xa9.
        EXPECT_EQ(value_of(plain.conn(), "SELECT upper('\xc3\xa9" "cole')"), "\xc3\xa9" "COLE");
    }
    {
        Session loc(c.conninfo() + " dbname=loc client_encoding=UTF8");
        // Here the accented letter counts as a letter: it is capitalized itself, and the "l" after
        // it stays lower, unlike in "\xc3\xa9Lan" above.
        EXPECT_EQ(value_of(loc.conn(), "SELECT initcap('\xc3\xa9lan vital')"), "\xc3\x89lan Vital");
        EXPECT_EQ(value_of(loc.conn(), "SELECT upper('\xc3\xa9" "cole')"), "\xc3\x89" "COLE");
        // The explicit collation overrides the database's ctype, so only the four ASCII letters
        // are lowered.
        EXPECT_EQ(value_of(loc.conn(), "SELECT lower('\xc3\x89" "COLE' COLLATE \"C\")"), "\xc3\x89" "cole");
        EXPECT_EQ(value_of(loc.conn(), "SELECT '\xc3\x89' ILIKE '\xc3\xa9'"), "t");
        EXPECT_EQ(value_of(loc.conn(), "SELECT '\xc3\x89' COLLATE \"C\" ILIKE '\xc3\xa9'"), "f");
    }
    {
        // With LATIN1 on both sides a byte such as \xe9 is one whole character; alone it would not
        // be valid UTF8.
        Session lat(c.conninfo() + " dbname=lat client_encoding=LATIN1");
        ASSERT_EQ(value_of(lat.conn(), "SHOW server_encoding"), "LATIN1");
        // Seven bytes give seven letters: even the ligature \xc6 becomes a single "A".
        EXPECT_EQ(value_of(lat.conn(), "SELECT to_ascii('\xc0\xc1\xc2\xc3\xc4\xc5\xc6')"), "AAAAAAA");
        EXPECT_EQ(value_of(lat.conn(), "SELECT to_ascii('\xdf\xd7\xe9')"), "Bxe");
        EXPECT_EQ(value_of(lat.conn(), "SELECT 'ABC' ILIKE 'a_c'"), "t");
        EXPECT_EQ(value_of(lat.conn(), "SELECT '\xc9' ILIKE '\xe9'"), "f");
        EXPECT_EQ(value_of(lat.conn(), "SELECT '\xe9' LIKE '_'"), "t");
        EXPECT_EQ(value_of(lat.conn(), "SELECT upper('\xe9t\xe9')"), "\xe9T\xe9");
        EXPECT_EQ(value_of(lat.conn(), "SELECT octet_length('\xe9')"), "1");
        EXPECT_EQ(value_of(lat.conn(), "SELECT chr(233) = '\xe9'"), "t");
        // 255 is the largest code a single byte holds, so 256 is the first one refused.
        EXPECT_EQ(value_of(lat.conn(), "SELECT chr(256)"), "ERROR 54000 requested character too large for encoding: 256");
    }
}

} // namespace
