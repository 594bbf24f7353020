/*
 * Range-table entries of one query level and name resolution across the
 * levels of a ParseState chain.
 */
#include "corvex.h"

#include "parser/parse_relation.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/qx_columns.h"
#include "catalog/heap.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/strcase.h"
#include "parser/parsetree.h"
#include "utils/catcache.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace {

// Zero has two meanings here: "no such column" as a result of specialAttNum and attnameAttNum, and
// the whole row as the col or attnum argument of markRTEForSelectPriv and get_rte_attribute_name.
// User columns count from 1 and system columns lie below zero.
constexpr int InvalidAttrNumber = 0;

/* Most columns a join may have (its alias list). */
constexpr int MaxJoinColumns = 32767;

/* One attribute row of a relation: type, modifier, collation and the dropped flag. */
struct AttributeFacts {
    Oid atttypid;
    int32 atttypmod;
    Oid attcollation;
    bool attisdropped;
};

// Copies the needed fields out of the catalog row, so callers hold no cache reference afterwards.
// When there is no such row it returns false and leaves *facts unset. A dropped column can still
// have a row, so success does not mean the column is live; callers look at attisdropped.
bool read_attribute(Oid relid, int attnum, AttributeFacts *facts)
{
    HeapTuple tp = SearchSysCache2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum((int16) attnum));
    if (tp == nullptr)
        return false;
    bool isnull;
    facts->atttypid = DatumGetObjectId(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_atttypid, &isnull));
    facts->atttypmod = DatumGetInt32(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_atttypmod, &isnull));
    facts->attcollation =
        DatumGetObjectId(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_attcollation, &isnull));
    facts->attisdropped =
        DatumGetBool(SysCacheGetAttr(ATTRIBUTE_BY_NUMBER, tp, Anum_qx_attribute_attisdropped, &isnull));
    // The release has to follow the last field read, because the tuple may not be used once its
    // reference is given up.
    ReleaseSysCache(tp);
    return true;
}

// The default argument is evaluated where the call is written, so the error carries the name of
// the calling function and not of this helper.
void read_attribute_or_error(Oid relid, int attnum, AttributeFacts *facts, const char *routine = __builtin_FUNCTION())
{
    if (!read_attribute(relid, attnum, facts))
        elog_as(routine, ERROR, "cache lookup failed for attribute %d of relation %u", attnum, relid);
}

/* The entries of one level's relationScope whose reference name is refname. */
RangeTblEntry *scanNameSpaceForRefname(ParseState *pstate, const char *refname, int location)
{
    RangeTblEntry *result = nullptr;
    ListItem *l;
    foreach (l, pstate->relationScope) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        if (strcmp(rte->eref->aliasname, refname) == 0) {
            // The scan goes on after the first match for this test alone: two entries of one name
            // at the same level are an error, not a choice by list order.
            if (result != nullptr)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
                                errmsg("table reference \"%s\" is ambiguous", refname),
                                parser_errposition(pstate, location)));
            result = rte;
        }
    }
    return result;
}

/* Unaliased relation entries of relid in one level's relationScope. */
RangeTblEntry *scanNameSpaceForRelid(ParseState *pstate, Oid relid, int location)
{
    RangeTblEntry *result = nullptr;
    ListItem *l;
    foreach (l, pstate->relationScope) {
        RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
        /* An aliased table can be reached only through its alias. */
        if (rte->rtekind == RE_RELATION && rte->relid == relid && rte->alias == nullptr) {
            if (result != nullptr)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_ALIAS),
                                errmsg("table reference %u is ambiguous", relid),
                                parser_errposition(pstate, location)));
            result = rte;
        }
    }
    return result;
}

/*
 * Column names of a relation-like entry: one per column of tupdesc, the
 * alias's names first (rebuilt in the alias with empty names for dropped
 * columns), then the columns' own names.
 */
void buildRelationAliases(TupleDesc tupdesc, Alias *alias, Alias *eref)
{
    int maxattrs = tupdesc->natts;
    ListItem *aliaslc = nullptr;
    int numaliases = 0;
    int numdropped = 0;

    Assert(eref->colnames == NIL);
    if (alias != nullptr) {
        aliaslc = list_head(alias->colnames);
        numaliases = list_length(alias->colnames);
        /* Rebuilt below, with the dropped columns' empty names in place. */
        alias->colnames = NIL;
    }

    // Keeps list position equal to column number minus one. Take columns a, a dropped one, and c.
    // Alias t(x, y) gives x, "", y in both lists. Alias t(x) gives x, "", c in eref but only x in
    // alias, as the user's names ran out before the dropped column was reached.
    for (int varattno = 0; varattno < maxattrs; varattno++) {
        Form_qx_attribute attr = tupdesc->attrs[varattno];
        Value *attrname;
        if (attr->attisdropped) {
            attrname = makeString(pstrdup(""));
            if (aliaslc != nullptr)
                alias->colnames = lappend(alias->colnames, attrname);
            numdropped++;
        } else if (aliaslc != nullptr) {
            attrname = (Value *) lfirst(aliaslc);
            aliaslc = lnext(aliaslc);
            alias->colnames = lappend(alias->colnames, attrname);
        } else {
            attrname = makeString(pstrdup(NameStr(attr->attname)));
        }
        eref->colnames = lappend(eref->colnames, attrname);
    }

    // Names left over mean that more were given than there are live columns. A table of three
    // columns, one of them dropped, takes at most two names, and the message counts in the same
    // way.
    if (aliaslc != nullptr)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("table \"%s\" has %d columns available but %d columns specified",
                               eref->aliasname, maxattrs - numdropped, numaliases)));
}

/* The one column name of a function returning a scalar. */
void buildScalarFunctionAlias(Node *funcexpr, char *funcname, Alias *alias, Alias *eref)
{
    Assert(eref->colnames == NIL);
    // The sources are tried in order: the user's column alias, the name of an output parameter,
    // and last the entry's own name. So f() AS t without column names or a named output gets one
    // column called t.
    if (alias != nullptr && alias->colnames != NIL) {
        if (list_length(alias->colnames) != 1)
            ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                            errmsg("too many column aliases specified for function %s", funcname)));
        // Copied so that later changes to eref's list do not reach the user's alias.
        eref->colnames = (List *) copyObject(alias->colnames);
        return;
    }
    /* A plain call of a function with one named output parameter takes that name. */
    if (funcexpr != nullptr && IsA(funcexpr, FuncExpr)) {
        char *pname = get_func_result_name(((FuncExpr *) funcexpr)->funcid);
        if (pname != nullptr) {
            eref->colnames = list_make1(makeString(pname));
            return;
        }
    }
    eref->colnames = list_make1(makeString(eref->aliasname));
}

/* The alias's names, then names from the given position of defaults on. */
void append_names_beyond(Alias *eref, List *defaults, int numaliases)
{
    // eref must already hold the alias's names, since this only adds those after them. With
    // defaults a, b, c and one alias x, the first is skipped and eref ends as x, b, c. If there
    // are as many aliases as defaults, or more, nothing is added.
    int varattno = 0;
    ListItem *l;
    foreach (l, defaults) {
        varattno++;
        if (varattno > numaliases)
            eref->colnames = lappend(eref->colnames, lfirst(l));
    }
}

/*
 * The fields every builder fills last, then the entry is appended to the
 * state's range table when there is a state (so a failed build leaves the
 * range table as it was).
 */
RangeTblEntry *finish_entry(ParseState *pstate, RangeTblEntry *rte, bool inh, bool inFromCl, AclMode requiredPerms)
{
    rte->inh = inh;
    rte->inFromCl = inFromCl;
    rte->requiredPerms = requiredPerms;
    rte->checkAsUser = InvalidOid; /* the current user */
    // Appending puts the entry at an index equal to the new list length, which setTargetTable
    // relies on. With a null pstate the entry is only returned and belongs to no range table.
    if (pstate != nullptr)
        pstate->rangeTable = lappend(pstate->rangeTable, rte);
    return rte;
}

