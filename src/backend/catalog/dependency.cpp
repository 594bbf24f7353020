/*
 * The deletion driver: finds everything that depends on the objects to be
 * dropped, reports it once, and removes each object through its catalog's
 * removal routine with dependents before what they depend on. Also the
 * address arrays and the collection of the objects an expression mentions.
 */
#include "corvex.h"

#include "catalog/dependency.h"
#include "utils/acl.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/objectaccess.h"
#include "catalog/qx_collation_fn.h"
#include "catalog/qx_constraint.h"
#include "catalog/qx_conversion_fn.h"
#include "catalog/qx_depend.h"
#include "catalog/qx_largeobject.h"
#include "catalog/qx_oids.h"
#include "commands/comment.h"
#include "commands/defrem.h"
#include "commands/proclang.h"
#include "commands/extension.h"
#include "commands/foreigncmds.h"
#include "commands/seclabel.h"
#include "commands/trigger.h"
#include "commands/tsearchcmds.h"
#include "commands/typecmds.h"
#include "lib/stringinfo.h"
#include "nodes/list.h"
#include "nodes/nodeFuncs.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "utils/elog.h"
#include "rewrite/rewriteRemove.h"
#include "commands/schemacmds.h"
#include "utils/lsyscache.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <algorithm>

// Turns a request to drop objects into an ordered list of removals, and turns expressions into
// dependency rows. findDependentObjects walks the rows of qx_depend both ways and fills a target
// list, reportDependentObjects refuses or announces the result, and deleteOneObject then works
// through the list from front to back. Locks are taken during the search, so the list must be
// complete before the first removal. The expression walker gathers addresses in the same kind of
// array, which is sorted and thinned before it is recorded. This table links the two numberings of
// classes: the position of each entry must equal its ObjectClass value.
const Oid object_classes[MAX_OCLASS] = {
    RelationRelationId,              /* OCLASS_CLASS */
    ProcedureRelationId,             /* OCLASS_PROC */
    TypeRelationId,                  /* OCLASS_TYPE */
    CastRelationId,                  /* OCLASS_CAST */
    CollationRelationId,             /* OCLASS_COLLATION */
    ConstraintRelationId,            /* OCLASS_CONSTRAINT */
    ConversionRelationId,            /* OCLASS_CONVERSION */
    AttrDefaultRelationId,           /* OCLASS_DEFAULT */
    LanguageRelationId,              /* OCLASS_LANGUAGE */
    LargeObjectRelationId,           /* OCLASS_LARGEOBJECT */
    OperatorRelationId,              /* OCLASS_OPERATOR */
    OperatorClassRelationId,         /* OCLASS_OPCLASS */
    OperatorFamilyRelationId,        /* OCLASS_OPFAMILY */
    AccessMethodOperatorRelationId,  /* OCLASS_AMOP */
    AccessMethodProcedureRelationId, /* OCLASS_AMPROC */
    RewriteRelationId,               /* OCLASS_REWRITE */
    TriggerRelationId,               /* OCLASS_TRIGGER */
    NamespaceRelationId,             /* OCLASS_SCHEMA */
    TSParserRelationId,              /* OCLASS_TSPARSER */
    TSDictionaryRelationId,          /* OCLASS_TSDICT */
    TSTemplateRelationId,            /* OCLASS_TSTEMPLATE */
    TSConfigRelationId,              /* OCLASS_TSCONFIG */
    AuthIdRelationId,                /* OCLASS_ROLE */
    DatabaseRelationId,              /* OCLASS_DATABASE */
    TableSpaceRelationId,            /* OCLASS_TBLSPACE */
    ForeignDataWrapperRelationId,    /* OCLASS_FDW */
    ForeignServerRelationId,         /* OCLASS_FOREIGN_SERVER */
    UserMappingRelationId,           /* OCLASS_USER_MAPPING */
    DefaultAclRelationId,            /* OCLASS_DEFACL */
    ExtensionRelationId,             /* OCLASS_EXTENSION */
};

namespace {

/* More dependents than this are counted, not listed, in the client's detail. */
constexpr int MAX_REPORTED_DEPS = 100;

// Leaves objectSubId out on purpose: a table and each of its columns compare equal here, and the
// callers then decide what the sub-object numbers mean.
bool same_object(const ObjectAddress &a, const ObjectAddress &b)
{
    return a.classId == b.classId && a.objectId == b.objectId;
}

} // namespace

// The inverse of the lookup in add_object_address: the position of the class OID in object_classes
// is the enum value. A class missing from the table raises an error, so a new kind of object needs
// its entry there before it can be dropped.
ObjectClass getObjectClass(const ObjectAddress *object)
{
    /* Only relations have sub-objects. */
    if (object->classId != RelationRelationId && object->objectSubId != 0)
        elog(ERROR, "invalid objectSubId 0 for object class %u", object->classId);
    for (int i = 0; i < MAX_OCLASS; i++)
        if (object_classes[i] == object->classId)
            return static_cast<ObjectClass>(i);
    elog(ERROR, "unrecognized object class: %u", object->classId);
}

/* ---- address arrays ---- */

ObjectAddressArray *new_object_addresses()
{
    ObjectAddressArray *addrs = palloc_object<ObjectAddressArray>();
    addrs->numrefs = 0;
    addrs->maxrefs = 32;
    addrs->refs = palloc_array<ObjectAddress>(addrs->maxrefs);
    // Lists that only collect addresses do without infos. Deletion lists get the second array from
    // new_target_list or on their first entry with an info.
    addrs->extras = nullptr;
    return addrs;
}

/* Room for one more entry: the room doubles, both arrays follow. */
static void grow_object_addresses(ObjectAddressArray *addrs)
{
    // With 32 slots and 32 entries the room becomes 64; with 31 entries nothing happens. Growing
    // may move the arrays, so a pointer or reference into refs or extras must not be kept across
    // an addition.
    if (addrs->numrefs < addrs->maxrefs)
        return;
    addrs->maxrefs *= 2;
    addrs->refs = static_cast<ObjectAddress *>(repalloc(addrs->refs, sizeof(ObjectAddress) * addrs->maxrefs));
    if (addrs->extras != nullptr)
        addrs->extras = static_cast<DeletionTargetInfo *>(
            repalloc(addrs->extras, sizeof(DeletionTargetInfo) * addrs->maxrefs));
}

// Copies the address in and does not look for duplicates. Callers that need unique entries run
// eliminate_duplicate_dependencies afterwards.
void add_exact_object_address(const ObjectAddress *object, ObjectAddressArray *addrs)
{
    grow_object_addresses(addrs);
    addrs->refs[addrs->numrefs++] = *object;
}

