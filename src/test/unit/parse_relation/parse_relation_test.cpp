// Range-table entries and name resolution over real catalogs: tables made
// in the run's transaction, entries built with the parser's routines.
#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parser.h"
#include "parser/parsetree.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A bootstrapped template1 has no schema of its own yet: tables go to the
// system schema, which unqualified names always search, and a second table
// of the same name to the TOAST schema.
constexpr Oid TableSchema = QX_CATALOG_NAMESPACE;
// Table names are unique per schema, so a second "t" needs another one. The tests reach it with
// the qx_toast qualifier.
constexpr Oid OtherSchema = QX_TOAST_NAMESPACE;

// A table of int4 columns, text where the name starts with 's'; visible to the next command.
Oid make_table(const char *name, const std::vector<const char *> &columns, Oid nsp = TableSchema)
{
    // The descriptor is sized up front and filled by attribute number, which counts from 1, so
    // vector index 0 becomes attribute 1.
    TupleDesc desc = CreateTemplateTupleDesc((int) columns.size(), false);
    for (size_t i = 0; i < columns.size(); i++)
        TupleDescInitEntry(desc, (int16) (i + 1), columns[i], columns[i][0] == 's' ? TEXTOID : INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, nsp, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
                                         BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true, 0,
                                         COMMIT_ACTION_NONE, 0, false, true);
    // Catalog rows written by a command are not visible until the command counter moves on.
    // Without this step the name lookup in add_from_item would not find the new table.
    CommandCounterIncrement();
    return relid;
}

// An empty column list leaves names at NIL, an alias that renames the table and none of its
// columns. A list shorter than the table's columns is allowed too and renames the leading ones.
Alias *alias_of(const char *name, const std::vector<const char *> &cols = {})
{
    List *names = NIL;
    for (const char *c : cols)
        names = lappend(names, makeString(pstrdup(c)));
    return makeAlias(name, names);
}

// FROM-list handling as the clause analysis does it: build, check against what is visible, add.
RangeTblEntry *add_from_item(ParseState *pstate, const char *schema, const char *rel, Alias *alias = nullptr)
{
    // A null schema makes this an unqualified name, to be resolved through the search path.
    RangeVar *rv = makeRangeVar(schema != nullptr ? pstrdup(schema) : nullptr, pstrdup(rel), 5);
    rv->alias = alias;
    // This puts the entry in the range table but does not yet make it visible to name lookup. If
    // the alias has too many columns, the error comes before the entry is added.
    RangeTblEntry *rte = addRangeTableEntry(pstate, rv, alias, false, true);
    // The check has to run before the entry joins relationScope. Done afterwards, the entry would
    // meet itself there and be reported as a duplicate.
    checkNameSpaceConflicts(pstate, list_make1(rte), pstate->relationScope);
    // The three flags put the entry in joinTreeItems, relationScope and columnScope, as for an
    // ordinary FROM item.
    addRTEtoQuery(pstate, rte, true, true, true);
    return rte;
}

// Joins the names with commas. An empty name after the first shows as two commas in a row, which
// is how a dropped column can be seen in the results: "p,,q,d".
std::string names_of(List *names)
{
    std::string out;
    ListItem *l;
    foreach (l, names) {
        out += out.empty() ? "" : ",";
        out += strVal(lfirst(l));
    }
    return out;
}

// Writes a Var as entry.column, levels up and type OID. For example "var 1.2 up 1 type 25" is
// column 2 of the first range-table entry one query level further out, of type text. A null node,
// meaning that the name was not found, becomes "none".
std::string describe(Node *node)
{
    if (node == nullptr)
        return "none";
    Var *v = (Var *) node;
    return "var " + std::to_string(v->varno) + "." + std::to_string(v->varattno) + " up " +
           std::to_string(v->varlevelsup) + " type " + std::to_string(v->vartype);
}

// Fixture holding the database the test bodies run in. A body passed to run hands its results back
// as strings, so nodes and errors are written out as text inside it and compared outside.
class ParseRelation : public ::testing::Test {
  protected:
    Template1 db_;
};

