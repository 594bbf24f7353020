/*
 * Scan keys: one search condition on one column, used by heap scans,
 * catalog scans and every index method.
 */
#pragma once

#include "corvex.h"

#include "fmgr.h"

struct ScanKeyData {
    int32 sk_flags;         /* SK_* bits below */
    int16 sk_attno;         /* column the key applies to (negative: system column) */
    uint16 sk_strategy;     /* strategy number in the operator family, 0 when none */
    Oid sk_subtype;         /* right-hand type of a cross-type operator, 0 for the default */
    Oid sk_collation;       /* passed to the comparison function */
    ResolvedFunction sk_func; /* all zero when there is none */
    Datum sk_argument;      /* the comparison value, or with some flags further keys or an array */
};
using ScanKey = ScanKeyData *;

#define SK_ISNULL 0x0001       /* the argument is null */
#define SK_UNARY 0x0002        /* unused */
#define SK_ROW_HEADER 0x0004   /* row comparison header; the argument points at the members */
#define SK_ROW_MEMBER 0x0008   /* member of a row comparison */
#define SK_ROW_END 0x0010      /* last member of a row comparison */
#define SK_SEARCHARRAY 0x0020  /* the argument is an array: any element matches */
#define SK_SEARCHNULL 0x0040   /* IS NULL */
#define SK_SEARCHNOTNULL 0x0080 /* IS NOT NULL */
#define SK_ORDER_BY 0x0100     /* an ordering key, not a condition */

/* Fills every field; a procedure of 0 leaves sk_func zeroed, any other is resolved in CurrentMemoryContext. */
void ScanKeyEntryInitialize(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                            Oid collation, RegProcedure procedure, Datum argument);
/* The short form of catalog scans: no flags, default subtype, the default collation. */
void ScanKeyInit(ScanKey entry, int16 attributeNumber, uint16 strategy, RegProcedure procedure, Datum argument);
/* Like ScanKeyEntryInitialize with an already resolved function, copied into CurrentMemoryContext. */
void ScanKeyEntryInitializeWithInfo(ScanKey entry, int flags, int16 attributeNumber, uint16 strategy, Oid subtype,
                                    Oid collation, const ResolvedFunction *finfo, Datum argument);
