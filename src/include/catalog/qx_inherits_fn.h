/*
 * Table inheritance as the inheritance catalog records it: questions about
 * which tables (and so which row types) descend from which.
 */
#pragma once

#include "corvex.h"

#include "nodes/list.h"
#include "storage/lock.h"
#include "storage/lmgr.h"

/*
 * Whether the table of row type subclassTypeId inherits, directly or
 * through others, from the table of row type superclassTypeId. Reads the
 * catalogs: call inside a transaction.
 */
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);

/* The parent's relhassubclass flag: set once it has had a child, possibly still after the last is gone. */
bool has_subclass(Oid relationId);
/*
 * The direct children of the table, ascending by OID; with a lock mode
 * each is locked first, and one dropped meanwhile is left out.
 */
List *find_inheritance_children(Oid parentrelId, LockMode lockmode);
/*
 * The table and all its descendants, breadth first, each once; the
 * parallel list of how many of the listed tables are each one's parents
 * when numparents is given. The table itself is not locked.
 */
List *find_all_inheritors(Oid parentrelId, LockMode lockmode, List **numparents);
