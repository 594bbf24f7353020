/*
 * Extensions: the commands that install, update, move and change the
 * members of an extension, the state that makes objects created by a script
 * members, and the lookups of installed extensions. The commands run inside
 * a transaction, from the utility dispatcher and the generic commands.
 */
#pragma once

#include "c.h"

#include "nodes/parsenodes.h"

/* True, with the extension's OID, while CREATE or ALTER EXTENSION runs an extension's script. */
extern bool creating_extension;
extern Oid CurrentExtensionObject;

void CreateExtension(CreateExtensionStmt *stmt);
/* ALTER EXTENSION ... UPDATE [TO version]. */
void ExecAlterExtensionStmt(AlterExtensionStmt *stmt);
/* ALTER EXTENSION ... ADD / DROP member. */
void ExecAlterExtensionContentsStmt(AlterExtensionContentsStmt *stmt);
/* ALTER EXTENSION ... SET SCHEMA: moves the extension and every member. */
void AlterExtensionNamespace(List *names, const char *newschema);
/* REASSIGN OWNED: checks the rights of the current user, then hands the extension over. */
void AlterExtensionOwner_oid(Oid extensionOid, Oid newOwnerId);
/* Deletes the catalog row (members are gone already); 55000 while its own script runs. */
void RemoveExtensionById(Oid extId);
/*
 * Inserts the row with its owner, schema and required-extension
 * dependencies (requiredExtensions: OIDs); extConfig/extCondition 0 for
 * null. Returns the new OID.
 */
Oid InsertExtensionTuple(const char *extName, Oid extOwner, Oid schemaOid, bool relocatable, const char *extVersion,
                         Datum extConfig, Datum extCondition, List *requiredExtensions);

/* The extension's name palloc'd, or null when there is none. Needs a transaction. */
char *get_extension_name(Oid ext_oid);
/* The extension of that name; 42704 when there is none, unless missing_ok (then 0). */
Oid get_extension_oid(const char *extname, bool missing_ok);
/* The extension's schema, or 0 when there is no such extension. */
Oid get_extension_schema(Oid ext_oid);

/* The name checks of extensions and versions (22023 with a detail for each rule). */
void check_valid_extension_name(const char *extensionname);
void check_valid_version_name(const char *versionname);
/*
 * The primary control file of the extension under the share directory,
 * palloc'd; 54000 when the path does not fit a 1024-byte path buffer.
 */
char *get_extension_control_filename(const char *extname);
