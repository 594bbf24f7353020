// The entry points of the test access method (see ../test_am.h). They
// resolve server routines against the test executable.
#include "corvex.h"

#include "access/genam.h"
#include "fmgr.h"
#include "indexam/test_am.h"
#include "nodes/tidbitmap.h"
#include "utils/dfmgr.h"

#include <cstring>

QX_MODULE_MAGIC;

namespace {

TestAmIndex *index_state(Relation rel)
{
    return static_cast<TestAmIndex *>(rel->rd_amcache);
}

bool entry_matches(IndexScanDesc scan, const TestAmEntry &entry)
{
    if (entry.killed && scan->ignore_killed)
        return false;
    for (int i = 0; i < scan->key_count; i++) {
        ScanKey key = &scan->keys[i];
        int col = key->sk_attno - 1;
        if ((key->sk_flags & SK_ISNULL) || entry.nulls[col])
            return false;
        if (!DatumGetBool(FunctionCall2Coll(&key->sk_func, key->sk_collation, entry.values[col], key->sk_argument)))
            return false;
    }
    return true;
}

} // namespace

QX_FUNCTION_INFO_V1(testam_insert);
Datum testam_insert(QX_FUNCTION_ARGS)
{
    Relation rel = (Relation) QX_GETARG_POINTER(0);
    auto *values = (Datum *) QX_GETARG_POINTER(1);
    auto *isnull = (bool *) QX_GETARG_POINTER(2);
    auto *tid = (ItemPointer) QX_GETARG_POINTER(3);
    TestAmIndex *state = index_state(rel);
    state->last_collation = QX_GET_COLLATION();
    state->last_heap = (Relation) QX_GETARG_POINTER(4);
    state->last_check = (UniqueCheckMode) QX_GETARG_INT32(5);
    TestAmEntry &entry = state->entries[state->count++];
    memset(&entry, 0, sizeof(entry));
    entry.tid = *tid;
    for (int i = 0; i < rel->rd_index->indnatts; i++) {
        entry.values[i] = values[i];
        entry.nulls[i] = isnull[i];
    }
    QX_RETURN_BOOL(state->insert_answer);
}

QX_FUNCTION_INFO_V1(testam_beginscan);
Datum testam_beginscan(QX_FUNCTION_ARGS)
{
    IndexScanDesc scan = RelationGetIndexScan((Relation) QX_GETARG_POINTER(0), QX_GETARG_INT32(1), QX_GETARG_INT32(2));
    auto *own = (TestAmScan *) palloc(sizeof(TestAmScan));
    own->pos = -1;
    own->mark = -1;
    scan->am_state = own;
    QX_RETURN_POINTER(scan);
}

QX_FUNCTION_INFO_V1(testam_rescan);
Datum testam_rescan(QX_FUNCTION_ARGS)
{
    auto scan = (IndexScanDesc) QX_GETARG_POINTER(0);
    auto keys = (ScanKey) QX_GETARG_POINTER(1);
    if (keys != nullptr && scan->key_count > 0)
        memmove(scan->keys, keys, sizeof(ScanKeyData) * size_t(scan->key_count));
    static_cast<TestAmScan *>(scan->am_state)->pos = -1;
    index_state(scan->index_relation)->rescans++;
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(testam_gettuple);
Datum testam_gettuple(QX_FUNCTION_ARGS)
{
    auto scan = (IndexScanDesc) QX_GETARG_POINTER(0);
    int direction = QX_GETARG_INT32(1);
    TestAmIndex *state = index_state(scan->index_relation);
    auto *own = static_cast<TestAmScan *>(scan->am_state);
    state->gettuple_calls++;
    state->kill_prior_seen = scan->kill_prior;
    if (scan->kill_prior && own->pos >= 0 && own->pos < state->count) {
        state->entries[own->pos].killed = true;
        state->killed_by_scans++;
    }
    int step = direction < 0 ? -1 : 1;
    int pos = own->pos;
    if (direction < 0 && pos < 0)
        pos = state->count;
    for (pos += step; pos >= 0 && pos < state->count; pos += step) {
        if (entry_matches(scan, state->entries[pos])) {
            own->pos = pos;
            scan->heap_tuple.t_self = state->entries[pos].tid;
            scan->recheck = state->lossy;
            QX_RETURN_BOOL(true);
        }
    }
    own->pos = direction < 0 ? -1 : state->count;
    QX_RETURN_BOOL(false);
}

QX_FUNCTION_INFO_V1(testam_getbitmap);
Datum testam_getbitmap(QX_FUNCTION_ARGS)
{
    auto scan = (IndexScanDesc) QX_GETARG_POINTER(0);
    auto *bitmap = (TIDBitmap *) QX_GETARG_POINTER(1);
    TestAmIndex *state = index_state(scan->index_relation);
    int64 n = 0;
    for (int i = 0; i < state->count; i++) {
        if (entry_matches(scan, state->entries[i])) {
            tbm_add_tuples(bitmap, &state->entries[i].tid, 1, false);
            n++;
        }
    }
    QX_RETURN_INT64(n);
}

QX_FUNCTION_INFO_V1(testam_endscan);
Datum testam_endscan(QX_FUNCTION_ARGS)
{
    auto scan = (IndexScanDesc) QX_GETARG_POINTER(0);
    index_state(scan->index_relation)->endscans++;
    pfree(scan->am_state);
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(testam_markpos);
Datum testam_markpos(QX_FUNCTION_ARGS)
{
    auto *own = static_cast<TestAmScan *>(((IndexScanDesc) QX_GETARG_POINTER(0))->am_state);
    own->mark = own->pos;
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(testam_restrpos);
Datum testam_restrpos(QX_FUNCTION_ARGS)
{
    auto *own = static_cast<TestAmScan *>(((IndexScanDesc) QX_GETARG_POINTER(0))->am_state);
    own->pos = own->mark;
    QX_RETURN_VOID();
}

QX_FUNCTION_INFO_V1(testam_bulkdelete);
Datum testam_bulkdelete(QX_FUNCTION_ARGS)
{
    auto *params = (IndexVacuumParams *) QX_GETARG_POINTER(0);
    auto *stats = (IndexVacuumResult *) QX_GETARG_POINTER(1);
    auto callback = reinterpret_cast<IndexBulkDeleteCallback>(QX_GETARG_DATUM(2));
    void *callback_state = QX_GETARG_POINTER(3);
    if (stats == nullptr)
        stats = (IndexVacuumResult *) palloc0(sizeof(IndexVacuumResult));
    TestAmIndex *state = index_state(params->index);
    int kept = 0;
    for (int i = 0; i < state->count; i++) {
        if (callback(&state->entries[i].tid, callback_state))
            stats->tuples_removed += 1;
        else
            state->entries[kept++] = state->entries[i];
    }
    state->count = kept;
    stats->num_index_tuples = kept;
    QX_RETURN_POINTER(stats);
}

QX_FUNCTION_INFO_V1(testam_vacuumcleanup);
Datum testam_vacuumcleanup(QX_FUNCTION_ARGS)
{
    auto *stats = (IndexVacuumResult *) QX_GETARG_POINTER(1);
    if (stats != nullptr)
        stats->num_pages = 1;
    QX_RETURN_POINTER(stats);
}

QX_FUNCTION_INFO_V1(testam_canreturn);
Datum testam_canreturn(QX_FUNCTION_ARGS)
{
    QX_RETURN_BOOL(index_state((Relation) QX_GETARG_POINTER(0))->count > 0);
}
