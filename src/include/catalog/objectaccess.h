/*
 * The object-access hook: a process-wide pointer a loaded module may set to
 * be told when catalog objects are created or dropped.
 */
#pragma once

#include "c.h"

enum ObjectAccessType : int32 {
    OAT_POST_CREATE = 0, /* after a creator has stored the object's rows */
    OAT_DROP = 1,        /* before the deletion driver removes the object */
};

/* The argument passed with OAT_DROP. */
struct ObjectAccessDrop {
    int dropflags; /* PERFORM_DELETION_* bits of the deletion */
};

using object_access_hook_type = void (*)(ObjectAccessType access, Oid classId, Oid objectId, int subId, void *arg);

/* Null unless a module has set it. */
extern object_access_hook_type object_access_hook;

/* Calls the hook when a module has set it. */
inline void InvokeObjectAccessHook(ObjectAccessType access, Oid classId, Oid objectId, int subId, void *arg)
{
    if (object_access_hook != nullptr)
        object_access_hook(access, classId, objectId, subId, arg);
}
