/*
 * List operations. Each cell and each header is its own allocation in the
 * memory context current at the call that creates it.
 */
#include "corvex.h"

#include "nodes/list.h"

namespace {

// Starts a list with one cell whose value is still unset; the caller must fill it at once. A
// header without cells is never made, because the empty list is represented by NIL alone.
List *new_list(NodeTag type)
{
    ListItem *cell = palloc_object<ListItem>();
    cell->next = nullptr;
    List *list = palloc_object<List>();
    list->type = type;
    list->length = 1;
    list->head = cell;
    list->tail = cell;
    return list;
}

/* Adds a cell at the tail of a non-NIL list; the caller fills its value. */
void new_tail_cell(List *list)
{
    ListItem *cell = palloc_object<ListItem>();
    cell->next = nullptr;
    list->tail->next = cell;
    list->tail = cell;
    list->length++;
}

// The tail stays as it is, which is right only because the list already has a cell. Callers use
// new_list for NIL.
void new_head_cell(List *list)
{
    ListItem *cell = palloc_object<ListItem>();
    cell->next = list->head;
    list->head = cell;
    list->length++;
}

ListItem *add_new_cell_after(List *list, ListItem *prev)
{
    ListItem *cell = palloc_object<ListItem>();
    cell->next = prev->next;
    prev->next = cell;
    // Without this, inserting after the last cell would leave the tail pointing at the cell before
    // the new one, and the next append would cut the new cell off the chain.
    if (list->tail == prev)
        list->tail = cell;
    list->length++;
    return cell;
}

// Does nothing unless assertion checking is compiled in, hence the attribute on the parameter. It
// looks at the header and both ends only; it does not count the cells against length.
void check_list_invariants([[maybe_unused]] const List *list)
{
#ifdef USE_ASSERT_CHECKING
    if (list == NIL)
        return;
    Assert(list->length > 0);
    Assert(list->head != nullptr && list->tail != nullptr);
    Assert(list->type == T_List || list->type == T_IntList || list->type == T_OidList);
    Assert(list->tail->next == nullptr);
#endif
}

/* Shallow copy of the cells from first on, count of them. */
List *copy_cells(const List *from, const ListItem *first, int count)
{
    List *list = new_list(from->type);
    list->head->value = first->value;
    // count includes the first cell, already copied above, so it is decremented before each test:
    // a count of 3 copies two more. It must be at least 1 and no more than the cells available.
    // Copying the whole value field serves pointer, integer and OID lists alike.
    for (const ListItem *cell = first->next; --count > 0; cell = cell->next) {
        new_tail_cell(list);
        list->tail->value = cell->value;
    }
    return list;
}

/* The comparisons the set-like operations are built on. */
struct ByEqual {
    static bool member(const List *l, const ListItem *c) { return list_member(l, lfirst(c)); }
    static List *append(List *l, const ListItem *c) { return lappend(l, lfirst(c)); }
};
// Differs from ByEqual only in the test: two separate nodes with equal contents count as different
// here.
struct ByPtr {
    static bool member(const List *l, const ListItem *c) { return list_member_ptr(l, lfirst(c)); }
    static List *append(List *l, const ListItem *c) { return lappend(l, lfirst(c)); }
};
struct ByInt {
    static bool member(const List *l, const ListItem *c) { return list_member_int(l, lfirst_int(c)); }
    static List *append(List *l, const ListItem *c) { return lappend_int(l, lfirst_int(c)); }
};
struct ByOid {
    static bool member(const List *l, const ListItem *c) { return list_member_oid(l, lfirst_oid(c)); }
    static List *append(List *l, const ListItem *c) { return lappend_oid(l, lfirst_oid(c)); }
};

// Membership is tested against the growing result, so a value repeated in list2 is added once,
// while repeats in list1 survive the copy: (1,1,2) with (2,3,3) gives (1,1,2,3). Every element of
// list2 scans the result, so the cost grows with the product of the lengths.
template <typename By>
List *union_of(const List *list1, const List *list2)
{
    List *result = list_copy(list1);
    for (const ListItem *cell = list_head(list2); cell; cell = cell->next) {
        if (!By::member(result, cell))
            result = By::append(result, cell);
    }
    return result;
}

template <typename By>
List *difference_of(const List *list1, const List *list2)
{
    // A copy rather than list1 itself, so the caller gets cells of its own in this case too.
    if (list2 == NIL)
        return list_copy(list1);
    List *result = NIL;
    for (const ListItem *cell = list_head(list1); cell; cell = cell->next) {
        // Repeats in list1 are kept when list2 lacks them: (1,1,2,3) minus (2) gives (1,1,3).
        if (!By::member(list2, cell))
            result = By::append(result, cell);
    }
    return result;
}

// Extends list1 in place and makes new cells for what it adds, so list2 keeps its own cells,
// unlike with list_concat. The result must be stored, since a NIL list1 gets its header from the
// first append.
template <typename By>
List *concat_unique_of(List *list1, const List *list2)
{
    for (const ListItem *cell = list_head(list2); cell; cell = cell->next) {
        if (!By::member(list1, cell))
            list1 = By::append(list1, cell);
    }
    return list1;
}

/* Removes the first cell that matches, if any. */
template <typename Match>
List *delete_first_match(List *list, Match match)
{
    ListItem *prev = nullptr;
    // The cells link forward only, so prev trails one step behind to give list_delete_cell the
    // link it has to mend. The loop returns right after the deletion because the cell is freed by
    // then.
    for (ListItem *cell = list_head(list); cell; prev = cell, cell = cell->next) {
        if (match(cell))
            return list_delete_cell(list, cell, prev);
    }
    return list;
}

} // namespace

