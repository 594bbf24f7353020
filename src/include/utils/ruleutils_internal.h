/*
 * The deparser's own records and printers, shared by the expression and
 * query printer (ruleutils.cpp) and the catalog text functions
 * (ruleutils_defs.cpp). Nothing outside those files includes this.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "utils/ruleutils.h"

struct Query;
struct PlanNodeState;

/* The state of one deparse call; lives on the caller's stack. */
struct DeparseContext {
    StringInfo buf;           /* output; printers may point it at a scratch buffer for a while */
    List *namespaces;         /* DeparseNamespace, innermost level first */
    List *windowClause;       /* WindowClause of the SELECT level being printed */
    List *windowTList;        /* the target list the window clauses refer to */
    int prettyFlags;          /* PRETTYFLAG_PAREN | PRETTYFLAG_INDENT */
    int indentLevel;          /* spaces before the next line under PRETTYFLAG_INDENT */
    bool varprefix;           /* print every column reference with its range-table name */
};

/* One query level's naming scope; allocated zeroed. */
struct DeparseNamespace {
    List *rtable;
    List *ctes;
    PlanNodeState *planstate;      /* plan trees only */
    List *ancestors;               /* plan-state nodes above planstate, nearest first */
    PlanNodeState *outer_planstate;
    PlanNodeState *inner_planstate;
    List *outer_tlist;
    List *inner_tlist;
    List *index_tlist;
};

constexpr int PRETTYINDENT_STD = 8;
constexpr int PRETTYINDENT_JOIN = 13;
constexpr int PRETTYINDENT_JOIN_ON = PRETTYINDENT_JOIN - PRETTYINDENT_STD;
constexpr int PRETTYINDENT_VAR = 4;
constexpr int PRETTYFLAG_BOTH = PRETTYFLAG_PAREN | PRETTYFLAG_INDENT;
constexpr int WRAP_COLUMN_DEFAULT = 79;

/* The wrap column of target and FROM lists; negative turns wrapping off. */
extern int pretty_wrap;

/* Sets pretty_wrap for one scope and puts 79 back however the scope is left. */
struct PrettyWrapScope {
    explicit PrettyWrapScope(int wrap) { pretty_wrap = wrap; }
    ~PrettyWrapScope() { pretty_wrap = WRAP_COLUMN_DEFAULT; }
    PrettyWrapScope(const PrettyWrapScope &) = delete;
    PrettyWrapScope &operator=(const PrettyWrapScope &) = delete;
};

/* Prints a whole query into buf; resultDesc (or null) names a view's output columns. */
void get_query_def(Query *query, StringInfo buf, List *parentnamespace, TupleDesc resultDesc, int prettyFlags,
                   int startIndent);
/* Prints one expression into context->buf. */
void get_rule_expr(Node *node, DeparseContext *context, bool showimplicit);
/* Starts a new line under PRETTYFLAG_INDENT (see the routine). */
void appendContextKeyword(DeparseContext *context, const char *str, int indentBefore, int indentAfter,
                          int indentPlus);

/* Names, schema-qualified only where the bare name would find something else. */
char *get_relation_name(Oid relid);
char *generate_relation_name(Oid relid, List *namespaces);
char *generate_function_name(Oid funcid, int nargs, List *argnames, const Oid *argtypes, bool *use_variadic_p);
char *generate_operator_name(Oid operid, Oid arg1, Oid arg2);

/* Plan-state attention switching; the save area belongs to the caller. */
void set_deparse_planstate(DeparseNamespace *dpns, PlanNodeState *ps);
void push_child_plan(DeparseNamespace *dpns, PlanNodeState *ps, DeparseNamespace *save);
void pop_child_plan(DeparseNamespace *dpns, DeparseNamespace *save);
void push_ancestor_plan(DeparseNamespace *dpns, ListItem *ancestor_cell, DeparseNamespace *save);
void pop_ancestor_plan(DeparseNamespace *dpns, DeparseNamespace *save);
