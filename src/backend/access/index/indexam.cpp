/*
 * The generic index interface.
 *
 * TODO(standin:index): the generic index interface completes this file with
 * the index_* calls; the support-procedure lookup the access methods need is here.
 */
#include "corvex.h"

#include "access/genam.h"
#include "access/tupdesc.h"
#include "utils/typcache.h"

ResolvedFunction *index_getprocinfo(Relation irel, int16 attnum, uint16 procnum)
{
    /*
     * TODO(standin:relcache): the descriptor's cached support procedures of
     * the index's operator classes; until then procedure 1 of a hash column,
     * the hash function of the column type's default operator class.
     */
    ResolvedFunction *proc = nullptr;
    if (procnum == 1 && irel->rd_att != nullptr && attnum >= 1 && attnum <= irel->rd_att->natts) {
        TypeCacheItem *typentry = lookup_type_cache(irel->rd_att->attrs[attnum - 1]->atttypid, TYPECACHE_HASH_PROC_FINFO);
        if (OidIsValid(typentry->hash_proc_finfo.function_oid))
            proc = &typentry->hash_proc_finfo;
    }
    if (proc == nullptr)
        elog(ERROR, "missing support function %d for attribute %d of index \"%s\"", int(procnum), int(attnum),
             RelationGetRelationName(irel));
    return proc;
}
