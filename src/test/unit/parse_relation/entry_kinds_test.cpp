// Range-table entries that need no catalog (VALUES, joins, sub-queries,
// WITH items) and the bookkeeping around them: SELECT marks through joins,
// FOR UPDATE coverage, row marks, inheritance and OIDs options, CTE lookup.
#include "corvex.h"

#include "support/template1_checks.h"

#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "parser/parse_node.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A non-null constant passed by value, four bytes long, without type modifier or collation.
Const *int4_const(int v)
{
    return makeConst(INT4OID, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}

// Each name is copied into a String node, and an empty vector gives NIL.
List *names(const std::vector<const char *> &v)
{
    List *out = NIL;
    for (const char *n : v)
        out = lappend(out, makeString(pstrdup(n)));
    return out;
}

// An empty name in the middle still gets its comma, so the list p, "", b reads "p,,b". The
// dropped-column check on joins relies on that.
std::string joined(List *l)
{
    std::string out;
    ListItem *c;
    foreach (c, l) {
        out += out.empty() ? "" : ",";
        out += strVal(lfirst(c));
    }
    return out;
}

// Position and hint are left out, so these tests pin only the SQLSTATE and the message. "ok" means
// that nothing was raised.
std::string error_of(const std::function<void()> &fn)
{
    std::optional<CaughtError> err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "ok";
}

// The entry takes its column count and types from the expressions of the row. The alias may name
// fewer columns than there are, but not more.
TEST(EntryKinds, ValuesNamesItsColumns)
{
    ParseState *pstate = make_parsestate(nullptr);
    Const *text_value = makeConst(TEXTOID, -1, 100, -1, CStringGetDatum("t"), false, false);
    List *row = list_make3(int4_const(1), text_value, int4_const(3));
    List *colls = NIL;
    // One collation per column of the row; all three are unset here.
    for (int i = 0; i < 3; i++)
        colls = lappend_oid(colls, InvalidOid);
    // One alias name for three columns: x covers the first, and the others are named after their
    // position, column2 and column3.
    RangeTblEntry *v = addRangeTableEntryForValues(pstate, list_make1(row), colls, makeAlias("v", names({"x"})), true);
    EXPECT_EQ(joined(v->eref->colnames), "x,column2,column3");
    EXPECT_EQ(v->requiredPerms, 0u);
    EXPECT_EQ(list_length(pstate->rangeTable), 1);
    RangeTblEntry *unnamed = addRangeTableEntryForValues(nullptr, list_make1(row), colls, nullptr, true);
    EXPECT_STREQ(unnamed->eref->aliasname, "*VALUES*");
    EXPECT_EQ(list_length(pstate->rangeTable), 1) << "no state: not appended";
    EXPECT_EQ(joined(addRangeTableEntryForValues(nullptr, list_make1(row), colls,
                                                 makeAlias("v", names({"a", "b", "c"})), true)
                         ->eref->colnames),
              "a,b,c");
    EXPECT_EQ(error_of([&] {
                  addRangeTableEntryForValues(pstate, list_make1(row), colls,
                                              makeAlias("v", names({"a", "b", "c", "d"})), true);
              }),
              "42P10 VALUES lists \"v\" have 3 columns available but 4 columns specified");
    Oid type;
    int32 typmod;
    Oid coll;
    // The type comes from the expression at that place in the row, so column 2 is text between two
    // int4 columns.
    get_rte_attribute_type(v, 2, &type, &typmod, &coll);
    EXPECT_EQ(type, TEXTOID);
    get_rte_attribute_type(v, 3, &type, &typmod, &coll);
    EXPECT_EQ(type, INT4OID);
    EXPECT_EQ(error_of([&] { get_rte_attribute_type(v, 4, &type, &typmod, &coll); }),
              "XX000 values list v does not have attribute 4");
    List *cols, *vars;
    // The arguments after the entry are its range-table index 1, two levels up and location 7. The
    // level and the location must reach each Var, as the checks on the third one show.
    expandRTE(v, 1, 2, 7, false, &cols, &vars);
    EXPECT_EQ(joined(cols), "x,column2,column3");
    Var *third = (Var *) list_nth(vars, 2);
    EXPECT_EQ(third->varattno, 3);
    EXPECT_EQ(third->varlevelsup, 2u);
    EXPECT_EQ(third->location, 7);
}

// A join keeps one alias expression per column. A null constant in place of a Var marks a column
// that was dropped from an input, and its position stays reserved.
TEST(EntryKinds, JoinsSkipDroppedColumnsUnlessAsked)
{
    Template1 db;
    check_in_template1(db, [&] {
        ParseState *pstate = make_parsestate(nullptr);
        Var *a = makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
        Const *dropped = makeNullConst(INT4OID, -1, InvalidOid);
        Var *b = makeVar(2, 1, TEXTOID, -1, 100, 0);
        // The alias renames only the first column. The dropped one still keeps its name "gone" in
        // the entry, because the names have to stay aligned with the attribute numbers.
        RangeTblEntry *j = addRangeTableEntryForJoin(pstate, names({"a", "gone", "b"}), JoinKind::Left,
                                                     list_make3(a, dropped, b), makeAlias("j", names({"p"})), true);
        EXPECT_EQ(joined(j->eref->colnames), "p,gone,b");
        EXPECT_EQ(j->jointype, JoinKind::Left);
        List *cols, *vars;
        // Without dropped columns the result has two items, but b keeps attribute number 3, not 2.
        // Renumbering would make its Var point at the dropped column.
        expandRTE(j, 3, 0, -1, false, &cols, &vars);
        EXPECT_EQ(joined(cols), "p,b");
        EXPECT_EQ(((Var *) lsecond(vars))->varattno, 3) << "numbers count the dropped position";
        EXPECT_EQ(((Var *) lsecond(vars))->varcollid, 100u);
        // When dropped columns are asked for, the second one comes back with an empty name and a
        // constant instead of a Var, so both lists keep three items.
        expandRTE(j, 3, 0, -1, true, &cols, &vars);
        EXPECT_EQ(joined(cols), "p,,b");
        EXPECT_TRUE(IsA(lsecond(vars), Const));
        EXPECT_TRUE(get_rte_attribute_is_dropped(j, 2));
        EXPECT_FALSE(get_rte_attribute_is_dropped(j, 3));
        // Valid numbers run from 1 to 3 here. 0, which elsewhere means the whole row, is rejected
        // just like 4.
        EXPECT_EQ(error_of([&] { (void) get_rte_attribute_is_dropped(j, 4); }), "XX000 invalid varattno 4");
        EXPECT_EQ(error_of([&] { (void) get_rte_attribute_is_dropped(j, 0); }), "XX000 invalid varattno 0");
        EXPECT_STREQ(get_rte_attribute_name(j, 1), "p");
        EXPECT_STREQ(get_rte_attribute_name(j, 3), "b");
        EXPECT_EQ(error_of([&] { (void) get_rte_attribute_name(j, 4); }),
                  "XX000 invalid attnum 4 for rangetable entry j");
        RangeTblEntry *unnamed = addRangeTableEntryForJoin(nullptr, names({"a"}), JoinKind::Inner, list_make1(a), nullptr, true);
        EXPECT_STREQ(unnamed->eref->aliasname, "unnamed_join");

        // 32768 columns are one more than the largest int16, 32767. All entries share the one Var,
        // since only their number matters.
        List *many = NIL, *many_names = NIL;
        for (int i = 0; i < 32768; i++) {
            many = lappend(many, a);
            many_names = lappend(many_names, makeString(pstrdup("c")));
        }
        EXPECT_EQ(error_of([&] { addRangeTableEntryForJoin(nullptr, many_names, JoinKind::Inner, many, nullptr, true); }),
                  "54000 joins can have at most 32767 columns");
        // This shortens the alias list in place, while the names are passed as a copy without
        // their first item. Both then have 32767 entries, exactly the limit, which must still be
        // accepted.
        list_delete_first(many);
        EXPECT_EQ(error_of([&] {
                      addRangeTableEntryForJoin(nullptr, list_copy_tail(many_names, 1), JoinKind::Inner, many, nullptr, true);
                  }),
                  "ok");
    });
}

// Builds a SELECT whose targets are numbered from 1 in the order given, each an int4 constant
// equal to its number. The flag in each pair marks a junk column, and an empty vector leaves the
// target list empty.
Query *query_of(std::vector<std::pair<const char *, bool>> targets)
{
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    int16 resno = 1;
    for (auto &[name, junk] : targets) {
        q->targetList = lappend(q->targetList, makeTargetEntry((Expr *) int4_const(resno), resno, pstrdup(name), junk));
        resno++;
    }
    return q;
}

TEST(EntryKinds, SubqueriesCountOnlyTheirVisibleColumns)
{
    ParseState *pstate = make_parsestate(nullptr);
    // The junk column comes last, so the visible ones are numbers 1 and 2 and the query counts as
    // having two columns.
    Query *q = query_of({{"a", false}, {"b", false}, {"hidden", true}});
    RangeTblEntry *s = addRangeTableEntryForSubquery(pstate, q, makeAlias("s", names({"x"})), true);
    EXPECT_EQ(joined(s->eref->colnames), "x,b");
    EXPECT_EQ(s->requiredPerms, 0u);
    EXPECT_EQ(joined(addRangeTableEntryForSubquery(pstate, q, makeAlias("s", names({"x", "y"})), true)->eref->colnames),
              "x,y");
    EXPECT_EQ(error_of([&] { addRangeTableEntryForSubquery(pstate, q, makeAlias("s", names({"x", "y", "z"})), true); }),
              "42P10 table \"s\" has 2 columns available but 3 columns specified");
    // Number 3 does exist in the target list, but it is the junk column, so asking for its type
    // fails as if it were absent.
    EXPECT_EQ(error_of([&] {
                  Oid t;
                  int32 m;
                  Oid c;
                  get_rte_attribute_type(s, 3, &t, &m, &c);
              }),
              "XX000 subquery s does not have attribute 3");
    List *cols, *vars;
    expandRTE(s, 1, 0, -1, false, &cols, &vars);
    EXPECT_EQ(joined(cols), "x,b");
    EXPECT_EQ(list_length(vars), 2);
}

// The same WITH item is looked up and referenced from a child state, then its query is swapped to
// reach the data-modifying and the recursive case. The steps build on each other: the reference
// count and the range table of the inner state carry over.
TEST(EntryKinds, WithItems)
{
    ParseState *top = make_parsestate(nullptr);
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = pstrdup("w");
    cte->ctequery = (Node *) query_of({{"a", false}});
    // Names, types, type modifiers and collations are parallel lists and need the same length. The
    // entry is built from these two columns, although the query above has only one target.
    cte->ctecolnames = names({"a", "b"});
    cte->ctecoltypes = list_make2_oid(INT4OID, TEXTOID);
    cte->ctecoltypmods = list_make2_int(-1, -1);
    cte->ctecolcollations = list_make2_oid(InvalidOid, 100);
    top->cteScope = list_make1(cte);
    ParseState *inner = make_parsestate(top);

    // A start value that no lookup here can return, so the check for 1 proves that the call wrote
    // it. The item is in the scope of the parent, one level above the inner state.
    Index levelsup = 99;
    EXPECT_EQ(scanNameSpaceForCTE(inner, "w", &levelsup), cte);
    EXPECT_EQ(levelsup, 1u);
    EXPECT_EQ(scanNameSpaceForCTE(inner, "v", &levelsup), nullptr);
    EXPECT_FALSE(isFutureCTE(inner, "w"));
    // Being in scope does not make an item a future one; only the pending list counts, and it too
    // is searched through the parent.
    top->pendingCtes = list_make1(cte);
    EXPECT_TRUE(isFutureCTE(inner, "w"));

    RangeVar *rv = makeRangeVar(nullptr, pstrdup("w"), 0);
    rv->alias = makeAlias("x", names({"p"}));
    RangeTblEntry *rte = addRangeTableEntryForCTE(inner, cte, 1, rv, true);
    EXPECT_EQ(joined(rte->eref->colnames), "p,b");
    EXPECT_FALSE(rte->self_reference);
    // The count starts at zero in the new node and goes up by one for an ordinary reference.
    EXPECT_EQ(cte->cterefcount, 1);
    // With -1 the level of the entry is left to be found, with 0 it is stated. Both lead from the
    // inner state one level up to the item. Adding 1 asks for two levels up, beyond the top state,
    // and fails.
    EXPECT_EQ(GetCTEForRTE(inner, rte, -1), cte);
    EXPECT_EQ(GetCTEForRTE(inner, rte, 0), cte);
    EXPECT_EQ(error_of([&] { (void) GetCTEForRTE(inner, rte, 1); }), "XX000 bad levelsup for CTE \"w\"");
    List *cols, *vars;
    expandRTE(rte, 1, 0, -1, false, &cols, &vars);
    EXPECT_EQ(((Var *) lsecond(vars))->varcollid, 100u);

    rv->alias = makeAlias("x", names({"p", "q"}));
    EXPECT_EQ(joined(addRangeTableEntryForCTE(inner, cte, 1, rv, true)->eref->colnames), "p,q");
    rv->alias = makeAlias("x", names({"p", "q", "r"}));
    EXPECT_EQ(error_of([&] { addRangeTableEntryForCTE(inner, cte, 1, rv, true); }),
              "42P10 table \"x\" has 2 columns available but 3 columns specified");

    // An INSERT without a RETURNING list yields no columns to select, so a reference to it is
    // refused.
    Query *insert = query_of({});
    insert->commandType = CommandType::Insert;
    cte->ctequery = (Node *) insert;
    EXPECT_EQ(error_of([&] { addRangeTableEntryForCTE(inner, cte, 1, makeRangeVar(nullptr, pstrdup("w"), 0), true); }),
              "0A000 WITH query \"w\" does not have a RETURNING clause");

    // A recursive reference from inside its own, not yet analysed, definition.
    cte->ctequery = (Node *) makeNode(SelectStmt);
    // The definition is still a raw SelectStmt, not an analysed Query, so the reference is taken
    // as one to itself.
    cte->cterecursive = true;
    // Read here because earlier references already raised the count. A self-reference must leave
    // it unchanged.
    int before = cte->cterefcount;
    RangeTblEntry *self = addRangeTableEntryForCTE(inner, cte, 1, makeRangeVar(nullptr, pstrdup("w"), 0), true);
    EXPECT_TRUE(self->self_reference);
    EXPECT_EQ(cte->cterefcount, before);
}

// The range table holds relations at 1 to 3 and joins at 4 and 5, shaped as (1 join 2) join 3.
// Marking the whole row of the outer join has to walk down this tree to every relation.
TEST(EntryKinds, WholeRowOfAJoinMarksBothInputs)
{
    ParseState *pstate = make_parsestate(nullptr);
    // Appending gives each relation the next index, so the order of these calls fixes the numbers
    // used by the references below.
    auto relation_entry = [&] {
        RangeTblEntry *r = makeNode(RangeTblEntry);
        r->rtekind = RE_RELATION;
        r->eref = makeAlias("r", NIL);
        pstate->rangeTable = lappend(pstate->rangeTable, r);
        return r;
    };
    RangeTblEntry *r1 = relation_entry();
    RangeTblEntry *r2 = relation_entry();
    RangeTblEntry *r3 = relation_entry();
    auto ref = [](int i) {
        RangeTblRef *r = makeNode(RangeTblRef);
        r->rtindex = i;
        return (Node *) r;
    };
    // Both joins expose column 1 of relation 2 as their only column.
    Var *v2 = makeVar(2, 1, INT4OID, -1, InvalidOid, 0);
    RangeTblEntry *j1 = addRangeTableEntryForJoin(pstate, names({"x"}), JoinKind::Inner, list_make1(v2), nullptr, true);
    RangeTblEntry *j2 = addRangeTableEntryForJoin(pstate, names({"x"}), JoinKind::Inner, list_make1(v2), nullptr, true);
    JoinExpr *inner = makeNode(JoinExpr);
    inner->larg = ref(1);
    inner->rarg = ref(2);
    // Must match the place where the join entry was appended: three relations come first, so the
    // inner join is 4 and the outer one 5.
    inner->rtindex = 4;
    JoinExpr *outer = makeNode(JoinExpr);
    outer->larg = (Node *) inner;
    outer->rarg = ref(3);
    outer->rtindex = 5;
    // This list runs parallel to the range table. Relations have a null slot, so that the inner
    // join lands at position 4 and the outer one at 5.
    pstate->joinExprByIndex = list_make3(nullptr, nullptr, nullptr);
    pstate->joinExprByIndex = lappend(lappend(pstate->joinExprByIndex, inner), outer);
    (void) j1;

    // Column 0 means the whole row. Join 5 leads to join 4 and relation 3, and join 4 to relations
    // 1 and 2.
    markRTEForSelectPriv(pstate, j2, 5, 0);
    for (RangeTblEntry *r : {r1, r2, r3}) {
        // Members of the set are attribute numbers plus 8, since negative system columns must fit
        // too: 0 gives 8, column 1 gives 9 and system column -1 gives 7.
        EXPECT_TRUE(bms_is_member(8, r->selectedCols));
        EXPECT_EQ(r->requiredPerms, 2u);
    }
    // A join column marks the column its alias Var stands for.
    markRTEForSelectPriv(pstate, nullptr, 4, 1);
    // Column 1 of join 4 stands for column 1 of relation 2, so bit 9 appears there and not on
    // relation 1.
    EXPECT_TRUE(bms_is_member(9, r2->selectedCols));
    EXPECT_FALSE(bms_is_member(9, r1->selectedCols));
    // The first call marks a plain relation and raises nothing. The second passes index 6, beyond
    // the five slots of the join list, so no join expression is found.
    EXPECT_EQ(error_of([&] { markRTEForSelectPriv(pstate, nullptr, 1, 0); markRTEForSelectPriv(pstate, j1, 6, 0); }),
              "XX000 could not find JoinExpr for whole-row reference");

    // A Var of an enclosing level is marked there.
    ParseState *child = make_parsestate(pstate);
    // Relation 3, system column -1, one level up. The child has no range table of its own, so the
    // mark can only land in the parent.
    Var *up = makeVar(3, -1, TIDOID, -1, InvalidOid, 1);
    markVarForSelectPriv(child, up, nullptr);
    EXPECT_TRUE(bms_is_member(7, r3->selectedCols));
}

TEST(EntryKinds, LockingRowMarksAndOptions)
{
    ParseState *pstate = make_parsestate(nullptr);
    EXPECT_FALSE(isLockedRefname(pstate, "t"));
    LockingClause *of_t = makeNode(LockingClause);
    of_t->lockedRels = list_make1(makeRangeVar(pstrdup("s"), pstrdup("t"), 0));
    pstate->lockingClauses = list_make1(of_t);
    EXPECT_TRUE(isLockedRefname(pstate, "t")) << "only the relation name is compared";
    EXPECT_FALSE(isLockedRefname(pstate, "T"));
    EXPECT_FALSE(isLockedRefname(pstate, "u"));
    pstate->lockingClauses = lappend(pstate->lockingClauses, makeNode(LockingClause));
    EXPECT_TRUE(isLockedRefname(pstate, "u")) << "a clause without tables locks all";
    ParseState *child = make_parsestate(pstate);
    // Locking clauses of a parent state are not searched. The child is covered only once its own
    // flag says that the lock comes from the parent.
    EXPECT_FALSE(isLockedRefname(child, "u"));
    child->lockedFromParent = true;
    EXPECT_TRUE(isLockedRefname(child, "u"));

    Query *q = makeNode(Query);
    RowMarkClause *rc = makeNode(RowMarkClause);
    rc->rti = 2;
    q->rowMarks = list_make1(rc);
    // The mark is found by the range-table index it carries, not by its place in the list; an
    // index without a mark gives null.
    EXPECT_EQ(get_parse_rowmark(q, 2), rc);
    EXPECT_EQ(get_parse_rowmark(q, 1), nullptr);

    EXPECT_FALSE(interpretInhOption(INHERIT_NONE));
    EXPECT_TRUE(interpretInhOption(INHERIT_ALL));
    // The setting is a global, so both values are set explicitly rather than relying on the one
    // found. It is left true after the test.
    SQL_inheritance = false;
    EXPECT_FALSE(interpretInhOption(INHERIT_BY_SETTING));
    SQL_inheritance = true;
    EXPECT_TRUE(interpretInhOption(INHERIT_BY_SETTING));
    // A value outside the enum raises an error instead of falling back to the setting.
    EXPECT_EQ(error_of([] { (void) interpretInhOption((InhOption) 7); }), "XX000 bogus InhOption value: 7");

    // A null name space gives an unqualified option, and a null argument an option written without
    // a value.
    auto def = [](const char *nsp, const char *name, Node *arg) {
        DefElem *d = makeNode(DefElem);
        d->defnamespace = nsp != nullptr ? pstrdup(nsp) : nullptr;
        d->defname = pstrdup(name);
        d->arg = arg;
        return d;
    };
    // With no options at all the result follows this global, shown for both values.
    default_with_oids = false;
    EXPECT_FALSE(interpretOidsOption(NIL));
    default_with_oids = true;
    EXPECT_TRUE(interpretOidsOption(NIL));
    // The default is true here, so a false result can only come from the option. It also shows
    // that "OIDS" matches without regard to case.
    EXPECT_FALSE(interpretOidsOption(list_make1(def(nullptr, "OIDS", (Node *) makeString(pstrdup("off"))))));
    EXPECT_TRUE(interpretOidsOption(list_make1(def("toast", "oids", (Node *) makeInteger(0)))))
        << "an option of another name space does not count";
    // With the default off, the true results below must come from the options. The fillfactor
    // entry is passed over although its value is 0, and oids without a value means true.
    default_with_oids = false;
    EXPECT_TRUE(interpretOidsOption(list_make2(def(nullptr, "fillfactor", (Node *) makeInteger(0)),
                                               def(nullptr, "oids", nullptr))));
    EXPECT_TRUE(interpretOidsOption(list_make1(def(nullptr, "oids", (Node *) makeInteger(1)))));
    EXPECT_TRUE(interpretOidsOption(list_make1(def(nullptr, "oids", (Node *) makeString(pstrdup("TRUE"))))));
    // Among integers only 0 and 1 are Boolean; 2 is an error, not true. The word "yes" is refused
    // as well.
    EXPECT_EQ(error_of([&] { (void) interpretOidsOption(list_make1(def(nullptr, "oids", (Node *) makeInteger(2)))); }),
              "42601 oids requires a Boolean value");
    EXPECT_EQ(error_of([&] { (void) interpretOidsOption(list_make1(def(nullptr, "oids", (Node *) makeString(pstrdup("yes"))))); }),
              "42601 oids requires a Boolean value");
}

// Entries are searched by pointer, from the given state outwards. The nodes a and b have equal
// contents, so finding b at position 2 already rules out a comparison by value.
TEST(EntryKinds, PositionsAreFoundByIdentity)
{
    ParseState *top = make_parsestate(nullptr);
    RangeTblEntry *a = makeNode(RangeTblEntry);
    RangeTblEntry *b = makeNode(RangeTblEntry);
    top->rangeTable = list_make2(a, b);
    ParseState *child = make_parsestate(top);
    RangeTblEntry *c = makeNode(RangeTblEntry);
    child->rangeTable = list_make1(c);
    int up = -1;
    // Positions count from 1, and the level says how many states up the entry was found: b is in
    // the parent, c in the child itself.
    EXPECT_EQ(RTERangeTablePosn(child, b, &up), 2);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(RTERangeTablePosn(child, c, &up), 1);
    EXPECT_EQ(up, 0);
    // Without a place to store the level, only the range table of the given state is searched, so
    // an entry of the parent is not found.
    EXPECT_EQ(error_of([&] { (void) RTERangeTablePosn(child, b, nullptr); }), "XX000 RTE not found (internal error)");
    // The copy equals b in every field but is another node, so the search must fail.
    RangeTblEntry *equal_copy = (RangeTblEntry *) copyObject(b);
    EXPECT_EQ(error_of([&] { (void) RTERangeTablePosn(top, equal_copy, &up); }), "XX000 RTE not found (internal error)");
    // The reverse lookup takes the position first and then the level, and returns the very same
    // nodes.
    EXPECT_EQ(GetRTEByRangeTablePosn(child, 2, 1), b);
    EXPECT_EQ(GetRTEByRangeTablePosn(child, 1, 0), c);
}

} // namespace
