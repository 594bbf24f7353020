// The text-form reader: tokens and their classes, lists, values, bitmap
// sets, datums, the hand-written kinds and every documented error.
#include "corvex.h"

#include "nodes/outfuncs.h"
#include "nodes/primnodes.h"
#include "nodes/readfuncs.h"
#include "nodesamples_gen.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads text in a recovery point; the message of the error, or "" and *out.
std::string read_error(const char *text, void **out = nullptr)
{
    // Stays null when the reader raises an error, because the assignment in the lambda is then
    // never reached.
    void *result = nullptr;
    auto err = catch_error([&] { result = stringToNode(text); });
    // Written on failure too, so a caller that reuses one variable for several reads never sees
    // the tree of an earlier read.
    if (out)
        *out = result;
    if (!err)
        return "";
    // Every reader error must carry the internal-error code. EXPECT does not return, so the caller
    // still gets the message to compare.
    EXPECT_EQ(err->sqlstate_text(), "XX000") << err->message;
    return err->message;
}

TEST(TextReader, TokenizerSplitsAtUnescapedDelimiters)
{
    ScratchContext scratch;
    // The tokenizer position is set by stringToNode; read a tree whose
    // members are the tokens, then check the strings that come back.
    void *n = stringToNode("(\"a\\ b\" \"x\\(y\\)\" \"<>\"\t\n\"\\\\\")");
    ASSERT_NE(n, nullptr);
    List *l = (List *) n;
    ASSERT_EQ(list_length(l), 4);
    EXPECT_STREQ(strVal(list_nth(l, 0)), "a b");
    EXPECT_STREQ(strVal(list_nth(l, 1)), "x(y)");
    EXPECT_STREQ(strVal(list_nth(l, 2)), "<>") << "a quoted <> is the two-character string";
    EXPECT_STREQ(strVal(list_nth(l, 3)), "\\");

    // The length 5 counts a, backslash, blank, b, backslash. The first backslash is dropped in
    // favour of the blank it escapes; the last has no character after it to escape.
    char *d = debackslash("a\\ b\\", 5);
    EXPECT_STREQ(d, "a b\\") << "a trailing backslash stays";
}

TEST(TextReader, TokenClasses)
{
    struct Case {
        const char *token;
        NodeTokenType type;
    };
    // The numeric rows sit on the edges of the 32-bit range: 2147483647 is still an integer,
    // 2147483648 is already a float. A sign or a point without a digit is no number, and a lone
    // quote is no string. Of the two braces only the left one has a class of its own.
    const std::vector<Case> cases = {
        {"2147483647", TOKEN_INTEGER}, {"-2147483648", TOKEN_INTEGER}, {"+5", TOKEN_INTEGER},
        {"2147483648", TOKEN_FLOAT},   {"1e5", TOKEN_FLOAT},           {".5", TOKEN_FLOAT},
        {"-.5", TOKEN_FLOAT},          {"99999999999999999999", TOKEN_FLOAT},
        {"\"s\"", TOKEN_STRING},       {"b101", TOKEN_BITSTRING},      {"(", TOKEN_LEFT_PAREN},
        {")", TOKEN_RIGHT_PAREN},      {"{", TOKEN_LEFT_BRACE},        {"}", TOKEN_OTHER},
        {"-", TOKEN_OTHER},            {".", TOKEN_OTHER},             {"\"", TOKEN_OTHER},
        {"word", TOKEN_OTHER},         {"", TOKEN_OTHER},
    };
    // The length is passed separately, so the empty token is a real case with length 0.
    for (const Case &c : cases)
        EXPECT_EQ(nodeTokenType(c.token, (int) strlen(c.token)), c.type) << c.token;
}