/* Names and values of a row description (see expandRTE). */
void expandTupleDesc(TupleDesc tupdesc, Alias *eref, int rtindex, int sublevels_up, int location,
                     bool include_dropped, List **colnames, List **colvars)
{
    int maxattrs = tupdesc->natts;
    int numaliases = list_length(eref->colnames);

    for (int varattno = 0; varattno < maxattrs; varattno++) {
        Form_qx_attribute attr = tupdesc->attrs[varattno];
        if (attr->attisdropped) {
            // Without include_dropped the outputs are shorter than the row, but the Vars keep
            // their real numbers: if column 2 of three is dropped, the result is two Vars numbered
            // 1 and 3. With it, a placeholder keeps list position and column number in step.
            if (include_dropped) {
                if (colnames != nullptr)
                    *colnames = lappend(*colnames, makeString(pstrdup("")));
                if (colvars != nullptr) {
                    /* Any type will do for a column that holds nothing. */
                    *colvars = lappend(*colvars, makeNullConst(INT4OID, -1, InvalidOid));
                }
            }
            continue;
        }
        if (colnames != nullptr) {
            char *label;
            // eref can be shorter than the row description, for instance when a column was added
            // to the table after the entry was built. The column's own name then fills the gap.
            if (varattno < numaliases)
                label = strVal(list_nth(eref->colnames, varattno));
            else
                label = NameStr(attr->attname);
            *colnames = lappend(*colnames, makeString(pstrdup(label)));
        }
        if (colvars != nullptr) {
            Var *varnode = makeVar((uint32) rtindex, attr->attnum, attr->atttypid, attr->atttypmod,
                                   attr->attcollation, (uint32) sublevels_up);
            varnode->location = location;
            *colvars = lappend(*colvars, varnode);
        }
    }
}

/* A column number as a member of selectedCols/modifiedCols. */
int column_member(int col)
{
    // A bitmapset cannot hold negative members, but system columns have negative numbers, so each
    // number is shifted up. If the constant were -10, column 1 would be member 11 and the whole
    // row, 0, member 10. Whoever reads these sets must add the constant back.
    return col - FirstLowInvalidHeapAttributeNumber;
}

} // namespace

/* ---- building entries ---- */

RelationData *parserOpenTable(ParseState *pstate, const RangeVar *relation, LockMode lockmode)
{
    ParserErrorPositionFrame pcbstate;
    // From here to the cancel call, errors raised while the table is being opened point at the
    // table's name in the statement.
    setup_parser_errposition_callback(&pcbstate, pstate, relation->location);
    // The last argument asks for null instead of an error when the table is missing, so that the
    // more specific reports below can be chosen.
    Relation rel = heap_openrv_extended(relation, lockmode, true);
    if (rel == nullptr) {
        // A name with a schema cannot refer to a WITH item, so this case is settled before the
        // WITH check.
        if (relation->schemaname != nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s.%s\" does not exist", relation->schemaname, relation->relname)));
        /* A WITH item used before it is visible deserves a more useful report. */
        if (isFutureCTE(pstate, relation->relname))
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("relation \"%s\" does not exist", relation->relname),
                            errdetail("There is a WITH item named \"%s\", but it cannot be referenced from "
                                      "this part of the query.",
                                      relation->relname),
                            errhint("Use WITH RECURSIVE, or re-order the WITH items to remove forward "
                                    "references.")));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("relation \"%s\" does not exist", relation->relname)));
    }
    // pcbstate lives on this function's stack, so the callback has to be removed before returning.
    // Otherwise a later error would go through a dead frame.
    cancel_parser_errposition_callback(&pcbstate);
    return rel;
}

RangeTblEntry *addRangeTableEntry(ParseState *pstate, RangeVar *relation, Alias *alias, bool inh, bool inFromCl)
{
    Assert(pstate != nullptr);
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : relation->relname;

    rte->rtekind = RE_RELATION;
    rte->alias = alias;

    // The lock is picked before the table is opened, so a table named in FOR UPDATE or FOR SHARE
    // gets the stronger lock at once. Taking the weaker one first and upgrading could deadlock
    // with another session doing the same. The test uses the alias if there is one.
    LockMode lockmode = isLockedRefname(pstate, refname) ? RowShareLock : AccessShareLock;
    Relation rel = parserOpenTable(pstate, relation, lockmode);
    rte->relid = RelationGetRelid(rel);
    rte->relkind = RelationGetRelkind(rel);
    rte->eref = makeAlias(refname, NIL);
    // This may rewrite alias->colnames. rte->alias is the same object, so the entry sees the
    // rebuilt list as well.
    buildRelationAliases(RelationGetDescr(rel), alias, rte->eref);
    /* The lock stays until the end of the transaction. */
    heap_close(rel, NoLock);

    return finish_entry(pstate, rte, inh, inFromCl, ACL_SELECT);
}

// For a relation the caller has already opened: no lock is taken here and rel stays open, so the
// caller must hold a suitable lock and close it. Unlike addRangeTableEntry, nothing here needs a
// state, so pstate may be null.
RangeTblEntry *addRangeTableEntryForRelation(ParseState *pstate, RelationData *rel, Alias *alias, bool inh,
                                             bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : RelationGetRelationName(rel);

    rte->rtekind = RE_RELATION;
    rte->alias = alias;
    rte->relid = RelationGetRelid(rel);
    rte->relkind = RelationGetRelkind(rel);
    rte->eref = makeAlias(refname, NIL);
    buildRelationAliases(RelationGetDescr(rel), alias, rte->eref);

    return finish_entry(pstate, rte, inh, inFromCl, ACL_SELECT);
}

RangeTblEntry *addRangeTableEntryForSubquery(ParseState *pstate, Query *subquery, Alias *alias, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    Assert(alias != nullptr);

    rte->rtekind = RE_SUBQUERY;
    rte->subquery = subquery;
    rte->alias = alias;

    // The copy is filled up to the full list of columns, while rte->alias keeps just what the user
    // wrote. get_rte_attribute_name depends on that difference.
    Alias *eref = (Alias *) copyObject(alias);
    int numaliases = list_length(eref->colnames);
    int varattno = 0;
    ListItem *l;
    foreach (l, subquery->targetList) {
        TargetEntry *te = (TargetEntry *) lfirst(l);
        // Junk columns exist only for the subquery's own use, such as sorting, so they get neither
        // a name nor a number here.
        if (te->resjunk)
            continue;
        varattno++;
        Assert(varattno == te->resno);
        if (varattno > numaliases)
            eref->colnames = lappend(eref->colnames, makeString(pstrdup(te->resname)));
    }
    // varattno is now the number of visible columns. For two of them, t(a) gives a plus the second
    // column's own name, and t(a, b, c) fails here.
    if (varattno < numaliases)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("table \"%s\" has %d columns available but %d columns specified", eref->aliasname,
                               varattno, numaliases)));
    rte->eref = eref;

    return finish_entry(pstate, rte, false, inFromCl, 0);
}

