/*
 * Definition commands' helpers over option lists (DefElem items).
 */
#pragma once

#include "nodes/parsenodes.h"

/* The "oids" option with the value 1 or 0. */
DefElem *defWithOids(bool value);

/* The definition's value as text: numbers formatted, strings and names as written; ERROR without a value. */
char *defGetString(DefElem *def);

/*
 * name1, "_", name2 (when not null), "_", label (when not null), with the
 * longer of name1 and name2 shortened on character boundaries until the
 * whole fits in NAMEDATALEN - 1 bytes; palloc'd.
 */
char *makeObjectName(const char *name1, const char *name2, const char *label);
