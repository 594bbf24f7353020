// The generic walkers and mutators over expression trees: what the callback
// is shown, stopping, the kinds refused, and the independence of mutated
// copies; the raw-tree walker's refusal of analysed nodes.
#include "corvex.h"

#include "support/template1_checks.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "nodes/value.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Builds a new node on each call, so two calls with the same number give equal contents at
// different addresses; the tests below compare addresses.
Var *var(int16 attno)
{
    return makeVar(1, attno, INT4OID, -1, 0, 0);
}

// The operands go into the argument list as they are, null included, so a test can look for the
// very pointers it passed in.
OpExpr *op(Node *l, Node *r)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = 96;
    e->opresulttype = BOOLOID;
    e->args = list_make2(l, r);
    e->location = -1;
    return e;
}

// Records what the callback was shown at the top level (not descending).
struct Seen {
    std::vector<Node *> nodes;
    // Null means the walk is not to be stopped.
    Node *stop_at = nullptr;
};

bool record_top(Node *node, void *context)
{
    Seen *seen = (Seen *) context;
    // Recorded before any null test, so absent children show up as null entries; the CASE check
    // below depends on that.
    seen->nodes.push_back(node);
    // Without the null test, a null child would equal an unset stop_at and end the walk early.
    return node != nullptr && node == seen->stop_at;
}

// Descends everywhere, recording every node, stopping at stop_at.
bool record_all(Node *node, void *context)
{
    Seen *seen = (Seen *) context;
    if (node == nullptr)
        return false;
    // Recorded on the way down, so a parent comes before its children; nulls were dropped above,
    // unlike in record_top.
    seen->nodes.push_back(node);
    if (node == seen->stop_at)
        return true;
    return expression_tree_walker(node, record_all, context);
}

// Passes itself as the callback, so the mutator copies one level and comes back here for the
// children. Nothing is replaced, and the context is unused.
Node *identity(Node *node, void *context)
{
    return expression_tree_mutator(node, identity, context);
}

// Gives the empty string when nothing was raised, so comparing with an expected message also fails
// if the call succeeds.
std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->message : "";
}

// Every node and list of a tree, reached through the mutator's own notion
// of sub-trees (the callback sees each of them).
bool collect(Node *node, void *context)
{
    auto *set = (std::set<const void *> *) context;
    if (node == nullptr)
        return false;
    set->insert(node);
    if (IsA(node, CaseExpr)) {
        /* The WHEN clauses are visited by the CASE, never on their own. */
        CaseExpr *c = (CaseExpr *) node;
        // The walker shows a WHEN's condition and result but not the list or the CaseWhen itself.
        // Both are added by hand, or a mutator that reused them would go unnoticed.
        set->insert(c->args);
        const ListItem *cell;
        foreach (cell, c->args)
            set->insert(lfirst(cell));
    }
    return expression_tree_walker(node, collect, context);
}

// A tree with one node of most kinds the walkers know.
Node *rich_tree()
{
    // Built from the inside out. The finished tree is a list of a FromExpr and a TargetEntry. The
    // FromExpr's condition is COALESCE(function over ROW(var 3, CASE), NullTest over the
    // placeholder over the FieldStore); the TargetEntry holds the array subscript on var 5.
    CaseExpr *c = makeNode(CaseExpr);
    CaseWhen *w = makeNode(CaseWhen);
    w->expr = (Expr *) op((Node *) var(1), (Node *) var(2));
    w->result = (Expr *) makeConst(TEXTOID, -1, 100, -1, PointerGetDatum(nullptr), true, false);
    c->args = list_make1(w);
    c->defresult = (Expr *) makeNullConst(TEXTOID, -1, 100);
    RowExpr *row = makeNode(RowExpr);
    row->args = list_make2(var(3), c);
    // The mutator shares this list with its copy, and the walker does not show it, so it never
    // enters the address sets that must not overlap.
    row->colnames = list_make1(makeString((char *) "x"));
    FuncExpr *f = makeFuncExpr(1, INT4OID, list_make1(row), 0, 0, COERCIONFORM_CALL);
    Param *p = makeNode(Param);
    p->paramkind = PARAM_EXTERNAL;
    p->paramid = 1;
    p->paramtype = INT4OID;
    FieldStore *fs = makeNode(FieldStore);
    fs->arg = (Expr *) var(4);
    fs->newvals = list_make1(p);
    fs->fieldnums = list_make1_int(2);
    PlaceHolderVar *phv = makeNode(PlaceHolderVar);
    phv->phexpr = (Expr *) fs;
    NullTest *nt = makeNode(NullTest);
    nt->arg = (Expr *) phv;
    CoalesceExpr *co = makeNode(CoalesceExpr);
    co->args = list_make2(f, nt);
    ArrayRef *ar = makeNode(ArrayRef);
    ar->refexpr = (Expr *) var(5);
    ar->refupperindexpr = list_make1(makeConst(INT4OID, -1, 0, 4, Int32GetDatum(1), false, true));
    FromExpr *from = makeFromExpr(list_make1(makeNode(RangeTblRef)), (Node *) co);
    TargetEntry *tle = makeTargetEntry((Expr *) ar, 1, (char *) "a", false);
    return (Node *) list_make2(from, tle);
}

} // namespace

