/*
 * The after-trigger event queue of a transaction and its subtransactions:
 * saving events as rows change, firing them at the end of the query or at
 * commit, and SET CONSTRAINTS.
 */
#include "corvex.h"

#include "commands/trigger.h"
#include "commands/trigger_internal.h"

#include "access/nbtree.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "commands/dbcommands.h"
#include "executor/executor.h"
#include "executor/instrument.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "utils/name.h"
#include "utils/snapmgr.h"

using namespace trigger_internal;

/* ---- the after-trigger event queue ---- */

namespace {

using TriggerFlags = uint32;
// Byte distance from an event record to its shared record, in the low 28 bits. MAX_CHUNK_SIZE is
// far below this limit, so a distance within one chunk can't spill into the flag bits above.
constexpr TriggerFlags AFTER_TRIGGER_OFFSET = 0x0FFFFFFF;
// Set when the record carries a second row id. It also decides the stored length, so it must not
// change once the record is in a chunk.
constexpr TriggerFlags AFTER_TRIGGER_2CTIDS = 0x10000000;
// The event needs no more work in this list: it has been fired, or it was copied to another list.
constexpr TriggerFlags AFTER_TRIGGER_DONE = 0x20000000;
// The event is claimed by the firing cycle whose number is in its shared record. Marking skips
// claimed events, so a nested cycle can't fire them twice.
constexpr TriggerFlags AFTER_TRIGGER_IN_PROGRESS = 0x40000000;
/* Deferral bits of the shared event word. */
constexpr uint32 AFTER_TRIGGER_DEFERRABLE = 0x00000020;
// These two bits travel in ats_event beside the operation and row bits. AfterTriggerExecute masks
// them off before the trigger function sees the event.
constexpr uint32 AFTER_TRIGGER_INITDEFERRED = 0x00000040;

constexpr Size MIN_CHUNK_SIZE = 1024;
constexpr Size MAX_CHUNK_SIZE = 1024 * 1024;

// The part of an event that is the same for many rows, stored once per chunk and reached by
// offset. A bulk insert with one trigger thus costs 12 bytes a row plus one 16-byte shared record
// in each chunk.
struct TriggerEventShared {
    uint32 ats_event;
    Oid ats_tgoid;
    Oid ats_relid;
    // Number of the cycle that last claimed the events pointing here. 0 means not claimed so far,
    // which works because firing_counter starts at 1.
    CommandId ats_firing_id;
};
static_assert(sizeof(TriggerEventShared) == 16);

/* Row ids as three 16-bit halves keep records 4-byte aligned. */
struct TriggerEventRecord {
    TriggerFlags ate_flags;
    ItemPointerData ate_ctid1;
    // Present in a chunk only when AFTER_TRIGGER_2CTIDS is set. For a short record these bytes
    // already belong to whatever follows, so test the flag before reading them.
    ItemPointerData ate_ctid2;
};

// Stored length of a record, which is what walks through a chunk must step by, not sizeof.
Size event_size(const TriggerEventRecord *evt)
{
    // Flags take 4 bytes and each row id 6: two ids make 16, and one makes 10, rounded up to 12 to
    // keep the next record 4-byte aligned.
    return (evt->ate_flags & AFTER_TRIGGER_2CTIDS) ? 16 : 12;
}

// The offset is relative to the record's own address, so this works only on a record inside a
// chunk, not on a local copy of one.
TriggerEventShared *event_shared(TriggerEventRecord *evt)
{
    return reinterpret_cast<TriggerEventShared *>(reinterpret_cast<char *>(evt) +
                                                  (evt->ate_flags & AFTER_TRIGGER_OFFSET));
}

// Header of a block filled from both ends. Event records grow upward from the data start to
// freeptr, shared records grow downward from endptr to endfree, and the space between freeptr and
// endfree is free.
struct TriggerEventChunk {
    TriggerEventChunk *next;
    char *freeptr;
    char *endfree;
    char *endptr;
};

char *chunk_data_start(TriggerEventChunk *cptr)
{
    return reinterpret_cast<char *>(cptr) + MAXALIGN(sizeof(TriggerEventChunk));
}

// A list of chunks in the order the events were queued. It is small enough to copy by value, which
// is how a subtransaction start remembers the queue's length.
struct TriggerEventQueue {
    TriggerEventChunk *head;
    TriggerEventChunk *tail;
    // Repeats the tail chunk's freeptr. A saved copy of this struct would otherwise lose the old
    // fill level, since the chunk itself goes on growing.
    char *tailfree;
};

/* Visits every record of every chunk; the callback may not add records to this queue. */
template <typename F> void for_each_event(TriggerEventQueue *queue, F &&f)
{
    for (TriggerEventChunk *chunk = queue->head; chunk != nullptr; chunk = chunk->next) {
        for (char *p = chunk_data_start(chunk); p < chunk->freeptr;) {
            auto *evt = reinterpret_cast<TriggerEventRecord *>(p);
            // Step first, because the length comes from this record's flags and the callback is
            // free to set or clear the state bits.
            p += event_size(evt);
            f(evt);
        }
    }
}

struct SetConstraintTrigger {
    Oid sct_tgoid;
    bool sct_tgisdeferred;
};

// Constraint modes set in this transaction. A trigger listed in trigstates follows its own entry,
// others follow all_isdeferred if all_isset, and the rest use their declared default.
struct SetConstraintStateData {
    bool all_isset;
    bool all_isdeferred;
    int numstates;
    int numalloc;
    // Really numalloc entries long. Allocation sizes start from offsetof for that reason, and only
    // the first numstates entries hold data.
    SetConstraintTrigger trigstates[1];
};
using SetConstraintState = SetConstraintStateData *;

/* What a subtransaction level's start saved, for its end: one record a level, so that the start is one store run. */
struct AfterTriggerSubXactSave {
    SetConstraintState state; /* the enclosing level's constraint modes, once the level changed them */
    TriggerEventQueue events;
    int query_depth;
    CommandId firing_counter;
};

// All the state for one top-level transaction, allocated in TopTransactionContext. query_stack has
// one queue per nested query level, while events holds what was deferred past the end of its
// query.
struct AfterTriggerTxnState {
    // Number for the next firing cycle. It is not wound back when a subtransaction aborts, so
    // numbers rise throughout the transaction and can be compared by age.
    CommandId firing_counter;
    SetConstraintState state;
    TriggerEventQueue events;
    // Index of the running query's queue in query_stack, or -1 when no query is running.
    int query_depth;
    TriggerEventQueue *query_stack;
    int maxquerydepth;
    MemoryContext event_cxt;
    // Indexed directly by transaction nest level. Allocated when the first subtransaction starts,
    // so it is null with maxtransdepth 0 until then.
    AfterTriggerSubXactSave *trans_stack;
    int maxtransdepth;
};

AfterTriggerTxnState *afterTriggers = nullptr;

// The zeroed allocation is itself a valid state: no entries, and all_isset false, so declared
// defaults apply.
SetConstraintState SetConstraintStateCreate(int numalloc)
{
    // A copy of a state without entries asks for 0; keep room for at least one.
    if (numalloc <= 0)
        numalloc = 1;
    auto state = static_cast<SetConstraintState>(
        MemoryContextAllocZero(TopTransactionContext, offsetof(SetConstraintStateData, trigstates) +
                                                          numalloc * sizeof(SetConstraintTrigger)));
    state->numalloc = numalloc;
    return state;
}

// The copy gets just enough room for the entries in use, so the next SetConstraintStateAddItem on
// it will usually have to grow it.
SetConstraintState SetConstraintStateCopy(SetConstraintState origstate)
{
    SetConstraintState state = SetConstraintStateCreate(origstate->numstates);
    state->all_isset = origstate->all_isset;
    state->all_isdeferred = origstate->all_isdeferred;
    state->numstates = origstate->numstates;
    memcpy(state->trigstates, origstate->trigstates, origstate->numstates * sizeof(SetConstraintTrigger));
    return state;
}

// May move the state, so the caller must store the returned pointer in place of the old one.
SetConstraintState SetConstraintStateAddItem(SetConstraintState state, Oid tgoid, bool tgisdeferred)
{
    if (state->numstates >= state->numalloc) {
        // Doubles, but to 8 at least: capacity 1 grows to 8, and 8 grows to 16.
        int newalloc = std::max(state->numalloc * 2, 8);
        state = static_cast<SetConstraintState>(repalloc(
            state, offsetof(SetConstraintStateData, trigstates) + newalloc * sizeof(SetConstraintTrigger)));
        state->numalloc = newalloc;
    }
    state->trigstates[state->numstates++] = {tgoid, tgisdeferred};
    return state;
}

// Tells whether the event must wait, from the modes in force now rather than when it was queued.
// That is why a later SET CONSTRAINTS can change the fate of events already in the queue.
bool afterTriggerCheckState(const TriggerEventShared *evtshared)
{
    // A trigger that is not deferrable never waits, whatever SET CONSTRAINTS ALL said.
    if (!(evtshared->ats_event & AFTER_TRIGGER_DEFERRABLE))
        return false;
    SetConstraintState state = afterTriggers->state;
    // Single entries win over the ALL setting. After ALL DEFERRED and then one trigger set
    // immediate, that trigger returns false here and the other deferrable ones return true below.
    for (int i = 0; i < state->numstates; i++)
        if (state->trigstates[i].sct_tgoid == evtshared->ats_tgoid)
            return state->trigstates[i].sct_tgisdeferred;
    if (state->all_isset)
        return state->all_isdeferred;
    return (evtshared->ats_event & AFTER_TRIGGER_INITDEFERRED) != 0;
}

// Appends a copy of the event to the list. The offset bits of the passed record are ignored and
// rebuilt, so it may equally be a local record or one living in another list's chunk.
void afterTriggerAddEvent(TriggerEventQueue *events, TriggerEventRecord *event, TriggerEventShared *evtshared)
{
    Size eventsize = event_size(event);
    // Counts a new shared record even though an existing one may be reused, since the search comes
    // later. A one-row event therefore needs 28 free bytes and a two-row event 32.
    Size needed = eventsize + sizeof(TriggerEventShared);
    TriggerEventChunk *chunk = events->tail;
    if (chunk == nullptr || Size(chunk->endfree - chunk->freeptr) < needed) {
        // Created with the first event, so that transactions without after-trigger events pay
        // nothing. AfterTriggerEndXact drops it as a whole.
        if (afterTriggers->event_cxt == nullptr)
            afterTriggers->event_cxt =
                AllocSetContextCreate(TopTransactionContext, "AfterTriggerEvents", ALLOCSET_DEFAULT_MINSIZE,
                                      ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);
        Size chunksize;
        if (chunk == nullptr) {
            chunksize = MIN_CHUNK_SIZE;
        } else {
            // Sizes follow the previous chunk: 1024, then 2048, 4096 and so on. If a 4096-byte
            // chunk gathered 101 or more shared records, the next one has 2048 bytes.
            chunksize = Size(chunk->endptr - reinterpret_cast<char *>(chunk));
            /* Many shared records make the search slow: then smaller chunks. */
            if (Size(chunk->endptr - chunk->endfree) <= 100 * sizeof(TriggerEventShared))
                chunksize *= 2;
            else
                chunksize /= 2;
            chunksize = std::min(chunksize, MAX_CHUNK_SIZE);
            chunksize = std::max(chunksize, MIN_CHUNK_SIZE);
        }
        chunk = static_cast<TriggerEventChunk *>(MemoryContextAlloc(afterTriggers->event_cxt, chunksize));
        chunk->next = nullptr;
        chunk->freeptr = chunk_data_start(chunk);
        // Both pointers start at the block's end because there are no shared records so far.
        chunk->endptr = chunk->endfree = reinterpret_cast<char *>(chunk) + chunksize;
        Assert(Size(chunk->endfree - chunk->freeptr) >= needed);
        if (events->head == nullptr)
            events->head = chunk;
        else
            events->tail->next = chunk;
        events->tail = chunk;
    }

    TriggerEventShared *newshared = nullptr;
    // Goes from the oldest shared record, at the top of the chunk, down to the newest at endfree.
    // The search stays inside this chunk, as the offset can't reach into another one.
    for (auto *p = reinterpret_cast<TriggerEventShared *>(chunk->endptr) - 1;
         p >= reinterpret_cast<TriggerEventShared *>(chunk->endfree); p--) {
        // A record with a firing number can't be shared with new events. Marking them would
        // overwrite the number, and the older events would then seem to have fired in a later
        // cycle, which an aborting subtransaction relies on.
        if (p->ats_tgoid == evtshared->ats_tgoid && p->ats_relid == evtshared->ats_relid &&
            p->ats_event == evtshared->ats_event && p->ats_firing_id == 0) {
            newshared = p;
            break;
        }
    }
    if (newshared == nullptr) {
        newshared = reinterpret_cast<TriggerEventShared *>(chunk->endfree) - 1;
        *newshared = *evtshared;
        newshared->ats_firing_id = 0;
        chunk->endfree = reinterpret_cast<char *>(newshared);
    }
    auto *newevent = reinterpret_cast<TriggerEventRecord *>(chunk->freeptr);
    memcpy(newevent, event, eventsize);
    // Clear the old offset before setting the new one; an event moved from another list arrives
    // with the distance that held there. In a fresh 1024-byte chunk whose data starts at byte 32,
    // the shared record sits at 1008 and the offset is 976.
    newevent->ate_flags &= ~AFTER_TRIGGER_OFFSET;
    newevent->ate_flags |= TriggerFlags(reinterpret_cast<char *>(newshared) - reinterpret_cast<char *>(newevent));
    chunk->freeptr += eventsize;
    // Must follow freeptr on each append, or a saved copy of the queue would cut off events on
    // restore.
    events->tailfree = chunk->freeptr;
}

// Returns the chunks one by one, as other lists share the same memory context. The list is left
// empty and ready for use.
void afterTriggerFreeEventList(TriggerEventQueue *events)
{
    TriggerEventChunk *chunk = events->head;
    while (chunk != nullptr) {
        TriggerEventChunk *next = chunk->next;
        pfree(chunk);
        chunk = next;
    }
    *events = TriggerEventQueue{};
}

// Cuts the queue back to a copy taken earlier. Chunks are only ever added behind the tail, so
// dropping those after the old tail and resetting its fill level is enough. The chunks of the old
// copy must still exist and must not have been emptied since.
void afterTriggerRestoreEventList(TriggerEventQueue *events, const TriggerEventQueue *old_events)
{
    // The queue was empty when saved, so there is no old tail to cut back to and the whole list
    // goes.
    if (old_events->tail == nullptr) {
        afterTriggerFreeEventList(events);
        return;
    }
    TriggerEventChunk *chunk = old_events->tail->next;
    while (chunk != nullptr) {
        TriggerEventChunk *next = chunk->next;
        pfree(chunk);
        chunk = next;
    }
    *events = *old_events;
    events->tail->next = nullptr;
    // Only event records are cut off. Shared records added since then stay in the chunk, where
    // later events may still find and reuse them.
    events->tail->freeptr = events->tailfree;
}

// Claims the events due now for the cycle numbered firing_counter and returns whether there were
// any. The caller raises the counter and passes the old value to afterTriggerInvokeEvents. With
// immediate_only, deferred events are moved to move_list, or left untouched if that is null.
bool afterTriggerMarkEvents(TriggerEventQueue *events, TriggerEventQueue *move_list, bool immediate_only)
{
    bool found = false;
    for_each_event(events, [&](TriggerEventRecord *event) {
        TriggerEventShared *evtshared = event_shared(event);
        if (event->ate_flags & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS))
            return;
        if (immediate_only && afterTriggerCheckState(evtshared)) {
            if (move_list != nullptr) {
                // The copy is made before the flag is set, so it arrives in move_list as waiting
                // while the original counts as done here. move_list must be a different list from
                // the one being walked.
                afterTriggerAddEvent(move_list, event, evtshared);
                event->ate_flags |= AFTER_TRIGGER_DONE;
            }
            return;
        }
        // Stamping the shared record covers its other events too. They belong to the same trigger
        // and event word, so the same walk makes the same choice for them.
        evtshared->ats_firing_id = afterTriggers->firing_counter;
        event->ate_flags |= AFTER_TRIGGER_IN_PROGRESS;
        found = true;
    });
    return found;
}

