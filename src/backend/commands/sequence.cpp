/*
 * Sequence generators: the one-row page, its WAL record and replay, the
 * session cache of sequences, CREATE/ALTER SEQUENCE, and nextval & co.
 */
#include "corvex.h"

#include "commands/sequence.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "access/xlogutils.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "commands/tablecmds.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/proc.h"
#include "tcop/utility.h"
#include "utils/acl.h"
#include "executor/tuptable.h"
#include "utils/fmgrprotos.h"
#include "utils/int.h"
#include "utils/lsyscache.h"
#include "utils/name.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/resowner.h"
#include "utils/scope_restore.h"
#include "utils/varlena.h"

#include <cinttypes>
#include <cstdlib>

namespace {

/* Values logged ahead of the ones handed out, so most calls write no record. */
constexpr int64 SEQ_LOG_VALS = 32;
// Written to the special area of block 0 by fill_seq_with_data and seq_redo, and checked by
// read_seq_tuple before it trusts the row, so a page that was never set up as a sequence raises an
// error.
constexpr uint32 SEQ_MAGIC = 0x1717;
constexpr uint8 XLOG_SEQ_LOG = 0x00;
constexpr int SEQ_COL_COUNT = 10;
constexpr int64 SEQ_MAXVALUE = INT64_MAX;
// One above the smallest int64, so the default range of a descending sequence mirrors that of an
// ascending one.
constexpr int64 SEQ_MINVALUE = -INT64_MAX;

/* The sequence row's data part as it stands in the page. */
struct FormData_qx_sequence {
    NameData sequence_name;
    // Read together with is_called: while that is false this value is still to be handed out, once
    // it is true the next value is one step further. With 42 and an increment of 1, nextval
    // returns 42 in the first case and 43 in the second.
    int64 last_value;
    int64 start_value;
    int64 increment_by;
    int64 max_value;
    int64 min_value;
    int64 cache_value;
    // How many values past last_value the latest record already covers. nextval may hand out that
    // many without writing a record; zero makes the next fetch from the page write one.
    int64 log_cnt;
    bool is_cycled;
    bool is_called;
};
// The row is formed by heap_form_tuple from column values but read by casting to this struct, so
// both layouts must agree: a 64-byte name, seven 8-byte integers at 64 to 119, then the two bools
// at 120 and 121. A column added or moved here must change in DefineSequence too.
static_assert(offsetof(FormData_qx_sequence, last_value) == 64);
static_assert(offsetof(FormData_qx_sequence, log_cnt) == 112);
static_assert(offsetof(FormData_qx_sequence, is_cycled) == 120);
static_assert(offsetof(FormData_qx_sequence, is_called) == 121);
using Form_qx_sequence = FormData_qx_sequence *;

struct sequence_magic {
    uint32 magic;
};

/* The record's fixed head; the whole tuple follows. */
struct xl_seq_rec {
    RelFileNode node;
};
// Three 4-byte ids and no padding. Replay and logging both take the tuple to start at byte 12 of
// the record body.
static_assert(sizeof(xl_seq_rec) == 12);

char *XLogRecGetData(XLogRecordHeader *record)
{
    return reinterpret_cast<char *>(record) + SizeOfXLogRecord;
}

Form_qx_sequence seq_row(HeapTupleHeader header)
{
    // The result points into whatever holds the tuple. For a tuple in a buffer page it is usable
    // only while that buffer stays pinned and locked.
    return reinterpret_cast<Form_qx_sequence>(reinterpret_cast<char *>(header) + header->t_hoff);
}

} // namespace

/*
 * One sequence this session has touched. Allocated with malloc: the entries
 * outlive every memory context and are kept until the process exits.
 */
struct SeqCacheEntry {
    SeqCacheEntry *next;
    Oid relid;
    // The file the cached values were drawn from. init_sequence compares it with the relation's
    // present file and drops the cached values when they differ.
    Oid filenode;
    // The transaction in which open_share_lock last took the lock, so that repeated calls in one
    // transaction skip the lock manager.
    LocalTransactionId lxid;
    // False until nextval, or setval with its called flag set, has given last a meaning; currval
    // raises an error before that.
    bool last_valid;
    // The value last returned to this session, while cached is the final one reserved for it.
    // Equal values mean nothing is left in the cache, so setting cached to last is how the rest of
    // the code empties it without disturbing currval.
    int64 last;
    int64 cached;
    // A copy of the row's increment, refreshed by read_seq_tuple, so the next cached value can be
    // computed without reading the page.
    int64 increment;
    /* End of the record that covers the cached values: a commit that hands one out is flushed up to it. */
    XLogRecPtr covering_lsn;
};

static SeqCacheEntry *seqtab = nullptr;
// Set by nextval only. After setval on another sequence, lastval still reports the one nextval
// last used.
static SeqCacheEntry *last_used_seq = nullptr;

