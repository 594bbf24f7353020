/*
 * Portal memory and the portal table.
 *
 * Portals live in "PortalMemory" and are found by name in "Portal hash";
 * names count by their first 63 bytes only. The transaction hooks keep the
 * portals consistent with transaction ends: held cursors are materialised at
 * commit and outlive it, everything else of the transaction is dropped at
 * commit, or marked failed at abort and dropped at cleanup.
 */
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/portalcmds.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/execnodes.h"
#include "utils/fmgrprotos.h"
#include "utils/varlena.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/plancache.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "utils/tuplestore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

/* Key of the portal table: the name, cut to NAMEDATALEN - 1 bytes. */
constexpr int MAX_PORTALNAME_LEN = NAMEDATALEN;

struct PortalHashEnt {
    char portalname[MAX_PORTALNAME_LEN];
    Portal portal;
};

static DynaHashTable *PortalHashTable = nullptr;
static MemoryContext PortalMemory = nullptr;
static unsigned int unnamed_portal_count = 0;
/*
 * No live portal was made by a subtransaction above this id: a level that
 * made none ends without scanning the table. Ending a level lowers it to
 * the parent's id, since its portals have then passed to the parent or
 * been dropped, and so have those of the levels that ended inside it.
 */
static SubTransactionId portalSubidBound = 0;

void EnablePortalManager()
{
    Assert(PortalMemory == nullptr);
    PortalMemory = AllocSetContextCreate(TopMemoryContext, "PortalMemory", ALLOCSET_DEFAULT_SIZES);

    DynaHashControl ctl{};
    ctl.key_size = MAX_PORTALNAME_LEN;
    ctl.entry_size = sizeof(PortalHashEnt);
    /* String keys: hashed and compared up to the first 63 bytes. */
    PortalHashTable = hash_create("Portal hash", 16, &ctl, HT_SIZES);
}

Portal GetPortalByName(const char *name)
{
    if (name == nullptr || PortalHashTable == nullptr)
        return nullptr;
    PortalHashEnt *hentry = (PortalHashEnt *) hash_search(PortalHashTable, name, HT_LOOKUP, nullptr);
    return hentry != nullptr ? hentry->portal : nullptr;
}

Portal CreatePortal(const char *name, bool allowDup, bool dupSilent)
{
    Assert(name != nullptr);
    Portal portal = GetPortalByName(name);
    if (portal != nullptr) {
        if (!allowDup)
            ereport(ERROR, (errcode(ERRCODE_DUPLICATE_CURSOR), errmsg("cursor \"%s\" already exists", name)));
        if (!dupSilent)
            ereport(WARNING, (errcode(ERRCODE_DUPLICATE_CURSOR), errmsg("closing existing cursor \"%s\"", name)));
        PortalDrop(portal, false);
    }

    portal = (Portal) MemoryContextAllocZero(PortalMemory, sizeof(PortalData));
    portal->heapContext = AllocSetContextCreate(PortalMemory, "PortalHeapMemory", ALLOCSET_SMALL_MINSIZE,
                                                ALLOCSET_SMALL_INITSIZE, ALLOCSET_SMALL_MAXSIZE);
    portal->resourceOwner = ResourceOwnerCreate(CurTransactionResourceOwner, "Portal");
    portal->status = PORTAL_NEW;
    portal->cleanupHook = PortalCleanup;
    portal->createSubId = GetCurrentSubTransactionId();
    portalSubidBound = std::max(portalSubidBound, portal->createSubId);
    XactLevelTouch(XACT_TOUCHED_PORTALS);
    portal->strategy = StrategyMultiQuery;
    portal->cursorOptions = CURSOR_OPT_NO_SCROLL;
    portal->atStart = true;
    portal->atEnd = true; /* nothing can be fetched before a query is defined */
    portal->visible = true;
    portal->creationTime = GetCurrentStatementStartTimestamp();

    bool found;
    PortalHashEnt *hentry = (PortalHashEnt *) hash_search(PortalHashTable, name, HT_INSERT, &found);
    if (found)
        elog(ERROR, "duplicate portal name");
    hentry->portal = portal;
    /* The record shares the key's storage: the name as the table holds it, cut to 63 bytes. */
    portal->name = hentry->portalname;
    return portal;
}

