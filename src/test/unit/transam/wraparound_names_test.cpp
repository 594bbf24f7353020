// The wraparound warning and refusal name the database that holds the
// horizon back when its catalog row can be read, and the limits are
// recomputed once that database is gone; over a booted template1.
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WraparoundNames : public Template1Suite<WraparoundNames> {};

constexpr Oid kTemplate1 = 1;
constexpr Oid kNoDatabase = 12345;

// The horizon whose warning limit (or refuse limit) lies 5 xids before the counter.
TransactionId horizon_warning_at(TransactionId counter)
{
    return counter - 2136483647u - 5u;
}
TransactionId horizon_refusal_at(TransactionId counter)
{
    return counter - 2146483647u - 5u;
}

std::string last_warning(const ReportRecorder &rec)
{
    std::vector<std::string> warnings = rec.messages(WARNING);
    return warnings.empty() ? "quiet" : warnings.back();
}

TEST_F(WraparoundNames, WarningsAndTheRefusalNameTheDatabaseWhenItExists)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        TransactionId counter = ReadNewTransactionId();
        for (Oid db : {kTemplate1, kNoDatabase}) {
            ReportRecorder rec;
            SetTransactionIdLimit(horizon_warning_at(counter), db);
            out.push_back("limits: " + last_warning(rec));
        }

        // The supervisor is asked for autovacuum on every 65536th xid; this backend has none to ask.
        EXPECT_NE(counter % 65536, 0u);
        SetTransactionIdLimit(horizon_refusal_at(counter), kTemplate1);
        IsUnderQxmaster = true;
        std::optional<CaughtError> err = catch_error_in_subtransaction([] { (void) GetCurrentTransactionId(); });
        IsUnderQxmaster = false;
        out.push_back(err ? err->sqlstate_text() + " " + err->message : "no refusal");

        SetTransactionIdLimit(horizon_warning_at(counter), kTemplate1);
        ReportRecorder rec;
        TransactionId xid = GetCurrentTransactionId();
        out.push_back(xid == counter ? "assigned: " + last_warning(rec) : "another xid");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "limits: database \"template1\" must be vacuumed within 10999995 transactions",
                         "limits: database with OID 12345 must be vacuumed within 10999995 transactions",
                         "54000 database is not accepting commands to avoid wraparound data loss in database "
                         "\"template1\"",
                         "assigned: database \"template1\" must be vacuumed within 10999995 transactions",
                     }));
}

TEST_F(WraparoundNames, TheLimitsAreRecomputedWhenTheHorizonsDatabaseIsGone)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        TransactionId counter = ReadNewTransactionId();
        for (Oid db : {kTemplate1, kNoDatabase}) {
            /* Far from every limit: only the database can ask for a recomputation. */
            SetTransactionIdLimit(counter, db);
            out.push_back(std::to_string(db) + (ForceTransactionIdLimitUpdate() ? " recompute" : " keep"));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"1 keep", "12345 recompute"}));
}

} // namespace