namespace {

/*
 * A value handed out is only safe once the record that logged it ahead is
 * durable; the commit of the transaction that returns it flushes that far even
 * when the transaction wrote no record itself.
 */
void cover_values_by(XLogRecPtr lsn)
{
    // Moves the flush point forward only. Lowering it could leave a record of this transaction's
    // own out of the commit flush.
    if (XLByteLT(XactLastRecEnd, lsn))
        XactLastRecEnd = lsn;
}

/* The lock is held to the end of the top-level transaction, also when taken in a subtransaction. */
Relation open_share_lock(SeqCacheEntry *elm)
{
    LocalTransactionId thislxid = MyProc->localXid;
    if (elm->lxid != thislxid) {
        {
            // Under the current owner, rolling back a subtransaction would release the lock while
            // lxid still claimed it was held. The guard puts the old owner back even if taking the
            // lock raises an error.
            RestoreOnExit<ResourceOwner> owner(CurrentResourceOwner, TopTransactionResourceOwner);
            LockRelationOid(elm->relid, AccessShareLock);
        }
        // Set only after the lock call has returned, so a failed attempt is retried next time
        // instead of being taken for a held lock.
        elm->lxid = thislxid;
    }
    return relation_open(elm->relid, NoLock);
}

// Finds or creates the session's entry, then locks and opens the relation. The caller closes it
// with NoLock, which keeps the lock until the transaction ends. The entry is linked in before the
// lock and the kind check, so an error there leaves an empty entry behind for later calls to
// reuse.
void init_sequence(Oid relid, SeqCacheEntry **p_elm, Relation *p_rel)
{
    SeqCacheEntry *elm = seqtab;
    while (elm != nullptr && elm->relid != relid)
        elm = elm->next;
    if (elm == nullptr) {
        // Zeroed memory is a valid empty state: last equals cached, last_valid is false, and a
        // zero filenode makes the check below take over the real one.
        elm = static_cast<SeqCacheEntry *>(calloc(1, sizeof(SeqCacheEntry)));
        if (elm == nullptr)
            ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
        elm->relid = relid;
        elm->next = seqtab;
        seqtab = elm;
    }
    Relation seqrel = open_share_lock(elm);
    if (seqrel->rd_rel->relkind != 'S')
        ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                        errmsg("\"%s\" is not a sequence", RelationGetRelationName(seqrel))));
    /* Values cached from an earlier file (before a restart) are dropped. */
    if (seqrel->rd_node.relNode != elm->filenode) {
        elm->filenode = seqrel->rd_node.relNode;
        // Only the unspent values go. last and last_valid stay, so currval still answers with the
        // value this session got earlier.
        elm->cached = elm->last;
    }
    *p_elm = elm;
    *p_rel = seqrel;
}

