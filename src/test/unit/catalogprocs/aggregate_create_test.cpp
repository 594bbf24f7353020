// AggregateCreate on real catalogs: how the transition and final functions
// must fit, the aggregate's function row and its qx_aggregate row.
#include "catalogprocs/catalogprocs_support.h"

#include "catalog/qx_aggregate_fn.h"
#include "catalog/qx_operator_fn.h"
#include "catalog/qx_proc_fn.h"
#include "nodes/value.h"
#include "support/template1_backend.h"
#include "catalog/qx_type_fn.h"
#include "utils/acl.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Defines aggregates over small support functions in a schema s and compares each outcome, "ok" or
// the error text, with an ordered list. make_function creates the candidates, an AggDef holds the
// arguments of one call, and try_aggregate makes that call, using qualified to build two-part
// names. Functions have to be created, and the command counter advanced, before an aggregate can
// name them. The later tests also cover the privilege on the types and read back the catalog rows
// and dependencies.
List *qualified(const char *schema, const char *name)
{
    return list_make2(makeString(pstrdup(schema)), makeString(pstrdup(name)));
}

// A SQL function s.name(args) (not validated) returning rettype.
Oid make_function(Oid nsp, const char *name, std::vector<Oid> args, Oid rettype, bool strict, bool retset = false)
{
    oidvector *argv = buildoidvector(args.data(), (int) args.size());
    // The body stays "SELECT 1" whatever the signature, which works because no validator is given
    // and the tests only resolve these functions. The last argument is the row estimate: 1000 for
    // a set-returning function, 0 for others.
    Oid f = ProcedureCreate(name, nsp, false, retset, rettype, BOOTSTRAP_SUPERUSERID, SQLlanguageId, InvalidOid,
                            "SELECT 1", nullptr, false, false, false, false, strict, 'i', argv, 0, 0, 0, nullptr, 0,
                            100, retset ? 1000 : 0);
    CommandCounterIncrement();
    return f;
}

// What one AggregateCreate call is given.
struct AggDef {
    const char *name = "agg";
    std::vector<Oid> args = {INT4OID};
    // Support names are bare here; try_aggregate places them in schema s. A nullptr is passed on
    // as no name at all, which is valid for finalfn and sortop but an error for transfn.
    const char *transfn = "tf";
    const char *finalfn = nullptr;
    const char *sortop = nullptr;
    Oid transtype = INT4OID;
    // nullptr means that the state starts as null. With a strict transition function the first
    // input then has to serve as the state, so its type must fit transtype.
    const char *initval = nullptr;
};

// Returns "ok" or the error as text instead of letting it end the run, so a test can go on to the
// next definition after a refused one.
std::string try_aggregate(Oid nsp, const AggDef &d)
{
    (void) nsp;
    return attempt_sub([&] {
        // d is const, so a copy supplies the writable array for the call.
        std::vector<Oid> args = d.args;
        AggregateCreate(d.name, nsp, args.data(), (int) args.size(), d.transfn ? qualified("s", d.transfn) : nullptr,
                        d.finalfn ? qualified("s", d.finalfn) : nullptr, d.sortop ? qualified("s", d.sortop) : nullptr,
                        d.transtype, d.initval);
    });
}

