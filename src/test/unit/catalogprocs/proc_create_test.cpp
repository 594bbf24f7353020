// ProcedureCreate on real catalogs: the row and dependencies it writes, the
// signature rules, what OR REPLACE may change, and the built-in validators.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/qx_proc_fn.h"
#include "nodes/makefuncs.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "tcop/pquery.h"
#include "utils/portal.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

// Checks what ProcedureCreate stores, accepts and refuses by calling it directly inside a backend.
// A case fills a FuncDef, passes it to create or try_create within a callback given to db_, and
// returns strings, which are compared once the callback has ended; this is why OIDs and outcomes
// travel as text. A refused definition becomes a line of SQLSTATE, message and detail or hint, so
// the callback can go on to its next case. Stored columns are read back through the syscache,
// after CommandCounterIncrement has made the new row visible. Body checks also depend on the
// global check_function_bodies, set before the call. The last test sends its statements through
// the client's query path instead.
extern bool check_function_bodies;

namespace {

// One function definition with the defaults most cases keep.
struct FuncDef {
    // Borrowed pointer, as src and bin are: a string built for a case has to live until create
    // returns.
    const char *name = "f";
    // Has no usable default; a test puts the OID of a schema it has just made here.
    Oid nsp = InvalidOid;
    bool replace = false;
    bool retset = false;
    Oid rettype = INT4OID;
    Oid owner = BOOTSTRAP_SUPERUSERID;
    Oid lang = SQLlanguageId;
    // InvalidOid runs no validator, so src is stored unchecked and tests about the row or
    // signature can keep any body.
    Oid validator = InvalidOid;
    const char *src = "SELECT 1";
    const char *bin = nullptr;
    bool isAgg = false;
    bool isWindow = false;
    bool strict = false;
    char volatility = 'v';
    // Input types only, because they form the signature. A pure output parameter appears in
    // allTypes and modes but not here.
    std::vector<Oid> args;
    // A zero Datum stands for an absent array. allTypes and modes go together, one mode letter for
    // each type, and cover input and output parameters alike.
    Datum allTypes = 0;
    Datum modes = 0;
    Datum names = 0;
    // Belongs to the last inputs, counted from the end: one entry with three arguments is the
    // default of the third.
    List *defaults = nullptr;
    Datum config = 0;
    float4 cost = 100;
};

// Raises the backend's error on a refused definition, so a direct call suits definitions that must
// succeed. Those that may fail go through try_create or a caller's own error handling.
Oid create(const FuncDef &d)
{
    oidvector *argv = buildoidvector(d.args.data(), (int) d.args.size());
    return ProcedureCreate(d.name, d.nsp, d.replace, d.retset, d.rettype, d.owner, d.lang, d.validator, d.src, d.bin,
                           d.isAgg, d.isWindow, false, false, d.strict, d.volatility, argv, d.allTypes, d.modes,
                           d.names, d.defaults, d.config, d.cost, 0);
}

// Returns "ok" or the error line and drops the new OID. Tests that need the OID call create
// directly or wrap it in attempt_sub themselves.
std::string try_create(const FuncDef &d)
{
    return attempt_sub([&] { (void) create(d); });
}

// Needs a CommandCounterIncrement between the create and this call, or the lookup misses the new
// row and ends in the error below. The Datum means something only when isnull comes back false.
Datum proc_column(Oid funcoid, int attnum, bool *isnull)
{
    HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(funcoid));
    if (tup == nullptr)
        elog(ERROR, "no function %u", funcoid);
    Datum d = SysCacheGetAttr(FUNCTION_BY_OID, tup, attnum, isnull);
    ReleaseSysCache(tup);
    return d;
}

// Drops the null flag, so it fits columns that hold a value in each row, such as prorettype,
// provariadic and proowner.
Oid proc_oid_column(Oid funcoid, int attnum)
{
    bool isnull;
    return DatumGetObjectId(proc_column(funcoid, attnum, &isnull));
}

// The arguments after the type are typmod, collation, length, value, null flag and by-value flag.
// The type given here is what a replacement's defaults are compared on, so the int4 and int8 forms
// of the same number count as different.
Const *int4_const(int32 v) { return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true); }
Const *int8_const(int64 v) { return makeConst(INT8OID, -1, InvalidOid, 8, Int64GetDatum(v), false, true); }

