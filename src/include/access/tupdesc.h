/*
 * Row descriptors: the column list of a row type.
 *
 * TODO(standin:heap): the heap access subsystem replaces this with the real
 * descriptor (defaults, constraints, column storage details).
 */
#pragma once

#include "corvex.h"

struct FormData_qx_attribute {
    NameData attname;
    Oid atttypid;
    int32 atttypmod;
    int16 attnum;
    int16 attndims;
    Oid attcollation;
};
using Form_qx_attribute = FormData_qx_attribute *;

struct tupleDesc {
    int natts;
    Form_qx_attribute *attrs;
    Oid tdtypeid;   /* row type; record for anonymous rows */
    int32 tdtypmod; /* -1 when none */
    bool tdhasoid;
    int tdrefcount; /* -1 when not reference counted */
};
using TupleDesc = tupleDesc *;

/* A descriptor of natts uninitialised columns, in CurrentMemoryContext. */
TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
/* Fills column attributeNumber (from 1). */
void TupleDescInitEntry(TupleDesc desc, int16 attributeNumber, const char *attributeName, Oid oidtypeid,
                        int32 typmod, int attdim);
void TupleDescInitEntryCollation(TupleDesc desc, int16 attributeNumber, Oid collationid);
/* A copy of the columns, not reference counted. */
TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
void FreeTupleDesc(TupleDesc tupdesc);
/* Reference counting through CurrentResourceOwner. */
void IncrTupleDescRefCount(TupleDesc tupdesc);
void DecrTupleDescRefCount(TupleDesc tupdesc);
