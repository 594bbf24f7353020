// Collation assignment and query parameters over real catalogs, through
// select lists analysed as a query level.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "catalog/qx_type_fn.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "parser/parse_coerce.h"
#include "utils/lsyscache.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/outfuncs.h"
#include "parser/parse_collate.h"
#include "parser/parse_param.h"
#include "support/template1_backend.h"
#include "target_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Works out which collation an expression ends up with and which types query parameters get, by
// analysing select lists and reading fields from the printed nodes. expr_of cuts a result line
// down to its expression and field_of picks a field from that. The hooks passed to analyse_targets
// reach into the analysis itself: prepare sets up parameter handling on the ParseState,
// before_collations alters the Query ahead of collation assignment, and inspect sees the analysed
// Query. Findings are gathered inside db_.run and compared by position after it returns.
class CollateParam : public ::testing::Test {
  protected:
    Template1 db_;
};

// s has the default collation 100, sc has 950 and sp has 951, the numbers the expected lists use;
// a is an integer and has none. In those lists 0 means either no collation or a conflict.
void make_collated_table()
{
    make_test_table("tc", {{"a", INT4OID},
                           {"s", TEXTOID},
                           {"sc", TEXTOID, C_COLLATION_OID},
                           {"sp", TEXTOID, POSIX_COLLATION_OID}});
}

// The first entry's line with its expression text only ("ERROR ..." lines as they are).
std::string expr_of(const std::vector<std::string> &lines)
{
    if (lines.empty())
        return "none";
    const std::string &l = lines[0];
    // The first " = " separates the entry's header from its expression, which may hold further
    // ones; 3 is the length of that separator. A line without it is returned unchanged.
    size_t at = l.find(" = ");
    return at == std::string::npos ? l : l.substr(at + 3);
}

TEST_F(CollateParam, DerivationRules)
{
    std::vector<std::string> lines = db_.run([] {
        make_collated_table();
        std::vector<std::string> out;
        auto inputcoll = [&](const char *sql) { out.push_back(field_of(expr_of(analyse_targets(sql)), "inputcollid")); };
        /* Explicit beats implicit; non-default implicit beats the default; a literal is the default. */
        inputcoll("SELECT sc = sp COLLATE \"POSIX\" FROM tc");
        inputcoll("SELECT sc = s FROM tc");
        inputcoll("SELECT s = sp FROM tc");
        inputcoll("SELECT sc = 'x' FROM tc");
        inputcoll("SELECT s = 'x' FROM tc");
        /* Two non-default implicit collations: a conflict, no error where none is needed. */
        inputcoll("SELECT sc = sp FROM tc");
        // An integer comparison has no collation, so this 0 means none, unlike the conflict before
        // it.
        inputcoll("SELECT a = 1 FROM tc");
        /* Explicit collations that differ fail at once, at the second. */
        out.push_back(expr_of(analyse_targets("SELECT lower(s COLLATE \"C\") = s COLLATE \"POSIX\" FROM tc")));
        /* The same explicit collation twice is no conflict. */
        out.push_back(field_of(expr_of(analyse_targets("SELECT s COLLATE \"C\" < s COLLATE \"C\" FROM tc")),
                               "inputcollid"));
        /* A row's fields are independent. */
        out.push_back(expr_of(analyse_targets("SELECT ROW(s COLLATE \"C\", s COLLATE \"POSIX\") FROM tc")).substr(0, 4));
        /* One input collation per pair of a row comparison; a conflicting pair gives 0. */
        out.push_back(field_of(expr_of(analyse_targets("SELECT (sc, s, a) < (sp, 'x', 1) FROM tc")), "inputcollids"));
        /* The CASE test value's collation rules its WHEN comparisons; an integer CASE has none. */
        std::string c = expr_of(analyse_targets("SELECT CASE sc WHEN 'a' THEN 1 ELSE 2 END FROM tc"));
        // casecollid is the CASE's own result collation, 0 because its branches are integers. The
        // first inputcollid after :args belongs to the WHEN comparison, which takes 950 from sc.
        // Text without :args, such as an error line, is kept whole.
        out.push_back(c.find(":args") == std::string::npos
                          ? c
                          : field_of(c, "casecollid") + " " + field_of(c.substr(c.find(":args")), "inputcollid"));
        /* A row comparison leaves the walk going: later conditions get theirs too. */
        std::string both = expr_of(analyse_targets("SELECT (sc, 1) < (sp, 2) AND s = sc FROM tc"));
        // Searching from the end lands on the last condition, s = sc, which gets 950 although the
        // row comparison before it pairs sc with sp and conflicts.
        out.push_back(field_of(both.substr(both.rfind(":opno")), "inputcollid"));
        /* WHERE conditions of the level are assigned as well as its target list. */
        analyse_targets("SELECT 1 FROM tc WHERE sc = 'x'", {.inspect = [&](ParseState *, Query *q) {
                            out.push_back(field_of(nodeToString(q->jointree->quals), "inputcollid"));
                        }});
        /* The result collation of a collatable expression is stored too, 0 in conflict. */
        std::vector<std::string> concat = analyse_targets("SELECT COALESCE(sc, 'x'), COALESCE(sc, sp) FROM tc");
        // Nine characters hold " coll 950" exactly. For the conflict the number is the single
        // digit 0, so the cut takes in two characters of what follows and gives " coll 0 o".
        for (const std::string &l : concat)
            out.push_back(l.find(" coll ") == std::string::npos ? l : l.substr(l.find(" coll "), 9));
        return out;
    });
    std::vector<std::string> expected = {
        "951",
        "950",
        "951",
        "950",
        "100",
        "0",
        "0",
        "ERROR 42P21 collation mismatch between explicit collations \"C\" and \"POSIX\" @33",
        "950",
        "{ROW",
        "(o 0 100 0)",
        "0 950",
        "950",
        "950",
        " coll 950",
        " coll 0 o",
    };
    expect_lines(lines, expected);
}

