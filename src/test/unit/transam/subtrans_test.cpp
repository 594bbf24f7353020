// The subtransaction parent log: parents, chains to the top level, page
// creation and the start-up zeroing that wraps past the last page.
#include "corvex.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "storage/lwlock.h"
#include "storage/procarray.h"
#include "support/child_report.h"
#include "support/proc_harness.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

std::string in_child(ProcHarness &harness, bool make_dir, const std::function<std::string()> &body)
{
    return run_in_backend(harness, [body, make_dir] {
        if (make_dir)
            mkdir("qx_subtrans", 0700);
        return body();
    });
}

void extend(TransactionId xid)
{
    LWLockAcquire(XidCounterLock, LWM_EXCLUSIVE);
    ExtendSUBTRANS(xid);
    LWLockRelease(XidCounterLock);
}

TEST(SubTrans, ParentsAndTopmostAncestors)
{
    ProcHarness harness;
    std::string result = in_child(harness, true, [] {
        std::string out;
        /* Special ids have no parent, and asking reads no page (none exists yet). */
        out += attempt([&out] {
            out += std::to_string(SubTransGetParent(0)) + std::to_string(SubTransGetParent(1)) +
                   std::to_string(SubTransGetParent(2)) + " ";
        });
        extend(3);
        extend(2048);
        SubTransSetParent(2050, 10, false);
        SubTransSetParent(2060, 2050, false);
        SubTransSetParent(2070, 2060, false);
        out += " " + std::to_string(SubTransGetParent(2070)) + " " + std::to_string(SubTransGetParent(2071));
        out += " " + std::to_string(SubTransGetTopmostTransaction(2070));
        out += " " + std::to_string(SubTransGetTopmostTransaction(10)); /* a top-level xid */
        /* A link older than our xmin ends the walk there. */
        TransactionXmin = 2055;
        out += " " + std::to_string(SubTransGetTopmostTransaction(2070));
        TransactionXmin = 3;
        /* Page 2 was never created. */
        out += " | " + attempt([] { (void) SubTransGetParent(2 * 2048 + 1); });
        return out;
    });
    EXPECT_EQ(result, "000 ok 2060 0 10 10 2050 | 58P01 could not access status of transaction 4097 / Could not open file "
                      "\"qx_subtrans/0000\": No such file or directory.");
}

TEST(SubTrans, StartupZeroesThePagesUpToTheNextXidAcrossTheWrap)
{
    ProcHarness harness;
    // No directory: every page asked about must have been zeroed in memory.
    std::string result = in_child(harness, false, [] {
        std::string out;
        ShmemVariableCache->xidCounter = 2048 + 5; /* page 1 */
        StartupSUBTRANS(4294967295u - 3000);       /* page 2097150 */
        for (TransactionId x : {4294967295u - 3000, 4294967295u, 3u, 2048u + 5})
            out += attempt([&out, x] { out += std::to_string(SubTransGetParent(x)); }) + " ";
        out += attempt([] { (void) SubTransGetParent(2 * 2048); });
        return out;
    });
    EXPECT_EQ(result, "0ok 0ok 0ok 0ok 58P01 could not access status of transaction 4096 / Could not open file "
                      "\"qx_subtrans/0000\": No such file or directory.");
}

} // namespace
