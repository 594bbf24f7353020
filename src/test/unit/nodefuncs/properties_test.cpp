// Expression properties: type, type modifier, collation, location and the
// set-returning test, with their errors; and the node constructors.
#include "corvex.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/relation.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/lsyscache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The location is written after the call because makeVar leaves it at -1. The defaults describe an
// int4 column with no modifier and no collation, so a caller spells out only the properties its
// case depends on.
Var *var_at(int32 location, Oid type = INT4OID, int32 typmod = -1, Oid coll = 0)
{
    Var *v = makeVar(1, 1, type, typmod, coll, 0);
    v->location = location;
    return v;
}

// Both makeConst flags matter here: isnull comes from the caller and the last argument marks the
// value as passed by value. The node has no known location, so it never supplies one to an
// enclosing list or call.
Const *int4_const(int32 value, bool isnull = false)
{
    return makeConst(INT4OID, -1, 0, 4, Int32GetDatum(value), isnull, true);
}

// Only the operands and the location vary. The collation fields stay zero, which is why the
// operator row of the table below expects collation 0.
OpExpr *op(Node *l, Node *r, int32 location)
{
    OpExpr *e = makeNode(OpExpr);
    e->opno = 96;
    e->opresulttype = BOOLOID;
    e->args = list_make2(l, r);
    e->location = location;
    return e;
}

// The location must be set to -1 by hand: a node fresh from makeNode is zero-filled, and 0 would
// count as a known location at the start of the text.
SubLink *sublink(SubLinkKind kind, Node *subselect)
{
    SubLink *s = makeNode(SubLink);
    s->subLinkType = kind;
    s->subselect = subselect;
    s->location = -1;
    return s;
}

// Gives an empty string when fn raises nothing, so comparing the result with an expected message
// also fails if the error never came.
std::string error_of(const std::function<void()> &fn)
{
    auto err = catch_error(fn);
    return err ? err->message : "";
}

} // namespace

