/*
 * Base and join relations of the planner, the join clauses base relations
 * keep, and the shared parameterisation records of parameterised paths.
 */
#include "corvex.h"

#include "optimizer/pathnode.h"

#include "optimizer/cost.h"
#include "optimizer/paths.h"
#include "optimizer/placeholder.h"
#include "optimizer/plancat.h"
#include "optimizer/restrictinfo.h"
#include "parser/parsetree.h"
#include "utils/hsearch.h"

namespace {

/* Join relations are found by a list walk up to this many; past it through a hash table. */
constexpr int join_rel_list_walk_limit = 32;

// The key points to the relation's own relids, so that set must not be changed or freed while the
// table is in use.
struct JoinHashEntry {
    Bitmapset *join_relids; /* the key: the pointer, hashed and compared by content */
    RelOptInfo *join_rel;
};

// Indexes the join relations known so far. From then on build_join_rel has to add each new one to
// the table as well as to the list, because find_join_rel no longer looks at the list.
void build_join_rel_hash(PlannerInfo *root)
{
    DynaHashControl hash_ctl = {};
    hash_ctl.key_size = sizeof(Bitmapset *);
    hash_ctl.entry_size = sizeof(JoinHashEntry);
    // Hashing raw bytes would compare pointers. These functions look at the set behind the
    // pointer, so an equal set at another address is found.
    hash_ctl.hash = bitmap_hash;
    hash_ctl.match = bitmap_match;
    hash_ctl.context = CurrentMemoryContext;
    DynaHashTable *hashtab =
        hash_create("JoinRelHashTable", 256L, &hash_ctl, HT_SIZES | HT_HASHFUNC | HT_COMPARE | HT_CONTEXT);

    const ListItem *l;
    foreach (l, root->join_rel_list) {
        auto *rel = (RelOptInfo *) lfirst(l);
        bool found;
        auto *hentry = (JoinHashEntry *) hash_search(hashtab, &rel->relids, HT_INSERT, &found);
        Assert(!found);
        hentry->join_rel = rel;
    }
    root->join_rel_hash_table = hashtab;
}

/* Common zero state of every new relation. */
RelOptInfo *make_rel(RelOptInfoKind reloptkind)
{
    RelOptInfo *rel = makeNode(RelOptInfo);
    rel->reloptkind = reloptkind;
    rel->rows = 0;
    rel->width = 0;
    rel->pages = 0;
    rel->tuples = 0;
    rel->allvisfrac = 0;
    rel->baserestrict_cost = {0, 0};
    rel->has_eclass_joins = false;
    return rel;
}

// Adds one input's columns that are still wanted above the join, and their widths. build_join_rel
// calls it for the outer input first, which fixes the column order.
void build_joinrel_tlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *input_rel)
{
    Bitmapset *relids = joinrel->relids;
    const ListItem *vars;
    foreach (vars, input_rel->reltargetlist) {
        Node *origvar = (Node *) lfirst(vars);
        /* Place-holders are added by add_placeholders_to_joinrel. */
        if (IsA(origvar, PlaceHolderVar))
            continue;

        Node *node = origvar;
        // A converted row still comes from one column. The Var beneath identifies it, while the
        // whole expression is what gets kept.
        while (node != nullptr && IsA(node, ConvertRowtypeExpr))
            node = (Node *) ((ConvertRowtypeExpr *) node)->arg;
        if (node == nullptr || !IsA(node, Var))
            elog(ERROR, "unexpected node type in reltargetlist: %d", node != nullptr ? (int) nodeTag(node) : 0);
        const Var *var = (const Var *) node;

        RelOptInfo *baserel = find_base_rel(root, (int) var->varno);
        // Attribute numbers may be negative, so they are shifted to start at 0: with min_attr -7,
        // attribute 2 sits in slot 9.
        int ndx = var->varattno - baserel->min_attr;
        /* Kept only when something outside this join still needs it. */
        if (bms_nonempty_difference(baserel->attr_needed_rels[ndx], relids)) {
            // A column needed by {2,3} survives the join {1,2}, because 3 lies outside, and is
            // dropped at {1,2,3}.
            joinrel->reltargetlist = lappend(joinrel->reltargetlist, origvar);
            joinrel->width += baserel->attr_width_cache[ndx];
        }
    }
}

