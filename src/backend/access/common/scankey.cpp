/*
 * Scan key initialisation.
 */
#include "corvex.h"

#include "access/skey.h"
#include "utils/lsyscache.h"

namespace {

// Leaves sk_func alone, so each caller has to set it before the key can be used to call a
// function.
void fill_key(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype, Oid collation,
              Datum argument)
{
    entry->sk_flags = flags;
    entry->sk_attno = attributeNumber;
    entry->sk_strategy = strategy;
    entry->sk_subtype = subtype;
    entry->sk_collation = collation;
    entry->sk_argument = argument;
}

} // namespace

void ScanKeyEntryInitialize(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                            Oid collation, RegProcedure procedure, Datum argument)
{
    fill_key(entry, flags, attributeNumber, strategy, subtype, collation, argument);
    // InvalidOid marks a key with no function to call; zeroing sk_func keeps stale bytes in the
    // caller's entry from passing for a resolved one.
    if (procedure != InvalidOid)
        fmgr_info(procedure, &entry->sk_func);
    else
        memset(&entry->sk_func, 0, sizeof(entry->sk_func));
}

void ScanKeyInit(ScanKey entry, int16 attributeNumber, uint16 strategy, RegProcedure procedure, Datum argument)
{
    // No flags, no subtype and the default collation. The procedure goes to fmgr_info without an
    // InvalidOid test, so it must name a real function.
    fill_key(entry, 0, attributeNumber, strategy, InvalidOid, DEFAULT_COLLATION_OID, argument);
    fmgr_info(procedure, &entry->sk_func);
}

void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                                    Oid collation, const ResolvedFunction *finfo, Datum argument)
{
    fill_key(entry, flags, attributeNumber, strategy, subtype, collation, argument);
    // Reuses a lookup the caller has already done. The copy is tied to CurrentMemoryContext, so
    // the key should not outlive that context.
    fmgr_info_copy(&entry->sk_func, finfo, CurrentMemoryContext);
}
