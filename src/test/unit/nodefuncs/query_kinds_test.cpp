// The parts of the properties, walkers, mutators and constructors that
// involve analysed queries, range tables and raw parse nodes.
#include "corvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Relation 1, level 0, no modifier or collation. Callers pass different column numbers so that
// equal() can tell the nodes apart, not just pointer comparison.
Var *var(int16 attno, Oid type = INT4OID)
{
    return makeVar(1, attno, type, -1, 0, 0);
}

// The empty string stands for "no error", so a test that expects a message also fails when nothing
// was raised.
std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->message : "";
}

// Holds the pointers in the order of the calls, so a test can check both which nodes were handed
// over and in what sequence.
struct Seen {
    std::vector<Node *> nodes;
};

// Returning false tells the walker to go on, and since the callback does not descend by itself,
// only the direct parts are recorded. A callback that called the walker again would add the nodes
// below them.
bool record_top(Node *node, void *context)
{
    ((Seen *) context)->nodes.push_back(node);
    return false;
}

// Passes itself on as the callback, so each node below is rebuilt in turn by
// expression_tree_mutator. The context is handed through untouched and may be null.
Node *identity(Node *node, void *context)
{
    return expression_tree_mutator(node, identity, context);
}

// Only the kind is set. The caller fills in the field that belongs to it, and the rest stays zero.
RangeTblEntry *rte(RangeEntryKind kind)
{
    RangeTblEntry *e = makeNode(RangeTblEntry);
    e->rtekind = kind;
    return e;
}

// A query with every visited part set to a distinct node.
struct QueryParts {
    // The members below point at the query's own nodes, not at copies, so the tests can compare by
    // address what a callback was given.
    Query *query;
    Node *targetList, *returningList, *jointree, *setOperations, *havingQual, *limitOffset, *limitCount,
        *cteList;
    RangeTblEntry *subquery_rte, *join_rte, *function_rte, *values_rte, *relation_rte;
};

// Gives every part a walker may visit a value, since a null part could not show whether it was
// skipped or just empty. The nodes are allocated in the current memory context, so the caller must
// have one set up before calling.
QueryParts make_query()
{
    QueryParts p;
    Query *q = makeNode(Query);
    q->commandType = CommandType::Select;
    q->targetList = list_make1(makeTargetEntry((Expr *) var(1), 1, (char *) "a", false));
    q->returningList = list_make1(makeTargetEntry((Expr *) var(2), 1, (char *) "r", false));
    q->jointree = makeFromExpr(list_make1(makeNode(RangeTblRef)), nullptr);
    q->setOperations = (Node *) makeNode(SetOperationStmt);
    q->havingQual = makeBoolConst(true, false);
    q->limitOffset = (Node *) makeConst(INT8OID, -1, 0, 8, Int64GetDatum(1), false, true);
    q->limitCount = (Node *) makeConst(INT8OID, -1, 0, 8, Int64GetDatum(2), false, true);
    CommonTableExpr *cte = makeNode(CommonTableExpr);
    cte->ctename = (char *) "w";
    q->cteList = list_make1(cte);
    p.subquery_rte = rte(RE_SUBQUERY);
    // An empty Query is enough: the walker hands it to the callback as a whole, and record_top
    // does not look inside.
    p.subquery_rte->subquery = makeNode(Query);
    p.join_rte = rte(RE_JOIN);
    p.join_rte->joinaliasvars = list_make1(var(3));
    p.function_rte = rte(RE_FUNCTION);
    p.function_rte->funcexpr = (Node *) makeFuncExpr(1, INT4OID, NIL, 0, 0, COERCIONFORM_CALL);
    p.values_rte = rte(RE_VALUES);
    p.values_rte->values_lists = list_make1(list_make1(var(4)));
    // A plain relation has no expressions below it, so it shows up only when the entries
    // themselves are visited.
    p.relation_rte = rte(RE_RELATION);
    // This order (relation, sub-query, join, function, values) is the order the walker tests
    // expect in their lists; changing it means changing those too.
    q->rtable = list_make3(p.relation_rte, p.subquery_rte, p.join_rte);
    q->rtable = lappend(lappend(q->rtable, p.function_rte), p.values_rte);
    p.query = q;
    p.targetList = (Node *) q->targetList;
    p.returningList = (Node *) q->returningList;
    p.jointree = (Node *) q->jointree;
    p.setOperations = q->setOperations;
    p.havingQual = q->havingQual;
    p.limitOffset = q->limitOffset;
    p.limitCount = q->limitCount;
    p.cteList = (Node *) q->cteList;
    return p;
}

} // namespace