// GoogleTest builds a new fixture object for each test, so db_ is not shared between them and the
// same schema and function names can be used again.
class ProcCreate : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(ProcCreate, WritesTheRowAndItsDependencies)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        d.args = {INT4OID, TEXTOID, INT4OID};
        // One default for three arguments belongs to the last one, an int4, so its type matches.
        // It gives the 1 in "3 1 23 0 SELECT 1": three arguments, one default, result type int4
        // (23), no variadic type (0), then the body.
        d.defaults = list_make1(int4_const(7));
        Oid f = create(d);
        CommandCounterIncrement();
        bool isnull;
        std::vector<std::string> out;
        out.push_back(std::to_string(DatumGetInt16(proc_column(f, Anum_qx_proc_pronargs, &isnull))) + " " +
                      std::to_string(DatumGetInt16(proc_column(f, Anum_qx_proc_pronargdefaults, &isnull))) + " " +
                      std::to_string(proc_oid_column(f, Anum_qx_proc_prorettype)) + " " +
                      std::to_string(proc_oid_column(f, Anum_qx_proc_provariadic)) + " " +
                      text_to_cstring((text *) DatumGetPointer(proc_column(f, Anum_qx_proc_prosrc, &isnull))));
        (void) proc_column(f, Anum_qx_proc_proargdefaults, &isnull);
        out.push_back(isnull ? "no defaults" : "defaults stored");
        (void) proc_column(f, Anum_qx_proc_proacl, &isnull);
        out.push_back(isnull ? "acl null" : "acl set");
        for (const std::string &dep : dependencies_of(ProcedureRelationId, f))
            out.push_back(dep);
        // The schema's OID is known only in here, so it goes out as the last line for the
        // dependency check below.
        out.push_back(std::to_string(d.nsp));
        return out;
    });
    // Three fixed lines, at least one dependency and the schema OID make five. The check comes
    // first because the slice from begin() + 3 to end() - 1 needs those lines to exist.
    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "3 1 23 0 SELECT 1");
    EXPECT_EQ(lines[1], "defaults stored");
    EXPECT_EQ(lines[2], "acl null");
    // The new schema is referenced (built-in language and types are pinned and get no rows).
    const std::string nsp = lines.back();
    std::vector<std::string> deps(lines.begin() + 3, lines.end() - 1);
    // An entry reads catalog, object and dependency kind; n is a normal dependency, which keeps
    // the schema from being dropped while the function needs it.
    EXPECT_NE(std::find(deps.begin(), deps.end(), "2615/" + nsp + "/n"), deps.end()) << ::testing::PrintToString(deps);
}

TEST_F(ProcCreate, AcceptsAHundredArgumentsAndRefusesOneMore)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        // The limit is inclusive: exactly 100 inputs pass, and the single push_back below makes
        // the 101 that are refused.
        d.args.assign(100, INT4OID);
        std::vector<std::string> out{try_create(d)};
        d.args.push_back(INT4OID);
        d.name = "g";
        out.push_back(try_create(d));
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1], "54023 functions cannot have more than 100 arguments / ");
}

