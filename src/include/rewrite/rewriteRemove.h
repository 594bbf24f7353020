/*
 * Removal of a rule's qx_rewrite row, called by the dependency machinery
 * when a rule or its relation is dropped.
 */
#pragma once

#include "corvex.h"

/* Deletes the rule's row; holds AccessExclusiveLock on its relation until the end of the transaction. */
void RemoveRewriteRuleById(Oid ruleOid);
