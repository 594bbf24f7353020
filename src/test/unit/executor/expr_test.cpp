// Expression evaluation: one truth table of the null rules of every kind,
// errors raised at initialisation, set-returning functions in both
// protocols and their errors.
#include "corvex.h"

#include "expr_builders.h"
#include "miscadmin.h"
#include "support/template1_checks.h"
#include "nodes/execnodes.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace exprb;

namespace {

// Evaluation reads the type rows (output functions, array element layout): in a template1 backend.
class Expressions : public Template1Suite<Expressions> {
  protected:
    // The suite hands its own db_ to check_in_template1, so a test supplies just the body; the
    // body reads catalog rows and therefore has to run through here.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// Seven ARRAY levels over ARRAY[1]: a seven-dimensional result.
Expr *nested_arrays(int levels)
{
    // The base array already counts as one level, so the loop wraps levels - 1 times:
    // nested_arrays(6) wraps five times and gives {{{{{{1}}}}}}, and nested_arrays(7) wraps six
    // times and goes over the limit. The second argument of array_of says whether the elements are
    // themselves arrays: false for the integer, true for the wrappers.
    Expr *e = array_of(list_make1(i4(1)), false);
    for (int i = 1; i < levels; i++)
        e = array_of(list_make1(e), true);
    return e;
}

// A table of expression trees, each evaluated without a row and compared as text. A value is
// written the way its type prints, a null as "null", and a raised error as "error", its SQLSTATE
// and its message, so successes and failures share one column.
TEST_F(Expressions, TruthTableOfNullsAndErrors)
{
    in_backend([&] {
        // The sql text is a label for failure messages and is never parsed; what runs is the tree
        // that build returns. When changing a row, keep the two in step by hand. Building is
        // deferred to a function so that nodes are allocated while the loop runs, not when the
        // table is set up.
        struct Case {
            const char *sql;
            std::function<Expr *()> build;
            const char *expected;
        } cases[] = {
            {"TRUE OR NULL", [] { return or_(b(true), null_b()); }, "t"},
            {"FALSE OR NULL", [] { return or_(b(false), null_b()); }, "null"},
            {"FALSE AND NULL", [] { return and_(b(false), null_b()); }, "f"},
            {"TRUE AND NULL", [] { return and_(b(true), null_b()); }, "null"},
            {"NOT NULL", [] { return not_(null_b()); }, "null"},
            {"NOT FALSE", [] { return not_(b(false)); }, "t"},
            {"NULLIF(1,1)", [] { return nullif(i4(1), i4(1)); }, "null"},
            {"NULLIF(NULL,1)", [] { return nullif(null_i4(), i4(1)); }, "null"},
            {"NULLIF(1,NULL)", [] { return nullif(i4(1), null_i4()); }, "1"},
            {"NULLIF(1,2)", [] { return nullif(i4(1), i4(2)); }, "1"},
            {"1 = ANY('{2,NULL}')", [] { return any_all(true, i4(1), int_array({2, std::nullopt})); }, "null"},
            {"1 = ANY('{NULL,1}')", [] { return any_all(true, i4(1), int_array({std::nullopt, 1})); }, "t"},
            {"1 = ANY('{1,NULL}')", [] { return any_all(true, i4(1), int_array({1, std::nullopt})); }, "t"},
            {"1 = ALL('{1,NULL}')", [] { return any_all(false, i4(1), int_array({1, std::nullopt})); }, "null"},
            {"1 = ALL('{2,NULL}')", [] { return any_all(false, i4(1), int_array({2, std::nullopt})); }, "f"},
            {"1 = ALL('{NULL,1}')", [] { return any_all(false, i4(1), int_array({std::nullopt, 1})); }, "null"},
            {"1 = ALL('{1,1}')", [] { return any_all(false, i4(1), int_array({1, 1})); }, "t"},
            {"5 = ANY('{3,NULL,5}')", [] { return any_all(true, i4(5), int_array({3, std::nullopt, 5})); }, "t"},
            {"1 = ANY('{}')", [] { return any_all(true, i4(1), int_array({})); }, "f"},
            {"1 = ALL('{}')", [] { return any_all(false, i4(1), int_array({})); }, "t"},
            {"NULL = ANY('{}')", [] { return any_all(true, null_i4(), int_array({})); }, "f"},
            {"NULL = ALL('{}')", [] { return any_all(false, null_i4(), int_array({})); }, "t"},
            {"NULL = ANY('{1,2}')", [] { return any_all(true, null_i4(), int_array({1, 2})); }, "null"},
            {"1 = ANY(NULL::int[])",
             [] { return any_all(true, i4(1), (Expr *) makeNullConst(INT4ARRAYOID, -1, InvalidOid)); }, "null"},
            {"1 = ANY('{3,2,1}')", [] { return any_all(true, i4(1), int_array({3, 2, 1})); }, "t"},
            {"NULL IS DISTINCT FROM NULL", [] { return distinct(null_i4(), null_i4()); }, "f"},
            {"NULL IS DISTINCT FROM 1", [] { return distinct(null_i4(), i4(1)); }, "t"},
            {"1 IS DISTINCT FROM NULL", [] { return distinct(i4(1), null_i4()); }, "t"},
            {"1 IS DISTINCT FROM 1", [] { return distinct(i4(1), i4(1)); }, "f"},
            {"1 IS DISTINCT FROM 2", [] { return distinct(i4(1), i4(2)); }, "t"},
            {"GREATEST(NULL,3,5,NULL)", [] { return greatest(lappend(list_make3(null_i4(), i4(3), i4(5)), null_i4())); }, "5"},
            {"GREATEST(5,3)", [] { return greatest(list_make2(i4(5), i4(3))); }, "5"},
            {"GREATEST(NULL,NULL)", [] { return greatest(list_make2(null_i4(), null_i4())); }, "null"},
            {"ROW(1,NULL) IS NULL", [] { return null_test(row(list_make2(i4(1), null_i4())), NULLTEST_IS_NULL, true); }, "f"},
            {"ROW(1,NULL) IS NOT NULL",
             [] { return null_test(row(list_make2(i4(1), null_i4())), NULLTEST_IS_NOT_NULL, true); }, "f"},
            {"ROW(NULL,NULL) IS NULL",
             [] { return null_test(row(list_make2(null_i4(), null_i4())), NULLTEST_IS_NULL, true); }, "t"},
            {"ROW(1,2) IS NOT NULL", [] { return null_test(row(list_make2(i4(1), i4(2))), NULLTEST_IS_NOT_NULL, true); }, "t"},
            {"NULL IS NULL", [] { return null_test(null_i4(), NULLTEST_IS_NULL, false); }, "t"},
            {"(1,NULL) < (2,0)", [] { return row_less(i4(1), null_i4(), i4(2), i4(0)); }, "t"},
            {"(1,NULL) < (1,0)", [] { return row_less(i4(1), null_i4(), i4(1), i4(0)); }, "null"},
            {"(1,2) < (1,3)", [] { return row_less(i4(1), i4(2), i4(1), i4(3)); }, "t"},
            {"(1,3) < (1,3)", [] { return row_less(i4(1), i4(3), i4(1), i4(3)); }, "f"},
            {"(1,3) <= (1,3)", [] { return row_compare(RCT_LESS_EQUAL, i4(1), i4(3), i4(1), i4(3)); }, "t"},
            {"(1,3) >= (1,4)", [] { return row_compare(RCT_GREATER_EQUAL, i4(1), i4(3), i4(1), i4(4)); }, "f"},
            {"(1,3) > (1,3)", [] { return row_compare(RCT_GREATER, i4(1), i4(3), i4(1), i4(3)); }, "f"},
            {"(2,0) > (1,5)", [] { return row_compare(RCT_GREATER, i4(2), i4(0), i4(1), i4(5)); }, "t"},
            {"CASE WHEN NULL THEN 1 WHEN TRUE THEN 2 END",
             [] { return case_when(list_make2(null_b(), b(true)), list_make2(i4(1), i4(2)), nullptr); }, "2"},
            {"CASE WHEN NULL THEN 1 END", [] { return case_when(list_make1(null_b()), list_make1(i4(1)), nullptr); }, "null"},
            {"CASE WHEN FALSE THEN 1 ELSE 3 END",
             [] { return case_when(list_make1(b(false)), list_make1(i4(1)), i4(3)); }, "3"},
            {"COALESCE(NULL,2,3)",
             [] {
                 // The first argument is null and is passed over, the second is not and ends the
                 // search, so the result is 2 and the 3 must not win.
                 CoalesceExpr *c = makeNode(CoalesceExpr);
                 c->coalescetype = INT4OID;
                 c->args = list_make3(null_i4(), i4(2), i4(3));
                 return (Expr *) c;
             },
             "2"},
            {"ARRAY[1,NULL,3]", [] { return array_of(list_make3(i4(1), null_i4(), i4(3)), false); }, "{1,NULL,3}"},
            {"ARRAY[ARRAY[1,2],ARRAY[3,4]]",
             [] {
                 // Two one-dimensional arrays of length 2 become one array of two dimensions, 2 by
                 // 2. The outer true is what makes the elements get merged as sub-arrays instead
                 // of stored as single values.
                 return array_of(list_make2(array_of(list_make2(i4(1), i4(2)), false),
                                            array_of(list_make2(i4(3), i4(4)), false)),
                                 true);
             },
             "{{1,2},{3,4}}"},
            {"ARRAY[ARRAY[1,NULL],ARRAY[3,4]]",
             [] {
                 // A null inside a sub-array is an ordinary element and keeps its place in the
                 // merged result. That differs from a sub-array that is null as a whole, which is
                 // tested further down.
                 return array_of(list_make2(array_of(list_make2(i4(1), null_i4()), false),
                                            array_of(list_make2(i4(3), i4(4)), false)),
                                 true);
             },
             "{{1,NULL},{3,4}}"},
            {"ARRAY[ARRAY[1,2],ARRAY[3]]",
             [] {
                 // The sub-arrays have lengths 2 and 1, which cannot form a rectangle.
                 return array_of(list_make2(array_of(list_make2(i4(1), i4(2)), false), array_of(list_make1(i4(3)), false)),
                                 true);
             },
             "error 2202E: multidimensional arrays must have array expressions with matching dimensions"},
            {"ARRAY[ARRAY[1,2],NULL]",
             [] {
                 // A null sub-array has no dimensions, so next to one of length 2 it counts as a
                 // mismatch and not as a null element. When no sub-array has any elements, as in
                 // the next case, the result is the empty array instead.
                 return array_of(list_make2(array_of(list_make2(i4(1), i4(2)), false),
                                            (Expr *) makeNullConst(INT4ARRAYOID, -1, InvalidOid)),
                                 true);
             },
             "error 2202E: multidimensional arrays must have array expressions with matching dimensions"},
            {"ARRAY[NULL::int[], '{}']",
             [] { return array_of(list_make2((Expr *) makeNullConst(INT4ARRAYOID, -1, InvalidOid), int_array({})), true); },
             "{}"},
            {"six dimensions", [] { return nested_arrays(6); }, "{{{{{{1}}}}}}"},
            {"seven dimensions", [] { return nested_arrays(7); },
             "error 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
            {"('{1,2}')[NULL]", [] { return subscript(int_array({1, 2}), null_i4(), nullptr); }, "null"},
            {"('{1,2}')[2]", [] { return subscript(int_array({1, 2}), i4(2), nullptr); }, "2"},
            {"a[NULL] := 5", [] { return subscript(int_array({1, 2}), null_i4(), i4(5)); },
             "error 22004: array subscript in assignment must not be null"},
            {"NULL::int[][2] := 5",
             [] { return subscript((Expr *) makeNullConst(INT4ARRAYOID, -1, InvalidOid), i4(2), i4(5)); }, "[2:2]={5}"},
            {"('{1,2,3}')[2:3]", [] { return slice(int_array({1, 2, 3}), list_make1(i4(2)), list_make1(i4(3))); }, "{2,3}"},
            {"('{1,2,3}')[NULL:3]", [] { return slice(int_array({1, 2, 3}), list_make1(null_i4()), list_make1(i4(3))); },
             "null"},
            {"bounds lists of two lengths",
             [] { return slice(int_array({1, 2, 3}), list_make1(i4(1)), list_make2(i4(1), i4(2))); },
             "error XX000: upper and lower index lists are not same length"},
            {"six subscripts",
             [] {
                 // Six subscripts is the largest number accepted. The array has one dimension, so
                 // the count does not match it and the fetch gives null, not an error.
                 List *subs = NIL;
                 for (int i = 0; i < 6; i++)
                     subs = lappend(subs, i4(1));
                 // subscript() makes a node with a single index; replacing its refupperindexpr
                 // list afterwards gives a node with any number of them.
                 ArrayRef *r = (ArrayRef *) subscript(int_array({1}), i4(1), nullptr);
                 r->refupperindexpr = subs;
                 return (Expr *) r;
             },
             "null"},
            {"seven subscripts",
             [] {
                 // One subscript more than the limit. The outcome changes from null to an error,
                 // which shows that the limit is checked apart from the dimensions the array
                 // really has.
                 List *subs = NIL;
                 for (int i = 0; i < 7; i++)
                     subs = lappend(subs, i4(1));
                 ArrayRef *r = (ArrayRef *) subscript(int_array({1}), i4(1), nullptr);
                 r->refupperindexpr = subs;
                 return (Expr *) r;
             },
             "error 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
            {"a[1] := 7", [] { return subscript(int_array({1, 2}), i4(1), i4(7)); }, "{7,2}"},
        };
        // EXPECT_EQ does not leave the loop, so one failing row does not hide the rows after it,
        // and the label tells which row failed.
        for (const Case &c : cases) {
            EXPECT_EQ(eval(c.build()), c.expected) << c.sql;
        }
    });
}

// One expression state is evaluated again and again while the row in its slot changes. The test
// covers reading columns through the expression context, null propagation, and the checks on a
// column's type and number.
TEST_F(Expressions, ArithmeticAndColumnsOfTheScanRow)
{
    in_backend([&] {
        // Three integer columns without names; the expressions refer to them by number, counted
        // from 1.
        TupleDesc desc = CreateTemplateTupleDesc(3, false);
        for (int i = 1; i <= 3; i++)
            TupleDescInitEntry(desc, (int16) i, nullptr, INT4OID, -1, 0);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        ExprContext *econtext = CreateStandaloneExprContext();
        // The context keeps a pointer to the slot, so rows stored in the slot later are seen by
        // the next evaluation without setting this again. The Var nodes below, with relation
        // number 1, are looked up in this scan tuple.
        econtext->scanTuple = slot;
        // a + b * 2 > c
        Expr *a = (Expr *) makeVar(1, 1, INT4OID, -1, InvalidOid, 0);
        Expr *bv = (Expr *) makeVar(1, 2, INT4OID, -1, InvalidOid, 0);
        Expr *c = (Expr *) makeVar(1, 3, INT4OID, -1, InvalidOid, 0);
        // The tree is built once, with b * 2 nested under the plus to give the precedence that SQL
        // text would. The parent is null, since nothing in this expression has to register with a
        // plan node.
        ExprEvalState *state = ExecInitExpr(gt(plus(a, times(bv, i4(2))), c), nullptr);
        struct {
            int a, b, c;
            bool result;
        } rows[] = {{1, 2, 5, false}, {1, 2, 4, true}, {-3, 0, -4, true}};
        // In the first two rows a + b * 2 is 1 + 4 = 5: against c = 5 the strict comparison is
        // false, against c = 4 it is true. In the third, -3 + 0 = -3 is greater than -4, which
        // checks negative values.
        for (const auto &r : rows) {
            // The order is fixed for a virtual tuple: empty the slot, fill the value and null
            // arrays, then call ExecStoreVirtualTuple, which marks the slot as holding a row
            // without copying anything.
            ExecClearTuple(slot);
            slot->tts_values[0] = Int32GetDatum(r.a);
            slot->tts_values[1] = Int32GetDatum(r.b);
            slot->tts_values[2] = Int32GetDatum(r.c);
            slot->tts_isnull[0] = slot->tts_isnull[1] = slot->tts_isnull[2] = false;
            ExecStoreVirtualTuple(slot);
            bool isnull;
            // The null last argument means that the caller has no way to receive a set, so the
            // expression must give exactly one value.
            EXPECT_EQ(DatumGetBool(ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr)), r.result);
            EXPECT_FALSE(isnull);
        }
        // A strict operator with a null column: null, the function is not called.
        ExecClearTuple(slot);
        // Just the null flags are written; the values set by the last loop round are not touched.
        // With those values (-3, 0, -4) the result would be true, so a null here comes from the
        // flag of a, passed up through the plus and then the comparison.
        slot->tts_isnull[0] = true;
        slot->tts_isnull[1] = slot->tts_isnull[2] = false;
        ExecStoreVirtualTuple(slot);
        bool isnull;
        // The returned Datum is ignored, because it has no meaning once isnull is set.
        ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);
        EXPECT_TRUE(isnull);

        // A column of another type than the query expects.
        ExprEvalState *wrong = ExecInitExpr((Expr *) makeVar(1, 2, TEXTOID, -1, InvalidOid, 0), nullptr);
        // Initialisation of this Var is outside catch_error and has to succeed: the column's type
        // is compared with the row's descriptor when the expression is evaluated, since no row is
        // known earlier. The slot still holds the row from above, whose second column is not null.
        auto err = catch_error([&] { ExecEvalExprSwitchContext(wrong, econtext, &isnull, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "attribute 2 has wrong type");
        EXPECT_EQ(err->detail, "Table has type integer, but query expects text.");
        // The same split for a column number past the end: the state can be built, and evaluation
        // against the three-column row fails.
        ExprEvalState *beyond = ExecInitExpr((Expr *) makeVar(1, 4, INT4OID, -1, InvalidOid, 0), nullptr);
        err = catch_error([&] { ExecEvalExprSwitchContext(beyond, econtext, &isnull, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "attribute number 4 exceeds number of columns 3");
    });
}

// The errors here come from ExecInitExpr, and no expression is evaluated. Wrong trees must be
// refused while the states are being built, including those that depend on the kind of plan node
// given as parent.
TEST_F(Expressions, InitialisationRefusesMisplacedAggregatesAndUncomparableTypes)
{
    in_backend([&] {
        // Sets just the result type and the arguments, which is enough for the checks made at
        // initialisation. The nodes name no aggregate function and cannot be executed.
        auto aggref = [](List *args) {
            Aggref *a = makeNode(Aggref);
            a->aggtype = INT4OID;
            a->args = args;
            return (Expr *) a;
        };
        AggNodeState *agg = makeNode(AggNodeState);
        // The parent is a proper aggregate node, so the outer call is accepted and the failure is
        // caused by the second Aggref among its arguments.
        auto err = catch_error([&] { ExecInitExpr(aggref(list_make1(aggref(list_make1(i4(1))))), &agg->ps); });
        ASSERT_TRUE(err);
        EXPECT_EQ(error_text(*err), "error 42803: aggregate function calls cannot be nested");

        // A fresh node state, so that anything the refused call above left in the first one cannot
        // affect the counts. Initialising an Aggref adds it to its parent: two separate calls give
        // numAggs 2 and two entries in aggRefs.
        AggNodeState *agg2 = makeNode(AggNodeState);
        ExecInitExpr(aggref(list_make1(i4(1))), &agg2->ps);
        ExecInitExpr(aggref(list_make1(i4(2))), &agg2->ps);
        EXPECT_EQ(agg2->numAggs, 2);
        EXPECT_EQ(list_length(agg2->aggRefs), 2);

        // The node tag is overwritten so that the parent presents itself as a Result node. An
        // Aggref has nowhere to register there, and is refused even with no arguments.
        PlanNodeState *result = makeNode(PlanNodeState);
        result->type = T_ResultNodeState;
        err = catch_error([&] { ExecInitExpr(aggref(NIL), result); });
        ASSERT_TRUE(err);
        EXPECT_EQ(error_text(*err), "error XX000: Aggref found in non-Agg plan node");

        // The parent is of the right kind for window functions, so the nesting of inner in outer
        // is the one thing left to refuse.
        WindowAggNodeState *win = makeNode(WindowAggNodeState);
        WindowFunc *inner = makeNode(WindowFunc);
        inner->wintype = INT4OID;
        WindowFunc *outer = makeNode(WindowFunc);
        outer->wintype = INT4OID;
        outer->args = list_make1(inner);
        err = catch_error([&] { ExecInitExpr((Expr *) outer, &win->ps); });
        ASSERT_TRUE(err);
        EXPECT_EQ(error_text(*err), "error 42P20: window function calls cannot be nested");

        // GREATEST over a type without a comparison procedure fails before any row.
        MinMaxExpr *m = makeNode(MinMaxExpr);
        // A null constant is enough as argument, because the comparison function is looked up from
        // the type before any value is read.
        m->minmaxtype = POINTOID;
        m->args = list_make1(makeNullConst(POINTOID, -1, InvalidOid));
        err = catch_error([&] { ExecInitExpr((Expr *) m, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(error_text(*err), "error 42883: could not identify a comparison function for type point");

        // No node, no state; a list gives a list of states in order.
        EXPECT_EQ(ExecInitExpr(nullptr, nullptr), nullptr);
        List *exprs = list_make3(i4(1), i4(2), i4(3));
        // A list travels through ExecInitExpr under a cast, both as argument and as result.
        // project_all depends on this form to initialise a whole target list at once.
        List *states = (List *) ExecInitExpr((Expr *) exprs, nullptr);
        ASSERT_EQ(list_length(states), 3);
        // Each state points back to the node it was made from, so comparing the second state with
        // the second expression checks that the order is kept.
        EXPECT_EQ(((ExprEvalState *) lsecond(states))->exprNode, (Expr *) lsecond(exprs));

        err = catch_error([&] {
            RowExpr *r = (RowExpr *) row(list_make1(i4(1)));
            // The row is valid as built; changing its type to integer is what makes initialisation
            // fail. The test requires an error but does not fix its text.
            r->row_typeid = INT4OID; // not composite
            ExecInitExpr((Expr *) r, nullptr);
        });
        ASSERT_TRUE(err);

        // The node is left empty: the missing parent has to be reported before the contents of the
        // SubPlan matter.
        SubPlan *sp = makeNode(SubPlan);
        err = catch_error([&] { ExecInitExpr((Expr *) sp, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "SubPlan found with no parent plan");
        // SetToDefault is a node kind that expression initialisation does not handle. The expected
        // number is taken from the enum, so the test holds when tags are renumbered.
        err = catch_error([&] { ExecInitExpr((Expr *) makeNode(SetToDefault), nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized node type: " + std::to_string((int) T_SetToDefault));
        err = catch_error([&] {
            Param *p = makeNode(Param);
            // Sublink parameters are refused when the state is built. Unlike the node tag above,
            // the number 2 is written out in the expected message, so reordering the parameter
            // kinds breaks this check.
            p->paramkind = PARAM_SUBLINK;
            ExecInitExpr((Expr *) p, nullptr);
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "unrecognized paramkind: 2");
    });
}

// Initialisation recurses into the argument of each NOT, so a deep enough tree must end in a
// regular error instead of overrunning the stack and killing the process.
TEST_F(Expressions, DeepExpressionTreesMeetTheStackGuard)
{
    in_backend([&] {
        // Stack depth is measured from a base address, which is set here to the current frame. The
        // previous value is kept, because it has to be put back before the test ends.
        char *old = set_stack_base();
        // The tree is built from the inside out in a loop, so making 200000 levels needs no
        // recursion and the first deep descent happens in ExecInitExpr.
        Expr *e = i4(0);
        for (int i = 0; i < 200000; i++)
            e = not_(e);
        auto err = catch_error([&] { ExecInitExpr(e, nullptr); });
        // This must come before the assertion: ASSERT_TRUE returns from the function on failure
        // and would leave the changed stack base in place.
        restore_stack_base(old);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "54001");
    });
}

// ---- set-returning functions ----

// Rows of a projection over target items, as strings "v1,v2"; or the error.
std::string project_all(List *items, int maxRows = 100)
{
    // Rows are collected here as they arrive. If an error is raised after some rows, they are
    // dropped and the caller gets the error text alone. An empty string therefore means that the
    // projection ended without giving a row.
    std::string out;
    auto err = catch_error([&] {
        List *tlist = NIL;
        int16 resno = 1;
        for (ListItem *lc = list_head(items); lc != nullptr; lc = lnext(lc))
            tlist = lappend(tlist, makeTargetEntry((Expr *) lfirst(lc), resno++, nullptr, false));
        // The result slot takes its columns from the same target list that is projected, so the
        // types used for printing below match the values.
        TupleDesc desc = ExecTypeFromTL(tlist, false);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        ExprContext *econtext = CreateStandaloneExprContext();
        List *states = (List *) ExecInitExpr((Expr *) tlist, nullptr);
        ProjectionInfo *proj = ExecBuildProjectionInfo(states, econtext, slot, nullptr);
        // The cap keeps a set that never reports its end from hanging the test; reaching it gives
        // a cut-off result, not an error.
        for (int n = 0; n < maxRows; n++) {
            ExprDoneCond done;
            TupleTableSlot *r = ExecProject(proj, &done);
            // The end of a set is reported by a call of its own, which carries no row. The status
            // has to be tested before the slot is read, and the slot must then be empty.
            if (done == ExprEndResult) {
                EXPECT_TRUE(TupIsNull(r));
                break;
            }
            std::string line;
            for (int i = 0; i < desc->natts; i++)
                line += (i ? "," : "") + show(desc->attrs[i]->atttypid, r->tts_values[i], r->tts_isnull[i]);
            out += (out.empty() ? "" : " ") + line;
            // No target item returned a set, so this was the one and only row. Without the break
            // the same row would be projected again until maxRows.
            if (done == ExprSingleResult)
                break;
        }
        // Freeing the context also runs the shutdown callbacks of functions whose sets were not
        // read to the end, for instance when maxRows stopped the loop.
        FreeExprContext(econtext, true);
    });
    return err ? error_text(*err) : out;
}

// The set-returning functions of the test module, as qx_proc rows of C functions.
class SetFunctions : public Template1Suite<SetFunctions> {
  protected:
    // Does what the helper of the other suite does, but first adds the catalog rows that the
    // tests' function calls refer to by OID.
    static void in_backend(const std::function<void()> &body)
    {
        check_in_template1(*db_, [&] {
            // Every function entered here is strict, returns a set and takes one integer; the OID,
            // the C symbol and the result type vary. The name is made from the OID, giving for
            // example exec_test_72001, because materialize_ints is entered twice and two rows with
            // the same name, schema and argument types would collide. prosrc holds the symbol to
            // load and probin the library it is in.
            auto put = [](Oid oid, const char *name, Oid rettype = INT4OID) {
                Oid int4_arg[1] = {INT4OID};
                InsertCatalogRow(ProcedureRelationId,
                                 {{"proname", CatalogNameValue(("exec_test_" + std::to_string(oid)).c_str())},
                                  {"pronamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                                  {"proowner", ObjectIdGetDatum(10)},
                                  {"prolang", ObjectIdGetDatum(13)}, // C
                                  {"procost", Float4GetDatum(1)},
                                  {"prorows", Float4GetDatum(1000)},
                                  {"proisstrict", BoolGetDatum(true)},
                                  {"proretset", BoolGetDatum(true)},
                                  {"provolatile", CharGetDatum('v')},
                                  {"pronargs", Int16GetDatum(1)},
                                  {"prorettype", ObjectIdGetDatum(rettype)},
                                  {"proargtypes", PointerGetDatum(buildoidvector(int4_arg, 1))},
                                  {"prosrc", PointerGetDatum(cstring_to_text(name))},
                                  {"probin", PointerGetDatum(cstring_to_text(EXECUTOR_TEST_MODULE))}},
                                 oid);
            };
            put(kMaterializeInts, "materialize_ints");
            put(kMaterializeWrongType, "materialize_wrong_type");
            put(kMaterializeBroken, "materialize_broken");
            // The same C function as the first entry, declared to return record. Its column types
            // are then unknown from the catalog and must come from the descriptor it returns.
            put(kMaterializeRecords, "materialize_ints", RECORDOID);
            // Rows inserted by the current command are not visible to later lookups in the same
            // transaction until the command counter moves on; without this the calls in body would
            // not find the functions.
            CommandCounterIncrement();
            body();
        });
    }
    // The numbers must differ from one another, and calls through func() must pass the result type
    // that put() entered: RECORDOID for kMaterializeRecords and integer for the other three.
    static constexpr Oid kMaterializeInts = 72001, kMaterializeWrongType = 72002, kMaterializeBroken = 72003,
                         kMaterializeRecords = 72004;
};

// Every set in the target list moves on by one value per row, and a set that ends before the
// others starts over. Output stops when all of them end on the same call.
TEST_F(SetFunctions, ValuePerCallItemsAdvanceInLockstep)
{
    in_backend([&] {
        EXPECT_EQ(project_all(list_make1(series(1, 3))), "1 2 3");
        // With lengths 2 and 3 the first column runs 1 2 1 2 1 2 and the second 1 2 3 1 2 3. They
        // first end together after six rows, the least common multiple of the lengths.
        EXPECT_EQ(project_all(list_make2(series(1, 2), series(1, 3))), "1,1 2,2 1,3 2,1 1,2 2,3");
        // Equal lengths end together after two rows: the sets are paired, not combined into all
        // four pairs.
        EXPECT_EQ(project_all(list_make2(series(1, 2), series(1, 2))), "1,1 2,2");
        EXPECT_EQ(project_all(list_make1(series(1, 0))), "");
        // An empty set beside a non-empty one leaves no rows at all, where the shorter set in the
        // cases above was restarted.
        EXPECT_EQ(project_all(list_make2(series(1, 2), series(1, 0))), "");
        // A plain value does not take part in the stepping and is repeated for each row of the
        // set.
        EXPECT_EQ(project_all(list_make2(i4(7), series(1, 2))), "7,1 7,2");
        // A function that does not return a set over a set argument: one value per argument value.
        EXPECT_EQ(project_all(list_make1(plus(series(1, 3), i4(10)))), "11 12 13");
        // A set-returning function over a set argument: all its values per argument value.
        EXPECT_EQ(project_all(list_make1(func(F_GENERATE_SERIES_INT4, INT4OID, true, list_make2(i4(1), series(1, 3))))),
                  "1 1 2 1 2 3");
        // Strict with a null argument: an empty set, not a null.
        EXPECT_EQ(project_all(list_make1(func(F_GENERATE_SERIES_INT4, INT4OID, true, list_make2(i4(1), null_i4())))), "");
        // Without any set the projection reports a single result, so exactly one row comes out.
        EXPECT_EQ(project_all(list_make2(i4(1), i4(2))), "1,2");
    });
}

// Two ways of running an expression are compared: eval offers no place for a set, while
// project_all accepts one. The refusals that have to hold even where sets are allowed go through
// project_all or have a message of their own.
TEST_F(SetFunctions, SetsWhereNoneIsAcceptedAndTwoSetArgumentsAreRefused)
{
    in_backend([&] {
        EXPECT_EQ(eval(series(1, 3)), "error 0A000: set-valued function called in context that cannot accept a set");
        // The plus itself returns no set, but a set among its arguments would make it give several
        // values, so it is refused in the same way.
        EXPECT_EQ(eval(plus(i4(1), series(1, 3))),
                  "error 0A000: set-valued function called in context that cannot accept a set");
        // The caller accepts sets here, so the general refusal does not apply and the error is
        // about having two set arguments in one call. One set argument is allowed, as the lockstep
        // test shows.
        EXPECT_EQ(project_all(list_make1(plus(series(1, 2), series(1, 3)))),
                  "error 0A000: functions and operators can take at most one set argument");
        // IS DISTINCT FROM, NULLIF and ANY/ALL each refuse a set argument under their own name and
        // with SQLSTATE 42804, not with the general message above.
        EXPECT_EQ(eval(distinct(series(1, 2), i4(1))), "error 42804: IS DISTINCT FROM does not support set arguments");
        EXPECT_EQ(eval(nullif(series(1, 2), i4(1))), "error 42804: NULLIF does not support set arguments");
        EXPECT_EQ(eval(any_all(true, series(1, 2), int_array({1}))),
                  "error 42804: op ANY/ALL (array) does not support set arguments");
    });
}

// These functions return their whole result in a store on the first call, and the executor hands
// out its rows one at a time. Before that it checks the returned descriptor against the declared
// type, and that the function kept to the protocol.
TEST_F(SetFunctions, MaterializedSetsAreReadOutAndCheckedAgainstTheRowShape)
{
    in_backend([&] {
        // The function gives ten times the row number for as many rows as its argument says: 3
        // gives 10 20 30, and 0 gives an empty set.
        EXPECT_EQ(project_all(list_make1(func(kMaterializeInts, INT4OID, true, list_make1(i4(3))))), "10 20 30");
        EXPECT_EQ(project_all(list_make1(func(kMaterializeInts, INT4OID, true, list_make1(i4(0))))), "");
        std::string err;
        // The projection is set up by hand because project_all returns the code and message alone,
        // and the detail line has to be checked too.
        auto caught = catch_error([&] {
            // Both the call and the catalog row say integer. The text type shows up in the
            // descriptor that the function returns, so the mismatch cannot be found before the
            // call.
            List *tl = list_make1(makeTargetEntry(func(kMaterializeWrongType, INT4OID, true, list_make1(i4(1))), 1, nullptr, false));
            ExprContext *econtext = CreateStandaloneExprContext();
            TupleTableSlot *slot = MakeSingleTupleTableSlot(ExecTypeFromTL(tl, false));
            ProjectionInfo *proj = ExecBuildProjectionInfo((List *) ExecInitExpr((Expr *) tl, nullptr), econtext, slot, nullptr);
            ExprDoneCond done;
            ExecProject(proj, &done);
        });
        ASSERT_TRUE(caught);
        EXPECT_EQ(error_text(*caught), "error 42804: function return row and query-specified return row do not match");
        EXPECT_EQ(caught->detail, "Returned type text at ordinal position 1, but query expects integer.");
        EXPECT_EQ(project_all(list_make1(func(kMaterializeBroken, INT4OID, true, list_make1(i4(1))))),
                  "error 39P02: table-function protocol for materialize mode was not followed");
    });
}

// The rows a function in FROM gives, read back from its store; or the error.
// expectedType 0: a dropped column of INT8OID.
std::string from_function(Expr *call, int expectedColumns = 1, Oid expectedType = INT4OID)
{
    // Filled only once the function has run to its end, starting with "rows:". That prefix alone
    // stands for an empty set, and a null row reads "rows: null", so the two can be told apart.
    std::string out;
    auto err = catch_error([&] {
        TupleDesc expected = CreateTemplateTupleDesc(expectedColumns, false);
        for (int i = 1; i <= expectedColumns; i++)
            TupleDescInitEntry(expected, (int16) i, "v", expectedType, -1, 0);
        // Marking the column as dropped keeps its length and alignment in the descriptor, and
        // these are what the executor can still compare with the returned row. The type passed in
        // therefore just selects a storage layout.
        if (expectedType != INT4OID)
            expected->attrs[0]->attisdropped = true;
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(call, nullptr);
        // Unlike a projection, this runs the function to completion in one call. The last argument
        // asks for no random access, which is enough because the store is read forwards once.
        Tuplestorestate *store = ExecMakeTableFunctionResult(state, econtext, expected, false);
        // The slot uses the expected descriptor, not the one the function returned, so a stored
        // integer under a dropped column reads as null.
        TupleTableSlot *slot = MakeSingleTupleTableSlot(expected);
        out = "rows:";
        // The arguments ask for reading forwards and for no copy of the row; it is used up before
        // the next fetch.
        while (tuplestore_gettupleslot(store, true, false, slot)) {
            bool isnull;
            // Just the first column is shown, and always as an integer. That fits the calls below,
            // where it is either an integer or a dropped column that reads as null.
            Datum d = slot_getattr(slot, 1, &isnull);
            out += " " + show(INT4OID, d, isnull);
        }
        // The store was handed over to the caller, which has to end it after reading.
        tuplestore_end(store);
    });
    // The detail follows the message after " / " when there is one, because several row shape
    // errors share a message and differ in the detail.
    return err ? error_text(*err) + (err->detail.empty() ? "" : " / " + err->detail) : out;
}

// However a function delivers its result, value by value, through a store of its own or as a
// single value, the caller gets a store to read. The row shape is checked against the expected
// columns.
TEST_F(SetFunctions, FunctionInFromRunsToCompletionIntoAStore)
{
    in_backend([&] {
        EXPECT_EQ(from_function(series(1, 3)), "rows: 1 2 3");
        EXPECT_EQ(from_function(func(kMaterializeInts, INT4OID, true, list_make1(i4(2)))), "rows: 10 20");
        EXPECT_EQ(from_function(func(F_INT4PL, INT4OID, false, list_make2(i4(1), i4(2)))), "rows: 3");
        // Not a set: exactly one row, of nulls when the strict function is not called.
        EXPECT_EQ(from_function(func(F_INT4PL, INT4OID, false, list_make2(i4(1), null_i4()))), "rows: null");
        // For a strict set-returning function a null argument means no rows, in contrast to the
        // single null row of the plain function above.
        EXPECT_EQ(from_function(func(F_GENERATE_SERIES_INT4, INT4OID, true, list_make2(i4(1), null_i4()))), "rows:");
        EXPECT_EQ(from_function(plus(i4(2), i4(5))), "rows: 7");
        // A set argument that a projection would expand is refused for a function in FROM, where
        // the arguments are evaluated once to a single value.
        EXPECT_EQ(from_function(func(F_INT4PL, INT4OID, false, list_make2(series(1, 2), i4(1)))),
                  "error 0A000: set-valued function called in context that cannot accept a set");
        EXPECT_EQ(from_function(func(kMaterializeWrongType, INT4OID, true, list_make1(i4(1)))),
                  "error 42804: function return row and query-specified return row do not match / Returned type text "
                  "at ordinal position 1, but query expects integer.");
        // The function returns one column and two are expected; the column count is reported,
        // although the first column would have matched.
        EXPECT_EQ(from_function(func(kMaterializeInts, INT4OID, true, list_make1(i4(1))), 2),
                  "error 42804: function return row and query-specified return row do not match / Returned row "
                  "contains 1 attribute, but query expects 2.");
        // A dropped expected column needs only the same storage (and reads as null).
        EXPECT_EQ(from_function(func(kMaterializeInts, INT4OID, true, list_make1(i4(1))), 1, OIDOID), "rows: null");
        // An eight-byte column cannot stand for the stored four-byte integer, so the check fails
        // even though the column is dropped and its value would never be read. OIDOID passes above
        // because it has the same length and alignment as an integer.
        EXPECT_EQ(from_function(func(kMaterializeInts, INT4OID, true, list_make1(i4(1))), 1, INT8OID),
                  "error 42804: function return row and query-specified return row do not match / Physical storage "
                  "mismatch on dropped attribute at ordinal position 1.");
    });
}

// The call is declared to return record, so neither the catalog nor the expression names its
// columns. Each value comes back as a composite Datum and is taken apart with the descriptor that
// the function returned.
TEST_F(SetFunctions, RecordSetTakesItsRowShapeFromTheReturnedDescriptor)
{
    in_backend([&] {
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(func(kMaterializeRecords, RECORDOID, true, list_make1(i4(2))), nullptr);
        int rows = 0;
        for (;;) {
            // Passing a place for the status is what allows the expression to return a set;
            // without it the call would be refused.
            ExprDoneCond done;
            bool isnull;
            Datum d = ExecEvalExprSwitchContext(state, econtext, &isnull, &done);
            if (done == ExprEndResult)
                break;
            ASSERT_FALSE(isnull);
            // A composite Datum points to a tuple header that begins with its own length.
            // heap_getattr needs a HeapTupleData around it, so one is made on the stack with that
            // length and a pointer to the same memory; nothing is copied.
            HeapTupleData tuple{};
            tuple.t_len = VARSIZE(DatumGetPointer(d));
            tuple.t_data = (HeapTupleHeader) DatumGetPointer(d);
            bool colnull;
            // The descriptor is reached through the function's state and is read inside the loop,
            // while the set is still open. The expected values follow from the row counter: 10 for
            // row 0 and 20 for row 1.
            EXPECT_EQ(DatumGetInt32(heap_getattr(&tuple, 1, ((FuncCallEvalState *) state)->storedSlot->tts_tupleDescriptor,
                                                 &colnull)),
                      (rows + 1) * 10);
            rows++;
        }
        EXPECT_EQ(rows, 2);
        FreeExprContext(econtext, true);
    });
}

// A set can be left half read, for example when a limit stops the query. The store then has to be
// released by the callback that the function state registered with the expression context, not by
// reaching the end of the set.
TEST_F(SetFunctions, AbandonedSetIsEndedByTheContextsShutdown)
{
    in_backend([&] {
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr(func(kMaterializeInts, INT4OID, true, list_make1(i4(3))), nullptr);
        ExprDoneCond done;
        bool isnull;
        // The first call fills the store with three rows and hands out 10. ExprMultipleResult says
        // that more may follow; 20 and 30 are left unread on purpose.
        EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &isnull, &done)), 10);
        EXPECT_EQ(done, ExprMultipleResult);
        auto *fstate = (FuncCallEvalState *) state;
        EXPECT_NE(fstate->storedResult, nullptr);
        // A rescan runs the callbacks registered with the context and forgets them. The function's
        // callback has to drop the store and clear its pointer, or the next call would go on with
        // 20 instead of starting anew.
        ReScanExprContext(econtext);
        EXPECT_EQ(fstate->storedResult, nullptr);
        // The flag must be reset together with the store: the registration is gone after the
        // rescan, so the next run has to register its cleanup again.
        EXPECT_FALSE(fstate->cleanupRegistered);
        // After the rescan the set starts over.
        EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &isnull, &done)), 10);
        // The second run is abandoned after one row as well, and here freeing the context triggers
        // the same cleanup.
        FreeExprContext(econtext, true);
    });
}

} // namespace
