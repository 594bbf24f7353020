// The extended query protocol over a raw connection, through the main
// loop's own message handling in a template1 backend: Parse, Bind, Execute,
// Describe, Close and Sync as a client sends them, and what comes back. A
// small planner hook makes a Result plan of each SELECT's target list, so
// parameters are evaluated for real.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/plannodes.h"
#include "optimizer/planmain.h"
#include "optimizer/planner.h"
#include "lib/stringinfo.h"
#include "support/raw_protocol.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ExtendedQuery : public Template1Suite<ExtendedQuery> {};

PlannedStmt *result_planner(Query *parse, int, ParamList)
{
    Result *plan = makeNode(Result);
    plan->plan.targetlist = (List *) copyObject(parse->targetList);
    fix_opfuncids((Node *) plan->plan.targetlist);
    PlannedStmt *stmt = makeNode(PlannedStmt);
    stmt->commandType = parse->commandType;
    stmt->canSetTag = parse->canSetTag;
    stmt->planTree = (Plan *) plan;
    stmt->rtable = parse->rtable;
    return stmt;
}

std::string parse_msg(const char *name, const char *sql, std::vector<int32_t> types = {})
{
    MessageBuilder b;
    b.str(name).str(sql).int16((int) types.size());
    for (int32_t t : types)
        b.int32(t);
    return b.message('P');
}

// Bind with the given parameter format codes, values (nullptr for null) and result codes.
std::string bind_msg(const char *portal, const char *stmt, std::vector<int> pformats, std::vector<const char *> values,
                     std::vector<int> rformats = {}, std::vector<int> lengths = {})
{
    MessageBuilder b;
    b.str(portal).str(stmt).int16((int) pformats.size());
    for (int f : pformats)
        b.int16(f);
    b.int16((int) values.size());
    for (size_t i = 0; i < values.size(); i++) {
        if (values[i] == nullptr) {
            b.int32(-1);
            continue;
        }
        int len = i < lengths.size() ? lengths[i] : (int) strlen(values[i]);
        b.int32(len).bytes(std::string_view(values[i], len));
    }
    b.int16((int) rformats.size());
    for (int f : rformats)
        b.int16(f);
    return b.message('B');
}

std::string execute_msg(const char *portal, int max_rows)
{
    return MessageBuilder().str(portal).int32(max_rows).message('E');
}

std::string describe_msg(char kind, const char *name)
{
    return MessageBuilder().int8(kind).str(name).message('D');
}

std::string sync_msg()
{
    return MessageBuilder().message('S');
}

std::string query_msg(const char *sql)
{
    return MessageBuilder().str(sql).message('Q');
}

// Sends the messages, lets the main loop handle each of them and returns the
// reply table (with the ReadyForQuery still due at the end).
std::vector<std::string> converse(const std::vector<std::string> &messages)
{
    planner_hook = result_planner;
    return serve_messages(messages);
}

TEST_F(ExtendedQuery, ParseBindExecuteSync)
{
    std::vector<std::string> lines = db_->run([] {
        return converse({parse_msg("", "SELECT $1::int4 + 1 AS n, $2::text AS t"), bind_msg("", "", {}, {"41", nullptr}),
                         describe_msg('P', ""), execute_msg("", 0), sync_msg()});
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 0", "2 0", "T n:0:0:23:4:-1:0 t:0:0:25:-1:-1:0", "D 42|NULL",
                                               "C SELECT 1", "Z I"}));
}

