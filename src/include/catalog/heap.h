/*
 * Creation and removal of relations with their catalog rows.
 */
#pragma once

#include "c.h"

/* Removes the relation's catalog rows and schedules its files for deletion at commit. */
void heap_drop_with_catalog(Oid relid);
/* Marks the column dropped ("........qx.dropped.N........", type 0). */
void RemoveAttributeById(Oid relid, int16 attnum);
/* Removes the column default row attrdefId and clears the column's default flag. */
void RemoveAttrDefaultById(Oid attrdefId);