// Takes the enum value instead of the catalog's OID and translates it through object_classes. The
// expression walker enters its finds this way.
void add_object_address(ObjectClass oclass, Oid objectId, int32 subId, ObjectAddressArray *addrs)
{
    Assert(oclass >= 0 && oclass < MAX_OCLASS);
    ObjectAddress object{object_classes[oclass], objectId, subId};
    add_exact_object_address(&object, addrs);
}

/* Appends an entry with its deletion info; the info array is made on first use. */
static void add_exact_object_address_extra(const ObjectAddress *object, const DeletionTargetInfo *extra,
                                           ObjectAddressArray *addrs)
{
    // Made with the present maxrefs, before any growth. If the list is full at 32 entries, this
    // array gets 32 slots too, and the next call then enlarges both to 64 together.
    if (addrs->extras == nullptr)
        addrs->extras = palloc_array<DeletionTargetInfo>(addrs->maxrefs);
    grow_object_addresses(addrs);
    addrs->refs[addrs->numrefs] = *object;
    addrs->extras[addrs->numrefs] = *extra;
    addrs->numrefs++;
}

// The test is one-sided. With a whole table listed, its column 3 counts as present; with only
// column 3 listed, the whole table does not, since dropping a column does not drop the table.
bool object_address_present(const ObjectAddress *object, const ObjectAddressArray *addrs)
{
    for (int i = addrs->numrefs - 1; i >= 0; i--) {
        const ObjectAddress &thisobj = addrs->refs[i];
        if (same_object(*object, thisobj) &&
            (object->objectSubId == thisobj.objectSubId || thisobj.objectSubId == 0))
            return true;
    }
    return false;
}

/*
 * As object_address_present, ORing flags into the info of an exact match.
 * A column whose whole object is listed counts as present, and the whole
 * object's flags stay as they are.
 */
static bool object_address_present_add_flags(const ObjectAddress *object, int flags, ObjectAddressArray *addrs)
{
    for (int i = addrs->numrefs - 1; i >= 0; i--) {
        const ObjectAddress &thisobj = addrs->refs[i];
        if (!same_object(*object, thisobj))
            continue;
        if (object->objectSubId == thisobj.objectSubId) {
            // Needs a list with infos. Bits add up and are never cleared here, so an entry
            // remembers each way in which it was reached, and the report judges it by the sum.
            addrs->extras[i].flags |= flags;
            return true;
        }
        if (thisobj.objectSubId == 0)
            return true;
    }
    return false;
}

/* The same test on the search stack, innermost frame first. */
static bool stack_address_present_add_flags(const ObjectAddress *object, int flags, DeletionStackEntry *stack)
{
    // The frames are local variables of the calls of findDependentObjects still running. A flag
    // set here lands in that call's mystack and is copied into the target list when the call
    // finishes.
    for (DeletionStackEntry *frame = stack; frame != nullptr; frame = frame->next) {
        if (!same_object(*object, frame->object))
            continue;
        if (object->objectSubId == frame->object.objectSubId) {
            frame->flags |= flags;
            return true;
        }
        if (frame->object.objectSubId == 0)
            return true;
    }
    return false;
}

// Sorts the list in place and shortens it. Only refs is rearranged, so the function is meant for
// lists without deletion infos: in a list with them, each info would stay at its old position and
// describe another object.
void eliminate_duplicate_dependencies(ObjectAddressArray *addrs)
{
    if (addrs->numrefs <= 1)
        return;
    std::sort(addrs->refs, addrs->refs + addrs->numrefs, [](const ObjectAddress &a, const ObjectAddress &b) {
        if (a.classId != b.classId)
            return a.classId < b.classId;
        if (a.objectId != b.objectId)
            return a.objectId < b.objectId;
        // Compared unsigned so that 0, the whole object, sorts before all its columns, which the
        // merge below relies on. Negative column numbers come last: -1 compares as 4294967295.
        return static_cast<uint32>(a.objectSubId) < static_cast<uint32>(b.objectSubId);
    });

    // The last entry kept. It never runs ahead of the entry being read, so the list can be
    // compacted within its own array.
    ObjectAddress *priorobj = addrs->refs;
    int newrefs = 1;
    for (int oldref = 1; oldref < addrs->numrefs; oldref++) {
        const ObjectAddress &thisobj = addrs->refs[oldref];
        if (same_object(*priorobj, thisobj)) {
            if (thisobj.objectSubId == priorobj->objectSubId)
                continue;
            /* A reference to a whole table and to one of its columns becomes one to the column. */
            if (priorobj->objectSubId == 0) {
                // For table T, the sorted entries (T,0), (T,2), (T,2), (T,5) go like this: the
                // first becomes (T,2), the next equals it and is skipped, and (T,5) is appended.
                // Two entries remain. The dependency on the table is not lost, because a row for a
                // column also names its table.
                priorobj->objectSubId = thisobj.objectSubId;
                continue;
            }
        }
        priorobj++;
        *priorobj = thisobj;
        newrefs++;
    }
    addrs->numrefs = newrefs;
}

// The caller's list comes back sorted and without duplicates, so its order must not matter to the
// caller afterwards.
void record_object_address_dependencies(const ObjectAddress *depender, ObjectAddressArray *referenced,
                                        DependencyType behavior)
{
    eliminate_duplicate_dependencies(referenced);
    recordMultipleDependencies(depender, referenced->refs, referenced->numrefs, behavior);
}

// Frees the list itself along with its arrays; the pointer is dead after the call.
void free_object_addresses(ObjectAddressArray *addrs)
{
    pfree(addrs->refs);
    if (addrs->extras != nullptr)
        pfree(addrs->extras);
    pfree(addrs);
}

/* ---- the deletion search ---- */

static void AcquireDeletionLock(const ObjectAddress *object, int flags)
{
    // Only objectId goes into the lock, so dropping a single column locks its whole table.
    if (object->classId == RelationRelationId) {
        /* DROP INDEX CONCURRENTLY lets readers and writers of the table go on. */
        LockRelationOid(object->objectId,
                        (flags & PERFORM_DELETION_CONCURRENTLY) ? ShareUpdateExclusiveLock : AccessExclusiveLock);
    } else {
        // The sub-object number is fixed at 0, since objects outside the relation catalog have no
        // parts of their own.
        LockDatabaseObject(object->classId, object->objectId, 0, AccessExclusiveLock);
    }
}

