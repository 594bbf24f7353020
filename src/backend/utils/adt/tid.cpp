/*
 * The tid type (a row version's block and offset): text and binary forms,
 * comparison, the session's last inserted row, and the current-tid
 * functions that follow a row's update chain, also through a simple view.
 */
#include "corvex.h"

#include "utils/tid.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/namespace.h"
#include "catalog/qx_oids.h"
#include "libzq/zqformat.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "parser/parsetree.h"
#include "utils/acl.h"
#include "utils/fmgrprotos.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Zeroed at start and kept for the life of the process. setLastTid overwrites it, and
// currtid_byreloid returns it when given an invalid relation OID.
ItemPointerData Current_last_tid = {};

// The pointer leads to the caller's own value, so code that wants to change the tid has to take a
// copy with copy_tid first.
ItemPointer arg_tid(FunctionCallFrame *fcinfo, int n) { return (ItemPointer) QX_GETARG_POINTER(n); }

ItemPointer copy_tid(const ItemPointerData *tid)
{
    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));
    *result = *tid;
    return result;
}

void tid_syntax_error(const char *str, const char *routine = __builtin_FUNCTION())
{
    ereport_as(
        routine, ERROR,
        (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg("invalid input syntax for type tid: \"%s\"", str)));
}

// Every comparison operator, the btree support function and the larger/smaller pair go through
// this one ordering, which keeps them consistent with each other.
int32 compare_args(FunctionCallFrame *fcinfo) { return ItemPointerCompare(arg_tid(fcinfo, 0), arg_tid(fcinfo, 1)); }

Datum currtid_of_relation(Relation rel, const ItemPointerData *tid);

/* The base table row behind a simple view's ctid column. */
Datum currtid_for_view(Relation viewrel, const ItemPointerData *tid)
{
    // Takes over the open view: on success it closes the view itself before going on to the base
    // table. Every way of not finding a usable column ends in an error.
    TupleDesc att = RelationGetDescr(viewrel);
    int tididx = -1;
    for (int i = 0; i < att->natts; i++) {
        if (strcmp(NameStr(att->attrs[i]->attname), "ctid") == 0) {
            if (att->attrs[i]->atttypid != TIDOID)
                elog(ERROR, "ctid isn't of type TID");
            // This index counts from 0, whereas resno in the target list counts from 1, hence the
            // + 1 in the comparison below.
            tididx = i;
            break;
        }
    }
    if (tididx < 0)
        elog(ERROR, "currtid cannot handle views with no CTID");
    RelationRuleSet *rulelock = viewrel->rd_rules;
    if (rulelock == nullptr)
        elog(ERROR, "the view has no rules");
    for (int i = 0; i < rulelock->numLocks; i++) {
        RewriteRule *rewrite = rulelock->rules[i];
        // Rules for other events are skipped. The first SELECT rule decides the outcome, as the
        // loop ends after it.
        if (rewrite->event != (int32) CommandType::Select)
            continue;
        if (list_length(rewrite->actions) != 1)
            elog(ERROR, "only one select rule is allowed in views");
        Query *query = (Query *) linitial(rewrite->actions);
        ListItem *lc;
        foreach (lc, query->targetList) {
            TargetEntry *tle = (TargetEntry *) lfirst(lc);
            if (tle->resno != tididx + 1)
                continue;
            Var *var = (Var *) tle->expr;
            // The column has to be a bare reference to a row's ctid; an expression over it is
            // refused. The three special varno values are not positions in the range table, so
            // they must be ruled out before rt_fetch uses varno as an index.
            if (var != nullptr && IsA(var, Var) && var->varno != INNER_VAR && var->varno != OUTER_VAR &&
                var->varno != INDEX_VAR && var->varattno == SelfItemPointerAttributeNumber) {
                RangeTblEntry *rte = rt_fetch(var->varno, query->rtable);
                if (rte != nullptr && rte->rtekind == RE_RELATION) {
                    // The OID is saved before the view is closed, because the range table entry
                    // belongs to the view's rule data.
                    Oid relid = rte->relid;
                    relation_close(viewrel, AccessShareLock);
                    // Going back through currtid_byreloid opens the relation and checks SELECT on
                    // it too. A view over another view is followed down in the same way until a
                    // table is reached.
                    return DirectFunctionCall2(currtid_byreloid, ObjectIdGetDatum(relid), PointerGetDatum(tid));
                }
            }
            // The target column was found but does not lead to a relation's ctid, so the search
            // ends and falls through to the error.
            break;
        }
        break;
    }
    elog(ERROR, "currtid cannot handle this view");
    qx_unreachable();
}

/* Opened with an access-share lock: checks SELECT, then follows the chain (or the view). */
Datum currtid_of_relation(Relation rel, const ItemPointerData *tid)
{
    // The check comes before both branches, so neither a view's rule nor a table's rows are
    // consulted without SELECT permission.
    AclResult aclresult = qx_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT);
    if (aclresult != ACLCHECK_OK)
        aclcheck_error(aclresult, ACL_KIND_CLASS, RelationGetRelationName(rel));
    // The view branch closes rel, so it must not be closed again here.
    if (rel->rd_rel->relkind == 'v')
        return currtid_for_view(rel, tid);
    // The lookup writes the newest tid into the variable it is given. Working on a copy leaves the
    // caller's argument as it was.
    ItemPointer result = copy_tid(tid);
    heap_get_latest_tid(rel, SnapshotNow, result);
    relation_close(rel, AccessShareLock);
    return PointerGetDatum(result);
}

} // namespace