// The result type must follow from the inputs; one line per case.
TEST_F(ProcCreate, ResultTypesMustBeDeterminableFromTheArguments)
{
    struct Case {
        Oid rettype;
        std::vector<Oid> args;
        // Empty when the function has inputs only; the arrays then stay absent instead of being
        // passed with no elements.
        std::vector<Oid> all;
        std::string modes;
        std::string expected;
    };
    // Static, so the lambda below can read it without capturing it. The third case returns a plain
    // int4, yet its output parameter is anyelement with only int4 going in: output parameters are
    // held to the same rule as the result. For anyrange an anyelement input is not enough, since a
    // range type can't be derived from its element type.
    static const std::vector<Case> cases = {
        {ANYELEMENTOID, {ANYARRAYOID}, {}, "", "ok"},
        {ANYELEMENTOID, {INT4OID}, {}, "",
         "42P13 cannot determine result data type / A function returning a polymorphic type must have at least one "
         "polymorphic argument."},
        {INT4OID, {INT4OID}, {INT4OID, ANYELEMENTOID}, "io",
         "42P13 cannot determine result data type / A function returning a polymorphic type must have at least one "
         "polymorphic argument."},
        {ANYRANGEOID, {ANYELEMENTOID}, {}, "",
         "42P13 cannot determine result data type / A function returning ANYRANGE must have at least one ANYRANGE "
         "argument."},
        {ANYRANGEOID, {ANYRANGEOID}, {}, "", "ok"},
        {INTERNALOID, {INT4OID}, {}, "",
         "42P13 unsafe use of pseudo-type \"internal\" / A function returning \"internal\" must have at least one "
         "\"internal\" argument."},
        {INT4OID, {INT4OID}, {INT4OID, INTERNALOID}, "io",
         "42P13 unsafe use of pseudo-type \"internal\" / A function returning \"internal\" must have at least one "
         "\"internal\" argument."},
        {INTERNALOID, {INTERNALOID}, {}, "", "ok"},
        // A polymorphic type in an input-only position does not count as an output.
        {INT4OID, {ANYELEMENTOID, INT4OID}, {ANYELEMENTOID, INT4OID}, "ii", "ok"},
    };
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        int n = 0;
        for (const Case &c : cases) {
            FuncDef d;
            // Has to be a named string: d.name points into it until try_create is done. The
            // counter gives each case its own name, so an accepted one can't clash with a later
            // one.
            std::string name = "f" + std::to_string(n++);
            d.name = name.c_str();
            d.nsp = nsp;
            d.rettype = c.rettype;
            d.args = c.args;
            if (!c.all.empty()) {
                d.allTypes = oid_array(c.all);
                d.modes = char_array(c.modes);
            }
            out.push_back(try_create(d));
        }
        return out;
    });
    // Guards the indexing below, which pairs each result with its case by position.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << "case " << i;
}

TEST_F(ProcCreate, ParameterModesGiveTheVariadicTypeAndKeepVariadicLast)
{
    struct Case {
        std::vector<Oid> all;
        std::string modes;
        std::string expected; // the stored provariadic, or the error
    };
    // For an array the element type is stored, so int4[] gives int4, which is 23; "any" is stored
    // as itself. Only outputs may follow the variadic parameter: "vo" passes while "vi" and "vv"
    // fail. The last case has two types but one mode letter, so the mode array is refused for its
    // length.
    static const std::vector<Case> cases = {
        {{INT4OID, ANYARRAYOID}, "iv", "variadic 2283"},
        {{ANYOID}, "v", "variadic 2276"},
        {{INT4ARRAYOID}, "v", "variadic 23"},
        {{INT4ARRAYOID, INT4OID}, "vo", "variadic 23"},
        {{INT4OID, INT4OID}, "ib", "variadic 0"},
        {{INT4OID}, "v", "XX000 variadic parameter is not an array / "},
        {{INT4ARRAYOID, INT4OID}, "vi", "XX000 variadic parameter must be last / "},
        {{INT4ARRAYOID, INT4ARRAYOID}, "vv", "XX000 variadic parameter must be last / "},
        {{INT4OID}, "x", "XX000 invalid parameter mode 'x' / "},
        {{INT4OID, INT4OID}, "i", "XX000 parameterModes is not a 1-D char array / "},
    };
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        std::vector<std::string> out;
        int n = 0;
        for (const Case &c : cases) {
            FuncDef d;
            std::string name = "f" + std::to_string(n++);
            d.name = name.c_str();
            d.nsp = nsp;
            d.rettype = INT4OID;
            // Derives the inputs from the modes, so "vo" leaves just the int4[] in args. Both
            // lengths bound the loop because the last case has fewer letters than types. The
            // unknown letter x counts as an input here, which leaves its refusal to
            // ProcedureCreate.
            for (size_t i = 0; i < c.all.size() && i < c.modes.size(); i++)
                if (c.modes[i] != 'o' && c.modes[i] != 't')
                    d.args.push_back(c.all[i]);
            d.allTypes = oid_array(c.all);
            d.modes = char_array(c.modes);
            Oid f = InvalidOid;
            // f is assigned only if create returns, so the stored column is read only after an
            // "ok".
            std::string line = attempt_sub([&] { f = create(d); });
            if (line == "ok") {
                CommandCounterIncrement();
                line = "variadic " + std::to_string(proc_oid_column(f, Anum_qx_proc_provariadic));
            }
            out.push_back(line);
        }
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << "case " << i;
}

