/*
 * Target-list utilities: searching, building and comparing target lists,
 * and the columns, operators and expressions of sort/group clauses.
 */
#include "corvex.h"

#include "optimizer/tlist.h"

#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"

namespace {

// Searches target lists by expression or by sort/group reference, builds flat ones without
// duplicates, and compares their columns with lists of types or collations. Expressions are
// matched structurally with equal, optionally looking through RelabelType nodes. Sort and group
// clauses hold no expression of their own: they carry a reference number, and the lookups for them
// go through one search that raises an error when nothing matches. The arrays built for grouping
// follow the order of the group clause.
Node *strip_relabels(Node *node)
{
    while (node != nullptr && IsA(node, RelabelType))
        node = (Node *) ((RelabelType *) node)->arg;
    return node;
}

} // namespace

// Returns the list's own entry, the first that matches, or null if there is none.
TargetEntry *tlist_member(Node *node, List *targetlist)
{
    const ListItem *temp;
    foreach (temp, targetlist) {
        auto *tlentry = (TargetEntry *) lfirst(temp);
        if (equal(node, tlentry->expr))
            return tlentry;
    }
    return nullptr;
}

// Both sides are stripped, so a varchar column relabelled as text matches the bare column and the
// other way round.
TargetEntry *tlist_member_ignore_relabel(Node *node, List *targetlist)
{
    node = strip_relabels(node);
    const ListItem *temp;
    foreach (temp, targetlist) {
        auto *tlentry = (TargetEntry *) lfirst(temp);
        if (equal(node, strip_relabels((Node *) tlentry->expr)))
            return tlentry;
    }
    return nullptr;
}

List *flatten_tlist(List *tlist, PVCAggregateBehavior aggbehavior, PVCPlaceHolderBehavior phbehavior)
{
    List *vlist = pull_var_clause((Node *) tlist, aggbehavior, phbehavior);
    List *new_tlist = add_to_flat_tlist(NIL, vlist);
    // Only the list cells are released; the new target list holds copies of the expressions.
    list_free(vlist);
    return new_tlist;
}

List *add_to_flat_tlist(List *tlist, List *exprs)
{
    // Numbering goes on from the length of the list, which presumes that its entries are already
    // numbered from 1 without gaps.
    int next_resno = list_length(tlist) + 1;
    const ListItem *lc;
    foreach (lc, exprs) {
        Node *expr = (Node *) lfirst(lc);
        // The test sees entries added earlier in this loop, so duplicates within exprs are dropped
        // too. Adding b, c, c to a list holding a and b appends c once, as number 3.
        if (tlist_member(expr, tlist) == nullptr) {
            TargetEntry *tle = makeTargetEntry((Expr *) copyObject(expr), (int16) next_resno++, nullptr, false);
            tlist = lappend(tlist, tle);
        }
    }
    return tlist;
}

List *get_tlist_exprs(List *tlist, bool include_junk)
{
    List *result = NIL;
    const ListItem *l;
    foreach (l, tlist) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk && !include_junk)
            continue;
        // The expressions are shared with the target list, not copied.
        result = lappend(result, tle->expr);
    }
    return result;
}

namespace {

// Walks both lists in step, with the property function fixed at compile time. Junk entries have no
// counterpart in values: they either fail the comparison or are passed over without advancing
// curValue.
template <Oid (*Property)(const Node *)>
bool tlist_same_property(List *tlist, List *values, bool junk_ok)
{
    const ListItem *curValue = list_head(values);
    const ListItem *l;
    foreach (l, tlist) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->resjunk) {
            if (!junk_ok)
                return false;
            continue;
        }
        if (curValue == nullptr)
            return false; /* the target list is longer */
        if (Property((Node *) tle->expr) != lfirst_oid(curValue))
            return false;
        curValue = lnext(curValue);
    }
    return curValue == nullptr; /* else the target list is shorter */
}

} // namespace

bool tlist_same_datatypes(List *tlist, List *colTypes, bool junk_ok)
{
    return tlist_same_property<exprType>(tlist, colTypes, junk_ok);
}

bool tlist_same_collations(List *tlist, List *colCollations, bool junk_ok)
{
    return tlist_same_property<exprCollation>(tlist, colCollations, junk_ok);
}

// ERROR does not return control, so callers may use the result without a null check, as
// get_sortgroupclause_expr does.
TargetEntry *get_sortgroupref_tle(uint32 sortref, List *targetList)
{
    const ListItem *l;
    foreach (l, targetList) {
        auto *tle = (TargetEntry *) lfirst(l);
        if (tle->ressortgroupref == sortref)
            return tle;
    }
    elog(ERROR, "ORDER/GROUP BY expression not found in targetlist");
    return nullptr;
}

TargetEntry *get_sortgroupclause_tle(SortGroupClause *sgClause, List *targetList)
{
    return get_sortgroupref_tle(sgClause->tleSortGroupRef, targetList);
}

Node *get_sortgroupclause_expr(SortGroupClause *sgClause, List *targetList)
{
    return (Node *) get_sortgroupclause_tle(sgClause, targetList)->expr;
}

List *get_sortgrouplist_exprs(List *sgClauses, List *targetList)
{
    List *result = NIL;
    const ListItem *l;
    foreach (l, sgClauses)
        result = lappend(result, get_sortgroupclause_expr((SortGroupClause *) lfirst(l), targetList));
    return result;
}

// Element i belongs to the i-th group clause, as in extract_grouping_cols, so the two arrays can
// be used side by side.
Oid *extract_grouping_ops(List *groupClause)
{
    Oid *groupOperators = palloc_array<Oid>((Size) list_length(groupClause));
    int colno = 0;
    const ListItem *glitem;
    foreach (glitem, groupClause) {
        auto *groupcl = (SortGroupClause *) lfirst(glitem);
        groupOperators[colno] = groupcl->eqop;
        Assert(OidIsValid(groupOperators[colno]));
        colno++;
    }
    return groupOperators;
}

int16 *extract_grouping_cols(List *groupClause, List *tlist)
{
    int16 *grpColIdx = palloc_array<int16>((Size) list_length(groupClause));
    int colno = 0;
    const ListItem *glitem;
    foreach (glitem, groupClause) {
        auto *groupcl = (SortGroupClause *) lfirst(glitem);
        // Stores the entry's resno, its column number in the target list, and not the sort/group
        // reference used to find it.
        grpColIdx[colno++] = get_sortgroupclause_tle(groupcl, tlist)->resno;
    }
    return grpColIdx;
}

// One clause without a sort operator rules out sorting for the whole list. An empty list passes,
// here and in grouping_is_hashable.
bool grouping_is_sortable(List *groupClause)
{
    const ListItem *glitem;
    foreach (glitem, groupClause) {
        if (!OidIsValid(((SortGroupClause *) lfirst(glitem))->sortop))
            return false;
    }
    return true;
}

bool grouping_is_hashable(List *groupClause)
{
    const ListItem *glitem;
    foreach (glitem, groupClause) {
        if (!((SortGroupClause *) lfirst(glitem))->hashable)
            return false;
    }
    return true;
}
