/*
 * Table inheritance.
 *
 * TODO(standin:catalog): typeInheritsFrom walks the inheritance catalog's
 * parent links once tables can be created with parents; until then no
 * table has a parent, so no row type inherits from another.
 */
#include "corvex.h"

#include "catalog/qx_inherits_fn.h"

bool typeInheritsFrom(Oid, Oid)
{
    return false;
}
