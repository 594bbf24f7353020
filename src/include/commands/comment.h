/*
 * Comments on objects (qx_description).
 */
#pragma once

#include "c.h"

/* Deletes the object's comments; sub-id 0 deletes those of all its columns too. */
void DeleteComments(Oid oid, Oid classoid, int32 subid);
/* Removes the comment on a shared object (database, role, tablespace). */
void DeleteSharedComments(Oid oid, Oid classoid);
/* The comment on the object (sub-id: its column, or 0), palloc'd, or null when it has none. */
char *GetComment(Oid oid, Oid classoid, int32 subid);
