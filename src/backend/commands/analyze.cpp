/*
 * ANALYZE of one relation: which columns and index expressions to analyse,
 * the two-stage row sample (random blocks, then a reservoir of rows), the
 * statistics of each column and the new counts in qx_class.
 */
#include "corvex.h"

#include "commands/vacuum.h"
#include "foreign/fdwapi.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/transam.h"
#include "access/tupconvert.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_inherits_fn.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "commands/tablecmds.h"
#include "executor/executor.h"
#include "executor/tuptable.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "parser/parse_relation.h"
#include "port/qsort.h"
#include "qxmaster/autovacuum.h"
#include "qxmaster/qxstat.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/attoptcache.h"
#include "utils/datum.h"
#include "utils/guc.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/qx_rusage.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/tqual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Compared only to choose the wording of a warning in analyze_rel; it plays no part in deciding
// who may analyse.
constexpr Oid CatalogNamespaceOid = 11;

/* How ANALYZE gets a relation's sample rows. */
using SampleRowsRoutine = int (*)(Relation onerel, int elevel, HeapTuple *rows, int targrows, double *totalrows,
                                  double *totaldeadrows);

// Working state for one index. do_analyze_rel fills it from the index definition,
// compute_index_stats then measures tupleFract and the expression columns.
struct AnalyzeIndexData {
    IndexInfo *indexInfo;
    // Share of the sampled rows that the index covers: 1.0 unless a predicate filters some out.
    // Multiplied by the table's row estimate, it gives the index's row estimate.
    double tupleFract;
    // Only the first attr_cnt entries are valid; the array stays null for an index without
    // analysed expressions.
    AnalyzeColumnStats **vacattrstats;
    int attr_cnt;
};

// Holds everything one do_analyze_rel call allocates, and is null again once that call ends.
// examine_attribute and compute_index_stats rely on it being set.
MemoryContext anl_context = nullptr;
// Set by analyze_rel for the whole run, then used for the sample's page reads and for index
// cleanup.
AccessStrategy vac_strategy;

// Fetch callback for table columns: rownum counts from 0 into the sampled tuples, which must match
// stats->tupDesc.
Datum std_fetch_func(AnalyzeColumnStats *stats, int rownum, bool *isNull)
{
    return heap_getattr(stats->rows[rownum], stats->tupattnum, stats->tupDesc, isNull);
}

// Fetch callback for index expressions, whose values compute_index_stats has already evaluated
// into one array shared by all expressions of the index. With two expressions, the second one's
// exprvals starts at slot 1, so row 3 reads offset 3 * 2 = 6, which is slot 7 of the shared array.
Datum ind_fetch_func(AnalyzeColumnStats *stats, int rownum, bool *isNull)
{
    int i = rownum * stats->rowstride;
    *isNull = stats->exprnulls[i];
    return stats->exprvals[i];
}

void set_analyze_flag(bool on)
{
    // The flag byte holds other bits too, so the read, change and write back happen under the
    // exclusive lock.
    LWLockAcquire(ProcTableLock, LWM_EXCLUSIVE);
    if (on)
        MyQxXact->vacuumFlagBits |= PROC_IN_ANALYZE;
    else
        MyQxXact->vacuumFlagBits &= uint8(~PROC_IN_ANALYZE);
    LWLockRelease(ProcTableLock);
}

// Builds the working state for one column, or returns null when the column is not to be analysed.
// attnum counts from 1 in onerel, which is the index itself when index_expr is given. Callers
// store the result and advance their counter only if it is not null.
AnalyzeColumnStats *examine_attribute(Relation onerel, int attnum, Node *index_expr)
{
    Form_qx_attribute attr = RelationGetDescr(onerel)->attrs[attnum - 1];
    // A statistics target of 0 switches the column off.
    if (attr->attisdropped || attr->attstattarget == 0)
        return nullptr;

    // Zeroed memory matters: compute_stats stays null and minrows 0 unless the analyze function
    // sets them, and the check at the end turns that into a refusal.
    auto *stats = static_cast<AnalyzeColumnStats *>(palloc0(sizeof(AnalyzeColumnStats)));
    // A private copy keeps the attribute row usable independently of the relation's tuple
    // descriptor.
    stats->attr = static_cast<Form_qx_attribute>(palloc(sizeof(FormData_qx_attribute)));
    memcpy(stats->attr, attr, sizeof(FormData_qx_attribute));
    // For an expression the type comes from the expression tree, since the values analysed are its
    // results; the index column may be declared with a different storage type.
    if (index_expr != nullptr) {
        stats->attrtypid = exprType(index_expr);
        stats->attrtypmod = exprTypmod(index_expr);
    } else {
        stats->attrtypid = attr->atttypid;
        stats->attrtypmod = attr->atttypmod;
    }
    /*
     * A domain's statistics are its base type's: the analyze function and
     * the element type come from the base type's row (a domain over an array
     * type names no element type of its own).
     */
    Oid base_type = getBaseType(stats->attrtypid);
    HeapTuple typtuple = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(base_type));
    if (typtuple == nullptr)
        elog(ERROR, "cache lookup failed for type %u", base_type);
    bool isnull;
    stats->attrtype.typlen = DatumGetInt16(SysCacheGetAttr(TYPE_BY_OID, typtuple, Anum_qx_type_typlen, &isnull));
    stats->attrtype.typbyval = DatumGetBool(SysCacheGetAttr(TYPE_BY_OID, typtuple, Anum_qx_type_typbyval, &isnull));
    stats->attrtype.typelem = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, typtuple, Anum_qx_type_typelem, &isnull));
    stats->attrtype.typalign = DatumGetChar(SysCacheGetAttr(TYPE_BY_OID, typtuple, Anum_qx_type_typalign, &isnull));
    stats->attrtype.typanalyze =
        DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, typtuple, Anum_qx_type_typanalyze, &isnull));
    ReleaseSysCache(typtuple);
    stats->anl_context = anl_context;
    stats->tupattnum = attnum;
    // Each slot defaults to the column's own type. This runs before the analyze function, so that
    // whatever the function sets is not overwritten.
    for (int i = 0; i < STATISTIC_NUM_SLOTS; i++) {
        stats->statypid[i] = stats->attrtypid;
        stats->statyplen[i] = stats->attrtype.typlen;
        stats->statypbyval[i] = stats->attrtype.typbyval;
        stats->statypalign[i] = stats->attrtype.typalign;
    }

    bool ok;
    // A type with its own analyze function gets the half-filled struct as its argument; its
    // boolean result says whether to go on.
    if (OidIsValid(stats->attrtype.typanalyze))
        ok = DatumGetBool(OidFunctionCall1Coll(stats->attrtype.typanalyze, InvalidOid, PointerGetDatum(stats)));
    else
        ok = std_typanalyze(stats);
    // A success result is not enough: without a compute function or a positive row demand there is
    // nothing to run, so the column is dropped as well.
    if (!ok || stats->compute_stats == nullptr || stats->minrows <= 0) {
        pfree(stats->attr);
        pfree(stats);
        return nullptr;
    }
    return stats;
}

