// The preprocessor's lexer and token filter on strings: each case is the
// input (in SQL mode after an EXEC SQL unless marked C) and the tokens the
// grammar receives, one "NAME(value)" or 'c' each.
#include <gtest/gtest.h>

#include "ecqx_test_support.h"

#include <cstring>
#include <string>

namespace {

// Tells which member of base_yylval the lexer filled for a token. Reading str after a token that
// stored a number would use that number as a pointer, so a token belongs in this list only if it
// carries text. One left out is shown by its bare name.
bool has_text_value(int tok)
{
    switch (tok) {
    case TK_IDENTIFIER:
    case TK_HOST_VARIABLE:
    case TK_NUMBER_CONST:
    case TK_STRING_CONST:
    case TK_ESCAPE_STRING_CONST:
    case TK_NATIONAL_STRING_CONST:
    case TK_UNICODE_STRING_CONST:
    case TK_UNICODE_IDENTIFIER:
    case TK_DOLLAR_STRING_CONST:
    case TK_BIT_STRING_CONST:
    case TK_HEX_STRING_CONST:
    case TK_QUOTED_TEXT:
    case TK_OPERATOR_SYMBOL:
    case TK_IP_ADDRESS:
    case TK_CPP_DIRECTIVE:
        return true;
    default:
        return false;
    }
}

// Writes one token in the form the tables expect, such as INTEGER_CONST(1) or ';'. It must run
// before the next token is read, as base_yylval holds the value of the latest one.
std::string describe(int tok)
{
    // Codes below 256 are the characters themselves; named tokens are numbered above them.
    if (tok < 256)
        return std::string("'") + char(tok) + "'";
    std::string s = preproc_token_name(tok);
    if (has_text_value(tok))
        s += "(" + std::string(base_yylval.str) + ")";
    else if (tok == TK_INTEGER_CONST || tok == TK_PARAMETER)
        s += "(" + std::to_string(base_yylval.ival) + ")";
    return s;
}

/* The tokens of text, joined by blanks; C mode unless sql is set. */
std::string tokens(const std::string &text, bool sql = true)
{
    // The EXEC SQL put in front switches the lexer to SQL mode. start_input keeps the text in one
    // static string, so a second input must not be started while this one is being read.
    FILE *f = start_input(sql ? "EXEC SQL " + text : text);
    std::string out;
    int tok;
    bool first = true;
    while ((tok = filtered_base_yylex()) != 0) {
        // Just the EXEC SQL that was added here is dropped, and only as the very first token. One
        // that is part of the text itself shows up in the result.
        if (sql && first && tok == TK_EXEC_SQL) {
            first = false;
            continue;
        }
        first = false;
        if (!out.empty())
            out += " ";
        out += describe(tok);
    }
    // The pointer is cleared along with the close, so that base_yyin does not go on pointing at a
    // closed file.
    fclose(f);
    base_yyin = nullptr;
    return out;
}

// One input with the mode it is read in and its tokens joined by single blanks.
struct LexCase {
    const char *input;
    bool sql;
    const char *expected;
};

// Some rows mark a boundary. 2147483648 is one more than a 32-bit integer holds, so it stays text
// as a NUMBER_CONST. In "x=-1" the minus is left out of the operator, while "@-" keeps it because
// of the "@". "1e" has no exponent digits, so the "e" is given back as an identifier. String
// literals join across a line break but not across a blank. The filter rows show that NULLS and
// WITH look at the next token before they are passed on, and that this token can start a pair of
// its own, as in "nulls nulls first".
const LexCase lex_cases[] = {
    {"EXEC SQL select 1;", false, "EXEC_SQL SELECT INTEGER_CONST(1) ';'"},
    {"EXECSQL select 1;", false, "EXEC_SQL SELECT INTEGER_CONST(1) ';'"},
    {"exec  sql\nSelect 1;x", false, "EXEC_SQL SELECT INTEGER_CONST(1) ';' IDENTIFIER(x)"},
    {"EXECSQLX", false, "IDENTIFIER(EXECSQLX)"},
    {"2147483647", true, "INTEGER_CONST(2147483647)"},
    {"2147483648", true, "NUMBER_CONST(2147483648)"},
    {"x=-1", true, "IDENTIFIER(x) '=' '-' INTEGER_CONST(1)"},
    {"a@-b", true, "IDENTIFIER(a) OPERATOR_SYMBOL(@-) IDENTIFIER(b)"},
    {"a !=b", true, "IDENTIFIER(a) OPERATOR_SYMBOL(<>) IDENTIFIER(b)"},
    {"a <= b", true, "IDENTIFIER(a) OPERATOR_SYMBOL(<=) IDENTIFIER(b)"},
    {"a+/* c */b", true, "IDENTIFIER(a) '+' IDENTIFIER(b)"},
    {"1e", true, "NUMBER_CONST(1) IDENTIFIER(e)"},
    {"1e+", true, "NUMBER_CONST(1) IDENTIFIER(e) '+'"},
    {"1e 2.5e3", false, "INTEGER_CONST(1) IDENTIFIER(e) NUMBER_CONST(2.5e3)"},
    {"1.5e3", true, "NUMBER_CONST(1.5e3)"},
    {"1.2.3.4", true, "IP_ADDRESS(1.2.3.4)"},
    {"1.2.3.4", false, "NUMBER_CONST(1.2) NUMBER_CONST(.3) NUMBER_CONST(.4)"},
    {"0x1F 0x", false, "INTEGER_CONST(31) STRING_CONST(0x)"},
    {":a[i+1].b", true, "HOST_VARIABLE(a[i+1].b)"},
    {":p->m", true, "HOST_VARIABLE(p->m)"},
    {":a [1]", true, "HOST_VARIABLE(a) '[' INTEGER_CONST(1) ']'"},
    {"x::int $2", true, "IDENTIFIER(x) CAST_OP INT PARAMETER(2)"},
    {"'it''s'", true, "STRING_CONST(it''s)"},
    {"'ab'\n'cd'", true, "STRING_CONST(abcd)"},
    {"'ab' 'cd'", true, "STRING_CONST(ab) STRING_CONST(cd)"},
    {"E'a\\'b'", true, "ESCAPE_STRING_CONST(a\\'b)"},
    {"N'x'", true, "NATIONAL_STRING_CONST(x)"},
    {"U&'d\\0061' UESCAPE '!'", true, "UNICODE_STRING_CONST(U&'d\\0061' UESCAPE '!')"},
    {"$a$x $b$ y $b$ z$a$", true, "DOLLAR_STRING_CONST($a$x $b$ y $b$ z$a$)"},
    {"$$q$$", true, "DOLLAR_STRING_CONST($$q$$)"},
    {"B'0101' B''", true, "BIT_STRING_CONST(b0101) BIT_STRING_CONST(b)"},
    {"X'1F'", true, "HEX_STRING_CONST(x1F)"},
    {"\"My \"\"T\"\"\"", true, "QUOTED_TEXT(My \"\"T\"\")"},
    {"U&\"d\"", true, "UNICODE_IDENTIFIER(U&\"d\")"},
    {"'c' \"s\\\"t\"", false, "STRING_CONST(c) QUOTED_TEXT(s\\\"t)"},
    {"x[3] = {1};", false, "IDENTIFIER(x) '[' INTEGER_CONST(3) ']' '=' '{' INTEGER_CONST(1) '}' ';'"},
    {"a->b || c", false, "IDENTIFIER(a) C_ARROW IDENTIFIER(b) C_LOGICAL_OR IDENTIFIER(c)"},
    {"#define X 1\ny", false, "CPP_DIRECTIVE(#define X 1\n) IDENTIFIER(y)"},
    {"#include <x.h>\n", false, "CPP_DIRECTIVE(#include ) C_OTHER IDENTIFIER(x) C_OTHER IDENTIFIER(h) C_OTHER"},
    /* Inside an embedded statement a "#" starts an operator, also at the start of a line. */
    {"a #> b", true, "IDENTIFIER(a) OPERATOR_SYMBOL(#>) IDENTIFIER(b)"},
    {"a #- '{x}'", true, "IDENTIFIER(a) OPERATOR_SYMBOL(#-) STRING_CONST({x})"},
    {"select\n#define\n1", true, "SELECT OPERATOR_SYMBOL(#) IDENTIFIER(define) INTEGER_CONST(1)"},
    {"1 # 2;\n#if X\n", true, "INTEGER_CONST(1) OPERATOR_SYMBOL(#) INTEGER_CONST(2) ';' CPP_DIRECTIVE(\n#if X\n)"},
    /* The token filter. */
    {"ORDER BY x NULLS FIRST", true, "ORDER BY IDENTIFIER(x) NULLS_FIRST"},
    {"nulls last", true, "NULLS_LAST"},
    {"NULLS x", true, "NULLS IDENTIFIER(x)"},
    {"WITH TIME ZONE", true, "WITH_TIME ZONE"},
    {"WITH RECURSIVE", true, "WITH RECURSIVE"},
    {"nulls nulls first", true, "NULLS NULLS_FIRST"},
    {"with nulls first", true, "WITH NULLS_FIRST"},
    /* Keyword tables by mode. */
    {"BOOL Bool", true, "BOOL BOOL"},
    {"BOOL bool", false, "IDENTIFIER(BOOL) BOOL"},
    {"volatile", true, "VOLATILE"},
    {"volatile VARCHAR varchar Varchar", false, "C_VOLATILE VARCHAR VARCHAR IDENTIFIER(Varchar)"},
    {"select SELECT", false, "IDENTIFIER(select) IDENTIFIER(SELECT)"},
    {"whenever sqlerror zone", true, "WHENEVER SQLERROR ZONE"},
};

TEST(EcqxLexer, TokenTable)
{
    for (const LexCase &c : lex_cases) {
        // A fresh capture for each row takes what the lexer copies to the output and puts
        // base_yyout back at the end of the row.
        OutputCapture out;
        // ret_value is global and keeps the code of an earlier error, so it is cleared for each
        // row to pin a failure on the right input.
        ret_value = 0;
        EXPECT_EQ(tokens(c.input, c.sql), c.expected) << "input: " << c.input;
        EXPECT_EQ(ret_value, 0) << "input: " << c.input;
    }
}

/* The tokens of C text read inside a declare section. */
std::string declaration_tokens(const std::string &text)
{
    FILE *f = start_input(text);
    // Only the lexer runs here, so the test itself sets the state that a declare section would
    // bring.
    in_declare_section = true;
    std::string out;
    int tok;
    while ((tok = filtered_base_yylex()) != 0)
        out += (out.empty() ? "" : " ") + describe(tok);
    // Cleared again because the flag is global: the check further down that reads the same kind of
    // words as plain C depends on it.
    in_declare_section = false;
    fclose(f);
    base_yyin = nullptr;
    return out;
}

TEST(EcqxLexer, IntervalQualifiersInDeclarations)
{
    // A range counts as a qualifier only if it does not run from a smaller unit to a larger one:
    // minute to second and month to month are taken, minute to hour and month to year are not. It
    // also needs a declarator after it, so the lexer has to read ahead and hand back what it read
    // when the answer is no. The sql member has no effect in this table, as declaration_tokens
    // reads C text.
    static const LexCase cases[] = {
        {"datetime year to second x;", false, "IDENTIFIER(datetime) INTERVAL_QUALIFIER IDENTIFIER(x) ';'"},
        {"interval HOUR TO MINUTE *p;", false, "IDENTIFIER(interval) INTERVAL_QUALIFIER '*' IDENTIFIER(p) ';'"},
        {"interval day to second(3) year;", false, "IDENTIFIER(interval) INTERVAL_QUALIFIER YEAR ';'"},
        /* without a declarator after it the word is the variable's name */
        {"int year;", false, "INT YEAR ';'"},
        {"interval day, x;", false, "IDENTIFIER(interval) IDENTIFIER(day) ',' IDENTIFIER(x) ';'"},
        /* a range that is no qualifier is left alone */
        {"interval second to year x;", false, "IDENTIFIER(interval) SECOND TO YEAR IDENTIFIER(x) ';'"},
        {"interval minute to second m;", false, "IDENTIFIER(interval) INTERVAL_QUALIFIER IDENTIFIER(m) ';'"},
        {"interval minute to hour m;", false, "IDENTIFIER(interval) MINUTE TO HOUR IDENTIFIER(m) ';'"},
        {"interval month to month m;", false, "IDENTIFIER(interval) INTERVAL_QUALIFIER IDENTIFIER(m) ';'"},
        {"interval month to year m;", false, "IDENTIFIER(interval) MONTH TO YEAR IDENTIFIER(m) ';'"},
        /* the input ends inside a qualifier: every token once, then the end */
        {"interval second (", false, "IDENTIFIER(interval) SECOND '('"},
        {"interval day to", false, "IDENTIFIER(interval) IDENTIFIER(day) TO"},
    };
    for (const LexCase &c : cases) {
        OutputCapture out;
        ret_value = 0;
        EXPECT_EQ(declaration_tokens(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(ret_value, 0) << "input: " << c.input;
    }
    /* outside a declare section the words are C text as before */
    OutputCapture out;
    // MINUTE is still a keyword here, but it is not turned into a qualifier.
    EXPECT_EQ(tokens("return minute * 60;", false), "IDENTIFIER(return) MINUTE '*' INTEGER_CONST(60) ';'");
    /* one declaration directly after EXEC SQL, also after storage words; not inside a statement */
    static const LexCase after_exec_sql[] = {
        {"datetime year to second x;", true, "IDENTIFIER(datetime) INTERVAL_QUALIFIER IDENTIFIER(x) ';'"},
        {"static const interval hour to minute *p;", true,
         "C_STATIC C_CONST INTERVAL INTERVAL_QUALIFIER '*' IDENTIFIER(p) ';'"},
        {"interval year;", true, "INTERVAL YEAR ';'"},
        {"select year to second x", true, "SELECT YEAR TO SECOND IDENTIFIER(x)"},
        {"select a, interval year to month x", true,
         "SELECT IDENTIFIER(a) ',' INTERVAL YEAR TO MONTH IDENTIFIER(x)"},
    };
    // The capture made before this loop is still in force for these rows.
    for (const LexCase &c : after_exec_sql) {
        ret_value = 0;
        EXPECT_EQ(tokens(c.input, c.sql), c.expected) << "input: " << c.input;
        EXPECT_EQ(ret_value, 0) << "input: " << c.input;
    }
}

TEST(EcqxLexer, InvalidBitStringIsAnErrorButScanningGoesOn)
{
    OutputCapture out;
    ret_value = 0;
    testing::internal::CaptureStderr();
    // The wrong digit does not cost the token: the literal arrives whole, with its "b" prefix, and
    // the identifier after it is read as usual.
    EXPECT_EQ(tokens("B'0102' x"), "BIT_STRING_CONST(b0102) IDENTIFIER(x)");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: invalid bit string literal"), std::string::npos);
    // The error is remembered in ret_value while scanning continues, unlike the fatal cases below,
    // which end the process.
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
    // Cleared so that the expected error does not reach a later test through the global.
    ret_value = 0;
}

TEST(EcqxLexer, ZeroLengthDelimitedIdentifier)
{
    OutputCapture out;
    ret_value = 0;
    testing::internal::CaptureStderr();
    // An empty identifier is reported but still delivered, with an empty text.
    EXPECT_EQ(tokens("\"\""), "QUOTED_TEXT()");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("zero-length delimited identifier"), std::string::npos);
    EXPECT_EQ(ret_value, EXIT_PARSE_ERROR);
    ret_value = 0;
}

TEST(EcqxLexer, NestedCommentsAreCopiedWhole)
{
    for (bool sql : {true, false}) {
        OutputCapture out;
        EXPECT_EQ(tokens("/* a /* b */ c */x", sql), "IDENTIFIER(x)");
        EXPECT_NE(out.text().find("/* a /* b */ c */"), std::string::npos) << out.text();
    }
}

TEST(EcqxLexer, CWhiteSpaceGoesToTheOutput)
{
    OutputCapture out;
    EXPECT_EQ(tokens("a \t b // rest\nc", false), "IDENTIFIER(a) IDENTIFIER(b) IDENTIFIER(c)");
    // The blank, tab and blank between "a" and "b" are followed by the blank before the comment,
    // hence two blanks in a row. The identifiers are missing because the lexer returns them as
    // tokens and does not write them.
    EXPECT_EQ(out.text(), " \t  // rest\n");
}

TEST(EcqxLexer, LinesAreCounted)
{
    OutputCapture out;
    // The returned file is not kept; the test closes it through base_yyin.
    start_input("a\nb\n'x\ny'\n");
    filtered_base_yylex();
    EXPECT_EQ(base_yylineno, 1);
    filtered_base_yylex();
    EXPECT_EQ(base_yylineno, 2);
    EXPECT_EQ(filtered_base_yylex(), TK_STRING_CONST);
    EXPECT_EQ(base_yylineno, 4);
    fclose(base_yyin);
    base_yyin = nullptr;
}

TEST(EcqxLexer, LongLiteralGrowsTheBuffer)
{
    OutputCapture out;
    // A single lost or doubled byte while the buffer is enlarged would make the comparison fail.
    std::string body(5000, 'q');
    EXPECT_EQ(tokens("'" + body + "'"), "STRING_CONST(" + body + ")");
}

// message is a regular expression that is searched for in the error output, so "*" and "$" are
// escaped in the rows.
struct FatalCase {
    const char *input;
    const char *message;
};

const FatalCase fatal_cases[] = {
    {"/* open", "ERROR: unterminated /\\* comment"},
    {"B'01", "ERROR: unterminated bit string literal"},
    {"X'01", "ERROR: unterminated hexadecimal string literal"},
    {"'abc", "ERROR: unterminated quoted string"},
    {"E'abc", "ERROR: unterminated quoted string"},
    {"\"abc", "ERROR: unterminated quoted identifier"},
    {"$x$abc", "ERROR: unterminated dollar-quoted string at or near \"\\$x\\$abc\""},
};

TEST(EcqxLexerDeathTest, UnterminatedLiteralsAreFatal)
{
    for (const FatalCase &c : fatal_cases) {
        // The statement runs in a child process, since the lexer exits on these errors. If it
        // returned instead, exit(0) would end the child with the wrong code and the row would
        // fail.
        EXPECT_EXIT(
            {
                OutputCapture out;
                tokens(c.input);
                exit(0);
            },
            testing::ExitedWithCode(EXIT_PARSE_ERROR), c.message)
            << c.input;
    }
}

TEST(EcqxKeywords, TablesAreSortedAndSized)
{
    // The sizes are fixed here, so adding or removing a keyword means changing the number as well.
    EXPECT_EQ(NumSQLScanKeywords, 396);
    EXPECT_EQ(NumECQXScanKeywords, 43);
    EXPECT_EQ(NumScanCKeywords, 26);
    struct {
        const ScanKeyword *table;
        int n;
    } tables[] = {{SQLScanKeywords, NumSQLScanKeywords}, {ECQXScanKeywords, NumECQXScanKeywords},
                  {ScanCKeywords, NumScanCKeywords}};
    // Each name must be strictly less than the next, which rules out duplicates too. The order is
    // that of strcmp, where capitals come before small letters; a binary search would miss words
    // in a table sorted in another way.
    for (auto &t : tables)
        for (int i = 1; i < t.n; i++)
            EXPECT_LT(strcmp(t.table[i - 1].name, t.table[i].name), 0) << t.table[i].name;
    /* No embedded keyword is also an SQL keyword: the SQL table is searched first. */
    for (int i = 0; i < NumECQXScanKeywords; i++)
        EXPECT_EQ(ScanKeywordLookup(ECQXScanKeywords[i].name, SQLScanKeywords, NumSQLScanKeywords), nullptr)
            << ECQXScanKeywords[i].name;
}

TEST(EcqxKeywords, Lookups)
{
    // Checked with ASSERT because the next line dereferences the result.
    ASSERT_NE(ScanECQXKeywordLookup("SeLeCt"), nullptr);
    // Lookups for SQL ignore case.
    EXPECT_EQ(ScanECQXKeywordLookup("SeLeCt")->value, TK_SELECT);
    EXPECT_EQ(ScanECQXKeywordLookup("WHENEVER")->value, TK_WHENEVER);
    EXPECT_EQ(ScanECQXKeywordLookup("nosuchword"), nullptr);
    EXPECT_EQ(ScanCKeywordLookup("int")->value, TK_INT);
    // C keywords must match exactly, so "Int" is an ordinary identifier.
    EXPECT_EQ(ScanCKeywordLookup("Int"), nullptr);
    EXPECT_EQ(ScanCKeywordLookup("volatile")->value, TK_C_VOLATILE);
    EXPECT_EQ(ScanCKeywordLookup("VARCHAR")->value, TK_VARCHAR);
    EXPECT_EQ(ScanCKeywordLookup("year")->value, TK_YEAR);
}

} // namespace

namespace {

/* depth nested IFDEFs of a defined name around one identifier, and their ENDIFs. */
std::string nested_ifdefs(int depth)
{
    // A depth of 1 gives the lines "EXEC SQL IFDEF D;", "inside", "EXEC SQL ENDIF;" and then
    // "after" without a line break. Each IFDEF has its own line, which ties the line number in an
    // error to the depth reached.
    std::string text;
    for (int i = 0; i < depth; i++)
        text += "EXEC SQL IFDEF D;\n";
    text += "inside\n";
    for (int i = 0; i < depth; i++)
        text += "EXEC SQL ENDIF;\n";
    return text + "after";
}

TEST(EcqxDirectives, ConditionsNest127Deep)
{
    // Without the definition the IFDEF branches would be skipped and "inside" would be missing.
    add_preprocessor_define("D");
    OutputCapture out;
    // "after" shows that the conditions were all closed again. The output then holds 127 + 1 + 127
    // = 255 line breaks, one for each line of the input that ends in one.
    EXPECT_EQ(tokens(nested_ifdefs(127), false), "IDENTIFIER(inside) IDENTIFIER(after)");
    /* Every line break of the directives stays in the output. */
    EXPECT_EQ(out.text(), std::string(127, '\n') + "\n" + std::string(127, '\n'));
}

TEST(EcqxDirectivesDeathTest, The128thLevelIsRefused)
{
    add_preprocessor_define("D");
    EXPECT_EXIT(
        {
            OutputCapture out;
            tokens(nested_ifdefs(128), false);
            exit(0);
        },
        testing::ExitedWithCode(EXIT_PARSE_ERROR), "test.qxc:128: ERROR: too many nested EXEC SQL IFDEF conditions");
}

TEST(EcqxDirectives, DefinesInSqlAndC)
{
    OutputCapture out;
    // The DEFINE itself yields no token. After it the name is replaced both inside an SQL
    // statement and in the C text that follows, so the grammar sees "tab" in both places.
    EXPECT_EQ(tokens("EXEC SQL DEFINE T tab;\nEXEC SQL SELECT * FROM T;\nT", false),
              "EXEC_SQL SELECT '*' FROM IDENTIFIER(tab) ';' IDENTIFIER(tab)");
}

} // namespace
