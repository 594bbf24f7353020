/*
 * Assignment of transaction ids and object ids from the shared counters,
 * and the wraparound limits derived from the oldest frozen horizon.
 */
#include "corvex.h"

#include "access/clog.h"
#include "access/subtrans.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "port/atomics.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/qmsignal.h"
#include "utils/syscache.h"

extern int autovacuum_freeze_max_age;

XidOidCounters *ShmemVariableCache = nullptr;

/* Distances of the limits, in xids. */
static constexpr uint32 XID_WRAP_DISTANCE = 2147483647u;
static constexpr uint32 XID_REFUSE_MARGIN = 1000000u;
static constexpr uint32 XID_WARNING_MARGIN = 10000000u;

static const char *const WRAP_WARNING_HINT =
    "To avoid a database shutdown, execute a database-wide VACUUM in that database.\n"
    "You might also need to commit or roll back old prepared transactions.";
static const char *const WRAP_REFUSE_HINT =
    "Stop the qxmaster and use a standalone backend to vacuum that database.\n"
    "You might also need to commit or roll back old prepared transactions.";

/*
 * The name of the database holding the horizon back, or null when it has
 * none or the catalogs cannot be read (no transaction open).
 */
static const char *wrap_database_name(Oid datoid)
{
    if (!IsTransactionState())
        return nullptr;
    return get_database_name(datoid);
}

/* The wraparound WARNING, naming the database when its name can be found. */
static void warn_wraparound(Oid datoid, uint32 remaining)
{
    const char *datname = wrap_database_name(datoid);
    if (datname != nullptr)
        ereport(WARNING, (errmsg("database \"%s\" must be vacuumed within %u transactions", datname, remaining),
                          errhint("%s", WRAP_WARNING_HINT)));
    else
        ereport(WARNING, (errmsg("database with OID %u must be vacuumed within %u transactions", datoid, remaining),
                          errhint("%s", WRAP_WARNING_HINT)));
}

TransactionId GetNewTransactionId(bool isSubXact)
{
    /* Everything bootstrap creates belongs to the bootstrap xid, which counts nothing. */
    if (IsBootstrapProcessingMode()) {
        Assert(!isSubXact);
        if (MyQxXact != nullptr)
            MyQxXact->topXid = BootstrapTransactionId;
        return BootstrapTransactionId;
    }
    if (RecoveryInProgress())
        elog(ERROR, "cannot assign TransactionIds during recovery");

    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    TransactionId xid = ShmemVariableCache->xidCounter;

    if (TransactionIdFollowsOrEquals(xid, ShmemVariableCache->xidVacuumLimit)) {
        /* The messages and the supervisor signal run without the lock. */
        TransactionId xidWarnLimit = ShmemVariableCache->xidWarningLimit;
        TransactionId xidStopLimit = ShmemVariableCache->xidRefuseLimit;
        TransactionId xidWrapLimit = ShmemVariableCache->xidWrapPoint;
        Oid oldest_datoid = ShmemVariableCache->frozenHorizonDatabase;
        LWLockRelease(XidCounterLock);

        if (IsUnderQxmaster && xid % 65536 == 0)
            SendQxmasterSignal(QMREQ_LAUNCHER_NEEDED);

        if (IsUnderQxmaster && TransactionIdFollowsOrEquals(xid, xidStopLimit)) {
            const char *oldest_datname = wrap_database_name(oldest_datoid);
            if (oldest_datname != nullptr)
                ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                                errmsg("database is not accepting commands to avoid wraparound data loss in "
                                       "database \"%s\"",
                                       oldest_datname),
                                errhint("%s", WRAP_REFUSE_HINT)));
            ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                            errmsg("database is not accepting commands to avoid wraparound data loss in database "
                                   "with OID %u",
                                   oldest_datoid),
                            errhint("%s", WRAP_REFUSE_HINT)));
        } else if (TransactionIdFollowsOrEquals(xid, xidWarnLimit)) {
            warn_wraparound(oldest_datoid, xidWrapLimit - xid);
        }

        LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
        xid = ShmemVariableCache->xidCounter;
    }

    /* The new pages exist before any process can be handed an xid on them. */
    ExtendCLOG(xid);
    ExtendSUBTRANS(xid);

    TransactionIdAdvance(ShmemVariableCache->xidCounter);

    /*
     * Published under XidCounterLock: a snapshot taker that sees the counter
     * past xid also sees xid as running. The entry goes in before the count.
     */
    if (MyProc != nullptr) {
        Assert(MyQxXact != nullptr); /* taken with the slot */
        if (!isSubXact) {
            MyQxXact->topXid = xid;
        } else if (MyQxXact->subxidCount < PGPROC_MAX_CACHED_SUBXIDS) {
            MyProc->subxidCache[MyQxXact->subxidCount] = xid;
            qx_write_barrier();
            MyQxXact->subxidCount++;
        } else {
            MyQxXact->subxidCacheOverflow = true;
        }
    }

    LWLockRelease(XidCounterLock);
    return xid;
}

