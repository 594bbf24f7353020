// Node kind numbers are a module interface: check them against the
// published numbering, and node creation's zero fill.
#include "corvex.h"

#include "nodes/list.h"
#include "nodes/memnodes.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(NodeTags, NumbersOfTheKindsBuiltHere)
{
    struct {
        NodeTag tag;
        int number;
    } table[] = {
        {T_ExprNode, 302}, {T_Var, 303},        {T_Const, 304},      {T_FuncExpr, 309},
        {T_OpExpr, 311},   {T_BoolExpr, 315},   {T_TargetEntry, 341}, {T_AllocSetContext, 601},
        {T_Value, 650},    {T_Integer, 651},    {T_Float, 652},      {T_String, 653},
        {T_BitString, 654}, {T_Null, 655},      {T_List, 656},       {T_IntList, 657},
        {T_OidList, 658},
        // The ends of every family, so that a shifted run shows up.
        {T_IndexInfo, 10}, {T_TupleTableSlot, 16}, {T_Plan, 100}, {T_PlanInvalItem, 137},
        {T_PlanNodeState, 200}, {T_LimitNodeState, 234}, {T_Alias, 300}, {T_IntoClause, 345},
        {T_ExprEvalState, 400}, {T_WholeRowVarEvalState, 426}, {T_PlannerInfo, 500},
        {T_PlannerParamItem, 529}, {T_Query, 700}, {T_CheckpointStmt, 753},
        {T_AlterExtensionContentsStmt, 791}, {T_A_Expr, 900}, {T_CommonTableExpr, 934},
        // The replication commands, by the names the WAL sender dispatches on.
        {T_IdentifySystemCommand, 935}, {T_BaseBackupCommand, 936},
        {T_StartReplicationCommand, 937}, {T_TriggerCallData, 950}, {T_TIDBitmap, 953},
        {T_AnonymousCodeBlock, 954},
        {T_FdwRoutine, 955},
    };
    for (const auto &row : table)
        EXPECT_EQ((int) row.tag, row.number);
}

TEST(NodeTags, PlanStatesArePlanKindsPlus100)
{
    // The generated enumeration asserts this pair by pair; spot-check the ends.
    EXPECT_EQ(T_ResultNodeState - T_Result, 100);
    EXPECT_EQ(T_LimitNodeState - T_Limit, 100);
    EXPECT_EQ(T_ScanNodeState - T_Scan, 100);
}

TEST(NodeTags, MemoryContextsCarryTheirKind)
{
    EXPECT_TRUE(IsA(TopMemoryContext, AllocSetContext));
}

TEST(NodeCreation, ZeroFilledWithKindSet)
{
    ScratchContext scratch;
    Var *v = makeNode(Var);
    EXPECT_EQ(nodeTag(v), T_Var);
    EXPECT_EQ((Node *) v, newNodeMacroHolder);
    const unsigned char *bytes = (const unsigned char *) v;
    for (size_t i = sizeof(NodeTag); i < sizeof(Var); i++)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    TargetEntry *te = makeNode(TargetEntry);
    EXPECT_EQ(nodeTag(te), T_TargetEntry);
    EXPECT_EQ(te->expr, nullptr);
    EXPECT_EQ(te->resname, nullptr);
    // An odd size takes the plain zeroing path and is zero-filled too.
    Node *odd = newNode(sizeof(Node) + 3, T_PlannerInfo);
    EXPECT_EQ(nodeTag(odd), T_PlannerInfo);
    EXPECT_EQ(((unsigned char *) odd)[sizeof(Node) + 2], 0);
}

TEST(NodeCreation, ValueConstructorsNeverLeaveKindValue)
{
    ScratchContext scratch;
    char text[] = "1.5";
    EXPECT_EQ(nodeTag(makeInteger(7)), T_Integer);
    EXPECT_EQ(nodeTag(makeFloat(text)), T_Float);
    EXPECT_EQ(nodeTag(makeString(text)), T_String);
    EXPECT_EQ(nodeTag(makeBitString(text)), T_BitString);
    Value *s = makeString(text);
    text[0] = '2'; // the constructor stores the pointer, not a copy
    EXPECT_STREQ(strVal(s), "2.5");
    EXPECT_EQ(intVal(makeInteger(INT64CONST(1) << 40)), INT64CONST(1) << 40);
}

} // namespace