TEST_F(ProcCreate, AOneArgumentFunctionMayNotBeNamedLikeAColumnOfItsRowType)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        // A function of one composite argument can also be written like a column, x.proname for
        // proname(x), so a name equal to a column would be ambiguous.
        d.args = {ProcedureRelation_Rowtype_Id};
        d.name = "proname";
        std::vector<std::string> out{try_create(d)};
        d.name = "not_a_column";
        out.push_back(try_create(d));
        d.name = "proname";
        // With a second argument the column notation no longer applies, so the name refused above
        // is accepted.
        d.args.push_back(INT4OID);
        out.push_back(try_create(d));
        return out;
    });
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "42701 \"proname\" is already an attribute of type qx_proc / ");
    EXPECT_EQ(lines[1], "ok");
    EXPECT_EQ(lines[2], "ok");
}

TEST_F(ProcCreate, ReplacingKeepsTheOwnerAndRefusesIncompatibleChanges)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        Oid other = make_role("other");
        // The function all the replacements below start from: two int4 inputs, the first unnamed
        // and the second called b, with one default, which is b's.
        FuncDef base;
        base.nsp = nsp;
        base.args = {INT4OID, INT4OID};
        base.allTypes = oid_array({INT4OID, INT4OID});
        base.modes = char_array("ii");
        base.names = text_array({"", "b"});
        base.defaults = list_make1(int4_const(1));
        Oid f = create(base);
        CommandCounterIncrement();

        std::vector<std::string> out;
        out.push_back(try_create(base)); // no OR REPLACE
        // Each refused case starts again from base and changes one thing besides replace, so its
        // error can have only that cause.
        FuncDef d = base;
        d.replace = true;
        // The session is still the superuser here. Ownership is checked for the owner passed in,
        // not for the current role, so this alone brings the refusal.
        d.owner = other;
        out.push_back(try_create(d)); // not the owner
        d = base;
        d.replace = true;
        d.rettype = INT8OID;
        out.push_back(try_create(d));
        d = base;
        d.replace = true;
        // The first parameter stays unnamed and only b becomes c. Callers using named notation
        // depend on b, so a given name may not change.
        d.names = text_array({"", "c"});
        out.push_back(try_create(d));
        d = base;
        d.replace = true;
        // Calls that leave out b rely on its default, so a replacement may add defaults but not
        // take them away.
        d.defaults = nullptr;
        out.push_back(try_create(d));
        d = base;
        d.replace = true;
        // The count stays at one and the value stays 1; only the type goes from int4 to int8,
        // which is enough to be refused.
        d.defaults = list_make1(int8_const(1));
        out.push_back(try_create(d));
        d = base;
        d.replace = true;
        d.isAgg = true;
        out.push_back(try_create(d));
        d = base;
        d.replace = true;
        d.isWindow = true;
        out.push_back(try_create(d));

        // Allowed: naming the unnamed parameter, one more default, a new body; the owner stays.
        d = base;
        d.replace = true;
        d.names = text_array({"a", "b"});
        // Defaults line up from the end: 6 replaces b's default and keeps its int4 type, while 5
        // is the new default of a.
        d.defaults = list_make2(int4_const(5), int4_const(6));
        d.src = "SELECT 2";
        Oid again = InvalidOid;
        out.push_back(attempt_sub([&] { again = create(d); }));
        CommandCounterIncrement();
        bool isnull;
        // Reads the body through the first OID, so this shows that the existing row was updated in
        // place. Views and other dependents refer to the function by that OID.
        out.push_back(std::string(again == f ? "same oid " : "new oid ") +
                      text_to_cstring((text *) DatumGetPointer(proc_column(f, Anum_qx_proc_prosrc, &isnull))) +
                      " owner " +
                      (proc_oid_column(f, Anum_qx_proc_proowner) == BOOTSTRAP_SUPERUSERID ? "kept" : "changed"));
        return out;
    });
    const std::string hint_free = " / ";
    // Eight refusals, the accepted replacement and the line describing the stored row.
    ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "42723 function \"f\" already exists with same argument types / ");
    EXPECT_EQ(lines[1], "42501 must be owner of function f / ");
    EXPECT_EQ(lines[2], "42P13 cannot change return type of existing function / ");
    EXPECT_EQ(lines[3], "42P13 cannot change name of input parameter \"b\" / ");
    EXPECT_EQ(lines[4], "42P13 cannot remove parameter defaults from existing function / ");
    EXPECT_EQ(lines[5], "42P13 cannot change data type of existing parameter default value / ");
    EXPECT_EQ(lines[6], "42809 function \"f\" is not an aggregate function / ");
    EXPECT_EQ(lines[7], "42809 function \"f\" is not a window function / ");
    EXPECT_EQ(lines[8], "ok");
    EXPECT_EQ(lines[9], "same oid SELECT 2 owner kept");
}

