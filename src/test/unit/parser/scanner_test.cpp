// The core scanner: tokens of a table of texts, literal forms under the
// string settings, the give-back rules, and the scanner's errors.
#include "parse_support.h"

#include "mb/qx_wchar.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text with its complete token list. Locations are byte offsets from 0, and the end of input has
// no entry.
struct ScanCase {
    const char *text;
    std::vector<ScannedToken> tokens;
};

constexpr int IDENT = TK_IDENTIFIER;
constexpr int OP = TK_OPERATOR_SYMBOL;
constexpr int ICONST = TK_INTEGER_LITERAL;
constexpr int FCONST = TK_FLOAT_LITERAL;
constexpr int SCONST = TK_STRING_LITERAL;

class Scanner : public ParserTest {};

TEST_F(Scanner, TokensOfTexts)
{
    // Some rows are boundary pairs. 2147483647 is the largest 32-bit integer, so one more becomes
    // a float token that keeps its digits as text. Two quoted strings join only across a newline;
    // with a mere space the second is a token of its own at 6. UESCAPE needs a one-character
    // string, so with 'xy' the word and the string come back as ordinary tokens at 6 and 14. The
    // surrogate pair D83D DE00 gives 10000 + (3D shifted left by 10 bits) + 200 = 1F600 in
    // hexadecimal, the same four UTF-8 bytes as the \U0001F600 row.
    const std::vector<ScanCase> cases = {
        {"a!=b", {{IDENT, "a", 0}, {OP, "<>", 1}, {IDENT, "b", 3}}},
        {"a--b", {{IDENT, "a", 0}}},
        {"a-b", {{IDENT, "a", 0}, {'-', "", 1}, {IDENT, "b", 2}}},
        {"a+-b", {{IDENT, "a", 0}, {'+', "", 1}, {'-', "", 2}, {IDENT, "b", 3}}},
        {"a@-b", {{IDENT, "a", 0}, {OP, "@-", 1}, {IDENT, "b", 3}}},
        {"a=-b", {{IDENT, "a", 0}, {'=', "", 1}, {'-', "", 2}, {IDENT, "b", 3}}},
        {"a+/*c*/b", {{IDENT, "a", 0}, {'+', "", 1}, {IDENT, "b", 7}}},
        {"/* /* */ */x", {{IDENT, "x", 11}}},
        {"1..10", {{ICONST, "1", 0}, {TK_DOUBLE_DOT, "", 1}, {ICONST, "10", 3}}},
        {"2147483647", {{ICONST, "2147483647", 0}}},
        {"2147483648", {{FCONST, "2147483648", 0}}},
        // nine digits at most are read directly; longer ones, leading zeros too, as before
        {"0 007 999999999 1000000000 0000000000012 99999999999",
         {{ICONST, "0", 0}, {ICONST, "7", 2}, {ICONST, "999999999", 6}, {ICONST, "1000000000", 16},
          {ICONST, "12", 27}, {FCONST, "99999999999", 41}}},
        {"1.5e", {{FCONST, "1.5", 0}, {IDENT, "e", 3}}},
        {"1e+", {{FCONST, "1", 0}, {IDENT, "e", 1}, {'+', "", 2}}},
        {"1.5e-3 .5 7.", {{FCONST, "1.5e-3", 0}, {FCONST, ".5", 7}, {FCONST, "7.", 10}}},
        {"123abc", {{ICONST, "123", 0}, {IDENT, "abc", 3}}},
        {"$1abc", {{TK_PARAMETER_REF, "1", 0}, {IDENT, "abc", 2}}},
        {"$ x", {{'$', "", 0}, {IDENT, "x", 2}}},
        {"$tag x", {{'$', "", 0}, {IDENT, "tag", 1}, {IDENT, "x", 5}}},
        {"$$it's$$", {{SCONST, "it's", 0}}},
        {"$a$x$b$y$a$", {{SCONST, "x$b$y", 0}}},
        {"$A$x$a$y$A$", {{SCONST, "x$a$y", 0}}},
        {"'foo'\n'bar'", {{SCONST, "foobar", 0}}},
        {"'foo' -- c\n  'bar'", {{SCONST, "foobar", 0}}},
        {"'foo' 'bar'", {{SCONST, "foo", 0}, {SCONST, "bar", 6}}},
        {"'it''s'", {{SCONST, "it's", 0}}},
        {"E'a\\nb'", {{SCONST, "a\nb", 0}}},
        {"E'\\xZZ'", {{SCONST, "xZZ", 0}}},
        {"E'\\101\\x41'", {{SCONST, "AA", 0}}},
        {"E'\\uD83D\\uDE00'", {{SCONST, "\xF0\x9F\x98\x80", 0}}},
        {"E'\\U0001F600'", {{SCONST, "\xF0\x9F\x98\x80", 0}}},
        {"U&'d\\0061t\\+000061'", {{SCONST, "data", 0}}},
        {"U&'d!0061t!+000061' UESCAPE '!'", {{SCONST, "data", 0}}},
        {"U&'\\D83D\\DE00'", {{SCONST, "\xF0\x9F\x98\x80", 0}}},
        {"U&\"d\\0061t\"", {{IDENT, "dat", 0}}},
        {"U&'a' UESC", {{SCONST, "a", 0}, {IDENT, "uesc", 6}}},
        {"U&'a'-1", {{SCONST, "a", 0}, {'-', "", 5}, {ICONST, "1", 6}}},
        {"U&\"a\" UESCAPE 'xy'", {{IDENT, "a", 0}, {IDENT, "uescape", 6}, {SCONST, "xy", 14}}},
        {"U&\"a!0062\" UESCAPE '!'", {{IDENT, "ab", 0}}},
        {"B'1010' X'1F'", {{TK_BIT_LITERAL, "b1010", 0}, {TK_HEX_LITERAL, "x1F", 8}}},
        {"N'x'", {{TK_NCHAR, "nchar", 0}, {SCONST, "x", 1}}},
        {"u&x", {{IDENT, "u", 0}, {OP, "&", 1}, {IDENT, "x", 2}}},
        {"SELECT Select \"SELECT\" FooBar", {{TK_SELECT, "select", 0}, {TK_SELECT, "select", 7},
                                             {IDENT, "SELECT", 14}, {IDENT, "foobar", 23}}},
        {"AZaz_$09 Z", {{IDENT, "azaz_$09", 0}, {IDENT, "z", 9}}},
        {"a::b := c", {{IDENT, "a", 0}, {TK_CAST_OPERATOR, "", 1}, {IDENT, "b", 3},
                      {TK_ASSIGN_OPERATOR, "", 5}, {IDENT, "c", 8}}},
        {"\v\\{", {{'\v', "", 0}, {'\\', "", 1}, {'{', "", 2}}},
    };
    for (const ScanCase &c : cases) {
        // Assigned inside the lambda, so it is still empty if the scan raises an error.
        std::vector<ScannedToken> got;
        auto err = catch_parse_error([&] { got = scan_all(c.text); });
        // The message is read only when the assertion fails, which is exactly when err holds a
        // report.
        ASSERT_FALSE(err) << c.text << ": " << err->message;
        EXPECT_EQ(got, c.tokens) << c.text;
    }
}

