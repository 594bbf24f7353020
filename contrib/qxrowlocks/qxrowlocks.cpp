// The rows of a table that are locked or being updated by transactions
// still running, with the lockers and their processes. Each tuple header is
// read under its buffer's share lock; the answer describes that moment.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/multixact.h"
#include "access/relscan.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "executor/tuptable.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/bufmgr.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"
#include "utils/varlena.h"

// Returns one row per call from a heap scan that stays open between calls. The first call checks
// the SELECT privilege, opens the table and stores the scan in a RowLocksState; later calls pick
// that state up and carry on from the next tuple. Tuples that are not being updated or locked are
// skipped, and the header of the others is turned into six strings and then a tuple. When the scan
// runs out, the final call closes the scan and the table and reports the end of the set.
QX_MODULE_MAGIC;

namespace {

// What has to survive from one call to the next. It lives in the multi-call memory context,
// together with the scan it points to.
struct RowLocksState {
    Relation rel;
    HeapScanDesc scan;
    int ncolumns;
};

} // namespace

QX_FUNCTION_INFO_V1(qxrowlocks);
extern "C" Datum qxrowlocks(QX_FUNCTION_ARGS)
{
    auto *rsi = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    // A null extra marks the first call of the set; init_MultiFuncCall fills it.
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // Everything allocated until the switch back must outlive this call, which the per-call
        // context would not allow.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        TupleDesc tupdesc;
        if (get_call_result_type(fcinfo, nullptr, &tupdesc) != RESULT_COMPOSITE)
            elog(ERROR, "return type must be a row type");
        funcctx->input_meta = TupleDescGetAttInMetadata(tupdesc);
        RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(DatumGetTextP(QX_GETARG_DATUM(0))));
        Relation rel = heap_openrv(relrv, AccessShareLock);
        // Checked on the opened relation, so the name cannot come to mean another table between
        // the check and the scan.
        AclResult aclresult = qx_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT);
        if (aclresult != ACLCHECK_OK)
            aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
        auto *state = palloc_object<RowLocksState>();
        state->rel = rel;
        state->scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        state->ncolumns = tupdesc->natts;
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<RowLocksState *>(funcctx->user_state);
    HeapScanDesc scan = state->scan;

    while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
        // The scan keeps the page pinned but not locked, so the header could change while it is
        // being read without this lock.
        LockBuffer(scan->rs_cbuf, CONTENT_SHARE);
        // UpdateInProgress means a transaction still running holds xmax, as a locker, updater or
        // deleter. Any other outcome leaves nothing to report, and the lock is dropped before
        // moving on.
        if (HeapTupleSatisfiesUpdate(tuple->t_data, GetCurrentCommandId(false), scan->rs_cbuf) !=
            UpdateInProgress) {
            LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
            continue;
        }
        uint16 infomask = tuple->t_data->t_infomask;
        TransactionId xmax = HeapTupleHeaderGetXmax(tuple->t_data);
        char *values[6];
        values[0] = DatumGetCString(DirectFunctionCall1(tidout, PointerGetDatum(&tuple->t_self)));
        // Anything without the shared-lock bit is shown as "Exclusive", updates and deletes
        // included. Constants are copied with pstrdup so that the loop below can pfree every entry
        // alike.
        values[1] = pstrdup((infomask & HEAP_XMAX_SHARED_LOCK) ? "Shared" : "Exclusive");
        values[2] = psprintf("%d", (int) xmax);
        StringInfoData xids, pids;
        initStringInfo(&xids);
        initStringInfo(&pids);
        // Several lockers share one xmax as a multixact, which must be expanded into its member
        // transactions.
        if (infomask & HEAP_XMAX_IS_MULTI) {
            values[3] = pstrdup("true");
            TransactionId *members;
            int nmembers = GetMultiXactIdMembers(xmax, &members);
            if (nmembers == -1) {
                LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
                elog(ERROR, "GetMultiXactIdMembers returns error");
            }
            appendStringInfoChar(&xids, '{');
            appendStringInfoChar(&pids, '{');
            // Tracks whether a member has been written, as the index cannot tell once members are
            // skipped. With members 100, 101 and 102 and 101 finished, xids becomes "{100,102}";
            // with all of them finished it is "{}".
            bool first = true;
            for (int i = 0; i < nmembers; i++) {
                if (!TransactionIdIsInProgress(members[i]))
                    continue;
                if (!first) {
                    appendStringInfoChar(&xids, ',');
                    appendStringInfoChar(&pids, ',');
                }
                first = false;
                appendStringInfo(&xids, "%d", (int) members[i]);
                appendStringInfo(&pids, "%d", BackendXidGetPid(members[i]));
            }
            appendStringInfoChar(&xids, '}');
            appendStringInfoChar(&pids, '}');
        } else {
            values[3] = pstrdup("false");
            appendStringInfo(&xids, "{%d}", (int) xmax);
            appendStringInfo(&pids, "{%d}", BackendXidGetPid(xmax));
        }
        // All that is needed from the page is now in palloc'd strings, so the tuple is built
        // without holding the lock.
        LockBuffer(scan->rs_cbuf, CONTENT_UNLOCK);
        values[4] = xids.data;
        values[5] = pids.data;
        HeapTuple result = BuildTupleFromCStrings(static_cast<ColumnInputMetadata *>(funcctx->input_meta), values);
        for (char *value : values)
            pfree(value);
        funcctx->call_count++;
        rsi->isDone = ExprMultipleResult;
        QX_RETURN_POINTER(result->t_data);
    }
    heap_endscan(scan);
    // The table lock taken on the first call is held until here, so the table cannot be dropped or
    // rewritten while the set is being returned.
    heap_close(state->rel, AccessShareLock);
    end_MultiFuncCall(fcinfo, funcctx);
    rsi->isDone = ExprEndResult;
    QX_RETURN_NULL();
}
