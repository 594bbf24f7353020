// The option accessors of the definition commands over DefElem nodes of
// every argument kind the grammar gives them.
#include "corvex.h"

#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The name given here is the one that the expected messages below repeat, as in "opt requires a
// parameter".
DefElem *opt(Node *arg) { return makeDefElem(pstrdup("opt"), arg); }
Node *str(const char *s) { return (Node *) makeString(pstrdup(s)); }
// A Float node holds the number as text, which is why 4.50 keeps its last zero and why a value
// beyond the bigint range can be carried at all.
Node *num(const char *s) { return (Node *) makeFloat(pstrdup(s)); }
Node *integer(int64 i) { return (Node *) makeInteger(i); }
Node *type_name(const char *s) { return (Node *) makeTypeNameFromNameList(list_make1(makeString(pstrdup(s)))); }
// This is a bare List of two String nodes, the form of a qualified name that is not wrapped in a
// TypeName.
Node *dotted(const char *a, const char *b) { return (Node *) list_make2(makeString(pstrdup(a)), makeString(pstrdup(b))); }
Node *star() { return (Node *) makeNode(A_Star); }

// "ok" when fn completes, else "<sqlstate> <message>".
std::string outcome(const std::function<void()> &fn)
{
    // An empty result means that fn ran to its end. Otherwise the code and the message are joined,
    // as in "42601 opt requires a numeric value", so one comparison checks both.
    std::optional<CaughtError> err = catch_error(fn);
    return err ? err->sqlstate_text() + " " + err->message : "ok";
}

// The test framework builds a new fixture for each test, so the tests do not share a
// ScratchContext.
class DefineOptions : public ::testing::Test {
  protected:
    ScratchContext cxt_;
};

TEST_F(DefineOptions, MissingValue)
{
    // A null argument is an option written without a value. For a Boolean that means true, while
    // the other accessors raise an error; the two number accessors word it differently from the
    // rest.
    EXPECT_TRUE(defGetBoolean(opt(nullptr)));
    const char *parameter = "42601 opt requires a parameter";
    const char *numeric = "42601 opt requires a numeric value";
    EXPECT_EQ(outcome([] { defGetString(opt(nullptr)); }), parameter);
    EXPECT_EQ(outcome([] { defGetQualifiedName(opt(nullptr)); }), parameter);
    EXPECT_EQ(outcome([] { defGetTypeName(opt(nullptr)); }), parameter);
    EXPECT_EQ(outcome([] { defGetTypeLength(opt(nullptr)); }), parameter);
    EXPECT_EQ(outcome([] { defGetNumeric(opt(nullptr)); }), numeric);
    EXPECT_EQ(outcome([] { defGetInt64(opt(nullptr)); }), numeric);
}

TEST_F(DefineOptions, StringOfEveryArgumentKind)
{
    EXPECT_STREQ(defGetString(opt(integer(-5))), "-5");
    // The smallest bigint is written as a subtraction because its digits without the sign do not
    // fit the type.
    EXPECT_STREQ(defGetString(opt(integer(INT64CONST(-9223372036854775807) - 1))), "-9223372036854775808");
    EXPECT_STREQ(defGetString(opt(num("4.50"))), "4.50");
    EXPECT_STREQ(defGetString(opt(str("Mixed Case"))), "Mixed Case");
    // A qualified name is dotted without quotes, even where a part would need them.
    EXPECT_STREQ(defGetString(opt(dotted("my schema", "Obj"))), "my schema.Obj");
    EXPECT_STREQ(defGetString(opt(type_name("int4"))), "int4");
    EXPECT_STREQ(defGetString(opt(star())), "*");
    // Float and String texts are the node's own.
    Node *s = str("kept");
    // Comparing the pointers shows that no copy is made: a caller that changes the returned text
    // changes the node.
    EXPECT_EQ(defGetString(opt(s)), strVal(s));
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    // The node number that ends the message is left open.
    EXPECT_EQ(outcome([] { defGetString(opt((Node *) makeNode(RangeVar))); }).rfind("XX000 unrecognized node type: ", 0),
              0u);
}

TEST_F(DefineOptions, Boolean)
{
    struct Case {
        Node *arg;
        const char *answer;
    };
    // The words true, false, on and off are taken in any letter case, and of the integers just 1
    // and 0. The string "1" is refused although the integer 1 is accepted, and so are yes and no.
    const Case cases[] = {
        {integer(1), "true"},        {integer(0), "false"},       {str("TRUE"), "true"},
        {str("False"), "false"},     {str("on"), "true"},         {str("OFF"), "false"},
        {type_name("true"), "true"}, {integer(2), "42601 opt requires a Boolean value"},
        {integer(-1), "42601 opt requires a Boolean value"},      {str("yes"), "42601 opt requires a Boolean value"},
        {str("no"), "42601 opt requires a Boolean value"},        {str("1"), "42601 opt requires a Boolean value"},
        {num("1.0"), "42601 opt requires a Boolean value"},
    };
    for (const Case &c : cases) {
        std::string got;
        // The lambda sets got after the accessor has returned, so on an error got stays empty and
        // the error text is compared instead. For "OFF" err is "ok" and got is "false"; for the
        // integer 2 err holds the whole answer.
        std::string err = outcome([&] { got = defGetBoolean(opt(c.arg)) ? "true" : "false"; });
        // Since c refers into the array, the subtraction gives the index of the failing case.
        EXPECT_EQ(err == "ok" ? got : err, c.answer) << "case " << (&c - cases);
    }
}

