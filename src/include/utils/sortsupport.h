/*
 * Sort support: a sort asks a type's sort-support function to fill in a
 * comparator that compares two datums without building a call frame.
 *
 * TODO(standin:executor): the sort module completes this record (collation,
 * abbreviated keys, the caller's memory context).
 */
#pragma once

#include "corvex.h"

struct SortSupportData;
using SortSupport = SortSupportData *;

struct SortSupportData {
    /* below 0, 0 or above 0 as x sorts before, with or after y */
    int (*comparator)(Datum x, Datum y, SortSupport ssup);
    void *ssup_extra; /* for the comparator's own use */
};
