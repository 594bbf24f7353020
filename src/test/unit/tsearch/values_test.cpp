// Documents and queries as values: the error codes of text input, binary
// send and receive (round trips, sorting and merging, every refusal), the
// operand checksum, query trees, flattening and the cleanup passes.
#include "tsearch_test_util.h"

#include "support/report_recorder.h"
#include "tsearch/ts_utils.h"

#include <vector>

namespace {

// Checks text-search documents and queries by building them from text or from hand-made binary
// messages, then comparing printed text, raw bytes or the exact error raised. Text goes through
// the parser helpers, messages through the receive functions, and results come back through the
// send and print routines, so one path serves as the yardstick for another. Query tests go on to
// the item array itself: its layout, its conversion to a node tree and back, and the passes that
// drop items. The global environment is registered here, before main runs the tests, and the
// fixture adds a fresh scratch context per test.
const auto *environment = ::testing::AddGlobalTestEnvironment(new TsearchEnvironment);

class TsearchValues : public ::testing::Test {
  protected:
    // Test objects are constructed anew for each test, so this context lives exactly as long as
    // one test body.
    ScratchContext cxt_;
};

// Holds bare pointers, so a string built at run time must be declared before the table that points
// into it and outlive it.
struct RefusedInput {
    const char *input;
    const char *sqlstate;
    const char *message;
};

TEST_F(TsearchValues, RefusedDocumentTextsCarryTheirCodes)
{
    // One byte over the limit that the expected message names. The accepted side of that limit is
    // checked after the loop.
    std::string long_word(2047, 'x');
    const std::vector<RefusedInput> cases = {
        {"a:1AB", "42601", "syntax error in tsvector: \"a:1AB\""},
        {"a:", "42601", "syntax error in tsvector: \"a:\""},
        {"a: 1", "42601", "syntax error in tsvector: \"a: 1\""},
        {"a:1,", "42601", "syntax error in tsvector: \"a:1,\""},
        {"a:0", "42601", "wrong position info in tsvector: \"a:0\""},
        {"a\\", "42601", "there is no escaped character: \"a\\\""},
        {"''", "42601", "syntax error in tsvector: \"''\""},
        {"'ab", "42601", "syntax error in tsvector: \"'ab\""},
        {long_word.c_str(), "54000", "word is too long (2047 bytes, max 2046 bytes)"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { tsv(c.input); });
        // Stops the test when nothing was raised; the lines below dereference the result.
        ASSERT_TRUE(err) << c.input;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.input;
        EXPECT_EQ(err->message, c.message);
    }
    // 2046 letters are accepted, and the printed form adds two quotes: 2046 + 2 = 2048.
    EXPECT_EQ(tsv_text(tsv(std::string(2046, 'x'))).size(), 2048u);
}

TEST_F(TsearchValues, RefusedQueryTextsCarryTheirCodes)
{
    std::string long_word(2047, 'x');
    // 100000 nested parentheses must end in an ordinary error raised by the depth check, not in an
    // overrun of the process stack.
    std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
    const std::vector<RefusedInput> cases = {
        {"a:1", "42601", "syntax error in tsquery: \"a:1\""},
        {":a", "42601", "syntax error in tsquery: \":a\""},
        {"a & | b", "42601", "syntax error in tsquery: \"a & | b\""},
        {"a)", "42601", "syntax error in tsquery: \"a)\""},
        {"(a", "42601", "syntax error in tsquery: \"(a\""},
        {"()", "42601", "syntax error in tsquery: \"()\""},
        {"!", "42601", "no operand in tsquery: \"!\""},
        {deep.c_str(), "54001", "stack depth limit exceeded"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { tsq(c.input); });
        // Labels are cut to 40 characters, since the deepest input is 200001 bytes long.
        ASSERT_TRUE(err) << std::string(c.input).substr(0, 40);
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << std::string(c.input).substr(0, 40);
        EXPECT_EQ(err->message, c.message);
    }
    // Kept out of the table because the expected message quotes the whole word and so has to be
    // assembled at run time.
    auto err = catch_error([&] { tsq(long_word); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate_text(), "54000");
    EXPECT_EQ(err->message, "word is too long in tsquery: \"" + long_word + "\"");
    // Operators wait on a stack of bounded depth until their operand arrives. 32 negations plus
    // the operand give 33 items; a 33rd negation is refused.
    EXPECT_EQ(DatumGetTSQuery(tsq(std::string(32, '!') + "a"))->size, 33);
    auto too_many = catch_error([&] { tsq(std::string(33, '!') + "a"); });
    ASSERT_TRUE(too_many);
    EXPECT_EQ(too_many->sqlstate_text(), "XX000");
    EXPECT_EQ(too_many->message, "tsquery stack too small");
}

TEST_F(TsearchValues, BinaryFormsReproduceTextBuiltValues)
{
    // Covers the empty document, weights, quoting, multibyte letters, unsorted and repeated
    // lexemes, and 16383, the highest position that 14 bits hold. Parsing has already sorted and
    // merged each value, so the round trip must give back identical bytes.
    for (const char *text : {"", "a", "a:1A,2C b c:3", "'It''s':5B x y:16383", "b:3 a:2C,1A a", "\xC3\xA9t\xC3\xA9:2 zz"}) {
        Datum v = tsv(text);
        Datum back = received(tsvectorrecv, sent(tsvectorsend, v));
        EXPECT_EQ(value_bytes(back), value_bytes(v)) << text;
    }
    for (const char *text : {"a", "a & b", "!a:AB* | (b & 'c d')", "!!x & y:D", "'x''y' | z"}) {
        Datum q = tsq(text);
        Datum back = received(tsqueryrecv, sent(tsquerysend, q));
        /* The receiver lays the operand texts out in item order; the parser in text order. */
        EXPECT_EQ(tsq_text(back), tsq_text(q)) << text;
        // The second trip starts from the receiver's own layout, so here bytes can be compared,
        // not just text.
        Datum again = received(tsqueryrecv, sent(tsquerysend, back));
        EXPECT_EQ(value_bytes(again), value_bytes(back)) << text;
    }
}

TEST_F(TsearchValues, DocumentReceiveSortsAndMergesRepeatedLexemes)
{
    /* Descending lexemes come back sorted. */
    Message desc;
    // The message is a lexeme count, then for each lexeme its text, a 16-bit number of positions,
    // and the positions. Here b has one position, 2.
    desc.u32(3).str("c").u16(0).str("b").u16(1).u16(2).str("a").u16(0);
    EXPECT_EQ(tsv_text(received(tsvectorrecv, desc.bytes)), "'a' 'b':2 'c'");

    /* A lexeme sent twice is one entry with the union of its positions. */
    Message twice;
    // A position carries its weight in the top two bits: 0xC005 is position 5 with weight A. The
    // two entries for a bring 1, 5 and 3, 5A; where position 5 meets itself, the weighted one
    // stays.
    twice.u32(3).str("a").u16(2).u16(1).u16(5).str("b").u16(0).str("a").u16(2).u16(3).u16(0xC005);
    Datum merged = received(tsvectorrecv, twice.bytes);
    EXPECT_EQ(tsv_text(merged), "'a':1,3,5A 'b'");
    // The message announced three lexemes, so the stored count has to shrink after the merge.
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(tsvector_length, merged)), 2);
    // Equal bytes also show that the merged entry leaves no spare room or stale data behind.
    EXPECT_EQ(value_bytes(merged), value_bytes(tsv("a:1,3,5A b")));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(ts_match_vq, merged, tsq("a:A & b"))));

    /* A repeat without positions adds nothing to one with them. */
    Message bare;
    // The bare entry comes first, so the merge must take the positions from the later one.
    bare.u32(2).str("a").u16(0).str("a").u16(1).u16(4);
    EXPECT_EQ(value_bytes(received(tsvectorrecv, bare.bytes)), value_bytes(tsv("a:4")));

    /* A 2047-byte lexeme, refused by text input, is received. */
    Message longest;
    longest.u32(1).str(std::string(2047, 'q')).u16(0);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(tsvector_length, received(tsvectorrecv, longest.bytes))), 1);
}

