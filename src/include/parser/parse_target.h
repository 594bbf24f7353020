/*
 * Target lists of a query level: select lists with their "*" expansion,
 * output column names and origins, INSERT column lists, and assignments
 * to columns (with subscripts and fields) of the target relation.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "parser/parse_node.h"

/*
 * The column name for the raw expression node: the last name of a column
 * reference, a function's name, a cast's type name and the like; "?column?"
 * when nothing fits. The result is palloc'd or a constant.
 */
char *FigureColname(Node *node);

/*
 * A raw name for an index expression column: FigureColname's name when it
 * found one, else null.
 */
char *FigureIndexColname(Node *node);

/*
 * One target entry for the raw expression node (analysed unless expr is
 * given), named colname or, for a non-junk entry without one, by
 * FigureColname; takes the next result number of pstate.
 */
TargetEntry *transformTargetEntry(ParseState *pstate, Node *node, Node *expr, char *colname,
                                  bool resjunk);

/* The target list of a list of ResTarget, with the "*" forms expanded. */
List *transformTargetList(ParseState *pstate, List *targetlist);

/*
 * The analysed expressions of a raw expression list (VALUES rows, ROW()
 * arguments); "*" forms expand to their column values; SetToDefault passes.
 */
List *transformExpressionList(ParseState *pstate, List *exprlist);
/*
 * transformExpressionList of a list made for this use alone (a row of a
 * multi-row INSERT): without "*" forms each expression takes the place of
 * its raw form in the list, which is returned.
 */
List *transformOwnExpressionList(ParseState *pstate, List *exprlist);

/* Fills resorigtbl/resorigcol of every entry: the table column it comes from. */
void markTargetListOrigins(ParseState *pstate, List *targetlist);

/*
 * expr prepared for storing into column attrno (named colname) of the
 * target relation, through the subscripts and field names of indirection.
 */
Expr *transformAssignedExpr(ParseState *pstate, Expr *expr, char *colname, int attrno,
                            List *indirection, int location);

/* UPDATE: replaces tle's expression by transformAssignedExpr's and renumbers/renames it. */
void updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname, int attrno,
                           List *indirection, int location);

/*
 * The ResTargets naming the columns of an INSERT (all live columns when
 * cols is NIL) and, through attrnos, their column numbers (an int list).
 */
List *checkInsertTargets(ParseState *pstate, List *cols, List **attrnos);

/* The row description a record-typed Var (seen levelsup levels below its own) stands for. */
TupleDesc expandRecordVariable(ParseState *pstate, Var *var, int levelsup);

/* The first entry of tlist with result number resno, or null. */
TargetEntry *get_tle_by_resno(List *tlist, int resno);