// One format code applies to every parameter; two codes for three parameters
// are refused; a binary int4 of 5 bytes leaves a byte unread.
TEST_F(ExtendedQuery, ParameterFormats)
{
    std::vector<std::string> lines = db_->run([] {
        const char be7[] = {0, 0, 0, 7};
        const char be8[] = {0, 0, 0, 8};
        const char be9[] = {0, 0, 0, 9};
        const char five[] = {0, 0, 0, 0, 1};
        std::vector<std::string> out;
        for (const std::string &l : converse({parse_msg("three", "SELECT $1 + $2 + $3 AS s", {INT4OID, INT4OID, INT4OID}),
                                               bind_msg("", "three", {1}, {be7, be8, be9}, {}, {4, 4, 4}),
                                               execute_msg("", 0), sync_msg()}))
            out.push_back(l);
        for (const std::string &l : converse({bind_msg("", "three", {1, 1}, {be7, be8, be9}, {}, {4, 4, 4}),
                                               execute_msg("", 0), sync_msg()}))
            out.push_back(l);
        for (const std::string &l :
             converse({parse_msg("one", "SELECT $1 AS v", {INT4OID}), bind_msg("", "one", {1}, {five}, {}, {5}),
                       sync_msg()}))
            out.push_back(l);
        for (const std::string &l : converse({bind_msg("", "one", {2}, {be7}, {}, {4}), sync_msg()}))
            out.push_back(l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1 0", "2 0", "D 24", "C SELECT 1", "Z I",
                         "E 08P01 bind message has 2 parameter formats but 3 parameters", "Z I",
                         "1 0", "E 22P03 incorrect binary data format in bind parameter 1", "Z I",
                         "E 22023 unsupported format code: 2", "Z I",
                     }));
}

TEST_F(ExtendedQuery, RefusalsAndWhatATextQueryDrops)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            for (const std::string &l : converse(msgs))
                out.push_back(l);
        };
        add({parse_msg("", "SELECT $1"), sync_msg()});
        add({parse_msg("", "SELECT 1; SELECT 2"), sync_msg()});
        // After a Query message the unnamed portal (and statement) are gone.
        add({parse_msg("", "SELECT 5 AS five"), bind_msg("", "", {}, {}), query_msg("SHOW work_mem"),
             execute_msg("", 0), sync_msg()});
        add({bind_msg("", "", {}, {}), sync_msg()});
        add({bind_msg("", "nosuch", {}, {}), sync_msg()});
        // The error skips everything up to Sync, a Query message among them.
        add({bind_msg("", "nosuch", {}, {}), query_msg("SHOW work_mem"), execute_msg("", 0), sync_msg()});
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "E 42P18 could not determine data type of parameter $1", "Z I",
                         "E 42601 cannot insert multiple commands into a prepared statement", "Z I",
                         "1 0", "2 0", "T work_mem:0:0:25:-1:-1:0", "D 1MB", "C SHOW", "Z I",
                         "E 34000 portal \"\" does not exist", "Z I",
                         "E 26000 unnamed prepared statement does not exist", "Z I",
                         "E 26000 prepared statement \"nosuch\" does not exist", "Z I",
                         "E 26000 prepared statement \"nosuch\" does not exist", "Z I",
                     }));
}

// Row limits suspend the portal; an empty statement answers EmptyQueryResponse
// and describes as no parameters and no rows; Close of what does not exist answers.
TEST_F(ExtendedQuery, SuspensionEmptyStatementsAndClose)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            for (const std::string &l : converse(msgs))
                out.push_back(l);
        };
        add({parse_msg("show", "SHOW work_mem"), bind_msg("p", "show", {}, {}), execute_msg("p", 1),
             execute_msg("p", 1), sync_msg()});
        add({parse_msg("", ""), bind_msg("", "", {}, {}), execute_msg("", 0), describe_msg('S', ""), sync_msg()});
        add({MessageBuilder().int8('S').str("nosuch").message('C'), MessageBuilder().int8('P').str("nosuch").message('C'),
             MessageBuilder().int8('X').str("x").message('C'), sync_msg()});
        add({parse_msg("show", "SHOW work_mem"), sync_msg()});
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1 0", "2 0", "D 1MB", "s 0", "C SHOW", "Z I",
                         "1 0", "2 0", "I 0", "t 2", "n 0", "Z I",
                         "3 0", "3 0", "E 08P01 invalid CLOSE message subtype 88", "Z I",
                         "E 42P05 prepared statement \"show\" already exists", "Z I",
                     }));
}

