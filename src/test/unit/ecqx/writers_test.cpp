// The preprocessor's writers with hand-built type records: argument groups,
// variable lookup and scopes, array normalisation, statement calls and the
// descriptor statements.
#include <gtest/gtest.h>

#include "ecqx_test_support.h"

#include <cstring>
#include <string>

namespace {

// The preprocessor's functions take plain char pointers, and SetUp hands input_filename to free,
// so a literal will not do. This gives a fresh heap copy for each argument.
char *s(const char *text)
{
    return mm_strdup(text);
}

/* Clean global state between tests: no variables, no settings. */
class EcqxWriters : public testing::Test {
protected:
    // The writers read their settings from globals, so each test would otherwise inherit what the
    // one before it set. Several tests rely on that, for example by leaving auto_prepare, a
    // WHENEVER action or a descriptor behind.
    void SetUp() override
    {
        // Tests declare variables at brace levels 0 to 2. Calling remove_variables(1) drops level
        // 1 and keeps level 0, so -1 lies below all levels in use and empties the whole list.
        remove_variables(-1);
        ret_value = 0;
        free(input_filename);
        input_filename = s("prog.qxc");
        base_yylineno = 7;
        // Only the code is reset. Command strings stored by an earlier test stay in the records,
        // so a test that wants a GOTO or DO action has to assign the whole record.
        for (when_action *w : {&when_error, &when_nf, &when_warn})
            w->code = W_NOTHING;
        auto_prepare = false;
        questionmarks = false;
        force_indicator = true;
        compat = COMPAT_NATIVE;
        drop_assignments();
        // The head entry's own name and connection are passed, so the lookup matches it even when
        // it belongs to a named connection, as "cdesc" for con1 does. The loop ends because each
        // pass removes one entry; a call that found nothing would repeat without end.
        while (descriptors != nullptr)
            drop_descriptor(descriptors->name, descriptors->connection);
    }
    void TearDown() override
    {
        remove_variables(-1);
        ret_value = 0;
    }
};

using EcqxWritersDeathTest = EcqxWriters;

// A variable's group has five fields: type code, address, length, element count and size. Without
// an indicator the second group still has to be there with the same five fields, or the reader of
// the argument list would lose step.
const char *const no_ind = "\n\tECQXt_NO_INDICATOR, NULL , 0L, 0L, 0L, ";

/* The groups dump_variables writes for one input variable without indicator. */
std::string groups_of(variable *v)
{
    // The capture has to exist before dump_variables writes, and the text is taken while it is
    // still open. Callers that care about messages ignore the returned text and capture stderr
    // around the call.
    OutputCapture out;
    arguments *list = nullptr;
    add_variable_to_head(&list, v, &no_indicator);
    dump_variables(list, 1);
    return out.text();
}

/* struct rec { int a; char b[8]; } */
ECQXtype *rec_type()
{
    // The members are written in the order they are added here, so "a" comes before "b" in the
    // expected groups.
    ECQXstruct_member *members = nullptr;
    ECQXmake_struct_member("a", ECQXmake_simple_type(ECQXt_int, s("1"), 0), &members);
    ECQXmake_struct_member("b", ECQXmake_simple_type(ECQXt_char, s("8"), 0), &members);
    ECQXtype *t = ECQXmake_struct_type(members, ECQXt_struct, s("struct rec"), s("sizeof(struct rec)"));
    // The builder list is freed straight after the struct type is made, yet later dumps still walk
    // the members. The type therefore has to hold its own copy of them.
    ECQXfree_struct_member(members);
    return t;
}

// Whether the address gets an ampersand depends on the shape. A char of length 20 or an int array
// is already an address and is written as (buf) or (ia), while a single int, a char of length 1, a
// varchar and a numeric need &(...). An array's dimension goes to the fourth field: ia[5] gives
// length 1 and count 5.
TEST_F(EcqxWriters, GroupsOfSimpleVariables)
{
    EXPECT_EQ(groups_of(new_variable("v", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0)),
              std::string("\n\tECQXt_int,&(v),(long)1,(long)1,sizeof(int), ") + no_ind);
    EXPECT_EQ(groups_of(new_variable("buf", ECQXmake_simple_type(ECQXt_char, s("20"), 0), 0)),
              std::string("\n\tECQXt_char,(buf),(long)20,(long)1,(20)*sizeof(char), ") + no_ind);
    EXPECT_EQ(groups_of(new_variable("c", ECQXmake_simple_type(ECQXt_char, s("1"), 0), 0)),
              std::string("\n\tECQXt_char,&(c),(long)1,(long)1,(1)*sizeof(char), ") + no_ind);
    // The third argument of ECQXmake_simple_type, 3 here, becomes the suffix of the struct tag in
    // sizeof(struct varchar_3). It is the number that ties the variable to its own struct
    // declaration.
    EXPECT_EQ(groups_of(new_variable("vc", ECQXmake_simple_type(ECQXt_varchar, s("20"), 3), 0)),
              std::string("\n\tECQXt_varchar,&(vc),(long)20,(long)1,sizeof(struct varchar_3), ") + no_ind);
    EXPECT_EQ(groups_of(new_variable("n", ECQXmake_simple_type(ECQXt_numeric, s("1"), 0), 0)),
              std::string("\n\tECQXt_numeric,&(n),(long)1,(long)1,sizeof(numeric), ") + no_ind);
    EXPECT_EQ(groups_of(new_variable("ia", ECQXmake_array_type(ECQXmake_simple_type(ECQXt_int, s("1"), 0), s("5")),
                                     0)),
              std::string("\n\tECQXt_int,(ia),(long)1,(long)5,sizeof(int), ") + no_ind);
    EXPECT_EQ(ret_value, 0);
}

// Sizes are carried as text and copied into the generated C unevaluated, so LEN and N appear there
// for the C compiler to resolve. Code that converted them to integers too early would lose them.
TEST_F(EcqxWriters, SizesGivenByMacros)
{
    /* A size that is no number counts unless it is "0": the variable is its own address. */
    EXPECT_EQ(groups_of(new_variable("buf", ECQXmake_simple_type(ECQXt_char, s("LEN"), 0), 0)),
              std::string("\n\tECQXt_char,(buf),(long)LEN,(long)1,(LEN)*sizeof(char), ") + no_ind);
    EXPECT_EQ(groups_of(new_variable("ia", ECQXmake_array_type(ECQXmake_simple_type(ECQXt_int, s("1"), 0), s("N")),
                                     0)),
              std::string("\n\tECQXt_int,(ia),(long)1,(long)N,sizeof(int), ") + no_ind);
    // Length "0" marks a char pointer. It is passed by its own address, as &(cp), with length 0,
    // and the size field is a plain 1 because (0)*sizeof(char) would give a step of zero.
    EXPECT_EQ(groups_of(new_variable("cp", ECQXmake_simple_type(ECQXt_char, s("0"), 0), 0)),
              std::string("\n\tECQXt_char,&(cp),(long)0,(long)1,1, ") + no_ind);
}

// Members of an array of structs take count and size from the array, not from themselves: both get
// count 10 and sizeof(struct rec). Starting at recs->a and stepping by the whole struct reaches
// the same member of the next record; a step of sizeof(int) would land inside the first one.
TEST_F(EcqxWriters, GroupsOfAnArrayOfStructs)
{
    new_variable("recs", ECQXmake_array_type(rec_type(), s("10")), 0);
    EXPECT_EQ(groups_of(find_variable((char *) "recs")),
              std::string("\n\tECQXt_int,&(recs->a),(long)1,(long)10,sizeof(struct rec), ") + no_ind +
                  "\n\tECQXt_char,&(recs->b),(long)8,(long)10,sizeof(struct rec), " + no_ind);
}

// Struct members and indicator members are paired by position, not by name: "a" goes with "ia",
// and "b" finds nothing left. Compared with the array case, a lone struct gives each member its
// own size, sizeof(int) and (8)*sizeof(char).
TEST_F(EcqxWriters, StructWithShorterIndicatorStruct)
{
    variable *v = new_variable("r", rec_type(), 0);
    ECQXstruct_member *im = nullptr;
    ECQXmake_struct_member("ia", ECQXmake_simple_type(ECQXt_short, s("1"), 0), &im);
    variable *ind = new_variable("ri", ECQXmake_struct_type(im, ECQXt_struct, s("struct ind"), s("sizeof(struct ind)")), 0);
    // A struct indicator is accepted when its members have integer types, so the short member
    // leaves ret_value at 0.
    check_indicator(ind->type);
    EXPECT_EQ(ret_value, 0);

    OutputCapture out;
    arguments *list = nullptr;
    add_variable_to_head(&list, v, ind);
    dump_variables(list, 1);
    /* The last member has no indicator member left: no indicator group. */
    EXPECT_EQ(out.text(), "\n\tECQXt_int,&(r.a),(long)1,(long)1,sizeof(int), "
                          "\n\tECQXt_short,&(ri.ia),(long)1,(long)1,sizeof(short), "
                          "\n\tECQXt_char,&(r.b),(long)8,(long)1,(8)*sizeof(char), ");
}

// A union has no single layout to write, so it is reported. The error sets ret_value and returns
// to the caller rather than ending the process, which is why this can be an ordinary test with a
// captured stderr.
TEST_F(EcqxWriters, UnionIsRefused)
{
    ECQXstruct_member *m = nullptr;
    ECQXmake_struct_member("i", ECQXmake_simple_type(ECQXt_int, s("1"), 0), &m);
    variable *u = new_variable("u", ECQXmake_struct_type(m, ECQXt_union, s("union u"), s("sizeof(union u)")), 0);
    testing::internal::CaptureStderr();
    groups_of(u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: type of union has to be specified"),
              std::string::npos);
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
}

// GoogleTest runs suites whose name ends in DeathTest before the others, which is the reason for
// the alias of the same fixture. Each statement runs in a child process, so its variables and its
// exit do not touch the parent. The exit(0) is reached only when no error ended the child, and
// then the exit code does not match and the test fails.
TEST_F(EcqxWritersDeathTest, IndicatorsOfTheWrongShapeEndTheRun)
{
    EXPECT_EXIT(
        {
            variable *v = new_variable("ia", ECQXmake_array_type(ECQXmake_simple_type(ECQXt_int, s("1"), 0), s("5")), 0);
            variable *i = new_variable("ind", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
            OutputCapture out;
            ECQXdump_a_type(base_yyout, v->name, v->type, 0, i->name, i->type, 0, nullptr, nullptr, s("0"), nullptr,
                            nullptr);
            exit(0);
        },
        testing::ExitedWithCode(EXIT_INDICATOR_NOT_ARRAY), "indicator for array/pointer has to be array/pointer");
    // The check goes by the shape of the variable. A short would be a valid indicator for an int,
    // but a struct needs a struct, and the exit code differs from the one for arrays.
    EXPECT_EXIT(
        {
            variable *v = new_variable("r", rec_type(), 0);
            variable *i = new_variable("ind", ECQXmake_simple_type(ECQXt_short, s("1"), 0), 0);
            OutputCapture out;
            ECQXdump_a_type(base_yyout, v->name, v->type, 0, i->name, i->type, 0, nullptr, nullptr, s("0"), nullptr,
                            nullptr);
            exit(0);
        },
        testing::ExitedWithCode(EXIT_INDICATOR_NOT_STRUCT), "indicator for struct has to be a struct");
    // Here the variable is simple and the indicator is the struct, the reverse of the case above,
    // and it has a third exit code of its own.
    EXPECT_EXIT(
        {
            variable *v = new_variable("x", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
            variable *i = new_variable("ind", rec_type(), 0);
            OutputCapture out;
            ECQXdump_a_type(base_yyout, v->name, v->type, 0, i->name, i->type, 0, nullptr, nullptr, s("0"), nullptr,
                            nullptr);
            exit(0);
        },
        testing::ExitedWithCode(EXIT_INDICATOR_NOT_SIMPLE), "indicator for simple data type has to be simple");
}

// The accepted counterpart of the array case above. The indicator array is written as a full group
// with its own dimension and element size, so the two element types may differ: int steps by
// sizeof(int), short by sizeof(short).
TEST_F(EcqxWriters, ArrayWithArrayIndicatorPasses)
{
    variable *v = new_variable("ia", ECQXmake_array_type(ECQXmake_simple_type(ECQXt_int, s("1"), 0), s("5")), 0);
    variable *i = new_variable("ii", ECQXmake_array_type(ECQXmake_simple_type(ECQXt_short, s("1"), 0), s("5")), 0);
    OutputCapture out;
    ECQXdump_a_type(base_yyout, v->name, v->type, 0, i->name, i->type, 0, nullptr, nullptr, s("0"), nullptr, nullptr);
    EXPECT_EQ(out.text(), "\n\tECQXt_int,(ia),(long)1,(long)5,sizeof(int), "
                          "\n\tECQXt_short,(ii),(long)1,(long)5,sizeof(short), ");
}

TEST_F(EcqxWriters, InnerDeclarationHidesTheOuterOne)
{
    // The pointer to the outer declaration is kept on purpose. dump_variables gets this record,
    // looks the name up again and compares what it finds, which is how it notices that the
    // generated C would refer to the inner variable.
    variable *outer = new_variable("v", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    new_variable("v", ECQXmake_simple_type(ECQXt_char, s("1"), 0), 1);
    testing::internal::CaptureStderr();
    groups_of(outer);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "prog.qxc:7: ERROR: variable \"v\" is hidden by a local variable of a different type"),
              std::string::npos);
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
    // ret_value stays set once an error has been reported. Without the reset the last check of
    // this test would fail on the old error instead of showing that the warning leaves it at 0.
    ret_value = 0;

    /* After the block the outer declaration is found again. */
    remove_variables(1);
    // The pointers are compared, not the names, so this proves that the level 0 record itself
    // survived and was not rebuilt.
    EXPECT_EQ(find_variable((char *) "v"), outer);
    testing::internal::CaptureStderr();
    groups_of(outer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    /* The same type in an inner block only warns. */
    new_variable("v", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 2);
    testing::internal::CaptureStderr();
    groups_of(outer);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: variable \"v\" is hidden by a local variable"),
              std::string::npos);
    EXPECT_EQ(ret_value, 0);
}

TEST_F(EcqxWriters, ReferencesWithMembersAndSubscripts)
{
    new_variable("recs", ECQXmake_array_type(rec_type(), s("10")), 0);
    new_variable("r", rec_type(), 0);
    /* struct outer { struct rec *inner; } o; */
    ECQXstruct_member *om = nullptr;
    // An array type with dimension "0" stands for a pointer, which is what makes the -> in
    // "o.inner->a" acceptable further down.
    ECQXmake_struct_member("inner", ECQXmake_array_type(rec_type(), s("0")), &om);
    new_variable("o", ECQXmake_struct_type(om, ECQXt_struct, s("struct outer"), s("sizeof(struct outer)")), 0);

    struct {
        const char *ref;
        int type;
    } cases[] = {{"recs[2].a", ECQXt_int}, {"recs[i+1].b", ECQXt_char}, {"recs->a", ECQXt_int},
                 {"r.b", ECQXt_char},      {"recs[3]", ECQXt_struct},   {"o.inner->a", ECQXt_int}};
    // find_variable follows the reference through the types and gives back the type at its end:
    // "recs[2].a" goes from array to element to int member, and "recs[3]" stops at the struct. A
    // subscript is skipped as text, so "i+1" need not be a number or name a declared variable.
    for (auto &c : cases) {
        // The reference is copied because find_variable takes a writable string. The check after
        // the call requires that text to be unchanged, so a terminator set while parsing has to be
        // put back.
        std::string ref = c.ref;
        variable *v = find_variable(ref.data());
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(v->type->type, c.type) << c.ref;
        // The returned variable is named by the whole reference, since that text is what the
        // writers put into the generated C.
        EXPECT_STREQ(v->name, c.ref);
    }
}

// The operator has to fit the declared type: -> needs a pointer or array, [ ] an array, and a dot
// a struct or union. Messages name the variable in front of the operator, except for an unknown
// member, where the whole reference "r.zz" is given.
TEST_F(EcqxWritersDeathTest, BadReferencesEndTheRun)
{
    new_variable("r", rec_type(), 0);
    new_variable("i", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    struct {
        const char *ref;
        const char *message;
    } cases[] = {
        {"p->m", "variable \"p\" is not declared"},
        {"r->a", "variable \"r\" is not a pointer"},
        {"r[2].a", "variable \"r\" is not an array"},
        {"i.a", "variable \"i\" is neither a structure nor a union"},
        {"i[1]", "variable \"i\" is not an array"},
        {"r.zz", "variable \"r.zz\" is not declared"},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                std::string ref = c.ref;
                find_variable(ref.data());
                exit(0);
            },
            testing::ExitedWithCode(EXIT_PARSE_ERROR), c.message)
            << c.ref;
    }
}

