/*
 * The qx_range rows of range types. Callers hold an open transaction.
 */
#pragma once

#include "corvex.h"

/* Inserts the range type's row and its dependencies (0 for collation, canonical or difference: none). */
void RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass,
                 Oid rangeCanonical, Oid rangeSubDiff);

/* Deletes the range type's row. */
void RangeDelete(Oid rangeTypeOid);
