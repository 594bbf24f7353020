// A table the heap tests work on: storage through the buffer pool, a
// descriptor registered with the relation cache, rows (a int4, pad text),
// and a backend of a WAL cluster to run the test body in.
#pragma once

#include "corvex.h"

#include "access/heapam.h"
#include "miscadmin.h"
#include "access/reloptions.h"
#include "access/tupdesc.h"
#include "access/transam.h"
#include "access/xact.h"
#include "utils/snapmgr.h"
#include "storage/procarray.h"
#include "support/buffer_relation.h"
#include "support/command_counter.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/tqual.h"
#include "utils/varlena.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

class HeapTestTable {
  public:
    explicit HeapTestTable(Oid relNode = 16500, char relkind = 'r', const char *name = "t")
        : storage_(relNode)
    {
        class_ = *storage_.get()->rd_rel;
        class_.relkind = relkind;
        Relation rel = storage_.get();
        snprintf(NameStr(class_.relname), NAMEDATALEN, "%s", name);
        rel->rd_id = relNode;
        rel->rd_lockInfo.lockRelId = {relNode, rel->rd_node.dbNode};
        rel->rd_rel = &class_;
        desc_ = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc_, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc_, 2, "pad", TEXTOID, -1, 0);
        // Plain storage: the page tests size rows by pad, so the toaster must leave them as built.
        desc_->attrs[1]->attstorage = 'p';
        rel->rd_att = desc_;
        RelationCacheInsertBuilt(rel);
    }
    ~HeapTestTable() { RelationCacheRemoveBuilt(storage_.get()->rd_id); }
    HeapTestTable(const HeapTestTable &) = delete;
    HeapTestTable &operator=(const HeapTestTable &) = delete;

    Relation rel() { return storage_.get(); }
    void set_fillfactor(int ff)
    {
        options_.fillfactor = ff;
        rel()->rd_options = reinterpret_cast<varlena *>(&options_);
    }
    // A row (a, pad) whose pad is padlen bytes of 'x' (null when padlen < 0).
    HeapTuple row(int32 a, int padlen = 0)
    {
        Datum values[2] = {Int32GetDatum(a), 0};
        bool nulls[2] = {false, padlen < 0};
        if (padlen >= 0)
            values[1] = PointerGetDatum(cstring_to_text(std::string(size_t(padlen), 'x').c_str()));
        return heap_form_tuple(desc_, values, nulls);
    }
    static int32 a_of(HeapTuple tup, TupleDesc desc)
    {
        bool isnull;
        return DatumGetInt32(heap_getattr(tup, 1, desc, &isnull));
    }
    TupleDesc desc() { return desc_; }

  private:
    BufferTestRelation storage_;
    FormData_qx_class class_;
    StandardRelOptions options_{};
    TupleDesc desc_;
};

// An MVCC snapshot taken now that sees the own transaction's rows of commands before cid.
// Each call gives a snapshot of its own, in the current memory context.
inline Snapshot take_mvcc(CommandId cid = 1)
{
    Snapshot snap = palloc0_object<SnapshotData>();
    snap->visibilityTest = HeapTupleSatisfiesMVCC;
    GetSnapshotData(snap);
    snap->commandId = cid;
    return snap;
}

// What a backend needs around a test body: a transaction at its first command, aborted at the end as process exit does.
inline void as_backend(const std::function<void()> &body)
{
    EnsureFileAccess();
    // Sorts (index builds) need the memory budgets a server starts with; no settings are loaded here.
    work_mem = 1024;
    maintenance_work_mem = 16384;
    StartTransactionCommand();
    ScratchContext scratch;
    body();
    AbortOutOfAnyTransaction();
}

// Runs body in a backend of a new cluster.
class HeapBackendTest : public ::testing::Test {
  protected:
    // New xids come after every snapshot's horizon, as in a server (an xid below a snapshot's xmax
    // would be taken as finished by anything that reads the horizon).
    HeapBackendTest()
    {
        ShmemVariableCache->latestCompletedXid = 199;
        ShmemVariableCache->xidCounter = 200;
    }

    void in_backend(const std::function<void()> &body)
    {
        RunInBackend(cluster_.harness(), [&] { as_backend(body); });
    }

    WalCluster cluster_;
};