TEST_F(EcqxWriters, IndicatorTypes)
{
    // Any signed or unsigned integer type used here passes, and an array is judged by its element
    // type, so an array of unsigned long is as good as a short.
    check_indicator(ECQXmake_simple_type(ECQXt_short, s("1"), 0));
    check_indicator(ECQXmake_array_type(ECQXmake_simple_type(ECQXt_unsigned_long, s("1"), 0), s("3")));
    EXPECT_EQ(ret_value, 0);
    testing::internal::CaptureStderr();
    check_indicator(ECQXmake_simple_type(ECQXt_float, s("1"), 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("indicator variable must have an integer type"),
              std::string::npos);
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
    // Without this reset the struct check below would succeed on the error left by the float.
    ret_value = 0;
    /* A struct with one char member fails. */
    testing::internal::CaptureStderr();
    // The first member of rec_type is an int and passes, so the error shows that the check goes on
    // to the second member instead of stopping at the first.
    check_indicator(rec_type());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
}

// Dimension and length are strings because they can be macro names as well as numbers; "-1" means
// not given. The want fields hold what adjust_array must leave in the two strings it was given.
struct ArrayCase {
    int type;
    const char *dimension, *length;
    int pointers;
    bool typedef_def;
    const char *want_dimension, *want_length;
};

// For char and varchar a lone dimension is the string length, so char x[10] turns from ("10",
// "-1") into ("-1", "10"). For int it stays the element count. One pointer level gives "0" as the
// length of a char but as the dimension of an int or struct. A plain char gets length "1", unless
// a typedef is being defined, which leaves it open.
const ArrayCase array_cases[] = {
    {ECQXt_char, "-1", "-1", 1, false, "-1", "0"},
    {ECQXt_char, "10", "-1", 0, false, "-1", "10"},
    {ECQXt_char, "-1", "-1", 0, false, "-1", "1"},
    {ECQXt_char, "-1", "-1", 0, true, "-1", "-1"},
    {ECQXt_char, "-1", "-1", 2, false, "0", "0"},
    {ECQXt_char, "5", "10", 0, false, "5", "10"},
    {ECQXt_int, "10", "-1", 0, false, "10", "-1"},
    {ECQXt_int, "-1", "-1", 1, false, "0", "-1"},
    {ECQXt_int, "-1", "-1", 0, false, "-1", "-1"},
    {ECQXt_varchar, "20", "-1", 0, false, "-1", "20"},
    {ECQXt_varchar, "3", "20", 0, false, "3", "20"},
    {ECQXt_struct, "-1", "-1", 1, false, "0", "-1"},
    {ECQXt_struct, "4", "-1", 0, false, "4", "-1"},
};

TEST_F(EcqxWriters, AdjustArray)
{
    for (const ArrayCase &c : array_cases) {
        char *dimension = s(c.dimension), *length = s(c.length);
        char none[] = "-1";
        // Both strings are passed by address because adjust_array may replace them. The "-1" pair
        // says that the type itself brings no dimension or length of its own.
        adjust_array(c.type, &dimension, &length, none, none, c.pointers, c.typedef_def);
        EXPECT_STREQ(dimension, c.want_dimension) << c.type << " " << c.dimension << " " << c.length;
        EXPECT_STREQ(length, c.want_length) << c.type << " " << c.dimension << " " << c.length;
    }
    /* A typedef's dimension moves a declarator's dimension to the length. */
    char *dimension = s("10"), *length = s("-1");
    char tdim[] = "3", tlen[] = "-1";
    adjust_array(ECQXt_char, &dimension, &length, tdim, tlen, 0, false);
    EXPECT_STREQ(dimension, "3");
    EXPECT_STREQ(length, "10");
}

// Simple types and structs have room for one dimension, char for a dimension and a length. A char
// with dimension 5 and length 10 is therefore accepted above, while the same shape with one more
// pointer level is refused here. The messages are regular expressions, hence the escaped
// parentheses.
TEST_F(EcqxWritersDeathTest, AdjustArrayRefusals)
{
    struct {
        int type;
        const char *dimension, *length;
        int pointers;
        const char *message;
    } cases[] = {
        {ECQXt_int, "10", "20", 0, "multidimensional arrays for simple data types are not supported"},
        {ECQXt_struct, "10", "20", 0, "multidimensional arrays for structures are not supported"},
        {ECQXt_char, "-1", "-1", 3, "multilevel pointers \\(more than 2 levels\\) are not supported; found 3 levels"},
        {ECQXt_int, "-1", "-1", 2, "pointer to pointer is not supported for this data type"},
        {ECQXt_char, "4", "-1", 2, "multidimensional arrays are not supported"},
        {ECQXt_char, "4", "5", 1, "multidimensional arrays are not supported"},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                char *dimension = s(c.dimension);
                char *length = s(c.length);
                char none[] = "-1";
                adjust_array(c.type, &dimension, &length, none, none, c.pointers, false);
                exit(0);
            },
            testing::ExitedWithCode(EXIT_PARSE_ERROR), c.message);
    }
}