static void ReleaseDeletionLock(const ObjectAddress *object)
{
    if (object->classId == RelationRelationId)
        UnlockRelationOid(object->objectId, AccessExclusiveLock);
    else
        UnlockDatabaseObject(object->classId, object->objectId, 0, AccessExclusiveLock);
}

/* The address a qx_depend row names on its depender side or on its referenced side. */
static ObjectAddress depender_of(HeapTuple tup, TupleDesc desc)
{
    bool isnull;
    return ObjectAddress{DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_classid, desc, &isnull)),
                         DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_objid, desc, &isnull)),
                         DatumGetInt32(heap_getattr(tup, Anum_qx_depend_objsubid, desc, &isnull))};
}

static ObjectAddress referenced_of(HeapTuple tup, TupleDesc desc)
{
    bool isnull;
    return ObjectAddress{DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_refclassid, desc, &isnull)),
                         DatumGetObjectId(heap_getattr(tup, Anum_qx_depend_refobjid, desc, &isnull)),
                         DatumGetInt32(heap_getattr(tup, Anum_qx_depend_refobjsubid, desc, &isnull))};
}

static char deptype_of(HeapTuple tup, TupleDesc desc)
{
    bool isnull;
    return DatumGetChar(heap_getattr(tup, Anum_qx_depend_deptype, desc, &isnull));
}

/*
 * Adds to targets the object and, first, everything that must go with it.
 * The caller holds the deletion lock on the object. An object that belongs
 * to another (internal or extension row) turns into a drop of its owner,
 * unless the search comes from that owner.
 */
static void findDependentObjects(const ObjectAddress *object, int flags, DeletionStackEntry *stack,
                                 ObjectAddressArray *targetObjects, const ObjectAddressArray *pendingObjects,
                                 Relation depRel)
{
    /* Reached again while still being visited: a cycle ends here. */
    if (stack_address_present_add_flags(object, flags, stack))
        return;
    // Already visited to the end, perhaps for another reason. Say table T and view V on it are
    // both named, T first: V is entered as a normal dependent of T, and at its own turn this call
    // adds DEPFLAG_NAMED. The report then skips V, and a restricted drop of both goes through.
    if (object_address_present_add_flags(object, flags, targetObjects))
        return;

    TupleDesc desc = RelationGetDescr(depRel);

    /* What the object itself depends on: does it belong to another object? */
    SysScanDesc scan = begin_depend_scan(depRel, DependDependerIndexId, object->classId, object->objectId,
                                         object->objectSubId, object->objectSubId == 0);
    // First pass, over the rows in which the object is the depender. It looks only for an owner;
    // nothing is added to the targets unless the search moves to that owner.
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ObjectAddress otherObject = referenced_of(tup, desc);
        char deptype = deptype_of(tup, desc);
        switch (deptype) {
        // The object merely uses these others, so they stay when it goes.
        case DEPENDENCY_NORMAL:
        case DEPENDENCY_AUTO:
            break;
        case DEPENDENCY_INTERNAL:
        case DEPENDENCY_EXTENSION:
            // An empty stack means that the caller named this object itself. A part cannot be
            // dropped on its own, so apart from the two exceptions below the drop fails with a
            // hint that names the whole.
            if (stack == nullptr) {
                /* Its owner is being dropped in the same pass and will bring it along. */
                if (pendingObjects != nullptr && object_address_present(&otherObject, pendingObjects)) {
                    // The object is not lost by returning here: when the pending owner is
                    // searched, the second pass finds it again as a dependent and locks it anew.
                    systable_endscan(scan);
                    ReleaseDeletionLock(object);
                    return;
                }
                /* The extension's own script may drop its members. */
                if (creating_extension && otherObject.classId == ExtensionRelationId &&
                    otherObject.objectId == CurrentExtensionObject)
                    break;
                char *otherObjDesc = getObjectDescription(&otherObject);
                ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                                errmsg("cannot drop %s because %s requires it", getObjectDescription(object),
                                       otherObjDesc),
                                errhint("You can drop %s instead.", otherObjDesc)));
            }
            /* The search comes from the owner. */
            if (stack_address_present_add_flags(&otherObject, 0, stack))
                break;
            /* Reached from elsewhere: drop the owner instead, which brings this object along. */
            ReleaseDeletionLock(object);
            // The lock on the part is given up before waiting for the owner, because the second
            // pass locks in the order owner, then part. Holding the part while waiting could
            // deadlock with a session that is dropping the owner.
            AcquireDeletionLock(&otherObject, 0);
            if (!systable_recheck_tuple(scan, tup)) {
                /* The owner went away meanwhile, and with it this object. */
                systable_endscan(scan);
                ReleaseDeletionLock(&otherObject);
                return;
            }
            // The stack is passed on without this object, so the owner's second pass reaches the
            // object afresh, this time with the owner on the stack, and goes through with it. The
            // targets then hold the part before its owner. DEPFLAG_REVERSE is not among the
            // automatic flags, so the report counts the owner as an extra loss, and a restricted
            // drop is refused.
            findDependentObjects(&otherObject, DEPFLAG_REVERSE, stack, targetObjects, pendingObjects, depRel);
            systable_endscan(scan);
            return;
        case DEPENDENCY_PIN:
            // A pin row says that the system needs the referenced object and has no real depender,
            // so no object should find one in this pass.
            elog(ERROR, "incorrect use of PIN dependency with %s", getObjectDescription(object));
        default:
            elog(ERROR, "unrecognized dependency type '%c' for %s", deptype, getObjectDescription(object));
        }
    }
    systable_endscan(scan);

    // This object's frame for the recursion below. Its flags start as the caller's and may grow
    // while dependents are visited, when a cycle leads back here; that is why mystack.flags, not
    // the parameter, is stored at the end.
    DeletionStackEntry mystack{*object, flags, stack};

    /* What depends on the object. */
    scan = begin_depend_scan(depRel, DependReferenceIndexId, object->classId, object->objectId, object->objectSubId,
                             object->objectSubId == 0);
    // Second pass, over the rows in which the object is the referenced side. Each depender is
    // locked, checked again and searched before the next row is read.
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;) {
        ObjectAddress otherObject = depender_of(tup, desc);
        char deptype = deptype_of(tup, desc);
        // The recursion expects its object to be locked already. Waiting for the lock can take as
        // long as another session's transaction, so the row is checked again before it is
        // believed.
        AcquireDeletionLock(&otherObject, 0);
        if (!systable_recheck_tuple(scan, tup)) {
            /* Dropped by someone else meanwhile. */
            ReleaseDeletionLock(&otherObject);
            continue;
        }
        // Records the kind of link by which the depender is reached. It does not change what is
        // deleted, only how the report treats the entry.
        int subflags;
        switch (deptype) {
        case DEPENDENCY_NORMAL:
            subflags = DEPFLAG_NORMAL;
            break;
        case DEPENDENCY_AUTO:
            subflags = DEPFLAG_AUTO;
            break;
        case DEPENDENCY_INTERNAL:
            subflags = DEPFLAG_INTERNAL;
            break;
        case DEPENDENCY_EXTENSION:
            subflags = DEPFLAG_EXTENSION;
            break;
        case DEPENDENCY_PIN:
            // Raised during the search, before the drop mode is looked at, so a cascading drop
            // cannot get past a pinned object either.
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop %s because it is required by the database system",
                                   getObjectDescription(object))));
            break;
        default:
            elog(ERROR, "unrecognized dependency type '%c' for %s", deptype, getObjectDescription(object));
        }
        // Depth first: for a table T, a view V on T and a view W on V, the calls nest T, V, W and
        // finish in reverse, so the list reads W, V, T and each removal finds its dependents
        // already gone.
        findDependentObjects(&otherObject, subflags, &mystack, targetObjects, pendingObjects, depRel);
    }
    systable_endscan(scan);

    /* After everything that depends on it: the list is in a safe deletion order. */
    DeletionTargetInfo extra{mystack.flags, stack != nullptr ? stack->object : ObjectAddress{}};
    // The frame above names the object that led here first, and a restricted drop quotes it in its
    // message. An object named by the caller has no such frame, but the report skips it before the
    // dependee is read.
    add_exact_object_address_extra(object, &extra, targetObjects);
}

