// Parse state and the shared node builders: literal constants as the raw
// parser hands them over, cursor positions counted in characters, the
// error-position frame, the target-list limit, and identifier cutting.
#include "corvex.h"

#include "catalog/qx_oids.h"
#include "mb/qx_wchar.h"
#include "nodes/parsenodes.h"
#include "parser/parse_node.h"
#include "parser/parser.h"
#include "parser/scansup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The A_Const of "SELECT <literal>".
A_Const *literal_of(const std::string &sql)
{
    // The statement list and the target list are each read at their first element, so the SQL
    // passed in should be one SELECT whose first target is the literal under test.
    List *stmts = raw_parser(sql.c_str());
    auto *select = (SelectStmt *) linitial(stmts);
    auto *target = (ResTarget *) linitial(select->targetList);
    // The helper returns a pointer, and gtest's ASSERT macros need a void function, so the node
    // check is an EXPECT that prints the SQL.
    EXPECT_TRUE(IsA(target->val, A_Const)) << sql;
    return (A_Const *) target->val;
}

// Expected Const fields for one literal. len follows the type-length convention: a positive byte
// count, -1 for a variable-length value, -2 for a null-terminated string.
struct LiteralCase {
    const char *literal;
    Oid type;
    int16 len;
    bool byval;
};

TEST(MakeConst, LiteralsGetTheirTypes)
{
    // The integers sit on both sides of each width limit: 2147483647 is the largest int4, one more
    // needs int8, and one more than 9223372036854775807 needs numeric. The negative case works
    // because the raw parser has already folded the minus sign into a single A_Const; otherwise
    // literal_of would fail its node check.
    const LiteralCase cases[] = {
        {"2147483647", INT4OID, 4, true},
        {"-2147483647", INT4OID, 4, true},
        {"2147483648", INT8OID, 8, true},
        {"9223372036854775807", INT8OID, 8, true},
        {"9223372036854775808", NUMERICOID, -1, false},
        {"1.5", NUMERICOID, -1, false},
        {"'x'", UNKNOWNOID, -2, false},
    };
    ParseState *pstate = make_parsestate(nullptr);
    for (const LiteralCase &c : cases) {
        A_Const *ac = literal_of(std::string("SELECT ") + c.literal);
        Const *con = make_const(pstate, &ac->val, ac->location);
        EXPECT_EQ(con->consttype, c.type) << c.literal;
        EXPECT_EQ(con->consttypmod, -1) << c.literal;
        EXPECT_EQ(con->constcollid, InvalidOid) << c.literal;
        EXPECT_EQ(con->constlen, c.len) << c.literal;
        EXPECT_EQ(con->constbyval, c.byval) << c.literal;
        EXPECT_FALSE(con->constisnull) << c.literal;
        // "SELECT " is seven bytes, so the literal starts at zero-based offset 7. For the negative
        // case that is the offset of the minus sign.
        EXPECT_EQ(con->location, 7) << c.literal;
    }
}

TEST(MakeConst, ValuesSurviveTheConversion)
{
    ParseState *pstate = make_parsestate(nullptr);
    A_Const *big = literal_of("SELECT 2147483648");
    // The value is one past the int4 range, so it has to be read back through the int64 accessor
    // to match.
    EXPECT_EQ(DatumGetInt64(make_const(pstate, &big->val, 0)->constvalue), 2147483648LL);
    A_Const *max4 = literal_of("SELECT 2147483647");
    EXPECT_EQ(DatumGetInt32(make_const(pstate, &max4->val, 0)->constvalue), 2147483647);
    A_Const *str = literal_of("SELECT 'x'");
    EXPECT_STREQ(DatumGetCString(make_const(pstate, &str->val, 0)->constvalue), "x");

    // A null constant is built by hand here. It gets the unknown type, as a quoted string does,
    // and the caller's location is passed through unchanged.
    Value null_value{};
    null_value.type = T_Null;
    Const *null_const = make_const(pstate, &null_value, 3);
    EXPECT_TRUE(null_const->constisnull);
    EXPECT_EQ(null_const->consttype, UNKNOWNOID);
    EXPECT_EQ(null_const->location, 3);

    // T_List is a valid node tag but not a literal kind, so make_const ends in its error branch.
    // The message holds the numeric tag, which is why the expected text is built from the enum.
    Value odd{};
    odd.type = T_List;
    auto err = catch_error([&] { (void) make_const(pstate, &odd, 0); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized node type: " + std::to_string((int) T_List));
}

TEST(MakeConst, ABadBitStringPointsAtTheLiteral)
{
    ParseState *pstate = make_parsestate(nullptr);
    // "SELECT 1, " is ten bytes, so the bit string starts at offset 10 and is reported as
    // one-based position 11. The digit 2 is not a binary digit, so converting "b102" fails, and
    // the position comes from the frame active during that conversion.
    pstate->sourceText = "SELECT 1, B'102'";
    Value *bits = makeBitString(pstrdup("b102"));
    auto err = catch_error([&] { (void) make_const(pstate, bits, 10); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->position, 11);
    // The frame is gone afterwards: a later error carries no position.
    auto later = catch_error([] { ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("later"))); });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->position, 0);
}