TEST(TextReader, ValuesAndLists)
{
    ScratchContext scratch;
    Node *n = (Node *) stringToNode("2147483647");
    ASSERT_TRUE(n && IsA(n, Integer));
    EXPECT_EQ(intVal(n), 2147483647);
    // A Float node keeps the text of the number, so the comparison is on the spelling: "1e5" must
    // come back as "1e5", not as 100000.
    for (const char *f : {"2147483648", "1e5", ".5"}) {
        n = (Node *) stringToNode(f);
        ASSERT_TRUE(n && IsA(n, Float)) << f;
        EXPECT_STREQ(strVal(n), f);
    }
    n = (Node *) stringToNode("b101");
    ASSERT_TRUE(n && IsA(n, BitString));
    // The leading b only marks the class of the token and is not part of the stored value.
    EXPECT_STREQ(strVal(n), "101");

    // An empty list is the null pointer whatever its element kind, so "(i)" and "(o)" do not keep
    // their kind through a read.
    for (const char *empty : {"", "   \t\n", "<>", "()", "(i)", "(o)"})
        EXPECT_EQ(stringToNode(empty), nullptr) << '"' << empty << '"';

    // The letter after the parenthesis selects the list kind, and the elements are then plain
    // integers instead of Value nodes. It is not counted as an element, hence length 2.
    List *l = (List *) stringToNode("(i 1 -2)");
    ASSERT_TRUE(l && IsA(l, IntList));
    EXPECT_EQ(list_length(l), 2);
    EXPECT_EQ(linitial_int(l), 1);
    EXPECT_EQ(lsecond_int(l), -2);
    // 4294967295 is the largest 32-bit unsigned number; it would not fit a signed element of an
    // integer list.
    l = (List *) stringToNode("(o 4294967295)");
    ASSERT_TRUE(l && IsA(l, OidList));
    EXPECT_EQ(linitial_oid(l), 4294967295U);
    // Without a kind letter the elements are nodes: a null pointer, a nested integer list and a
    // String. The null one still counts towards the length.
    l = (List *) stringToNode("(<> (i 3) \"s\")");
    ASSERT_TRUE(l && IsA(l, List));
    EXPECT_EQ(list_length(l), 3);
    EXPECT_EQ(linitial(l), nullptr);
}

TEST(TextReader, DocumentedErrors)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // The "badly formatted" message quotes what follows the opening brace, at most 32 characters
    // of it: the long label is cut after "MUCH_LONG", while the SEQSCAN text fits whole. Labels
    // are matched with their case, so "var" is refused. In the datum rows the message quotes the
    // rest of the text from the offending token, as in "x }", or [NULL] when the text has run out.
    // A by-value datum lists eight bytes even for length 4, so length 9 is the first one too long.
    const std::vector<Case> cases = {
        {"(i 1 x)", "unrecognized integer: \"x\""},
        {"(i 1 99999999999)", "unrecognized integer: \"99999999999\""},
        {"(o 1 -x)", "unrecognized OID: \"-x\""},
        {"(o 4294967296)", "unrecognized OID: \"4294967296\""},
        {"(i 1", "unterminated List structure"},
        {"(1 2", "unterminated List structure"},
        {"(", "unterminated List structure"},
        {"{VAR :varno 1", "did not find '}' at end of input node"},
        {"{SEQSCAN :startup_cost 1.00}", "badly formatted node string \"SEQSCAN :startup_cost 1.00}\"..."},
        {"{VARIABLE_LABEL_THAT_IS_MUCH_LONGER_THAN_32 x}",
         "badly formatted node string \"VARIABLE_LABEL_THAT_IS_MUCH_LONG\"..."},
        {"{var}", "badly formatted node string \"var}\"..."},
        {"{", "badly formatted node string \"\"..."},
        {")", "unexpected right parenthesis"},
        {"-", "unrecognized token: \"-\""},
        {"\"", "unrecognized token: \"\"\""},
        {"word", "unrecognized token: \"word\""},
        {"{BOOLEXPR :boolop xor :args <> :location 0}", "unrecognized boolop \"xor\""},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 9 :constbyval true "
         ":constisnull false :location 0 :constvalue 9 [ 0 0 0 0 0 0 0 0 0 ] }",
         "byval datum but length = 9"},
        // a length token longer than the reader's buffer is cut, never overrun
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location 0 :constvalue 1234567890123456789012345678901234567890 [ 0 ] }",
         "byval datum but length = 4294967295"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location 0 :constvalue 4 x }",
         "expected \"[\" to start datum, but got \"x }\"; length = 4"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location 0 :constvalue 4",
         "expected \"[\" to start datum, but got \"[NULL]\"; length = 4"},
        {"{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
         ":constisnull false :location 0 :constvalue 4 [ 0 0 0 0 0 0 0 1 }",
         "expected \"]\" to end datum, but got \"}\"; length = 4"},
        {"{CONST :consttype 25 :consttypmod -1 :constcollid 0 :constlen -1 :constbyval false "
         ":constisnull false :location 0 :constvalue 3000000000 [ 1 2 ] }",
         "expected \"]\" to end datum, but got \"[NULL]\"; length = 3000000000"},
    };
    ScratchContext scratch;
    // A text that reads without an error gives "", which matches no row, so a missing error fails
    // here as well.
    for (const Case &c : cases)
        EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