RangeTblEntry *addRangeTableEntryForFunction(ParseState *pstate, char *funcname, Node *funcexpr,
                                             RangeFunction *rangefunc, bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    Alias *alias = rangefunc->alias;
    List *coldeflist = rangefunc->coldeflist;

    rte->rtekind = RE_FUNCTION;
    rte->relid = InvalidOid;
    rte->subquery = nullptr;
    rte->funcexpr = funcexpr;
    rte->alias = alias;

    Alias *eref = makeAlias(alias != nullptr ? alias->aliasname : funcname, NIL);
    rte->eref = eref;

    Oid funcrettype;
    TupleDesc tupdesc;
    ResultTypeClass functypclass = get_expr_result_type(funcexpr, &funcrettype, &tupdesc);

    // Only a function returning plain "record" leaves its columns open, so the list is required
    // there and refused for all other results. The branches below rely on this: in the record case
    // coldeflist is not empty.
    if (coldeflist != NIL) {
        if (functypclass != RESULT_RECORD)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("a column definition list is only allowed for functions returning \"record\""),
                            parser_errposition(pstate, exprLocation(funcexpr))));
    } else {
        if (functypclass == RESULT_RECORD)
            ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("a column definition list is required for functions returning \"record\""),
                            parser_errposition(pstate, exprLocation(funcexpr))));
    }

    // A composite result has a row description and is named like a table, so dropped columns of
    // the row type keep their place. A scalar gives one column, and a record takes its columns
    // from the definition list.
    if (functypclass == RESULT_COMPOSITE) {
        buildRelationAliases(tupdesc, alias, eref);
    } else if (functypclass == RESULT_SCALAR) {
        buildScalarFunctionAlias(funcexpr, funcname, alias, eref);
    } else if (functypclass == RESULT_RECORD) {
        ListItem *col;
        foreach (col, coldeflist) {
            ColumnDef *n = (ColumnDef *) lfirst(col);
            if (n->typeName->setof)
                ereport(ERROR, (errcode(ERRCODE_INVALID_TABLE_DEFINITION),
                                errmsg("column \"%s\" cannot be declared SETOF", n->colname),
                                parser_errposition(pstate, n->typeName->location)));
            Oid attrtype;
            int32 attrtypmod;
            typenameTypeIdAndMod(pstate, n->typeName, &attrtype, &attrtypmod);
            Oid attrcollation = GetColumnDefCollation(pstate, n, attrtype);
            // The names and the three funccol lists grow together, one element per column.
            // expandRTE and get_rte_attribute_type read them by position, so a column must be
            // added to all four or to none.
            eref->colnames = lappend(eref->colnames, makeString(pstrdup(n->colname)));
            rte->funccoltypes = lappend_oid(rte->funccoltypes, attrtype);
            rte->funccoltypmods = lappend_int(rte->funccoltypmods, attrtypmod);
            rte->funccolcollations = lappend_oid(rte->funccolcollations, attrcollation);
        }
    } else {
        ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
                        errmsg("function \"%s\" in FROM has unsupported return type %s", funcname,
                               format_type_be(funcrettype)),
                        parser_errposition(pstate, exprLocation(funcexpr))));
    }

    return finish_entry(pstate, rte, false, inFromCl, 0);
}

RangeTblEntry *addRangeTableEntryForValues(ParseState *pstate, List *exprs, List *collations, Alias *alias,
                                           bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    const char *refname = alias != nullptr ? alias->aliasname : "*VALUES*";

    rte->rtekind = RE_VALUES;
    rte->relid = InvalidOid;
    rte->subquery = nullptr;
    rte->values_lists = exprs;
    rte->values_collations = collations;
    rte->alias = alias;

    Alias *eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    // The width is read from the first row alone, as expandRTE and get_rte_attribute_type do too,
    // so exprs must hold at least one row and the rows must already be of equal length.
    int numcolumns = list_length((List *) linitial(exprs));
    int numaliases = list_length(eref->colnames);
    // Invents names for columns that the alias does not cover: three columns with alias v(a)
    // become a, column2, column3. The number in the name is the column's position.
    while (numaliases < numcolumns) {
        char attrname[64];
        numaliases++;
        snprintf(attrname, sizeof(attrname), "column%d", numaliases);
        eref->colnames = lappend(eref->colnames, makeString(pstrdup(attrname)));
    }
    // The loop above stops at numcolumns, so a larger count can only come from the user's alias
    // having too many names.
    if (numcolumns < numaliases)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("VALUES lists \"%s\" have %d columns available but %d columns specified", refname,
                               numcolumns, numaliases)));
    rte->eref = eref;

    return finish_entry(pstate, rte, false, inFromCl, 0);
}

RangeTblEntry *addRangeTableEntryForJoin(ParseState *pstate, List *colnames, JoinKind jointype, List *aliasvars,
                                         Alias *alias, bool inFromCl)
{
    /* Column numbers of a join's output are 16-bit. */
    if (list_length(aliasvars) > MaxJoinColumns)
        ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                        errmsg("joins can have at most %d columns", MaxJoinColumns)));

    RangeTblEntry *rte = makeNode(RangeTblEntry);
    rte->rtekind = RE_JOIN;
    rte->relid = InvalidOid;
    rte->subquery = nullptr;
    rte->jointype = jointype;
    // colnames and aliasvars must describe the same columns in the same order, since expandRTE
    // walks eref's names and this list side by side.
    rte->joinaliasvars = aliasvars;
    rte->alias = alias;

    Alias *eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias("unnamed_join", NIL);
    // Only the names past the alias are taken from colnames: alias j(x) over a, b, c gives x, b,
    // c. The tail is copied first, so joining the lists leaves the caller's colnames as it was.
    int numaliases = list_length(eref->colnames);
    /* A longer alias list is reported by the FROM-clause analysis. */
    if (numaliases < list_length(colnames))
        eref->colnames = list_concat(eref->colnames, list_copy_tail(colnames, numaliases));
    rte->eref = eref;

    return finish_entry(pstate, rte, false, inFromCl, 0);
}

RangeTblEntry *addRangeTableEntryForCTE(ParseState *pstate, CommonTableExpr *cte, Index levelsup, RangeVar *rv,
                                        bool inFromCl)
{
    RangeTblEntry *rte = makeNode(RangeTblEntry);
    Alias *alias = rv->alias;
    const char *refname = alias != nullptr ? alias->aliasname : cte->ctename;

    rte->rtekind = RE_CTE;
    rte->ctename = cte->ctename;
    rte->ctelevelsup = levelsup;

    /* A recursive reference from inside the CTE's own definition. */
    rte->self_reference = !IsA(cte->ctequery, Query);
    // Before its analysis is finished a CTE holds a raw statement and not a Query, and only a
    // recursive CTE may be referred to at that point.
    Assert(cte->cterecursive || !rte->self_reference);
    // A recursive reference is left out, so cterefcount tells how often the CTE is used from
    // outside its own definition.
    if (!rte->self_reference)
        cte->cterefcount++;

    // A data-changing WITH query gives rows only through RETURNING, so without it there is nothing
    // to read. A self-reference skips this test because its query is not a Query yet.
    if (IsA(cte->ctequery, Query)) {
        Query *ctequery = (Query *) cte->ctequery;
        if (ctequery->commandType != CommandType::Select && ctequery->returningList == NIL)
            ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("WITH query \"%s\" does not have a RETURNING clause", cte->ctename),
                            parser_errposition(pstate, rv->location)));
    }

    // The three lists are shared with the CTE, not copied, so they must not be modified through
    // the entry.
    rte->ctecoltypes = cte->ctecoltypes;
    rte->ctecoltypmods = cte->ctecoltypmods;
    rte->ctecolcollations = cte->ctecolcollations;
    rte->alias = alias;

    Alias *eref = alias != nullptr ? (Alias *) copyObject(alias) : makeAlias(refname, NIL);
    int numaliases = list_length(eref->colnames);
    // Adds nothing when the alias is as long as the CTE's list or longer; the check that follows
    // reports the longer case. With columns a, b and alias c(x), the names become x, b.
    append_names_beyond(eref, cte->ctecolnames, numaliases);
    if (list_length(cte->ctecolnames) < numaliases)
        ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
                        errmsg("table \"%s\" has %d columns available but %d columns specified", refname,
                               list_length(cte->ctecolnames), numaliases)));
    rte->eref = eref;

    return finish_entry(pstate, rte, false, inFromCl, 0);
}