TEST_F(ProcCreate, ASuperuserReplacingAnotherRolesFunctionLeavesItsOwner)
{
    std::string line = db_.run1([] {
        Oid other = make_role("other");
        FuncDef d;
        d.nsp = make_schema("s");
        // Creator and replacer are different roles here, so a replacement that wrote its own owner
        // into the row would show up in the comparison at the end.
        d.owner = other;
        Oid f = create(d);
        CommandCounterIncrement();
        d.owner = BOOTSTRAP_SUPERUSERID; // a superuser passes the ownership check of any function
        d.replace = true;
        d.src = "SELECT 3";
        std::string result = try_create(d);
        CommandCounterIncrement();
        return result + " " + (proc_oid_column(f, Anum_qx_proc_proowner) == other ? "owner kept" : "owner changed");
    });
    EXPECT_EQ(line, "ok owner kept");
}

TEST_F(ProcCreate, ReplacingARecordFunctionKeepsItsOutputRow)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef base;
        base.nsp = make_schema("s");
        base.rettype = RECORDOID;
        base.args = {INT4OID};
        base.allTypes = oid_array({INT4OID, INT4OID, TEXTOID});
        // One input and two outputs, so the result is a row (x int4, y text) although the declared
        // type is just record.
        base.modes = char_array("ioo");
        base.names = text_array({"a", "x", "y"});
        (void) create(base);
        CommandCounterIncrement();
        FuncDef d = base;
        d.replace = true;
        std::vector<std::string> out{try_create(d)};
        // y turns from text into int4. The declared result is record both times, so the difference
        // is found only by comparing the rows built from the output parameters.
        d.allTypes = oid_array({INT4OID, INT4OID, INT4OID});
        out.push_back(try_create(d));
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1],
              "42P13 cannot change return type of existing function / Row type defined by OUT parameters is different.");
}

TEST_F(ProcCreate, AnAggregateIsNamedWhenReplacedByAPlainFunction)
{
    std::string line = db_.run1([] {
        FuncDef d;
        d.nsp = make_schema("s");
        d.args = {INT4OID};
        d.isAgg = true;
        (void) create(d);
        CommandCounterIncrement();
        // The kind may not change in either direction, and the message describes the function that
        // already exists: here it is an aggregate, while turning a plain f into one reports that f
        // is not an aggregate.
        d.isAgg = false;
        d.replace = true;
        return try_create(d);
    });
    EXPECT_EQ(line, "42809 function \"f\" is an aggregate function / ");
}

TEST_F(ProcCreate, TheInternalValidatorNeedsABuiltInOfThatName)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        d.lang = INTERNALlanguageId;
        d.validator = 2246;
        d.args = {INT4OID, INT4OID};
        // For the internal language the body is the name of a built-in C function, which need not
        // match the SQL name; f is accepted because int4pl exists.
        d.src = "int4pl";
        std::vector<std::string> out{try_create(d)};
        // f now exists with these arguments and replace is off, so under the old name the
        // duplicate error would hide the validator's.
        d.name = "g";
        d.src = "no_such_builtin";
        out.push_back(try_create(d));
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1], "42883 there is no built-in function named \"no_such_builtin\" / ");
}

TEST_F(ProcCreate, TheCValidatorLoadsNothingForANonSuperuser)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        d.lang = ClanguageId;
        d.validator = 2247;
        // For the C language src is the symbol to find and bin the library that holds it.
        d.src = "some_symbol";
        d.bin = "/nonexistent/library_of_this_test.so";
        Oid role = make_role("plain");
        // As superuser the library is looked for (and is missing).
        std::string as_superuser = try_create(d);
        // Only the SQLSTATE is looked at, because the text for a missing file depends on the
        // platform. All that matters is that the superuser was not turned away for lack of
        // permission.
        std::vector<std::string> out{as_superuser.substr(0, 5) == "42501" ? "refused" : "load attempted"};
        // The definition stays the same apart from its owner. Getting the permission error instead
        // of the missing file's shows that the privilege check comes before the library is opened.
        become_role(role);
        d.owner = role;
        out.push_back(try_create(d));
        return out;
    });
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "load attempted");
    EXPECT_EQ(lines[1], "42501 permission denied for language c / ");
}

