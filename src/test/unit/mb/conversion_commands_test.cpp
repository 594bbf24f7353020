// CREATE FUNCTION and CREATE [DEFAULT] CONVERSION through the utility
// dispatcher against template1's real catalogs: the qx_proc and
// qx_conversion rows they make from the statements the conversion script
// uses, the options and their conflicts, the forms still refused, and the
// rights each command needs (a C function only for superusers).
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_columns.h"
#include "catalog/namespace.h"
#include "catalog/qx_conversion_fn.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parser.h"
#include "tcop/dest.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "utils/regproc.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The base template takes this class as its own argument, so each suite gets a separate
// instantiation of it. The tests use only db_ from it and hand that to check_in_template1, which
// runs their bodies.
class ConversionCommands : public Template1Suite<ConversionCommands> {};

// The one module path is used three ways: quoted in the AS clause, as the expected probin column,
// and inside the expected text of the missing-symbol error. All three have to be the same string.
const std::string latin1_module = UTF8_LATIN1_CONV_MODULE;

// A role that is not a superuser, owning schema s; the superuser owns schema t.
void make_roles_and_schemas()
{
    // The role is written straight into the catalog, not made by a command. Its OID is needed at
    // once as the owner of schema s, and its name is what exec_as looks up later.
    Oid bob = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("bob")},
                                                  {"rolinherit", BoolGetDatum(true)},
                                                  {"rolcanlogin", BoolGetDatum(true)},
                                                  {"rolconnlimit", Int32GetDatum(-1)}});
    // Makes the new role row visible to the rest of this transaction. The second increment below
    // does the same for the schemas, which the statements look up by name.
    CommandCounterIncrement();
    // Ownership sets up the rights tests: bob may create in s because he owns it, while in t he
    // has nothing until a case grants it.
    NamespaceCreate("s", bob, false);
    NamespaceCreate("t", BOOTSTRAP_SUPERUSERID, false);
    CommandCounterIncrement();
}

// Runs the statements as the role ("super" or "bob") in a subtransaction
// kept on success: "ok", or the error as "SQLSTATE message"; the notices and
// warnings raised come first, each followed by "; ".
std::string exec_as(const char *rolname, const std::string &sql)
{
    Oid saved;
    int saved_context;
    // The caller's identity is kept because every statement runs under another role. It is put
    // back after both outcomes, as catch_error keeps a statement's error from leaving this
    // function.
    GetUserIdAndSecContext(&saved, &saved_context);
    // Any name but "super" is looked up as a role. The lookup stands outside catch_error, so a
    // misspelt role raises its error out of this function and is not returned as an outcome.
    Oid role = strcmp(rolname, "super") == 0 ? BOOTSTRAP_SUPERUSERID : get_role_oid(rolname, false);
    SetUserIdAndSecContext(role, saved_context);
    // Has to exist before the first statement runs, or the notices raised by that statement would
    // be missing from the result.
    ReportRecorder recorder;
    // Confines a failing statement. Its half-made catalog rows are undone and the surrounding
    // transaction stays usable, so one test can run many refused commands in a row.
    BeginInternalSubTransaction(nullptr);
    // Parsing happens inside the guarded block too, so a syntax error would also come back as an
    // outcome string.
    std::optional<CaughtError> err = catch_error([&] {
        // The parser returns one list entry for each statement, so "a; b; c" runs as three
        // commands. The first error ends the loop, and the rollback then takes back the earlier
        // statements of the same string as well.
        for (ListItem *cell = list_head(raw_parser(sql.c_str())); cell != nullptr; cell = lnext(cell)) {
            // The raw parse tree goes to the dispatcher directly, with no analysis or planning
            // step between, so the SQL given to exec_as has to consist of utility statements.
            // None_Receiver discards any output.
            standard_ProcessUtility((Node *) lfirst(cell), sql.c_str(), nullptr, true, None_Receiver, nullptr);
            // Lets the next statement, and the catalog checks made after exec_as returns, see the
            // rows this one wrote.
            CommandCounterIncrement();
        }
    });
    // Releasing keeps the rows in the outer transaction. Later cases depend on that: a second
    // CREATE FUNCTION t.to_utf8 can be refused as a duplicate only because the first one stayed.
    if (err)
        RollbackAndReleaseCurrentSubTransaction();
    else
        ReleaseCurrentSubTransaction();
    // The role was switched before the subtransaction began, so ending the subtransaction does not
    // bring back the caller's identity. This line does.
    SetUserIdAndSecContext(saved, saved_context);
    std::string out;
    // Reports of other levels are left out. An unknown WITH attribute, for example, yields
    // "WARNING 42601 unrecognized function attribute "sparkle" ignored; ok", in which the final
    // word comes from the line after the loop.
    for (const RecordedReport &r : recorder.reports())
        if (r.level == NOTICE || r.level == WARNING)
            out += std::string(r.level == NOTICE ? "NOTICE " : "WARNING ") + unpack_sql_state(r.sqlstate) + " " +
                   r.message + "; ";
    return out + (err ? err->sqlstate_text() + " " + err->message : "ok");
}