TEST_F(TsearchValues, DocumentReceiveRefusesBadMessages)
{
    // Messages are std::string because they contain zero bytes. Positions must strictly increase
    // with the weight ignored, so 3 followed by 0xC003 is refused. A count of 268435456 would need
    // 1 GiB of 4-byte entries and is rejected from the number alone, whereas 100000 passes that
    // check and fails when the data runs out.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Message().u32(1).str("a").u16(2).u16(3).u16(3).bytes, "position information is misordered"},
        {Message().u32(1).str("a").u16(2).u16(3).u16(0xC003).bytes, "position information is misordered"},
        {Message().u32(0x80000000u).bytes, "invalid size of tsvector"},
        {Message().u32(268435456u).bytes, "invalid size of tsvector"},
        {Message().u32(1).str(std::string(2048, 'q')).u16(0).bytes, "invalid tsvector: lexeme too long"},
        {Message().u32(1).str("a").u16(257).bytes, "unexpected number of tsvector positions"},
        {Message().u32(1).str("a").u16(2).u16(3).bytes, "invalid tsvector: message too short"},
        {Message().u32(2).str("a").u16(0).bytes, "invalid tsvector: message too short"},
        {Message().u32(1).u8('a').bytes, "invalid tsvector: message too short"},
        {Message().u16(1).bytes, "invalid tsvector: message too short"},
        {Message().u32(100000).str("a").u16(0).bytes, "invalid tsvector: message too short"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { received(tsvectorrecv, c.first); });
        ASSERT_TRUE(err) << c.second;
        EXPECT_EQ(err->sqlstate_text(), "XX000") << c.second;
        EXPECT_EQ(err->message, c.second);
    }
    /* 256 positions are accepted, 257 refused above. */
    Message most;
    most.u32(1).str("a").u16(256);
    for (int i = 1; i <= 256; i++)
        most.u16(i);
    // Twelve characters cover the quoted lexeme, the colon and the first four positions, enough to
    // show the list was kept in order.
    EXPECT_EQ(tsv_text(received(tsvectorrecv, most.bytes)).substr(0, 12), "'a':1,2,3,4,");
}