// With no WHENEVER action set, the call is followed directly by the closing brace. The #line
// directive then brings the C compiler's messages back to the position in the source file.
TEST_F(EcqxWriters, StatementWithoutWhenever)
{
    OutputCapture out;
    output_statement(s("commit"), 1, ECQXst_normal);
    EXPECT_EQ(out.text(), "{ ECQXdo(__LINE__, 0, 1, NULL, 0, ECQXst_normal, \"commit\", ECQXt_EOIT, ECQXt_EORT);}"
                          "\n#line 7 \"prog.qxc\"\n");
}

// The tests are written in a fixed order, NOT FOUND, warning, error, and all sit inside the braces
// opened before the call. The last closing brace therefore comes after the error test. A #line
// directive follows the call and each test.
TEST_F(EcqxWriters, WheneverTestsInOrder)
{
    when_nf = {W_BREAK, nullptr, nullptr};
    when_warn = {W_SQLPRINT, nullptr, nullptr};
    when_error = {W_GOTO, s("fail"), nullptr};
    const std::string line = "\n#line 7 \"prog.qxc\"\n";
    {
        OutputCapture out;
        // ECQXst_prepnormal asks for automatic preparing where it is enabled. With auto_prepare
        // still false it is written as ECQXst_normal.
        output_statement(s("delete from t"), 1, ECQXst_prepnormal);
        EXPECT_EQ(out.text(), "{ ECQXdo(__LINE__, 0, 1, NULL, 0, ECQXst_normal, \"delete from t\", ECQXt_EOIT, "
                              "ECQXt_EORT);" +
                                  line + "\nif (sqlca.sqlcode == ECQX_NOT_FOUND) break;" + line +
                                  "\nif (sqlca.sqlwarn[0] == 'W') sqlprint();" + line +
                                  "\nif (sqlca.sqlcode < 0) goto fail;}" + line);
    }
    {
        /* Mode 0 (CREATE TABLE): no NOT FOUND test; -r prepare keeps a normal kind normal. */
        auto_prepare = true;
        OutputCapture out;
        output_statement(s("create table t ( a int )"), 0, ECQXst_normal);
        std::string text = out.text();
        EXPECT_EQ(text.find("ECQX_NOT_FOUND"), std::string::npos);
        EXPECT_NE(text.find("ECQXst_normal, \"create"), std::string::npos);
    }
    {
        OutputCapture out;
        when_warn.code = W_STOP;
        when_error = {W_DO, s("handler ( 1 )"), nullptr};
        // auto_prepare is still true from the block above, so this time the prepnormal kind is
        // kept. STOP becomes exit (1), and DO writes its command text as it stands.
        output_statement(s("delete from t"), 1, ECQXst_prepnormal);
        std::string text = out.text();
        EXPECT_NE(text.find("ECQXst_prepnormal, \"delete"), std::string::npos);
        EXPECT_NE(text.find("sqlwarn[0] == 'W') exit (1);"), std::string::npos);
        EXPECT_NE(text.find("sqlcode < 0) handler ( 1 );}"), std::string::npos);
    }
}

