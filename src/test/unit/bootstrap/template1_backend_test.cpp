// The test harness's template1 backends: committed runs are seen by later
// runs, aborted ones are not, and an escaping error comes back as a line.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "support/template1_backend.h"
#include "utils/lsyscache.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

namespace {

// Each run1 call is a backend run of its own, which ends in an abort unless the second argument is
// true. The same schema name is created twice: the second creation can work only because the first
// was rolled back.
TEST(Template1Backend, RunsSeeWhatEarlierRunsCommitted)
{
    Template1 db;
    auto count_namespaces = [] {
        Relation rel = heap_open(NamespaceRelationId, AccessShareLock);
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        int n = 0;
        while (heap_getnext(scan, ScanDirectionKind::Forward) != nullptr)
            n++;
        heap_endscan(scan);
        heap_close(rel, AccessShareLock);
        return std::to_string(n);
    };
    std::string before = db.run1(count_namespaces);
    // An error would come back as text starting with "ERROR", on which std::stoi below would
    // throw, so the first character must be a digit.
    ASSERT_FALSE(before.empty() || !isdigit(static_cast<unsigned char>(before[0]))) << before;
    std::string after_abort = db.run1([&] {
        NamespaceCreate("scratch_ns", BOOTSTRAP_SUPERUSERID, false);
        // Makes the new row visible to the scan in the same transaction; without it the count
        // would still equal the earlier one.
        CommandCounterIncrement();
        return count_namespaces();
    });
    EXPECT_EQ(std::stoi(after_abort), std::stoi(before) + 1);
    EXPECT_EQ(db.run1(count_namespaces), before);
    // Passing true commits, so the next run counts one schema more.
    db.run1([] { return std::to_string(NamespaceCreate("scratch_ns", BOOTSTRAP_SUPERUSERID, false)); }, true);
    EXPECT_EQ(std::stoi(db.run1(count_namespaces)), std::stoi(before) + 1);
}

// The error escapes before the function returns its vector, so "first" is lost with it. The single
// line holds the severity, the SQLSTATE and the message.
TEST(Template1Backend, AnEscapingErrorIsTheLastLine)
{
    Template1 db;
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out = {"first"};
        (void) get_rel_name(InvalidOid);
        (void) LookupExplicitNamespace("no_such_schema");
        out.push_back("unreached");
        return out;
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR 3F000 schema \"no_such_schema\" does not exist");
}

} // namespace
