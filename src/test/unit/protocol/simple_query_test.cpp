// Query messages over a raw connection in a template1 backend: the messages
// each statement sends, transaction commands across statements and blocks,
// the failed-block refusal, and statement logging (which statements, the
// duration decision, password literals masked, parameter details).
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/params.h"
#include "parser/parser.h"
#include "support/child_report.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Each test hands db_->run a lambda that returns what it saw as lines of text, and compares them
// outside it with one expected list, so order and absence count as much as content. Most tests
// send messages through simple_query_exchange and check the protocol messages that come back.
// Others call the logging and transaction helpers directly on parsed text, without running it.
// Settings changed inside a lambda are not put back there, so an expected value such as work_mem
// 1MB relies on each run starting from the defaults.
class SimpleQuery : public Template1Suite<SimpleQuery> {};

TEST_F(SimpleQuery, MessagesOfEachStatement)
{
    std::vector<std::string> lines = db_->run([] {
        return simple_query_exchange({"", "  ", "SET work_mem = '2MB'; SHOW work_mem", "BEGIN; SET work_mem = '4MB'; COMMIT; SHOW work_mem"});
    });
    // A "--" closes the output of each message, not of each statement: "SET ...; SHOW ..." gives C
    // SET, T, D and C SHOW before one "--". A T line reads name, table, column, type, length,
    // modifier, format, so work_mem comes from no table (0:0) and is text (25) of variable length
    // (-1).
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "I 0", "--", "I 0", "--",
                         "C SET", "T work_mem:0:0:25:-1:-1:0", "D 2MB", "C SHOW", "--",
                         "C BEGIN", "C SET", "C COMMIT", "T work_mem:0:0:25:-1:-1:0", "D 4MB", "C SHOW", "--",
                     }));
}

// In a failed block only the exit statements run; the error aborts the whole
// message's statements from the failing one on.
TEST_F(SimpleQuery, FailedBlockRefusesAllButExitStatements)
{
    // The second message has three statements, but only the first completes: VACUUM fails and the
    // SET to 6MB is not reached. SHOW is then refused in the failed block, and ROLLBACK is let
    // through.
    std::vector<std::string> lines = db_->run([] {
        return simple_query_exchange({"BEGIN", "SET work_mem = '5MB'; VACUUM; SET work_mem = '6MB'", "SHOW work_mem", "ROLLBACK",
                         "SHOW work_mem"});
    });
    // The error line stands first in its group although SET completed before VACUUM failed, so its
    // place says nothing about when the error came up. The last SHOW gives 1MB, the value from
    // before BEGIN, because ROLLBACK also undoes the SET to 5MB.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C BEGIN", "--",
                         "error 25001 VACUUM cannot run inside a transaction block / ", "C SET", "--",
                         "error 25P02 current transaction is aborted, commands ignored until end of transaction block / ",
                         "--",
                         "C ROLLBACK", "--",
                         "T work_mem:0:0:25:-1:-1:0", "D 1MB", "C SHOW", "--",
                     }));
}