TEST_F(ParseRelation, FromListNameConflicts)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a", "sb", "c"});
        make_table("t", {"x"}, OtherSchema);
        // Builds a FROM list from name and alias pairs. Each call starts with a fresh ParseState,
        // so entries of one case cannot conflict with those of the next.
        auto from = [](std::vector<std::pair<const char *, Alias *>> items) {
            return attempt([&] {
                ParseState *pstate = make_parsestate(nullptr);
                for (auto &[name, alias] : items) {
                    // "qx_catalog.t" is split at the dot: the first ten characters are copied as
                    // the schema, and the table name is the rest of the literal after the dot.
                    const char *dot = strchr(name, '.');
                    if (dot != nullptr)
                        add_from_item(pstate, pnstrdup(name, dot - name), dot + 1, alias);
                    else
                        add_from_item(pstate, nullptr, name, alias);
                }
            });
        };
        // Two unaliased entries of the same table conflict, but unaliased tables of the same name
        // in different schemas do not, since a schema qualifier can still tell them apart. An
        // alias carries no schema, so two equal aliases conflict even when the tables differ.
        return std::vector<std::string>{
            from({{"t", nullptr}, {"t", nullptr}}),
            from({{"t", nullptr}, {"t", alias_of("t2")}}),
            from({{"qx_catalog.t", nullptr}, {"qx_toast.t", nullptr}}),
            from({{"qx_catalog.t", alias_of("x")}, {"qx_toast.t", alias_of("x")}}),
            from({{"t", alias_of("u")}, {"qx_toast.t", alias_of("u")}}),
        };
    });
    std::vector<std::string> expected = {
        "42712 table name \"t\" specified more than once / ",
        "ok",
        "ok",
        "42712 table name \"x\" specified more than once / ",
        "42712 table name \"u\" specified more than once / ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ParseRelation, ColumnAliases)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a", "sb", "c"});
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        // Four aliases for three columns is an error. The entry count at the end of the test shows
        // that this attempt left nothing in the range table.
        out.push_back(attempt([&] { add_from_item(pstate, nullptr, "t", alias_of("t", {"p", "q", "r", "s"})); }));
        // The lambda pushes the column names before attempt returns its own result, so "p,q,r"
        // comes ahead of "ok" in the output.
        out.push_back(attempt([&] {
            RangeTblEntry *rte = add_from_item(pstate, nullptr, "t", alias_of("x", {"p", "q", "r"}));
            out.push_back(names_of(rte->eref->colnames));
        }));
        // One alias covers the first column, and the remaining names are filled in from the table,
        // giving "p,sb,c".
        RangeTblEntry *partial = add_from_item(pstate, nullptr, "t", alias_of("y", {"p"}));
        out.push_back(std::string(partial->eref->aliasname) + ":" + names_of(partial->eref->colnames));
        RangeTblEntry *plain = add_from_item(pstate, nullptr, "t", alias_of("z"));
        out.push_back(std::string(plain->eref->aliasname) + ":" + names_of(plain->eref->colnames));
        // Entries x, y and z are counted. The failed first attempt appears in neither list.
        out.push_back(std::to_string(list_length(pstate->rangeTable)) + " entries, " +
                      std::to_string(list_length(pstate->joinTreeItems)) + " join items");
        return out;
    });
    std::vector<std::string> expected = {
        "42P10 table \"t\" has 3 columns available but 4 columns specified / ",
        "p,q,r",
        "ok",
        "y:p,sb,c",
        "z:a,sb,c",
        "3 entries, 3 join items",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ParseRelation, DroppedColumnsKeepTheirSlot)
{
    std::vector<std::string> lines = db_.run([] {
        Oid relid = make_table("t", {"a", "sb", "c", "d"});
        // Dropping column 2 does not renumber the others: c stays attribute 3 and d stays 4. The
        // change needs its own command counter increment before a later lookup of the table sees
        // it.
        RemoveAttributeById(relid, 2);
        CommandCounterIncrement();
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        // The two aliases go to the live columns a and c, skipping the dropped slot. The alias
        // node is kept in a variable because its list is changed in place: an empty name is put in
        // for the dropped column, so its length goes from 2 to 3.
        Alias *alias = alias_of("x", {"p", "q"});
        RangeTblEntry *rte = add_from_item(pstate, nullptr, "t", alias);
        out.push_back(names_of(rte->eref->colnames) + " / alias " + std::to_string(list_length(alias->colnames)));
        List *names, *vars;
        // With false the dropped column is left out of both lists, which gives three names and
        // three Vars.
        expandRTE(rte, 1, 0, 9, false, &names, &vars);
        out.push_back(names_of(names) + " " + std::to_string(list_length(vars)));
        // With true the dropped column keeps its place, so list positions still match attribute
        // numbers. Its name is empty and a Const stands where the Var would be.
        expandRTE(rte, 1, 0, 9, true, &names, &vars);
        out.push_back(names_of(names) + " " + std::to_string(nodeTag(lsecond(vars)) == T_Const));
        // Two flags are written side by side: "10" means that attribute 2 is dropped and attribute
        // 3 is not.
        out.push_back(std::to_string(get_rte_attribute_is_dropped(rte, 2)) +
                      std::to_string(get_rte_attribute_is_dropped(rte, 3)));
        // Asking for the type of a dropped column raises an undefined-column error; the out
        // parameters are not looked at.
        out.push_back(attempt([&] {
            Oid t;
            int32 m;
            Oid c;
            get_rte_attribute_type(rte, 2, &t, &m, &c);
        }));
        // The table still has four attribute slots, but the limit on aliases counts the live
        // columns, so four aliases are one too many.
        out.push_back(attempt([&] { add_from_item(pstate, nullptr, "t", alias_of("y", {"p", "q", "r", "s"})); }));
        return out;
    });
    // The size check is an ASSERT because the lines below index the vector directly.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "p,,q,d / alias 3");
    EXPECT_EQ(lines[1], "p,q,d 3");
    EXPECT_EQ(lines[2], "p,,q,d 1");
    EXPECT_EQ(lines[3], "10");
    // Fourteen characters cover the SQLSTATE and the message up to the opening quote. The column
    // name that follows is left out of the comparison.
    EXPECT_EQ(lines[4].substr(0, 14), "42703 column \"") << lines[4];
    EXPECT_EQ(lines[5], "42P10 table \"y\" has 3 columns available but 4 columns specified / ");
}

