/*
 * Lists of node pointers.
 *
 * TODO(standin): the node model's lists (cells, integer and Oid lists, the
 * full operation set) replace this minimal form.
 */
#pragma once

#include "nodes/nodes.h"

struct List {
    NodeTag type; /* T_List */
    int length;
    int max_length;
    void **elements;
};
#define NIL ((List *) nullptr)

static inline int list_length(const List *l) { return l ? l->length : 0; }
static inline void *list_nth(const List *l, int n) { return l->elements[n]; }
/* Appends in CurrentMemoryContext; returns the list to keep. */
List *lappend(List *list, void *datum);
List *list_make1(void *x1);
List *list_make2(void *x1, void *x2);

/* A string value node. */
struct Value {
    NodeTag type; /* T_String */
    char *str;
};
#define strVal(v) (((Value *) (v))->str)
Value *makeString(char *str);
