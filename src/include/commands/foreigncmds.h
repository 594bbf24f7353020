/*
 * Definition commands of foreign data: wrappers, servers, user mappings and
 * the catalog part of foreign tables, with the stored form and the editing
 * of their generic options. Called by the utility dispatcher, the generic
 * rename/owner/drop commands and REASSIGN OWNED, inside a transaction.
 */
#pragma once

#include "c.h"

#include "nodes/parsenodes.h"

struct RelationData;

/* The stored text[] of DefElem options ("name=value" each), or 0 for an empty list. */
Datum optionListToArray(List *options);
/*
 * The stored options after applying the ADD/SET/DROP list to oldOptions
 * (0 for none), checked by fdwvalidator (0 for none) in the catalogId
 * context; 0 when the result is empty.
 */
Datum transformGenericOptions(Oid catalogId, Datum oldOptions, List *options, Oid fdwvalidator);

void CreateForeignDataWrapper(CreateFdwStmt *stmt);
void AlterForeignDataWrapper(AlterFdwStmt *stmt);
void RemoveForeignDataWrapperById(Oid fdwId);
void RenameForeignDataWrapper(const char *oldname, const char *newname);
void AlterForeignDataWrapperOwner(const char *name, Oid newOwnerId);
void AlterForeignDataWrapperOwner_oid(Oid fwdId, Oid newOwnerId);

void CreateForeignServer(CreateForeignServerStmt *stmt);
void AlterForeignServer(AlterForeignServerStmt *stmt);
void RemoveForeignServerById(Oid srvId);
void RenameForeignServer(const char *oldname, const char *newname);
void AlterForeignServerOwner(const char *name, Oid newOwnerId);
void AlterForeignServerOwner_oid(Oid srvId, Oid newOwnerId);

void RoleaddMapping(RoleaddMappingStmt *stmt);
void AlterUserMapping(AlterUserMappingStmt *stmt);
void RemoveUserMapping(RoledropMappingStmt *stmt);
void RemoveUserMappingById(Oid umId);

/* The qx_foreign_table row of the new foreign table relid and its dependency on the server. */
void CreateForeignTable(CreateForeignTableStmt *stmt, Oid relid);
/* ALTER FOREIGN TABLE ... OPTIONS (...): the table's options merged and validated by its wrapper. */
void ATExecGenericOptions(RelationData *rel, List *options);
/* ALTER FOREIGN TABLE ... ALTER COLUMN name OPTIONS (...): the same for one column's options. */
void ATExecAlterColumnGenericOptions(RelationData *rel, const char *colName, List *options);