TEST_F(ParseRelation, ColumnsResolveInnermostFirst)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a", "sb", "c"});
        make_table("u", {"a", "d"});
        std::vector<std::string> out;
        // The outer level holds t and the inner one u. Both have a column "a", so lookups from the
        // inner level show which one wins.
        ParseState *outer = make_parsestate(nullptr);
        RangeTblEntry *t = add_from_item(outer, nullptr, "t");
        ParseState *inner = make_parsestate(outer);
        add_from_item(inner, nullptr, "u");
        // "a" and "d" are found in u at level 0. "sb" exists only in t, so the search goes one
        // level out and gives "up 1". An unknown name returns null without an error, which leaves
        // the report to the caller.
        for (const char *col : {"a", "sb", "d", "nosuch"})
            out.push_back(std::string(col) + ": " + describe(colNameToVar(inner, (char *) col, false, 3)));
        // The true flag keeps the search at the starting level, so the outer "sb" that was just
        // found is not seen now.
        out.push_back("local sb: " + describe(colNameToVar(inner, (char *) "sb", true, 3)));
        // The outer reference marked the outer table's column: sb is 2 + 8.
        out.push_back("t selected: " + std::to_string(bms_is_member(10, t->selectedCols)) +
                      std::to_string(bms_is_member(9, t->selectedCols)) + " perms " + std::to_string(t->requiredPerms));
        // Two entries of one level with the column: ambiguous.
        add_from_item(outer, nullptr, "u", alias_of("u2"));
        // Both t and u2 now offer "a" at the same level, and the search reports this instead of
        // taking the first match.
        out.push_back(attempt([&] { (void) colNameToVar(outer, (char *) "a", false, 3); }));
        // The ambiguity concerns the one name: "c" exists in t alone and still resolves in the
        // same scope.
        out.push_back("outer c: " + describe(colNameToVar(outer, (char *) "c", false, 3)));
        return out;
    });
    std::vector<std::string> expected = {
        "a: var 1.1 up 0 type 23",
        "sb: var 1.2 up 1 type 25",
        "d: var 1.2 up 0 type 23",
        "nosuch: none",
        "local sb: none",
        "t selected: 10 perms 2",
        "42702 column reference \"a\" is ambiguous / ",
        "outer c: var 1.3 up 0 type 23",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ParseRelation, QualifiersAndTheMissingTableReport)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a"});
        make_table("w", {"a"});
        std::vector<std::string> out;
        ParseState *outer = make_parsestate(nullptr);
        RangeTblEntry *t = add_from_item(outer, nullptr, "t");
        RangeTblEntry *x = add_from_item(outer, nullptr, "w", alias_of("x"));
        ParseState *inner = make_parsestate(outer);
        // Starts at a value the lookup cannot return, so the result shows that the level was
        // really written.
        int up = -1;
        // The lookup has its own statement because the operands of + have no fixed evaluation
        // order: in one expression, up could be read before the call sets it.
        bool found = refnameRangeTblEntry(inner, nullptr, "t", 0, &up) == t;
        out.push_back(std::to_string(found) + " up " + std::to_string(up));
        // Without a place to store the level, the search stays at the starting one, so the outer t
        // is not found from inner.
        out.push_back(std::to_string(refnameRangeTblEntry(inner, nullptr, "t", 0, nullptr) == nullptr));
        // An unaliased entry can be found by its schema-qualified name as well.
        out.push_back(std::to_string(refnameRangeTblEntry(outer, "qx_catalog", "t", 0, nullptr) == t));
        // An aliased table is reachable only through its alias.
        out.push_back(std::to_string(refnameRangeTblEntry(outer, "qx_catalog", "w", 0, nullptr) == nullptr) +
                      std::to_string(refnameRangeTblEntry(outer, nullptr, "w", 0, nullptr) == nullptr) +
                      std::to_string(refnameRangeTblEntry(outer, nullptr, "x", 0, nullptr) == x));
        // An unknown schema gives a plain "not found" here and raises no error.
        out.push_back(std::to_string(refnameRangeTblEntry(outer, "nosuchschema", "t", 0, nullptr) == nullptr));
        // Runs errorMissingRTE, which reports an error in each of these cases, and keeps the
        // SQLSTATE, message and hint, since the hint is what tells the cases apart.
        auto missing = [&](ParseState *ps, const char *name) {
            std::optional<CaughtError> err =
                catch_error([&] { errorMissingRTE(ps, makeRangeVar(nullptr, pstrdup(name), 7)); });
            return err->sqlstate_text() + " " + err->message + " / " + err->hint;
        };
        // Table w is in the query under the alias x, so the hint names the alias. For "zz" no
        // entry matches, and the message is the plain "missing" one.
        out.push_back(missing(outer, "w"));
        out.push_back(missing(outer, "zz"));
        // Although the schema does not exist, the entry with the reference name "t" is enough for
        // the "invalid reference" wording.
        out.push_back(attempt([&] { errorMissingRTE(outer, makeRangeVar(pstrdup("nosuchschema"), pstrdup("t"), 7)); }));
        // An entry of the same level that is not visible (not in relationScope).
        outer->relationScope = list_delete_ptr(outer->relationScope, t);
        // The entry was taken out of relationScope but is still in the range table. The error
        // search looks through the range table, so it can say that t exists but cannot be
        // referenced from here.
        out.push_back(missing(outer, "t"));
        // Two visible entries with one reference name.
        outer->relationScope = list_make2(t, t);
        // The scope now lists the entry twice, so both ways of matching, by bare name and by
        // qualified name, meet a second hit and have to report the ambiguity.
        out.push_back(attempt([&] { (void) refnameRangeTblEntry(outer, nullptr, "t", 0, nullptr); }));
        out.push_back(attempt([&] { (void) refnameRangeTblEntry(outer, "qx_catalog", "t", 0, nullptr); }));
        return out;
    });
    std::vector<std::string> expected = {
        "1 up 1",
        "1",
        "1",
        "111",
        "1",
        "42P01 invalid reference to FROM-clause entry for table \"w\" / Perhaps you meant to reference the "
        "table alias \"x\".",
        "42P01 missing FROM-clause entry for table \"zz\" / ",
        "42P01 invalid reference to FROM-clause entry for table \"t\" / ",
        "42P01 invalid reference to FROM-clause entry for table \"t\" / There is an entry for table \"t\", but "
        "it cannot be referenced from this part of the query.",
        "42P09 table reference \"t\" is ambiguous / ",
        "", // filled below: the relation identifier is not known here
    };
    ASSERT_EQ(lines.size(), expected.size());
    // The loop stops before the last element, whose expected text is an empty placeholder. Writing
    // i + 1 < size() also avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < expected.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << i;
    // The 22 characters run up to the end of "table reference ". The relation identifier after
    // them is assigned at run time, so the rest is checked by searching for the closing words.
    EXPECT_EQ(lines.back().substr(0, 22), "42P09 table reference ") << lines.back();
    EXPECT_NE(lines.back().find(" is ambiguous"), std::string::npos) << lines.back();
}

