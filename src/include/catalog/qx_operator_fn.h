/*
 * Operator rows of qx_operator: defining an operator, the shell operators
 * that stand for commutators and negators not defined yet, and the links
 * between an operator and its commutator and negator. Callers have resolved
 * names to OIDs; all need an open transaction.
 */
#pragma once

#include "corvex.h"

#include "access/htup.h"

struct List;

/*
 * Defines the operator, filling in its shell when one exists (keeping its
 * OID), and links the commutator and negator (name lists, or null), making
 * shells for those that do not exist. leftTypeId or rightTypeId 0 for a
 * prefix or postfix operator.
 */
void OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId,
                    Oid procedureId, List *commutatorName, List *negatorName, Oid restrictionId, Oid joinId,
                    bool canMerge, bool canHash);

/* Enters a shell operator owned by the current role; its OID. */
Oid OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId);

/* The operator of exactly that name, schema and operand types, or 0; *defined: it has a function. */
Oid OperatorGet(const char *operatorName, Oid operatorNamespace, Oid leftObjectId, Oid rightObjectId, bool *defined);

/* As OperatorGet through the search path for a possibly qualified name list. */
Oid OperatorLookup(List *operatorName, Oid leftObjectId, Oid rightObjectId, bool *defined);

/* Whether name may name an operator. */
bool validOperatorName(const char *name);

/*
 * The commutator (isCommutator) or negator named otherOp with the operand
 * types given, made as a shell when it does not exist; 0 for a commutator
 * that is the operator being defined (operatorName in operatorNamespace on
 * leftTypeId, rightTypeId).
 */
Oid get_other_operator(List *otherOp, Oid otherLeftTypeId, Oid otherRightTypeId, const char *operatorName,
                       Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId, bool isCommutator);

/* Points the commutator's and the negator's unset links at baseId; set links are kept. */
void OperatorUpd(Oid baseId, Oid commId, Oid negId);

/* Drops and records again what the operator row depends on. */
void makeOperatorDependencies(HeapTuple tuple);
