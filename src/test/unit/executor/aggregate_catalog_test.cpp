// Every aggregate of the catalog called over the same three rows (two values
// and a null), read from qx_aggregate itself; the string aggregates; an
// aggregate's function row called outside an aggregate; the execute right
// on an aggregate.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "access/xact.h"
#include "fmgr.h"
#include "support/child_report.h"
#include "support/sql_rows.h"
#include "support/template1_checks.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds the catalog's aggregates to fixed answers, and checks that their function rows obey the
// calling and permission rules. Two tables drive the main test: one maps an argument type to an
// input table and its values, the other maps a printed signature to the expected result. The
// signature links the two to the catalog, so its spelling has to match the keys exactly. Each test
// does its SQL work inside the suite's database runner, brings the outcome back as strings and
// compares them outside, so one failure shows the whole list of differences. The tests create
// their tables under names of their own.
class AggregateCatalog : public Template1Suite<AggregateCatalog> {};

// The input table of each argument type: its SQL type and the two non-null values (first row, second row).
struct InputType {
    // Has to differ from entry to entry, because the set-up creates one table per entry. The name
    // in_int4 is also written out in the query for aggregates without arguments.
    const char *table;
    // Serves twice: as the column type in CREATE TABLE, and as the spelling of the type in a
    // signature. Writing bit(4) here is why the expectations say bit_and(bit(4)).
    const char *sqltype;
    // Inserted first, which need not mean that it sorts first: bool has true here and false in the
    // second row, and the enum has 'a', which its declaration places after 'c'. Results that
    // depend on row order, such as array_agg's {1,3,NULL}, follow the insertion order.
    const char *low;
    const char *high;
};

// Keyed by the type of an aggregate's first argument. An aggregate over a type that has no entry
// needs one here before it can be given an expected value, unless it takes (float8, float8), any
// or anyelement, which are routed elsewhere. The values are pasted between single quotes without
// escaping, so they must not contain one.
const std::map<Oid, InputType> kInputs = {
    {INT2OID, {"in_int2", "int2", "1", "3"}},
    {INT4OID, {"in_int4", "int4", "1", "3"}},
    {INT8OID, {"in_int8", "int8", "1", "3"}},
    {FLOAT4OID, {"in_float4", "float4", "1", "3"}},
    {FLOAT8OID, {"in_float8", "float8", "1", "3"}},
    {NUMERICOID, {"in_numeric", "numeric", "1", "3"}},
    {INTERVALOID, {"in_interval", "interval", "1 day", "3 days"}},
    {CASHOID, {"in_money", "money", "1", "3"}},
    {DATEOID, {"in_date", "date", "2000-01-01", "2000-01-03"}},
    {TIMEOID, {"in_time", "time", "01:00", "03:00"}},
    {TIMETZOID, {"in_timetz", "timetz", "01:00+00", "03:00+00"}},
    {TIMESTAMPOID, {"in_timestamp", "timestamp", "2000-01-01 01:00", "2000-01-01 03:00"}},
    {TIMESTAMPTZOID, {"in_timestamptz", "timestamptz", "2000-01-01 01:00+00", "2000-01-01 03:00+00"}},
    {ABSTIMEOID, {"in_abstime", "abstime", "2000-01-01 01:00+00", "2000-01-01 03:00+00"}},
    {TEXTOID, {"in_text", "text", "a", "c"}},
    {OIDOID, {"in_oid", "oid", "1", "3"}},
    {BOOLOID, {"in_bool", "bool", "true", "false"}},
    {BYTEAOID, {"in_bytea", "bytea", "\\x01", "\\x03"}},
    {ANYARRAYOID, {"in_array", "int4[]", "{1}", "{3}"}},
    {TIDOID, {"in_tid", "tid", "(0,1)", "(0,3)"}},
    {BPCHAROID, {"in_bpchar", "bpchar", "a", "c"}},
    {BITOID, {"in_bit", "bit(4)", "0101", "0011"}},
    {XMLOID, {"in_xml", "xml", "<a/>", "<c/>"}},
    // Labels sort by their declared order, 'c' before 'a': max and min must not compare the text.
    {ANYENUMOID, {"in_enum", "agg_order", "a", "c"}},
};

