// The free space the free-space map records for one block of a relation.
#include "corvex.h"

#include "access/heapam.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/block.h"
#include "storage/freespace.h"
#include "utils/acl.h"
#include "utils/dfmgr.h"
#include "utils/elog.h"
#include "utils/rel.h"

// Looks up one block's recorded free space after checking that the user may read the relation and
// that the block number is possible.
QX_MODULE_MAGIC;

QX_FUNCTION_INFO_V1(qx_freespace);
extern "C" Datum qx_freespace(QX_FUNCTION_ARGS)
{
    Oid relid = QX_GETARG_OID(0);
    // Read as int8, wider than a block number, so that negative and too large arguments are still
    // visible to the range check.
    int64 blkno = QX_GETARG_INT64(1);
    Relation rel = relation_open(relid, AccessShareLock);
    AclResult aclresult = qx_class_aclcheck(relid, GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    /* InvalidBlockNumber is not a block. */
    if (blkno < 0 || blkno > (int64) InvalidBlockNumber - 1)
        ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("invalid block number")));
    // The range check has passed, so this narrowing keeps the value.
    int16 freespace = (int16) GetRecordedFreeSpace(rel, (BlockNumber) blkno);
    relation_close(rel, AccessShareLock);
    QX_RETURN_DATUM(Int16GetDatum(freespace));
}