// For an immediate execute the text is a C expression, here the variable stmtvar, so it is written
// without the quotes and escapes that a literal statement gets. Quoting it would send the word
// "stmtvar" to the server.
TEST_F(EcqxWriters, ExecuteKindsPassTheTextUnchanged)
{
    OutputCapture out;
    connection = s("\"con1\"");
    questionmarks = true;
    output_statement(s("stmtvar"), 0, ECQXst_exec_immediate);
    EXPECT_EQ(out.text(), "{ ECQXdo(__LINE__, 0, 1, \"con1\", 1, ECQXst_exec_immediate, stmtvar, ECQXt_EOIT, "
                          "ECQXt_EORT);}\n#line 7 \"prog.qxc\"\n");
    // The connection name applies to one statement. If it were not cleared after writing, the next
    // statement would go to con1 as well.
    EXPECT_EQ(connection, nullptr);
}

// The result has to be valid inside a C string literal. Quotes and backslashes are escaped, and a
// newline gets a backslash in front as a line continuation. A backslash that already ends a line,
// even with blanks after it, is moved and not doubled: a, backslash, two blanks, newline becomes
// a, two blanks, backslash, newline. With quoted set, the outer pair of quotes is kept and only
// inner ones are escaped.
TEST_F(EcqxWriters, EscapedStatementText)
{
    struct {
        const char *in;
        bool quoted;
        const char *out;
    } cases[] = {
        {"select \"Tab\"", false, "select \\\"Tab\\\""},
        {"select 'a\nb'", false, "select 'a\\\nb'"},
        {"a\\b", false, "a\\\\b"},
        {"a\\  \nb", false, "a  \\\nb"},
        {"a\\\r\nb", false, "a\\\r\nb"},
        {"a\r\nb", false, "a\\\r\nb"},
        {"a\rb", false, "a\rb"},
        {"\"name\"", true, "\"name\""},
        {"\"na\"me\"", true, "\"na\\\"me\""},
        {"\"name\"", false, "\\\"name\\\""},
    };
    for (auto &c : cases) {
        OutputCapture out;
        output_escaped_str(c.in, c.quoted);
        EXPECT_EQ(out.text(), c.out) << c.in;
    }
}