/*
 * Reports what the deletion takes along, at msglevel; refuses a restricted
 * drop that would take along anything not automatically dropped.
 */
static void reportDependentObjects(const ObjectAddressArray *targetObjects, DropMode behavior, int msglevel,
                                   const ObjectAddress *origObject)
{
    /* Nothing would be shown: skip building the texts. */
    if (behavior == DROP_CASCADE && msglevel < client_min_messages &&
        (msglevel < log_min_messages || log_min_messages == LOG))
        return;

    // Two texts are built side by side: the client's stops after MAX_REPORTED_DEPS lines, while
    // the server log's gets every line.
    StringInfoData clientdetail;
    StringInfoData logdetail;
    initStringInfo(&clientdetail);
    initStringInfo(&logdetail);
    int numReportedClient = 0;
    int numNotReportedClient = 0;
    // Cleared by the first dependent that blocks a restricted drop. The error waits until the loop
    // is over, so that its detail can list the blocking objects together rather than one per
    // attempt.
    bool ok = true;

    /* Last to first: the objects reached first come first. */
    for (int i = targetObjects->numrefs - 1; i >= 0; i--) {
        const ObjectAddress *obj = &targetObjects->refs[i];
        const DeletionTargetInfo *extra = &targetObjects->extras[i];
        // Objects the user asked for are no surprise. The flag counts even if the object was also
        // reached as a dependent of another target.
        if (extra->flags & DEPFLAG_NAMED)
            continue;
        char *objDesc = getObjectDescription(obj);
        // One automatic bit is enough, even beside DEPFLAG_NORMAL: an object that goes along
        // silently by one path does not block a restricted drop because of another path.
        if (extra->flags & (DEPFLAG_AUTO | DEPFLAG_INTERNAL | DEPFLAG_EXTENSION)) {
            ereport(DEBUG2, (errmsg("drop auto-cascades to %s", objDesc)));
        } else {
            StringInfoData line;
            initStringInfo(&line);
            if (behavior == DROP_RESTRICT) {
                char *otherDesc = getObjectDescription(&extra->dependee);
                appendStringInfo(&line, "%s depends on %s", objDesc, otherDesc);
                pfree(otherDesc);
                ok = false;
            } else {
                appendStringInfo(&line, "drop cascades to %s", objDesc);
            }
            // With 103 dependents to report, the client sees 100 lines and then "and 3 other
            // objects", while the log gets 103 lines.
            if (numReportedClient < MAX_REPORTED_DEPS) {
                if (clientdetail.len != 0)
                    appendStringInfoChar(&clientdetail, '\n');
                appendStringInfoString(&clientdetail, line.data);
                numReportedClient++;
            } else {
                numNotReportedClient++;
            }
            if (logdetail.len != 0)
                appendStringInfoChar(&logdetail, '\n');
            appendStringInfoString(&logdetail, line.data);
            pfree(line.data);
        }
        pfree(objDesc);
    }

    if (numNotReportedClient > 0)
        appendStringInfo(&clientdetail,
                         numNotReportedClient == 1 ? "\nand %d other object (see server log for list)"
                                                   : "\nand %d other objects (see server log for list)",
                         numNotReportedClient);

    // Automatic and named entries are in neither counter, so this is the number of objects the
    // user may not have expected to lose. At zero nothing is sent.
    int total = numReportedClient + numNotReportedClient;
    if (!ok) {
        // Without a single original object, as when several were named, the message cannot say
        // which one is blocked and falls back to general wording.
        if (origObject != nullptr)
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop %s because other objects depend on it",
                                   getObjectDescription(origObject)),
                            errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data),
                            errhint("Use DROP ... CASCADE to drop the dependent objects too.")));
        else
            ereport(ERROR, (errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
                            errmsg("cannot drop desired object(s) because other objects depend on them"),
                            errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data),
                            errhint("Use DROP ... CASCADE to drop the dependent objects too.")));
    } else if (total > 1) {
        ereport(msglevel, (errmsg("drop cascades to %d other objects", total), errdetail("%s", clientdetail.data), errdetail_log("%s", logdetail.data)));
    } else if (total == 1) {
        // A single dependent needs no count and no detail: its one line is the whole message. It
        // is passed through "%s" so that a percent sign in an object's name is not read as a
        // format.
        ereport(msglevel, (errmsg_internal("%s", clientdetail.data)));
    }
    pfree(clientdetail.data);
    pfree(logdetail.data);
}

