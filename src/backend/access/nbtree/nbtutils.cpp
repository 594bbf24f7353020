/*
 * B-tree utilities: insertion scan keys, the preprocessing of a scan's keys
 * (redundant and contradictory keys, required keys, array keys), checking
 * index entries against them, marking entries dead, and the vacuum cycle
 * table.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/itup.h"
#include "access/nbtree.h"
#include "access/relscan.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "utils/array.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

/* One B-tree VACUUM in progress: the index by its lock identifier, and its cycle id. */
struct BTOneVacInfo {
    // An index is known by the pair of relId and dbId. The lookups below compare both, because one
    // relId may occur in two databases.
    LockRelId relid;
    BTCycleId cycleid;
};
// The shared memory size is computed from this entry size, so a change to the struct also changes
// the size of the table.
static_assert(sizeof(BTOneVacInfo) == 12);

/* "BTree Vacuum State": active entries packed at the front, under BtreeVacuumTableLock. */
struct BTVacInfo {
    BTCycleId cycle_ctr; /* the cycle id most recently assigned */
    // The entries from 0 to num_vacuums - 1 are valid and the rest hold leftovers. Every loop over
    // the table stops at this count.
    int32 num_vacuums;
    int32 max_vacuums;
    BTOneVacInfo vacuums[1]; /* max_vacuums entries */
};
// The two int32 counts take eight bytes and cycle_ctr with its padding takes four, so the array
// starts at byte 12.
static_assert(offsetof(BTVacInfo, vacuums) == 12);

// Each process sets this pointer in BTreeShmemInit. The functions of the cycle table dereference
// it without a check, so that call must come first.
BTVacInfo *btvacinfo;

} // namespace

// A result of 0 means that no vacuum of this index is registered. The shared lock keeps entries
// from moving during the search, but the answer may be outdated once the lock is released.
BTCycleId _bt_vacuum_cycleid(Relation rel)
{
    BTCycleId result = 0;
    LWLockAcquire(BtreeVacuumTableLock, LWM_SHARED);
    for (int i = 0; i < btvacinfo->num_vacuums; i++) {
        BTOneVacInfo *vac = &btvacinfo->vacuums[i];
        if (vac->relid.relId == rel->rd_lockInfo.lockRelId.relId &&
            vac->relid.dbId == rel->rd_lockInfo.lockRelId.dbId) {
            result = vac->cycleid;
            break;
        }
    }
    LWLockRelease(BtreeVacuumTableLock);
    return result;
}

// Registers a vacuum of the index and returns its cycle id. The entry stays until _bt_end_vacuum
// removes it, and until then a second start for the same index raises an error. The exclusive lock
// covers the counter, the duplicate check and the append together.
BTCycleId _bt_start_vacuum(Relation rel)
{
    LWLockAcquire(BtreeVacuumTableLock, LWM_EXCLUSIVE);

    /* Ids above MAX_BT_CYCLE_ID are never handed out; 0 means none. */
    BTCycleId result = ++(btvacinfo->cycle_ctr);
    // A counter that wrapped gives 0, which _bt_vacuum_cycleid would report as no vacuum. The
    // counter itself restarts at 1 along with the result, so the next vacuum gets 2. An id is used
    // up even when one of the checks below then fails.
    if (result == 0 || result > MAX_BT_CYCLE_ID)
        result = btvacinfo->cycle_ctr = 1;

    for (int i = 0; i < btvacinfo->num_vacuums; i++) {
        BTOneVacInfo *vac = &btvacinfo->vacuums[i];
        if (vac->relid.relId == rel->rd_lockInfo.lockRelId.relId &&
            vac->relid.dbId == rel->rd_lockInfo.lockRelId.dbId) {
            /* Releasing first: the error path must not find the lock still held by us. */
            LWLockRelease(BtreeVacuumTableLock);
            elog(ERROR, "multiple active vacuums for index \"%s\"", RelationGetRelationName(rel));
        }
    }
    // With max_vacuums at 100, a count of 99 still leaves slot 99 free, while a count of 100 would
    // write beyond the array.
    if (btvacinfo->num_vacuums >= btvacinfo->max_vacuums) {
        LWLockRelease(BtreeVacuumTableLock);
        elog(ERROR, "out of btvacinfo slots");
    }
    BTOneVacInfo *vac = &btvacinfo->vacuums[btvacinfo->num_vacuums];
    vac->relid = rel->rd_lockInfo.lockRelId;
    vac->cycleid = result;
    // The count grows after the entry is filled in. Both happen under the exclusive lock, so
    // readers see either no entry or a complete one.
    btvacinfo->num_vacuums++;

    LWLockRelease(BtreeVacuumTableLock);
    return result;
}

// Does nothing when the index has no entry, so it may run both as cleanup after an error and after
// a vacuum that ended normally.
void _bt_end_vacuum(Relation rel)
{
    LWLockAcquire(BtreeVacuumTableLock, LWM_EXCLUSIVE);
    for (int i = 0; i < btvacinfo->num_vacuums; i++) {
        BTOneVacInfo *vac = &btvacinfo->vacuums[i];
        if (vac->relid.relId == rel->rd_lockInfo.lockRelId.relId &&
            vac->relid.dbId == rel->rd_lockInfo.lockRelId.dbId) {
            /* The last entry fills the hole, keeping the active ones packed. */
            *vac = btvacinfo->vacuums[btvacinfo->num_vacuums - 1];
            // When the removed entry is the last one, the copy above assigns it to itself and
            // lowering the count alone removes it. With entries A, B, C, removing A leaves C, B.
            btvacinfo->num_vacuums--;
            break;
        }
    }
    LWLockRelease(BtreeVacuumTableLock);
}

