// Evaluation of the kinds the truth table leaves out: boolean tests,
// conversions through text, parameters, aggregate values, CASE with an
// operand, composite fields and whole-row references.
#include "corvex.h"

#include "expr_builders.h"
#include "catalog/heap.h"
#include "nodes/params.h"
#include "support/template1_checks.h"
#include "test_support.h"
#include "utils/memutils.h"
#include "utils/typcache.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace exprb;

namespace {

// Evaluation reads the type rows (output functions, row types): in a template1 backend.
class OtherKinds : public Template1Suite<OtherKinds> {
  protected:
    // The body is handed to check_in_template1 with the suite's db_, which is dereferenced here,
    // so a test can call this only once the suite has set db_ up.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// Joins the results for the three inputs into one string, so that a single comparison covers one
// row of the table. IS TRUE must give "f t f": false for null, true for true, false for false. A
// null result would show up as a word that no expected row contains.
TEST_F(OtherKinds, BooleanTestsNeverYieldNull)
{
    in_backend([&] {
        const char *names[] = {"IS TRUE", "IS NOT TRUE", "IS FALSE", "IS NOT FALSE", "IS UNKNOWN", "IS NOT UNKNOWN"};
        // Results for a null, a true and a false input.
        const char *expected[] = {"f t f", "t f t", "f f t", "t t f", "t f f", "f t t"};
        // The index is cast straight to BooleanTestKind, so names and expected have to stay in the
        // order of the enumerators 0 to 5.
        for (int code = 0; code < 6; code++) {
            std::string got;
            // The unary plus turns the captureless lambdas into plain function pointers of one
            // type, which the braced list needs, as two lambdas never share a type. Calling
            // input() builds a new argument node for each BooleanTest.
            for (Expr *(*input)() : {+[] { return null_b(); }, +[] { return b(true); }, +[] { return b(false); }}) {
                BooleanTest *t = makeNode(BooleanTest);
                t->arg = input();
                t->booltesttype = (BooleanTestKind) code;
                got += (got.empty() ? "" : " ") + eval((Expr *) t);
            }
            EXPECT_EQ(got, expected[code]) << names[code];
        }
        // 9 lies outside the codes 0 to 5 used above, so evaluation has to report it instead of
        // picking a result. eval returns a raised error as text: the SQLSTATE, then the message.
        BooleanTest *bad = makeNode(BooleanTest);
        bad->arg = b(true);
        bad->booltesttype = (BooleanTestKind) 9;
        EXPECT_EQ(eval((Expr *) bad), "error XX000: unrecognized booltesttype: 9");
    });
}

// CoerceViaIO writes the value with the source type's output function and reads the text back with
// the target type's input function. RelabelType leaves the value as it is and changes just the
// type it is taken for.
TEST_F(OtherKinds, ConversionThroughTextAndRelabelling)
{
    in_backend([&] {
        auto via_io = [](Expr *arg, Oid to) {
            CoerceViaIO *c = makeNode(CoerceViaIO);
            c->arg = arg;
            c->resulttype = to;
            return (Expr *) c;
        };
        EXPECT_EQ(eval(via_io(i4(42), TEXTOID)), "42");
        // A null argument stays null through the conversion.
        EXPECT_EQ(eval(via_io(null_i4(), TEXTOID)), "null");
        // Nested conversions go both ways: int4 -7 becomes the text "-7", which is parsed back
        // into int4 -7.
        EXPECT_EQ(eval(via_io(via_io(i4(-7), TEXTOID), INT4OID)), "-7");
        // Text is of variable length and passed by reference, hence the length -1 and the final
        // false for by-value; the false before it says the constant is not null.
        Expr *word = (Expr *) makeConst(TEXTOID, -1, 100, -1, PointerGetDatum(cstring_to_text("x")), false, false);
        // Twelve characters cover exactly "error 22P02:", so the test fixes the SQLSTATE and
        // leaves the wording of the message open.
        EXPECT_EQ(eval(via_io(word, INT4OID)).substr(0, 12), "error 22P02:");
        EXPECT_EQ(eval((Expr *) makeRelabelType(i4(3), OIDOID, -1, InvalidOid, COERCIONFORM_IMPLICIT_CAST)), "3");
    });
}

// Parameter numbers count from 1 while entries counts from 0, so number 1 reads entries[0]. The
// cases are a matching type, a wrong type, an entry without a type, numbers on both sides of the
// range, and no list at all.
TEST_F(OtherKinds, ExternalParametersByNumberAndType)
{
    in_backend([&] {
        // The list and its two entries are one allocation, so count must not exceed the 2 given to
        // ParamListSize.
        ParamList params = (ParamList) palloc0(ParamListSize(2));
        params->count = 2;
        params->entries[0] = {Int32GetDatum(5), false, 0, INT4OID};
        // The InvalidOid type marks this entry as having no value. Although its null flag is set,
        // reading it is an error and does not yield null.
        params->entries[1] = {(Datum) 0, true, 0, InvalidOid};
        auto param = [](int id, Oid type) {
            Param *p = makeNode(Param);
            p->paramkind = PARAM_EXTERNAL;
            p->paramid = id;
            p->paramtype = type;
            return (Expr *) p;
        };
        // Does the work of eval with params attached to the context. Initialisation and evaluation
        // both run inside catch_error, so an error from either comes back as text.
        auto eval_with = [&](Expr *e) {
            std::string out;
            auto err = catch_error([&] {
                ExprContext *econtext = CreateStandaloneExprContext();
                econtext->externParams = params;
                bool isnull;
                Datum d = ExecEvalExprSwitchContext(ExecInitExpr(e, nullptr), econtext, &isnull, nullptr);
                out = show(exprType((Node *) e), d, isnull);
            });
            return err ? error_text(*err) : out;
        };
        EXPECT_EQ(eval_with(param(1, INT4OID)), "5");
        // The entry holds an int4 and the expression was built for int8; the mismatch must be
        // refused, since the Datum would otherwise be read as the wrong type.
        EXPECT_EQ(eval_with(param(1, INT8OID)),
                  "error 42804: type of parameter 1 (integer) does not match that when preparing the plan (bigint)");
        EXPECT_EQ(eval_with(param(2, INT4OID)), "error 42704: no value found for parameter 2");
        EXPECT_EQ(eval_with(param(3, INT4OID)), "error 42704: no value found for parameter 3");
        EXPECT_EQ(eval_with(param(0, INT4OID)), "error 42704: no value found for parameter 0");
        // Plain eval attaches no parameter list, and number 1 then fails just like a number
        // outside the list.
        EXPECT_EQ(eval(param(1, INT4OID)), "error 42704: no value found for parameter 1");
    });
}

// An Aggref computes nothing itself: it reads aggValues and aggNulls of the expression context at
// the index aggNumber. The test evaluates one state first without these arrays, then with
// aggNumber 0 and 1.
TEST_F(OtherKinds, AggregateValuesComeFromTheContextOfTheirNode)
{
    in_backend([&] {
        AggNodeState *agg = makeNode(AggNodeState);
        Aggref *aggref = makeNode(Aggref);
        aggref->aggtype = INT4OID;
        // The parent is the aggregation node's embedded plan state, where the other tests in this
        // file pass nullptr, because an Aggref belongs to such a node.
        ExprEvalState *state = ExecInitExpr((Expr *) aggref, &agg->ps);
        ExprContext *econtext = CreateStandaloneExprContext();
        bool isnull;
        // The new context has no aggregate arrays yet, so evaluation must raise an error and not
        // follow null pointers.
        auto err = catch_error([&] { ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "no aggregates in this expression context");
        // The context stores pointers to these local arrays, so they must stay alive until the
        // last evaluation.
        Datum values[2] = {Int32GetDatum(10), Int32GetDatum(20)};
        // The second entry pairs the value 20 with a set null flag, to show that the flag decides
        // and not the value.
        bool nulls[2] = {false, true};
        econtext->aggValues = values;
        econtext->aggNulls = nulls;
        ((AggrefEvalState *) state)->aggNumber = 0;
        // aggNumber is assigned by hand since no aggregation node has run here; 0 selects
        // values[0], which is 10.
        EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr)), 10);
        ((AggrefEvalState *) state)->aggNumber = 1;
        ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);
        EXPECT_TRUE(isnull);
    });
}

