// The bytea text forms and the encode/decode codecs.
#include "test_support.h"
#include "varlena_test_util.h"

#include "utils/encode.h"

#include <gtest/gtest.h>

namespace {

// Drives the bytea input and output functions, the codecs behind encode and decode, and the wire
// receive and send functions, and compares raw bytes. Most tests walk a table of cases; refused
// input goes through catch_error, which hands back the error for its SQLSTATE or message to be
// compared. The codec tests reach the SQL functions through two small wrappers that turn strings
// into datums and back. Each test opens a ScratchContext before its first call.
struct ByteaInCase {
    const char *literal;
    // A std::string, because an expected value may hold a zero byte: a plain C string would end
    // "\0x" before its first character.
    std::string bytes;
};

TEST(ByteaIn, HexAndEscapeFormsDecodeToTheirBytes)
{
    ScratchContext cxt;
    // Blanks and newlines between hex pairs are skipped. An escape is three octal digits: \101 is
    // 64 + 1 = 65, the letter A, and \377 is 255, the highest byte.
    const ByteaInCase cases[] = {
        {"\\x", std::string()},
        {"\\x0a0B", std::string("\x0a\x0b", 2)},
        {"\\x 0a \n0b", std::string("\x0a\x0b", 2)},
        {"abc", "abc"},
        {"", ""},
        {"\\\\", "\\"},
        {"\\377", "\xff"},
        {"\\000x", std::string("\0x", 2)},
        {"a\\101b", "aAb"},
        {"\xe9t\xe9", "\xe9t\xe9"}, // high-bit bytes pass unchecked
    };
    for (const auto &c : cases)
        EXPECT_EQ(bytea_in_bytes(c.literal), c.bytes) << c.literal;
}

struct ErrorCase {
    const char *literal;
    const char *sqlstate;
    const char *message;
};

TEST(ByteaIn, MalformedInputIsRefusedWithItsSqlstate)
{
    ScratchContext cxt;
    // An octal escape needs three digits, the first at most 3: \400 would be 256, \38 holds a
    // digit that is not octal, and \12 is too short. Only a lower-case \x opens the hex form, so
    // \X00 is read as a bad escape. Blanks may stand between hex pairs but not inside one.
    const ErrorCase cases[] = {
        {"\\400", "22P02", "invalid input syntax for type bytea"},
        {"abc\\", "22P02", "invalid input syntax for type bytea"},
        {"\\X00", "22P02", "invalid input syntax for type bytea"},
        {"\\38", "22P02", "invalid input syntax for type bytea"},
        {"\\12", "22P02", "invalid input syntax for type bytea"},
        {"\\xabc", "22023", "invalid hexadecimal data: odd number of digits"},
        {"\\x0 a", "22023", "invalid hexadecimal digit: \" \""},
        {"\\xzz", "22023", "invalid hexadecimal digit: \"z\""},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { bytea_in_bytes(c.literal); });
        // Stops the test here if nothing was raised, since the next lines dereference err.
        ASSERT_TRUE(err.has_value()) << c.literal;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.literal;
        EXPECT_EQ(err->message, c.message) << c.literal;
    }
}