TEST_F(ParseRelation, SystemColumnsAndCatalogNames)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a", "sb"});
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        // The alias list renames "a" to "p" and leaves "sb" under its own name, so both kinds of
        // column name can be checked on one entry.
        RangeTblEntry *t = add_from_item(pstate, nullptr, "t", alias_of("x", {"p"}));
        // System columns have negative attribute numbers, for example ctid -1 and xmin -3. "oid"
        // gives no Var because this table was created without that column, although the name is a
        // known one.
        for (const char *col : {"xmin", "ctid", "oid", "tableoid"})
            out.push_back(std::string(col) + ": " + describe(scanRTEForColumn(pstate, t, (char *) col, 1)));
        // Four sources of a name: the alias for column 1, the table's own name for column 2, the
        // system column for -1, and "*" for 0, which stands for the whole row.
        out.push_back(std::string(get_rte_attribute_name(t, 1)) + " " + get_rte_attribute_name(t, 2) + " " +
                      get_rte_attribute_name(t, -1) + " " + get_rte_attribute_name(t, 0));
        // The catalog's name, not what the entry stored, for unaliased columns.
        ((Value *) lsecond(t->eref->colnames))->val.str = pstrdup("stale");
        out.push_back(get_rte_attribute_name(t, 2));
        // The table has no attribute 7, so the catalog lookup fails with an internal error,
        // SQLSTATE XX000.
        out.push_back(attempt([&] { (void) get_rte_attribute_name(t, 7); }));
        // This expansion uses the names stored in the entry, so column 2 comes out as "stale"
        // here, unlike in get_rte_attribute_name. Each target takes the next result number: two
        // columns use 1 and 2 and leave the counter at 3.
        List *tlist = expandRelAttrs(pstate, t, 1, 0, 4);
        std::string tl;
        ListItem *l;
        foreach (l, tlist) {
            TargetEntry *te = (TargetEntry *) lfirst(l);
            tl += std::to_string(te->resno) + ":" + te->resname + " ";
        }
        out.push_back(tl + "next " + std::to_string(pstate->nextResultNumber));
        // The attribute helpers below work on an open relation, not on a range-table entry. It is
        // closed further down with the same lock mode.
        Relation rel = heap_open(t->relid, AccessShareLock);
        // The flag says whether system columns count: xmin gives 0 with false and -3 with true.
        // "oid" gives 0 even with true, as this table lacks it, while specialAttNum looks at the
        // name alone and returns -2. The final 0 is InvalidOid, since ctid has no collation.
        out.push_back(std::to_string(attnameAttNum(rel, "sb", false)) + " " +
                      std::to_string(attnameAttNum(rel, "xmin", false)) + " " +
                      std::to_string(attnameAttNum(rel, "xmin", true)) + " " +
                      std::to_string(attnameAttNum(rel, "oid", true)) + " " + std::to_string(specialAttNum("oid")) +
                      " " + NameStr(*attnumAttName(rel, -1)) + " " + std::to_string(attnumTypeId(rel, 2)) + " " +
                      std::to_string(attnumCollationId(rel, -1)));
        // The table has two columns, so 3 is the first number past the end.
        out.push_back(attempt([&] { (void) attnumTypeId(rel, 3); }));
        heap_close(rel, AccessShareLock);
        return out;
    });
    std::vector<std::string> expected = {
        "xmin: var 1.-3 up 0 type 28",
        "ctid: var 1.-1 up 0 type 27",
        "oid: none",
        "tableoid: var 1.-7 up 0 type 26",
        "p sb ctid *",
        "sb",
        "XX000 cache lookup failed for attribute 7 of relation " ,
        "1:p 2:stale next 3",
        "2 0 -3 0 -2 ctid 25 0",
        "XX000 invalid attribute number 3 / ",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        // Element 6 ends with the relation's OID, which is assigned at run time, so the expected
        // text serves as a prefix there. The other lines have to match in full.
        if (i == 6)
            EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]);
        else
            EXPECT_EQ(lines[i], expected[i]) << i;
    }
}