// The operand's value reaches the WHEN conditions through CaseTestExpr placeholders, so nested or
// neighbouring CASEs must not see each other's value.
TEST_F(OtherKinds, CaseWithAnOperandSeesItsOwnTestValue)
{
    in_backend([&] {
        auto test_value = [] {
            CaseTestExpr *t = makeNode(CaseTestExpr);
            t->typeId = INT4OID;
            t->typeMod = -1;
            return (Expr *) t;
        };
        // case_when builds the form without an operand; setting arg afterwards turns it into the
        // form with one. An operand of 1 gives 100, 2 gives 200, and others fall to otherwise,
        // where nullptr means no ELSE.
        auto simple_case = [&](Expr *operand, Expr *otherwise) {
            CaseExpr *c = (CaseExpr *) case_when(list_make2(op(OP_INT4EQ, F_INT4EQ, BOOLOID, test_value(), i4(1)),
                                                            op(OP_INT4EQ, F_INT4EQ, BOOLOID, test_value(), i4(2))),
                                                 list_make2(i4(100), i4(200)), otherwise);
            c->arg = operand;
            return (Expr *) c;
        };
        EXPECT_EQ(eval(simple_case(i4(2), i4(0))), "200");
        EXPECT_EQ(eval(simple_case(i4(3), i4(0))), "0");
        // Comparing null with 1 or 2 gives null, which does not count as a match, so both WHENs
        // are passed over and ELSE yields 0.
        EXPECT_EQ(eval(simple_case(null_i4(), i4(0))), "0");
        // A CASE inside a THEN sees its own operand, the outer one its own after it.
        EXPECT_EQ(eval(plus(simple_case(i4(1), nullptr), simple_case(i4(2), nullptr))), "300");
        // The outer operand matches its first WHEN, so the CASE in the ELSE branch does not affect
        // the result.
        EXPECT_EQ(eval(simple_case(i4(1), simple_case(i4(2), nullptr))), "100");
        // 5 matches no outer WHEN, and the inner CASE must then compare its own operand 2. If it
        // still saw 5 the result would be null, because it has no ELSE.
        EXPECT_EQ(eval(simple_case(i4(5), simple_case(i4(2), nullptr))), "200");
    });
}