TEST_F(TsearchValues, QueryReceiveChecksShapeAndFields)
{
    // An item starts with its type: 1 is an operand with weight bits, prefix flag and text, 2 an
    // operator with its code. Weight 16 is one past the four allowed bits. A count of 89478486 is
    // the first whose 12-byte items pass 1 GiB. An operator that is the last item has no right
    // operand, and one followed by a single operand lacks its left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Message().u32(2).u8(1).u8(0).u8(0).str("a").u8(1).u8(0).u8(0).str("b").bytes, "malformed tsquery: extra nodes"},
        {Message().u32(1).u8(2).u8(2).bytes, "invalid pointer to right operand"},
        {Message().u32(2).u8(2).u8(2).u8(1).u8(0).u8(0).str("a").bytes, "malformed tsquery: operand not found"},
        {Message().u32(1).u8(1).u8(16).u8(0).str("a").bytes, "invalid tsquery: invalid weight bitmap"},
        {Message().u32(2).u8(2).u8(4).u8(1).u8(0).u8(0).str("a").bytes, "invalid tsquery: unrecognized operator type 4"},
        {Message().u32(1).u8(3).u8(0).bytes, "unrecognized tsquery node type: 3"},
        {Message().u32(1).u8(1).u8(0).u8(0).str(std::string(2048, 'z')).bytes, "invalid tsquery: operand too long"},
        {Message().u32(89478486u).bytes, "invalid size of tsquery"},
        {Message().u32(1).u8(1).u8(0).u8(0).u8('a').bytes, "invalid tsquery: message too short"},
        {Message().u32(3).u8(2).u8(2).bytes, "invalid tsquery: message too short"},
        {Message().u8(0).bytes, "invalid tsquery: message too short"},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { received(tsqueryrecv, c.first); });
        ASSERT_TRUE(err) << c.second;
        EXPECT_EQ(err->sqlstate_text(), "XX000") << c.second;
        EXPECT_EQ(err->message, c.second);
    }
    TSQuery empty = DatumGetTSQuery(received(tsqueryrecv, Message().u32(0).bytes));
    EXPECT_EQ(empty->size, 0);
    // An empty query is just the length word and the item count, 4 + 4 bytes.
    EXPECT_EQ(VARSIZE(empty), 8u);
    // Weight 15 sets all four bits, and the prefix flag is sent as 7, a true value other than 1.
    TSQuery prefixed = DatumGetTSQuery(received(tsqueryrecv, Message().u32(1).u8(1).u8(15).u8(7).str("ab").bytes));
    EXPECT_EQ(GETQUERY(prefixed)->qoperand.prefix, true);
    // Reads the stored byte itself: a 7 left in place could still pass as true, yet would make
    // equal queries differ byte for byte.
    EXPECT_EQ(*(const uint8 *) &GETQUERY(prefixed)->qoperand.prefix, 1);
    EXPECT_EQ(tsq_text(PointerGetDatum(prefixed)), "'ab':*ABCD");
    // The message carries no checksum, so the receiver has to compute it from the operand text.
    EXPECT_EQ(GETQUERY(prefixed)->qoperand.valcrc, ts_operand_crc("ab", 2));
}