void addRTEtoQuery(ParseState *pstate, RangeTblEntry *rte, bool addToJoinList, bool addToRelationScope,
                   bool addToColumnScope)
{
    if (addToJoinList) {
        // Without a level counter the search stays in this level and compares pointers, so rte
        // must already be in pstate's own range table; otherwise the lookup raises an error.
        int rtindex = RTERangeTablePosn(pstate, rte, nullptr);
        RangeTblRef *rtr = makeNode(RangeTblRef);
        rtr->rtindex = rtindex;
        pstate->joinTreeItems = lappend(pstate->joinTreeItems, rtr);
    }
    // relationScope serves names qualified by a table and columnScope serves bare column names.
    // The separate flags let an entry be reachable as t.x while x alone does not find it, or the
    // other way round.
    if (addToRelationScope)
        pstate->relationScope = lappend(pstate->relationScope, rte);
    if (addToColumnScope)
        pstate->columnScope = lappend(pstate->columnScope, rte);
}

int setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource, AclMode requiredPerms)
{
    // A target left from an earlier call is closed, but its lock is kept.
    if (pstate->targetRelation != nullptr)
        heap_close(pstate->targetRelation, NoLock);

    // The lock for writing is taken with the open itself, because addRangeTableEntryForRelation
    // takes none. That call also passes inFromCl as false, as the target is not an item of the
    // FROM clause.
    pstate->targetRelation = parserOpenTable(pstate, relation, RowExclusiveLock);
    RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, pstate->targetRelation, relation->alias, inh, false);
    pstate->targetRangeEntry = rte;
    // The entry was just appended, so the list length is its index. It must be read before
    // anything else adds an entry.
    int rtindex = list_length(pstate->rangeTable);

    /* Only the rights the statement needs: SELECT is no longer implied. */
    rte->requiredPerms = requiredPerms;
    if (alsoSource)
        addRTEtoQuery(pstate, rte, true, true, true);
    // The relation is still open at this point and stays so in pstate->targetRelation, for later
    // steps to use and to close.
    return rtindex;
}

bool interpretInhOption(InhOption inhOpt)
{
    switch (inhOpt) {
    case INHERIT_NONE:
        return false;
    case INHERIT_ALL:
        return true;
    // Neither ONLY nor an explicit request for children was given, so the session setting decides.
    case INHERIT_BY_SETTING:
        return SQL_inheritance;
    }
    // Reached only when the value is none of the enum's members. The switch has no default, which
    // lets a compiler warn when a new member is not handled.
    elog(ERROR, "bogus InhOption value: %d", (int) inhOpt);
}

bool interpretOidsOption(List *defList)
{
    ListItem *cell;
    // The first match decides and later duplicates are not looked at. Options with a namespace are
    // passed over, and letter case is ignored. If no option matches, the session default applies.
    foreach (cell, defList) {
        DefElem *def = (DefElem *) lfirst(cell);
        if (def->defnamespace == nullptr && qx_strcasecmp(def->defname, "oids") == 0)
            return defGetBoolean(def);
    }
    return default_with_oids;
}

void markRTEForSelectPriv(ParseState *pstate, RangeTblEntry *rte, int rtindex, int col)
{
    // A null rte is looked up by index in this state's own table, so pstate must be the level that
    // the entry belongs to. markVarForSelectPriv walks up to that level first.
    if (rte == nullptr)
        rte = rt_fetch(rtindex, pstate->rangeTable);

    if (rte->rtekind == RE_RELATION) {
        rte->requiredPerms |= ACL_SELECT;
        // col may be a user column, a system column or 0 for the whole row; each gets its own
        // member in the set. A whole-row reference is thus recorded as such and not spread over
        // the single columns.
        rte->selectedCols = bms_add_member(rte->selectedCols, column_member(col));
    } else if (rte->rtekind == RE_JOIN) {
        if (col == InvalidAttrNumber) {
            /* A whole-row reference to a join reads every column of both inputs. */
            JoinExpr *j = nullptr;
            // The list is ordered by range-table index and may be shorter than the range table, so
            // the bounds are tested first. An index outside it leaves j null, which the next test
            // reports.
            if (rtindex > 0 && rtindex <= list_length(pstate->joinExprByIndex))
                j = (JoinExpr *) list_nth(pstate->joinExprByIndex, rtindex - 1);
            if (j == nullptr)
                elog(ERROR, "could not find JoinExpr for whole-row reference");
            Assert(IsA(j, JoinExpr));
            // Recursion continues through nested joins until it meets entries that are not joins:
            // a whole-row reference to (a JOIN b) JOIN c marks the whole row of a, b and c. The
            // null rte makes each step fetch its entry by index.
            for (Node *input : {j->larg, j->rarg}) {
                if (IsA(input, RangeTblRef)) {
                    int varno = ((RangeTblRef *) input)->rtindex;
                    markRTEForSelectPriv(pstate, nullptr, varno, InvalidAttrNumber);
                } else if (IsA(input, JoinExpr)) {
                    int varno = ((JoinExpr *) input)->rtindex;
                    markRTEForSelectPriv(pstate, nullptr, varno, InvalidAttrNumber);
                } else {
                    elog(ERROR, "unrecognized node type: %d", (int) nodeTag(input));
                }
            }
        } else {
            Assert(col > 0 && col <= list_length(rte->joinaliasvars));
            Var *aliasvar = (Var *) list_nth(rte->joinaliasvars, col - 1);
            // The cast above was made before the node's kind was known, so the tag must be tested
            // before any field is used. A Var may point at an inner join, and the call then
            // follows it down to the table. For other expressions nothing is marked here.
            if (IsA(aliasvar, Var))
                markVarForSelectPriv(pstate, aliasvar, nullptr);
        }
    }
    /* other kinds have no rights of their own to check */
}

void markVarForSelectPriv(ParseState *pstate, Var *var, RangeTblEntry *rte)
{
    Assert(IsA(var, Var));
    // varno is an index into the range table of the level the Var refers to, so the walk goes up
    // varlevelsup parents first: 0 stays here and 2 goes to the grandparent.
    for (Index lv = 0; lv < var->varlevelsup && pstate != nullptr; lv++)
        pstate = pstate->parentState;
    markRTEForSelectPriv(pstate, rte, (int) var->varno, var->varattno);
}

bool isLockedRefname(ParseState *pstate, const char *refname)
{
    // A locking clause that reached this query from its parent covers every table in it, so the
    // names need not be compared.
    if (pstate->lockedFromParent)
        return true;
    ListItem *l;
    // refname is the name the table goes by in the query, and addRangeTableEntry passes the alias
    // if there is one. For "emp e", FOR UPDATE OF e therefore matches and FOR UPDATE OF emp does
    // not.
    foreach (l, pstate->lockingClauses) {
        LockingClause *lc = (LockingClause *) lfirst(l);
        if (lc->lockedRels == NIL)
            return true; /* FOR UPDATE/SHARE of all tables */
        ListItem *l2;
        foreach (l2, lc->lockedRels) {
            RangeVar *thisrel = (RangeVar *) lfirst(l2);
            if (strcmp(refname, thisrel->relname) == 0)
                return true;
        }
    }
    return false;
}

RowMarkClause *get_parse_rowmark(Query *qry, Index rtindex)
{
    ListItem *l;
    // Returns the first mark with this index, or null when the entry has none, so callers must be
    // ready for null.
    foreach (l, qry->rowMarks) {
        RowMarkClause *rc = (RowMarkClause *) lfirst(l);
        if (rc->rti == rtindex)
            return rc;
    }
    return nullptr;
}

/* ---- name resolution ---- */