// Three tests create a type under this OID and the same name, so what one body adds to the catalog
// must be gone when the next one runs. The other types made here need OIDs of their own.
constexpr Oid kPairType = 90001;

// A composite type of the catalog with the given row type OID and columns.
void put_composite_type(Oid typeoid, const char *name, TupleDesc desc)
{
    // Relation kind 'c' creates a composite type. The relation's own OID is passed as InvalidOid
    // and left to the call, while the row type's OID is fixed so that tests can name it.
    heap_create_with_catalog(name, QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, typeoid, InvalidOid,
                             BOOTSTRAP_SUPERUSERID, desc, NIL, 'c', 'p', false, false, true, 0, COMMIT_ACTION_NONE,
                             Datum(0), false, true);
    // Makes the new catalog rows visible to later lookups in the same transaction.
    CommandCounterIncrement();
}

// The composite type pair (x int4, y int4).
void put_pair_type()
{
    TupleDesc desc = CreateTemplateTupleDesc(2, false);
    TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
    TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
    put_composite_type(kPairType, "pair", desc);
}

// Selects column fieldnum, counted from 1. The type is what the expression claims the column to
// be; evaluation checks it against the row, so a test can pass a wrong one on purpose.
Expr *field(Expr *composite, int fieldnum, Oid type = INT4OID)
{
    FieldSelect *f = makeNode(FieldSelect);
    f->arg = composite;
    f->fieldnum = (int16) fieldnum;
    f->resulttype = type;
    return (Expr *) f;
}

