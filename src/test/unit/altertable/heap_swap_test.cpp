// The file swap of a table rebuild on its own: a mapped catalog swaps its
// file through the relation map and lists the transient table; a mapped and
// a plain relation cannot swap.
#include "corvex.h"

#include "access/xact.h"
#include "catalog/qx_oids.h"
#include "commands/cluster.h"
#include "support/report_recorder.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/relmapper.h"
#include "utils/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class HeapSwap : public Template1Suite<HeapSwap> {};

TEST_F(HeapSwap, MappedCatalogSwapsThroughTheMap)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        Oid transient = make_new_heap(TypeRelationId, InvalidOid);
        Oid catalog_file = RelationMapOidToFilenode(TypeRelationId, false);
        Oid transient_file = RelationMapOidToFilenode(transient, false);
        out.push_back(OidIsValid(catalog_file) && OidIsValid(transient_file) && catalog_file != transient_file
                          ? "two mapped files"
                          : "not mapped");
        Oid mapped[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
        swap_relation_files(TypeRelationId, transient, false, false, RecentXmin, mapped);
        CommandCounterIncrement();
        out.push_back(RelationMapOidToFilenode(TypeRelationId, false) == transient_file ? "catalog has the new file"
                                                                                          : "catalog unchanged");
        out.push_back(RelationMapOidToFilenode(transient, false) == catalog_file ? "transient has the old file"
                                                                                 : "transient unchanged");
        out.push_back(mapped[0] == transient && mapped[1] == InvalidOid ? "transient listed" : "list wrong");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"two mapped files", "catalog has the new file",
                                               "transient has the old file", "transient listed"}));
}

TEST_F(HeapSwap, MappedAndPlainRelationsDoNotSwap)
{
    std::string line = db_->run1([] {
        Oid transient = make_new_heap(TypeRelationId, InvalidOid);
        (void) transient;
        /* A plain table: the transient copy of a table made here. */
        Oid plain = make_new_heap(NamespaceRelationId, InvalidOid);
        Oid mapped[4] = {InvalidOid, InvalidOid, InvalidOid, InvalidOid};
        swap_relation_files(TypeRelationId, plain, false, false, RecentXmin, mapped);
        return std::string("swapped");
    });
    EXPECT_EQ(line.rfind("ERROR", 0), 0u) << line;
    EXPECT_NE(line.find("cannot swap mapped relation \"qx_type\" with non-mapped relation"), std::string::npos)
        << line;
}

} // namespace
