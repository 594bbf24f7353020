/*
 * Doubly linked lists with constant-time unlinking.
 */
#include "corvex.h"

#include "lib/dllist.h"

// Keeps elements in a doubly linked list whose head and tail are null together when it is empty.
// Each linked element records its list, so it can be unlinked or moved without the caller naming
// the list. Removal clears that record and the links, leaving the element ready to be added again.
DLList *DLNewList()
{
    DLList *l = palloc_object<DLList>();
    l->head = nullptr;
    l->tail = nullptr;
    return l;
}

void DLInitList(DLList *list)
{
    list->head = nullptr;
    list->tail = nullptr;
}

// Frees the elements and the list, but not what the values point to; the list itself must come
// from palloc.
void DLFreeList(DLList *list)
{
    DLElem *curr;
    while ((curr = DLRemHead(list)) != nullptr)
        pfree(curr);
    pfree(list);
}

DLElem *DLNewElem(void *val)
{
    DLElem *e = palloc_object<DLElem>();
    DLInitElem(e, val);
    return e;
}

void DLInitElem(DLElem *e, void *val)
{
    e->next = nullptr;
    e->prev = nullptr;
    e->list = nullptr;
    e->value = val;
}

void DLFreeElem(DLElem *e)
{
    pfree(e);
}

// The element must be on a list: at either end, the list's own head or tail is updated through
// e->list.
void DLRemove(DLElem *e)
{
    DLList *l = e->list;

    if (e->prev != nullptr)
        e->prev->next = e->next;
    else {
        Assert(l->head == e);
        l->head = e->next;
    }
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else {
        Assert(l->tail == e);
        l->tail = e->prev;
    }
    e->next = nullptr;
    e->prev = nullptr;
    e->list = nullptr;
}

// The element must not be linked already, since its old neighbours are not touched.
void DLAddHead(DLList *l, DLElem *e)
{
    e->list = l;
    if (l->head != nullptr)
        l->head->prev = e;
    e->next = l->head;
    e->prev = nullptr;
    l->head = e;
    // A null tail means the list was empty, so e becomes both ends.
    if (l->tail == nullptr)
        l->tail = e;
}

void DLAddTail(DLList *l, DLElem *e)
{
    e->list = l;
    if (l->tail != nullptr)
        l->tail->next = e;
    e->prev = l->tail;
    e->next = nullptr;
    l->tail = e;
    if (l->head == nullptr)
        l->head = e;
}

DLElem *DLRemHead(DLList *l)
{
    DLElem *result = l->head;
    if (result == nullptr)
        return nullptr;
    if (result->next != nullptr)
        result->next->prev = nullptr;
    l->head = result->next;
    // The sole element was also the tail.
    if (result == l->tail)
        l->tail = nullptr;
    result->next = nullptr;
    result->list = nullptr;
    return result;
}

DLElem *DLRemTail(DLList *l)
{
    DLElem *result = l->tail;
    if (result == nullptr)
        return nullptr;
    if (result->prev != nullptr)
        result->prev->next = nullptr;
    l->tail = result->prev;
    if (result == l->head)
        l->head = nullptr;
    result->prev = nullptr;
    result->list = nullptr;
    return result;
}

void DLMoveToFront(DLElem *e)
{
    DLList *l = e->list;
    if (l->head == e)
        return;

    /* e is not the head, so it has a predecessor. */
    Assert(e->prev != nullptr);
    e->prev->next = e->next;
    if (e->next != nullptr)
        e->next->prev = e->prev;
    else {
        Assert(l->tail == e);
        l->tail = e->prev;
    }

    // From A, B, C, moving C gives C, A, B with B as the tail.
    e->next = l->head;
    l->head->prev = e;
    e->prev = nullptr;
    l->head = e;
}
