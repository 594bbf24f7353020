// Copy and equality of the query, raw parse and utility statement kinds.
// The table test runs over every kind with copy and equality from the
// generated field tables, so a newly described kind is covered at once; the
// departures of single kinds are tested by name below it.
#include "corvex.h"

#include "nodes/fieldsamples_gen.h"
#include "nodes/parsenodes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using nodesamples::KindInfo;

bool fully_sampled(const KindInfo &k)
{
    for (int i = 0; i < k.nfields; i++)
        if (!k.fields[i].sampled)
            return false;
    return true;
}

Node *make_sample(const KindInfo &k)
{
    Node *n = newNode(k.size, k.tag);
    for (int i = 0; i < k.nfields; i++)
        k.set(n, i, 0);
    return n;
}

const KindInfo *find_kind(NodeTag tag)
{
    for (const KindInfo &k : nodesamples::kinds)
        if (k.tag == tag)
            return &k;
    return nullptr;
}

// Every statement and raw parse kind is in the table and can be sampled in
// full, so the table test below cannot skip one silently.
TEST(ParseNodeCopyEqual, EveryStatementAndRawKindIsCovered)
{
    std::set<int> wanted;
    wanted.insert(T_Query);
    for (int t = T_InsertStmt; t <= T_AlterExtensionContentsStmt; t++)
        wanted.insert(t);
    for (int t = T_A_Expr; t <= T_CommonTableExpr; t++)
        wanted.insert(t);
    for (int t : wanted) {
        const KindInfo *k = find_kind((NodeTag) t);
        ASSERT_NE(k, nullptr) << "kind " << t << " has no copy and equality";
        EXPECT_TRUE(fully_sampled(*k)) << k->name;
    }
}

// A copy equals its original, shares none of its pointed-to parts, and
// changing any one compared field makes the two unequal; changing a field
// that equality ignores (locations, queryId) does not.
TEST(ParseNodeCopyEqual, CopyEqualsAndEveryComparedFieldCounts)
{
    ScratchContext scratch;
    int kinds_run = 0;
    for (const KindInfo &k : nodesamples::kinds) {
        if (!fully_sampled(k))
            continue;
        SCOPED_TRACE(k.name);
        kinds_run++;
        Node *sample = make_sample(k);
        Node *copy = (Node *) copyObject(sample);
        ASSERT_NE(copy, sample);
        EXPECT_EQ(nodeTag(copy), k.tag);
        EXPECT_TRUE(equal(sample, copy));
        EXPECT_TRUE(equal(copy, sample));
        for (int i = 0; i < k.nfields; i++) {
            const nodesamples::FieldInfo &f = k.fields[i];
            SCOPED_TRACE(f.name);
            if (f.pointer && f.copied) {
                ASSERT_NE(k.get(sample, i), nullptr);
                EXPECT_NE(k.get(copy, i), k.get(sample, i)) << "copy shares the field's target";
            }
            Node *changed = (Node *) copyObject(sample);
            k.set(changed, i, 1);
            if (f.compared) {
                EXPECT_FALSE(equal(sample, changed));
                EXPECT_FALSE(equal(changed, sample));
            } else {
                EXPECT_TRUE(equal(sample, changed));
            }
            // Copying the changed node carries the change.
            Node *recopied = (Node *) copyObject(changed);
            EXPECT_TRUE(equal(recopied, changed));
        }
    }
    EXPECT_GT(kinds_run, 0);
}

// A fresh node copies to an equal one in which every pointer stays null
// (a raw constant excepted: its value must be of a value kind).
TEST(ParseNodeCopyEqual, EmptyNodeCopiesWithNullsKept)
{
    ScratchContext scratch;
    for (const KindInfo &k : nodesamples::kinds) {
        if (!fully_sampled(k) || k.tag == T_A_Const)
            continue;
        SCOPED_TRACE(k.name);
        Node *empty = newNode(k.size, k.tag);
        Node *copy = (Node *) copyObject(empty);
        EXPECT_TRUE(equal(empty, copy));
        for (int i = 0; i < k.nfields; i++) {
            if (k.fields[i].pointer) {
                EXPECT_EQ(k.get(copy, i), nullptr) << k.fields[i].name;
            }
        }
    }
}

TEST(ParseNodeCopyEqual, QueryIdIsCopiedButNotCompared)
{
    ScratchContext scratch;
    Query *a = makeNode(Query);
    a->commandType = CommandType::Select;
    a->queryId = 77;
    Query *b = copyObject(a);
    EXPECT_EQ(b->queryId, 77u);
    b->queryId = 0;
    EXPECT_TRUE(equal(a, b));
    b->commandType = CommandType::Insert;
    EXPECT_FALSE(equal(a, b));
}

A_Const *make_aconst(NodeTag kind, int64 ival, const char *str)
{
    A_Const *c = makeNode(A_Const);
    c->val.type = kind;
    if (kind == T_Integer)
        c->val.val.ival = ival;
    else if (kind != T_Null)
        c->val.val.str = str ? pstrdup(str) : nullptr;
    c->location = 4;
    return c;
}