TEST_F(TsearchValues, OperandChecksumAndItemLayout)
{
    // Pins the checksum to a fixed value; it is stored in operand items, so another algorithm
    // would change the stored bytes.
    EXPECT_EQ((uint32) ts_operand_crc("abc", 3), 0x01DB4402u);
    TSQuery q = DatumGetTSQuery(tsq("a & b"));
    ASSERT_EQ(q->size, 3);
    QueryItem *items = GETQUERY(q);
    EXPECT_EQ(items[0].type, ITEM_OPERATOR);
    EXPECT_EQ(items[0].qoperator.oper, OPER_AND);
    // The offset counts items from the operator to its left operand. The right operand directly
    // follows the operator, so the array reads AND, b, a.
    EXPECT_EQ(items[0].qoperator.left, 2u);
    EXPECT_EQ(items[1].type, ITEM_OPERAND);
    EXPECT_EQ(std::string(GETOPERAND(q) + items[1].qoperand.distance), "b");
    EXPECT_EQ(std::string(GETOPERAND(q) + items[2].qoperand.distance), "a");
    /* The parser's operand area is in text order: a, then b. */
    EXPECT_EQ(items[2].qoperand.distance, 0u);
    // Operand texts are zero-terminated: a and its terminator fill bytes 0 and 1, so b starts at
    // 2.
    EXPECT_EQ(items[1].qoperand.distance, 2u);
    // The operand area holds two letters and two terminators, giving 8 + 36 + 4 = 48 bytes.
    EXPECT_EQ(VARSIZE(q), 8u + 3 * 12 + 4);
    // After the header and two 4-byte entries come lexeme a, one padding byte that aligns the
    // position count, the count, one position, and lexeme b without a terminator: 23 bytes in all.
    EXPECT_EQ(VARSIZE(DatumGetPointer(tsv("a:1 b"))), 8u + 2 * 4 + 1 + 1 + 2 + 2 + 1);
}

TEST_F(TsearchValues, TreesFlattenSortAndSerialise)
{
    TSQuery q = DatumGetTSQuery(tsq("(a | b) | (c & d)"));
    QTNode *tree = QT2QTN(GETQUERY(q), GETOPERAND(q));
    // The inner OR is merged into the outer OR, while the AND has a different operator and stays a
    // node, so the children are a, b and the AND.
    QTNTernary(tree);
    ASSERT_EQ(tree->nchild, 3);
    int operators = 0;
    // Counts operators instead of naming a slot, so the check doesn't depend on the order of the
    // children.
    for (int i = 0; i < 3; i++)
        operators += tree->child[i]->valnode->type == ITEM_OPERATOR;
    EXPECT_EQ(operators, 1);
    QTNFree(tree);

    TSQuery nn = DatumGetTSQuery(tsq("!!a"));
    QTNode *nt = QT2QTN(GETQUERY(nn), GETOPERAND(nn));
    QTNTernary(nt);
    // A NOT must not be merged into its parent NOT: that would lose one negation and reverse the
    // meaning.
    EXPECT_EQ(nt->nchild, 1);
    EXPECT_EQ(nt->child[0]->valnode->qoperator.oper, OPER_NOT);

    TSQuery ab = DatumGetTSQuery(tsq("a & b"));
    TSQuery ba = DatumGetTSQuery(tsq("b & a"));
    QTNode *ta = QT2QTN(GETQUERY(ab), GETOPERAND(ab));
    QTNode *tb = QT2QTN(GETQUERY(ba), GETOPERAND(ba));
    // Comparison is sensitive to child order, so queries that mean the same compare equal only
    // after both trees are sorted.
    EXPECT_NE(QTNodeCompare(ta, tb), 0);
    QTNSort(ta);
    QTNSort(tb);
    EXPECT_EQ(QTNodeCompare(ta, tb), 0);
    EXPECT_TRUE(QTNEq(ta, tb));

    /* Splitting: AND of a, b, c, d becomes AND(AND(AND(a, b), d), c). */
    TSQuery four = DatumGetTSQuery(tsq("a & b & c & d"));
    QTNode *t4 = QT2QTN(GETQUERY(four), GETOPERAND(four));
    QTNTernary(t4);
    ASSERT_EQ(t4->nchild, 4);
    // The child order is recorded now because QTNBinary rebuilds this same tree, and the checks
    // below refer to positions, not fixed letters.
    std::string order;
    for (int i = 0; i < 4; i++)
        order += t4->child[i]->word[0];
    QTNBinary(t4);
    ASSERT_EQ(t4->nchild, 2);
    EXPECT_EQ(t4->child[1]->word[0], order[2]);
    ASSERT_EQ(t4->child[0]->nchild, 2);
    EXPECT_EQ(t4->child[0]->child[1]->word[0], order[3]);

    /* Tree and back, unflattened, gives the same items. */
    TSQuery mixed = DatumGetTSQuery(tsq("!(a | b:*) & 'c d':A"));
    QTNode *tm = QT2QTN(GETQUERY(mixed), GETOPERAND(mixed));
    TSQuery back = QTN2QT(tm);
    EXPECT_EQ(tsq_text(PointerGetDatum(back)), tsq_text(PointerGetDatum(mixed)));
    // Printed text doesn't show the root's offset to its left operand; comparing the first item
    // byte for byte does.
    EXPECT_EQ(memcmp(GETQUERY(back), GETQUERY(mixed), sizeof(QueryItem)), 0);
    QTNode *copy = QTNCopy(tm);
    EXPECT_EQ(QTNodeCompare(copy, tm), 0);
    QTNFree(copy);
}