TEST_F(OtherKinds, FieldsOfCompositeValues)
{
    in_backend([&] {
        put_pair_type();
        EXPECT_EQ(eval(field(row(list_make2(i4(1), i4(2))), 2)), "2");
        EXPECT_EQ(eval(field(row(list_make2(i4(1), null_i4())), 2)), "null");
        // A null composite gives null for its fields, even as an anonymous record with no columns
        // to look up.
        EXPECT_EQ(eval(field((Expr *) makeNullConst(RECORDOID, -1, InvalidOid), 1)), "null");
        EXPECT_EQ(eval(field(row(list_make2(i4(1), i4(2))), 0)),
                  "error XX000: unsupported reference to system column 0 in FieldSelect");
        EXPECT_EQ(eval(field(row(list_make2(i4(1), i4(2))), 3)), "error XX000: attribute number 3 exceeds number of columns 2");
        // Column 1 is an int4. If the claim of text were accepted, the integer would be taken for
        // a pointer.
        EXPECT_EQ(eval(field(row(list_make2(i4(1), i4(2))), 1, TEXTOID)), "error XX000: attribute 1 has wrong type");

        // Field assignment into a null composite: the other fields are null.
        FieldStore *store = makeNode(FieldStore);
        store->arg = (Expr *) makeNullConst(kPairType, -1, InvalidOid);
        // newvals and fieldnums are parallel lists: the value 5 goes to column 2, which is y.
        store->newvals = list_make1(i4(5));
        store->fieldnums = list_make1_int(2);
        store->resulttype = kPairType;
        EXPECT_EQ(eval(field((Expr *) store, 2)), "5");
        EXPECT_EQ(eval(field((Expr *) copyObject(store), 1)), "null");

        // A named row type: the arguments must have the columns' types.
        RowExpr *named = (RowExpr *) row(list_make2(i4(3), i4(4)));
        // With the type set, the row is built to the columns of pair instead of as an anonymous
        // record.
        named->row_typeid = kPairType;
        EXPECT_EQ(eval(field((Expr *) named, 1)), "3");
        RowExpr *wrong = (RowExpr *) row(list_make2(i4(3), b(true)));
        wrong->row_typeid = kPairType;
        // The second argument is boolean where y is int4, and it is refused, not converted.
        EXPECT_EQ(eval((Expr *) wrong), "error 42804: ROW() column has type boolean instead of type integer");
    });
}