TEST_F(ProcCreate, TheSqlValidatorChecksPseudoTypesAndParsesBodiesWhenAsked)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        // Each call passes its own function name, so functions accepted earlier can't cause
        // duplicate errors in later calls.
        auto sql = [&](const char *name, Oid rettype, std::vector<Oid> args, const char *src) {
            FuncDef d;
            d.name = name;
            d.nsp = nsp;
            d.validator = 2248;
            d.rettype = rettype;
            d.args = std::move(args);
            d.src = src;
            return try_create(d);
        };
        std::vector<std::string> out;
        // Off skips only the parsing of the body. The cstring result and argument are still
        // refused under this setting, while polymorphic types and record are allowed.
        check_function_bodies = false;
        out.push_back(sql("bad_body_off", INT4OID, {}, "SELEC 1"));
        out.push_back(sql("bad_result", CSTRINGOID, {}, "SELECT 1"));
        out.push_back(sql("bad_arg", INT4OID, {CSTRINGOID}, "SELECT 1"));
        out.push_back(sql("poly", ANYELEMENTOID, {ANYELEMENTOID}, "SELECT 1"));
        out.push_back(sql("rec", RECORDOID, {}, "SELECT 1"));
        check_function_bodies = true;
        out.push_back(sql("bad_body_on", INT4OID, {}, "SELEC 1"));
        // A body may hold several statements; the last one, SELECT 2, supplies the int4 result.
        out.push_back(sql("good_body_on", INT4OID, {}, "SELECT 1; SELECT 2"));
        return out;
    });
    ASSERT_EQ(lines.size(), 7u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "ok");
    EXPECT_EQ(lines[1], "42P13 SQL functions cannot return type cstring / ");
    EXPECT_EQ(lines[2], "42P13 SQL functions cannot have arguments of type cstring / ");
    EXPECT_EQ(lines[3], "ok");
    EXPECT_EQ(lines[4], "ok");
    // Compares just the syntax error's SQLSTATE and the space after it, leaving the parser's
    // wording open.
    EXPECT_EQ(lines[5].substr(0, 6), "42601 ") << lines[5];
    EXPECT_EQ(lines[6], "ok");
}

TEST_F(ProcCreate, TheValidatorRunsUnderTheFunctionsOwnSettings)
{
    std::vector<std::string> lines = db_.run([] {
        FuncDef d;
        d.nsp = make_schema("s");
        d.validator = 2248;
        d.src = "SELEC 1";
        d.config = text_array({"check_function_bodies=off"});
        // The session setting is on, so the broken body can pass only if the function's own "off"
        // is in force while the validator runs. The line after the create checks that the session
        // value has come back.
        check_function_bodies = true;
        std::vector<std::string> out{try_create(d)};
        out.push_back(check_function_bodies ? "on again" : "still off");
        d.name = "g";
        // Without its own setting the same body is judged under the session's "on" and fails.
        d.config = 0;
        out.push_back(try_create(d).substr(0, 5));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"ok", "on again", "42601"}));
}

