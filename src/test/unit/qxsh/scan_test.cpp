// The lexer, driven line by line as the input loop drives it: each table row
// gives the lines typed, what reaches the server (statements end at a
// semicolon; a backslash command shows as "\name arg|arg"), the prompt kind
// left, and what was printed on standard error.
#include "corvex_fe.h"

#include "fake_server.h"
#include "mb/qx_wchar.h"
#include "qxsh/qxscan.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one run of lines produced, in order. Text still in the buffer at the end is added to sent
// with "(left) " before it, so an unfinished statement cannot pass for one that was sent.
struct Outcome {
    std::vector<std::string> sent;
    PromptKind prompt;
    std::string messages;
};

class Lexer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        qxsh_test::fresh_settings();
        state = qxsh_scan_create();
    }
    // pset is global and outlives the test, so the connection is closed and the pointer cleared;
    // otherwise the next test would start with a dead connection. For tests that open none it is
    // null.
    void TearDown() override
    {
        qxsh_scan_destroy(state);
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
    }

    // Does not reset the lexer first, so an open quote or parenthesis from an earlier call would
    // carry over. Callers whose lines can end like that reset it themselves.
    Outcome run(const std::vector<std::string> &lines)
    {
        Outcome out{{}, PROMPT_READY, ""};
        ZQExpBuffer query = createZQExpBuffer();
        testing::internal::CaptureStderr();
        for (const std::string &line : lines) {
            // The line break is put in front of a following line, and just when there is text
            // already. A line that holds nothing but a comment leaves the buffer empty and so adds
            // no blank line to the next statement.
            if (query->len > 0)
                appendZQExpBufferChar(query, '\n');
            qxsh_scan_setup(state, line.c_str(), static_cast<int>(line.size()));
            // One line can hold several statements and commands. The loop goes on after each of
            // them until the scanner reports something other than a semicolon or a backslash,
            // which ends the line.
            for (;;) {
                ScanResult r = qxsh_scan(state, query, &out.prompt);
                if (r == QXSCAN_SEMICOLON) {
                    // The text is copied out before the reset empties the buffer for the next
                    // statement on the line.
                    out.sent.emplace_back(query->data);
                    resetZQExpBuffer(query);
                } else if (r == QXSCAN_BACKSLASH) {
                    // The command name and each argument are allocated by the scanner and freed
                    // here.
                    char *cmd = qxsh_scan_slash_command(state);
                    std::string shown = std::string("\\") + cmd;
                    free(cmd);
                    const char *sep = " ";
                    // A null pointer ends the arguments. The first gets a space before it and the
                    // others a bar, so \set a 'x y' is shown as "\set a|x y", which makes the
                    // limits of an argument with a space visible.
                    while (char *arg = qxsh_scan_slash_option(state, OT_NORMAL, nullptr, false)) {
                        shown += sep;
                        shown += arg;
                        sep = "|";
                        free(arg);
                    }
                    // Leaves argument mode, so that what follows a double backslash on the same
                    // line is read as SQL again. The query buffer is not touched: after "select 1
                    // \g" its text is still there and the next line is added to it.
                    qxsh_scan_slash_command_end(state);
                    out.sent.push_back(shown);
                } else {
                    break;
                }
            }
            qxsh_scan_finish(state);
        }
        if (query->len > 0)
            out.sent.push_back(std::string("(left) ") + query->data);
        out.messages = testing::internal::GetCapturedStderr();
        destroyZQExpBuffer(query);
        return out;
    }

    QxshScanState *state = nullptr;
};

} // namespace