// What each aggregate gives over its table: (low), (high), (null) in that order of insertion.
const std::map<std::string, std::string> kExpected = {
    {"array_agg(anyelement)", "{1,3,NULL}"},
    {"avg(int2)", "2.0000000000000000"}, {"avg(int4)", "2.0000000000000000"}, {"avg(int8)", "2.0000000000000000"},
    {"avg(float4)", "2"}, {"avg(float8)", "2"}, {"avg(numeric)", "2.0000000000000000"}, {"avg(interval)", "2 days"},
    {"bool_and(bool)", "f"}, {"bool_or(bool)", "t"}, {"every(bool)", "f"},
    {"count(any)", "2"}, {"count()", "3"},
    {"max(int2)", "3"}, {"max(int4)", "3"}, {"max(int8)", "3"}, {"max(float4)", "3"}, {"max(float8)", "3"},
    {"max(numeric)", "3"}, {"max(oid)", "3"}, {"max(text)", "c"}, {"max(money)", "$3.00"},
    {"max(date)", "2000-01-03"}, {"max(time)", "03:00:00"}, {"max(timetz)", "03:00:00+00"},
    {"max(timestamp)", "2000-01-01 03:00:00"}, {"max(timestamptz)", "2000-01-01 03:00:00+00"},
    {"max(abstime)", "2000-01-01 03:00:00+00"}, {"min(abstime)", "2000-01-01 01:00:00+00"},
    {"max(interval)", "3 days"}, {"max(anyarray)", "{3}"},
    {"min(int2)", "1"}, {"min(int4)", "1"}, {"min(int8)", "1"}, {"min(float4)", "1"}, {"min(float8)", "1"},
    {"min(numeric)", "1"}, {"min(oid)", "1"}, {"min(text)", "a"}, {"min(money)", "$1.00"},
    {"min(date)", "2000-01-01"}, {"min(time)", "01:00:00"}, {"min(timetz)", "01:00:00+00"},
    {"min(timestamp)", "2000-01-01 01:00:00"}, {"min(timestamptz)", "2000-01-01 01:00:00+00"},
    {"min(interval)", "1 day"}, {"min(anyarray)", "{1}"},
    {"sum(int2)", "4"}, {"sum(int4)", "4"}, {"sum(int8)", "4"}, {"sum(float4)", "4"}, {"sum(float8)", "4"},
    {"sum(numeric)", "4"}, {"sum(money)", "$4.00"}, {"sum(interval)", "4 days"},
    // Two values 1 and 3: sample variance 2, population variance 1.
    {"stddev(int2)", "1.4142135623730950"}, {"stddev(int4)", "1.4142135623730950"},
    {"stddev(int8)", "1.4142135623730950"}, {"stddev(numeric)", "1.4142135623730950"},
    {"stddev(float4)", "1.4142135623731"}, {"stddev(float8)", "1.4142135623731"},
    {"stddev_samp(int2)", "1.4142135623730950"}, {"stddev_samp(int4)", "1.4142135623730950"},
    {"stddev_samp(int8)", "1.4142135623730950"}, {"stddev_samp(numeric)", "1.4142135623730950"},
    {"stddev_samp(float4)", "1.4142135623731"}, {"stddev_samp(float8)", "1.4142135623731"},
    {"stddev_pop(int2)", "1.00000000000000000000"}, {"stddev_pop(int4)", "1.00000000000000000000"},
    {"stddev_pop(int8)", "1.00000000000000000000"}, {"stddev_pop(numeric)", "1.00000000000000000000"},
    {"stddev_pop(float4)", "1"}, {"stddev_pop(float8)", "1"},
    {"variance(int2)", "2.0000000000000000"}, {"variance(int4)", "2.0000000000000000"},
    {"variance(int8)", "2.0000000000000000"}, {"variance(numeric)", "2.0000000000000000"},
    {"variance(float4)", "2"}, {"variance(float8)", "2"},
    {"var_samp(int2)", "2.0000000000000000"}, {"var_samp(int4)", "2.0000000000000000"},
    {"var_samp(int8)", "2.0000000000000000"}, {"var_samp(numeric)", "2.0000000000000000"},
    {"var_samp(float4)", "2"}, {"var_samp(float8)", "2"},
    {"var_pop(int2)", "1.00000000000000000000"}, {"var_pop(int4)", "1.00000000000000000000"},
    {"var_pop(int8)", "1.00000000000000000000"}, {"var_pop(numeric)", "1.00000000000000000000"},
    {"var_pop(float4)", "1"}, {"var_pop(float8)", "1"},
    // Pairs (y, x): (1, 1), (3, 2), (null, 5): the line y = 2x - 1 through two points.
    {"corr(float8, float8)", "1"}, {"covar_pop(float8, float8)", "0.5"}, {"covar_samp(float8, float8)", "1"},
    {"regr_avgx(float8, float8)", "1.5"}, {"regr_avgy(float8, float8)", "2"}, {"regr_count(float8, float8)", "2"},
    {"regr_intercept(float8, float8)", "-1"}, {"regr_r2(float8, float8)", "1"}, {"regr_slope(float8, float8)", "2"},
    {"regr_sxx(float8, float8)", "0.5"}, {"regr_sxy(float8, float8)", "1"}, {"regr_syy(float8, float8)", "2"},
    {"string_agg(text, text)", "a,c"}, {"string_agg(bytea, bytea)", "\\x012c03"},
    // 1 and 3 bit by bit; 0101 and 0011.
    {"bit_and(int2)", "1"}, {"bit_and(int4)", "1"}, {"bit_and(int8)", "1"}, {"bit_and(bit(4))", "0001"},
    {"bit_or(int2)", "3"}, {"bit_or(int4)", "3"}, {"bit_or(int8)", "3"}, {"bit_or(bit(4))", "0111"},
    {"max(tid)", "(0,3)"}, {"min(tid)", "(0,1)"}, {"max(bpchar)", "c"}, {"min(bpchar)", "a"},
    {"xmlagg(xml)", "<a/><c/>"},
    {"max(anyenum)", "a"}, {"min(anyenum)", "c"},
};