// GoogleTest constructs the fixture anew for each test, so each test has its own Template1.
class AggregateCreateTest : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(AggregateCreateTest, TheTransitionAndFinalFunctionsMustFit)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        make_function(nsp, "tf", {INT4OID, INT4OID}, INT4OID, true);
        // Takes the right arguments but returns numeric, so only the check of the result against
        // the state type can refuse it.
        make_function(nsp, "tf_numeric", {INT4OID, INT4OID}, NUMERICOID, false);
        make_function(nsp, "tf8", {INT8OID, INT4OID}, INT8OID, true);
        make_function(nsp, "tf0", {INT4OID}, INT4OID, true);
        make_function(nsp, "tf_set", {INT4OID, INT4OID}, INT4OID, false, true);
        make_function(nsp, "tf_poly", {ANYELEMENTOID, ANYELEMENTOID}, ANYELEMENTOID, false);
        make_function(nsp, "tf_internal", {INTERNALOID, INT4OID}, INTERNALOID, false);
        // Legal as a function, because it takes an internal argument. An aggregate that ends in it
        // but takes only an integer is not.
        make_function(nsp, "ff_internal", {INTERNALOID}, INTERNALOID, false);

        std::vector<std::string> out;
        // Appends one outcome per call, so the order of the agg calls must match the order of
        // expected.
        auto agg = [&](AggDef d) { out.push_back(try_aggregate(nsp, d)); };
        AggDef d;
        d.transtype = ANYELEMENTOID;
        d.transfn = "tf_poly";
        agg(d); // polymorphic state, integer argument
        d = AggDef{};
        d.name = "poly_ok";
        d.args = {ANYELEMENTOID};
        d.transtype = ANYELEMENTOID;
        d.transfn = "tf_poly";
        // With an anyelement argument the state type can be worked out from the actual call, so
        // the same function is now accepted.
        agg(d);
        d = AggDef{};
        d.transfn = "tf_numeric";
        agg(d);
        d = AggDef{};
        d.transfn = "tf8";
        d.transtype = INT8OID;
        agg(d); // strict, no initial value, integer does not fit bigint
        d.name = "agg8";
        // An explicit starting state removes the need to use the first input as a bigint, so the
        // definition refused just before now passes.
        d.initval = "0";
        agg(d);
        d = AggDef{};
        d.name = "agg0";
        d.args = {};
        d.transfn = "tf0";
        // With no arguments there is no first input to become the state, so strict tf0 is refused
        // for lack of an initial value, with the same message as tf8.
        agg(d);
        d = AggDef{};
        d.transfn = "nope";
        agg(d);
        // Only the function changes; the other fields still hold their defaults.
        d.transfn = "tf_set";
        agg(d);
        d = AggDef{};
        d.transfn = "tf_internal";
        d.finalfn = "ff_internal";
        d.transtype = INTERNALOID;
        // The state type and both lookups fit. The refusal concerns the aggregate's own signature,
        // which would return internal while taking only an integer.
        agg(d);
        d = AggDef{};
        d.name = nullptr;
        agg(d);
        d = AggDef{};
        d.transfn = nullptr;
        agg(d);
        d = AggDef{};
        d.name = "ok_int4";
        // tf is strict and there is no initial value, yet this passes: input and state are both
        // integer, so the first input can become the state.
        agg(d);
        agg(d); // the same signature again
        return out;
    });
    // An error reads as SQLSTATE, message, " / " and detail, so one without a detail ends in the
    // bare separator. Success is plain "ok".
    const std::vector<std::string> expected = {
        "42P13 cannot determine transition data type / An aggregate using a polymorphic transition type must have "
        "at least one polymorphic argument.",
        "ok",
        "42804 return type of transition function s.tf_numeric is not integer / ",
        "42P13 must not omit initial value when transition function is strict and transition type is not compatible "
        "with input type / ",
        "ok",
        "42P13 must not omit initial value when transition function is strict and transition type is not compatible "
        "with input type / ",
        "42883 function s.nope(integer, integer) does not exist / ",
        "42804 function s.tf_set(integer, integer) returns a set / ",
        "42P13 unsafe use of pseudo-type \"internal\" / A function returning \"internal\" must have at least one "
        "\"internal\" argument.",
        "XX000 no aggregate name supplied / ",
        "XX000 aggregate must have a transition function / ",
        "ok",
        "42723 function \"ok_int4\" already exists with same argument types / ",
    };
    EXPECT_EQ(lines, expected);
}

