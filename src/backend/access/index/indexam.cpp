/*
 * The generic index interface: resolving an index's support procedures.
 *
 * TODO(standin:indexam): the rest of the interface (opening indexes,
 * scans, insertion and vacuum through the access-method row) completes this file.
 */
#include "corvex.h"

#include "access/genam.h"

ResolvedFunction *index_getprocinfo(Relation irel, int16 attnum, uint16 procnum)
{
    uint16 nproc = irel->rd_amsupport;
    Assert(procnum > 0 && procnum <= nproc);
    int slot = nproc * (attnum - 1) + (procnum - 1);
    ResolvedFunction *locinfo = &irel->rd_supportinfo[slot];

    if (locinfo->function_oid == InvalidOid) {
        Oid procId = irel->rd_support[slot];
        if (procId == InvalidOid)
            elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", int(procnum), int(attnum),
                 RelationGetRelationName(irel));
        fmgr_info_cxt(procId, locinfo, irel->rd_indexcxt);
    }
    return locinfo;
}