// Reads a row version by its id and leaves its buffer pinned for the caller to release. The
// default argument takes the calling function's name, so an error is reported under the caller
// rather than this helper.
HeapTuple fetch_event_row(Relation rel, ItemPointer tid, Buffer *buffer, HeapTupleData *tuple, const char *which,
                          const char *routine = __builtin_FUNCTION())
{
    tuple->t_self = *tid;
    // SnapshotAny skips visibility checks: the version may have been replaced or deleted since the
    // event was queued, and the trigger must still see it.
    if (!heap_fetch(rel, SnapshotAny, tuple, buffer, false, nullptr))
        elog_as(routine, ERROR, "failed to fetch %s for AFTER trigger", which);
    return tuple;
}

// Calls the trigger function for one event. finfo and instr are arrays parallel to
// trigdesc->triggers, so the position found for the trigger's OID indexes all three.
void AfterTriggerExecute(TriggerEventRecord *event, Relation rel, TriggerDesc *trigdesc, ResolvedFunction *finfo,
                         ExecInstrumentation *instr, MemoryContext per_tuple_context)
{
    TriggerEventShared *evtshared = event_shared(event);
    Oid tgoid = evtshared->ats_tgoid;
    int tgindx = 0;
    // The event stores an OID and not an array position, since the descriptor used at firing time
    // may be built anew after the event was queued.
    while (tgindx < trigdesc->numtriggers && trigdesc->triggers[tgindx].tgoid != tgoid)
        tgindx++;
    if (tgindx >= trigdesc->numtriggers)
        elog(ERROR, "could not find trigger %u", tgoid);
    if (instr != nullptr)
        InstrStartNode(instr + tgindx);

    TriggerCallData data{};
    data.type = T_TriggerCallData;
    HeapTupleData tuple1, tuple2;
    Buffer buffer1 = InvalidBuffer, buffer2 = InvalidBuffer;
    // Statement-level events have invalid row ids, so no row is fetched and the function gets null
    // tuples.
    if (ItemPointerIsValid(&event->ate_ctid1)) {
        data.tg_trigtuple = fetch_event_row(rel, &event->ate_ctid1, &buffer1, &tuple1, "tuple1");
        data.tg_trigtuplebuf = buffer1;
    }
    if ((event->ate_flags & AFTER_TRIGGER_2CTIDS) && ItemPointerIsValid(&event->ate_ctid2)) {
        data.tg_newtuple = fetch_event_row(rel, &event->ate_ctid2, &buffer2, &tuple2, "tuple2");
        data.tg_newtuplebuf = buffer2;
    }
    data.tg_event = evtshared->ats_event & (TRIGGER_EVENT_OPMASK | TRIGGER_EVENT_ROW);
    data.tg_relation = rel;
    data.tg_trigger = &trigdesc->triggers[tgindx];
    // Frees what the previous call left behind, so a long queue doesn't pile up memory.
    MemoryContextReset(per_tuple_context);
    HeapTuple rettuple = ExecCallTriggerFunc(&data, tgindx, finfo, nullptr, per_tuple_context);
    // A function may hand back one of the tuples it was given. Those are the local tuple1 and
    // tuple2 and must not be freed; only a newly made tuple is.
    if (rettuple != nullptr && rettuple != data.tg_trigtuple && rettuple != data.tg_newtuple)
        heap_freetuple(rettuple);
    // The pins are held until after the call because the tuples point into the buffer pages.
    if (buffer1 != InvalidBuffer)
        ReleaseBuffer(buffer1);
    if (buffer2 != InvalidBuffer)
        ReleaseBuffer(buffer2);
    if (instr != nullptr)
        InstrStopNode(instr + tgindx, 1);
}