TEST(ParserErrposition, CountsCharactersOfTheDatabaseEncoding)
{
    ParseState *pstate = make_parsestate(nullptr);
    // "é" is two bytes: the column starts at byte 13, character 12.
    pstate->sourceText = "SELECT 'é', nosuchcol";
    // Returns the reported position, or -1 if no error was raised, so that a missing error cannot
    // be confused with position 0, which means an error without a position.
    auto raise_at = [&](int location) {
        auto err = catch_error([&] {
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN), errmsg("column \"nosuchcol\" does not exist"),
                            parser_errposition(pstate, location)));
        });
        return err ? err->position : -1;
    };
    SetDatabaseEncoding(QX_UTF8);
    EXPECT_EQ(raise_at(13), 13);
    // Offset 0 is a real location, the first character, and gives position 1. A negative offset
    // stands for an unknown one.
    EXPECT_EQ(raise_at(0), 1);
    EXPECT_EQ(raise_at(-1), 0) << "unknown location: no position";
    // With a single-byte encoding each byte counts as a character, so offset 13 gives 14 instead
    // of 13. The encoding is global state, and this call also leaves it at SQL_ASCII for the tests
    // that follow.
    SetDatabaseEncoding(QX_SQL_ASCII);
    EXPECT_EQ(raise_at(13), 14);

    pstate->sourceText = nullptr;
    EXPECT_EQ(raise_at(3), 0) << "no text: no position";
    auto without_state = catch_error([] {
        ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("x"), parser_errposition(nullptr, 3)));
    });
    EXPECT_EQ(without_state->position, 0);
}

TEST(ParserErrposition, TheFrameGivesPositionsExceptToCancels)
{
    ParseState *pstate = make_parsestate(nullptr);
    pstate->sourceText = "SELECT abc";
    ErrorContextCallback *before = error_context_stack;
    // The error leaves the lambda before any cancel call, so the frame is still linked when the
    // report is made. The last check of this test therefore also shows that catch_error put the
    // context stack back.
    auto in_frame = [&](int sqlstate) {
        ParserErrorPositionFrame frame;
        auto err = catch_error([&] {
            setup_parser_errposition_callback(&frame, pstate, 7);
            ereport(ERROR, (errcode(sqlstate), errmsg("inside")));
        });
        return err->position;
    };
    // Offset 7 becomes position 8. A cancel can arrive at any moment and has nothing to do with
    // the text being parsed, so the callback gives it no position.
    EXPECT_EQ(in_frame(ERRCODE_INVALID_TEXT_REPRESENTATION), 8);
    EXPECT_EQ(in_frame(ERRCODE_QUERY_CANCELED), 0);

    ParserErrorPositionFrame frame;
    setup_parser_errposition_callback(&frame, pstate, 7);
    EXPECT_EQ(error_context_stack, &frame.errcallback);
    cancel_parser_errposition_callback(&frame);
    EXPECT_EQ(error_context_stack, before);
}