// The output function for arrays, as a plain Oid. describe_function calls it to print the
// parameter names.
constexpr Oid ArrayOutProc = F_ARRAY_OUT;

// The signature of a conversion procedure, shown in the expected rows as "23 23 2275 2281 23". It
// has to agree with the parameter list written out in create_c_function, or the functions made
// there would not be found.
const Oid conversion_args[] = {INT4OID, INT4OID, CSTRINGOID, INTERNALOID, INT4OID};

// Splits a name such as "t.to_utf8" into schema and function and looks for exactly these argument
// types. The final true asks for InvalidOid instead of an error when there is no match, which
// describe_function then turns into "none". A function without parameters is looked up with 0 and
// a null array.
Oid function_oid(const char *qualified, int nargs = 5, const Oid *args = conversion_args)
{
    return LookupFuncName(stringToQualifiedNameList(qualified), nargs, args, true);
}

// The qx_proc row as "lang src bin strict volatility rettype (args) cost rows owner [flags]", or "none".
std::string describe_function(Oid oid)
{
    // A hit holds a reference on the cache entry until ReleaseSysCache at the end. A miss returns
    // before anything is held.
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(oid));
    if (tup == nullptr)
        return "none";
    // Plain int copies give all the column numbers one type. The braced list of flag pairs further
    // down needs that, since a range-for over such a list requires elements of a single type.
    constexpr int prolang = Anum_qx_proc_prolang;
    constexpr int prosrc = Anum_qx_proc_prosrc;
    constexpr int probin = Anum_qx_proc_probin;
    constexpr int proisstrict = Anum_qx_proc_proisstrict;
    constexpr int provolatile = Anum_qx_proc_provolatile;
    constexpr int prorettype = Anum_qx_proc_prorettype;
    constexpr int proargtypes = Anum_qx_proc_proargtypes;
    constexpr int procost = Anum_qx_proc_procost;
    constexpr int prorows = Anum_qx_proc_prorows;
    constexpr int proowner = Anum_qx_proc_proowner;
    constexpr int prosecdef = Anum_qx_proc_prosecdef;
    constexpr int proiswindow = Anum_qx_proc_proiswindow;
    constexpr int proleakproof = Anum_qx_proc_proleakproof;
    constexpr int proretset = Anum_qx_proc_proretset;
    constexpr int proargnames = Anum_qx_proc_proargnames;
    // One flag is shared by both lambdas and overwritten by each call of attr, so it says
    // something only about the column fetched last and has to be read before the next fetch.
    bool isnull;
    auto attr = [&](int column) { return SysCacheGetAttr(FUNCTION_BY_OID, tup, column, &isnull); };
    // A null column becomes the word "null", as probin does for SQL and internal functions.
    // Otherwise the text value is copied into a string of its own.
    auto text_of = [&](int column) {
        Datum d = attr(column);
        return isnull ? std::string("null") : std::string(text_to_cstring((text *) DatumGetPointer(d)));
    };
    // Builds the fixed part of the row. A strict C function returning void starts "13
    // iso8859_1_to_utf8 <module> strict v 2278 (": 13 is the language (12 is internal and 14 is
    // sql in the cases), v the volatility letter and 2278 the result type.
    std::string out = std::to_string(DatumGetObjectId(attr(prolang))) + " " + text_of(prosrc) + " " +
                      text_of(probin) + " " + (DatumGetBool(attr(proisstrict)) ? "strict" : "called") + " " +
                      DatumGetChar(attr(provolatile)) + " " + std::to_string(DatumGetObjectId(attr(prorettype))) +
                      " (";
    // The argument types are a one-dimensional vector with dim1 entries. A function without
    // parameters has zero of them and prints as "()".
    auto *argtypes = (oidvector *) DatumGetPointer(attr(proargtypes));
    for (int i = 0; i < argtypes->dim1; i++)
        out += (i ? " " : "") + std::to_string(argtypes->values[i]);
    // %g prints whole numbers without decimals, so a cost of 1 and 0 rows come out as ") 1 0 ",
    // the closing parenthesis ending the argument list begun above.
    char numbers[64];
    snprintf(numbers, sizeof numbers, ") %g %g ", DatumGetFloat4(attr(procost)), DatumGetFloat4(attr(prorows)));
    out += numbers + RoleNameOf(DatumGetObjectId(attr(proowner)));
    // Flags that are off by default, shown only when set.
    for (auto [column, flag] : {std::pair{prosecdef, " definer"}, std::pair{proiswindow, " window"},
                                std::pair{proleakproof, " leakproof"}, std::pair{proretset, " set"}})
        if (DatumGetBool(attr(column)))
            out += flag;
    // The column is null when no parameter has a name, and then nothing is added. With some names,
    // the unnamed parameters are empty strings: (a int4, int4, c int4) gives names={a,"",c}.
    Datum names = attr(proargnames);
    if (!isnull)
        out += std::string(" names=") + OidOutputFunctionCall(ArrayOutProc, names);
    // Comes last because argtypes and the names array may point into the cached tuple, which must
    // not be read once the reference is dropped.
    ReleaseSysCache(tup);
    return out;
}

