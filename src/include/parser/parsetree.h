/*
 * Reading range tables of analysed queries.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"

/* The range-table entry at rangetable_index (from 1). */
#define rt_fetch(rangetable_index, rangetable) \
    ((RangeTblEntry *) list_nth(rangetable, (rangetable_index) - 1))

/*
 * The name of column attnum of the entry: "*" for 0; the string belongs to
 * the entry or the catalog (not to be freed).
 */
char *get_rte_attribute_name(RangeTblEntry *rte, int attnum);
