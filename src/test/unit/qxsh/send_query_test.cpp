// Sending statements: what reaches the server around the user's statement
// (BEGIN, the ON_ERROR_ROLLBACK savepoint, the FETCH_COUNT cursor), and what
// is shown: rows, command status, LASTOID, timing and notifications.
#include "corvex_fe.h"

#include "qxsh/query.h"
#include "qxsh/settings.h"
#include "session_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

class Sending : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Replaces the whole record, so it has to come before the output file and the connection
        // are stored in pset; afterwards it would wipe them.
        qxsh_test::fresh_settings();
        out = tmpfile();
        pset.query_output = out;
        server = std::make_unique<fake::Server>(qxsh_test::session_options());
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        // A fatal failure here skips the test body, but gtest still runs TearDown, which then
        // closes whatever SetUp had opened.
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
        pset.server_version = ZQserverVersion(pset.connection);
        pset.client_encoding = ZQclientEncoding(pset.connection);
    }
    void TearDown() override
    {
        // The connection is closed while the server object still exists; that member goes away
        // only when the fixture is destroyed, after TearDown.
        if (pset.connection != nullptr)
            ZQfinish(pset.connection);
        pset.connection = nullptr;
        fclose(out);
    }
    /* The statements the server got since the last call. */
    Strings sent()
    {
        // queries() returns the whole history each time, so seen holds how many entries were
        // already handed out. After "BEGIN" and "select 1" it is 2, and the next call returns the
        // entries from index 2 on.
        Strings all = qxsh_test::queries(*server);
        Strings fresh(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    std::string shown()
    {
        // The same stream is written by SendQuery and read here, and C wants a flush or a
        // reposition between the two.
        fflush(out);
        std::string text;
        rewind(out);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), out)) > 0)
            text.append(buf, n);
        // Swapping in an empty file makes the next call return only newer output.
        // pset.query_output has to follow at once, since the old stream is closed.
        fclose(out);
        out = tmpfile();
        pset.query_output = out;
        return text;
    }

    FILE *out = nullptr;
    std::unique_ptr<fake::Server> server;
    size_t seen = 0;
};

} // namespace

TEST(CommandNoBegin, StatementsThatMustNotOpenATransaction)
{
    // Many rows come in pairs that differ in one word: "cluster" alone must stay outside a block,
    // while "cluster t" may run in one. "beginning" shows that whole words are compared, and the
    // nested comment that comments are skipped by depth. In "/ vacuum" the single slash starts no
    // comment, so vacuum is not the first word.
    struct Case {
        const char *query;
        bool no_begin;
    } cases[] = {
        {"select 1", false},
        {"VACUUM t", true},
        {"  -- c\n /* a /* nested */ */ vacuum", true},
        {"/**/vacuum", true},
        {"--\nvacuum", true},
        {"begin", true},
        {"beginning", false},
        {"End", true},
        {"prepare transaction 'x'", true},
        {"prepare foo as select 1", false},
        {"cluster", true},
        {"cluster t", false},
        {"create index concurrently i on t(a)", true},
        {"create unique index concurrently i on t(a)", true},
        {"create index i on t(a)", false},
        {"create database d", true},
        {"create table t(a int)", false},
        {"drop tablespace s", true},
        {"drop table t", false},
        {"reindex system d", true},
        {"discard all", true},
        {"discard plans", false},
        {"/ vacuum", false},
    };
    // The query is added to the message because the loop would otherwise not tell which row
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(command_no_begin(c.query), c.no_begin) << c.query;
}

TEST(IsSelectCommand, SelectAndValuesEvenInParentheses)
{
    EXPECT_TRUE(is_select_command("SELECT 1"));
    EXPECT_TRUE(is_select_command(" ((select 1))"));
    EXPECT_TRUE(is_select_command("/* x */ values (1)"));
    EXPECT_FALSE(is_select_command("selected"));
    EXPECT_FALSE(is_select_command("update t set a = 1"));
    // Expected false although the statement ends in a SELECT: the leading word decides, and here
    // it is WITH.
    EXPECT_FALSE(is_select_command("with x as (select 1) select 1"));
}

TEST_F(Sending, AutocommitOffOpensATransactionBlockOnlyWhereAllowed)
{
    // The first select finds the session idle and gets a BEGIN in front. The second finds the
    // block already open and goes out alone.
    pset.autocommit = false;
    EXPECT_TRUE(SendQuery("select 1"));
    EXPECT_EQ(sent(), (Strings{"BEGIN", "select 1"}));
    EXPECT_TRUE(SendQuery("select 1"));
    EXPECT_EQ(sent(), (Strings{"select 1"})) << "already in a transaction block";
    EXPECT_TRUE(SendQuery("commit"));
    EXPECT_EQ(sent(), (Strings{"commit"}));
    EXPECT_TRUE(SendQuery("vacuum"));
    EXPECT_EQ(sent(), (Strings{"vacuum"}));
    // The BEGIN that the program added leaves no trace in the output: no "BEGIN" status stands
    // before the first table.
    EXPECT_EQ(shown(), " ?column? \n----------\n        1\n(1 row)\n\n ?column? \n----------\n        1\n(1 row)\n\n"
                       "COMMIT\nVACUUM\n");
}

