/*
 * Checking values against a domain's NOT NULL flag and CHECK constraints,
 * for server code and modules holding values already converted to the
 * domain's base type. The domain input functions use the same checks.
 */
#pragma once

#include "corvex.h"

/*
 * Raises the domain's error when value (null when isnull) fails one of its
 * constraints. extra, when given, is a cache slot kept between calls;
 * mcxt (default the current context) holds what the slot keeps.
 */
void domain_check(Datum value, bool isnull, Oid domainType, void **extra, MemoryContext mcxt);