TEST(ExprProperties, OneTableOfKinds)
{
    // A database is needed, not just a memory context, because the type of an ARRAY subplan is
    // found by looking up the array type of its first column, here 1007 for int4.
    Template1 db;
    check_in_template1(db, [&] {
        // Three nodes that differ in one field each. With only an upper index the result is the
        // element type; a lower index (slice) or an assigned value (assign) makes it the array
        // type 1007. Each copyObject gives a separate node, so the later settings do not reach
        // fetch. The location 3 comes from refexpr.
        ArrayRef *fetch = makeNode(ArrayRef);
        fetch->refarraytype = 1007;
        fetch->refelemtype = INT4OID;
        fetch->reftypmod = -1;
        fetch->refexpr = (Expr *) var_at(3, 1007);
        fetch->refupperindexpr = list_make1(int4_const(1));
        ArrayRef *slice = copyObject(fetch);
        slice->reflowerindexpr = list_make1(int4_const(1));
        ArrayRef *assign = copyObject(fetch);
        assign->refassgnexpr = (Expr *) int4_const(5);

        // This kind stores its own type, modifier and collation but has no location, so the table
        // expects -1 for the last column.
        CaseTestExpr *ctest = makeNode(CaseTestExpr);
        ctest->typeId = TEXTOID;
        ctest->typeMod = 12;
        ctest->collation = 100;
        // For an XmlExpr the operation alone picks the type: serialize gives text with the default
        // collation, the document test gives boolean, and the element constructor gives xml. The
        // last two have no collation.
        XmlExpr *xmlser = makeNode(XmlExpr);
        xmlser->op = XMLOP_SERIALIZE;
        XmlExpr *xmldoc = makeNode(XmlExpr);
        xmldoc->op = XMLOP_IS_DOCUMENT;
        XmlExpr *xmlelem = makeNode(XmlExpr);
        xmlelem->op = XMLOP_ELEMENT;
        // Without this the zero-filled locations would be reported as 0 instead of unknown.
        xmlser->location = xmldoc->location = xmlelem->location = -1;
        // Type, modifier and collation come from the argument. The location is the smaller of the
        // name's 2 and the argument's 5, so 2.
        NamedArgExpr *named = makeNode(NamedArgExpr);
        named->arg = (Expr *) var_at(5, TEXTOID, 20, 100);
        named->location = 2;
        // The clause replaces only the collation, 950 over the argument's 100; type and modifier
        // 20 pass through. Its own location 11 lies after the argument's 9, so the expression
        // starts at 9.
        CollateExpr *collate = makeNode(CollateExpr);
        collate->arg = (Expr *) var_at(9, TEXTOID, 20, 100);
        collate->collOid = 950;
        collate->location = 11;
        // A placeholder has nothing of its own to report: all four properties are those of the
        // expression it wraps.
        PlaceHolderVar *phv = makeNode(PlaceHolderVar);
        phv->phexpr = (Expr *) var_at(4, TEXTOID, 30, 100);
        // The subplan carries a summary of its first output column. For the ARRAY kind the type
        // becomes the array over int4, while the modifier 7 is handed on unchanged.
        SubPlan *arrayplan = makeNode(SubPlan);
        arrayplan->subLinkType = SUBLINK_ARRAY;
        arrayplan->firstColType = INT4OID;
        arrayplan->firstColTypmod = 7;
        arrayplan->firstColCollation = 0;
        // Answers with the properties of the subplan in its list, so its row repeats that of
        // arrayplan.
        AlternativeSubPlan *alt = makeNode(AlternativeSubPlan);
        alt->subplans = list_make1(arrayplan);

        // Each row pairs a node with the four expected answers. The first row fixes the answers
        // for a null pointer, which is accepted. In the operator row the location is 8, the
        // smaller of the operator's own 10 and the 8 of its first operand.
        struct Case {
            const char *what;
            Node *node;
            Oid type;
            int32 typmod;
            Oid collation;
            int32 location;
        } cases[] = {
            {"null", nullptr, 0, -1, 0, -1},
            {"var", (Node *) var_at(3, TEXTOID, 14, 100), TEXTOID, 14, 100, 3},
            {"const", (Node *) int4_const(1), INT4OID, -1, 0, -1},
            {"array fetch", (Node *) fetch, INT4OID, -1, 0, 3},
            {"array slice", (Node *) slice, 1007, -1, 0, 3},
            {"array assignment", (Node *) assign, 1007, -1, 0, 3},
            {"opexpr", (Node *) op((Node *) var_at(8), (Node *) var_at(12), 10), BOOLOID, -1, 0, 8},
            {"case test", (Node *) ctest, TEXTOID, 12, 100, -1},
            {"xmlserialize", (Node *) xmlser, TEXTOID, -1, DEFAULT_COLLATION_OID, -1},
            {"xml is document", (Node *) xmldoc, BOOLOID, -1, 0, -1},
            {"xmlelement", (Node *) xmlelem, XMLOID, -1, 0, -1},
            {"named argument", (Node *) named, TEXTOID, 20, 100, 2},
            {"collate", (Node *) collate, TEXTOID, 20, 950, 9},
            {"placeholder", (Node *) phv, TEXTOID, 30, 100, 4},
            {"array subplan", (Node *) arrayplan, 1007, 7, 0, -1},
            {"alternative subplan", (Node *) alt, 1007, 7, 0, -1},
            {"exists sublink on a raw select", (Node *) sublink(SUBLINK_EXISTS, (Node *) makeRangeVar(nullptr, (char *) "t", 4)),
             BOOLOID, -1, 0, -1},
        };
        for (const Case &c : cases) {
            // Names the row in a failure message; without it a mismatch would show only the two
            // values, as every row runs through the same four lines.
            SCOPED_TRACE(c.what);
            EXPECT_EQ(exprType(c.node), c.type);
            EXPECT_EQ(exprTypmod(c.node), c.typmod);
            EXPECT_EQ(exprCollation(c.node), c.collation);
            EXPECT_EQ(exprLocation(c.node), c.location);
        }
    });
}