TEST(QueryWalker, VisitsThePartsInOrderAndHonoursTheFlags)
{
    ScratchContext scratch;
    QueryParts p = make_query();
    // Lists are handed to the callback as single nodes, so each part counts once however many
    // members it has: seven parts before the CTEs and the range table.
    std::vector<Node *> head = {p.targetList, p.returningList, p.jointree, p.setOperations,
                                p.havingQual, p.limitOffset, p.limitCount};
    // Four parts for five entries, because the relation entry contributes none.
    std::vector<Node *> rt = {(Node *) p.subquery_rte->subquery, (Node *) p.join_rte->joinaliasvars,
                              p.function_rte->funcexpr, (Node *) p.values_rte->values_lists};

    Seen seen;
    EXPECT_FALSE(query_tree_walker(p.query, record_top, &seen, 0));
    std::vector<Node *> expected = head;
    // The CTE list comes after the limits and ahead of the range table.
    expected.push_back(p.cteList);
    expected.insert(expected.end(), rt.begin(), rt.end());
    EXPECT_EQ(seen.nodes, expected);

    seen.nodes.clear();
    // With both flags set nothing remains after limitCount, so the seven head parts are the whole
    // result.
    EXPECT_FALSE(query_tree_walker(p.query, record_top, &seen, WALK_SKIP_CTE_QUERIES | WALK_SKIP_RANGE_TABLE));
    EXPECT_EQ(seen.nodes, head);

    // Flag 16: each entry before its parts; flags 1 and 4 skip sub-queries and join aliases.
    seen.nodes.clear();
    EXPECT_FALSE(range_table_walker(p.query->rtable, record_top, &seen,
                                    WALK_VISIT_RTES | WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_JOIN_ALIASES));
    // The sub-query and join entries appear alone because their contents are skipped, and the
    // relation has none. The function and values entries are each followed by their part, which
    // makes seven nodes.
    expected = {(Node *) p.relation_rte, (Node *) p.subquery_rte, (Node *) p.join_rte,
                (Node *) p.function_rte, p.function_rte->funcexpr, (Node *) p.values_rte,
                (Node *) p.values_rte->values_lists};
    EXPECT_EQ(seen.nodes, expected);
    // An empty range table is a null list and must be accepted, with the answer false as for a
    // completed walk.
    EXPECT_FALSE(range_table_walker(NIL, record_top, &seen, 0));

    // query_or_expression_tree_walker hands a non-query to the callback itself.
    seen.nodes.clear();
    Var *v = var(1);
    EXPECT_FALSE(query_or_expression_tree_walker((Node *) v, record_top, &seen, 0));
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{(Node *) v}));
}