// Adapter with the signature of an exit or error callback: the Relation travels as a pointer in
// the Datum, so it must still be valid when the callback runs.
void _bt_end_vacuum_callback(int, Datum arg)
{
    _bt_end_vacuum(reinterpret_cast<Relation>(DatumGetPointer(arg)));
}

// The one array element declared in the struct is not counted in the offset, so the entries are
// added in full: with MaxBackends at 100 this gives 12 + 100 * 12 = 1212 bytes.
Size BTreeShmemSize()
{
    Size size = offsetof(BTVacInfo, vacuums);
    return add_size(size, mul_size(MaxBackends, sizeof(BTOneVacInfo)));
}

void BTreeShmemInit()
{
    bool found;
    btvacinfo = static_cast<BTVacInfo *>(ShmemInitStruct("BTree Vacuum State", BTreeShmemSize(), &found));
    // The process that is not under qxmaster creates the table and fills its header. The others
    // find it there and must leave it alone, since vacuums may already be registered.
    if (!IsUnderQxmaster) {
        Assert(!found);
        /* Starting from the clock makes a stale id left in a page after a restart unlikely to match. */
        btvacinfo->cycle_ctr = BTCycleId(time(nullptr));
        btvacinfo->num_vacuums = 0;
        btvacinfo->max_vacuums = MaxBackends;
    } else {
        Assert(found);
    }
}


