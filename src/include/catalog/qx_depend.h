/*
 * The columns of qx_depend (one row per dependency between objects) and of
 * qx_shdepend (dependencies on shared objects), as the dependency code
 * reads and writes them.
 */
#pragma once

#include "c.h"

#include "catalog/qx_oids.h"
#include "catalog/qx_columns.h"



struct RelationData;
struct CatalogScanHandle;
/*
 * A scan of qx_depend (open as depRel) by the index indexId for the rows of
 * (classId, objectId, subId): the depender side (2673) or the referenced side
 * (2674); with allSubIds the object's rows of every sub-id. Catalog snapshot.
 */
CatalogScanHandle *begin_depend_scan(RelationData *depRel, Oid indexId, Oid classId, Oid objectId, int32 subId,
                                   bool allSubIds);
