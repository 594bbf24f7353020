/*
 * Dependencies between catalog objects: recording them when objects are
 * created, and the deletion that follows them.
 */
#pragma once

#include "corvex.h"

struct Node;

/* Any object of the catalogs: its catalog, its OID and a column number (else 0). */
struct ObjectAddress {
    Oid classId;
    Oid objectId;
    int32 objectSubId;
};

/* How the dependent object depends on the referenced one (the deptype letters). */
enum DependencyType : char {
    DEPENDENCY_NORMAL = 'n',
    DEPENDENCY_AUTO = 'a',
    DEPENDENCY_INTERNAL = 'i',
    DEPENDENCY_EXTENSION = 'e',
    DEPENDENCY_PIN = 'p',
};

/* Records that depender depends on referenced, of kind behavior. */
void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced, DependencyType behavior);
/* Records the dependencies of expr, whose Vars are columns of relId: self_behavior for those, behavior for others. */
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId, DependencyType behavior,
                                     DependencyType self_behavior);
/* Deletes the object's dependency rows on objects of refclassId of kind deptype; returns how many. */
long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype);