// Fires the events claimed under firing_id, in queue order, and returns true if nothing in the
// list is left waiting. False makes the callers mark and fire again. With delete_ok, chunks whose
// events are all done are emptied for reuse.
bool afterTriggerInvokeEvents(TriggerEventQueue *events, CommandId firing_id, ExecutorState *estate,
                              bool delete_ok)
{
    bool all_fired = true;
    bool local_estate = false;
    // Without a caller's state, as at commit or in SET CONSTRAINTS, one is made here and torn down
    // at the end.
    if (estate == nullptr) {
        estate = CreateExecutorState();
        local_estate = true;
    }
    MemoryContext per_tuple_context = AllocSetContextCreate(CurrentMemoryContext, "AfterTriggerTupleContext",
                                                            ALLOCSET_DEFAULT_MINSIZE, ALLOCSET_DEFAULT_INITSIZE,
                                                            ALLOCSET_DEFAULT_MAXSIZE);
    Oid lastrelid = InvalidOid;
    ResultRelInfo *rInfo = nullptr;
    for (TriggerEventChunk *chunk = events->head; chunk != nullptr; chunk = chunk->next) {
        bool all_fired_in_chunk = true;
        /* Nested firing may add records to this chunk: the end is read again each time. */
        for (char *p = chunk_data_start(chunk); p < chunk->freeptr;) {
            auto *event = reinterpret_cast<TriggerEventRecord *>(p);
            p += event_size(event);
            TriggerEventShared *evtshared = event_shared(event);
            if ((event->ate_flags & AFTER_TRIGGER_IN_PROGRESS) && evtshared->ats_firing_id == firing_id) {
                // Consecutive events are often for the same relation, so the lookup is repeated
                // only when the relation changes.
                if (rInfo == nullptr || lastrelid != evtshared->ats_relid) {
                    rInfo = ExecGetTriggerResultRel(estate, evtshared->ats_relid);
                    if (rInfo->triggerDesc == nullptr)
                        elog(ERROR, "relation %u has no triggers", evtshared->ats_relid);
                    ensure_trigger_arrays(estate, rInfo);
                    lastrelid = evtshared->ats_relid;
                }
                AfterTriggerExecute(event, rInfo->relation, rInfo->triggerDesc, rInfo->triggerFunctions,
                                    rInfo->triggerInstrumentation, per_tuple_context);
                // The state changes only after the function returns. While it runs, a nested cycle
                // sees the event as claimed under another number, so it neither fires it again nor
                // empties this chunk.
                event->ate_flags &= ~AFTER_TRIGGER_IN_PROGRESS;
                event->ate_flags |= AFTER_TRIGGER_DONE;
            } else if (!(event->ate_flags & AFTER_TRIGGER_DONE)) {
                all_fired = all_fired_in_chunk = false;
            }
        }
        // The chunk stays in the list with its whole data area free again. tailfree has to be
        // reset along with freeptr, because a later save of the queue copies it.
        if (delete_ok && all_fired_in_chunk) {
            chunk->freeptr = chunk_data_start(chunk);
            chunk->endfree = chunk->endptr;
            if (chunk == events->tail)
                events->tailfree = chunk->freeptr;
        }
    }
    MemoryContextDelete(per_tuple_context);
    if (local_estate) {
        ListItem *l;
        foreach(l, estate->triggerTargetRelations)
        {
            // The relations were opened while looking up trigger targets. Closing with NoLock
            // keeps their locks until the transaction ends.
            auto *ri = static_cast<ResultRelInfo *>(lfirst(l));
            ExecCloseIndices(ri);
            heap_close(ri->relation, NoLock);
        }
        FreeExecutorState(estate);
    }
    return all_fired;
}

} // namespace

