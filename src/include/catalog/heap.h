/*
 * The catalog side of tables and other relations: building a new
 * relation's descriptor and storage, entering it into the catalogs with its
 * row type, columns, dependencies, defaults and CHECK constraints, adding
 * defaults and CHECKs later, removing columns, defaults and whole
 * relations, and truncating relations in place.
 */
#pragma once

#include "corvex.h"

#include "access/tupdesc.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "utils/rel.h"

struct ParseState;
struct FormData_qx_attribute;
struct ResultRelInfo;

/* Most columns a table may have. */
inline constexpr int MaxHeapAttributeNumber = 1600;

/* A column default still to be transformed. */
struct NewColumnDefault {
    int16 attnum;
    Node *raw_default;
};

/* A default or CHECK constraint in its stored (transformed) form. */
struct TransformedConstraint {
    ConstraintKind contype; /* CK_DEFAULT or CK_CHECK */
    char *name;             /* CHECK only */
    int16 attnum;           /* defaults only */
    Node *expr;
    bool skip_validation;
    bool is_local;
    int inhcount;
    bool is_no_inherit;
};

/*
 * A new relation descriptor (kind 'u', not in the catalogs yet), with its
 * main-fork storage created unless relfilenode is given or the kind has
 * none. The descriptor holds one reference.
 */
Relation heap_create(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid relfilenode,
                     TupleDesc tupDesc, char relkind, char relpersistence, bool shared_relation,
                     bool mapped_relation, bool allow_system_table_mods);

/*
 * Creates a relation with all its catalog rows (qx_class, qx_attribute, its
 * row type, dependencies, the given defaults and CHECKs) and returns its
 * OID. relid and reltypeid 0: assigned here.
 */
/*
 * Binary-upgrade mode: the OID of the next table, view, sequence, composite
 * type's relation or foreign table when not zero; reset once used.
 */
extern Oid binary_upgrade_next_heap_qx_class_oid;

Oid heap_create_with_catalog(const char *relname, Oid relnamespace, Oid reltablespace, Oid relid, Oid reltypeid,
                             Oid reloftypeid, Oid ownerid, TupleDesc tupdesc, List *cooked_constraints,
                             char relkind, char relpersistence, bool shared_relation, bool mapped_relation,
                             bool oidislocal, int oidinhcount, CommitAction oncommit, Datum reloptions,
                             bool use_user_acl, bool allow_system_table_mods);

/* Deletes the qx_attribute rows of a relation; the qx_class row (missing: internal error). */
void DeleteAttributeTuples(Oid relid);
void DeleteRelationTuple(Oid relid);

/* Checks (only) a new relation's column names and types. */
void CheckAttributeNamesTypes(TupleDesc tupdesc, char relkind, bool allow_system_table_mods);
/* Checks one column's type; containing_rowtypes holds the row types it lies inside. */
void CheckAttributeType(const char *attname, Oid atttypid, Oid attcollation, List *containing_rowtypes,
                        bool allow_system_table_mods);

/* The fixed row of system column attno; ERROR for an invalid number. */
FormData_qx_attribute *SystemAttributeDefinition(int16 attno, bool relhasoids);
/* The fixed row of the system column named attname, or null. */
FormData_qx_attribute *SystemAttributeByName(const char *attname, bool relhasoids);

/* Stores one qx_attribute row; indstate (or null: open/insert/close) keeps the indexes. */
void InsertQxAttributeTuple(Relation pg_attribute_rel, FormData_qx_attribute *new_attribute,
                            ResultRelInfo *indstate);
/* Stores new_rel's qx_class row (from rd_rel and the given ACL/options) under OID new_rel_oid. */
void InsertQxClassTuple(Relation pg_class_desc, Relation new_rel_desc, Oid new_rel_oid, Datum relacl,
                        Datum reloptions);

/* Creates, logs and syncs the init fork of an unlogged relation. */
void heap_create_init_fork(Relation rel);

/* Stores a column default (qx_attrdef row, atthasdef, dependencies); returns the default's OID. */
Oid StoreAttrDefault(Relation rel, int16 attnum, Node *expr);
/* Stores a CHECK constraint (a qx_constraint row). */
void StoreRelCheck(Relation rel, const char *ccname, Node *expr, bool is_validated, bool is_local, int inhcount,
                   bool is_no_inherit);
/*
 * Transforms and stores new defaults and CHECK constraints of an existing
 * relation; returns the TransformedConstraint list of what it stored.
 */
List *AddRelationNewConstraints(Relation rel, List *newColDefaults, List *newConstraints, bool allow_merge,
                                bool is_local);
/* Sets qx_class.relchecks (always invalidating the relation's descriptor). */
void SetRelationNumChecks(Relation rel, int numchecks);
/* The transformed, coerced default expression, or null. */
Node *cookDefault(ParseState *pstate, Node *raw_default, Oid atttypid, int32 atttypmod, const char *attname);

/* Marks user column attnum dropped (a system column loses its row). */
void RemoveAttributeById(Oid relid, int16 attnum);
/* Deletes the column's defaults through the dependency machinery. */
void RemoveAttrDefault(Oid relid, int16 attnum, DropMode behavior, bool complain, bool internal);
/* Deletes one qx_attrdef row and clears its column's atthasdef. */
void RemoveAttrDefaultById(Oid attrdefId);
/* Deletes the relation's own catalog rows and schedules its storage for removal at commit. */
void heap_drop_with_catalog(Oid relid);
/* Deletes the relation's qx_statistic rows (attnum 0: of every column). */
void RemoveStatistics(Oid relid, int16 attnum);

/* Truncates every relation of the list (OIDs) in place, with indexes and TOAST tables. */
void heap_truncate(List *relids);
/* Truncates one relation (held access-exclusive) with its indexes and TOAST table. */
void heap_truncate_one_rel(Relation rel);
/* Refuses a truncation set that a relation outside it references by a foreign key. */
void heap_truncate_check_FKs(List *relations, bool tempTables);
/* The OIDs, ascending and distinct, of relations outside relationIds that reference one inside. */
List *heap_truncate_find_FKs(List *relationIds);