// Orders sampled tuples by physical position, block first and then offset. The array holds tuple
// pointers, so the sort passes pointers to pointers.
int compare_rows(const void *a, const void *b)
{
    HeapTuple ha = *static_cast<const HeapTuple *>(a);
    HeapTuple hb = *static_cast<const HeapTuple *>(b);
    BlockNumber ba = ItemPointerGetBlockNumber(&ha->t_self);
    BlockNumber bb = ItemPointerGetBlockNumber(&hb->t_self);
    // Compared rather than subtracted, because block numbers are unsigned and a difference could
    // wrap.
    if (ba != bb)
        return ba < bb ? -1 : 1;
    OffsetNumber oa = ItemPointerGetOffsetNumber(&ha->t_self);
    OffsetNumber ob = ItemPointerGetOffsetNumber(&hb->t_self);
    if (oa != ob)
        return oa < ob ? -1 : 1;
    return 0;
}

// Fills rows with at most targrows tuple copies and returns how many it got. Stage one picks up to
// targrows random blocks; stage two runs every sampleable row of those blocks through a reservoir
// of targrows entries, so memory use does not grow with the rows seen. The caller provides the
// array, and the copies land in the current memory context.
int acquire_sample_rows(Relation onerel, int elevel, HeapTuple *rows, int targrows, double *totalrows,
                        double *totaldeadrows)
{
    BlockNumber totalblocks = RelationGetNumberOfBlocks(onerel);
    TransactionId OldestXmin = GetOldestXmin(onerel->rd_rel->relisshared, true);

    BlockSamplerData bs;
    // The block count is fixed here, so pages added to the table during the scan are not visited.
    BlockSampler_Init(&bs, totalblocks, targrows);
    double rstate = anl_init_selection_state(targrows);
    int numrows = 0;
    // rowstoskip below 0 means that no skip distance has been drawn yet. The dead row count is
    // later scaled by pages: 45 dead rows in 300 of 1000 pages give 45 / 300 * 1000 = 150.
    double samplerows = 0, liverows = 0, deadrows = 0, rowstoskip = -1;

    while (BlockSampler_HasMore(&bs)) {
        BlockNumber targblock = BlockSampler_Next(&bs);
        // Any cost-based sleep happens here, before the next page is pinned and locked.
        vacuum_delay_point();
        Buffer targbuffer = ReadBufferExtended(onerel, MAIN_FORKNUM, targblock, READ_NORMAL, vac_strategy);
        // The share lock is held for the whole page, because the tuple headers and data are read
        // in place until they are copied.
        LockBuffer(targbuffer, CONTENT_SHARE);
        Page targpage = BufferGetPage(targbuffer);
        OffsetNumber maxoffset = PageGetMaxOffsetNumber(targpage);
        for (OffsetNumber targoffset = FirstOffsetNumber; targoffset <= maxoffset; targoffset++) {
            ItemId itemid = PageGetItemId(targpage, targoffset);
            // Of the line pointers without a tuple, dead ones count as dead rows, while unused and
            // redirected ones count as nothing.
            if (!ItemIdIsNormal(itemid)) {
                if (ItemIdIsDead(itemid))
                    deadrows += 1;
                continue;
            }
            // This header only points into the buffer page. t_self must be set, since compare_rows
            // sorts the copies by it.
            HeapTupleData targtuple;
            ItemPointerSet(&targtuple.t_self, targblock, targoffset);
            targtuple.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(targpage, itemid));
            targtuple.t_len = ItemIdGetLength(itemid);
            targtuple.t_tableOid = RelationGetRelid(onerel);
            bool sample_it = false;
            switch (HeapTupleSatisfiesVacuum(targtuple.t_data, OldestXmin, targbuffer)) {
            // Only rows with sample_it set can enter the reservoir, yet liverows and deadrows
            // count beyond those, so the estimates do not depend on the sample size.
            case VacuumLive:
                sample_it = true;
                liverows += 1;
                break;
            case VacuumDead:
            case VacuumRecentlyDead:
                deadrows += 1;
                break;
            // A row that another transaction is still inserting is counted neither live nor dead.
            // Rows inserted by the current transaction are sampled, so a table loaded and analysed
            // in one transaction gets statistics.
            case VacuumInsertInProgress:
                if (TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmin(targtuple.t_data))) {
                    sample_it = true;
                    liverows += 1;
                }
                break;
            // A row being deleted is not sampled. The current transaction's own delete makes it
            // dead; a delete by another transaction may still roll back, so that row counts as
            // live.
            case VacuumDeleteInProgress:
                if (TransactionIdIsCurrentTransactionId(HeapTupleHeaderGetXmax(targtuple.t_data)))
                    deadrows += 1;
                else
                    liverows += 1;
                break;
            default:
                elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
            }
            if (sample_it) {
                // The first targrows rows go straight in; random replacement starts only once the
                // array is full.
                if (numrows < targrows) {
                    rows[numrows++] = heap_copytuple(&targtuple);
                } else {
                    // Drawn once per replacement rather than once per row. samplerows does not yet
                    // include the present row, which is what anl_get_next_S expects.
                    if (rowstoskip < 0)
                        rowstoskip = anl_get_next_S(samplerows, targrows, &rstate);
                    if (rowstoskip <= 0) {
                        // anl_random_fract stays strictly between 0 and 1, so the truncated
                        // product lies in 0 to targrows - 1.
                        int k = int(targrows * anl_random_fract());
                        Assert(k >= 0 && k < targrows);
                        heap_freetuple(rows[k]);
                        rows[k] = heap_copytuple(&targtuple);
                    }
                    // Counts down to the next replacement. A skip of 2 passes over two rows (2 to
                    // 1, 1 to 0), the third replaces an entry, and the step to -1 makes the
                    // following row draw anew.
                    rowstoskip -= 1;
                }
                samplerows += 1;
            }
        }
        // The copies in rows own their memory, so the page can go before the next one is read.
        UnlockReleaseBuffer(targbuffer);
    }

    /* A filled reservoir is out of order; a partly filled one is in physical order already. */
    if (numrows == targrows)
        qx_qsort(rows, size_t(numrows), sizeof(HeapTuple), compare_rows);

    *totalrows = vac_estimate_reltuples(onerel, true, totalblocks, BlockNumber(bs.m), liverows);
    *totaldeadrows = bs.m > 0 ? std::floor(deadrows / bs.m * totalblocks + 0.5) : 0.0;
    ereport(elevel, (errmsg("\"%s\": scanned %d of %u pages, containing %.0f live rows and %.0f dead rows; "
                            "%d rows in sample, %.0f estimated total rows",
                            RelationGetRelationName(onerel), bs.m, totalblocks, liverows, deadrows, numrows,
                            *totalrows)));
    return numrows;
}

