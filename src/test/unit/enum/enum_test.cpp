// The functions of enum types over template1's qx_enum and its indexes:
// input and output, comparison by sort position, first and last labels and
// label ranges, and their errors.
#include "support/builtin_call.h"
#include "support/template1_checks.h"
#include "test_support.h"

#include "catalog/qx_enum_fn.h"
#include "lib/stringinfo.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"

#include <string>
#include <vector>

namespace {

constexpr Oid kMood = 40000, kEmpty = 40001, kTint = 40002;
// Odd identifiers, so that comparisons need the sort positions: sad < ok < happy.
constexpr Oid kHappy = 50001, kSad = 50003, kOk = 50005;

// The qx_type row of an enum type, with the enum I/O functions.
void put_enum_type(Oid type, const char *name)
{
    // The length of 4, passing by value and alignment 'i' describe how a label's identifier is
    // stored; labels() gives the same three to deconstruct_array and has to change with them.
    InsertCatalogRow(TypeRelationId,
                     {{"typname", CatalogNameValue(name)},
                      {"typnamespace", ObjectIdGetDatum(QX_CATALOG_NAMESPACE)},
                      {"typlen", Int16GetDatum(4)},
                      {"typbyval", BoolGetDatum(true)},
                      {"typtype", CharGetDatum('e')},
                      {"typisdefined", BoolGetDatum(true)},
                      {"typdelim", CharGetDatum(',')},
                      {"typinput", ObjectIdGetDatum(3506)},
                      {"typoutput", ObjectIdGetDatum(3507)},
                      {"typreceive", ObjectIdGetDatum(3532)},
                      {"typsend", ObjectIdGetDatum(3533)},
                      {"typalign", CharGetDatum('i')},
                      {"typstorage", CharGetDatum('p')}},
                     type);
}

// A label row of the type with the given identifier and sort position.
void add_label(Oid type, Oid oid, float4 sortorder, const std::string &label)
{
    // The caller picks the identifier because its parity matters: two even ones are compared
    // directly, while an odd one makes the comparison look up sort positions.
    InsertCatalogRow(EnumRelationId,
                     {{"enumtypid", ObjectIdGetDatum(type)},
                      {"enumsortorder", Float4GetDatum(sortorder)},
                      {"enumlabel", CatalogNameValue(label.c_str())}},
                     oid);
}

// The types mood (three labels with odd identifiers and a 63-byte one), empty
// (no labels) and tint (red, green, blue through the catalog writer).
void put_types()
{
    put_enum_type(kMood, "mood");
    put_enum_type(kEmpty, "empty");
    put_enum_type(kTint, "tint");
    // Rows are not visible to the command that inserted them, so without this step later lookups
    // in the same transaction would not find the types.
    CommandCounterIncrement();
}
// Kept apart from put_types so that a test can try a label while mood still has none. Call it
// after put_types.
void put_labels()
{
    // Inserted out of sort order, so that the heap's order is not the answer either.
    add_label(kMood, kHappy, 3, "happy");
    add_label(kMood, kSad, 1, "sad");
    add_label(kMood, kOk, 2, "ok");
    // Position 4 puts this label after "happy", so it is the last of mood and closes each range
    // without an upper bound.
    add_label(kMood, 50007, 4, std::string(63, 'l'));
    // The writer chooses these identifiers itself, so tests get them by reading the labels back
    // with in().
    EnumValuesCreate(kTint, list_make3(makeString(pstrdup("red")), makeString(pstrdup("green")),
                                       makeString(pstrdup("blue"))));
    CommandCounterIncrement();
}

class EnumTest : public Template1Suite<EnumTest> {
  protected:
    // Each test inserts the same types under the same identifiers again, so no rows of an earlier
    // body may remain when the next one starts.
    static void in_backend(const std::function<void()> &body) { check_in_template1(*db_, body); }
};

// Labels are unique only within a type, so the type goes along with the text. An unknown label
// raises a server error, which callers expecting one must catch.
Oid in(const char *label, Oid type = kMood)
{
    return DatumGetObjectId(*call_builtin(enum_in, {CStringGetDatum(label), ObjectIdGetDatum(type)}));
}
// An identifier names one label row across all types, so no type is needed here.
std::string out(Oid value) { return DatumGetCString(*call_builtin(enum_out, {ObjectIdGetDatum(value)})); }

// Calls fn as the executor would from an expression whose arguments are of type argtype (0: none known).
std::optional<Datum> call_with_type(QxFunction fn, Oid argtype, std::initializer_list<std::optional<Datum>> args)
{
    // A new, zeroed record for each call: nothing a function caches in it reaches the next call,
    // and call_expr stays null unless it is set below.
    ResolvedFunction flinfo{};
    List *argexprs = NIL;
    // Each argument also becomes a constant of argtype in the expression. A null one has value 0
    // and its null flag set, so its type is still known although it has no value.
    for (const std::optional<Datum> &a : args)
        argexprs = lappend(argexprs, makeConst(argtype, -1, InvalidOid, 4, a.value_or(0), !a.has_value(), true));
    // Functions such as enum_first learn the enum type from this expression and not from the
    // argument's value. With argtype 0 none is attached, which is how the tests provoke "could not
    // determine actual enum type".
    if (OidIsValid(argtype))
        flinfo.call_expr = (Node *) makeFuncExpr(InvalidOid, argtype, argexprs, InvalidOid, InvalidOid,
                                                 COERCIONFORM_CALL);
    FunctionCallFrame frame;
    // The frame points to flinfo, so flinfo has to outlive the call.
    InitFunctionCallFrame(frame, &flinfo, int16(args.size()), InvalidOid, nullptr, nullptr);
    int i = 0;
    for (const std::optional<Datum> &a : args) {
        frame.args[i] = a.value_or(0);
        frame.arg_nulls[i] = !a.has_value();
        i++;
    }
    // The function is called directly, with no strictness check in between, so null arguments do
    // reach it.
    Datum result = fn(&frame);
    if (frame.is_null)
        return std::nullopt;
    return result;
}

std::vector<std::string> labels(Datum array, Oid type = kMood)
{
    Datum *elems;
    bool *nulls;
    int n;
    // An array without elements sets n to 0 and gives an empty vector.
    deconstruct_array((ArrayValue *) DatumGetPointer(array), type, 4, true, 'i', &elems, &nulls, &n);
    std::vector<std::string> out_labels;
    for (int i = 0; i < n; i++)
        out_labels.push_back(out(DatumGetObjectId(elems[i])));
    return out_labels;
}

TEST_F(EnumTest, LabelsGoInAndOutAndUnknownOnesAreRefused)
{
    in_backend([] {
        // A label too long for a name is refused before the type has any label.
        put_types();
        std::string label64(64, 'l');
        // The error is caught in a subtransaction, so the surrounding transaction stays usable for
        // the checks that follow. The same holds for each expected error in these tests.
        std::optional<CaughtError> refused = catch_error_in_subtransaction([&] { (void) in(label64.c_str()); });
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->sqlstate_text(), "22P02");
        EXPECT_EQ(refused->message, "invalid input value for enum mood: \"" + label64 + "\"");

        put_labels();
        EXPECT_EQ(in("sad"), kSad);
        EXPECT_EQ(out(kHappy), "happy");
        // Labels the catalog writer made: even identifiers ascending with the positions, found per type.
        Oid red = in("red", kTint), green = in("green", kTint), blue = in("blue", kTint);
        // Comparing two even identifiers without the catalog is right only if they ascend with the
        // sort positions, so both the parity and the order are checked.
        EXPECT_EQ(red % 2, 0u);
        EXPECT_EQ(green % 2, 0u);
        EXPECT_EQ(blue % 2, 0u);
        EXPECT_LT(red, green);
        EXPECT_LT(green, blue);
        EXPECT_EQ(out(green), "green");
        // The longest label a name holds is found; one byte more is refused.
        std::string longest(63, 'l');
        EXPECT_EQ(in(longest.c_str()), 50007u);
        std::string too_long = longest + "l";
        struct Case {
            std::string label;
            Oid type;
            // Null stands for the message that has to be built at run time from too_long.
            const char *message;
        };
        // The lookup is exact and per type: "Sad" fails although "sad" exists, "sad" is not found
        // in the type without labels, and "red" belongs to tint, not mood.
        const Case cases[] = {
            {"angry", kMood, "invalid input value for enum mood: \"angry\""},
            {"Sad", kMood, "invalid input value for enum mood: \"Sad\""},
            {"sad", kEmpty, "invalid input value for enum empty: \"sad\""},
            {"red", kMood, "invalid input value for enum mood: \"red\""},
            {too_long, kMood, nullptr},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.label);
            std::optional<CaughtError> err = catch_error_in_subtransaction([&] { (void) in(c.label.c_str(), c.type); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "22P02");
            std::string expected = c.message ? c.message : "invalid input value for enum mood: \"" + too_long + "\"";
            EXPECT_EQ(err->message, expected);
        }
        // An identifier without a label row is reported under 22P03, a different code from the
        // 22P02 of an unknown label text.
        std::optional<CaughtError> err = catch_error_in_subtransaction([] { (void) out(12345); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22P03");
        EXPECT_EQ(err->message, "invalid internal value for enum: 12345");

        // The binary forms carry the label's text.
        auto *sent = (varlena *) DatumGetPointer(*call_builtin(enum_send, {ObjectIdGetDatum(kOk)}));
        // VARSIZE counts the header too, so subtracting VARHDRSZ leaves the two bytes of "ok",
        // with no terminator.
        EXPECT_EQ(std::string(VARDATA(sent), VARSIZE(sent) - VARHDRSZ), "ok");
        for (const char *label : {"ok", "angry"}) {
            // Reading moves the buffer's cursor, so each label gets a fresh buffer holding just
            // its text bytes.
            StringInfoData buf;
            initStringInfo(&buf);
            appendBinaryStringInfo(&buf, label, int(strlen(label)));
            // The inner expectation is evaluated only if enum_recv returns; for "angry" the error
            // leaves the lambda first, and the checks below take over.
            std::optional<CaughtError> e = catch_error_in_subtransaction([&] {
                EXPECT_EQ(DatumGetObjectId(*call_builtin(enum_recv, {PointerGetDatum(&buf), ObjectIdGetDatum(kMood)})),
                          kOk);
            });
            EXPECT_EQ(e.has_value(), strcmp(label, "angry") == 0);
            if (e) {
                EXPECT_EQ(e->message, "invalid input value for enum mood: \"angry\"");
            }
        }
    });
}

TEST_F(EnumTest, ComparisonFollowsTheSortOrderNotTheIdentifier)
{
    in_backend([] {
        put_types();
        put_labels();
        // sad(1) < ok(2) < happy(3), while the identifiers order happy < sad < ok.
        const Oid order[] = {kSad, kOk, kHappy};
        // The array is in sort order, so comparing indexes gives the expected answer. For i = 1
        // (ok) and j = 2 (happy) it is -1, although 50005 is greater than 50001; a comparison by
        // identifier would fail here.
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                SCOPED_TRACE(out(order[i]) + " vs " + out(order[j]));
                Datum a = ObjectIdGetDatum(order[i]), b = ObjectIdGetDatum(order[j]);
                int expected = i < j ? -1 : (i > j ? 1 : 0);
                EXPECT_EQ(DatumGetInt32(*call_with_type(enum_cmp, kMood, {a, b})), expected);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_lt, kMood, {a, b})), i < j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_le, kMood, {a, b})), i <= j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_gt, kMood, {a, b})), i > j);
                EXPECT_EQ(DatumGetBool(*call_with_type(enum_ge, kMood, {a, b})), i >= j);
                // Equality needs no sort position, so these two are called without an expression
                // that names the type.
                EXPECT_EQ(DatumGetBool(*call_builtin(enum_eq, {a, b})), i == j);
                EXPECT_EQ(DatumGetBool(*call_builtin(enum_ne, {a, b})), i != j);
                // The result is one of the two arguments, not a position: for happy and sad the
                // smaller is order[0], which is sad.
                EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_smaller, kMood, {a, b})), order[std::min(i, j)]);
                EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_larger, kMood, {a, b})), order[std::max(i, j)]);
            }
        }
        // The writer's even identifiers compare without the catalog and agree with the positions.
        Oid red = in("red", kTint), green = in("green", kTint), blue = in("blue", kTint);
        EXPECT_EQ(DatumGetInt32(*call_with_type(enum_cmp, kTint, {ObjectIdGetDatum(red), ObjectIdGetDatum(blue)})), -1);
        EXPECT_EQ(DatumGetInt32(*call_with_type(enum_cmp, kTint, {ObjectIdGetDatum(blue), ObjectIdGetDatum(green)})), 1);
        EXPECT_TRUE(DatumGetBool(*call_with_type(enum_lt, kTint, {ObjectIdGetDatum(red), ObjectIdGetDatum(green)})));
        // Two even identifiers compare by identifier without the catalog: these have no rows at all.
        EXPECT_EQ(DatumGetInt32(*call_builtin(enum_cmp, {ObjectIdGetDatum(60000), ObjectIdGetDatum(60002)})), -1);
        EXPECT_EQ(DatumGetInt32(*call_builtin(enum_cmp, {ObjectIdGetDatum(60002), ObjectIdGetDatum(60000)})), 1);
        // One odd identifier is enough to require the label rows. 60001 has none, so the call
        // fails instead of falling back to comparing the numbers.
        std::optional<CaughtError> err = catch_error_in_subtransaction(
            [] { (void) call_builtin(enum_cmp, {ObjectIdGetDatum(60001), ObjectIdGetDatum(60002)}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "22P03");
        EXPECT_EQ(err->message, "invalid internal value for enum: 60001");

        // Through the function rows, as an operator class's support procedure is called.
        ResolvedFunction cmp;
        fmgr_info(F_ENUM_CMP, &cmp);
        // No call expression is attached on this path, so the comparison has to find the type
        // through the labels themselves. Happy is at position 3 and ok at 2, which gives 1
        // although 50001 is less than 50005.
        EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(&cmp, InvalidOid, ObjectIdGetDatum(kHappy), ObjectIdGetDatum(kOk))),
                  1);
        EXPECT_NE(cmp.extra, nullptr); // the type's cache entry, kept for the next call
    });
}

