/*
 * Row descriptors.
 *
 * TODO(standin:heap): the heap access subsystem replaces this file (a
 * second definition of any routine here fails the link).
 */
#include "corvex.h"

#include "access/tupdesc.h"
#include "utils/lsyscache.h"
#include "utils/resowner.h"


TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid)
{
    TupleDesc desc = palloc0_object<tupleDesc>();
    desc->natts = natts;
    desc->attrs = natts > 0 ? palloc0_array<Form_qx_attribute>(natts) : nullptr;
    for (int i = 0; i < natts; i++)
        desc->attrs[i] = palloc0_object<FormData_qx_attribute>();
    desc->tdtypeid = RECORDOID;
    desc->tdtypmod = -1;
    desc->tdhasoid = hasoid;
    desc->tdrefcount = -1;
    return desc;
}

void TupleDescInitEntry(TupleDesc desc, int16 attributeNumber, const char *attributeName,
                                Oid oidtypeid, int32 typmod, int attdim)
{
    Assert(attributeNumber >= 1 && attributeNumber <= desc->natts);
    Form_qx_attribute att = desc->attrs[attributeNumber - 1];
    memset(NameStr(att->attname), 0, NAMEDATALEN);
    if (attributeName)
        memcpy(NameStr(att->attname), attributeName, Min(strlen(attributeName), (size_t) NAMEDATALEN - 1));
    att->atttypid = oidtypeid;
    att->atttypmod = typmod;
    att->attnum = attributeNumber;
    att->attndims = (int16) attdim;
    att->attcollation = get_typcollation(oidtypeid);
}

void TupleDescInitEntryCollation(TupleDesc desc, int16 attributeNumber, Oid collationid)
{
    desc->attrs[attributeNumber - 1]->attcollation = collationid;
}

TupleDesc CreateTupleDescCopy(TupleDesc tupdesc)
{
    TupleDesc desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);
    for (int i = 0; i < desc->natts; i++)
        *desc->attrs[i] = *tupdesc->attrs[i];
    desc->tdtypeid = tupdesc->tdtypeid;
    desc->tdtypmod = tupdesc->tdtypmod;
    return desc;
}

void FreeTupleDesc(TupleDesc tupdesc)
{
    for (int i = 0; i < tupdesc->natts; i++)
        pfree(tupdesc->attrs[i]);
    if (tupdesc->attrs)
        pfree(tupdesc->attrs);
    pfree(tupdesc);
}

void IncrTupleDescRefCount(TupleDesc tupdesc)
{
    Assert(tupdesc->tdrefcount >= 0);
    ResourceOwnerEnlargeTupleDescs(CurrentResourceOwner);
    tupdesc->tdrefcount++;
    ResourceOwnerRememberTupleDesc(CurrentResourceOwner, tupdesc);
}

void DecrTupleDescRefCount(TupleDesc tupdesc)
{
    Assert(tupdesc->tdrefcount > 0);
    ResourceOwnerForgetTupleDesc(CurrentResourceOwner, tupdesc);
    if (--tupdesc->tdrefcount == 0)
        FreeTupleDesc(tupdesc);
}