namespace {

/* Fills skey (one entry per index column) with itup's columns, or with nulls when itup is null. */
ScanKey fill_scankey(Relation rel, IndexTuple itup, ScanKey skey)
{
    int natts = IndexRelationGetNumberOfAttributes(rel);
    TupleDesc itupdesc = RelationGetDescr(rel);
    for (int i = 0; i < natts; i++) {
        // Each key gets the column's three-way ordering function and strategy 0, not a boolean
        // operator. _bt_tuplecompare relies on this when it reads the result as negative, zero or
        // positive.
        ResolvedFunction *procinfo = index_getprocinfo(rel, i + 1, BTORDER_PROC);
        Datum arg = 0;
        bool null = true;
        if (itup != nullptr)
            arg = index_getattr(itup, i + 1, itupdesc, &null);
        // The column's DESC and NULLS FIRST options are shifted into the flag bits tested as
        // SK_BT_DESC and SK_BT_NULLS_FIRST, so a comparison needs just the key and not the index's
        // option array.
        int flags = (null ? SK_ISNULL : 0) | (int(rel->rd_indoption[i]) << SK_BT_INDOPTION_SHIFT);
        ScanKeyEntryInitializeWithInfo(&skey[i], flags, int16(i + 1), 0, InvalidOid, rel->rd_indcollation[i],
                                       procinfo, null ? Datum(0) : arg);
    }
    return skey;
}

bool is_forward(ScanDirectionKind dir)
{
    return dir == ScanDirectionKind::Forward;
}

[[noreturn]] void unrecognized_strategy(int strategy, const char *routine = __builtin_FUNCTION())
{
    elog_as(routine, ERROR, "unrecognized StrategyNumber: %d", strategy);
}

/* Sets the key's flags and strategy for its column's options; false when the key can never be true. */
bool _bt_fix_scankey_strategy(ScanKey skey, const int16 *indoption)
{
    // Attribute numbers start at 1 and the option array at 0.
    int addflags = int(indoption[skey->sk_attno - 1]) << SK_BT_INDOPTION_SHIFT;

    if (skey->sk_flags & SK_ISNULL) {
        Assert(!(skey->sk_flags & SK_ROW_HEADER));
        skey->sk_flags |= addflags;
        if (skey->sk_flags & SK_SEARCHNULL) {
            skey->sk_strategy = BTEqualStrategyNumber;
        } else if (skey->sk_flags & SK_SEARCHNOTNULL) {
            /* Nulls sort at one end: "not null" is "beyond null" towards the other. */
            skey->sk_strategy = (skey->sk_flags & SK_BT_NULLS_FIRST) ? BTGreaterStrategyNumber : BTLessStrategyNumber;
        } else {
            /* A comparison with null is never true. */
            return false;
        }
        // A null test compares no values, so it carries neither a type nor a collation.
        skey->sk_subtype = InvalidOid;
        skey->sk_collation = InvalidOid;
        return true;
    }

    // In a descending column the values below 5 come after 5, so "x < 5" becomes a "greater" key
    // in index order. The function stays the same and only the strategy number changes.
    // _bt_preprocess_keys may run again over keys it has already changed, and the test for a DESC
    // flag already set keeps the strategy from being turned back.
    if ((addflags & SK_BT_DESC) && !(skey->sk_flags & SK_BT_DESC))
        skey->sk_strategy = uint16(BTCommuteStrategyNumber(skey->sk_strategy));
    skey->sk_flags |= addflags;

    if (skey->sk_flags & SK_ROW_HEADER) {
        auto *subkey = reinterpret_cast<ScanKey>(DatumGetPointer(skey->sk_argument));
        // The members sit in an array behind the header's argument, which a copy of the header
        // shares. They therefore need the same guard against a second commuting. SK_ROW_END marks
        // the last member and must be present for the loop to end.
        for (;; subkey++) {
            Assert(subkey->sk_flags & SK_ROW_MEMBER);
            int subflags = int(indoption[subkey->sk_attno - 1]) << SK_BT_INDOPTION_SHIFT;
            if ((subflags & SK_BT_DESC) && !(subkey->sk_flags & SK_BT_DESC))
                subkey->sk_strategy = uint16(BTCommuteStrategyNumber(subkey->sk_strategy));
            subkey->sk_flags |= subflags;
            if (subkey->sk_flags & SK_ROW_END)
                break;
        }
    }
    return true;
}

// A required key is one whose failure ends the scan in the given direction. The caller must have
// run _bt_fix_scankey_strategy first, because the choice below rests on the strategy in index
// order, and must know that the earlier columns are bound by equality.
void _bt_mark_scankey_required(ScanKey skey)
{
    int addflags;
    switch (skey->sk_strategy) {
    case BTLessStrategyNumber:
    case BTLessEqualStrategyNumber:
        // Going forward, the first entry that fails "x < 10" is followed by entries that fail it
        // too. Going backward, a failing entry may still be followed by matching ones. Equality
        // bounds the scan at both ends.
        addflags = SK_BT_REQFWD;
        break;
    case BTEqualStrategyNumber:
        addflags = SK_BT_REQFWD | SK_BT_REQBKWD;
        break;
    case BTGreaterEqualStrategyNumber:
    case BTGreaterStrategyNumber:
        addflags = SK_BT_REQBKWD;
        break;
    default:
        unrecognized_strategy(skey->sk_strategy);
    }
    skey->sk_flags |= addflags;

    if (skey->sk_flags & SK_ROW_HEADER) {
        /* Members are required while they continue the header's columns with its strategy. */
        auto *subkey = reinterpret_cast<ScanKey>(DatumGetPointer(skey->sk_argument));
        for (int attno = skey->sk_attno;; subkey++, attno++) {
            if (subkey->sk_attno != attno || subkey->sk_strategy != skey->sk_strategy)
                break;
            subkey->sk_flags |= addflags;
            if (subkey->sk_flags & SK_ROW_END)
                break;
        }
    }
}

/*
 * Evaluates "leftarg op rightarg" for two keys of one column, op being one
 * of them. False when the family lacks an operator for the pair: undecided.
 */
bool _bt_compare_scankey_args(IndexScanDesc scan, ScanKey op, ScanKey leftarg, ScanKey rightarg, bool *result)
{
    // The op key supplies the strategy, function and collation, while leftarg and rightarg supply
    // only values and types. The result is set only when true is returned.
    Relation rel = scan->index_relation;

    if ((leftarg->sk_flags | rightarg->sk_flags) & SK_ISNULL) {
        /* IS NULL / IS NOT NULL: null sorts above every value. */
        bool leftnull = (leftarg->sk_flags & SK_ISNULL) != 0;
        bool rightnull = (rightarg->sk_flags & SK_ISNULL) != 0;
        int strat = op->sk_strategy;
        // With nulls first the strategy was chosen for the opposite end, so commuting it lets one
        // rule serve both cases. For example, "x < 5" tested against an earlier "x IS NOT NULL" on
        // a nulls-last column compares 0 < 1, which is true, so the tighter "x < 5" replaces the
        // null test.
        if (op->sk_flags & SK_BT_NULLS_FIRST)
            strat = BTCommuteStrategyNumber(strat);
        switch (strat) {
        case BTLessStrategyNumber:
            *result = int(leftnull) < int(rightnull);
            break;
        case BTLessEqualStrategyNumber:
            *result = int(leftnull) <= int(rightnull);
            break;
        case BTEqualStrategyNumber:
            *result = leftnull == rightnull;
            break;
        case BTGreaterEqualStrategyNumber:
            *result = int(leftnull) >= int(rightnull);
            break;
        case BTGreaterStrategyNumber:
            *result = int(leftnull) > int(rightnull);
            break;
        default:
            unrecognized_strategy(strat);
        }
        return true;
    }

    // A key without a subtype has the type the index column is declared with for its operator
    // class.
    Oid opcintype = rel->rd_opcintype[op->sk_attno - 1];
    Oid lefttype = OidIsValid(leftarg->sk_subtype) ? leftarg->sk_subtype : opcintype;
    Oid righttype = OidIsValid(rightarg->sk_subtype) ? rightarg->sk_subtype : opcintype;
    Oid optype = OidIsValid(op->sk_subtype) ? op->sk_subtype : opcintype;

    // The operator's own function fits when the left value has the column's type and the right
    // value has the operator's right-hand type. No strategy is looked up here, so it does not
    // matter that the number may have been commuted.
    if (lefttype == opcintype && righttype == optype) {
        *result = DatumGetBool(
            FunctionCall2Coll(&op->sk_func, op->sk_collation, leftarg->sk_argument, rightarg->sk_argument));
        return true;
    }

    /* The family's own operator for the pair; its strategy is the one before commuting. */
    int strat = op->sk_strategy;
    if (op->sk_flags & SK_BT_DESC)
        strat = BTCommuteStrategyNumber(strat);
    // The catalog knows operators by their meaning on values, not by index order, which is why the
    // commuting for DESC was undone first. If there is no such operator the caller has to keep
    // both keys.
    Oid cmp_op = get_opfamily_member(rel->rd_opfamily[op->sk_attno - 1], lefttype, righttype, int16(strat));
    if (OidIsValid(cmp_op)) {
        Oid cmp_proc = get_opcode(cmp_op);
        if (OidIsValid(cmp_proc)) {
            *result = DatumGetBool(
                OidFunctionCall2Coll(cmp_proc, op->sk_collation, leftarg->sk_argument, rightarg->sk_argument));
            return true;
        }
    }
    return false;
}

Oid array_element_type(Relation rel, ScanKey skey)
{
    return OidIsValid(skey->sk_subtype) ? skey->sk_subtype : rel->rd_opcintype[skey->sk_attno - 1];
}

/* The greatest (or least) element by the family's > (or <) operator; ties keep the earlier one. */
Datum _bt_find_extreme_element(IndexScanDesc scan, ScanKey skey, bool greatest, const Datum *elems, int nelems)
{
    Relation rel = scan->index_relation;
    Oid elemtype = array_element_type(rel, skey);
    Oid opfamily = rel->rd_opfamily[skey->sk_attno - 1];
    int strat = greatest ? BTGreaterStrategyNumber : BTLessStrategyNumber;
    Oid cmp_op = get_opfamily_member(opfamily, elemtype, elemtype, int16(strat));
    if (!OidIsValid(cmp_op))
        elog(ERROR, "missing operator %d(%u,%u) in opfamily %u", strat, elemtype, elemtype, opfamily);
    Oid cmp_proc = get_opcode(cmp_op);
    if (!OidIsValid(cmp_proc))
        elog(ERROR, "missing oprcode for operator %u", cmp_op);
    ResolvedFunction flinfo;
    fmgr_info(cmp_proc, &flinfo);

    // At least one element is needed. _bt_preprocess_array_keys ensures that by giving up on
    // arrays without a non-null element before it calls this.
    Datum result = elems[0];
    for (int i = 1; i < nelems; i++)
        if (DatumGetBool(FunctionCall2Coll(&flinfo, skey->sk_collation, elems[i], result)))
            result = elems[i];
    return result;
}

/* Sorts the elements in index order and drops duplicates; returns how many remain. */
int _bt_sort_array_elements(IndexScanDesc scan, ScanKey skey, bool reverse, Datum *elems, int nelems)
{
    if (nelems <= 1)
        return nelems;
    Relation rel = scan->index_relation;
    Oid elemtype = array_element_type(rel, skey);
    Oid opfamily = rel->rd_opfamily[skey->sk_attno - 1];
    Oid cmp_proc = get_opfamily_proc(opfamily, elemtype, elemtype, BTORDER_PROC);
    if (!OidIsValid(cmp_proc))
        elog(ERROR, "missing support function %d(%u,%u) in opfamily %u", BTORDER_PROC, elemtype, elemtype,
             opfamily);
    ResolvedFunction flinfo;
    fmgr_info(cmp_proc, &flinfo);
    // Sorting and duplicate removal share this comparison, so elements that the ordering function
    // calls equal count as duplicates even if their bytes differ.
    auto compare = [&](Datum a, Datum b) {
        int32 c = DatumGetInt32(FunctionCall2Coll(&flinfo, skey->sk_collation, a, b));
        return reverse ? -c : c;
    };
    /* std::sort calls back into this frame only (no C library in between), so errors may unwind through it. */
    std::sort(elems, elems + nelems, [&](Datum a, Datum b) { return compare(a, b) < 0; });

    // Equal elements are neighbours after the sort, so comparing with the last one kept is enough:
    // 5, 2, 5 sorts to 2, 5, 5 and returns 2. A duplicate left in would make the array scan return
    // the same entries twice.
    int last = 0;
    for (int i = 1; i < nelems; i++)
        if (compare(elems[last], elems[i]) != 0)
            elems[++last] = elems[i];
    return last + 1;
}

/* One member-by-member comparison of a row comparison against the entry. */
bool _bt_check_rowcompare(ScanKey skey, IndexTuple tuple, TupleDesc tupdesc, ScanDirectionKind dir, bool *continuescan)
{
    auto *subkey = reinterpret_cast<ScanKey>(DatumGetPointer(skey->sk_argument));
    ScanKey first = subkey;
    int32 cmpresult = 0;
    Assert(subkey->sk_attno == skey->sk_attno);

    // Members are compared from left to right until one differs or the last is reached. For (a, b)
    // < (3, 7) the entry (3, 5) ties on a and is decided by 5 against 7, so it matches. The entry
    // (2, 9) is decided by a alone.
    for (;;) {
        bool isNull;
        Datum datum = index_getattr(tuple, subkey->sk_attno, tupdesc, &isNull);
        if (isNull) {
            // Nulls lie at one end of the column. A backward scan that meets them in a nulls-first
            // column has passed the non-null values, and so has a forward scan in a nulls-last
            // one. Either required flag will do, because this holds whatever the operator is.
            if (subkey->sk_flags & SK_BT_NULLS_FIRST) {
                if ((subkey->sk_flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) && dir == ScanDirectionKind::Backward)
                    *continuescan = false;
            } else if ((subkey->sk_flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) && is_forward(dir)) {
                *continuescan = false;
            }
            return false;
        }
        if (subkey->sk_flags & SK_ISNULL) {
            /* A null member never matches: the scan ends once the members before it are required. */
            ScanKey decider = subkey == first ? subkey : subkey - 1;
            // Reaching a null member means that the members before it were equal. For (a, b) < (3,
            // NULL) a forward scan at a = 3 finds only a >= 3 from here on, and none of that can
            // match, so the flags of a decide.
            if (((decider->sk_flags & SK_BT_REQFWD) && is_forward(dir)) ||
                ((decider->sk_flags & SK_BT_REQBKWD) && dir == ScanDirectionKind::Backward))
                *continuescan = false;
            return false;
        }
        cmpresult = DatumGetInt32(FunctionCall2Coll(&subkey->sk_func, subkey->sk_collation, datum, subkey->sk_argument));
        // The strategy of a descending member was commuted, so the sign has to be turned as well
        // to express index order.
        if (subkey->sk_flags & SK_BT_DESC)
            cmpresult = -cmpresult;
        if (cmpresult != 0 || (subkey->sk_flags & SK_ROW_END))
            break;
        subkey++;
    }

    bool result;
    // The strategy is taken from the member that decided, not from the header, since members may
    // differ in direction. A tie on the last member arrives here as 0 and satisfies only the
    // inclusive strategies.
    switch (subkey->sk_strategy) {
    case BTLessStrategyNumber:
        result = cmpresult < 0;
        break;
    case BTLessEqualStrategyNumber:
        result = cmpresult <= 0;
        break;
    case BTGreaterEqualStrategyNumber:
        result = cmpresult >= 0;
        break;
    case BTGreaterStrategyNumber:
        result = cmpresult > 0;
        break;
    default:
        elog(ERROR, "unrecognized RowCompareType: %d", int(subkey->sk_strategy));
    }
    // The flags are also those of the deciding member. A member that does not continue the index
    // columns was not marked by _bt_mark_scankey_required, so its failure rejects the entry
    // without ending the scan.
    if (!result && (((subkey->sk_flags & SK_BT_REQFWD) && is_forward(dir)) ||
                    ((subkey->sk_flags & SK_BT_REQBKWD) && dir == ScanDirectionKind::Backward)))
        *continuescan = false;
    return result;
}

} // namespace

