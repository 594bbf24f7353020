/*
 * The generic index interface: opening indexes, running index scans and
 * catalog scans, and the support procedures of an index's operator classes.
 * Every caller that uses an index goes through it.
 */
#pragma once

#include "corvex.h"

#include "access/relscan.h"
#include "fmgr.h"
#include "utils/rel.h"

/* What an inserter asks of a unique index */
enum UniqueCheckMode : int32 {
    UNIQUE_CHECK_NO = 0,       /* no check */
    UNIQUE_CHECK_YES = 1,      /* a live duplicate is an error */
    UNIQUE_CHECK_PARTIAL = 2,  /* a possible duplicate is only reported */
    UNIQUE_CHECK_EXISTING = 3, /* the entry is already there: check it again, insert nothing */
};

/* A new scan handle over index (in CurrentMemoryContext) with room for the keys. */
IndexScanDesc RelationGetIndexScan(Relation indexRelation, int nkeys, int norderbys);
/* Frees the key arrays and the handle; the method has freed its own state. */
void IndexScanEnd(IndexScanDesc scan);
/*
 * The text "(columns)=(values)" describing an index entry's key values, for
 * error details; a new string in CurrentMemoryContext.
 */
char *BuildIndexValueDescription(Relation indexRelation, const Datum *values, const bool *isnull);

/* The stored identifier of support procedure procnum of column attnum, 0 when none. */
RegProcedure index_getprocid(Relation irel, int attnum, uint16 procnum);
/*
 * The resolved support procedure, cached in the descriptor (resolved in
 * rd_indexcxt on first use); ERROR XX000 when the operator class has none.
 */
ResolvedFunction *index_getprocinfo(Relation irel, int attnum, uint16 procnum);