// Drives the scanner by hand, because scan_all copies the texts and finishes the scanner before a
// test could look into the workspace.
TEST_F(Scanner, TokenTextStaysInTheBuffer)
{
    ScannerWorkspace ws;
    core_yyscan_t scanner = scanner_init("E'it''s' x", &ws, ScanKeywords, NumScanKeywords);
    core_YYSTYPE value;
    int location;
    ASSERT_EQ(core_yylex(&value, &location, scanner), TK_STRING_LITERAL);
    EXPECT_STREQ(value.str, "it's");
    // The comparison stops at the literal's closing quote although " x" follows in the input, so
    // the buffer must be terminated right after the current token. The doubled quote is still
    // there too: the unescaped value is built apart from the source text.
    EXPECT_STREQ(ws.scan_buffer + location, "E'it''s'");
    scanner_finish(scanner);
}

// The settings carry over from one step to the next, so the order of the blocks matters. The
// fixture puts the old values back at the end.
TEST_F(Scanner, BackslashSettings)
{
    standard_conforming_strings = true;
    // The scanned text holds a backslash and an n, and both survive as two separate characters.
    EXPECT_EQ(scan_all("'a\\nb'")[0].value, "a\\nb");

    standard_conforming_strings = false;
    escape_string_warning = true;
    std::vector<ScannedToken> tokens;
    // The literal has two escapes, \n and \t, to show that the second one adds no further warning.
    auto warnings = collect_messages([&] { tokens = scan_all("x 'a\\nb\\tc'"); });
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].value, "a\nb\tc");
    ASSERT_EQ(warnings.size(), 1u) << "one warning for the whole literal";
    EXPECT_EQ(warnings[0].level, WARNING);
    EXPECT_EQ(warnings[0].sqlstate, "22P06");
    EXPECT_EQ(warnings[0].message, "nonstandard use of escape in a string literal");
    // Report positions count from 1, token locations from 0: the quote at offset 2 is reported as
    // 3.
    EXPECT_EQ(warnings[0].position, 3);

    // The scanned literal holds two backslashes in a row, a case with a message of its own.
    warnings = collect_messages([&] { scan_all("'a\\\\b'"); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "nonstandard use of \\\\ in a string literal");
    warnings = collect_messages([&] { scan_all("E'a\\\\b'"); });
    EXPECT_TRUE(warnings.empty()) << "E'' strings never warn";

    // Plain literals still process backslashes here; only the warning is switched off.
    escape_string_warning = false;
    EXPECT_TRUE(collect_messages([&] { scan_all("'a\\nb'"); }).empty());

    // Refused because standard_conforming_strings is still off from the steps above. With it on,
    // the U& rows of the token table scan without error.
    auto err = catch_parse_error([&] { scan_all("U&'x'"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate, "0A000");
    EXPECT_EQ(err->message, "unsafe use of string constant with Unicode escapes");

    // A backslash-quote is refused only where the setting asks for it.
    backslash_quote = BACKSLASH_QUOTE_OFF;
    // The scanned text is E'\'', a literal whose whole content is one escaped quote.
    err = catch_parse_error([&] { scan_all("E'\\''"); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->sqlstate, "22P06");
    EXPECT_EQ(err->message, "unsafe use of \\' in a string literal");
    backslash_quote = BACKSLASH_QUOTE_SAFE_ENCODING;
    // The same text passes under the safe-encoding setting with the client encoding in force here.
    // The result depends on that encoding, which is why a client-only one gets a separate test.
    EXPECT_EQ(scan_all("E'\\''")[0].value, "'");
}

// An input and the report it must raise. The position counts from 1, and 0 means that it is not
// compared.
struct ErrorCase {
    const char *text;
    const char *sqlstate;
    const char *message;
    int position;
};

TEST_F(Scanner, Errors)
{
    // Outside UTF8 a code point above 007F cannot be written.
    SetDatabaseEncoding(QX_SQL_ASCII);
    // The escape stands for code point E9, which is above 7F. The message quotes the input from
    // the bad escape onward, not from the start of the literal.
    auto ascii = catch_parse_error([&] { scan_all("U&'\\00e9'"); });
    ASSERT_TRUE(ascii);
    EXPECT_EQ(ascii->message, "Unicode escape values cannot be used for code point values above 007F "
                              "when the server encoding is not UTF8 at or near \"\\00e9'\"");
    // The table below needs UTF8 again: one of its messages names that encoding.
    SetDatabaseEncoding(QX_UTF8);

    // The quoted text shows how far the scanner had read. A lone high surrogate is found out only
    // at the closing quote, so the message includes it; a lone low one is refused at once and the
    // message stops before the quote. Octal 400 is 256, whose low byte is 0, hence the complaint
    // about 0x00. For UESCAPE 'a' the position is that of the escape character: ten characters of
    // literal, a space, UESCAPE, a space and a quote make 20, so the letter is character 21.
    const std::vector<ErrorCase> cases = {
        {"x /* /* */", "42601", "unterminated /* comment at or near \"/* /* */\"", 3},
        {"x B'01", "42601", "unterminated bit string literal at or near \"B'01\"", 3},
        {"x X'01", "42601", "unterminated hexadecimal string literal at or near \"X'01\"", 3},
        {"x 'ab", "42601", "unterminated quoted string at or near \"'ab\"", 3},
        {"x E'ab\\", "42601", "unterminated quoted string at or near \"E'ab\\\"", 3},
        {"x $q$ab$", "42601", "unterminated dollar-quoted string at or near \"$q$ab$\"", 3},
        {"x \"ab", "42601", "unterminated quoted identifier at or near \"\"ab\"", 3},
        {"x \"\"", "42601", "zero-length delimited identifier at or near \"\"\"\"", 3},
        {"E'\\uD83D'", "42601", "invalid Unicode surrogate pair at or near \"E'\\uD83D'\"", 1},
        {"E'\\uDE00'", "42601", "invalid Unicode surrogate pair at or near \"E'\\uDE00\"", 1},
        {"E'\\u12'", "22025", "invalid Unicode escape", 1},
        {"E'\\u0000'", "42601", "invalid Unicode escape value at or near \"E'\\u0000\"", 1},
        {"E'\\400'", "22021", "invalid byte sequence for encoding \"UTF8\": 0x00", 0},
        {"U&'a!0061' UESCAPE 'a'", "42601", "invalid Unicode escape character at or near \"a'\"", 21},
        {"U&'ab\\00zz'", "42601", "invalid Unicode escape value at or near \"\\00zz'\"", 6},
    };
    for (const ErrorCase &c : cases) {
        auto err = catch_parse_error([&] { scan_all(c.text); });
        // Stops the test here if nothing was raised, since the lines below read the report.
        ASSERT_TRUE(err) << c.text;
        EXPECT_EQ(err->sqlstate, c.sqlstate) << c.text;
        EXPECT_EQ(err->message, c.message) << c.text;
        if (c.position) {
            EXPECT_EQ(err->position, c.position) << c.text;
        }
    }
}

// A run of 63 operator characters is accepted and 64 is an error. Unlike an overlong identifier,
// an operator is not shortened.
TEST_F(Scanner, OperatorLengthLimit)
{
    std::string op63(63, '~');
    EXPECT_EQ(scan_all(op63.c_str())[0].code, TK_OPERATOR_SYMBOL);
    std::string op64(64, '~');
    auto err = catch_parse_error([&] { scan_all(op64.c_str()); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "operator too long at or near \"" + op64 + "\"");
}

TEST_F(Scanner, IdentifierTruncation)
{
    // 63 bytes is the longest name; 64 is cut to 63.
    std::string word63(63, 'a');
    EXPECT_TRUE(collect_messages([&] { scan_all(word63.c_str()); }).empty());
    std::string word64(64, 'a');
    std::vector<ScannedToken> cut;
    EXPECT_EQ(collect_messages([&] { cut = scan_all(word64.c_str()); }).size(), 1u);
    EXPECT_EQ(cut[0].value, word63);
    // Capitals are used to show the order of work: the notice quotes all 70 letters in lower case,
    // so folding comes before the cut.
    std::string word70(70, 'A');
    std::vector<ScannedToken> tokens;
    auto notices = collect_messages([&] { tokens = scan_all(word70.c_str()); });
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].value, std::string(63, 'a'));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].level, NOTICE);
    EXPECT_EQ(notices[0].sqlstate, "42622");
    EXPECT_EQ(notices[0].message, "identifier \"" + std::string(70, 'a') +
                                      "\" will be truncated to \"" + std::string(63, 'a') + "\"");

    // The quotes do not count toward the limit. This text is 66 bytes long but its name is 64, one
    // too many, while the 65-byte text further down holds a name of 63 and passes silently.
    std::string quoted64 = "\"" + std::string(64, 'B') + "\"";
    notices = collect_messages([&] { tokens = scan_all(quoted64.c_str()); });
    EXPECT_EQ(tokens[0].value, std::string(63, 'B')) << "case kept, cut to 63";
    EXPECT_EQ(notices.size(), 1u);
    std::string quoted63 = "\"" + std::string(63, 'B') + "\"";
    EXPECT_TRUE(collect_messages([&] { scan_all(quoted63.c_str()); }).empty());
}

