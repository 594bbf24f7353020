/*
 * Doubly linked lists embedded in shared structures.
 */
#include "corvex.h"

#include "storage/shmem.h"

// Links elements into circular lists through a ShmQueue member inside each one, with a separate
// head that points to itself when empty. Null links mark an element that is in no list. Nothing
// here takes a lock, so callers must keep others away from the list.
void SHMQueueInit(ShmQueue *queue)
{
    queue->prev = queue->next = queue;
}

void SHMQueueElemInit(ShmQueue *queue)
{
    queue->prev = queue->next = nullptr;
}

bool SHMQueueIsDetached(const ShmQueue *queue)
{
    return queue->prev == nullptr;
}

void SHMQueueDelete(ShmQueue *queue)
{
    ShmQueue *nextElem = queue->next;
    ShmQueue *prevElem = queue->prev;

    // Needs a linked element: null neighbours would be dereferenced here.
    prevElem->next = nextElem;
    nextElem->prev = prevElem;
    queue->prev = queue->next = nullptr;
}

void SHMQueueInsertBefore(ShmQueue *queue, ShmQueue *elem)
{
    ShmQueue *prevPtr = queue->prev;

    elem->next = queue;
    elem->prev = prevPtr;
    prevPtr->next = elem;
    queue->prev = elem;
}

void SHMQueueInsertAfter(ShmQueue *queue, ShmQueue *elem)
{
    ShmQueue *nextPtr = queue->next;

    elem->prev = queue;
    elem->next = nextPtr;
    nextPtr->prev = elem;
    queue->next = elem;
}

void *SHMQueueNext(const ShmQueue *queue, const ShmQueue *curElem, Size linkOffset)
{
    ShmQueue *elemPtr = curElem->next;

    if (elemPtr == queue)
        return nullptr;
    // Steps back from the link to the structure around it: a link at address 1040 with linkOffset
    // 16 yields 1024.
    return reinterpret_cast<char *>(elemPtr) - linkOffset;
}

void *SHMQueuePrev(const ShmQueue *queue, const ShmQueue *curElem, Size linkOffset)
{
    ShmQueue *elemPtr = curElem->prev;

    if (elemPtr == queue)
        return nullptr;
    return reinterpret_cast<char *>(elemPtr) - linkOffset;
}

bool SHMQueueEmpty(const ShmQueue *queue)
{
    return queue->prev == queue;
}
