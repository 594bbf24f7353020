// The localized month and day names of to_char in a UTF8 database whose
// character classes are en_US.UTF-8: names of a time locale of another
// codeset come out as valid UTF-8 and are capitalized as letters.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// Whether the C library knows the locale (the set-up script generates it).
bool have_locale(const char *name)
{
    // The string returned by setlocale may be overwritten by the next call, so the name is copied
    // before the probe changes the locale.
    std::string saved = setlocale(LC_TIME, nullptr);
    bool ok = setlocale(LC_TIME, name) != nullptr;
    setlocale(LC_TIME, saved.c_str());
    return ok;
}

// Folds each outcome into one comparable string: the first column of a single row, a command tag
// such as "SET", or "ERROR <SQLSTATE> <message>". A query giving no row or several also takes the
// ERROR form, with "?" for a field that is null.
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
    // The result is freed only after its bytes have been copied into out.
    ZQclear(res);
    return out;
}

TEST(LocalizedNames, TimeLocaleOfAnotherCodesetGivesUtf8Names)
{
    for (const char *loc : {"en_US.UTF-8", "de_DE.ISO-8859-1", "de_DE.UTF-8"}) {
        if (!have_locale(loc))
            GTEST_SKIP() << "locale " << loc << " is missing (scripts/install-deps.sh generates it)";
    }
    Cluster c;
    Outcome made = c.mkcluster({"-E", "UTF8", "--locale=en_US.UTF-8"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    {
        // The inner block closes the stream, which flushes the rule to disk before the server
        // starts.
        std::ofstream hba(c.root() + "/data/qx_hba.conf", std::ios::trunc);
        hba << "local all all trust\n";
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
    // With a UTF8 client encoding the names arrive as the UTF-8 bytes that the table spells out.
    Session s(c.conninfo() + " client_encoding=UTF8");

    struct Case {
        const char *lc_time;
        const char *picture;
        const char *out;
    };
    // In ISO-8859-1 "ä" is the single byte E4, while the expected UTF-8 is C3 A4, or C3 84 once
    // capitalized. 2012-03-01 was a Thursday, hence "Donnerstag".
    const Case cases[] = {
        {"de_DE.ISO-8859-1", "TMMonth", "M\xc3\xa4rz"},
        {"de_DE.ISO-8859-1", "TMMONTH TMmonth TMMon", "M\xc3\x84RZ m\xc3\xa4rz M\xc3\xa4r"},
        {"de_DE.ISO-8859-1", "TMDay TMDY", "Donnerstag DO"},
        {"de_DE.UTF-8", "TMMonth", "M\xc3\xa4rz"},
        {"C", "TMMonth", "March"},
    };
    for (const Case &k : cases) {
        // The setting lasts for the session, so a failed SET ends the test rather than letting the
        // query run under the previous case's locale.
        ASSERT_EQ(value_of(s.conn(), std::string("SET lc_time TO '") + k.lc_time + "'"), "SET");
        EXPECT_EQ(value_of(s.conn(), std::string("SELECT to_char(date '2012-03-01', '") + k.picture + "')"), k.out)
            << k.lc_time << " " << k.picture;
    }
}

} // namespace
