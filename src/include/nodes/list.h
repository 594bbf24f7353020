/*
 * Lists, the one sequence type of the server: List (cells hold pointers,
 * normally to nodes), IntList (int32) and OidList (Oid). The empty list of
 * every kind is NIL, the null pointer; a header with no cells never exists.
 *
 * Every operation allocates in the memory context current at the call, not
 * in that of the list being extended. Operations that add cells return the
 * list to keep (a new header when NIL was given); callers store the result.
 * Copies are shallow: element pointers are never copied.
 */
#pragma once

#include "nodes/nodes.h"

struct ListItem {
    union {
        void *ptr_value;
        int32 int_value;
        Oid oid_value;
    } value;
    ListItem *next;
};

struct List {
    NodeTag type; /* T_List, T_IntList or T_OidList */
    int32 length; /* at least 1 */
    ListItem *head;
    ListItem *tail;
};

#define NIL ((List *) nullptr)

static inline ListItem *list_head(const List *l) { return l ? l->head : nullptr; }
static inline ListItem *list_tail(const List *l) { return l ? l->tail : nullptr; }
static inline int list_length(const List *l) { return l ? l->length : 0; }
/* The older name of list_length. */
static inline int length(const List *l) { return list_length(l); }

#define lnext(lc) ((lc)->next)
#define lfirst(lc) ((lc)->value.ptr_value)
#define lfirst_int(lc) ((lc)->value.int_value)
#define lfirst_oid(lc) ((lc)->value.oid_value)
#define lfirst_node(type, lc) ((type *) lfirst(lc))

#define linitial(l) lfirst(list_head(l))
#define linitial_int(l) lfirst_int(list_head(l))
#define linitial_oid(l) lfirst_oid(list_head(l))
#define lsecond(l) lfirst(lnext(list_head(l)))
#define lsecond_int(l) lfirst_int(lnext(list_head(l)))
#define lsecond_oid(l) lfirst_oid(lnext(list_head(l)))
#define llast(l) lfirst(list_tail(l))
#define llast_int(l) lfirst_int(list_tail(l))
#define llast_oid(l) lfirst_oid(list_tail(l))

/* Walks every cell of l (NIL allowed); the list must not be changed meanwhile. */
#define foreach(cell, l) for ((cell) = list_head(l); (cell) != nullptr; (cell) = lnext(cell))

#define list_make1(x1) lcons((x1), NIL)
#define list_make2(x1, x2) lcons((x1), list_make1(x2))
#define list_make3(x1, x2, x3) lcons((x1), list_make2((x2), (x3)))
#define list_make1_int(x1) lcons_int((x1), NIL)
#define list_make2_int(x1, x2) lcons_int((x1), list_make1_int(x2))
#define list_make1_oid(x1) lcons_oid((x1), NIL)
#define list_make2_oid(x1, x2) lcons_oid((x1), list_make1_oid(x2))

/* Building (in place; NIL gives a new one-cell list of the matching kind). */
List *lappend(List *list, void *datum);
List *lappend_int(List *list, int32 datum);
List *lappend_oid(List *list, Oid datum);
List *lcons(void *datum, List *list);
List *lcons_int(int32 datum, List *list);
List *lcons_oid(Oid datum, List *list);
/* Inserts after prev, a cell of the non-NIL list; returns the new cell. */
ListItem *lappend_cell(List *list, ListItem *prev, void *datum);
ListItem *lappend_cell_int(List *list, ListItem *prev, int32 datum);
ListItem *lappend_cell_oid(List *list, ListItem *prev, Oid datum);
/*
 * Moves list2's cells onto list1 and returns list1 (list2 when list1 is NIL);
 * list2's header must not be used afterwards. The same list twice is an error.
 */
List *list_concat(List *list1, List *list2);

/* Access; positions count from 0 and must lie within the list. */
ListItem *list_nth_cell(const List *list, int n);
void *list_nth(const List *list, int n);
int32 list_nth_int(const List *list, int n);
Oid list_nth_oid(const List *list, int n);

/* Membership: by equal(), by pointer identity, by value. */
bool list_member(const List *list, const void *datum);
bool list_member_ptr(const List *list, const void *datum);
bool list_member_int(const List *list, int32 datum);
bool list_member_oid(const List *list, Oid datum);

/*
 * Removal, in place; removing the last cell frees the header and gives NIL.
 * The by-value forms remove the first match only.
 */
List *list_delete_cell(List *list, ListItem *cell, ListItem *prev);
List *list_delete(List *list, void *datum);
List *list_delete_ptr(List *list, void *datum);
List *list_delete_int(List *list, int32 datum);
List *list_delete_oid(List *list, Oid datum);
List *list_delete_first(List *list);
/* Keeps the first new_size cells (the cut-off cells are not freed); <= 0 gives NIL. */
List *list_truncate(List *list, int new_size);

/*
 * Set-like operations. The results keep list1's order (and its repeats),
 * then the order of list2's qualifying elements; a list2 element is added
 * only when the list being built does not hold it yet.
 */
List *list_union(const List *list1, const List *list2);
List *list_union_ptr(const List *list1, const List *list2);
List *list_union_int(const List *list1, const List *list2);
List *list_union_oid(const List *list1, const List *list2);
List *list_intersection(const List *list1, const List *list2);
List *list_difference(const List *list1, const List *list2);
List *list_difference_ptr(const List *list1, const List *list2);
List *list_difference_int(const List *list1, const List *list2);
List *list_difference_oid(const List *list1, const List *list2);
List *list_append_unique(List *list, void *datum);
List *list_append_unique_ptr(List *list, void *datum);
List *list_append_unique_int(List *list, int32 datum);
List *list_append_unique_oid(List *list, Oid datum);
List *list_concat_unique(List *list1, const List *list2);
List *list_concat_unique_ptr(List *list1, const List *list2);
List *list_concat_unique_int(List *list1, const List *list2);
List *list_concat_unique_oid(List *list1, const List *list2);

/* Shallow copies in the current context; NIL gives NIL. */
List *list_copy(const List *list);
/* The cells after the first nskip (negative counts as 0). */
List *list_copy_tail(const List *list, int nskip);

/* Frees the cells and the header (the elements stay); NIL is allowed. */
void list_free(List *list);
/* Also frees each element of a List, one chunk each (no tree walk). */
void list_free_deep(List *list);