// The assigned value is a FieldStore whose source is the element's old value. The array holding
// (1, 2) becomes one holding (1, 5), and the test reads both fields back.
TEST_F(OtherKinds, FieldAssignmentInsideAnArrayElementKeepsTheOtherFields)
{
    in_backend([&] {
        // a[1].y := 5 over a pair[] holding ROW(1, 2)::pair.
        put_pair_type();
        constexpr Oid kPairArrayType = 90003;
        // typelem ties the array type to pair, typlen -1 makes it of variable length, and
        // alignment 'd' is the one composite values use.
        InsertCatalogRow(TypeRelationId,
                         {{"typname", CatalogNameValue("_pair")},
                          {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                          {"typlen", Int16GetDatum(-1)},
                          {"typtype", CharGetDatum('b')},
                          {"typisdefined", BoolGetDatum(true)},
                          {"typdelim", CharGetDatum(',')},
                          {"typelem", ObjectIdGetDatum(kPairType)},
                          {"typinput", ObjectIdGetDatum(750)},  // array_in
                          {"typoutput", ObjectIdGetDatum(751)}, // array_out
                          {"typalign", CharGetDatum('d')},
                          {"typstorage", CharGetDatum('x')}},
                         kPairArrayType);
        CommandCounterIncrement();

        RowExpr *pair = (RowExpr *) row(list_make2(i4(1), i4(2)));
        pair->row_typeid = kPairType;
        ArrayExpr *array = (ArrayExpr *) array_of(list_make1(pair), false);
        array->array_typeid = kPairArrayType;
        array->element_typeid = kPairType;

        // This placeholder stands for the old element: the array assignment supplies that element
        // as the test value while it evaluates the new one.
        CaseTestExpr *element = makeNode(CaseTestExpr);
        element->typeId = kPairType;
        FieldStore *store = makeNode(FieldStore);
        store->arg = (Expr *) element;
        store->newvals = list_make1(i4(5));
        store->fieldnums = list_make1_int(2);
        store->resulttype = kPairType;

        // Assigns to element 1, fetches it again and selects a field. A subscript with a value is
        // an assignment, with nullptr a fetch. The array and store trees are copied because the
        // lambda runs twice over them.
        auto element_field = [&](int fieldnum) {
            ArrayRef *assign = (ArrayRef *) subscript((Expr *) copyObject(array), i4(1), (Expr *) copyObject(store));
            assign->refarraytype = kPairArrayType;
            assign->refelemtype = kPairType;
            ArrayRef *fetch = (ArrayRef *) subscript((Expr *) assign, i4(1), nullptr);
            fetch->refarraytype = kPairArrayType;
            fetch->refelemtype = kPairType;
            return eval(field((Expr *) fetch, fieldnum));
        };
        // Had the store started from a null row, y would still be 5 but x would be null; the pair
        // of checks tells the two apart.
        EXPECT_EQ(element_field(2), "5");
        EXPECT_EQ(element_field(1), "1"); // the field assignment saw the element's old value
    });
}

// A Var with attribute number 0 stands for the whole row. It is read once through a field, once
// directly, and once against a row of the wrong width.
TEST_F(OtherKinds, WholeRowReferenceOfTheScanRow)
{
    in_backend([&] {
        put_pair_type();
        // The looked-up descriptor belongs to the type cache, so the test works on a copy before
        // it changes a member.
        TupleDesc desc = CreateTupleDescCopy(lookup_rowtype_tupdesc(kPairType, -1));
        desc->tdtypeid = kPairType;
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        // A virtual row is filled in by hand, and ExecStoreVirtualTuple then marks it valid. The
        // second value stays unset, as its null flag covers it.
        slot->tts_values[0] = Int32GetDatum(8);
        slot->tts_isnull[0] = false;
        slot->tts_isnull[1] = true;
        ExecStoreVirtualTuple(slot);
        ExprContext *econtext = CreateStandaloneExprContext();
        econtext->scanTuple = slot;
        ExprEvalState *state = ExecInitExpr(field((Expr *) makeVar(1, 0, kPairType, -1, InvalidOid, 0), 1), nullptr);
        bool isnull;
        EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr)), 8);
        ExprEvalState *whole = ExecInitExpr((Expr *) makeVar(1, 0, kPairType, -1, InvalidOid, 0), nullptr);
        Datum d = ExecEvalExprSwitchContext(whole, econtext, &isnull, nullptr);
        EXPECT_FALSE(isnull);
        // The row value must carry the type OID of pair in its header, because readers of a
        // composite value find its columns through that.
        EXPECT_EQ(HeapTupleHeaderGetTypeId((HeapTupleHeader) DatumGetPointer(d)), kPairType);

        // A row of three columns where the query expects the pair type.
        TupleDesc three = CreateTemplateTupleDesc(3, false);
        for (int i = 1; i <= 3; i++)
            TupleDescInitEntry(three, (int16) i, nullptr, INT4OID, -1, 0);
        TupleTableSlot *wide = MakeSingleTupleTableSlot(three);
        // The row is all null, so the error comes from the number of columns, 3 against 2, and not
        // from a value.
        ExecStoreAllNullTuple(wide);
        econtext->scanTuple = wide;
        ExprEvalState *mismatch = ExecInitExpr((Expr *) makeVar(1, 0, kPairType, -1, InvalidOid, 0), nullptr);
        auto err = catch_error([&] { ExecEvalExprSwitchContext(mismatch, econtext, &isnull, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "table row type and query-specified row type do not match");
        EXPECT_EQ(err->detail, "Table row contains 3 attributes, but query expects 2.");
    });
}