// `as` is pasted in unquoted, so callers supply the quotes and can add a second item or a whole
// clause. Passing bin + " LANGUAGE C" produces LANGUAGE twice, which is how the conflict case is
// made. `extra` goes last and is STRICT unless replaced, so a caller wanting no option passes "".
// No semicolon is added, which lets callers join several statements.
std::string create_c_function(const std::string &name, const std::string &as, const std::string &extra = "STRICT",
                              const std::string &rettype = "void")
{
    return "CREATE FUNCTION " + name + " (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS " + rettype +
           " AS " + as + " LANGUAGE C " + extra;
}

// The cases run in order in one transaction and build on each other. t.to_utf8 is created strict,
// refused with 42723 when created again, then replaced by OR REPLACE, after which its row shows
// "called i". Moving a case can therefore change the outcome of another.
TEST_F(ConversionCommands, CreateFunctionInLanguageC)
{
    const std::string bin = "'" + latin1_module + "'";
    // The row is looked up with the five conversion argument types, so functions with other
    // signatures leave `function` null here. Two of those, t.named and t.int4pl, are looked at
    // after the loop with their own argument lists.
    struct Case {
        std::string sql;
        std::string outcome;
        const char *function; // whose row is then shown, or null
        std::string row;
    } cases[] = {
        // The form of the conversion script.
        {"CREATE OR REPLACE FUNCTION t.to_utf8 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS " +
             bin + ", 'iso8859_1_to_utf8' LANGUAGE C STRICT",
         "ok", "t.to_utf8", "13 iso8859_1_to_utf8 " + latin1_module + " strict v 2278 (23 23 2275 2281 23) 1 0 corvex"},
        // Without a symbol, or with "-", the function's own name is the symbol.
        {create_c_function("t.utf8_to_iso8859_1", bin, "IMMUTABLE"), "ok", "t.utf8_to_iso8859_1",
         "13 utf8_to_iso8859_1 " + latin1_module + " called i 2278 (23 23 2275 2281 23) 1 0 corvex"},
        {create_c_function("t.iso8859_1_to_utf8", bin + ", '-'", "STABLE"), "ok", "t.iso8859_1_to_utf8",
         "13 iso8859_1_to_utf8 " + latin1_module + " called s 2278 (23 23 2275 2281 23) 1 0 corvex"},
        // WITH options come after the SQL-style ones and win.
        {create_c_function("t.w1", bin + ", 'utf8_to_iso8859_1'", "VOLATILE WITH (isStrict, ISCACHABLE)"), "ok",
         "t.w1", "13 utf8_to_iso8859_1 " + latin1_module + " strict i 2278 (23 23 2275 2281 23) 1 0 corvex"},
        {create_c_function("t.w2", bin + ", 'utf8_to_iso8859_1'", "STRICT WITH (isstrict = false, iscachable = false)"),
         "ok", "t.w2", "13 utf8_to_iso8859_1 " + latin1_module + " called v 2278 (23 23 2275 2281 23) 1 0 corvex"},
        {create_c_function("t.w3", bin + ", 'utf8_to_iso8859_1'", "WITH (sparkle)"),
         "WARNING 42601 unrecognized function attribute \"sparkle\" ignored; ok", "t.w3",
         "13 utf8_to_iso8859_1 " + latin1_module + " called v 2278 (23 23 2275 2281 23) 1 0 corvex"},
        {create_c_function("t.flags", bin + ", 'utf8_to_iso8859_1'", "EXTERNAL SECURITY DEFINER WINDOW LEAKPROOF"),
         "ok", "t.flags",
         "13 utf8_to_iso8859_1 " + latin1_module + " called v 2278 (23 23 2275 2281 23) 1 0 corvex definer window leakproof"},
        {create_c_function("t.noflags", bin + ", 'utf8_to_iso8859_1'", "SECURITY INVOKER NOT LEAKPROOF"), "ok",
         "t.noflags", "13 utf8_to_iso8859_1 " + latin1_module + " called v 2278 (23 23 2275 2281 23) 1 0 corvex"},
        // A set-returning function gets 1000 rows.
        {create_c_function("t.many", bin + ", 'utf8_to_iso8859_1'", "", "SETOF int4"), "ok", "t.many",
         "13 utf8_to_iso8859_1 " + latin1_module + " called v 23 (23 23 2275 2281 23) 1 1000 corvex set"},
        // The same signature again: only OR REPLACE replaces it.
        {create_c_function("t.to_utf8", bin + ", 'iso8859_1_to_utf8'"),
         "42723 function \"to_utf8\" already exists with same argument types", nullptr, ""},
        {"CREATE OR REPLACE FUNCTION t.to_utf8 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) RETURNS VOID AS " +
             bin + ", 'iso8859_1_to_utf8' LANGUAGE C IMMUTABLE",
         "ok", "t.to_utf8", "13 iso8859_1_to_utf8 " + latin1_module + " called i 2278 (23 23 2275 2281 23) 1 0 corvex"},
        // The validator loads the module and finds the symbol.
        {create_c_function("t.nosym", bin + ", 'no_such_symbol'"), "42883 could not find function \"no_such_symbol\" in file \"" + latin1_module + "\"", nullptr, ""},
        {create_c_function("t.nofile", "'/nonexistent/module', 'f'"),
         "58P01 could not access file \"/nonexistent/module\": No such file or directory", nullptr, ""},
        // Options.
        {create_c_function("t.dup", bin, "STRICT CALLED ON NULL INPUT"), "42601 conflicting or redundant options",
         nullptr, ""},
        {create_c_function("t.dup", bin, "IMMUTABLE VOLATILE"), "42601 conflicting or redundant options", nullptr, ""},
        {create_c_function("t.dup", bin + " LANGUAGE C", ""), "42601 conflicting or redundant options", nullptr, ""},
        {"CREATE FUNCTION t.nobody () RETURNS void LANGUAGE C", "42P13 no function body specified", nullptr, ""},
        {"CREATE FUNCTION t.nolang () RETURNS void AS 'x'", "42P13 no language specified", nullptr, ""},
        {"CREATE FUNCTION t.f () RETURNS void AS 'x' LANGUAGE nosuch", "42704 language \"nosuch\" does not exist",
         nullptr, ""},
        // Parameters and result.
        {"CREATE FUNCTION t.f (nosuch) RETURNS void AS 'x' LANGUAGE C", "42704 type nosuch does not exist", nullptr,
         ""},
        {"CREATE FUNCTION t.f (SETOF int4) RETURNS void AS 'x' LANGUAGE C",
         "42P13 functions cannot accept set arguments", nullptr, ""},
        {"CREATE FUNCTION t.named (a int4, int4, c int4) RETURNS int4 AS 'SELECT $1' LANGUAGE sql", "ok",
         nullptr, ""},
        {"CREATE FUNCTION t.f (a int4, a int4) RETURNS void AS 'x' LANGUAGE C",
         "42P13 parameter name \"a\" used more than once", nullptr, ""},
        {"CREATE FUNCTION t.f (int4) AS 'x' LANGUAGE C", "42P13 function result type must be specified", nullptr,
         ""},
        {"CREATE FUNCTION t.f () RETURNS nosuch AS 'SELECT 1' LANGUAGE sql",
         "42704 type \"nosuch\" does not exist", nullptr, ""},
        {"CREATE FUNCTION t.f () RETURNS nosuch(2) AS 'x' LANGUAGE C",
         "42601 type modifier cannot be specified for shell type \"nosuch\"", nullptr, ""},
        // Other languages: one AS item, the empty source of internal is the name.
        {"CREATE FUNCTION t.int4pl (int4, int4) RETURNS int4 AS '' LANGUAGE internal STRICT", "ok", nullptr, ""},
        {"CREATE FUNCTION t.g (int4, int4) RETURNS int4 AS 'int4pl', 'x' LANGUAGE internal",
         "42P13 only one AS item needed for language \"internal\"", nullptr, ""},
        // ROWS needs a set-returning function.
        {"CREATE FUNCTION t.f () RETURNS int4 AS 'x' LANGUAGE C ROWS 5",
         "22023 ROWS is not applicable when function does not return a set", nullptr, ""},
    };
    check_in_template1(*db_, [&] {
        make_roles_and_schemas();
        for (const Case &c : cases) {
            // An EXPECT lets the remaining cases run after a mismatch, and the streamed SQL tells
            // which case it was.
            EXPECT_EQ(exec_as("super", c.sql), c.outcome) << c.sql;
            if (c.function != nullptr) {
                EXPECT_EQ(describe_function(function_oid(c.function)), c.row) << c.sql;
            }
        }
        // Shows what differs for an SQL function: language 14, the body as source, a null probin
        // and a default cost of 100, where the C functions above have 1.
        const Oid three_int4[] = {INT4OID, INT4OID, INT4OID};
        EXPECT_EQ(describe_function(function_oid("t.named", 3, three_int4)),
                  "14 SELECT $1 null called v 23 (23 23 23) 100 0 corvex names={a,\"\",c}");
        const Oid two_int4[] = {INT4OID, INT4OID};
        // The function was created with an empty AS string, and its source column holds its own
        // name, int4pl.
        EXPECT_EQ(describe_function(function_oid("t.int4pl", 2, two_int4)),
                  "12 int4pl null strict v 23 (23 23) 1 0 corvex");
    });
}

