/*
 * Table inheritance as the inheritance catalog records it: questions about
 * which tables (and so which row types) descend from which.
 */
#pragma once

#include "corvex.h"

/*
 * Whether the table of row type subclassTypeId inherits, directly or
 * through others, from the table of row type superclassTypeId. Reads the
 * catalogs: call inside a transaction.
 */
bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);
