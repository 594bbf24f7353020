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

/*
 * The type, modifier and collation of column attnum of the entry; 42703 for
 * a dropped column.
 */
void get_rte_attribute_type(RangeTblEntry *rte, int attnum, Oid *vartype, int32 *vartypmod,
                            Oid *varcollid);

/* Whether column attnum of the entry is a dropped one. */
bool get_rte_attribute_is_dropped(RangeTblEntry *rte, int attnum);