// The catalog name of an argument type, as the expectations spell it.
std::string type_name(Oid type)
{
    // The pseudo-types are settled before the lookup because anyarray and anyenum have entries in
    // kInputs too: looked up there, max(anyarray) would be spelled max(int4[]) and max(anyenum)
    // would become max(agg_order).
    switch (type) {
    case ANYARRAYOID:
        return "anyarray";
    case ANYENUMOID:
        return "anyenum";
    case ANYELEMENTOID:
        return "anyelement";
    case ANYOID:
        return "any";
    default:
        // A type without an input table still gets a name, so a signature can be built and
        // reported for it. The kInputs spelling goes first because the keys of kExpected are
        // written with it.
        return kInputs.count(type) ? kInputs.at(type).sqltype : format_type_be(type);
    }
}

// Returns the key used in kExpected, such as "corr(float8, float8)", or "count()" when there are
// no arguments. The argument types are appended to argtypes, which is not cleared first, so the
// caller has to pass an empty vector.
std::string signature(Oid aggfnoid, std::vector<Oid> *argtypes)
{
    Oid *types;
    int nargs;
    (void) get_func_signature(aggfnoid, &types, &nargs);
    std::string sig = std::string(get_func_name(aggfnoid)) + "(";
    for (int i = 0; i < nargs; i++) {
        argtypes->push_back(types[i]);
        sig += std::string(i ? ", " : "") + type_name(types[i]);
    }
    return sig + ")";
}

