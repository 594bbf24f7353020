// Code that hands its work to another resource owner (the top transaction's
// for a lock held to its end, a portal's for the portal's executor) and the
// other globals it sets for that work: when the work fails, the caller that
// catches the error finds them as they were before the call.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "commands/portalcmds.h"
#include "commands/sequence.h"
#include "executor/executor.h"
#include "executor/spi.h"
#include "miscadmin.h"
#include "storage/large_object.h"
#include "storage/lmgr.h"
#include "storage/lock.h"
#include "storage/sinval.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "tcop/pquery.h"
#include "test_support.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/varlena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

bool inval_armed = false;

/* Raises at the first relation-cache message read while armed. */
void raise_when_armed(Datum, Oid)
{
    if (!inval_armed)
        return;
    inval_armed = false;
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("injected failure")));
}

/*
 * The next relation lock this backend takes anew reads a message that makes
 * it raise: a relation-cache message for no relation, sent to the queue.
 */
void fail_at_next_new_lock()
{
    static bool registered = false;
    if (!registered) {
        CacheRegisterRelcacheCallback(raise_when_armed, 0);
        registered = true;
    }
    InvalidationMessage m;
    memset(&m, 0, sizeof(m));
    m.id = SHAREDINVALRELCACHE_ID;
    uint32 db = MyDatabaseId;
    uint32 rel = 4000000000u;
    memcpy(m.body + 3, &db, 4);
    memcpy(m.body + 7, &rel, 4);
    inval_armed = true;
    SendSharedInvalidMessages(&m, 1);
}

void raise_in_executor(QueryDesc *)
{
    ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR), errmsg("injected failure")));
}
void raise_in_run(QueryDesc *, ScanDirectionKind, long) { raise_in_executor(nullptr); }

/* What differs from before in the globals the call sets for its work, "" when nothing. */
struct Globals {
    ResourceOwner owner = CurrentResourceOwner;
    Portal active = ActivePortal;
    MemoryContext portal_context = PortalContext;
    std::string differences() const
    {
        std::string out;
        if (CurrentResourceOwner != owner)
            out += std::string("resource owner is ") +
                   (CurrentResourceOwner == TopTransactionResourceOwner ? "the top transaction's" : "another") + "; ";
        if (ActivePortal != active)
            out += "active portal changed; ";
        if (PortalContext != portal_context)
            out += "portal context changed; ";
        return out;
    }
};

/*
 * Runs call in a subtransaction (whose owner is not the top transaction's);
 * the injected error must come out of it, and the globals be as before.
 */
std::string after_failure(const std::function<void()> &arm, const std::function<void()> &call)
{
    BeginInternalSubTransaction(nullptr);
    Globals before;
    arm();
    std::optional<CaughtError> err = catch_error(call);
    std::string out = before.differences();
    inval_armed = false;
    ExecutorRun_hook = nullptr;
    ExecutorEnd_hook = nullptr;
    RollbackAndReleaseCurrentSubTransaction();
    if (!err)
        return "no error";
    if (err->message != "injected failure" && err->message != "out of shared memory")
        return "another error: " + err->message;
    return out;
}

class OwnerPutBack : public Template1Suite<OwnerPutBack> {
  protected:
    static void SetUpTestSuite()
    {
        Template1Suite<OwnerPutBack>::SetUpTestSuite();
        std::vector<std::string> made = db_->run(
            [] {
                std::vector<std::string> out;
                for (const char *sql : {"CREATE SEQUENCE opb_seq", "SELECT lo_create(4242)"})
                    if (sql_value(sql).rfind("ERROR", 0) == 0)
                        out.push_back(sql_value(sql));
                return out;
            },
            true);
        ASSERT_EQ(made, std::vector<std::string>{});
    }
};

/* An open cursor over a few rows, made through SPI in the current transaction. */
Portal open_cursor()
{
    SpiPlanPtr plan = SPI_prepare("SELECT g FROM generate_series(1, 3) g", 0, nullptr);
    if (plan == nullptr)
        elog(ERROR, "could not prepare the cursor's query");
    return SPI_cursor_open("opb_cursor", plan, nullptr, nullptr, true);
}

TEST_F(OwnerPutBack, AFailureInsideTheHandedOverWorkLeavesTheCallersGlobals)
{
    struct Case {
        const char *what;
        std::function<std::string()> run;
    };
    const std::vector<Case> cases = {
        {"the sequence's lock for the whole transaction",
         [] {
             text *name = cstring_to_text("opb_seq");
             /* the catalogs of the name's lookup are locked before the failure is armed */
             (void) RangeVarGetRelid(makeRangeVarFromNameList(textToQualifiedNameList(name)), NoLock, false);
             return after_failure(fail_at_next_new_lock, [name] { (void) nextval(name); });
         }},
        {"the large object catalog opened for the whole transaction",
         [] {
             LoDescriptor *d = inv_open(4242, LO_MODE_READ, CurrentMemoryContext);
             char buf[8];
             return after_failure(fail_at_next_new_lock, [d, &buf] { (void) inv_read(d, buf, sizeof(buf)); });
         }},
        {"the transaction id's lock of an enclosing level taken under that level's owner",
         [] {
             /* The shared lock table is filled up, so that the next new lock fails. */
             bool full = false;
             for (Oid rel = 3000000000u; !full && rel < 3000000000u + 1000000u; rel++)
                 full = catch_error([rel] { LockRelationOid(rel, ExclusiveLock); }).has_value();
             if (!full)
                 return std::string("the lock table never filled up");
             /* A subtransaction's first id gives the top transaction its id first. */
             return after_failure([] {}, [] { (void) GetCurrentTransactionId(); });
         }},
        {"a cursor's executor ended under the portal's owner",
         [] {
             if (SPI_connect() != SPI_OK_CONNECT)
                 return std::string("no SPI");
             Portal portal = open_cursor();
             std::string out = after_failure([] { ExecutorEnd_hook = raise_in_executor; },
                                             [portal] { PortalCleanup(portal); });
             SPI_finish();
             return out;
         }},
        {"a held cursor's rows stored under the portal's owner",
         [] {
             if (SPI_connect() != SPI_OK_CONNECT)
                 return std::string("no SPI");
             Portal portal = open_cursor();
             PortalCreateHoldStore(portal);
             std::string out = after_failure([] { ExecutorRun_hook = raise_in_run; },
                                             [portal] { PersistHoldablePortal(portal); });
             SPI_finish();
             return out;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(db_->run1([&c] {
            PushActiveSnapshot(GetTransactionSnapshot());
            return c.run();
        }),
                  "");
    }
}

} // namespace
