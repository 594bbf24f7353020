// bool, "char" and name: the accepted boolean words, the signed/unsigned
// split of "char", and names cut to 63 bytes.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "mb/qx_wchar.h"
#include "test_support.h"
#include "utils/fmgrprotos.h"
#include "utils/name.h"
#include "varatt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Calls the SQL-level functions of bool, "char" and name directly, without a backend or catalog
// rows. Arguments are packed into Datums and results unpacked by the matching macros;
// variable-length results are checked by payload, their size less VARHDRSZ. Refused input is run
// under catch_error and judged by SQLSTATE and message. The binary tests feed a StringInfo whose
// cursor moves as it is read, and the encoding test changes process-wide state that it must put
// back.
class BoolCharName : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test body has its own.
    ScratchContext scratch_;
};

// Input may be in any letter case, have white space around it, and be shortened as long as it
// stays unambiguous: "of" can only become off, while "o" could be on or off and is refused.
TEST_F(BoolCharName, BoolInputWords)
{
    const std::pair<const char *, bool> good[] = {
        {"  yes ", true}, {"of", false}, {"TRUE", true}, {"T", true}, {"1", true}, {"0", false},
        {"f", false},     {"No", false}, {"on", true},   {"OFF", false}, {"\tfalse\n", false}, {"y", true},
    };
    for (const auto &c : good) {
        // The comparison runs inside catch_error so that an unexpected error is reported together
        // with the word that caused it.
        auto err = catch_error([&] {
            EXPECT_EQ(DatumGetBool(DirectFunctionCall1(boolin, CStringGetDatum(c.first))), c.second) << c.first;
        });
        EXPECT_FALSE(err.has_value()) << c.first;
    }
    // These fail for different reasons: "o" is ambiguous, "" and "  " hold no word, "truex",
    // "yess" and "offf" run past one, and of the numbers only a lone 1 or 0 counts.
    for (const char *bad : {"o", "", "truex", "10", "  ", "yess", "2", "offf"}) {
        auto err = catch_error([&] { DirectFunctionCall1(boolin, CStringGetDatum(bad)); });
        ASSERT_TRUE(err.has_value()) << '"' << bad << '"';
        EXPECT_EQ(err->sqlstate_text(), "22P02");
        // The message quotes the input untrimmed, so the two blanks appear in it as given.
        EXPECT_EQ(err->message, std::string("invalid input syntax for type boolean: \"") + bad + "\"");
    }
}

TEST_F(BoolCharName, BoolOutputBinaryAndOperators)
{
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(boolout, BoolGetDatum(true))), "t");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(boolout, BoolGetDatum(false))), "f");
    // The cast to text spells the whole word, unlike boolout with its single letter.
    text *t = (text *) DatumGetPointer(DirectFunctionCall1(booltext, BoolGetDatum(false)));
    EXPECT_EQ(std::string(VARDATA(t), VARSIZE(t) - VARHDRSZ), "false");

    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(boolsend, BoolGetDatum(true)));
    ASSERT_EQ(VARSIZE(b), (uint32) VARHDRSZ + 1);
    EXPECT_EQ(VARDATA(b)[0], 1);
    StringInfoData msg;
    initStringInfo(&msg);
    // The length is passed explicitly because the data contains a zero byte. Any nonzero byte
    // reads as true, so 7 does.
    appendBinaryStringInfo(&msg, "\x07\x00", 2);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall1(boolrecv, PointerGetDatum(&msg))));
    // Reads the second byte, since the call before moved the cursor past the first; the two calls
    // cannot be swapped.
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall1(boolrecv, PointerGetDatum(&msg))));

    // False sorts before true, and the comparisons below follow from that.
    Datum f = BoolGetDatum(false), tr = BoolGetDatum(true);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boollt, f, tr)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boollt, tr, f)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boollt, tr, tr)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boolgt, f, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolgt, tr, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolle, f, f)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boolle, tr, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolge, tr, tr)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boolge, f, tr)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(booleq, f, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolne, f, tr)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(booland_statefunc, tr, f)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(booland_statefunc, tr, tr)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(boolor_statefunc, f, tr)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(boolor_statefunc, f, f)));
}