// Samples a whole inheritance tree into one array by giving each member a share of targrows in
// proportion to its pages and running acquire_sample_rows on it. The row and dead row estimates of
// the members are summed.
int acquire_inherited_sample_rows(Relation onerel, int, HeapTuple *rows, int targrows, double *totalrows,
                                  double *totaldeadrows)
{
    // The list includes the parent itself, so fewer than two entries means that no child is left.
    // Each member is locked here, which is why the opens below take no lock.
    List *tableOIDs = find_all_inheritors(RelationGetRelid(onerel), AccessShareLock, nullptr);
    *totalrows = 0;
    *totaldeadrows = 0;
    if (list_length(tableOIDs) < 2) {
        /* The last child is gone: the parent has no subclass any more. */
        CommandCounterIncrement();
        // With the flag cleared, analyze_rel no longer starts the inheritance pass for this table.
        // The zero returned next makes do_analyze_rel store no column statistics.
        SetRelationHasSubclass(RelationGetRelid(onerel), false);
        return 0;
    }
    int nrels = list_length(tableOIDs);
    auto *rels = static_cast<Relation *>(palloc(size_t(nrels) * sizeof(Relation)));
    auto *relblocks = static_cast<double *>(palloc(size_t(nrels) * sizeof(double)));
    double totalblocks = 0;
    // Used above for the array sizes, then restarted to count only the members kept.
    nrels = 0;
    ListItem *lc;
    foreach(lc, tableOIDs)
    {
        Oid childOID = lfirst_oid(lc);
        Relation childrel = heap_open(childOID, NoLock);
        // Temporary tables of other sessions are left out, because their current pages may sit in
        // that session's private buffers. The lock is given back since the table is not used.
        if (childrel->rd_rel->relpersistence == 't' && childrel->rd_backend != MyBackendId) {
            heap_close(childrel, AccessShareLock);
            continue;
        }
        rels[nrels] = childrel;
        relblocks[nrels] = double(RelationGetNumberOfBlocks(childrel));
        totalblocks += relblocks[nrels];
        nrels++;
    }

    int numrows = 0;
    for (int i = 0; i < nrels; i++) {
        Relation childrel = rels[i];
        double childblocks = relblocks[i];
        // Empty members add nothing, and the test also prevents a division by zero when the whole
        // tree is empty.
        if (childblocks > 0) {
            // Rounding each share can overshoot the total, so the next line caps it at the room
            // left. With targrows 103 and two members of equal size, each share is 51.5 and rounds
            // to 52; the second is cut to 51.
            int childtargrows = int(rint(targrows * childblocks / totalblocks));
            childtargrows = std::min(childtargrows, targrows - numrows);
            if (childtargrows > 0) {
                double trows, tdrows;
                int childrows =
                    acquire_sample_rows(childrel, DEBUG2, rows + numrows, childtargrows, &trows, &tdrows);
                // std_fetch_func reads the rows with the parent's descriptor, so a child with
                // another column layout must have its rows rebuilt in the parent's form.
                if (childrows > 0 && !equalTupleDescs(RelationGetDescr(childrel), RelationGetDescr(onerel))) {
                    RowConversionMap *map = convert_tuples_by_name(RelationGetDescr(childrel),
                                                                    RelationGetDescr(onerel),
                                                                    "could not convert row type");
                    // Without a map the rows stay as they are.
                    if (map != nullptr) {
                        for (int j = 0; j < childrows; j++) {
                            HeapTuple newtup = do_convert_tuple(rows[numrows + j], map);
                            heap_freetuple(rows[numrows + j]);
                            rows[numrows + j] = newtup;
                        }
                        free_conversion_map(map);
                    }
                }
                // Advances by the rows obtained, not by the share asked for, so the next member's
                // rows follow without a gap.
                numrows += childrows;
                *totalrows += trows;
                *totaldeadrows += tdrows;
            }
        }
        // The lock from find_all_inheritors stays until the transaction ends.
        heap_close(childrel, NoLock);
    }
    return numrows;
}

