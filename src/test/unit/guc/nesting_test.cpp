// Parameter values across transactions, savepoints and functions with
// settings of their own: what commit, release, rollback and the end of a
// function leave, for an integer and a string parameter, through the real
// transaction calls.
#include "guc_support.h"

#include "access/xact.h"
#include "support/local_xact.h"
#include "support/template1_backend.h"
#include "miscadmin.h"
#include "support/report_recorder.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

class GucNesting : public GucTest {
  protected:
    void SetUp() override
    {
        GucTest::SetUp();
        LocalRecoveryInProgress = false;
    }
    void TearDown() override
    {
        AbortOutOfAnyTransaction();
        EXPECT_EQ(GUCNestLevel, 0);
        GucTest::TearDown();
    }
};

// Runs a script of steps on param in the current backend; "=V" checks the
// current value. Returns the final value and source, and what went wrong.
std::string run_script(const std::vector<std::string> &steps, const char *param)
{
    std::string problems;
    std::vector<int> fn_levels; /* levels opened by "fn", innermost last */
    for (const std::string &op : steps) {
        std::istringstream in(op);
        std::string verb, arg;
        in >> verb >> arg;
        if (verb == "begin")
            StartTransactionCommand();
        else if (verb == "commit")
            CommitTransactionCommand();
        else if (verb == "abort")
            AbortCurrentTransaction();
        else if (verb == "savepoint")
            BeginInternalSubTransaction(nullptr);
        else if (verb == "release")
            ReleaseCurrentSubTransaction();
        else if (verb == "rollback_to")
            RollbackAndReleaseCurrentSubTransaction();
        else if (verb == "set")
            set_config_option(param, arg.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
        else if (verb == "local")
            set_config_option(param, arg.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
        else if (verb == "reset")
            set_config_option(param, nullptr, QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
        else if (verb == "fn") {
            // A function call with its own setting of the parameter.
            fn_levels.push_back(NewGUCNestLevel());
            set_config_option(param, arg.c_str(), QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE, true, 0);
        } else if (verb == "fn_end") {
            AtEOXact_GUC(true, fn_levels.back());
            fn_levels.pop_back();
        } else if (verb[0] == '=') {
            if (show(param) != verb.substr(1))
                problems += " (at " + op + ": " + show(param) + ")";
        } else
            problems += " (unknown step " + op + ")";
    }
    GucVariable *record = find_option(param, false, ERROR);
    if (record->stack != nullptr)
        problems += " (stack left)";
    if (GUCNestLevel != 0 || guc_dirty)
        problems += " (level " + std::to_string(GUCNestLevel) + ")";
    return show(param) + " " + GucSource_Names[record->source] + problems;
}

struct Script {
    const char *steps; /* separated by ';' */
    const char *value; /* work_mem at the end, as SHOW gives it */
    const char *source;
};

// work_mem starts at 4MB, set by the session outside any transaction.
const Script kScripts[] = {
    {"begin; set 2MB; abort", "4MB", "session"},
    {"begin; set 2MB; commit", "2MB", "session"},
    {"begin; local 2MB; =2MB; commit", "4MB", "session"},
    {"begin; set 2MB; local 3MB; =3MB; commit", "2MB", "session"},
    {"begin; local 3MB; set 2MB; commit", "2MB", "session"},
    {"begin; savepoint; set 2MB; release; =2MB; abort", "4MB", "session"},
    {"begin; savepoint; set 2MB; release; commit", "2MB", "session"},
    {"begin; savepoint; set 2MB; rollback_to; =4MB; commit", "4MB", "session"},
    {"begin; savepoint; savepoint; set 2MB; release; release; commit", "2MB", "session"},
    {"begin; savepoint; savepoint; set 2MB; release; rollback_to; commit", "4MB", "session"},
    {"begin; savepoint; local 2MB; release; =2MB; commit", "4MB", "session"},
    {"begin; set 2MB; savepoint; local 3MB; release; =3MB; commit", "2MB", "session"},
    {"begin; set 2MB; savepoint; local 3MB; release; abort", "4MB", "session"},
    {"begin; savepoint; set 2MB; local 3MB; release; =3MB; commit", "2MB", "session"},
    {"begin; set 5MB; savepoint; set 2MB; local 3MB; release; =3MB; commit", "2MB", "session"},
    {"begin; local 5MB; savepoint; set 2MB; release; commit", "2MB", "session"},
    {"begin; set 5MB; local 6MB; savepoint; set 2MB; release; commit", "2MB", "session"},
    {"begin; savepoint; set 2MB; savepoint; set 3MB; rollback_to; =2MB; release; commit", "2MB", "session"},
    {"begin; reset; abort", "4MB", "session"},
    {"begin; reset; commit", "1MB", "default"},
    // A function's own setting ends with it, also what the function SET itself.
    {"begin; fn 2MB; =2MB; fn_end; commit", "4MB", "session"},
    {"begin; set 3MB; fn 2MB; set 6MB; =6MB; fn_end; =3MB; commit", "3MB", "session"},
    {"begin; fn 2MB; local 6MB; fn_end; commit", "4MB", "session"},
    {"begin; fn 2MB; fn 7MB; =7MB; fn_end; =2MB; fn_end; commit", "4MB", "session"},
    {"begin; fn 2MB; savepoint; set 6MB; release; =6MB; fn_end; commit", "4MB", "session"},
    {"begin; fn 2MB; savepoint; set 5MB; local 6MB; release; =6MB; fn_end; commit", "4MB", "session"},
    {"begin; set 3MB; fn 2MB; savepoint; local 6MB; release; fn_end; =3MB; commit", "3MB", "session"},
    // A function level opened outside a transaction.
    {"fn 2MB; =2MB; fn_end", "4MB", "session"},
};

std::vector<std::string> split_steps(const char *steps)
{
    std::vector<std::string> out;
    std::string s(steps);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t semi = s.find(';', pos);
        std::string part = s.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        size_t b = part.find_first_not_of(' ');
        if (b != std::string::npos)
            out.push_back(part.substr(b));
        if (semi == std::string::npos)
            break;
        pos = semi + 1;
    }
    return out;
}

// The scripts run in a backend of a booted template1: savepoint rollback
// needs the lock table of shared memory.
TEST(GucNestingScripts, LeaveTheValueAndSourceOfTheirOutcome)
{
    Template1 t1;
    for (const char *param : {"work_mem", "application_name"}) {
        std::vector<std::string> lines = t1.run([param] {
            std::vector<std::string> out;
            AbortCurrentTransaction();
            for (const Script &sc : kScripts) {
                set_config_option(param, "4MB", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
                out.push_back(run_script(split_steps(sc.steps), param));
                // Back to the boot value for the next script.
                set_config_option(param, nullptr, QXC_SUPERUSER, GUC_SOURCE_DEFAULT, GUC_APPLY_SET, true, 0);
                find_option(param, false, ERROR)->source = GUC_SOURCE_DEFAULT;
            }
            StartTransactionCommand();
            return out;
        });
        ASSERT_EQ(lines.size(), lengthof(kScripts)) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); i++) {
            std::string value = kScripts[i].value;
            // The same scripts on a string parameter: values are shared
            // between slots by pointer and must come back intact.
            if (strcmp(param, "application_name") == 0 && value == "1MB")
                value = ""; /* its boot value */
            EXPECT_EQ(lines[i], value + " " + kScripts[i].source) << param << ": " << kScripts[i].steps;
        }
    }
}

TEST_F(GucNesting, ValuesOutsideATransactionArePermanent)
{
    set_session("work_mem", "2MB");
    EXPECT_EQ(find_option("work_mem", false, ERROR)->stack, nullptr);
    EXPECT_FALSE(guc_dirty);
    StartTransactionCommand();
    EXPECT_EQ(GUCNestLevel, 1);
    AbortCurrentTransaction();
    EXPECT_EQ(show("work_mem"), "2MB");
}

TEST_F(GucNesting, AStaleLevelAtTransactionStartIsReportedAndCorrected)
{
    GUCNestLevel = 3;
    ReportRecorder rec;
    AtStart_GUC();
    EXPECT_EQ(GUCNestLevel, 1);
    EXPECT_TRUE(rec.has(WARNING, "GUC nest level = 3 at transaction start"));
    GUCNestLevel = 0;
}

TEST_F(GucNesting, NewLevelsCountUpAndClosingGoesBelowThem)
{
    StartTransactionCommand();
    int a = NewGUCNestLevel();
    int b = NewGUCNestLevel();
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    set_config_option("work_mem", "2MB", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SAVE, true, 0);
    // Closing an outer level closes the inner ones with it.
    AtEOXact_GUC(true, a);
    EXPECT_EQ(GUCNestLevel, 1);
    EXPECT_EQ(show("work_mem"), "1MB");
    CommitTransactionCommand();
}

// Only the first change at a level saves a value: later ones at that level
// must not replace what the level's end restores.
TEST_F(GucNesting, TheFirstChangeAtALevelSavesTheValueToRestore)
{
    set_session("work_mem", "4MB");
    StartTransactionCommand();
    set_config_option("work_mem", "2MB", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
    set_config_option("work_mem", "3MB", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_SET, true, 0);
    GucStackEntry *stack = find_option("work_mem", false, ERROR)->stack;
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->prev, nullptr);
    EXPECT_EQ(stack->prior.val.intval, 4096);
    EXPECT_EQ(stack->state, GUC_STACKED_SET);
    set_config_option("work_mem", "5MB", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
    EXPECT_EQ(stack->state, GUC_STACKED_SET_LOCAL);
    EXPECT_EQ(stack->masked.val.intval, 3072);
    AbortCurrentTransaction();
    EXPECT_EQ(show("work_mem"), "4MB");
}

// A restored value goes through the assign routine with its own extra:
// the variables the routine maintains follow the value back.
TEST_F(GucNesting, RestoringAValueRunsTheAssignRoutineWithItsExtra)
{
    StartTransactionCommand();
    set_config_option("DateStyle", "SQL, DMY", QXC_SUPERUSER, GUC_SOURCE_SESSION, GUC_APPLY_LOCAL, true, 0);
    EXPECT_EQ(DateOrder, DATEORDER_DMY);
    EXPECT_EQ(DateStyle, USE_SQL_DATES);
    CommitTransactionCommand();
    EXPECT_EQ(show("DateStyle"), "ISO, MDY");
    EXPECT_EQ(DateOrder, DATEORDER_MDY);
    EXPECT_EQ(DateStyle, USE_ISO_DATES);
}

} // namespace
