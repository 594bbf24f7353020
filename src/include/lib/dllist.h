/*
 * A doubly linked list of separately allocated elements, for lists whose
 * elements must be unlinked in constant time. Values are the caller's and
 * are never freed here.
 */
#pragma once

#include "corvex.h"

struct DLList;

struct DLElem {
    DLElem *next;
    DLElem *prev;
    void *value;  /* the caller's pointer */
    DLList *list; /* null while unlinked */
};

struct DLList {
    DLElem *head;
    DLElem *tail;
};

DLList *DLNewList();
void DLInitList(DLList *list);
void DLFreeList(DLList *list);
DLElem *DLNewElem(void *val);
void DLInitElem(DLElem *e, void *val);
void DLFreeElem(DLElem *e);
void DLRemove(DLElem *e);
void DLAddHead(DLList *list, DLElem *e);
void DLAddTail(DLList *list, DLElem *e);
DLElem *DLRemHead(DLList *list);
DLElem *DLRemTail(DLList *list);
void DLMoveToFront(DLElem *e);