// Replays the table's sample through each index that has a predicate or analysed expressions: rows
// failing the predicate are dropped, expression values are collected in an array, and
// compute_stats then runs over that array. It also sets tupleFract. numrows must be above 0, as it
// is the divisor there.
void compute_index_stats(Relation onerel, double totalrows, AnalyzeIndexData *indexdata, int nindexes,
                         HeapTuple *rows, int numrows, MemoryContext col_context)
{
    // Emptied after each index, so the value arrays of one index do not pile up on those of the
    // next.
    MemoryContext ind_context = AllocSetContextCreate(anl_context, "Analyze Index", ALLOCSET_DEFAULT_MINSIZE,
                                                      ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext old_context = MemoryContextSwitchTo(ind_context);
    for (int ind = 0; ind < nindexes; ind++) {
        AnalyzeIndexData *thisdata = &indexdata[ind];
        IndexInfo *indexInfo = thisdata->indexInfo;
        int attr_cnt = thisdata->attr_cnt;
        // A plain index keeps the tupleFract of 1.0 it was given at setup.
        if (attr_cnt == 0 && indexInfo->ii_Predicate == NIL)
            continue;
        ExecutorState *estate = CreateExecutorState();
        ExprContext *econtext = GetPerTupleExprContext(estate);
        TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(onerel));
        // Predicates and expressions read their columns through this slot, which the loop below
        // points at one sampled row after another.
        econtext->scanTuple = slot;
        List *predicate = NIL;
        ListItem *cell;
        foreach(cell, indexInfo->ii_Predicate)
        {
            predicate = lappend(predicate, ExecPrepareExpr(static_cast<Expr *>(lfirst(cell)), estate));
        }
        // Sized for the case that every row passes the predicate. A partial index without
        // expressions has attr_cnt 0, so the width is raised to 1 to keep the allocation
        // non-empty.
        Datum *exprvals = static_cast<Datum *>(palloc(size_t(numrows) * size_t(std::max(attr_cnt, 1)) * sizeof(Datum)));
        bool *exprnulls = static_cast<bool *>(palloc(size_t(numrows) * size_t(std::max(attr_cnt, 1)) * sizeof(bool)));
        int numindexrows = 0;
        for (int rowno = 0; rowno < numrows; rowno++) {
            // Frees what evaluating the previous row allocated; values that must last are copied
            // out below.
            ResetExprContext(econtext);
            // The slot does not own the tuple, which remains in rows for the other indexes.
            ExecStoreTuple(rows[rowno], slot, InvalidBuffer, false);
            if (predicate != NIL && !ExecQual(predicate, econtext, false))
                continue;
            numindexrows++;
            if (attr_cnt > 0) {
                Datum values[INDEX_MAX_KEYS];
                bool isnull[INDEX_MAX_KEYS];
                FormIndexDatum(indexInfo, slot, estate, values, isnull);
                // Values lie row by row, counting only rows that passed the predicate. With two
                // expressions, the third such row starts at slot 4.
                int tcnt = (numindexrows - 1) * attr_cnt;
                for (int i = 0; i < attr_cnt; i++) {
                    AnalyzeColumnStats *stats = thisdata->vacattrstats[i];
                    // The position of the column within the index, not the table, because
                    // examine_attribute was given the index relation. That makes it the right
                    // subscript for what FormIndexDatum filled in.
                    int attnum = stats->attr->attnum;
                    if (isnull[attnum - 1]) {
                        exprvals[tcnt] = Datum(0);
                        exprnulls[tcnt] = true;
                    } else {
                        // Copied because a by-reference result may live in the per-row memory that
                        // the next ResetExprContext frees.
                        exprvals[tcnt] = datumCopy(values[attnum - 1], stats->attrtype.typbyval,
                                                   stats->attrtype.typlen);
                        exprnulls[tcnt] = false;
                    }
                    tcnt++;
                }
            }
        }
        // If 75 of 300 sampled rows pass the predicate, the fraction is 0.25, and a table estimate
        // of 10001 rows gives ceil(2500.25) = 2501 index rows.
        thisdata->tupleFract = double(numindexrows) / double(numrows);
        double totalindexrows = std::ceil(thisdata->tupleFract * totalrows);
        if (numindexrows > 0) {
            // Scratch memory of compute_stats goes here and is dropped after each expression;
            // results needed later by update_attstats must be placed in stats->anl_context.
            MemoryContextSwitchTo(col_context);
            for (int i = 0; i < attr_cnt; i++) {
                AnalyzeColumnStats *stats = thisdata->vacattrstats[i];
                // The base is shifted to this expression's first value, and rowstride then steps
                // from row to row in ind_fetch_func.
                stats->exprvals = exprvals + i;
                stats->exprnulls = exprnulls + i;
                stats->rowstride = attr_cnt;
                stats->compute_stats(stats, ind_fetch_func, numindexrows, totalindexrows);
                AttributeOptions *aopt = get_attribute_options(stats->attr->attrelid, stats->attr->attnum);
                // A nonzero setting on the index column overrides the computed distinct count; 0
                // means not set.
                if (aopt != nullptr && aopt->n_distinct != 0.0)
                    stats->stadistinct = float4(aopt->n_distinct);
                MemoryContextResetAndDeleteChildren(col_context);
            }
        }
        // Leaves col_context again, and the slot and executor state are shut down before the reset
        // takes away the memory they live in.
        MemoryContextSwitchTo(ind_context);
        ExecDropSingleTupleTableSlot(slot);
        FreeExecutorState(estate);
        MemoryContextResetAndDeleteChildren(ind_context);
    }
    MemoryContextSwitchTo(old_context);
    MemoryContextDelete(ind_context);
}

