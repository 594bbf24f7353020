// Subscripted access and the SQL functions over arrays: comparison,
// containment, shape, fill, append, concatenation and the aggregate's
// final step.
#include "array_test_util.h"
#include "test_support.h"

#include "executor/executor.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The fixtures stay usable in the later unnamed namespace blocks, because within one translation
// unit these all name the same namespace.
class ArraySubscripts : public ArraySuite<ArraySubscripts> {};
class ArrayCompare : public ArraySuite<ArrayCompare> {};
class ArrayFunctions : public ArraySuite<ArrayFunctions> {};
class ArraySets : public ArraySuite<ArraySets> {};
class ArrayMap : public ArraySuite<ArrayMap> {};

using Args = std::vector<std::optional<Datum>>;

// Calls an array function as the executor would: with a resolved
// descriptor (its own cache slot) and a call expression giving the
// argument types.
struct Call {
    // The descriptor outlives each call, so whatever a function caches in it is seen by the next
    // call through the same object. The frame stores its address, and it takes the memory context
    // current at construction, so a Call is created inside the scratch context it is meant to use.
    ResolvedFunction flinfo{};
    // Leaving argtypes empty gives a call expression without arguments. That suits functions that
    // read the type from the array itself, and it provokes the error in those that need declared
    // types.
    explicit Call(QxFunction fn, std::vector<Oid> argtypes = {})
    {
        flinfo.entry_point = fn;
        flinfo.context = CurrentMemoryContext;
        // Each argument is a null constant, since only its type is meant to be looked up.
        List *args = NIL;
        for (Oid t : argtypes)
            args = lappend(args, makeConst(t, -1, InvalidOid, -1, (Datum) 0, true, false));
        flinfo.call_expr = (Node *) makeFuncExpr(InvalidOid, InvalidOid, args, InvalidOid, InvalidOid, COERCIONFORM_CALL);
    }
    // An empty optional stands for SQL null in both directions. A null argument is passed as a
    // zero Datum with its flag set, and a null result is recognised by the frame's flag, never by
    // the value of the Datum.
    std::optional<Datum> operator()(const Args &args, Oid collation = InvalidOid)
    {
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, (int16) args.size(), collation, nullptr, nullptr);
        for (size_t i = 0; i < args.size(); i++) {
            frame.arg_nulls[i] = !args[i].has_value();
            frame.args[i] = args[i].value_or((Datum) 0);
        }
        Datum r = FunctionCallInvoke(&frame);
        if (frame.is_null)
            return std::nullopt;
        return r;
    }
};

Datum lit(const char *s, Oid elem = TEXTOID) { return PointerGetDatum(array_from_literal(s, elem)); }
// A null result prints as "<null>", which cannot be mistaken for an empty array or for a NULL
// element.
std::string out(std::optional<Datum> d) { return d ? array_to_literal((ArrayValue *) DatumGetPointer(*d)) : "<null>"; }

TEST_F(ArraySubscripts, ReadsGiveNullOutsideTheArray)
{
    in_backend([&] {
        ScratchContext cxt;
        ArrayValue *a = array_from_literal("{a,NULL,c}");
        bool isnull;
        int i1[1] = {1};
        // The first -1 says the array type is variable-length, the second that its elements are.
        // The fixed-length case below passes real byte counts in both places.
        Datum d = array_ref(a, 1, i1, -1, -1, false, 'i', &isnull);
        ASSERT_FALSE(isnull);
        EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(d)), "a");
        // Subscripts 0 and 4 lie outside 1 to 3, while 2 hits a stored null. The caller sees the
        // same flag for both and cannot tell them apart.
        for (int sub : {0, 2, 4}) {
            int i[1] = {sub};
            array_ref(a, 1, i, -1, -1, false, 'i', &isnull);
            EXPECT_TRUE(isnull) << sub;
        }
        // Two subscripts on a one-dimensional array read as null. Assignment with a wrong
        // subscript count raises an error instead.
        int i2[2] = {1, 1};
        array_ref(a, 2, i2, -1, -1, false, 'i', &isnull);
        EXPECT_TRUE(isnull);
        ArrayValue *m = array_from_literal("[0:1][5:6]={{p,q},{r,s}}");
        // With bounds 0 to 1 and 5 to 6, subscripts (1,6) give offset (1 - 0) * 2 + (6 - 5) = 3,
        // the last element.
        int rs[2] = {1, 6};
        d = array_ref(m, 2, rs, -1, -1, false, 'i', &isnull);
        ASSERT_FALSE(isnull);
        EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(d)), "s");

        // A fixed-length array type: elements back to back, lower bound 0.
        Oid fixed[3] = {7, 8, 9};
        int f1[1] = {2};
        EXPECT_EQ(DatumGetObjectId(array_ref((ArrayValue *) fixed, 1, f1, 12, 4, true, 'i', &isnull)), 9u);
        f1[0] = 3;
        array_ref((ArrayValue *) fixed, 1, f1, 12, 4, true, 'i', &isnull);
        EXPECT_TRUE(isnull);
    });
}

