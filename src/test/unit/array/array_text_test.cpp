// Array literals: quoting, blanks, null markers, decorations and the
// documented errors.
#include "array_test_util.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Passes array literals through array_in and array_out in a template1 backend and checks the
// printed text, the null bitmap or the error that comes out. Each test hands its checks to
// in_backend() as one lambda. The tables stream their input into the failure message, so a failing
// row can be told from its neighbours. Literals go in through array_from_literal() and come back
// through round_trip() or array_to_literal(), so most checks cover reading and printing together.
class ArrayText : public ArraySuite<ArrayText> {};

struct LiteralCase {
    const char *input;
    const char *output;
};

TEST_F(ArrayText, LiteralsReadAndPrintBack)
{
    in_backend([&] {
        ScratchContext cxt;
        // The output column is the printed form, which need not equal the input. In "{a b , c}"
        // the blank before the comma is dropped, while the one inside a b stays and forces quotes.
        // A lower bound of 1 is the default and is not printed, so "[1:2]={a,b}" loses its
        // decoration and "[0:1]={a,b}" keeps it; "[2]" means 1 to 2.
        const LiteralCase cases[] = {
            {"{}", "{}"},
            {"  {  }  ", "{}"},
            {"{a,b,c}", "{a,b,c}"},
            {"{a b , c}", "{\"a b\",c}"},
            {"{ \"\" }", "{\"\"}"},
            {"{NULL,null,\"NULL\",N\\ULL}", "{NULL,NULL,\"NULL\",\"NULL\"}"},
            {"{\"a\\\"b\",\"c\\\\d\"}", "{\"a\\\"b\",\"c\\\\d\"}"},
            {"{\"{x}\",\"a,b\"}", "{\"{x}\",\"a,b\"}"},
            {"{{a,b},{c,d}}", "{{a,b},{c,d}}"},
            {"{{{1}},{{2}}}", "{{{1}},{{2}}}"},
            {"[0:1]={a,b}", "[0:1]={a,b}"},
            {"[1:2]={a,b}", "{a,b}"},
            {"[-3:-2][1:1] = {{x},{y}}", "[-3:-2][1:1]={{x},{y}}"},
            {"[2]={p,q}", "{p,q}"},
            {"{ \"in { quotes }\" }", "{\"in { quotes }\"}"},
            {"{a\\,b}", "{\"a,b\"}"},
            {"{\"\\t\"}", "{t}"},
        };
        for (const auto &c : cases)
            EXPECT_EQ(round_trip(c.input), c.output) << c.input;
    });
}

TEST_F(ArrayText, NullsAndTheArrayNullsSetting)
{
    in_backend([&] {
        ScratchContext cxt;
        // The bitmap is asked by zero-based element offset: NULL in either case sets offsets 0 and
        // 2, and x at offset 1 stays clear.
        ArrayValue *a = array_from_literal("{NULL,x,null}");
        EXPECT_TRUE(ARR_HASNULL(a));
        EXPECT_TRUE(array_get_isnull(ARR_NULLBITMAP(a), 0));
        EXPECT_FALSE(array_get_isnull(ARR_NULLBITMAP(a), 1));
        EXPECT_TRUE(array_get_isnull(ARR_NULLBITMAP(a), 2));
        // Quotes or a backslash anywhere in the word make it ordinary text, so this array has no
        // nulls at all.
        EXPECT_FALSE(ARR_HASNULL(array_from_literal("{\"NULL\",N\\ULL}")));

        // Array_nulls is global to the backend, so it is put back right after the one literal that
        // needs it off; the checks below then print with the usual setting.
        bool saved = Array_nulls;
        Array_nulls = false;
        ArrayValue *b = array_from_literal("{NULL,null}");
        Array_nulls = saved;
        EXPECT_FALSE(ARR_HASNULL(b));
        // The elements are the texts NULL and null, and they print quoted because bare words would
        // read back as nulls.
        EXPECT_EQ(array_to_literal(b), "{\"NULL\",\"null\"}");
    });
}

struct ErrorCase {
    const char *input;
    const char *sqlstate;
    const char *message;
};

