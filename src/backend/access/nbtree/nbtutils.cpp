/*
 * B-tree utilities: the vacuum cycle table.
 *
 * TODO(standin:nbtree): the B-tree vacuum cycle table; until then it takes no shared memory.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/nbtree.h"
#include "access/tupdesc.h"

Size BTreeShmemSize()
{
    return 0;
}

void BTreeShmemInit() {}

/*
 * TODO(standin:nbtree): the scan-key construction of the search code
 * replaces these; the build needs only the argument-less form.
 */
ScanKey _bt_mkscankey_nodata(Relation rel)
{
    int natts = RelationGetDescr(rel)->natts;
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