TEST_F(DefineOptions, Numbers)
{
    EXPECT_EQ(defGetNumeric(opt(integer(7))), 7.0);
    EXPECT_EQ(defGetNumeric(opt(num("2.5"))), 2.5);
    // A String node is refused even when its text is a number; the node kind decides, not the
    // content.
    EXPECT_EQ(outcome([] { defGetNumeric(opt(str("2.5"))); }), "42601 opt requires a numeric value");
    EXPECT_EQ(defGetInt64(opt(integer(-3))), -3);
    // A number too big for an Integer node arrives as a Float and goes through the bigint input routine.
    EXPECT_EQ(defGetInt64(opt(num("9223372036854775807"))), INT64CONST(9223372036854775807));
    // One above the largest bigint is a range error, while 1.5 is a syntax error: the text is read
    // as an integer and is not rounded.
    EXPECT_EQ(outcome([] { defGetInt64(opt(num("9223372036854775808"))); }),
              "22003 value \"9223372036854775808\" is out of range for type bigint");
    EXPECT_EQ(outcome([] { defGetInt64(opt(num("1.5"))); }), "22P02 invalid input syntax for integer: \"1.5\"");
    EXPECT_EQ(outcome([] { defGetInt64(opt(str("5"))); }), "42601 opt requires a numeric value");
}

TEST_F(DefineOptions, NamesAndTypeNames)
{
    // A String becomes a list of one name, taken whole with its blank.
    List *one = defGetQualifiedName(opt(str("quoted name")));
    ASSERT_EQ(list_length(one), 1);
    EXPECT_STREQ(strVal(linitial(one)), "quoted name");
    Node *list = dotted("s", "f");
    // A List comes back as the same pointer, and a TypeName gives its own names list, so both
    // results stay part of the node.
    EXPECT_EQ(defGetQualifiedName(opt(list)), (List *) list);
    Node *tn = type_name("int8");
    EXPECT_EQ(defGetQualifiedName(opt(tn)), ((TypeName *) tn)->names);
    EXPECT_EQ(outcome([] { defGetQualifiedName(opt(integer(3))); }), "42601 argument of opt must be a name");

    EXPECT_EQ(defGetTypeName(opt(tn)), (TypeName *) tn);
    TypeName *made = defGetTypeName(opt(str("text")));
    ASSERT_EQ(list_length(made->names), 1);
    EXPECT_STREQ(strVal(linitial(made->names)), "text");
    // A type made from a plain string has no type modifier and no position in the source text; -1
    // stands for both.
    EXPECT_EQ(made->typemod, -1);
    EXPECT_EQ(made->location, -1);
    EXPECT_EQ(outcome([] { defGetTypeName(opt(dotted("a", "b"))); }), "42601 argument of opt must be a type name");
}

TEST_F(DefineOptions, TypeLength)
{
    struct Case {
        Node *arg;
        const char *answer;
    };
    // The length -1 means variable and can be given as the number or as the word in any letter
    // case. The word is compared with the whole dotted text, so s.variable does not match, and 4.5
    // is refused instead of being rounded.
    const Case cases[] = {
        {integer(4), "4"},
        {integer(-1), "-1"},
        {type_name("VARIABLE"), "-1"},
        {type_name("variable"), "-1"},
        {str("Variable"), "-1"},
        {num("4.5"), "42601 opt requires an integer value"},
        {type_name("fixed"), "42601 invalid argument for opt: \"fixed\""},
        {str("fixed"), "42601 invalid argument for opt: \"fixed\""},
        {dotted("s", "variable"), "42601 invalid argument for opt: \"s.variable\""},
    };
    for (const Case &c : cases) {
        std::string got;
        std::string err = outcome([&] { got = std::to_string(defGetTypeLength(opt(c.arg))); });
        EXPECT_EQ(err == "ok" ? got : err, c.answer) << "case " << (&c - cases);
    }
    // This case stands outside the table because just the start of its message is compared.
    EXPECT_EQ(outcome([] { defGetTypeLength(opt(star())); }).rfind("XX000 unrecognized node type: ", 0), 0u);
}

TEST_F(DefineOptions, WithOids)
{
    // The option carries an Integer node of 1 or 0, which defGetBoolean reads as true or false.
    DefElem *on = defWithOids(true);
    EXPECT_STREQ(on->defname, "oids");
    EXPECT_EQ(intVal(on->arg), 1);
    EXPECT_EQ(intVal(defWithOids(false)->arg), 0);
}

} // namespace