TEST(ExpressionWalker, ShowsOperandsAndListsAsTheTableSays)
{
    ScratchContext scratch;
    Seen seen;
    // Neither a null tree nor a Var leads to a callback call, which the empty record below
    // confirms for both.
    EXPECT_FALSE(expression_tree_walker(nullptr, record_top, &seen));
    EXPECT_FALSE(expression_tree_walker((Node *) var(1), record_top, &seen));
    EXPECT_TRUE(seen.nodes.empty());

    Var *a = var(1);
    Var *b = var(2);
    // An operator's operands are shown directly, without their list; the RowExpr below instead
    // shows its list as a single node, which the callback has to descend into itself.
    EXPECT_FALSE(expression_tree_walker((Node *) op((Node *) a, (Node *) b), record_top, &seen));
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{(Node *) a, (Node *) b}));

    seen.nodes.clear();
    RowExpr *row = makeNode(RowExpr);
    row->args = list_make2(a, b);
    EXPECT_FALSE(expression_tree_walker((Node *) row, record_top, &seen));
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{(Node *) row->args}));

    // A CASE shows each WHEN's condition and result, then the ELSE (null here).
    seen.nodes.clear();
    CaseExpr *c = makeNode(CaseExpr);
    CaseWhen *w = makeNode(CaseWhen);
    w->expr = (Expr *) a;
    w->result = (Expr *) b;
    c->args = list_make1(w);
    EXPECT_FALSE(expression_tree_walker((Node *) c, record_top, &seen));
    // The leading null is the CASE's own operand, unset here; the trailing one is the missing
    // ELSE.
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{nullptr, (Node *) a, (Node *) b, nullptr}));
}

TEST(ExpressionWalker, ATrueReturnStopsTheWholeWalk)
{
    ScratchContext scratch;
    Var *first = var(1);
    Var *second = var(2);
    FuncExpr *f = makeFuncExpr(1, INT4OID, list_make2(first, second), 0, 0, COERCIONFORM_CALL);
    Seen seen;
    seen.stop_at = (Node *) first;
    // Starts at the callback, not the walker, so the root is recorded too: the operator, the
    // function, then first make three entries. The true result passes up through both levels, so
    // neither second nor var 3 is reached.
    EXPECT_TRUE(record_all((Node *) op((Node *) f, (Node *) var(3)), &seen));
    ASSERT_EQ(seen.nodes.size(), 3u);
    EXPECT_EQ(seen.nodes.back(), (Node *) first);
    for (Node *n : seen.nodes)
        EXPECT_NE(n, (Node *) second);
}

TEST(ExpressionWalker, KindsOutsideTheTableAreErrors)
{
    ScratchContext scratch;
    Seen seen;
    // The number in each message is the node's tag, so renumbering the node kinds changes these
    // strings. Integer and OID lists have tags of their own and are refused, although a list of
    // nodes is accepted.
    EXPECT_EQ(error_of([&] { expression_tree_walker((Node *) makeNode(CaseWhen), record_top, &seen); }),
              "unrecognized node type: 327");
    EXPECT_EQ(error_of([&] { expression_tree_walker((Node *) makeAlias("a", NIL), record_top, &seen); }),
              "unrecognized node type: 300");
    EXPECT_EQ(error_of([&] { expression_tree_walker((Node *) list_make1_int(1), record_top, &seen); }),
              "unrecognized node type: 657");
    EXPECT_EQ(error_of([&] { expression_tree_mutator((Node *) list_make1_oid(1), identity, nullptr); }),
              "unrecognized node type: 658");
    EXPECT_EQ(error_of([&] { expression_tree_mutator((Node *) makeRangeVar(nullptr, (char *) "t", -1),
                                                     identity, nullptr); }),
              "unrecognized node type: 301");
}

TEST(ExpressionMutator, AcceptsABareCaseWhen)
{
    ScratchContext scratch;
    CaseWhen *w = makeNode(CaseWhen);
    w->expr = (Expr *) var(1);
    w->result = (Expr *) var(2);
    Node *copy = expression_tree_mutator((Node *) w, identity, nullptr);
    ASSERT_TRUE(IsA(copy, CaseWhen));
    EXPECT_NE(copy, (Node *) w);
    // The condition must be new as well; a flat copy of the CaseWhen would still point at the old
    // one.
    EXPECT_NE(((CaseWhen *) copy)->expr, w->expr);
    EXPECT_TRUE(equal(copy, w));
}