void setLastTid(const ItemPointerData *tid)
{
    Current_last_tid = *tid;
}

ItemPointerData GetLastTid()
{
    return Current_last_tid;
}

Datum tidin(QX_FUNCTION_ARGS)
{
    const char *str = QX_GETARG_CSTRING(0);
    const char *coord[2];
    int i = 0;
    // Records where each number begins: after the opening parenthesis and after the comma. For
    // "(12,7)" coord[0] points at "12,7)" and coord[1] at "7)". The scan stops at a closing
    // parenthesis, so "(12)" yields one start and is rejected.
    for (const char *p = str; *p && i < 2 && *p != ')'; p++)
        if (*p == ',' || (*p == '(' && i == 0))
            coord[i++] = p + 1;
    if (i < 2)
        tid_syntax_error(str);

    char *badp;
    // strtoul reports overflow through errno but does not clear it on success, so an old value has
    // to be reset first. The same holds for the second number.
    errno = 0;
    unsigned long cvt = strtoul(coord[0], &badp, 10);
    // The number must end exactly at the comma, which rejects input such as "(12x,7)".
    if (errno || *badp != ',')
        tid_syntax_error(str);
    BlockNumber blockNumber = (BlockNumber) cvt;

    errno = 0;
    long hold_offset = strtol(coord[1], &badp, 10);
    // strtol accepts a sign and larger values, so the range 0 to 65535 is checked before the cast
    // to OffsetNumber.
    if (errno || *badp != ')' || hold_offset > USHRT_MAX || hold_offset < 0)
        tid_syntax_error(str);

    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));
    ItemPointerSet(result, blockNumber, (OffsetNumber) hold_offset);
    QX_RETURN_POINTER(result);
}

Datum tidout(QX_FUNCTION_ARGS)
{
    ItemPointer tid = arg_tid(fcinfo, 0);
    // The longest output, "(4294967295,65535)", takes 18 characters and the NUL, well within the
    // buffer.
    char buf[32];
    snprintf(buf, sizeof(buf), "(%u,%u)", (unsigned) ItemPointerGetBlockNumber(tid),
             (unsigned) ItemPointerGetOffsetNumber(tid));
    // buf lives on the stack, so the result has to be a palloc'd copy.
    QX_RETURN_CSTRING(pstrdup(buf));
}

Datum tidrecv(QX_FUNCTION_ARGS)
{
    StringInfo buf = (StringInfo) QX_GETARG_POINTER(0);
    // Block first, then offset, each in the width of its own type: tidsend writes the same layout,
    // and the two must change together.
    BlockNumber blockNumber = (BlockNumber) zq_getmsgint(buf, sizeof(blockNumber));
    OffsetNumber offsetNumber = (OffsetNumber) zq_getmsgint(buf, sizeof(offsetNumber));
    ItemPointer result = (ItemPointer) palloc(sizeof(ItemPointerData));
    ItemPointerSet(result, blockNumber, offsetNumber);
    QX_RETURN_POINTER(result);
}

Datum tidsend(QX_FUNCTION_ARGS)
{
    ItemPointer tid = arg_tid(fcinfo, 0);
    StringInfoData buf;
    zq_begintypsend(&buf);
    zq_sendint(&buf, (int) ItemPointerGetBlockNumber(tid), sizeof(BlockNumber));
    zq_sendint(&buf, ItemPointerGetOffsetNumber(tid), sizeof(OffsetNumber));
    return PointerGetDatum(zq_endtypsend(&buf));
}

Datum tideq(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) == 0); }
Datum tidne(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) != 0); }
Datum tidlt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) < 0); }
Datum tidle(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) <= 0); }
Datum tidgt(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) > 0); }
Datum tidge(QX_FUNCTION_ARGS) { QX_RETURN_BOOL(compare_args(fcinfo) >= 0); }
Datum bttidcmp(QX_FUNCTION_ARGS) { QX_RETURN_INT32(compare_args(fcinfo)); }

// Returns one of the two argument pointers without copying. On a tie it is the first argument, and
// tidsmaller does likewise.
Datum tidlarger(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(compare_args(fcinfo) >= 0 ? arg_tid(fcinfo, 0) : arg_tid(fcinfo, 1));
}

Datum tidsmaller(QX_FUNCTION_ARGS)
{
    return PointerGetDatum(compare_args(fcinfo) <= 0 ? arg_tid(fcinfo, 0) : arg_tid(fcinfo, 1));
}

Datum currtid_byreloid(QX_FUNCTION_ARGS)
{
    Oid reloid = QX_GETARG_OID(0);
    ItemPointer tid = arg_tid(fcinfo, 1);
    // An invalid OID asks for the session's last recorded tid; the tid argument is then ignored.
    // The caller gets a copy, not the address of the shared variable.
    if (reloid == InvalidOid)
        return PointerGetDatum(copy_tid(&Current_last_tid));
    // The lock taken by this open is released further down, by currtid_of_relation for a table or
    // by currtid_for_view for a view.
    return currtid_of_relation(relation_open(reloid, AccessShareLock), tid);
}

Datum currtid_byrelname(QX_FUNCTION_ARGS)
{
    text *relname = DatumGetTextPP(QX_GETARG_DATUM(0));
    ItemPointer tid = arg_tid(fcinfo, 1);
    // The name may be qualified, so it is split into its parts before the relation is looked up
    // and opened.
    RangeVar *relrv = makeRangeVarFromNameList(textToQualifiedNameList(relname));
    return currtid_of_relation(relation_openrv(relrv, AccessShareLock), tid);
}
