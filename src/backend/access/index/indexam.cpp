/*
 * The generic index interface: the support procedures of an index's
 * operator classes, resolved once per descriptor.
 *
 * TODO(standin:indexam): index_open, index_insert, the index_* scan calls
 * and the access-method entry cache of the generic interface.
 */
#include "corvex.h"

#include "access/genam.h"
#include "utils/memutils.h"

#include <cstring>

RegProcedure index_getprocid(Relation irel, int attnum, uint16 procnum)
{
    Assert(procnum > 0 && procnum <= irel->rd_amsupport);
    Assert(attnum > 0 && attnum <= IndexRelationGetNumberOfAttributes(irel));
    return irel->rd_support[(attnum - 1) * irel->rd_amsupport + (procnum - 1)];
}

ResolvedFunction *index_getprocinfo(Relation irel, int attnum, uint16 procnum)
{
    Assert(procnum > 0 && procnum <= irel->rd_amsupport);
    Assert(attnum > 0 && attnum <= IndexRelationGetNumberOfAttributes(irel));
    int slot = (attnum - 1) * irel->rd_amsupport + (procnum - 1);
    ResolvedFunction *info = &irel->rd_supportinfo[slot];
    if (info->function_oid == InvalidOid) {
        RegProcedure proc = irel->rd_support[slot];
        if (!OidIsValid(proc))
            elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", int(procnum), attnum,
                 RelationGetRelationName(irel));
        fmgr_info_cxt(proc, info, irel->rd_indexcxt);
    }
    return info;
}
