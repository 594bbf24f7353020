/*
 * Target-list preprocessing: INSERT and UPDATE target lists completed to one
 * entry per column of the result table, and the junk columns the executor
 * needs for row marks.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "nodes/makefuncs.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parsetree.h"
#include "utils/elog.h"
#include "utils/rel.h"

#include <cstdio>

namespace {

constexpr Oid INT4OID_ = 23;
constexpr Oid OIDOID_ = 26;
constexpr Oid TIDOID_ = 27;

/* A junk entry named by the row mark's identifier. */
TargetEntry *rowmark_junk_entry(List *tlist, Expr *expr, const char *prefix, uint32 rowmarkId)
{
    // The longest case is an eight-letter prefix such as "tableoid" plus ten digits of a uint32
    // and the terminator, 19 bytes, so 32 is enough. The buffer lives on the stack, hence the
    // pstrdup below.
    char resname[32];
    snprintf(resname, sizeof(resname), "%s%u", prefix, rowmarkId);
    return makeTargetEntry(expr, (int16) (list_length(tlist) + 1), pstrdup(resname), true);
}

} // namespace

// Expansion comes first and junk entries are appended after it. Each appended entry takes the list
// length plus one as its number, so the list must already be numbered 1, 2, ... without gaps. A
// statement that is neither INSERT nor UPDATE keeps its list and can only gain junk.
List *preprocess_targetlist(PlannerInfo *root, List *tlist)
{
    Query *parse = root->parse;
    int result_relation = parse->resultRelation;
    List *range_table = parse->rtable;
    CommandType command_type = parse->commandType;

    if (result_relation != 0) {
        RangeTblEntry *rte = rt_fetch(result_relation, range_table);
        if (rte->subquery != nullptr || rte->relid == InvalidOid)
            elog(ERROR, "subquery cannot be result relation");
    }

    if (command_type == CommandType::Insert || command_type == CommandType::Update)
        tlist = expand_targetlist(tlist, (int) command_type, (Index) result_relation, range_table);

    ListItem *lc;
    foreach (lc, root->rowMarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(lc);
        /* an inheritance child shares its parent's columns */
        if (rc->rti != rc->prti)
            continue;
        if (rc->markType != RowMarkKind::Copy) {
            Var *var = makeVar(rc->rti, SelfItemPointerAttributeNumber, TIDOID_, -1, InvalidOid, 0);
            tlist = lappend(tlist, rowmark_junk_entry(tlist, (Expr *) var, "ctid", rc->rowmarkId));
            // A ctid identifies a row only within one table. When the mark stands for a parent
            // with members, the tableoid beside it tells which member the row came from.
            if (rc->isParent) {
                var = makeVar(rc->rti, TableOidAttributeNumber, OIDOID_, -1, InvalidOid, 0);
                tlist = lappend(tlist, rowmark_junk_entry(tlist, (Expr *) var, "tableoid", rc->rowmarkId));
            }
        } else {
            // A Copy mark carries the row's whole value instead of a ctid by which it could be
            // found again.
            Var *var = makeWholeRowVar(rt_fetch(rc->rti, range_table), rc->rti, 0, false);
            tlist = lappend(tlist, rowmark_junk_entry(tlist, (Expr *) var, "wholerow", rc->rowmarkId));
        }
    }

    /*
     * RETURNING may use columns of other tables of the statement: the
     * executor finds them only in the target list, as junk entries.
     */
    if (parse->returningList != NIL && list_length(range_table) > 1) {
        // Aggregates are searched for the columns inside them, while placeholders are returned
        // whole. The list may therefore hold nodes other than Var, which is why the loop checks
        // the type before reading varno.
        List *vars = pull_var_clause((Node *) parse->returningList, PVC_RECURSE_AGGREGATES, PVC_INCLUDE_PLACEHOLDERS);
        foreach (lc, vars) {
            Var *var = (Var *) lfirst(lc);
            if (IsA(var, Var) && var->varno == (uint32) result_relation)
                continue; /* the result relation's columns come with the row */
            // The test runs against the growing list, so a column named twice in RETURNING is
            // added once.
            if (tlist_member((Node *) var, tlist) != nullptr)
                continue;
            tlist = lappend(tlist, makeTargetEntry((Expr *) copyObject(var), (int16) (list_length(tlist) + 1), nullptr,
                                                   true));
        }
        list_free(vars);
    }
    return tlist;
}