/* Block 0 exclusively locked; the row of item 1, its tuple in *seqtuple. */
Form_qx_sequence read_seq_tuple(SeqCacheEntry *elm, Relation rel, Buffer *buf, HeapTupleData *seqtuple)
{
    *buf = ReadBuffer(rel, 0);
    // Exclusive even for callers that only read, since the row lock cleanup below may write to the
    // page. The caller gets the buffer back pinned and locked and must release it.
    LockBuffer(*buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(*buf);
    auto *sm = reinterpret_cast<sequence_magic *>(PageGetSpecialPointer(page));
    if (sm->magic != SEQ_MAGIC)
        elog(ERROR, "bad magic number in sequence \"%s\": %08X", RelationGetRelationName(rel), sm->magic);
    ItemId lp = PageGetItemId(page, FirstOffsetNumber);
    Assert(ItemIdIsNormal(lp));
    seqtuple->t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
    seqtuple->t_len = ItemIdGetLength(lp);
    /* A stray row lock left by an old release is cleared as a hint, without a record. */
    if (HeapTupleHeaderGetXmax(seqtuple->t_data) != InvalidTransactionId) {
        HeapTupleHeaderSetXmax(seqtuple->t_data, InvalidTransactionId);
        seqtuple->t_data->t_infomask &= ~HEAP_XMAX_COMMITTED;
        seqtuple->t_data->t_infomask |= HEAP_XMAX_INVALID;
        SetBufferCommitInfoNeedsSave(*buf);
    }
    Form_qx_sequence seq = seq_row(seqtuple->t_data);
    // Each read of the page refreshes the entry's increment, which nextval relies on when it later
    // steps through cached values.
    elm->increment = seq->increment_by;
    return seq;
}

/* Logs the tuple as block 0's row; the caller is in a critical section holding the buffer lock. */
XLogRecPtr log_sequence_tuple(Relation rel, HeapTupleHeader tuple, uint32 len)
{
    // The record carries the full tuple and names no buffer, so it never depends on the page's
    // earlier contents: seq_redo can build block 0 from it alone.
    xl_seq_rec xlrec{rel->rd_node};
    XLogRecordChunk rdata[2];
    rdata[0] = {reinterpret_cast<char *>(&xlrec), sizeof(xlrec), InvalidBuffer, false, &rdata[1]};
    rdata[1] = {reinterpret_cast<char *>(tuple), len, InvalidBuffer, false, nullptr};
    return XLogInsert(RM_SEQ_ID, XLOG_SEQ_LOG, rdata);
}

bool relation_is_logged(Relation rel)
{
    // Only permanent relations are logged. Temporary sequences skip the records and also the
    // commit flush that goes with them.
    return rel->rd_rel->relpersistence == 'p';
}

/* Writes the row into the empty relation as its block 0. */
void fill_seq_with_data(Relation rel, HeapTuple tuple)
{
    Buffer buf = ReadBuffer(rel, P_NEW);
    Assert(BufferGetBlockNumber(buf) == 0);
    LockBuffer(buf, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buf);
    // The header is settled before the tuple is copied, because the same bytes go both to the page
    // and into the record. A frozen xmin keeps the row visible to every transaction and free from
    // transaction id wraparound, which suits a row that is later overwritten in place and never
    // replaced by a new version.
    HeapTupleHeaderSetXmin(tuple->t_data, FrozenTransactionId);
    tuple->t_data->t_infomask |= HEAP_XMIN_COMMITTED;
    HeapTupleHeaderSetXmax(tuple->t_data, InvalidTransactionId);
    tuple->t_data->t_infomask |= HEAP_XMAX_INVALID;
    ItemPointerSet(&tuple->t_data->t_ctid, 0, FirstOffsetNumber);
    {
        // From the first change to the page until its LSN is set, an error must not leave a
        // changed page without its record, so inside this section it becomes a PANIC and recovery
        // starts from the log.
        CritSectionGuard crit;
        PageInit(page, BufferGetPageSize(buf), sizeof(sequence_magic));
        reinterpret_cast<sequence_magic *>(PageGetSpecialPointer(page))->magic = SEQ_MAGIC;
        if (PageAddItem(page, tuple->t_data, tuple->t_len, FirstOffsetNumber, false, false) != FirstOffsetNumber)
            elog(PANIC, "fill_seq_with_data: failed to add item to page");
        MarkBufferDirty(buf);
        if (relation_is_logged(rel)) {
            XLogRecPtr recptr = log_sequence_tuple(rel, tuple->t_data, tuple->t_len);
            // Stamping the page with the record's position makes the buffer manager flush the log
            // that far before it writes the page. nextval also compares this position with the
            // redo pointer.
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    UnlockReleaseBuffer(buf);
}

/* An option's number as int8; integers and the text of large numbers alike. */
int64 seq_option_int64(const char *routine, DefElem *def)
{
    if (def->arg == nullptr)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    if (IsA(def->arg, Integer))
        return int64(intVal(def->arg));
    // The parser passes numbers too large for an Integer node as text in a Float node. 3000000000
    // is read here as int8, while 1.5 raises an error in scanint8 because its error flag is off.
    if (IsA(def->arg, Float)) {
        int64 result;
        (void) scanint8(strVal(def->arg), false, &result);
        return result;
    }
    ereport_as(routine, ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("%s requires a numeric value", def->defname)));
    return 0;
}

char *int64_text(int64 v)
{
    return psprintf("%" PRId64, v);
}

/* Applies the options to new (create: a fresh row); returns the OWNED BY name list, if any. */
List *init_params(List *options, bool isInit, Form_qx_sequence newrow)
{
    // The options are first collected and then applied in a fixed order, so the result doesn't
    // depend on how the user ordered them: the increment decides the default bounds, the bounds
    // decide the default start, and the start decides a bare RESTART.
    DefElem *start_value = nullptr, *restart_value = nullptr, *increment_by = nullptr, *max_value = nullptr,
            *min_value = nullptr, *cache_value = nullptr, *is_cycled = nullptr;
    List *owned_by = nullptr;
    bool owned_seen = false;
    ListItem *option;
    foreach(option, options)
    {
        auto *defel = static_cast<DefElem *>(lfirst(option));
        DefElem **slot = nullptr;
        if (strcmp(defel->defname, "increment") == 0)
            slot = &increment_by;
        else if (strcmp(defel->defname, "start") == 0)
            slot = &start_value;
        else if (strcmp(defel->defname, "restart") == 0)
            slot = &restart_value;
        else if (strcmp(defel->defname, "maxvalue") == 0)
            slot = &max_value;
        else if (strcmp(defel->defname, "minvalue") == 0)
            slot = &min_value;
        else if (strcmp(defel->defname, "cache") == 0)
            slot = &cache_value;
        else if (strcmp(defel->defname, "cycle") == 0)
            slot = &is_cycled;
        else if (strcmp(defel->defname, "owned_by") == 0) {
            if (owned_seen)
                errorConflictingOptions();
            // A separate flag is needed because this option is kept as a name list and not in one
            // of the DefElem slots that the duplicate test below looks at.
            owned_seen = true;
            owned_by = reinterpret_cast<List *>(defel->arg);
            continue;
        } else
            elog(ERROR, "option \"%s\" not recognized", defel->defname);
        if (*slot != nullptr)
            errorConflictingOptions();
        *slot = defel;
    }

    if (isInit)
        newrow->log_cnt = 0;

    if (increment_by != nullptr) {
        newrow->increment_by = seq_option_int64(QX_FUNCNAME_MACRO, increment_by);
        if (newrow->increment_by == 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("INCREMENT must not be zero")));
        // Values logged ahead were computed with the old settings. Zero makes the next nextval
        // compute and log a new stretch.
        newrow->log_cnt = 0;
    } else if (isInit)
        newrow->increment_by = 1;

    if (is_cycled != nullptr) {
        newrow->is_cycled = intVal(is_cycled->arg) != 0;
        newrow->log_cnt = 0;
    } else if (isInit)
        newrow->is_cycled = false;

    bool ascending = newrow->increment_by > 0;
    // Three cases: a given number is used; an option without a number, or a new sequence, takes
    // the default for the direction; otherwise ALTER keeps the old bound. Changing only the
    // increment from 1 to -1 therefore leaves bounds of 1 and INT64_MAX in place, while a new
    // sequence with increment -1 gets -1 as its maximum.
    if (max_value != nullptr && max_value->arg != nullptr) {
        newrow->max_value = seq_option_int64(QX_FUNCNAME_MACRO, max_value);
        newrow->log_cnt = 0;
    } else if (isInit || max_value != nullptr) {
        newrow->max_value = ascending ? SEQ_MAXVALUE : -1;
        newrow->log_cnt = 0;
    }

    if (min_value != nullptr && min_value->arg != nullptr) {
        newrow->min_value = seq_option_int64(QX_FUNCNAME_MACRO, min_value);
        newrow->log_cnt = 0;
    } else if (isInit || min_value != nullptr) {
        newrow->min_value = ascending ? 1 : SEQ_MINVALUE;
        newrow->log_cnt = 0;
    }

    if (newrow->min_value >= newrow->max_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("MINVALUE (%s) must be less than MAXVALUE (%s)", int64_text(newrow->min_value),
                               int64_text(newrow->max_value))));

    if (start_value != nullptr)
        newrow->start_value = seq_option_int64(QX_FUNCNAME_MACRO, start_value);
    else if (isInit)
        newrow->start_value = ascending ? newrow->min_value : newrow->max_value;
    // Checked on ALTER too, even when no START was given. Raising MINVALUE to 5 on a sequence that
    // starts at 1 fails here unless the same command moves the start.
    if (newrow->start_value < newrow->min_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("START value (%s) cannot be less than MINVALUE (%s)", int64_text(newrow->start_value),
                               int64_text(newrow->min_value))));
    if (newrow->start_value > newrow->max_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("START value (%s) cannot be greater than MAXVALUE (%s)",
                               int64_text(newrow->start_value), int64_text(newrow->max_value))));

    if (restart_value != nullptr) {
        // A bare RESTART goes to start_value, including one set by START in the same command.
        // Clearing is_called makes the next nextval return this very value.
        newrow->last_value =
            restart_value->arg != nullptr ? seq_option_int64(QX_FUNCNAME_MACRO, restart_value) : newrow->start_value;
        newrow->is_called = false;
        newrow->log_cnt = 0;
    } else if (isInit) {
        newrow->last_value = newrow->start_value;
        newrow->is_called = false;
    }
    // These two checks also guard an ALTER without RESTART: setting MAXVALUE 50 on a sequence
    // whose last_value is 70 fails, with a message that speaks of RESTART all the same.
    if (newrow->last_value < newrow->min_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("RESTART value (%s) cannot be less than MINVALUE (%s)", int64_text(newrow->last_value),
                               int64_text(newrow->min_value))));
    if (newrow->last_value > newrow->max_value)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                        errmsg("RESTART value (%s) cannot be greater than MAXVALUE (%s)",
                               int64_text(newrow->last_value), int64_text(newrow->max_value))));

    if (cache_value != nullptr) {
        newrow->cache_value = seq_option_int64(QX_FUNCNAME_MACRO, cache_value);
        if (newrow->cache_value <= 0)
            ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                            errmsg("CACHE (%s) must be greater than zero", int64_text(newrow->cache_value))));
        newrow->log_cnt = 0;
    } else if (isInit)
        newrow->cache_value = 1;

    return owned_by;
}