ScanKey _bt_mkscankey(Relation rel, IndexTuple itup)
{
    // The array is allocated in the current memory context, and the caller may release it with
    // _bt_freeskey.
    return fill_scankey(rel, itup, palloc_array<ScanKeyData>(IndexRelationGetNumberOfAttributes(rel)));
}

ScanKey _bt_mkscankey_nodata(Relation rel)
{
    // These keys carry ordering functions, collations and flags but no values. That is enough for
    // _bt_tuplecompare, which takes both values from the tuples.
    return fill_scankey(rel, nullptr, palloc_array<ScanKeyData>(IndexRelationGetNumberOfAttributes(rel)));
}

// The caller's storage must have room for one entry per index column. Nothing is allocated for the
// key array.
void _bt_fill_insertion_key(Relation rel, IndexTuple itup, ScanKey skey)
{
    (void) fill_scankey(rel, itup, skey);
}

void _bt_freeskey(ScanKey skey)
{
    pfree(skey);
}

// Prepares keys of the form "column op ANY (array)". An array_key_count of 0 means there are none,
// and -1 means that one of them can never be true. Otherwise _bt_start_array_keys must put the
// first elements into array_key_copy before _bt_preprocess_keys reads it.
void _bt_preprocess_array_keys(IndexScanDesc scan)
{
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    Relation rel = scan->index_relation;
    int numberOfKeys = scan->key_count;

    int numArrayKeys = 0;
    for (int i = 0; i < numberOfKeys; i++) {
        ScanKey cur = &scan->keys[i];
        if (cur->sk_flags & SK_SEARCHARRAY) {
            numArrayKeys++;
            /* A null array: the condition is never true. */
            if (cur->sk_flags & SK_ISNULL) {
                so->array_key_count = -1;
                so->array_key_copy = nullptr;
                return;
            }
        }
    }
    if (numArrayKeys == 0) {
        so->array_key_count = 0;
        so->array_key_copy = nullptr;
        return;
    }

    // The context outlives one call and is emptied on the next, which frees the earlier key copy,
    // array descriptions and elements together.
    if (so->array_context == nullptr)
        so->array_context = AllocSetContextCreate(CurrentMemoryContext, "BTree Array Context", ALLOCSET_SMALL_SIZES);
    else
        MemoryContextReset(so->array_context);
    MemoryContext oldContext = MemoryContextSwitchTo(so->array_context);

    so->array_key_copy = static_cast<ScanKey>(palloc(numberOfKeys * sizeof(ScanKeyData)));
    // The scan's own keys keep their arrays. Changing arguments in a copy lets a later call start
    // again from the originals.
    memcpy(so->array_key_copy, scan->keys, numberOfKeys * sizeof(ScanKeyData));
    // The count of array keys is an upper limit here, since inequality arrays are reduced to plain
    // keys below and take no entry.
    so->array_keys = static_cast<BTreeArrayKey *>(palloc0(numArrayKeys * sizeof(BTreeArrayKey)));

    numArrayKeys = 0;
    for (int i = 0; i < numberOfKeys; i++) {
        ScanKey cur = &so->array_key_copy[i];
        if (!(cur->sk_flags & SK_SEARCHARRAY))
            continue;

        ArrayValue *arrayval = DatumGetArrayTypeP(cur->sk_argument);
        int16 elmlen;
        bool elmbyval;
        char elmalign;
        get_typlenbyvalalign(ARR_ELEMTYPE(arrayval), &elmlen, &elmbyval, &elmalign);
        Datum *elem_values;
        bool *elem_nulls;
        int num_elems;
        deconstruct_array(arrayval, ARR_ELEMTYPE(arrayval), elmlen, elmbyval, elmalign, &elem_values, &elem_nulls,
                          &num_elems);

        /* Null elements can never match; keep the others in order. */
        int num_nonnulls = 0;
        for (int j = 0; j < num_elems; j++)
            if (!elem_nulls[j])
                elem_values[num_nonnulls++] = elem_values[j];
        if (num_nonnulls == 0) {
            numArrayKeys = -1;
            break;
        }

        switch (cur->sk_strategy) {
        case BTLessStrategyNumber:
        case BTLessEqualStrategyNumber:
            // "x < ANY ({3, 9, 5})" holds exactly when x < 9, so the greatest element replaces the
            // array. The continue goes on with the next scan key, and no array entry is made.
            cur->sk_argument = _bt_find_extreme_element(scan, cur, true, elem_values, num_nonnulls);
            continue;
        case BTEqualStrategyNumber:
            break;
        case BTGreaterEqualStrategyNumber:
        case BTGreaterStrategyNumber:
            // For > and >= the least element is the easiest to satisfy, so it stands for the whole
            // array.
            cur->sk_argument = _bt_find_extreme_element(scan, cur, false, elem_values, num_nonnulls);
            continue;
        default:
            unrecognized_strategy(cur->sk_strategy);
        }

        // Elements follow the column's own direction, so that stepping through them visits the
        // index in order even when the column is descending.
        bool reverse = (rel->rd_indoption[cur->sk_attno - 1] & INDOPTION_DESC) != 0;
        num_elems = _bt_sort_array_elements(scan, cur, reverse, elem_values, num_nonnulls);
        BTreeArrayKey &ak = so->array_keys[numArrayKeys++];
        ak.scan_key = i;
        ak.num_elems = num_elems;
        ak.elem_values = elem_values;
    }

    so->array_key_count = numArrayKeys;
    MemoryContextSwitchTo(oldContext);
}

