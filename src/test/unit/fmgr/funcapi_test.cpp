// Set-returning protocol, result-type classification, row descriptors of
// output parameters and polymorphic resolution; what reads the catalogs runs
// in a template1 backend, over its real rows and rows the test adds.
#include "corvex.h"

#include "catalog/heap.h"
#include "funcapi.h"
#include "support/proc_rows.h"
#include "support/template1_checks.h"
#include "support/type_rows.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "nodes/execnodes.h"
#include "nodes/primnodes.h"
#include "test_nodes.h"
#include "test_support.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/syscache.h"
#include "utils/typcache.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passed as a call's input collation, to show that it takes precedence over the default collation
// in the resolved columns.
constexpr Oid kCollation = 950;

// The last three arguments of construct_array describe one element: four bytes, passed by value,
// int alignment. They have to agree with OIDOID.
ArrayType *oid_array(const std::vector<Oid> &oids)
{
    std::vector<Datum> d;
    for (Oid o : oids)
        d.push_back(ObjectIdGetDatum(o));
    return construct_array(d.data(), (int) d.size(), OIDOID, 4, true, 'i');
}

// Each character becomes one element, so "ioo" describes three parameters: one input followed by
// two outputs.
ArrayType *char_array(const std::string &modes)
{
    std::vector<Datum> d;
    for (char c : modes)
        d.push_back(CharGetDatum(c));
    return construct_array(d.data(), (int) d.size(), CHAROID, 1, true, 'c');
}

// A SQL function's row of the given input arguments, not inserted.
ProcRowSpec proc_row(Oid oid, const char *name, Oid rettype, std::vector<Oid> inargs)
{
    ProcRowSpec row;
    row.oid = oid;
    row.name = name;
    row.language = kSqlLanguage;
    row.rettype = rettype;
    row.argtypes = std::move(inargs);
    // Only input arguments are described here. A test that needs output parameters sets
    // allargtypes, argmodes and argnames on the returned row before inserting it.
    row.strict = false;
    return row;
}

// The function's row as the function manager reads it (kept: the backend ends with the test).
const QxProcRow *proc_row_of(Oid oid)
{
    const QxProcRow *row = SearchProcRow(oid);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void. After a failure the null row still goes back to the caller.
    EXPECT_NE(row, nullptr) << oid;
    return row;
}

// A value-per-call generator of 1..3 following the protocol.
Datum count_to_three(QX_FUNCTION_ARGS)
{
    // A null extra marks the first call of a set. The init call fills it and the end call clears
    // it, so the same function data can serve another set later.
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        funcctx->max_calls = 3;
        // Allocated in the multi-call context because user state has to outlive the single call
        // that creates it.
        funcctx->user_state = MemoryContextAllocZero(funcctx->multi_call_context, 64);
    }
    // The state is fetched again on each call, the first one included, since no local variable
    // survives between calls.
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *rsi = (SetResultInfo *) fcinfo->result_info;
    if (funcctx->call_count < funcctx->max_calls) {
        // The count is raised before it is returned, so the rows are 1, 2 and 3. The fourth call
        // finds 3 < 3 false and falls through to the end.
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        QX_RETURN_INT32((int32) funcctx->call_count);
    }
    // The end of the set is a call of its own: it releases the state, marks the result as ended
    // and returns null, which is not a row.
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

class FuncApi : public ::testing::Test {
  protected:
    // gtest builds a new fixture object for each test, so this member is constructed before the
    // test body and destroyed after it.
    ScratchContext scratch_;
};

TEST_F(FuncApi, ValuePerCallSetRunsToItsEndAndCanStartAgain)
{
    // Value initialization leaves extra null, which the generator reads as the start of a set.
    ResolvedFunction flinfo{};
    flinfo.entry_point = count_to_three;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    SetResultInfo rsi{};
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;

    // Both rounds use the same function data and expression context. The second yields 1, 2, 3
    // again only if the first left nothing behind.
    for (int round = 0; round < 2; round++) {
        std::vector<int> rows;
        for (;;) {
            // A new frame for each call shows that the position in the set is kept in flinfo.extra
            // and not in the frame.
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, (Node *) &rsi);
            Datum d = FunctionCallInvoke(&frame);
            // isDone is checked before the value is used, because the call that ends the set
            // returns no row.
            if (rsi.isDone == ExprEndResult) {
                EXPECT_TRUE(frame.is_null);
                break;
            }
            rows.push_back(DatumGetInt32(d));
        }
        EXPECT_EQ(rows, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(flinfo.extra, nullptr);
        // Running to the end must also remove the cleanup callback from the expression context.
        // Left there, it would fire later for a set that has already ended.
        EXPECT_EQ(econtext.callbacks, nullptr);
    }
}

