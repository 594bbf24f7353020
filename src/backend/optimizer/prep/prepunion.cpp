/*
 * Set operations (UNION, INTERSECT, EXCEPT, recursive UNION) and append
 * relations: inheritance expansion and the translation of parent columns
 * to a member's.
 */
#include "corvex.h"

#include "optimizer/prep.h"

#include "access/heapam.h"
#include "catalog/qx_inherits_fn.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "parser/parsetree.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/errcodes.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"

#include <cstring>

Plan *plan_set_operations(PlannerInfo *, double, List **)
{
    /* TODO(standin:planner): plan the set operation */
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("set operations are not supported yet")));
    return nullptr;
}


/* ---- inheritance expansion ---- */

namespace {

/* The Vars of index newvarno that stand for each parent column in child (null for a dropped column). */
void make_inh_translation_list(Relation oldrelation, Relation newrelation, Index newvarno, List **translated_vars)
{
    List *vars = nullptr;
    tupleDesc *old_tupdesc = RelationGetDescr(oldrelation);
    tupleDesc *new_tupdesc = RelationGetDescr(newrelation);
    int oldnatts = old_tupdesc->natts;
    int newnatts = new_tupdesc->natts;

    for (int old_attno = 0; old_attno < oldnatts; old_attno++) {
        Form_qx_attribute att = old_tupdesc->attrs[old_attno];
        if (att->attisdropped) {
            vars = lappend(vars, nullptr);
            continue;
        }
        const char *attname = NameStr(att->attname);
        Oid atttypid = att->atttypid;
        int32 atttypmod = att->atttypmod;
        Oid attcollation = att->attcollation;

        if (oldrelation == newrelation) {
            vars = lappend(vars, makeVar(newvarno, (int16) (old_attno + 1), atttypid, atttypmod, attcollation, 0));
            continue;
        }

        /* the same position first: the usual case of a child made by inheritance */
        auto matches = [&](int attno) {
            Form_qx_attribute natt = new_tupdesc->attrs[attno];
            return !natt->attisdropped && natt->attinhcount != 0 && strcmp(attname, NameStr(natt->attname)) == 0;
        };
        int new_attno = -1;
        if (old_attno < newnatts && matches(old_attno)) {
            new_attno = old_attno;
        } else {
            for (int n = 0; n < newnatts; n++) {
                if (matches(n)) {
                    new_attno = n;
                    break;
                }
            }
        }
        if (new_attno < 0)
            elog(ERROR, "could not find inherited attribute \"%s\" of relation \"%s\"", attname,
                 RelationGetRelationName(newrelation));
        Form_qx_attribute natt = new_tupdesc->attrs[new_attno];
        if (atttypid != natt->atttypid || atttypmod != natt->atttypmod)
            elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's type", attname,
                 RelationGetRelationName(newrelation));
        if (attcollation != natt->attcollation)
            elog(ERROR, "attribute \"%s\" of relation \"%s\" does not match parent's collation", attname,
                 RelationGetRelationName(newrelation));
        vars = lappend(vars, makeVar(newvarno, (int16) (new_attno + 1), atttypid, atttypmod, attcollation, 0));
    }
    *translated_vars = vars;
}

/* The child's column set (members offset by 8) for the parent's set. */
Bitmapset *translate_col_privs(const Bitmapset *parent_privs, List *translated_vars)
{
    constexpr int offset = 8; /* system columns -7 .. -1 are members 1 .. 7, the whole row 8 */
    Bitmapset *child_privs = nullptr;
    for (int attno = 1; attno < offset; attno++) {
        if (bms_is_member(attno, parent_privs))
            child_privs = bms_add_member(child_privs, attno);
    }
    bool whole_row = bms_is_member(offset, parent_privs);
    int attno = offset;
    const ListItem *lc;
    foreach (lc, translated_vars) {
        auto *var = (Var *) lfirst(lc);
        attno++;
        if (var == nullptr)
            continue;
        if (whole_row || bms_is_member(attno, parent_privs))
            child_privs = bms_add_member(child_privs, var->varattno + offset);
    }
    return child_privs;
}

} // namespace

