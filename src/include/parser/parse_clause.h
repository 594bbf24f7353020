/*
 * The clauses of a query level around its target list: FROM (range-table
 * entries and the join tree), WHERE-like conditions, LIMIT/OFFSET, ORDER BY,
 * GROUP BY, DISTINCT [ON] and window definitions. Called by statement
 * analysis and, for ordered and DISTINCT aggregates, by aggregate analysis;
 * everything allocates in the current memory context.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"

/* Which clause a SQL92 target-list lookup serves; the words are used in messages. */
enum ParseClauseKind : int32 {
    ORDER_CLAUSE = 0,       /* "ORDER BY" */
    GROUP_CLAUSE = 1,       /* "GROUP BY" */
    DISTINCT_ON_CLAUSE = 2, /* "DISTINCT ON" */
};

/* ---- FROM, WHERE, LIMIT ---- */

/*
 * Analyses the FROM list into range-table entries, joinTreeItems and the two
 * visibility scopes of pstate, item by item (a later item sees the earlier ones).
 */
void transformFromClause(ParseState *pstate, List *frmList);

/*
 * A raw FROM item analysed: a RangeTblRef, or the JoinExpr updated in place.
 * Hands back the item's top entry and its index, its relation-scope list and
 * the set of range-table indexes it contains.
 */
Node *transformFromClauseItem(ParseState *pstate, Node *n, RangeTblEntry **top_rte, int *top_rti,
                              List **relnamespace, Bitmapset **containedRels);

/* A WHERE-like condition (null for null) analysed and coerced to boolean; errors name constructName. */
Node *transformWhereClause(ParseState *pstate, Node *clause, const char *constructName);

/*
 * A LIMIT/OFFSET argument (null for null) analysed and coerced to int8; it
 * must use no column, aggregate or window function of this level.
 */
Node *transformLimitClause(ParseState *pstate, Node *clause, const char *constructName);

/* Raises the "argument of %s must not contain ..." errors for an analysed expression. */
void checkExprIsVarFree(ParseState *pstate, Node *n, const char *constructName);

/* ---- ORDER BY, GROUP BY, DISTINCT, windows ---- */

/*
 * The target entry a clause expression refers to by the SQL92 rules (output
 * name, position) falling back to the SQL99 rule; may append a junk entry.
 */
TargetEntry *findTargetlistEntrySQL92(ParseState *pstate, Node *node, List **tlist,
                                      ParseClauseKind clause);
/* The target entry whose expression equals the analysed node; appends a junk entry when none. */
TargetEntry *findTargetlistEntrySQL99(ParseState *pstate, Node *node, List **tlist);

/* The SortGroupClause list of ORDER BY (a list of SortBy); may extend *targetlist. */
List *transformSortClause(ParseState *pstate, List *orderlist, List **targetlist,
                          bool resolveUnknown, bool useSQL99);
/* The GROUP BY (or PARTITION BY) list; follows sortClause's operators for shared entries. */
List *transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist,
                           List *sortClause, bool useSQL99);
/* The DISTINCT list: the ORDER BY items, then every other output column. */
List *transformDistinctClause(ParseState *pstate, List **targetlist, List *sortClause, bool is_agg);
/* The DISTINCT ON list; the ORDER BY, when given, must begin with its expressions. */
List *transformDistinctOnClause(ParseState *pstate, List *distinctlist, List **targetlist,
                                List *sortClause);
/* The WindowClause list of the raw WindowDef list, numbered from 1. */
List *transformWindowDefinitions(ParseState *pstate, List *windowdefs, List **targetlist);

/*
 * sortlist with a clause for tle in sortby's order appended, unless one with
 * the same ordering operator (or its commutator) is there already.
 */
List *addTargetToSortList(ParseState *pstate, TargetEntry *tle, List *sortlist, List *targetlist,
                          SortBy *sortby, bool resolveUnknown);
/* grouplist with a default-operator clause for tle appended unless one refers to it. */
List *addTargetToGroupList(ParseState *pstate, TargetEntry *tle, List *grouplist, List *targetlist,
                           int location, bool resolveUnknown);
/* tle's sort/group reference, giving it the highest in tlist plus one when it has none. */
Index assignSortGroupRef(TargetEntry *tle, List *tlist);
/* Whether a clause of sortList refers to tle (with sortop or its commutator, unless sortop is 0). */
bool targetIsInSortList(TargetEntry *tle, Oid sortop, List *sortList);
/* The first WindowClause of wclist named name, or null. */
WindowClause *findWindowClause(List *wclist, const char *name);
/* A frame offset (null for null) analysed for frameOptions' mode. */
Node *transformFrameOffset(ParseState *pstate, int frameOptions, Node *clause);
