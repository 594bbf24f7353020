/*
 * DROP of named objects of the kinds that have no drop command of their
 * own, with the notices of DROP ... IF EXISTS.
 */
#include "corvex.h"

#include "access/heapam.h"
#include "catalog/dependency.h"
#include "catalog/namespace.h"
#include "catalog/objectaddress.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/format_type.h"
#include "utils/syscache.h"

namespace {

/* The name list without its last element, dotted: the relation of a trigger or rule. */
char *relation_part(List *objname)
{
    // list_truncate cuts the list it is given, so it works on a copy and the statement's own name
    // list stays whole. For the names sales, orders, audit the copy is cut to two elements and the
    // result is "sales.orders".
    List *rel = list_truncate(list_copy(objname), list_length(objname) - 1);
    return NameListToString(rel);
}

} // namespace

// Works in two passes. The loop resolves, locks and checks one name after another and only
// collects addresses; the deletion then gets the whole set in one call. An error on a late name
// therefore leaves the earlier ones untouched.
void RemoveObjects(DropStmt *stmt)
{
    ObjectAddressArray *objects = new_object_addresses();
    ListItem *cell1;
    ListItem *cell2 = nullptr;
    if (stmt->argument_lists != NIL)
        cell2 = list_head(stmt->argument_lists);

    foreach (cell1, stmt->objects) {
        List *objname = (List *) lfirst(cell1);
        List *objargs = NIL;
        // cell2 moves in step with cell1, so a non-empty argument_lists needs an entry for each
        // object. It is advanced here, ahead of the continue below, because a skipped object would
        // otherwise leave its arguments to the next name.
        if (cell2 != nullptr) {
            objargs = (List *) lfirst(cell2);
            cell2 = lnext(cell2);
        }
        Relation relation = nullptr;
        ObjectAddress address = get_object_address(stmt->objkind, objname, objargs, &relation,
                                                   AccessExclusiveLock, stmt->if_exists);
        // With IF EXISTS a missing object comes back as an invalid id instead of an error. It gets
        // a notice and the loop goes on, so the other names in the command are still dropped.
        if (!OidIsValid(address.objectId)) {
            does_not_exist_skipping(stmt->objkind, objname, objargs);
            continue;
        }

        // Aggregates are stored in the same catalog as functions, so a lookup for DROP FUNCTION
        // can find one. The flag is read into a plain bool before the cache entry is released,
        // which lets the error be raised without holding the tuple.
        if (stmt->objkind == OBJECT_FUNCTION) {
            HeapTuple tup = SearchSysCache1(FUNCTION_BY_OID, ObjectIdGetDatum(address.objectId));
            if (tup == nullptr)
                elog(ERROR, "cache lookup failed for function %u", address.objectId);
            bool isnull;
            bool isagg = DatumGetBool(SysCacheGetAttr(FUNCTION_BY_OID, tup, Anum_qx_proc_proisagg, &isnull));
            ReleaseSysCache(tup);
            if (isagg)
                ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
                                errmsg("\"%s\" is an aggregate function", NameListToString(objname)),
                                errhint("Use DROP AGGREGATE to drop aggregate functions.")));
        }

        /* The owner of a schema may drop whatever is in it. */
        Oid namespaceId = get_object_namespace(&address);
        // An object that lives in no schema has an invalid namespace id and goes straight to the
        // ownership check on the object itself.
        if (!OidIsValid(namespaceId) || !qx_namespace_ownercheck(namespaceId, GetUserId()))
            check_object_ownership(GetUserId(), stmt->objkind, address, objname, objargs, relation);

        // NoLock gives up the reference but not the lock, which stays until the transaction ends.
        // The relation thus cannot change between this check and the deletion after the loop.
        if (relation != nullptr)
            heap_close(relation, NoLock);
        add_exact_object_address(&address, objects);
    }

    /* Nothing is dropped before every name has been resolved and checked. */
    performMultipleDeletions(objects, stmt->drop_mode, 0);
    free_object_addresses(objects);
}

