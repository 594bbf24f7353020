/*
 * Facts about catalog relations that do not need a catalog lookup, fork
 * names, and the choice of new row OIDs and relation file nodes. Relation
 * file paths (relpathbackend, forkname_chars) are in storage/relfilenode.h.
 */
#pragma once

#include "c.h"

#include "storage/relfilenode.h"

/* The fork whose name is exactly forkName; ERROR 22023 "invalid fork name" otherwise. */
ForkNumber forkname_to_number(const char *forkName);

/* The relation is shared by all databases (a shared catalog, its index or TOAST table). */
bool IsSharedRelation(Oid relationId);

struct RelationData;
struct FormData_qx_class;
/* As IsSystemRelation, for a catalog row of the relation relid. */
bool IsSystemClass(Oid relid, FormData_qx_class *reltuple);
/* The relation is a system catalog or TOAST table: its schema is qx_catalog or a TOAST schema. */
bool IsSystemRelation(RelationData *relation);
/* The relation is a TOAST table: its schema is a TOAST schema. */
bool IsToastRelation(RelationData *relation);
/* As IsToastRelation, for a catalog row. */
bool IsToastClass(FormData_qx_class *reltuple);
/* The schema is qx_catalog. */
bool IsSystemNamespace(Oid namespaceId);
/* The schema is qx_toast or this session's own temporary TOAST schema. */
bool IsToastNamespace(Oid namespaceId);
/* The name begins with the reserved prefix "qx_". */
bool IsReservedName(const char *name);
/*
 * The OID of the row of catalog whose name column (number nameattnum, type
 * name) holds name, found through the unique index on it under the catalog
 * snapshot; 0 when there is none.
 */
Oid GetCatalogOidByName(Oid catalogId, Oid nameIndexId, int nameattnum, const char *name);
/* The directory of database dbNode in tablespace spcNode, palloc'd in the current context. */
char *GetDatabasePath(Oid dbNode, Oid spcNode);

/*
 * A new OID for a row of relation (which has an oid column), free in its
 * OID index when it has one. The caller holds a lock on the relation.
 */
Oid GetNewOid(RelationData *relation);
/*
 * A new OID that the unique index indexId (on column oidcolumn of
 * relation) does not hold yet, probed under a dirty snapshot. Gives up with
 * an error once every OID value has been tried.
 */
Oid GetNewOidWithIndex(RelationData *relation, Oid indexId, int16 oidcolumn);
/*
 * A new file node number in tablespace reltablespace (0: the database's
 * default) for a relation of persistence relpersistence: no file of that
 * name exists and, when pg_class is given (the open qx_class), no qx_class
 * row has that OID.
 */
Oid GetNewRelFileNode(Oid reltablespace, RelationData *pg_class, char relpersistence);
