/*
 * The planner's window on the catalogs: base-relation sizes and indexes,
 * table data widths, constraint exclusion, physical target lists and the
 * calls of operators' selectivity estimators.
 */
#include "corvex.h"

#include "optimizer/plancat.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "optimizer/clauses.h"
#include "optimizer/predtest.h"
#include "optimizer/prep.h"
#include "parser/parse_relation.h"
#include "parser/parsetree.h"
#include "rewrite/rewriteManip.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/lsyscache.h"
#include "utils/relcache.h"
#include "utils/snapshot.h"

#include <cmath>

get_relation_info_hook_type get_relation_info_hook = nullptr;

namespace {

/* Pages a never-vacuumed table is assumed to have at least: it may have grown since it was created. */
constexpr BlockNumber minimum_assumed_pages = 10;
/* Per stored row beyond its data: the row header and the line pointer, as the density estimate counts them. */
constexpr int32 stored_row_overhead = 30;
constexpr int32 page_space_for_rows = BLCKSZ - SizeOfPageHeaderData;
static_assert(page_space_for_rows == 8168, "rows share the page after its header");

int32 get_rel_data_width(Relation rel, int32 *attr_widths)
{
    int32 tuple_width = 0;
    for (int i = 1; i <= RelationGetDescr(rel)->natts; i++) {
        Form_qx_attribute att = RelationGetDescr(rel)->attrs[i - 1];
        if (att->attisdropped)
            continue;
        if (attr_widths != nullptr && attr_widths[i] > 0) {
            tuple_width += attr_widths[i];
            continue;
        }
        int32 item_width = get_attavgwidth(RelationGetRelid(rel), (int16) i);
        if (item_width <= 0) {
            item_width = get_typavgwidth(att->atttypid, att->atttypmod);
            Assert(item_width > 0);
        }
        if (attr_widths != nullptr)
            attr_widths[i] = item_width;
        tuple_width += item_width;
    }
    return tuple_width;
}

List *build_index_tlist(PlannerInfo *, IndexOptInfo *index, Relation heapRelation)
{
    List *tlist = NIL;
    uint32 varno = index->parent_rel->relid;
    const ListItem *indexpr_item = list_head(index->index_exprs);
    for (int i = 0; i < index->ncolumns; i++) {
        int indexkey = index->column_attnos[i];
        Expr *indexvar;
        if (indexkey != 0) {
            const FormData_qx_attribute *att_tup;
            if (indexkey < 0)
                att_tup = SystemAttributeDefinition((int16) indexkey, heapRelation->rd_rel->relhasoids);
            else
                att_tup = RelationGetDescr(heapRelation)->attrs[indexkey - 1];
            indexvar =
                (Expr *) makeVar(varno, (int16) indexkey, att_tup->atttypid, att_tup->atttypmod, att_tup->attcollation, 0);
        } else {
            if (indexpr_item == nullptr)
                elog(ERROR, "wrong number of index expressions");
            indexvar = (Expr *) lfirst(indexpr_item);
            indexpr_item = lnext(indexpr_item);
        }
        tlist = lappend(tlist, makeTargetEntry(indexvar, (int16) (i + 1), nullptr, false));
    }
    if (indexpr_item != nullptr)
        elog(ERROR, "wrong number of index expressions");
    return tlist;
}

/* Each column's descending and nulls-first option bits. */
void set_column_options(IndexOptInfo *info, Relation indexRelation)
{
    info->column_descending = palloc_array<bool>((Size) info->ncolumns);
    info->column_nulls_first = palloc_array<bool>((Size) info->ncolumns);
    for (int i = 0; i < info->ncolumns; i++) {
        int16 opt = indexRelation->rd_indoption[i];
        info->column_descending[i] = (opt & INDOPTION_DESC) != 0;
        info->column_nulls_first[i] = (opt & INDOPTION_NULLS_FIRST) != 0;
    }
}

/* The sort order an index delivers, or none (all three arrays null). */
void set_index_sort_order(IndexOptInfo *info, Relation indexRelation)
{
    int ncolumns = info->ncolumns;
    if (info->relam == BTREE_AM_OID) {
        /* A B-tree's own families define its order. */
        info->sort_opfamilies = info->column_opfamilies;
        set_column_options(info, indexRelation);
        return;
    }
    if (indexRelation->rd_am->amcanorder) {
        /* Another ordered access method: usable when each column's order matches a B-tree family's. */
        info->sort_opfamilies = palloc_array<Oid>((Size) ncolumns);
        set_column_options(info, indexRelation);
        for (int i = 0; i < ncolumns; i++) {
            Oid ltopr = get_opfamily_member(info->column_opfamilies[i], info->column_input_types[i],
                                            info->column_input_types[i], BTLessStrategyNumber);
            Oid btopfamily;
            Oid btopcintype;
            int16 btstrategy;
            if (OidIsValid(ltopr) && get_ordering_op_properties(ltopr, &btopfamily, &btopcintype, &btstrategy) &&
                btopcintype == info->column_input_types[i] && btstrategy == BTLessStrategyNumber) {
                info->sort_opfamilies[i] = btopfamily;
            } else {
                pfree(info->sort_opfamilies);
                pfree(info->column_descending);
                pfree(info->column_nulls_first);
                info->sort_opfamilies = nullptr;
                info->column_descending = nullptr;
                info->column_nulls_first = nullptr;
                return;
            }
        }
        return;
    }
    info->sort_opfamilies = nullptr;
    info->column_descending = nullptr;
    info->column_nulls_first = nullptr;
}

List *get_relation_constraints(PlannerInfo *root, Oid relationObjectId, RelOptInfo *rel, bool include_notnull)
{
    List *result = NIL;
    uint32 varno = rel->relid;
    Relation relation = heap_open(relationObjectId, NoLock);
    TupleConstr *constr = RelationGetDescr(relation)->constr;
    if (constr != nullptr) {
        for (int i = 0; i < constr->num_check; i++) {
            if (!constr->check[i].ccvalid)
                continue;
            Node *cexpr = (Node *) stringToNode(constr->check[i].ccbin);
            /* The form predicate proofs compare: folded, normalised, display forms ignored. */
            cexpr = eval_const_expressions(root, cexpr);
            cexpr = (Node *) canonicalize_qual((Expr *) cexpr);
            set_coercionform_dontcare(cexpr);
            if (varno != 1)
                ChangeVarNodes(cexpr, 1, (int) varno, 0);
            result = list_concat(result, make_ands_implicit((Expr *) cexpr));
        }
        if (include_notnull && constr->has_not_null) {
            for (int i = 1; i <= RelationGetDescr(relation)->natts; i++) {
                Form_qx_attribute att = RelationGetDescr(relation)->attrs[i - 1];
                if (!att->attnotnull || att->attisdropped)
                    continue;
                NullTest *ntest = makeNode(NullTest);
                ntest->arg = (Expr *) makeVar(varno, (int16) i, att->atttypid, att->atttypmod, att->attcollation, 0);
                ntest->nulltesttype = NULLTEST_IS_NOT_NULL;
                ntest->argisrow = type_is_rowtype(att->atttypid);
                result = lappend(result, ntest);
            }
        }
    }
    heap_close(relation, NoLock);
    return result;
}

} // namespace

