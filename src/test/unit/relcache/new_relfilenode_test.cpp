// New storage for a relation: the row names a new file, the statistics are
// reset (not a sequence's), and of the two files the transaction's end
// keeps one: the new one at commit, the old one at abort.

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "utils/lsyscache.h"
#include "catalog/qx_oids.h"
#include "storage/relfilenode.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/snapshot.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr Oid kPublic = 2200;

// public.<name> (a int4) of the given kind with one row, statistics 5 pages and 7 rows.
Oid make_relation(const char *name, char relkind)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL,
                                         relkind, 'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false,
                                         false);
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    Datum d = Int32GetDatum(1);
    bool isnull = false;
    simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &d, &isnull));
    heap_close(rel, RowExclusiveLock);

    Relation qx_class = heap_open(RelationRelationId, RowExclusiveLock);
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    catalog_form<FormData_qx_class>(tuple)->relpages = 5;
    catalog_form<FormData_qx_class>(tuple)->reltuples = 7;
    simple_heap_update(qx_class, &tuple->t_self, tuple);
    CatalogUpdateIndexes(qx_class, tuple);
    heap_close(qx_class, RowExclusiveLock);
    CommandCounterIncrement();
    return relid;
}

bool file_exists(Relation rel, Oid relNode)
{
    RelFileNode node = rel->rd_node;
    node.relNode = relNode;
    struct stat st;
    return stat(relpathperm(node, MAIN_FORKNUM), &st) == 0;
}

int count_rows(Relation rel)
{
    HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
    int n = 0;
    while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
        n++;
    heap_endscan(scan);
    return n;
}

// Gives t new storage; "old=<node> new=<node> files=<old exists><new exists>" and the row's fields.
std::vector<std::string> renew(const char *name)
{
    Relation rel = heap_open(get_relname_relid(name, kPublic), AccessExclusiveLock);
    Oid oldNode = rel->rd_node.relNode;
    RelationSetNewRelfilenode(rel, RecentXmin);
    Oid newNode = rel->rd_node.relNode;
    HeapTuple tuple = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(RelationGetRelid(rel)));
    Form_qx_class cls = catalog_form<FormData_qx_class>(tuple);
    std::vector<std::string> out = {
        std::to_string(oldNode), std::to_string(newNode),
        std::string("row names new file: ") + (cls->relfilenode == newNode ? "yes" : "no"),
        "stats " + std::to_string(cls->relpages) + " " + std::to_string(int(cls->reltuples)) + " " +
            std::to_string(cls->relallvisible),
        std::string("frozenxid: ") + (cls->relfrozenxid == RecentXmin ? "RecentXmin" : "other"),
        std::string("files ") + (file_exists(rel, oldNode) ? "old" : "-") + (file_exists(rel, newNode) ? "new" : "-"),
        "rows " + std::to_string(count_rows(rel)),
    };
    heap_close(rel, NoLock);
    return out;
}

// After the transaction's end: which of the two files exist, the row's file, and the rows.
std::vector<std::string> look(const char *name, Oid oldNode, Oid newNode)
{
    Relation rel = heap_open(get_relname_relid(name, kPublic), AccessShareLock);
    std::vector<std::string> out = {
        std::string("files ") + (file_exists(rel, oldNode) ? "old" : "-") + (file_exists(rel, newNode) ? "new" : "-"),
        std::string("row names ") + (rel->rd_node.relNode == newNode ? "new" : rel->rd_node.relNode == oldNode ? "old" : "?"),
        "rows " + std::to_string(count_rows(rel)),
    };
    heap_close(rel, AccessShareLock);
    return out;
}

TEST(RelationSetNewRelfilenode, CommitKeepsTheNewFileAndAbortTheOld)
{
    Template1 db;
    ASSERT_EQ(db.run1([] { return std::to_string(make_relation("t", 'r') != InvalidOid); }, true), "1");

    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        std::vector<std::string> during = db.run([] { return renew("t"); }, commit);
        ASSERT_EQ(during.size(), 7u) << during.back();
        EXPECT_NE(during[0], during[1]);
        EXPECT_EQ(during[2], "row names new file: yes");
        EXPECT_EQ(during[3], "stats 0 0 0");
        EXPECT_EQ(during[4], "frozenxid: RecentXmin");
        // Both files live until the transaction ends; the new one starts empty.
        EXPECT_EQ(during[5], "files oldnew");
        EXPECT_EQ(during[6], "rows 0");

        Oid oldNode = Oid(std::stoul(during[0])), newNode = Oid(std::stoul(during[1]));
        std::vector<std::string> after = db.run([&] { return look("t", oldNode, newNode); });
        if (commit)
            EXPECT_EQ(after, (std::vector<std::string>{"files -new", "row names new", "rows 0"}));
        else
            EXPECT_EQ(after, (std::vector<std::string>{"files old-", "row names old", "rows 1"}));
    }
}

TEST(RelationSetNewRelfilenode, ASequenceKeepsItsStatistics)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        make_relation("s", 'S');
        return renew("s");
    });
    ASSERT_EQ(lines.size(), 7u) << lines.back();
    EXPECT_EQ(lines[3], "stats 5 7 0");
}

} // namespace
