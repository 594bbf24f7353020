// The large-object commands against a stand-in server that keeps the
// objects in memory: their own transactions under AUTOCOMMIT, failed
// transactions, comments, LASTOID, and the listing.
#include "corvex_fe.h"

#include "lo_server.h"
#include "qxsh/command.h"
#include "qxsh/settings.h"
#include "session_server.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using Outcome = qxsh_test::SlashOutcome;

// Each test gets its own server and connection, but the commands work on the process-wide pset.
// The tests drive a command through slash() and then check both sides: what the client printed and
// sent, and what the server holds in st.
class LoCommands : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The tests below change AUTOCOMMIT, LASTOID and the table format in pset, which outlives
        // a fixture, so the settings are renewed before anything else is set up.
        qxsh_test::fresh_settings();
        SetVariable(pset.variables, "AUTOCOMMIT", "on");
        state = qxsh_scan_create();
        fake::Server::Options o = fake::lo_options(st);
        server = std::make_unique<fake::Server>(o);
        pset.connection = ZQconnectdb(server->conninfo().c_str());
        // A fatal failure here makes gtest skip the test body, though TearDown still runs.
        ASSERT_EQ(ZQstatus(pset.connection), CONNECTION_OK);
        SyncVariables();
        file = dir / "data.txt";
        std::ofstream(file) << "hello large object\n";
    }
    // The connection is closed while the server is still alive, since members are destroyed after
    // TearDown. The last test arrives with pset.connection already null.
    void TearDown() override
    {
        qxsh_scan_destroy(state);
        ZQfinish(pset.connection);
        pset.connection = nullptr;
    }
    Outcome slash(const std::string &line) { return qxsh_test::run_slash(state, line, nullptr, server.get()); }
    static std::string var(const char *name)
    {
        const char *v = GetVariable(pset.variables, name);
        return v != nullptr ? v : "(unset)";
    }

    // Shared with the server through lo_options(), so a test can read objects, comments and calls
    // directly after a command.
    std::shared_ptr<fake::LoState> st = std::make_shared<fake::LoState>();
    std::unique_ptr<fake::Server> server;
    QxshScanState *state = nullptr;
    ScratchDir dir;
    std::string file;
};

TEST_F(LoCommands, ImportRunsInItsOwnTransactionAndSetsLastOid)
{
    Outcome r = slash("lo_import " + file + " 'it''s a \\\\ comment'");
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    EXPECT_EQ(r.out, "lo_import 16400\n");
    // The import itself does not show among the queries sent; such calls are counted in st->calls
    // instead.
    EXPECT_EQ(r.sent, (std::vector<std::string>{"BEGIN", "COMMENT ON LARGE OBJECT 16400 IS 'it''s a \\ comment'",
                                                "COMMIT"}));
    EXPECT_EQ(st->comments[16400], "it's a \\ comment");
    EXPECT_EQ(st->objects[16400], "hello large object\n");
    EXPECT_EQ(var("LASTOID"), "16400");
    EXPECT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_IDLE);

    std::string out = dir / "out.txt";
    Outcome e = slash("lo_export 16400 " + out);
    EXPECT_EQ(e.status, QXSH_CMD_SKIP_LINE) << e.err;
    EXPECT_EQ(e.out, "lo_export\n");
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "hello large object\n");

    // The import left 16400 here, the same number the unlink prints, so without another value a
    // wrong assignment by the unlink would go unnoticed.
    SetVariable(pset.variables, "LASTOID", "1");
    pset.print_options.table.format = PRINT_HTML;
    Outcome u = slash("lo_unlink 16400");
    EXPECT_EQ(u.out, "<p>lo_unlink 16400</p>\n");
    EXPECT_EQ(var("LASTOID"), "1") << "only an import sets LASTOID";
    EXPECT_TRUE(st->objects.empty());
}