namespace trigger_internal {

// Queues one event for each matching, enabled trigger of the relation, in the queue of the running
// query. Nothing fires here; AfterTriggerEndQuery decides between firing and deferring.
void AfterTriggerSaveEvent(ExecutorState *estate, ResultRelInfo *relinfo, int event, bool row_trigger,
                           HeapTuple oldtup, HeapTuple newtup, List *recheckIndexes, Bitmapset *modifiedCols)
{
    if (afterTriggers == nullptr)
        elog(ERROR, "AfterTriggerSaveEvent() called outside of transaction");
    if (afterTriggers->query_depth < 0)
        elog(ERROR, "AfterTriggerSaveEvent() called outside of query");

    // One record serves all triggers of this change; afterTriggerAddEvent copies it and fills in
    // the offset. Statement-level events keep both row ids invalid.
    TriggerEventRecord new_event{};
    ItemPointerSetInvalid(&new_event.ate_ctid1);
    ItemPointerSetInvalid(&new_event.ate_ctid2);
    int tgtype_event;
    switch (event) {
    case TRIGGER_EVENT_INSERT:
        tgtype_event = TRIGGER_TYPE_INSERT;
        if (row_trigger)
            new_event.ate_ctid1 = newtup->t_self;
        break;
    case TRIGGER_EVENT_DELETE:
        tgtype_event = TRIGGER_TYPE_DELETE;
        if (row_trigger)
            new_event.ate_ctid1 = oldtup->t_self;
        break;
    case TRIGGER_EVENT_UPDATE:
        tgtype_event = TRIGGER_TYPE_UPDATE;
        if (row_trigger) {
            // An update needs both versions, old first. AfterTriggerExecute hands them on as
            // tg_trigtuple and tg_newtuple.
            new_event.ate_ctid1 = oldtup->t_self;
            new_event.ate_ctid2 = newtup->t_self;
            new_event.ate_flags |= AFTER_TRIGGER_2CTIDS;
        }
        break;
    case TRIGGER_EVENT_TRUNCATE:
        tgtype_event = TRIGGER_TYPE_TRUNCATE;
        break;
    default:
        elog(ERROR, "invalid after-trigger event code: %d", event);
    }

    TriggerDesc *trigdesc = relinfo->triggerDesc;
    int level = row_trigger ? TRIGGER_TYPE_ROW : 0;
    for (int i = 0; i < trigdesc->numtriggers; i++) {
        TriggerEntry *trigger = &trigdesc->triggers[i];
        if (!trigger_matches(trigger, level, 0, tgtype_event))
            continue;
        if (!TriggerEnabled(estate, relinfo, trigger, uint32(event), modifiedCols, oldtup, newtup))
            continue;
        /* An update that leaves the key alone needs no RI event. */
        if (event == TRIGGER_EVENT_UPDATE && row_trigger && !ri_update_needs_event(trigger, relinfo->relation, oldtup, newtup))
            continue;
        // The uniqueness recheck is queued only if the trigger's index is among those in
        // recheckIndexes.
        if (trigger->tgfoid == F_UNIQUE_KEY_RECHECK && !list_member_oid(recheckIndexes, trigger->tgconstrindid))
            continue;
        TriggerEventShared shared{};
        shared.ats_event = uint32(event & TRIGGER_EVENT_OPMASK) | (row_trigger ? TRIGGER_EVENT_ROW : 0) |
                           (trigger->tgdeferrable ? AFTER_TRIGGER_DEFERRABLE : 0) |
                           (trigger->tginitdeferred ? AFTER_TRIGGER_INITDEFERRED : 0);
        shared.ats_tgoid = trigger->tgoid;
        shared.ats_relid = RelationGetRelid(relinfo->relation);
        shared.ats_firing_id = 0;
        afterTriggerAddEvent(&afterTriggers->query_stack[afterTriggers->query_depth], &new_event, &shared);
    }
}

} // namespace trigger_internal