// Checks the masking function by itself on many spellings, then once through log_statement, to
// show that the logged line is built from the masked text.
TEST_F(SimpleQuery, PasswordLiteralsAreMaskedInLoggedText)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The literals differ in how they end: a doubled quote, a backslash escape in an E string
        // and a dollar-quoted body. A scan that stopped at the first quote would leave the tail of
        // the password in the text.
        for (const char *text : {
                 "CREATE ROLE r PASSWORD 'se''cret'",
                 "ALTER USER u WITH ENCRYPTED PASSWORD E'a\\'b' VALID UNTIL 'infinity'",
                 "create role r password $q$x$q$; SELECT 'password'",
                 "ALTER ROLE r PASSWORD NULL",
                 "SELECT 'no secret here'",
                 "CREATE ROLE r PASSWORD 'unterminated",
                 // The keyword is found in any letter case, after earlier p's, at the very end.
                 "ALTER ROLE pp WITH pAsSwOrD 'x'",
                 "ALTER ROLE p PASSWORD 'x' VALID UNTIL 'infinity' -- passwor",
                 "SELECT 'p', 'passwor', 'P'",
                 "ALTER ROLE r PASSWORD",
             })
            out.push_back(qx_loggable_query_text(text));

        // The statement line of log_statement shows the masked text.
        SetConfigOption("log_statement", "all", QXC_SUPERUSER, GUC_SOURCE_SESSION);
        // The recorder is created after the setting and just before the exchange. Only reports at
        // level LOG are copied out, so whatever CREATE ROLE itself reports at another level stays
        // out of the list.
        ReportRecorder recorder;
        simple_query_exchange({"CREATE ROLE r PASSWORD 'hunter2'"});
        for (const std::string &m : recorder.messages(LOG))
            out.push_back("LOG " + m);
        return out;
    });
    // The mask has the same eight stars whatever the literal's length. With no closing quote the
    // end of the password is unknown, so the text is cut before the keyword and ends in "...".
    // NULL is no literal and stays, as does the word password inside a plain string.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CREATE ROLE r PASSWORD '********'",
                         "ALTER USER u WITH ENCRYPTED PASSWORD '********' VALID UNTIL 'infinity'",
                         "create role r password '********'; SELECT 'password'",
                         "ALTER ROLE r PASSWORD NULL",
                         "SELECT 'no secret here'",
                         "CREATE ROLE r ...",
                         "ALTER ROLE pp WITH pAsSwOrD '********'",
                         "ALTER ROLE p PASSWORD '********' VALID UNTIL 'infinity' -- passwor",
                         "SELECT 'p', 'passwor', 'P'",
                         "ALTER ROLE r PASSWORD",
                         "LOG statement: CREATE ROLE r PASSWORD '********'",
                     }));
}

// Asks the two decision functions directly. The statements are parsed but not run, which is why
// the same CREATE TABLE can appear several times.
TEST_F(SimpleQuery, WhichStatementsAndDurationsAreLogged)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        struct Case {
            const char *log_statement;
            const char *sql;
        };
        // The levels widen from none through ddl and mod to all: CREATE TABLE is logged from ddl
        // on, while SHOW is logged only at all.
        const Case cases[] = {
            {"none", "CREATE TABLE x (a int)"}, {"ddl", "CREATE TABLE x (a int)"}, {"ddl", "SET work_mem = '1MB'"},
            {"mod", "CREATE TABLE x (a int)"},  {"all", "SHOW work_mem"},          {"mod", "SHOW work_mem"},
        };
        for (const Case &c : cases) {
            SetConfigOption("log_statement", c.log_statement, QXC_SUPERUSER, GUC_SOURCE_SESSION);
            out.push_back(std::string(c.log_statement) + " " + c.sql + ": " +
                          (check_log_statement(raw_parser(c.sql)) ? "logged" : "not logged"));
        }
        SetConfigOption("log_statement", "all", QXC_SUPERUSER, GUC_SOURCE_SESSION);
        // At level all the answer does not depend on finding a statement, so an empty list is
        // logged too.
        out.push_back(std::string("all, no statements: ") + (check_log_statement(NIL) ? "logged" : "not logged"));

        struct Duration {
            const char *min_duration;
            const char *log_duration;
            bool was_logged;
        };
        // A threshold of -1 turns the limit off, 0 is met by any duration, and 1000000 is far
        // above what this run takes. Both options are set for every row, so no row inherits a
        // value from the one before.
        const Duration durations[] = {
            {"-1", "off", false}, {"-1", "on", false}, {"0", "off", false},
            {"0", "off", true},   {"1000000", "off", false}, {"1000000", "on", false},
        };
        std::regex format("[0-9]+\\.[0-9]{3}");
        for (const Duration &d : durations) {
            SetConfigOption("log_min_duration_statement", d.min_duration, QXC_SUPERUSER, GUC_SOURCE_SESSION);
            SetConfigOption("log_duration", d.log_duration, QXC_SUPERUSER, GUC_SOURCE_SESSION);
            char msec[32] = "";
            // The verdict is 0 for no line, 1 for the duration alone and 2 for the duration with
            // the statement. When the statement has already been logged, 2 drops to 1 so that its
            // text is not written twice: compare 0/off with 0/off/logged.
            int verdict = check_log_duration(msec, d.was_logged);
            // The text in msec is looked at only for a verdict above 0, and must have exactly
            // three decimals.
            out.push_back(std::string(d.min_duration) + "/" + d.log_duration + (d.was_logged ? "/logged" : "") + ": " +
                          std::to_string(verdict) + (verdict > 0 && std::regex_match(msec, format) ? " formatted" : ""));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "none CREATE TABLE x (a int): not logged", "ddl CREATE TABLE x (a int): logged",
                         "ddl SET work_mem = '1MB': not logged",    "mod CREATE TABLE x (a int): logged",
                         "all SHOW work_mem: logged",               "mod SHOW work_mem: not logged",
                         "all, no statements: logged",
                         "-1/off: 0",                               "-1/on: 1 formatted",
                         "0/off: 2 formatted",                      "0/off/logged: 1 formatted",
                         "1000000/off: 0",                          "1000000/on: 1 formatted",
                     }));
}