void process_owned_by(Relation seqrel, List *owned_by)
{
    // A single name can only be the word none; two or more are an optionally qualified table
    // followed by a column.
    int nnames = list_length(owned_by);
    Assert(nnames > 0);
    Relation tablerel = nullptr;
    int16 attnum = 0;
    if (nnames == 1) {
        if (strcmp(strVal(linitial(owned_by)), "none") != 0)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("invalid OWNED BY option"),
                            errhint("Specify OWNED BY table.column or OWNED BY NONE.")));
    } else {
        List *relname = list_truncate(list_copy(owned_by), nnames - 1);
        char *attrname = strVal(llast(owned_by));
        RangeVar *rel = makeRangeVarFromNameList(relname);
        tablerel = relation_openrv(rel, AccessShareLock);
        if (tablerel->rd_rel->relkind != 'r')
            ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                            errmsg("referenced relation \"%s\" is not a table", RelationGetRelationName(tablerel))));
        // Same owner and same schema are required so that the two can be treated as one unit once
        // they are linked.
        if (seqrel->rd_rel->relowner != tablerel->rd_rel->relowner)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("sequence must have same owner as table it is linked to")));
        if (seqrel->rd_rel->relnamespace != tablerel->rd_rel->relnamespace)
            ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                            errmsg("sequence must be in same schema as table it is linked to")));
        attnum = get_attnum(RelationGetRelid(tablerel), attrname);
        if (attnum == 0)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist", attrname,
                                   RelationGetRelationName(tablerel))));
    }

    // Reached only after all checks have passed. Any earlier link is removed first, so a sequence
    // has at most one owning column, and for none this is the whole job.
    markSequenceUnowned(RelationGetRelid(seqrel));
    if (tablerel != nullptr) {
        ObjectAddress refobject{RelationRelationId, RelationGetRelid(tablerel), attnum};
        ObjectAddress depobject{RelationRelationId, RelationGetRelid(seqrel), 0};
        // An automatic dependency of the sequence on the column: dropping the column or its table
        // drops the sequence as well.
        recordDependencyOn(&depobject, &refobject, DEPENDENCY_AUTO);
        // The lock on the table stays until the transaction ends, so the table can't be dropped
        // before the new dependency is committed.
        relation_close(tablerel, NoLock);
    }
}

