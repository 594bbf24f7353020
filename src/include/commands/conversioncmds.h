/*
 * CREATE [DEFAULT] CONVERSION: the command that makes a qx_conversion row
 * after checking its encodings and its conversion procedure.
 */
#pragma once

#include "nodes/parsenodes.h"

/*
 * Makes the conversion stmt describes, in its creation schema, owned by the
 * current user; the procedure is called once on empty input first, so that
 * one that refuses the pair fails the command. Needs an open transaction.
 */
void CreateConversionCommand(CreateConversionStmt *stmt);
/* ALTER CONVERSION ... RENAME TO; the current user must own it. */
void RenameConversion(List *name, const char *newname);
/* ALTER CONVERSION ... OWNER TO, by name or by OID (REASSIGN OWNED); no change when the owner is the same. */
void AlterConversionOwner(List *name, Oid newOwnerId);
void AlterConversionOwner_oid(Oid conversionOid, Oid newOwnerId);
/* ALTER CONVERSION ... SET SCHEMA; the _oid form returns the old schema. */
void AlterConversionNamespace(List *name, const char *newschema);
Oid AlterConversionNamespace_oid(Oid conversionOid, Oid newNspOid);