TEST(QueryMutator, CopiesUnlessInPlaceAndCopiesSkippedParts)
{
    ScratchContext scratch;
    QueryParts p = make_query();
    // A byte copy taken before the mutator runs. Comparing it later reveals any changed field or
    // replaced pointer in the Query itself, though not a change inside the nodes it points to.
    Query *saved = (Query *) palloc(sizeof(Query));
    memcpy(saved, p.query, sizeof(Query));

    std::vector<Node *> shown;
    struct Ctx {
        std::vector<Node *> *shown;
    } ctx{&shown};
    // The lambda captures nothing, so that it converts to the plain function pointer the mutator
    // takes; it reaches the vector through the context instead. It returns each node as given, so
    // a new pointer in the result was made by query_tree_mutator, not by the callback.
    auto mutator = [](Node *node, void *context) -> Node * {
        ((Ctx *) context)->shown->push_back(node);
        return node;
    };
    Query *result = query_tree_mutator(p.query, mutator, &ctx, WALK_SKIP_CTE_QUERIES);
    EXPECT_NE(result, p.query);
    EXPECT_EQ(memcmp(saved, p.query, sizeof(Query)), 0) << "the given query is unchanged";
    EXPECT_TRUE(std::find(shown.begin(), shown.end(), p.cteList) == shown.end());
    // The flag hides the CTE list from the callback, but the part is still copied: a different
    // list with equal contents. The result therefore does not share the skipped part with the
    // input.
    EXPECT_NE(result->cteList, p.query->cteList);
    EXPECT_TRUE(equal(result->cteList, p.query->cteList));
    // The range table is a new list of new entries.
    EXPECT_NE(result->rtable, p.query->rtable);
    EXPECT_NE(linitial(result->rtable), linitial(p.query->rtable));
    // A sub-query entry's callback gets a flat copy of the sub-query.
    const RangeTblEntry *sub = (const RangeTblEntry *) lsecond(result->rtable);
    // The second entry is subquery_rte. As the callback returns what it was handed, a different
    // pointer here means it was given a copy, so it may change the sub-query without touching the
    // original.
    EXPECT_NE(sub->subquery, p.subquery_rte->subquery);
    EXPECT_TRUE(equal(sub->subquery, p.subquery_rte->subquery));

    // Must come last: in place, the mutated parts are written into p.query, and the checks above
    // rely on it being untouched.
    Query *inplace = query_tree_mutator(p.query, mutator, &ctx, MUTATE_IN_PLACE);
    EXPECT_EQ(inplace, p.query);
}

TEST(ExpressionMutator, IdentityReusesOnlyQueries)
{
    ScratchContext scratch;
    QueryParts p = make_query();
    SubLink *s = makeNode(SubLink);
    s->subLinkType = SUBLINK_EXISTS;
    // An analysed Query below a sublink is the one node here that the identity mutator does not
    // rebuild.
    s->subselect = (Node *) p.query;
    s->testexpr = (Node *) var(1);
    SortGroupClause *sgc = makeNode(SortGroupClause);
    Node *tree = (Node *) list_make3(s, sgc, makeNode(WindowClause));
    Node *copy = identity(tree, nullptr);
    EXPECT_TRUE(equal(tree, copy));
    const SubLink *scopy = (const SubLink *) linitial((List *) copy);
    EXPECT_NE(scopy, s);
    // The mutator hands a Query back as it is, so the copied sublink and the original share it. A
    // callback that has to change sub-queries must deal with Query nodes itself, for example
    // through query_tree_mutator.
    EXPECT_EQ(scopy->subselect, (Node *) p.query);
    EXPECT_NE(scopy->testexpr, s->testexpr);
    // A SortGroupClause has no expressions below it but is copied all the same, so the new list
    // shares no such node with the old.
    EXPECT_NE(lsecond((List *) copy), (void *) sgc);
}

TEST(ExprProperties, AnalysedSublinksTakeTheirFirstColumn)
{
    Template1 db;
    check_in_template1(db, [&] {
        Query *q = makeNode(Query);
        // Type text, modifier 12 and collation 100 all differ from the values used for "none", so
        // each answer below can only have come from this column.
        Var *col = makeVar(1, 1, TEXTOID, 12, 100, 0);
        q->targetList = list_make1(makeTargetEntry((Expr *) col, 1, nullptr, false));
        SubLink *s = makeNode(SubLink);
        s->subLinkType = SUBLINK_EXPR;
        s->subselect = (Node *) q;
        EXPECT_EQ(exprType((Node *) s), TEXTOID);
        EXPECT_EQ(exprTypmod((Node *) s), 12);
        EXPECT_EQ(exprCollation((Node *) s), 100u);
        // The ARRAY kind wraps the column type in its array type, which takes a catalog lookup,
        // and keeps the column's modifier 12.
        s->subLinkType = SUBLINK_ARRAY;
        EXPECT_EQ(exprType((Node *) s), TEXTARRAYOID);
        EXPECT_EQ(exprTypmod((Node *) s), 12);
        // ANY yields a truth value, so the column no longer matters: boolean, modifier -1,
        // collation 0.
        s->subLinkType = SUBLINK_ANY;
        EXPECT_EQ(exprType((Node *) s), BOOLOID);
        EXPECT_EQ(exprTypmod((Node *) s), -1);
        EXPECT_EQ(exprCollation((Node *) s), 0u);
    });
}

