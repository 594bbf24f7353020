/*
 * Dependencies between catalog objects (qx_depend) and the one way objects
 * are dropped: the deletion driver walks the rows transitively, reports what
 * goes with the named objects, and removes each through its catalog's removal
 * routine, dependents first. Also the address arrays the callers collect into.
 */
#pragma once

#include "c.h"

#include "catalog/objectaddress.h"

struct List;
struct Node;
enum DropMode : int32;

/* The letter stored in qx_depend.deptype. */
enum DependencyType : char {
    DEPENDENCY_NORMAL = 'n',    /* dropped alone; goes with the referenced object only under cascade */
    DEPENDENCY_AUTO = 'a',      /* goes silently with the referenced object */
    DEPENDENCY_INTERNAL = 'i',  /* part of the referenced object's implementation */
    DEPENDENCY_EXTENSION = 'e', /* member of the referenced extension */
    DEPENDENCY_PIN = 'p',       /* the referenced object is required by the system */
};

/* The class of an object, by its catalog; indexes object_classes. */
enum ObjectClass : int32 {
    OCLASS_CLASS = 0,
    OCLASS_PROC = 1,
    OCLASS_TYPE = 2,
    OCLASS_CAST = 3,
    OCLASS_COLLATION = 4,
    OCLASS_CONSTRAINT = 5,
    OCLASS_CONVERSION = 6,
    OCLASS_DEFAULT = 7,
    OCLASS_LANGUAGE = 8,
    OCLASS_LARGEOBJECT = 9,
    OCLASS_OPERATOR = 10,
    OCLASS_OPCLASS = 11,
    OCLASS_OPFAMILY = 12,
    OCLASS_AMOP = 13,
    OCLASS_AMPROC = 14,
    OCLASS_REWRITE = 15,
    OCLASS_TRIGGER = 16,
    OCLASS_SCHEMA = 17,
    OCLASS_TSPARSER = 18,
    OCLASS_TSDICT = 19,
    OCLASS_TSTEMPLATE = 20,
    OCLASS_TSCONFIG = 21,
    OCLASS_ROLE = 22,
    OCLASS_DATABASE = 23,
    OCLASS_TBLSPACE = 24,
    OCLASS_FDW = 25,
    OCLASS_FOREIGN_SERVER = 26,
    OCLASS_USER_MAPPING = 27,
    OCLASS_DEFACL = 28,
    OCLASS_EXTENSION = 29,
};
constexpr int MAX_OCLASS = 30;

/* The catalog OID of each class. */
extern const Oid object_classes[MAX_OCLASS];

/* How a deletion target was reached (DeletionTargetInfo.flags). */
#define DEPFLAG_NAMED 0x0001     /* named by the caller of the deletion */
#define DEPFLAG_NORMAL 0x0002    /* through a normal row */
#define DEPFLAG_AUTO 0x0004      /* through an auto row */
#define DEPFLAG_INTERNAL 0x0008  /* through an internal row */
#define DEPFLAG_EXTENSION 0x0010 /* through an extension row */
#define DEPFLAG_REVERSE 0x0020   /* a dependent could only go by dropping its owner */

/* Flags of the deletion drivers. */
#define PERFORM_DELETION_INTERNAL 0x0001     /* the system drops it, not the user */
#define PERFORM_DELETION_CONCURRENTLY 0x0002 /* DROP INDEX CONCURRENTLY */

/* One entry of a deletion target list. */
struct DeletionTargetInfo {
    int flags;                /* DEPFLAG_* bits */
    ObjectAddress dependee;   /* whose scan reached it; zeros for named objects */
};

/* A growable array of addresses, with infos when used as a target list. */
struct ObjectAddressArray {
    ObjectAddress *refs;
    DeletionTargetInfo *extras; /* null until the first entry with info */
    int numrefs;
    int maxrefs;
};

/* One frame of the deletion search: innermost first, chained outward. */
struct DeletionStackEntry {
    ObjectAddress object;
    int flags;
    DeletionStackEntry *next;
};

/* ---- recording and changing rows (qx_depend.cpp) ---- */

/* One row depender -> referenced of the type; nothing for a pinned referenced object. */
void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced, DependencyType behavior);
/* One row per referenced address (pinned ones skipped); nothing for 0 or in bootstrap mode. */
void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced, int nreferenced,
                                DependencyType behavior);
/* While an extension's script runs: makes the object a member of that extension. */
void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace);
/* Deletes the rows whose dependent is the object or one of its columns; the count deleted. */
long deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps);
/* As deleteDependencyRecordsFor, only the rows referencing catalog refclassId with the type. */
long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype);
/* Repoints the object's rows on oldRefObjectId to newRefObjectId; the count changed or deleted. */
long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId, Oid newRefObjectId);
/* The extension the object belongs to, or 0. */
Oid getExtensionOfObject(Oid classId, Oid objectId);
/* Whether the sequence is owned by a table column, which goes to *tableId, *colId. */
bool sequenceIsOwned(Oid seqId, Oid *tableId, int32 *colId);
/* Deletes the sequence's auto rows on a table. */
void markSequenceUnowned(Oid seqId);
/* The sequences owned by columns of the relation (Oid list, scan order). */
List *getOwnedSequences(Oid relid);
/* The index that implements the constraint, or 0. */
Oid get_constraint_index(Oid constraintId);
/* The constraint that the index implements, or 0. */
Oid get_index_constraint(Oid indexId);

