// The file swap of a table rebuild on its own: a mapped catalog swaps its
// file through the relation map and lists the transient table; a mapped and
// a plain relation cannot swap. And the whole rebuild through the statements:
// dropped columns leave no data, OIDs and rows stay, a mapped catalog gets a
// new file through the map.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/cluster.h"
#include "access/heapam.h"
#include "access/xlog.h"
#include "catalog/namespace.h"
#include "nodes/makefuncs.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "support/report_recorder.h"
#include "support/statement_runner.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/relmapper.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class HeapSwap : public Template1Suite<HeapSwap> {};

TEST_F(HeapSwap, MappedCatalogSwapsThroughTheMap)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid transient = make_new_heap(TypeRelationId, InvalidOid);
        Oid catalog_file = RelationMapOidToFilenode(TypeRelationId, false);
        Oid transient_file = RelationMapOidToFilenode(transient, false);
        out.push_back(OidIsValid(catalog_file) && OidIsValid(transient_file) && catalog_file != transient_file
                          ? "two mapped files"
                          : "not mapped");
        Oid mapped[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
        swap_relation_files(TypeRelationId, transient, false, false, RecentXmin, mapped);
        CommandCounterIncrement();
        out.push_back(RelationMapOidToFilenode(TypeRelationId, false) == transient_file ? "catalog has the new file"
                                                                                          : "catalog unchanged");
        out.push_back(RelationMapOidToFilenode(transient, false) == catalog_file ? "transient has the old file"
                                                                                 : "transient unchanged");
        out.push_back(mapped[0] == transient && mapped[1] == InvalidOid ? "transient listed" : "list wrong");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"two mapped files", "catalog has the new file",
                                               "transient has the old file", "transient listed"}));
}

TEST_F(HeapSwap, MappedAndPlainRelationsDoNotSwap)
{
    std::string line = db_->run1([] {
        Oid transient = make_new_heap(TypeRelationId, InvalidOid);
        (void) transient;
        /* A plain table: the transient copy of a table made here. */
        Oid plain = make_new_heap(NamespaceRelationId, InvalidOid);
        Oid mapped[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
        swap_relation_files(TypeRelationId, plain, false, false, RecentXmin, mapped);
        return std::string("swapped");
    });
    EXPECT_EQ(line.rfind("ERROR", 0), 0u) << line;
    EXPECT_NE(line.find("cannot swap mapped relation \"qx_type\" with non-mapped relation"), std::string::npos)
        << line;
}

// "<file node> <rows> <rows whose dropped column is null> <sum of the OIDs>" of a table.
std::string rebuilt_state(const Template1 &db, const char *name)
{
    return db.run1([&] {
        Relation rel = relation_openrv(makeRangeVar(nullptr, pstrdup(name), -1), AccessShareLock);
        long rows = 0, cleared = 0;
        unsigned long oids = 0;
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            rows++;
            cleared += heap_attisnull(tuple, 2) ? 1 : 0;
            oids += HeapTupleGetOid(tuple);
        }
        heap_endscan(scan);
        std::string out = std::to_string(rel->rd_node.relNode) + " " + std::to_string(rows) + " " +
                          std::to_string(cleared) + " " + std::to_string(oids);
        relation_close(rel, AccessShareLock);
        return out;
    });
}

