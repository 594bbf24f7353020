/*
 * SQL functions over the heavyweight lock manager: the lock-status listing
 * (regular locks, then predicate locks) and the advisory locks, session and
 * transaction level, on one 64-bit key or a pair of 32-bit keys.
 */
#include "corvex.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "executor/tuptable.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "storage/lock.h"
#include "storage/predicate.h"
#include "storage/predicate_internals.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"

#include <cstdio>

namespace {

// The listing is a set-returning function. The first call snapshots both kinds of lock into a
// state object that lives across calls, and each later call turns one piece of that state into one
// row, until both snapshots are used up. The advisory functions at the end are thin wrappers that
// choose key form, mode and level, then go through one shared tag builder to LockAcquire or
// LockRelease. Advisory locks therefore appear in the listing too, with their key spread over the
// classid, objid and objsubid columns.
constexpr int LockStatusColumns = 15;

// Indexed by literal position in qx_lock_status, so the order must stay relation, page, tuple.
const char *const PredicateLockTagTypeNames[] = {"relation", "page", "tuple"};

/* The virtual transaction as "backend/local". */
Datum vxid_datum(int32 backendId, LocalTransactionId localXid)
{
    // The longest result is 22 characters (11 for a negative int32, the slash, 10 for a uint32),
    // so 32 bytes hold it with the terminator.
    char buf[32];
    snprintf(buf, sizeof(buf), "%d/%u", backendId, localXid);
    return PointerGetDatum(cstring_to_text(buf));
}

// Progress of one listing between calls. Each index points at the next entry to show in its own
// snapshot; predIdx starts to move only after currIdx has reached the end of the regular locks.
struct LockStatusState {
    LockStatusSet *locks;
    int currIdx;
    PredicateLockStatus *predicates;
    int predIdx;
};

// Column n here is values[n - 1] and nulls[n - 1] in the code that fills rows. A change of order,
// type or number must be made there and in LockStatusColumns as well.
TupleDesc lock_status_descriptor()
{
    TupleDesc tupdesc = CreateTemplateTupleDesc(LockStatusColumns, false);
    TupleDescInitEntry(tupdesc, 1, "locktype", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "database", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "relation", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "page", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "tuple", INT2OID, -1, 0);
    TupleDescInitEntry(tupdesc, 6, "virtualxid", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 7, "transactionid", XIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 8, "classid", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 9, "objid", OIDOID, -1, 0);
    TupleDescInitEntry(tupdesc, 10, "objsubid", INT2OID, -1, 0);
    TupleDescInitEntry(tupdesc, 11, "virtualtransaction", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 12, "pid", INT4OID, -1, 0);
    TupleDescInitEntry(tupdesc, 13, "mode", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 14, "granted", BOOLOID, -1, 0);
    TupleDescInitEntry(tupdesc, 15, "fastpath", BOOLOID, -1, 0);
    return tupdesc;
}

/* Columns 1 to 10 of a regular lock, by its tag's kind. */
void fill_lock_tag(const LockTag &tag, Datum *values, bool *nulls)
{
    // The kind indexes the name table, so a kind beyond the last known one must not reach it and
    // is printed as a number instead.
    if (tag.kind <= LOCKTAG_LAST_TYPE) {
        values[0] = PointerGetDatum(cstring_to_text(LockTagTypeNames[tag.kind]));
    } else {
        char buf[32];
        snprintf(buf, sizeof(buf), "unknown %d", static_cast<int>(tag.kind));
        values[0] = PointerGetDatum(cstring_to_text(buf));
    }
    // Columns 2 to 10 start out null and each case below clears the flags of those it fills. A
    // value set without clearing its flag would not show; a flag cleared without a value would
    // expose an uninitialized Datum.
    for (int i = 1; i <= 9; i++)
        nulls[i] = true;
    switch (tag.kind) {
    case LOCKTAG_RELATION:
    case LOCKTAG_RELATION_EXTEND:
        values[1] = ObjectIdGetDatum(tag.id1), nulls[1] = false;
        values[2] = ObjectIdGetDatum(tag.id2), nulls[2] = false;
        break;
    case LOCKTAG_PAGE:
    case LOCKTAG_TUPLE:
        values[1] = ObjectIdGetDatum(tag.id1), nulls[1] = false;
        values[2] = ObjectIdGetDatum(tag.id2), nulls[2] = false;
        values[3] = UInt32GetDatum(tag.id3), nulls[3] = false;
        // For a page lock id4 is not shown, and the tuple column stays null.
        if (tag.kind == LOCKTAG_TUPLE)
            values[4] = UInt16GetDatum(tag.id4), nulls[4] = false;
        break;
    case LOCKTAG_TRANSACTION:
        // The transaction id sits in id1, where most other kinds keep the database, so the
        // database column stays null here.
        values[6] = TransactionIdGetDatum(tag.id1), nulls[6] = false;
        break;
    case LOCKTAG_VIRTUALTRANSACTION:
        // The tag stores the backend number unsigned; the cast restores the signed form vxid_datum
        // prints. With id1 3 and id2 7 the column reads "3/7".
        values[5] = vxid_datum(static_cast<int32>(tag.id1), tag.id2), nulls[5] = false;
        break;
    default: /* object, userlock, advisory and unknown kinds */
        values[1] = ObjectIdGetDatum(tag.id1), nulls[1] = false;
        values[7] = ObjectIdGetDatum(tag.id2), nulls[7] = false;
        values[8] = ObjectIdGetDatum(tag.id3), nulls[8] = false;
        values[9] = UInt16GetDatum(tag.id4), nulls[9] = false;
        break;
    }
}

// Hands one row back and reports that more may follow. The position in the listing is not taken
// from call_count but from the indexes in LockStatusState, which the caller must have advanced
// already.
Datum return_row(FunctionCallFrame *fcinfo, MultiCallState *funcctx, Datum *values, bool *nulls)
{
    HeapTuple tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);
    funcctx->call_count++;
    reinterpret_cast<SetResultInfo *>(fcinfo->result_info)->isDone = ExprMultipleResult;
    return PointerGetDatum(tuple->t_data);
}