Portal CreateNewPortal()
{
    char portalname[MAX_PORTALNAME_LEN];
    for (;;) {
        unnamed_portal_count++;
        snprintf(portalname, sizeof(portalname), "<unnamed portal %u>", unnamed_portal_count);
        if (GetPortalByName(portalname) == nullptr)
            break;
    }
    return CreatePortal(portalname, false, false);
}

void PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText, const char *commandTag,
                       List *stmts, CachedPlan *cplan)
{
    Assert(portal->status == PORTAL_NEW);
    Assert(sourceText != nullptr);
    Assert(commandTag != nullptr || stmts == NIL);
    portal->statementName = prepStmtName;
    portal->sourceText = sourceText;
    portal->commandTag = commandTag;
    portal->statements = stmts;
    portal->cachedPlan = cplan;
    portal->status = PORTAL_DEFINED;
}

void PortalReleaseCachedPlan(Portal portal)
{
    if (portal->cachedPlan != nullptr) {
        ReleaseCachedPlan(portal->cachedPlan, false);
        portal->cachedPlan = nullptr;
        /* The statements were the plan's. */
        portal->statements = NIL;
    }
}

void PortalCreateHoldStore(Portal portal)
{
    Assert(portal->holdContext == nullptr && portal->holdStore == nullptr);
    portal->holdContext = AllocSetContextCreate(PortalMemory, "PortalHoldContext", ALLOCSET_DEFAULT_SIZES);
    MemoryContextScope scope(portal->holdContext);
    portal->holdStore = tuplestore_begin_heap((portal->cursorOptions & CURSOR_OPT_SCROLL) != 0, true, work_mem);
}

void PinPortal(Portal portal)
{
    if (portal->pinned)
        elog(ERROR, "portal already pinned");
    portal->pinned = true;
}

void UnpinPortal(Portal portal)
{
    if (!portal->pinned)
        elog(ERROR, "portal not pinned");
    portal->pinned = false;
}

/* Runs the cleanup hook once. */
static void run_cleanup_hook(Portal portal)
{
    if (portal->cleanupHook != nullptr) {
        auto hook = portal->cleanupHook;
        portal->cleanupHook = nullptr;
        hook(portal);
    }
}

void MarkPortalDone(Portal portal)
{
    Assert(portal->status == PORTAL_ACTIVE);
    portal->status = PORTAL_DONE;
    run_cleanup_hook(portal);
}

void MarkPortalFailed(Portal portal)
{
    Assert(portal->status != PORTAL_DONE);
    portal->status = PORTAL_FAILED;
    run_cleanup_hook(portal);
}

void PortalDrop(Portal portal, bool isTopCommit)
{
    if (portal->pinned || portal->status == PORTAL_ACTIVE)
        ereport(ERROR, (errcode(ERRCODE_INVALID_CURSOR_STATE),
                        errmsg("cannot drop active portal \"%s\"", portal->name)));

    run_cleanup_hook(portal);

    /* The name is the key's storage: copy it before the entry goes. */
    char name[MAX_PORTALNAME_LEN];
    snprintf(name, sizeof(name), "%s", portal->name);
    if (hash_search(PortalHashTable, name, HT_DELETE, nullptr) == nullptr)
        elog(WARNING, "trying to delete portal name that does not exist");
    portal->name = nullptr;

    PortalReleaseCachedPlan(portal);

    /*
     * At top-level commit the transaction's own release covers what the
     * portal's owner holds, unless the portal failed (then its owner was
     * forgotten at abort already, or holds what only its release frees).
     */
    if (portal->resourceOwner != nullptr && (!isTopCommit || portal->status == PORTAL_FAILED)) {
        bool isCommit = portal->status != PORTAL_FAILED;
        ResourceOwnerRelease(portal->resourceOwner, RELEASE_BEFORE_LOCKS, isCommit, false);
        ResourceOwnerRelease(portal->resourceOwner, RELEASE_LOCKS, isCommit, false);
        ResourceOwnerRelease(portal->resourceOwner, RELEASE_AFTER_LOCKS, isCommit, false);
        ResourceOwnerDelete(portal->resourceOwner);
    }
    portal->resourceOwner = nullptr;

    if (portal->holdStore != nullptr) {
        MemoryContextScope scope(portal->holdContext);
        tuplestore_end(portal->holdStore);
        portal->holdStore = nullptr;
    }
    if (portal->holdContext != nullptr)
        MemoryContextDelete(portal->holdContext);
    MemoryContextDelete(portal->heapContext);
    pfree(portal);
}

