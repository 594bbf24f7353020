/*
 * Definition commands' helpers over option lists (DefElem items).
 */
#pragma once

#include "nodes/parsenodes.h"

/* The "oids" option with the value 1 or 0. */
DefElem *defWithOids(bool value);

/* The definition's value as text: numbers formatted, strings and names as written; ERROR without a value. */
char *defGetString(DefElem *def);
