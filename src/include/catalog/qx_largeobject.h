/*
 * Rows of large objects: their metadata (owner, ACL) and their data pages.
 */
#pragma once

#include "c.h"

/* Whether qx_largeobject_metadata has the object's row, under the catalog's "now" snapshot. */
bool LargeObjectExists(Oid loid);