// A forward scan starts at the first element of each array and a backward scan at the last. With a
// count of 0 or -1 nothing happens.
void _bt_start_array_keys(IndexScanDesc scan, ScanDirectionKind dir)
{
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    for (int i = 0; i < so->array_key_count; i++) {
        BTreeArrayKey &ak = so->array_keys[i];
        ak.cur_elem = is_forward(dir) ? 0 : ak.num_elems - 1;
        so->array_key_copy[ak.scan_key].sk_argument = ak.elem_values[ak.cur_elem];
    }
}

// Moves to the next combination of elements, like an odometer. With arrays of 2 and 3 elements, a
// forward step from (0, 2) wraps the last to 0 and carries to give (1, 0). False means that every
// array wrapped, which leaves them back at their starting elements. After true, the keys must be
// preprocessed again, as prep_keys holds copies of the old arguments.
bool _bt_advance_array_keys(IndexScanDesc scan, ScanDirectionKind dir)
{
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    /* The last array key varies fastest, so the scans come out in index order. */
    for (int i = so->array_key_count - 1; i >= 0; i--) {
        BTreeArrayKey &ak = so->array_keys[i];
        bool found = true;
        if (is_forward(dir)) {
            if (++ak.cur_elem >= ak.num_elems) {
                ak.cur_elem = 0;
                found = false;
            }
        } else if (--ak.cur_elem < 0) {
            ak.cur_elem = ak.num_elems - 1;
            found = false;
        }
        so->array_key_copy[ak.scan_key].sk_argument = ak.elem_values[ak.cur_elem];
        if (found)
            return true;
    }
    return false;
}