TEST(ExprProperties, RawNodeLocations)
{
    ScratchContext scratch;
    ColumnRef *x = makeNode(ColumnRef);
    x->fields = list_make1(makeString((char *) "x"));
    x->location = 5;
    TypeName *tn = makeTypeName((char *) "int4");
    tn->location = 8;
    TypeCast *tc = makeNode(TypeCast);
    tc->arg = (Node *) x;
    tc->typeName = tn;
    tc->location = 6;
    // The cast sits at 6, its argument at 5 and the type name at 8; the smallest, 5, is where the
    // expression starts.
    EXPECT_EQ(exprLocation((Node *) tc), 5);
    // The right operand is null and is passed over; the left one at 5 comes before the operator at
    // 7.
    A_Expr *a = makeSimpleA_Expr(AX_OP, (char *) "+", (Node *) x, nullptr, 7);
    EXPECT_EQ(exprLocation((Node *) a), 5);
    EXPECT_EQ(exprLocation((Node *) makeNode(A_Star)), -1);
}

TEST(RawExpressionWalker, RawKinds)
{
    ScratchContext scratch;
    Seen seen;
    ColumnRef *x = makeNode(ColumnRef);
    // A column reference is a leaf for the raw walker: it is accepted, but the callback is not
    // called. The list is therefore still empty for the next check.
    EXPECT_FALSE(raw_expression_tree_walker((Node *) x, record_top, &seen));
    EXPECT_TRUE(seen.nodes.empty());
    A_Const *k = makeNode(A_Const);
    A_Expr *a = makeSimpleA_Expr(AX_OP, (char *) "=", (Node *) x, (Node *) k, -1);
    EXPECT_FALSE(raw_expression_tree_walker((Node *) a, record_top, &seen));
    // The two operands are visited from left to right; the operator's name list is not handed
    // over.
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{(Node *) x, (Node *) k}));
    // The raw walker refuses an analysed Query, and the message carries the number of its tag.
    EXPECT_EQ(error_of([&] { raw_expression_tree_walker((Node *) makeNode(Query), record_top, &seen); }),
              "unrecognized node type: 700");
}

TEST(Constructors, WholeRowVarsOfRelationsTakeTheirRowType)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        RangeTblEntry *rel = rte(RE_RELATION);
        // The relation number is the only thing set besides the kind, since the row type is found
        // from it in the catalogs.
        rel->relid = RelationRelationId;
        Var *v = makeWholeRowVar(rel, 2, 1, false);
        // The fields are joined as relation, column, type and level. Column 0 means the whole row,
        // which gives "2 0 83 1" for relation 2 at level 1.
        std::vector<std::string> out = {std::to_string(v->varno) + " " + std::to_string(v->varattno) + " " +
                                        std::to_string(v->vartype) + " " + std::to_string(v->varlevelsup)};
        rel->relid = 16391;
        // No row type can be found for this number. attempt turns the error into text, starting
        // with its code, so it can be compared like the first line.
        out.push_back(attempt([&] { makeWholeRowVar(rel, 2, 0, false); }));
        return out;
    });
    // qx_class's row type is 83.
    EXPECT_EQ(lines, (std::vector<std::string>{"2 0 83 1", "XX000 could not find type OID for relation 16391 / "}));
}

TEST(Constructors, WholeRowVars)
{
    Template1 db;
    check_in_template1(db, [] {
        RangeTblEntry *fn = rte(RE_FUNCTION);
        fn->funcexpr = (Node *) makeFuncExpr(1, TEXTOID, NIL, 100, 0, COERCIONFORM_CALL);
        // With the last argument true, a function with a scalar result is referred to as its
        // column 1, and the Var takes the function's type and collation.
        Var *v = makeWholeRowVar(fn, 3, 0, true);
        EXPECT_EQ(v->varattno, 1);
        EXPECT_EQ(v->vartype, TEXTOID);
        EXPECT_EQ(v->varcollid, 100u);
        // The same function without that permission is treated as a row: column 0 and type record,
        // whatever the function returns.
        v = makeWholeRowVar(fn, 3, 0, false);
        EXPECT_EQ(v->varattno, 0);
        EXPECT_EQ(v->vartype, RECORDOID);
        ((FuncExpr *) fn->funcexpr)->funcresulttype = RECORDOID;
        // The function now returns a record, so there is no scalar to refer to and the flag set to
        // true makes no difference.
        v = makeWholeRowVar(fn, 3, 0, true);
        EXPECT_EQ(v->varattno, 0);
        EXPECT_EQ(v->vartype, RECORDOID);

        // The flag matters for functions only: a VALUES entry gives a record without collation
        // even when it is true.
        v = makeWholeRowVar(rte(RE_VALUES), 4, 0, true);
        EXPECT_EQ(v->vartype, RECORDOID);
        EXPECT_EQ(v->varcollid, 0u);
    });
}