/* The first portal the callback picks, or null; a fresh scan each call, since callers drop as they go. */
template <typename Pick> static Portal find_portal(Pick pick)
{
    if (PortalHashTable == nullptr)
        return nullptr;
    DynaHashScan status;
    hash_seq_init(&status, PortalHashTable);
    while (PortalHashEnt *hentry = (PortalHashEnt *) hash_seq_search(&status)) {
        if (pick(hentry->portal)) {
            hash_seq_term(&status);
            return hentry->portal;
        }
    }
    return nullptr;
}

/* Every portal in turn; the callback must not add or drop portals. */
template <typename Visit> static void for_each_portal(Visit visit)
{
    if (PortalHashTable == nullptr)
        return;
    DynaHashScan status;
    hash_seq_init(&status, PortalHashTable);
    while (PortalHashEnt *hentry = (PortalHashEnt *) hash_seq_search(&status))
        visit(hentry->portal);
}

void PortalHashTableDeleteAll()
{
    while (Portal portal = find_portal([](Portal p) { return p->status != PORTAL_ACTIVE; }))
        PortalDrop(portal, false);
}

bool PreCommit_Portals(bool isPrepare)
{
    bool result = false;
    for (;;) {
        bool changed = false;
        Portal victim = nullptr;
        for_each_portal([&](Portal portal) {
            if (changed || victim != nullptr)
                return;
            if (portal->pinned)
                elog(ERROR, "cannot commit while a portal is pinned");
            if (portal->status == PORTAL_ACTIVE) {
                /* Running now (the statement doing the commit): its owner goes with the transaction's. */
                portal->resourceOwner = nullptr;
                return;
            }
            if (portal->createSubId == 0)
                return; /* held from an earlier transaction */
            if ((portal->cursorOptions & CURSOR_OPT_HOLD) && portal->status == PORTAL_READY) {
                if (isPrepare)
                    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                    errmsg("cannot PREPARE a transaction that has created a cursor WITH HOLD")));
                PortalCreateHoldStore(portal);
                PersistHoldablePortal(portal);
                PortalReleaseCachedPlan(portal);
                portal->resourceOwner = nullptr;
                portal->createSubId = 0;
                changed = true;
                return;
            }
            victim = portal;
        });
        if (victim != nullptr) {
            PortalDrop(victim, true);
            changed = true;
        }
        if (!changed)
            break;
        result = true;
    }
    return result;
}

/* What abort releases of a portal of the ending (sub)transaction; the portal itself stays until cleanup. */
static void release_portal_at_abort(Portal portal)
{
    run_cleanup_hook(portal);
    PortalReleaseCachedPlan(portal);
    /* The transaction's owner release covers the portal's owner: forget it, never release twice. */
    portal->resourceOwner = nullptr;
    MemoryContextDeleteChildren(portal->heapContext);
}

void AtAbort_Portals()
{
    for_each_portal([](Portal portal) {
        if (portal->status == PORTAL_ACTIVE)
            MarkPortalFailed(portal);
        if (portal->createSubId == 0)
            return;
        if (portal->status == PORTAL_READY)
            MarkPortalFailed(portal);
        release_portal_at_abort(portal);
    });
}

