/*
 * Comments on objects: COMMENT ON, and the storage routines that object
 * creation and removal call (qx_description, and qx_shdescription for the
 * shared objects: databases, tablespaces, roles).
 */
#pragma once

#include "nodes/parsenodes.h"

struct RelationData;

/* COMMENT ON ... IS ...; needs a transaction. */
void CommentObject(CommentStmt *stmt);
/* Sets the comment of (oid, classoid, subid); a null or empty text removes it. */
void CreateComments(Oid oid, Oid classoid, int32 subid, const char *comment);
/* Sets the comment of a shared object; a null or empty text removes it. */
void CreateSharedComments(Oid oid, Oid classoid, const char *comment);
/* Deletes the object's comments; sub-id 0 deletes those of all its columns too. */
void DeleteComments(Oid oid, Oid classoid, int32 subid);
/* Removes the comment on a shared object (database, role, tablespace). */
void DeleteSharedComments(Oid oid, Oid classoid);
/* The comment on the object (sub-id: its column, or 0), palloc'd, or null when it has none. */
char *GetComment(Oid oid, Oid classoid, int32 subid);
/*
 * COMMENT and SECURITY LABEL on a column: ERROR 42809 unless relation (the
 * one get_object_address opened) is a table, view, composite type or
 * foreign table. Nothing for other kinds. The error is routine's (the
 * command's).
 */
void check_column_relation_kind(const char *routine, ObjectKind objkind, RelationData *relation);
