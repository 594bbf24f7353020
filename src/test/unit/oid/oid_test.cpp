// The oid and oidvector types.
#include "test_support.h"

#include "libzq/zqformat.h"
#include "support/template1_checks.h"
#include "nodes/value.h"
#include "utils/array.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache.h"
#include "utils/oid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Oid oid_in(const char *s) { return DatumGetObjectId(DirectFunctionCall1(oidin, CStringGetDatum(s))); }

TEST(OidText, ReadsThirtyTwoBitsEitherSigned)
{
    ScratchContext cxt;
    const struct {
        const char *in;
        Oid value;
    } good[] = {
        {"0", 0}, {"  123  ", 123}, {"4294967295", 4294967295u}, {"-1", 4294967295u},
        {"-2147483648", 2147483648u}, {"+7", 7},
    };
    for (const auto &c : good)
        EXPECT_EQ(oid_in(c.in), c.value) << c.in;
    const struct {
        const char *in;
        const char *sqlstate;
        const char *message;
    } bad[] = {
        {"", "22P02", "invalid input syntax for type oid: \"\""},
        {"12x", "22P02", "invalid input syntax for type oid: \"12x\""},
        {"x", "22P02", "invalid input syntax for type oid: \"x\""},
        {"  ", "22P02", "invalid input syntax for type oid: \"  \""},
        {"4294967296", "22003", "value \"4294967296\" is out of range for type oid"},
        {"-2147483649", "22003", "value \"-2147483649\" is out of range for type oid"},
        {"99999999999999999999999", "22003", "value \"99999999999999999999999\" is out of range for type oid"},
    };
    for (const auto &c : bad) {
        auto err = catch_error([&] { oid_in(c.in); });
        ASSERT_TRUE(err) << c.in;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.in;
        EXPECT_EQ(err->message, c.message);
    }
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(oidout, ObjectIdGetDatum(4294967295u))), "4294967295");
}

TEST(OidText, WireFormAndComparison)
{
    ScratchContext cxt;
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(oidsend, ObjectIdGetDatum(0x01020304)));
    ASSERT_EQ(VARSIZE(b), 8u);
    EXPECT_EQ(std::string(VARDATA(b), 4), std::string("\x01\x02\x03\x04", 4));
    StringInfoData msg{VARDATA(b), 4, 0, 0};
    EXPECT_EQ(DatumGetObjectId(DirectFunctionCall1(oidrecv, PointerGetDatum(&msg))), 0x01020304u);

    Datum big = ObjectIdGetDatum(4000000000u), small = ObjectIdGetDatum(1);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidgt, big, small))); // unsigned
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidlt, small, big)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidle, small, small)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidge, big, big)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oideq, big, big)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(oidne, big, small)));
    EXPECT_EQ(DirectFunctionCall2(oidlarger, small, big), big);
    EXPECT_EQ(DirectFunctionCall2(oidsmaller, small, big), small);

    Value *i = makeInteger(-1);
    EXPECT_EQ(oidparse((Node *) i), 4294967295u);
    Value *f = makeFloat(pstrdup("3000000000"));
    EXPECT_EQ(oidparse((Node *) f), 3000000000u);
    auto err = catch_error([] { oidparse((Node *) makeString(pstrdup("1"))); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message.rfind("unrecognized node type: ", 0), 0u);
}

oidvector *vec_in(const std::string &s)
{
    return (oidvector *) DatumGetPointer(DirectFunctionCall1(oidvectorin, CStringGetDatum(s.c_str())));
}

std::string vec_out(oidvector *v) { return DatumGetCString(DirectFunctionCall1(oidvectorout, PointerGetDatum(v))); }

