// Check, assign and show routines of particular parameters, run through
// set_config_option as SET would.
#include "guc_support.h"

#include "miscadmin.h"
#include "qxmaster/qxstat.h"
#include "storage/bufmgr.h"

#include <string>

// Drives single parameters through set_config_option and checks both the text read back and the C
// variables that follow the parameters, such as Log_destination, MaxBackends, DateStyle and
// CTimeZone. The cases run on the GucTest fixture, whose SetUp is also called by hand where one
// test needs several fresh starts. Refusals are caught with catch_error and compared by SQLSTATE,
// message or detail. Parameters that a plain SET may not change get an explicit context and
// source, the others go through set_session. Order inside a test matters, because later
// expectations build on values set earlier.
extern int Log_destination;
extern int MaxBackends;

namespace {

using Routines = GucTest;

TEST_F(Routines, LogDestinationBitSet)
{
    ASSERT_EQ(set_config_option("log_destination", "stderr,csvlog", QXC_SIGHUP, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, 0),
              1);
    // 9 is 1 + 8, one bit for each of the two words in the list.
    EXPECT_EQ(Log_destination, 9);
    // An empty list is valid and clears each bit; it is not a syntax error.
    ASSERT_EQ(set_config_option("log_destination", "", QXC_SIGHUP, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, 0),
              1);
    EXPECT_EQ(Log_destination, 0);

    // One unknown word refuses the whole list, although stderr before it is valid. The blank after
    // the comma is skipped, so the detail quotes the bare word.
    auto err = catch_error([] {
        set_config_option("log_destination", "stderr, eventlog", QXC_SIGHUP, GUC_SOURCE_FILE,
                          GUC_APPLY_SET, true, ERROR);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "invalid value for parameter \"log_destination\": \"stderr, eventlog\"");
    EXPECT_EQ(err->detail, "Unrecognized key word: \"eventlog\".");
    EXPECT_EQ(Log_destination, 0); /* nothing changed */

    // An empty element between two commas is a syntax error, unlike the wholly empty list accepted
    // above.
    err = catch_error([] {
        set_config_option("log_destination", "stderr,,syslog", QXC_SIGHUP, GUC_SOURCE_FILE,
                          GUC_APPLY_SET, true, ERROR);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "List syntax is invalid.");
}

// Integer candidates appear bare in the message and string candidates in quotes. 8388607 does not
// draw the "outside the valid range" message, so it passes the range test and is turned down by a
// later check.
TEST_F(Routines, DefaultRefusalMessagesNameTheCandidate)
{
    struct {
        const char *name;
        const char *value;
        GucContext context;
        const char *message;
    } cases[] = {
        {"max_connections", "8388607", QXC_QXMASTER,
         "invalid value for parameter \"max_connections\": 8388607"},
        {"autovacuum_max_workers", "8388607", QXC_QXMASTER,
         "invalid value for parameter \"autovacuum_max_workers\": 8388607"},
        {"transaction_isolation", "bogus", QXC_USER,
         "invalid value for parameter \"transaction_isolation\": \"bogus\""},
        {"lc_monetary", "xx_NOWHERE.nothing", QXC_USER,
         "invalid value for parameter \"lc_monetary\": \"xx_NOWHERE.nothing\""},
        {"role", "somebody", QXC_USER, "invalid value for parameter \"role\": \"somebody\""},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] {
            // Level 0 lets set_config_option choose how to report. For a session source the
            // refusal is raised as an error, which catch_error relies on.
            set_config_option(c.name, c.value, c.context, GUC_SOURCE_SESSION, GUC_APPLY_SET, true,
                              0);
        });
        ASSERT_TRUE(err.has_value()) << c.name;
        EXPECT_EQ(err->sqlstate_text(), "22023") << c.name;
        EXPECT_EQ(err->message, c.message);
    }
}

TEST_F(Routines, MaxBackendsFollowsConnectionsAndWorkers)
{
    // The defaults are 100 connections and 3 workers; the last 1 is a fixed addition that stays in
    // the sum below.
    EXPECT_EQ(MaxBackends, 100 + 3 + 1);
    ASSERT_EQ(set_config_option("max_connections", "50", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE,
                                GUC_APPLY_SET, true, 0),
              1);
    ASSERT_EQ(set_config_option("autovacuum_max_workers", "5", QXC_QXMASTER,
                                GUC_SOURCE_COMMAND_LINE, GUC_APPLY_SET, true, 0),
              1);
    // Both parts have changed by now: 50 + 5 + 1 = 56. A total that took up only one of the two
    // changes would be 54 or 106.
    EXPECT_EQ(MaxBackends, 50 + 5 + 1);
}

// The exclusion is tested in both directions, since each side has a check and a detail text of its
// own.
TEST_F(Routines, StageStatisticsExcludeStatementStatistics)
{
    ASSERT_EQ(set_session("log_statement_stats", "on"), 1);
    auto err = catch_error([] { set_session("log_planner_stats", "on"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "Cannot enable parameter when \"log_statement_stats\" is true.");

    // The statement switch has to go off first, or turning on a stage switch would be refused as
    // it just was for the planner.
    ASSERT_EQ(set_session("log_statement_stats", "off"), 1);
    ASSERT_EQ(set_session("log_parser_stats", "on"), 1);
    // One stage switch is enough to block the statement switch: only log_parser_stats is on here,
    // though the detail lists all three.
    err = catch_error([] { set_session("log_statement_stats", "on"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "Cannot enable \"log_statement_stats\" when \"log_parser_stats\", "
                           "\"log_planner_stats\", or \"log_executor_stats\" is true.");
}

TEST_F(Routines, TempBuffersFixedOnceLocalBuffersExist)
{
    ASSERT_EQ(set_session("temp_buffers", "2000"), 1);
    // Makes the check see local buffers as already allocated, without a temporary table being
    // touched.
    NLocBuffer = 2000;
    // Setting the value already in force still succeeds; only a real change is refused.
    EXPECT_EQ(set_session("temp_buffers", "2000"), 1);
    auto err = catch_error([] { set_session("temp_buffers", "3000"); });
    // Put back before the assertions: a failing ASSERT_TRUE leaves the test at once, and a nonzero
    // count would then reach the tests that follow.
    NLocBuffer = 0;
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->detail, "\"temp_buffers\" cannot be changed after any temporary tables have "
                           "been accessed in the session.");
}

TEST_F(Routines, ApplicationNameKeepsOnlyPrintableAscii)
{
    // The literal is split after \x7f because the c would otherwise be read as another hex digit.
    // The last two bytes are one accented letter in UTF-8.
    ASSERT_EQ(set_session("application_name", "a\tb\x7f" "c\xc3\xa9"), 1);
    // Replacement goes byte by byte and keeps the length: tab, DEL and each of the two UTF-8 bytes
    // become a question mark, 7 bytes in and 7 out.
    EXPECT_EQ(current("application_name"), "a?b?c??");
}

TEST_F(Routines, ArchiveCommandShownOnlyWhenArchivingIsActive)
{
    ASSERT_EQ(set_config_option("archive_command", "cp %p /archive/%f", QXC_SIGHUP,
                                GUC_SOURCE_FILE, GUC_APPLY_SET, true, 0),
              1);
    // Archiving needs both archive_mode and a sufficient wal_level, so this step alone does not
    // reveal the command.
    ASSERT_EQ(set_config_option("archive_mode", "on", QXC_QXMASTER, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, 0),
              1);
    EXPECT_EQ(show("archive_command"), "(disabled)"); /* wal_level is still minimal */
    ASSERT_EQ(set_config_option("wal_level", "archive", QXC_QXMASTER, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, 0),
              1);
    // The command was set once, before archiving became active, so the show routine only hid the
    // stored text.
    EXPECT_EQ(show("archive_command"), "cp %p /archive/%f");
}

TEST_F(Routines, StatsTempDirectoryIsTidiedBeforeFileNamesAreBuilt)
{
    EXPECT_STREQ(qxstat_stat_tmpname, "qx_stat_tmp/qxstat.tmp");
    ASSERT_EQ(set_config_option("stats_temp_directory", "qx_stat_tmp//x/", QXC_SIGHUP,
                                GUC_SOURCE_FILE, GUC_APPLY_SET, true, 0),
              1);
    // The doubled slash is reduced to one and the trailing slash dropped.
    EXPECT_EQ(current("stats_temp_directory"), "qx_stat_tmp/x");
    EXPECT_STREQ(qxstat_stat_tmpname, "qx_stat_tmp/x/qxstat.tmp");
    // Both file names follow the one assignment. Built from the raw text, they would hold "//x//"
    // in the middle.
    EXPECT_STREQ(qxstat_stat_filename, "qx_stat_tmp/x/qxstat.stat");
}

TEST_F(Routines, DateStyleIsCanonicalised)
{
    // The rows cover implied and explicit parts: German alone brings DMY, but an order given
    // beside it wins; any word starting with "euro" means DMY, and "us" means MDY. Style and order
    // are compared only in accepted rows, so refused rows just hold 0.
    struct {
        const char *value;
        const char *shown; /* null: refused with detail */
        const char *detail;
        int style, order;
    } cases[] = {
        {"ISO, DMY", "ISO, DMY", nullptr, USE_ISO_DATES, DATEORDER_DMY},
        {"German", "German, DMY", nullptr, USE_GERMAN_DATES, DATEORDER_DMY},
        {"German, MDY", "German, MDY", nullptr, USE_GERMAN_DATES, DATEORDER_MDY},
        {"euroXYZ", "ISO, DMY", nullptr, USE_ISO_DATES, DATEORDER_DMY},
        {"sql, ymd", "SQL, YMD", nullptr, USE_SQL_DATES, DATEORDER_YMD},
        {"corvex, us", "Corvex, MDY", nullptr, USE_CORVEX_DATES, DATEORDER_MDY},
        {"DEFAULT, SQL", "SQL, MDY", nullptr, USE_SQL_DATES, DATEORDER_MDY},
        {"", "ISO, MDY", nullptr, USE_ISO_DATES, DATEORDER_MDY},
        {"ISO, German", nullptr, "Conflicting \"datestyle\" specifications.", 0, 0},
        {"ISO, foo", nullptr, "Unrecognized key word: \"foo\".", 0, 0},
        {"ISO,,MDY", nullptr, "List syntax is invalid.", 0, 0},
    };
    for (const auto &c : cases) {
        SetUp(); /* each value starts from the default ISO, MDY */
        if (c.shown != nullptr) {
            ASSERT_EQ(set_session("DateStyle", c.value), 1) << c.value;
            EXPECT_EQ(show("DateStyle"), c.shown) << c.value;
            EXPECT_EQ(DateStyle, c.style) << c.value;
            EXPECT_EQ(DateOrder, c.order) << c.value;
        } else {
            auto err = catch_error([&] { set_session("DateStyle", c.value); });
            ASSERT_TRUE(err.has_value()) << c.value;
            EXPECT_EQ(err->detail, c.detail) << c.value;
            EXPECT_EQ(show("DateStyle"), "ISO, MDY");
        }
    }
}

TEST_F(Routines, NumericTimeZoneIsAFixedOffset)
{
    ASSERT_EQ(set_session("TimeZone", "-8"), 1);
    EXPECT_EQ(current("TimeZone"), "-8.00000");
    EXPECT_TRUE(HasCTZSet);
    // CTimeZone counts seconds west of Greenwich, so the sign is reversed: -8 hours gives +28800.
    EXPECT_EQ(CTimeZone, 8 * 3600);
    EXPECT_EQ(show("TimeZone"), "-08:00:00");
    // A named zone ends the fixed offset, which also gives the refusals below a false HasCTZSet to
    // preserve.
    ASSERT_EQ(set_session("TimeZone", "GMT"), 1);
    EXPECT_FALSE(HasCTZSet);

    // Numbers without an offset in 32-bit seconds are refused, the zone kept.
    for (const char *value : {"NaN", "-inf", "1e300", "596524"}) {
        auto err = catch_error([&] { set_session("TimeZone", value); });
        ASSERT_TRUE(err.has_value()) << value;
        EXPECT_EQ(err->message,
                  std::string("invalid value for parameter \"TimeZone\": \"") + value + "\"");
        EXPECT_FALSE(HasCTZSet) << value;
    }
    // The largest whole hour that fits: 596523 * 3600 = 2147482800, below the 32-bit limit of
    // 2147483647, while 596524 * 3600 = 2147486400 is above it.
    ASSERT_EQ(set_session("TimeZone", "596523"), 1);
    EXPECT_EQ(CTimeZone, -596523 * 3600);
}

// log_timezone changes only by reload, as from the configuration file.
int set_from_file(const char *name, const char *value)
{
    // The explicit ERROR makes a refusal from the file source raise, so that catch_error can see
    // it.
    return set_config_option(name, value, QXC_SIGHUP, GUC_SOURCE_FILE, GUC_APPLY_SET, true, ERROR);
}

TEST_F(Routines, ZoneNamesLoadThroughTheTimeZoneLibrary)
{
    // Zone names match in any case, and SHOW gives the library's own spelling rather than the text
    // that was set.
    ASSERT_EQ(set_session("TimeZone", "america/new_york"), 1);
    EXPECT_FALSE(HasCTZSet);
    EXPECT_EQ(show("TimeZone"), "America/New_York");
    ASSERT_EQ(set_from_file("log_timezone", "europe/paris"), 1);
    EXPECT_EQ(show("log_timezone"), "Europe/Paris");

    struct Case {
        const char *name, *value, *message, *detail;
    } refused[] = {
        {"TimeZone", "right/UTC", "time zone \"right/UTC\" appears to use leap seconds",
         "Corvex does not support leap seconds."},
        {"log_timezone", "right/UTC", "time zone \"right/UTC\" appears to use leap seconds",
         "Corvex does not support leap seconds."},
        {"TimeZone", "No/Such_Zone", "invalid value for parameter \"TimeZone\": \"No/Such_Zone\"",
         ""},
        {"log_timezone", "No/Such_Zone",
         "invalid value for parameter \"log_timezone\": \"No/Such_Zone\"", ""},
    };
    for (const Case &c : refused) {
        auto err = catch_error([&] {
            // Each parameter needs its own route, because log_timezone cannot be set by a session.
            if (strcmp(c.name, "log_timezone") == 0)
                set_from_file(c.name, c.value);
            else
                set_session(c.name, c.value);
        });
        ASSERT_TRUE(err.has_value()) << c.value;
        EXPECT_EQ(err->message, c.message);
        EXPECT_EQ(err->detail, c.detail);
    }
    // The refusals left the earlier zones in force.
    EXPECT_EQ(show("TimeZone"), "America/New_York");
    EXPECT_EQ(show("log_timezone"), "Europe/Paris");
}

TEST_F(Routines, AbbreviationSetsLoadFromTheShareDirectory)
{
    ASSERT_EQ(set_session("timezone_abbreviations", "Default"), 1);
    auto err = catch_error([] { set_session("timezone_abbreviations", "NoSuchSet"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(current("timezone_abbreviations"), "Default");
}

TEST_F(Routines, IsolationLevelAndItsDefault)
{
    ASSERT_EQ(set_session("default_transaction_isolation", "serializable"), 1);
    // The word "default" takes its level from default_transaction_isolation, which is why that is
    // set first.
    ASSERT_EQ(set_config_option("transaction_isolation", "default", QXC_USER, GUC_SOURCE_SESSION,
                                GUC_APPLY_SET, true, 0),
              1);
    EXPECT_EQ(show("transaction_isolation"), "serializable");
    ASSERT_EQ(set_session("transaction_isolation", "read uncommitted"), 1);
    // The level is kept as its own value and not folded into read committed.
    EXPECT_EQ(XactIsoLevel, XACT_READ_UNCOMMITTED);
}

TEST_F(Routines, SearchPathAndStandbyNamesCheckListSyntax)
{
    EXPECT_EQ(set_session("search_path", "\"My Schema\", public"), 1);
    EXPECT_EQ(current("search_path"), "\"My Schema\", public"); /* kept as written */
    // The first element is well formed, so the unclosed quote alone causes each refusal. The
    // reload context lets one call serve all three names.
    for (const char *name : {"search_path", "synchronous_standby_names", "temp_tablespaces"}) {
        auto err = catch_error([&] {
            set_config_option(name, "a, \"unterminated", QXC_SIGHUP, GUC_SOURCE_FILE,
                              GUC_APPLY_SET, true, ERROR);
        });
        ASSERT_TRUE(err.has_value()) << name;
        EXPECT_EQ(err->detail, "List syntax is invalid.") << name;
    }
}

} // namespace
