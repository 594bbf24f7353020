/*
 * B-tree utilities: the table of running vacuum cycles, and insertion scan keys.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"
#include "miscadmin.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/shmem.h"

#include <ctime>

namespace {

/* One B-tree VACUUM in progress: the index by its lock identifier, and its cycle id. */
struct BTOneVacInfo {
    LockRelId relid;
    BTCycleId cycleid;
};
static_assert(sizeof(BTOneVacInfo) == 12);

/* "BTree Vacuum State": active entries packed at the front, under BtreeVacuumTableLock. */
struct BTVacInfo {
    BTCycleId cycle_ctr; /* the cycle id most recently assigned */
    int32 num_vacuums;
    int32 max_vacuums;
    BTOneVacInfo vacuums[1]; /* max_vacuums entries */
};
static_assert(offsetof(BTVacInfo, vacuums) == 12);

BTVacInfo *btvacinfo;

} // namespace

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

BTCycleId _bt_start_vacuum(Relation rel)
{
    LWLockAcquire(BtreeVacuumTableLock, LWM_EXCLUSIVE);

    /* Ids above MAX_BT_CYCLE_ID are never handed out; 0 means none. */
    BTCycleId result = ++(btvacinfo->cycle_ctr);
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
    if (btvacinfo->num_vacuums >= btvacinfo->max_vacuums) {
        LWLockRelease(BtreeVacuumTableLock);
        elog(ERROR, "out of btvacinfo slots");
    }
    BTOneVacInfo *vac = &btvacinfo->vacuums[btvacinfo->num_vacuums];
    vac->relid = rel->rd_lockInfo.lockRelId;
    vac->cycleid = result;
    btvacinfo->num_vacuums++;

    LWLockRelease(BtreeVacuumTableLock);
    return result;
}

void _bt_end_vacuum(Relation rel)
{
    LWLockAcquire(BtreeVacuumTableLock, LWM_EXCLUSIVE);
    for (int i = 0; i < btvacinfo->num_vacuums; i++) {
        BTOneVacInfo *vac = &btvacinfo->vacuums[i];
        if (vac->relid.relId == rel->rd_lockInfo.lockRelId.relId &&
            vac->relid.dbId == rel->rd_lockInfo.lockRelId.dbId) {
            /* The last entry fills the hole, keeping the active ones packed. */
            *vac = btvacinfo->vacuums[btvacinfo->num_vacuums - 1];
            btvacinfo->num_vacuums--;
            break;
        }
    }
    LWLockRelease(BtreeVacuumTableLock);
}

void _bt_end_vacuum_callback(int, Datum arg)
{
    _bt_end_vacuum(reinterpret_cast<Relation>(DatumGetPointer(arg)));
}

Size BTreeShmemSize()
{
    Size size = offsetof(BTVacInfo, vacuums);
    return add_size(size, mul_size(MaxBackends, sizeof(BTOneVacInfo)));
}

void BTreeShmemInit()
{
    bool found;
    btvacinfo = static_cast<BTVacInfo *>(ShmemInitStruct("BTree Vacuum State", BTreeShmemSize(), &found));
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

/*
 * TODO(standin:nbtree): the scan-key construction of the search code
 * replaces these (and adds key preprocessing and array keys); the build
 * and page deletion need only the insertion keys.
 */
ScanKey _bt_mkscankey_nodata(Relation rel)
{
    int natts = IndexRelationGetNumberOfAttributes(rel);
    ScanKey skey = static_cast<ScanKey>(palloc(natts * sizeof(ScanKeyData)));
    for (int i = 0; i < natts; i++) {
        int flags = SK_ISNULL | (int(rel->rd_indoption[i]) << SK_BT_INDOPTION_SHIFT);
        ScanKeyEntryInitializeWithInfo(&skey[i], flags, int16(i + 1), 0, InvalidOid, rel->rd_indcollation[i],
                                       index_getprocinfo(rel, int16(i + 1), 1), (Datum) 0);
    }
    return skey;
}

void _bt_freeskey(ScanKey skey)
{
    pfree(skey);
}

ScanKey _bt_mkscankey(Relation rel, IndexTuple itup)
{
    TupleDesc itupdesc = RelationGetDescr(rel);
    int natts = IndexRelationGetNumberOfAttributes(rel);
    ScanKey skey = static_cast<ScanKey>(palloc(natts * sizeof(ScanKeyData)));
    for (int i = 0; i < natts; i++) {
        bool null;
        Datum arg = index_getattr(itup, i + 1, itupdesc, &null);
        int flags = (null ? SK_ISNULL : 0) | (int(rel->rd_indoption[i]) << SK_BT_INDOPTION_SHIFT);
        ScanKeyEntryInitializeWithInfo(&skey[i], flags, int16(i + 1), 0, InvalidOid, rel->rd_indcollation[i],
                                       index_getprocinfo(rel, int16(i + 1), 1), arg);
    }
    return skey;
}
