/*
 * Rule look-ups and the relation's rule flag in qx_class, for rule
 * definition, removal and the commands naming rules.
 */
#pragma once

#include "corvex.h"

/* Whether the relation has a rule of that name. */
bool IsDefinedRewriteRule(Oid owningRel, const char *ruleName);

/* Sets relhasrules (and relkind 'v' when the relation becomes a view); invalidates its cache entry always. */
void SetRelationRuleStatus(Oid relationId, bool relHasRules, bool relIsBecomingView);

/* The rule's OID, or 0 when missing and missing_ok. */
Oid get_rewrite_oid(Oid relid, const char *rulename, bool missing_ok);
/* The same for a rule named without its relation, whose OID goes to *relid when given. */
Oid get_rewrite_oid_without_relid(const char *rulename, Oid *relid, bool missing_ok);
