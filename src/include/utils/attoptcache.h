/*
 * The parsed options of table columns (n_distinct, n_distinct_inherited),
 * cached per backend and emptied whenever any qx_attribute row changes.
 */
#pragma once

#include "corvex.h"

#include "access/reloptions.h"

/* A copy in the current memory context of the column's parsed options, or null when it has none. */
AttributeOptions *get_attribute_options(Oid attrelid, int attnum);