TEST_F(ParseRelation, TargetTableAndLocking)
{
    std::vector<std::string> lines = db_.run([] {
        make_table("t", {"a"});
        std::vector<std::string> out;
        ParseState *pstate = make_parsestate(nullptr);
        // As a pure target the table gets a range-table entry and is opened, but it does not enter
        // relationScope, hence "scopes 0". The requested permission replaces the entry's own, so
        // "perms 4" is the value passed in.
        int idx = setTargetTable(pstate, makeRangeVar(nullptr, pstrdup("t"), 0), false, false, 4 /* UPDATE */);
        out.push_back(std::to_string(idx) + " perms " + std::to_string(pstate->targetRangeEntry->requiredPerms) +
                      " scopes " + std::to_string(list_length(pstate->relationScope)) + " open " +
                      std::to_string(pstate->targetRelation != nullptr));
        // With the second flag true the target is also a source. The second call adds entry 2 and
        // puts it in all three lists; "111" is three list lengths of 1 written side by side.
        idx = setTargetTable(pstate, makeRangeVar(nullptr, pstrdup("t"), 0), false, true, 4);
        out.push_back(std::to_string(idx) + " scopes " + std::to_string(list_length(pstate->relationScope)) +
                      std::to_string(list_length(pstate->columnScope)) +
                      std::to_string(list_length(pstate->joinTreeItems)));
        free_parsestate(pstate);
        // The name is unqualified, so the message shows it without a schema.
        out.push_back(attempt([] {
            ParseState *ps = make_parsestate(nullptr);
            ps->sourceText = "SELECT * FROM nosuch";
            (void) parserOpenTable(ps, makeRangeVar(nullptr, pstrdup("nosuch"), 14), AccessShareLock);
        }));
        // Here the message includes the schema as written. "SELECT * FROM " is 14 bytes, so the
        // table name at offset 14 is reported as position 15.
        std::optional<CaughtError> err = catch_error([] {
            ParseState *ps = make_parsestate(nullptr);
            ps->sourceText = "SELECT * FROM nosuch";
            (void) parserOpenTable(ps, makeRangeVar(pstrdup("qx_catalog"), pstrdup("nosuch"), 14), AccessShareLock);
        });
        out.push_back(err->message + " at " + std::to_string(err->position));
        // The WITH item is pending in the parent while the lookup starts in a child, so the search
        // for a matching name has to climb the levels. The match does not make the lookup succeed;
        // it adds the detail and the hint about re-ordering.
        err = catch_error([] {
            ParseState *ps = make_parsestate(nullptr);
            CommonTableExpr *cte = makeNode(CommonTableExpr);
            cte->ctename = pstrdup("later");
            ps->pendingCtes = list_make1(cte);
            (void) parserOpenTable(make_parsestate(ps), makeRangeVar(nullptr, pstrdup("later"), 0), AccessShareLock);
        });
        out.push_back(err->message + " / " + err->detail + " / " + err->hint);
        return out;
    });
    std::vector<std::string> expected = {
        "1 perms 4 scopes 0 open 1",
        "2 scopes 111",
        "42P01 relation \"nosuch\" does not exist / ",
        "relation \"qx_catalog.nosuch\" does not exist at 15",
        "relation \"later\" does not exist / There is a WITH item named \"later\", but it cannot be referenced "
        "from this part of the query. / Use WITH RECURSIVE, or re-order the WITH items to remove forward "
        "references.",
    };
    EXPECT_EQ(lines, expected);
}