RangeTblEntry *refnameRangeTblEntry(ParseState *pstate, const char *schemaname, const char *refname, int location,
                                    int *sublevels_up)
{
    // This decides how entries are compared below. It stays invalid for a bare name, which is
    // matched against reference names. With a schema it holds the table's OID, so s.emp finds an
    // unaliased entry of exactly that table.
    Oid relId = InvalidOid;
    if (sublevels_up != nullptr)
        *sublevels_up = 0;

    if (schemaname != nullptr) {
        /* A missing schema or table just means nothing matches. */
        Oid namespaceId = LookupNamespaceNoError(schemaname);
        if (!OidIsValid(namespaceId))
            return nullptr;
        relId = get_relname_relid(refname, namespaceId);
        if (!OidIsValid(relId))
            return nullptr;
    }

    while (pstate != nullptr) {
        // The nearest level with a match wins, so an inner table hides an outer one of the same
        // name without an error. Ambiguity is reported only inside one level.
        RangeTblEntry *result = OidIsValid(relId) ? scanNameSpaceForRelid(pstate, relId, location)
                                                  : scanNameSpaceForRefname(pstate, refname, location);
        if (result != nullptr)
            return result;
        // A null sublevels_up limits the search to the given level. Otherwise the counter is
        // raised with each step up, so on success it is the level distance a Var needs; after a
        // failed search it has no use.
        if (sublevels_up == nullptr)
            break;
        (*sublevels_up)++;
        pstate = pstate->parentState;
    }
    return nullptr;
}

CommonTableExpr *scanNameSpaceForCTE(ParseState *pstate, const char *refname, Index *ctelevelsup)
{
    Index levelsup = 0;
    // Inner WITH items hide outer ones, because the search stops at the first match from the
    // inside out. *ctelevelsup is written only on a match, so a caller must not read it after a
    // null result unless it set it beforehand.
    for (; pstate != nullptr; pstate = pstate->parentState, levelsup++) {
        ListItem *lc;
        foreach (lc, pstate->cteScope) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
            if (strcmp(cte->ctename, refname) == 0) {
                *ctelevelsup = levelsup;
                return cte;
            }
        }
    }
    return nullptr;
}

bool isFutureCTE(ParseState *pstate, const char *refname)
{
    // Looks through the items of every enclosing level that are not visible yet. parserOpenTable
    // uses the answer only to word its error, so a match here does not make the name usable.
    for (; pstate != nullptr; pstate = pstate->parentState) {
        ListItem *lc;
        foreach (lc, pstate->pendingCtes) {
            CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
            if (strcmp(cte->ctename, refname) == 0)
                return true;
        }
    }
    return false;
}

RangeTblEntry *searchRangeTable(ParseState *pstate, RangeVar *relation)
{
    // Unlike refnameRangeTblEntry, this goes through the whole range table of each level,
    // including entries that are not in scope. The result may therefore be unreachable from the
    // query's current place, and it serves for hints in errorMissingRTE, not for resolving names.
    const char *refname = relation->relname;
    Oid relId = InvalidOid;
    CommonTableExpr *cte = nullptr;
    Index ctelevelsup = 0;

    /* A visible CTE hides a table of the same name. */
    if (relation->schemaname == nullptr)
        cte = scanNameSpaceForCTE(pstate, refname, &ctelevelsup);
    /* Only a hint is looked for: a missing schema simply matches no table. */
    if (cte == nullptr &&
        (relation->schemaname == nullptr || OidIsValid(LookupNamespaceNoError(relation->schemaname))))
        relId = RangeVarGetRelid(relation, NoLock, true);

    Index levelsup = 0;
    for (; pstate != nullptr; pstate = pstate->parentState, levelsup++) {
        ListItem *l;
        foreach (l, pstate->rangeTable) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
            if (rte->rtekind == RE_RELATION && OidIsValid(relId) && rte->relid == relId)
                return rte;
            // The two counts start at different levels, so the distance walked is added. If the
            // CTE was found two levels up, an entry one level up refers to it when its own
            // ctelevelsup is 1, since 1 + 1 = 2.
            if (rte->rtekind == RE_CTE && cte != nullptr && rte->ctelevelsup + levelsup == ctelevelsup &&
                strcmp(rte->ctename, refname) == 0)
                return rte;
            // Catches entries of any kind by the name they go by, such as a subquery or a join,
            // which the two tests above leave out.
            if (strcmp(rte->eref->aliasname, refname) == 0)
                return rte;
        }
    }
    return nullptr;
}

void checkNameSpaceConflicts(ParseState *, List *namespace1, List *namespace2)
{
    ListItem *l1;
    // Compares only across the two lists. A name repeated inside one of them goes unnoticed, so
    // each list must already have been checked when it was put together.
    foreach (l1, namespace1) {
        RangeTblEntry *rte1 = (RangeTblEntry *) lfirst(l1);
        const char *aliasname1 = rte1->eref->aliasname;
        ListItem *l2;
        foreach (l2, namespace2) {
            RangeTblEntry *rte2 = (RangeTblEntry *) lfirst(l2);
            if (strcmp(rte2->eref->aliasname, aliasname1) != 0)
                continue;
            /* The same table name in two schemas is fine while neither is aliased. */
            if (rte1->rtekind == RE_RELATION && rte1->alias == nullptr && rte2->rtekind == RE_RELATION &&
                rte2->alias == nullptr && rte1->relid != rte2->relid)
                continue;
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_ALIAS),
                            errmsg("table name \"%s\" specified more than once", aliasname1)));
        }
    }
}

int RTERangeTablePosn(ParseState *pstate, RangeTblEntry *rte, int *sublevels_up)
{
    if (sublevels_up != nullptr)
        *sublevels_up = 0;
    // Entries are compared by address, so a copy of an entry is not found. For an entry that is
    // second in the parent's table the result is 2 and *sublevels_up is 1. With a null
    // sublevels_up only the first level is searched, and an entry that is not found is an error,
    // not a zero.
    while (pstate != nullptr) {
        int index = 1;
        ListItem *l;
        foreach (l, pstate->rangeTable) {
            if (rte == (RangeTblEntry *) lfirst(l))
                return index;
            index++;
        }
        pstate = pstate->parentState;
        if (sublevels_up != nullptr)
            (*sublevels_up)++;
        else
            break;
    }
    elog(ERROR, "RTE not found (internal error)");
}

RangeTblEntry *GetRTEByRangeTablePosn(ParseState *pstate, int varno, int sublevels_up)
{
    // The reverse of RTERangeTablePosn: go up the given number of levels, then take the entry at
    // the 1-based index. Both values are checked by assertions only, so callers must pass a pair
    // that is valid for this pstate.
    while (sublevels_up-- > 0) {
        pstate = pstate->parentState;
        Assert(pstate != nullptr);
    }
    Assert(varno > 0 && varno <= list_length(pstate->rangeTable));
    return rt_fetch(varno, pstate->rangeTable);
}

CommonTableExpr *GetCTEForRTE(ParseState *pstate, RangeTblEntry *rte, int rtelevelsup)
{
    Assert(rte->rtekind == RE_CTE);
    // A negative level means the caller does not know where the entry is, so it is searched for
    // from pstate upwards.
    if (rtelevelsup < 0)
        (void) RTERangeTablePosn(pstate, rte, &rtelevelsup);

    // The CTE's distance from pstate is the entry's distance plus the one stored in the entry. For
    // an entry one level up with ctelevelsup 2, the loop climbs three parents.
    Index levelsup = rte->ctelevelsup + (Index) rtelevelsup;
    while (levelsup-- > 0) {
        pstate = pstate->parentState;
        if (pstate == nullptr)
            elog(ERROR, "bad levelsup for CTE \"%s\"", rte->ctename);
    }
    ListItem *lc;
    // Names are compared at this one level only. The level was already worked out exactly, so a
    // CTE of the same name further in or out would be the wrong one.
    foreach (lc, pstate->cteScope) {
        CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);
        if (strcmp(cte->ctename, rte->ctename) == 0)
            return cte;
    }
    elog(ERROR, "could not find CTE \"%s\"", rte->ctename);
}