// Runs one pass over the relation, either its own rows or, with inh set, the whole inheritance
// tree. The order is fixed by the data: the columns and index expressions chosen first determine
// the sample size, the sample feeds the statistics, and only then are catalogs updated. User
// identity, settings and memory context are switched at the start and restored at the end.
void do_analyze_rel(Relation onerel, VacuumStmt *vacstmt, SampleRowsRoutine acquirefunc, BlockNumber relpages,
                    bool inh, int elevel)
{
    const char *nspname = get_namespace_name(onerel->rd_rel->relnamespace);
    if (inh)
        ereport(elevel, (errmsg("analyzing \"%s.%s\" inheritance tree", nspname, RelationGetRelationName(onerel))));
    else
        ereport(elevel, (errmsg("analyzing \"%s.%s\"", nspname, RelationGetRelationName(onerel))));

    anl_context = AllocSetContextCreate(CurrentMemoryContext, "Analyze", ALLOCSET_DEFAULT_MINSIZE,
                                        ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
    MemoryContext caller_context = MemoryContextSwitchTo(anl_context);
    Oid save_userid;
    int save_sec_context;
    GetUserIdAndSecContext(&save_userid, &save_sec_context);
    // Predicates, index expressions and analyze functions can run user-defined code, so the pass
    // runs as the table's owner with restricted operations.
    SetUserIdAndSecContext(onerel->rd_rel->relowner, save_sec_context | SECURITY_RESTRICTED_OPERATION);
    // Setting changes made by such functions are undone at the end of the pass.
    int save_nestlevel = NewGUCNestLevel();

    RUsageMark ru0;
    TimestampMicros starttime = 0;
    bool log_it = IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0;
    if (log_it) {
        qx_rusage_init(&ru0);
        // With a threshold of 0 every run is logged and the elapsed time is not compared, so the
        // clock is read only for a positive one.
        if (Log_autovacuum_min_duration > 0)
            starttime = GetCurrentTimestamp();
    }

    AnalyzeColumnStats **vacattrstats;
    int attr_cnt = 0;
    // With a column list only the named columns are examined, and index expressions are left out
    // further down.
    if (vacstmt->columns != NIL) {
        vacattrstats = static_cast<AnalyzeColumnStats **>(palloc(list_length(vacstmt->columns) * sizeof(void *)));
        ListItem *le;
        foreach(le, vacstmt->columns)
        {
            char *col = strVal(lfirst(le));
            int i = attnameAttNum(onerel, col, false);
            if (i == 0)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" of relation \"%s\" does not exist", col,
                                       RelationGetRelationName(onerel))));
            vacattrstats[attr_cnt] = examine_attribute(onerel, i, nullptr);
            // A refused column leaves its null entry to be overwritten by the next one, so the
            // first attr_cnt entries are non-null.
            if (vacattrstats[attr_cnt] != nullptr)
                attr_cnt++;
        }
    } else {
        int natts = RelationGetDescr(onerel)->natts;
        // A table may have no columns at all; the array still gets one slot.
        vacattrstats = static_cast<AnalyzeColumnStats **>(palloc(size_t(std::max(natts, 1)) * sizeof(void *)));
        for (int i = 1; i <= natts; i++) {
            vacattrstats[attr_cnt] = examine_attribute(onerel, i, nullptr);
            if (vacattrstats[attr_cnt] != nullptr)
                attr_cnt++;
        }
    }

    int nindexes = 0;
    Relation *Irel = nullptr;
    bool hasindex = false;
    AnalyzeIndexData *indexdata = nullptr;
    // The inheritance pass ignores indexes, since they cover the parent's own rows only. nindexes
    // stays 0, which turns the later index loops into no-ops.
    if (!inh) {
        vac_open_indexes(onerel, AccessShareLock, &nindexes, &Irel);
        hasindex = nindexes > 0;
    }
    if (hasindex) {
        // Zeroed, so an index without analysed expressions has attr_cnt 0.
        indexdata = static_cast<AnalyzeIndexData *>(palloc0(size_t(nindexes) * sizeof(AnalyzeIndexData)));
        for (int ind = 0; ind < nindexes; ind++) {
            AnalyzeIndexData *thisdata = &indexdata[ind];
            IndexInfo *indexInfo = BuildIndexInfo(Irel[ind]);
            thisdata->indexInfo = indexInfo;
            thisdata->tupleFract = 1.0;
            if (indexInfo->ii_Expressions != NIL && vacstmt->columns == NIL) {
                ListItem *indexpr_item = list_head(indexInfo->ii_Expressions);
                thisdata->vacattrstats = static_cast<AnalyzeColumnStats **>(
                    palloc(size_t(indexInfo->ii_NumIndexAttrs) * sizeof(void *)));
                int tcnt = 0;
                for (int i = 0; i < indexInfo->ii_NumIndexAttrs; i++) {
                    // Key number 0 marks an expression column, and ii_Expressions lists only
                    // those, in order. For key numbers {1, 0, 3} the single list entry belongs to
                    // i = 1 and is examined as index column 2.
                    if (indexInfo->ii_KeyAttrNumbers[i] != 0)
                        continue;
                    if (indexpr_item == nullptr)
                        elog(ERROR, "too few entries in indexprs list");
                    Node *indexkey = static_cast<Node *>(lfirst(indexpr_item));
                    // Advanced even if the expression is then refused, to keep the list in step
                    // with the key columns.
                    indexpr_item = lnext(indexpr_item);
                    thisdata->vacattrstats[tcnt] = examine_attribute(Irel[ind], i + 1, indexkey);
                    if (thisdata->vacattrstats[tcnt] != nullptr)
                        tcnt++;
                }
                thisdata->attr_cnt = tcnt;
            }
        }
    }

    // One sample serves every column and expression, so it must satisfy the largest minrows, with
    // 100 as the floor.
    int targrows = 100;
    for (int i = 0; i < attr_cnt; i++)
        targrows = std::max(targrows, vacattrstats[i]->minrows);
    for (int ind = 0; ind < nindexes; ind++)
        for (int i = 0; indexdata != nullptr && i < indexdata[ind].attr_cnt; i++)
            targrows = std::max(targrows, indexdata[ind].vacattrstats[i]->minrows);

    auto *rows = static_cast<HeapTuple *>(palloc(size_t(targrows) * sizeof(HeapTuple)));
    double totalrows, totaldeadrows;
    int numrows;
    // The tree pass picks its own routine and ignores acquirefunc.
    if (inh)
        numrows = acquire_inherited_sample_rows(onerel, elevel, rows, targrows, &totalrows, &totaldeadrows);
    else
        numrows = acquirefunc(onerel, elevel, rows, targrows, &totalrows, &totaldeadrows);

    // An empty sample leaves the stored column statistics as they were; the relation's row and
    // page counts are still updated below.
    if (numrows > 0) {
        // Scratch memory for one column at a time, reset after each so that a wide table does not
        // accumulate it.
        MemoryContext col_context = AllocSetContextCreate(anl_context, "Analyze Column", ALLOCSET_DEFAULT_MINSIZE,
                                                          ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        MemoryContext old_context = MemoryContextSwitchTo(col_context);
        for (int i = 0; i < attr_cnt; i++) {
            AnalyzeColumnStats *stats = vacattrstats[i];
            stats->rows = rows;
            stats->tupDesc = RelationGetDescr(onerel);
            stats->compute_stats(stats, std_fetch_func, numrows, totalrows);
            AttributeOptions *aopt = get_attribute_options(onerel->rd_id, stats->attr->attnum);
            if (aopt != nullptr) {
                // The tree and the table alone can have different distinct counts, so each pass
                // has its own override; 0 means not set.
                double n_distinct = inh ? aopt->n_distinct_inherited : aopt->n_distinct;
                if (n_distinct != 0.0)
                    stats->stadistinct = float4(n_distinct);
            }
            MemoryContextResetAndDeleteChildren(col_context);
        }
        if (hasindex)
            compute_index_stats(onerel, totalrows, indexdata, nindexes, rows, numrows, col_context);
        // Back to the pass's own context before col_context is deleted, as the current context
        // must not be.
        MemoryContextSwitchTo(old_context);
        MemoryContextDelete(col_context);

        // Written only after all computing is done. inh is passed along so that tree statistics
        // are kept apart from the table's own; those of expressions go under the index's OID.
        update_attstats(RelationGetRelid(onerel), inh, attr_cnt, vacattrstats);
        for (int ind = 0; ind < nindexes; ind++)
            update_attstats(RelationGetRelid(Irel[ind]), false, indexdata[ind].attr_cnt,
                            indexdata[ind].vacattrstats);
    }

    // totalrows of the tree pass includes the children, so it must not become the parent's own
    // count.
    if (!inh) {
        vac_update_relstats(onerel, relpages, totalrows, visibilitymap_count(onerel), hasindex, InvalidTransactionId);
        // When VACUUM is part of the same command, the index counts are not touched here.
        if (!(vacstmt->options & VACOPT_VACUUM)) {
            for (int ind = 0; ind < nindexes; ind++) {
                // A partial index gets its share of the table's rows, by the fraction seen in the
                // sample.
                double totalindexrows = std::ceil(indexdata[ind].tupleFract * totalrows);
                vac_update_relstats(Irel[ind], RelationGetNumberOfBlocks(Irel[ind]), totalindexrows, 0, false,
                                    InvalidTransactionId);
            }
        }
        qxstat_report_analyze(onerel, int64(totalrows), int64(totaldeadrows));
    }

    if (!(vacstmt->options & VACOPT_VACUUM)) {
        // Gives the index access methods a chance to do cleanup work in a plain ANALYZE. No
        // deletion pass came before, hence the null result argument, and the heap row count is
        // marked as an estimate.
        for (int ind = 0; ind < nindexes; ind++) {
            IndexVacuumParams ivinfo{};
            ivinfo.index = Irel[ind];
            ivinfo.analyze_only = true;
            ivinfo.estimated_count = true;
            ivinfo.message_level = elevel;
            ivinfo.num_heap_tuples = onerel->rd_rel->reltuples;
            ivinfo.strategy = vac_strategy;
            IndexVacuumResult *stats = index_vacuum_cleanup(&ivinfo, nullptr);
            if (stats != nullptr)
                pfree(stats);
        }
    }

    // The index locks are kept until the transaction ends.
    vac_close_indexes(nindexes, Irel, NoLock);

    if (log_it) {
        // Timestamps are in microseconds and the threshold in milliseconds. With a threshold of
        // 250, a run of 249900 microseconds divides to 249 and is not logged.
        if (Log_autovacuum_min_duration == 0 ||
            (GetCurrentTimestamp() - starttime) / 1000 >= TimestampMicros(Log_autovacuum_min_duration))
            ereport(LOG, (errmsg("automatic analyze of table \"%s.%s.%s\" system usage: %s",
                                 get_database_name(MyDatabaseId), nspname, RelationGetRelationName(onerel),
                                 qx_rusage_show(&ru0))));
    }

    AtEOXact_GUC(false, save_nestlevel);
    SetUserIdAndSecContext(save_userid, save_sec_context);
    // The context must be left before it is deleted.
    MemoryContextSwitchTo(caller_context);
    MemoryContextDelete(anl_context);
    anl_context = nullptr;
}

} // namespace