// Picks the clauses whose required relations are all in the join; subbuild_joinrel_joinlist has
// the opposite test and takes the rest. A clause requiring {1,2,3} waits at join {1,2} and is
// applied at {1,2,3}. Both inputs may list the same RestrictInfo, so duplicates are dropped by
// pointer.
List *subbuild_joinrel_restrictlist(RelOptInfo *joinrel, List *joininfo_list, List *new_restrictlist)
{
    const ListItem *l;
    foreach (l, joininfo_list) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        if (bms_is_subset(rinfo->required_relids, joinrel->relids))
            new_restrictlist = list_append_unique_ptr(new_restrictlist, rinfo);
    }
    return new_restrictlist;
}

List *subbuild_joinrel_joinlist(RelOptInfo *joinrel, List *joininfo_list, List *new_joininfo)
{
    const ListItem *l;
    foreach (l, joininfo_list) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        if (!bms_is_subset(rinfo->required_relids, joinrel->relids))
            new_joininfo = list_append_unique_ptr(new_joininfo, rinfo);
    }
    return new_joininfo;
}

// The result depends on the pair of inputs, not just on the joined set: {1,2} with {3} has already
// applied the clauses between 1 and 2, while {1} with {2,3} has not.
List *build_joinrel_restrictlist(PlannerInfo *root, RelOptInfo *joinrel, RelOptInfo *outer_rel,
                                 RelOptInfo *inner_rel)
{
    List *result = subbuild_joinrel_restrictlist(joinrel, outer_rel->joininfo, NIL);
    result = subbuild_joinrel_restrictlist(joinrel, inner_rel->joininfo, result);
    /* Equalities implied by the equivalence classes come last. */
    result = list_concat(result,
                         generate_join_implied_equalities(root, joinrel->relids, outer_rel->relids, inner_rel));
    return result;
}

// The clauses that reach beyond the join don't depend on how it is put together, so build_join_rel
// runs this only for a new relation.
void build_joinrel_joinlist(RelOptInfo *joinrel, RelOptInfo *outer_rel, RelOptInfo *inner_rel)
{
    List *result = subbuild_joinrel_joinlist(joinrel, outer_rel->joininfo, NIL);
    joinrel->joininfo = subbuild_joinrel_joinlist(joinrel, inner_rel->joininfo, result);
}

/* The path's relation and its outer relations, or nothing when it is unparameterised. */
Bitmapset *path_outer_set(const Path *path)
{
    if (path->path_param_info == nullptr)
        return nullptr;
    return bms_union(path->parent_rel->relids, path->path_param_info->ppi_req_outer);
}

bool movable_into_input(const RestrictInfo *rinfo, const Path *path, const Bitmapset *outer_set)
{
    // An unparameterised input enforces no join clause from outside, so nothing counts as applied
    // there already.
    return outer_set != nullptr && join_clause_is_movable_into(rinfo, path->parent_rel->relids, outer_set);
}

ParamPathInfo *find_param_path_info(RelOptInfo *rel, const Bitmapset *required_outer)
{
    const ListItem *lc;
    foreach (lc, rel->ppilist) {
        auto *ppi = (ParamPathInfo *) lfirst(lc);
        if (bms_equal(ppi->ppi_req_outer, required_outer))
            return ppi;
    }
    return nullptr;
}

} // namespace

void setup_simple_rel_arrays(PlannerInfo *root)
{
    /* Slot 0 stays empty: range-table indexes start at 1. */
    root->base_rel_array_size = list_length(root->parse->rtable) + 1;
    // Both arrays are indexed by range-table number. The entries are filled in at once, whereas a
    // relation slot stays null until build_simple_rel fills it. Three entries give size 4, with
    // slots 1 to 3 in use.
    root->base_rel_array = palloc0_array<RelOptInfo *>((Size) root->base_rel_array_size);
    root->rte_array = palloc0_array<RangeTblEntry *>((Size) root->base_rel_array_size);
    int rti = 1;
    const ListItem *lc;
    foreach (lc, root->parse->rtable)
        root->rte_array[rti++] = (RangeTblEntry *) lfirst(lc);
}

