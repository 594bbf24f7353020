// ALTER TABLE's rewrite under a kill: a backend rewriting a table (ADD
// COLUMN with a default) is killed before and after its commit record, with
// wal_level minimal (the new file is synced, not logged) and archive (the
// new rows are logged). After recovery the table has its old file and rows,
// or its new file with every row rewritten; never a mix or an empty file.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class AlterRewrite : public Template1Suite<AlterRewrite> {};

void prepare_backend()
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestNone;
}

// The table's file node, column count and rows: "<node> <natts> <rows> <rows with c = 5>".
std::string table_state(const Template1 &db, const char *name)
{
    return db.run1([&] {
        Relation rel = relation_openrv(makeRangeVar(nullptr, pstrdup(name), -1), AccessShareLock);
        TupleDesc desc = RelationGetDescr(rel);
        long rows = 0;
        long filled = 0;
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            rows++;
            if (desc->natts >= 3) {
                bool isnull;
                Datum c = heap_getattr(tuple, 3, desc, &isnull);
                if (!isnull && DatumGetInt32(c) == 5)
                    filled++;
            }
        }
        heap_endscan(scan);
        std::string out = std::to_string(rel->rd_node.relNode) + " " + std::to_string(desc->natts) + " " +
                          std::to_string(rows) + " " + std::to_string(filled);
        relation_close(rel, AccessShareLock);
        return out;
    });
}

// Runs the statements in one stand-alone backend; its exit status.
int run_sql(const Template1 &db, std::vector<const char *> texts)
{
    static std::vector<const char *> *pending;
    pending = &texts;
    BootRun r = RunStandAloneBackend(db.cluster(), "template1", [] {
        prepare_backend();
        for (const char *text : *pending)
            exec_simple_query(text);
        _exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status;
}

TEST_F(AlterRewrite, KillBeforeCommitKeepsOldFileAndAfterCommitTheNewOne)
{
    struct Case {
        const char *step;
        int level;
        bool rewritten;
    };
    int n = 0;
    for (Case c : {Case{"RecordTransactionCommit", WAL_LEVEL_MINIMAL, false},
                   Case{"ProcArrayEndTransaction", WAL_LEVEL_MINIMAL, true},
                   Case{"RecordTransactionCommit", WAL_LEVEL_ARCHIVE, false},
                   Case{"ProcArrayEndTransaction", WAL_LEVEL_ARCHIVE, true}}) {
        SCOPED_TRACE(std::string(c.step) + " wal_level " + std::to_string(c.level));
        std::string name = "rw" + std::to_string(n++);
        std::string create = "CREATE TABLE " + name + " (a int4, b text)";
        std::string fill = "INSERT INTO " + name +
                           " SELECT g, repeat('x', 200) FROM generate_series(1, 3000) g";
        ASSERT_EQ(run_sql(*db_, {create.c_str(), fill.c_str()}), 0);
        std::string before = table_state(*db_, name.c_str());
        std::string before_node = before.substr(0, before.find(' '));
        ASSERT_EQ(before, before_node + " 2 3000 0");

        static const char *kill_step;
        static int level;
        static std::string alter;
        kill_step = c.step;
        level = c.level;
        alter = "ALTER TABLE " + name + " ADD COLUMN c int4 DEFAULT 5";
        BootRun killed = RunStandAloneBackend(db_->cluster(), "template1", [] {
            prepare_backend();
            wal_level = level;
            XactStepHook = [](const char *step) {
                if (strcmp(step, kill_step) == 0)
                    _exit(9);
            };
            exec_simple_query(alter.c_str());
            _exit(0);
        });
        ASSERT_EQ(killed.status, 9) << killed.output;

        /* The next backend recovers from the crash first. */
        std::string after = table_state(*db_, name.c_str());
        std::string after_node = after.substr(0, after.find(' '));
        if (c.rewritten) {
            EXPECT_NE(after_node, before_node);
            EXPECT_EQ(after, after_node + " 3 3000 3000");
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

} // namespace
