// Parameter lists: copies are self-contained, hooks are not carried over,
// unfilled entries are fetched through the source's hook first.
#include "corvex.h"

#include "support/template1_checks.h"

#include "nodes/params.h"
#include "nodes/value.h"
#include "test_support.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ParamList make_params(int32 count)
{
    // palloc0 leaves each entry with type 0 and isnull false and the hooks null, so a test fills
    // in only what it needs.
    ParamList p = (ParamList) palloc0(ParamListSize(count));
    p->count = count;
    return p;
}

// Keeps its count between calls, so a test that checks it sets it to 0 first.
int fetch_calls;

// Parameter numbers start at 1: paramid 3 fills entries[2] with 30. The hook writes into the list
// it is given, and the type it sets is what marks an entry as filled.
void fetch_as_int4(ParamList params, int32 paramid)
{
    fetch_calls++;
    ParamEntry *e = &params->entries[paramid - 1];
    e->type = 23;
    e->value = Int32GetDatum(paramid * 10);
    e->flags = PARAM_FLAG_CONST;
}

// An empty body is enough, since the copy test needs only a non-null address that copyParamList
// must not carry over.
void setup_hook(ParseState *, void *) {}

class ParamLists : public Template1Suite<ParamLists> {};

TEST_F(ParamLists, CopyOwnsItsValuesAndDropsHooks)
{
    check_in_template1(*db_, [&] {
        ParamList p = make_params(4);
        p->setup_hook = setup_hook;
        p->setup_arg = p;
        char *text_value = (char *) palloc(8);
        // Length 7 is the 4-byte header plus the three bytes of "abc"; the eighth allocated byte
        // stays unused.
        SET_VARSIZE(text_value, 7);
        memcpy(text_value + 4, "abc", 3);
        p->entries[0] = {PointerGetDatum(text_value), false, PARAM_FLAG_CONST, 25};
        p->entries[1] = {Int32GetDatum(-7), false, 0, 23};
        p->entries[2] = {(Datum) 0xdeadbeef, true, 0, 25};   // null text: pointer untouched
        p->entries[3] = {(Datum) 0x1234, false, 0, 0};       // no type, no hook: as it is

        ParamList c = copyParamList(p);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->count, 4);
        EXPECT_EQ(c->setup_hook, nullptr);
        EXPECT_EQ(c->setup_arg, nullptr);
        EXPECT_EQ(c->fetch_hook, nullptr);
        // The address and the bytes are both checked, because a shared pointer would pass the byte
        // comparison alone.
        EXPECT_NE(DatumGetPointer(c->entries[0].value), text_value) << "by-reference values are copied";
        EXPECT_EQ(memcmp(DatumGetPointer(c->entries[0].value), text_value, 7), 0);
        EXPECT_EQ(c->entries[0].flags, PARAM_FLAG_CONST);
        EXPECT_EQ(DatumGetInt32(c->entries[1].value), -7);
        EXPECT_TRUE(c->entries[2].isnull);
        EXPECT_EQ(c->entries[2].value, (Datum) 0xdeadbeef);
        EXPECT_EQ(c->entries[3].type, InvalidOid);
        EXPECT_EQ(c->entries[3].value, (Datum) 0x1234);
    });
}

TEST_F(ParamLists, UnfilledEntriesAreFetchedFirst)
{
    check_in_template1(*db_, [&] {
        ParamList p = make_params(3);
        p->fetch_hook = fetch_as_int4;
        p->entries[1] = {Int32GetDatum(5), false, 0, 23};
        fetch_calls = 0;
        // Entries 0 and 2 have type 0, so the hook runs for parameters 1 and 3 and gives 10 and
        // 30; entry 1 already has type 23 and keeps its 5.
        ParamList c = copyParamList(p);
        EXPECT_EQ(fetch_calls, 2) << "only the entries without a type are fetched";
        EXPECT_EQ(DatumGetInt32(c->entries[0].value), 10);
        EXPECT_EQ(DatumGetInt32(c->entries[1].value), 5);
        EXPECT_EQ(DatumGetInt32(c->entries[2].value), 30);
        EXPECT_EQ(p->entries[2].type, 23u) << "the hook fills the source";
    });
}

TEST_F(ParamLists, EmptyAndNullListsAndUnknownTypes)
{
    check_in_template1(*db_, [&] {
        EXPECT_EQ(copyParamList(nullptr), nullptr);
        ParamList p = make_params(0);
        p->fetch_hook = fetch_as_int4;
        EXPECT_EQ(copyParamList(p), nullptr);

        ParamList q = make_params(1);
        // A non-null value with a non-zero type makes the copy look the type up, and the lookup of
        // this number must fail.
        q->entries[0] = {Int32GetDatum(1), false, 0, 999999};
        auto err = catch_error([&] { copyParamList(q); });
        ASSERT_TRUE(err);
        EXPECT_EQ(err->message, "cache lookup failed for type 999999");
    });
}

TEST(ValueNodes, ConstructorsKeepTheTextCopiesDoNot)
{
    ScratchContext scratch;
    char buf[] = "abc";
    Value *s = makeString(buf);
    Value *copy = copyObject(s);
    // The change comes after both nodes exist: s still points at buf and shows it, while copy
    // holds its own characters.
    buf[0] = 'x';
    EXPECT_STREQ(strVal(s), "xbc");
    EXPECT_STREQ(strVal(copy), "abc");
    EXPECT_EQ(nodeTag(makeFloat(buf)), T_Float);
    EXPECT_EQ(nodeTag(makeBitString(buf)), T_BitString);
    EXPECT_EQ(intVal(makeInteger(-5000000000LL)), -5000000000LL);
}

} // namespace
