/*
 * Type definition commands and the domain-constraint lookup that the
 * executor checks domain values with.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

/*
 * The constraints (DomainCheckEntry) of a domain and of every domain under
 * it, in the current memory context: NOT NULL first when any level has it,
 * then each CHECK with its prepared expression. Empty for other types.
 */
List *GetDomainConstraints(Oid typeOid);

/* The OID for a new array type (a new qx_type OID). */
Oid AssignTypeArrayOid();
/* Deletes the type's qx_type row (the deletion driver's removal routine); internal error when missing. */
void RemoveTypeById(Oid typeOid);