namespace {

/* Fires everything the queue has scheduled or may schedule now, in cycles. */
void fire_scheduled_until_done(TriggerEventQueue *events, bool immediate_only, bool delete_ok)
{
    // A trigger may queue new events into the same list, so one pass may not suffice. If 3 events
    // fire as cycle 7 and one of them adds a fourth, the invocation returns false, and the next
    // pass marks and fires that one as cycle 8.
    while (afterTriggerMarkEvents(events, nullptr, immediate_only)) {
        CommandId firing_id = afterTriggers->firing_counter++;
        if (afterTriggerInvokeEvents(events, firing_id, nullptr, delete_ok))
            break;
    }
}

} // namespace

// Must run before any other after-trigger call of the transaction. The numbering starts at 1
// because 0 marks shared records that were never claimed.
void AfterTriggerBeginXact()
{
    Assert(afterTriggers == nullptr);
    afterTriggers =
        static_cast<AfterTriggerTxnState *>(MemoryContextAllocZero(TopTransactionContext, sizeof(AfterTriggerTxnState)));
    afterTriggers->firing_counter = CommandId(1);
    afterTriggers->state = SetConstraintStateCreate(8);
    afterTriggers->query_depth = -1;
    afterTriggers->maxquerydepth = 8;
    afterTriggers->query_stack = static_cast<TriggerEventQueue *>(
        MemoryContextAllocZero(TopTransactionContext, 8 * sizeof(TriggerEventQueue)));
}

