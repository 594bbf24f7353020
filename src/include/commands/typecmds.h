/*
 * Type definition commands and the domain-constraint lookup that the
 * executor checks domain values with.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"

/*
 * The constraints (DomainCheckEntry) of a domain and of every domain under
 * it, in the current memory context: NOT NULL first when any level has it,
 * then each CHECK with its prepared expression. Empty for other types.
 */
List *GetDomainConstraints(Oid typeOid);

/* Binary-upgrade mode: the OID of the next array type when not zero; reset once used. */
extern Oid binary_upgrade_next_array_qx_type_oid;

/* The OID for a new array type: the binary-upgrade preset, else a new qx_type OID. */
Oid AssignTypeArrayOid();
/* Deletes the type's qx_type row (the deletion driver's removal routine); internal error when missing. */
void RemoveTypeById(Oid typeOid);

struct CreateDomainStmt;
struct Constraint;
struct RelationData;
struct HeapTupleData;
struct Node;

/* One table holding columns of a domain: its open relation and their ascending column numbers. */
struct DomainRelColumns {
    RelationData *rel;
    int natts;
    int *atts;
};

/* CREATE DOMAIN. */
void DefineDomain(CreateDomainStmt *stmt);
/* ALTER DOMAIN ... SET DEFAULT (defaultRaw null: DROP DEFAULT). */
void AlterDomainDefault(List *names, Node *defaultRaw);
/* ALTER DOMAIN ... SET NOT NULL (notNull) or DROP NOT NULL; SET scans stored values first. */
void AlterDomainNotNull(List *names, bool notNull);
/* ALTER DOMAIN ... ADD CONSTRAINT (CHECK only); validates stored values unless NOT VALID. */
void AlterDomainAddConstraint(List *names, Node *newConstraint);
/* ALTER DOMAIN ... DROP CONSTRAINT [IF EXISTS]. */
void AlterDomainDropConstraint(List *names, const char *constrName, DropMode behavior, bool missing_ok);
/* ALTER DOMAIN ... VALIDATE CONSTRAINT. */
void AlterDomainValidateConstraint(List *names, const char *constrName);
/* ERROR unless the type row is a domain the current user owns. */
void checkDomainOwner(HeapTupleData *tup);
/* Stores a CHECK constraint of the domain (naming it when unnamed); returns its node text. */
char *domainAddConstraint(Oid domainOid, Oid domainNamespace, Oid baseTypeOid, int32 typMod, Constraint *constr,
                          const char *domainName);
/* ERROR 23514 when a stored value of the domain (or of a domain over it) fails the check ccbin. */
void validateDomainConstraint(Oid domainoid, const char *ccbin);
/* The tables with columns of the domain or of domains over it (DomainRelColumns), locked with lockmode. */
List *get_rels_with_domain(Oid domainOid, LockMode lockmode);

struct CreateEnumStmt;
struct CreateRangeStmt;
struct AlterEnumStmt;
struct RangeVar;
struct RenameStmt;

/* CREATE TYPE name (...) and the shell form CREATE TYPE name (parameters NIL); superusers only. */
void DefineType(List *names, List *parameters);
/* CREATE TYPE ... AS ENUM. */
void DefineEnum(CreateEnumStmt *stmt);
/* ALTER TYPE ... ADD VALUE; the caller refuses it inside a transaction block. */
void AlterEnum(AlterEnumStmt *stmt);
/* ERROR unless the type row is an enum the current user owns. */
void checkEnumOwner(HeapTupleData *tup);
/* CREATE TYPE ... AS RANGE, with its array type and two constructors. */
void DefineRange(CreateRangeStmt *stmt);
/* CREATE TYPE ... AS (columns): a relation of kind composite type; returns its OID. */
Oid DefineCompositeType(RangeVar *typevar, List *coldeflist);
/* ALTER TYPE / ALTER DOMAIN ... RENAME TO. */
void RenameType(RenameStmt *stmt);
/* ALTER TYPE / ALTER DOMAIN ... OWNER TO; the access-control list follows the owner. */
void AlterTypeOwner(List *names, Oid newOwnerId, ObjectKind objecttype);
/* Sets the owner (and of the array type) without privilege checks; hasDependEntry moves the owner dependency. */
void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId, bool hasDependEntry);
/* ALTER TYPE / ALTER DOMAIN ... SET SCHEMA; returns the old schema. */
Oid AlterTypeNamespace(List *names, const char *newschema, ObjectKind objecttype);
Oid AlterTypeNamespace_oid(Oid typeOid, Oid nspOid);
Oid AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool isImplicitArray, bool errorOnTableType);