TEST_F(Sending, AutocommitOnSendsTheStatementAlone)
{
    pset.autocommit = true;
    EXPECT_TRUE(SendQuery("select 1"));
    EXPECT_EQ(sent(), (Strings{"select 1"}));
}

TEST_F(Sending, OnErrorRollbackKeepsTheTransactionUsable)
{
    pset.autocommit = true;
    pset.interactive = true;
    pset.error_rollback = QXSH_ERROR_ROLLBACK_INTERACTIVE;
    ASSERT_TRUE(SendQuery("begin"));
    EXPECT_EQ(sent(), (Strings{"begin"})) << "no savepoint outside a transaction block";
    testing::internal::CaptureStderr();
    // The error moves the server's state from T to E. ROLLBACK TO brings it back to T, which is
    // why the next select is answered at all.
    EXPECT_FALSE(SendQuery("select 1/0"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR:  division by zero\n");
    EXPECT_EQ(sent(), (Strings{"SAVEPOINT qx_qxsh_temporary_savepoint", "select 1/0",
                               "ROLLBACK TO qx_qxsh_temporary_savepoint"}));
    EXPECT_TRUE(SendQuery("select 1")) << "the transaction is still usable";
    EXPECT_EQ(sent(), (Strings{"SAVEPOINT qx_qxsh_temporary_savepoint", "select 1",
                               "RELEASE qx_qxsh_temporary_savepoint"}));
    // In SQL, releasing a savepoint also drops the ones set after it, so a RELEASE here would
    // destroy "mine" right after the user created it.
    EXPECT_TRUE(SendQuery("savepoint mine"));
    EXPECT_EQ(sent(), (Strings{"SAVEPOINT qx_qxsh_temporary_savepoint", "savepoint mine"}))
        << "a user's SAVEPOINT leaves the temporary one in place";
    // The commit ends the block and its savepoints with it, so neither RELEASE nor ROLLBACK TO may
    // follow.
    EXPECT_TRUE(SendQuery("commit"));
    EXPECT_EQ(sent(), (Strings{"SAVEPOINT qx_qxsh_temporary_savepoint", "commit"}));
    EXPECT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_IDLE);
}

TEST_F(Sending, OnErrorRollbackInteractiveLeavesScriptsAlone)
{
    pset.autocommit = true;
    // The INTERACTIVE mode depends on this flag. With it off no savepoint is sent, and the failed
    // select leaves the transaction in error.
    pset.interactive = false;
    pset.error_rollback = QXSH_ERROR_ROLLBACK_INTERACTIVE;
    ASSERT_TRUE(SendQuery("begin"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SendQuery("select 1/0"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sent(), (Strings{"begin", "select 1/0"}));
    EXPECT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_INERROR);
}

TEST_F(Sending, FetchCountReadsThroughACursorAndPrintsOneTable)
{
    pset.autocommit = true;
    // Five rows in chunks of two arrive as 2, 2 and 1; the short third chunk ends the reading.
    // BEGIN and COMMIT surround it because the server accepts DECLARE only inside a transaction
    // block.
    pset.fetch_count = 2;
    EXPECT_TRUE(SendQuery("select * from five"));
    EXPECT_EQ(sent(), (Strings{"BEGIN", "DECLARE _qxsh_cursor NO SCROLL CURSOR FOR\nselect * from five",
                               "FETCH FORWARD 2 FROM _qxsh_cursor", "FETCH FORWARD 2 FROM _qxsh_cursor",
                               "FETCH FORWARD 2 FROM _qxsh_cursor", "CLOSE _qxsh_cursor", "COMMIT"}));
    // One header and one footer for three results: the footer counts the rows over all chunks.
    EXPECT_EQ(shown(), " n \n---\n 1\n 2\n 3\n 4\n 5\n(5 rows)\n\n");
    EXPECT_TRUE(SendQuery("(select * from five)"));
    EXPECT_EQ(sent().size(), 7U) << "a parenthesized SELECT also uses the cursor";
    EXPECT_TRUE(SendQuery("update t set a = 1"));
    EXPECT_EQ(sent(), (Strings{"update t set a = 1"}));
}

TEST_F(Sending, FetchCountAtTheRowCountNeedsOneMoreFetch)
{
    /* A chunk as large as FETCH_COUNT may not be the last; one below it is. */
    pset.autocommit = true;
    // The first FETCH returns 5 rows, as many as asked for, so a second one is needed and returns
    // none. With 6 the first FETCH already comes back short and the second is saved.
    pset.fetch_count = 5;
    EXPECT_TRUE(SendQuery("select * from five"));
    EXPECT_EQ(sent().size(), 6U); /* BEGIN, DECLARE, 2 FETCH, CLOSE, COMMIT */
    pset.fetch_count = 6;
    EXPECT_TRUE(SendQuery("select * from five"));
    EXPECT_EQ(sent().size(), 5U);
    // Both runs print the same table; the empty last chunk adds neither a header nor a second
    // footer.
    EXPECT_EQ(shown(), std::string(" n \n---\n 1\n 2\n 3\n 4\n 5\n(5 rows)\n\n") +
                           " n \n---\n 1\n 2\n 3\n 4\n 5\n(5 rows)\n\n");
}

TEST_F(Sending, InsertReturningPrintsRowsThenStatusAndSetsLastoid)
{
    pset.autocommit = true;
    // A value the server will not send makes the change visible: the 0 in "INSERT 0 1" is the OID
    // and the 1 is the row count.
    SetVariable(pset.variables, "LASTOID", "99");
    EXPECT_TRUE(SendQuery("insert into t values (7) returning id"));
    EXPECT_EQ(shown(), " id \n----\n  7\n(1 row)\n\nINSERT 0 1\n");
    EXPECT_STREQ(GetVariable(pset.variables, "LASTOID"), "0");
    pset.quiet = true;
    EXPECT_TRUE(SendQuery("update t"));
    EXPECT_EQ(shown(), "") << "quiet hides the status line";
}

TEST_F(Sending, HtmlFormatWritesTheStatusAsAnEscapedParagraph)
{
    pset.autocommit = true;
    pset.print_options.table.format = PRINT_HTML;
    FILE *log = tmpfile();
    pset.log_stream = log;
    EXPECT_TRUE(SendQuery("odd tag"));
    EXPECT_EQ(shown(), "<p>TAG &lt;a &amp; &quot;b&quot;&gt;</p>\n");
    pset.print_options.table.format = PRINT_UNALIGNED;
    EXPECT_TRUE(SendQuery("odd tag"));
    EXPECT_EQ(shown(), "TAG <a & \"b\">\n") << "other formats write the status as it is";
    // Taken out of the settings before the file is closed, so that nothing can still write to it.
    pset.log_stream = nullptr;
    fflush(log);
    rewind(log);
    char buf[256] = {0};
    size_t n = fread(buf, 1, sizeof buf - 1, log);
    fclose(log);
    std::string logged(buf, n);
    EXPECT_NE(logged.find("**************************\n\nTAG <a & \"b\">\n"), std::string::npos)
        << "the log gets the plain status: " << logged;
    // The first statement ran in HTML format, so this shows that the paragraph markup stays out of
    // the log.
    EXPECT_EQ(logged.find("<p>"), std::string::npos) << logged;
}

TEST_F(Sending, ACopyOutGoesToTheQueryOutputAndSucceeds)
{
    pset.autocommit = true;
    EXPECT_TRUE(SendQuery("copy t to stdout"));
    // Only the copied data appears; the server's "COPY 1" status is not printed into it.
    EXPECT_EQ(shown(), "7\n");
    EXPECT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
}

TEST_F(Sending, TimingIsPrintedEvenForAFailingStatement)
{
    pset.autocommit = true;
    pset.timing = true;
    // The timing line goes to stdout rather than to pset.query_output, so shown() would not see
    // it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SendQuery("fail"));
    std::string err = testing::internal::GetCapturedStderr();
    std::string text = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, which makes it a prefix test. The number
    // itself varies, so only both ends of the line are checked.
    EXPECT_EQ(text.rfind("Time: ", 0), 0U) << text;
    EXPECT_EQ(text.substr(text.size() - 4), " ms\n");
    EXPECT_EQ(err, "ERROR:  division by zero\n");
}

TEST_F(Sending, NotificationsAreShownAfterTheResult)
{
    pset.autocommit = true;
    EXPECT_TRUE(SendQuery("notify"));
    // The server sends the notification ahead of the command status, yet it is printed after it.
    EXPECT_EQ(shown(), "NOTIFY\nAsynchronous notification \"chan\" with payload \"hello\" received from server "
                       "process with PID 4242.\n");
}

TEST(SendingUnconnected, SaysSoAndSendsNothing)
{
    // A plain TEST without the fixture, which would connect. The record is cleared because an
    // earlier test may have left values in it.
    pset = QxshSettings{};
    pset.program_name = "qxsh";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SendQuery("select 1"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "You are currently not connected to a database.\n");
}
