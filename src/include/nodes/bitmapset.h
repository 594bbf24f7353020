/*
 * Sets of non-negative int32 members (range-table indexes, column numbers,
 * parameter numbers ...) stored as a word count and 32-bit words. The null
 * pointer is the empty set; a non-null set whose words are all zero counts
 * as empty everywhere. Sets are allocated in the current memory context.
 *
 * The operations that change a set recycle their first argument: store the
 * result and do not use the old pointer again.
 */
#pragma once

#include "c.h"

using bitmapword = uint32;
#define BITS_PER_BITMAPWORD 32

struct Bitmapset {
    int32 word_count;     /* at least 1 */
    bitmapword words[];   /* member x is bit x % 32 of word x / 32 */
};

enum BitmapsetCompare {
    BMS_SAME = 0,            /* the same members */
    BMS_FIRST_IN_SECOND = 1, /* the first is a proper subset of the second */
    BMS_SECOND_IN_FIRST = 2, /* the second is a proper subset of the first */
    BMS_NEITHER = 3,
};

enum BitmapsetMembership {
    BMS_NONE = 0,
    BMS_ONE = 1,
    BMS_SEVERAL = 2, /* two or more */
};

/* New sets; the inputs are untouched. */
Bitmapset *bms_copy(const Bitmapset *a);
Bitmapset *bms_make_singleton(int x);
Bitmapset *bms_union(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_intersect(const Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_difference(const Bitmapset *a, const Bitmapset *b);

/* Tests. */
bool bms_equal(const Bitmapset *a, const Bitmapset *b);
bool bms_is_subset(const Bitmapset *a, const Bitmapset *b);
BitmapsetCompare bms_subset_compare(const Bitmapset *a, const Bitmapset *b);
bool bms_is_member(int x, const Bitmapset *a);
bool bms_overlap(const Bitmapset *a, const Bitmapset *b);
bool bms_nonempty_difference(const Bitmapset *a, const Bitmapset *b);
/* The only member; errors for an empty set or one with several members. */
int bms_singleton_member(const Bitmapset *a);
int bms_num_members(const Bitmapset *a);
BitmapsetMembership bms_membership(const Bitmapset *a);
bool bms_is_empty(const Bitmapset *a);
/* 0 for an empty set; trailing zero words do not change the hash. */
uint32 bms_hash_value(const Bitmapset *a);

/* Changing a set (a is recycled). */
Bitmapset *bms_add_member(Bitmapset *a, int x);
Bitmapset *bms_del_member(Bitmapset *a, int x);
Bitmapset *bms_add_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_int_members(Bitmapset *a, const Bitmapset *b);
Bitmapset *bms_del_members(Bitmapset *a, const Bitmapset *b);
/* The union, consuming both inputs. */
Bitmapset *bms_join(Bitmapset *a, Bitmapset *b);
/* Removes and returns the lowest member; -1 when the set is empty. */
int bms_first_member(Bitmapset *a);
void bms_free(Bitmapset *a);
