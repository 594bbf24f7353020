// A backend starting in a database looks the database up by name, locks it,
// and looks it up again: a rename, drop or move committed while it waited on
// the lock must end its start, not leave it in a database that is no longer
// the one it asked for. Two backends of one booted cluster: one changes the
// qx_database row under the database's lock, the other starts and waits.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "support/lock_probe.h"
#include "support/template1_checks.h"
#include "support/template1_harness.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

/* A copy of the row with the named column replaced. */
HeapTuple with_column(HeapTuple row, Relation rel, const char *column, Datum value)
{
    TupleDesc desc = RelationGetDescr(rel);
    std::vector<Datum> values(size_t(desc->natts), 0);
    std::vector<char> nulls(size_t(desc->natts), 0), replace(size_t(desc->natts), 0);
    int found = 0;
    for (int i = 0; i < desc->natts; i++)
        if (std::string_view(NameStr(desc->attrs[i]->attname)) == column) {
            values[size_t(i)] = value;
            replace[size_t(i)] = 1;
            found++;
        }
    EXPECT_EQ(found, 1) << column;
    HeapTuple changed = heap_modify_tuple(row, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
                                          reinterpret_cast<bool *>(replace.data()));
    changed->t_self = row->t_self;
    return changed;
}

/* Adds a qx_database row like template1's under a new name and OID (no directory). */
void add_database_row(const char *name, Oid oid)
{
    Relation rel = CatalogRelation(DatabaseRelationId);
    HeapTuple template1 = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(TemplateDbOid));
    ASSERT_NE(template1, nullptr);
    HeapTuple row = with_column(template1, rel, "datname", CatalogNameValue(name));
    HeapTupleSetOid(row, oid);
    simple_heap_insert(rel, row);
    CatalogUpdateIndexes(rel, row);
}

HeapTuple database_row(Oid oid)
{
    HeapTuple row = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(oid));
    EXPECT_NE(row, nullptr) << "database " << oid;
    return row;
}

/* What a catalog writer does to the row while it holds the database's lock. */
using RowChange = std::function<void(Oid)>;

void rename_database(Oid oid)
{
    Relation rel = CatalogRelation(DatabaseRelationId);
    HeapTuple old = database_row(oid);
    HeapTuple changed = with_column(old, rel, "datname", CatalogNameValue("renamed_meanwhile"));
    simple_heap_update(rel, &old->t_self, changed);
    CatalogUpdateIndexes(rel, changed);
}

void drop_database(Oid oid)
{
    simple_heap_delete(CatalogRelation(DatabaseRelationId), &database_row(oid)->t_self);
}

/* Dropped and made again under the same name: the name now leads to another OID. */
void recreate_database(Oid oid)
{
    HeapTuple old = database_row(oid);
    bool isnull;
    std::string name = NameStr(*DatumGetName(SysCacheGetAttr(DATABASE_BY_OID, old, 1, &isnull)));
    drop_database(oid);
    CommandCounterIncrement();
    add_database_row(name.c_str(), oid + 1);
}

void move_database(Oid oid)
{
    Relation rel = CatalogRelation(DatabaseRelationId);
    HeapTuple old = database_row(oid);
    HeapTuple changed = with_column(old, rel, "dattablespace", ObjectIdGetDatum(GLOBALTABLESPACE_OID));
    simple_heap_update(rel, &old->t_self, changed);
    CatalogUpdateIndexes(rel, changed);
}

/* The processes waiting for the lock on the database object, waiting up to 30 s for one. */
std::string lock_waiters(Oid oid)
{
    LockTag tag;
    SetLockTag(tag, InvalidOid, DatabaseRelationId, oid, 0, LOCKTAG_OBJECT);
    for (int i = 0; i < 3000; i++) {
        std::string waiters = probe_lock(tag).waiters;
        if (!waiters.empty())
            return waiters;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

class DatabaseRecheck : public Template1HarnessSuite<DatabaseRecheck> {};

TEST_F(DatabaseRecheck, AChangeCommittedWhileTheStartWaitsOnTheDatabaseLockEndsTheStart)
{
    struct Case {
        const char *what;
        const char *dbname;
        Oid oid;          // a row added for the case unless it is template1's
        RowChange change; // none: the writer only holds the lock
        const char *detail; // of the start's FATAL; null: the start succeeds
    };
    const char *gone = "It seems to have just been dropped or renamed.";
    const Case cases[] = {
        {"template1 only locked", "template1", TemplateDbOid, nullptr, nullptr},
        // Past the second look-up the start goes on, and finds no directory for the added row.
        {"added database only locked", "recheck_locked", 490100, nullptr,
         "The database subdirectory \"base/490100\" is missing."},
        {"renamed", "recheck_renamed", 490101, rename_database, gone},
        {"dropped", "recheck_dropped", 490102, drop_database, gone},
        {"dropped and made again", "recheck_recreated", 490103, recreate_database, gone},
        {"moved to another tablespace", "recheck_moved", 490105, move_database, gone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HarnessChild &writer = h().start_backend([&c](HarnessChild &self) {
            if (c.oid != TemplateDbOid) {
                StartTransactionCommand();
                add_database_row(c.dbname, c.oid);
                CommitTransactionCommand();
            }
            StartTransactionCommand();
            LockSharedObject(DatabaseRelationId, c.oid, 0, AccessExclusiveLock);
            if (c.change)
                c.change(c.oid);
            self.report(::testing::Test::HasFailure() ? "failed" : "changed");
            self.report("waiters " + lock_waiters(c.oid));
            CommitTransactionCommand();
            self.report("committed");
        });
        EXPECT_EQ(writer.next_report(), "ready");
        EXPECT_EQ(writer.next_report(), "started") << writer.stderr_text();
        ASSERT_EQ(writer.next_report(), "changed") << writer.stderr_text();

        HarnessChild &starter = h().start_backend([](HarnessChild &self) { self.report("in"); }, c.dbname);
        EXPECT_EQ(starter.next_report(), "ready");
        EXPECT_EQ(writer.next_report(), "waiters " + std::to_string(starter.pid())) << writer.stderr_text();
        EXPECT_EQ(writer.next_report(), "committed") << writer.stderr_text();
        EXPECT_EQ(h().wait_child(writer), 0) << writer.stderr_text();

        if (c.detail == nullptr) {
            EXPECT_EQ(starter.next_report(), "started") << starter.stderr_text();
            EXPECT_EQ(starter.next_report(), "in");
            EXPECT_EQ(h().wait_child(starter), 0) << starter.stderr_text();
            continue;
        }
        EXPECT_EQ(starter.next_report(), "<eof>");
        EXPECT_EQ(h().wait_child(starter), 1 << 8);
        std::string log = starter.stderr_text();
        EXPECT_NE(log.find(std::string("FATAL:  3D000: database \"") + c.dbname + "\" does not exist"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::string("DETAIL:  ") + c.detail), std::string::npos) << log;
        if (std::string_view(c.detail) != gone) {
            EXPECT_EQ(log.find(gone), std::string::npos) << log;
        }
    }
}

} // namespace