TEST(Constructors, RawNodes)
{
    ScratchContext scratch;
    A_Expr *a = makeSimpleA_Expr(AX_OP, (char *) "<", nullptr, nullptr, 4);
    // Operator names are lists, so that they can be qualified; the constructor wraps the given
    // text in a list of one String.
    ASSERT_EQ(list_length(a->name), 1);
    EXPECT_STREQ(strVal(linitial(a->name)), "<");
    EXPECT_EQ(a->location, 4);
    // The type is identified by number alone, so the name list stays empty. Code reading a
    // TypeName has to allow for both forms.
    TypeName *tn = makeTypeNameFromOid(INT4OID, 7);
    EXPECT_EQ(tn->names, NIL);
    EXPECT_EQ(tn->typeOid, INT4OID);
    EXPECT_EQ(tn->typemod, 7);
    EXPECT_EQ(tn->location, -1);
    tn = makeTypeName((char *) "t");
    EXPECT_EQ(tn->typemod, -1);
    EXPECT_EQ(tn->typmods, NIL);
    DefElem *d = makeDefElem((char *) "opt", nullptr);
    EXPECT_EQ(d->defnamespace, nullptr);
    EXPECT_EQ(d->defaction, OA_UNSPECIFIED);
    d = makeDefElemExtended((char *) "ns", (char *) "opt", nullptr, OA_DROP);
    EXPECT_STREQ(d->defnamespace, "ns");
    EXPECT_EQ(d->defaction, OA_DROP);
}

namespace {

// Takes the tag at run time, which makeNode cannot do because it needs the type's name. All
// children are null, so the tests that use it check whether a kind is accepted, not which of its
// parts are visited.
Node *empty_node(NodeTag tag)
{
    /* Large enough for any of the kinds below; every field zero or null. */
    Node *node = newNode(1024, tag);
    if (tag == T_Const)
        ((Const *) node)->constisnull = true; /* a zero-length value has no bytes to compare */
    return node;
}

} // namespace