TEST_F(FuncApi, AbandonedSetIsCleanedUpWhenTheContextShutsDown)
{
    ResolvedFunction flinfo{};
    flinfo.entry_point = count_to_three;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    SetResultInfo rsi{};
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;
    FunctionCallFrame frame;
    InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, (Node *) &rsi);
    // One row is taken and the set is left unfinished, so the state stays attached to flinfo.
    EXPECT_EQ(DatumGetInt32(FunctionCallInvoke(&frame)), 1);
    ASSERT_NE(flinfo.extra, nullptr);
    // The init call refuses to run while extra is set, which keeps a set in progress from being
    // overwritten.
    auto err = catch_error([&] { init_MultiFuncCall(&frame); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "init_MultiFuncCall cannot be called more than once");
    // Rescanning the context runs its shutdown callbacks, and these end the abandoned set.
    // Afterwards extra is null, so a new set could start.
    ReScanExprContext(&econtext);
    EXPECT_EQ(flinfo.extra, nullptr);
}

TEST_F(FuncApi, SetFunctionWhereNoSetIsAcceptedRaises)
{
    ResolvedFunction flinfo{};
    flinfo.entry_point = count_to_three;
    flinfo.context = CurrentMemoryContext;
    Const *not_a_result_info = test_const(INT4OID);
    // Both ways of offering no place for a set: no result node at all, and a node of another type.
    // The node's tag has to be checked before it is used as a SetResultInfo.
    for (Node *result_info : {(Node *) nullptr, (Node *) not_a_result_info}) {
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, result_info);
        auto err = catch_error([&] { FunctionCallInvoke(&frame); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        EXPECT_EQ(err->message, "set-valued function called in context that cannot accept a set");
    }
}

// The tests that read the catalogs: each runs in a backend of one template1 shared by the suite.
class FuncApiCatalog : public Template1Suite<FuncApiCatalog> {
  protected:
    // The checks are handed to a backend instead of running directly in the test body, so catalog
    // access belongs inside the function passed here.
    void in_backend(const std::function<void()> &checks) const { check_in_template1(*db_, checks); }
};

TEST_F(FuncApiCatalog, TypeClasses)
{
    in_backend([] {
        // One added type of each kind: 'c' is a composite, 'd' a domain over int4 and 'e' an enum.
        InsertTypeRow({.oid = 81001, .name = "pair", .typtype = 'c', .typlen = -1});
        InsertTypeRow({.oid = 81002, .name = "posint", .typtype = 'd', .basetype = INT4OID});
        InsertTypeRow({.oid = 81003, .name = "mood", .typtype = 'e'});
        // The domain counts as scalar, like its base type, and so do the enum, the range type
        // 3904, cstring and void. Polymorphic types fall into the other class, as does 999999, for
        // which no type row is added: an unknown type does not raise.
        const std::pair<Oid, ResultTypeClass> cases[] = {
            {INT4OID, RESULT_SCALAR},         {81002, RESULT_SCALAR},     {81003, RESULT_SCALAR},
            {3904, RESULT_SCALAR},            {81001, RESULT_COMPOSITE},  {RECORDOID, RESULT_RECORD},
            {CSTRINGOID, RESULT_SCALAR},      {VOIDOID, RESULT_SCALAR},   {ANYELEMENTOID, RESULT_OTHER},
            {ANYARRAYOID, RESULT_OTHER},      {999999, RESULT_OTHER},
        };
        for (auto [typid, cls] : cases)
            EXPECT_EQ(get_type_func_class(typid), cls) << typid;
    });
}

TEST_F(FuncApiCatalog, PolymorphicOutParametersResolveFromTheCallSite)
{
    in_backend([] {
        ProcRowSpec row = proc_row(82001, "poly_out", RECORDOID, {ANYELEMENTOID});
        // allargtypes lists inputs and outputs together and runs parallel to the modes "ioo": an
        // anyelement input, then an anyelement and an anyarray output.
        row.allargtypes = oid_array({ANYELEMENTOID, ANYELEMENTOID, ANYARRAYOID});
        row.argmodes = char_array("ioo");
        row.argnames = TextArrayOf({"x", "", ""});
        InsertProcRow(row);

        // The text argument fixes both outputs: anyelement becomes text and anyarray becomes the
        // array type of text.
        Const *arg = test_const(TEXTOID, DEFAULT_COLLATION_OID);
        // The first pass has no input collation and expects the default one on the columns; the
        // second expects the call's own collation.
        for (Oid inputcollid : {InvalidOid, kCollation}) {
            FuncExpr &call = *test_funcexpr(82001, RECORDOID, list_make1(arg), inputcollid);
            Oid type = 0;
            TupleDesc desc = nullptr;
            ASSERT_EQ(get_expr_result_type((Node *) &call, &type, &desc), RESULT_COMPOSITE);
            // The class is composite because the columns are known, yet the type reported is still
            // record, as the function has no named row type.
            EXPECT_EQ(type, (Oid) RECORDOID);
            ASSERT_NE(desc, nullptr);
            ASSERT_EQ(desc->natts, 2);
            Oid expected_coll = inputcollid ? inputcollid : DEFAULT_COLLATION_OID;
            // The empty parameter names are replaced by names numbered from the first output, so
            // the input x does not shift them.
            EXPECT_STREQ(NameStr(desc->attrs[0]->attname), "column1");
            EXPECT_EQ(desc->attrs[0]->atttypid, (Oid) TEXTOID);
            EXPECT_EQ(desc->attrs[0]->atttypmod, -1);
            EXPECT_EQ(desc->attrs[0]->attcollation, expected_coll);
            EXPECT_STREQ(NameStr(desc->attrs[1]->attname), "column2");
            EXPECT_EQ(desc->attrs[1]->atttypid, (Oid) TEXTARRAYOID);
            EXPECT_EQ(desc->attrs[1]->attcollation, expected_coll);
            EXPECT_GE(desc->tdtypmod, 0); // registered as a transient row type
        }

        // From the declaration alone the columns cannot be resolved.
        TupleDesc desc = nullptr;
        // The type pointer may be null when the caller wants only the descriptor. Without a call
        // expression the function is reported as a plain record, and the descriptor is set to
        // null.
        EXPECT_EQ(get_func_result_type(82001, nullptr, &desc), RESULT_RECORD);
        EXPECT_EQ(desc, nullptr);
    });
}

TEST_F(FuncApiCatalog, PolymorphicScalarResultNeedsACallExpression)
{
    in_backend([] {
        InsertProcRow(proc_row(82002, "poly_id", ANYELEMENTOID, {ANYELEMENTOID}));
        // The declaration says anyelement. The int4 expected below comes from the call expression.
        FuncExpr &call = *test_funcexpr(82002, INT4OID, list_make1(test_const(INT4OID)));
        Oid type = 0;
        EXPECT_EQ(get_expr_result_type((Node *) &call, &type, nullptr), RESULT_SCALAR);
        EXPECT_EQ(type, (Oid) INT4OID);
        // An operator call is classified through its implementing function.
        InsertCatalogRow(OperatorRelationId,
                         {{"oprname", CatalogNameValue("<%%>")},
                          {"oprnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                          {"oprowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                          {"oprkind", CharGetDatum('b')},
                          {"oprleft", ObjectIdGetDatum(ANYELEMENTOID)},
                          {"oprright", ObjectIdGetDatum(ANYELEMENTOID)},
                          {"oprresult", ObjectIdGetDatum(ANYELEMENTOID)},
                          {"oprcode", ObjectIdGetDatum(82002)}},
                         82100);
        // Makes the new operator row visible to the lookups that follow in the same transaction.
        CommandCounterIncrement();
        OpExpr &op = *makeNode(OpExpr);
        op.opno = 82100;
        // The operator is declared to return anyelement, so the text expected below can come only
        // from this node.
        op.opresulttype = TEXTOID;
        op.args = list_make2(test_const(TEXTOID), test_const(TEXTOID));
        type = 0;
        EXPECT_EQ(get_expr_result_type((Node *) &op, &type, nullptr), RESULT_SCALAR);
        EXPECT_EQ(type, (Oid) TEXTOID);
        // With no call expression there is nothing to resolve anyelement from. Unlike the record
        // case, which returns a class, a polymorphic scalar result raises.
        auto err = catch_error([&] { get_func_result_type(82002, &type, nullptr); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->message,
                  "could not determine actual result type for function \"poly_id\" declared to return type anyelement");
    });
}

TEST_F(FuncApiCatalog, RecordResultTakesTheExpectedDescriptor)
{
    in_backend([] {
        // Declared to return record without output parameters, so the catalog row alone says
        // nothing about the columns.
        InsertProcRow(proc_row(82003, "rec", RECORDOID, {}));
        TupleDesc expected = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(expected, 1, "a", INT4OID, -1, 0);
        SetResultInfo rsi{};
        rsi.type = T_SetResultInfo;
        rsi.expectedDesc = expected;
        ResolvedFunction flinfo{};
        // Only the function's identifier is set. There is no call expression, which leaves the
        // expected descriptor as the one source of columns.
        flinfo.function_oid = 82003;
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, 0, InvalidOid, nullptr, (Node *) &rsi);
        TupleDesc desc = nullptr;
        EXPECT_EQ(get_call_result_type(&frame, nullptr, &desc), RESULT_COMPOSITE);
        // Compares pointers: the caller gets the very descriptor it supplied and not a copy, so
        // freeing or changing one affects the other.
        EXPECT_EQ(desc, expected);
        // Without the result node the same call falls back to an unresolved record and overwrites
        // the earlier descriptor pointer with null.
        frame.result_info = nullptr;
        EXPECT_EQ(get_call_result_type(&frame, nullptr, &desc), RESULT_RECORD);
        EXPECT_EQ(desc, nullptr);
    });
}

TEST_F(FuncApiCatalog, OutputParameterDescriptors)
{
    in_backend([] {
        // A single output parameter does not make a row.
        EXPECT_EQ(build_function_result_tupdesc_d(oid_array({INT4OID, TEXTOID}), char_array("io"), nullptr),
                  nullptr);
        // A missing type array gives no descriptor and no error, even though modes are present.
        EXPECT_EQ(build_function_result_tupdesc_d(nullptr, char_array("io"), nullptr), nullptr);
        // Unnamed outputs are numbered among the output columns only; b and t count as outputs.
        TupleDesc d = build_function_result_tupdesc_d(oid_array({INT4OID, TEXTOID, BOOLOID, OIDOID}),
                                                      char_array("ibvt"), TextArrayOf({"in", "", "", "last"}));
        ASSERT_NE(d, nullptr);
        // Of the modes i, b, v and t only b and t yield columns. The second parameter is the first
        // output, so its empty name becomes "column1"; the fourth keeps its own name, "last".
        ASSERT_EQ(d->natts, 2);
        EXPECT_STREQ(NameStr(d->attrs[0]->attname), "column1");
        EXPECT_EQ(d->attrs[0]->atttypid, (Oid) TEXTOID);
        EXPECT_STREQ(NameStr(d->attrs[1]->attname), "last");

        struct Case {
            ArrayType *types, *modes, *names;
            const char *message;
        };
        // Each case breaks one array: text elements where type identifiers belong, one mode for
        // two types, and one name for two types. The last two show that a wrong length is reported
        // with the same message as a wrong kind of array.
        const Case bad[] = {
            {TextArrayOf({"x"}), char_array("o"), nullptr, "proallargtypes is not a 1-D Oid array"},
            {oid_array({INT4OID, INT4OID}), char_array("o"), nullptr, "proargmodes is not a 1-D char array"},
            {oid_array({INT4OID, INT4OID}), char_array("oo"), TextArrayOf({"a"}),
             "proargnames is not a 1-D text array"},
        };
        for (const Case &c : bad) {
            auto err = catch_error([&] { build_function_result_tupdesc_d(c.types, c.modes, c.names); });
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(FuncApiCatalog, TypeGetTupleDescAliases)
{
    in_backend([] {
        // A composite type of two columns: its qx_class and qx_type rows.
        TupleDesc columns = CreateTemplateTupleDesc(2, false);
        // Attribute numbers start at 1, while the attrs array read below starts at 0.
        TupleDescInitEntry(columns, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(columns, 2, "b", TEXTOID, -1, 0);
        (void) heap_create_with_catalog("pair2", QX_CATALOG_NAMESPACE, 0, 0, 81010, 0, BOOTSTRAP_SUPERUSERID, columns,
                                        NIL, 'c', 'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false,
                                        true);
        // The type lookups below can see the new composite type only after this step.
        CommandCounterIncrement();

        // Without aliases the descriptor keeps the type's identity and its column names.
        TupleDesc plain = TypeGetTupleDesc(81010, NIL);
        EXPECT_EQ(plain->tdtypeid, 81010u);
        EXPECT_STREQ(NameStr(plain->attrs[0]->attname), "a");

        char x[] = "x", y[] = "y", z[] = "z";
        TupleDesc renamed = TypeGetTupleDesc(81010, list_make2(makeString(x), makeString(y)));
        EXPECT_STREQ(NameStr(renamed->attrs[0]->attname), "x");
        EXPECT_STREQ(NameStr(renamed->attrs[1]->attname), "y");
        // Renamed columns no longer match type 81010, so the descriptor becomes an anonymous
        // record. Its type modifier of -1 means it is not registered, unlike the transient row
        // types above, whose modifier is zero or more.
        EXPECT_EQ(renamed->tdtypeid, (Oid) RECORDOID);
        EXPECT_EQ(renamed->tdtypmod, -1);
        // The type's own descriptor is untouched.
        EXPECT_STREQ(NameStr(lookup_rowtype_tupdesc_copy(81010, -1)->attrs[0]->attname), "a");
        // Asked for again after the renaming. Had the aliases been written into a shared
        // descriptor, "x" would appear here.
        EXPECT_STREQ(NameStr(TypeGetTupleDesc(81010, NIL)->attrs[0]->attname), "a");

        // A scalar type becomes a row of one column, and the single alias is the only source of
        // its name.
        TupleDesc scalar = TypeGetTupleDesc(INT4OID, list_make1(makeString(z)));
        ASSERT_EQ(scalar->natts, 1);
        EXPECT_STREQ(NameStr(scalar->attrs[0]->attname), "z");
        EXPECT_EQ(scalar->attrs[0]->atttypid, (Oid) INT4OID);

        struct Case {
            Oid type;
            List *aliases;
            const char *sqlstate;
            const char *message;
        };
        // The alias count must match exactly: three for two columns fails, and a scalar accepts
        // neither none nor two. Record fails because its columns are unknown, and anyelement gets
        // the internal error code XX000 because it is not a usable result type at all.
        const Case bad[] = {
            {81010, lappend(list_make2(makeString(x), makeString(y)), makeString(z)), "42804",
             "number of aliases does not match number of columns"},
            {INT4OID, NIL, "42804", "no column alias was provided"},
            {INT4OID, list_make2(makeString(x), makeString(y)), "42804",
             "number of aliases does not match number of columns"},
            {RECORDOID, NIL, "42804", "could not determine row description for function returning record"},
            {ANYELEMENTOID, NIL, "XX000", "function in FROM has unsupported return type"},
        };
        for (const Case &c : bad) {
            auto err = catch_error([&] { TypeGetTupleDesc(c.type, c.aliases); });
            ASSERT_TRUE(err.has_value()) << c.message;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate);
            EXPECT_EQ(err->message, c.message);
        }
    });
}

TEST_F(FuncApiCatalog, PolymorphicArgumentLists)
{
    // Element and array types of the actual arguments come from the type catalog.
    in_backend([] {
        // The two calls differ in their single argument, int4 or an array of int4, and that
        // argument's type is what the deductions below start from.
        FuncExpr &int_call = *test_funcexpr(1, InvalidOid, list_make1(test_const(INT4OID)));
        FuncExpr &array_call = *test_funcexpr(1, InvalidOid, list_make1(test_const(INT4ARRAYOID)));

        // Output-only entries take the deduced types; inputs their actual types.
        Oid types1[] = {ANYELEMENTOID, ANYARRAYOID, ANYELEMENTOID};
        char modes1[] = {'i', 'o', 't'};
        // The types array is rewritten in place. The input turns into int4, which gives int4's
        // array type for the anyarray output and int4 for the third entry, mode 't'.
        ASSERT_TRUE(resolve_polymorphic_argtypes(3, types1, modes1, (Node *) &int_call));
        EXPECT_EQ(types1[0], (Oid) INT4OID);
        EXPECT_EQ(types1[1], (Oid) INT4ARRAYOID);
        EXPECT_EQ(types1[2], (Oid) INT4OID);

        // The element type is derived from an array input.
        Oid types2[] = {ANYARRAYOID, ANYELEMENTOID};
        char modes2[] = {'i', 'o'};
        // Deduction also works from array to element: an int4 array input makes the anyelement
        // output int4.
        ASSERT_TRUE(resolve_polymorphic_argtypes(2, types2, modes2, (Node *) &array_call));
        EXPECT_EQ(types2[1], (Oid) INT4OID);

        // An anyrange output with only an anyelement input cannot be resolved.
        Oid types3[] = {ANYELEMENTOID, ANYRANGEOID};
        char modes3[] = {'i', 'o'};
        // An element type does not determine a range type, since several range types may be
        // defined over the same element.
        EXPECT_FALSE(resolve_polymorphic_argtypes(2, types3, modes3, (Node *) &int_call));
        // An input whose actual type is unknown fails at once.
        Oid types4[] = {INT4OID, ANYELEMENTOID};
        // Null modes mean that all entries are inputs. The call has one argument, so the second
        // entry has no actual type to take.
        EXPECT_FALSE(resolve_polymorphic_argtypes(2, types4, nullptr, (Node *) &int_call));
        // No polymorphic output: nothing more to do.
        Oid types5[] = {ANYELEMENTOID};
        // Success without outputs still has an effect: the polymorphic input is replaced by the
        // argument's actual type.
        EXPECT_TRUE(resolve_polymorphic_argtypes(1, types5, nullptr, (Node *) &int_call));
        EXPECT_EQ(types5[0], (Oid) INT4OID);
    });
}

TEST_F(FuncApiCatalog, PolymorphicColumnConstraints)
{
    in_backend([] {
        // The argument bound to anyelement is itself an array of int4. That breaks both
        // constraints tried below, as the type is neither a non-array nor an enum.
        FuncExpr &call = *test_funcexpr(1, InvalidOid, list_make1(test_const(INT4ARRAYOID)));
        static const Oid elem_in[] = {ANYELEMENTOID};
        for (Oid coltype : {ANYNONARRAYOID, ANYENUMOID}) {
            TupleDesc d = CreateTemplateTupleDesc(1, false);
            TupleDescInitEntry(d, 1, "c", coltype, -1, 0);
            EXPECT_FALSE(resolve_polymorphic_tupdesc(d, 1, elem_in, (Node *) &call)) << coltype;
        }
        TupleDesc no_poly = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(no_poly, 1, "c", INT4OID, -1, 0);
        // A null call expression is accepted as long as no column is polymorphic, because nothing
        // has to be deduced.
        EXPECT_TRUE(resolve_polymorphic_tupdesc(no_poly, 1, elem_in, nullptr));
        TupleDesc poly = CreateTemplateTupleDesc(1, false);
        TupleDescInitEntry(poly, 1, "c", ANYELEMENTOID, -1, 0);
        // The same null call fails once a column needs an actual type.
        EXPECT_FALSE(resolve_polymorphic_tupdesc(poly, 1, elem_in, nullptr));
        // A range column takes the range input's type and no collation.
        FuncExpr &range_call = *test_funcexpr(1, InvalidOid, list_make1(test_const(3904)));
        static const Oid range_in[] = {ANYRANGEOID};
        TupleDesc r = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(r, 1, "lo", ANYELEMENTOID, -1, 0);
        TupleDescInitEntry(r, 2, "same", ANYRANGEOID, -1, 0);
        // The range argument settles both columns: "lo" gets the range's element type, int4, and
        // "same" gets the range type 3904 itself.
        ASSERT_TRUE(resolve_polymorphic_tupdesc(r, 1, range_in, (Node *) &range_call));
        EXPECT_EQ(r->attrs[0]->atttypid, (Oid) INT4OID);
        EXPECT_EQ(r->attrs[1]->atttypid, 3904u);
        EXPECT_EQ(r->attrs[1]->attcollation, 0u);
    });
}

TEST_F(FuncApiCatalog, ArgumentNamesAndModes)
{
    in_backend([] {
        char **names = nullptr;
        // Inputs are the modes i, b and v, so "iobtv" keeps the first, third and fifth names. The
        // empty third name is returned as a null pointer, which keeps the positions aligned with
        // the input arguments.
        int n = get_func_input_arg_names(TextArrayOf({"a", "out1", "", "t1", "v"}), char_array("iobtv"), &names);
        ASSERT_EQ(n, 3);
        EXPECT_STREQ(names[0], "a");
        EXPECT_EQ(names[1], nullptr);
        EXPECT_STREQ(names[2], "v");
        EXPECT_EQ(get_func_input_arg_names(nullptr, nullptr, &names), 0);
        // With no names stored the output pointer is reset, so the array from the previous call is
        // not left in it.
        EXPECT_EQ(names, nullptr);
        // One name against two modes: the arrays must have equal lengths, and the message blames
        // the modes array.
        auto err = catch_error([&] { get_func_input_arg_names(TextArrayOf({"a"}), char_array("io"), &names); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "proargmodes is not a 1-D char array");

        ProcRowSpec one_out = proc_row(83001, "one_out", TEXTOID, {INT4OID});
        one_out.argmodes = char_array("io");
        one_out.argnames = TextArrayOf({"x", "result"});
        one_out.allargtypes = oid_array({INT4OID, TEXTOID});
        // The copy takes over the array pointers of one_out, so each array that differs has to be
        // replaced. All three must keep the same length, here three elements.
        ProcRowSpec two_out = one_out;
        two_out.oid = 83002;
        two_out.name = "two_out";
        two_out.argmodes = char_array("ioo");
        two_out.argnames = TextArrayOf({"x", "r1", "r2"});
        two_out.allargtypes = oid_array({INT4OID, TEXTOID, TEXTOID});
        ProcRowSpec unnamed = one_out;
        unnamed.oid = 83003;
        unnamed.name = "unnamed";
        unnamed.argnames = TextArrayOf({"x", ""});
        ProcRowSpec plain = proc_row(83004, "plain", INT4OID, {INT4OID});
        ProcRowSpec misnamed = plain;
        misnamed.oid = 83005;
        misnamed.name = "misnamed";
        // Two names for a function with one argument. The row can be inserted, and the mismatch
        // shows only when the argument information is read at the end of this test.
        misnamed.argnames = TextArrayOf({"a", "b"});
        for (const ProcRowSpec &r : {one_out, two_out, unnamed, plain, misnamed})
            InsertProcRow(r);
        // A result name exists only when there is exactly one output parameter and it is named.
        // Two outputs, or one with an empty name, give null.
        char *name = get_func_result_name(83001);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, "result");
        EXPECT_EQ(get_func_result_name(83002), nullptr);
        EXPECT_EQ(get_func_result_name(83003), nullptr);

        Oid *types;
        char **argnames;
        char *modes;
        // With allargtypes present the count covers outputs too: one input and two outputs make 3,
        // and index 2 is the second output.
        ASSERT_EQ(get_func_arg_info(proc_row_of(83002), &types, &argnames, &modes), 3);
        EXPECT_EQ(types[2], (Oid) TEXTOID);
        EXPECT_STREQ(argnames[2], "r2");
        EXPECT_EQ(modes[1], 'o');
        // Without allargtypes the input types are used, and the missing names and modes come back
        // as null pointers, which callers must test before indexing.
        ASSERT_EQ(get_func_arg_info(proc_row_of(83004), &types, &argnames, &modes), 1);
        EXPECT_EQ(types[0], (Oid) INT4OID);
        EXPECT_EQ(argnames, nullptr);
        EXPECT_EQ(modes, nullptr);
        err = catch_error([&] { get_func_arg_info(proc_row_of(83005), &types, &argnames, &modes); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "proargnames must have the same number of elements as the function has arguments");
    });
}

} // namespace