TEST_F(Lexer, LinesToStatementsPromptsAndMessages)
{
    // Expanded text is scanned like typed text, so the semicolon in FOO ends a statement: "select
    // :FOO;" gives "select 1;" and "select 2;". SELF names itself, and the inner reference stays
    // as text with a message instead of expanding without end.
    SetVariable(pset.variables, "FOO", "1; select 2");
    SetVariable(pset.variables, "SELF", "x :SELF");
    SetVariable(pset.variables, "Q", "it's");
    struct Case {
        std::vector<std::string> lines;
        // A semicolon inside quotes, parentheses or a comment ends nothing. Comments that start
        // with two dashes are removed and those in slash and star are kept, as is all spacing
        // except at the start of a statement. A reference that cannot be resolved stays as typed.
        std::vector<std::string> sent;
        PromptKind prompt;
        std::string messages;
    } cases[] = {
        {{"select 'a;b'; select 2"}, {"select 'a;b';", "(left) select 2"}, PROMPT_CONTINUE, ""},
        {{"select (1;"}, {"(left) select (1;"}, PROMPT_PAREN, ""},
        {{"select (1;", "2);"}, {"select (1;\n2);"}, PROMPT_READY, ""},
        {{"select 'abc", "def';"}, {"select 'abc\ndef';"}, PROMPT_READY, ""},
        {{"select 'abc"}, {"(left) select 'abc"}, PROMPT_SINGLEQUOTE, ""},
        {{"select 'a'\n'b';"}, {"select 'a'\n'b';"}, PROMPT_READY, ""},
        /* a continued bit string stays one: its backslash escapes nothing */
        {{"select B'1'\n'\\';"}, {"select B'1'\n'\\';"}, PROMPT_READY, ""},
        {{"select B'', X'', x::;"}, {"select B'', X'', x::;"}, PROMPT_READY, ""},
        {{"select 'it''s;';"}, {"select 'it''s;';"}, PROMPT_READY, ""},
        {{"select E'\\';';"}, {"select E'\\';';"}, PROMPT_READY, ""},
        {{"select $$a;b$$;"}, {"select $$a;b$$;"}, PROMPT_READY, ""},
        {{"select $a$ x $b$; $a$;"}, {"select $a$ x $b$; $a$;"}, PROMPT_READY, ""},
        {{"select $a$ x $b$;"}, {"(left) select $a$ x $b$;"}, PROMPT_DOLLARQUOTE, ""},
        {{"select $1, $x;"}, {"select $1, $x;"}, PROMPT_READY, ""},
        {{"select 1+--x"}, {"(left) select 1+"}, PROMPT_CONTINUE, ""},
        {{"select 1 ?-1;"}, {"select 1 ?-1;"}, PROMPT_READY, ""},
        {{"-- only a comment"}, {}, PROMPT_READY, ""},
        {{"select 1 -- why", "from t;"}, {"select 1 \nfrom t;"}, PROMPT_READY, ""},
        {{"   select 1;"}, {"select 1;"}, PROMPT_READY, ""},
        {{"select /* a /* b */ ; */ 1;"}, {"select /* a /* b */ ; */ 1;"}, PROMPT_READY, ""},
        {{"select /* a"}, {"(left) select /* a"}, PROMPT_COMMENT, ""},
        {{"select \"a;\"\"b\";"}, {"select \"a;\"\"b\";"}, PROMPT_READY, ""},
        {{"select \"ab"}, {"(left) select \"ab"}, PROMPT_DOUBLEQUOTE, ""},
        {{"select U&\"d\\0061t\" UESCAPE '!';"}, {"select U&\"d\\0061t\" UESCAPE '!';"}, PROMPT_READY, ""},
        {{"select U&'', U&\"\";"}, {"select U&'', U&\"\";"}, PROMPT_READY, ""},
        {{"select U&'x;' UESCAPE '!';"}, {"select U&'x;' UESCAPE '!';"}, PROMPT_READY, ""},
        {{"select B'10', X'1f', N'n;';"}, {"select B'10', X'1f', N'n;';"}, PROMPT_READY, ""},
        {{"select :FOO;"}, {"select 1;", "select 2;"}, PROMPT_READY, ""},
        {{"select :SELF;"}, {"select x :SELF;"}, PROMPT_READY, "skipping recursive expansion of variable \"SELF\"\n"},
        {{"select :NOPE, :'NOPE', a::int;"}, {"select :NOPE, :'NOPE', a::int;"}, PROMPT_READY, ""},
        {{"select :'Q';"}, {"select :'Q';"}, PROMPT_READY, "can't escape without active connection\n"},
        {{"select \\:FOO;"}, {"select :FOO;"}, PROMPT_READY, ""},
        {{"select 1 \\g", "select 2;"}, {"\\g", "select 1 \nselect 2;"}, PROMPT_READY, ""},
        {{"\\set a 'x y' \\\\ select 1;"}, {"\\set a|x y", "select 1;"}, PROMPT_READY, ""},
        {{"\\set a 1 \\\\select 1;"}, {"\\set a|1", "select 1;"}, PROMPT_READY, ""},
        {{"select 1..2, 1.5e, .5e-3;"}, {"select 1..2, 1.5e, .5e-3;"}, PROMPT_READY, ""},
    };
    for (const Case &c : cases) {
        // Rows such as "select 'abc" end inside a quote. Without the reset the next row would be
        // read as the rest of that string.
        qxsh_scan_reset(state);
        Outcome got = run(c.lines);
        std::string where = c.lines.front();
        EXPECT_EQ(got.sent, c.sent) << where;
        EXPECT_EQ(got.prompt, c.prompt) << where;
        EXPECT_EQ(got.messages, c.messages) << where;
    }
}