void get_relation_info(PlannerInfo *root, Oid relationObjectId, bool inhparent, RelOptInfo *rel)
{
    uint32 varno = rel->relid;
    /* The caller holds the table's lock. */
    Relation relation = heap_open(relationObjectId, NoLock);

    /* A standby has no storage of its own for these. */
    if (!RelationNeedsWAL(relation) && RecoveryInProgress())
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("cannot access temporary or unlogged relations during recovery")));

    rel->min_attr = (int16) (FirstLowInvalidHeapAttributeNumber + 1);
    rel->max_attr = (int16) RelationGetDescr(relation)->natts;
    rel->reltablespace = relation->rd_rel->reltablespace;
    Size ncols = (Size) (rel->max_attr - rel->min_attr + 1);
    rel->attr_needed_rels = palloc0_array<Bitmapset *>(ncols);
    rel->attr_width_cache = palloc0_array<int32>(ncols);

    /* An inheritance parent's size is the sum of its children's. */
    if (!inhparent)
        estimate_rel_size(relation, rel->attr_width_cache - rel->min_attr, &rel->pages, &rel->tuples,
                          &rel->allvisfrac);

    bool hasindex;
    if (inhparent || (IgnoreSystemIndexes && IsSystemRelation(relation)))
        hasindex = false;
    else
        hasindex = relation->rd_rel->relhasindex;

    List *indexinfos = NIL;
    if (hasindex) {
        List *indexoidlist = RelationGetIndexList(relation);
        /* The result relation's indexes will be updated: take the lock that needs now. */
        LockMode lmode = root->parse->resultRelation == (int32) varno ? RowExclusiveLock : AccessShareLock;
        const ListItem *l;
        foreach (l, indexoidlist) {
            Oid indexoid = lfirst_oid(l);
            Relation indexRelation = index_open(indexoid, lmode);
            Form_qx_index index = indexRelation->rd_index;

            if (!index->indisvalid) {
                index_close(indexRelation, NoLock);
                continue;
            }
            /* Built concurrently and not yet safe for this snapshot: a later plan may use it. */
            if (index->indcheckxmin &&
                !TransactionIdPrecedes(HeapTupleHeaderGetXmin(indexRelation->rd_indextuple->t_data),
                                       TransactionXmin)) {
                root->glob->transientPlan = true;
                index_close(indexRelation, NoLock);
                continue;
            }

            IndexOptInfo *info = makeNode(IndexOptInfo);
            info->indexoid = index->indexrelid;
            info->index_tablespace = indexRelation->rd_rel->reltablespace;
            info->parent_rel = rel;
            int ncolumns = index->indnatts;
            info->ncolumns = ncolumns;
            info->column_attnos = palloc_array<int32>((Size) ncolumns);
            info->column_collations = palloc_array<Oid>((Size) ncolumns);
            info->column_opfamilies = palloc_array<Oid>((Size) ncolumns);
            info->column_input_types = palloc_array<Oid>((Size) ncolumns);
            for (int i = 0; i < ncolumns; i++) {
                info->column_attnos[i] = index->indkey.values[i];
                info->column_collations[i] = indexRelation->rd_indcollation[i];
                info->column_opfamilies[i] = indexRelation->rd_opfamily[i];
                info->column_input_types[i] = indexRelation->rd_opcintype[i];
            }

            info->relam = indexRelation->rd_rel->relam;
            info->cost_estimator = indexRelation->rd_am->amcostestimate;
            info->can_return = index_can_return(indexRelation);
            info->am_orders_by_operator = indexRelation->rd_am->amcanorderbyop;
            info->am_optional_key = indexRelation->rd_am->amoptionalkey;
            info->am_searches_arrays = indexRelation->rd_am->amsearcharray;
            info->am_searches_nulls = indexRelation->rd_am->amsearchnulls;
            info->am_has_tuple_fetch = OidIsValid(indexRelation->rd_am->amgettuple);
            info->am_has_bitmap_fetch = OidIsValid(indexRelation->rd_am->amgetbitmap);
            set_index_sort_order(info, indexRelation);

            /* The cached trees refer to the table as relation 1. */
            info->index_exprs = RelationGetIndexExpressions(indexRelation);
            info->indpred = RelationGetIndexPredicate(indexRelation);
            if (info->index_exprs != NIL && varno != 1)
                ChangeVarNodes((Node *) info->index_exprs, 1, (int) varno, 0);
            if (info->indpred != NIL && varno != 1)
                ChangeVarNodes((Node *) info->indpred, 1, (int) varno, 0);

            info->indextlist = build_index_tlist(root, info, relation);
            info->predOK = false;
            info->unique = index->indisunique;
            info->immediate = index->indimmediate;
            info->hypothetical = false;

            if (info->indpred == NIL) {
                info->pages = RelationGetNumberOfBlocks(indexRelation);
                info->tuples = rel->tuples;
            } else {
                double allvisfrac;
                estimate_rel_size(indexRelation, nullptr, &info->pages, &info->tuples, &allvisfrac);
                /* A partial index holds at most its table's rows. */
                if (info->tuples > rel->tuples)
                    info->tuples = rel->tuples;
            }

            index_close(indexRelation, NoLock);
            indexinfos = lcons(info, indexinfos);
        }
        list_free(indexoidlist);
    }
    rel->indexlist = indexinfos;

    heap_close(relation, NoLock);

    if (get_relation_info_hook != nullptr)
        (*get_relation_info_hook)(root, relationObjectId, inhparent, rel);
}

