/*
 * Type rows: shell types, complete types, what a type depends on, and the
 * names of array types. Called by type, domain, enum and range creation,
 * by function creation for shells, by renames and by relation creation.
 */
#pragma once

#include "corvex.h"

struct Node;

/* Binary-upgrade mode: the OID of the next type made here when not zero; reset once used. */
extern Oid binary_upgrade_next_qx_type_oid;

/*
 * Enters a shell type (a placeholder whose input and output functions are
 * shell_in and shell_out) named typeName in typeNamespace; returns its OID.
 */
Oid TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId);

/*
 * Makes a complete type, or fills in the shell of that name and owner
 * (keeping its OID); returns the type's OID. newTypeOid 0 assigns one.
 * defaultTypeValue is the default as written, defaultTypeBin its node text
 * (both null when none). The physical description is checked before
 * anything is written.
 */
Oid TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace, Oid relationOid, char relationKind,
               Oid ownerId, int16 internalSize, char typeType, char typeCategory, bool typePreferred, char typDelim,
               Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
               Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure, Oid elementType,
               bool isImplicitArray, Oid arrayType, Oid baseType, const char *defaultTypeValue,
               const char *defaultTypeBin, bool passedByValue, char alignment, char storage, int32 typeMod,
               int32 typNDims, bool typeNotNull, Oid typeCollation);

/*
 * Records what the type depends on; with rebuild, first drops the type's
 * dependency rows (extension membership kept) and shared-dependency rows.
 */
void GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid, char relationKind, Oid owner,
                              Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
                              Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure,
                              Oid elementType, bool isImplicitArray, Oid baseType, Oid typeCollation,
                              Node *defaultExpr, bool rebuild);

/* Renames the type (and, recursively, its array type to a fresh array name); the schema stays. */
void RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace);

/* A free name for the array type of typeName in typeNamespace, palloc'd in the current context. */
char *makeArrayTypeName(const char *typeName, Oid typeNamespace);

/*
 * Frees typeName in typeNamespace, held by type typeOid: true when the type
 * is a shell or was the auto-generated array type and has been renamed away;
 * false when the holder is not such an array type.
 */
bool moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace);