// Reduces the scan's keys to the ones worth testing and marks those that can end the scan. The
// input must be ordered by column. If the keys contradict each other, keys_satisfiable becomes
// false and prep_key_count need not describe a usable set, so the caller has to look at the flag
// first.
void _bt_preprocess_keys(IndexScanDesc scan)
{
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    Relation rel = scan->index_relation;
    const int16 *indoption = rel->rd_indoption;
    int numberOfKeys = scan->key_count;

    so->keys_satisfiable = true;
    so->prep_key_count = 0;
    if (numberOfKeys < 1)
        return;

    // With array keys, the copy holds the current element of each equality array, so the rest of
    // this function sees ordinary keys.
    ScanKey inkeys = so->array_key_copy != nullptr ? so->array_key_copy : scan->keys;
    ScanKey outkeys = so->prep_keys;
    ScanKey cur = &inkeys[0];
    if (cur->sk_attno < 1)
        elog(ERROR, "btree index keys must be ordered by attribute");

    // A lone key has nothing to be compared with, so it is copied and fixed directly. It can bound
    // the scan only if it is on the first column.
    if (numberOfKeys == 1) {
        memcpy(outkeys, cur, sizeof(ScanKeyData));
        if (!_bt_fix_scankey_strategy(outkeys, indoption))
            so->keys_satisfiable = false;
        so->prep_key_count = 1;
        if (outkeys->sk_attno == 1)
            _bt_mark_scankey_required(outkeys);
        return;
    }

    /* Per column, the best key of each strategy so far. */
    ScanKey xform[BTMaxStrategyNumber] = {};
    int new_numberOfKeys = 0;
    // Counts the columns so far that have an equality key. It equals attno - 1 only when every
    // column before attno has one, which is the condition for a key on attno to be required.
    int numberOfEqualCols = 0;
    int attno = 1;
    // Each input key is emitted at most once, so the output needs no more room than the input.
    auto emit = [&](ScanKey key, bool required) {
        ScanKey out = &outkeys[new_numberOfKeys++];
        memcpy(out, key, sizeof(ScanKeyData));
        if (required)
            _bt_mark_scankey_required(out);
    };

    // The loop makes one extra pass with i equal to numberOfKeys to finish the last column. In
    // that pass cur points past the input and must not be read, hence the checks of i before each
    // use.
    for (int i = 0;; cur++, i++) {
        if (i < numberOfKeys && !_bt_fix_scankey_strategy(cur, indoption)) {
            so->keys_satisfiable = false;
            return;
        }

        if (i == numberOfKeys || cur->sk_attno != attno) {
            // Saved before this column's own equality is counted. For a = 1, b >= 2, c < 5 the
            // saved counts are 0, 1, 1 against the needed 0, 1, 2, so a and b are required and c
            // is not.
            int priorNumberOfEqualCols = numberOfEqualCols;
            if (i < numberOfKeys && cur->sk_attno < attno)
                elog(ERROR, "btree index keys must be ordered by attribute");

            /* An equality key decides every other key of its column, when their types let it. */
            ScanKey eq = xform[BTEqualStrategyNumber - 1];
            if (eq != nullptr) {
                for (int j = BTMaxStrategyNumber; j >= 1; j--) {
                    ScanKey chk = xform[j - 1];
                    if (j == BTEqualStrategyNumber || chk == nullptr)
                        continue;
                    // IS NULL excludes any other condition on the same column, including IS NOT
                    // NULL, so no comparison is needed.
                    if (eq->sk_flags & SK_SEARCHNULL) {
                        so->keys_satisfiable = false;
                        return;
                    }
                    bool test_result;
                    // With x = 5, the key "x < 10" is tested as 5 < 10 and dropped as redundant,
                    // while "x < 3" makes the scan unsatisfiable. If the types cannot be compared,
                    // the other key stays and is checked on each entry.
                    if (_bt_compare_scankey_args(scan, chk, eq, chk, &test_result)) {
                        if (!test_result) {
                            so->keys_satisfiable = false;
                            return;
                        }
                        xform[j - 1] = nullptr;
                    }
                }
                numberOfEqualCols++;
            }

            /* Of < and <= keep the tighter, and of > and >=: "strict op inclusive" true drops the inclusive one. */
            auto keep_tighter = [&](int strict, int inclusive) {
                ScanKey sk = xform[strict - 1];
                ScanKey ik = xform[inclusive - 1];
                bool test_result;
                // For x < 5 and x <= 7 the test 5 <= 7 is true and x <= 7 goes. For x < 5 and x <=
                // 4 the test 5 <= 4 is false and x < 5 goes. On equal bounds the strict key wins,
                // as it should.
                if (sk != nullptr && ik != nullptr && _bt_compare_scankey_args(scan, ik, sk, ik, &test_result))
                    xform[(test_result ? inclusive : strict) - 1] = nullptr;
            };
            keep_tighter(BTLessStrategyNumber, BTLessEqualStrategyNumber);
            keep_tighter(BTGreaterStrategyNumber, BTGreaterEqualStrategyNumber);

            for (int j = BTMaxStrategyNumber; j >= 1; j--)
                if (xform[j - 1] != nullptr)
                    emit(xform[j - 1], priorNumberOfEqualCols == attno - 1);

            if (i == numberOfKeys)
                break;
            attno = cur->sk_attno;
            memset(xform, 0, sizeof(xform));
        }

        // Row comparisons span several columns and are not weighed against other keys, so they go
        // straight to the output, ahead of the survivors for this column.
        if (cur->sk_flags & SK_ROW_HEADER) {
            emit(cur, numberOfEqualCols == attno - 1);
            continue;
        }

        int j = cur->sk_strategy - 1;
        if (j < 0 || j >= BTMaxStrategyNumber)
            unrecognized_strategy(cur->sk_strategy);
        if (xform[j] == nullptr) {
            xform[j] = cur;
            continue;
        }
        bool test_result;
        // Two keys of the same strategy: "x < 3" after "x < 5" tests 3 < 5 and takes over, while
        // in the reverse order 5 < 3 is false and the earlier key stays. For equality, a false
        // result means that no value can satisfy both.
        if (_bt_compare_scankey_args(scan, cur, cur, xform[j], &test_result)) {
            if (test_result)
                xform[j] = cur;
            else if (j == BTEqualStrategyNumber - 1) {
                /* Two different equalities on one column. */
                so->keys_satisfiable = false;
                return;
            }
        } else {
            /* Types the family cannot compare: both keys stay. */
            emit(cur, numberOfEqualCols == attno - 1);
        }
    }

    so->prep_key_count = new_numberOfKeys;
}

