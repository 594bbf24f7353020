/*
 * Addresses of catalog objects and their readable descriptions, as error
 * messages and qx_describe_object name them.
 */
#pragma once

#include "c.h"

#include "nodes/parsenodes.h"
#include "storage/lock.h"

struct RelationData;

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

/*
 * The object a statement names by kind, name list and argument list,
 * locked in lockmode before it is returned. For objects in or on a
 * relation the relation comes back open in *relp (the caller closes it,
 * keeping the lock). Missing under missing_ok: objectId 0, nothing locked.
 */
ObjectAddress get_object_address(ObjectKind objtype, List *objname, List *objargs, RelationData **relp,
                                 LockMode lockmode, bool missing_ok);
/* Returns when roleid may alter the object; ERROR 42501 otherwise. */
void check_object_ownership(Oid roleid, ObjectKind objtype, ObjectAddress address, List *objname, List *objargs,
                            RelationData *relation);
/* The object's schema, or 0 for objects of catalogs without schemas. */
Oid get_object_namespace(const ObjectAddress *address);