/* The advisory tag: one 64-bit key (id4 1) or two 32-bit keys (id4 2). */
LockTag advisory_tag_int8(int64 key)
{
    LockTag tag;
    // The high half goes to id2 and the low half to id3. Key 4294967298 (2^32 + 2) gives 1 and 2;
    // key -1 gives 4294967295 in both. MyDatabaseId in id1 keeps equal keys in different databases
    // apart.
    SetLockTag(tag, MyDatabaseId, static_cast<uint32>(static_cast<uint64>(key) >> 32), static_cast<uint32>(key), 1,
               LOCKTAG_ADVISORY, USER_LOCKMETHOD);
    return tag;
}

LockTag advisory_tag_int4(int32 key1, int32 key2)
{
    LockTag tag;
    // The 2 in id4 keeps the two key forms apart: the pair (1, 2) has the same halves as the
    // 64-bit key 4294967298, yet is a different lock.
    SetLockTag(tag, MyDatabaseId, static_cast<uint32>(key1), static_cast<uint32>(key2), 2, LOCKTAG_ADVISORY,
               USER_LOCKMETHOD);
    return tag;
}

// int8key must agree with the SQL signature of the calling function, since it decides whether
// argument 0 is read as one 64-bit value or arguments 0 and 1 as two 32-bit ones.
LockTag advisory_tag(FunctionCallFrame *fcinfo, bool int8key)
{
    return int8key ? advisory_tag_int8(QX_GETARG_INT64(0)) : advisory_tag_int4(QX_GETARG_INT32(0), QX_GETARG_INT32(1));
}

constexpr LockMode AdvisoryExclusive = ExclusiveLock;
constexpr LockMode AdvisoryShared = ShareLock;

// Waits until the lock is granted, as the last argument of LockAcquire is false. With session
// false the lock belongs to the transaction instead of the session.
Datum advisory_lock(FunctionCallFrame *fcinfo, bool int8key, LockMode mode, bool session)
{
    LockTag tag = advisory_tag(fcinfo, int8key);
    (void) LockAcquire(&tag, mode, session, false);
    QX_RETURN_VOID();
}

// Does not wait: the lock being unavailable gives false, and every other result of LockAcquire
// counts as success.
Datum advisory_try_lock(FunctionCallFrame *fcinfo, bool int8key, LockMode mode, bool session)
{
    LockTag tag = advisory_tag(fcinfo, int8key);
    QX_RETURN_BOOL(LockAcquire(&tag, mode, session, true) != AcquireNotAvailable);
}

