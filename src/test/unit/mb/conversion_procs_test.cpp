// The conversion procedures of the LATIN1 and ASCII modules, loaded from
// their module files and called with the frame the conversion machinery
// uses: their argument checks, their conversions on good input (including
// both ends of every repertoire), their errors on bad input, and the NUL
// that ends every output.
#include "conversion_proc_call.h"

namespace {

// Each entry ties an exported symbol to the encoding IDs it expects. The two-argument call()
// passes from and to on as the frame, so a wrong ID here fails the procedure's own argument check
// before any byte is converted.
const Procedure latin1_to_utf8{UTF8_LATIN1_CONV_MODULE, "iso8859_1_to_utf8", QX_LATIN1, QX_UTF8};
const Procedure utf8_to_latin1{UTF8_LATIN1_CONV_MODULE, "utf8_to_iso8859_1", QX_UTF8, QX_LATIN1};
const Procedure ascii_to_utf8{UTF8_ASCII_CONV_MODULE, "ascii_to_utf8", QX_SQL_ASCII, QX_UTF8};
const Procedure utf8_to_ascii{UTF8_ASCII_CONV_MODULE, "utf8_to_ascii", QX_UTF8, QX_SQL_ASCII};
const Procedure ascii_to_mic{ASCII_MIC_CONV_MODULE, "ascii_to_mic", QX_SQL_ASCII, QX_MULE_INTERNAL};
const Procedure mic_to_ascii{ASCII_MIC_CONV_MODULE, "mic_to_ascii", QX_MULE_INTERNAL, QX_SQL_ASCII};
// The tests for empty input, the given length and the frame loop over this array, so a procedure
// left out of it misses all three. The good and bad input tables and the seven-bit test name their
// procedures themselves.
const Procedure all_procedures[] = {latin1_to_utf8, utf8_to_latin1, ascii_to_utf8,
                                    utf8_to_ascii,  ascii_to_mic,   mic_to_ascii};

struct GoodCase {
    const Procedure *proc;
    std::string in;
    std::string out;
};

TEST(ConversionProcedures, ConvertGoodInput)
{
    // Above 0x7F a LATIN1 byte splits into two: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 |
    // (0xE9 & 0x3F) = 0xA9. 0x7F and 0x80 sit on either side of that change in length. A hex
    // escape swallows every hex digit after it, so a literal letter from a to f cannot directly
    // follow one.
    const GoodCase cases[] = {
        {&latin1_to_utf8, "caf\xe9", "caf\xc3\xa9"},
        {&latin1_to_utf8, "\xff", "\xc3\xbf"},
        {&latin1_to_utf8, "\x80", "\xc2\x80"},
        {&latin1_to_utf8, "\x7f", "\x7f"},
        {&latin1_to_utf8, "\x01", "\x01"},
        {&utf8_to_latin1, "caf\xc3\xa9", "caf\xe9"},
        {&utf8_to_latin1, "\xc2\x80", "\x80"}, // the lowest two-byte character
        {&utf8_to_latin1, "\xc3\xbf", "\xff"}, // the highest LATIN1 character
        {&utf8_to_latin1, "\x7f\x01", "\x7f\x01"},
        {&utf8_to_latin1, "a\xc3\xa9z\xc2\xa0", "a\xe9z\xa0"},
        {&ascii_to_utf8, "plain \x01\x7f", "plain \x01\x7f"},
        {&utf8_to_ascii, "plain \x01\x7f", "plain \x01\x7f"},
        {&ascii_to_mic, "plain \x01\x7f", "plain \x01\x7f"},
        {&mic_to_ascii, "plain \x01\x7f", "plain \x01\x7f"},
    };
    for (const GoodCase &c : cases) {
        Outcome r = call(*c.proc, c.in);
        // The streamed text is evaluated only when the assertion fails, which is when r.error
        // holds a value, so dereferencing it there is valid. A failure leaves the whole test, and
        // the remaining rows do not run.
        ASSERT_FALSE(r.error) << c.proc->symbol << " " << hex(c.in) << ": " << r.error->message;
        // Comparing hex dumps rather than raw strings keeps bytes above 0x7F readable in a failure
        // message.
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.proc->symbol << " " << hex(c.in);
    }
}

TEST(ConversionProcedures, EveryLatin1ByteRoundTrips)
{
    std::string all;
    // Zero is left out because these procedures reject a NUL byte as invalid input;
    // BadInputIsReported covers it.
    for (int b = 1; b < 256; b++)
        all += (char) b;
    Outcome utf = call(latin1_to_utf8, all);
    ASSERT_FALSE(utf.error) << utf.error->message;
    // The 127 bytes 0x01 to 0x7F stay single and the 128 bytes 0x80 to 0xFF double, 383 in all.
    // The size is checked on its own because the way back could hide an error that both directions
    // share.
    EXPECT_EQ(utf.out.size(), 127u + 2u * 128u);
    Outcome back = call(utf8_to_latin1, utf.out);
    ASSERT_FALSE(back.error) << back.error->message;
    EXPECT_EQ(hex(back.out), hex(all));
}

TEST(ConversionProcedures, AsciiProceduresPassEverySevenBitByte)
{
    std::string all;
    for (int b = 1; b < 128; b++)
        all += (char) b;
    // These four must copy seven-bit input unchanged, so the input doubles as the expected output.
    // The list holds pointers to the constants above, not copies.
    for (const Procedure *p : {&ascii_to_utf8, &utf8_to_ascii, &ascii_to_mic, &mic_to_ascii}) {
        Outcome r = call(*p, all);
        ASSERT_FALSE(r.error) << p->symbol << ": " << r.error->message;
        EXPECT_EQ(r.out, all) << p->symbol;
    }
}

TEST(ConversionProcedures, EmptyInputGivesEmptyOutput)
{
    for (const Procedure &p : all_procedures) {
        // With no input, call() allocates 0 * 4 + 1 = 1 byte, filled with 0xEE. The procedure must
        // still overwrite it with the NUL, or the check in call() fails.
        Outcome r = call(p, "");
        ASSERT_FALSE(r.error) << p.symbol << ": " << r.error->message;
        EXPECT_EQ(r.out, "") << p.symbol;
    }
}

// The length bounds the input: bytes after it are neither read nor copied.
TEST(ConversionProcedures, OnlyTheGivenLengthIsConverted)
{
    for (const Procedure &p : all_procedures) {
        // Reading past the two bytes would show in every procedure: 0xFF is a valid LATIN1
        // character and would lengthen the output, while the other source encodings reject it.
        Outcome r = call(p, "ab\xff\xff", p.from, p.to, 2);
        ASSERT_FALSE(r.error) << p.symbol << ": " << r.error->message;
        EXPECT_EQ(r.out, "ab") << p.symbol;
    }
}

// The message is compared in full, so it pins the encoding names and exactly which bytes are
// reported.
struct BadCase {
    const Procedure *proc;
    std::string in;
    const char *sqlstate;
    const char *message;
};

TEST(ConversionProcedures, BadInputIsReported)
{
    // 22021 marks bytes that are malformed in the source encoding, 22P05 a character the target
    // lacks: 0xC5 0x93 is U+0153, above LATIN1's limit of U+00FF. The two procedures to ASCII
    // report even a NUL as 22P05. Inputs with a NUL need an explicit length, since a plain literal
    // would end at it. Only the offending character is named, so the x before 0xE2 0x82 0xAC is
    // absent from the message.
    const BadCase cases[] = {
        {&latin1_to_utf8, std::string("a\0b", 3), "22021",
         "invalid byte sequence for encoding \"LATIN1\": 0x00"},
        {&utf8_to_latin1, std::string("a\0b", 3), "22021",
         "invalid byte sequence for encoding \"UTF8\": 0x00"},
        {&utf8_to_latin1, "\xc5\x93", "22P05",
         "character with byte sequence 0xc5 0x93 in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
        {&utf8_to_latin1, "\xc4\x80", "22P05", // U+0100, one past LATIN1
         "character with byte sequence 0xc4 0x80 in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
        {&utf8_to_latin1, "\xdf\xbf", "22P05", // U+07FF, the last two-byte character
         "character with byte sequence 0xdf 0xbf in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
        {&utf8_to_latin1, "x\xe2\x82\xac", "22P05",
         "character with byte sequence 0xe2 0x82 0xac in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
        {&utf8_to_latin1, "\xf0\x9f\x98\x80", "22P05",
         "character with byte sequence 0xf0 0x9f 0x98 0x80 in encoding \"UTF8\" has no equivalent in encoding \"LATIN1\""},
        {&utf8_to_latin1, "ab\xc3", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc3"},
        {&utf8_to_latin1, "\xe2\x82", "22021", "invalid byte sequence for encoding \"UTF8\": 0xe2 0x82"},
        {&utf8_to_latin1, "\xc1\xa9", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc1 0xa9"},
        {&utf8_to_latin1, "\xc3\x41", "22021", "invalid byte sequence for encoding \"UTF8\": 0xc3 0x41"},
        {&utf8_to_latin1, "\xa9", "22021", "invalid byte sequence for encoding \"UTF8\": 0xa9"},
        {&ascii_to_utf8, "ok\x80", "22021", "invalid byte sequence for encoding \"SQL_ASCII\": 0x80"},
        {&ascii_to_utf8, std::string("\0", 1), "22021",
         "invalid byte sequence for encoding \"SQL_ASCII\": 0x00"},
        {&ascii_to_mic, "\xff", "22021", "invalid byte sequence for encoding \"SQL_ASCII\": 0xff"},
        {&ascii_to_mic, std::string("\0", 1), "22021",
         "invalid byte sequence for encoding \"SQL_ASCII\": 0x00"},
        {&utf8_to_ascii, "\xc3\xa9", "22P05",
         "character with byte sequence 0xc3 0xa9 in encoding \"UTF8\" has no equivalent in encoding \"SQL_ASCII\""},
        {&utf8_to_ascii, std::string("\0", 1), "22P05",
         "character with byte sequence 0x00 in encoding \"UTF8\" has no equivalent in encoding \"SQL_ASCII\""},
        {&mic_to_ascii, "\x80", "22P05",
         "character with byte sequence 0x80 in encoding \"MULE_INTERNAL\" has no equivalent in encoding \"SQL_ASCII\""},
        {&mic_to_ascii, std::string("\0", 1), "22P05",
         "character with byte sequence 0x00 in encoding \"MULE_INTERNAL\" has no equivalent in encoding \"SQL_ASCII\""},
    };
    for (const BadCase &c : cases) {
        Outcome r = call(*c.proc, c.in);
        // r.out is filled only when no error was caught, so the failure text shows what the bad
        // input was converted to.
        ASSERT_TRUE(r.error) << c.proc->symbol << " " << hex(c.in) << " gave " << hex(r.out);
        EXPECT_EQ(r.error->level, ERROR);
        EXPECT_EQ(r.error->sqlstate_text(), c.sqlstate) << c.proc->symbol << " " << hex(c.in);
        EXPECT_EQ(r.error->message, c.message) << c.proc->symbol << " " << hex(c.in);
    }
}

// Every procedure checks its frame before it reads the input.
TEST(ConversionProcedures, FrameIsChecked)
{
    for (const Procedure &p : all_procedures) {
        // A valid encoding that is neither end of the procedure, so the mismatch check has to
        // answer and not the check for unknown IDs.
        const int32 other = p.from == QX_SHIFT_JIS_2004 ? QX_JOHAB : QX_SHIFT_JIS_2004;
        const std::string from_name = qx_encoding_to_char(p.from);
        const std::string to_name = qx_encoding_to_char(p.to);
        const std::string other_name = qx_encoding_to_char((EncodingId) other);
        // Each row breaks one argument and keeps the others right, so its message can come from
        // one check only. For latin1_to_utf8, the row {p.to, p.to, 1} passes UTF8 as the source
        // and expects "LATIN1" but got "UTF8".
        struct {
            int32 from, to, len;
            std::string message;
        } cases[] = {
            {-1, p.to, 1, "invalid source encoding ID: -1"},
            {42, p.to, 1, "invalid source encoding ID: 42"},
            {other, p.to, 1, "expected source encoding \"" + from_name + "\", but got \"" + other_name + "\""},
            {p.to, p.to, 1, "expected source encoding \"" + from_name + "\", but got \"" + to_name + "\""},
            {p.from, -1, 1, "invalid destination encoding ID: -1"},
            {p.from, 42, 1, "invalid destination encoding ID: 42"},
            {p.from, other, 1,
             "expected destination encoding \"" + to_name + "\", but got \"" + other_name + "\""},
            {p.from, p.from, 1,
             "expected destination encoding \"" + to_name + "\", but got \"" + from_name + "\""},
            {p.from, p.to, -1, "encoding conversion length must not be negative"},
        };
        for (const auto &c : cases) {
            // The letter a converts in all the encodings, so an error here can come only from the
            // frame. call() sizes its buffer from the string and not from len, which lets -1 reach
            // the procedure.
            Outcome r = call(p, "a", c.from, c.to, c.len);
            ASSERT_TRUE(r.error) << p.symbol << " " << c.from << " " << c.to << " " << c.len;
            // XX000 is the internal error state: a wrong frame is a mistake of the caller, unlike
            // the 22xxx states for bad data.
            EXPECT_EQ(r.error->sqlstate_text(), "XX000") << p.symbol;
            EXPECT_EQ(r.error->message, c.message) << p.symbol;
        }
    }
}

} // namespace