// The value is compared in full, so a byte lost or repeated while the literal is gathered would
// show.
TEST_F(Scanner, LongLiteralGrowsTheBuffer)
{
    std::string body(5000, 'q');
    std::string text = "'" + body + "'";
    std::vector<ScannedToken> tokens = scan_all(text.c_str());
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].value, body);
}

} // namespace

namespace {

// A backslash-quote under safe_encoding (the setting's number 2) is refused
// only when the client encoding is one that the server cannot use.
TEST_F(Scanner, BackslashQuoteInClientOnlyEncodings)
{
    // Start-up completes once per process, so the client encoding is set in a child of its own.
    std::string got = run_in_child([] {
        // The client encoding is requested first and put in force by InitializeClientEncoding, so
        // the check of the active encoding has to follow that call. In SJIS the second byte of a
        // character can equal a backslash, which makes a backslash before a quote ambiguous.
        SetDatabaseEncoding(QX_SQL_ASCII);
        std::string out;
        // Setup failures are written into the result, because the string is what the parent
        // compares; any such prefix makes the final check fail.
        if (SetClientEncoding(QX_SJIS) != 0)
            out = "set failed ";
        InitializeClientEncoding();
        if (qx_get_client_encoding() != QX_SJIS)
            out += "not SJIS ";
        backslash_quote = 2;
        auto err = catch_parse_error([&] { scan_all("E'\\''"); });
        // Same text and same encoding with only the setting changed, so the refusal before it
        // comes from the setting and not from the literal.
        backslash_quote = 1;
        bool accepted_when_on = !catch_parse_error([&] { scan_all("E'\\''"); });
        // The hint is included because it names client-only encodings, which tells this refusal
        // apart from others that share the code 22P06.
        out += err ? err->sqlstate + "|" + err->hint : std::string("no error");
        out += accepted_when_on ? "|accepted" : "|refused";
        return out;
    });
    EXPECT_EQ(got, "22P06|Use '' to write quotes in strings. \\' is insecure in client-only encodings.|accepted");
}

} // namespace
