/*
 * The columns of qx_depend (one row per dependency between objects) and of
 * qx_shdepend (dependencies on shared objects), as the dependency code
 * reads and writes them.
 */
#pragma once

#include "c.h"

#include "catalog/qx_oids.h"

constexpr int Natts_qx_depend = 7;
constexpr int Anum_qx_depend_classid = 1;
constexpr int Anum_qx_depend_objid = 2;
constexpr int Anum_qx_depend_objsubid = 3;
constexpr int Anum_qx_depend_refclassid = 4;
constexpr int Anum_qx_depend_refobjid = 5;
constexpr int Anum_qx_depend_refobjsubid = 6;
constexpr int Anum_qx_depend_deptype = 7;

constexpr int Anum_qx_shdepend_dbid = 1;
constexpr int Anum_qx_shdepend_classid = 2;
constexpr int Anum_qx_shdepend_objid = 3;
constexpr int Anum_qx_shdepend_objsubid = 4;

struct RelationData;
struct CatalogScanHandle;
/*
 * A scan of qx_depend (open as depRel) by the index indexId for the rows of
 * (classId, objectId, subId): the depender side (2673) or the referenced side
 * (2674); with allSubIds the object's rows of every sub-id. Catalog snapshot.
 */
CatalogScanHandle *begin_depend_scan(RelationData *depRel, Oid indexId, Oid classId, Oid objectId, int32 subId,
                                   bool allSubIds);