void estimate_rel_size(Relation rel, int32 *attr_widths, BlockNumber *pages, double *tuples, double *allvisfrac)
{
    switch (rel->rd_rel->relkind) {
    case 'r':
    case 'i':
    case 't': {
        BlockNumber curpages = RelationGetNumberOfBlocks(rel);

        /*
         * A table never vacuumed nor analysed may have grown a lot since it
         * was created small; without children and unless it is an index,
         * assume a few pages rather than trusting a tiny current size.
         */
        if (curpages < minimum_assumed_pages && rel->rd_rel->relpages == 0 && !rel->rd_rel->relhassubclass &&
            rel->rd_rel->relkind != 'i')
            curpages = minimum_assumed_pages;

        *pages = curpages;
        if (curpages == 0) {
            *tuples = 0;
            *allvisfrac = 0;
            break;
        }

        BlockNumber relpages = (BlockNumber) rel->rd_rel->relpages;
        double reltuples = (double) rel->rd_rel->reltuples;
        BlockNumber relallvisible = (BlockNumber) rel->rd_rel->relallvisible;

        /* An index's meta page holds no entries. */
        if (rel->rd_rel->relkind == 'i' && relpages > 0) {
            curpages--;
            relpages--;
        }

        double density;
        if (relpages > 0) {
            density = reltuples / (double) relpages;
        } else {
            int32 tuple_width = get_rel_data_width(rel, attr_widths);
            density = (double) (page_space_for_rows / (tuple_width + stored_row_overhead));
        }
        /* rint: to nearest, ties to even. */
        *tuples = rint(density * (double) curpages);

        if (relallvisible == 0 || curpages <= 0)
            *allvisfrac = 0;
        else if ((double) relallvisible >= (double) curpages)
            *allvisfrac = 1;
        else
            *allvisfrac = (double) relallvisible / (double) curpages;
        break;
    }
    case 'S':
        *pages = 1;
        *tuples = 1;
        *allvisfrac = 0;
        break;
    case 'f':
        *pages = (BlockNumber) rel->rd_rel->relpages;
        *tuples = (double) rel->rd_rel->reltuples;
        *allvisfrac = 0;
        break;
    default:
        /* Views and composite types store nothing. */
        *pages = 0;
        *tuples = 0;
        *allvisfrac = 0;
        break;
    }
}