// Releases at session level only, as the fixed true shows, so it does not undo a lock taken
// through the xact functions. The mode must be the one the lock was taken in.
Datum advisory_unlock(FunctionCallFrame *fcinfo, bool int8key, LockMode mode)
{
    LockTag tag = advisory_tag(fcinfo, int8key);
    QX_RETURN_BOOL(LockRelease(&tag, mode, true));
}

} // namespace

Datum qx_lock_status(QX_FUNCTION_ARGS)
{
    if (fcinfo->function->extra == nullptr) {
        MultiCallState *funcctx = init_MultiFuncCall(fcinfo);
        // The descriptor, the state and both snapshots are used again by later calls, so they must
        // be allocated in the context that lasts for the whole listing; the old context is
        // restored before any row is built.
        MemoryContext old = MemoryContextSwitchTo(funcctx->multi_call_context);
        funcctx->tuple_desc = BlessTupleDesc(lock_status_descriptor());
        auto *state = palloc_object<LockStatusState>();
        // Both snapshots are taken here and not refreshed, so later rows show the locks as of the
        // first call. The two are read one after the other, not at a single instant.
        state->locks = GetLockStatusData();
        state->currIdx = 0;
        state->predicates = GetPredicateLockStatusData();
        state->predIdx = 0;
        funcctx->user_state = state;
        MemoryContextSwitchTo(old);
    }
    MultiCallState *funcctx = per_MultiFuncCall(fcinfo);
    auto *state = static_cast<LockStatusState *>(funcctx->user_state);
    Datum values[LockStatusColumns];
    // The regular-lock branch relies on this zeroing: it sets flags only for columns 2 to 10 and
    // the pid, and leaves the rest as not null.
    bool nulls[LockStatusColumns] = {};

    // An entry can give several rows. With modes 1 and 3 held and mode 5 awaited, three calls
    // return 1 granted, 3 granted and 5 not granted. currIdx moves only once the held bits are
    // gone, either with the waiting row or through the skip below.
    while (state->currIdx < state->locks->entryCount) {
        LockStatusEntry *entry = &state->locks->entries[state->currIdx];
        bool granted;
        LockMode mode;
        if (entry->heldMask != 0) {
            /* One row per held mode, lowest first; the copy loses the bit so the next call moves on. */
            mode = 0;
            while (mode < MAX_LOCKMODES && (entry->heldMask & LOCKBIT_ON(mode)) == 0)
                mode++;
            entry->heldMask &= ~LOCKBIT_ON(mode);
            granted = true;
        } else if (entry->waitMode != 0) {
            mode = entry->waitMode;
            granted = false;
            state->currIdx++;
        } else {
            state->currIdx++;
            continue;
        }
        fill_lock_tag(entry->entryTag, values, nulls);
        values[10] = vxid_datum(entry->holderBackend, entry->holderLocalXid);
        values[11] = Int32GetDatum(entry->holderPid);
        // A holder without a process id is shown with a null pid, not 0.
        nulls[11] = entry->holderPid == 0;
        values[12] = PointerGetDatum(cstring_to_text(GetLockmodeName(entry->entryTag.methodId, mode)));
        values[13] = BoolGetDatum(granted);
        values[14] = BoolGetDatum(entry->viaFastPath);
        return return_row(fcinfo, funcctx, values, nulls);
    }

    if (state->predIdx < state->predicates->nelements) {
        const PredicateTargetTag &target = state->predicates->locktags[state->predIdx];
        const SsiTransaction &xact = state->predicates->xacts[state->predIdx];
        // Each predicate lock gives exactly one row, so the index can move on at once. The same
        // index reads locktags and xacts, which run in parallel.
        state->predIdx++;
        PredicateTargetKind kind = PredicateTargetKindOf(target);
        const char *name = kind == PredTargetTuple  ? PredicateLockTagTypeNames[2]
                           : kind == PredTargetPage ? PredicateLockTagTypeNames[1]
                                                    : PredicateLockTagTypeNames[0];
        // The reverse of the regular branch: everything starts null, and each column filled below
        // clears its own flag.
        for (bool &n : nulls)
            n = true;
        values[0] = PointerGetDatum(cstring_to_text(name)), nulls[0] = false;
        values[1] = ObjectIdGetDatum(target.dbOid), nulls[1] = false;
        values[2] = ObjectIdGetDatum(target.relOid), nulls[2] = false;
        // The page is shown for page and tuple targets, the tuple number for tuple targets only.
        if (kind != PredTargetRelation)
            values[3] = UInt32GetDatum(target.blockNo), nulls[3] = false;
        if (kind == PredTargetTuple)
            values[4] = UInt16GetDatum(static_cast<uint16>(target.offsetNo)), nulls[4] = false;
        values[10] = vxid_datum(xact.virtualXid.backendId, xact.virtualXid.localTransactionId), nulls[10] = false;
        values[11] = Int32GetDatum(xact.backendPid), nulls[11] = xact.backendPid == 0;
        values[12] = PointerGetDatum(cstring_to_text("SIReadLock")), nulls[12] = false;
        values[13] = BoolGetDatum(true), nulls[13] = false;
        values[14] = BoolGetDatum(false), nulls[14] = false;
        return return_row(fcinfo, funcctx, values, nulls);
    }

    // Reached when both snapshots are exhausted, or at once if they were empty. ExprEndResult
    // tells the caller that this null ends the set and is not a row.
    end_MultiFuncCall(fcinfo, funcctx);
    reinterpret_cast<SetResultInfo *>(fcinfo->result_info)->isDone = ExprEndResult;
    QX_RETURN_NULL();
}