TEST(OidVector, TextFormAndItsElementLimit)
{
    ScratchContext cxt;
    oidvector *empty = vec_in("");
    EXPECT_EQ(empty->dim1, 0);
    EXPECT_EQ(vec_out(empty), "");
    oidvector *three = vec_in(" 1 2   3 ");
    EXPECT_EQ(three->dim1, 3);
    EXPECT_EQ(three->lbound1, 0);
    EXPECT_EQ(three->elemtype, (Oid) OIDOID);
    EXPECT_EQ(VARSIZE(three), 24u + 12u);
    EXPECT_EQ(vec_out(three), "1 2 3");

    std::string hundred;
    for (int i = 0; i < 100; i++)
        hundred += std::to_string(i) + " ";
    EXPECT_EQ(vec_in(hundred)->dim1, 100);
    auto err = catch_error([&] { vec_in(hundred + "100"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22023");
    EXPECT_EQ(err->message, "oidvector has too many elements");
    err = catch_error([&] { vec_in("1 2x"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "22P02");
    EXPECT_EQ(err->message, "invalid input syntax for type oid: \"x\"");

    Oid vals[2] = {5, 6};
    oidvector *built = buildoidvector(vals, 2);
    EXPECT_EQ(vec_out(built), "5 6");
    EXPECT_EQ(buildoidvector(nullptr, 2)->values[1], 0u);
}

TEST(OidVector, LengthDecidesTheOrderFirst)
{
    ScratchContext cxt;
    auto c = [](const char *a, const char *b) {
        return DatumGetInt32(DirectFunctionCall2(btoidvectorcmp, PointerGetDatum(vec_in(a)), PointerGetDatum(vec_in(b))));
    };
    EXPECT_LT(c("3", "1 2"), 0);
    EXPECT_LT(c("1 2", "1 2 3"), 0);
    EXPECT_EQ(c("1 2", "1 2"), 0);
    EXPECT_EQ(c("1 4000000000", "1 2"), 1);
    EXPECT_EQ(c("1 2", "1 4000000000"), -1);
    auto b = [](QxFunction f, const char *x, const char *y) {
        return DatumGetBool(DirectFunctionCall2(f, PointerGetDatum(vec_in(x)), PointerGetDatum(vec_in(y))));
    };
    EXPECT_TRUE(b(oidvectoreq, "1 2", "1 2"));
    EXPECT_TRUE(b(oidvectorne, "1 2", "1 3"));
    EXPECT_TRUE(b(oidvectorlt, "9", "1 1"));
    EXPECT_TRUE(b(oidvectorle, "1", "1"));
    EXPECT_TRUE(b(oidvectorgt, "1 3", "1 2"));
    EXPECT_TRUE(b(oidvectorge, "1 3", "1 3"));
}

// The binary forms go through the array routines, which read the oid type's row: in a template1 backend.
class OidVectorBinary : public Template1Suite<OidVectorBinary> {};

TEST_F(OidVectorBinary, BinaryFormIsAnArrayWithLowerBoundZero)
{
    check_in_template1(*db_, [] {
        ScratchContext cxt;
        oidvector *v = vec_in("7 8 9");
        bytea *wire = (bytea *) DatumGetPointer(DirectFunctionCall1(oidvectorsend, PointerGetDatum(v)));
        StringInfoData msg{VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ), 0, 0};
        oidvector *back = (oidvector *) DatumGetPointer(DirectFunctionCall1(oidvectorrecv, PointerGetDatum(&msg)));
        ASSERT_EQ(VARSIZE(back), VARSIZE(v));
        EXPECT_EQ(memcmp(back, v, VARSIZE(v)), 0);

        // An ordinary one-based oid array is not an oidvector.
        Datum one = ObjectIdGetDatum(1);
        ArrayValue *a = construct_array(&one, 1, OIDOID, 4, true, 'i');
        wire = (bytea *) DatumGetPointer(DirectFunctionCall1(array_send, PointerGetDatum(a)));
        StringInfoData m2{VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ), 0, 0};
        auto err = catch_error([&] { DirectFunctionCall1(oidvectorrecv, PointerGetDatum(&m2)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22P03");
        EXPECT_EQ(err->message, "invalid oidvector data");

        std::string hundred1;
        for (int i = 0; i < 100; i++)
            hundred1 += "1 ";
        std::vector<Datum> many(101, ObjectIdGetDatum(1));
        int dims[1] = {101}, lbs[1] = {0};
        ArrayValue *big = construct_md_array(many.data(), nullptr, 1, dims, lbs, OIDOID, 4, true, 'i');
        wire = (bytea *) DatumGetPointer(DirectFunctionCall1(array_send, PointerGetDatum(big)));
        StringInfoData m3{VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ), 0, 0};
        err = catch_error([&] { DirectFunctionCall1(oidvectorrecv, PointerGetDatum(&m3)); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->sqlstate_text(), "22023");
        EXPECT_EQ(err->message, "oidvector has too many elements");
        dims[0] = 100;
        big = construct_md_array(many.data(), nullptr, 1, dims, lbs, OIDOID, 4, true, 'i');
        wire = (bytea *) DatumGetPointer(DirectFunctionCall1(array_send, PointerGetDatum(big)));
        StringInfoData m4{VARDATA(wire), (int) (VARSIZE(wire) - VARHDRSZ), 0, 0};
        EXPECT_EQ(vec_out((oidvector *) DatumGetPointer(DirectFunctionCall1(oidvectorrecv, PointerGetDatum(&m4)))),
                  hundred1.substr(0, hundred1.size() - 1));
    });
}

} // namespace