/* Calls the removal routine of the object's catalog. */
static void doDeletion(const ObjectAddress *object, int flags)
{
    // Each class goes to the routine that removes its catalog row and whatever storage or side
    // rows belong to it. A new class needs a case here as well as its entry in object_classes,
    // otherwise the default branch raises an error.
    switch (getObjectClass(object)) {
    case OCLASS_CLASS: {
        // The relation catalog holds several kinds of object. An index has its own routine, a
        // non-zero sub-object number means one column of a relation, and what is left is dropped
        // whole. Only index_drop is told about a concurrent drop.
        char relKind = get_rel_relkind(object->objectId);
        if (relKind == 'i')
            index_drop(object->objectId, (flags & PERFORM_DELETION_CONCURRENTLY) != 0);
        else if (object->objectSubId != 0)
            RemoveAttributeById(object->objectId, static_cast<int16>(object->objectSubId));
        else
            heap_drop_with_catalog(object->objectId);
        break;
    }
    case OCLASS_PROC:
        RemoveFunctionById(object->objectId);
        break;
    case OCLASS_TYPE:
        RemoveTypeById(object->objectId);
        break;
    case OCLASS_COLLATION:
        RemoveCollationById(object->objectId);
        break;
    case OCLASS_CONVERSION:
        RemoveConversionById(object->objectId);
        break;
    case OCLASS_CONSTRAINT:
        RemoveConstraintById(object->objectId);
        break;
    case OCLASS_DEFAULT:
        RemoveAttrDefaultById(object->objectId);
        break;
    case OCLASS_REWRITE:
        RemoveRewriteRuleById(object->objectId);
        break;
    case OCLASS_DEFACL:
        RemoveDefaultACLById(object->objectId);
        break;
    case OCLASS_CAST:
        DropCastById(object->objectId);
        break;
    case OCLASS_OPERATOR:
        RemoveOperatorById(object->objectId);
        break;
    case OCLASS_OPCLASS:
        RemoveOpClassById(object->objectId);
        break;
    case OCLASS_OPFAMILY:
        RemoveOpFamilyById(object->objectId);
        break;
    case OCLASS_AMOP:
        RemoveAmOpEntryById(object->objectId);
        break;
    case OCLASS_AMPROC:
        RemoveAmProcEntryById(object->objectId);
        break;
    case OCLASS_LANGUAGE:
        DropProceduralLanguageById(object->objectId);
        break;
    case OCLASS_LARGEOBJECT:
        LargeObjectDrop(object->objectId);
        break;
    case OCLASS_SCHEMA:
        RemoveSchemaById(object->objectId);
        break;
    case OCLASS_TRIGGER:
        RemoveTriggerById(object->objectId);
        break;
    case OCLASS_ROLE:
    case OCLASS_DATABASE:
    case OCLASS_TBLSPACE:
        /* Shared objects are never dropped through here. */
        elog(ERROR, "unrecognized object class: %u", object->classId);
    case OCLASS_FDW:
        RemoveForeignDataWrapperById(object->objectId);
        break;
    case OCLASS_FOREIGN_SERVER:
        RemoveForeignServerById(object->objectId);
        break;
    case OCLASS_USER_MAPPING:
        RemoveUserMappingById(object->objectId);
        break;
    case OCLASS_EXTENSION:
        RemoveExtensionById(object->objectId);
        break;
    case OCLASS_TSPARSER:
        RemoveTSParserById(object->objectId);
        break;
    case OCLASS_TSDICT:
        RemoveTSDictionaryById(object->objectId);
        break;
    case OCLASS_TSTEMPLATE:
        RemoveTSTemplateById(object->objectId);
        break;
    case OCLASS_TSCONFIG:
        RemoveTSConfigurationById(object->objectId);
        break;
    default:
        elog(ERROR, "unrecognized object class: %u", object->classId);
    }
}

/*
 * Removes one object with its own dependency rows, shared dependency rows,
 * comments and labels. With the concurrently flag *depRel is closed (and
 * set to null) before the removal, which commits transactions of its own.
 */
static void deleteOneObject(const ObjectAddress *object, Relation *depRel, int flags)
{
    // Called before anything is removed, so a hook can still look the object up. The deletion
    // flags travel along in drop_arg.
    if (object_access_hook != nullptr) {
        ObjectAccessDrop drop_arg{flags};
        object_access_hook(OAT_DROP, object->classId, object->objectId, object->objectSubId, &drop_arg);
    }

    // Removes the rows in which this object is the depender. Rows in which it is the referenced
    // side belong to its dependents, which stand earlier in the target list and took those rows
    // with them.
    SysScanDesc scan = begin_depend_scan(*depRel, DependDependerIndexId, object->classId, object->objectId,
                                         object->objectSubId, object->objectSubId == 0);
    for (HeapTuple tup; (tup = systable_getnext(scan)) != nullptr;)
        simple_heap_delete(*depRel, &tup->t_self);
    systable_endscan(scan);

    deleteSharedDependencyRecordsFor(object->classId, object->objectId, object->objectSubId);

    if (flags & PERFORM_DELETION_CONCURRENTLY) {
        heap_close(*depRel, RowExclusiveLock);
        *depRel = nullptr;
    }

    doDeletion(object, flags);

    // The object's own row is gone by now; comments and labels are found by its address alone.
    DeleteComments(object->objectId, object->classId, object->objectSubId);
    DeleteSecurityLabel(object);

    /* The next removal must see this one. */
    CommandCounterIncrement();
}

/* A deletion target list: an address array whose entries all carry infos. */
static ObjectAddressArray *new_target_list()
{
    ObjectAddressArray *targets = new_object_addresses();
    // Present from the start, because the flag merging and the report index extras without testing
    // for null.
    targets->extras = palloc_array<DeletionTargetInfo>(targets->maxrefs);
    return targets;
}

// Drops one object. Search and report are finished before the first removal, so a refused drop
// raises its error while the objects are still untouched.
void performDeletion(const ObjectAddress *object, DropMode behavior, int flags)
{
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    ObjectAddressArray *targetObjects = new_target_list();

    // Taken before the search, so that the object cannot be dropped by another session while its
    // dependents are being collected.
    AcquireDeletionLock(object, 0);
    findDependentObjects(object, DEPFLAG_NAMED, nullptr, targetObjects, nullptr, depRel);
    reportDependentObjects(targetObjects, behavior, NOTICE, object);

    // From front to back, the order the search produced. Going the other way would remove objects
    // while others still depend on them.
    for (int i = 0; i < targetObjects->numrefs; i++)
        deleteOneObject(&targetObjects->refs[i], &depRel, flags);

    free_object_addresses(targetObjects);
    // Null after a concurrent drop, for which deleteOneObject has already closed the relation.
    if (depRel != nullptr)
        heap_close(depRel, RowExclusiveLock);
}