// Statement order matters: the first function creates the shell type t.later, and the statements
// after it use that same shell as an argument and as a result.
TEST_F(ConversionCommands, ResultTypeNotYetDefinedBecomesAShellForC)
{
    check_in_template1(*db_, [&] {
        make_roles_and_schemas();
        EXPECT_EQ(exec_as("super", "CREATE FUNCTION t.make_later () RETURNS t.later AS '" + latin1_module +
                                       "', 'iso8859_1_to_utf8' LANGUAGE C"),
                  "NOTICE 42704 type \"t.later\" is not yet defined; ok");
        // Looks the type up by name within schema t. This shows that the command left a real
        // catalog row behind and did more than raise a notice.
        Oid later = GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum("later"),
                                    ObjectIdGetDatum(get_namespace_oid("t", false)));
        // Ends the lambda on failure, because the checks below need a valid type OID.
        ASSERT_TRUE(OidIsValid(later));
        EXPECT_FALSE(get_typisdefined(later));
        // The function row refers to the shell by its OID.
        EXPECT_EQ(get_func_rettype(function_oid("t.make_later", 0, nullptr)), later);
        // The shell as an argument is only noticed; a SQL function refuses it.
        EXPECT_EQ(exec_as("super", "CREATE FUNCTION t.take_later (t.later) RETURNS void AS '" + latin1_module +
                                       "', 'iso8859_1_to_utf8' LANGUAGE C"),
                  "NOTICE 42809 argument type t.later is only a shell; ok");
        // The same shell that a C function accepts with a notice is an error here, so the language
        // decides. No "not yet defined" notice comes before either refusal, as the type already
        // exists by now.
        EXPECT_EQ(exec_as("super", "CREATE FUNCTION t.sql_later (t.later) RETURNS void AS 'SELECT' LANGUAGE sql"),
                  "42P13 SQL function cannot accept shell type t.later");
        EXPECT_EQ(exec_as("super", "CREATE FUNCTION t.sql_later () RETURNS t.later AS 'SELECT' LANGUAGE sql"),
                  "42P13 SQL function cannot return shell type t.later");
    });
}