// Opens a queue for a new query level; each call is paired with AfterTriggerEndQuery. Levels 0 to
// 7 fit the first allocation, and the ninth nested query doubles it to 16.
void AfterTriggerBeginQuery()
{
    Assert(afterTriggers != nullptr);
    afterTriggers->query_depth++;
    if (afterTriggers->query_depth >= afterTriggers->maxquerydepth) {
        int old_alloc = afterTriggers->maxquerydepth;
        int new_alloc = old_alloc * 2;
        afterTriggers->query_stack = static_cast<TriggerEventQueue *>(
            repalloc(afterTriggers->query_stack, new_alloc * sizeof(TriggerEventQueue)));
        afterTriggers->maxquerydepth = new_alloc;
    }
    // The slot may hold leftovers of an earlier query, or unset memory after growth, so it is
    // cleared on each use.
    afterTriggers->query_stack[afterTriggers->query_depth] = TriggerEventQueue{};
}

// Fires the query's immediate events and moves its deferred ones to the transaction's queue, then
// closes the level. It runs while the level is still open, so events that trigger functions add at
// this level are picked up by the next pass.
void AfterTriggerEndQuery(ExecutorState *estate)
{
    Assert(afterTriggers != nullptr && afterTriggers->query_depth >= 0);
    for (;;) {
        /* Nested queries may move the array: the level is read again on each pass. */
        TriggerEventQueue *events = &afterTriggers->query_stack[afterTriggers->query_depth];
        // The deferred events move before any trigger fires. A trigger function that runs SET
        // CONSTRAINTS ... IMMEDIATE thus finds them in the transaction's queue.
        if (!afterTriggerMarkEvents(events, &afterTriggers->events, true))
            break;
        CommandId firing_id = afterTriggers->firing_counter++;
        events = &afterTriggers->query_stack[afterTriggers->query_depth];
        if (afterTriggerInvokeEvents(events, firing_id, estate, true))
            break;
    }
    // What is left in the list has been fired or copied to the transaction's queue, so nothing is
    // lost.
    afterTriggerFreeEventList(&afterTriggers->query_stack[afterTriggers->query_depth]);
    afterTriggers->query_depth--;
}

// Fires everything left in the transaction's queue, whatever its constraint mode, including events
// queued there by the triggers themselves.
void AfterTriggerFireDeferred()
{
    Assert(afterTriggers != nullptr);
    bool snap_pushed = false;
    // The trigger functions need an active snapshot, but one is taken only if the queue has chunks
    // at all.
    if (afterTriggers->events.head != nullptr) {
        PushActiveSnapshot(GetTransactionSnapshot());
        snap_pushed = true;
    }
    fire_scheduled_until_done(&afterTriggers->events, false, true);
    if (snap_pushed)
        PopActiveSnapshot();
}

