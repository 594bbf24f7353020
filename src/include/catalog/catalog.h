/*
 * Facts about catalog relations that do not need a catalog lookup.
 */
#pragma once

#include "c.h"

/* The relation is shared by all databases (a shared catalog, its index or TOAST table). */
bool IsSharedRelation(Oid relationId);
