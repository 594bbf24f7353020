/*
 * The plan cache: saved plans of prepared statements and of procedural
 * language queries, shared by reference and replanned on invalidation.
 */
#pragma once

#include "c.h"

struct CachedPlan;

/* Marks every cached plan invalid (after a change that may alter plans). */
void ResetPlanCache();
/* Drops one reference to plan; with useResOwner, the current owner records it. */
void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner);
