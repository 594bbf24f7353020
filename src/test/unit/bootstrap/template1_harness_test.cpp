// The multi-backend harness over a booted cluster: its backends start in a
// database of the cluster, what they commit survives the harness (for a
// stand-alone backend and the next harness alike), and transaction ids and
// OIDs go on from where the cluster left them.
#include "corvex.h"

#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/procarray.h"
#include "support/template1_checks.h"
#include "support/template1_harness.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

class Template1HarnessTest : public Template1HarnessSuite<Template1HarnessTest> {};

struct Ids {
    TransactionId xid = 0;
    Oid oid = 0;
};

// Commits one new qx_type row (its OID from the counter) in a harness backend; the transaction's xid and the OID.
Ids commit_type_row(Template1Harness &harness, const std::string &name)
{
    HarnessChild &child = harness.start_backend([name](HarnessChild &self) {
        StartTransactionCommand();
        TransactionId xid = GetCurrentTransactionId();
        Oid oid = InsertCatalogTuple(TypeRelationId, TypeRowOf(InvalidOid, name.c_str()));
        CommitTransactionCommand();
        self.report(std::to_string(xid) + " " + std::to_string(oid));
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "started") << child.stderr_text();
    std::istringstream in(child.next_report());
    Ids ids;
    in >> ids.xid >> ids.oid;
    EXPECT_EQ(harness.wait_child(child), 0) << child.stderr_text();
    return ids;
}

std::string type_oid_by_name(const char *name)
{
    return std::to_string(GetSysCacheOid2(TYPE_BY_NAME_NAMESPACE, CStringGetDatum(name),
                                          ObjectIdGetDatum(QX_CATALOG_NAMESPACE)));
}

TEST_F(Template1HarnessTest, CommittedRowsAndTheIdCountersOutliveTheHarness)
{
    // What bootstrap left: a stand-alone backend's view before any harness.
    std::string before = db_->run1([] { return std::to_string(ReadNewTransactionId()); });
    Ids first = commit_type_row(h(), "harness_first_type");
    EXPECT_GE(first.xid, TransactionId(std::stoul(before))) << "xids go on from the cluster's";
    EXPECT_GE(first.oid, FirstNormalObjectId);
    end_harness();

    // After the harness's shutdown checkpoint a stand-alone backend starts without recovery and sees the row.
    EXPECT_EQ(db_->run1([] { return type_oid_by_name("harness_first_type"); }), std::to_string(first.oid));
    std::vector<std::string> lines = db_->run([] {
        return std::vector<std::string>{std::to_string(ReadNewTransactionId())};
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(TransactionId(std::stoul(lines[0])), first.xid);

    // The next harness recovers the same cluster: the row is there and the counters go on.
    Ids second = commit_type_row(h(), "harness_second_type");
    EXPECT_GT(second.xid, first.xid);
    EXPECT_GT(second.oid, first.oid);
    HarnessChild &reader = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        self.report(type_oid_by_name("harness_first_type") + " " + type_oid_by_name("harness_second_type"));
        CommitTransactionCommand();
    });
    EXPECT_EQ(reader.next_report(), "ready");
    EXPECT_EQ(reader.next_report(), "started") << reader.stderr_text();
    EXPECT_EQ(reader.next_report(), std::to_string(first.oid) + " " + std::to_string(second.oid));
    EXPECT_EQ(h().wait_child(reader), 0) << reader.stderr_text();
}

TEST_F(Template1HarnessTest, BackendsRunAtOnceAndAStartInAMissingDatabaseIsFatal)
{
    // Two backends in the same shared memory see each other in the process array.
    HarnessChild &a = h().start_backend([](HarnessChild &self) {
        self.report(std::to_string(MyDatabaseId));
        (void) self.await();
    });
    EXPECT_EQ(a.next_report(), "ready");
    EXPECT_EQ(a.next_report(), "started") << a.stderr_text();
    EXPECT_EQ(a.next_report(), std::to_string(TemplateDbOid));
    HarnessChild &b = h().start_backend([](HarnessChild &self) {
        self.report(std::to_string(CountDBBackends(TemplateDbOid)));
    });
    EXPECT_EQ(b.next_report(), "ready");
    EXPECT_EQ(b.next_report(), "started") << b.stderr_text();
    EXPECT_EQ(b.next_report(), "2");
    EXPECT_EQ(h().wait_child(b), 0) << b.stderr_text();
    a.send("end");
    EXPECT_EQ(h().wait_child(a), 0) << a.stderr_text();

    HarnessChild &missing = h().start_backend([](HarnessChild &self) { self.report("in"); }, "nosuchdb");
    EXPECT_EQ(missing.next_report(), "ready");
    EXPECT_EQ(missing.next_report(), "<eof>");
    EXPECT_EQ(h().wait_child(missing), 1 << 8);
    EXPECT_NE(missing.stderr_text().find("FATAL:  3D000: database \"nosuchdb\" does not exist"), std::string::npos)
        << missing.stderr_text();
}

} // namespace
