/*
 * Creating and removing relations with their catalog rows.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"
#include "nodes/primnodes.h"

struct RelationData;
struct tupleDesc;
struct FormData_qx_attribute;
struct ResultRelInfo;

/* A new relation descriptor (not yet in the catalogs) with its main-fork storage when it has storage. */
RelationData *heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid relfilenode,
                          tupleDesc *tupDesc, char relkind, char relpersistence, bool shared_relation,
                          bool mapped_relation, bool allow_system_table_mods);
/* A new relation with its catalog rows, row type and storage; returns its OID. */
Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid reltypeid,
                             Oid reloftypeid, Oid ownerid, tupleDesc *tupdesc, List *cooked_constraints,
                             char relkind, char relpersistence, bool shared_relation, bool mapped_relation,
                             bool oidislocal, int oidinhcount, CommitAction oncommit, Datum reloptions,
                             bool use_user_acl, bool allow_system_table_mods);
/* Stores the qx_class row of new_rel_desc under new_rel_oid. */
void InsertQxClassTuple(RelationData *qx_class_desc, RelationData *new_rel_desc, Oid new_rel_oid, Datum relacl,
                        Datum reloptions);
/* Stores one qx_attribute row; indstate open indexes of the catalog, or null. */
void InsertQxAttributeTuple(RelationData *qx_attribute_rel, FormData_qx_attribute *new_attribute,
                            ResultRelInfo *indstate);
/* Refuses a column type that cannot be stored in a relation. */
void CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation, List *containing_rowtypes,
                        bool allow_system_table_mods);
/* The fixed row of a system column (attno -1..-7). */
FormData_qx_attribute *SystemAttributeDefinition(int16 attno, bool relhasoids);
/* Deletes the statistics rows of a relation's column (attnum 0: of all columns). */
void RemoveStatistics(Oid relid, int16 attnum);
/* Deletes the qx_attribute rows, and the qx_class row, of a relation. */
void DeleteAttributeTuples(Oid relid);
void DeleteRelationTuple(Oid relid);