TEST_F(OtherKinds, WholeRowWithADroppedColumnOfOtherStorageTakesTheSlowForm)
{
    in_backend([&] {
        // The query's view: (x int4, dropped int8); the table row: (x int4, int4).
        constexpr Oid kDroppedType = 90002;
        TupleDesc expected = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(expected, 1, "x", INT4OID, -1, 0);
        TupleDescInitEntry(expected, 2, "gone", INT8OID, -1, 0);
        // The flag is set before the type is created from this descriptor, so the type has the
        // column as a dropped one from the start.
        expected->attrs[1]->attisdropped = true;
        put_composite_type(kDroppedType, "with_dropped", expected);

        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "x", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "y", INT4OID, -1, 0);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
        ExprContext *econtext = CreateStandaloneExprContext();
        econtext->scanTuple = slot;
        // One state serves both rows below. The second must fail after the first has passed, so
        // the dropped column has to be checked for each row and not just at the first.
        ExprEvalState *state = ExecInitExpr((Expr *) makeVar(1, 0, kDroppedType, -1, InvalidOid, 0), nullptr);
        // Stores the row (1, 2) or (1, null) and returns "ok" or the error with its detail. The
        // slot is cleared before it is refilled.
        auto eval_row = [&](bool second_null) {
            ExecClearTuple(slot);
            slot->tts_values[0] = Int32GetDatum(1);
            slot->tts_values[1] = Int32GetDatum(2);
            slot->tts_isnull[0] = false;
            slot->tts_isnull[1] = second_null;
            ExecStoreVirtualTuple(slot);
            bool isnull;
            auto err = catch_error([&] { ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr); });
            return err ? error_text(*err) + " / " + err->detail : std::string("ok");
        };
        // A null needs no storage, so the difference between a 4-byte and an 8-byte column does
        // not matter here; with the value 2 present, below, it does.
        EXPECT_EQ(eval_row(true), "ok");
        EXPECT_EQ(eval_row(false), "error 42804: table row type and query-specified row type do not match / Physical "
                                   "storage mismatch on dropped attribute at ordinal position 2.");
    });
}

// Without an element function the elements stay as they are and the array is marked with the new
// element type; with one they are converted. The last part evaluates an operator outside a plan.
TEST_F(OtherKinds, ArrayRelabellingAndPreparedExpressions)
{
    in_backend([&] {
        ArrayCoerceExpr *coerce = makeNode(ArrayCoerceExpr);
        coerce->arg = int_array({1, 2});
        coerce->resulttype = 1028; // oid[]
        coerce->resulttypmod = -1;
        ExprContext *econtext = CreateStandaloneExprContext();
        ExprEvalState *state = ExecInitExpr((Expr *) coerce, nullptr);
        bool isnull;
        ExprDoneCond done;
        Datum d = ExecEvalExprSwitchContext(state, econtext, &isnull, &done);
        EXPECT_EQ(ARR_ELEMTYPE(DatumGetArrayTypeP(d)), OIDOID);
        // The array is one value, not a set, and the done state has to say so.
        EXPECT_EQ(done, ExprSingleResult);
        // With an element function: each element converted through it.
        ArrayCoerceExpr *widen = (ArrayCoerceExpr *) copyObject(coerce);
        widen->elemfuncid = 481; // int4 to int8
        widen->resulttype = INT8ARRAYOID;
        EXPECT_EQ(eval((Expr *) widen), "{1,2}");
        // "{1,2}" reads the same for int4 and int8 elements, so the element type of the result is
        // checked separately.
        ExprEvalState *wstate = ExecInitExpr((Expr *) widen, nullptr);
        EXPECT_EQ(ARR_ELEMTYPE(DatumGetArrayTypeP(ExecEvalExprSwitchContext(wstate, econtext, &isnull, nullptr))),
                  INT8OID);
        // int4 has no element type. The node is changed after the states above were built, and the
        // error must come from initialisation, before any evaluation.
        coerce->resulttype = INT4OID;
        auto err = catch_error([&] { ExecInitExpr((Expr *) coerce, nullptr); });
        ASSERT_TRUE(err);
        EXPECT_EQ(error_text(*err), "error 22023: target type is not an array");

        // Outside a plan the operator's function is looked up first.
        ExecutorState *estate = CreateExecutorState();
        // The operator node carries InvalidOid as its function, which a plain ExecInitExpr would
        // not look up; ExecPrepareExpr does so from the operator, and 2 + 3 gives 5.
        ExprEvalState *prepared = ExecPrepareExpr(op(OPNO_INT4PL, InvalidOid, INT4OID, i4(2), i4(3)), estate);
        ExprContext *perTuple = GetPerTupleExprContext(estate);
        EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(prepared, perTuple, &isnull, nullptr)), 5);
        FreeExecutorState(estate);
    });
}

} // namespace