// Callers must store the result: for NIL it is a new header, otherwise the same list changed in
// place. Other holders of a non-NIL list see the added element too.
List *lappend(List *list, void *datum)
{
    if (list == NIL)
        list = new_list(T_List);
    else
        new_tail_cell(list);
    // Both branches leave the new cell at the tail with no value, so this assignment completes
    // either case.
    lfirst(list->tail) = datum;
    check_list_invariants(list);
    return list;
}

List *lappend_int(List *list, int32 datum)
{
    if (list == NIL)
        list = new_list(T_IntList);
    else
        new_tail_cell(list);
    lfirst_int(list->tail) = datum;
    check_list_invariants(list);
    return list;
}

List *lappend_oid(List *list, Oid datum)
{
    if (list == NIL)
        list = new_list(T_OidList);
    else
        new_tail_cell(list);
    lfirst_oid(list->tail) = datum;
    check_list_invariants(list);
    return list;
}

List *lcons(void *datum, List *list)
{
    if (list == NIL)
        list = new_list(T_List);
    else
        new_head_cell(list);
    // In a fresh list the head is the only cell, so the same assignment serves both branches.
    lfirst(list->head) = datum;
    check_list_invariants(list);
    return list;
}

List *lcons_int(int32 datum, List *list)
{
    if (list == NIL)
        list = new_list(T_IntList);
    else
        new_head_cell(list);
    lfirst_int(list->head) = datum;
    check_list_invariants(list);
    return list;
}

List *lcons_oid(Oid datum, List *list)
{
    if (list == NIL)
        list = new_list(T_OidList);
    else
        new_head_cell(list);
    lfirst_oid(list->head) = datum;
    check_list_invariants(list);
    return list;
}

// Returns the new cell, not the list, so that it can be passed as prev for the next insertion.
// prev must belong to this list, which cannot be NIL; nothing here checks that.
ListItem *lappend_cell(List *list, ListItem *prev, void *datum)
{
    ListItem *cell = add_new_cell_after(list, prev);
    lfirst(cell) = datum;
    return cell;
}

ListItem *lappend_cell_int(List *list, ListItem *prev, int32 datum)
{
    ListItem *cell = add_new_cell_after(list, prev);
    lfirst_int(cell) = datum;
    return cell;
}

ListItem *lappend_cell_oid(List *list, ListItem *prev, Oid datum)
{
    ListItem *cell = add_new_cell_after(list, prev);
    lfirst_oid(cell) = datum;
    return cell;
}

