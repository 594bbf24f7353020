/*
 * Facts about catalog relations that do not need a catalog lookup.
 */
#pragma once

#include "c.h"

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
/* The directory of database dbNode in tablespace spcNode, palloc'd in the current context. */
char *GetDatabasePath(Oid dbNode, Oid spcNode);
/* A new file node for tablespace reltablespace (0: the database's default), unused as a file and, with qx_class given, as a relation OID. */
Oid GetNewRelFileNode(Oid reltablespace, RelationData *qx_class, char relpersistence);