// The routine each refused message's error names, which clients read: the
// message loop's own refusals are CorvexMain's, a message's are its
// handler's, a short message body is the reading call's.
TEST_F(ExtendedQuery, RefusalsNameTheDocumentedRoutine)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            ReportRecorder recorder;
            converse(msgs);
            for (const RecordedReport &r : recorder.reports())
                if (r.level == ERROR)
                    out.push_back(r.function + ": " + r.message);
        };
        add({MessageBuilder().int8('X').str("x").message('C'), sync_msg()});
        add({describe_msg('X', ""), sync_msg()});
        add({query_msg("SHOW work_mem"), describe_msg('S', ""), sync_msg()});
        add({parse_msg("", "SELECT $1"), sync_msg()});
        // A parameter of 9 bytes of which the message holds 1.
        add({parse_msg("", "SELECT $1::int4"),
             MessageBuilder().str("").str("").int16(0).int16(1).int32(9).bytes("7").message('B'), sync_msg()});
        add({parse_msg("", "SELECT $1::int4"), bind_msg("", "", {1}, {"\0\0\0\7\0"}, {}, {5}), sync_msg()});
        add({parse_msg("", "SELECT $1::int4"), bind_msg("", "", {3}, {"7"}), sync_msg()});
        add({MessageBuilder().str("").int16(1).message('E'), sync_msg()});
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "CorvexMain: invalid CLOSE message subtype 88",
                         "CorvexMain: invalid DESCRIBE message subtype 88",
                         "exec_describe_statement_message: unnamed prepared statement does not exist",
                         "exec_parse_message: could not determine data type of parameter $1",
                         "zq_getmsgbytes: insufficient data left in message",
                         "exec_bind_message: incorrect binary data format in bind parameter 1",
                         "exec_bind_message: unsupported format code: 3",
                         "zq_getmsgbytes: insufficient data left in message",
                     }));
}

// A protocol portal may be named in WHERE CURRENT OF, but only one running a
// plain SELECT stands on a row of a table; a utility's rows or those of a
// data-changing statement do not. The real planner makes the TID scan.
TEST_F(ExtendedQuery, WhereCurrentOfRefusesAPortalThatIsNotASelect)
{
    std::vector<std::string> lines = db_->run([] {
        planner_hook = nullptr;
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            for (const std::string &l : serve_messages(msgs))
                out.push_back(l);
        };
        add({query_msg("CREATE TABLE eq_w (a int4); INSERT INTO eq_w VALUES (1), (2)")});
        for (const char *source : {"SHOW work_mem", "INSERT INTO eq_w VALUES (3) RETURNING a", "SELECT a FROM eq_w"}) {
            add({query_msg("BEGIN"), parse_msg("", source), bind_msg("p", "", {}, {}), execute_msg("p", 1),
                 parse_msg("", "DELETE FROM eq_w WHERE CURRENT OF p"), bind_msg("", "", {}, {}), execute_msg("", 0),
                 sync_msg()});
            add({query_msg("ROLLBACK")});
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE", "C INSERT 0 2", "Z I",
                         "C BEGIN", "Z T", "1 0", "2 0", "D 1MB", "s 0", "1 0", "2 0",
                         "E 24000 cursor \"p\" is not a SELECT query", "Z E", "C ROLLBACK", "Z I",
                         "C BEGIN", "Z T", "1 0", "2 0", "D 3", "s 0", "1 0", "2 0",
                         "E 24000 cursor \"p\" is not a SELECT query", "Z E", "C ROLLBACK", "Z I",
                         "C BEGIN", "Z T", "1 0", "2 0", "D 1", "s 0", "1 0", "2 0", "C DELETE 1", "Z T",
                         "C ROLLBACK", "Z I",
                     }));
}

// In a failed block Parse and Bind of COMMIT still work, and the COMMIT ends the block.
TEST_F(ExtendedQuery, FailedBlockAcceptsCommit)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            for (const std::string &l : converse(msgs))
                out.push_back(l);
        };
        add({query_msg("BEGIN; VACUUM")});
        add({parse_msg("", "SELECT 1"), sync_msg()});
        add({parse_msg("c", "COMMIT"), bind_msg("", "c", {}, {}), execute_msg("", 0), sync_msg()});
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C BEGIN", "E 25001 VACUUM cannot run inside a transaction block", "Z E",
                         "E 25P02 current transaction is aborted, commands ignored until end of transaction block", "Z E",
                         "1 0", "2 0", "C ROLLBACK", "Z I",
                     }));
}