TEST(ExprProperties, UntransformedSublinksAndNonExpressionsAreErrors)
{
    ScratchContext scratch;
    // A RangeVar stands in for a select that has not been analysed: what counts is that the node
    // is not a Query, so there is no target list to take a first column from.
    Node *raw = (Node *) makeRangeVar(nullptr, (char *) "t", 4);
    // These two kinds derive their properties from the first column and therefore fail on a raw
    // select. EXISTS does not need the column, which is why the same kind of node passes in the
    // table above.
    for (SubLinkKind kind : {SUBLINK_EXPR, SUBLINK_ARRAY}) {
        SubLink *s = sublink(kind, raw);
        EXPECT_EQ(error_of([&] { exprType((Node *) s); }), "cannot get type for untransformed sublink");
        // The modifier lookup raises the same text as the type lookup, with the word "type"; only
        // the collation has its own wording.
        EXPECT_EQ(error_of([&] { exprTypmod((Node *) s); }), "cannot get type for untransformed sublink");
        EXPECT_EQ(error_of([&] { exprCollation((Node *) s); }),
                  "cannot get collation for untransformed sublink");
    }
    auto err = catch_error([&] { exprType((Node *) makeNode(CaseWhen)); });
    ASSERT_TRUE(err);
    // The number is the value of the node's tag, so adding or moving a kind ahead of it in the tag
    // enumeration changes this text.
    EXPECT_EQ(err->message, "unrecognized node type: 327");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    EXPECT_EQ(error_of([&] { exprCollation((Node *) makeTargetEntry(nullptr, 1, nullptr, false)); }),
              "unrecognized node type: 341");
    // The modifier and location never fail.
    EXPECT_EQ(exprTypmod((Node *) makeNode(CaseWhen)), -1);
    // This kind is a valid expression but stores no location, and the answer is then -1.
    EXPECT_EQ(exprLocation((Node *) makeNode(CaseTestExpr)), -1);
}

