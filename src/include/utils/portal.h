/*
 * Portals: the named execution states of statements and cursors, and their
 * ends with the transaction or subtransaction that created them.
 */
#pragma once

#include "c.h"

struct ResourceOwnerData;

/* Before commit: materialises holdable cursors (isPrepare: refuses them); true when it did work. */
bool PreCommit_Portals(bool isPrepare);
void AtAbort_Portals();
void AtCleanup_Portals();
/* Portals of the ending level pass to the enclosing one (commit) or are marked failed (abort). */
void AtSubCommit_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubAbort_Portals(SubTransactionId mySubid, SubTransactionId parentSubid, ResourceOwnerData *parentXactOwner);
void AtSubCleanup_Portals(SubTransactionId mySubid);

struct List;
struct tupleDesc;

/* How a portal runs its statements (kept in its strategy field). */
enum PortalRunStrategy : int {
    StrategyOneQuery = 0,         /* one tag-setting plain SELECT */
    StrategyOneReturning = 1,     /* exactly one tag-setting statement, with RETURNING */
    StrategyOneModifyingWith = 2, /* one tag-setting SELECT with a data-modifying WITH */
    StrategyUtilityRows = 3,      /* one utility statement that returns rows */
    StrategyMultiQuery = 4,       /* everything else, including an empty list */
};

/*
 * A portal: the execution state of one query that can be run in pieces.
 *
 * TODO(standin:portal): the portal manager completes the record (memory,
 * resource owner, status, hold store, cursor position, the portal table);
 * these are the fields the row messages read.
 */
struct PortalData {
    const char *name;       /* "" for the unnamed portal */
    List *statements;       /* planned statements and utility statement nodes */
    int strategy;           /* PortalRunStrategy; 4 multi-query */
    tupleDesc *resultDesc;  /* description of the rows it returns, or null */
    int16 *resultFormats;   /* one format code per result column, or null */
};
using Portal = PortalData *;
