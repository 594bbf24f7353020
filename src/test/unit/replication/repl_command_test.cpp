// The replication command language: what parses into which node, and the
// syntax errors, all with SQLSTATE 42601.
#include "corvex.h"

#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "replication/replnodes.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Parses text; the error message, or "" when it parsed.
std::string parse(const std::string &text)
{
    // Cleared before each parse, so a failed parse cannot leave the node of an earlier call to be
    // taken for its own.
    replication_parse_result = nullptr;
    // The parser takes no argument and reads whatever the scanner was last given, so the scanner
    // is set up first. Both calls run inside catch_error, so an error raised by either one comes
    // back as a value.
    auto err = catch_error([&] {
        replication_scanner_init(text.c_str());
        EXPECT_EQ(replication_yyparse(), 0);
    });
    if (err) {
        // Checking the SQLSTATE here covers each failing text that goes through this helper, so
        // the callers compare only messages.
        EXPECT_EQ(err->sqlstate_text(), "42601") << text;
        return err->message;
    }
    return "";
}

TEST(ReplCommandTest, CommandsAndErrors)
{
    // Rows that expect an error carry T_Invalid only to fill the field; the loop below compares
    // the tag for rows that parse.
    struct Case {
        const char *text;
        const char *error; // "" when it parses
        NodeTag tag;
    } cases[] = {
        {"IDENTIFY_SYSTEM", "", T_IdentifySystemCommand},
        {"IDENTIFY_SYSTEM;", "", T_IdentifySystemCommand},
        {"  IDENTIFY_SYSTEM\t\n ; ", "", T_IdentifySystemCommand},
        {"IDENTIFY_SYSTEM;;", "syntax error", T_Invalid},
        {"identify_system", "syntax error: unexpected character \"i\"", T_Invalid},
        {"IDENTIFY_SYSTEM\r", "syntax error: unexpected character \"\r\"", T_Invalid},
        {"START_REPLICATION 1/2G", "", T_StartReplicationCommand},
        {"START_REPLICATION G/0", "invalid streaming start location", T_Invalid},
        {"START_REPLICATION 1G/2", "invalid streaming start location", T_Invalid},
        {"START_REPLICATION", "syntax error", T_Invalid},
        {"START_REPLICATION 1/0 1/0", "syntax error", T_Invalid},
        {"BASE_BACKUP", "", T_BaseBackupCommand},
        {"BASE_BACKUP LABEL 'x' , FAST", "syntax error", T_Invalid},
        {"BASE_BACKUP LABEL 'x", "unterminated quoted string", T_Invalid},
        {"BASE_BACKUP LABEL", "syntax error", T_Invalid},
        {"BASE_BACKUP WALX", "syntax error: unexpected character \"X\"", T_Invalid},
        // One position token (not FAST), whose text is no "%X/%X".
        {"BASE_BACKUP FAST1/0", "invalid streaming start location", T_Invalid},
        {"BASE_BACKUP 1/0", "syntax error", T_Invalid},
        {"", "syntax error", T_Invalid},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.text), c.error) << c.text;
        if (c.error[0] == '\0') {
            // A fatal assertion, because nodeTag on the next line would read through a null
            // pointer.
            ASSERT_NE(replication_parse_result, nullptr) << c.text;
            EXPECT_EQ(nodeTag(replication_parse_result), c.tag) << c.text;
        }
    }
}

TEST(ReplCommandTest, StartPositionHalves)
{
    // The G belongs to the token but ends the hexadecimal reading, so "2G" yields 2. In the first
    // half a stray G is fatal, as "1G/2" and "G/0" in the table above show, because the slash must
    // follow the digits directly.
    ASSERT_EQ(parse("START_REPLICATION 1/2G"), "");
    auto *cmd = (StartReplicationCommand *) replication_parse_result;
    EXPECT_EQ(cmd->startpoint.xlogid, 1u);
    EXPECT_EQ(cmd->startpoint.xrecoff, 2u);
    // Lower-case digits are accepted too. The offset ff000000 has its top bit set, so it would not
    // survive being read into a signed 32-bit value.
    ASSERT_EQ(parse("START_REPLICATION 1a/ff000000"), "");
    // Fetched again because parse replaced the result; the old pointer still refers to the first
    // command.
    cmd = (StartReplicationCommand *) replication_parse_result;
    EXPECT_EQ(cmd->startpoint.xlogid, 0x1Au);
    EXPECT_EQ(cmd->startpoint.xrecoff, 0xFF000000u);
}

