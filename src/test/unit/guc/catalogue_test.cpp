// Spot-check of the catalogue where rows are easiest to get wrong, and the
// display forms of the defaults.
#include "guc_support.h"

#include <cfloat>
#include <string>

namespace {

using Catalogue = GucTest;

// One expected row, compared field by field with the record that find_option returns. That record
// keeps unit bits and other flags in one word; they are split here, so a unit bit written into
// flags would fail both comparisons.
struct Row {
    const char *name;
    config_type type;
    GucContext context;
    int group;
    // Numbers are decimal and in the parameter's own unit, before any display formatting:
    // shared_buffers is 1024 blocks here, not 8MB, and log_file_mode is 384, which is octal 0600.
    const char *boot; /* reset text after start-up; "(null)" for none, "" when computed */
    int min, max;     /* integers only */
    int unit;         /* unit bits */
    int flags;        /* flag bits other than the unit */
};

constexpr int INTMAX = 2147483647;

// Some upper limits leave room for a unit conversion in 32 bits: 2147483 is the largest count of
// seconds whose milliseconds fit an int, and 35791394 the largest count of minutes whose seconds
// do. Rows of other types carry 0 for min and max, which are not compared.
const Row kRows[] = {
    {"shared_buffers", QXC_INT, QXC_QXMASTER, RESOURCES_MEM, "1024", 16, 1073741823,
     GUC_UNIT_BLOCKS, 0},
    {"work_mem", QXC_INT, QXC_USER, RESOURCES_MEM, "1024", 64, INTMAX, GUC_UNIT_KILOBYTES, 0},
    {"max_stack_depth", QXC_INT, QXC_SUPERUSER, RESOURCES_MEM, "", 100, INTMAX,
     GUC_UNIT_KILOBYTES, 0},
    {"wal_buffers", QXC_INT, QXC_QXMASTER, WAL_SETTINGS, "-1", -1, INTMAX, GUC_UNIT_WAL_BLOCKS, 0},
    {"wal_segment_size", QXC_INT, QXC_INTERNAL, PRESET_OPTIONS, "2048", 2048, 2048,
     GUC_UNIT_WAL_BLOCKS, GUC_FLAG_NOT_IN_SAMPLE | GUC_FLAG_NOT_IN_FILE},
    {"deadlock_timeout", QXC_INT, QXC_SUPERUSER, LOCK_MANAGEMENT, "1000", 1, INTMAX,
     GUC_UNIT_MILLISECONDS, 0},
    {"wal_receiver_status_interval", QXC_INT, QXC_SIGHUP, REPLICATION_STANDBY, "10", 0, 2147483,
     GUC_UNIT_SECONDS, 0},
    {"log_rotation_age", QXC_INT, QXC_SIGHUP, LOGGING_WHERE, "1440", 0, 35791394,
     GUC_UNIT_MINUTES, 0},
    {"unix_socket_permissions", QXC_INT, QXC_QXMASTER, CONN_AUTH_SETTINGS, "511", 0, 511, 0, 0},
    {"log_file_mode", QXC_INT, QXC_SIGHUP, LOGGING_WHERE, "384", 0, 511, 0, 0},
    {"effective_io_concurrency", QXC_INT, QXC_INTERNAL, RESOURCES_ASYNCHRONOUS, "0", 0, 0, 0, 0},
    {"extra_float_digits", QXC_INT, QXC_USER, CLIENT_CONN_LOCALE, "0", -15, 3, 0, 0},
    {"client_min_messages", QXC_ENUM, QXC_USER, LOGGING_WHEN, "notice", 0, 0, 0, 0},
    {"wal_sync_method", QXC_ENUM, QXC_SIGHUP, WAL_SETTINGS, "open_datasync", 0, 0, 0, 0},
    {"DateStyle", QXC_STRING, QXC_USER, CLIENT_CONN_LOCALE, "ISO, MDY", 0, 0, 0,
     GUC_FLAG_LIST | GUC_FLAG_REPORT},
    {"session_authorization", QXC_STRING, QXC_USER, UNGROUPED, "(null)", 0, 0, 0,
     GUC_FLAG_HIDDEN | GUC_FLAG_NO_RESET_ALL | GUC_FLAG_REPORT | GUC_FLAG_NOT_IN_SAMPLE |
         GUC_FLAG_NOT_IN_FILE | GUC_FLAG_IS_NAME | GUC_FLAG_NOT_WHILE_RESTRICTED},
    {"is_superuser", QXC_BOOL, QXC_INTERNAL, UNGROUPED, "off", 0, 0, 0,
     GUC_FLAG_HIDDEN | GUC_FLAG_NO_RESET_ALL | GUC_FLAG_REPORT | GUC_FLAG_NOT_IN_SAMPLE |
         GUC_FLAG_NOT_IN_FILE},
    {"search_path", QXC_STRING, QXC_USER, CLIENT_CONN_STATEMENT, "\"$user\",public", 0, 0, 0,
     GUC_FLAG_LIST | GUC_FLAG_QUOTE_ITEMS},
};

TEST_F(Catalogue, RowsThatAreEasiestToGetWrong)
{
    for (const Row &row : kRows) {
        GucVariable *g = find_option(row.name, false, ERROR);
        ASSERT_NE(g, nullptr) << row.name;
        // Lookup accepts a name in another letter case, so this pins the stored spelling, such as
        // the capitals in DateStyle.
        EXPECT_STREQ(g->name, row.name);
        EXPECT_EQ(g->vartype, row.type) << row.name;
        EXPECT_EQ(g->context, row.context) << row.name;
        EXPECT_EQ(g->group, row.group) << row.name;
        // This line keeps the bits under the unit masks and the next one the rest, so an
        // unexpected bit anywhere in the word fails one of the two.
        EXPECT_EQ(g->flags & (GUC_UNIT_MEMORY | GUC_UNIT_TIME), row.unit) << row.name;
        EXPECT_EQ(g->flags & ~(GUC_UNIT_MEMORY | GUC_UNIT_TIME), row.flags) << row.name;
        if (*row.boot) {
            const char *reset = GetConfigOptionResetString(row.name);
            EXPECT_STREQ(reset ? reset : "(null)", row.boot) << row.name;
        }
        // vartype tells which typed record g belongs to; the cast below fits integer rows alone.
        if (g->vartype == QXC_INT) {
            auto *conf = reinterpret_cast<GucIntVariable *>(g);
            EXPECT_EQ(conf->min, row.min) << row.name;
            EXPECT_EQ(conf->max, row.max) << row.name;
        }
    }
    // Real limits do not fit Row's int fields, so these are checked by hand.
    auto *seed = reinterpret_cast<GucRealVariable *>(find_option("seed", false, ERROR));
    EXPECT_EQ(seed->min, -1.0);
    auto *cost = reinterpret_cast<GucRealVariable *>(find_option("seq_page_cost", false, ERROR));
    EXPECT_EQ(cost->max, DBL_MAX);
    // Names are found by group number, so a name dropped earlier in the array would shift these
    // two.
    EXPECT_STREQ(config_group_names[CUSTOM_OPTIONS], "Customized Options");
    EXPECT_STREQ(config_group_names[DEVELOPER_OPTIONS], "Developer Options");
}

// The override source ranks above a role's setting, so the later set_config_option call is turned
// down with -1 and the value stays off.
TEST_F(Catalogue, TransactionCharacteristicsAreForcedWithSourceOverride)
{
    for (const char *name : {"transaction_isolation", "transaction_read_only",
                             "transaction_deferrable"}) {
        GucVariable *g = find_option(name, false, ERROR);
        EXPECT_EQ(g->source, GUC_SOURCE_OVERRIDE) << name;
        EXPECT_EQ(g->reset_source, GUC_SOURCE_OVERRIDE) << name;
    }
    // A per-role setting (below override) cannot change them afterwards.
    EXPECT_EQ(set_config_option("transaction_read_only", "on", QXC_USER, GUC_SOURCE_USER,
                                GUC_APPLY_SET, true, 0),
              -1);
    EXPECT_EQ(current("transaction_read_only"), "off");
    EXPECT_EQ(show("transaction_isolation"), "read committed");
}

TEST_F(Catalogue, DefaultsDisplayWithTheirLargestWholeUnit)
{
    // The display picks the largest unit that divides the stored number: 1024 blocks of 8 kB are
    // 8192 kB, shown as 8MB, and 1440 minutes are 1d. The values 0 and -1 carry no unit. Some rows
    // have a form of their own, such as the octal modes and (disabled).
    struct {
        const char *name;
        const char *shown;
    } cases[] = {
        {"shared_buffers", "8MB"},        {"work_mem", "1MB"},
        {"maintenance_work_mem", "16MB"}, {"effective_cache_size", "128MB"},
        {"temp_buffers", "8MB"},          {"deadlock_timeout", "1s"},
        {"checkpoint_timeout", "5min"},   {"log_rotation_age", "1d"},
        {"log_rotation_size", "10MB"},    {"ssl_renegotiation_limit", "0"},
        {"segment_size", "1GB"},          {"wal_segment_size", "16MB"},
        {"replication_timeout", "1min"},  {"bgwriter_delay", "200ms"},
        {"temp_file_limit", "-1"},        {"statement_timeout", "0"},
        {"unix_socket_permissions", "0777"}, {"log_file_mode", "0600"},
        {"archive_command", "(disabled)"}, {"seed", "unavailable"},
        {"cpu_operator_cost", "0.0025"},  {"geqo", "on"},
        {"role", "none"},                 {"session_authorization", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(c.name), c.shown) << c.name;

    // Without units the stored number is shown.
    char *raw = _ShowOption(find_option("shared_buffers", false, ERROR), false);
    EXPECT_STREQ(raw, "1024");
    pfree(raw);

    // Hours appear when the value is a whole number of them.
    ASSERT_EQ(set_session("statement_timeout", "2h"), 1);
    EXPECT_EQ(show("statement_timeout"), "2h");
    ASSERT_EQ(set_session("statement_timeout", "1500"), 1);
    // 1500 ms is not a whole number of seconds, so it stays in milliseconds.
    EXPECT_EQ(show("statement_timeout"), "1500ms");
}

// 0777 is 7*64 + 7*8 + 7 = 511 and 0x1ff is 256 + 255 = 511, so the three spellings must store one
// number. current gives it in decimal, while show goes through the octal display.
TEST_F(Catalogue, OctalModesAreReadInAnyBaseAndShownInOctal)
{
    for (const char *text : {"0777", "511", "0x1ff"}) {
        ASSERT_EQ(set_config_option("unix_socket_permissions", text, QXC_QXMASTER,
                                    GUC_SOURCE_COMMAND_LINE, GUC_APPLY_SET, true, 0),
                  1)
            << text;
        EXPECT_EQ(current("unix_socket_permissions"), "511") << text;
        EXPECT_EQ(show("unix_socket_permissions"), "0777") << text;
    }
}

} // namespace