// Returns the entry if it passes the preprocessed keys, else null. The two results are separate:
// null with continuescan still true means try the next entry, and false means nothing further in
// this direction can match.
IndexTuple _bt_checkkeys(IndexScanDesc scan, Page page, OffsetNumber offnum, ScanDirectionKind dir,
                         bool *continuescan)
{
    ItemId iid = PageGetItemId(page, offnum);
    *continuescan = true;

    bool tuple_alive = true;
    if (scan->ignore_killed && ItemIdIsDead(iid)) {
        /* A dead entry is skipped unless it is the last in the scan's direction: it may still end the scan. */
        if (is_forward(dir)) {
            if (offnum < PageGetMaxOffsetNumber(page))
                return nullptr;
        } else if (offnum > P_FIRSTDATAKEY(BTPageGetOpaque(page))) {
            return nullptr;
        }
        // The entry is still tested so that continuescan gets its value, but it is not returned
        // even if it passes.
        tuple_alive = false;
    }

    auto *tuple = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));
    TupleDesc tupdesc = RelationGetDescr(scan->index_relation);
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    ScanKey key = so->prep_keys;
    bool forward = is_forward(dir);

    for (int ikey = 0; ikey < so->prep_key_count; key++, ikey++) {
        if (key->sk_flags & SK_ROW_HEADER) {
            if (_bt_check_rowcompare(key, tuple, tupdesc, dir, continuescan))
                continue;
            return nullptr;
        }

        bool isNull;
        Datum datum = index_getattr(tuple, key->sk_attno, tupdesc, &isNull);
        bool failed;
        // After preprocessing, a key flagged as null is an IS NULL or IS NOT NULL test, so no
        // function is called for it.
        if (key->sk_flags & SK_ISNULL) {
            failed = (key->sk_flags & SK_SEARCHNULL) ? !isNull : isNull;
        } else if (isNull) {
            /* Past the nulls no entry can match, if this key bounds the scan. */
            if (key->sk_flags & (SK_BT_REQFWD | SK_BT_REQBKWD)) {
                if ((key->sk_flags & SK_BT_NULLS_FIRST) ? !forward : forward)
                    *continuescan = false;
            }
            return nullptr;
        } else {
            failed = !DatumGetBool(FunctionCall2Coll(&key->sk_func, key->sk_collation, datum, key->sk_argument));
        }
        if (failed) {
            // Going forward, an entry of 12 fails the required "x < 10" and ends the scan. An
            // entry of 1 failing "x >= 2" does not, because matching values still lie ahead.
            if (((key->sk_flags & SK_BT_REQFWD) && forward) || ((key->sk_flags & SK_BT_REQBKWD) && !forward))
                *continuescan = false;
            return nullptr;
        }
    }

    return tuple_alive ? tuple : nullptr;
}