RelOptInfo *build_simple_rel(PlannerInfo *root, int relid, RelOptInfoKind reloptkind)
{
    Assert(relid > 0 && relid < root->base_rel_array_size);
    if (root->base_rel_array[relid] != nullptr)
        elog(ERROR, "rel %d already exists", relid);

    RangeTblEntry *rte = root->rte_array[relid];
    RelOptInfo *rel = make_rel(reloptkind);
    rel->relids = bms_make_singleton(relid);
    rel->relid = (uint32) relid;
    rel->rtekind = rte->rtekind;

    switch (rte->rtekind) {
    case RE_RELATION: get_relation_info(root, rte->relid, rte->inh, rel); break;
    case RE_SUBQUERY:
    case RE_FUNCTION:
    case RE_VALUES:
    case RE_CTE: {
        rel->min_attr = 0;
        rel->max_attr = (int16) list_length(rte->eref->colnames);
        // Attribute 0, the whole row, needs a slot too: three columns take 3 - 0 + 1 = 4.
        Size ncols = (Size) (rel->max_attr - rel->min_attr + 1);
        rel->attr_needed_rels = palloc0_array<Bitmapset *>(ncols);
        rel->attr_width_cache = palloc0_array<int32>(ncols);
        break;
    }
    default: elog(ERROR, "unrecognized RTE kind: %d", (int) rte->rtekind); break;
    }

    // Stored before the recursion below, so a list that led back to this relation would raise the
    // "already exists" error instead of recursing without end.
    root->base_rel_array[relid] = rel;

    /* An inheritance parent brings its members (and theirs) along. */
    if (rte->inh) {
        const ListItem *l;
        // The list is flat, and each call picks only its direct children; grandchildren follow
        // from the child's own call when its entry has inh set.
        foreach (l, root->append_rel_list) {
            auto *appinfo = (AppendRelInfo *) lfirst(l);
            if ((int) appinfo->parent_relid != relid)
                continue;
            (void) build_simple_rel(root, (int) appinfo->child_relid, RelOptInfoKind::OtherMemberRel);
        }
    }
    return rel;
}

// Doesn't return null to its callers: an index out of range or a slot not yet built raises an
// error.
RelOptInfo *find_base_rel(PlannerInfo *root, int relid)
{
    if (relid > 0 && relid < root->base_rel_array_size) {
        RelOptInfo *rel = root->base_rel_array[relid];
        if (rel != nullptr)
            return rel;
    }
    elog(ERROR, "no relation entry for relid %d", relid);
    return nullptr;
}

// Sets are matched by content, so joinrelids may be any equal set. Once the list holds 33
// relations the next lookup builds the hash table, which alone answers from then on. Null means
// the set hasn't been joined yet.
RelOptInfo *find_join_rel(PlannerInfo *root, Bitmapset *joinrelids)
{
    if (root->join_rel_hash_table == nullptr && list_length(root->join_rel_list) > join_rel_list_walk_limit)
        build_join_rel_hash(root);

    if (root->join_rel_hash_table != nullptr) {
        auto *hentry = (JoinHashEntry *) hash_search(root->join_rel_hash_table, &joinrelids, HT_LOOKUP, nullptr);
        return hentry != nullptr ? hentry->join_rel : nullptr;
    }
    const ListItem *l;
    foreach (l, root->join_rel_list) {
        auto *rel = (RelOptInfo *) lfirst(l);
        if (bms_equal(rel->relids, joinrelids))
            return rel;
    }
    return nullptr;
}

RelOptInfo *build_empty_join_rel(PlannerInfo *)
{
    // The caller still has to set relids. The relid of 0 can't clash with a base relation, as
    // those start at 1.
    RelOptInfo *joinrel = make_rel(RelOptInfoKind::JoinRel);
    joinrel->relid = 0;
    joinrel->rtekind = RE_JOIN;
    joinrel->min_attr = 0;
    joinrel->max_attr = 0;
    return joinrel;
}