// Entry point for one relation: opens and locks it, checks permission and kind, chooses the
// sampling routine, then runs do_analyze_rel once for the table and once more for its tree if it
// has subclasses. A relation that cannot be analysed is skipped, not treated as an error, so the
// caller can go on with others.
void analyze_rel(Oid relid, VacuumStmt *vacstmt, AccessStrategy bstrategy)
{
    vac_strategy = bstrategy;
    CHECK_FOR_INTERRUPTS();
    int elevel = (vacstmt->options & VACOPT_VERBOSE) ? INFO : DEBUG2;

    Relation onerel;
    if (vacstmt->options & VACOPT_NOWAIT) {
        // The lock is tried before the relation is opened, so this path does not wait; the open
        // that follows needs no lock of its own.
        if (!ConditionalLockRelationOid(relid, ShareUpdateExclusiveLock)) {
            if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
                ereport(LOG, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
                              errmsg("skipping analyze of \"%s\" --- lock not available",
                                     vacstmt->relation != nullptr ? vacstmt->relation->relname : "")));
            return;
        }
        onerel = try_relation_open(relid, NoLock);
    } else {
        onerel = try_relation_open(relid, ShareUpdateExclusiveLock);
    }
    // The relation was dropped in the meantime, so there is nothing to do.
    if (onerel == nullptr)
        return;

    // Owning the database is enough for its ordinary tables, but not for shared relations, which
    // belong to no single database.
    if (!(qx_class_ownercheck(RelationGetRelid(onerel), GetUserId()) ||
          (qx_database_ownercheck(MyDatabaseId, GetUserId()) && !onerel->rd_rel->relisshared))) {
        // Silent when VACUUM is part of the command, here and for unsuitable relation kinds below.
        if (!(vacstmt->options & VACOPT_VACUUM)) {
            if (onerel->rd_rel->relisshared)
                ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser can analyze it",
                                         RelationGetRelationName(onerel))));
            else if (onerel->rd_rel->relnamespace == CatalogNamespaceOid)
                ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser or database owner can analyze it",
                                         RelationGetRelationName(onerel))));
            else
                ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can analyze it",
                                         RelationGetRelationName(onerel))));
        }
        // Nothing was changed, so the lock is released at once instead of at the end of the
        // transaction.
        relation_close(onerel, ShareUpdateExclusiveLock);
        return;
    }
    // Skipped without a message: temporary tables of other sessions, and the table that holds the
    // statistics themselves.
    if ((onerel->rd_rel->relpersistence == 't' && onerel->rd_backend != MyBackendId) ||
        RelationGetRelid(onerel) == StatisticRelationId) {
        relation_close(onerel, ShareUpdateExclusiveLock);
        return;
    }

    /* Set by every branch that goes on; a wrapper that accepts sets both. */
    SampleRowsRoutine acquirefunc = nullptr;
    BlockNumber relpages = 0;
    if (onerel->rd_rel->relkind == 'r') {
        acquirefunc = acquire_sample_rows;
        // The page count is taken before sampling and stored as the relation's size afterwards.
        relpages = RelationGetNumberOfBlocks(onerel);
    } else if (onerel->rd_rel->relkind == 'f') {
        /* The wrapper samples its table, when it offers to. */
        FdwRoutine *fdwroutine = GetFdwRoutineByRelId(RelationGetRelid(onerel));
        bool ok = false;
        if (fdwroutine->AnalyzeForeignTable != nullptr)
            ok = fdwroutine->AnalyzeForeignTable(onerel, &acquirefunc, &relpages);
        // Covers both a wrapper without the callback and one whose callback declines this table.
        if (!ok) {
            ereport(WARNING, (errmsg("skipping \"%s\" --- cannot analyze this foreign table",
                                     RelationGetRelationName(onerel))));
            relation_close(onerel, ShareUpdateExclusiveLock);
            return;
        }
    } else {
        if (!(vacstmt->options & VACOPT_VACUUM))
            ereport(WARNING, (errmsg("skipping \"%s\" --- cannot analyze non-tables or special system tables",
                                     RelationGetRelationName(onerel))));
        relation_close(onerel, ShareUpdateExclusiveLock);
        return;
    }

    // The flag spans both passes and is cleared after the relation is closed.
    set_analyze_flag(true);
    do_analyze_rel(onerel, vacstmt, acquirefunc, relpages, false, elevel);
    if (onerel->rd_rel->relhassubclass)
        do_analyze_rel(onerel, vacstmt, acquirefunc, relpages, true, elevel);
    // The lock stays until the transaction ends, so no conflicting command gets in before the new
    // statistics are committed.
    relation_close(onerel, NoLock);
    set_analyze_flag(false);
}

