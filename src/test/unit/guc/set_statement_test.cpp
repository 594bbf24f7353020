// SET, SET LOCAL, RESET and RESET ALL from their raw statements, the text of
// SET arguments, and the parameter functions, for the bootstrap superuser.
#include "guc_support.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "parser/parser.h"
#include "support/builtin_call.h"
#include "support/local_xact.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <string>

namespace {

// Runs each test as the bootstrap superuser, so the permission check lets superuser-only settings
// such as log_duration through and the expected errors are about names, values and statement
// forms.
class SetStatement : public GucTest {
  protected:
    void SetUp() override
    {
        // The base set-up goes first so that the user chosen here is the one in force when the
        // test body starts.
        GucTest::SetUp();
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
    }
};

// Only the raw parser runs, so names are not looked up yet: SET no_such_parameter = 1 gives a
// statement here and fails only when it is executed. The arguments are still nodes in stmt->args.
VariableSetStmt *set_stmt(const char *sql)
{
    List *stmts = raw_parser(sql);
    EXPECT_EQ(list_length(stmts), 1);
    Node *n = (Node *) linitial(stmts);
    EXPECT_TRUE(IsA(n, VariableSetStmt)) << sql;
    return (VariableSetStmt *) n;
}

// What flatten_set_variable_args makes of a statement's arguments, or the error.
std::string flattened(const char *sql)
{
    std::string out;
    auto err = catch_error([&] {
        VariableSetStmt *stmt = set_stmt(sql);
        char *text = flatten_set_variable_args(stmt->name, stmt->args);
        // DEFAULT and RESET carry no arguments and yield a null pointer, which cannot be assigned
        // to a std::string; the marker also keeps them apart from an empty text.
        out = text ? text : "(null)";
    });
    // The error takes the place of the text, so one string column in the table can hold either
    // outcome.
    if (err)
        return "ERROR " + err->sqlstate_text() + " " + err->message;
    return out;
}

struct FlattenCase {
    const char *sql;
    const char *text;
};

// Numbers keep their spelling (1.50 does not become 1.5). search_path quotes an element that needs
// it, so "B c" keeps its quotes and 'x' loses them. DateStyle takes a list without quoting: bare
// ISO was folded to iso by the parser, while the literal DMY keeps its case. A name with no list
// flag, even an unknown one such as myext.mode, takes one argument only.
const FlattenCase kFlatten[] = {
    {"SET work_mem = 2048", "2048"},
    {"SET work_mem = -5", "-5"},
    {"SET seq_page_cost = 1.50", "1.50"},
    {"SET work_mem = '2MB'", "2MB"},
    {"SET search_path = a, \"B c\"", "a, \"B c\""},
    {"SET search_path = 'x'", "x"},
    {"SET DateStyle = ISO, 'DMY'", "iso, DMY"},
    {"SET work_mem = 1, 2", "ERROR 22023 SET work_mem takes only one argument"},
    {"SET myext.mode = a, b", "ERROR 22023 SET myext.mode takes only one argument"},
    {"SET work_mem TO DEFAULT", "(null)"},
    {"RESET work_mem", "(null)"},
};

TEST_F(SetStatement, ArgumentsFlattenToTheTextTheParameterReads)
{
    for (const FlattenCase &c : kFlatten)
        EXPECT_EQ(flattened(c.sql), c.text) << c.sql;
}

// Turns an error into text instead of letting it escape, so a test can expect a failure and go on
// with further statements in the same transaction.
std::string exec(const char *sql)
{
    auto err = catch_error([&] { ExecSetVariableStmt(set_stmt(sql)); });
    return err ? "ERROR " + err->sqlstate_text() + " " + err->message : "ok";
}

TEST_F(SetStatement, SetResetAndTheirLocalForms)
{
    // SET LOCAL lasts only as long as a transaction, so one has to be open before the first
    // statement.
    LocalTransaction xact;
    EXPECT_EQ(exec("SET work_mem = '2MB'"), "ok");
    EXPECT_EQ(show("work_mem"), "2MB");
    // The source is recorded along with the value; a plain SET must mark it as the session's.
    EXPECT_STREQ(GucSource_Names[find_option("work_mem", false, ERROR)->source], "session");
    // This lays a local value over the session's 2MB, so two values are pending when TO DEFAULT
    // comes below.
    EXPECT_EQ(exec("SET LOCAL work_mem = '3MB'"), "ok");
    EXPECT_EQ(show("work_mem"), "3MB");
    // Sets the parameter to the value it already has, so only success can be seen here.
    EXPECT_EQ(exec("SET enable_seqscan FROM CURRENT"), "ok");
    EXPECT_EQ(exec("SET statement_timeout = '90s'"), "ok");
    EXPECT_EQ(exec("SET nope FROM CURRENT"), "ERROR 42704 unrecognized configuration parameter \"nope\"");
    EXPECT_EQ(exec("SET work_mem TO DEFAULT"), "ok");
    // TO DEFAULT replaces both the local 3MB and the session's 2MB.
    EXPECT_EQ(show("work_mem"), "1MB");
    EXPECT_EQ(exec("SET search_path = a, \"B c\""), "ok");
    EXPECT_EQ(current("search_path"), "a, \"B c\"");
    EXPECT_EQ(exec("RESET search_path"), "ok");
    EXPECT_EQ(current("search_path"), "\"$user\",public");
    EXPECT_EQ(exec("SET no_such_parameter = 1"), "ERROR 42704 unrecognized configuration parameter \"no_such_parameter\"");
    CommitTransactionCommand();
    // Commit drops local values and keeps session ones. Had TO DEFAULT removed only the local
    // layer, 2MB would come back here.
    EXPECT_EQ(show("work_mem"), "1MB");
    // The commit closed the transaction, so a new one is opened and the scope ends with one open,
    // as it began.
    StartTransactionCommand();
}

TEST_F(SetStatement, SetFromCurrentTakesTheDisplayTextWithUnits)
{
    VariableSetStmt *stmt = set_stmt("SET work_mem FROM CURRENT");
    // The value changes after the statement was parsed, yet the result below follows it: FROM
    // CURRENT is read when the arguments are extracted. work_mem counts in kB, so 2048 is shown as
    // 2MB.
    set_session("work_mem", "2048");
    EXPECT_STREQ(ExtractSetVariableArgs(stmt), "2MB");
    // An explicit argument is passed on as written, with no unit added.
    EXPECT_STREQ(ExtractSetVariableArgs(set_stmt("SET work_mem = 7")), "7");
    EXPECT_EQ(ExtractSetVariableArgs(set_stmt("RESET work_mem")), nullptr);
}

TEST_F(SetStatement, TransactionModesAndSessionCharacteristics)
{
    LocalTransaction xact;
    // Session characteristics go to the default_transaction_ parameters, which later transactions
    // start from, and not to the modes of the current one.
    EXPECT_EQ(exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"), "ok");
    EXPECT_EQ(current("default_transaction_read_only"), "on");
    EXPECT_EQ(exec("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE"), "ok");
    EXPECT_EQ(current("default_transaction_isolation"), "serializable");
    EXPECT_EQ(exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), "ok");
    // The session default is serializable by now, so repeatable read can only come from SET
    // TRANSACTION.
    EXPECT_EQ(show("transaction_isolation"), "repeatable read");
    // The expected error concerns the LOCAL form and not the identifier, so no exported snapshot
    // has to exist.
    EXPECT_EQ(exec("SET LOCAL TRANSACTION SNAPSHOT '00000003-1'"),
              "ERROR 0A000 SET LOCAL TRANSACTION SNAPSHOT is not implemented");
}

TEST_F(SetStatement, ResetAllLeavesTransactionModesAndFileValues)
{
    LocalTransaction xact;
    // A value from the configuration file also becomes the reset value, which is why RESET ALL
    // must land on 3 and not on the built-in default.
    SetConfigOption("seq_page_cost", "3", QXC_SIGHUP, GUC_SOURCE_FILE);
    EXPECT_EQ(exec("SET work_mem = '2MB'"), "ok");
    EXPECT_EQ(exec("SET application_name = 'x'"), "ok");
    EXPECT_EQ(exec("SET log_duration = on"), "ok"); // superuser-settable
    EXPECT_EQ(exec("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"), "ok");
    EXPECT_EQ(exec("RESET ALL"), "ok");
    EXPECT_EQ(show("work_mem"), "1MB");
    EXPECT_EQ(show("application_name"), "");
    EXPECT_EQ(show("log_duration"), "off");
    // The source has to go back with the value, or the parameter would still count as set by the
    // session.
    EXPECT_STREQ(GucSource_Names[find_option("work_mem", false, ERROR)->source], "default");
    // The transaction's own modes are left out of RESET ALL; otherwise it would change the
    // isolation level of a running transaction.
    EXPECT_EQ(show("transaction_isolation"), "serializable");
    EXPECT_EQ(show("seq_page_cost"), "3");
    // RESET ALL is itself undone by an abort.
    AbortCurrentTransaction();
    // The SET to 2MB ran in this transaction too, so the abort goes back past both statements to
    // 1MB.
    EXPECT_EQ(show("work_mem"), "1MB");
    StartTransactionCommand();
}

TEST_F(SetStatement, ResetAllIsUndoneByRollbackAndKeptByCommit)
{
    // Set before the transaction opens, so that 2MB is the value an abort must bring back.
    set_session("work_mem", "2MB");
    LocalTransaction xact;
    EXPECT_EQ(exec("RESET ALL"), "ok");
    EXPECT_EQ(show("work_mem"), "1MB");
    AbortCurrentTransaction();
    EXPECT_EQ(show("work_mem"), "2MB");
    // The same reset again from 2MB, this time committed, so the two endings start from the same
    // state.
    StartTransactionCommand();
    EXPECT_EQ(exec("RESET ALL"), "ok");
    CommitTransactionCommand();
    EXPECT_EQ(show("work_mem"), "1MB");
    StartTransactionCommand();
}

std::string text_of(std::optional<Datum> d)
{
    // A null result gets its own marker, since an empty string is a legal parameter value.
    return d ? text_to_cstring((text *) DatumGetPointer(*d)) : "(null)";
}

Datum text_datum(const char *s)
{
    return PointerGetDatum(cstring_to_text(s));
}

TEST_F(SetStatement, SetConfigAndShowConfigFunctions)
{
    LocalTransaction xact;
    EXPECT_EQ(text_of(call_builtin(show_config_by_name, {text_datum("WORK_MEM")})), "1MB");
    // The result is the display text of the new value, so 2048 comes back as 2MB.
    EXPECT_EQ(text_of(call_builtin_nullable(set_config_by_name,
                                            {text_datum("work_mem"), text_datum("2048"), BoolGetDatum(false)})),
              "2MB");
    EXPECT_EQ(show("work_mem"), "2MB");
    // A null local flag counts as false: the value outlives the transaction.
    EXPECT_EQ(text_of(call_builtin_nullable(set_config_by_name,
                                            {text_datum("statement_timeout"), text_datum("1min"), std::nullopt})),
              "1min");
    // With a true local flag the 20 holds only until the commit below, after which geqo_threshold
    // is 12 again.
    EXPECT_EQ(text_of(call_builtin_nullable(set_config_by_name,
                                            {text_datum("geqo_threshold"), text_datum("20"), BoolGetDatum(true)})),
              "20");
    // A null value resets, and the result is the reset value's text.
    EXPECT_EQ(text_of(call_builtin_nullable(set_config_by_name,
                                            {text_datum("work_mem"), std::nullopt, BoolGetDatum(false)})),
              "1MB");
    // The function is called even with null arguments, so it has to refuse a null name itself,
    // with 22004 (null value not allowed).
    auto err = catch_error([&] {
        call_builtin_nullable(set_config_by_name, {std::nullopt, text_datum("1"), BoolGetDatum(false)});
    });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->sqlstate_text(), "22004");
    EXPECT_EQ(err->message, "SET requires parameter name");
    err = catch_error([&] { call_builtin(show_config_by_name, {text_datum("nope")}); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized configuration parameter \"nope\"");
    CommitTransactionCommand();
    // The commit tells the two flags apart: the value set with a null flag stays, the local one is
    // gone.
    EXPECT_EQ(show("statement_timeout"), "1min");
    EXPECT_EQ(show("geqo_threshold"), "12");
    StartTransactionCommand();
}

TEST_F(SetStatement, ConfigOptionByNameGivesTheCanonicalName)
{
    const char *varname = nullptr;
    // The second argument is an output: it receives the name as the parameter table spells it,
    // whatever case the caller used.
    char *value = GetConfigOptionByName("Work_Mem", &varname);
    EXPECT_STREQ(value, "1MB");
    EXPECT_STREQ(varname, "work_mem");
    // An old name reaches the parameter that replaced it.
    EXPECT_STREQ(GetConfigOptionByName("sort_mem", &varname), "1MB");
    EXPECT_STREQ(varname, "work_mem");
}

} // namespace