// Drops several objects as one. They share a single target list, so an object reached from two of
// them is removed once, and dependencies among them do not block a restricted drop, whatever the
// order in which they were named.
void performMultipleDeletions(const ObjectAddressArray *objects, DropMode behavior, int flags)
{
    // An empty list is no error and does not even open the dependency catalog.
    if (objects->numrefs <= 0)
        return;
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    ObjectAddressArray *targetObjects = new_target_list();

    for (int i = 0; i < objects->numrefs; i++) {
        const ObjectAddress *thisobj = &objects->refs[i];
        AcquireDeletionLock(thisobj, flags);
        // The full list goes along as pendingObjects. If it holds both an owner and its part, the
        // part's turn ends quietly instead of failing with the advice to drop the owner.
        findDependentObjects(thisobj, DEPFLAG_NAMED, nullptr, targetObjects, objects, depRel);
    }
    // Waits for the last search, because a later one may still mark an earlier entry as named.
    reportDependentObjects(targetObjects, behavior, NOTICE, objects->numrefs == 1 ? &objects->refs[0] : nullptr);

    for (int i = 0; i < targetObjects->numrefs; i++)
        deleteOneObject(&targetObjects->refs[i], &depRel, flags);

    free_object_addresses(targetObjects);
    if (depRel != nullptr)
        heap_close(depRel, RowExclusiveLock);
}

// Empties an object without removing it: the search starts from the object as in performDeletion,
// but its own entry is left out of the removals.
void deleteWhatDependsOn(const ObjectAddress *object, bool showNotices)
{
    Relation depRel = heap_open(DependRelationId, RowExclusiveLock);
    ObjectAddressArray *targetObjects = new_target_list();

    AcquireDeletionLock(object, 0);
    findDependentObjects(object, DEPFLAG_NAMED, nullptr, targetObjects, nullptr, depRel);
    // The mode is fixed to cascade, so ordinary dependents never stop the call; only errors from
    // the search, such as a pinned object, can. showNotices chooses just how loudly the losses are
    // told.
    reportDependentObjects(targetObjects, DROP_CASCADE, showNotices ? NOTICE : DEBUG2, object);

    for (int i = 0; i < targetObjects->numrefs; i++) {
        // The starting object carries DEPFLAG_NAMED. If the list reads W, V, S for a search from
        // S, then W and V are removed and S stays.
        if (targetObjects->extras[i].flags & DEPFLAG_NAMED)
            continue;
        deleteOneObject(&targetObjects->refs[i], &depRel, PERFORM_DELETION_INTERNAL);
    }

    free_object_addresses(targetObjects);
    if (depRel != nullptr)
        heap_close(depRel, RowExclusiveLock);
}

/* ---- the objects an expression mentions ---- */

namespace {

/* The walk's state: the collected addresses and the range tables, innermost level first. */
struct find_expr_references_context {
    ObjectAddressArray *addrs;
    // Element n is the range table of the query n levels out, so the varlevelsup of a Var can
    // serve directly as an index. Whoever changes the list during the walk must put it back before
    // returning.
    List *rtables;
};

} // namespace

/* Adds a collation unless it is unset or the default one. */
static void add_collation_unless_default(Oid collid, ObjectAddressArray *addrs)
{
    if (OidIsValid(collid) && collid != DEFAULT_COLLATION_OID)
        add_object_address(OCLASS_COLLATION, collid, 0, addrs);
}