TEST_F(LoCommands, WithoutAutocommitTheTransactionStaysOpen)
{
    SetVariable(pset.variables, "AUTOCOMMIT", "off");
    Outcome r = slash("lo_import " + file);
    EXPECT_EQ(r.status, QXSH_CMD_SKIP_LINE) << r.err;
    EXPECT_EQ(r.sent, (std::vector<std::string>{"BEGIN"}));
    EXPECT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_INTRANS);
    // The first import left its transaction open, so the second joins it.
    Outcome again = slash("lo_import " + file);
    EXPECT_TRUE(again.sent.empty()) << "inside a transaction no BEGIN is sent";
}

TEST_F(LoCommands, FailuresRollBackTheirOwnTransactionOnly)
{
    Outcome missing = slash("lo_unlink 99");
    EXPECT_EQ(missing.status, QXSH_CMD_ERROR);
    EXPECT_EQ(missing.err, "ERROR:  large object 99 does not exist\n");
    EXPECT_EQ(missing.sent, (std::vector<std::string>{"BEGIN", "ROLLBACK"}));

    // Opened outside slash(), so it stands for the user's own transaction and does not appear in
    // the command's sent list.
    ZQclear(ZQexec(pset.connection, "BEGIN"));
    Outcome inside = slash("lo_unlink 99");
    EXPECT_EQ(inside.status, QXSH_CMD_ERROR);
    EXPECT_TRUE(inside.sent.empty()) << "the user's own transaction is not rolled back by the command";
    EXPECT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_INERROR);
    ZQclear(ZQexec(pset.connection, "ROLLBACK"));

    ZQclear(ZQexec(pset.connection, "BEGIN"));
    // Puts the transaction in the failed state by a plain query, without adding to st->calls.
    ZQclear(ZQexec(pset.connection, "fail"));
    ASSERT_EQ(ZQtransactionStatus(pset.connection), ZQTRANS_INERROR);
    struct Case {
        std::string line;
        const char *err;
    } cases[] = {
        {"lo_import " + file, "\\lo_import: current transaction is aborted\n"},
        {"lo_export 1 " + file, "\\lo_export: current transaction is aborted\n"},
        {"lo_unlink 1", "\\lo_unlink: current transaction is aborted\n"},
    };
    for (const Case &c : cases) {
        Outcome r = slash(c.line);
        EXPECT_EQ(r.status, QXSH_CMD_ERROR) << c.line;
        EXPECT_EQ(r.err, c.err) << c.line;
        EXPECT_TRUE(r.sent.empty()) << c.line;
    }
    // The two calls are the unlinks of 99 above, one in the command's own transaction and one in
    // the user's; the three refused commands add none.
    EXPECT_EQ(st->calls.size(), 2U) << "no call reached the server in the failed transaction";
}

TEST_F(LoCommands, ArgumentsListingAndNoConnection)
{
    EXPECT_EQ(slash("lo_export 1").err, "\\lo_export: missing required argument\n");
    EXPECT_EQ(slash("lo_import").err, "\\lo_import: missing required argument\n");
    EXPECT_EQ(slash("lo_unlink").err, "\\lo_unlink: missing required argument\n");

    Outcome list = slash("lo_list");
    // Fatal, because the next line indexes the first query. A count of one also shows that the
    // listing opens no transaction of its own.
    ASSERT_EQ(list.sent.size(), 1U);
    EXPECT_EQ(list.sent[0], "SELECT oid as \"ID\",\n  qx_catalog.qx_get_userbyid(lomowner) as \"Owner\",\n"
                            "  qx_catalog.obj_description(oid, 'qx_largeobject') as \"Description\"\n"
                            "  FROM qx_catalog.qx_largeobject_metadata   ORDER BY oid");
    EXPECT_EQ(slash("dl").sent, list.sent);

    // The pointer is cleared along with the close, so that the command sees no connection and
    // TearDown does not finish the same one twice.
    ZQfinish(pset.connection);
    pset.connection = nullptr;
    EXPECT_EQ(slash("lo_import " + file).err, "\\lo_import: not connected to a database\n");
}

} // namespace