// Only the event context is deleted here. The remaining state lives in TopTransactionContext and
// goes away with it, so dropping the pointer is enough. Also works when no state was set up.
void AfterTriggerEndXact(bool)
{
    if (afterTriggers != nullptr && afterTriggers->event_cxt != nullptr)
        MemoryContextDelete(afterTriggers->event_cxt);
    afterTriggers = nullptr;
}

namespace {

/* Room for the save of level my_level; out of line, so that the usual start saves registers for nothing. */
__attribute__((noinline)) void grow_trans_stack(int my_level)
{
    // Starts at 8 and doubles until my_level is a valid index: level 8 with room for 8 records
    // needs 16, since the last index is 7.
    int new_alloc = afterTriggers->maxtransdepth == 0 ? 8 : afterTriggers->maxtransdepth * 2;
    while (new_alloc <= my_level)
        new_alloc *= 2;
    Size bytes = Size(new_alloc) * sizeof(AfterTriggerSubXactSave);
    // A reference to the field, so the assignment below stores the new address in the transaction
    // state.
    AfterTriggerSubXactSave *&stack = afterTriggers->trans_stack;
    stack = static_cast<AfterTriggerSubXactSave *>(stack == nullptr ? MemoryContextAllocZero(TopTransactionContext, bytes)
                                                                    : repalloc(stack, bytes));
    afterTriggers->maxtransdepth = new_alloc;
}

} // namespace

// Saves by value where the queue ends, the query depth and the next cycle number. Constraint modes
// are not copied here: the null state means unchanged, and AfterTriggerSetState fills it in on the
// first change.
void AfterTriggerBeginSubXact()
{
    if (afterTriggers == nullptr)
        return;
    int my_level = GetCurrentTransactionNestLevel();
    if (afterTriggers->maxtransdepth <= my_level)
        grow_trans_stack(my_level);
    afterTriggers->trans_stack[my_level] = {nullptr, afterTriggers->events, afterTriggers->query_depth,
                                            afterTriggers->firing_counter};
}

// Commit keeps all events and modes and just drops the saved modes. Abort closes the query levels
// opened inside, cuts the queue back, brings back saved modes and reopens events fired inside.
void AfterTriggerEndSubXact(bool isCommit)
{
    if (afterTriggers == nullptr)
        return;
    int my_level = GetCurrentTransactionNestLevel();
    /* A subtransaction that failed before its start hook has nothing saved. */
    if (my_level >= afterTriggers->maxtransdepth)
        return;
    AfterTriggerSubXactSave &saved = afterTriggers->trans_stack[my_level];
    if (isCommit) {
        if (saved.state != nullptr)
            pfree(saved.state);
        saved.state = nullptr;
        return;
    }
    while (afterTriggers->query_depth > saved.query_depth) {
        afterTriggerFreeEventList(&afterTriggers->query_stack[afterTriggers->query_depth]);
        afterTriggers->query_depth--;
    }
    afterTriggerRestoreEventList(&afterTriggers->events, &saved.events);
    // Ownership of the saved modes passes to the transaction state, so the record's pointer is
    // cleared afterwards to prevent a second free.
    if (saved.state != nullptr) {
        pfree(afterTriggers->state);
        afterTriggers->state = saved.state;
    }
    saved.state = nullptr;
    /* Events the aborted work fired fire again later. */
    CommandId subxact_firing_id = saved.firing_counter;
    // If the saved counter was 5, cycles 5 and 6 ran inside the aborted level, so their events
    // become waiting again. An event with number 4 fired before the level began and stays done.
    for_each_event(&afterTriggers->events, [&](TriggerEventRecord *event) {
        TriggerEventShared *evtshared = event_shared(event);
        if ((event->ate_flags & (AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS)) &&
            evtshared->ats_firing_id >= subxact_firing_id)
            event->ate_flags &= ~(AFTER_TRIGGER_DONE | AFTER_TRIGGER_IN_PROGRESS);
    });
}

// Counts events that are waiting and those being fired right now, both in the transaction's queue
// and in the queues of all open query levels.
bool AfterTriggerPendingOnRel(Oid relid)
{
    if (afterTriggers == nullptr)
        return false;
    bool found = false;
    auto check = [&](TriggerEventRecord *event) {
        if (!(event->ate_flags & AFTER_TRIGGER_DONE) && event_shared(event)->ats_relid == relid)
            found = true;
    };
    for_each_event(&afterTriggers->events, check);
    for (int depth = 0; depth <= afterTriggers->query_depth && depth < afterTriggers->maxquerydepth; depth++)
        for_each_event(&afterTriggers->query_stack[depth], check);
    return found;
}

