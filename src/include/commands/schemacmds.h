/*
 * Schema commands: CREATE SCHEMA with its elements, ALTER SCHEMA RENAME and
 * OWNER TO, and the removal of a schema's row for the dependency machinery.
 */
#pragma once

#include "c.h"

struct CreateSchemaStmt;

/* Creates the schema and runs its element statements (queryString is the whole command's text). */
void CreateSchemaCommand(CreateSchemaStmt *stmt, const char *queryString);
/* ALTER SCHEMA oldname RENAME TO newname. */
void RenameSchema(const char *oldname, const char *newname);
/* ALTER SCHEMA name OWNER TO newOwnerId; a no-op when it already owns it. */
void AlterSchemaOwner(const char *name, Oid newOwnerId);
/* The same by OID (REASSIGN OWNED). */
void AlterSchemaOwner_oid(Oid schemaOid, Oid newOwnerId);
/* Deletes the schema's qx_namespace row; what the schema holds is dropped by the caller. */
void RemoveSchemaById(Oid schemaOid);