// In these wrappers the flags after fcinfo are the key form (true for one 64-bit key), the mode,
// and, when acquiring, the level (true for session).
Datum qx_advisory_lock_int8(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, true, AdvisoryExclusive, true); }
Datum qx_advisory_lock_shared_int8(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, true, AdvisoryShared, true); }
Datum qx_try_advisory_lock_int8(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, true, AdvisoryExclusive, true); }
Datum qx_try_advisory_lock_shared_int8(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, true, AdvisoryShared, true); }
Datum qx_advisory_unlock_int8(QX_FUNCTION_ARGS) { return advisory_unlock(fcinfo, true, AdvisoryExclusive); }
Datum qx_advisory_unlock_shared_int8(QX_FUNCTION_ARGS) { return advisory_unlock(fcinfo, true, AdvisoryShared); }
Datum qx_advisory_lock_int4(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, false, AdvisoryExclusive, true); }
Datum qx_advisory_lock_shared_int4(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, false, AdvisoryShared, true); }
Datum qx_try_advisory_lock_int4(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, false, AdvisoryExclusive, true); }
Datum qx_try_advisory_lock_shared_int4(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, false, AdvisoryShared, true); }
Datum qx_advisory_unlock_int4(QX_FUNCTION_ARGS) { return advisory_unlock(fcinfo, false, AdvisoryExclusive); }
Datum qx_advisory_unlock_shared_int4(QX_FUNCTION_ARGS) { return advisory_unlock(fcinfo, false, AdvisoryShared); }

Datum qx_advisory_unlock_all(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // Takes no key: it works on the whole user lock method, the one both advisory tag builders
    // use.
    LockReleaseSession(USER_LOCKMETHOD);
    QX_RETURN_VOID();
}

// The transaction-level forms differ from those above only in passing false for session. They have
// no unlock counterpart here.
Datum qx_advisory_xact_lock_int8(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, true, AdvisoryExclusive, false); }
Datum qx_advisory_xact_lock_shared_int8(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, true, AdvisoryShared, false); }
Datum qx_try_advisory_xact_lock_int8(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, true, AdvisoryExclusive, false); }
Datum qx_try_advisory_xact_lock_shared_int8(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, true, AdvisoryShared, false); }
Datum qx_advisory_xact_lock_int4(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, false, AdvisoryExclusive, false); }
Datum qx_advisory_xact_lock_shared_int4(QX_FUNCTION_ARGS) { return advisory_lock(fcinfo, false, AdvisoryShared, false); }
Datum qx_try_advisory_xact_lock_int4(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, false, AdvisoryExclusive, false); }
Datum qx_try_advisory_xact_lock_shared_int4(QX_FUNCTION_ARGS) { return advisory_try_lock(fcinfo, false, AdvisoryShared, false); }
