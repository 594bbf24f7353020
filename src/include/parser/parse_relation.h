/*
 * Range-table entries and name resolution in the range table: building the
 * entries of one query level, opening tables for analysis, marking columns
 * read, and finding which entry and column a name means across the levels of
 * a ParseState chain. Callers are parse analysis, the rewriter and the
 * planner's sub-link pull-up.
 */
#pragma once

#include "corvex.h"

#include "nodes/parsenodes.h"
#include "parser/parse_node.h"
#include "storage/lock.h"
#include "utils/acl.h"

/* The settings sql_inheritance and default_with_oids. */
#include "guc_vars/parser/parse_relation.h"

/* ---- building entries ---- */

/*
 * Builders of range-table entries. Each returns the new entry, appended to
 * the state's rangeTable when a state is given (addRangeTableEntry needs one).
 */
RangeTblEntry *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh,
                                  bool inFromCl);
RangeTblEntry *addRangeTableEntryForRelation(ParseState *pstate, RelationData *rel, Alias *alias,
                                             bool inh, bool inFromCl);
RangeTblEntry *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias,
                                             bool inFromCl);
RangeTblEntry *addRangeTableEntryForFunction(ParseState *pstate, char *funcname, Node *funcexpr,
                                             RangeFunction *rangefunc, bool inFromCl);
RangeTblEntry *addRangeTableEntryForValues(ParseState *pstate, List *exprs, List *collations,
                                           Alias *alias, bool inFromCl);
RangeTblEntry *addRangeTableEntryForJoin(ParseState *pstate, List *colnames, JoinKind jointype,
                                         List *aliasvars, Alias *alias, bool inFromCl);
RangeTblEntry *addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte, Index levelsup,
                                        RangeVar *rv, bool inFromCl);

/*
 * Opens a table for analysis with lockmode; errors carry the name's cursor
 * position. The caller closes it (keeping the lock).
 */
RelationData *parserOpenTable(ParseState *pstate, const RangeVar *relation, LockMode lockmode);

/* Adds rte to the join list and/or the two visibility scopes; no conflict check. */
void addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList,
                   bool addToRelationScope, bool addToColumnScope);

/*
 * Opens and installs the target table of INSERT/UPDATE/DELETE with
 * row-exclusive lock and returns its range-table index.
 */
int setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
                   AclMode requiredPerms);

/* Whether inheritance children are scanned for an InhOption. */
bool interpretInhOption(InhOption inhOpt);
/* Whether a new table gets OIDs: its "oids" option, else default_with_oids. */
bool interpretOidsOption(List *defList);

/* Records that a column (0 = whole row) of an entry is read; rte may be null. */
void markRTEForSelectPriv(ParseState *pstate, RangeTblEntry *rte, int rtindex, int col);
/* The same for a Var, found rte levels up through parentState; rte may be null. */
void markVarForSelectPriv(ParseState *pstate, Var *var, RangeTblEntry *rte);

/* Whether a FOR UPDATE/SHARE of this level (or of a parent) covers refname. */
bool isLockedRefname(ParseState *pstate, const char *refname);
/* The query's RowMarkClause for range-table index rtindex, or null. */
RowMarkClause *get_parse_rowmark(Query *qry, Index rtindex);

/* ---- name resolution ---- */

/*
 * The visible entry the qualifier names, or null. With sublevels_up null only
 * the current level is searched; otherwise every level outward, and
 * *sublevels_up tells where.
 */
RangeTblEntry *refnameRangeTblEntry(ParseState *pstate, const char *schemaname, const char *refname,
                                    int location, int *sublevels_up);
/* The nearest visible CTE of that name with its levels up, or null. */
CommonTableExpr *scanNameSpaceForCTE(ParseState *pstate, const char *refname, Index *ctelevelsup);
/* Whether some level has a not-yet-visible WITH item of that name. */
bool isFutureCTE(ParseState *pstate, const char *refname);
/* Any entry of any level matching the name, visible or not (for error hints only). */
RangeTblEntry *searchRangeTable(ParseState *pstate, RangeVar *relation);
/* Raises 42712 when an entry of namespace1 clashes by reference name with one of namespace2. */
void checkNameSpaceConflicts(ParseState *pstate, List *namespace1, List *namespace2);
/*
 * The 1-based range-table index of rte (found by identity); with
 * sublevels_up, enclosing levels are searched too and it gets the level.
 */
int RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up);
/* The entry at varno in the range table sublevels_up levels up. */
RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up);
/* The CommonTableExpr a CTE entry refers to; rtelevelsup -1 means find it. */
CommonTableExpr *GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup);
/* A Var (marked for SELECT) for colname in rte, or null. */
Node *scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname, int location);
/* A Var for an unqualified column, innermost level first, or null. */
Node *colNameToVar(ParseState *pstate, char *colname, bool localonly, int location);
/* Raises the missing-table error for relation, with a hint when one helps. */
[[noreturn]] void errorMissingRTE(ParseState *pstate, RangeVar *relation);

/*
 * The column names (new String values) and/or values (usually Vars, with the
 * given location) of an entry; either out may be null. Dropped columns are
 * skipped unless include_dropped (empty name, null constant).
 */
void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location,
               bool include_dropped, List **colnames, List **colvars);
/* Target entries for rte.* (numbered from nextResultNumber), columns marked read. */
List *expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up,
                     int location);

/* ---- columns of an open relation ---- */

/* The live column of that name (1-based), a system column when sysColOK, else 0. */
int attnameAttNum(RelationData *rd, const char *attname, bool sysColOK);
/* The system column number of that name, else 0. */
int specialAttNum(const char *attname);
/* Name, type and collation of column attid (system columns for attid < 1). */
const NameData *attnumAttName(RelationData *rd, int attid);
Oid attnumTypeId(RelationData *rd, int attid);
Oid attnumCollationId(RelationData *rd, int attid);