// Walks the table's columns and the given entries in step, like a merge. For a table (a, b, c) and
// an UPDATE that sets b, the result is a Var for a, the given entry for b and a Var for c. The
// given entries must be sorted by resno with junk last.
List *expand_targetlist(List *tlist, int command_type, Index result_relation, List *range_table)
{
    List *new_tlist = NIL;
    ListItem *tlist_item = list_head(tlist);
    /* the caller holds the lock */
    Relation rel = heap_open(rt_fetch(result_relation, range_table)->relid, NoLock);
    int numattrs = RelationGetDescr(rel)->natts;

    for (int attrno = 1; attrno <= numattrs; attrno++) {
        Form_qx_attribute att_tup = rel->rd_att->attrs[attrno - 1];
        TargetEntry *new_tle = nullptr;
        if (tlist_item != nullptr) {
            TargetEntry *old_tle = (TargetEntry *) lfirst(tlist_item);
            // The list advances only on a match, so an entry for a later column waits here while
            // the columns before it are filled in.
            if (!old_tle->resjunk && old_tle->resno == attrno) {
                new_tle = old_tle;
                tlist_item = lnext(tlist_item);
            }
        }
        if (new_tle == nullptr) {
            Oid atttype = att_tup->atttypid;
            int32 atttypmod = att_tup->atttypmod;
            Oid attcollation = att_tup->attcollation;
            Node *new_expr;
            switch (static_cast<CommandType>(command_type)) {
            case CommandType::Insert:
                if (!att_tup->attisdropped) {
                    new_expr = (Node *) makeConst(atttype, -1, attcollation, att_tup->attlen, (Datum) 0, true,
                                                  att_tup->attbyval);
                    /* a domain's NOT NULL must still be checked on the missing column */
                    new_expr = coerce_to_domain(new_expr, InvalidOid, -1, atttype, COERCIONFORM_IMPLICIT_CAST, -1,
                                                false, false);
                } else {
                    // A dropped column still occupies its position, so it gets a null as well. The
                    // constant is int4 and does not depend on the dropped column's own type.
                    new_expr = (Node *) makeConst(INT4OID_, -1, InvalidOid, sizeof(int32), (Datum) 0, true, true);
                }
                break;
            // A column the UPDATE does not set is read from the old row and written back
            // unchanged.
            case CommandType::Update:
                if (!att_tup->attisdropped)
                    new_expr = (Node *) makeVar(result_relation, (int16) attrno, atttype, atttypmod, attcollation, 0);
                else
                    new_expr = (Node *) makeConst(INT4OID_, -1, InvalidOid, sizeof(int32), (Datum) 0, true, true);
                break;
            default:
                elog(ERROR, "unrecognized command_type: %d", command_type);
                new_expr = nullptr;
                break;
            }
            new_tle = makeTargetEntry((Expr *) new_expr, (int16) attrno, pstrdup(NameStr(att_tup->attname)), false);
        }
        new_tlist = lappend(new_tlist, new_tle);
    }

    /* What is left must be junk; it follows the columns, renumbered. */
    int attrno = numattrs + 1;
    // Unsorted input shows up here: with resno 3 before resno 2, column 2 finds no match and is
    // filled in, column 3 matches, and the non-junk entry 2 is left over and raises the error.
    while (tlist_item != nullptr) {
        TargetEntry *old_tle = (TargetEntry *) lfirst(tlist_item);
        if (!old_tle->resjunk)
            elog(ERROR, "targetlist is not sorted correctly");
        if (old_tle->resno != attrno) {
            // The entry still belongs to the caller's list, so it is copied before its number
            // changes. With three columns, a first junk entry numbered 2 becomes 4.
            old_tle = flatCopyTargetEntry(old_tle);
            old_tle->resno = (int16) attrno;
        }
        new_tlist = lappend(new_tlist, old_tle);
        attrno++;
        tlist_item = lnext(tlist_item);
    }

    heap_close(rel, NoLock);
    return new_tlist;
}

// Searches by the mark's own index, not its parent's, and returns null when the relation has no
// mark.
PlanRowMark *get_plan_rowmark(List *rowmarks, Index rtindex)
{
    ListItem *l;
    foreach (l, rowmarks) {
        PlanRowMark *rc = (PlanRowMark *) lfirst(l);
        if (rc->rti == rtindex)
            return rc;
    }
    return nullptr;
}
