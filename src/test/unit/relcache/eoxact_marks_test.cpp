// The marks a transaction leaves on the descriptors of relations it made
// (and on those it gave new storage or an imposed index list) are reset at
// its end whether the transaction marked a few relations, which the end
// visits one by one, or more than that list holds, when it walks the whole
// cache: made and committed, a descriptor carries no mark; made in what was
// rolled back (the transaction or a subtransaction), it is gone.

#include "corvex.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_oids.h"
#include "support/template1_backend.h"
#include "utils/rel.h"
#include "utils/relcache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Oid kPublic = 2200;

Oid make_table(const std::string &name)
{
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog(name.c_str(), kPublic, 0, InvalidOid, InvalidOid, InvalidOid, 10, desc, NIL,
                                         'r', 'p', false, false, true, 0, COMMIT_ACTION_NONE, Datum(0), false, false);
    CommandCounterIncrement();
    return relid;
}

// "present P marked M" for the relations: how many the cache finds, and how many of those still carry a mark.
std::string look(const std::vector<Oid> &ids)
{
    int present = 0, marked = 0;
    for (Oid id : ids) {
        Relation rel = RelationIdGetRelation(id);
        if (rel == nullptr)
            continue;
        present++;
        if (rel->rd_createSubid != InvalidSubTransactionId || rel->rd_newRelfilenodeSubid != InvalidSubTransactionId)
            marked++;
        RelationClose(rel);
    }
    return "present " + std::to_string(present) + " marked " + std::to_string(marked);
}

TEST(RelcacheEndOfTransaction, MarksAreResetBelowAndAboveTheListsRoom)
{
    Template1 db;
    enum class Sub { none, released, rolled_back };
    // 32 relations fit the list of marked relations; 33 do not.
    std::vector<std::string> lines = db.run([] {
        std::vector<std::string> out;
        int made = 0;
        for (int tables : {1, 32, 33, 80})
            for (Sub sub : {Sub::none, Sub::released, Sub::rolled_back})
                for (bool commit : {true, false}) {
                    std::vector<Oid> ids;
                    if (sub != Sub::none)
                        BeginInternalSubTransaction(nullptr);
                    for (int k = 0; k < tables; k++)
                        ids.push_back(make_table("m" + std::to_string(made++)));
                    if (sub == Sub::released)
                        ReleaseCurrentSubTransaction();
                    else if (sub == Sub::rolled_back)
                        RollbackAndReleaseCurrentSubTransaction();
                    if (commit)
                        CommitTransactionCommand();
                    else
                        AbortCurrentTransaction();
                    StartTransactionCommand();
                    out.push_back(std::to_string(tables) + (sub == Sub::none       ? ""
                                                            : sub == Sub::released ? " released"
                                                                                   : " rolled back") +
                                  (commit ? " commit: " : " abort: ") + look(ids));
                }
        return out;
    });
    std::vector<std::string> expected;
    for (int tables : {1, 32, 33, 80})
        for (const char *sub : {"", " released", " rolled back"})
            for (bool commit : {true, false}) {
                bool kept = commit && std::string(sub) != " rolled back";
                expected.push_back(std::to_string(tables) + sub + (commit ? " commit: " : " abort: ") + "present " +
                                   std::to_string(kept ? tables : 0) + " marked 0");
            }
    EXPECT_EQ(lines, expected);
}

} // namespace