Node *scanRTEForColumn(ParseState *pstate, RangeTblEntry *rte, char *colname, int location)
{
    Node *result = nullptr;
    int attnum = 0;

    /* Dropped columns have empty names and so never match. */
    ListItem *c;
    foreach (c, rte->eref->colnames) {
        attnum++;
        if (strcmp(strVal(lfirst(c)), colname) == 0) {
            // The loop runs to the end to find duplicates, such as a subquery with two output
            // columns called x. Referring to x is an error then, while having both is not.
            if (result != nullptr)
                ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                errmsg("column reference \"%s\" is ambiguous", colname),
                                parser_errposition(pstate, location)));
            Var *var = make_var(pstate, rte, attnum, location);
            // The SELECT right is noted at the moment the name resolves, so each caller gets it
            // without a step of its own. Passing rte saves the lookup by index.
            markVarForSelectPriv(pstate, var, rte);
            result = (Node *) var;
        }
    }

    // System columns are tried only after the ordinary names fail, so an alias that equals a
    // system column's name takes precedence. Only tables have such columns, hence the test of the
    // kind.
    if (result == nullptr && rte->rtekind == RE_RELATION) {
        attnum = specialAttNum(colname);
        /* The table must have it: oid only exists on tables with OIDs. */
        if (attnum != InvalidAttrNumber &&
            SearchSysCacheExists2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(rte->relid), Int16GetDatum((int16) attnum))) {
            Var *var = make_var(pstate, rte, attnum, location);
            markVarForSelectPriv(pstate, var, rte);
            result = (Node *) var;
        }
    }
    return result;
}

Node *colNameToVar(ParseState *pstate, char *colname, bool localonly, int location)
{
    Node *result = nullptr;
    ParseState *orig_pstate = pstate;

    while (pstate != nullptr) {
        ListItem *l;
        foreach (l, pstate->columnScope) {
            RangeTblEntry *rte = (RangeTblEntry *) lfirst(l);
            /* The starting state, so the Var gets the right levels up. */
            Node *newresult = scanRTEForColumn(orig_pstate, rte, colname, location);
            // A second match among this level's entries is ambiguous, even if both come from
            // tables with equal values in that column. The level is scanned in full before the
            // result is accepted.
            if (newresult != nullptr) {
                if (result != nullptr)
                    ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
                                    errmsg("column reference \"%s\" is ambiguous", colname),
                                    parser_errposition(orig_pstate, location)));
                result = newresult;
            }
        }
        // The search ends at the first level with a match, so an inner x hides an outer x. With
        // localonly it ends after the first level either way, and null means the name was not
        // found.
        if (result != nullptr || localonly)
            break;
        pstate = pstate->parentState;
    }
    return result;
}

void errorMissingRTE(ParseState *pstate, RangeVar *relation)
{
    RangeTblEntry *rte = searchRangeTable(pstate, relation);
    const char *badAlias = nullptr;

    /* An entry reachable through its alias: the user probably meant that alias. */
    if (rte != nullptr && rte->alias != nullptr && strcmp(rte->eref->aliasname, relation->relname) != 0) {
        int sublevels_up;
        // The alias is suggested only if looking it up from here leads back to this very entry.
        // The entry may be out of scope, or an inner table may use the same alias, and then the
        // hint would mislead. The counter is passed so that outer levels are searched too.
        if (refnameRangeTblEntry(pstate, nullptr, rte->eref->aliasname, relation->location, &sublevels_up) == rte)
            badAlias = rte->eref->aliasname;
    }

    // Either the entry exists but was named wrongly or from the wrong place, or no entry fits at
    // all, which the last report covers. Each path ends in an error, so this function does not
    // return normally.
    if (rte != nullptr) {
        if (badAlias != nullptr)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                            errmsg("invalid reference to FROM-clause entry for table \"%s\"", relation->relname),
                            errhint("Perhaps you meant to reference the table alias \"%s\".", badAlias),
                            parser_errposition(pstate, relation->location)));
        ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                        errmsg("invalid reference to FROM-clause entry for table \"%s\"", relation->relname),
                        errhint("There is an entry for table \"%s\", but it cannot be referenced from this part "
                                "of the query.",
                                rte->eref->aliasname),
                        parser_errposition(pstate, relation->location)));
    }
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("missing FROM-clause entry for table \"%s\"", relation->relname),
                    parser_errposition(pstate, relation->location)));
}

