/*
 * Portals: the named execution states of statements and cursors, and their
 * ends with the transaction or subtransaction that created them.
 */
#pragma once

#include "c.h"

#include "utils/timestamp.h"

struct ResourceOwnerData;

/* Before commit: materialises holdable cursors (isPrepare: refuses them); true when it did work. */
bool PreCommit_Portals(bool isPrepare);
void AtAbort_Portals();
void AtCleanup_Portals();
/* Portals of the ending level pass to the enclosing one (commit) or are marked failed (abort). */
void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubCleanup_Portals(SubTransactionId mySubid, SubTransactionId parentSubid);

struct List;
struct tupleDesc;
struct QueryDesc;
struct CachedPlan;
struct ParamListData;
struct Tuplestorestate;
struct MemoryContextData;

/* How a portal runs its statements (kept in its strategy field). */
enum PortalRunStrategy : int {
    StrategyOneQuery = 0,         /* one tag-setting plain SELECT */
    StrategyOneReturning = 1,     /* exactly one tag-setting statement, with RETURNING */
    StrategyOneModifyingWith = 2, /* one tag-setting SELECT with a data-modifying WITH */
    StrategyUtilityRows = 3,      /* one utility statement that returns rows */
    StrategyMultiQuery = 4,       /* everything else, including an empty list */
};

enum PortalStatus : int {
    PORTAL_NEW = 0,     /* just created */
    PORTAL_DEFINED = 1, /* query attached */
    PORTAL_READY = 2,   /* started, may run */
    PORTAL_ACTIVE = 3,  /* running now */
    PORTAL_DONE = 4,    /* ran to completion, cannot run again */
    PORTAL_FAILED = 5,
};

struct PortalData;
using Portal = PortalData *;

/*
 * A portal: the execution state of one query that can be run in pieces (the
 * unnamed portal of a Query message, a Bind, a DECLAREd cursor, a portal of
 * the server programming interface).
 */
struct PortalData {
    const char *name;              /* the table key's storage: at most 63 bytes; "" for the unnamed portal */
    const char *statementName;     /* prepared statement it came from, or null */
    MemoryContextData *heapContext; /* "PortalHeapMemory": what the portal owns */
    ResourceOwnerData *resourceOwner; /* "Portal", or null once forgotten */
    void (*cleanupHook)(Portal portal); /* run once before the portal goes away or fails */
    SubTransactionId createSubId;  /* 0: held, belongs to no transaction */
    const char *sourceText;
    const char *commandTag;        /* null for an empty query */
    List *statements;              /* planned statements and utility statement nodes */
    CachedPlan *cachedPlan;        /* the cached plan the statements belong to, or null */
    ParamListData *params;
    PortalRunStrategy strategy;
    int cursorOptions;             /* CURSOR_OPT_* bits */
    PortalStatus status;
    bool pinned;                   /* may not be dropped */
    QueryDesc *queryDesc;          /* executor state of a one-query portal */
    tupleDesc *resultDesc;         /* description of the rows it returns, or null */
    int16 *resultFormats;          /* one format code per result column, or null */
    Tuplestorestate *holdStore;    /* materialised rows */
    MemoryContextData *holdContext; /* "PortalHoldContext", owns holdStore */
    bool atStart;
    bool atEnd;
    bool positionOverflow;         /* position is no longer exact */
    int64 position;                /* current row; 0 before the first */
    TimestampMicros creationTime;
    bool visible;                  /* listed by qx_cursor */
};

/* Creates the portal memory and table (once, at backend start). */
void EnablePortalManager();
/* The portal of that name, or null (also for a null name). */
Portal GetPortalByName(const char *name);
/*
 * A new portal. An existing one of that name is refused (42P03) unless
 * allowDup, and then replaced, with a WARNING unless dupSilent.
 */
Portal CreatePortal(const char *name, bool allowDup, bool dupSilent);
/* A new portal with a generated name "<unnamed portal N>". */
Portal CreateNewPortal();
/* Attaches the query; the caller keeps name and text alive as long as the portal. */
void PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText, const char *commandTag,
                       List *stmts, CachedPlan *cplan);
/* Drops the portal's reference to its cached plan, and the statements with it. */
void PortalReleaseCachedPlan(Portal portal);
/* The tuple store of the portal's materialised rows, in its own context. */
void PortalCreateHoldStore(Portal portal);
void PinPortal(Portal portal);
void UnpinPortal(Portal portal);
void MarkPortalDone(Portal portal);
void MarkPortalFailed(Portal portal);
/* Drops the portal; isTopCommit: at top-level commit, whose release covers its resources. */
void PortalDrop(Portal portal, bool isTopCommit);
/* Drops every portal that is not active (CLOSE ALL, DISCARD ALL). */
void PortalHashTableDeleteAll();
