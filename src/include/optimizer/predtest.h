/*
 * Predicate proofs: whether a list of clauses, all true, implies or refutes a
 * predicate (partial indexes, redundant index quals, constraint exclusion).
 * A false answer means no proof was found.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"

/* Whether the implicit-AND clause list, all true, makes every item of the predicate list true. */
bool predicate_implied_by(List *predicate_list, List *restrictinfo_list);
/* Whether the implicit-AND clause list, all true, makes the predicate list false or null. */
bool predicate_refuted_by(List *predicate_list, List *restrictinfo_list);
