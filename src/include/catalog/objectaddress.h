/*
 * Addresses of catalog objects and their readable descriptions, as error
 * messages and qx_describe_object name them.
 */
#pragma once

#include "c.h"

/* Any object of the catalogs: catalog, row, and column number (0: the whole object). */
struct ObjectAddress {
    Oid classId;     /* OID of the catalog holding the object's row */
    Oid objectId;    /* OID of the row */
    int32 objectSubId; /* column number for a column of a relation, else 0 */
};

/*
 * The object's readable text ("table t", "default for table t column c",
 * "constraint c on table t" ...), palloc'd in the current context. Needs a
 * transaction; a vanished row is an internal error.
 */
char *getObjectDescription(const ObjectAddress *object);
/* The description of the whole object (sub-id 0). */
char *getObjectDescriptionOids(Oid classid, Oid objid);
