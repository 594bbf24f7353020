// Setting values: refusals with their codes, messages and hints, context
// rules, source precedence, reset values, placeholders and name lookup.
#include "guc_support.h"

#include "parser/scansup.h"

#include <malloc.h>
#include <sys/resource.h>

#include <string>

namespace {

using SetConfigOption_ = GucTest;

// Sets parameters by way of set_config_option and reads them back to pin down who may change what,
// which source wins and what a refusal leaves behind. Rows of this table are tried in turn, with
// the value compared before and after. Later tests look at the record from find_option for the
// source, the reset value and placeholder flags. In these calls a return of 1 means the value was
// applied, 0 that it was refused and -1 that it was valid but not applied. Readers give plain
// numbers in the parameter's base unit, while show adds units.
struct Refusal {
    const char *name;
    const char *value;
    GucContext context;
    const char *sqlstate;
    const char *message;
    const char *hint; /* "" when none */
};

// The context in each row is chosen to reach the refusal meant: block_size and shared_buffers are
// tried as superuser, so lack of permission cannot be the cause. The 7kB for temp_buffers shows
// rounding meeting a range: it becomes 0 blocks, below the minimum of 100, and the message quotes
// the 0.
const Refusal kRefusals[] = {
    {"deadlock_timeout", "10 mins", QXC_SUPERUSER, "22023",
     "invalid value for parameter \"deadlock_timeout\": \"10 mins\"",
     "Valid units for this parameter are \"ms\", \"s\", \"min\", \"h\", and \"d\"."},
    {"work_mem", "2147483648", QXC_USER, "22023",
     "invalid value for parameter \"work_mem\": \"2147483648\"", "Value exceeds integer range."},
    {"geqo_threshold", "1", QXC_USER, "22023",
     "1 is outside the valid range for parameter \"geqo_threshold\" (2 .. 2147483647)", ""},
    {"temp_buffers", "7kB", QXC_USER, "22023",
     "0 is outside the valid range for parameter \"temp_buffers\" (100 .. 1073741823)", ""},
    {"cursor_tuple_fraction", "1.5", QXC_USER, "22023",
     "1.5 is outside the valid range for parameter \"cursor_tuple_fraction\" (0 .. 1)", ""},
    {"seq_page_cost", "cheap", QXC_USER, "22023",
     "parameter \"seq_page_cost\" requires a numeric value", ""},
    {"cursor_tuple_fraction", "NaN", QXC_USER, "22023",
     "parameter \"cursor_tuple_fraction\" requires a numeric value", ""},
    {"geqo", "o", QXC_USER, "22023", "parameter \"geqo\" requires a Boolean value", ""},
    {"synchronous_commit", "bogus", QXC_USER, "22023",
     "invalid value for parameter \"synchronous_commit\": \"bogus\"",
     "Available values: local, remote_write, on, off."},
    {"client_min_messages", "loud", QXC_USER, "22023",
     "invalid value for parameter \"client_min_messages\": \"loud\"",
     "Available values: debug5, debug4, debug3, debug2, debug1, log, notice, warning, error."},
    {"abcdef", "1", QXC_USER, "42704", "unrecognized configuration parameter \"abcdef\"", ""},
    {"block_size", "4096", QXC_SUPERUSER, "55P02", "parameter \"block_size\" cannot be changed", ""},
    {"shared_buffers", "16MB", QXC_SUPERUSER, "55P02",
     "parameter \"shared_buffers\" cannot be changed without restarting the server", ""},
    {"fsync", "off", QXC_SUPERUSER, "55P02", "parameter \"fsync\" cannot be changed now", ""},
    {"log_connections", "on", QXC_SUPERUSER, "55P02",
     "parameter \"log_connections\" cannot be set after connection start", ""},
    {"log_min_messages", "debug1", QXC_USER, "42501",
     "permission denied to set parameter \"log_min_messages\"", ""},
    {"autocommit", "off", QXC_USER, "0A000", "SET AUTOCOMMIT TO OFF is no longer supported", ""},
    {"bonjour", "on", QXC_QXMASTER, "22023", "Bonjour is not supported by this build", ""},
};

TEST_F(SetConfigOption_, RefusalsCarryTheirCodesMessagesAndHints)
{
    for (const Refusal &r : kRefusals) {
        // The unknown name in the table has no value, so the reader is told to return null for it
        // and "(none)" takes its place.
        std::string before = GetConfigOption(r.name, true, false) ?: "(none)";
        auto err = catch_error([&] {
            set_config_option(r.name, r.value, r.context, GUC_SOURCE_SESSION, GUC_APPLY_SET, true,
                              0);
        });
        ASSERT_TRUE(err.has_value()) << r.name << " = " << r.value;
        EXPECT_EQ(err->sqlstate_text(), r.sqlstate) << r.name;
        EXPECT_EQ(err->message, r.message) << r.name;
        EXPECT_EQ(err->hint, r.hint) << r.name;
        // For the unknown name this also proves that the failed attempt did not create a
        // parameter.
        EXPECT_EQ(GetConfigOption(r.name, true, false) ?: "(none)", before) << r.name;
    }
}

// debug_assertions says what the build does: a build without assertions shows
// off and refuses on; one with them starts on, and off stops the checks.
TEST_F(SetConfigOption_, DebugAssertionsTellsWhatTheBuildChecks)
{
    // Which half of the test runs depends on the build, since a build without assertions has
    // nothing to switch on.
    if (!assert_checking_build) {
        EXPECT_EQ(show("debug_assertions"), "off");
        auto err = catch_error([&] { set_session("debug_assertions", "on"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "assertion checking is not supported by this build");
        EXPECT_EQ(show("debug_assertions"), "off");
        EXPECT_FALSE(assert_enabled);
        return;
    }
    EXPECT_EQ(show("debug_assertions"), "on");
    EXPECT_TRUE(assert_enabled);
    EXPECT_FALSE(catch_error([&] { set_session("debug_assertions", "off"); }));
    EXPECT_EQ(show("debug_assertions"), "off");
    // Saved while checking is off and compared only after it is on again, so the expectation
    // itself does not run in the switched-off state.
    bool checked = assert_enabled;
    // volatile keeps the compiler from working out the condition in advance.
    volatile bool never QX_USED_FOR_ASSERTS_ONLY = false;
    Assert(never); /* not checked now: returns */
    EXPECT_FALSE(catch_error([&] { set_session("debug_assertions", "on"); }));
    EXPECT_EQ(show("debug_assertions"), "on");
    EXPECT_FALSE(checked);
    EXPECT_TRUE(assert_enabled);
}

TEST_F(SetConfigOption_, ValuesAtTheLimitsAreAcceptedAndOnePastRefused)
{
    // The rows run in order and share state: after a refusal, shown is the last accepted value.
    // Thus 10001 is refused and 10000 still stands from two rows earlier.
    const struct {
        const char *name, *value;
        bool accepted;
        const char *shown;
    } cases[] = {
        {"vacuum_cost_limit", "1", true, "1"},
        {"vacuum_cost_limit", "10000", true, "10000"},
        {"vacuum_cost_limit", "0", false, "10000"},
        {"vacuum_cost_limit", "10001", false, "10000"},
        {"geqo_selection_bias", "1.5", true, "1.5"},
        {"geqo_selection_bias", "2", true, "2"},
        {"geqo_selection_bias", "1.4999", false, "2"},
        {"geqo_selection_bias", "2.0001", false, "2"},
        // a time in seconds for a parameter kept in milliseconds
        {"deadlock_timeout", "10s", true, "10s"},
        {"deadlock_timeout", "1", true, "1ms"},
        {"deadlock_timeout", "0", false, "1ms"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { set_session(c.name, c.value); });
        EXPECT_EQ(!err.has_value(), c.accepted) << c.name << " = " << c.value;
        if (err) {
            EXPECT_EQ(err->sqlstate_text(), "22023") << c.name << " = " << c.value;
            // Only the fixed part of the message is looked for, as the number and the limits
            // differ by row.
            EXPECT_NE(err->message.find("is outside the valid range for parameter"), std::string::npos)
                << err->message;
        }
        EXPECT_EQ(show(c.name), c.shown) << c.name << " = " << c.value;
    }
}

TEST_F(SetConfigOption_, StackDepthLeavesHalfAMegabyteOfTheRealLimit)
{
    struct rlimit rl;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &rl), 0);
    // An unlimited stack gives no number to compute from, and a very small one leaves too little
    // after the half megabyte is taken off.
    if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur < 1024 * 1024)
        GTEST_SKIP() << "needs a finite stack limit of at least 1 MB";
    // The limit comes in bytes and the parameter is in kB: a stack of 8 MB gives 8192 - 512 =
    // 7680.
    long most = (long) (rl.rlim_cur / 1024) - 512;
    EXPECT_FALSE(catch_error([&] { set_session("max_stack_depth", std::to_string(most).c_str()); }));
    auto err = catch_error([&] { set_session("max_stack_depth", std::to_string(most + 1).c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->detail, "\"max_stack_depth\" must not exceed " + std::to_string(most) + "kB.");
    // Brings the depth down again from the highest accepted value.
    set_session("max_stack_depth", "100");
}

TEST_F(SetConfigOption_, RefusalBelowErrorReturnsZeroAndKeepsTheValue)
{
    // With level 0 a database source is reported below ERROR, so the call returns; the same level
    // with a session source raises.
    int rc = set_config_option("work_mem", "lots", QXC_USER, GUC_SOURCE_DATABASE, GUC_APPLY_SET,
                               true, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(current("work_mem"), "1024");
    // -1 means that no error report is left open: the refusal was reported to its end.
    EXPECT_EQ(ErrorDataStackDepth(), -1);
}

// The process-heap copy of a refused string candidate is freed also when the
// refusal is raised as an error, so repeated failing SETs do not grow the heap.
TEST_F(SetConfigOption_, RaisedRefusalFreesTheStringCandidate)
{
    // The 8000 blanks make each copy large enough to measure, and the two trailing commas make the
    // list invalid.
    const std::string value = std::string(8000, ' ') + "stderr,,";
    auto refuse = [&] {
        ScratchContext statement; /* what a statement allocates goes with it */
        auto err = catch_error([&] {
            set_config_option("log_destination", value.c_str(), QXC_SIGHUP, GUC_SOURCE_FILE,
                              GUC_APPLY_SET, true, ERROR);
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->detail, "List syntax is invalid.");
    };
    refuse(); /* the first report may set up the error machinery's own memory */
    // uordblks is the number of bytes currently handed out by malloc.
    long before = (long) mallinfo2().uordblks;
    for (int i = 0; i < 50; i++)
        refuse();
    long grown = (long) mallinfo2().uordblks - before;
    // Fifty lost copies would add over 400000 bytes, so the bound tells a leak from small changes
    // elsewhere in the heap.
    EXPECT_LT(grown, 50000) << "the refused candidates stayed allocated";
    EXPECT_EQ(current("log_destination"), "stderr");
}

TEST_F(SetConfigOption_, LowerRankedSourceNeverReplacesHigherRanked)
{
    // The context stays superuser throughout, so only the source decides the outcome.
    auto set = [](const char *value, GucSource source) {
        return set_config_option("work_mem", value, QXC_SUPERUSER, source, GUC_APPLY_SET, true, 0);
    };
    // A value from a source below the session also becomes the reset value, which is checked
    // further down.
    ASSERT_EQ(set("2MB", GUC_SOURCE_USER), 1);
    EXPECT_EQ(current("work_mem"), "2048");

    // Per-database (5) after per-role (6), and the file (3): ignored.
    EXPECT_EQ(set("4MB", GUC_SOURCE_DATABASE), -1);
    // -1 rather than 0: the value is valid but outranked.
    EXPECT_EQ(set("8MB", GUC_SOURCE_FILE), -1);
    EXPECT_EQ(current("work_mem"), "2048");
    EXPECT_STREQ(GetConfigOptionResetString("work_mem"), "2048");

    // A higher source wins; a later file reload cannot undo a SET.
    ASSERT_EQ(set("16MB", GUC_SOURCE_SESSION), 1);
    EXPECT_EQ(set("32MB", GUC_SOURCE_FILE), -1);
    EXPECT_EQ(current("work_mem"), "16384");
    // A session SET changes the current value only; the reset value is still the per-role one.
    EXPECT_STREQ(GetConfigOptionResetString("work_mem"), "2048");

    // A session-level change below the current source is dropped with a DEBUG3 note.
    static std::string note;
    // The string is static because the hook below captures nothing and so cannot reach a local
    // variable. Clearing it drops what an earlier run of the test in the same process left.
    note.clear();
    // The server log has to admit DEBUG3, or the note would not get as far as the hook.
    ASSERT_EQ(set_session("log_min_messages", "debug3"), 1);
    emit_log_hook = [](ErrorData *edata) {
        if (edata->level == DEBUG3)
            note = edata->message;
    };
    EXPECT_EQ(set("1MB", GUC_SOURCE_INTERACTIVE), -1);
    // Unhooked before the next setting, so that no later report can overwrite the note.
    emit_log_hook = nullptr;
    ASSERT_EQ(set_session("log_min_messages", "warning"), 1);
    EXPECT_EQ(note, "\"work_mem\": setting ignored because previous source is higher priority");
    EXPECT_EQ(current("work_mem"), "16384");

    // RESET returns to the reset value and its source.
    ASSERT_EQ(set(nullptr, GUC_SOURCE_SESSION), 1);
    EXPECT_EQ(current("work_mem"), "2048");
    GucVariable *record = find_option("work_mem", false, ERROR);
    // The source goes back together with the value. Had it stayed at session, lower sources would
    // remain shut out after the RESET.
    EXPECT_EQ(record->source, GUC_SOURCE_USER);

    // A refused value from a lower source is still validated.
    auto err = catch_error([&] {
        set_config_option("work_mem", "junk", QXC_SUPERUSER, GUC_SOURCE_CLIENT, GUC_APPLY_SET,
                          true, ERROR);
    });
    EXPECT_TRUE(err.has_value());
}

TEST_F(SetConfigOption_, ResetRestoresTheFileValueWithItsSource)
{
    ASSERT_EQ(set_config_option("work_mem", "4MB", QXC_SIGHUP, GUC_SOURCE_FILE, GUC_APPLY_SET,
                                true, 0),
              1);
    ASSERT_EQ(set_session("work_mem", "64MB"), 1);
    // A null value means RESET.
    ASSERT_EQ(set_session("work_mem", nullptr), 1);
    EXPECT_EQ(current("work_mem"), "4096");
    // With the file as its source again, the parameter is open to the next reload.
    EXPECT_STREQ(GucSource_Names[find_option("work_mem", false, ERROR)->source],
                 "configuration file");
}

TEST_F(SetConfigOption_, TestSourceValidatesWithoutChanging)
{
    // The false argument asks for validation only, and -1 says that the value was good but not
    // applied.
    EXPECT_EQ(set_config_option("work_mem", "8MB", QXC_USER, GUC_SOURCE_TEST, GUC_APPLY_SET,
                                false, 0),
              -1);
    EXPECT_EQ(current("work_mem"), "1024");
}

TEST_F(SetConfigOption_, RestartOnlyParameterOnReload)
{
    // Same value, written differently: silent.
    EXPECT_EQ(set_config_option("shared_buffers", "8MB", QXC_SIGHUP, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, 0),
              -1);
    // A change is refused at the reload's level and the old value stays.
    EXPECT_EQ(set_config_option("shared_buffers", "16MB", QXC_SIGHUP, GUC_SOURCE_FILE,
                                GUC_APPLY_SET, true, WARNING),
              0);
    // 1024 blocks of 8 kB are the 8MB that the silent case above repeated in another spelling.
    EXPECT_EQ(current("shared_buffers"), "1024");
    // The same change at level ERROR raises instead of returning 0, and this gives access to the
    // message.
    auto err = catch_error([] {
        set_config_option("shared_buffers", "16MB", QXC_SIGHUP, GUC_SOURCE_FILE, GUC_APPLY_SET,
                          true, ERROR);
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message,
              "parameter \"shared_buffers\" cannot be changed without restarting the server");
}

TEST_F(SetConfigOption_, BackendParameterFromStartupPacket)
{
    // An ordinary user may set this from the client source while connecting, though the refusal
    // table shows even a superuser turned away from it later in a session.
    EXPECT_EQ(set_config_option("log_connections", "on", QXC_USER, GUC_SOURCE_CLIENT,
                                GUC_APPLY_SET, true, 0),
              1);
    EXPECT_EQ(current("log_connections"), "on");
}

TEST_F(SetConfigOption_, EnumerationsMatchCaseInsensitivelyAndShowTheFirstName)
{
    ASSERT_EQ(set_session("client_min_messages", "Warning"), 1);
    EXPECT_EQ(show("client_min_messages"), "warning");
    ASSERT_EQ(set_session("client_min_messages", "debug2"), 1);
    // Both names stand for one level, and reading back gives the name listed first, so the text
    // set and the text shown can differ.
    EXPECT_EQ(show("client_min_messages"), "debug");
    ASSERT_EQ(set_session("client_min_messages", "FATAL"), 1); /* hidden, still accepted */
    EXPECT_EQ(client_min_messages, FATAL);
    ASSERT_EQ(set_session("synchronous_commit", "yes"), 1);
    EXPECT_EQ(show("synchronous_commit"), "on");
}

TEST_F(SetConfigOption_, NamesIgnoreCaseAndOldNamesMap)
{
    ASSERT_EQ(set_session("Work_Mem", "3MB"), 1);
    EXPECT_EQ(current("work_mem"), "3072");
    // An old name leads to the record of the current one, so the name in the record is not the
    // name asked for.
    EXPECT_STREQ(find_option("sort_mem", false, ERROR)->name, "work_mem");
    EXPECT_STREQ(find_option("vacuum_mem", false, ERROR)->name, "maintenance_work_mem");
    EXPECT_STREQ(find_option("datestyle", false, ERROR)->name, "DateStyle");
    EXPECT_EQ(find_option("no_such_thing", true, ERROR), nullptr); /* no dot: no placeholder */
}

TEST_F(SetConfigOption_, DottedNamesBecomePlaceholders)
{
    ASSERT_EQ(set_session("abc.def", "anything at all"), 1);
    // Found in another case than it was set in, while the record keeps the spelling of the first
    // SET.
    GucVariable *record = find_option("ABC.DEF", false, ERROR);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, "abc.def");
    EXPECT_EQ(record->vartype, QXC_STRING);
    EXPECT_TRUE(record->flags & GUC_FLAG_PLACEHOLDER);
    EXPECT_EQ(record->group, CUSTOM_OPTIONS);
    EXPECT_EQ(current("abc.def"), "anything at all");
}

TEST_F(SetConfigOption_, ReadersReportUnknownNamesAndFormatValues)
{
    // With true as second argument an unknown name gives null; with false it raises, as the next
    // call does.
    EXPECT_EQ(GetConfigOption("nonexistent", true, false), nullptr);
    auto err = catch_error([] { GetConfigOption("nonexistent", false, false); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "42704");
    // A Boolean reads back as on or off, an enumeration by name and a real in its short form.
    EXPECT_EQ(current("geqo"), "on");
    EXPECT_EQ(current("log_min_messages"), "warning");
    EXPECT_EQ(current("seq_page_cost"), "1");
    EXPECT_EQ(current("session_authorization"), "(null)");
    // Readers give no units and call no show routines.
    EXPECT_EQ(current("unix_socket_permissions"), "511");
}

TEST_F(SetConfigOption_, IdentifierParametersAreCutToTheNameLength)
{
    // 70 characters go in and 63 come out, since a name has 64 bytes including its terminator.
    std::string longname(70, 'x');
    ASSERT_EQ(set_session("application_name", longname.c_str()), 1);
    EXPECT_EQ(current("application_name"), std::string(63, 'x'));
}

TEST(TruncateIdentifier, CutsOnlyLongIdentifiers)
{
    char shortname[] = "short";
    truncate_identifier(shortname, 5, false);
    EXPECT_STREQ(shortname, "short");
    std::string exact(63, 'a');
    truncate_identifier(exact.data(), 63, false);
    EXPECT_EQ(strlen(exact.c_str()), 63u);
    std::string longer(64, 'b');
    // The cut is made in place by writing a terminator, so size() would still say 64. That is why
    // strlen on the C string is compared.
    truncate_identifier(longer.data(), 64, false);
    EXPECT_EQ(strlen(longer.c_str()), 63u);
}

TEST_F(SetConfigOption_, RegistryIsSortedAndHoldsEveryBuiltIn)
{
    GucVariable **vars = get_guc_variables();
    int n = GetNumConfigOptions();
    // The sum is 229; adding or removing a built-in parameter means changing one of these counts.
    EXPECT_EQ(n, 68 + 80 + 13 + 49 + 19);
    // Strictly less, so two names that differ only in case would fail here as well as names out of
    // order.
    for (int i = 1; i < n; i++)
        EXPECT_LT(guc_name_compare(vars[i - 1]->name, vars[i]->name), 0) << vars[i]->name;
    EXPECT_EQ(guc_name_compare("abc", "ABC"), 0);
    EXPECT_LT(guc_name_compare("ab", "abc"), 0);
    EXPECT_GT(guc_name_compare("b", "ABC"), 0);
}

// A boot value that its own check routine refuses ends the process.
struct BootRefusal {
    const char *name;
    // Overwrites the boot value in the live record. The cast in each function has to match the
    // type of its parameter, because nothing checks it at run time.
    void (*corrupt)(GucVariable *);
    const char *message;
};

const BootRefusal kBootRefusals[] = {
    {"autocommit",
     [](GucVariable *g) { reinterpret_cast<GucBoolVariable *>(g)->boot_val = false; },
     "FATAL:  failed to initialize autocommit to 0"},
    {"max_connections",
     [](GucVariable *g) { reinterpret_cast<GucIntVariable *>(g)->boot_val = 8388607; },
     "FATAL:  failed to initialize max_connections to 8388607"},
    {"log_destination",
     [](GucVariable *g) { reinterpret_cast<GucStringVariable *>(g)->boot_val = "eventlog"; },
     "FATAL:  failed to initialize log_destination to \"eventlog\""},
};

TEST_F(SetConfigOption_, BootValueRefusedByItsCheckRoutineIsFatal)
{
    for (const BootRefusal &b : kBootRefusals) {
        // The block runs in a child process, so the altered record never reaches other tests.
        // Should initialization return, exit(0) ends the child with the wrong code and the
        // expectation fails.
        EXPECT_EXIT(
            {
                GucVariable *record = find_option(b.name, false, ERROR);
                b.corrupt(record);
                InitializeOneGUCOption(record);
                exit(0);
            },
            ::testing::ExitedWithCode(1), b.message)
            << b.name;
    }
}

} // namespace

namespace {

TEST_F(SetConfigOption_, RegistryGrowsForManyPlaceholders)
{
    // Counted at the start rather than assumed, because placeholders from earlier tests may still
    // be registered.
    int before = GetNumConfigOptions();
    for (int i = 0; i < 300; i++) {
        std::string name = "ext" + std::to_string(i) + ".setting";
        ASSERT_EQ(set_session(name.c_str(), std::to_string(i).c_str()), 1) << name;
    }
    EXPECT_EQ(GetNumConfigOptions(), before + 300);
    // Samples nine of the names, from 0 to 296, in a different case, so the lookup must ignore
    // case in the grown registry too.
    for (int i = 0; i < 300; i += 37) {
        std::string name = "EXT" + std::to_string(i) + ".Setting";
        EXPECT_EQ(current(name.c_str()), std::to_string(i)) << name;
    }
    EXPECT_EQ(current("work_mem"), "1024"); /* built-ins still found after the re-sorts */
}

TEST_F(SetConfigOption_, SourceFileIsRecorded)
{
    char file[] = "/data/corvex.conf";
    // Records only where a setting came from; no value is passed, and the file and line are then
    // read from the record itself.
    set_config_sourcefile("work_mem", file, 12);
    GucVariable *record = find_option("work_mem", false, ERROR);
    EXPECT_STREQ(record->sourcefile, "/data/corvex.conf");
    EXPECT_EQ(record->sourceline, 12);
}

} // namespace