/* A constant of an object-identifier type names an object: add it if it exists. */
static void add_object_named_by_const(const Const *con, ObjectAddressArray *addrs)
{
    // A null constant names no object; its type has already been recorded by the caller.
    if (con->constisnull)
        return;
    // Only meaningful for the types listed below. For other types the number is computed but not
    // used.
    Oid objoid = DatumGetObjectId(con->constvalue);
    switch (con->consttype) {
    case REGPROCOID:
    case REGPROCEDUREOID:
        // Such a constant may hold any number, also that of an object that is gone or never
        // existed. Without the test a dependency could be recorded on nothing. The other cases
        // test for the same reason.
        if (SearchSysCacheExists1(FUNCTION_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_PROC, objoid, 0, addrs);
        break;
    case REGOPEROID:
    case REGOPERATOROID:
        if (SearchSysCacheExists1(OPERATOR_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_OPERATOR, objoid, 0, addrs);
        break;
    case REGCLASSOID:
        if (SearchSysCacheExists1(RELATION_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_CLASS, objoid, 0, addrs);
        break;
    case REGTYPEOID:
        if (SearchSysCacheExists1(TYPE_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_TYPE, objoid, 0, addrs);
        break;
    case REGCONFIGOID:
        if (SearchSysCacheExists1(TSCONFIG_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_TSCONFIG, objoid, 0, addrs);
        break;
    case REGDICTIONARYOID:
        if (SearchSysCacheExists1(TSDICT_BY_OID, ObjectIdGetDatum(objoid)))
            add_object_address(OCLASS_TSDICT, objoid, 0, addrs);
        break;
    default:
        break;
    }
}

static bool find_expr_references_walker(Node *node, void *ctx);

/* A column reference: the relation's column, or through a join's alias list the columns it stands for. */
static void add_var_reference(const Var *var, find_expr_references_context *context)
{
    List *rtables = context->rtables;
    // Level 0 is the innermost query, so with two range tables on the list the valid levels are 0
    // and 1.
    if (var->varlevelsup >= static_cast<uint32>(list_length(rtables)))
        elog(ERROR, "invalid varlevelsup %d", static_cast<int>(var->varlevelsup));
    List *rtable = static_cast<List *>(list_nth(rtables, static_cast<int>(var->varlevelsup)));
    // varno counts from 1: in a range table of two entries 1 and 2 are valid, and 2 is fetched as
    // position 1 below.
    if (var->varno <= 0 || var->varno > static_cast<uint32>(list_length(rtable)))
        elog(ERROR, "invalid varno %d", static_cast<int>(var->varno));
    /* A whole-row reference names no column; the range table brings the relation. */
    if (var->varattno == 0)
        return;
    auto *rte = static_cast<RangeTblEntry *>(list_nth(rtable, static_cast<int>(var->varno) - 1));
    if (rte->rtekind == RE_RELATION) {
        // The column number becomes the sub-object number, so that dropping this column finds the
        // depender while dropping another column of the table does not.
        add_object_address(OCLASS_CLASS, rte->relid, var->varattno, context->addrs);
    } else if (rte->rtekind == RE_JOIN) {
        if (var->varattno <= 0 || var->varattno > list_length(rte->joinaliasvars))
            elog(ERROR, "invalid varattno %d", static_cast<int>(var->varattno));
        /* The alias expression belongs to the join's own level. */
        List *save_rtables = context->rtables;
        // The copy leaves out the levels inside the join's query. With three levels on the list
        // and varlevelsup 1, two remain, and a Var of level 0 in the alias expression is looked up
        // in the join's own range table.
        context->rtables = list_copy_tail(save_rtables, static_cast<int>(var->varlevelsup));
        // The alias may stand for a column of another join, in which case this comes back here,
        // one join further down, until it reaches relations or other expressions.
        find_expr_references_walker(static_cast<Node *>(list_nth(rte->joinaliasvars, var->varattno - 1)), context);
        list_free(context->rtables);
        // The saved list was not touched; only the shortened copy has been freed. The rest of the
        // walk needs the full list again.
        context->rtables = save_rtables;
    }
}

/* A query: its range table, result columns and constraint dependencies, then its parts one level deeper. */
static bool add_query_references(Query *query, find_expr_references_context *context)
{
    const ListItem *lc;
    foreach (lc, query->rtable) {
        auto *rte = static_cast<RangeTblEntry *>(lfirst(lc));
        if (rte->rtekind == RE_RELATION) {
            // Entered whole, so that a table none of whose columns is mentioned is recorded too.
            // If columns turn up as well, eliminate_duplicate_dependencies later folds this entry
            // into the first of them.
            add_object_address(OCLASS_CLASS, rte->relid, 0, context->addrs);
        } else if (rte->rtekind == RE_FUNCTION) {
            const ListItem *ct;
            // The column types and collations given for a function in the range table are plain
            // OID lists, not nodes, so the walker would not come across them by itself.
            foreach (ct, rte->funccoltypes)
                add_object_address(OCLASS_TYPE, lfirst_oid(ct), 0, context->addrs);
            foreach (ct, rte->funccolcollations)
                add_collation_unless_default(lfirst_oid(ct), context->addrs);
        }
    }

    // An insert or update names the columns it writes only by the resno of its target entries, not
    // by Var nodes. Without this block a rule that writes a column would not be recorded as
    // depending on it.
    if (query->commandType == CommandType::Insert || query->commandType == CommandType::Update) {
        int rtindex = query->resultRelation;
        if (rtindex <= 0 || rtindex > list_length(query->rtable))
            elog(ERROR, "invalid resultRelation %d", rtindex);
        auto *rte = static_cast<RangeTblEntry *>(list_nth(query->rtable, rtindex - 1));
        if (rte->rtekind == RE_RELATION) {
            foreach (lc, query->targetList) {
                auto *tle = static_cast<TargetEntry *>(lfirst(lc));
                // Junk entries are working values that are not stored, so their resno is not a
                // column of the target table.
                if (tle->resjunk)
                    continue;
                add_object_address(OCLASS_CLASS, rte->relid, tle->resno, context->addrs);
            }
        }
    }

    foreach (lc, query->constraintDeps)
        add_object_address(OCLASS_CONSTRAINT, lfirst_oid(lc), 0, context->addrs);

    /* The clauses' operators; the generic query walk does not visit these lists. */
    find_expr_references_walker(reinterpret_cast<Node *>(query->sortClause), context);
    find_expr_references_walker(reinterpret_cast<Node *>(query->groupClause), context);
    find_expr_references_walker(reinterpret_cast<Node *>(query->windowClause), context);
    find_expr_references_walker(reinterpret_cast<Node *>(query->distinctClause), context);

    // Puts this query's range table in front for the walk below: it becomes level 0 and the
    // enclosing queries each move one level out, which is how the Vars inside count.
    context->rtables = lcons(query->rtable, context->rtables);
    // The alias lists of joins are skipped because they hold a column for each output of the join,
    // used or not. Walking them would tie the depender to columns it never mentions;
    // add_var_reference follows just the aliases that are used.
    bool result = query_tree_walker(query, find_expr_references_walker, context, WALK_SKIP_JOIN_ALIASES);
    // Undoes the push, so that the caller's nodes are resolved at their own level again.
    context->rtables = list_delete_first(context->rtables);
    return result;
}

// Records what one node mentions by OID and lets the generic walker visit its children. By that
// walker's convention a true result would stop the walk, so cases that are finished return false
// and the others break to reach the call at the end. Lists have no case of their own and are taken
// apart there as well.
static bool find_expr_references_walker(Node *node, void *ctx)
{
    if (node == nullptr)
        return false;
    auto *context = static_cast<find_expr_references_context *>(ctx);
    // The list stays the same for the whole walk; only context->rtables changes from level to
    // level.
    ObjectAddressArray *addrs = context->addrs;

    switch (nodeTag(node)) {
    case T_Var:
        add_var_reference(reinterpret_cast<Var *>(node), context);
        return false;
    case T_Const: {
        auto *con = reinterpret_cast<Const *>(node);
        // The type is recorded even for a null constant, since the expression cannot be read back
        // without it.
        add_object_address(OCLASS_TYPE, con->consttype, 0, addrs);
        add_collation_unless_default(con->constcollid, addrs);
        add_object_named_by_const(con, addrs);
        return false;
    }
    case T_Param: {
        auto *param = reinterpret_cast<Param *>(node);
        add_object_address(OCLASS_TYPE, param->paramtype, 0, addrs);
        add_collation_unless_default(param->paramcollid, addrs);
        break;
    }
    case T_FuncExpr:
        add_object_address(OCLASS_PROC, reinterpret_cast<FuncExpr *>(node)->funcid, 0, addrs);
        break;
    case T_OpExpr:
        add_object_address(OCLASS_OPERATOR, reinterpret_cast<OpExpr *>(node)->opno, 0, addrs);
        break;
    case T_DistinctExpr:
        add_object_address(OCLASS_OPERATOR, reinterpret_cast<DistinctExpr *>(node)->opno, 0, addrs);
        break;
    case T_NullIfExpr:
        add_object_address(OCLASS_OPERATOR, reinterpret_cast<NullIfExpr *>(node)->opno, 0, addrs);
        break;
    case T_ScalarArrayOpExpr:
        add_object_address(OCLASS_OPERATOR, reinterpret_cast<ScalarArrayOpExpr *>(node)->opno, 0, addrs);
        break;
    case T_Aggref:
        add_object_address(OCLASS_PROC, reinterpret_cast<Aggref *>(node)->aggfnoid, 0, addrs);
        break;
    case T_WindowFunc:
        add_object_address(OCLASS_PROC, reinterpret_cast<WindowFunc *>(node)->winfnoid, 0, addrs);
        break;
    case T_SubPlan:
        // The input must be a tree as the parser or rewriter leaves it, with subqueries still in
        // the form of Query nodes.
        elog(ERROR, "already-planned subqueries not supported");
    case T_RelabelType: {
        auto *relab = reinterpret_cast<RelabelType *>(node);
        // A relabelling calls no function, so the result type is the only trace that the cast
        // leaves.
        add_object_address(OCLASS_TYPE, relab->resulttype, 0, addrs);
        add_collation_unless_default(relab->resultcollid, addrs);
        break;
    }
    case T_CoerceViaIO:
        add_object_address(OCLASS_TYPE, reinterpret_cast<CoerceViaIO *>(node)->resulttype, 0, addrs);
        break;
    case T_ArrayCoerceExpr: {
        auto *acoerce = reinterpret_cast<ArrayCoerceExpr *>(node);
        // Unset when the elements need no function call; an invalid OID must not be recorded.
        if (OidIsValid(acoerce->elemfuncid))
            add_object_address(OCLASS_PROC, acoerce->elemfuncid, 0, addrs);
        add_object_address(OCLASS_TYPE, acoerce->resulttype, 0, addrs);
        break;
    }
    case T_ConvertRowtypeExpr:
        add_object_address(OCLASS_TYPE, reinterpret_cast<ConvertRowtypeExpr *>(node)->resulttype, 0, addrs);
        break;
    case T_CollateExpr:
        /* Written explicitly: recorded even for the default collation. */
        add_object_address(OCLASS_COLLATION, reinterpret_cast<CollateExpr *>(node)->collOid, 0, addrs);
        break;
    case T_RowExpr:
        add_object_address(OCLASS_TYPE, reinterpret_cast<RowExpr *>(node)->row_typeid, 0, addrs);
        break;
    case T_RowCompareExpr: {
        auto *rcexpr = reinterpret_cast<RowCompareExpr *>(node);
        const ListItem *l;
        // A row comparison carries one operator and one operator family for each pair of columns,
        // so both lists are gone through in full.
        foreach (l, rcexpr->opnos)
            add_object_address(OCLASS_OPERATOR, lfirst_oid(l), 0, addrs);
        foreach (l, rcexpr->opfamilies)
            add_object_address(OCLASS_OPFAMILY, lfirst_oid(l), 0, addrs);
        break;
    }
    case T_CoerceToDomain:
        add_object_address(OCLASS_TYPE, reinterpret_cast<CoerceToDomain *>(node)->resulttype, 0, addrs);
        break;
    case T_SortGroupClause: {
        auto *sgc = reinterpret_cast<SortGroupClause *>(node);
        add_object_address(OCLASS_OPERATOR, sgc->eqop, 0, addrs);
        // The sort operator may be missing where the clause serves only for grouping, while eqop
        // is recorded in either case.
        if (OidIsValid(sgc->sortop))
            add_object_address(OCLASS_OPERATOR, sgc->sortop, 0, addrs);
        return false;
    }
    case T_Query:
        return add_query_references(reinterpret_cast<Query *>(node), context);
    case T_SetOperationStmt:
        // Records the operators that compare rows for the set operation, then breaks so that the
        // generic walk goes on to the operands.
        find_expr_references_walker(reinterpret_cast<Node *>(reinterpret_cast<SetOperationStmt *>(node)->groupClauses),
                                    context);
        break;
    default:
        break;
    }
    return expression_tree_walker(node, find_expr_references_walker, context);
}

// Walks an expression or query and records each object it mentions once, as something the depender
// needs. rtable serves Vars of level 0 outside any Query in the tree; a Query found inside puts
// its own range table in front.
void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable, DependencyType behavior)
{
    find_expr_references_context context{new_object_addresses(), list_make1(rtable)};
    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);
    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs, behavior);
    free_object_addresses(context.addrs);
    // Frees only the outer list made above. The range table inside it belongs to the caller.
    list_free(context.rtables);
}

// For expressions over one relation, which have no range table of their own: a table with a single
// entry is made up here. Vars outside subqueries must therefore use varno 1 and varlevelsup 0. A
// condition on column 3 yields the address of the relation with sub-object number 3.
void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
                                     DependencyType behavior, DependencyType self_behavior)
{
    // A local variable whose address goes into the list, so the list must not outlive this call.
    RangeTblEntry rte{};
    rte.type = T_RangeTblEntry;
    rte.rtekind = RE_RELATION;
    rte.relid = relId;
    rte.relkind = 'r';
    find_expr_references_context context{new_object_addresses(), list_make1(list_make1(&rte))};
    find_expr_references_walker(expr, &context);
    eliminate_duplicate_dependencies(context.addrs);

    // Splitting is needed only when the two types differ; with equal types one call records
    // everything.
    if (behavior != self_behavior && context.addrs->numrefs > 0) {
        /* The relation and its columns first, with their own type; the rest after. */
        ObjectAddressArray *self_addrs = new_object_addresses();
        // The next free place for entries that stay. It never passes oldref, so the list is
        // compacted in its own array. Of five entries, two on the relation itself, two move to
        // self_addrs and three remain in front.
        int outrefs = 0;
        for (int oldref = 0; oldref < context.addrs->numrefs; oldref++) {
            const ObjectAddress &thisobj = context.addrs->refs[oldref];
            if (thisobj.classId == RelationRelationId && thisobj.objectId == relId)
                add_exact_object_address(&thisobj, self_addrs);
            else
                context.addrs->refs[outrefs++] = thisobj;
        }
        // Cuts off the tail left behind by the compaction; otherwise the last entries would be
        // recorded a second time with the wrong type.
        context.addrs->numrefs = outrefs;
        recordMultipleDependencies(depender, self_addrs->refs, self_addrs->numrefs, self_behavior);
        free_object_addresses(self_addrs);
    }
    // Records what is left after the split, or the whole list if there was none.
    recordMultipleDependencies(depender, context.addrs->refs, context.addrs->numrefs, behavior);

    free_object_addresses(context.addrs);
    // The inner list was made here too, unlike in recordDependencyOnExpr, so both levels are
    // freed. The entry it points to is a local variable and needs no freeing.
    list_free(static_cast<List *>(linitial(context.rtables)));
    list_free(context.rtables);
}