TEST_F(HeapSwap, RebuildClearsDroppedColumnsAndKeepsRowsAndOids)
{
    for (const char *rebuild : {"CLUSTER rb USING rb_a", "VACUUM FULL rb"}) {
        SCOPED_TRACE(rebuild);
        ASSERT_EQ(run_statements(*db_, "template1",
                                 {"CREATE TABLE rb (a int4, gone text, c int4) WITH OIDS",
                                  "INSERT INTO rb SELECT g % 50, repeat('d', 100), g FROM generate_series(1, 300) g",
                                  "CREATE INDEX rb_a ON rb (a)", "ALTER TABLE rb DROP COLUMN gone"}),
                  (std::vector<std::string>{"ok", "ok", "ok", "ok"}));
        std::string before = rebuilt_state(*db_, "rb");
        ASSERT_EQ(run_statements(*db_, "template1", {rebuild}), (std::vector<std::string>{"ok"}));
        std::string after = rebuilt_state(*db_, "rb");
        std::string node_before = before.substr(0, before.find(' '));
        std::string node_after = after.substr(0, after.find(' '));
        EXPECT_NE(node_after, node_before);
        /* Before: the dropped column still holds its data; after: none, and the same rows with their OIDs. */
        std::string rest_before = before.substr(before.find(' ') + 1);
        std::string rest_after = after.substr(after.find(' ') + 1);
        EXPECT_EQ(rest_before.substr(0, rest_before.find(' ', 4)), "300 0");
        EXPECT_EQ(rest_after.substr(0, rest_after.find(' ', 4)), "300 300");
        std::string oids_before = rest_before.substr(rest_before.rfind(' ') + 1);
        std::string oids_after = rest_after.substr(rest_after.rfind(' ') + 1);
        EXPECT_EQ(oids_after, oids_before);
        ASSERT_EQ(run_statements(*db_, "template1", {"DROP TABLE rb"}), (std::vector<std::string>{"ok"}));
    }
}

TEST_F(HeapSwap, VacuumFullOfAMappedCatalogMovesItsFileThroughTheMap)
{
    auto mapped_file = [&] {
        return db_->run1([] { return std::to_string(RelationMapOidToFilenode(TypeRelationId, false)); });
    };
    std::string before = mapped_file();
    ASSERT_EQ(run_statements(*db_, "template1", {"VACUUM FULL qx_type", "SELECT count(*) FROM qx_type"}),
              (std::vector<std::string>{"ok", "ok"}));
    std::string after = mapped_file();
    EXPECT_NE(after, before);
    EXPECT_NE(after, "0");
    /* The catalog is read through its new file by a new backend. */
    EXPECT_EQ(db_->run1([] { return std::to_string(OidIsValid(TypenameGetTypid("int4"))); }), "1");
}

// The new file's rows go to the log only when the log must be able to
// rebuild them (wal_level archive); with minimal the file is synced instead,
// so the log grows by little more than the catalog changes.
TEST_F(HeapSwap, RebuildLogsTheRowsOnlyAboveMinimal)
{
    ASSERT_EQ(run_statements(*db_, "template1",
                             {"CREATE TABLE rbw (a int4, b text)",
                              "INSERT INTO rbw SELECT g % 97, repeat('w', 200) FROM generate_series(1, 3000) g",
                              "CREATE INDEX rbw_a ON rbw (a)"}),
              (std::vector<std::string>{"ok", "ok", "ok"}));
    auto logged_by = [&](int level) {
        static int wal;
        wal = level;
        BootRun r = RunStandAloneBackend(db_->cluster(), "template1", [] {
            if (MessageContext == nullptr)
                MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            whereToSendOutput = DestNone;
            wal_level = wal;
            auto pos = [] {
                XLogRecPtr p = GetXLogInsertRecPtr();
                return (uint64(p.xlogid) << 32) | p.xrecoff;
            };
            uint64 before = pos();
            exec_simple_query("CLUSTER rbw USING rbw_a");
            printf("logged %llu\n", (unsigned long long) (pos() - before));
            fflush(stdout);
            _exit(0);
        });
        EXPECT_EQ(r.status, 0) << r.output;
        size_t at = r.output.find("logged ");
        return at == std::string::npos ? 0ull : std::stoull(r.output.substr(at + 7));
    };
    unsigned long long minimal = logged_by(WAL_LEVEL_MINIMAL);
    unsigned long long archive = logged_by(WAL_LEVEL_ARCHIVE);
    /* About 600 kB of rows: every page of them is in the log above minimal, none at minimal. */
    EXPECT_GT(archive, 500000ull);
    EXPECT_LT(minimal, 200000ull);
}

} // namespace
