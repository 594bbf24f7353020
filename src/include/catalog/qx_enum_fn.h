/*
 * Labels of enum types (qx_enum). Labels carry float4 sort positions so that
 * one can be inserted between two others; labels with even OIDs have OIDs in
 * the order of their positions, which lets comparisons skip the catalog.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"

struct List;
struct RelationData;

/* Binary-upgrade mode: the OID of the next label AddEnumLabel adds when not zero; reset once used. */
extern Oid binary_upgrade_next_qx_enum_oid;

/* Inserts the labels (a list of String values) at positions 1, 2, ... with ascending even OIDs. */
void EnumValuesCreate(Oid enumTypeOid, List *vals);

/* Deletes every label of the type. */
void EnumValuesDelete(Oid enumTypeOid);

/*
 * Adds newVal to the type: last when neighbor is null, else just after
 * (newValIsAfter) or before the label neighbor. Locks the type exclusively.
 */
void AddEnumLabel(Oid enumTypeOid, const char *newVal, const char *neighbor, bool newValIsAfter);

/* Gives the nelems rows (sorted by position) of the open qx_enum the positions 1..nelems. */
void RenumberEnumType(RelationData *qx_enum, HeapTuple *existing, int nelems);

/* qsort comparators: OIDs unsigned ascending; qx_enum rows by position. */
int oid_cmp(const void *p1, const void *p2);
int sort_order_cmp(const void *p1, const void *p2);