void check_sequence_privilege(const char *routine, Oid relid, Relation seqrel, AclMode modes)
{
    if (qx_class_aclcheck(relid, GetUserId(), modes) != ACLCHECK_OK)
        ereport_as(routine, ERROR,
                   (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
                    errmsg("permission denied for sequence %s", RelationGetRelationName(seqrel))));
}

/* Any one of the modes suffices. */
void check_any_privilege(const char *routine, Oid relid, Relation seqrel, std::initializer_list<AclMode> modes)
{
    for (AclMode m : modes)
        if (qx_class_aclcheck(relid, GetUserId(), m) == ACLCHECK_OK)
            return;
    // No mode was granted, so this repeats the test with the first one just to raise the error.
    // The list must not be empty.
    check_sequence_privilege(routine, relid, seqrel, *modes.begin());
}

// Serves a value from the session cache if one is left, otherwise takes a batch from the page.
// Example with increment 1 and cache 1: the first call returns 1 and logs 33, the next 32 calls
// return 2 to 33 without a record, and the 34th returns 34 and logs 66. After a crash the sequence
// resumes behind the logged value, so numbers may be skipped but not repeated.
int64 nextval_internal(Oid relid)
{
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    check_any_privilege(QX_FUNCNAME_MACRO, relid, seqrel, {ACL_USAGE, ACL_UPDATE});
    // Temporary sequences are exempt, since changing them touches only this session's data.
    if (!RelationUsesLocalBuffers(seqrel))
        PreventCommandIfReadOnly("nextval()");

    // No page access and no buffer lock on this path. Adding the increment is enough because a
    // batch never runs across a cycle's wrap.
    if (elm->last != elm->cached) {
        if (relation_is_logged(seqrel))
            cover_values_by(elm->covering_lsn);
        elm->last += elm->increment;
        relation_close(seqrel, NoLock);
        last_used_seq = elm;
        return elm->last;
    }

    Buffer buf;
    HeapTupleData seqtuple;
    Form_qx_sequence seq = read_seq_tuple(elm, seqrel, &buf, &seqtuple);
    Page page = BufferGetPage(buf);

    int64 last = seq->last_value, next = seq->last_value, result = seq->last_value;
    int64 incby = seq->increment_by, maxv = seq->max_value, minv = seq->min_value;
    // fetch counts the steps still to take, rescnt the values gained for this session, and log the
    // values that will be covered by a record but not yet handed out.
    int64 cache = seq->cache_value, fetch = cache, log = seq->log_cnt, rescnt = 0;
    bool logit = false;

    // last_value itself has not been handed out yet, so it counts as the first value of the batch
    // and one step fewer is needed.
    if (!seq->is_called) {
        rescnt++;
        fetch--;
    }
    // Too few covered values are left, so the batch is extended by 32 and logged. With cache 10 on
    // a fresh sequence, fetch becomes 9 + 32 = 41: the session gets 1 to 10, the record says 42,
    // and log ends at 32.
    if (log < fetch || !seq->is_called) {
        fetch = log = fetch + SEQ_LOG_VALS;
        logit = true;
    } else {
        // The page hasn't been logged since the last checkpoint began, so recovery would start
        // after its record. If the checkpoint stored last_value 5 and 6 were then handed out
        // without a new record, a crash would bring back 5 and 6 would be given twice.
        XLogRecPtr redoptr = GetRedoRecPtr();
        if (XLByteLE(PageGetLSN(page), redoptr)) {
            fetch = log = fetch + SEQ_LOG_VALS;
            logit = true;
        }
    }

    while (fetch != 0) {
        if (incby > 0) {
            // Two forms of one test, chosen by the sign of the bound so that neither can overflow:
            // a non-negative maximum minus a positive step stays in range, and so does a negative
            // next plus that step. The descending branch mirrors this.
            if ((maxv >= 0 && next > maxv - incby) || (maxv < 0 && next + incby > maxv)) {
                // With a value already in hand the batch just ends early. Only a call that has
                // nothing to return raises the error or wraps, so a wrap can only be the first
                // step of a batch.
                if (rescnt > 0)
                    break;
                if (!seq->is_cycled)
                    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                    errmsg("nextval: reached maximum value of sequence \"%s\" (%s)",
                                           RelationGetRelationName(seqrel), int64_text(maxv))));
                next = minv;
            } else
                next += incby;
        } else {
            if ((minv < 0 && next < minv - incby) || (minv >= 0 && next + incby < minv)) {
                if (rescnt > 0)
                    break;
                if (!seq->is_cycled)
                    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                                    errmsg("nextval: reached minimum value of sequence \"%s\" (%s)",
                                           RelationGetRelationName(seqrel), int64_text(minv))));
                next = maxv;
            } else
                next += incby;
        }
        fetch--;
        // The first steps, up to the cache size, go to the session and lower log; the remaining
        // steps only push next forward to the value that will be logged.
        if (rescnt < cache) {
            log--;
            rescnt++;
            last = next;
            if (rescnt == 1)
                result = next;
        }
    }
    // Takes off steps that were planned but cut short by the limit. A fresh sequence with maximum
    // 10 plans 32, stops at 10 with 23 left, and 32 - 23 = 9 covers the values 2 to 10.
    log -= fetch;
    Assert(log >= 0);

    // The caller gets the first value of the batch and the rest, up to last, waits in the cache.
    // With cache 10 these are 1 and 10 after the first call.
    elm->last = result;
    elm->cached = last;
    elm->last_valid = true;
    last_used_seq = elm;

    {
        CritSectionGuard crit;
        MarkBufferDirty(buf);
        if (logit && relation_is_logged(seqrel)) {
            // The row is set to the far end just for the record and put back to the true position
            // below. Replay thus restores a point at or beyond everything handed out, while the
            // live page loses no numbers. The buffer lock hides the state in between.
            seq->last_value = next;
            seq->is_called = true;
            seq->log_cnt = 0;
            XLogRecPtr recptr = log_sequence_tuple(seqrel, seqtuple.t_data, seqtuple.t_len);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
        seq->last_value = last;
        seq->is_called = true;
        seq->log_cnt = log;
    }
    /* The values come from the page's last record, which may be another session's and not yet durable. */
    if (relation_is_logged(seqrel)) {
        elm->covering_lsn = PageGetLSN(page);
        cover_values_by(elm->covering_lsn);
    }
    UnlockReleaseBuffer(buf);
    relation_close(seqrel, NoLock);
    return result;
}