// Each case picks a message and fills name and args only where the defaults at the end do not fit.
// A message with two placeholders must set args, since a null args selects the call that passes
// the name alone.
void does_not_exist_skipping(ObjectKind objtype, List *objname, List *objargs)
{
    const char *msg = nullptr;
    char *name = nullptr;
    char *args = nullptr;

    switch (objtype) {
    case OBJECT_TYPE:
    case OBJECT_DOMAIN:
        msg = "type \"%s\" does not exist, skipping";
        name = TypeNameToString(makeTypeNameFromNameList(objname));
        break;
    case OBJECT_COLLATION:
        msg = "collation \"%s\" does not exist, skipping";
        break;
    case OBJECT_CONVERSION:
        msg = "conversion \"%s\" does not exist, skipping";
        break;
    case OBJECT_SCHEMA:
        msg = "schema \"%s\" does not exist, skipping";
        break;
    case OBJECT_TSPARSER:
        msg = "text search parser \"%s\" does not exist, skipping";
        break;
    case OBJECT_TSDICTIONARY:
        msg = "text search dictionary \"%s\" does not exist, skipping";
        break;
    case OBJECT_TSTEMPLATE:
        msg = "text search template \"%s\" does not exist, skipping";
        break;
    case OBJECT_TSCONFIGURATION:
        msg = "text search configuration \"%s\" does not exist, skipping";
        break;
    case OBJECT_EXTENSION:
        msg = "extension \"%s\" does not exist, skipping";
        break;
    case OBJECT_FUNCTION:
        msg = "function %s(%s) does not exist, skipping";
        args = TypeNameListToString(objargs);
        break;
    case OBJECT_AGGREGATE:
        msg = "aggregate %s(%s) does not exist, skipping";
        args = TypeNameListToString(objargs);
        break;
    case OBJECT_OPERATOR:
        msg = "operator %s does not exist, skipping";
        break;
    case OBJECT_LANGUAGE:
        msg = "language \"%s\" does not exist, skipping";
        break;
    case OBJECT_CAST:
        msg = "cast from type %s to type %s does not exist, skipping";
        name = format_type_be(typenameTypeId(nullptr, (TypeName *) linitial(objname)));
        args = format_type_be(typenameTypeId(nullptr, (TypeName *) linitial(objargs)));
        break;
    case OBJECT_TRIGGER:
        msg = "trigger \"%s\" for table \"%s\" does not exist, skipping";
        // The last element is the trigger and the ones before it name its table: sales, orders,
        // audit gives trigger "audit" for table "sales.orders".
        name = strVal(llast(objname));
        args = relation_part(objname);
        break;
    case OBJECT_RULE:
        msg = "rule \"%s\" for relation \"%s\" does not exist, skipping";
        name = strVal(llast(objname));
        args = relation_part(objname);
        break;
    case OBJECT_FDW:
        msg = "foreign-data wrapper \"%s\" does not exist, skipping";
        break;
    case OBJECT_FOREIGN_SERVER:
        msg = "server \"%s\" does not exist, skipping";
        break;
    case OBJECT_OPCLASS:
        msg = "operator class \"%s\" does not exist for access method \"%s\", skipping";
        args = strVal(linitial(objargs));
        break;
    case OBJECT_OPFAMILY:
        msg = "operator family \"%s\" does not exist for access method \"%s\", skipping";
        args = strVal(linitial(objargs));
        break;
    default:
        elog(ERROR, "unexpected object type (%d)", (int) objtype);
    }
    // Kinds that set no name of their own print the whole dotted name list.
    if (name == nullptr)
        name = NameListToString(objname);
    if (args == nullptr)
        ereport(NOTICE, (errmsg(msg, name)));
    else
        ereport(NOTICE, (errmsg(msg, name, args)));
}