void AtCleanup_Portals()
{
    while (Portal portal = find_portal([](Portal p) { return p->createSubId != 0; })) {
        if (portal->pinned)
            portal->pinned = false;
        PortalDrop(portal, false);
    }
}

void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner)
{
    if (mySubid > portalSubidBound)
        return;
    portalSubidBound = parentSubid;
    for_each_portal([&](Portal portal) {
        if (portal->createSubId != mySubid)
            return;
        portal->createSubId = parentSubid;
        if (portal->resourceOwner != nullptr)
            ResourceOwnerNewParent(portal->resourceOwner, parentXactOwner);
    });
}

void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId, ResourceOwnerData *)
{
    if (mySubid > portalSubidBound)
        return;
    for_each_portal([&](Portal portal) {
        if (portal->createSubId != mySubid)
            return;
        if (portal->status == PORTAL_READY || portal->status == PORTAL_ACTIVE)
            MarkPortalFailed(portal);
        release_portal_at_abort(portal);
    });
}

void AtSubCleanup_Portals(SubTransactionId mySubid, SubTransactionId parentSubid)
{
    if (mySubid > portalSubidBound)
        return;
    portalSubidBound = parentSubid;
    while (Portal portal = find_portal([mySubid](Portal p) { return p->createSubId == mySubid; })) {
        if (portal->pinned)
            portal->pinned = false;
        PortalDrop(portal, false);
    }
}

Datum qx_cursor(QX_FUNCTION_ARGS)
{
    SetResultInfo *rsinfo = reinterpret_cast<SetResultInfo *>(fcinfo->result_info);
    if (rsinfo == nullptr || !IsA(rsinfo, SetResultInfo))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("set-valued function called in context that cannot accept a set")));
    if (!(rsinfo->allowedModes & SFRM_Materialize))
        ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                        errmsg("materialize mode required, but it is not allowed in this context")));

    MemoryContext per_query_ctx = rsinfo->econtext->perQueryMemory;
    MemoryContextScope scope(per_query_ctx);

    TupleDesc tupdesc = CreateTemplateTupleDesc(6, false);
    TupleDescInitEntry(tupdesc, 1, "name", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 2, "statement", TEXTOID, -1, 0);
    TupleDescInitEntry(tupdesc, 3, "is_holdable", BOOLOID, -1, 0);
    TupleDescInitEntry(tupdesc, 4, "is_binary", BOOLOID, -1, 0);
    TupleDescInitEntry(tupdesc, 5, "is_scrollable", BOOLOID, -1, 0);
    TupleDescInitEntry(tupdesc, 6, "creation_time", TIMESTAMPTZOID, -1, 0);

    Tuplestorestate *tupstore = tuplestore_begin_heap((rsinfo->allowedModes & SFRM_Materialize_Random) != 0, false,
                                                      work_mem);
    for_each_portal([&](Portal portal) {
        if (!portal->visible)
            return;
        Datum values[6];
        bool nulls[6] = {false, false, false, false, false, false};
        values[0] = PointerGetDatum(cstring_to_text(portal->name));
        values[1] = PointerGetDatum(cstring_to_text(portal->sourceText));
        values[2] = BoolGetDatum((portal->cursorOptions & CURSOR_OPT_HOLD) != 0);
        values[3] = BoolGetDatum((portal->cursorOptions & CURSOR_OPT_BINARY) != 0);
        values[4] = BoolGetDatum((portal->cursorOptions & CURSOR_OPT_SCROLL) != 0);
        values[5] = Int64GetDatum(portal->creationTime);
        tuplestore_putvalues(tupstore, tupdesc, values, nulls);
    });

    rsinfo->returnMode = SFRM_Materialize;
    rsinfo->setResult = tupstore;
    rsinfo->setDesc = tupdesc;
    return (Datum) 0;
}