void expandRTE(RangeTblEntry *rte, int rtindex, int sublevels_up, int location, bool include_dropped,
               List **colnames, List **colvars)
{
    // Either output may be null, and that list is then not built. Those asked for are reset first,
    // so the caller need not initialise them.
    if (colnames != nullptr)
        *colnames = NIL;
    if (colvars != nullptr)
        *colvars = NIL;

    switch (rte->rtekind) {
    case RE_RELATION: {
        // Opened just long enough to read the row description. expandTupleDesc copies the names it
        // returns, so they stay valid after the close.
        Relation rel = heap_open(rte->relid, AccessShareLock);
        expandTupleDesc(RelationGetDescr(rel), rte->eref, rtindex, sublevels_up, location, include_dropped,
                        colnames, colvars);
        heap_close(rel, AccessShareLock);
        break;
    }
    case RE_SUBQUERY: {
        // eref's names are walked in step with the visible targets, and the item is read without a
        // null test. This works because addRangeTableEntryForSubquery gives eref one name for each
        // of them.
        ListItem *aliasp_item = list_head(rte->eref->colnames);
        int varattno = 0;
        ListItem *tlistitem;
        foreach (tlistitem, rte->subquery->targetList) {
            TargetEntry *te = (TargetEntry *) lfirst(tlistitem);
            if (te->resjunk)
                continue;
            varattno++;
            Assert(varattno == te->resno);
            if (colnames != nullptr) {
                char *label = strVal(lfirst(aliasp_item));
                *colnames = lappend(*colnames, makeString(pstrdup(label)));
                aliasp_item = lnext(aliasp_item);
            }
            if (colvars != nullptr) {
                Var *varnode = makeVar((uint32) rtindex, (int16) varattno, exprType((Node *) te->expr),
                                       exprTypmod((Node *) te->expr), exprCollation((Node *) te->expr),
                                       (uint32) sublevels_up);
                varnode->location = location;
                *colvars = lappend(*colvars, varnode);
            }
        }
        break;
    }
    case RE_FUNCTION: {
        Oid funcrettype;
        TupleDesc tupdesc;
        ResultTypeClass functypclass = get_expr_result_type(rte->funcexpr, &funcrettype, &tupdesc);
        if (functypclass == RESULT_COMPOSITE) {
            expandTupleDesc(tupdesc, rte->eref, rtindex, sublevels_up, location, include_dropped, colnames,
                            colvars);
        } else if (functypclass == RESULT_SCALAR) {
            // The single column has number 1. Its name node is eref's own and not a copy, unlike
            // in the other branches, so callers should not change it in place.
            if (colnames != nullptr)
                *colnames = lappend(*colnames, linitial(rte->eref->colnames));
            if (colvars != nullptr) {
                Var *varnode = makeVar((uint32) rtindex, 1, funcrettype, -1, exprCollation(rte->funcexpr),
                                       (uint32) sublevels_up);
                varnode->location = location;
                *colvars = lappend(*colvars, varnode);
            }
        } else if (functypclass == RESULT_RECORD) {
            if (colnames != nullptr)
                *colnames = (List *) copyObject(rte->eref->colnames);
            if (colvars != nullptr) {
                int attnum = 0;
                // Types, modifiers and collations lie in three parallel lists. The first drives
                // the loop and the others are advanced by hand at its end, so all must be equally
                // long.
                ListItem *l1 = list_head(rte->funccoltypmods);
                ListItem *l2 = list_head(rte->funccolcollations);
                ListItem *l;
                foreach (l, rte->funccoltypes) {
                    attnum++;
                    Var *varnode = makeVar((uint32) rtindex, (int16) attnum, lfirst_oid(l), lfirst_int(l1),
                                           lfirst_oid(l2), (uint32) sublevels_up);
                    varnode->location = location;
                    *colvars = lappend(*colvars, varnode);
                    l1 = lnext(l1);
                    l2 = lnext(l2);
                }
            }
        } else {
            elog(ERROR, "function in FROM has unsupported return type");
        }
        break;
    }
    case RE_VALUES: {
        ListItem *aliasp_item = list_head(rte->eref->colnames);
        // The collation list may be empty, in which case each column gets InvalidOid. The names
        // have no such fallback: eref must cover every column.
        ListItem *lcc = list_head(rte->values_collations);
        int varattno = 0;
        ListItem *lc;
        foreach (lc, (List *) linitial(rte->values_lists)) {
            Node *col = (Node *) lfirst(lc);
            varattno++;
            if (colnames != nullptr) {
                char *label = strVal(lfirst(aliasp_item));
                *colnames = lappend(*colnames, makeString(pstrdup(label)));
                aliasp_item = lnext(aliasp_item);
            }
            if (colvars != nullptr) {
                Oid colcollation = lcc != nullptr ? lfirst_oid(lcc) : InvalidOid;
                Var *varnode = makeVar((uint32) rtindex, (int16) varattno, exprType(col), exprTypmod(col),
                                       colcollation, (uint32) sublevels_up);
                varnode->location = location;
                *colvars = lappend(*colvars, varnode);
            }
            if (lcc != nullptr)
                lcc = lnext(lcc);
        }
        break;
    }
    case RE_JOIN: {
        Assert(list_length(rte->eref->colnames) == list_length(rte->joinaliasvars));
        int varattno = 0;
        ListItem *aliasp_item = list_head(rte->eref->colnames);
        ListItem *aliasvar_item;
        foreach (aliasvar_item, rte->joinaliasvars) {
            Node *avar = (Node *) lfirst(aliasvar_item);
            Value *name = (Value *) lfirst(aliasp_item);
            aliasp_item = lnext(aliasp_item);
            // The number and the name are advanced before the dropped test, so a skipped column
            // still uses up its position. With column 2 of three dropped, the remaining Vars are
            // numbered 1 and 3.
            varattno++;
            /* A constant in the alias list marks a column dropped since the join was stored. */
            if (IsA(avar, Const)) {
                if (include_dropped) {
                    if (colnames != nullptr)
                        *colnames = lappend(*colnames, makeString(pstrdup("")));
                    if (colvars != nullptr)
                        *colvars = lappend(*colvars, copyObject(avar));
                }
                continue;
            }
            if (colnames != nullptr)
                *colnames = lappend(*colnames, makeString(pstrdup(strVal(name))));
            if (colvars != nullptr) {
                Var *varnode = makeVar((uint32) rtindex, (int16) varattno, exprType(avar), exprTypmod(avar),
                                       exprCollation(avar), (uint32) sublevels_up);
                varnode->location = location;
                *colvars = lappend(*colvars, varnode);
            }
        }
        break;
    }
    case RE_CTE: {
        ListItem *aliasp_item = list_head(rte->eref->colnames);
        ListItem *lct = list_head(rte->ctecoltypes);
        ListItem *lcm = list_head(rte->ctecoltypmods);
        ListItem *lcc = list_head(rte->ctecolcollations);
        int varattno = 0;
        // The types come from the lists kept in the entry, so the CTE's query need not be found or
        // even be analysed, which matters for a recursive self-reference. The type list drives the
        // loop; the others move along with it.
        while (lct != nullptr) {
            varattno++;
            if (colnames != nullptr) {
                char *label = strVal(lfirst(aliasp_item));
                *colnames = lappend(*colnames, makeString(pstrdup(label)));
                aliasp_item = lnext(aliasp_item);
            }
            if (colvars != nullptr) {
                Var *varnode = makeVar((uint32) rtindex, (int16) varattno, lfirst_oid(lct), lfirst_int(lcm),
                                       lfirst_oid(lcc), (uint32) sublevels_up);
                varnode->location = location;
                *colvars = lappend(*colvars, varnode);
            }
            lct = lnext(lct);
            lcm = lnext(lcm);
            lcc = lnext(lcc);
        }
        break;
    }
    default:
        elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
    }
}

List *expandRelAttrs(ParseState *pstate, RangeTblEntry *rte, int rtindex, int sublevels_up, int location)
{
    List *names;
    List *vars;
    // Dropped columns are left out, so * does not show them, while the Vars keep the table's
    // column numbers.
    expandRTE(rte, rtindex, sublevels_up, location, false, &names, &vars);

    /* Even a table without columns needs SELECT for its *. */
    rte->requiredPerms |= ACL_SELECT;

    List *te_list = NIL;
    ListItem *name = list_head(names);
    ListItem *var;
    foreach (var, vars) {
        char *label = strVal(lfirst(name));
        Var *varnode = (Var *) lfirst(var);
        // Numbering goes on from the target items already made: with nextResultNumber at 3, two
        // columns get 3 and 4 and the counter is left at 5. These numbers are separate from the
        // Vars' own column numbers.
        TargetEntry *te = makeTargetEntry((Expr *) varnode, (int16) pstate->nextResultNumber++, label, false);
        te_list = lappend(te_list, te);
        // Each column is marked singly, so t.* needs the right to read every listed column and is
        // not recorded as a whole-row reference.
        markVarForSelectPriv(pstate, varnode, rte);
        name = lnext(name);
    }
    // The lists were walked in parallel, so both must end together; a rest here would mean that
    // labels and Vars were paired wrongly.
    Assert(name == nullptr);
    return te_list;
}

char *get_rte_attribute_name(RangeTblEntry *rte, int attnum)
{
    // A string literal is returned for the whole row, and names from the lists below belong to the
    // entry, so callers must neither change nor free the result.
    if (attnum == InvalidAttrNumber)
        return (char *) "*";

    /* A column alias given by the user wins when the list is long enough. */
    if (rte->alias != nullptr && attnum > 0 && attnum <= list_length(rte->alias->colnames))
        return strVal(list_nth(rte->alias->colnames, attnum - 1));

    /* The catalog has the current name, so a renamed column shows its new name. */
    if (rte->rtekind == RE_RELATION)
        return get_relid_attribute_name(rte->relid, (int16) attnum);

    // Covers the entries that are not tables. They have no system columns, so a negative number
    // falls through to the error.
    if (attnum > 0 && attnum <= list_length(rte->eref->colnames))
        return strVal(list_nth(rte->eref->colnames, attnum - 1));

    elog(ERROR, "invalid attnum %d for rangetable entry %s", attnum, rte->eref->aliasname);
}

