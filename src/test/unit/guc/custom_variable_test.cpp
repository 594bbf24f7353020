// Parameters defined by loadable modules: their definition, the take-over
// of placeholders set before the module was loaded (values validated anew,
// transactional state kept), and the warning about undefined placeholders.
#include "guc_support.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "support/local_xact.h"
#include "support/template1_backend.h"
#include "support/report_recorder.h"

#include <string>
#include <vector>

namespace {

// Checks how a module's parameter reaches its C variable and its registry record. Most tests give
// a name a value first, which makes a placeholder, then define the parameter and compare the
// variable, the record's source and the stack of values to restore. The fixture starts a test on a
// new registry as superuser, and ends by aborting any transaction left open. The savepoint test
// does not use it and runs inside a template1 backend instead. All of them share the file-level
// variables, which keep their contents between tests until a definition writes them again.
class CustomVariable : public GucTest {
  protected:
    void SetUp() override
    {
        GucTest::SetUp();
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        LocalRecoveryInProgress = false;
    }
    void TearDown() override { AbortOutOfAnyTransaction(); }
};

// Static storage, because the registry works through these addresses long after the defining call
// has returned.
int level_var;
bool flag_var;
double ratio_var;
char *mode_var;
int colour_var;

// The null name ends the table. The true flag on blue does not stop it from being set by name, as
// the first test shows.
const GucEnumChoice kColours[] = {{"red", 1, false}, {"green", 2, false}, {"blue", 3, true}, {nullptr, 0, false}};

// Boot value 1 in the range 0 to 3. The boot value is not zero, so a definition that failed to
// write a fresh level_var would be noticed.
void define_level(GucContext context = QXC_USER)
{
    DefineCustomIntVariable("myext.level", "Level of the test module.", nullptr, &level_var, 1, 0, 3, context, 0,
                            nullptr, nullptr, nullptr);
}

// Acts as the configuration file reader would, so the value also becomes the one a reset returns
// to.
void set_file(const char *name, const char *value)
{
    set_config_option(name, value, QXC_SIGHUP, GUC_SOURCE_FILE, GUC_APPLY_SET, true, 0);
}

TEST_F(CustomVariable, EachKindIsDefinedWithItsBootValue)
{
    define_level();
    DefineCustomBoolVariable("myext.flag", "A flag.", "Longer.", &flag_var, true, QXC_SUPERUSER, 0, nullptr,
                             nullptr, nullptr);
    DefineCustomRealVariable("myext.ratio", "A ratio.", nullptr, &ratio_var, 0.5, 0.0, 1.0, QXC_USER, 0, nullptr,
                             nullptr, nullptr);
    DefineCustomStringVariable("myext.mode", "A mode.", nullptr, &mode_var, "fast", QXC_USER, 0, nullptr, nullptr,
                               nullptr);
    // The boot value is the number from kColours, not a name: 2 is shown as green.
    DefineCustomEnumVariable("myext.colour", "A colour.", nullptr, &colour_var, 2, kColours, QXC_USER, 0, nullptr,
                             nullptr, nullptr);
    EXPECT_EQ(level_var, 1);
    EXPECT_TRUE(flag_var);
    EXPECT_EQ(ratio_var, 0.5);
    EXPECT_STREQ(mode_var, "fast");
    EXPECT_EQ(colour_var, 2);
    EXPECT_EQ(show("myext.colour"), "green");
    EXPECT_EQ(current("myext.flag"), "on");

    // Lookup ignores case, so the mixed-case spelling finds the record defined in lower case.
    GucVariable *record = find_option("MyExt.Ratio", false, ERROR);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->group, CUSTOM_OPTIONS);
    EXPECT_STREQ(record->short_desc, "A ratio.");
    EXPECT_EQ(record->flags & GUC_FLAG_PLACEHOLDER, 0);
    EXPECT_EQ(find_option("myext.flag", false, ERROR)->context, QXC_SUPERUSER);