TEST(ReplCommandTest, BaseBackupOptionsInOrder)
{
    ASSERT_EQ(parse("BASE_BACKUP"), "");
    // With no options the list is NIL, not a list holding defaults.
    EXPECT_EQ(((BaseBackupCommand *) replication_parse_result)->options, NIL);

    // The doubled quote stands for one quote inside the text and does not end it: 'it''s' becomes
    // it's.
    ASSERT_EQ(parse("BASE_BACKUP LABEL 'it''s' FAST"), "");
    List *opts = ((BaseBackupCommand *) replication_parse_result)->options;
    // Must hold before linitial and lsecond are followed below; a shorter list would give them
    // nothing to read.
    ASSERT_EQ(list_length(opts), 2);
    auto *label = (DefElem *) linitial(opts);
    EXPECT_STREQ(label->defname, "label");
    EXPECT_STREQ(strVal(label->arg), "it's");
    EXPECT_STREQ(((DefElem *) lsecond(opts))->defname, "fast");
    // An option that is a bare keyword carries the integer 1 as its argument, while LABEL carries
    // a string.
    EXPECT_EQ(intVal(((DefElem *) lsecond(opts))->arg), 1);

    // Repeats are left for the backup to refuse; a quoted text keeps newlines and backslashes.
    ASSERT_EQ(parse("BASE_BACKUP PROGRESS LABEL 'a\\\nb' FAST FAST WAL NOWAIT"), "");
    opts = ((BaseBackupCommand *) replication_parse_result)->options;
    // Six, because LABEL and its text make one element and the repeated FAST stays as two. The
    // length also bounds names[i++] in the loop below.
    ASSERT_EQ(list_length(opts), 6);
    const char *names[] = {"progress", "label", "fast", "fast", "wal", "nowait"};
    int i = 0;
    for (ListItem *lc = list_head(opts); lc != nullptr; lc = lnext(lc))
        EXPECT_STREQ(((DefElem *) lfirst(lc))->defname, names[i++]);
    // In the C++ literal this is the letter a, a backslash, a newline and the letter b: four
    // characters that come through unchanged.
    EXPECT_STREQ(strVal(((DefElem *) lsecond(opts))->arg), "a\\\nb");
}

TEST(ReplCommandTest, KeywordFollowedByLettersIsKeywordThenUnexpectedCharacter)
{
    // Calling the scanner directly shows where the tokens split. Through the parser, "BASE_BACKUP
    // WALX" gives only the final error and does not prove that WAL was recognised first.
    replication_scanner_init("WALX");
    EXPECT_EQ(replication_yylex(), K_WAL);
    // The scanner keeps its place between calls, so this one resumes at the X.
    auto err = catch_error([] { replication_yylex(); });
    ASSERT_TRUE(err);
    EXPECT_EQ(err->message, "syntax error: unexpected character \"X\"");

    // Letters and digits joined by a slash are one position token, the longest match.
    replication_scanner_init("AB1/0C;");
    EXPECT_EQ(replication_yylex(), RECPTR);
    // A and B are hexadecimal digits here, so the token splits at its slash into AB1 and 0C; the
    // semicolon is left for the next call.
    EXPECT_EQ(replication_yylval.recptr.xlogid, 0xAB1u);
    EXPECT_EQ(replication_yylval.recptr.xrecoff, 0xCu);
    EXPECT_EQ(replication_yylex(), ';');
    EXPECT_EQ(replication_yylex(), REPL_EOF);
}

} // namespace