/* ---- deletion (dependency.cpp); needs a transaction, locks held to its end ---- */

/* Drops the object and, by the mode, what depends on it; one report. */
void performDeletion(const ObjectAddress *object, DropMode behavior, int flags);
/* Drops every object of the array and their dependents in one pass with one report. */
void performMultipleDeletions(const ObjectAddressArray *objects, DropMode behavior, int flags);
/* Drops everything that depends on the object, but not the object; always cascades. */
void deleteWhatDependsOn(const ObjectAddress *object, bool showNotices);

/* ---- address arrays (dependency.cpp); palloc'd in the current context ---- */

ObjectAddressArray *new_object_addresses();
void add_exact_object_address(const ObjectAddress *object, ObjectAddressArray *addrs);
/* Appends (object_classes[oclass], objectId, subId). */
void add_object_address(ObjectClass oclass, Oid objectId, int32 subId, ObjectAddressArray *addrs);
/* The same address is in the array, or the whole object of the column asked for. */
bool object_address_present(const ObjectAddress *object, const ObjectAddressArray *addrs);
/* Sorts and de-duplicates the array, then records one row per entry. */
void record_object_address_dependencies(const ObjectAddress *depender, ObjectAddressArray *referenced,
                                        DependencyType behavior);
/* Sorts by (classId, objectId, objectSubId); drops duplicates; a whole-object entry gives way to its column. */
void eliminate_duplicate_dependencies(ObjectAddressArray *addrs);
void free_object_addresses(ObjectAddressArray *addrs);

/* The class of the object; internal error for a catalog outside the table or a bad sub-id. */
ObjectClass getObjectClass(const ObjectAddress *object);

/* ---- expression dependencies (dependency.cpp) ---- */

/* Records a row of the type for each object the expression (over the range table rtable) mentions. */
void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable, DependencyType behavior);
/*
 * As recordDependencyOnExpr for an expression over the one relation relId;
 * the relation and its columns get self_behavior, the other objects behavior.
 */
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior);

/* ---- shared dependencies (qx_shdepend.cpp) ---- */

/* The letter stored in qx_shdepend.deptype; 0 only filters (any kind). */
enum SharedDependencyType : char {
    SHARED_DEPENDENCY_PIN = 'p',   /* the referenced shared object is required by the system */
    SHARED_DEPENDENCY_OWNER = 'o', /* the referenced role owns the dependent */
    SHARED_DEPENDENCY_ACL = 'a',   /* the referenced role is named in the dependent's ACL */
    SHARED_DEPENDENCY_INVALID = 0,
};

/* One row, unless in bootstrap mode or the referenced object is pinned. */
/*
 * Takes AccessShareLock on the shared object (a role or a database) to the
 * end of the transaction and checks that it still exists (42704 when it was
 * dropped meanwhile).
 */
void shdepLockAndCheckObject(Oid classId, Oid objectId);
void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
                              SharedDependencyType deptype);
/* Moves the owner row to newOwnerId and drops that role's ACL rows on the object. */
void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId);
/*
 * True when something depends on the shared object; the details for the
 * client (at most 100 entries) and for the server log (all) are palloc'd.
 * ERROR when the object is pinned.
 */
bool checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg, char **detail_log_msg);
/* CREATE DATABASE: the template's rows, copied for the new database. */
void copyTemplateDependencies(Oid templateDbId, Oid newDbId);
/* DROP DATABASE: the database's rows and those of the database object. */
void dropDatabaseDependencies(Oid databaseId);
/* DROP OWNED BY: drops the roles' objects of this database and revokes their privileges. */
void shdepDropOwned(List *roleids, DropMode behavior);
/*
 * REASSIGN OWNED BY: gives the roles' objects of this database to newrole
 * through each kind's owner change; shared objects keep their owners.
 */
void shdepReassignOwned(List *roleids, Oid newrole);

/* Records role owner as the owner of (classId, objectId). */
void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
/*
 * Records the ACL change of (classId, objectId, objsubId) owned by ownerId
 * from the oldmembers to the newmembers roles of its ACL (sorted, unique
 * arrays from aclmembers; both are freed).
 */
void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId, int noldmembers,
                           Oid *oldmembers, int nnewmembers, Oid *newmembers);
/* Deletes the qx_shdepend rows of the object of this database (sub-id 0: its columns' too). */
void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objectSubId);