// The statements form a sequence of grants and revokes on one pair of roles, so each outcome
// depends on the rights left by the lines before it.
TEST_F(ConversionCommands, RightsOfCreateFunction)
{
    check_in_template1(*db_, [&] {
        make_roles_and_schemas();
        // An untrusted language is for superusers only, even in one's own schema.
        EXPECT_EQ(exec_as("bob", create_c_function("s.f", "'" + latin1_module + "', 'iso8859_1_to_utf8'")),
                  "42501 permission denied for language c");
        // The second untrusted language. Owning schema s does not help bob, as the language is
        // refused whatever the schema.
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION s.f (int4, int4) RETURNS int4 AS 'int4pl' LANGUAGE internal"),
                  "42501 permission denied for language internal");
        // The refused C attempt left no row behind. The name is looked up with the default
        // conversion signature, which is the one that attempt used.
        EXPECT_EQ(describe_function(function_oid("s.f")), "none");
        // A trusted language is usable, but only a superuser defines a leakproof function.
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION s.one () RETURNS int4 AS 'SELECT 1' LANGUAGE sql"), "ok");
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION s.two () RETURNS int4 AS 'SELECT 2' LANGUAGE sql LEAKPROOF"),
                  "42501 only superuser can define a leakproof function");
        // The statement bob was refused succeeds word for word for the superuser, so the role was
        // the only obstacle and the failed attempt left no s.two in the way.
        EXPECT_EQ(exec_as("super", "CREATE FUNCTION s.two () RETURNS int4 AS 'SELECT 2' LANGUAGE sql LEAKPROOF"),
                  "ok");
        // A trusted language needs USAGE.
        EXPECT_EQ(exec_as("super", "REVOKE USAGE ON LANGUAGE sql FROM PUBLIC"), "ok");
        // bob could create s.one above only through the USAGE that PUBLIC held. Once it is
        // revoked, the same kind of statement is refused.
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION s.three () RETURNS int4 AS 'SELECT 3' LANGUAGE sql"),
                  "42501 permission denied for language sql");
        EXPECT_EQ(exec_as("super", "GRANT USAGE ON LANGUAGE sql TO bob"), "ok");
        // A grant to bob himself is enough. PUBLIC does not need its right back.
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION s.three () RETURNS int4 AS 'SELECT 3' LANGUAGE sql"), "ok");
        // Creating needs CREATE on the schema.
        EXPECT_EQ(exec_as("bob", "CREATE FUNCTION t.one () RETURNS int4 AS 'SELECT 1' LANGUAGE sql"),
                  "42501 permission denied for schema t");
        // The function made before the REVOKE is still there and belongs to bob, the role that ran
        // the command.
        EXPECT_EQ(describe_function(function_oid("s.one", 0, nullptr)),
                  "14 SELECT 1 null called v 23 () 100 0 bob");
    });
}