// The labels of the kinds that stored trees hold, and no other, are read;
// every other writable kind is refused by the round-trip test.
TEST(TextReader, ExactlyTheStoredKindsAreReadable)
{
    const std::vector<std::string> labels = {
        "QUERY", "SORTGROUPCLAUSE", "WINDOWCLAUSE", "ROWMARKCLAUSE", "COMMONTABLEEXPR",
        "SETOPERATIONSTMT", "RTE", "ALIAS", "RANGEVAR", "INTOCLAUSE", "VAR", "CONST", "PARAM",
        "AGGREF", "WINDOWFUNC", "ARRAYREF", "FUNCEXPR", "NAMEDARGEXPR", "OPEXPR", "DISTINCTEXPR",
        "NULLIFEXPR", "SCALARARRAYOPEXPR", "BOOLEXPR", "SUBLINK", "FIELDSELECT", "FIELDSTORE",
        "RELABELTYPE", "COERCEVIAIO", "ARRAYCOERCEEXPR", "CONVERTROWTYPEEXPR", "COLLATE", "CASE",
        "WHEN", "CASETESTEXPR", "ARRAY", "ROW", "ROWCOMPARE", "COALESCE", "MINMAX", "XMLEXPR",
        "NULLTEST", "BOOLEANTEST", "COERCETODOMAIN", "COERCETODOMAINVALUE", "SETTODEFAULT",
        "CURRENTOFEXPR", "TARGETENTRY", "RANGETBLREF", "JOINEXPR", "FROMEXPR", "NOTIFY",
        "DECLARECURSOR",
    };
    // Guards the list itself: a label dropped by an edit would otherwise just go untested.
    ASSERT_EQ(labels.size(), 52u);
    ScratchContext scratch;
    for (const std::string &label : labels) {
        // Entries are missing, so most fail, but never on the label.
        std::string message = read_error(("{" + label + "}").c_str());
        // An error about a missing entry is accepted, because it shows that the label was
        // recognized; only the message for an unknown label counts as failure.
        EXPECT_EQ(message.find("badly formatted node string"), std::string::npos) << label << ": " << message;
    }
    // The loop above shows that each listed label is readable, and this count that no further
    // sample kind is. A kind that becomes readable needs its label in the list and both numbers
    // raised.
    int readable = 0;
    for (int i = 0; i < node_sample_count; i++)
        readable += node_samples[i].readable ? 1 : 0;
    EXPECT_EQ(readable, 52);
    void *out = nullptr;
    ASSERT_EQ(read_error("{RANGETBLREF :rtindex 3}", &out), "");
    ASSERT_TRUE(out && IsA(out, RangeTblRef));
    EXPECT_EQ(((RangeTblRef *) out)->rtindex, 3);
}

TEST(TextReader, DatumsAndConsts)
{
    ScratchContext scratch;
    void *out = nullptr;
    ASSERT_EQ(read_error("{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
                         ":constbyval true :constisnull false :location 17 "
                         ":constvalue 4 [ 0 0 0 0 0 0 0 1 ]}",
                         &out),
              "");
    Const *c = (Const *) out;
    ASSERT_TRUE(c && IsA(c, Const));
    // The eight bytes stand most significant first, so 0 0 0 0 0 0 0 1 is the number 1.
    EXPECT_EQ(DatumGetInt32(c->constvalue), 1);
    // The text says 17, but a location is not taken over and reads back as -1.
    EXPECT_EQ(c->location, -1);

    ASSERT_EQ(read_error("{CONST :consttype 17 :consttypmod -1 :constcollid 0 :constlen 3 "
                         ":constbyval false :constisnull false :location 0 "
                         ":constvalue 3 [ -56 65 0 ]}",
                         &out),
              "");
    c = (Const *) out;
    const unsigned char *bytes = (const unsigned char *) DatumGetPointer(c->constvalue);
    // Bytes are written as signed numbers: -56 stands for 256 - 56 = 200, and 65 is 'A'.
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 'A');

    ASSERT_EQ(read_error("{CONST :consttype 27 :consttypmod -1 :constcollid 0 :constlen 6 "
                         ":constbyval false :constisnull false :location 0 :constvalue 0 [ ]}",
                         &out),
              "");
    // Length 0 gives a null pointer although constisnull is false, so the pointer alone does not
    // tell whether the constant is null.
    EXPECT_EQ(DatumGetPointer(((Const *) out)->constvalue), nullptr);

    ASSERT_EQ(read_error("{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 "
                         ":constbyval true :constisnull true :location 0 :constvalue <>}",
                         &out),
              "");
    // A null constant has <> in place of the length and the bytes, and its value is set to 0.
    EXPECT_TRUE(((Const *) out)->constisnull);
    EXPECT_EQ(((Const *) out)->constvalue, (Datum) 0);
}