TEST_F(EnumTest, FirstLastAndRangesReadLabelsInSortOrder)
{
    in_backend([] {
        put_types();
        put_labels();
        Datum sad = ObjectIdGetDatum(kSad), ok = ObjectIdGetDatum(kOk), happy = ObjectIdGetDatum(kHappy);
        // Only the argument's type counts: given happy, the third label, the answer is still sad,
        // and a null does as well.
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_first, kMood, {happy})), kSad);
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_first, kMood, {std::nullopt})), kSad);
        EXPECT_EQ(DatumGetObjectId(*call_with_type(enum_last, kMood, {std::nullopt})), 50007u);

        const std::string longest(63, 'l');
        struct Case {
            // A null bound leaves that end of the range open.
            std::optional<Datum> lower, upper;
            std::vector<std::string> expected;
        };
        // Both bounds are inclusive and work on positions: from ok with no upper bound takes
        // positions 2, 3 and 4, and ok to ok gives one label. Reversed bounds give an empty array,
        // not an error.
        const Case cases[] = {
            {std::nullopt, std::nullopt, {"sad", "ok", "happy", longest}},
            {ok, std::nullopt, {"ok", "happy", longest}},
            {std::nullopt, ok, {"sad", "ok"}},
            {ok, happy, {"ok", "happy"}},
            {ok, ok, {"ok"}},
            {happy, sad, {}}, // the upper bound sorts first
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.expected));
            EXPECT_EQ(labels(*call_with_type(enum_range_bounds, kMood, {c.lower, c.upper})), c.expected);
        }
        EXPECT_EQ(labels(*call_with_type(enum_range_all, kMood, {sad})),
                  std::vector<std::string>({"sad", "ok", "happy", longest}));
        // A type without labels has an empty range, whereas asking for its first or last label is
        // an error, as the failures below show.
        EXPECT_TRUE(labels(*call_with_type(enum_range_all, kEmpty, {std::nullopt})).empty());
        EXPECT_EQ(labels(*call_with_type(enum_range_all, kTint, {std::nullopt}), kTint),
                  std::vector<std::string>({"red", "green", "blue"}));
        EXPECT_EQ(out(DatumGetObjectId(*call_with_type(enum_last, kTint, {std::nullopt}))), "blue");

        struct Failure {
            QxFunction fn;
            Oid type;
            const char *sqlstate, *message;
        };
        // Two separate causes: the type is known but has no labels, or InvalidOid leaves the call
        // without an expression, so the type itself is unknown.
        const Failure failures[] = {
            {enum_first, kEmpty, "55000", "enum empty contains no values"},
            {enum_last, kEmpty, "55000", "enum empty contains no values"},
            {enum_first, InvalidOid, "0A000", "could not determine actual enum type"},
            {enum_last, InvalidOid, "0A000", "could not determine actual enum type"},
            {enum_range_all, InvalidOid, "0A000", "could not determine actual enum type"},
        };
        for (const Failure &f : failures) {
            SCOPED_TRACE(f.message);
            std::optional<CaughtError> err = catch_error_in_subtransaction([&] { (void) call_with_type(f.fn, f.type, {std::nullopt}); });
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), f.sqlstate);
            EXPECT_EQ(err->message, f.message);
        }
        // Both bounds are real labels of mood here, yet the call is refused: the type is not
        // worked out from the values, even when they are not null.
        std::optional<CaughtError> err =
            catch_error_in_subtransaction([&] { (void) call_with_type(enum_range_bounds, InvalidOid, {ok, happy}); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    });
}

} // namespace