// Checks both directions: every row of qx_aggregate must have an expected value and produce it,
// and every expected value must belong to a row. An aggregate added to or dropped from the catalog
// therefore fails here until kExpected is changed with it.
TEST_F(AggregateCatalog, EveryAggregateOverTwoValuesAndANull)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // These statements run before the per-type ones added below, and two of them must: in_enum
        // needs the type agg_order to exist, and UTC is what makes the timestamptz results end in
        // +00. In the last pair only y is null, yet x = 5 must not count either: regr_avgx is (1 +
        // 2) / 2 = 1.5.
        std::vector<std::string> setup = {"CREATE TABLE in_pair (y float8, x float8)",
                                          "INSERT INTO in_pair VALUES (1, 1)", "INSERT INTO in_pair VALUES (3, 2)",
                                          "INSERT INTO in_pair VALUES (NULL, 5)", "SET timezone = 'UTC'",
                                          "CREATE TYPE agg_order AS ENUM ('c', 'a')"};
        for (const auto &[oid, in] : kInputs) {
            setup.push_back(std::string("CREATE TABLE ") + in.table + " (v " + in.sqltype + ")");
            setup.push_back(std::string("INSERT INTO ") + in.table + " VALUES ('" + in.low + "')");
            setup.push_back(std::string("INSERT INTO ") + in.table + " VALUES ('" + in.high + "')");
            // The null row tells the two counts apart: count(any) gives 2 and count() gives 3. It
            // also shows that array_agg keeps nulls while sum and avg pass over them.
            setup.push_back(std::string("INSERT INTO ") + in.table + " VALUES (NULL)");
        }
        // A failed statement is reported with its text and the rest still run, so a broken input
        // table is named next to the mismatches it causes.
        for (const std::string &sql : setup)
            for (const std::string &line : sql_rows(sql))
                if (line.rfind("ERROR ", 0) == 0)
                    out.push_back("set-up " + sql + " => " + line);

        // Signatures met in the catalog, kept for the reverse check after the loop.
        std::set<std::string> seen;
        // The cast to oid makes each row plain digits, which std::stoul can parse; it throws on
        // text that does not start with a number.
        for (const std::string &row : sql_rows("SELECT aggfnoid::oid FROM qx_aggregate")) {
            Oid aggfnoid = (Oid) std::stoul(row);
            std::vector<Oid> argtypes;
            std::string sig = signature(aggfnoid, &argtypes);
            seen.insert(sig);
            std::string name = get_func_name(aggfnoid);
            std::string sql;
            if (argtypes.empty()) {
                sql = "SELECT " + name + "(*) FROM in_int4";
            } else if (argtypes.size() == 2 && argtypes[0] == FLOAT8OID) {
                // The statistics aggregates take the dependent value first, hence (y, x); swapped,
                // regr_slope would give 0.5 instead of 2. One-argument float8 aggregates such as
                // avg(float8) do not come here, as the size test sends them to the branch below.
                sql = "SELECT " + name + "(y, x) FROM in_pair";
            } else {
                // any and anyelement accept whatever they are given, so int4 stands in for them.
                // Only the first argument picks the table; a second one is taken to be a
                // delimiter.
                Oid input = argtypes[0] == ANYELEMENTOID || argtypes[0] == ANYOID ? INT4OID : argtypes[0];
                // at() throws std::out_of_range for a type that kInputs lacks, so a missing input
                // type does not end up as an ordinary mismatch line.
                const InputType &in = kInputs.at(input);
                // The delimiter needs the type of the value. For bytea the comma is the byte 2c,
                // which gives \x01, 2c, \x03 joined as \x012c03.
                std::string args = argtypes.size() == 2 ? (input == TEXTOID ? "v, ','" : "v, ','::bytea") : "v";
                sql = "SELECT " + name + "(" + args + ") FROM " + in.table;
            }
            // The query runs even when no expectation is found, so the report shows the value that
            // the new aggregate gives.
            auto want = kExpected.find(sig);
            std::string got = sql_value(sql);
            if (want == kExpected.end())
                out.push_back(sig + " has no expected value; gives " + got);
            else if (got != want->second)
                out.push_back(sig + ": " + sql + " => " + got + " (want " + want->second + ")");
        }
        // Catches entries whose aggregate is gone or whose key is misspelled; the loop above would
        // never look at them.
        for (const auto &[sig, value] : kExpected)
            if (!seen.count(sig))
                out.push_back(sig + " is no aggregate of the catalog");
        return out;
    });
    EXPECT_EQ(lines, std::vector<std::string>{});
}

