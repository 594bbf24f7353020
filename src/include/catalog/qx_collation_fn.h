/*
 * Collation rows of qx_collation. Callers have resolved names and checked
 * privileges; they hold an open transaction.
 */
#pragma once

#include "corvex.h"

/* Inserts the collation (collencoding -1: any encoding) and records its dependencies; its OID. */
Oid CollationCreate(const char *collname, Oid collnamespace, Oid collowner, int32 collencoding,
                    const char *collcollate, const char *collctype);

/* Deletes the collation's row (for the deletion driver). */
void RemoveCollationById(Oid collationOid);