TEST(ExprProperties, ArrayTypeOfAnElementWithoutOne)
{
    Template1 db;
    check_in_template1(db, [&] {
        SubPlan *plan = makeNode(SubPlan);
        plan->subLinkType = SUBLINK_ARRAY;
        // The ARRAY kind needs an array type over its first column. The message gives the type by
        // name, not as 705, so the name must also be found in the catalogs.
        plan->firstColType = 705; /* unknown: no array type */
        auto err = catch_error([&] { exprType((Node *) plan); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42704");
        EXPECT_EQ(err->message, "could not find array type for data type unknown");
    });
}

TEST(ExprProperties, CommonModifierOfCoalesceCaseAndArray)
{
    ScratchContext scratch;
    auto coalesce = [](Node *a, Node *b) {
        CoalesceExpr *c = makeNode(CoalesceExpr);
        c->coalescetype = TEXTOID;
        c->args = list_make2(a, b);
        return (Node *) c;
    };
    // A modifier survives only if every argument has the result type and the same modifier. So 9
    // and 9 give 9, while 9 and 8 give -1. In the third call both modifiers are 9, but the first
    // argument is of type 1043, not the declared text, and the answer is again -1.
    EXPECT_EQ(exprTypmod(coalesce((Node *) var_at(1, TEXTOID, 9), (Node *) var_at(2, TEXTOID, 9))), 9);
    EXPECT_EQ(exprTypmod(coalesce((Node *) var_at(1, TEXTOID, 9), (Node *) var_at(2, TEXTOID, 8))), -1);
    EXPECT_EQ(exprTypmod(coalesce((Node *) var_at(1, 1043, 9), (Node *) var_at(2, TEXTOID, 9))), -1);

    // CASE follows the same rule over all its results, the ELSE included. One WHEN with 9 and no
    // ELSE gives -1; adding an ELSE with 9 gives 9; changing the WHEN to 3 breaks the agreement
    // and gives -1 again.
    CaseExpr *cexpr = makeNode(CaseExpr);
    cexpr->casetype = TEXTOID;
    CaseWhen *when = makeNode(CaseWhen);
    when->expr = (Expr *) makeBoolConst(true, false);
    when->result = (Expr *) var_at(1, TEXTOID, 9);
    cexpr->args = list_make1(when);
    EXPECT_EQ(exprTypmod((Node *) cexpr), -1) << "no ELSE";
    cexpr->defresult = (Expr *) var_at(2, TEXTOID, 9);
    EXPECT_EQ(exprTypmod((Node *) cexpr), 9);
    when->result = (Expr *) var_at(1, TEXTOID, 3);
    EXPECT_EQ(exprTypmod((Node *) cexpr), -1);

    ArrayExpr *arr = makeNode(ArrayExpr);
    arr->array_typeid = 1009;
    arr->element_typeid = TEXTOID;
    EXPECT_EQ(exprTypmod((Node *) arr), -1) << "no elements";
    arr->elements = list_make2(var_at(1, TEXTOID, 4), var_at(2, TEXTOID, 4));
    EXPECT_EQ(exprTypmod((Node *) arr), 4);
    // The elements are still plain text with modifier 4, which no longer matches the array type
    // expected of them, so the common modifier is dropped.
    arr->multidims = true; /* the elements must then be arrays themselves */
    EXPECT_EQ(exprTypmod((Node *) arr), -1);
}

TEST(ExprProperties, LengthCoercions)
{
    ScratchContext scratch;
    // Builds the shape of a length cast: a function whose first argument is the value and whose
    // second is the modifier as an int4 constant. Only the display form and that constant vary
    // between the checks.
    auto cast = [](CallDisplayForm form, Node *second) {
        return makeFuncExpr(669, 1043, list_make2(var_at(1, 1043, 20), second), 100, 100, form);
    };
    // Neither -1 nor 14, so the first check proves that the output is written even when the answer
    // is false.
    int32 typmod = 99;
    // The same function and arguments written as an ordinary call do not count; the display form
    // must be one of the two casts.
    EXPECT_FALSE(exprIsLengthCoercion((Node *) cast(COERCIONFORM_CALL, (Node *) int4_const(14)), &typmod));
    EXPECT_EQ(typmod, -1);
    EXPECT_TRUE(
        exprIsLengthCoercion((Node *) cast(COERCIONFORM_IMPLICIT_CAST, (Node *) int4_const(14)), &typmod));
    EXPECT_EQ(typmod, 14);
    EXPECT_EQ(exprTypmod((Node *) cast(COERCIONFORM_EXPLICIT_CAST, (Node *) int4_const(14))), 14);
    // A null constant holds no usable modifier, so the cast is not a length coercion and the
    // output, 14 until now, goes back to -1.
    EXPECT_FALSE(
        exprIsLengthCoercion((Node *) cast(COERCIONFORM_IMPLICIT_CAST, (Node *) int4_const(0, true)), &typmod));
    EXPECT_EQ(typmod, -1);
    EXPECT_FALSE(exprIsLengthCoercion(nullptr, &typmod));

    ArrayCoerceExpr *ac = makeNode(ArrayCoerceExpr);
    // Zero counts as a modifier here; only a negative value means there is none. The call also
    // shows that the output pointer may be null.
    ac->resulttypmod = 0;
    EXPECT_TRUE(exprIsLengthCoercion((Node *) ac, nullptr));
    ac->resulttypmod = -1;
    EXPECT_FALSE(exprIsLengthCoercion((Node *) ac, &typmod));
}

TEST(ExprProperties, RelabelToTypmodStripsRelabelings)
{
    ScratchContext scratch;
    Var *v = var_at(1, 1043, 20, 100);
    RelabelType *inner = makeRelabelType((Expr *) v, TEXTOID, -1, 100, COERCIONFORM_IMPLICIT_CAST);
    // The two layers differ in collation, 100 inside and 950 outside, so the result shows which
    // layer it was taken from.
    RelabelType *outer = makeRelabelType((Expr *) inner, TEXTOID, -1, 950, COERCIONFORM_IMPLICIT_CAST);
    Node *result = relabel_to_typmod((Node *) outer, 30);
    ASSERT_TRUE(IsA(result, RelabelType));
    RelabelType *r = (RelabelType *) result;
    // Both layers are gone and the new node points at v itself, not at a copy. Type and collation
    // are those of the outer layer, and only the modifier is new.
    EXPECT_EQ(r->arg, (Expr *) v);
    EXPECT_EQ(r->resulttype, TEXTOID);
    EXPECT_EQ(r->resulttypmod, 30);
    EXPECT_EQ(r->resultcollid, 950u);
    EXPECT_EQ(r->relabelformat, COERCIONFORM_DONTCARE);
    EXPECT_EQ(outer->arg, (Expr *) inner) << "the input is not changed";
}

TEST(ExprProperties, Locations)
{
    ScratchContext scratch;
    EXPECT_EQ(exprLocation((Node *) list_make2(int4_const(1), int4_const(2))), -1);
    // The constant has no location and is skipped, so the list answers with the 6 of its second
    // member.
    EXPECT_EQ(exprLocation((Node *) list_make2(int4_const(1), var_at(6))), 6);
    EXPECT_EQ(exprLocation((Node *) op((Node *) var_at(-1), (Node *) var_at(-1), 10)), 10);
    // An argument list gives its first known location, not its smallest.
    EXPECT_EQ(exprLocation((Node *) op((Node *) var_at(12), (Node *) var_at(3), 10)), 10);
    // The first operand has no location, so the list gives 3, and the smaller of 3 and the
    // operator's 10 is 3.
    EXPECT_EQ(exprLocation((Node *) op((Node *) var_at(-1), (Node *) var_at(3), 10)), 3);
    SubLink *s = sublink(SUBLINK_ANY, nullptr);
    s->location = 9;
    // The tested expression stands to the left of the keyword, so its 4 wins over the sublink's
    // own 9.
    s->testexpr = (Node *) var_at(4);
    EXPECT_EQ(exprLocation((Node *) s), 4);
    // Only the left row is consulted: the answer is 15 although the right row holds the smaller 2.
    RowCompareExpr *rc = makeNode(RowCompareExpr);
    rc->largs = list_make1(var_at(15));
    rc->rargs = list_make1(var_at(2));
    EXPECT_EQ(exprLocation((Node *) rc), 15);
    TargetEntry *tle = makeTargetEntry((Expr *) var_at(21), 1, nullptr, false);
    EXPECT_EQ(exprLocation((Node *) tle), 21);
    EXPECT_EQ(exprLocation((Node *) makeAlias("a", NIL)), -1);
}

TEST(ExprProperties, SettingCollations)
{
    ScratchContext scratch;
    Var *v = var_at(1, TEXTOID, -1, 100);
    exprSetCollation((Node *) v, 950);
    EXPECT_EQ(v->varcollid, 950u);
    BoolExpr *b = (BoolExpr *) makeBoolExpr(BOOL_AND, NIL, -1);
    // A byte copy of the node, so that the comparison below covers every field: setting a
    // collation on a boolean result is accepted and changes nothing.
    BoolExpr before = *b;
    exprSetCollation((Node *) b, 950);
    EXPECT_EQ(memcmp(&before, b, sizeof(BoolExpr)), 0);
    // The setter handles fewer kinds than the getter: exprCollation reads a CaseTestExpr and a
    // SubPlan in the table above, yet both are refused here.
    CaseTestExpr *ct = makeNode(CaseTestExpr);
    auto err = catch_error([&] { exprSetCollation((Node *) ct, 950); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: 328");
    EXPECT_EQ(error_of([&] { exprSetCollation((Node *) makeNode(SubPlan), 950); }),
              "unrecognized node type: 317");

    // The input collation is what the operator works with and is held apart from the collation of
    // its result.
    OpExpr *o = op((Node *) var_at(1), (Node *) var_at(2), -1);
    exprSetInputCollation((Node *) o, 100);
    EXPECT_EQ(exprInputCollation((Node *) o), 100u);
    exprSetInputCollation((Node *) v, 100); /* no input collation: nothing happens */
    EXPECT_EQ(exprInputCollation((Node *) v), 0u);
    EXPECT_EQ(exprInputCollation(nullptr), 0u);
}

TEST(ExprProperties, ReturnsSet)
{
    ScratchContext scratch;
    FuncExpr *srf = makeFuncExpr(1067, INT4OID, NIL, 0, 0, COERCIONFORM_CALL);
    // makeFuncExpr leaves this flag false, and the flag on the node is all the test looks at;
    // nothing is looked up from the function number.
    srf->funcretset = true;
    EXPECT_FALSE(expression_returns_set(nullptr));
    EXPECT_TRUE(expression_returns_set((Node *) srf));
    // Found below an ordinary call or operator...
    EXPECT_TRUE(expression_returns_set((Node *) op((Node *) var_at(1), (Node *) srf, -1)));
    NullTest *nt = makeNode(NullTest);
    nt->arg = (Expr *) srf;
    EXPECT_TRUE(expression_returns_set((Node *) nt));
    // ...but not below the kinds that cannot return a set.
    Aggref *agg = makeNode(Aggref);
    // The search stops at the aggregate without looking into its arguments, and likewise at
    // COALESCE and at the sublink below, so the same srf goes unseen in all three.
    agg->args = list_make1(srf);
    EXPECT_FALSE(expression_returns_set((Node *) agg));
    CoalesceExpr *co = makeNode(CoalesceExpr);
    co->args = list_make1(srf);
    EXPECT_FALSE(expression_returns_set((Node *) co));
    SubLink *s = sublink(SUBLINK_EXPR, (Node *) srf);
    EXPECT_FALSE(expression_returns_set((Node *) s));
}

TEST(Constructors, FixedValues)
{
    Template1 db;
    check_in_template1(db, [] {
        // The two "old" fields are filled with copies of varno and varattno, so a fresh Var has
        // both pairs equal.
        Var *v = makeVar(1, 2, 23, -1, 0, 0);
        EXPECT_EQ(v->varno, 1u);
        EXPECT_EQ(v->varattno, 2);
        EXPECT_EQ(v->varnoold, 1u);
        EXPECT_EQ(v->varoattno, 2);
        EXPECT_EQ(v->location, -1);

        // Any non-zero value is true, stored as 1.
        Const *t = (Const *) makeBoolConst(5, false);
        EXPECT_EQ(t->consttype, BOOLOID);
        EXPECT_EQ(t->consttypmod, -1);
        EXPECT_EQ(t->constlen, 1);
        EXPECT_TRUE(t->constbyval);
        EXPECT_EQ(t->constvalue, (Datum) 1);
        Const *n = (Const *) makeBoolConst(0, true);
        EXPECT_TRUE(n->constisnull);
        EXPECT_EQ(n->constvalue, (Datum) 0);

        // Length and by-value flag are read from the type's catalog entry, -1 and false for text.
        // This is why the test needs a database and why the unknown type 4242 fails.
        Const *nc = makeNullConst(TEXTOID, 12, 100);
        EXPECT_TRUE(nc->constisnull);
        EXPECT_EQ(nc->constlen, -1);
        EXPECT_FALSE(nc->constbyval);
        EXPECT_EQ(nc->location, -1);
        EXPECT_EQ(error_of([] { makeNullConst(4242, -1, 0); }), "cache lookup failed for type 4242");

        // The inner Var (relation 2, column 3, level 1) is chosen to differ from the entry's
        // number 5. The new Var must refer to the entry, so it takes the given 7, column 5 and
        // level 0, and only type, modifier and collation come from the expression.
        TargetEntry *tle = makeTargetEntry((Expr *) makeVar(2, 3, TEXTOID, 40, 100, 1), 5, (char *) "c", true);
        Var *fromtle = makeVarFromTargetEntry(7, tle);
        EXPECT_EQ(fromtle->varno, 7u);
        EXPECT_EQ(fromtle->varattno, 5);
        EXPECT_EQ(fromtle->vartype, TEXTOID);
        EXPECT_EQ(fromtle->vartypmod, 40);
        EXPECT_EQ(fromtle->varcollid, 100u);
        EXPECT_EQ(fromtle->varlevelsup, 0u);
        // Only the entry itself is new. Expression and name are shared with the original, so a
        // change made inside the expression shows through both.
        TargetEntry *flat = flatCopyTargetEntry(tle);
        EXPECT_NE(flat, tle);
        EXPECT_EQ(flat->expr, tle->expr);
        EXPECT_EQ(flat->resname, tle->resname);
        EXPECT_TRUE(flat->resjunk);

        // A local array, so that a different pointer proves makeAlias copied the name; the
        // caller's buffer may then be reused.
        char name[] = "al";
        Alias *a = makeAlias(name, NIL);
        EXPECT_NE(a->aliasname, name);
        EXPECT_STREQ(a->aliasname, "al");

        RangeVar *rv = makeRangeVar(nullptr, (char *) "t", 7);
        EXPECT_EQ(rv->inhOpt, INHERIT_BY_SETTING);
        EXPECT_EQ(rv->relpersistence, 'p');
        EXPECT_EQ(rv->location, 7);
        FuncExpr *f = makeFuncExpr(1, 2, NIL, 3, 4, COERCIONFORM_EXPLICIT_CAST);
        EXPECT_FALSE(f->funcretset);
        EXPECT_EQ(f->location, -1);
    });
}