int32 get_relation_data_width(Oid relid, int32 *attr_widths)
{
    Relation relation = heap_open(relid, NoLock);
    int32 result = get_rel_data_width(relation, attr_widths);
    heap_close(relation, NoLock);
    return result;
}

bool relation_excluded_by_constraints(PlannerInfo *root, RelOptInfo *rel, RangeTblEntry *rte)
{
    if (constraint_exclusion == CONSTRAINT_EXCLUSION_OFF)
        return false;
    if (constraint_exclusion == CONSTRAINT_EXCLUSION_PARTITION &&
        !(rel->reloptkind == RelOptInfoKind::OtherMemberRel ||
          (root->hasInheritedTarget && rel->reloptkind == RelOptInfoKind::BaseRel &&
           (int32) rel->relid == root->parse->resultRelation)))
        return false;

    /* Restrictions that contradict each other, without looking at constraints. */
    List *safe_restrictions = NIL;
    const ListItem *lc;
    foreach (lc, rel->baserestrictinfo) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        if (!contain_mutable_functions((Node *) rinfo->clause))
            safe_restrictions = lappend(safe_restrictions, rinfo->clause);
    }
    if (predicate_refuted_by(safe_restrictions, safe_restrictions))
        return true;

    if (rte->rtekind != RE_RELATION || rte->inh)
        return false;

    List *constraint_pred = get_relation_constraints(root, rte->relid, rel, true);
    List *safe_constraints = NIL;
    foreach (lc, constraint_pred) {
        Node *pred = (Node *) lfirst(lc);
        if (!contain_mutable_functions(pred))
            safe_constraints = lappend(safe_constraints, pred);
    }
    return predicate_refuted_by(safe_constraints, rel->baserestrictinfo);
}