TEST_F(ArrayText, MalformedLiteralsAreRefused)
{
    in_backend([&] {
        ScratchContext cxt;
        // Structure is judged apart from shape: "{a,{b}}" mixes an element with a sub-array and is
        // malformed, while "{{1,2},{3}}" is well formed but has rows of 2 and 1 elements. Declared
        // bounds must match the contents, so "[1:3]" refuses two elements. The last row spans
        // 2147483647 + 2147483648 + 1 = 4294967296 elements, more than a 32-bit count can hold.
        const ErrorCase cases[] = {
            {"{} x", "22P02", "malformed array literal: \"{} x\""},
            {"{a", "22P02", "malformed array literal: \"{a\""},
            {"{{}}", "22P02", "malformed array literal: \"{{}}\""},
            {"{a\"b\"}", "22P02", "malformed array literal: \"{a\"b\"}\""},
            {"{a,{b}}", "22P02", "malformed array literal: \"{a,{b}}\""},
            {"{{a},b}", "22P02", "malformed array literal: \"{{a},b}\""},
            {"{a,}", "22P02", "malformed array literal: \"{a,}\""},
            {"{,a}", "22P02", "malformed array literal: \"{,a}\""},
            {"{a\\}", "22P02", "malformed array literal: \"{a\\}\""},
            {"{\"a}", "22P02", "malformed array literal: \"{\"a}\""},
            {"{{1,2},{3}}", "22P02", "multidimensional arrays must have array expressions with matching dimensions"},
            {"{{1},{2,3}}", "22P02", "multidimensional arrays must have array expressions with matching dimensions"},
            {"{{{1}},{2}}", "22P02", "multidimensional arrays must have array expressions with matching dimensions"},
            {"{{1},{{2}}}", "22P02", "multidimensional arrays must have array expressions with matching dimensions"},
            {"a,b", "22P02", "array value must start with \"{\" or dimension information"},
            {"[1:2]{a,b}", "22P02", "missing assignment operator"},
            {"[1:2]=x", "22P02", "array value must start with \"{\" or dimension information"},
            {"[]={}", "22P02", "missing dimension value"},
            {"[1:]={a}", "22P02", "missing dimension value"},
            {"[1:2={a,b}", "22P02", "missing \"]\" in array dimensions"},
            {"[1:3]={a,b}", "22P02", "array dimensions incompatible with array literal"},
            {"[1:2][1:1]={a,b}", "22P02", "array dimensions incompatible with array literal"},
            {"[2:1]={}", "2202E", "upper bound cannot be less than lower bound"},
            {"{{{{{{{1}}}}}}}", "54000", "number of array dimensions (7) exceeds the maximum allowed (6)"},
            {"[1][1][1][1][1][1][1]={}", "54000", "number of array dimensions (7) exceeds the maximum allowed (6)"},
            {"[-2147483648:2147483647]={}", "54000", "array size exceeds the maximum allowed (134217727)"},
        };
        for (const auto &c : cases) {
            auto err = catch_error([&] { array_from_literal(c.input); });
            // A literal that is wrongly accepted leaves err empty; the ASSERT then leaves the
            // lambda before err is dereferenced, and the remaining rows are not tried.
            ASSERT_TRUE(err.has_value()) << c.input;
            EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.input;
            EXPECT_EQ(err->message, c.message) << c.input;
        }
        // Six levels are the limit, accepted.
        EXPECT_EQ(round_trip("{{{{{{1}}}}}}"), "{{{{{{1}}}}}}");
        // Six explicit bounds are accepted too, and since each runs from 1 to 1 none of them is
        // printed.
        EXPECT_EQ(round_trip("[1][1][1][1][1][1]={{{{{{z}}}}}}"), "{{{{{{z}}}}}}");
    });
}

TEST_F(ArrayText, ElementInputErrorsPassThrough)
{
    in_backend([&] {
        ScratchContext cxt;
        // The error comes from the oid input function, so its message quotes the element x and not
        // the whole literal.
        auto err = catch_error([] { array_from_literal("{1,x}", OIDOID); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22P02");
        EXPECT_EQ(err->message, "invalid input syntax for type oid: \"x\"");
        // 4294967295 is the largest 32-bit oid; it must not come back negative.
        EXPECT_EQ(round_trip("{ 1 , 4294967295 ,NULL}", OIDOID), "{1,4294967295,NULL}");
    });
}

TEST_F(ArrayText, SemicolonDelimitedElementType)
{
    in_backend([&] {
        ScratchContext cxt;
        // A test type with the text I/O functions and ';' as its delimiter.
        const Oid semi = 990001, semi_array = 990002;
        // The two rows refer to each other through typarray and typelem, and the delimiter is set
        // on the element's row.
        InsertTypeRow({.oid = semi, .name = "semi", .typlen = -1, .typarray = semi_array, .input = kTextIn,
                       .output = kTextOut, .receive = kTextRecv, .send = kTextSend, .delim = ';'});
        InsertTypeRow({.oid = semi_array, .name = "_semi", .typlen = -1, .typelem = semi, .input = kArrayIn,
                       .output = kArrayOut, .receive = kArrayRecv, .send = kArraySend});
        // With ';' as the delimiter this reads as the two elements a,b and c, and the comma needs
        // no quotes on output. In the literal below, x;y contains the delimiter and so keeps its
        // quotes.
        ArrayValue *a = array_from_literal("{a,b;c}", semi);
        EXPECT_EQ(ARR_DIMS(a)[0], 2);
        EXPECT_EQ(array_to_literal(a), "{a,b;c}");
        EXPECT_EQ(array_to_literal(array_from_literal("{\"x;y\";z}", semi)), "{\"x;y\";z}");
    });
}

} // namespace