// Moves the cells of list2 onto the end of list1 without copying them. Lengths 2 and 3 give one
// list of 5. The header of list2 is not freed and still points at cells now shared, so list2 must
// not be freed or changed on its own afterwards.
List *list_concat(List *list1, List *list2)
{
    if (list1 == NIL)
        return list2;
    if (list2 == NIL)
        return list1;
    // Linking a list's tail to its own head would close a ring, and every walk that waits for a
    // null next would run forever.
    if (list1 == list2)
        elog(ERROR, "cannot list_concat() a list to itself");
    Assert(list1->type == list2->type);
    list1->length += list2->length;
    list1->tail->next = list2->head;
    list1->tail = list2->tail;
    check_list_invariants(list1);
    return list1;
}

ListItem *list_nth_cell(const List *list, int n)
{
    Assert(list != NIL && n >= 0 && n < list->length);
    // The last cell is reached directly; any other index walks n links from the head. Looping over
    // a list by index therefore takes quadratic time, where following next takes linear time.
    if (n == list->length - 1)
        return list->tail;
    ListItem *cell = list->head;
    while (n-- > 0)
        cell = cell->next;
    return cell;
}

void *list_nth(const List *list, int n)
{
    Assert(list->type == T_List);
    return lfirst(list_nth_cell(list, n));
}

int32 list_nth_int(const List *list, int n)
{
    Assert(list->type == T_IntList);
    return lfirst_int(list_nth_cell(list, n));
}

Oid list_nth_oid(const List *list, int n)
{
    Assert(list->type == T_OidList);
    return lfirst_oid(list_nth_cell(list, n));
}

// Compares by content through equal(), which may descend into nested nodes. list_member_ptr is the
// cheaper test when identity is what counts.
bool list_member(const List *list, const void *datum)
{
    for (const ListItem *cell = list_head(list); cell; cell = cell->next) {
        if (equal(lfirst(cell), datum))
            return true;
    }
    return false;
}

bool list_member_ptr(const List *list, const void *datum)
{
    for (const ListItem *cell = list_head(list); cell; cell = cell->next) {
        if (lfirst(cell) == datum)
            return true;
    }
    return false;
}

bool list_member_int(const List *list, int32 datum)
{
    for (const ListItem *cell = list_head(list); cell; cell = cell->next) {
        if (lfirst_int(cell) == datum)
            return true;
    }
    return false;
}

bool list_member_oid(const List *list, Oid datum)
{
    for (const ListItem *cell = list_head(list); cell; cell = cell->next) {
        if (lfirst_oid(cell) == datum)
            return true;
    }
    return false;
}

// Frees the cell but not what it points to. A caller deleting while walking the list must read
// cell->next beforehand, keep prev where it is after a deletion, and store the result, which is
// NIL once the last cell is gone.
List *list_delete_cell(List *list, ListItem *cell, ListItem *prev)
{
    check_list_invariants(list);
    Assert(prev != nullptr ? prev->next == cell : list->head == cell);
    // The header goes together with the only cell, which keeps the rule that an empty list is NIL.
    if (list->length == 1) {
        list_free(list);
        return NIL;
    }
    list->length--;
    if (prev != nullptr)
        prev->next = cell->next;
    else
        list->head = cell->next;
    // prev cannot be null here: a cell that is both head and tail means length 1, handled above.
    if (list->tail == cell)
        list->tail = prev;
    pfree(cell);
    check_list_invariants(list);
    return list;
}

// Removes only the first element equal to datum, so later duplicates remain. With no match, or for
// NIL, the list comes back unchanged.
List *list_delete(List *list, void *datum)
{
    return delete_first_match(list, [datum](const ListItem *c) { return equal(lfirst(c), datum); });
}

List *list_delete_ptr(List *list, void *datum)
{
    return delete_first_match(list, [datum](const ListItem *c) { return lfirst(c) == datum; });
}

List *list_delete_int(List *list, int32 datum)
{
    return delete_first_match(list, [datum](const ListItem *c) { return lfirst_int(c) == datum; });
}

List *list_delete_oid(List *list, Oid datum)
{
    return delete_first_match(list, [datum](const ListItem *c) { return lfirst_oid(c) == datum; });
}

List *list_delete_first(List *list)
{
    if (list == NIL)
        return NIL;
    return list_delete_cell(list, list->head, nullptr);
}

// Cuts the list in place; the dropped cells are not freed, nor is the header when NIL is returned.
// Truncating five elements to 2 makes the cell at index 1 the tail.
List *list_truncate(List *list, int new_size)
{
    if (new_size <= 0)
        return NIL;
    if (new_size >= list_length(list))
        return list;
    ListItem *cell = list_nth_cell(list, new_size - 1);
    cell->next = nullptr;
    list->tail = cell;
    list->length = new_size;
    check_list_invariants(list);
    return list;
}