TEST(TextReader, BitmapSets)
{
    ScratchContext scratch;
    struct Case {
        const char *text;
        const char *message;   // "" when it reads
        std::vector<int> members;
    };
    // The bracket does not end a token but the parenthesis does, so "[b)" is refused with the
    // token "[b". In the last row <> is an empty token, which is why the message quotes nothing.
    const std::vector<Case> cases = {
        {"(b 1 3 64)", "", {1, 3, 64}},
        {"(b)", "", {}},
        {"", "incomplete Bitmapset structure", {}},
        {"(", "incomplete Bitmapset structure", {}},
        {"[b)", "unrecognized token: \"[b\"", {}},
        {"(c)", "unrecognized token: \"c\"", {}},
        {"(b 1 2", "unterminated Bitmapset structure", {}},
        {"(b 1 2x)", "unrecognized integer: \"2x\"", {}},
        {"(b 1 <>)", "unrecognized integer: \"\"", {}},
    };
    for (const Case &c : cases) {
        Bitmapset *set = nullptr;
        // The call returns the previous input, which has to be put back after the read. Only the
        // read is inside catch_error, so the restoring call below runs after an error too.
        const char *save = qx_strtok_set_input(c.text);
        auto err = catch_error([&] { set = _readBitmapset(); });
        qx_strtok_set_input(save);
        EXPECT_EQ(err ? err->message : "", c.message) << c.text;
        if (err)
            continue;
        std::vector<int> members;
        int x;
        // bms_first_member takes the member it returns out of the set, so the loop ends with a
        // negative result once the set is empty. Members come in ascending order.
        while ((x = bms_first_member(set)) >= 0)
            members.push_back(x);
        EXPECT_EQ(members, c.members) << c.text;
    }
}

TEST(TextReader, CharFieldsReadBackEveryCharacter)
{
    ScratchContext scratch;
    for (int ch = 0; ch < 256; ch++) {
        StringInfoData buf;
        initStringInfo(&buf);
        // The second field is there to detect a miscount: if the character were written as two
        // tokens or as none, read_int_field would not find its 7.
        appendStringInfoString(&buf, ":c ");
        _outChar(&buf, (char) ch);
        appendStringInfoString(&buf, " :after 7");
        // A raw NUL in the text would make strlen stop short of the recorded length. The check
        // comes before the tokenizer input is switched, so a failed ASSERT leaves nothing to
        // restore.
        ASSERT_EQ((int) strlen(buf.data), buf.len) << "char " << ch << " cut the text";
        const char *save = qx_strtok_set_input(buf.data);
        char got = read_char_field();
        int32 after = read_int_field();
        qx_strtok_set_input(save);
        // Plain char may be signed, in which case 200 would come back as -56; the cast makes it
        // comparable with ch.
        EXPECT_EQ((unsigned char) got, ch) << buf.data;
        EXPECT_EQ(after, 7) << "char " << ch << " was not one token: " << buf.data;
    }
    // The usual characters are written bare; only token breakers are escaped.
    auto char_text = [](char c) {
        StringInfoData buf;
        initStringInfo(&buf);
        _outChar(&buf, c);
        return std::string(buf.data);
    };
    EXPECT_EQ(char_text('p'), "p");
    EXPECT_EQ(char_text('5'), "5");
    EXPECT_EQ(char_text('<'), "<");
    EXPECT_EQ(char_text(' '), "\\ ");
    EXPECT_EQ(char_text(')'), "\\)");
    // NUL is written as the empty token. A single '<' can stay bare because only the two
    // characters together mean empty.
    EXPECT_EQ(char_text('\0'), "<>");
    // A bare letter reads as that letter.
    const char *save = qx_strtok_set_input(":relpersistence p");
    EXPECT_EQ(read_char_field(), 'p');
    qx_strtok_set_input(save);
}

} // namespace