// This test makes its own database because it needs the UTF8 encoding, while the fixture builds
// its database with the default one. It follows an error location from the raw parser through to
// the reported position.
TEST(ParseRelationUtf8, PositionsCountCharacters)
{
    Template1 db(QX_UTF8);
    std::string line = db.run1([] {
        const char *sql = "SELECT 'é', nosuchcol";
        auto *select = (SelectStmt *) linitial(raw_parser(sql));
        // The second target is the column reference. The string before it holds the two-byte
        // character that makes byte and character offsets differ.
        auto *cref = (ColumnRef *) ((ResTarget *) lsecond(select->targetList))->val;
        ParseState *pstate = make_parsestate(nullptr);
        pstate->sourceText = sql;
        std::optional<CaughtError> err = catch_error([&] {
            // The state has no range-table entries, so the lookup returns null and the caller
            // raises the error, adding the position from the location the parser recorded.
            if (colNameToVar(pstate, strVal(linitial(cref->fields)), false, cref->location) == nullptr)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" does not exist", strVal(linitial(cref->fields))),
                                parser_errposition(pstate, cref->location)));
        });
        // The two numbers agree because two shifts cancel out: byte offset 13 is character offset
        // 12, as "é" takes two bytes, and positions count from 1, which gives 13 again.
        return err->sqlstate_text() + " " + err->message + " byte " + std::to_string(cref->location) +
               " position " + std::to_string(err->position);
    });
    EXPECT_EQ(line, "42703 column \"nosuchcol\" does not exist byte 13 position 13");
}

} // namespace