// Records the new modes, then, for IMMEDIATE, fires queued events that are no longer deferred.
void AfterTriggerSetState(ConstraintsSetStmt *stmt)
{
    if (afterTriggers == nullptr)
        return;
    // Only the first change in a subtransaction saves a copy; later ones must not overwrite it
    // with modes already changed at this level. The top level needs none, as its modes end with
    // the transaction.
    int my_level = GetCurrentTransactionNestLevel();
    if (my_level > 1 && afterTriggers->trans_stack[my_level].state == nullptr)
        afterTriggers->trans_stack[my_level].state = SetConstraintStateCopy(afterTriggers->state);

    if (stmt->constraints == NIL) {
        // ALL overrides earlier settings for single constraints, so their entries are dropped.
        // Entries added later win over ALL again.
        afterTriggers->state->numstates = 0;
        afterTriggers->state->all_isset = true;
        afterTriggers->state->all_isdeferred = stmt->deferred;
    } else {
        List *conoidlist = NIL, *tgoidlist = NIL;
        Relation conrel = heap_open(ConstraintRelationId, AccessShareLock);
        ListItem *lc;
        foreach(lc, stmt->constraints)
        {
            auto *constraint = static_cast<RangeVar *>(lfirst(lc));
            if (constraint->databasename != nullptr &&
                strcmp(constraint->databasename, get_database_name(MyDatabaseId)) != 0)
                ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("cross-database references are not implemented: \"%s.%s.%s\"",
                                       constraint->databasename, constraint->schemaname, constraint->relname)));
            // A bare name is looked up along the search path, a qualified one in its schema only.
            List *namespacelist = constraint->schemaname != nullptr
                                      ? list_make1_oid(LookupExplicitNamespace(constraint->schemaname))
                                      : fetch_search_path(true);
            bool found = false;
            NameData conname;
            namestrcpy(&conname, constraint->relname);
            ListItem *nslc;
            foreach(nslc, namespacelist)
            {
                Oid namespaceId = lfirst_oid(nslc);
                ScanKeyData skey[2];
                ScanKeyInit(&skey[0], 1 /* conname */, BTEqualStrategyNumber, F_NAMEEQ, NameGetDatum(&conname));
                ScanKeyInit(&skey[1], 2 /* connamespace */, BTEqualStrategyNumber, F_OIDEQ,
                            ObjectIdGetDatum(namespaceId));
                SysScanDesc conscan = systable_beginscan(conrel, ConstraintNameNspIndexId, true, SnapshotNow, 2, skey);
                HeapTuple tup;
                while ((tup = systable_getnext(conscan)) != nullptr) {
                    bool isnull;
                    bool deferrable = DatumGetBool(heap_getattr(tup, 4 /* condeferrable */,
                                                                RelationGetDescr(conrel), &isnull));
                    // Making a constraint that is not deferrable IMMEDIATE changes nothing and is
                    // accepted silently; only DEFERRED is an error.
                    if (deferrable)
                        conoidlist = lappend_oid(conoidlist, HeapTupleGetOid(tup));
                    else if (stmt->deferred)
                        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                        errmsg("constraint \"%s\" is not deferrable", constraint->relname)));
                    found = true;
                }
                systable_endscan(conscan);
                // The first schema with a match ends the search. Within it, each constraint of
                // that name is taken, since several tables may use the same one.
                if (found)
                    break;
            }
            list_free(namespacelist);
            if (!found)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
                                errmsg("constraint \"%s\" does not exist", constraint->relname)));
        }
        heap_close(conrel, AccessShareLock);

        Relation tgrel = heap_open(TriggerRelationId, AccessShareLock);
        foreach(lc, conoidlist)
        {
            Oid conoid = lfirst_oid(lc);
            bool found = false;
            ScanKeyData skey;
            ScanKeyInit(&skey, Anum_qx_trigger_tgconstraint, BTEqualStrategyNumber, F_OIDEQ,
                        ObjectIdGetDatum(conoid));
            SysScanDesc tgscan = systable_beginscan(tgrel, TriggerConstraintIndexId, true, SnapshotNow, 1, &skey);
            HeapTuple htup;
            while ((htup = systable_getnext(tgscan)) != nullptr) {
                // A deferrable constraint may have some triggers that are not. They are skipped,
                // but still count as found, so that only a constraint without any triggers raises
                // the error.
                if (catalog_form<FormData_qx_trigger>(htup)->tgdeferrable)
                    tgoidlist = lappend_oid(tgoidlist, HeapTupleGetOid(htup));
                found = true;
            }
            systable_endscan(tgscan);
            if (!found)
                elog(ERROR, "no triggers found for constraint with OID %u", conoid);
        }
        heap_close(tgrel, AccessShareLock);

        foreach(lc, tgoidlist)
        {
            Oid tgoid = lfirst_oid(lc);
            SetConstraintState state = afterTriggers->state;
            bool found = false;
            for (int i = 0; i < state->numstates; i++) {
                if (state->trigstates[i].sct_tgoid == tgoid) {
                    state->trigstates[i].sct_tgisdeferred = stmt->deferred;
                    found = true;
                    break;
                }
            }
            // An existing entry was changed in place above, so each trigger has at most one. The
            // result must be stored, since adding may move the state.
            if (!found)
                afterTriggers->state = SetConstraintStateAddItem(state, tgoid, stmt->deferred);
        }
    }

    // The new modes must be in place before this, because marking reads them. Only the
    // transaction's queue is handled; events of queries still running wait for their
    // AfterTriggerEndQuery.
    if (!stmt->deferred) {
        TriggerEventQueue *events = &afterTriggers->events;
        bool snapshot_set = false;
        while (afterTriggerMarkEvents(events, nullptr, true)) {
            CommandId firing_id = afterTriggers->firing_counter++;
            // Taken once, when the first due event turns up, and kept for the later cycles.
            if (!snapshot_set) {
                PushActiveSnapshot(GetTransactionSnapshot());
                snapshot_set = true;
            }
            /* Inside a subtransaction the chunks stay: an abort restores the queue to them. */
            if (afterTriggerInvokeEvents(events, firing_id, nullptr, !IsSubTransaction()))
                break;
        }
        if (snapshot_set)
            PopActiveSnapshot();
    }
}
