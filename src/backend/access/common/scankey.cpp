/*
 * Scan key initialisation.
 */
#include "corvex.h"

#include "access/skey.h"
#include "utils/lsyscache.h"

void ScanKeyEntryInitialize(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                            Oid collation, RegProcedure procedure, Datum argument)
{
    entry->sk_flags = flags;
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_subtype = subtype;
    entry->sk_collation = collation;
    entry->sk_argument = argument;
    if (procedure != InvalidOid)
        fmgr_info(procedure, &entry->sk_func);
    else
        memset(&entry->sk_func, 0, sizeof(entry->sk_func));
}

void ScanKeyInit(ScanKey entry, int16 attributeNumber, uint16 strategy, RegProcedure procedure, Datum argument)
{
    entry->sk_flags = 0;
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_subtype = InvalidOid;
    entry->sk_collation = DEFAULT_COLLATION_OID;
    entry->sk_argument = argument;
    fmgr_info(procedure, &entry->sk_func);
}

void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                                    Oid collation, const ResolvedFunction *finfo, Datum argument)
{
    entry->sk_flags = flags;
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_subtype = subtype;
    entry->sk_collation = collation;
    entry->sk_argument = argument;
    fmgr_info_copy(&entry->sk_func, finfo, CurrentMemoryContext);
}