// The single-column counterpart of expandRTE. Both must give the same type, modifier and collation
// for a column, so a change to one kind of entry belongs in both.
void get_rte_attribute_type(RangeTblEntry *rte, int attnum, Oid *vartype, int32 *vartypmod, Oid *varcollid)
{
    switch (rte->rtekind) {
    case RE_RELATION: {
        AttributeFacts att;
        read_attribute_or_error(rte->relid, attnum, &att);
        // Asking for the type of a dropped column is an error here. Callers that may meet one can
        // ask get_rte_attribute_is_dropped first.
        if (att.attisdropped)
            ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                            errmsg("column \"%s\" of relation \"%s\" does not exist",
                                   get_relid_attribute_name(rte->relid, (int16) attnum), get_rel_name(rte->relid))));
        *vartype = att.atttypid;
        *vartypmod = att.atttypmod;
        *varcollid = att.attcollation;
        return;
    }
    case RE_SUBQUERY: {
        ListItem *l;
        // Found by resno and not by list position, with junk items passed over, so a number that
        // belongs only to a junk column ends in the error below.
        foreach (l, rte->subquery->targetList) {
            TargetEntry *te = (TargetEntry *) lfirst(l);
            if (!te->resjunk && te->resno == attnum) {
                *vartype = exprType((Node *) te->expr);
                *vartypmod = exprTypmod((Node *) te->expr);
                *varcollid = exprCollation((Node *) te->expr);
                return;
            }
        }
        elog(ERROR, "subquery %s does not have attribute %d", rte->eref->aliasname, attnum);
        break;
    }
    case RE_FUNCTION: {
        Oid funcrettype;
        TupleDesc tupdesc;
        ResultTypeClass functypclass = get_expr_result_type(rte->funcexpr, &funcrettype, &tupdesc);
        if (functypclass == RESULT_COMPOSITE) {
            // The number is used as an array index below, so it is tested first. Columns 1 to
            // natts are valid and map to slots 0 to natts - 1.
            if (attnum < 1 || attnum > tupdesc->natts)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column %d of relation \"%s\" does not exist", attnum,
                                       rte->eref->aliasname)));
            Form_qx_attribute att_tup = tupdesc->attrs[attnum - 1];
            if (att_tup->attisdropped)
                ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
                                errmsg("column \"%s\" of relation \"%s\" does not exist", NameStr(att_tup->attname),
                                       rte->eref->aliasname)));
            *vartype = att_tup->atttypid;
            *vartypmod = att_tup->atttypmod;
            *varcollid = att_tup->attcollation;
        } else if (functypclass == RESULT_SCALAR) {
            *vartype = funcrettype;
            *vartypmod = -1;
            *varcollid = exprCollation(rte->funcexpr);
        } else if (functypclass == RESULT_RECORD) {
            *vartype = list_nth_oid(rte->funccoltypes, attnum - 1);
            *vartypmod = list_nth_int(rte->funccoltypmods, attnum - 1);
            *varcollid = list_nth_oid(rte->funccolcollations, attnum - 1);
        } else {
            elog(ERROR, "function in FROM has unsupported return type");
        }
        return;
    }
    case RE_VALUES: {
        // The first row stands for all rows, so the rows must already have been brought to common
        // types.
        List *collist = (List *) linitial(rte->values_lists);
        if (attnum < 1 || attnum > list_length(collist))
            elog(ERROR, "values list %s does not have attribute %d", rte->eref->aliasname, attnum);
        Node *col = (Node *) list_nth(collist, attnum - 1);
        *vartype = exprType(col);
        *vartypmod = exprTypmod(col);
        *varcollid = list_nth_oid(rte->values_collations, attnum - 1);
        return;
    }
    case RE_JOIN: {
        Assert(attnum > 0 && attnum <= list_length(rte->joinaliasvars));
        // The type is that of the expression behind the join's column, whether it is a plain Var
        // or something else.
        Node *aliasvar = (Node *) list_nth(rte->joinaliasvars, attnum - 1);
        *vartype = exprType(aliasvar);
        *vartypmod = exprTypmod(aliasvar);
        *varcollid = exprCollation(aliasvar);
        return;
    }
    case RE_CTE:
        Assert(attnum > 0 && attnum <= list_length(rte->ctecoltypes));
        *vartype = list_nth_oid(rte->ctecoltypes, attnum - 1);
        *vartypmod = list_nth_int(rte->ctecoltypmods, attnum - 1);
        *varcollid = list_nth_oid(rte->ctecolcollations, attnum - 1);
        return;
    }
    elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
}

bool get_rte_attribute_is_dropped(RangeTblEntry *rte, int attnum)
{
    switch (rte->rtekind) {
    case RE_RELATION: {
        AttributeFacts att;
        read_attribute_or_error(rte->relid, attnum, &att);
        return att.attisdropped;
    }
    // These kinds describe their columns within the query itself, so no catalog change can drop
    // one.
    case RE_SUBQUERY:
    case RE_VALUES:
    case RE_CTE:
        return false;
    case RE_JOIN: {
        if (attnum <= 0 || attnum > list_length(rte->joinaliasvars))
            elog(ERROR, "invalid varattno %d", attnum);
        Node *aliasvar = (Node *) list_nth(rte->joinaliasvars, attnum - 1);
        // The same mark that expandRTE looks for. The two tests must stay alike, or a column
        // skipped there would count as live here.
        return IsA(aliasvar, Const);
    }
    case RE_FUNCTION: {
        /* Only a function returning a table's row type can have dropped columns. */
        Oid funcrettype = exprType(rte->funcexpr);
        // typrelid is set only for a type that has a relation behind it. A scalar or plain record
        // leaves funcrelid invalid, as does a type without a catalog row, and the answer is then
        // false. Otherwise attnum is looked up as a column of that relation.
        HeapTuple tp = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(funcrettype));
        Oid funcrelid = InvalidOid;
        if (tp != nullptr) {
            bool isnull;
            funcrelid = DatumGetObjectId(SysCacheGetAttr(TYPE_BY_OID, tp, Anum_qx_type_typrelid, &isnull));
            ReleaseSysCache(tp);
        }
        if (!OidIsValid(funcrelid))
            return false;
        AttributeFacts att;
        read_attribute_or_error(funcrelid, attnum, &att);
        return att.attisdropped;
    }
    }
    elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind);
}

/* ---- columns of an open relation ---- */

int attnameAttNum(RelationData *rd, const char *attname, bool sysColOK)
{
    TupleDesc desc = RelationGetDescr(rd);
    for (int i = 0; i < desc->natts; i++) {
        Form_qx_attribute att = desc->attrs[i];
        // Dropped columns are passed over but still counted by i, so the result is the real
        // number: if column 2 of a, b, c is dropped, c gives 3. At most NAMEDATALEN bytes are
        // compared, the full size of a stored name.
        if (strncmp(NameStr(att->attname), attname, NAMEDATALEN) == 0 && !att->attisdropped)
            return i + 1;
    }
    if (sysColOK) {
        int i = specialAttNum(attname);
        // System names are tried after the user's columns and only if the caller allows them.
        // Since specialAttNum knows no particular table, oid has to be checked against this one
        // here.
        if (i != InvalidAttrNumber && (i != ObjectIdAttributeNumber || RelationGetRelhasoids(rd)))
            return i;
    }
    return InvalidAttrNumber;
}

int specialAttNum(const char *attname)
{
    // Answers for tables in general: the second argument admits oid even though a given table may
    // lack it. Callers such as scanRTEForColumn and attnameAttNum therefore test the actual table.
    // User column names give InvalidAttrNumber.
    FormData_qx_attribute *sysatt = SystemAttributeByName(attname, true);
    return sysatt != nullptr ? sysatt->attnum : InvalidAttrNumber;
}

const NameData *attnumAttName(RelationData *rd, int attid)
{
    // System columns are not in the relation's descriptor, so their names come from the fixed
    // definitions. For user columns the result points into the descriptor and must not be used
    // after the relation is closed.
    if (attid <= 0)
        return &SystemAttributeDefinition((int16) attid, RelationGetRelhasoids(rd))->attname;
    if (attid > RelationGetDescr(rd)->natts)
        elog(ERROR, "invalid attribute number %d", attid);
    return &RelationGetDescr(rd)->attrs[attid - 1]->attname;
}

Oid attnumTypeId(RelationData *rd, int attid)
{
    if (attid <= 0)
        return SystemAttributeDefinition((int16) attid, RelationGetRelhasoids(rd))->atttypid;
    // Only the upper bound needs a test, as numbers up to zero were handled above. A dropped
    // column is not rejected here, so callers must have excluded it.
    if (attid > RelationGetDescr(rd)->natts)
        elog(ERROR, "invalid attribute number %d", attid);
    return RelationGetDescr(rd)->attrs[attid - 1]->atttypid;
}

Oid attnumCollationId(RelationData *rd, int attid)
{
    /* System columns have no collation. */
    if (attid <= 0)
        return InvalidOid;
    if (attid > RelationGetDescr(rd)->natts)
        elog(ERROR, "invalid attribute number %d", attid);
    return RelationGetDescr(rd)->attrs[attid - 1]->attcollation;
}