TEST_F(CollateParam, ImplicitConflictFailsWhereACollationIsNeeded)
{
    std::vector<std::string> lines = db_.run([] {
        make_collated_table();
        std::vector<std::string> out;
        /* A sort or group target needs one collation. */
        auto as_sort_target = [](ParseState *, Query *q) { ((TargetEntry *) linitial(q->targetList))->ressortgroupref = 1; };
        // The same COALESCE(sc, sp) passes with collation 0 in the test above. A nonzero
        // ressortgroupref, set before collations are assigned, turns the conflict into an error.
        out.push_back(analyse_targets("SELECT COALESCE(sc, sp) FROM tc", {.before_collations = as_sort_target})[0]);
        out.push_back(analyse_targets("SELECT COALESCE(sc, sp COLLATE \"C\") FROM tc",
                                      {.before_collations = as_sort_target})[0]
                          .substr(0, 24));
        /* select_common_collation: 0 with none-ok, else the implicit-mismatch error at the second expression. */
        analyse_targets("SELECT sc, sp, s, a FROM tc", {.inspect = [&](ParseState *pstate, Query *q) {
                            List *exprs = NIL;
                            ListItem *lc;
                            foreach (lc, q->targetList)
                                exprs = lappend(exprs, ((TargetEntry *) lfirst(lc))->expr);
                            // The indexes follow the select list: 0 is sc, 1 is sp, 2 is s and 3
                            // is a. The first two conflict, while sc with the default s resolves
                            // to 950.
                            List *two = list_make2(linitial(exprs), lsecond(exprs));
                            List *with_default = list_make2(linitial(exprs), list_nth(exprs, 2));
                            out.push_back(std::to_string(select_common_collation(pstate, two, true)));
                            out.push_back(error_line_of([&] { select_common_collation(pstate, two, false); }));
                            out.push_back(std::to_string(select_common_collation(pstate, with_default, false)));
                            // An integer needs no collation, so 0 comes back without an error even
                            // though none-ok is false.
                            out.push_back(std::to_string(
                                select_common_collation(pstate, list_make1(list_nth(exprs, 3)), false)));
                        }});
        return out;
    });
    std::vector<std::string> expected = {
        "ERROR 42P21 collation mismatch between implicit collations \"C\" and \"POSIX\" @21",
        "1 coalesce type 25 coll ",
        "0",
        "ERROR 42P21 collation mismatch between implicit collations \"C\" and \"POSIX\" @12",
        "950",
        "0",
    };
    expect_lines(lines, expected);
}

// A domain over text with its own collation (0: none of its own, the default passes through).
Oid make_text_domain(const char *name, Oid collation)
{
    Oid in, ioparam, out;
    bool varlena;
    getTypeInputInfo(TEXTOID, &in, &ioparam);
    getTypeOutputInfo(TEXTOID, &out, &varlena);
    // 'd' marks a domain, TEXTOID near the end is its base type and the last argument its
    // collation.
    Oid oid = TypeCreate(InvalidOid, name, QX_CATALOG_NAMESPACE, InvalidOid, 0, BOOTSTRAP_SUPERUSERID, -1, 'd',
                         TypeCategory(TEXTOID), false, ',', in, out, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                         InvalidOid, InvalidOid, false, InvalidOid, TEXTOID, nullptr, nullptr, false, 'i', 'x', -1, 0,
                         false, collation);
    // Makes the new type visible to the statements analysed later in the same transaction.
    CommandCounterIncrement();
    return oid;
}

TEST_F(CollateParam, DomainsWithAndWithoutTheirOwnCollation)
{
    std::vector<std::string> lines = db_.run([] {
        make_collated_table();
        make_text_domain("dc", C_COLLATION_OID);
        // dd has the default collation, which gives way to the input's: sp::dd yields 951 and
        // s::dd 100, while dc forces 950 for both inputs.
        make_text_domain("dd", DEFAULT_COLLATION_OID);
        std::vector<std::string> out;
        for (const char *sql : {"SELECT s::dc FROM tc", "SELECT sp::dc FROM tc", "SELECT sp::dd FROM tc",
                                "SELECT s::dd FROM tc", "SELECT sp::dd = sc FROM tc"}) {
            std::string e = expr_of(analyse_targets(sql));
            out.push_back(e.rfind("ERROR", 0) == 0 ? e : field_of(e, "resultcollid") + " " + field_of(e, "inputcollid"));
        }
        return out;
    });
    /* Its own collation wins over the input's; without one the input's collation passes through. */
    expect_lines(lines, {"950 <none>", "950 <none>", "951 <none>", "100 <none>", "951 0"});
}