/* ---- the random source and the two samplers ---- */

void BlockSampler_Init(BlockSamplerData *bs, BlockNumber nblocks, int samplesize)
{
    // N is the number of blocks and n the number wanted; t counts the blocks passed so far and m
    // those chosen. Next walks t upward, so blocks come out in ascending order.
    bs->N = nblocks;
    bs->n = samplesize;
    bs->t = 0;
    bs->m = 0;
}

bool BlockSampler_HasMore(const BlockSamplerData *bs)
{
    // Ends when the blocks run out or enough are chosen, so a small table yields all its blocks
    // and fewer than n.
    return bs->t < bs->N && bs->m < bs->n;
}

BlockNumber BlockSampler_Next(BlockSamplerData *bs)
{
    // K is the number of blocks not yet passed and k the number still wanted. HasMore must have
    // been true, so both are above 0.
    BlockNumber K = bs->N - bs->t;
    int k = bs->n - bs->m;
    Assert(BlockSampler_HasMore(bs));
    // As many wanted as remain: take each one without drawing a random number.
    if (BlockNumber(k) >= K) {
        bs->m++;
        return bs->t++;
    }
    // One random number decides the whole run of skipped blocks. p is the chance of skipping,
    // shrinking with each block passed. With K = 5, k = 3 and V = 0.3, p starts at 0.4 and block 0
    // is skipped; p becomes 0.4 * (1 - 3/4) = 0.1, so block 1 is chosen.
    double V = anl_random_fract();
    double p = 1.0 - double(k) / double(K);
    while (V < p) {
        bs->t++;
        // Keeps K equal to N - t. If K falls to k, p becomes 0 and the loop stops, as V is above
        // 0, so enough blocks always remain.
        K--;
        p *= 1.0 - double(k) / double(K);
    }
    bs->m++;
    return bs->t++;
}