void do_setval(Oid relid, int64 next, bool iscalled)
{
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    check_sequence_privilege(QX_FUNCNAME_MACRO, relid, seqrel, ACL_UPDATE);
    if (!RelationUsesLocalBuffers(seqrel))
        PreventCommandIfReadOnly("setval()");

    Buffer buf;
    HeapTupleData seqtuple;
    Form_qx_sequence seq = read_seq_tuple(elm, seqrel, &buf, &seqtuple);
    // Tested before anything is changed, so an out-of-range value leaves both the row and the
    // session's entry as they were.
    if (next < seq->min_value || next > seq->max_value)
        ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
                        errmsg("setval: value %s is out of bounds for sequence \"%s\" (%s..%s)", int64_text(next),
                               RelationGetRelationName(seqrel), int64_text(seq->min_value),
                               int64_text(seq->max_value))));
    // Without the called flag no value counts as returned, so currval keeps its earlier answer.
    if (iscalled) {
        elm->last = next;
        elm->last_valid = true;
    }
    // Drops the values cached here so the next nextval reads the new position. Other sessions have
    // their own entries and go on with values they had already reserved.
    elm->cached = elm->last;

    {
        CritSectionGuard crit;
        seq->last_value = next;
        seq->is_called = iscalled;
        seq->log_cnt = 0;
        MarkBufferDirty(buf);
        if (relation_is_logged(seqrel)) {
            Page page = BufferGetPage(buf);
            XLogRecPtr recptr = log_sequence_tuple(seqrel, seqtuple.t_data, seqtuple.t_len);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    UnlockReleaseBuffer(buf);
    relation_close(seqrel, NoLock);
}

ColumnDef *sequence_column(const char *name, const char *type)
{
    ColumnDef *coldef = makeNode(ColumnDef);
    coldef->colname = pstrdup(name);
    coldef->typeName = makeTypeNameFromNameList(list_make1(makeString(pstrdup(type))));
    coldef->inhcount = 0;
    coldef->is_local = true;
    // No column may be null, so the tuple has no null bitmap and each field stays at the fixed
    // offset that the struct cast needs.
    coldef->is_not_null = true;
    coldef->is_from_type = false;
    coldef->storage = 0;
    return coldef;
}

} // namespace

void DefineSequence(CreateSeqStmt *seq)
{
    if (seq->sequence->relpersistence == 'u')
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("unlogged sequences are not supported")));

    FormData_qx_sequence newrow{};
    // Runs before the relation is created, so bad options fail without any catalog work.
    List *owned_by = init_params(seq->options, true, &newrow);

    static constexpr const char *colnames[SEQ_COL_COUNT] = {
        "sequence_name", "last_value", "start_value", "increment_by", "max_value",
        "min_value",     "cache_value", "log_cnt",    "is_cycled",    "is_called"};
    Datum value[SEQ_COL_COUNT];
    bool null[SEQ_COL_COUNT] = {};
    List *elts = nullptr;
    // The datum for the first column only points at this variable, so it must live until
    // heap_form_tuple has copied it.
    NameData name;
    namestrcpy(&name, seq->sequence->relname);
    for (int i = 0; i < SEQ_COL_COUNT; i++) {
        // Follows the struct's order: column 0 is the name, 8 and 9 are bools, and the rest are
        // int8.
        const char *type = i == 0 ? "name" : i >= 8 ? "bool" : "int8";
        elts = lappend(elts, sequence_column(colnames[i], type));
    }
    value[0] = NameGetDatum(&name);
    value[1] = Int64GetDatum(newrow.last_value);
    value[2] = Int64GetDatum(newrow.start_value);
    value[3] = Int64GetDatum(newrow.increment_by);
    value[4] = Int64GetDatum(newrow.max_value);
    value[5] = Int64GetDatum(newrow.min_value);
    value[6] = Int64GetDatum(newrow.cache_value);
    value[7] = Int64GetDatum(int64(0));
    value[8] = BoolGetDatum(newrow.is_cycled);
    // Not called yet, with nothing logged ahead: the first nextval returns last_value itself.
    value[9] = BoolGetDatum(false);

    CreateStmt *stmt = makeNode(CreateStmt);
    stmt->relation = seq->sequence;
    stmt->tableElts = elts;
    stmt->inhRelations = nullptr;
    stmt->constraints = nullptr;
    stmt->options = list_make1(defWithOids(false));
    stmt->oncommit = COMMIT_ACTION_NONE;
    stmt->tablespacename = nullptr;
    stmt->if_not_exists = false;

    Oid seqoid = DefineRelation(stmt, 'S', seq->owner_id);
    Assert(OidIsValid(seqoid));

    Relation rel = heap_open(seqoid, AccessExclusiveLock);
    HeapTuple tuple = heap_form_tuple(RelationGetDescr(rel), value, null);
    fill_seq_with_data(rel, tuple);
    if (owned_by != nullptr)
        process_owned_by(rel, owned_by);
    heap_close(rel, NoLock);
}