// The text form with a backslash and three octal digits is read only for \200 to \377. \177 is
// ASCII and \400 would be 256, so both yield just their backslash.
TEST_F(BoolCharName, CharIsUnsignedInComparisonsSignedInIntegers)
{
    // 0xFF is -1 as an integer but 255 when compared, so it sorts above 0x01. A signed comparison
    // would reverse the results below.
    Datum ff = CharGetDatum((char) 0xFF), one = CharGetDatum((char) 0x01);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall1(chartoi4, ff)), -1);
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(chargt, ff, one)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charlt, one, ff)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charge, ff, ff)));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(charle, ff, one)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(chareq, one, one)));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(charne, one, ff)));

    EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(i4tochar, Int32GetDatum(127))), 0x7F);
    EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(i4tochar, Int32GetDatum(-128))), 0x80);
    // The nearest values outside the range -128 to 127.
    for (int32 bad : {128, -129}) {
        auto err = catch_error([&] { DirectFunctionCall1(i4tochar, Int32GetDatum(bad)); });
        ASSERT_TRUE(err.has_value()) << bad;
        EXPECT_EQ(err->sqlstate_text(), "22003");
        EXPECT_EQ(err->message, "\"char\" out of range");
    }

    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(charin, CStringGetDatum("xyz"))), 'x');
    // Empty text and the zero byte stand for each other, here and in charout, char_text and
    // text_char.
    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(charin, CStringGetDatum(""))), '\0');
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(charout, CharGetDatum('q'))), "q");
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(charout, CharGetDatum('\0'))), "");
    // Bytes above 127 go out as a backslash and three octal digits, and that form comes back.
    const struct {
        unsigned char byte;
        const char *text;
    } high[] = {{0x7F, "\x7f"}, {0x80, "\\200"}, {0xC3, "\\303"}, {0xFF, "\\377"}};
    // 0x7F is the last byte written raw. 0xC3 is 195, or 3 * 64 + 0 * 8 + 3, hence \303.
    for (const auto &h : high) {
        EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(charout, CharGetDatum((char) h.byte))), h.text) << h.text;
        EXPECT_EQ((unsigned char) DatumGetChar(DirectFunctionCall1(charin, CStringGetDatum(h.text))), h.byte) << h.text;
    }
    // Any other text keeps its first byte: ASCII octal forms, short, long or non-octal ones.
    for (const char *s : {"\\177", "\\101", "\\400", "\\38", "\\30", "\\3031", "\\"})
        EXPECT_EQ(DatumGetChar(DirectFunctionCall1(charin, CStringGetDatum(s))), '\\') << s;

    text *t = (text *) DatumGetPointer(DirectFunctionCall1(char_text, CharGetDatum('z')));
    EXPECT_EQ(VARSIZE(t), (uint32) VARHDRSZ + 1);
    EXPECT_EQ(VARDATA(t)[0], 'z');
    t = (text *) DatumGetPointer(DirectFunctionCall1(char_text, CharGetDatum('\0')));
    EXPECT_EQ(VARSIZE(t), (uint32) VARHDRSZ);
    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(text_char, PointerGetDatum(t))), '\0');
    // A 1-byte header text is read in place.
    unsigned char shorttext[] = {0x80 | 4, 'a', 'b', 'c'};
    // The header byte 0x80 | 4 marks the short form with a total length of 4, itself included, so
    // the data starts at the second byte. Assuming a full-size header would miss the 'a'.
    EXPECT_EQ(DatumGetChar(DirectFunctionCall1(text_char, PointerGetDatum(shorttext))), 'a');

    // The binary form carries the raw byte, with no octal escape even above 127.
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(charsend, CharGetDatum((char) 0xE9)));
    ASSERT_EQ(VARSIZE(b), (uint32) VARHDRSZ + 1);
    StringInfoData msg;
    initStringInfo(&msg);
    appendBinaryStringInfo(&msg, VARDATA(b), 1);
    EXPECT_EQ((uint8) DatumGetChar(DirectFunctionCall1(charrecv, PointerGetDatum(&msg))), 0xE9);
}