TEST(ParseState, AChildInheritsOnlyTheTextAndTheHooks)
{
    ParseState *parent = make_parsestate(nullptr);
    EXPECT_EQ(parent->nextResultNumber, 1);
    EXPECT_EQ(parent->parentState, nullptr);
    parent->sourceText = "SELECT 1";
    // The hooks are not called here; the test compares their addresses. Each field needs a
    // non-null value, or a child that inherited nothing would look the same as one that inherited
    // everything.
    parent->preColumnRefHook = [](ParseState *, ColumnRef *) -> Node * { return nullptr; };
    parent->postColumnRefHook = [](ParseState *, ColumnRef *, Node *) -> Node * { return nullptr; };
    parent->paramRefHook = [](ParseState *, ParamRef *) -> Node * { return nullptr; };
    parent->coerceParamHook = [](ParseState *, Param *, Oid, int32, int) -> Node * { return nullptr; };
    int marker = 0;
    parent->hookState = &marker;
    // These values differ from the defaults on purpose, so the checks on the child can tell a
    // fresh field from a copied one.
    parent->nextResultNumber = 5;
    parent->hasAggregates = true;
    parent->lockedFromParent = true;
    parent->rangeTable = list_make1(makeNode(RangeTblEntry));

    ParseState *child = make_parsestate(parent);
    EXPECT_EQ(child->parentState, parent);
    EXPECT_EQ(child->sourceText, parent->sourceText);
    EXPECT_EQ(child->preColumnRefHook, parent->preColumnRefHook);
    EXPECT_EQ(child->postColumnRefHook, parent->postColumnRefHook);
    EXPECT_EQ(child->paramRefHook, parent->paramRefHook);
    EXPECT_EQ(child->coerceParamHook, parent->coerceParamHook);
    EXPECT_EQ(child->hookState, &marker);
    // A child numbers its own target list, so its counter starts at 1 and not at the parent's 5.
    EXPECT_EQ(child->nextResultNumber, 1);
    EXPECT_FALSE(child->hasAggregates);
    EXPECT_FALSE(child->lockedFromParent);
    EXPECT_EQ(child->rangeTable, NIL);
}

TEST(ParseState, FreeingEnforcesTheTargetListLimit)
{
    ParseState *at_limit = make_parsestate(nullptr);
    // nextResultNumber is the next free number, one more than the entries used: 1665 means 1664
    // entries and passes, 1666 means 1665 entries and fails.
    at_limit->nextResultNumber = 1664 + 1;
    EXPECT_FALSE(catch_error([&] { free_parsestate(at_limit); }));

    ParseState *over = make_parsestate(nullptr);
    over->nextResultNumber = 1665 + 1;
    auto err = catch_error([&] { free_parsestate(over); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "target lists can have at most 1664 entries");
}

TEST(Identifiers, CutTo63BytesOnACharacterBoundary)
{
    SetDatabaseEncoding(QX_UTF8);
    std::string exact(63, 'a');
    EXPECT_EQ(std::string(downcase_truncate_identifier(exact.c_str(), 63, false)), exact);
    // The input is 64 bytes of capitals, so the result shows both steps at once: folding to lower
    // case and dropping the last byte.
    std::string one_over = std::string(63, 'A') + "B";
    EXPECT_EQ(std::string(downcase_truncate_identifier(one_over.c_str(), 64, false)), std::string(63, 'a'));
    // Byte 63 falls inside "é": the cut leaves the whole character out.
    std::string split = std::string(62, 'a') + "é";
    std::string cut = downcase_truncate_identifier(split.c_str(), (int) split.size(), false);
    EXPECT_EQ(cut, std::string(62, 'a'));

    // truncate_identifier works in place by writing a terminator. The std::string still has size
    // 70, so the comparison goes through c_str(), which stops at byte 63.
    std::string buf(70, 'x');
    truncate_identifier(buf.data(), 70, false);
    EXPECT_EQ(std::string(buf.c_str()), std::string(63, 'x'));
    // Restores the encoding that the other tests in this process expect.
    SetDatabaseEncoding(QX_SQL_ASCII);
}

} // namespace
