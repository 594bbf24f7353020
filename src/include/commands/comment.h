/*
 * Comments on objects (qx_description).
 */
#pragma once

#include "c.h"

/* Deletes the object's comments; sub-id 0 deletes those of all its columns too. */
void DeleteComments(Oid oid, Oid classoid, int32 subid);
/* Removes the comment on a shared object (database, role, tablespace). */
void DeleteSharedComments(Oid oid, Oid classoid);