// Support functions are resolved as a call with exactly these argument
// types would be: through binary coercion and polymorphism (the result then
// refined), but a function reached only by an implicit conversion, an
// aggregate or an ambiguous name is refused.
TEST_F(AggregateCreateTest, SupportFunctionsAreResolvedAsACallWouldBe)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        make_function(nsp, "tf", {INT4OID, INT4OID}, INT4OID, false);
        make_function(nsp, "tf3", {INT4OID, INT4OID, INT4OID}, INT4OID, false);
        make_function(nsp, "tf_wide", {INT8OID, INT8OID}, INT4OID, false);
        make_function(nsp, "tf_text", {TEXTOID, TEXTOID}, TEXTOID, false);
        make_function(nsp, "tf_arr", {ANYARRAYOID, ANYELEMENTOID}, ANYARRAYOID, false);
        // For (integer, integer) each tf_amb matches one argument exactly and needs a conversion
        // for the other. Neither is the better match, so the lookup finds no function and reports
        // that none exists.
        make_function(nsp, "tf_amb", {INT8OID, INT4OID}, INT4OID, false);
        make_function(nsp, "tf_amb", {INT4OID, INT8OID}, INT4OID, false);
        make_function(nsp, "ff_wide", {INT8OID}, NUMERICOID, false);

        std::vector<std::string> out;
        auto agg = [&](AggDef d) { out.push_back(try_aggregate(nsp, d)); };
        AggDef d;
        d.name = "wide";
        d.transfn = "tf_wide"; // (integer, integer) reaches (bigint, bigint) only by conversion
        agg(d);
        d = AggDef{};
        d.name = "by_text";
        d.args = {VARCHAROID};
        d.transtype = TEXTOID;
        d.transfn = "tf_text"; // varchar is binary-coercible to text
        agg(d);
        d = AggDef{};
        d.name = "by_array";
        d.transtype = INT4ARRAYOID;
        d.transfn = "tf_arr"; // anyarray refined to integer[]
        // The integer argument fixes anyelement as integer, which agrees with the integer[] state,
        // so the refined result equals the state type.
        agg(d);
        d = AggDef{};
        d.name = "amb";
        d.transfn = "tf_amb";
        agg(d);
        d = AggDef{};
        d.name = "two";
        d.args = {INT4OID, INT4OID};
        // The transition function receives the state first and then every aggregate argument, so
        // two integer arguments call for a function of three.
        d.transfn = "tf3";
        agg(d);
        // Makes the aggregate two visible, so that the next case meets an existing aggregate and
        // not just an unknown name.
        CommandCounterIncrement();
        d = AggDef{};
        d.name = "over_aggregate";
        d.transfn = "two"; // an aggregate is no transition function
        // State plus one argument gives (integer, integer), exactly the signature of two, so the
        // refusal comes from its being an aggregate.
        agg(d);
        d = AggDef{};
        d.name = "final_wide";
        d.transfn = "tf";
        // The final function is looked up with the state type alone. An integer state reaches
        // ff_wide(bigint) only through a conversion, which is refused just as for tf_wide.
        d.finalfn = "ff_wide";
        agg(d);
        d = AggDef{};
        d.name = "no_sortop";
        d.transfn = "tf";
        // No such operator is created in this test. The lookup uses the aggregate's argument type
        // on both sides, hence "integer s.<<< integer" in the message.
        d.sortop = "<<<";
        agg(d);
        return out;
    });
    const std::vector<std::string> expected = {
        "42804 function s.tf_wide(bigint, bigint) requires run-time type coercion / ",
        "ok",
        "ok",
        "42883 function s.tf_amb(integer, integer) does not exist / ",
        "ok",
        "42883 function s.two(integer, integer) does not exist / ",
        "42804 function s.ff_wide(bigint) requires run-time type coercion / ",
        "42883 operator does not exist: integer s.<<< integer / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(AggregateCreateTest, TheCreatorNeedsUsageOnTheTypes)
{
    std::vector<std::string> lines = db_.run([] {
        Oid other = make_role("other");
        // other owns the schema, so it can look up names in s and the privilege on the type
        // decides the outcome.
        Oid nsp = NamespaceCreate("s", other, false);
        CommandCounterIncrement();
        // A type only its owner (the superuser) may use.
        Oid secret = TypeShellMake("secret", nsp, BOOTSTRAP_SUPERUSERID);
        CommandCounterIncrement();
        Acl *acl = allocacl(1);
        // This single entry replaces the default privileges, under which everyone may use a type,
        // and leaves other with none.
        ACL_DAT(acl)[0] = AclItem{BOOTSTRAP_SUPERUSERID, BOOTSTRAP_SUPERUSERID, ACL_USAGE};
        Relation rel = heap_open(TypeRelationId, RowExclusiveLock);
        HeapTuple tup = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(secret));
        std::vector<Datum> values(Natts_qx_type);
        // vector<char> is used because vector<bool> packs its bits and has no array of bool to
        // point at.
        std::vector<char> nulls(Natts_qx_type, 0), replaces(Natts_qx_type, 0);
        // The arrays count from 0 while columns count from 1, so the last column sits at
        // Natts_qx_type - 1. Only the column flagged in replaces changes; the rest are taken from
        // tup.
        values[Natts_qx_type - 1] = PointerGetDatum(acl);
        replaces[Natts_qx_type - 1] = 1;
        HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values.data(), (bool *) nulls.data(),
                                             (bool *) replaces.data());
        simple_heap_update(rel, &newtup->t_self, newtup);
        // simple_heap_update leaves the catalog's indexes alone, so the new row version needs its
        // entries added here for index lookups to find it.
        CatalogUpdateIndexes(rel, newtup);
        heap_close(rel, RowExclusiveLock);
        CommandCounterIncrement();
        make_function(nsp, "tf", {secret, INT4OID}, secret, false);
        make_function(nsp, "tf_int", {INT4OID, INT4OID}, INT4OID, false);

        // The switch comes after the setup, so the type and the functions belong to the superuser
        // and only the AggregateCreate calls run as other.
        become_role(other);
        std::vector<std::string> out;
        AggDef d;
        d.transtype = secret;
        out.push_back(try_aggregate(nsp, d));
        // The control case: same role, schema and aggregate name, but integer types only. Its "ok"
        // shows that the first refusal was due to secret.
        d.transfn = "tf_int";
        d.transtype = INT4OID;
        out.push_back(try_aggregate(nsp, d));
        return out;
    });
    const std::vector<std::string> expected = {"42501 permission denied for type s.secret / ", "ok"};
    EXPECT_EQ(lines, expected);
}