void AlterSequence(AlterSeqStmt *stmt)
{
    Oid relid = RangeVarGetRelid(stmt->sequence, AccessShareLock, stmt->if_exists);
    // Reached only with IF EXISTS; otherwise the lookup has already raised the error.
    if (!OidIsValid(relid)) {
        ereport(NOTICE, (errmsg("relation \"%s\" does not exist, skipping", stmt->sequence->relname)));
        return;
    }
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    if (!qx_class_ownercheck(relid, GetUserId()))
        aclcheck_error(ACLCHECK_NOT_OWNER, ACL_KIND_CLASS, stmt->sequence->relname);

    Buffer buf;
    HeapTupleData seqtuple;
    Form_qx_sequence seq = read_seq_tuple(elm, seqrel, &buf, &seqtuple);
    // Options are applied to a copy while the buffer lock keeps nextval in other sessions out, so
    // no value can be handed out between reading the old row and storing the new one.
    FormData_qx_sequence newrow = *seq;
    /* An error here leaves the page as it was; the abort releases the buffer. */
    List *owned_by = init_params(stmt->options, false, &newrow);
    elm->cached = elm->last;

    {
        CritSectionGuard crit;
        // The row is overwritten in place with no old version kept, so rolling back the
        // transaction does not bring back the former settings.
        memcpy(seq, &newrow, sizeof(FormData_qx_sequence));
        MarkBufferDirty(buf);
        if (relation_is_logged(seqrel)) {
            Page page = BufferGetPage(buf);
            XLogRecPtr recptr = log_sequence_tuple(seqrel, seqtuple.t_data, seqtuple.t_len);
            PageSetLSN(page, recptr);
            PageSetTLI(page, uint16(ThisTimeLineID));
        }
    }
    UnlockReleaseBuffer(buf);
    // Left until the buffer is released, since this part opens tables and writes catalogs, which
    // must not happen under a buffer lock.
    if (owned_by != nullptr)
        process_owned_by(seqrel, owned_by);
    relation_close(seqrel, NoLock);
}

void ResetSequence(Oid seq_relid)
{
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(seq_relid, &elm, &seqrel);
    Buffer buf;
    HeapTupleData seqtuple;
    (void) read_seq_tuple(elm, seqrel, &buf, &seqtuple);
    // Works on a copy because the row goes into a new file. The old file is left as it was, so a
    // rollback returns to it together with its old position.
    HeapTuple tuple = heap_copytuple(&seqtuple);
    UnlockReleaseBuffer(buf);

    Form_qx_sequence seq = seq_row(tuple->t_data);
    seq->last_value = seq->start_value;
    seq->is_called = false;
    seq->log_cnt = 0;

    RelationSetNewRelfilenode(seqrel, InvalidTransactionId);
    fill_seq_with_data(seqrel, tuple);
    // Takes over the new file's number here, so the next init_sequence sees no change. If the
    // transaction rolls back, the numbers differ again and the cache is emptied then.
    elm->filenode = seqrel->rd_node.relNode;
    elm->cached = elm->last;
    relation_close(seqrel, NoLock);
}

int64 nextval(text *seqin)
{
    RangeVar *sequence = makeRangeVarFromNameList(textToQualifiedNameList(seqin));
    // The name lookup takes no lock; init_sequence takes it once the id is known.
    return nextval_internal(RangeVarGetRelid(sequence, NoLock, false));
}

Datum nextval_oid(QX_FUNCTION_ARGS)
{
    QX_RETURN_INT64(nextval_internal(QX_GETARG_OID(0)));
}

Datum currval_oid(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    check_any_privilege(QX_FUNCNAME_MACRO, relid, seqrel, {ACL_SELECT, ACL_USAGE});
    // The entry may have been created just now by init_sequence, so its existence alone doesn't
    // show that this session has obtained a value.
    if (!elm->last_valid)
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("currval of sequence \"%s\" is not yet defined in this session",
                               RelationGetRelationName(seqrel))));
    int64 result = elm->last;
    relation_close(seqrel, NoLock);
    QX_RETURN_INT64(result);
}