// Marks entries whose heap rows were found dead, so later scans can skip them. The killed array
// holds indexes into items, and the caller must hold the buffer locked.
void _bt_kill_entries(Buffer buf, const BTreeScanItem *items, const int *killed, int count)
{
    Page page = BufferGetPage(buf);
    BTPageOpaque opaque = BTPageGetOpaque(page);
    OffsetNumber minoff = P_FIRSTDATAKEY(opaque);
    OffsetNumber maxoff = PageGetMaxOffsetNumber(page);
    bool killedsomething = false;

    for (int i = 0; i < count; i++) {
        const BTreeScanItem &kitem = items[killed[i]];
        // Offsets before the first data item belong to the high key, which must not be marked.
        if (kitem.indexOffset < minoff)
            continue;
        /* Insertions may have moved the entry right on the page since it was read. */
        for (OffsetNumber offnum = kitem.indexOffset; offnum <= maxoff; offnum++) {
            ItemId iid = PageGetItemId(page, offnum);
            auto *ituple = reinterpret_cast<IndexTuple>(PageGetItem(page, iid));
            // The heap row's address identifies the entry, since its offset may have changed. If
            // it is not found from the old offset onward, nothing is marked for it and only the
            // hint is lost.
            if (ItemPointerEquals(&ituple->t_tid, &kitem.heapTid)) {
                ItemIdMarkDead(iid);
                killedsomething = true;
                break;
            }
        }
    }

    /* A hint: never logged, and it may be lost. */
    if (killedsomething) {
        // The page flag shows that there are dead entries here, without a look at each line
        // pointer.
        opaque->btpo_flags |= BTP_HAS_GARBAGE;
        SetBufferCommitInfoNeedsSave(buf);
    }
}

void _bt_killitems(IndexScanDesc scan, bool haveLock)
{
    auto *so = static_cast<BTScanOpaque>(scan->am_state);
    Assert(BTScanPosIsValid(so->current_pos));

    // With haveLock the caller already has the page locked and keeps it so. Otherwise a read lock
    // is taken just for the marking. The position must be valid, as its buffer and item list are
    // used here.
    if (!haveLock)
        LockBuffer(so->current_pos.buffer, BT_READ);
    _bt_kill_entries(so->current_pos.buffer, so->current_pos.items, so->killed_items, so->killed_count);
    if (!haveLock)
        LockBuffer(so->current_pos.buffer, CONTENT_UNLOCK);
    // The list refers to items of the current page, so it is emptied even when nothing could be
    // marked. Left filled, its indexes would be applied to the next page's items.
    so->killed_count = 0;
}