TEST_F(TsearchValues, CleanupPassesRemoveNotPartsAndPlaceholders)
{
    auto cleaned = [](const char *text) {
        TSQuery q = DatumGetTSQuery(tsq(text));
        int32 len;
        // The returned items still hold offsets into the operand area of q, which is why printing
        // uses q's operands.
        QueryItem *items = clean_NOT(GETQUERY(q), &len);
        return items == nullptr ? std::string("<none>") : tsquery_to_text(items, GETOPERAND(q));
    };
    EXPECT_EQ(cleaned("!a & !b"), "<none>");
    EXPECT_EQ(cleaned("!a"), "<none>");
    // An OR with a negated side disappears entirely, since a document without a could still match.
    // An AND merely loses its negated side, as in the next case.
    EXPECT_EQ(cleaned("a | !b"), "<none>");
    EXPECT_EQ(cleaned("a & !b"), "'a'");
    EXPECT_EQ(cleaned("(a | b) & !(c & d) & e"), "( 'a' | 'b' ) & 'e'");

    /* Placeholders, as a query builder pushes them. */
    auto build = [](const char *text) {
        // The callback decides what each token becomes: the word stop pushes a placeholder, other
        // tokens become ordinary operands. It captures nothing, so it converts to a plain function
        // pointer.
        return parse_tsquery(
            (char *) text,
            [](Datum, TSQueryParserState state, char *token, int len, int16 weight, bool prefix) {
                // Testing the length first keeps memcmp within the token and stops longer words
                // from matching.
                if (len == 4 && memcmp(token, "stop", 4) == 0)
                    pushStop(state);
                else
                    pushValue(state, token, len, weight, prefix);
            },
            (Datum) 0, false);
    };
    auto faked = [&](const char *text, std::string *notice) {
        TSQuery q = build(text);
        // Recording starts after the query is built, so the notices collected come from the
        // cleanup pass alone.
        ReportRecorder rec;
        int32 len;
        QueryItem *items = clean_fakeval(GETQUERY(q), &len);
        auto notices = rec.messages(NOTICE);
        *notice = notices.empty() ? "" : notices[0];
        return items == nullptr ? std::string("<none>") : tsquery_to_text(items, GETOPERAND(q));
    };
    std::string notice;
    EXPECT_EQ(faked("stop", &notice), "<none>");
    EXPECT_EQ(notice, "text-search query contains only stop words or doesn't contain lexemes, ignored");
    // A negated placeholder vanishes together with its NOT; it doesn't turn into a condition that
    // matches everything.
    EXPECT_EQ(faked("!stop", &notice), "<none>");
    EXPECT_EQ(faked("a & stop", &notice), "'a'");
    EXPECT_EQ(notice, "");
    EXPECT_EQ(faked("a | !stop", &notice), "'a'");
    // Unlike clean_NOT, this pass keeps a real negation: just the placeholder and the OR it leaves
    // with one side are removed.
    EXPECT_EQ(faked("(stop | b) & !c", &notice), "'b' & !'c'");
}

TEST_F(TsearchValues, EvaluatorWithoutNotAndRequiredMatch)
{
    // With no operand ever found, the outcome depends purely on how operators are treated. Passing
    // false makes a NOT count as true without evaluating its operand.
    auto never = [](void *, QueryOperand *) { return false; };
    for (const auto &[text, without_not, required] :
         std::vector<std::tuple<const char *, bool, bool>>{
             {"!a", true, false}, {"a | !b", true, false}, {"a & !b", false, true}, {"a", false, true},
             {"a | b", false, true}, {"!(a & b) & c", false, true}}) {
        TSQuery q = DatumGetTSQuery(tsq(text));
        EXPECT_EQ(TS_execute(GETQUERY(q), nullptr, false, never), without_not) << text;
        // Tells whether a document must contain some operand to match. For !(a & b) & c the answer
        // is yes, because c is needed; for a | !b it is no, because a document with neither word
        // matches.
        EXPECT_EQ(tsquery_requires_match(GETQUERY(q)), required) << text;
    }
}

} // namespace
