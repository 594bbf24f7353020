/*
 * Rows of the schema catalog qx_namespace. Callers have resolved names and
 * checked privileges; they hold an open transaction.
 */
#pragma once

#include "c.h"

/*
 * Inserts a schema row with a null ACL and returns its OID; 42P06 when a
 * schema of that name exists. isTemp: a session's temporary schema.
 */
Oid NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp);
