// ALTER COLUMN TYPE that rewrites, under a kill: a backend changing an
// indexed int4 key column to int8 is killed before and after its commit
// record, with wal_level minimal and archive. After recovery the table has
// its old file, column type and index, or its new file, type and rebuilt
// index, with every row either way; never a mix.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/index.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class AlterTypeKill : public Template1Suite<AlterTypeKill> {};

void prepare_backend()
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestNone;
}

// "<table node> <column type> <rows> <sum of a> <index node> <index column type>".
std::string table_state(const Template1 &db, const char *name)
{
    return db.run1([&] {
        Relation rel = relation_openrv(makeRangeVar(nullptr, pstrdup(name), -1), AccessShareLock);
        TupleDesc desc = RelationGetDescr(rel);
        Oid coltype = desc->attrs[0]->atttypid;
        long rows = 0;
        long long sum = 0;
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            rows++;
            bool isnull;
            Datum a = heap_getattr(tuple, 1, desc, &isnull);
            if (!isnull)
                sum += coltype == INT8OID ? DatumGetInt64(a) : DatumGetInt32(a);
        }
        heap_endscan(scan);
        List *indexes = RelationGetIndexList(rel);
        std::string index_part = "none";
        if (list_length(indexes) == 1) {
            Relation irel = index_open(linitial_oid(indexes), AccessShareLock);
            index_part = std::to_string(irel->rd_node.relNode) + " " +
                         std::to_string(RelationGetDescr(irel)->attrs[0]->atttypid);
            index_close(irel, AccessShareLock);
        }
        std::string out = std::to_string(rel->rd_node.relNode) + " " + std::to_string(coltype) + " " +
                          std::to_string(rows) + " " + std::to_string(sum) + " " + index_part;
        relation_close(rel, AccessShareLock);
        return out;
    });
}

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

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t next = s.find(' ', pos);
        if (next == std::string::npos)
            next = s.size();
        out.push_back(s.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

TEST_F(AlterTypeKill, KillBeforeCommitKeepsOldTypeAndAfterCommitTheNewOne)
{
    struct Case {
        const char *step;
        int level;
        bool changed;
    };
    int n = 0;
    for (Case c : {Case{"RecordTransactionCommit", WAL_LEVEL_MINIMAL, false},
                   Case{"ProcArrayEndTransaction", WAL_LEVEL_MINIMAL, true},
                   Case{"RecordTransactionCommit", WAL_LEVEL_ARCHIVE, false},
                   Case{"ProcArrayEndTransaction", WAL_LEVEL_ARCHIVE, true}}) {
        SCOPED_TRACE(std::string(c.step) + " wal_level " + std::to_string(c.level));
        std::string name = "aty" + std::to_string(n++);
        std::string create = "CREATE TABLE " + name + " (a int4 PRIMARY KEY, b text)";
        std::string fill = "INSERT INTO " + name + " SELECT g, repeat('x', 200) FROM generate_series(1, 3000) g";
        ASSERT_EQ(run_sql(*db_, {create.c_str(), fill.c_str()}), 0);
        std::string before = table_state(*db_, name.c_str());
        std::vector<std::string> b = words(before);
        ASSERT_EQ(b.size(), 6u) << before;
        ASSERT_EQ(b[1], std::to_string(INT4OID));
        ASSERT_EQ(b[2] + " " + b[3], "3000 4501500");
        ASSERT_EQ(b[5], std::to_string(INT4OID));

        static const char *kill_step;
        static int level;
        static std::string alter;
        kill_step = c.step;
        level = c.level;
        alter = "ALTER TABLE " + name + " ALTER COLUMN a TYPE int8";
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

        std::string after = table_state(*db_, name.c_str());
        std::vector<std::string> a = words(after);
        ASSERT_EQ(a.size(), 6u) << after;
        if (c.changed) {
            EXPECT_NE(a[0], b[0]);
            EXPECT_NE(a[4], b[4]);
            EXPECT_EQ(a[1], std::to_string(INT8OID));
            EXPECT_EQ(a[5], std::to_string(INT8OID));
            EXPECT_EQ(a[2] + " " + a[3], "3000 4501500");
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

} // namespace