// Keeps one relation per set, made on the first request and reused for later pairs of inputs. Its
// target list, remaining join clauses and size estimate come from the first pair, while the
// restriction list is worked out anew for each pair.
RelOptInfo *build_join_rel(PlannerInfo *root, Bitmapset *joinrelids, RelOptInfo *outer_rel, RelOptInfo *inner_rel,
                           SpecialJoinInfo *sjinfo, List **restrictlist_ptr)
{
    RelOptInfo *joinrel = find_join_rel(root, joinrelids);
    if (joinrel != nullptr) {
        /* Each pair of inputs applies its own clauses. */
        if (restrictlist_ptr != nullptr)
            *restrictlist_ptr = build_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel);
        return joinrel;
    }

    joinrel = build_empty_join_rel(root);
    // The hash table keeps a pointer to this set, so the relation needs a copy that doesn't depend
    // on the caller's.
    joinrel->relids = bms_copy(joinrelids);

    build_joinrel_tlist(root, joinrel, outer_rel);
    build_joinrel_tlist(root, joinrel, inner_rel);
    add_placeholders_to_joinrel(root, joinrel);

    List *restrictlist = build_joinrel_restrictlist(root, joinrel, outer_rel, inner_rel);
    if (restrictlist_ptr != nullptr)
        *restrictlist_ptr = restrictlist;
    build_joinrel_joinlist(joinrel, outer_rel, inner_rel);
    joinrel->has_eclass_joins = has_relevant_eclass_joinclause(root, joinrel);

    set_joinrel_size_estimates(root, joinrel, outer_rel, inner_rel, sjinfo, restrictlist);

    // If the relation were missing from the list, or from the table once that exists,
    // find_join_rel would not see it and the same join would be built twice.
    root->join_rel_list = lappend(root->join_rel_list, joinrel);
    if (root->join_rel_hash_table != nullptr) {
        bool found;
        auto *hentry =
            (JoinHashEntry *) hash_search(root->join_rel_hash_table, &joinrel->relids, HT_INSERT, &found);
        Assert(!found);
        hentry->join_rel = joinrel;
    }
    if (root->join_rel_levels != nullptr)
        root->join_rel_levels[root->join_cur_level] = lappend(root->join_rel_levels[root->join_cur_level], joinrel);
    return joinrel;
}

AppendRelInfo *find_childrel_appendrelinfo(PlannerInfo *root, RelOptInfo *rel)
{
    // Asking for a relation that isn't a child is an error, not a null result.
    const ListItem *lc;
    foreach (lc, root->append_rel_list) {
        auto *appinfo = (AppendRelInfo *) lfirst(lc);
        if (appinfo->child_relid == rel->relid)
            return appinfo;
    }
    elog(ERROR, "child rel %d not found in append_rel_list", (int) rel->relid);
    return nullptr;
}

// Gives the shared record for scanning baserel with values supplied by required_outer, or null for
// an empty set. A new record holds the join clauses that can be checked inside the scan and the
// row estimate they lead to. required_outer is stored, not copied, so the caller must leave it
// unchanged afterwards.
ParamPathInfo *get_baserel_parampathinfo(PlannerInfo *root, RelOptInfo *baserel, Bitmapset *required_outer)
{
    if (bms_is_empty(required_outer))
        return nullptr;
    Assert(!bms_overlap(baserel->relids, required_outer));

    if (ParamPathInfo *ppi = find_param_path_info(baserel, required_outer))
        return ppi;

    Bitmapset *joinrelids = bms_union(baserel->relids, required_outer);
    List *pclauses = NIL;
    const ListItem *lc;
    foreach (lc, baserel->joininfo) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        if (join_clause_is_movable_into(rinfo, baserel->relids, joinrelids))
            pclauses = lappend(pclauses, rinfo);
    }
    pclauses = list_concat(pclauses, generate_join_implied_equalities(root, joinrelids, required_outer, baserel));

    double rows = get_parameterized_baserel_size(root, baserel, pclauses);

    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_req_outer = required_outer;
    ppi->ppi_rows = rows;
    ppi->ppi_clauses = pclauses;
    baserel->ppilist = lappend(baserel->ppilist, ppi);
    return ppi;
}