TEST_F(EcqxWriters, PrepareAndDeallocate)
{
    const std::string line = "\n#line 7 \"prog.qxc\"\n";
    {
        OutputCapture out;
        output_prepare_statement(s("\"st\""), s("\"select 1\""));
        EXPECT_EQ(out.text(), "{ ECQXprepare(__LINE__, NULL, 0, \"st\", \"select 1\");}" + line);
    }
    {
        OutputCapture out;
        output_deallocate_prepare_statement(s("all"));
        EXPECT_EQ(out.text(), "{ ECQXdeallocate_all(__LINE__, 0, NULL);}" + line);
    }
    // Only the bare lower-case word selects the deallocate-all call. Other spellings and the
    // quoted form are taken as statement names and copied unchanged.
    for (const char *name : {"ALL", "All", "\"all\""}) {
        OutputCapture out;
        output_deallocate_prepare_statement(s(name));
        EXPECT_EQ(out.text(), std::string("{ ECQXdeallocate(__LINE__, 0, NULL, ") + name + ");}" + line);
    }
}

// Only quoted names are tracked, since a name held in a host variable is not known until the
// program runs. Such a name is not found by lookup, and dropping it gives no warning.
TEST_F(EcqxWriters, DescriptorList)
{
    add_descriptor("\"mydesc\"", nullptr);
    add_descriptor("\"cdesc\"", "con1");
    add_descriptor("hostvar", nullptr);
    testing::internal::CaptureStderr();
    EXPECT_NE(lookup_descriptor("\"cdesc\"", "con1"), nullptr);
    EXPECT_EQ(lookup_descriptor("hostvar", nullptr), nullptr);
    drop_descriptor("hostvar", nullptr);
    drop_descriptor("\"mydesc\"", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A descriptor is identified by name and connection together: "cdesc" was added for con1, so
    // looking it up without a connection fails. The doubled quotes in the messages come from the
    // name carrying its own quotes inside those of the message.
    testing::internal::CaptureStderr();
    drop_descriptor("\"mydesc\"", nullptr);
    EXPECT_EQ(lookup_descriptor("\"cdesc\"", nullptr), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: descriptor \"\"mydesc\"\" does not exist"), std::string::npos) << err;
    EXPECT_NE(err.find("WARNING: descriptor \"\"cdesc\"\" does not exist"), std::string::npos) << err;
    EXPECT_EQ(ret_value, 0);
}

