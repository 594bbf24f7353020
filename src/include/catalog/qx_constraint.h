/*
 * The rows of qx_constraint: creating constraints of every kind with their
 * dependencies, choosing and testing names, removing, renaming and moving
 * them, finding them by name, and the functional-grouping test.
 */
#pragma once

#include "corvex.h"

#include "catalog/qx_columns.h"

struct Node;
struct List;

/* Whose constraint a name is tested for. */
enum ConstraintOwnerKind : int {
    CONSTRAINT_RELATION = 0,
    CONSTRAINT_DOMAIN = 1,
};

/*
 * Inserts a qx_constraint row and records its dependencies; returns its OID.
 * Arrays may be null when their count is 0; exclOp, when given, has
 * constraintNKeys entries. Caller is in a transaction.
 */
Oid CreateConstraintEntry(const char *constraintName, Oid constraintNamespace, char constraintType,
                          bool isDeferrable, bool isDeferred, bool isValidated, Oid relId,
                          const int16 *constraintKey, int constraintNKeys, Oid domainId, Oid indexRelId,
                          Oid foreignRelId, const int16 *foreignKey, const Oid *pfEqOp, const Oid *ppEqOp,
                          const Oid *ffEqOp, int foreignNKeys, char foreignUpdateType, char foreignDeleteType,
                          char foreignMatchType, const Oid *exclOp, Node *conExpr, const char *conBin,
                          const char *conSrc, bool conIsLocal, int conInhCount, bool conNoInherit);

/* True when a constraint of that owner in objNamespace is named conname. */
bool ConstraintNameIsUsed(ConstraintOwnerKind conCat, Oid objId, Oid objNamespace, const char *conname);

/*
 * A constraint name built from name1, name2 (may be null) and label, free in
 * namespaceid and not among others (a list of C strings); palloc'd.
 */
char *ChooseConstraintName(const char *name1, const char *name2, const char *label, Oid namespaceid,
                           List *others);

/* The deletion of a constraint object; locks its table access-exclusive. */
void RemoveConstraintById(Oid conId);
void RenameConstraintById(Oid conId, const char *newname);
/* Moves the constraints of a table (or of a domain, with isType) from oldNspId to newNspId. */
void AlterConstraintNamespaces(Oid ownerId, Oid oldNspId, Oid newNspId, bool isType);

/* The OID of the table's (domain's) constraint named conname; 0 when missing and missing_ok. */
Oid get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok);
Oid get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok);

/*
 * True when a non-deferrable primary key of relid has all its columns among
 * the plain Vars (varno, varlevelsup) of grouping_columns; its OID is then
 * appended to *constraintDeps.
 */
bool check_functional_grouping(Oid relid, Index varno, Index varlevelsup, List *grouping_columns,
                               List **constraintDeps);