TEST(ExpressionMutator, IdentityGivesAnEqualTreeOfNewNodes)
{
    Template1 db;
    // rich_tree() calls makeNullConst, which looks up the type's length in the catalogs, so this
    // test needs a database and not just a scratch memory context.
    check_in_template1(db, [&] {
        Node *tree = rich_tree();
        Node *copy = identity(tree, nullptr);
        EXPECT_TRUE(equal(tree, copy));

        std::set<const void *> before;
        std::set<const void *> after;
        collect(tree, &before);
        collect(copy, &after);
        // Guards against an empty check: had collect stopped near the root, the loop below would
        // pass without comparing much.
        EXPECT_GT(before.size(), 20u);
        // Both trees are still allocated, so an address found in both sets means a shared node,
        // not recycled memory.
        for (const void *n : after)
            EXPECT_EQ(before.count(n), 0u) << "node of kind " << nodeTag(n) << " reused";
    });
}

TEST(ExpressionMutator, ReplacesWhatTheCallbackReturnsAndLeavesTheInput)
{
    ScratchContext scratch;
    // Replace every Var of attribute 2 by a constant.
    struct Local {
        static Node *mutate(Node *node, void *context)
        {
            // The context is the replacement itself, returned without copying; with several
            // matches, all of them would point at the same constant.
            if (node != nullptr && IsA(node, Var) && ((Var *) node)->varattno == 2)
                return (Node *) context;
            return expression_tree_mutator(node, mutate, context);
        }
    };
    Const *k = makeConst(INT4OID, -1, 0, 4, Int32GetDatum(7), false, true);
    OpExpr *o = op((Node *) var(1), (Node *) var(2));
    Node *result = Local::mutate((Node *) o, k);
    ASSERT_TRUE(IsA(result, OpExpr));
    // Compares addresses: the mutator stores the callback's result as it is.
    EXPECT_EQ(lsecond(((OpExpr *) result)->args), (void *) k);
    EXPECT_TRUE(IsA(lsecond(o->args), Var)) << "the input tree is unchanged";

    // Shared parts stay shared: a FieldStore's numbers are a new list, a
    // RowExpr's names are the same list.
    FieldStore *fs = makeNode(FieldStore);
    fs->arg = (Expr *) var(1);
    fs->fieldnums = list_make1_int(3);
    FieldStore *fsc = (FieldStore *) identity((Node *) fs, nullptr);
    EXPECT_NE(fsc->fieldnums, fs->fieldnums);
    EXPECT_TRUE(equal(fsc->fieldnums, fs->fieldnums));
    RowExpr *row = makeNode(RowExpr);
    row->colnames = list_make1(makeString((char *) "x"));
    RowExpr *rowc = (RowExpr *) identity((Node *) row, nullptr);
    // Changing the names through the copy would therefore change the original too.
    EXPECT_EQ(rowc->colnames, row->colnames);
}

TEST(RawExpressionWalker, RefusesAnalysedNodes)
{
    ScratchContext scratch;
    Seen seen;
    EXPECT_EQ(error_of([&] { raw_expression_tree_walker((Node *) var(1), record_top, &seen); }),
              "unrecognized node type: 303");
    // The null operands do no harm, as the operator is refused by its kind.
    EXPECT_EQ(error_of([&] { raw_expression_tree_walker((Node *) op(nullptr, nullptr), record_top, &seen); }),
              "unrecognized node type: 311");
    EXPECT_FALSE(raw_expression_tree_walker((Node *) makeString((char *) "x"), record_top, &seen));
    // The record is shared by the three calls above, so this also shows that the refused nodes led
    // to no callback.
    EXPECT_TRUE(seen.nodes.empty());
    // A range variable shows its alias.
    RangeVar *rv = makeRangeVar(nullptr, (char *) "t", -1);
    rv->alias = makeAlias("a", NIL);
    EXPECT_FALSE(raw_expression_tree_walker((Node *) rv, record_top, &seen));
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{(Node *) rv->alias}));
}

TEST(Walkers, SubQueriesAndSortClausesAreLeavesThatDoNotStopTheWalk)
{
    ScratchContext scratch;
    // Sub-queries are walked only through query_tree_walker; to the
    // expression walker a Query and a SortGroupClause have no children, and
    // walking them says "not stopped".
    Node *query = (Node *) makeNode(Query);
    Node *sortclause = (Node *) makeNode(SortGroupClause);
    auto never = [](Node *, void *) { return false; };
    EXPECT_FALSE(expression_tree_walker(query, never, nullptr));
    EXPECT_FALSE(expression_tree_walker(sortclause, never, nullptr));
    Var *after = var(1);
    Seen seen;
    // The Var comes last on purpose: it is recorded only if walking the Query and the sort clause
    // both returned false. The list itself is missing from the record because the walk starts in
    // the walker, which shows its elements.
    EXPECT_FALSE(expression_tree_walker((Node *) list_make3(query, sortclause, after), record_all, &seen));
    EXPECT_EQ(seen.nodes, (std::vector<Node *>{query, sortclause, (Node *) after}));
}