TEST(ParseNodeCopyEqual, RawConstantHoldsItsValue)
{
    ScratchContext scratch;
    struct Case {
        NodeTag kind;
        int64 ival;
        const char *str;
    };
    const Case cases[] = {
        {T_Integer, INT64_C(0x7fffffff00000001), nullptr},
        {T_Float, 0, "1.5e10"},
        {T_String, 0, "abc"},
        {T_String, 0, nullptr},
        {T_BitString, 0, "101"},
        {T_Null, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int) c.kind);
        A_Const *a = make_aconst(c.kind, c.ival, c.str);
        A_Const *b = copyObject(a);
        EXPECT_EQ(b->val.type, c.kind);
        EXPECT_EQ(b->location, 4);
        EXPECT_TRUE(equal(a, b));
        if (c.kind == T_Integer) {
            EXPECT_EQ(b->val.val.ival, c.ival);
        }
        if (c.str != nullptr) {
            // The copy owns its own text.
            EXPECT_NE(b->val.val.str, a->val.val.str);
            EXPECT_STREQ(b->val.val.str, c.str);
        }
    }
    // Integer 1 and Float "1" differ; so do a null and a non-null text.
    EXPECT_FALSE(equal(make_aconst(T_Integer, 1, nullptr), make_aconst(T_Float, 0, "1")));
    EXPECT_FALSE(equal(make_aconst(T_String, 0, nullptr), make_aconst(T_String, 0, "")));
    // Positions do not count.
    A_Const *moved = make_aconst(T_String, 0, "abc");
    moved->location = 99;
    EXPECT_TRUE(equal(moved, make_aconst(T_String, 0, "abc")));
}

TEST(ParseNodeCopyEqual, RawConstantOfAnotherKindIsRefused)
{
    ScratchContext scratch;
    A_Const *c = make_aconst(T_List, 0, nullptr);
    auto err = catch_error([&] { copyObject(c); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message, "unrecognized node type: 656");
    EXPECT_EQ(err->sqlstate_text(), "XX000");
    auto err2 = catch_error([&] { equal(c, make_aconst(T_List, 0, nullptr)); });
    ASSERT_TRUE(err2.has_value());
    EXPECT_EQ(err2->message, "unrecognized node type: 656");
}

TEST(ParseNodeCopyEqual, BareNodesAreAlwaysEqual)
{
    ScratchContext scratch;
    CheckpointStmt *a = makeNode(CheckpointStmt);
    CheckpointStmt *b = copyObject(a);
    EXPECT_NE(a, b);
    EXPECT_EQ(nodeTag(b), T_CheckpointStmt);
    EXPECT_TRUE(equal(a, makeNode(CheckpointStmt)));
    EXPECT_TRUE(equal(makeNode(A_Star), makeNode(A_Star)));
}

TEST(ParseNodeCopyEqual, ColumnReferencesAtOtherPositionsAreEqual)
{
    ScratchContext scratch;
    ColumnRef *a = makeNode(ColumnRef);
    a->fields = list_make2(makeString(pstrdup("t")), makeNode(A_Star));
    a->location = 3;
    ColumnRef *b = copyObject(a);
    b->location = 30;
    EXPECT_TRUE(equal(a, b));
    ColumnRef *c = copyObject(a);
    c->fields = list_make2(makeString(pstrdup("t")), makeString(pstrdup("x")));
    EXPECT_FALSE(equal(a, c));
}

TEST(ParseNodeCopyEqual, FetchAllKeepsAllBits)
{
    ScratchContext scratch;
    FetchStmt *f = makeNode(FetchStmt);
    f->how_many = FETCH_ALL;
    FetchStmt *g = copyObject(f);
    EXPECT_EQ(g->how_many, INT64_C(9223372036854775807));
    g->how_many = INT64_C(0x7fffffff);
    EXPECT_FALSE(equal(f, g));
}

TEST(ParseNodeCopyEqual, FrameOptionBits)
{
    // A window without a frame clause, and ROWS BETWEEN 1 PRECEDING AND CURRENT ROW.
    EXPECT_EQ(FO_DEFAULTS, 530);
    EXPECT_EQ(FO_SPECIFIED | FO_ROWS | FO_BETWEEN | FO_START_VALUE_PRECEDING | FO_END_CURRENT_ROW,
              0x60D);
    // Each end bit is its start bit shifted left by one.
    EXPECT_EQ(FO_START_UNBOUNDED_PRECEDING << 1, FO_END_UNBOUNDED_PRECEDING);
    EXPECT_EQ(FO_START_UNBOUNDED_FOLLOWING << 1, FO_END_UNBOUNDED_FOLLOWING);
    EXPECT_EQ(FO_START_CURRENT_ROW << 1, FO_END_CURRENT_ROW);
    EXPECT_EQ(FO_START_VALUE_PRECEDING << 1, FO_END_VALUE_PRECEDING);
    EXPECT_EQ(FO_START_VALUE_FOLLOWING << 1, FO_END_VALUE_FOLLOWING);
}

} // namespace
