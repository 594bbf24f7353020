// ALTER TABLE cases that a regression script cannot reach or write down
// well: a view (made here as a bare relation of kind 'v'), an index made by
// calling DefineIndex and then turned into a constraint, a portal still open
// on the table, and the column limit (statements built here), all through
// the main loop's message handling.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "nodes/parsenodes.h"
#include "parser/parse_utilcmd.h"
#include "parser/parser.h"
#include "support/raw_protocol.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

class AlterTableKinds : public Template1Suite<AlterTableKinds> {};

// The statement's CREATE TABLE made with the given relation kind.
void define_relation(const char *sql, char relkind)
{
    auto *stmt = static_cast<CreateStmt *>(linitial(raw_parser(sql)));
    List *stmts = transformCreateStmt(stmt, sql);
    DefineRelation(static_cast<CreateStmt *>(linitial(stmts)), relkind, InvalidOid);
    CommandCounterIncrement();
}

void define_index(const char *sql)
{
    auto *stmt = static_cast<IndexStmt *>(linitial(raw_parser(sql)));
    DefineIndex(transformIndexStmt(stmt, sql), InvalidOid, false, true, false, false);
    CommandCounterIncrement();
}

std::vector<std::string> without_separators(std::vector<std::string> lines)
{
    std::erase(lines, std::string("--"));
    return lines;
}

TEST_F(AlterTableKinds, ViewTakesOnlyItsSubcommands)
{
    std::vector<std::string> lines = db_->run([] {
        define_relation("CREATE TABLE kv (a int4, b text)", 'v');
        return without_separators(simple_query_exchange({
            "ALTER TABLE kv ALTER COLUMN b SET STORAGE plain",
            "ALTER TABLE kv ADD CONSTRAINT kv_c CHECK (a > 0)",
            "ALTER TABLE kv ALTER COLUMN a SET NOT NULL",
            "ALTER TABLE kv ALTER COLUMN a SET (n_distinct = 1)",
            "ALTER TABLE kv ALTER COLUMN a SET STATISTICS 5",
            "ALTER TABLE kv DROP COLUMN a",
            "ALTER TABLE kv ALTER COLUMN a SET DEFAULT 3",
        }));
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "error 42809 \"kv\" is not a table / ",
                         "error 42809 \"kv\" is not a table / ",
                         "error 42809 \"kv\" is not a table or foreign table / ",
                         "error 42809 \"kv\" is of the wrong type / ",
                         "error 42809 \"kv\" is not a table, index, or foreign table / ",
                         "error 42809 \"kv\" is not a table, composite type, or foreign table / ",
                         "C ALTER TABLE",
                     }));
}

TEST_F(AlterTableKinds, UsingIndexRenamesTheIndexAndMakesTheKeyNotNull)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out = without_separators(simple_query_exchange({
            "CREATE TABLE ku (a int4, b int4)",
            "INSERT INTO ku VALUES (1, 1), (2, NULL)",
        }));
        define_index("CREATE UNIQUE INDEX ku_a_idx ON ku (a)");
        define_index("CREATE UNIQUE INDEX ku_b_idx ON ku (b)");
        for (const std::string &l : without_separators(simple_query_exchange({
                 "ALTER TABLE ku ADD CONSTRAINT ku_pk PRIMARY KEY USING INDEX ku_a_idx",
                 "SELECT c.relname, k.contype FROM qx_constraint k JOIN qx_class c ON c.oid = k.conindid"
                 " WHERE k.conname = 'ku_pk'",
                 "SELECT attnotnull FROM qx_attribute WHERE attrelid = 'ku'::regclass AND attname = 'a'",
                 "ALTER TABLE ku ADD CONSTRAINT ku_b_idx PRIMARY KEY USING INDEX ku_b_idx",
                 "ALTER TABLE ku ADD UNIQUE USING INDEX ku_b_idx",
                 "SELECT conname, contype FROM qx_constraint WHERE conrelid = 'ku'::regclass ORDER BY conname",
             })))
            out.push_back(l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE",
                         "C INSERT 0 2",
                         "N 00000 ALTER TABLE / ADD CONSTRAINT USING INDEX will rename index \"ku_a_idx\" to \"ku_pk\"",
                         "C ALTER TABLE",
                         "T relname:1259:1:19:64:-1:0 contype:2606:3:18:1:-1:0",
                         "D ku_pk|p",
                         "C SELECT 1",
                         "T attnotnull:1249:13:16:1:-1:0",
                         "D t",
                         "C SELECT 1",
                         "error 42P16 multiple primary keys for table \"ku\" are not allowed / ",
                         "C ALTER TABLE",
                         "T conname:2606:1:19:64:-1:0 contype:2606:3:18:1:-1:0",
                         "D ku_b_idx|u",
                         "D ku_pk|p",
                         "C SELECT 2",
                     }));
}

