// Rebuilding indexes: an index left invalid by an unfinished concurrent
// build comes back valid and ready, a skipped uniqueness check leaves the
// flags alone, a failed rebuild leaves no index marked as being rebuilt.

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "catalogindex/index_info.h"
#include "support/child_report.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Makes one-column tables with btree indexes, rebuilds the indexes through reindex_index and
// reindex_relation, and checks the flags, the storage and the rebuild bookkeeping afterwards.
// table_of and index_on build the fixtures and advance the command counter, so that the rebuilds
// and the readers flags_of and relfilenode_of see the rows just written. Each test gathers its
// findings as strings inside a lambda run by Template1 and compares the whole list outside it, so
// the order of the steps is part of what is checked.
constexpr Oid kPublic = 2200;
constexpr Oid kBtree = 403;
constexpr Oid kInt4Ops = 1978;

Oid table_of(const char *name, const std::vector<int32> &values)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name, kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL, 'r',
                                         'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false, false);
    // Makes the new table's catalog rows visible to this same transaction; heap_open on relid
    // depends on it.
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    for (int32 v : values) {
        Datum d = Int32GetDatum(v);
        bool isnull = false;
        simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &d, &isnull));
    }
    // NoLock closes the relation but keeps its lock until the transaction ends.
    heap_close(rel, NoLock);
    // Without this step, an index built next in the same transaction would not see the inserted
    // rows.
    CommandCounterIncrement();
    return relid;
}

// An index on a; concurrent leaves it unbuilt, neither valid nor ready.
Oid index_on(Oid relid, const char *name, bool unique, bool concurrent)
{
    Relation heap = heap_open(relid, ShareLock);
    Oid collation = InvalidOid, opclass = kInt4Ops;
    int16 option = 0;
    // concurrent fills the last two arguments, skipping the build and marking it concurrent, so
    // they change together. With false the index is built here from the rows already in the table.
    Oid idx = index_create(heap, name, InvalidOid, InvalidOid, key_info({1}, unique), list_make1(pstrdup("a")), kBtree,
                           InvalidOid, &collation, &opclass, &option, Datum(0), false, false, false, false, false,
                           concurrent, concurrent);
    heap_close(heap, NoLock);
    CommandCounterIncrement();
    return idx;
}

// The number names the relation's storage file, while the Oid stays the same across a rebuild.
// Comparing it before and after therefore shows whether a fresh file was written.
Oid relfilenode_of(Oid relid)
{
    Relation rel = relation_open(relid, AccessShareLock);
    Oid node = rel->rd_node.relNode;
    relation_close(rel, NoLock);
    return node;
}

// "valid ready" flags of the index's qx_index row, and whether its storage changed since before.
std::string flags_of(Oid idx)
{
    HeapTuple tup = SearchSysCache1(INDEX_BY_INDEX_OID, ObjectIdGetDatum(idx));
    auto *form = catalog_form<FormData_qx_index>(tup);
    // The flags are copied into a string before the release, because form points into the cached
    // tuple.
    std::string out = std::string(form->indisvalid ? "valid" : "invalid") + " " +
                      (form->indisready ? "ready" : "not ready");
    ReleaseSysCache(tup);
    return out;
}

TEST(Reindex, AnUnfinishedConcurrentIndexComesBackValidAndReady)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        Oid t = table_of("t", {1, 2, 3});
        Oid plain = index_on(t, "t_a", false, true);
        Oid uniq = index_on(t, "t_a_key", true, true);
        std::vector<std::string> out = {flags_of(plain), flags_of(uniq)};
        // Has to be read before any rebuild of plain, or there would be no old number to compare
        // with.
        Oid before = relfilenode_of(plain);
        // A skipped uniqueness check proves nothing: the unique index stays as it was.
        reindex_index(uniq, true);
        // The same skipped check does not hold plain back: it is not unique, so there is nothing
        // left unproven and it becomes valid and ready.
        reindex_index(plain, true);
        CommandCounterIncrement();
        out.push_back(flags_of(plain) + ", " + flags_of(uniq));
        out.push_back(relfilenode_of(plain) != before ? "new storage" : "same storage");
        // Now the check runs. The values 1, 2 and 3 are distinct, so it passes and the flags can
        // be set.
        reindex_index(uniq, false);
        CommandCounterIncrement();
        out.push_back(flags_of(uniq));
        // Both marks must be gone after a successful rebuild; a leftover heap mark would turn
        // "idle" into "idle heap".
        out.push_back(std::string(ReindexIsProcessingIndex(uniq) ? "processing" : "idle") +
                      (ReindexIsProcessingHeap(t) ? " heap" : ""));
        return out;
    });
    std::vector<std::string> expected = {"invalid not ready", "invalid not ready", "valid ready, invalid not ready",
                                         "new storage", "valid ready", "idle"};
    EXPECT_EQ(lines, expected);
}

TEST(Reindex, TablesReportWhetherTheyHadIndexesAndFailuresLeaveNothingPending)
{
    Template1 db;
    // Committed first: the duplicate must be a row of a finished transaction for the uniqueness check.
    ASSERT_EQ(db.run1(
                  [] {
                      table_of("bare", {1});
                      Oid t = table_of("t", {1});
                      // The unique index is built while t holds a single 1, so its creation
                      // succeeds.
                      index_on(t, "t_a_key", true, false);
                      index_on(t, "t_a", false, false);
                      /* A duplicate behind the indexes' back. */
                      Relation rel = heap_open(t, RowExclusiveLock);
                      Datum d = Int32GetDatum(1);
                      bool isnull = false;
                      // simple_heap_insert writes the heap row alone and adds no index entries, so
                      // t_a_key gets no chance to reject the second 1.
                      simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &d, &isnull));
                      heap_close(rel, NoLock);
                      return std::string("made");
                  },
                  true),
              "made");
    std::vector<std::string> lines = db.run([] {
        Oid nsp = kPublic;
        // The Oids are looked up again by name, since the first run hands back only a string.
        Oid bare = get_relname_relid("bare", nsp), t = get_relname_relid("t", nsp);
        Oid uniq = get_relname_relid("t_a_key", nsp), plain = get_relname_relid("t_a", nsp);
        std::vector<std::string> out;
        out.push_back(reindex_relation(bare, REINDEX_REL_PROCESS_TOAST) ? "had indexes" : "none");
        // Without checks the duplicates rebuild; with them the rebuild fails and leaves nothing marked.
        out.push_back(reindex_relation(t, REINDEX_REL_SUPPRESS_INDEX_USE) ? "had indexes" : "none");
        CommandCounterIncrement();
        // The first five characters of an error are its SQLSTATE, here 23505 for a unique
        // violation; the message text is not compared.
        out.push_back(attempt([&] {
            reindex_relation(t, REINDEX_REL_SUPPRESS_INDEX_USE | REINDEX_REL_CHECK_CONSTRAINTS);
        }).substr(0, 5));
        // Reads the state left by the failed rebuild. "unmarked" with nothing after it needs all
        // four calls to return false: neither index pending, the heap not being processed and uniq
        // not the current index.
        out.push_back(std::string(ReindexIsProcessingIndex(uniq) || ReindexIsProcessingIndex(plain) ? "marked"
                                                                                                   : "unmarked") +
                      (ReindexIsProcessingHeap(t) || ReindexIsCurrentlyProcessingIndex(uniq) ? " current" : ""));
        return out;
    });
    std::vector<std::string> expected = {"none", "had indexes", "23505", "unmarked"};
    EXPECT_EQ(lines, expected);
}

} // namespace