TEST_F(SimpleQuery, TransactionStatementListsAndParameterDetail)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // The exit statements are those a failed block must still accept; BEGIN and SAVEPOINT are
        // transaction statements but do not get out of one. Both tests want a list of exactly one
        // statement, so "COMMIT; COMMIT" is neither.
        for (const char *sql : {"COMMIT", "ROLLBACK", "ROLLBACK TO SAVEPOINT s", "PREPARE TRANSACTION 'g'", "BEGIN",
                                "SAVEPOINT s", "SHOW work_mem", "COMMIT; COMMIT"}) {
            List *list = raw_parser(sql);
            out.push_back(std::string(sql) + ": " + (IsTransactionExitStmtList(list) ? "exit" : "-") + " " +
                          (IsTransactionStmtList(list) ? "transaction" : "-"));
        }

        // The allocation is sized for three entries and zeroed, so fields not set below start as
        // zero. The count must match the entries filled in.
        ParamList params = (ParamList) palloc0(ParamListSize(3));
        params->count = 3;
        params->entries[0] = {Int32GetDatum(42), false, 0, INT4OID};
        params->entries[1] = {(Datum) 0, true, 0, TEXTOID};
        // This value is 7 and not marked null, but with no valid type there is no way to turn it
        // into text, so the detail shows NULL for $3 just as for the real null in $2.
        params->entries[2] = {Int32GetDatum(7), false, 0, InvalidOid};
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        ReportRecorder recorder;
        ereport(LOG, (errmsg("with parameters"), errdetail_params(params)));
        // A null parameter list is allowed and adds no detail, hence the bare "without / " in the
        // expected lines.
        ereport(LOG, (errmsg("without"), errdetail_params(nullptr)));
        for (const RecordedReport &r : recorder.reports())
            out.push_back(r.message + " / " + r.detail);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "COMMIT: exit transaction",
                         "ROLLBACK: exit transaction",
                         "ROLLBACK TO SAVEPOINT s: exit transaction",
                         "PREPARE TRANSACTION 'g': exit transaction",
                         "BEGIN: - transaction",
                         "SAVEPOINT s: - transaction",
                         "SHOW work_mem: - -",
                         "COMMIT; COMMIT: - -",
                         "with parameters / parameters: $1 = '42', $2 = NULL, $3 = NULL",
                         "without / ",
                     }));
}

} // namespace