TEST_F(ArraySubscripts, SlicesAreClamped)
{
    in_backend([&] {
        ScratchContext cxt;
        ArrayValue *a = array_from_literal("{a,b,c}");
        int lo[MAXDIM] = {2}, hi[MAXDIM] = {10};
        // The upper bounds come before the lower ones in this call. The limit of 10 is cut to 3,
        // and the result is renumbered from 1, which is why no bounds are printed.
        EXPECT_EQ(array_to_literal(array_get_slice(a, 1, hi, lo, -1, -1, false, 'i')), "{b,c}");
        // A range that misses the array altogether gives an empty array, not null and not an
        // error.
        lo[0] = 5;
        hi[0] = 6;
        EXPECT_EQ(array_to_literal(array_get_slice(a, 1, hi, lo, -1, -1, false, 'i')), "{}");
        ArrayValue *m = array_from_literal("{{1,2,3},{4,NULL,6},{7,8,9}}");
        // One pair of bounds on a two-dimensional array selects rows 2 and 3 and takes the
        // remaining dimension whole.
        int rlo[MAXDIM] = {2}, rhi[MAXDIM] = {3};
        EXPECT_EQ(array_to_literal(array_get_slice(m, 1, rhi, rlo, -1, -1, false, 'i')), "{{4,NULL,6},{7,8,9}}");
        // Here both dimensions are bounded: rows 1 to 2, columns 2 to 3. The null at (2,2) has to
        // move to a new position in the result's bitmap.
        int blo[MAXDIM] = {1, 2}, bhi[MAXDIM] = {2, 3};
        EXPECT_EQ(array_to_literal(array_get_slice(m, 2, bhi, blo, -1, -1, false, 'i')), "{{2,3},{NULL,6}}");
        // An array length above zero marks a fixed-length array type, and slices of those are not
        // supported.
        auto err = catch_error([&] { array_get_slice(m, 1, hi, lo, 12, 4, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    });
}

// Assigns one element of a text array and prints the outcome. A null value pointer assigns SQL
// null, and the length of subs is the number of subscripts passed, which may be zero.
std::string set(const char *literal, std::vector<int> subs, const char *value)
{
    ArrayValue *a = array_from_literal(literal);
    Datum v = value ? PointerGetDatum(cstring_to_text(value)) : (Datum) 0;
    return array_to_literal(array_set(a, (int) subs.size(), subs.data(), v, value == nullptr, -1, -1, false, 'i'));
}

TEST_F(ArraySubscripts, AssignmentExtendsOneDimensionWithNulls)
{
    in_backend([&] {
        ScratchContext cxt;
        // Old elements keep their subscripts when the array grows. Writing 5 onto 1 to 3 leaves
        // position 4 uncovered, so it is filled with a null.
        EXPECT_EQ(set("{a,b,c}", {5}, "e"), "{a,b,c,NULL,e}");
        EXPECT_EQ(set("{a,b,c}", {4}, "d"), "{a,b,c,d}");
        // Growth downwards moves the lower bound to -1 and leaves position 0 null, while "a" stays
        // at subscript 1.
        EXPECT_EQ(set("{a,b}", {-1}, "z"), "[-1:2]={z,NULL,a,b}");
        EXPECT_EQ(set("{a,b}", {0}, "z"), "[0:2]={z,a,b}");
        EXPECT_EQ(set("{a,b,c}", {2}, nullptr), "{a,NULL,c}");
        EXPECT_EQ(set("{a,NULL,c}", {2}, "B"), "{a,B,c}");
        EXPECT_EQ(set("{a,NULL,c}", {3}, "C"), "{a,NULL,C}");
        // An empty array takes its shape from the subscripts: one dimension for each, of length 1,
        // with the subscript as lower bound.
        EXPECT_EQ(set("{}", {3, 4}, "x"), "[3:3][4:4]={{x}}");
        EXPECT_EQ(set("{{a,b},{c,d}}", {2, 1}, "X"), "{{a,b},{X,d}}");

        // No bitmap is made for an adjacent append; the old one is kept over the last null.
        ArrayValue *a = array_from_literal("{a,b}");
        int four[1] = {3};
        EXPECT_FALSE(ARR_HASNULL(array_set(a, 1, four, PointerGetDatum(cstring_to_text("c")), false, -1, -1, false, 'i')));
        ArrayValue *n = array_from_literal("{NULL}");
        int one[1] = {1};
        // ARR_HASNULL reports that a bitmap exists, not that a null remains; here the only element
        // is no longer null.
        EXPECT_TRUE(ARR_HASNULL(array_set(n, 1, one, PointerGetDatum(cstring_to_text("x")), false, -1, -1, false, 'i')));

        // An array with more than one dimension cannot grow by element assignment, because a
        // single new element would not fill a whole row. Row 3 is past the end and row 0 before
        // the start.
        for (auto subs : {std::vector<int>{3, 1}, std::vector<int>{0, 1}}) {
            auto err = catch_error([&] { set("{{a,b},{c,d}}", subs, "q"); });
            ASSERT_TRUE(err);
            EXPECT_EQ(err->sqlstate_text(), "2202E");
            EXPECT_EQ(err->message, "array subscript out of range");
        }
        auto err = catch_error([&] { set("{a}", {1, 1}, "q"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "wrong number of array subscripts");
        // No subscripts at all is refused like any other count that differs from the array's
        // dimensions.
        err = catch_error([&] { set("{a}", {}, "q"); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "wrong number of array subscripts");

        Oid fixed[2] = {1, 2};
        int f[1] = {1};
        // Eight bytes of 4-byte elements make two slots, numbered 0 and 1. The change is made in a
        // copy, so the caller's array still holds 2 afterwards.
        ArrayValue *fr = array_set((ArrayValue *) fixed, 1, f, ObjectIdGetDatum(5), false, 8, 4, true, 'i');
        EXPECT_EQ(((Oid *) fr)[1], 5u);
        EXPECT_EQ(fixed[1], 2u);
        // Subscript 2 is one past the end, and a fixed-length type has no room to grow.
        f[0] = 2;
        err = catch_error([&] { array_set((ArrayValue *) fixed, 1, f, ObjectIdGetDatum(5), false, 8, 4, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "array subscript out of range");
        // The subscript is valid this time, so the error comes from the null, which an array
        // without a bitmap cannot represent.
        f[0] = 0;
        err = catch_error([&] { array_set((ArrayValue *) fixed, 1, f, (Datum) 0, true, 8, 4, true, 'i'); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22004");
    });
}

TEST_F(ArrayCompare, EqualityOrderingAndContainment)
{
    in_backend([&] {
        ScratchContext cxt;
        // These callers are reused with oid, text and then a type without operators. Lookups kept
        // in the descriptor must therefore follow the element type of the current call.
        Call eq(array_eq), cmp(btarraycmp), contains(arraycontains), overlap(arrayoverlap), contained(arraycontained);
        auto c = [&](const char *a, const char *b) { return DatumGetInt32(*cmp({lit(a, OIDOID), lit(b, OIDOID)})); };
        auto e = [&](const char *a, const char *b) { return DatumGetBool(*eq({lit(a, OIDOID), lit(b, OIDOID)})); };
        EXPECT_TRUE(e("{}", "{}"));
        // Two nulls in the same position count as equal here, unlike the result of comparing two
        // SQL nulls directly.
        EXPECT_TRUE(e("{1,NULL}", "{1,NULL}"));
        EXPECT_FALSE(e("{1,2}", "{1,NULL}"));
        // Equal elements are not enough: the lower bounds and the dimensions have to agree as
        // well.
        EXPECT_FALSE(e("{1,2}", "[0:1]={1,2}"));
        EXPECT_FALSE(e("{1,2,3,4}", "{{1,2},{3,4}}"));
        EXPECT_EQ(c("{1,2}", "{1,2,3}"), -1); // fewer elements first
        EXPECT_EQ(c("{1,2,3}", "{1,2}"), 1);
        EXPECT_EQ(c("{NULL,1}", "{5,1}"), 1);  // null after any value
        EXPECT_EQ(c("{5,1}", "{NULL,1}"), -1);
        EXPECT_EQ(c("{2}", "{10,1}"), -1);     // elements before lengths
        EXPECT_EQ(c("{}", "{1}"), -1);
        // When the elements tie, shape decides: one dimension sorts before two, and on the next
        // line lower bound 0 sorts before 1. This keeps ordering in step with equality, which also
        // tells these arrays apart.
        EXPECT_EQ(c("{1,2,3,4}", "{{1,2},{3,4}}"), -1);
        EXPECT_EQ(c("[0:1]={1,2}", "{1,2}"), -1);
        // Read as a signed int4, 4000000000 would be -294967296 and sort first.
        EXPECT_EQ(c("{4000000000}", "{1}"), 1); // element order is unsigned
        EXPECT_EQ(c("{1,2}", "{1,2}"), 0);

        // The caller is taken by non-const reference because its call operator is not const.
        auto has = [&](Call &f, const char *a, const char *b) { return DatumGetBool(*f({lit(a, OIDOID), lit(b, OIDOID)})); };
        // Containment treats arrays as sets. The empty set is contained in the other array, but it
        // shares no element with it, so overlap is false.
        EXPECT_TRUE(has(contains, "{1,2,3}", "{}"));
        EXPECT_FALSE(has(overlap, "{1,2,3}", "{}"));
        // A null matches nothing here, not even another null. This differs from array equality
        // above.
        EXPECT_FALSE(has(contains, "{1,2,NULL}", "{NULL}"));
        // Dimensions play no part in containment, and in the next case neither do order and
        // repeated elements: both 2s find the same match.
        EXPECT_TRUE(has(contains, "{1,2}", "{{1},{2}}"));
        EXPECT_TRUE(has(contains, "{3,1,2}", "{2,2,1}"));
        EXPECT_FALSE(has(contains, "{1,2}", "{3}"));
        // The match is the 1 on both sides; the nulls contribute nothing.
        EXPECT_TRUE(has(overlap, "{1,NULL}", "{NULL,1}"));
        EXPECT_TRUE(has(contained, "{1}", "{1,2}"));
        EXPECT_FALSE(has(contained, "{1,NULL}", "{1,2}"));

        Call larger(array_larger), smaller(array_smaller);
        // x and y are equal but separate arrays, so comparing the returned Datums shows which
        // argument was picked. On a tie both functions return the second one.
        Datum x = lit("{1}", OIDOID), y = lit("{1}", OIDOID), z = lit("{2}", OIDOID);
        EXPECT_EQ(*larger({x, y}), y);
        EXPECT_EQ(*smaller({x, y}), y);
        EXPECT_EQ(*larger({x, z}), z);
        EXPECT_EQ(*smaller({x, z}), x);

        // The element types are checked first, so arrays of different types raise an error instead
        // of being merely unequal.
        auto err = catch_error([&] { eq({lit("{1}", OIDOID), lit("{1}", TEXTOID)}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->message, "cannot compare arrays of different element types");
        EXPECT_TRUE(DatumGetBool(*eq({lit("{ab,NULL}"), lit("{ab,NULL}")})));
        EXPECT_FALSE(DatumGetBool(*eq({lit("{ab}"), lit("{aB}")})));
        // Text elements compare under the call's collation.
        EXPECT_EQ(DatumGetInt32(*cmp({lit("{B}"), lit("{a}")}, 950)), -1);
        // Text has no ordering without a collation, so leaving it out is an error and not a
        // fallback to some default.
        err = catch_error([&] { cmp({lit("{B}"), lit("{a}")}, InvalidOid); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42P22");

        const Oid plain = 990401;
        // A type with no operator class: neither equality nor ordering.
        InsertTypeRow({.oid = plain, .name = "plain", .input = kOidIn, .output = kOidOut, .receive = kOidRecv, .send = kOidSend});
        err = catch_error([&] { eq({lit("{1}", plain), lit("{1}", plain)}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42883");
        EXPECT_EQ(err->message, "could not identify an equality operator for type plain");
        // Different shapes are unequal before the equality operator is looked for.
        EXPECT_FALSE(DatumGetBool(*eq({lit("{1}", plain), lit("{1,2}", plain)})));
        // Ordering needs a comparison function rather than an equality operator, and its absence
        // has its own message.
        err = catch_error([&] { cmp({lit("{1}", plain), lit("{1}", plain)}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "could not identify a comparison function for type plain");
    });
}

TEST_F(ArrayCompare, HashIgnoresBoundsAndFollowsElements)
{
    in_backend([&] {
        ScratchContext cxt;
        Call hash(hash_array);
        auto h = [&](const char *lit_text) { return DatumGetUInt32(*hash({lit(lit_text, OIDOID)})); };
        // The hash starts at 1 and takes h * 31 + element hash for each element, so an empty array
        // keeps the starting value.
        EXPECT_EQ(h("{}"), 1u);
        // Arrays that differ only in bounds or dimensions are unequal yet hash alike. That is
        // allowed: a hash only has to agree for equal arrays.
        EXPECT_EQ(h("{1,2}"), h("[0:1]={1,2}"));
        EXPECT_EQ(h("{1,2,3,4}"), h("{{1,2},{3,4}}"));
        // The multiplication by 31 weighs each element by its position, so swapping two elements
        // changes the result.
        EXPECT_NE(h("{1,2}"), h("{2,1}"));
        // A null adds 0 but still multiplies, so a trailing null is not lost.
        EXPECT_NE(h("{1,NULL}"), h("{1}"));
        // One null element contributes 0: 1 * 31 + 0.
        EXPECT_EQ(h("{NULL}"), 31u);
    });
}

TEST_F(ArrayFunctions, ShapeOfArrays)
{
    in_backend([&] {
        ScratchContext cxt;
        Call ndims(array_ndims), dims(array_dims), lower(array_lower), upper(array_upper), length(array_length);
        Datum empty = lit("{}"), m = lit("[0:1][1:2]={{a,b},{c,d}}"), r = lit("{{1,2,3},{4,5,6}}");
        // An empty array has no dimensions to describe, so the shape functions answer null rather
        // than 0.
        EXPECT_FALSE(ndims({empty}));
        EXPECT_FALSE(dims({empty}));
        EXPECT_FALSE(lower({empty, Int32GetDatum(1)}));
        EXPECT_FALSE(upper({empty, Int32GetDatum(1)}));
        EXPECT_FALSE(length({empty, Int32GetDatum(1)}));
        EXPECT_EQ(DatumGetInt32(*ndims({m})), 2);
        EXPECT_STREQ(text_to_cstring((text *) DatumGetPointer(*dims({m}))), "[0:1][1:2]");
        EXPECT_EQ(DatumGetInt32(*lower({m, Int32GetDatum(1)})), 0);
        // The upper bound is lower bound + length - 1, here 0 + 2 - 1 = 1.
        EXPECT_EQ(DatumGetInt32(*upper({m, Int32GetDatum(1)})), 1);
        EXPECT_EQ(DatumGetInt32(*length({r, Int32GetDatum(2)})), 3);
        // Dimensions are numbered from 1, so both 3 and 0 fall outside this two-dimensional array
        // and give null, not an error.
        EXPECT_FALSE(length({r, Int32GetDatum(3)}));
        EXPECT_FALSE(upper({r, Int32GetDatum(0)}));
    });
}

TEST_F(ArrayFunctions, FillBuildsTheRequestedShape)
{
    in_backend([&] {
        ScratchContext cxt;
        // The element type is declared in the call expression. When the fill value is null, as in
        // one case below, the value itself could not reveal it.
        Call fill(array_fill, {OIDOID, INT4ARRAYOID});
        Call fill_lb(array_fill_with_lower_bounds, {OIDOID, INT4ARRAYOID, INT4ARRAYOID});
        // Builds a one-dimensional int4 array for the dimension arguments. The lower bound is
        // adjustable so that a dimension array not starting at 1 can be tested, and an empty
        // vector gives a single dimension of length 0.
        auto ints = [](std::vector<int32> v, int lb = 1) {
            std::vector<Datum> d;
            for (int32 x : v)
                d.push_back(Int32GetDatum(x));
            int dims[1] = {(int) v.size()}, lbs[1] = {lb};
            return PointerGetDatum(construct_md_array(d.data(), nullptr, 1, dims, lbs, INT4OID, 4, true, 'i'));
        };
        Datum seven = ObjectIdGetDatum(7);
        EXPECT_EQ(out(fill({seven, ints({2, 3})})), "{{7,7,7},{7,7,7}}");
        // Lengths 2 and 3 with lower bounds 0 and 5 end at 0 + 2 - 1 = 1 and 5 + 3 - 1 = 7.
        EXPECT_EQ(out(fill_lb({seven, ints({2, 3}), ints({0, 5})})), "[0:1][5:7]={{7,7,7},{7,7,7}}");
        EXPECT_EQ(out(fill({std::nullopt, ints({2})})), "{NULL,NULL}");
        EXPECT_EQ(out(fill({seven, ints({})})), "{}");

        // A separate caller is needed for text, because the declared argument types are fixed when
        // the caller is built.
        Call tfill(array_fill, {TEXTOID, INT4ARRAYOID});
        EXPECT_EQ(out(tfill({PointerGetDatum(cstring_to_text("ab")), ints({3})})), "{ab,ab,ab}");

        Datum two = Int32GetDatum(2);
        // This dimension array is 2 by 1. It holds two usable numbers, so only its own shape can
        // be at fault.
        int d2[2] = {2, 1}, l2[2] = {1, 1};
        Datum two_vals[2] = {two, two};
        Datum two_d = PointerGetDatum(construct_md_array(two_vals, nullptr, 2, d2, l2, INT4OID, 4, true, 'i'));
        bool nulls[2] = {false, true};
        int d1[1] = {2}, l1[1] = {1};
        Datum with_null = PointerGetDatum(construct_md_array(two_vals, nulls, 1, d1, l1, INT4OID, 4, true, 'i'));
        // Message and detail are compared in full, and an empty detail means the error must not
        // carry one.
        const struct {
            Args args;
            const char *sqlstate;
            const char *message;
            const char *detail;
        } bad[] = {
            {{seven, std::nullopt}, "22004", "dimension array or low bound array cannot be null", ""},
            {{seven, two_d}, "2202E", "wrong number of array subscripts",
             "Dimension array must be one dimensional."},
            {{seven, ints({2}, 0)}, "2202E", "wrong range of array subscripts", "Lower bound of dimension array must be one."},
            {{seven, with_null}, "22004", "dimension values cannot be null", ""},
            {{seven, ints({1, 1, 1, 1, 1, 1, 1})}, "54000", "number of array dimensions (7) exceeds the maximum allowed (6)", ""},
        };
        for (const auto &b : bad) {
            // The same caller is used after each failure and again for the last check, so an error
            // must not leave unusable state in its descriptor.
            auto err = catch_error([&] { fill(b.args); });
            ASSERT_TRUE(err) << b.message;
            EXPECT_EQ(err->sqlstate_text(), b.sqlstate);
            EXPECT_EQ(err->message, b.message);
            EXPECT_EQ(err->detail, b.detail);
        }
        // Two dimensions need two lower bounds, and only one is given.
        auto err = catch_error([&] { fill_lb({seven, ints({2, 2}), ints({1})}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->detail, "Low bound array has different size than dimensions array.");
        // Six dimensions are the most allowed; the seven in the last failing row are one too many.
        EXPECT_EQ(out(fill({seven, ints({1, 1, 1, 1, 1, 1})})), "{{{{{{7}}}}}}");
    });
}

TEST_F(ArrayFunctions, AppendAndPrepend)
{
    in_backend([&] {
        ScratchContext cxt;
        // One function serves both directions. It finds out from the declared argument types which
        // side is the array.
        Call append(array_push, {TEXTARRAYOID, TEXTOID}), prepend(array_push, {TEXTOID, TEXTARRAYOID});
        Datum x = PointerGetDatum(cstring_to_text("x"));
        // A null array is treated as empty, so the result starts at subscript 1.
        EXPECT_EQ(out(append({std::nullopt, x})), "{x}");
        // A null element is a value to append, so the result is a longer array and not null.
        EXPECT_EQ(out(append({lit("{a}"), std::nullopt})), "{a,NULL}");
        // Prepending keeps the lower bound and shifts the old elements: "a" moves from subscript 0
        // to 1. Appending in the next case leaves the old subscripts alone.
        EXPECT_EQ(out(prepend({x, lit("[0:1]={a,b}")})), "[0:2]={x,a,b}");
        EXPECT_EQ(out(append({lit("[0:1]={a,b}"), x})), "[0:2]={a,b,x}");
        // The new element would need subscript 2147483648, which does not fit in an int4.
        auto err = catch_error([&] { append({lit("[2147483647:2147483647]={a}"), x}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22003");
        // The new element is first placed one below the lower bound, so this fails at the bottom
        // of the range even though a successful prepend restores the bound.
        err = catch_error([&] { prepend({x, lit("[-2147483648:-2147483648]={a}")}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "integer out of range");
        err = catch_error([&] { append({lit("{{a,b},{c,d}}"), x}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22000");
        EXPECT_EQ(err->message, "argument must be empty or one-dimensional array");
        // Neither declared type is an array, which is a different error from having no declared
        // types at all, tested next.
        Call neither(array_push, {TEXTOID, TEXTOID});
        err = catch_error([&] { neither({x, x}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "neither input type is an array");
        Call unknown(array_push);
        err = catch_error([&] { unknown({x, x}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "could not determine input data types");
    });
}

TEST_F(ArrayFunctions, ConcatenationShapesAndErrors)
{
    in_backend([&] {
        ScratchContext cxt;
        Call cat(array_cat);
        // The first array sets the lower bound, so five elements starting at 3 end at 3 + 5 - 1 =
        // 7.
        EXPECT_EQ(out(cat({lit("[3:4]={a,b}"), lit("{c,d,e}")})), "[3:7]={a,b,c,d,e}");
        // A one-dimensional array joins a two-dimensional one as a single row, provided its length
        // equals the row length. It works on either side.
        EXPECT_EQ(out(cat({lit("{{a,b},{c,d}}"), lit("{e,f}")})), "{{a,b},{c,d},{e,f}}");
        EXPECT_EQ(out(cat({lit("{e,f}"), lit("{{a,b},{c,d}}")})), "{{e,f},{a,b},{c,d}}");
        // When one side is empty the other keeps its own bounds, here 5 to 5, rather than being
        // renumbered.
        EXPECT_EQ(out(cat({lit("{}"), lit("[5:5]={q}")})), "[5:5]={q}");
        // The second bitmap is appended at bit 2, in the middle of a byte, so its null at position
        // 1 becomes the null at position 3.
        EXPECT_EQ(out(cat({lit("{a,NULL}"), lit("{NULL,b}")})), "{a,NULL,NULL,b}");
        // A null argument yields the other array. Only two nulls give null.
        EXPECT_EQ(out(cat({std::nullopt, lit("{z}")})), "{z}");
        EXPECT_FALSE(cat({std::nullopt, std::nullopt}));
        // The failing pairs differ in row length (2 against 3), in the bounds of an inner
        // dimension of equal length, and in dimension count by more than one.
        const struct {
            const char *a, *b, *sqlstate, *detail;
        } bad[] = {
            {"{{a,b},{c,d}}", "{e,f,g}", "2202E", "Arrays with differing dimensions are not compatible for concatenation."},
            {"[1:2][1:2]={{a,b},{c,d}}", "[1:2][0:1]={{a,b},{c,d}}", "2202E",
             "Arrays with differing element dimensions are not compatible for concatenation."},
            {"{a}", "{{{b}}}", "2202E", "Arrays of 1 and 3 dimensions are not compatible for concatenation."},
        };
        for (const auto &b : bad) {
            auto err = catch_error([&] { cat({lit(b.a), lit(b.b)}); });
            ASSERT_TRUE(err) << b.detail;
            EXPECT_EQ(err->sqlstate_text(), b.sqlstate);
            EXPECT_EQ(err->message, "cannot concatenate incompatible arrays");
            EXPECT_EQ(err->detail, b.detail);
        }
        // Differing element types are reported as a datatype mismatch, with its own sqlstate, and
        // not as a mismatch of shape.
        auto err = catch_error([&] { cat({lit("{1}", OIDOID), lit("{a}")}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "42804");
        EXPECT_EQ(err->detail, "Arrays with element types oid and text are not compatible for concatenation.");
    });
}

TEST_F(ArrayFunctions, AggregateFinalStep)
{
    in_backend([&] {
        ScratchContext cxt;
        Call final(array_agg_finalfn);
        EXPECT_FALSE(final({std::nullopt})); // no rows: null
        ArrayBuilder *b = nullptr;
        b = accumArrayResult(b, ObjectIdGetDatum(1), false, OIDOID, CurrentMemoryContext);
        b = accumArrayResult(b, (Datum) 0, true, OIDOID, CurrentMemoryContext);
        b = accumArrayResult(b, ObjectIdGetDatum(3), false, OIDOID, CurrentMemoryContext);
        // The builder itself is passed as the aggregate state, in the form of a pointer Datum.
        std::string first = out(final({PointerGetDatum(b)}));
        EXPECT_EQ(first, "{1,NULL,3}");
        EXPECT_EQ(out(final({PointerGetDatum(b)})), first); // the state survives
        Call trans(array_agg_transfn, {InvalidOid, OIDOID});
        // The frame carries no aggregate context, so the transition function has no aggregate
        // memory to keep its state in and refuses to run.
        auto err = catch_error([&] { trans({std::nullopt, ObjectIdGetDatum(1)}); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "array_agg_transfn called in non-aggregate context");

        // The temporary frame lives until the end of this full expression, which is long enough
        // for the call. Two dimensions of length 1 give the doubled braces.
        ArrayValue *s = create_singleton_array(&*std::make_unique<FunctionCallFrame>(), OIDOID, ObjectIdGetDatum(4), false, 2);
        EXPECT_EQ(array_to_literal(s), "{{4}}");
    });
}

} // namespace

namespace {

// Collects the rows of a value-per-call set function, each passed through
// show while it is valid (a row may point into the set's own state, which
// ends with the set).
using RowText = std::optional<std::string>;
// The descriptor is shared by all calls and carries the set's position, while the frame is rebuilt
// each time. A row is turned into text before the next call is made, and show is not called for a
// null row.
std::vector<RowText> rows(QxFunction fn, const Args &args,
                          const std::function<std::string(Datum)> &show = [](Datum d) {
                              return std::to_string(DatumGetInt32(d));
                          })
{
    ResolvedFunction flinfo{};
    flinfo.entry_point = fn;
    flinfo.context = CurrentMemoryContext;
    ExprContext &econtext = *CreateStandaloneExprContext();
    // A set function reports through this structure whether it produced a row or reached the end,
    // so it is passed in the frame as the result info.
    SetResultInfo rsi{};
    rsi.type = T_SetResultInfo;
    rsi.econtext = &econtext;
    std::vector<RowText> out;
    // The guard stops a set that never ends. It also means that no more than 100 rows are
    // collected.
    for (int guard = 0; guard < 100; guard++) {
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &flinfo, (int16) args.size(), InvalidOid, nullptr, (Node *) &rsi);
        for (size_t i = 0; i < args.size(); i++) {
            frame.arg_nulls[i] = !args[i].has_value();
            frame.args[i] = args[i].value_or((Datum) 0);
        }
        Datum d = FunctionCallInvoke(&frame);
        // The end marker is tested before the result is used, because the call that ends the set
        // brings no row.
        if (rsi.isDone == ExprEndResult)
            break;
        out.push_back(frame.is_null ? std::nullopt : RowText(show(d)));
    }
    EXPECT_EQ(flinfo.extra, nullptr); // the set's state is released at its end
    return out;
}

// Turns the collected text back into numbers for comparison. A null row becomes -999, so test data
// should not use that value.
std::vector<int> ints_of(const std::vector<RowText> &r)
{
    std::vector<int> v;
    for (const auto &d : r)
        v.push_back(d ? (int) std::stoll(*d) : -999);
    return v;
}

TEST_F(ArraySets, SubscriptsInEitherDirection)
{
    in_backend([&] {
        ScratchContext cxt;
        Datum a = lit("[-1:1]={a,b,c}");
        // Without a direction argument the subscripts ascend. They are the array's own, starting
        // at its lower bound of -1.
        EXPECT_EQ(ints_of(rows(generate_subscripts_nodir, {a, Int32GetDatum(1)})), (std::vector<int>{-1, 0, 1}));
        EXPECT_EQ(ints_of(rows(generate_subscripts, {a, Int32GetDatum(1), BoolGetDatum(true)})),
                  (std::vector<int>{1, 0, -1}));
        // A dimension that the array does not have gives an empty set, and so does an empty array.
        EXPECT_TRUE(rows(generate_subscripts_nodir, {a, Int32GetDatum(0)}).empty());
        EXPECT_TRUE(rows(generate_subscripts_nodir, {a, Int32GetDatum(2)}).empty());
        EXPECT_TRUE(rows(generate_subscripts_nodir, {lit("{}"), Int32GetDatum(1)}).empty());
        // The last subscripts of the integer range end the set instead of wrapping.
        Datum top = lit("[2147483646:2147483647]={a,b}");
        EXPECT_EQ(ints_of(rows(generate_subscripts_nodir, {top, Int32GetDatum(1)})),
                  (std::vector<int>{2147483646, 2147483647}));
        Datum bottom = lit("[-2147483648:-2147483647]={a,b}");
        // The lowest int is written as -2147483647 - 1 because 2147483648 is itself too large for
        // an int literal.
        EXPECT_EQ(ints_of(rows(generate_subscripts, {bottom, Int32GetDatum(1), BoolGetDatum(true)})),
                  (std::vector<int>{-2147483647, -2147483647 - 1}));
    });
}

TEST_F(ArraySets, UnnestYieldsElementsInStorageOrder)
{
    in_backend([&] {
        ScratchContext cxt;
        // The text is copied into a std::string at once, so the collected row no longer depends on
        // the array's memory.
        auto as_text = [](Datum d) { return std::string(text_to_cstring((text *) DatumGetPointer(d))); };
        // The two dimensions are flattened row by row, and the stored null comes out as a null row
        // instead of being skipped.
        auto r = rows(array_unnest, {lit("{{a,b},{NULL,d}}")}, as_text);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[0], RowText("a"));
        EXPECT_EQ(r[1], RowText("b"));
        EXPECT_FALSE(r[2].has_value());
        EXPECT_EQ(r[3], RowText("d"));
        EXPECT_TRUE(rows(array_unnest, {lit("{}")}, as_text).empty());
        // The default show reads the Datum as an int4, which gives the right text for oids as
        // small as these.
        EXPECT_EQ(ints_of(rows(array_unnest, {lit("{5,6}", OIDOID)})), (std::vector<int>{5, 6}));
    });
}

// Reads its argument without looking at the null flag, so a null that reaches it as a zero Datum
// comes back as 0 + 1 = 1.
Datum oid_plus_one(QX_FUNCTION_ARGS)
{
    QX_RETURN_OID(QX_GETARG_OID(0) + 1);
}

TEST_F(ArrayMap, ConvertsEveryElementAndLeavesNullsToStrictFunctions)
{
    in_backend([&] {
        ScratchContext cxt;
        for (bool strict : {true, false}) {
            ResolvedFunction f{};
            f.entry_point = oid_plus_one;
            f.is_strict = strict;
            FunctionCallFrame frame;
            InitFunctionCallFrame(frame, &f, 1, InvalidOid, nullptr, nullptr);
            // The frame has two roles: its first argument is the array to map, and its descriptor
            // names the function applied to the elements. It is set up afresh on each pass of the
            // loop.
            frame.args[0] = lit("[2:4]={1,NULL,3}", OIDOID);
            frame.arg_nulls[0] = false;
            // The cache starts zeroed on each pass, so neither pass relies on lookups made by the
            // other.
            ArrayMapCache cache{};
            Datum r = array_map(&frame, OIDOID, OIDOID, &cache);
            // A non-strict function is called with the null (and here adds one to 0).
            EXPECT_EQ(array_to_literal((ArrayValue *) DatumGetPointer(r)), strict ? "[2:4]={2,NULL,4}" : "[2:4]={2,1,4}");
        }
        ResolvedFunction f{};
        f.entry_point = oid_plus_one;
        f.is_strict = true;
        FunctionCallFrame frame;
        InitFunctionCallFrame(frame, &f, 1, InvalidOid, nullptr, nullptr);
        frame.args[0] = lit("{}", OIDOID);
        frame.arg_nulls[0] = false;
        ArrayMapCache cache{};
        // With no elements there is nothing to convert, yet the result must still carry the output
        // element type. That is why the output type differs from the input here.
        ArrayValue *e = (ArrayValue *) DatumGetPointer(array_map(&frame, OIDOID, TEXTOID, &cache));
        EXPECT_EQ(ARR_NDIM(e), 0);
        EXPECT_EQ(ARR_ELEMTYPE(e), (Oid) TEXTOID);
        // Only the flag is set; the argument still holds the earlier pointer, so the flag alone
        // must trigger the error.
        frame.arg_nulls[0] = true;
        auto err = catch_error([&] { array_map(&frame, OIDOID, OIDOID, &cache); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "null input array");
    });
}

} // namespace

namespace {

// Assigns a slice of an oid array and prints the result. lo and hi must have the same number of
// entries, at most MAXDIM, and unused places stay zero. A null source pointer is passed on as a
// null source array.
std::string set_slice(const char *literal, std::vector<int> lo, std::vector<int> hi, const char *source)
{
    int lower[MAXDIM] = {}, upper[MAXDIM] = {};
    for (size_t i = 0; i < lo.size(); i++) {
        lower[i] = lo[i];
        upper[i] = hi[i];
    }
    ArrayValue *r = array_set_slice(array_from_literal(literal, OIDOID), (int) lo.size(), upper, lower,
                                    source ? array_from_literal(source, OIDOID) : nullptr, source == nullptr, -1, 4,
                                    true, 'i');
    return array_to_literal(r);
}

TEST_F(ArraySubscripts, SliceAssignment)
{
    in_backend([&] {
        ScratchContext cxt;
        // The slice has two places and the source three elements. The surplus 9 is ignored,
        // whereas a source that is too short is an error.
        EXPECT_EQ(set_slice("{1,2,3,4}", {2}, {3}, "{7,8,9}"), "{1,7,8,4}");
        EXPECT_EQ(set_slice("{1,2}", {5}, {6}, "{7,8}"), "{1,2,NULL,NULL,7,8}");
        // The slice ends at 0 and the old elements start at 5, so subscripts 1 to 4 become four
        // nulls.
        EXPECT_EQ(set_slice("[5:6]={5,6}", {-1}, {0}, "{1,2}"), "[-1:6]={1,2,NULL,NULL,NULL,NULL,5,6}");
        // The slice covers the old array and reaches past it on both sides, so none of the old
        // elements remain.
        EXPECT_EQ(set_slice("{1,2}", {0}, {3}, "{9,8,7,6}"), "[0:3]={9,8,7,6}");
        EXPECT_EQ(set_slice("{1,NULL,3}", {3}, {4}, "{NULL,5}"), "{1,NULL,NULL,5}");
        // An empty target takes its bounds from the slice. The source's own shape does not matter:
        // its first two elements in storage order are used.
        EXPECT_EQ(set_slice("{}", {2}, {3}, "{{4,5},{6,7}}"), "[2:3]={4,5}");
        // The 2 by 2 slice is filled row by row from a flat source: 7 and 8 go to row 1, 9 and 10
        // to row 2.
        EXPECT_EQ(set_slice("{{1,2,3},{4,5,6}}", {1, 2}, {2, 3}, "{7,8,9,10}"), "{{1,7,8},{4,9,10}}");
        // A single pair of bounds covers row 2 in full, so the source has to supply both of its
        // columns.
        EXPECT_EQ(set_slice("{{1,2},{3,4}}", {2}, {2}, "{{8,9}}"), "{{1,2},{8,9}}");
        EXPECT_EQ(set_slice("{{1,NULL},{3,4}}", {1, 1}, {1, 1}, "{NULL}"), "{{NULL,NULL},{3,4}}");
        EXPECT_EQ(set_slice("{1,2}", {1}, {1}, nullptr), "{1,2}"); // a null source changes nothing
        // Slices adjacent to the old elements leave no gap and need no bitmap.
        int lo[MAXDIM] = {3}, hi[MAXDIM] = {4};
        ArrayValue *before = array_set_slice(array_from_literal("[5:6]={5,6}", OIDOID), 1, hi, lo,
                                             array_from_literal("{3,4}", OIDOID), false, -1, 4, true, 'i');
        EXPECT_EQ(array_to_literal(before), "[3:6]={3,4,5,6}");
        EXPECT_FALSE(ARR_HASNULL(before));
        int lo2[MAXDIM] = {3}, hi2[MAXDIM] = {3};
        ArrayValue *after = array_set_slice(array_from_literal("{1,2}", OIDOID), 1, hi2, lo2,
                                            array_from_literal("{3}", OIDOID), false, -1, 4, true, 'i');
        EXPECT_EQ(array_to_literal(after), "{1,2,3}");
        EXPECT_FALSE(ARR_HASNULL(after));

        // The first row needs 5 - 2 + 1 = 4 source elements and has 3. In the fourth, column 3
        // does not exist, and an array of several dimensions cannot grow to make it.
        const struct {
            const char *array;
            std::vector<int> lo, hi;
            const char *source, *message;
        } bad[] = {
            {"{1,2,3}", {2}, {5}, "{7,8,9}", "source array too small"},
            {"{}", {1}, {3}, "{7}", "source array too small"},
            {"{1,2,3}", {3}, {2}, "{7}", "upper bound cannot be less than lower bound"},
            {"{{1,2},{3,4}}", {1, 2}, {1, 3}, "{7,8}", "array subscript out of range"},
            {"{{1,2},{3,4}}", {2, 1}, {1, 1}, "{7}", "upper bound cannot be less than lower bound"},
            {"{1,2}", {1, 1}, {1, 1}, "{7}", "wrong number of array subscripts"},
        };
        for (const auto &b : bad) {
            auto err = catch_error([&] { set_slice(b.array, b.lo, b.hi, b.source); });
            ASSERT_TRUE(err) << b.message;
            EXPECT_EQ(err->sqlstate_text(), "2202E");
            EXPECT_EQ(err->message, b.message);
        }
        Oid fixed[2] = {1, 2};
        int flo[MAXDIM] = {0}, fhi[MAXDIM] = {1};
        // A null source returns the very same pointer, before the refusal of fixed-length slices
        // below can apply.
        EXPECT_EQ(array_set_slice((ArrayValue *) fixed, 1, fhi, flo, nullptr, true, 8, 4, true, 'i'), (ArrayValue *) fixed);
        auto err = catch_error([&] {
            array_set_slice((ArrayValue *) fixed, 1, fhi, flo, array_from_literal("{1,2}", OIDOID), false, 8, 4, true, 'i');
        });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "0A000");
    });
}

TEST_F(ArraySubscripts, SliceAssignmentOfVariableLengthElements)
{
    in_backend([&] {
        ScratchContext cxt;
        // The new values differ in size from the old ones ("bb" to "X", "ccc" to "YYYYY"), so
        // "dddd" behind the slice has to move.
        int lo[MAXDIM] = {2}, hi[MAXDIM] = {3};
        ArrayValue *r = array_set_slice(array_from_literal("{a,bb,ccc,dddd}"), 1, hi, lo, array_from_literal("{X,YYYYY}"),
                                        false, -1, -1, false, 'i');
        EXPECT_EQ(array_to_literal(r), "{a,X,YYYYY,dddd}");
        // Column 2 of both rows is not one contiguous run: "ccc" lies between the two targets and
        // must be kept. The second target was null, so its bitmap bit has to be set as well.
        int mlo[MAXDIM] = {1, 2}, mhi[MAXDIM] = {2, 2};
        r = array_set_slice(array_from_literal("{{a,bb},{ccc,NULL}}"), 2, mhi, mlo, array_from_literal("{Q,RR}"), false,
                            -1, -1, false, 'i');
        EXPECT_EQ(array_to_literal(r), "{{a,Q},{ccc,RR}}");
    });
}

} // namespace