// Which clauses are left to a parameterised join depends on what its two input paths already
// apply, so they can't be kept in the shared record. They go out through restrict_clauses, which
// must not be null, and ppi_clauses stays empty.
ParamPathInfo *get_joinrel_parampathinfo(PlannerInfo *root, RelOptInfo *joinrel, Path *outer_path, Path *inner_path,
                                         SpecialJoinInfo *sjinfo, Bitmapset *required_outer,
                                         List **restrict_clauses)
{
    if (bms_is_empty(required_outer))
        return nullptr;
    Assert(!bms_overlap(joinrel->relids, required_outer));

    Bitmapset *join_and_req = bms_union(joinrel->relids, required_outer);
    Bitmapset *outer_and_req = path_outer_set(outer_path);
    Bitmapset *inner_and_req = path_outer_set(inner_path);

    /* The clauses that become evaluable here and that neither input's parameterisation already enforces. */
    List *pclauses = NIL;
    const ListItem *lc;
    foreach (lc, joinrel->joininfo) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        if (join_clause_is_movable_into(rinfo, joinrel->relids, join_and_req) &&
            !movable_into_input(rinfo, outer_path, outer_and_req) &&
            !movable_into_input(rinfo, inner_path, inner_and_req))
            pclauses = lappend(pclauses, rinfo);
    }
    // These were generated for this join and outer set, so only the tests against the two inputs
    // are repeated.
    List *eclauses = generate_join_implied_equalities(root, join_and_req, required_outer, joinrel);
    foreach (lc, eclauses) {
        auto *rinfo = (RestrictInfo *) lfirst(lc);
        if (!movable_into_input(rinfo, outer_path, outer_and_req) &&
            !movable_into_input(rinfo, inner_path, inner_and_req))
            pclauses = lappend(pclauses, rinfo);
    }

    /* The caller's list grows also when the record exists already. */
    *restrict_clauses = list_concat(pclauses, *restrict_clauses);

    if (ParamPathInfo *ppi = find_param_path_info(joinrel, required_outer))
        return ppi;

    // The first pair of input paths sets the estimate. Later calls with the same outer set return
    // above, so paths of one parameterisation agree on the row count.
    double rows = get_parameterized_joinrel_size(root, joinrel, outer_path->rows, inner_path->rows, sjinfo,
                                                 *restrict_clauses);
    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_req_outer = required_outer;
    ppi->ppi_rows = rows;
    ppi->ppi_clauses = NIL;
    joinrel->ppilist = lappend(joinrel->ppilist, ppi);
    return ppi;
}

// Makes no estimate and gathers no clauses: the new record just carries the outer set, with a row
// count of 0 and an empty list.
ParamPathInfo *get_appendrel_parampathinfo(RelOptInfo *appendrel, Bitmapset *required_outer)
{
    if (bms_is_empty(required_outer))
        return nullptr;
    Assert(!bms_overlap(appendrel->relids, required_outer));
    if (ParamPathInfo *ppi = find_param_path_info(appendrel, required_outer))
        return ppi;
    ParamPathInfo *ppi = makeNode(ParamPathInfo);
    ppi->ppi_req_outer = required_outer;
    ppi->ppi_rows = 0;
    ppi->ppi_clauses = NIL;
    appendrel->ppilist = lappend(appendrel->ppilist, ppi);
    return ppi;
}

bool have_relevant_joinclause(PlannerInfo *root, RelOptInfo *rel1, RelOptInfo *rel2)
{
    /* The shorter list is scanned; rel1's when they are equally long. */
    List *joininfo;
    Bitmapset *other_relids;
    // A clause linking the two is in both lists, because add_join_clause_to_rels files it under
    // each relation it joins, so one list is enough.
    if (list_length(rel1->joininfo) <= list_length(rel2->joininfo)) {
        joininfo = rel1->joininfo;
        other_relids = rel2->relids;
    } else {
        joininfo = rel2->joininfo;
        other_relids = rel1->relids;
    }
    const ListItem *l;
    foreach (l, joininfo) {
        auto *rinfo = (RestrictInfo *) lfirst(l);
        // Overlap suffices: a clause requiring {1,2,3} makes 1 and 2 worth joining, though it
        // can't be applied until 3 is there.
        if (bms_overlap(other_relids, rinfo->required_relids))
            return true;
    }
    if (rel1->has_eclass_joins && rel2->has_eclass_joins)
        return have_relevant_eclass_joinclause(root, rel1, rel2);
    return false;
}

// Files the same RestrictInfo pointer with each base relation in join_relids. This sharing is what
// lets the list builders above drop duplicates by pointer.
void add_join_clause_to_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids)
{
    // bms_first_member removes the member it returns, so the loop empties its set and has to work
    // on a copy. A negative result means the set is empty.
    Bitmapset *tmprelids = bms_copy(join_relids);
    int cur_relid;
    while ((cur_relid = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, cur_relid);
        rel->joininfo = lappend(rel->joininfo, restrictinfo);
    }
    bms_free(tmprelids);
}

// Undoes add_join_clause_to_rels and needs the same pointer and the same relations; an equal copy
// of the clause would not be found.
void remove_join_clause_from_rels(PlannerInfo *root, RestrictInfo *restrictinfo, Bitmapset *join_relids)
{
    Bitmapset *tmprelids = bms_copy(join_relids);
    int cur_relid;
    while ((cur_relid = bms_first_member(tmprelids)) >= 0) {
        RelOptInfo *rel = find_base_rel(root, cur_relid);
        Assert(list_member_ptr(rel->joininfo, restrictinfo));
        rel->joininfo = list_delete_ptr(rel->joininfo, restrictinfo);
    }
    bms_free(tmprelids);
}