TEST(ByteaOut, HexAndEscapeOutputForms)
{
    ScratchContext cxt;
    // The length must be given: the first byte is zero, so without it the string would be empty.
    const std::string bytes("\x00\x5c\x7e\x7f\xff\x1f A", 8);
    EXPECT_EQ(bytea_out(bytes, BYTEA_OUTPUT_HEX), "\\x005c7e7fff1f2041");
    // Printable bytes stay as they are, a backslash is doubled, and the rest become three octal
    // digits: 0x7f is 64 + 56 + 7, written \177.
    EXPECT_EQ(bytea_out(bytes, BYTEA_OUTPUT_ESCAPE), "\\000\\\\~\\177\\377\\037 A");
    EXPECT_EQ(bytea_out("", BYTEA_OUTPUT_HEX), "\\x");
    EXPECT_EQ(bytea_out("", BYTEA_OUTPUT_ESCAPE), "");
    auto err = catch_error([&] { bytea_out("a", 7); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized bytea_output setting: 7");
}

TEST(ByteaOut, EveryByteRoundTripsThroughBothForms)
{
    ScratchContext cxt;
    std::string all;
    for (int i = 0; i < 256; i++)
        all.push_back((char) i);
    // c_str() cuts nothing off, because both forms write the zero byte in printable characters, as
    // 00 or \000.
    for (int format : {BYTEA_OUTPUT_HEX, BYTEA_OUTPUT_ESCAPE})
        EXPECT_EQ(bytea_in_bytes(bytea_out(all, format).c_str()), all) << format;
}

std::string encode(const std::string &bytes, const char *codec)
{
    return text_bytes(DirectFunctionCall2(binary_encode, bytea_from(bytes), text_datum(codec)));
}

std::string decode(const std::string &txt, const char *codec)
{
    return text_bytes(DirectFunctionCall2(binary_decode, text_datum(txt), text_datum(codec)));
}

TEST(Codecs, EncodeAndDecodeTheDocumentedForms)
{
    ScratchContext cxt;
    EXPECT_EQ(encode("\x0a\x0b", "HEX"), "0a0b");
    EXPECT_EQ(decode("0a 0B", "hex"), "\x0a\x0b");
    // One byte fills two symbols and takes two "=", two bytes fill three and take one, and three
    // bytes need no padding.
    EXPECT_EQ(encode("A", "Base64"), "QQ==");
    EXPECT_EQ(encode("AB", "base64"), "QUI=");
    EXPECT_EQ(encode("ABC", "base64"), "QUJD");
    EXPECT_EQ(decode("QQ==", "base64"), "A");
    EXPECT_EQ(decode(" Q U\nI =\r\t", "base64"), "AB");
    EXPECT_EQ(encode(std::string("\x00\x5c\x41\xff", 4), "escape"), "\\000\\\\A\\377");
    EXPECT_EQ(decode("\\000\\\\A\\377", "escape"), std::string("\x00\x5c\x41\xff", 4));
    for (const char *codec : {"hex", "base64", "escape"}) {
        EXPECT_EQ(encode("", codec), "") << codec;
        EXPECT_EQ(decode("", codec), "") << codec;
    }
}

TEST(Codecs, Base64BreaksLinesAt76Characters)
{
    ScratchContext cxt;
    // 57 bytes are 19 groups of three, so 19 x 4 = 76 characters. The full line gets its newline
    // even though nothing follows it.
    std::string b57(57, 'x');
    std::string line = encode(b57, "base64");
    ASSERT_EQ(line.size(), 77u);
    EXPECT_EQ(line[76], '\n');
    EXPECT_EQ(line.find('\n'), 76u);
    std::string b58 = encode(std::string(58, 'x'), "base64");
    // 77 for the first line, then 4 for the single byte left over: two symbols at 77 and 78, and
    // the padding from 79.
    EXPECT_EQ(b58.size(), 81u);
    EXPECT_EQ(b58.substr(0, 77), line);
    EXPECT_EQ(b58.substr(79), "==");
    // 56 bytes also give 76 characters, 18 whole groups and a padded one, yet no break follows,
    // because the line is filled by the padded group.
    EXPECT_EQ(encode(std::string(56, 'x'), "base64").find('\n'), std::string::npos);
    // Long input survives the round trip with its line breaks.
    std::string big;
    // The cast keeps the low 8 bits. As 7 is odd, the first 256 steps already produce each byte
    // value once, zero and backslash included.
    for (int i = 0; i < 1000; i++)
        big.push_back((char) (i * 7));
    EXPECT_EQ(decode(encode(big, "base64"), "base64"), big);
    EXPECT_EQ(decode(encode(big, "hex"), "hex"), big);
    EXPECT_EQ(decode(encode(big, "escape"), "escape"), big);
}

TEST(Codecs, DecodeErrors)
{
    ScratchContext cxt;
    const struct {
        const char *input;
        const char *codec;
        const char *sqlstate;
        const char *message;
    } cases[] = {
        {"QQ=", "base64", "22023", "invalid end sequence"},
        {"Q===", "base64", "22023", "unexpected \"=\""},
        {"QQ!=", "base64", "22023", "invalid symbol"},
        {"QQ\x80=", "base64", "22023", "invalid symbol"},
        {"abc", "hex", "22023", "invalid hexadecimal data: odd number of digits"},
        {"0 a", "hex", "22023", "invalid hexadecimal digit: \" \""},
        {"ab\\", "escape", "22P02", "invalid input syntax for type bytea"},
        {"a", "rot13", "22023", "unrecognized encoding: \"rot13\""},
    };
    for (const auto &c : cases) {
        auto err = catch_error([&] { decode(c.input, c.codec); });
        ASSERT_TRUE(err.has_value()) << c.input;
        EXPECT_EQ(err->sqlstate_text(), c.sqlstate) << c.input;
        EXPECT_EQ(err->message, c.message) << c.input;
    }
    auto err = catch_error([&] { encode("a", "uu"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "unrecognized encoding: \"uu\"");
    // Names are matched without regard to case and lead to the same entry, but a mere prefix of a
    // name finds nothing.
    EXPECT_EQ(qx_find_encoding("ESCAPE"), qx_find_encoding("escape"));
    EXPECT_EQ(qx_find_encoding("esc"), nullptr);
}

TEST(ByteaWire, ReceiveTakesEveryRemainingByteAndSendCopies)
{
    ScratchContext cxt;
    StringInfoData msg;
    initStringInfo(&msg);
    appendBinaryStringInfo(&msg, "xx\0\xff" "z", 5);
    // Starts the read one byte in, so 5 - 1 = 4 bytes are expected and the first "x" must not
    // appear in the result.
    msg.cursor = 1;
    Datum b = DirectFunctionCall1(bytearecv, PointerGetDatum(&msg));
    EXPECT_EQ(text_bytes(b), std::string("x\0\xff" "z", 4));
    EXPECT_EQ(msg.cursor, msg.len);
    Datum sent = DirectFunctionCall1(byteasend, b);
    EXPECT_NE(DatumGetPointer(sent), DatumGetPointer(b));
    EXPECT_EQ(text_bytes(sent), text_bytes(b));
}

} // namespace
