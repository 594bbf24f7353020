/*
 * Security labels on objects (qx_seclabel, qx_shseclabel).
 */
#pragma once

#include "c.h"

struct ObjectAddress;

/* Deletes the object's security labels; sub-id 0 deletes those of all its columns too. */
void DeleteSecurityLabel(const ObjectAddress *object);
/* Removes the labels of a shared object (database, role, tablespace). */
void DeleteSharedSecurityLabel(Oid objectId, Oid classId);