List *list_union(const List *list1, const List *list2) { return union_of<ByEqual>(list1, list2); }
List *list_union_ptr(const List *list1, const List *list2) { return union_of<ByPtr>(list1, list2); }
List *list_union_int(const List *list1, const List *list2) { return union_of<ByInt>(list1, list2); }
List *list_union_oid(const List *list1, const List *list2) { return union_of<ByOid>(list1, list2); }

List *list_intersection(const List *list1, const List *list2)
{
    if (list1 == NIL || list2 == NIL)
        return NIL;
    List *result = NIL;
    for (const ListItem *cell = list1->head; cell; cell = cell->next) {
        // Order and repeats follow list1: (1,1,2) with (1) gives (1,1). The new cells hold the
        // pointers from list1, not those of the equal elements in list2.
        if (list_member(list2, lfirst(cell)))
            result = lappend(result, lfirst(cell));
    }
    return result;
}

List *list_difference(const List *list1, const List *list2) { return difference_of<ByEqual>(list1, list2); }
List *list_difference_ptr(const List *list1, const List *list2) { return difference_of<ByPtr>(list1, list2); }
List *list_difference_int(const List *list1, const List *list2) { return difference_of<ByInt>(list1, list2); }
List *list_difference_oid(const List *list1, const List *list2) { return difference_of<ByOid>(list1, list2); }

List *list_append_unique(List *list, void *datum)
{
    // On a match the list comes back as it was and datum is not stored, so a freshly built datum
    // remains with the caller.
    return list_member(list, datum) ? list : lappend(list, datum);
}

List *list_append_unique_ptr(List *list, void *datum)
{
    return list_member_ptr(list, datum) ? list : lappend(list, datum);
}

List *list_append_unique_int(List *list, int32 datum)
{
    return list_member_int(list, datum) ? list : lappend_int(list, datum);
}

List *list_append_unique_oid(List *list, Oid datum)
{
    return list_member_oid(list, datum) ? list : lappend_oid(list, datum);
}

List *list_concat_unique(List *list1, const List *list2) { return concat_unique_of<ByEqual>(list1, list2); }
List *list_concat_unique_ptr(List *list1, const List *list2) { return concat_unique_of<ByPtr>(list1, list2); }
List *list_concat_unique_int(List *list1, const List *list2) { return concat_unique_of<ByInt>(list1, list2); }
List *list_concat_unique_oid(List *list1, const List *list2) { return concat_unique_of<ByOid>(list1, list2); }

// The cells are new but pointer elements are shared with the original. Freeing both lists with
// list_free_deep would free each element twice.
List *list_copy(const List *list)
{
    if (list == NIL)
        return NIL;
    return copy_cells(list, list->head, list->length);
}

List *list_copy_tail(const List *list, int nskip)
{
    // A negative nskip counts as 0 and copies everything. Otherwise, for five elements and nskip
    // 2, first ends at the third cell and three cells are copied.
    if (nskip < 0)
        nskip = 0;
    if (list == NIL || nskip >= list->length)
        return NIL;
    const ListItem *first = list->head;
    for (int i = 0; i < nskip; i++)
        first = first->next;
    return copy_cells(list, first, list->length - nskip);
}

static void free_list(List *list, bool deep)
{
    check_list_invariants(list);
    ListItem *cell = list_head(list);
    while (cell != nullptr) {
        // The link is read before the cell is freed, since the cell's memory may not be touched
        // afterwards.
        ListItem *next = cell->next;
        // Each element must be an allocation of its own that appears only once in the list.
        // Anything it points to in turn is not freed.
        if (deep)
            pfree(lfirst(cell));
        pfree(cell);
        cell = next;
    }
    if (list != NIL)
        pfree(list);
}

// Frees the cells and the header only; the elements stay valid for whoever else refers to them.
void list_free(List *list)
{
    free_list(list, false);
}

void list_free_deep(List *list)
{
    // Integer and OID lists hold plain values, which must never reach pfree as if they were
    // pointers.
    Assert(list == NIL || list->type == T_List);
    free_list(list, true);
}