void expand_inherited_tables(PlannerInfo *root)
{
    /* entries appended meanwhile are members and never expanded again */
    int nrtes = list_length(root->parse->rtable);
    ListItem *rl = list_head(root->parse->rtable);
    for (Index rti = 1; rti <= (Index) nrtes; rti++) {
        auto *rte = (RangeTblEntry *) lfirst(rl);
        expand_inherited_rtentry(root, rte, rti);
        rl = lnext(rl);
    }
}

void expand_inherited_rtentry(PlannerInfo *root, RangeTblEntry *rte, Index rti)
{
    Query *parse = root->parse;
    if (!rte->inh)
        return;
    /* a flattened UNION ALL is already an append relation */
    if (rte->rtekind != RE_RELATION) {
        Assert(rte->rtekind == RE_SUBQUERY);
        return;
    }
    Oid parentOID = rte->relid;
    if (!has_subclass(parentOID)) {
        rte->inh = false;
        return;
    }

    LockMode lockmode;
    PlanRowMark *oldrc = nullptr;
    if (parse->resultRelation > 0 && rti == (Index) parse->resultRelation) {
        lockmode = RowExclusiveLock;
    } else {
        oldrc = get_plan_rowmark(root->rowMarks, rti);
        if (oldrc != nullptr && (oldrc->markType == RowMarkKind::Exclusive || oldrc->markType == RowMarkKind::Share))
            lockmode = RowShareLock;
        else
            lockmode = AccessShareLock;
    }
    if (oldrc == nullptr)
        oldrc = get_plan_rowmark(root->rowMarks, rti);

    List *inhOIDs = find_all_inheritors(parentOID, lockmode, nullptr);
    if (list_length(inhOIDs) < 2) {
        /* the children were dropped since the flag was set */
        rte->inh = false;
        return;
    }
    if (oldrc != nullptr)
        oldrc->isParent = true;

    Relation oldrelation = heap_open(parentOID, NoLock);
    List *appinfos = nullptr;
    const ListItem *l;
    foreach (l, inhOIDs) {
        Oid childOID = lfirst_oid(l);
        Relation newrelation = childOID != parentOID ? heap_open(childOID, NoLock) : oldrelation;

        /* another session's temporary table cannot be read here */
        if (childOID != parentOID && newrelation->relpersistence == 't' && newrelation->rd_backend != MyBackendId) {
            heap_close(newrelation, lockmode);
            continue;
        }

        auto *childrte = (RangeTblEntry *) copyObject(rte);
        childrte->relid = childOID;
        childrte->inh = false;
        childrte->requiredPerms = 0; /* checked on the parent */
        parse->rtable = lappend(parse->rtable, childrte);
        Index childRTindex = list_length(parse->rtable);

        AppendRelInfo *appinfo = makeNode(AppendRelInfo);
        appinfo->parent_relid = rti;
        appinfo->child_relid = childRTindex;
        appinfo->parent_reltype = oldrelation->rd_att->tdtypeid;
        appinfo->child_reltype = newrelation->rd_att->tdtypeid;
        make_inh_translation_list(oldrelation, newrelation, childRTindex, &appinfo->translated_vars);
        appinfo->parent_reloid = parentOID;
        appinfos = lappend(appinfos, appinfo);

        if (childOID != parentOID) {
            childrte->selectedCols = translate_col_privs(rte->selectedCols, appinfo->translated_vars);
            childrte->modifiedCols = translate_col_privs(rte->modifiedCols, appinfo->translated_vars);
        }

        if (oldrc != nullptr) {
            PlanRowMark *newrc = makeNode(PlanRowMark);
            newrc->rti = childRTindex;
            newrc->prti = rti;
            newrc->rowmarkId = oldrc->rowmarkId;
            newrc->markType = oldrc->markType;
            newrc->noWait = oldrc->noWait;
            newrc->isParent = false;
            root->rowMarks = lappend(root->rowMarks, newrc);
        }

        if (childOID != parentOID)
            heap_close(newrelation, NoLock);
    }
    heap_close(oldrelation, NoLock);

    if (list_length(appinfos) < 2) {
        /* every child was skipped: the parent's own extra entry stays unreferenced */
        rte->inh = false;
        return;
    }
    root->append_rel_list = list_concat(root->append_rel_list, appinfos);
}

/* ---- translation of parent columns to a member's ---- */