TEST_F(CollateParam, FixedParameters)
{
    std::vector<std::string> lines = db_.run([] {
        std::vector<std::string> out;
        // $2 lies within the count but has no type, and it must fail with the same error as $3,
        // which lies beyond it, and $0.
        Oid types[] = {INT4OID, InvalidOid};
        TargetRun run{.prepare = [&](ParseState *pstate) { parse_fixed_parameters(pstate, types, 2); }};
        for (const char *sql : {"SELECT $1", "SELECT $2", "SELECT $3", "SELECT $0", "SELECT $1::text"}) {
            std::string e = expr_of(analyse_targets(sql, run));
            // Nine characters show the node kind. For $1::text the outer node is a coercion, and
            // paramtype 23 is found inside it.
            out.push_back(e.rfind("ERROR", 0) == 0 ? e : field_of(e, "paramtype") + " " + e.substr(0, 9));
        }
        /* The last defined parameter is in range. */
        Oid two[] = {INT4OID, TEXTOID};
        TargetRun run2{.prepare = [&](ParseState *pstate) { parse_fixed_parameters(pstate, two, 2); }};
        for (const char *sql : {"SELECT $2", "SELECT $3"}) {
            std::string e = expr_of(analyse_targets(sql, run2));
            out.push_back(e.rfind("ERROR", 0) == 0 ? e : field_of(e, "paramtype"));
        }
        return out;
    });
    std::vector<std::string> expected = {
        "23 {PARAM :p",
        "ERROR 42P02 there is no parameter $2 @8",
        "ERROR 42P02 there is no parameter $3 @8",
        "ERROR 42P02 there is no parameter $0 @8",
        "23 {COERCEVI",
        "25",
        "ERROR 42P02 there is no parameter $3 @8",
    };
    expect_lines(lines, expected);
}

TEST_F(CollateParam, VariableParametersAreDeducedAndChecked)
{
    std::vector<std::string> lines = db_.run([] {
        make_collated_table();
        std::vector<std::string> out;
        auto deduce = [&](const char *sql, std::vector<Oid> given) {
            // The analysis gets the addresses of both variables, so it can replace the array and
            // raise the count. Starting with null and 0 means nothing is known beforehand.
            Oid *types = nullptr;
            int count = (int) given.size();
            if (count > 0) {
                types = palloc_array<Oid>((Size) count);
                for (int i = 0; i < count; i++)
                    types[i] = given[i];
            }
            /* The deduced types, copied while the analysis's memory (where the array grows) still lives. */
            std::vector<Oid> deduced;
            TargetRun run{.prepare = [&](ParseState *pstate) { parse_variable_parameters(pstate, &types, &count); },
                          .inspect = [&](ParseState *pstate, Query *q) {
                              // The check comes before the copy: if it raises an error, deduced
                              // stays empty and the line holds the error text without types.
                              check_variable_parameters(pstate, q);
                              deduced.assign(types, types + count);
                          }};
            std::vector<std::string> res = analyse_targets(sql, run);
            std::string line = res[0].rfind("ERROR", 0) == 0 ? res[0] : "ok";
            // The array runs up to the highest parameter used. $3 alone grows it to three entries,
            // and the unused $1 and $2 stay 0: "ok 0 0 23".
            for (Oid type : deduced)
                line += " " + std::to_string(type);
            out.push_back(line);
        };
        deduce("SELECT a FROM tc WHERE a = $3", {});
        deduce("SELECT ($1, $1) = (a, s) FROM tc", {});
        deduce("SELECT $1", {});
        // Order matters. Here the bare $1 is read while its type is still open, and the later
        // comparison makes it an integer, so the check fails at 8. In the reversed statement after
        // it, $1 is already an integer when the bare use is read.
        deduce("SELECT $1, $1 = a FROM tc", {});
        deduce("SELECT $1 = a, $1 FROM tc", {});
        deduce("SELECT $1::text", {INT4OID});
        deduce("SELECT $2 = s, $1 FROM tc", {InvalidOid, InvalidOid});
        deduce("SELECT $536870912 = 1", {});
        deduce("SELECT $0", {});
        return out;
    });
    std::vector<std::string> expected = {
        "ok 0 0 23",
        "ERROR 42P08 inconsistent types deduced for parameter $1 / integer versus text @13",
        "ok 705",
        "ERROR 42P08 could not determine data type of parameter $1 @8",
        "ok 23",
        "ok 23",
        "ok 705 25",
        "ERROR 42P02 there is no parameter $536870912 @8",
        "ERROR 42P02 there is no parameter $0 @8",
    };
    // The loop indexes both vectors, so unequal sizes must stop the test; the last line is printed
    // as a hint.
    ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? std::string() : lines.back());
    // The comparison covers as many characters as the expected text has, so a line may continue
    // past it.
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]) << i << ": " << lines[i];
}

} // namespace
