/*
 * Comments on objects.
 *
 * TODO(standin:commands): COMMENT ON stores qx_description rows and
 * DeleteComments removes them (qx_shdescription rows and
 * DeleteSharedComments for shared objects); until COMMENT exists only the built-in
 * objects have comments, and those are pinned and never dropped.
 */
#include "corvex.h"

#include "commands/comment.h"

void DeleteComments(Oid, Oid, int32) {}

void DeleteSharedComments(Oid, Oid) {}

/* TODO(standin:commands): reads qx_description once COMMENT ON can store a comment; no object has one yet. */
char *GetComment(Oid, Oid, int32)
{
    return nullptr;
}