TEST_F(BoolCharName, NamesAreCutTo63BytesAndCompareBytewise)
{
    std::string seventy(70, 'n');
    NameData *n = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum(seventy.c_str())));
    EXPECT_EQ(std::string(NameStr(*n)), std::string(63, 'n'));
    // The 64th byte is kept for the terminator, so 63 of the 70 characters survive.
    EXPECT_EQ(NameStr(*n)[63], '\0');
    EXPECT_STREQ(DatumGetCString(DirectFunctionCall1(nameout, NameGetDatum(n))), std::string(63, 'n').c_str());

    NameData *a = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum("abc")));
    NameData *b = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum("abd")));
    NameData *hi = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum("\xc3\xa9")));
    // The whole tail must be zero, not just the byte after the text, because a name is a
    // fixed-width value of NAMEDATALEN bytes.
    for (int i = 3; i < NAMEDATALEN; i++)
        ASSERT_EQ(NameStr(*a)[i], '\0');
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namelt, NameGetDatum(a), NameGetDatum(b))));
    // Bytes compare as unsigned: 0xC3 sorts after 'a', where a signed char would put it first.
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namegt, NameGetDatum(hi), NameGetDatum(b))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namele, NameGetDatum(a), NameGetDatum(a))));
    EXPECT_FALSE(DatumGetBool(DirectFunctionCall2(namege, NameGetDatum(a), NameGetDatum(b))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(nameeq, NameGetDatum(a), NameGetDatum(a))));
    EXPECT_TRUE(DatumGetBool(DirectFunctionCall2(namene, NameGetDatum(a), NameGetDatum(b))));

    NameData copy;
    EXPECT_EQ(namecpy(&copy, a), 0);
    // Since copy started uninitialized, equality over the full width shows that namecpy fills the
    // padding too.
    EXPECT_EQ(memcmp(&copy, a, NAMEDATALEN), 0);
    EXPECT_EQ(namecpy(nullptr, a), -1);
    EXPECT_EQ(namecpy(&copy, nullptr), -1);
    EXPECT_EQ(namestrcmp(a, "abc"), 0);
    EXPECT_LT(namestrcmp(a, "abd"), 0);
    // Two nulls are equal, and a null sorts before any name or string.
    EXPECT_EQ(namestrcmp(nullptr, nullptr), 0);
    EXPECT_LT(namestrcmp(nullptr, "a"), 0);
    EXPECT_GT(namestrcmp(a, nullptr), 0);
}

TEST_F(BoolCharName, NamesAreCutOnACharacterBoundary)
{
    // The encoding is shared by the whole process, so it is restored right after each namein call,
    // before the expectations run.
    EncodingId saved = GetDatabaseEncoding();
    SetDatabaseEncoding(QX_UTF8);
    // "a" then two-byte characters: byte 63 would be the first half of one.
    std::string s = "a";
    for (int i = 0; i < 40; i++)
        s += "\xc3\xa9";
    // One byte plus 31 two-byte characters is exactly 63, so the cut falls between characters and
    // the full limit is used.
    NameData *n = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum(s.c_str())));
    SetDatabaseEncoding(saved);
    EXPECT_EQ(strlen(NameStr(*n)), 63u);
    EXPECT_EQ(std::string(NameStr(*n)), s.substr(0, 63));
    std::string even = s.substr(1);  // two-byte characters only: cut at 62
    SetDatabaseEncoding(QX_UTF8);
    // Here 31 characters take 62 bytes and the next would need bytes 63 and 64, so it is dropped
    // whole.
    n = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum(even.c_str())));
    SetDatabaseEncoding(saved);
    EXPECT_EQ(strlen(NameStr(*n)), 62u);
    EXPECT_EQ(NameStr(*n)[62], '\0');
}

TEST_F(BoolCharName, NameBinaryFormRefusesTooLongIdentifiers)
{
    NameData *a = DatumGetName(DirectFunctionCall1(namein, CStringGetDatum("relname")));
    // Only the bytes in use are sent, without the zero padding.
    bytea *b = (bytea *) DatumGetPointer(DirectFunctionCall1(namesend, NameGetDatum(a)));
    EXPECT_EQ(std::string(VARDATA(b), VARSIZE(b) - VARHDRSZ), "relname");

    // 63 is the longest length that fits. At 64 namerecv raises an error, where namein would cut
    // the text.
    for (int len : {63, 64}) {
        std::string s(len, 'k');
        StringInfoData msg;
        initStringInfo(&msg);
        appendBinaryStringInfo(&msg, s.data(), len);
        NameData *got = nullptr;
        auto err = catch_error([&] { got = DatumGetName(DirectFunctionCall1(namerecv, PointerGetDatum(&msg))); });
        if (len == 63) {
            ASSERT_FALSE(err.has_value());
            EXPECT_EQ(std::string(NameStr(*got)), s);
            // The name takes up the rest of the message, leaving nothing unread.
            EXPECT_EQ(msg.cursor, msg.len);
        } else {
            ASSERT_TRUE(err.has_value());
            EXPECT_EQ(err->sqlstate_text(), "42622");
            EXPECT_EQ(err->message, "identifier too long");
            EXPECT_EQ(err->detail, "Identifier must be less than 64 characters.");
        }
    }
}

} // namespace