List *build_physical_tlist(PlannerInfo *root, RelOptInfo *rel)
{
    List *tlist = NIL;
    uint32 varno = rel->relid;
    RangeTblEntry *rte = planner_rt_fetch(varno, root);
    const ListItem *l;

    switch (rte->rtekind) {
    case RE_RELATION: {
        Relation relation = heap_open(rte->relid, NoLock);
        int numattrs = RelationGetDescr(relation)->natts;
        for (int attrno = 1; attrno <= numattrs; attrno++) {
            Form_qx_attribute att_tup = RelationGetDescr(relation)->attrs[attrno - 1];
            /* A dropped column's slot cannot be returned as a column. */
            if (att_tup->attisdropped) {
                tlist = NIL;
                break;
            }
            Var *var = makeVar(varno, (int16) attrno, att_tup->atttypid, att_tup->atttypmod, att_tup->attcollation, 0);
            tlist = lappend(tlist, makeTargetEntry((Expr *) var, (int16) attrno, nullptr, false));
        }
        heap_close(relation, NoLock);
        break;
    }
    case RE_SUBQUERY:
        foreach (l, rte->subquery->targetList) {
            auto *tle = (TargetEntry *) lfirst(l);
            Var *var = makeVarFromTargetEntry(varno, tle);
            tlist = lappend(tlist, makeTargetEntry((Expr *) var, tle->resno, nullptr, tle->resjunk));
        }
        break;
    case RE_FUNCTION:
    case RE_VALUES:
    case RE_CTE: {
        List *colvars = NIL;
        expandRTE(rte, (int) varno, 0, -1, true, nullptr, &colvars);
        foreach (l, colvars) {
            Node *node = (Node *) lfirst(l);
            /* A column that is not a plain Var (a dropped one) means no physical list. */
            if (!IsA(node, Var)) {
                tlist = NIL;
                break;
            }
            Var *var = (Var *) node;
            tlist = lappend(tlist, makeTargetEntry((Expr *) var, var->varattno, nullptr, false));
        }
        break;
    }
    default: elog(ERROR, "unsupported RTE kind %d in build_physical_tlist", (int) rte->rtekind); break;
    }
    return tlist;
}

double restriction_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, int varRelid)
{
    Oid oprrest = get_oprrest(operatorid);
    /* Without an estimator: no better guess than half. */
    if (!OidIsValid(oprrest))
        return 0.5;
    double result =
        DatumGetFloat8(OidFunctionCall4Coll(oprrest, inputcollid, PointerGetDatum(root), ObjectIdGetDatum(operatorid),
                                            PointerGetDatum(args), Int32GetDatum(varRelid)));
    if (result < 0.0 || result > 1.0)
        elog(ERROR, "invalid restriction selectivity: %f", result);
    return result;
}

double join_selectivity(PlannerInfo *root, Oid operatorid, List *args, Oid inputcollid, JoinKind jointype,
                        SpecialJoinInfo *sjinfo)
{
    Oid oprjoin = get_oprjoin(operatorid);
    if (!OidIsValid(oprjoin))
        return 0.5;
    double result = DatumGetFloat8(OidFunctionCall5Coll(oprjoin, inputcollid, PointerGetDatum(root),
                                                        ObjectIdGetDatum(operatorid), PointerGetDatum(args),
                                                        Int16GetDatum((int16) jointype), PointerGetDatum(sjinfo)));
    if (result < 0.0 || result > 1.0)
        elog(ERROR, "invalid join selectivity: %f", result);
    return result;
}

bool has_unique_index(RelOptInfo *rel, int16 attno)
{
    const ListItem *ilist;
    foreach (ilist, rel->indexlist) {
        auto *index = (IndexOptInfo *) lfirst(ilist);
        /* A partial index counts only once its predicate is proven. */
        if (index->unique && index->ncolumns == 1 && index->column_attnos[0] == attno &&
            (index->indpred == NIL || index->predOK))
            return true;
    }
    return false;
}