TransactionId ReadNewTransactionId()
{
    LWLockAcquire(XidCounterLock, LWM_SHARED);
    TransactionId xid = ShmemVariableCache->xidCounter;
    LWLockRelease(XidCounterLock);
    return xid;
}

bool ForceTransactionIdLimitUpdate()
{
    LWLockAcquire(XidCounterLock, LWM_SHARED);
    TransactionId nextXid = ShmemVariableCache->xidCounter;
    TransactionId xidVacLimit = ShmemVariableCache->xidVacuumLimit;
    TransactionId oldestXid = ShmemVariableCache->frozenHorizonXid;
    Oid oldestXidDB = ShmemVariableCache->frozenHorizonDatabase;
    LWLockRelease(XidCounterLock);

    if (!TransactionIdIsNormal(oldestXid))
        return true; /* the horizon was never set */
    if (!TransactionIdIsValid(xidVacLimit))
        return true; /* the limits were never computed */
    if (TransactionIdFollowsOrEquals(nextXid, xidVacLimit))
        return true;
    /* A dropped database cannot hold the horizon back any more. */
    if (!SearchSysCacheExists1(DATABASE_BY_OID, ObjectIdGetDatum(oldestXidDB)))
        return true;
    return false;
}

Oid GetNewObjectId()
{
    if (RecoveryInProgress())
        elog(ERROR, "cannot assign OIDs during recovery");

    LWLockAcquire(OidCounterLock, LWM_EXCLUSIVE);

    /* Below 16384 only at first use or after a wrap; the reserved ranges are skipped. */
    if (ShmemVariableCache->oidCounter < FirstNormalObjectId) {
        if (IsUnderQxmaster) {
            ShmemVariableCache->oidCounter = FirstNormalObjectId;
            ShmemVariableCache->oidsPrelogged = 0;
        } else if (ShmemVariableCache->oidCounter < FirstBootstrapObjectId) {
            ShmemVariableCache->oidCounter = FirstBootstrapObjectId;
            ShmemVariableCache->oidsPrelogged = 0;
        }
    }

    /* A crash continues from the logged value, skipping what was not handed out. */
    if (ShmemVariableCache->oidsPrelogged == 0) {
        XLogPutNextOid(ShmemVariableCache->oidCounter + VAR_OID_PREFETCH);
        ShmemVariableCache->oidsPrelogged = VAR_OID_PREFETCH;
    }

    Oid result = ShmemVariableCache->oidCounter;
    ShmemVariableCache->oidCounter++;
    ShmemVariableCache->oidsPrelogged--;
    LWLockRelease(OidCounterLock);
    return result;
}

void SetTransactionIdLimit(TransactionId oldest_datfrozenxid, Oid oldest_datoid)
{
    /* Each limit skips the special ids when it lands on them after wrapping. */
    TransactionId xidWrapLimit = oldest_datfrozenxid + XID_WRAP_DISTANCE;
    if (xidWrapLimit < FirstNormalTransactionId)
        xidWrapLimit += FirstNormalTransactionId;
    TransactionId xidStopLimit = xidWrapLimit - XID_REFUSE_MARGIN;
    if (xidStopLimit < FirstNormalTransactionId)
        xidStopLimit -= FirstNormalTransactionId;
    TransactionId xidWarnLimit = xidStopLimit - XID_WARNING_MARGIN;
    if (xidWarnLimit < FirstNormalTransactionId)
        xidWarnLimit -= FirstNormalTransactionId;
    TransactionId xidVacLimit = oldest_datfrozenxid + uint32(autovacuum_freeze_max_age);
    if (xidVacLimit < FirstNormalTransactionId)
        xidVacLimit += FirstNormalTransactionId;

    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    ShmemVariableCache->frozenHorizonXid = oldest_datfrozenxid;
    ShmemVariableCache->xidVacuumLimit = xidVacLimit;
    ShmemVariableCache->xidWarningLimit = xidWarnLimit;
    ShmemVariableCache->xidRefuseLimit = xidStopLimit;
    ShmemVariableCache->xidWrapPoint = xidWrapLimit;
    ShmemVariableCache->frozenHorizonDatabase = oldest_datoid;
    TransactionId curXid = ShmemVariableCache->xidCounter;
    LWLockRelease(XidCounterLock);

    ereport(DEBUG1, (errmsg("transaction ID wrap limit is %u, limited by database with OID %u", xidWrapLimit,
                            oldest_datoid)));

    if (TransactionIdFollowsOrEquals(curXid, xidVacLimit) && IsUnderQxmaster && !InRecovery)
        SendQxmasterSignal(QMREQ_LAUNCHER_NEEDED);

    if (TransactionIdFollowsOrEquals(curXid, xidWarnLimit) && !InRecovery)
        warn_wraparound(oldest_datoid, xidWrapLimit - curXid);
}