// Which kinds each traversal accepts: every kind of the walker table passes
// through the walker and the identity mutator (giving an equal new node, a
// Query itself); the kinds outside it are refused by both.
TEST(Traversals, KindsAcceptedAndRefused)
{
    ScratchContext scratch;
    const NodeTag accepted[] = {
        T_Var, T_Const, T_Param, T_CaseTestExpr, T_CoerceToDomainValue, T_SetToDefault,
        T_CurrentOfExpr, T_RangeTblRef, T_SortGroupClause, T_Query, T_Aggref, T_WindowFunc,
        T_ArrayRef, T_FuncExpr, T_OpExpr, T_DistinctExpr, T_NullIfExpr, T_NamedArgExpr,
        T_ScalarArrayOpExpr, T_BoolExpr, T_SubLink, T_SubPlan, T_AlternativeSubPlan, T_FieldSelect,
        T_FieldStore, T_RelabelType, T_CoerceViaIO, T_ArrayCoerceExpr, T_ConvertRowtypeExpr,
        T_CollateExpr, T_CoerceToDomain, T_NullTest, T_BooleanTest, T_CaseExpr, T_ArrayExpr,
        T_RowExpr, T_RowCompareExpr, T_CoalesceExpr, T_MinMaxExpr, T_XmlExpr, T_TargetEntry,
        T_JoinExpr, T_FromExpr, T_PlaceHolderVar, T_AppendRelInfo, T_PlaceHolderInfo,
        T_SetOperationStmt, T_WindowClause, T_CommonTableExpr,
    };
    Seen seen;
    for (NodeTag tag : accepted) {
        SCOPED_TRACE(tag);
        Node *node = empty_node(tag);
        auto err = catch_error([&] { expression_tree_walker(node, record_top, &seen); });
        // The message is read only when the expectation fails, which is just when err holds an
        // error; on success the right-hand side is not evaluated.
        EXPECT_FALSE(err) << err->message;
        Node *copy = nullptr;
        err = catch_error([&] { copy = identity(node, nullptr); });
        // Stops the test instead of going on, because after an error copy is still null and
        // nodeTag below would read through it.
        ASSERT_FALSE(err) << err->message;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(nodeTag(copy), tag);
        // True on both sides for a Query and false on both for the other kinds, so one line checks
        // that a Query is returned as it is and the rest are copied.
        EXPECT_EQ(copy == node, tag == T_Query);
        EXPECT_TRUE(equal(copy, node));
    }
    // Raw parse nodes, plan nodes and planner bookkeeping. T_RangeTblEntry is here as well:
    // entries are reached through range_table_walker, not as expressions.
    const NodeTag refused[] = {T_Alias, T_RangeVar, T_IntoClause, T_ColumnRef, T_A_Expr, T_SelectStmt,
                               T_InsertStmt, T_RangeTblEntry, T_DefElem, T_Integer, T_PlannedStmt,
                               T_SeqScan, T_RestrictInfo, T_PathKey};
    for (NodeTag tag : refused) {
        SCOPED_TRACE(tag);
        Node *node = empty_node(tag);
        // Built from the tag itself, so this check keeps working when the numbering of the kinds
        // changes.
        std::string expected = "unrecognized node type: " + std::to_string((int) tag);
        EXPECT_EQ(error_of([&] { expression_tree_walker(node, record_top, &seen); }), expected);
        EXPECT_EQ(error_of([&] { identity(node, nullptr); }), expected);
    }
}

TEST(Traversals, RawWalkerKinds)
{
    ScratchContext scratch;
    // Some kinds, such as T_SubLink, T_CaseExpr and T_JoinExpr, are also in the table of the
    // expression walker, because the same node type is used before and after analysis.
    const NodeTag accepted[] = {
        T_Alias, T_SetToDefault, T_CurrentOfExpr, T_Null, T_ColumnRef, T_ParamRef, T_A_Const,
        T_A_Star, T_RangeVar, T_NamedArgExpr, T_NullTest, T_BooleanTest, T_SubLink, T_CaseExpr,
        T_RowExpr, T_CoalesceExpr, T_MinMaxExpr, T_XmlExpr, T_JoinExpr, T_IntoClause, T_InsertStmt,
        T_DeleteStmt, T_UpdateStmt, T_SelectStmt, T_A_Expr, T_FuncCall, T_A_Indices, T_A_Indirection,
        T_A_ArrayExpr, T_ResTarget, T_TypeCast, T_CollateClause, T_SortBy, T_WindowDef,
        T_RangeSubselect, T_RangeFunction, T_TypeName, T_ColumnDef, T_LockingClause, T_XmlSerialize,
        T_WithClause, T_CommonTableExpr,
    };
    Seen seen;
    for (NodeTag tag : accepted) {
        SCOPED_TRACE(tag);
        // Each call starts from a fresh node with null children, so the walker must cope with an
        // absent part in each of these kinds.
        auto err = catch_error([&] { raw_expression_tree_walker(empty_node(tag), record_top, &seen); });
        EXPECT_FALSE(err) << err->message;
    }
    // The first nine are accepted by the expression walker in the test above, so the two walkers
    // cannot be exchanged; T_DefElem is refused by both.
    const NodeTag refused[] = {T_Var, T_Const, T_Param, T_FuncExpr, T_OpExpr, T_TargetEntry, T_Query,
                               T_FromExpr, T_SortGroupClause, T_IndexElem, T_DefElem};
    for (NodeTag tag : refused) {
        SCOPED_TRACE(tag);
        std::string expected = "unrecognized node type: " + std::to_string((int) tag);
        EXPECT_EQ(error_of([&] { raw_expression_tree_walker(empty_node(tag), record_top, &seen); }), expected);
    }
}
