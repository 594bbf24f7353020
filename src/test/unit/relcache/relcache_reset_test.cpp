// A full reset of the relation cache in a backend of a running cluster that
// fell behind the shared invalidation queue: the messages it missed include
// the one that announced a committed change of the relation map, so the
// reset itself must read the maps again.
#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "support/template1_harness.h"
#include "utils/inval.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A shared catalog whose file node lives in the shared map and that no start-up path reads.
constexpr Oid MappedCatalog = 3592;
constexpr Oid NewFileNode = 493592;

class RelcacheResetTest : public Template1HarnessSuite<RelcacheResetTest> {};

// The catalog's file node as this backend's descriptor has it, or why there is none.
std::string file_node_of_mapped_catalog()
{
    Relation rel = RelationIdGetRelation(MappedCatalog);
    if (rel == nullptr)
        return "no descriptor";
    std::string out = rel->rd_rel->relfilenode != InvalidOid ? "not mapped"
                                                             : "node " + std::to_string(rel->rd_node.relNode);
    RelationClose(rel);
    return out;
}

TEST_F(RelcacheResetTest, ABackendThatMissedTheMapMessageSeesTheNewFileNodeAfterItsReset)
{
    // The watcher holds the descriptor (so the reset rebuilds it in place) and reads nothing until told.
    HarnessChild &watcher = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        Relation held = RelationIdGetRelation(MappedCatalog);
        self.report(file_node_of_mapped_catalog());
        for (std::string cmd = self.await(); cmd == "accept"; cmd = self.await()) {
            AcceptInvalidationMessages();
            self.report(file_node_of_mapped_catalog());
        }
        if (held != nullptr)
            RelationClose(held);
        CommitTransactionCommand();
    });
    EXPECT_EQ(watcher.next_report(), "ready");
    EXPECT_EQ(watcher.next_report(), "started") << watcher.stderr_text();
    const std::string before = watcher.next_report();
    ASSERT_EQ(before.rfind("node ", 0), 0u) << before << watcher.stderr_text();
    ASSERT_NE(before, "node " + std::to_string(NewFileNode));

    // Another backend commits a new file node for the catalog: the shared map file changes and a map message goes out.
    HarnessChild &changer = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        RelationMapUpdateMap(MappedCatalog, NewFileNode, true, false);
        CommandCounterIncrement();
        CommitTransactionCommand();
        self.report("committed");
    });
    EXPECT_EQ(changer.next_report(), "ready");
    EXPECT_EQ(changer.next_report(), "started") << changer.stderr_text();
    EXPECT_EQ(changer.next_report(), "committed") << changer.stderr_text();
    EXPECT_EQ(h().wait_child(changer), 0) << changer.stderr_text();

    // More messages than the queue holds: the watcher loses the map message and must reset.
    HarnessChild &sender = h().start_bare_backend([](HarnessChild &self) {
        InvalidationMessage msg;
        memset(&msg, 0, sizeof(msg));
        msg.id = SHAREDINVALRELCACHE_ID;
        const Oid otherDatabase = 7;
        memcpy(reinterpret_cast<char *>(&msg) + 4, &otherDatabase, sizeof(otherDatabase));
        std::vector<InvalidationMessage> msgs(MAXNUMMESSAGES + 1, msg);
        SendSharedInvalidMessages(msgs.data(), (int) msgs.size());
        self.report("sent");
    });
    EXPECT_EQ(sender.next_report(), "ready");
    EXPECT_EQ(sender.next_report(), "sent");
    EXPECT_EQ(h().wait_child(sender), 0) << sender.stderr_text();

    watcher.send("accept");
    EXPECT_EQ(watcher.next_report(), "node " + std::to_string(NewFileNode)) << watcher.stderr_text();
    watcher.send("quit");
    EXPECT_EQ(h().wait_child(watcher), 0) << watcher.stderr_text();
}

} // namespace
