// Connection strings and option arrays: quoting and escapes, the errors, the
// database name that holds a whole connection string, and the defaults.
#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Returns only the options that carry a value, so a key missing from the map was left null, while
// an empty value such as dbname='' stays as an empty string. A refused string gives an empty map,
// and its message is copied to error before the C string is freed.
std::map<std::string, std::string> parsed(const char *conninfo, std::string *error = nullptr)
{
    char *err = nullptr;
    ZQconninfoOption *opts = ZQconninfoParse(conninfo, &err);
    std::map<std::string, std::string> out;
    if (opts == nullptr) {
        if (error != nullptr && err != nullptr)
            *error = err;
        free(err);
        return out;
    }
    // The array carries no length: an entry with a null keyword ends it. Building a std::string
    // from a null val would be undefined, so such options are skipped.
    for (ZQconninfoOption *o = opts; o->keyword != nullptr; o++) {
        if (o->val != nullptr)
            out[o->keyword] = o->val;
    }
    ZQconninfoFree(opts);
    return out;
}

} // namespace

TEST(ZQconninfo, ValuesQuotesAndEscapes)
{
    struct Case {
        const char *conninfo;
        std::map<std::string, std::string> expect;
    } cases[] = {
        {"dbname=db user = bob", {{"dbname", "db"}, {"user", "bob"}}},
        {"password='it\\'s secret' host=h", {{"password", "it's secret"}, {"host", "h"}}},
        {"dbname=a\\ b", {{"dbname", "a b"}}},
        /* A quoted value stays one value: the text inside never becomes a key. */
        {"dbname='x password=stolen'", {{"dbname", "x password=stolen"}}},
        {"dbname='' user=u", {{"dbname", ""}, {"user", "u"}}},
        {"  ", {}},
    };
    // The whole map is compared, so an extra key or a default filled in by the parser fails a case
    // just as a wrong value does.
    for (const Case &c : cases)
        EXPECT_EQ(parsed(c.conninfo), c.expect) << c.conninfo;
}

TEST(ZQconninfo, MalformedStringsAreRefusedWithTheirReason)
{
    struct Case {
        const char *conninfo;
        const char *error;
    } cases[] = {
        {"dbname", "missing \"=\" after \"dbname\" in connection info string\n"},
        {"dbname='open", "unterminated quoted string in connection info string\n"},
        {"colour=red", "invalid connection option \"colour\"\n"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_TRUE(parsed(c.conninfo, &error).empty());
        // An empty map alone would also fit a blank string; the message is what tells a refusal
        // apart.
        EXPECT_EQ(error, c.error) << c.conninfo;
        // Connecting with the same string still returns an object, which holds the same message
        // and has to be finished.
        ZQconn *conn = ZQconnectdb(c.conninfo);
        EXPECT_EQ(ZQstatus(conn), CONNECTION_BAD);
        EXPECT_STREQ(ZQerrorMessage(conn), c.error);
        ZQfinish(conn);
    }
}

TEST(ZQconninfo, DefaultsComeFromTheEnvironment)
{
    // The 1 overwrites a value the test run may have inherited. The environment belongs to the
    // whole process, so the variables set here are removed again below.
    setenv("QXUSER", "envuser", 1);
    setenv("QXPORT", "6543", 1);
    unsetenv("QXDATABASE");
    ZQconninfoOption *opts = ZQconndefaults();
    std::map<std::string, std::string> got;
    for (ZQconninfoOption *o = opts; o->keyword != nullptr; o++) {
        if (o->val != nullptr)
            got[o->keyword] = o->val;
    }
    ZQconninfoFree(opts);
    EXPECT_EQ(got["user"], "envuser");
    EXPECT_EQ(got["port"], "6543");
    EXPECT_EQ(got["dbname"], "envuser"); /* the database defaults to the user */
    unsetenv("QXPORT");
    opts = ZQconndefaults();
    for (ZQconninfoOption *o = opts; o->keyword != nullptr; o++) {
        if (std::string(o->keyword) == "port") {
            EXPECT_STREQ(o->val, "5432");
        }
        if (std::string(o->keyword) == "password") {
            EXPECT_STREQ(o->dispchar, "*");
        }
    }
    ZQconninfoFree(opts);
    unsetenv("QXUSER");
}

TEST(ZQconninfo, DatabaseNameExpansionAndOrder)
{
    /* The expanded string's settings apply; later keywords override them. */
    const char *keywords[] = {"port", "dbname", "user", nullptr};
    // Values pair with keywords by index. port "1" stands before dbname, so the inner port=2
    // replaces it; user "outer" stands after it and replaces "inner"; host is named only inside.
    const char *values[] = {"1", "port=2 user=inner host=/nonexistent-dir", "outer", nullptr};
    ZQconn *conn = ZQconnectdbParams(keywords, values, 1);
    EXPECT_STREQ(ZQport(conn), "2");
    EXPECT_STREQ(ZQuser(conn), "outer");
    EXPECT_STREQ(ZQhost(conn), "/nonexistent-dir");
    ZQfinish(conn);
    /* Without expansion the text is just a database name. */
    conn = ZQconnectdbParams(keywords, values, 0);
    EXPECT_STREQ(ZQdb(conn), "port=2 user=inner host=/nonexistent-dir");
    ZQfinish(conn);
    /* A malformed expanded string is refused like any other. */
    const char *bad_values[] = {"1", "port=2 user='unterminated", "outer", nullptr};
    conn = ZQconnectdbParams(keywords, bad_values, 1);
    EXPECT_STREQ(ZQerrorMessage(conn), "unterminated quoted string in connection info string\n");
    ZQfinish(conn);
}