TEST_F(AggregateCatalog, StringAggregatesSkipNullsAndTheirDelimiters)
{
    // The first query step by step: 'x' starts the result and its '-' is dropped, the null value
    // is skipped together with its '+', 'y' is added with nothing before it because its delimiter
    // is null, and 'z' brings its ';', giving xy;z. The bytea form has the same bytes, 78 79 3b
    // 7a. With no non-null value at all the result is null.
    EXPECT_EQ(sql_mismatches(*db_,
                             {"CREATE TABLE words (w text, d text)", "INSERT INTO words VALUES ('x', '-')",
                              "INSERT INTO words VALUES (NULL, '+')", "INSERT INTO words VALUES ('y', NULL)",
                              "INSERT INTO words VALUES ('z', ';')"},
                             {
                                 // The first value's delimiter is never used; a null delimiter adds nothing.
                                 {"SELECT string_agg(w, d) FROM words", "xy;z"},
                                 {"SELECT string_agg(w, ',') FROM words", "x,y,z"},
                                 {"SELECT string_agg(w, ',') FROM words WHERE w IS NULL", "NULL"},
                                 {"SELECT string_agg(w, ',') FROM words WHERE w = 'y'", "y"},
                                 {"SELECT string_agg(w::bytea, d::bytea) FROM words", "\\x78793b7a"},
                                 {"SELECT string_agg(w::bytea, ''::bytea) FROM words WHERE w IS NULL", "NULL"},
                                 {"SELECT string_agg(w, '') FROM words", "xyz"},
                             }),
              std::vector<std::string>{});
}

TEST_F(AggregateCatalog, AggregateFunctionRowsRefuseOrdinaryCalls)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (Oid aggfnoid : {(Oid) 2108, (Oid) 3545}) {
            // Each call has its own attempt, so the error raised for the first function becomes a
            // line of text and the second one is still called.
            out.push_back(attempt([&] {
                ResolvedFunction flinfo;
                fmgr_info(aggfnoid, &flinfo);
                FunctionCallFrame frame;
                // Comes after fmgr_info, which fills in flinfo, since the argument count is read
                // from there.
                InitFunctionCallFrame(frame, &flinfo, flinfo.arg_count, InvalidOid, nullptr, nullptr);
                for (int i = 0; i < flinfo.arg_count; i++) {
                    // All arguments are passed as null, so the loop suits any number and type of
                    // them; the refusal is expected whatever the arguments are.
                    frame.args[i] = (Datum) 0;
                    frame.arg_nulls[i] = true;
                }
                FunctionCallInvoke(&frame);
            }));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"XX000 aggregate function 2108 called as normal function / ",
                                                "XX000 aggregate function 3545 called as normal function / "}));
}

TEST_F(AggregateCatalog, ExecuteRightOnTheAggregateIsTheCurrentUsers)
{
    std::vector<std::string> lines = db_->run([] {
        InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("agg_joe")},
                                            {"rolinherit", BoolGetDatum(true)},
                                            {"rolconnlimit", Int32GetDatum(-1)}},
                         62001);
        // Makes the role row just inserted visible to the statements that follow, which have to
        // find agg_joe by name.
        CommandCounterIncrement();
        std::vector<std::string> out;
        // The order carries the test. After the REVOKE the first user still gets sum = 2, so the
        // function itself works. As agg_joe, count(a) gives 1, which proves the table and schema
        // rights suffice, so the two sum failures, plain and windowed, can only come from the
        // missing execute right. RESET ROLE precedes the GRANT so that it is not agg_joe who
        // issues it, and the last sum then succeeds.
        for (const char *sql : {"CREATE TABLE guarded (a int4)", "INSERT INTO guarded VALUES (2)",
                                "GRANT SELECT ON guarded TO agg_joe", "GRANT USAGE ON SCHEMA public TO agg_joe", "REVOKE EXECUTE ON FUNCTION sum(int4) FROM PUBLIC",
                                "SELECT sum(a) FROM guarded", "SET ROLE agg_joe", "SELECT count(a) FROM guarded",
                                "SELECT sum(a) FROM guarded", "SELECT sum(a) OVER () FROM guarded", "RESET ROLE",
                                "GRANT EXECUTE ON FUNCTION sum(int4) TO PUBLIC", "SET ROLE agg_joe",
                                "SELECT sum(a) FROM guarded", "RESET ROLE"})
            out.push_back(sql_value(sql));
        return out;
    });
    // One entry per statement, matched by position: an empty string for a statement without rows,
    // otherwise the value or the error. A statement added above needs its entry at the same place
    // here.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", "", "", "", "2", "", "1",
                                                "ERROR 42501 permission denied for function sum",
                                                "ERROR 42501 permission denied for function sum", "", "", "", "2",
                                                ""}));
}

} // namespace
