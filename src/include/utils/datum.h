/*
 * Sizing, copying and bytewise comparison of a Datum given its type's length
 * (positive: fixed; -1: varlena; -2: NUL-terminated string) and by-value flag.
 */
#pragma once

#include "corvex.h"

Size datumGetSize(Datum value, bool typByVal, int typLen);
/* Copies a by-reference value into the current context; by-value is returned as is. */
Datum datumCopy(Datum value, bool typByVal, int typLen);
/* Bytewise identity, not the type's equality operator. */
bool datumIsEqual(Datum value1, Datum value2, bool typByVal, int typLen);
