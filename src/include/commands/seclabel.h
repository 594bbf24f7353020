/*
 * Security labels on objects: SECURITY LABEL, the label rows (qx_seclabel,
 * qx_shseclabel for shared objects) and the registry of label providers
 * that loaded modules fill.
 */
#pragma once

#include "nodes/parsenodes.h"

struct ObjectAddress;

/* A provider's veto: raises an error to refuse the label (null for IS NULL) on the object. */
using check_object_relabel_type = void (*)(const ObjectAddress *object, const char *seclabel);

/* SECURITY LABEL [FOR provider] ON ... IS ...; needs a transaction. */
void ExecSecLabelStmt(SecLabelStmt *stmt);
/* Sets the provider's label on the object; a null label removes it. */
void SetSecurityLabel(const ObjectAddress *object, const char *provider, const char *label);
/* The provider's label on the object, palloc'd, or null. */
char *GetSecurityLabel(const ObjectAddress *object, const char *provider);
/* Deletes the object's security labels; sub-id 0 deletes those of all its columns too. */
void DeleteSecurityLabel(const ObjectAddress *object);
/* Removes the labels of a shared object (database, role, tablespace). */
void DeleteSharedSecurityLabel(Oid objectId, Oid classId);
/*
 * Adds a provider for the life of the process; called by modules from their
 * initialisation function. Names are not checked for duplicates: lookups
 * find the first.
 */
void register_label_provider(const char *provider, check_object_relabel_type hook);