// Type OIDs a client names are checked against the catalog: one that names
// no type is the client's error at Parse, or, for a statement parsed in a
// failed block (where no catalog is read), at its Bind. An empty statement's
// parameters get their types from the client alone.
TEST_F(ExtendedQuery, ParameterTypesNamingNoTypeAreRefused)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        auto add = [&](const std::vector<std::string> &msgs) {
            for (const std::string &l : converse(msgs))
                out.push_back(l);
        };
        add({parse_msg("", "SELECT $1", {-1}), sync_msg()});
        add({parse_msg("", "SELECT 1", {INT4OID, 32}), sync_msg()});
        add({parse_msg("", "SELECT $1 AS v", {INT4OID}), bind_msg("", "", {}, {"7"}), execute_msg("", 0), sync_msg()});
        add({parse_msg("", "", {0}), sync_msg()});
        add({parse_msg("", "", {UNKNOWNOID}), sync_msg()});
        add({parse_msg("", "", {-1}), sync_msg()});
        add({parse_msg("", "", {INT4OID}), bind_msg("", "", {}, {"7"}), execute_msg("", 0), sync_msg()});
        add({query_msg("BEGIN; VACUUM")});
        add({parse_msg("c", "COMMIT", {-1}), sync_msg()});
        add({query_msg("ROLLBACK")});
        add({bind_msg("", "c", {}, {"1"}), sync_msg()});
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "E 42704 type with OID 4294967295 does not exist", "Z I",
                         "E 42704 type with OID 32 does not exist", "Z I",
                         "1 0", "2 0", "D 7", "C SELECT 1", "Z I",
                         "E 42P18 could not determine data type of parameter $1", "Z I",
                         "E 42P18 could not determine data type of parameter $1", "Z I",
                         "E 42704 type with OID 4294967295 does not exist", "Z I",
                         "1 0", "2 0", "I 0", "Z I",
                         "C BEGIN", "E 25001 VACUUM cannot run inside a transaction block", "Z E",
                         "1 0", "Z E",
                         "C ROLLBACK", "Z I",
                         "E 42704 type with OID 4294967295 does not exist", "Z I",
                     }));
}

} // namespace

namespace {

// The end of the input inside a transaction block is logged only (the
// client is gone); outside one it is a DEBUG1 report and nothing more is
// sent. The session then ends.
TEST_F(ExtendedQuery, EndOfInputReports)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (bool in_block : {true, false}) {
            if (MessageContext == nullptr)
                MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            CommandDest saved = whereToSendOutput;
            whereToSendOutput = DestRemote;
            CommitTransactionCommand();
            {
                RawClient client;
                client.send(query_msg(in_block ? "BEGIN" : "SHOW work_mem"));
                client.close_client();
                bool ready = false;
                ProcessOneMessage(&ready);
                ReportRecorder recorder;
                StringInfoData buf;
                initStringInfo(&buf);
                int type = ReadCommand(&buf);
                for (const RecordedReport &r : recorder.reports())
                    if (r.message.find("EOF") != std::string::npos)
                        out.push_back(std::string(r.level == COMMERROR ? "log only: " : "debug1: ") + r.message);
                out.push_back(std::string(type == EOF ? "EOF" : "more") + ", output " +
                              (whereToSendOutput == DestNone ? "none" : "remote"));
            }
            whereToSendOutput = saved;
            if (in_block) {
                /* ROLLBACK of the block the session left open. */
                StartTransactionCommand();
                UserAbortTransactionBlock();
                CommitTransactionCommand();
            }
            StartTransactionCommand();
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "log only: unexpected EOF on client connection with an open transaction", "EOF, output remote",
                         "debug1: unexpected EOF on client connection", "EOF, output none"}));
}

} // namespace