// Where a body's syntax error is reported: in the statement, or relative to the body.
TEST_F(ProcCreate, BodySyntaxErrorsArePlacedInTheDefiningStatement)
{
    struct Case {
        std::string statement;
        std::string body;
        std::string expected; // "cursor N", or "internal N <query>"
    };
    const std::string dollar = "CREATE FUNCTION s.f() RETURNS int4 AS $$SELECT 1 ,,$$ LANGUAGE sql";
    // The quotes in the body are doubled here, so positions can't just be shifted: the second
    // comma is character 13 of the body but character 15 after the opening quote.
    const std::string quoted = "CREATE FUNCTION s.f() RETURNS text AS 'SELECT ''a'' ,,' LANGUAGE sql";
    // The body occurs a second time in the trailing comment, so the search for it in the statement
    // is ambiguous. The error then keeps its place in the body: the second comma of "SELECT 1 ,,"
    // is character 11.
    const std::string twice = "CREATE FUNCTION s.f() RETURNS int4 AS $$SELECT 1 ,,$$ LANGUAGE sql -- $$SELECT 1 ,,$$";
    // The second comma of ",," is where the parser stops.
    const std::vector<Case> cases = {
        {dollar, "SELECT 1 ,,", "cursor " + std::to_string(dollar.find(",,") + 2)},
        {quoted, "SELECT 'a' ,,", "cursor " + std::to_string(quoted.find(",,") + 2)},
        {twice, "SELECT 1 ,,", "internal 11 SELECT 1 ,,"},
    };
    std::vector<std::string> lines = db_.run([&] {
        Oid nsp = make_schema("s");
        check_function_bodies = true;
        std::vector<std::string> out;
        for (const Case &c : cases) {
            /* Positions are placed in the running portal's text, not in the logged one. */
            Portal portal = CreateNewPortal();
            // The portal keeps the pointer to the statement text, which stays valid because cases
            // outlives the loop.
            PortalDefineQuery(portal, nullptr, c.statement.c_str(), "CREATE FUNCTION", NIL, nullptr);
            Portal savedPortal = ActivePortal;
            ActivePortal = portal;
            debug_query_string = "SELECT 1 ,,";
            FuncDef d;
            d.nsp = nsp;
            d.validator = 2248;
            d.src = c.body.c_str();
            // The error is caught here, so its effects must be undone before the backend can go
            // on. The portal was made outside the subtransaction and therefore survives the
            // rollback.
            BeginInternalSubTransaction(nullptr);
            std::string line = "no error";
            MemoryContext saved = CurrentMemoryContext;
            QX_TRY();
            {
                (void) create(d);
            }
            QX_CATCH();
            {
                // After an error the current context is the error context, which FlushErrorState
                // resets. CopyErrorData has to allocate elsewhere, so the switch comes first.
                MemoryContextSwitchTo(saved);
                ErrorData *edata = CopyErrorData();
                FlushErrorState();
                // A positive cursor_pos means the error was placed in the statement; otherwise the
                // position and query of the body itself are reported.
                if (edata->cursor_pos > 0)
                    line = "cursor " + std::to_string(edata->cursor_pos);
                else
                    line = "internal " + std::to_string(edata->internal_pos) + " " +
                           (edata->internal_query ? edata->internal_query : "");
                // No expected line has this suffix, so a placed syntax error that still carried
                // the function's context line would fail the comparison.
                if (edata->context != nullptr && strstr(edata->context, "SQL function") != nullptr)
                    line += " (with function context)";
                FreeErrorData(edata);
            }
            QX_END_TRY();
            RollbackAndReleaseCurrentSubTransaction();
            // Restored before the drop, so ActivePortal doesn't point at a portal that is gone.
            ActivePortal = savedPortal;
            PortalDrop(portal, false);
            out.push_back(line);
        }
        debug_query_string = nullptr;
        return out;
    });
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], cases[i].expected) << "case " << i;
}

// Through the client's path: the logged text hides the literal after PASSWORD
// behind a longer mask, so a position found in it would land 7 characters late.
TEST_F(ProcCreate, BodyErrorPositionsCountInTheTextTheClientSent)
{
    const std::string statement = "CREATE FUNCTION pw(a text DEFAULT password 'x') RETURNS int4 "
                                  "AS $$SELECT 1 ,,$$ LANGUAGE sql";
    std::vector<std::string> lines = db_.run([&] {
        std::vector<CaughtError> errors;
        (void) simple_query_exchange({"CREATE DOMAIN password AS text", statement.c_str()}, &errors);
        std::vector<std::string> out;
        for (const CaughtError &e : errors)
            out.push_back(e.sqlstate_text() + " at " + std::to_string(e.position) + ", internal " +
                          std::to_string(e.internal_position));
        return out;
    });
    // Exactly one error is expected, so creating the domain must succeed. Internal position 0
    // means the error was placed in the statement and not in the body.
    EXPECT_EQ(lines, (std::vector<std::string>{"42601 at " + std::to_string(statement.find(",,") + 2) +
                                               ", internal 0"}));
}

} // namespace