// GET stores into the variable and so passes its address, &(n); SET reads it and passes (int)(n).
// A float cannot take the count, which is reported through ret_value without ending the run.
TEST_F(EcqxWriters, GetDescriptorHeaderCount)
{
    new_variable("n", ECQXmake_simple_type(ECQXt_short, s("1"), 0), 0);
    new_variable("f", ECQXmake_simple_type(ECQXt_float, s("1"), 0), 0);
    {
        OutputCapture out;
        push_assignment("n", ECQXd_count);
        output_get_descr_header("\"d\"");
        EXPECT_EQ(out.text(), "{ ECQXget_desc_header(__LINE__, \"d\", &(n));\n}\n#line 7 \"prog.qxc\"\n");
    }
    {
        OutputCapture out;
        push_assignment("n", ECQXd_count);
        output_set_descr_header("\"d\"");
        EXPECT_EQ(out.text(), "{ ECQXset_desc_header(__LINE__, \"d\", (int)(n));\n}\n#line 7 \"prog.qxc\"\n");
    }
    OutputCapture out;
    testing::internal::CaptureStderr();
    push_assignment("f", ECQXd_count);
    output_get_descr_header("\"d\"");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: variable \"f\" must have a numeric type"),
              std::string::npos);
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
}

// Assignments are pushed at the front of a list and written from the front, so the last one
// pushed, nullable, comes out first. Each item code is followed by one variable group with no
// indicator group, and ECQXd_EODT ends the list.
TEST_F(EcqxWriters, GetDescriptorItemsInReverseOrder)
{
    new_variable("a", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    new_variable("b", ECQXmake_simple_type(ECQXt_char, s("30"), 0), 0);
    OutputCapture out;
    push_assignment("a", ECQXd_length);
    push_assignment("b", ECQXd_name);
    testing::internal::CaptureStderr();
    push_assignment("a", ECQXd_nullable);
    output_get_descr("\"d\"", "1");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: nullable is always 1"), std::string::npos);
    EXPECT_EQ(out.text(), "{ ECQXget_desc(__LINE__, \"d\", 1,ECQXd_nullable,"
                          "\n\tECQXt_int,&(a),(long)1,(long)1,sizeof(int), ECQXd_name,"
                          "\n\tECQXt_char,(b),(long)30,(long)1,(30)*sizeof(char), ECQXd_length,"
                          "\n\tECQXt_int,&(a),(long)1,(long)1,sizeof(int), ECQXd_EODT);\n}\n#line 7 \"prog.qxc\"\n");
}

// Two reasons for refusal are kept apart: items that are not implemented, and items that describe
// a result and so can only be read. Both end the run, unlike the type error in the header count
// test.
TEST_F(EcqxWritersDeathTest, SetDescriptorItemsThatCannotBeSet)
{
    new_variable("a", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    struct {
        ECQXdtype item;
        const char *message;
    } cases[] = {
        {ECQXd_precision, "descriptor item \"PRECISION\" is not implemented"},
        {ECQXd_cardinality, "descriptor item \"CARDINALITY\" is not implemented"},
        {ECQXd_name, "descriptor item \"NAME\" cannot be set"},
        {ECQXd_ret_octet, "descriptor item \"RETURNED_OCTET_LENGTH\" cannot be set"},
    };
    for (auto &c : cases) {
        EXPECT_EXIT(
            {
                OutputCapture out;
                push_assignment("a", c.item);
                output_set_descr("\"d\"", "1");
                exit(0);
            },
            testing::ExitedWithCode(EXIT_PARSE_ERROR), c.message);
    }
}

TEST_F(EcqxWriters, SetDescriptorData)
{
    new_variable("a", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    OutputCapture out;
    push_assignment("a", ECQXd_data);
    // The item number is text copied into the call, and the data item carries a full variable
    // group so that the value's type and size are known at run time.
    output_set_descr("\"d\"", "2");
    EXPECT_EQ(out.text(), "{ ECQXset_desc(__LINE__, \"d\", 2,ECQXd_data,"
                          "\n\tECQXt_int,&(a),(long)1,(long)1,sizeof(int), ECQXd_EODT);\n}\n#line 7 \"prog.qxc\"\n");
}

TEST_F(EcqxWriters, DescriptorNamesAreCutAt127)
{
    // With its quotes this name has 202 characters. The cut keeps the opening quote and 125
    // letters, then puts the closing quote back as character 127; otherwise the generated C would
    // hold an unterminated string.
    std::string name = "\"" + std::string(200, 'd') + "\"";
    variable *v = descriptor_variable(name.c_str(), 0);
    EXPECT_EQ(std::string(v->name), name.substr(0, 126) + "\"");
    // The limit counts the quotes: 125 letters plus two quotes make 127 and stay whole, while 126
    // letters make 128 and lose one. An unquoted name is simply cut to its first 127 characters.
    std::string exact = "\"" + std::string(125, 'e') + "\"";
    EXPECT_EQ(std::string(descriptor_variable(exact.c_str(), 1)->name), exact);
    std::string longer = "\"" + std::string(126, 'e') + "\"";
    EXPECT_EQ(std::string(descriptor_variable(longer.c_str(), 1)->name), "\"" + std::string(125, 'e') + "\"");
    std::string var(200, 'v');
    EXPECT_EQ(std::string(descriptor_variable(var.c_str(), 1)->name), std::string(127, 'v'));
    /* The two slots are independent. */
    EXPECT_EQ(std::string(descriptor_variable("in", 0)->name), "in");
    EXPECT_EQ(std::string(descriptor_variable("out", 1)->name), "out");
    EXPECT_EQ(descriptor_variable("x", 0)->type->type, ECQXt_descriptor);

    OutputCapture out;
    // v came from slot 0 at the start of this test, and later calls have refilled that slot, last
    // with "x". So the dump writes x: a returned descriptor variable is good only until the next
    // call for the same slot.
    ECQXdump_a_type(base_yyout, v->name, v->type, 0, no_indicator.name, no_indicator.type, 0, nullptr, nullptr,
                    s("0"), nullptr, nullptr);
    EXPECT_EQ(out.text(), std::string("\n\tECQXt_descriptor, x, 0L, 0L, 0L, ") + no_ind);
}

TEST_F(EcqxWriters, TypeNames)
{
    EXPECT_STREQ(get_type(ECQXt_unsigned_long_long), "ECQXt_unsigned_long_long");
    EXPECT_STREQ(get_type(ECQXt_sqlda), "ECQXt_sqlda");
    EXPECT_STREQ(ecqx_type_name(ECQXt_const), "Const");
    // The C type a variable of each kind is declared with.
    const std::pair<int, const char *> declared[] = {
        {ECQXt_char, "char"},       {ECQXt_char_variable, "char"},
        {ECQXt_string, "char"},     {ECQXt_unsigned_long_long, "unsigned long long"},
        {ECQXt_varchar, "varchar"}, {ECQXt_interval, "interval"},
    };
    for (const auto &[type, name] : declared)
        EXPECT_STREQ(ecqx_type_name(type), name) << type;
    EXPECT_STREQ(get_dtype(ECQXd_cardinality), "ECQXd_cardinality");
    testing::internal::CaptureStderr();
    // An array has no type code of its own to write, because its element type is written instead.
    // Asking for one reports the number and returns null, so callers have to be ready for a null
    // name. The expected 21 also ties this test to the position of ECQXt_array in its enum.
    EXPECT_EQ(get_type(ECQXt_array), nullptr);
    EXPECT_EQ(get_dtype((ECQXdtype) 18), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unrecognized variable type code 21"), std::string::npos);
    EXPECT_NE(err.find("unrecognized descriptor item code 18"), std::string::npos);
}

} // namespace

namespace {

TEST_F(EcqxWriters, ScopeEndRemovesOnlyItsVariablesFromCursorLists)
{
    variable *outer = new_variable("o", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    variable *inner = new_variable("i", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 1);
    // The cursor lives on the stack and is hooked into the global cur, so that remove_variables
    // finds its argument lists. cur must be cleared before the test returns, or it would point to
    // a dead object.
    cursor c{};
    c.name = s("c1");
    add_variable_to_tail(&c.argsinsert, outer, &no_indicator);
    // The inner variable sits between two uses of the outer one, so its removal has to relink the
    // middle of the list and keep both others. In argsresult it is the sole entry, so there the
    // head itself has to become null.
    add_variable_to_tail(&c.argsinsert, inner, &no_indicator);
    add_variable_to_tail(&c.argsinsert, outer, &no_indicator);
    add_variable_to_tail(&c.argsresult, inner, &no_indicator);
    cur = &c;

    remove_variables(1);
    cur = nullptr;
    ASSERT_NE(c.argsinsert, nullptr);
    EXPECT_EQ(c.argsinsert->var, outer);
    ASSERT_NE(c.argsinsert->next, nullptr);
    EXPECT_EQ(c.argsinsert->next->var, outer);
    EXPECT_EQ(c.argsinsert->next->next, nullptr);
    EXPECT_EQ(c.argsresult, nullptr);
    EXPECT_EQ(find_variable((char *) "o"), outer);
}

TEST_F(EcqxWriters, ArgumentLists)
{
    variable *a = new_variable("a", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    variable *b = new_variable("b", ECQXmake_simple_type(ECQXt_int, s("1"), 0), 0);
    arguments *list = nullptr;
    add_variable_to_head(&list, a, &no_indicator);
    add_variable_to_head(&list, b, &no_indicator);
    add_variable_to_tail(&list, a, &no_indicator);
    /* b a a: the first a goes. */
    remove_variable_from_list(&list, a);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->var, b);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->var, a);
    EXPECT_EQ(list->next->next, nullptr);
    remove_variable_from_list(&list, a);
    // The call before this one took the last a, so this one finds nothing and must leave the list
    // as it is.
    remove_variable_from_list(&list, a);
    EXPECT_EQ(list->var, b);
    EXPECT_EQ(list->next, nullptr);

    /* Dumped from the tail: source order. */
    arguments *src = nullptr;
    // Adding at the head stores b before a, yet a is written first.
    add_variable_to_head(&src, a, &no_indicator);
    add_variable_to_head(&src, b, &no_indicator);
    OutputCapture out;
    dump_variables(src, 1);
    std::string text = out.text();
    EXPECT_LT(text.find("&(a)"), text.find("&(b)"));
}

// The prefix put before each member name can be longer than a fixed buffer would hold. Both
// prefixes have 2000 characters and must arrive whole, for the variable as well as its indicator,
// and the second member shows that the prefix is still intact after the first was written.
TEST_F(EcqxWriters, LongStructPrefixesAreNotCut)
{
    std::string name(2000, 'n');
    variable *v = new_variable(name.c_str(), rec_type(), 0);
    std::string ind_name(2000, 'i');
    ECQXstruct_member *im = nullptr;
    ECQXmake_struct_member("ia", ECQXmake_simple_type(ECQXt_short, s("1"), 0), &im);
    variable *ind = new_variable(ind_name.c_str(), ECQXmake_struct_type(im, ECQXt_struct, s("struct ind"), s("sizeof(struct ind)")), 0);
    OutputCapture out;
    arguments *list = nullptr;
    add_variable_to_head(&list, v, ind);
    dump_variables(list, 1);
    std::string text = out.text();
    EXPECT_NE(text.find("&(" + name + ".a)"), std::string::npos);
    EXPECT_NE(text.find("&(" + ind_name + ".ia)"), std::string::npos);
    EXPECT_NE(text.find("&(" + name + ".b)"), std::string::npos);
}

} // namespace