TEST_F(AlterTableKinds, OpenPortalOnTheTableRefusesAlterTable)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out = without_separators(simple_query_exchange({
            "CREATE TABLE kp (a int4)",
            "INSERT INTO kp VALUES (1), (2), (3)",
        }));
        CommitTransactionCommand();
        StartTransactionCommand();
        auto parse = [](const char *name, const char *sql) {
            return MessageBuilder().str(name).str(sql).int16(0).message('P');
        };
        auto bind = [](const char *portal, const char *stmt) {
            return MessageBuilder().str(portal).str(stmt).int16(0).int16(0).int16(0).message('B');
        };
        auto execute = [](const char *portal, int rows) {
            return MessageBuilder().str(portal).int32(rows).message('E');
        };
        /* The first portal stops after one row and stays open for the second statement. */
        for (const std::string &l : serve_messages({parse("", "SELECT a FROM kp"), bind("open", ""),
                                                    execute("open", 1), parse("alt", "ALTER TABLE kp ADD COLUMN z int4"),
                                                    bind("", "alt"), execute("", 0),
                                                    MessageBuilder().message('S')}))
            out.push_back(l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE",
                         "C INSERT 0 3",
                         "1 0",
                         "2 0",
                         "D 1",
                         "s 0",
                         "1 0",
                         "2 0",
                         "E 55006 cannot ALTER TABLE \"kp\" because it is being used by active queries in this session",
                         "Z I",
                     }));
}

// The kinds the server queues into a pass itself, and numbers that are no
// kind, are refused by the prepare phase as internal errors, never run.
TEST_F(AlterTableKinds, KindsNoStatementPreparesAreInternalErrors)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out = without_separators(simple_query_exchange({"CREATE TABLE kq (a int4)"}));
        Oid relid = RelnameGetRelid("kq");
        for (int kind : std::initializer_list<int>{AT_AddColumnRecurse, AT_DropColumnRecurse, AT_ReAddIndex, AT_AddConstraintRecurse,
                         AT_ValidateConstraintRecurse, AT_ProcessedConstraint, AT_DropConstraintRecurse,
                         AT_AddOidsRecurse, AT_GenericOptions + 1, -1}) {
            AlterTableCmd *cmd = makeNode(AlterTableCmd);
            cmd->subtype = static_cast<AlterTableCommandKind>(kind);
            cmd->name = pstrdup("a");
            std::optional<CaughtError> err =
                catch_error_in_subtransaction([&] { AlterTableInternal(relid, list_make1(cmd), false); });
            out.push_back(err ? err->sqlstate_text() + " " + err->message : "ok");
        }
        for (const std::string &l : without_separators(simple_query_exchange({"DROP TABLE kq"})))
            out.push_back(l);
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "C CREATE TABLE",
                         "XX000 unrecognized alter table type: 1",
                         "XX000 unrecognized alter table type: 11",
                         "XX000 unrecognized alter table type: 13",
                         "XX000 unrecognized alter table type: 15",
                         "XX000 unrecognized alter table type: 17",
                         "XX000 unrecognized alter table type: 18",
                         "XX000 unrecognized alter table type: 21",
                         "XX000 unrecognized alter table type: 28",
                         "XX000 unrecognized alter table type: 51",
                         "XX000 unrecognized alter table type: -1",
                         "C DROP TABLE",
                     }));
}

TEST_F(AlterTableKinds, TheColumnLimitTakesTheLastColumnAndRefusesOneMore)
{
    std::vector<std::string> lines = db_->run([] {
        /*
         * The catalog rows of 1599 columns overflow the invalidation queue, whose catch-up
         * signal this test backend has no handler for.
         */
        signal(SIGUSR1, SIG_IGN);
        /* Made here, so that the exchange below shows only the ALTER TABLE results. */
        std::string create = "CREATE TABLE kw (c1 int4";
        for (int i = 2; i < MaxHeapAttributeNumber; i++)
            create += ", c" + std::to_string(i) + " int4";
        create += ")";
        define_relation(create.c_str(), 'r');
        return without_separators(simple_query_exchange({
            "ALTER TABLE kw ADD COLUMN c1600 int4",
            "ALTER TABLE kw ADD COLUMN c1601 int4",
            "SELECT relnatts FROM qx_class WHERE relname = 'kw'",
        }));
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"C ALTER TABLE", "error 54011 tables can have at most 1600 columns / ",
                                               "T relnatts:1259:18:21:2:-1:0", "D 1600", "C SELECT 1"}));
}

} // namespace