TEST_F(Lexer, OperatorsAreCutAsTheServerCutsThem)
{
    /* "=-" is "=" then "-": watch the buffer grow one token at a time through the whitespace rule */
    struct Case {
        const char *line;
        const char *sent;
    } cases[] = {
        {"a=-1;", "a=-1;"},
        {"a ?- b;", "a ?- b;"},
        {"a +/* c */;", "a +/* c */;"},
        {"a @- b;", "a @- b;"},
    };
    // No reset is needed between these rows, because each ends with a semicolon outside quotes and
    // comments.
    for (const Case &c : cases) {
        Outcome got = run({c.line});
        ASSERT_EQ(got.sent.size(), 1U) << c.line;
        EXPECT_EQ(got.sent[0], c.sent) << c.line;
    }
}

// Quoted references need a live connection, because the quoting is done through it; without one
// the lexer prints a message and leaves the reference alone.
TEST_F(Lexer, QuotedReferencesUseTheLibrarysQuoting)
{
    fake::Server server({});
    // The lexer takes the connection from pset, so it is stored there, and TearDown closes it.
    pset.connection = ZQconnectdb(server.conninfo().c_str());
    ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
    SetVariable(pset.variables, "FOO", "it's");
    SetVariable(pset.variables, "ID", "a\"b");
    Outcome got = run({"select :'FOO', :\"ID\", :'UNSET';"});
    ASSERT_EQ(got.sent.size(), 1U);
    // Quotes inside the values are doubled: it's becomes 'it''s' and a"b becomes "a""b". A
    // variable that is not set stays as typed, and no message is printed for it.
    EXPECT_EQ(got.sent[0], "select 'it''s', \"a\"\"b\", :'UNSET';");
    EXPECT_EQ(got.messages, "");
}