    // They are set like any parameter, within their bounds.
    set_session("myext.level", "3");
    EXPECT_EQ(level_var, 3);
    // Both bounds are inclusive: 3 was accepted just above, 4 is refused.
    auto err = catch_error([] { set_session("myext.level", "4"); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "4 is outside the valid range for parameter \"myext.level\" (0 .. 3)");
    set_session("myext.colour", "blue");
    EXPECT_EQ(colour_var, 3);
}

TEST_F(CustomVariable, APlaceholderValueOutOfRangeWarnsAndKeepsTheBootValue)
{
    set_file("myext.level", "5");
    EXPECT_EQ(current("myext.level"), "5"); // a placeholder holds any text
    {
        // Recording starts after the placeholder is set, so the warning must come from the
        // definition itself.
        ReportRecorder rec;
        define_level();
        EXPECT_TRUE(rec.has(WARNING, "5 is outside the valid range for parameter \"myext.level\" (0 .. 3)"));
    }
    EXPECT_EQ(level_var, 1);
    // The refused value leaves no trace of its origin: the source is back to default, not the
    // configuration file.
    EXPECT_STREQ(GucSource_Names[find_option("myext.level", false, ERROR)->source], "default");
}

TEST_F(CustomVariable, ThePlaceholderFileValueIsTakenOverWithItsSourceAndLine)
{
    set_file("myext.level", "2");
    set_config_sourcefile("myext.level", const_cast<char *>("/etc/corvex.conf"), 7);
    define_level();
    EXPECT_EQ(level_var, 2);
    GucVariable *record = find_option("myext.level", false, ERROR);
    EXPECT_STREQ(GucSource_Names[record->source], "configuration file");
    EXPECT_STREQ(record->sourcefile, "/etc/corvex.conf");
    EXPECT_EQ(record->sourceline, 7);
    // The reset value came from the file too.
    set_session("myext.level", "3");
    // A null value asks for a reset. The session's 3 gives way to the file's 2, not to the boot
    // value 1.
    set_config_option("myext.level", nullptr, QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
    EXPECT_EQ(level_var, 2);
}

TEST_F(CustomVariable, ASessionValueSetBeforeLoadingStaysCommitted)
{
    set_session("myext.level", "2");
    define_level();
    EXPECT_EQ(level_var, 2);
    EXPECT_STREQ(GucSource_Names[find_option("myext.level", false, ERROR)->source], "session");
    // The value was set outside any transaction, so there is nothing to restore and the take-over
    // must not invent a stack entry.
    EXPECT_EQ(find_option("myext.level", false, ERROR)->stack, nullptr);
    // The value is permanent: a transaction that does nothing to it leaves it.
    StartTransactionCommand();
    AbortCurrentTransaction();
    EXPECT_EQ(level_var, 2);
}

// In a backend of a booted template1: savepoint rollback needs the lock table.
TEST(CustomVariableInBackend, AValueSetInTheTransactionIsUndoneOnTheNewParameterByRollback)
{
    Template1 t1;
    std::vector<std::string> lines = t1.run([] {
        std::vector<std::string> out;
        // Leaves the transaction first, so that "slow" is set permanently. Set inside one, it
        // would be undone by the final abort too.
        AbortCurrentTransaction();
        SetConfigOption("myext.mode", "slow", QXC_USER, GUC_SOURCE_SESSION);
        StartTransactionCommand();
        SetConfigOption("myext.mode", "x", QXC_USER, GUC_SOURCE_SESSION);
        BeginInternalSubTransaction(nullptr);
        set_config_option("myext.mode", "y", QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
        // Defined while three values are layered: "slow" permanent, "x" from the transaction at
        // level 1, "y" local to the savepoint at level 2. The new record must take over the whole
        // stack, not just the current value.
        DefineCustomStringVariable("myext.mode", "A mode.", nullptr, &mode_var, "fast", QXC_USER, 0, nullptr,
                                   nullptr, nullptr);
        GucStackEntry *stack = find_option("myext.mode", false, ERROR)->stack;
        // A missing outer level would print "-" and a surplus one ",more", so the expected text
        // proves exactly two entries.
        out.push_back(std::string(mode_var) + " levels " + std::to_string(stack->nest_level) + "," +
                      (stack->prev ? std::to_string(stack->prev->nest_level) : "-") +
                      (stack->prev && stack->prev->prev ? ",more" : ""));
        // Ending the savepoint uncovers "x"; aborting the transaction then uncovers "slow".
        RollbackAndReleaseCurrentSubTransaction();
        out.push_back(mode_var);
        AbortCurrentTransaction();
        out.push_back(mode_var);
        StartTransactionCommand();
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"y levels 2,1", "x", "slow"}));
}

TEST_F(CustomVariable, SetThenSetLocalBeforeLoadingEndsWithTheSetValueAtCommit)
{
    StartTransactionCommand();
    set_session("myext.level", "2");
    // Same nesting level as the SET before it, so one level has to remember both values: 3 until
    // the transaction ends, 2 to keep at commit.
    set_config_option("myext.level", "3", QXC_USER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
    define_level();
    EXPECT_EQ(level_var, 3);
    CommitTransactionCommand();
    EXPECT_EQ(level_var, 2);
    EXPECT_STREQ(GucSource_Names[find_option("myext.level", false, ERROR)->source], "session");
}

TEST_F(CustomVariable, RedefiningAParameterIsAnError)
{
    define_level();
    // The same name, the same name in other case, and a built-in parameter. The message quotes the
    // name as the caller spelled it.
    struct {
        const char *name;
    } names[] = {{"myext.level"}, {"MYEXT.LEVEL"}, {"work_mem"}};
    for (const auto &n : names) {
        auto err = catch_error([&] {
            DefineCustomBoolVariable(n.name, "again", nullptr, &flag_var, false, QXC_USER, 0, nullptr, nullptr,
                                     nullptr);
        });
        ASSERT_TRUE(err.has_value()) << n.name;
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        EXPECT_EQ(err->message, std::string("attempt to redefine parameter \"") + n.name + "\"");
    }
}

TEST_F(CustomVariable, WarningsNameOnlyUndefinedPlaceholdersOfThePrefix)
{
    // "myextra.b" begins with the same letters, but the prefix has to be followed by the dot.
    // "myext.level" is really defined, so it draws no warning either.
    set_session("myext.typo", "1");
    set_session("myextra.b", "1");
    set_session("other.c", "1");
    define_level();
    ReportRecorder rec;
    EmitWarningsOnPlaceholders("myext");
    EXPECT_EQ(rec.messages(WARNING),
              (std::vector<std::string>{"unrecognized configuration parameter \"myext.typo\""}));
    ASSERT_EQ(rec.reports().size(), 1u);
    EXPECT_EQ(rec.reports()[0].sqlstate, ERRCODE_UNDEFINED_OBJECT);
    // The placeholders stay.
    EXPECT_EQ(current("myext.typo"), "1");
}

TEST_F(CustomVariable, RestartOnlyParametersOnlyWhilePreloading)
{
    // The statement runs in a child process, so the failed definition leaves this registry
    // untouched and the name can be defined below. Were the definition accepted, _exit(0) would
    // give the wrong exit code and fail the test.
    EXPECT_EXIT(
        {
            define_level(QXC_QXMASTER);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "cannot create QXC_QXMASTER variables after startup");
    process_shared_preload_libraries_in_progress = true;
    define_level(QXC_QXMASTER);
    // The flag is global and not reset by the fixture, so it is put back before the checks.
    process_shared_preload_libraries_in_progress = false;
    EXPECT_EQ(find_option("myext.level", false, ERROR)->context, QXC_QXMASTER);
}

} // namespace
