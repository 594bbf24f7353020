// The text-form writer: tokens, lists, bitmap sets, values, datums, the
// hand-written kinds and the unwritable kinds.
#include "corvex.h"

#include "nodes/outfuncs.h"
#include "nodes/primnodes.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares the writer's output with exact expected strings, so a change in spacing, field order or
// escaping shows up as a failure. The three helpers run the writer into a palloc'd buffer, copy
// the text to a std::string and free the buffer. Nodes are built inside a ScratchContext, so it
// must be declared before the first node is made. Writers that raise an error are run through
// catch_error, while kinds that only warn are observed through the log hook.
std::string out_token(const char *s)
{
    StringInfoData buf;
    initStringInfo(&buf);
    _outToken(&buf, s);
    std::string r = buf.data;
    pfree(buf.data);
    return r;
}

std::string text(const void *node)
{
    char *s = nodeToString(node);
    std::string r = s;
    pfree(s);
    return r;
}

std::string datum_text(Datum value, int typlen, bool typbyval)
{
    StringInfoData buf;
    initStringInfo(&buf);
    _outDatum(&buf, value, typlen, typbyval);
    std::string r = buf.data;
    pfree(buf.data);
    return r;
}

TEST(TextWriter, TokensAreEscapedSoTheyReadBackAsOneToken)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // A leading digit, or a sign followed by a digit or a point, gets a backslash so the token
    // can't be taken for a number: +.5 is escaped, but -x and a lone - are not. Null and the empty
    // string both give <>, so a literal <> has to be escaped at its start, while a<>b needs
    // nothing.
    const std::vector<Case> cases = {
        {"a b", "a\\ b"},     {"1x", "\\1x"},         {"-5", "\\-5"},     {"-x", "-x"},
        {"+.5", "\\+.5"},     {"<>", "\\<>"},         {"f(x)", "f\\(x\\)"}, {"a\\b", "a\\\\b"},
        {nullptr, "<>"},      {"", "<>"},             {"1st", "\\1st"},  {"a b(x)", "a\\ b\\(x\\)"},
        {"-", "-"},           {"+x", "+x"},           {"\"q\"", "\\\"q\""}, {"a<>b", "a<>b"},
        {"t\tn\n{}", "t\\\tn\\\n\\{\\}"}, {"x:y", "x:y"}, {"\xc3\xa9", "\xc3\xa9"},
    };
    ScratchContext scratch;
    for (const Case &c : cases)
        EXPECT_EQ(out_token(c.in), c.out) << (c.in ? c.in : "(null)");
}

TEST(TextWriter, ListsAndBitmapSets)
{
    ScratchContext scratch;
    EXPECT_EQ(text(nullptr), "<>");
    EXPECT_EQ(text(NIL), "<>");
    // A list holding one null is not the empty list: the parentheses keep the two apart.
    EXPECT_EQ(text(list_make1(nullptr)), "(<>)");
    EXPECT_EQ(text(list_make2_int(1, -2)), "(i 1 -2)");
    // The largest 32-bit value would come out as -1 if OIDs were printed as signed.
    EXPECT_EQ(text(list_make1_oid(4294967295U)), "(o 4294967295)");
    EXPECT_EQ(text(list_make2(makeInteger(7), list_make1_int(3))), "(7 (i 3))");

    auto bms_text = [](const Bitmapset *s) {
        StringInfoData buf;
        initStringInfo(&buf);
        _outBitmapset(&buf, s);
        return std::string(buf.data);
    };
    // Members go in as 3, 1, 64 and must come out ascending; 64 lies beyond the first word of the
    // set, whether words are 32 or 64 bits wide.
    Bitmapset *set = bms_add_member(bms_add_member(bms_make_singleton(3), 1), 64);
    EXPECT_EQ(bms_text(set), "(b 1 3 64)");
    EXPECT_EQ(bms_num_members(set), 3) << "writing must not change the set";
    EXPECT_EQ(bms_text(nullptr), "(b)");
    // A set whose last member was deleted must read the same as a null set.
    EXPECT_EQ(bms_text(bms_del_member(bms_make_singleton(5), 5)), "(b)");
}