Datum lastval(QX_FUNCTION_ARGS)
{
    (void) fcinfo;
    // The entry outlives the sequence, so a catalog lookup checks that the relation still exists
    // before it is opened.
    if (last_used_seq == nullptr || !OidIsValid(get_rel_namespace(last_used_seq->relid)))
        ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                        errmsg("lastval is not yet defined in this session")));
    Relation seqrel = open_share_lock(last_used_seq);
    Assert(last_used_seq->last_valid);
    check_any_privilege(QX_FUNCNAME_MACRO, last_used_seq->relid, seqrel, {ACL_SELECT, ACL_USAGE});
    int64 result = last_used_seq->last;
    relation_close(seqrel, NoLock);
    QX_RETURN_INT64(result);
}

Datum setval_oid(QX_FUNCTION_ARGS)
{
    int64 next = QX_GETARG_INT64(1);
    do_setval(QX_GETARG_OID(0), next, true);
    QX_RETURN_INT64(next);
}

Datum setval3_oid(QX_FUNCTION_ARGS)
{
    int64 next = QX_GETARG_INT64(1);
    do_setval(QX_GETARG_OID(0), next, QX_GETARG_BOOL(2));
    QX_RETURN_INT64(next);
}

Datum qx_sequence_parameters(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    SeqCacheEntry *elm;
    Relation seqrel;
    init_sequence(relid, &elm, &seqrel);
    check_any_privilege(QX_FUNCNAME_MACRO, relid, seqrel, {ACL_SELECT, ACL_UPDATE, ACL_USAGE});

    TupleDesc tupdesc = CreateTemplateTupleDesc(5, false);
    TupleDescInitEntry(tupdesc, 1, "start_value", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "minimum_value", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "maximum_value", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "increment", INT8OID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "cycle_option", BOOLOID, -1, 0);
    // Registers the anonymous row type, so whoever receives the returned tuple can look up its
    // columns.
    tupdesc = BlessTupleDesc(tupdesc);

    Buffer buf;
    HeapTupleData seqtuple;
    Form_qx_sequence seq = read_seq_tuple(elm, seqrel, &buf, &seqtuple);
    // Everything needed is taken out of the row before the buffer is released, as seq points into
    // the page.
    Datum values[5] = {Int64GetDatum(seq->start_value), Int64GetDatum(seq->min_value),
                       Int64GetDatum(seq->max_value), Int64GetDatum(seq->increment_by),
                       BoolGetDatum(seq->is_cycled)};
    bool isnull[5] = {};
    UnlockReleaseBuffer(buf);
    relation_close(seqrel, NoLock);
    QX_RETURN_DATUM(PointerGetDatum(heap_form_tuple(tupdesc, values, isnull)->t_data));
}

void seq_redo(XLogRecPtr lsn, XLogRecordHeader *record)
{
    uint8 info = record->xl_info & ~WAL_INFO_BACKUP_MASK;
    if (info != XLOG_SEQ_LOG)
        elog(PANIC, "seq_redo: unknown op code %u", info);
    char *body = XLogRecGetData(record);
    xl_seq_rec xlrec;
    memcpy(&xlrec, body, sizeof(xlrec));
    // The old contents don't matter because the whole page is replaced, so a damaged or missing
    // block is accepted as zeros. For the same reason the page's LSN isn't compared first:
    // replaying a record twice gives the same page.
    Buffer buffer = XLogReadBufferExtended(xlrec.node, MAIN_FORKNUM, 0, READ_ZERO_ON_ERROR);
    Assert(BufferIsValid(buffer));
    LockBuffer(buffer, CONTENT_EXCLUSIVE);
    Page page = BufferGetPage(buffer);

    /* The whole page is rebuilt in local memory and copied over the buffer at once. */
    alignas(8) char localpage[BLCKSZ];
    // Initialising the shared buffer directly would wipe it for a moment. With a finished copy,
    // bytes that don't change keep their value throughout, even for a backend that looks at the
    // page during replay.
    PageInit(localpage, BLCKSZ, sizeof(sequence_magic));
    reinterpret_cast<sequence_magic *>(PageGetSpecialPointer(localpage))->magic = SEQ_MAGIC;
    char *item = body + sizeof(xl_seq_rec);
    // The tuple's length isn't stored; it is what remains of the body after the 12-byte head.
    Size itemsz = record->xl_len - sizeof(xl_seq_rec);
    if (PageAddItem(localpage, item, itemsz, FirstOffsetNumber, false, false) == InvalidOffsetNumber)
        elog(PANIC, "seq_redo: failed to add item to page");
    PageSetLSN(localpage, lsn);
    PageSetTLI(localpage, uint16(ThisTimeLineID));
    memcpy(page, localpage, BLCKSZ);
    MarkBufferDirty(buffer);
    UnlockReleaseBuffer(buffer);
}

void seq_desc(StringInfo buf, uint8 xl_info, char *rec)
{
    uint8 info = xl_info & ~WAL_INFO_BACKUP_MASK;
    if (info != XLOG_SEQ_LOG) {
        appendStringInfoString(buf, "UNKNOWN");
        return;
    }
    xl_seq_rec xlrec;
    // Copied out because the record body need not be aligned for the struct.
    memcpy(&xlrec, rec, sizeof(xlrec));
    appendStringInfo(buf, "log: rel %u/%u/%u", xlrec.node.spcNode, xlrec.node.dbNode, xlrec.node.relNode);
}