double anl_random_fract()
{
    // Adding 1 above and 2 below keeps the result strictly between 0 and 1 for random() values
    // from 0 to 2147483647. Callers take its logarithm and scale it to an array index, so neither
    // end may occur.
    return (double(random()) + 1) / (double(0x7FFFFFFF) + 2);
}

// First value of the W state that anl_get_next_S carries from call to call. It is above 1, because
// the logarithm of a fraction below 1 is negative. n must be above 0.
double anl_init_selection_state(int n)
{
    return std::exp(-std::log(anl_random_fract()) / n);
}

// Returns how many rows to pass over before the next one replaces a reservoir entry, given t rows
// already seen and a full reservoir of n. This is Vitter's reservoir sampling: a simple search
// while t is small, a rejection method later, when skips grow long.
double anl_get_next_S(double t, int n, double *stateptr)
{
    double S;
    // The search costs one step per skipped row, so it is used only up to t = 22 * n, such as 2200
    // rows for a reservoir of 100. It leaves *stateptr untouched.
    if (t <= (22.0 * n)) {
        double V = anl_random_fract();
        S = 0;
        t += 1;
        // quot is the chance that the skip is longer than S. With n = 100, t = 400 and V = 0.6 it
        // starts at 301/401, about 0.751, so S becomes 1; times 302/402 it is about 0.564, and the
        // search stops.
        double quot = (t - double(n)) / t;
        while (quot > V) {
            S += 1;
            t += 1;
            quot *= (t - double(n)) / t;
        }
    } else {
        double W = *stateptr;
        double term = t - double(n) + 1;
        for (;;) {
            double U = anl_random_fract();
            // W is above 1, so X is positive; its whole part is the candidate skip.
            double X = t * (W - 1.0);
            S = std::floor(X);
            double tmp = (t + 1) / term;
            double lhs = std::exp(std::log(((U * tmp * tmp) * (term + S)) / (t + X)) / n);
            double rhs = (((t + X) / (term + S)) * term) / t;
            // Cheap acceptance test that settles most candidates. The quotient it leaves serves as
            // the next W, which saves a random draw.
            if (lhs <= rhs) {
                W = rhs / lhs;
                break;
            }
            double y = (((U * (t + 1)) / term) * (t + S + 1)) / (t + X);
            double denom, numer_lim;
            // Both branches lead to the same product; the choice keeps the loop below to the
            // shorter of the two ranges, about n or S steps.
            if (n < S) {
                denom = t;
                numer_lim = term + S;
            } else {
                denom = t - double(n) + S;
                numer_lim = t + 1;
            }
            for (double numer = t + S; numer >= numer_lim; numer -= 1) {
                y *= numer / denom;
                denom -= 1;
            }
            // Drawn before the exact test because it is needed either way: for the next attempt on
            // rejection, or for the next call on acceptance.
            W = std::exp(-std::log(anl_random_fract()) / n);
            if (std::exp(std::log(y) / n) <= (t + X) / t)
                break;
        }
        *stateptr = W;
    }
    return S;
}