TEST(TextWriter, ValuesAreWrittenBare)
{
    ScratchContext scratch;
    // The value needs more than 32 bits, so a writer that narrowed it to int would fail here.
    EXPECT_EQ(text(makeInteger(-9000000000LL)), "-9000000000");
    // A float node keeps its source text, so the trailing zero and the exponent survive.
    EXPECT_EQ(text(makeFloat(pstrdup("1.50e3"))), "1.50e3");
    EXPECT_EQ(text(makeString(pstrdup("abc"))), "\"abc\"");
    EXPECT_EQ(text(makeString(pstrdup("a b"))), "\"a\\ b\"");
    // The quotes separate an empty string node from a null pointer, which is written as a bare <>.
    EXPECT_EQ(text(makeString(pstrdup(""))), "\"<>\"");
    EXPECT_EQ(text(makeBitString(pstrdup("b101"))), "b101");

    // Called directly, _outValue raises an error for a tag it doesn't handle; nodeToString on the
    // same kind of node only warns and writes empty braces.
    auto err = catch_error([] {
        StringInfoData buf;
        initStringInfo(&buf);
        Value *v = makeInteger(1);
        v->type = T_Null;
        _outValue(&buf, v);
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: 655");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
}

TEST(TextWriter, DatumsAreByteOrderIndependent)
{
    ScratchContext scratch;
    // By-value datums are written as eight signed bytes, most significant first, whatever length
    // is printed in front.
    EXPECT_EQ(datum_text(Int32GetDatum(1), 4, true), "4 [ 0 0 0 0 0 0 0 1 ]");
    EXPECT_EQ(datum_text(BoolGetDatum(true), 1, true), "1 [ 0 0 0 0 0 0 0 1 ]");
    // -2 is 0xFFFE in 16 bits: the low bytes print as -1 and -2, and the six above stay 0 because
    // the value isn't sign-extended into the word.
    EXPECT_EQ(datum_text(Int16GetDatum(-2), 2, true), "2 [ 0 0 0 0 0 0 -1 -2 ]")
        << "a short by-value datum still writes the whole word";
    EXPECT_EQ(datum_text(Int32GetDatum(0x01020304), 4, true), "4 [ 0 0 0 0 1 2 3 4 ]");

    char *bytes = (char *) palloc(3);
    bytes[0] = (char) 200;
    bytes[1] = 'A';
    bytes[2] = 0;
    // Bytes print as signed char, so 200 becomes 200 - 256 = -56. The length sets the end, so the
    // final zero byte is written too.
    EXPECT_EQ(datum_text(PointerGetDatum(bytes), 3, false), "3 [ -56 65 0 ]");
    EXPECT_EQ(datum_text(PointerGetDatum(nullptr), 6, false), "0 [ ]");
    // A typlen of -2 means a C string, whose length counts the terminator: 2 + 1 = 3.
    EXPECT_EQ(datum_text(CStringGetDatum("ab"), -2, false), "3 [ 97 98 0 ]");

    auto err = catch_error([] { datum_text(PointerGetDatum(nullptr), -1, false); });
    ASSERT_TRUE(err) << "a variable-length datum needs its value to be sized";
}

TEST(TextWriter, ConstAndBoolExprDepartures)
{
    ScratchContext scratch;
    Const *c = makeNode(Const);
    c->consttype = 23;
    c->consttypmod = -1;
    c->constlen = 4;
    c->constbyval = true;
    c->constvalue = Int32GetDatum(1);
    c->location = 12;
    EXPECT_EQ(text(c), "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
                       ":constbyval true :constisnull false :location 12 "
                       ":constvalue 4 [ 0 0 0 0 0 0 0 1 ]}");
    // constvalue still holds 1 here; the null flag alone decides that <> is written.
    c->constisnull = true;
    EXPECT_EQ(text(c), "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
                       ":constbyval true :constisnull true :location 12 :constvalue <>}");

    BoolExpr *b = makeNode(BoolExpr);
    b->boolop = BOOL_NOT;
    b->location = -1;
    EXPECT_EQ(text(b), "{BOOLEXPR :boolop not :args <> :location -1}");
    // An operator outside the enum gives <> in place of a word and raises no error.
    b->boolop = (BoolOperator) 7;
    EXPECT_EQ(text(b), "{BOOLEXPR :boolop <> :args <> :location -1}");
}

TEST(TextWriter, GeneratedEntriesFollowTheFieldRules)
{
    ScratchContext scratch;
    TargetEntry *te = makeNode(TargetEntry);
    Var *v = makeNode(Var);
    // Above 2147483647, so varno must be printed as unsigned, while varattno keeps its sign.
    v->varno = 4000000000U;
    v->varattno = -2;
    v->location = -1;
    te->expr = (Expr *) v;
    te->resno = 1;
    te->resname = pstrdup("a b");
    te->resjunk = true;
    EXPECT_EQ(text(te),
              "{TARGETENTRY :expr {VAR :varno 4000000000 :varattno -2 :vartype 0 :vartypmod 0 "
              ":varcollid 0 :varlevelsup 0 :varnoold 0 :varoattno 0 :location -1} :resno 1 "
              ":resname a\\ b :ressortgroupref 0 :resorigtbl 0 :resorigcol 0 :resjunk true}");
}

TEST(TextWriter, DoublesKeepTheirFieldsDecimals)
{
    ScratchContext scratch;
    SubPlan *sp = makeNode(SubPlan);
    sp->startup_cost = 12.3456;
    sp->per_call_cost = 0.5;
    std::string t = text(sp);
    // Only the tail is compared: both costs are rounded to two places, and the brace shows that
    // they come last.
    EXPECT_NE(t.find(" :startup_cost 12.35 :per_call_cost 0.50}"), std::string::npos) << t;
}

TEST(TextWriter, UnwritableKindsBecomeEmptyBraces)
{
    ScratchContext scratch;
    // The hook is a plain function pointer, so its lambda can't capture; static variables are
    // reachable without capturing.
    static int warnings;
    static std::string last;
    warnings = 0;
    emit_log_hook_type saved = emit_log_hook;
    emit_log_hook = [](ErrorData *edata) {
        if (edata->level == WARNING) {
            warnings++;
            last = edata->message;
        }
    };
    Value *null_value = makeInteger(0);
    null_value->type = T_Null;
    std::string root = text(null_value);
    std::string inner = text(list_make2(makeInteger(1), null_value));
    // Restored before the checks, so that messages logged from here on reach the earlier hook
    // again.
    emit_log_hook = saved;
    EXPECT_EQ(root, "{}");
    EXPECT_EQ(inner, "(1 {})");
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(last, "could not dump unrecognized node type: 655");

    auto err = catch_error([] {
        List *l = list_make1_int(1);
        l->type = T_Value;
        StringInfoData buf;
        initStringInfo(&buf);
        _outList(&buf, l);
    });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized list node type: 650");
}

} // namespace