// The default conversion procedure of (from, to) in schema t; 0 for none.
Oid default_in_t(int32 from, int32 to)
{
    // Looks in schema t alone, whatever the search path is, and only a row marked as default
    // counts. What comes back is the OID of the procedure, not that of the conversion.
    return FindDefaultConversion(get_namespace_oid("t", false), from, to);
}

TEST_F(ConversionCommands, CreateConversion)
{
    check_in_template1(*db_, [&] {
        make_roles_and_schemas();
        const std::string bin = "'" + latin1_module + "'";
        // Three functions in one call. The third uses the working iso8859_1_to_utf8 symbol but is
        // declared to return integer, so the later refusal can only come from the result type. An
        // ASSERT is used because the cases below need these functions.
        ASSERT_EQ(exec_as("super", create_c_function("t.iso8859_1_to_utf8", bin) + "; " +
                                       create_c_function("t.utf8_to_iso8859_1", bin) + "; " +
                                       create_c_function("t.returns_int", bin + ", 'iso8859_1_to_utf8'", "STRICT",
                                                         "integer")),
                  "ok");
        Oid to_utf8 = function_oid("t.iso8859_1_to_utf8");

        // The cases are cumulative. bob is first refused for schema t while reaching the procedure
        // there. After USAGE is granted, the same message comes from trying to create in t.
        // Creating in his own schema s then works, until EXECUTE on the other procedure is revoked
        // and the refusal names that function.
        struct Case {
            const char *role;
            std::string sql;
            std::string outcome;
        } cases[] = {
            {"super", "CREATE DEFAULT CONVERSION t.l1_u8 FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8", "ok"},
            {"super", "CREATE DEFAULT CONVERSION t.l1_u8_again FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8",
             "42710 default conversion for LATIN1 to UTF8 already exists"},
            {"super", "CREATE CONVERSION t.l1_u8 FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8",
             "42710 conversion \"l1_u8\" already exists"},
            {"super", "CREATE CONVERSION t.u8_l1 FOR 'UTF8' TO 'LATIN1' FROM t.utf8_to_iso8859_1", "ok"},
            // The test call: a procedure of another pair refuses the command.
            {"super", "CREATE CONVERSION t.wrong FOR 'UTF8' TO 'LATIN1' FROM t.iso8859_1_to_utf8",
             "XX000 expected source encoding \"LATIN1\", but got \"UTF8\""},
            {"super", "CREATE CONVERSION t.wrong FOR 'LATIN1' TO 'SQL_ASCII' FROM t.iso8859_1_to_utf8",
             "XX000 expected destination encoding \"UTF8\", but got \"SQL_ASCII\""},
            {"super", "CREATE CONVERSION t.bad FOR 'NOSUCH' TO 'UTF8' FROM t.iso8859_1_to_utf8",
             "42704 source encoding \"NOSUCH\" does not exist"},
            {"super", "CREATE CONVERSION t.bad FOR 'LATIN1' TO 'nosuch' FROM t.iso8859_1_to_utf8",
             "42704 destination encoding \"nosuch\" does not exist"},
            {"super", "CREATE CONVERSION t.bad FOR 'LATIN1' TO 'UTF8' FROM t.no_such_function",
             "42883 function t.no_such_function(integer, integer, cstring, internal, integer) does not exist"},
            {"super", "CREATE CONVERSION t.bad FOR 'LATIN1' TO 'UTF8' FROM t.returns_int",
             "42P17 encoding conversion function t.returns_int must return type \"void\""},
            // Rights: CREATE on the schema, EXECUTE on the procedure.
            {"bob", "CREATE CONVERSION s.bobs FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8",
             "42501 permission denied for schema t"},
            {"super", "GRANT USAGE ON SCHEMA t TO PUBLIC", "ok"},
            {"bob", "CREATE CONVERSION t.bobs FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8",
             "42501 permission denied for schema t"},
            {"bob", "CREATE CONVERSION s.bobs FOR 'LATIN1' TO 'UTF8' FROM t.iso8859_1_to_utf8", "ok"},
            {"super",
             "REVOKE EXECUTE ON FUNCTION t.utf8_to_iso8859_1 (INTEGER, INTEGER, CSTRING, INTERNAL, INTEGER) "
             "FROM PUBLIC",
             "ok"},
            {"bob", "CREATE CONVERSION s.bobs2 FOR 'UTF8' TO 'LATIN1' FROM t.utf8_to_iso8859_1",
             "42501 permission denied for function t.utf8_to_iso8859_1"},
        };
        for (const Case &c : cases)
            EXPECT_EQ(exec_as(c.role, c.sql), c.outcome) << c.sql;

        // The second DEFAULT for this pair was refused, so the default is still the procedure
        // named by t.l1_u8.
        EXPECT_EQ(default_in_t(QX_LATIN1, QX_UTF8), to_utf8);
        // Not made DEFAULT: found by name only.
        EXPECT_EQ(default_in_t(QX_UTF8, QX_LATIN1), InvalidOid);
        // The row of t.u8_l1 does exist, so the miss above comes from its default flag and not
        // from a failed command.
        EXPECT_TRUE(OidIsValid(GetSysCacheOid2(CONVERSION_BY_NAME_NAMESPACE, CStringGetDatum("u8_l1"),
                                               ObjectIdGetDatum(get_namespace_oid("t", false)))));
        Oid bobs = GetSysCacheOid2(CONVERSION_BY_NAME_NAMESPACE, CStringGetDatum("bobs"),
                                   ObjectIdGetDatum(get_namespace_oid("s", false)));
        ASSERT_TRUE(OidIsValid(bobs));
        // The row is fetched by OID to read its columns, and the reference is given back at the
        // end of the block.
        HeapTuple tup = SearchSysCache1(CONVERSION_BY_OID, ObjectIdGetDatum(bobs));
        ASSERT_NE(tup, nullptr);
        bool isnull;
        // Column 3 is read as a role and has to be bob, who ran the command. Column 7 is read as a
        // bool and has to be false, as s.bobs was created without DEFAULT.
        EXPECT_EQ(RoleNameOf(DatumGetObjectId(SysCacheGetAttr(CONVERSION_BY_OID, tup, 3, &isnull))), "bob");
        EXPECT_FALSE(DatumGetBool(SysCacheGetAttr(CONVERSION_BY_OID, tup, 7, &isnull)));
        ReleaseSysCache(tup);
    });
}

} // namespace
