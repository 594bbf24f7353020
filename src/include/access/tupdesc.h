/*
 * Tuple descriptors: the columns of a row type (name, type, length,
 * alignment, storage, constraint flags) as every routine that forms, reads,
 * compares or converts rows needs them. Relation descriptors, executor slots
 * and functions returning rows carry one.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_columns.h"
#include "nodes/list.h"

/* A catalog row copies into a descriptor's column byte for byte. */
static_assert(sizeof(FormData_qx_attribute) == 108, "an attribute row is the catalog row's fixed part");
static_assert(offsetof(FormData_qx_attribute, attcollation) == 104, "attribute row layout");

/* One column default: its expression in node text form. */
struct AttrDefault {
    int16 adnum;
    char *adbin;
};

struct ConstrCheck {
    char *ccname;
    char *ccbin;    /* expression in node text form */
    bool ccvalid;
    bool ccnoinherit;
};

/* Defaults and check constraints; the strings and arrays belong to the descriptor. */
struct TupleConstr {
    AttrDefault *defval;
    ConstrCheck *check;
    uint16 num_defval;
    uint16 num_check;
    bool has_not_null;
};

struct tupleDesc {
    int natts;                /* 0 allowed */
    Form_qx_attribute *attrs; /* column n at attrs[n - 1]; null when natts is 0 */
    TupleConstr *constr;      /* null when there are none */
    Oid tdtypeid;             /* composite type; record (2249) for anonymous rows */
    int32 tdtypmod;           /* -1, or the record-type cache's modifier */
    bool tdhasoid;            /* rows carry an object identifier */
    int tdrefcount;           /* -1: not reference-counted */
};
using TupleDesc = tupleDesc *;

/*
 * A descriptor of natts columns in one allocation of CurrentMemoryContext;
 * the rows are not filled (TupleDescInitEntry does that).
 */
TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
/* A descriptor adopting the caller's array of rows, which the caller keeps alive. */
TupleDesc CreateTupleDesc(int natts, bool hasoid, Form_qx_attribute *attrs);
/* A copy of the rows with attnotnull and atthasdef cleared, no constraints; not counted. */
TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
/* A full copy, constraints deep-copied; not counted. */
TupleDesc CreateTupleDescCopyConstr(TupleDesc tupdesc);
/* Frees the descriptor and its constraints, whatever its reference count. */
void FreeTupleDesc(TupleDesc tupdesc);
/* Reference counting through CurrentResourceOwner; the last release frees it. */
void IncrTupleDescRefCount(TupleDesc tupdesc);
void DecrTupleDescRefCount(TupleDesc tupdesc);
/* Whether the two describe the same row type (type modifiers and counts aside). */
bool equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2);
/*
 * Fills column attributeNumber (from 1) from the type's catalog row; ERROR
 * "cache lookup failed for type %u" for a missing type.
 */
void TupleDescInitEntry(TupleDesc desc, int16 attributeNumber, const char *attributeName, Oid oidtypeid,
                        int32 typmod, int attdim);
void TupleDescInitEntryCollation(TupleDesc desc, int16 attributeNumber, Oid collationid);
/*
 * Columns from a list of ColumnDef: names, types with modifiers and array
 * dimensions, collations, storage when given, NOT NULL and inheritance
 * counts; defaults and CHECKs are not filled in. ERROR 42P16 "column \"%s\"
 * cannot be declared SETOF".
 */
TupleDesc BuildDescForRelation(List *schema);
/* Columns from four parallel lists: names (String values), types, modifiers, collations. */
TupleDesc BuildDescFromLists(List *names, List *types, List *typmods, List *collations);