TEST_F(AggregateCreateTest, WritesTheFunctionAndAggregateRowsAndDependencies)
{
    std::vector<std::string> lines = db_.run([] {
        Oid nsp = make_schema("s");
        Oid tf = make_function(nsp, "tf", {INT4OID, INT4OID}, INT4OID, false);
        Oid ff = make_function(nsp, "ff", {INT4OID}, NUMERICOID, false);
        make_function(nsp, "tf3", {INT4OID, INT4OID, INT4OID}, INT4OID, false);
        OperatorCreate("<<<", nsp, INT4OID, INT4OID, F_INT4LT, nullptr, nullptr, 0, 0, false, false);
        CommandCounterIncrement();
        bool defined;
        // OperatorCreate's result is not used, so the Oid is fetched by name and operand types for
        // the comparisons below.
        Oid sortop = OperatorGet("<<<", nsp, INT4OID, INT4OID, &defined);

        std::vector<std::string> out;
        AggDef d;
        d.finalfn = "ff";
        d.sortop = "<<<";
        d.initval = "5";
        out.push_back(try_aggregate(nsp, d));
        d.name = "two_args";
        d.args = {INT4OID, INT4OID};
        // sortop is still set from the first definition, while tf3 fits the two arguments and
        // finalfn is cleared. That leaves the sort operator as the reason for the refusal.
        d.transfn = "tf3";
        d.finalfn = nullptr;
        out.push_back(try_aggregate(nsp, d));
        d = AggDef{};
        d.name = "no_final";
        out.push_back(try_aggregate(nsp, d));
        // The lookups below go through the system caches, which see the new rows only after this
        // step.
        CommandCounterIncrement();

        Oid argv[1] = {INT4OID};
        Oid agg = GetSysCacheOid(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum("agg"),
                                 PointerGetDatum(buildoidvector(argv, 1)), ObjectIdGetDatum(nsp), 0);
        Oid noFinal = GetSysCacheOid(FUNCTION_BY_NAME_ARGS_NAMESPACE, CStringGetDatum("no_final"),
                                     PointerGetDatum(buildoidvector(argv, 1)), ObjectIdGetDatum(nsp), 0);
        // The result type is that of the final function if there is one, otherwise the state type:
        // numeric (1700) through ff for agg, integer (23) for no_final.
        out.push_back("result " + std::to_string(get_func_rettype(agg)) + " / " +
                      std::to_string(get_func_rettype(noFinal)));
        HeapTuple tup = SearchSysCache1(AGGREGATE_BY_FUNCTION, ObjectIdGetDatum(agg));
        if (tup == nullptr)
            out.push_back("no aggregate row");
        else {
            bool isnull;
            // Reads a column of the aggregate row by number: 2 transition function, 3 final
            // function, 4 sort operator, 5 state type, 6 initial value as text.
            auto col = [&](int n) { return SysCacheGetAttr(AGGREGATE_BY_FUNCTION, tup, n, &isnull); };
            // A wrong Oid shows up as "?" in its own position, so a failure tells which column is
            // off.
            out.push_back(std::string(DatumGetObjectId(col(2)) == tf ? "transfn" : "?") + " " +
                          (DatumGetObjectId(col(3)) == ff ? "finalfn" : "?") + " " +
                          (DatumGetObjectId(col(4)) == sortop ? "sortop" : "?") + " " +
                          std::to_string(DatumGetObjectId(col(5))) + " " +
                          text_to_cstring((text *) DatumGetPointer(col(6))));
            ReleaseSysCache(tup);
        }
        HeapTuple proc = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(agg));
        bool isnull;
        // Columns 9, 24 and 4 of the function row are the aggregate flag, the source text and the
        // language. The row carries a dummy source because the real work is done by the support
        // functions.
        out.push_back(std::string(DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, proc, 9, &isnull)) ? "isagg " : "") +
                      text_to_cstring((text *) DatumGetPointer(SysCacheGetAttr(FUNCTION_BY_OID, proc, 24, &isnull))) +
                      " lang " + std::to_string(DatumGetObjectId(SysCacheGetAttr(FUNCTION_BY_OID, proc, 4, &isnull))));
        ReleaseSysCache(proc);
        std::vector<std::string> deps = dependencies_of(ProcedureRelationId, agg);
        // Each wanted entry is catalog, object and dependency type: 1255 goes with the two
        // functions, 2617 with the operator, and n marks a normal dependency. Only presence is
        // tested, so further dependencies of agg do not fail the test.
        for (const std::string &want : {"1255/" + std::to_string(tf) + "/n", "1255/" + std::to_string(ff) + "/n",
                                        "2617/" + std::to_string(sortop) + "/n"})
            out.push_back(std::find(deps.begin(), deps.end(), want) != deps.end() ? "recorded" : "missing " + want);
        return out;
    });
    const std::vector<std::string> expected = {
        "ok",
        "42P13 sort operator can only be specified for single-argument aggregates / ",
        "ok",
        "result 1700 / 23",
        "transfn finalfn sortop 23 5",
        "isagg aggregate_dummy lang 12",
        "recorded",
        "recorded",
        "recorded",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
