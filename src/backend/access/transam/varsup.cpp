/*
 * Assignment of transaction ids and object ids from the shared counters,
 * and the wraparound limits derived from the oldest frozen horizon.
 *
 * TODO(standin:xact): xid and OID assignment (GetNewTransactionId,
 * GetNewObjectId) wait for the commit log and WAL insertion.
 */
#include "corvex.h"

#include "access/transam.h"
#include "access/xlog.h"
#include "storage/lwlock.h"
#include "storage/qmsignal.h"

extern int autovacuum_freeze_max_age;

XidOidCounters *ShmemVariableCache = nullptr;

/* Distances of the limits, in xids. */
static constexpr uint32 XID_WRAP_DISTANCE = 2147483647u;
static constexpr uint32 XID_REFUSE_MARGIN = 1000000u;
static constexpr uint32 XID_WARNING_MARGIN = 10000000u;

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

    if (TransactionIdFollowsOrEquals(curXid, xidWarnLimit) && !InRecovery) {
        /*
         * TODO(standin:catalog): inside a transaction, name the database
         * (get_database_name) once the catalog lookup exists.
         */
        ereport(WARNING, (errmsg("database with OID %u must be vacuumed within %u transactions", oldest_datoid,
                                 xidWrapLimit - curXid),
                          errhint("To avoid a database shutdown, execute a database-wide VACUUM in that "
                                  "database.\nYou might also need to commit or roll back old prepared "
                                  "transactions.")));
    }
}