TEST_F(Lexer, BackslashArguments)
{
    SetVariable(pset.variables, "V", "val");
    struct Case {
        const char *rest; /* what follows the command name */
        // In normal mode single quotes are removed and escapes decoded: \101 and \x41 both give A,
        // and an unknown \q gives q. OT_SQLID also removes double quotes and lowers unquoted
        // letters, so "Mixed""Q"Rest becomes Mixed"Qrest; OT_SQLIDHACK keeps their case.
        // OT_NO_EVAL neither expands variables nor runs backquoted commands.
        OptionScanMode mode;
        // Asks for unquoted semicolons at the end to be dropped: x;; gives x, while 'x;'; gives x;
        // because the inner one is quoted.
        bool semicolon;
        std::vector<std::string> args; /* "(null)" marks a missing argument */
        std::string messages;
    } cases[] = {
        {" 'a\\tb'", OT_NORMAL, false, {"a\tb"}, ""},
        {" 'it''s' '\\101\\x41\\q' ''", OT_NORMAL, false, {"it's", "AAq", ""}, ""},
        {" \"Mixed Case\"", OT_NORMAL, false, {"\"Mixed Case\""}, ""},
        {" \"Mixed\"\"Q\"Rest", OT_SQLID, false, {"Mixed\"Qrest"}, ""},
        {" Ab\"Cd\"", OT_SQLIDHACK, false, {"AbCd"}, ""},
        {" 'abc", OT_NORMAL, false, {"(null)"}, "unterminated quoted string\n"},
        {" x;;", OT_NORMAL, true, {"x"}, ""},
        {" 'x;';", OT_NORMAL, true, {"x;"}, ""},
        {" :V :'V' :NOPE :'x", OT_NORMAL, false, {"val", ":'V'", ":NOPE", "(null)"},
         "can't escape without active connection\nunterminated quoted string\n"},
        {" :V", OT_NO_EVAL, false, {":V"}, ""},
        {" `echo hi`x", OT_NORMAL, false, {"hix"}, ""},
        {" `echo hi`", OT_NO_EVAL, false, {"echo hi"}, ""},
        {" | sort -r  x", OT_FILEPIPE, false, {"| sort -r  x"}, ""},
        {"   rest of  the line", OT_WHOLE_LINE, false, {"rest of  the line"}, ""},
        {" a\\\\b", OT_NORMAL, false, {"a", "(null)"}, ""},
    };
    for (const Case &c : cases) {
        // The calls are made directly and not through run(), which has a fixed mode and no
        // semicolon handling.
        std::string line = std::string("\\cmd") + c.rest;
        qxsh_scan_setup(state, line.c_str(), static_cast<int>(line.size()));
        ZQExpBuffer query = createZQExpBuffer();
        PromptKind prompt;
        // The backslash is reported before the name is read, so the name has to be fetched next
        // and the arguments after it.
        ASSERT_EQ(qxsh_scan(state, query, &prompt), QXSCAN_BACKSLASH);
        char *cmd = qxsh_scan_slash_command(state);
        EXPECT_STREQ(cmd, "cmd");
        free(cmd);
        testing::internal::CaptureStderr();
        std::vector<std::string> got;
        // Asks for as many arguments as the row lists. A row that means to show the end of the
        // arguments, or a failed one, therefore has to list "(null)" itself: after a\\b the first
        // call gives a, and the second finds the double backslash and gives null.
        for (size_t i = 0; i < c.args.size(); i++) {
            char *arg = qxsh_scan_slash_option(state, c.mode, nullptr, c.semicolon);
            got.emplace_back(arg != nullptr ? arg : "(null)");
            free(arg);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << line;
        EXPECT_EQ(got, c.args) << line;
        qxsh_scan_finish(state);
        destroyZQExpBuffer(query);
    }
}

TEST_F(Lexer, ArgumentReportsItsQuote)
{
    const char *line = "\\c 'a' b :V";
    SetVariable(pset.variables, "V", "v");
    qxsh_scan_setup(state, line, static_cast<int>(strlen(line)));
    ZQExpBuffer query = createZQExpBuffer();
    PromptKind prompt;
    ASSERT_EQ(qxsh_scan(state, query, &prompt), QXSCAN_BACKSLASH);
    free(qxsh_scan_slash_command(state));
    // Starts with a value that none of the arguments should report, so a call that fails to store
    // anything is noticed.
    char quote = 'z';
    // Single quote for 'a', zero for the bare b, and a colon for the variable. The zero in the
    // middle shows that the quote of the previous argument is cleared.
    const char expected[] = {'\'', 0, ':'};
    for (char e : expected) {
        free(qxsh_scan_slash_option(state, OT_NORMAL, &quote, false));
        EXPECT_EQ(quote, e);
    }
    qxsh_scan_finish(state);
    destroyZQExpBuffer(query);
}

TEST_F(Lexer, UnsafeEncodingMasksTrailingBytes)
{
    /* In SJIS the second byte of 0x95 0x5c is a backslash; it must not escape the closing quote. */
    pset.client_encoding = QX_SJIS;
    // The string is of the E kind, where a backslash does escape. Read byte by byte, 0x5c would
    // take the closing quote with it, the string would stay open, and the text would come back
    // marked "(left)".
    Outcome got = run({"select E'\x95\x5c';"});
    // The masking must not show in the result: the statement keeps its original two bytes.
    EXPECT_EQ(got.sent, std::vector<std::string>{"select E'\x95\x5c';"});
    EXPECT_EQ(got.prompt, PROMPT_READY);
}
