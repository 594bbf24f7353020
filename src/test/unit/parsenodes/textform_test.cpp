// The text form of the statement and raw parse kinds that have one: entry
// order and formats of the written statements, and the two utility
// statements a stored rule action may hold, read back.
#include "corvex.h"

// The node text form is built in its own module; these tests join in as
// soon as it is part of the tree.
#if __has_include("nodes/outfuncs.h")

#include "nodes/parsenodes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text_of(const void *node)
{
    char *s = nodeToString(node);
    std::string result(s);
    pfree(s);
    return result;
}

TEST(ParseNodeText, NotifyReadsBackWithANullPayload)
{
    ScratchContext scratch;
    Node *n = (Node *) stringToNode("{NOTIFY :conditionname ch :payload <>}");
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(nodeTag(n), T_NotifyStmt);
    NotifyStmt *notify = (NotifyStmt *) n;
    EXPECT_STREQ(notify->conditionname, "ch");
    EXPECT_EQ(notify->payload, nullptr);
    EXPECT_EQ(text_of(notify), "{NOTIFY :conditionname ch :payload <>}");
}

TEST(ParseNodeText, DeclareCursorRoundTrip)
{
    ScratchContext scratch;
    DeclareCursorStmt *d = makeNode(DeclareCursorStmt);
    d->portalname = pstrdup("my cursor");
    d->options = CURSOR_OPT_BINARY | CURSOR_OPT_HOLD | CURSOR_OPT_FAST_PLAN;
    std::string text = text_of(d);
    EXPECT_EQ(text, "{DECLARECURSOR :portalname my\\ cursor :options 49 :query <>}");
    DeclareCursorStmt *back = (DeclareCursorStmt *) stringToNode(text.c_str());
    ASSERT_EQ(nodeTag(back), T_DeclareCursorStmt);
    EXPECT_STREQ(back->portalname, "my cursor");
    EXPECT_EQ(back->options, 49);
    EXPECT_TRUE(equal(d, back));
}

TEST(ParseNodeText, IndexStmtWritesOidsUnsigned)
{
    ScratchContext scratch;
    IndexStmt *ix = makeNode(IndexStmt);
    ix->accessMethod = pstrdup("btree");
    ix->indexOid = 4294967295u;
    ix->unique = true;
    EXPECT_EQ(text_of(ix),
              "{INDEXSTMT :idxname <> :relation <> :accessMethod btree :tableSpace <>"
              " :indexParams <> :options <> :whereClause <> :excludeOpNames <>"
              " :idxcomment <> :indexOid 4294967295 :oldNode 0 :unique true :primary false"
              " :isconstraint false :deferrable false :initdeferred false :concurrent false}");
}

TEST(ParseNodeText, CreateStmtIsWrittenButNotRead)
{
    ScratchContext scratch;
    CreateStmt *c = makeNode(CreateStmt);
    c->relation = makeNode(RangeVar);
    c->relation->relname = pstrdup("t");
    c->relation->location = 7;
    c->oncommit = COMMIT_ACTION_DROP;
    std::string text = text_of(c);
    EXPECT_EQ(text.rfind("{CREATESTMT :relation {RANGEVAR ", 0), 0u) << text;
    EXPECT_NE(text.find("} :tableElts <> :inhRelations <> :ofTypename <> :constraints <>"
                        " :options <> :oncommit 3 :tablespacename <> :if_not_exists false}"),
              std::string::npos)
        << text;
    auto err = catch_error([&] { stringToNode(text.c_str()); });
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message.rfind("badly formatted node string \"CREATESTMT", 0), 0u) << err->message;
}

TEST(ParseNodeText, ForeignTableWritesTheSharedRunThenItsOwnOptions)
{
    ScratchContext scratch;
    CreateForeignTableStmt *f = makeNode(CreateForeignTableStmt);
    f->base.options = list_make1(makeString(pstrdup("storage")));
    f->servername = pstrdup("srv");
    f->options = list_make1(makeString(pstrdup("generic")));
    std::string text = text_of(f);
    EXPECT_EQ(text.rfind("{CREATEFOREIGNTABLESTMT :relation <> :tableElts <>", 0), 0u) << text;
    size_t first = text.find(" :options (\"storage\")");
    size_t second = text.find(" :servername srv :options (\"generic\")}");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second);
}

TEST(ParseNodeText, RawConstantWritesItsValueBare)
{
    ScratchContext scratch;
    A_Const *c = makeNode(A_Const);
    c->val.type = T_Null;
    c->location = 5;
    EXPECT_EQ(text_of(c), "{A_CONST :val NULL :location 5}");
    c->val.type = T_String;
    c->val.val.str = pstrdup("abc");
    EXPECT_EQ(text_of(c), "{A_CONST :val \"abc\" :location 5}");
}

TEST(ParseNodeText, UtilityStatementsWithoutTextFormAreNotWritten)
{
    ScratchContext scratch;
    EXPECT_EQ(text_of(makeNode(DropStmt)), "{}");
    EXPECT_EQ(text_of(makeNode(TransactionStmt)), "{}");
}

} // namespace

#endif