namespace {

struct adjust_appendrel_attrs_context {
    PlannerInfo *root;
    AppendRelInfo *appinfo;
};

Node *adjust_appendrel_attrs_mutator(Node *node, adjust_appendrel_attrs_context *context);

Node *adjust_appendrel_attrs_mutator_cb(Node *node, void *context)
{
    return adjust_appendrel_attrs_mutator(node, static_cast<adjust_appendrel_attrs_context *>(context));
}

const char *parent_relname(AppendRelInfo *appinfo)
{
    return OidIsValid(appinfo->parent_reloid) ? get_rel_name(appinfo->parent_reloid) : "?";
}

Node *adjust_appendrel_attrs_mutator(Node *node, adjust_appendrel_attrs_context *context)
{
    AppendRelInfo *appinfo = context->appinfo;
    if (node == nullptr)
        return nullptr;
    if (IsA(node, Var)) {
        auto *var = (Var *) copyObject(node);
        if (var->varlevelsup != 0 || var->varno != appinfo->parent_relid)
            return (Node *) var;
        var->varno = appinfo->child_relid;
        var->varnoold = appinfo->child_relid;
        if (var->varattno > 0) {
            Node *newnode = nullptr;
            if (var->varattno <= list_length(appinfo->translated_vars))
                newnode = (Node *) copyObject(list_nth(appinfo->translated_vars, var->varattno - 1));
            if (newnode == nullptr)
                elog(ERROR, "attribute %d of relation \"%s\" does not exist", var->varattno,
                     parent_relname(appinfo));
            return newnode;
        }
        if (var->varattno == 0) {
            if (!OidIsValid(appinfo->child_reltype)) {
                /* a UNION ALL member has no row type: build the row of its columns */
                RangeTblEntry *rte = rt_fetch(appinfo->parent_relid, context->root->parse->rtable);
                RowExpr *rowexpr = makeNode(RowExpr);
                rowexpr->args = (List *) copyObject(appinfo->translated_vars);
                rowexpr->row_typeid = var->vartype;
                rowexpr->row_format = COERCIONFORM_IMPLICIT_CAST;
                rowexpr->colnames = (List *) copyObject(rte->eref->colnames);
                rowexpr->location = -1;
                return (Node *) rowexpr;
            }
            if (appinfo->parent_reltype != appinfo->child_reltype) {
                ConvertRowtypeExpr *r = makeNode(ConvertRowtypeExpr);
                var->vartype = appinfo->child_reltype;
                r->arg = (Expr *) var;
                r->resulttype = appinfo->parent_reltype;
                r->convertformat = COERCIONFORM_IMPLICIT_CAST;
                r->location = -1;
                return (Node *) r;
            }
        }
        return (Node *) var;
    }
    if (IsA(node, CurrentOfExpr)) {
        auto *cexpr = (CurrentOfExpr *) copyObject(node);
        if (cexpr->cvarno == appinfo->parent_relid)
            cexpr->cvarno = appinfo->child_relid;
        return (Node *) cexpr;
    }
    if (IsA(node, RangeTblRef)) {
        auto *rtr = (RangeTblRef *) copyObject(node);
        if (rtr->rtindex == (int) appinfo->parent_relid)
            rtr->rtindex = appinfo->child_relid;
        return (Node *) rtr;
    }
    if (IsA(node, JoinExpr)) {
        auto *j = (JoinExpr *) expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
        if (j->rtindex == (int) appinfo->parent_relid)
            j->rtindex = appinfo->child_relid;
        return (Node *) j;
    }
    if (IsA(node, PlaceHolderVar)) {
        auto *phv = (PlaceHolderVar *) expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
        if (phv->phlevelsup == 0)
            phv->phrels = adjust_relid_set(phv->phrels, appinfo->parent_relid, appinfo->child_relid);
        return (Node *) phv;
    }
    Assert(!IsA(node, SpecialJoinInfo) && !IsA(node, AppendRelInfo) && !IsA(node, PlaceHolderInfo));
    if (IsA(node, RestrictInfo)) {
        auto *oldinfo = (RestrictInfo *) node;
        RestrictInfo *newinfo = makeNode(RestrictInfo);
        *newinfo = *oldinfo;
        Index oldrel = appinfo->parent_relid;
        Index newrel = appinfo->child_relid;
        newinfo->clause = (Expr *) adjust_appendrel_attrs_mutator((Node *) oldinfo->clause, context);
        newinfo->orclause = (Expr *) adjust_appendrel_attrs_mutator((Node *) oldinfo->orclause, context);
        newinfo->clause_relids = adjust_relid_set(oldinfo->clause_relids, oldrel, newrel);
        newinfo->required_relids = adjust_relid_set(oldinfo->required_relids, oldrel, newrel);
        newinfo->outer_relids = adjust_relid_set(oldinfo->outer_relids, oldrel, newrel);
        newinfo->nullable_relids = adjust_relid_set(oldinfo->nullable_relids, oldrel, newrel);
        newinfo->left_relids = adjust_relid_set(oldinfo->left_relids, oldrel, newrel);
        newinfo->right_relids = adjust_relid_set(oldinfo->right_relids, oldrel, newrel);
        /* the member may answer differently: forget what was cached for the parent */
        newinfo->clause_cost.startup = -1;
        newinfo->norm_selec = -1;
        newinfo->outer_selec = -1;
        newinfo->left_em = nullptr;
        newinfo->right_em = nullptr;
        newinfo->merge_scansel_cache = nullptr;
        newinfo->left_bucket_frac = -1;
        newinfo->right_bucket_frac = -1;
        return (Node *) newinfo;
    }
    Assert(!IsA(node, SubLink) && !IsA(node, Query));
    return expression_tree_mutator(node, adjust_appendrel_attrs_mutator_cb, context);
}

/* The UPDATE target list renumbered to the child's columns (junk entries after, renumbered). */
List *adjust_inherited_tlist(List *tlist, AppendRelInfo *context)
{
    bool changed_it = false;
    const ListItem *tl;
    foreach (tl, tlist) {
        auto *tle = (TargetEntry *) lfirst(tl);
        if (tle->resjunk)
            continue;
        Var *childvar = nullptr;
        if (tle->resno >= 1 && tle->resno <= list_length(context->translated_vars))
            childvar = (Var *) list_nth(context->translated_vars, tle->resno - 1);
        if (childvar == nullptr || !IsA(childvar, Var))
            elog(ERROR, "attribute %d of relation \"%s\" does not exist", tle->resno, parent_relname(context));
        if (tle->resno != childvar->varattno) {
            tle->resno = childvar->varattno;
            changed_it = true;
        }
    }
    if (!changed_it)
        return tlist;

    /* the executor expects the non-junk entries in column order */
    List *new_tlist = nullptr;
    int attrno;
    bool more = true;
    for (attrno = 1; more; attrno++) {
        more = false;
        foreach (tl, tlist) {
            auto *tle = (TargetEntry *) lfirst(tl);
            if (tle->resjunk)
                continue;
            if (tle->resno == attrno)
                new_tlist = lappend(new_tlist, tle);
            else if (tle->resno > attrno)
                more = true;
        }
    }
    foreach (tl, tlist) {
        auto *tle = (TargetEntry *) lfirst(tl);
        if (!tle->resjunk)
            continue;
        tle->resno = attrno;
        new_tlist = lappend(new_tlist, tle);
        attrno++;
    }
    return new_tlist;
}

} // namespace

Node *adjust_appendrel_attrs(PlannerInfo *root, Node *node, AppendRelInfo *appinfo)
{
    adjust_appendrel_attrs_context context{root, appinfo};
    if (node != nullptr && IsA(node, Query)) {
        auto *newnode = query_tree_mutator((Query *) node, adjust_appendrel_attrs_mutator_cb, &context,
                                           WALK_SKIP_RTE_SUBQUERIES | WALK_SKIP_CTE_QUERIES);
        if (newnode->resultRelation == (int) appinfo->parent_relid) {
            newnode->resultRelation = appinfo->child_relid;
            if (newnode->commandType == CommandType::Update)
                newnode->targetList = adjust_inherited_tlist(newnode->targetList, appinfo);
        }
        return (Node *) newnode;
    }
    return adjust_appendrel_attrs_mutator(node, &context);
}

Bitmapset *adjust_relid_set(Bitmapset *relids, Index oldrelid, Index newrelid)
{
    if (!bms_is_member((int) oldrelid, relids))
        return relids;
    relids = bms_copy(relids);
    relids = bms_del_member(relids, (int) oldrelid);
    return bms_add_member(relids, (int) newrelid);
}