namespace {

// Turns each byte into two digits, high half first: 'T' is 0x54, so c >> 4 gives 5 and c & 15
// gives 4. The loop variable is unsigned because a negative char would index before the digits
// table.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Through the whole road (analysis, rewriting, planning, the portal): the
// exact bytes of one SELECT, and two SELECTs in one message with one
// ReadyForQuery (the main loop's).
// A statement after COMMIT in the same message runs in an implicit
// transaction of its own: its error leaves the committed block's row.
TEST_F(SimpleQuery, StatementAfterCommitRunsInItsOwnTransaction)
{
    // After COMMIT the inserts of 2 and of 1/0 share one implicit transaction. The error therefore
    // takes row 2 away as well, although its INSERT had already completed.
    std::vector<std::string> lines = db_->run([] {
        return simple_query_exchange({"CREATE TABLE q (a int)",
                         "BEGIN; INSERT INTO q VALUES (1); COMMIT; INSERT INTO q VALUES (2); INSERT INTO q VALUES (1/0)",
                         "INSERT INTO q VALUES (3); INSERT INTO q VALUES (4)", "SELECT a FROM q"});
    });
    /* The row description names the new table's OID, which the test cannot know beforehand. */
    for (std::string &line : lines)
        line = std::regex_replace(line, std::regex("^T a:[0-9]+:1:"), "T a:<q>:1:");
    // The second message still shows two "C INSERT 0 1" lines, but the final SELECT finds only 1,
    // 3 and 4: a completion message is no proof that the row was kept.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "--",
                         "error 22012 division by zero / ", "C BEGIN", "C INSERT 0 1", "C COMMIT", "C INSERT 0 1",
                         "--",
                         "C INSERT 0 1", "C INSERT 0 1", "--",
                         "T a:<q>:1:23:4:-1:0", "D 1", "D 3", "D 4", "C SELECT 3", "--",
                     }));
}

TEST_F(SimpleQuery, SelectsThroughThePlanner)
{
    std::vector<std::string> lines = db_->run([] {
        if (MessageContext == nullptr)
            MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
        // The output destination is a global, so it is saved here and put back after the client is
        // gone.
        CommandDest saved = whereToSendOutput;
        whereToSendOutput = DestRemote;
        std::vector<std::string> out;
        // The lambda is entered inside a transaction. It is committed first so that
        // exec_simple_query can start and end its own and ReadyForQuery reports idle; a new one is
        // started at the end for the code that runs after the lambda.
        CommitTransactionCommand();
        {
            RawClient client;
            exec_simple_query("SELECT 42::int8 AS n, NULL::text AS t");
            ReadyForQuery(DestRemote);
            // take_sent empties what has been collected, so the table built further down holds
            // only the second exchange.
            out.push_back(hex(client.take_sent()));
            exec_simple_query("SELECT 1; SELECT 2");
            ReadyForQuery(DestRemote);
            for (const std::string &l : message_table(client.take_sent()))
                out.push_back(l);
        }
        whereToSendOutput = saved;
        StartTransactionCommand();
        return out;
    });
    // 'T' (46): n table 0 column 0 type 20 length 8 modifier -1 format 0; t type 25 length -1.
    std::string row_description = "540000002e0002"
                                  "6e00" "00000000" "0000" "00000014" "0008" "ffffffff" "0000"
                                  "7400" "00000000" "0000" "00000019" "ffff" "ffffffff" "0000";
    // Length 0x10 is 16: the length word 4, the column count 2, then 4 + 2 for "42" and 4 for the
    // null. A null is the length -1 with no bytes after it.
    std::string data_row = "44" "00000010" "0002" "00000002" "3432" "ffffffff";
    // Length 0x0d is 13: 4 for the length word, 8 for the tag and 1 for its closing NUL.
    std::string complete = "43" "0000000d" + hex("SELECT 1") + "00";
    // The status byte 49 is 'I', idle, which holds only because the surrounding transaction was
    // committed beforehand.
    std::string ready = "5a" "00000005" "49";
    EXPECT_EQ(lines, (std::vector<std::string>{row_description + data_row + complete + ready,
                                               "T ?column?:0:0:23:4:-1:0", "D 1", "C SELECT 1",
                                               "T ?column?:0:0:23:4:-1:0", "D 2", "C SELECT 1", "Z I"}));
}

} // namespace
