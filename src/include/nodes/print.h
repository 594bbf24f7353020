/*
 * Debug printing of node trees: the text form wrapped or indented into
 * readable lines, on standard output or in the server log, and compact
 * forms of range tables, expressions, target lists, path keys and slots.
 * Nothing printed here is ever parsed back.
 */
#pragma once

#include "corvex.h"

#include "nodes/nodes.h"
#include "nodes/list.h"

struct TupleTableSlot;

/* Writes the tree's text form, wrapped, to standard output and flushes it. */
void print(const void *obj);
/* The same, indented by nesting. */
void pprint(const void *obj);
/* Reports "title:" at elevel with the tree's text (indented when pretty) as the detail. */
void elog_node_display(int elevel, const char *title, const void *obj, bool pretty);
/* The text wrapped into lines of at most 78 characters; a new string. */
char *format_node_dump(const char *dump);
/* The text indented by nesting, lines of at most 78 characters; a new string. */
char *pretty_format_node_dump(const char *dump);
void print_rt(const List *rtable);
/* The expression in a compact infix form, without a newline. */
void print_expr(const Node *expr, const List *rtable);
void print_pathkeys(const List *pathkeys, const List *rtable);
void print_tl(const List *tlist, const List *rtable);
void print_slot(TupleTableSlot *slot);
