// A session waiting for a lock shows it in its activity entry for as long as
// it waits, and no longer: not after the lock is granted, nor after the wait
// ends in an error (here the statement timeout).
#include "corvex.h"

#include "access/xact.h"
#include "support/sql_rows.h"
#include "support/template1_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets two backends against each other: a holder that keeps an exclusive lock on a table and a
// waiter whose count needs that table. The waiter reads its own activity flag before and after the
// count. The children send reports and the test sends "commit", so the test body decides when the
// lock goes. Each case ends the wait in its own way, then collects both children and ends the
// harness before the next case starts.
class WaitShown : public Template1HarnessSuite<WaitShown> {};

const char *const waiting_of_self = "SELECT waiting FROM qx_stat_get_activity(qx_backend_pid())";

TEST_F(WaitShown, TheWaitingFlagGoesWhenTheWaitEndsGrantedOrNot)
{
    ASSERT_EQ(db_->run1([] { return sql_value("CREATE TABLE ws_t (a int4)"); }, true), "");
    struct Case {
        const char *what;
        const char *timeout;  // the waiter's statement timeout
        const char *answer;   // what its statement answers
    };
    const std::vector<Case> cases = {
        {"a wait that the statement timeout ends", "300", "ERROR 57014 canceling statement due to statement timeout"},
        {"a wait that ends with the lock granted", "0", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HarnessChild &holder = h().start_backend([](HarnessChild &self) {
            StartTransactionCommand();
            std::string out;
            for (const char *sql : {"BEGIN", "LOCK TABLE ws_t IN ACCESS EXCLUSIVE MODE"})
                out += sql_value(sql);
            // A statement that succeeds adds nothing to the text, so a bare "locked " proves that
            // both BEGIN and LOCK worked; an error would be readable in the report.
            self.report("locked " + out);
            self.await();
            self.report("committed " + sql_value("COMMIT"));
            AbortCurrentTransaction();
        });
        ASSERT_EQ(holder.next_report(), "ready");
        ASSERT_EQ(holder.next_report(), "started") << holder.stderr_text();
        ASSERT_EQ(holder.next_report(), "locked ") << holder.stderr_text();

        std::string timeout = c.timeout;
        HarnessChild &waiter = h().start_backend([timeout](HarnessChild &self) {
            StartTransactionCommand();
            self.report("set " + sql_value("SET statement_timeout = " + timeout));
            self.report("before " + sql_value(waiting_of_self));
            self.report("ran " + sql_value("SELECT count(*) FROM ws_t"));
            self.report("after " + sql_value(waiting_of_self));
            AbortCurrentTransaction();
        });
        ASSERT_EQ(waiter.next_report(), "ready");
        ASSERT_EQ(waiter.next_report(), "started") << waiter.stderr_text();
        EXPECT_EQ(waiter.next_report(), "set ");
        EXPECT_EQ(waiter.next_report(), "before f");
        if (std::string(c.timeout) == "0") {
            // With the timeout off, half a second of silence shows that the count is blocked. An
            // early "ran 0" would mean that it never waited.
            EXPECT_EQ(waiter.next_report(500), "<timeout>") << "did not wait for the holder";
            holder.send("commit");
        }
        EXPECT_EQ(waiter.next_report(30000), std::string("ran ") + c.answer) << waiter.stderr_text();
        EXPECT_EQ(waiter.next_report(30000), "after f") << waiter.stderr_text();
        // In the timeout case the lock must outlast the waiter's error, otherwise the count could
        // finish with 0. The holder still needs the message to leave await() and exit.
        if (std::string(c.timeout) != "0")
            holder.send("commit");
        EXPECT_EQ(holder.next_report(30000), "committed ") << holder.stderr_text();
        EXPECT_EQ(h().wait_child(waiter), 0);
        EXPECT_EQ(h().wait_child(holder), 0);
        end_harness();
    }
}

} // namespace
