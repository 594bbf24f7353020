// Object lock calls: the tags they build, when they read invalidation
// messages, and the descriptions of lock tags in messages.
#include "corvex.h"

#include "lib/stringinfo.h"
#include "lock/lock_support.h"
#include "miscadmin.h"
#include "storage/lmgr.h"
#include "storage/sinval.h"
#include "utils/resowner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a table of tags through DescribeLockTag and compares the exact text, including the fallback
// for a type number it has no text for.
TEST(DescribeLockTag, EveryKindHasItsText)
{
    struct Case {
        LockTag tag;
        const char *text;
    };
    // Each tag lists four number fields, then the type, then the lock method. Signedness matters:
    // transaction 4000000000 must print unsigned, while the first field of a virtual transaction
    // prints signed, so (uint32) -1 comes out as -1.
    const Case cases[] = {
        {{1, 16384, 0, 0, LOCKTAG_RELATION, 1}, "relation 16384 of database 1"},
        {{1, 16384, 0, 0, LOCKTAG_RELATION_EXTEND, 1}, "extension of relation 16384 of database 1"},
        {{1, 16384, 7, 0, LOCKTAG_PAGE, 1}, "page 7 of relation 16384 of database 1"},
        {{1, 16384, 5, 2, LOCKTAG_TUPLE, 1}, "tuple (5,2) of relation 16384 of database 1"},
        {{4000000000u, 0, 0, 0, LOCKTAG_TRANSACTION, 1}, "transaction 4000000000"},
        {{3, 17, 0, 0, LOCKTAG_VIRTUALTRANSACTION, 1}, "virtual transaction 3/17"},
        {{(uint32) -1, 17, 0, 0, LOCKTAG_VIRTUALTRANSACTION, 1}, "virtual transaction -1/17"},
        {{0, 1262, 42, 3, LOCKTAG_OBJECT, 1}, "object 42 of class 1262 of database 0"},
        {{1, 2, 3, 0, LOCKTAG_USERLOCK, 2}, "user lock [1,2,3]"},
        {{1, 2, 3, 4, LOCKTAG_ADVISORY, 2}, "advisory lock [1,2,3,4]"},
        {{1, 2, 3, 4, 9, 1}, "unrecognized locktag type 9"},
    };
    for (const Case &c : cases) {
        StringInfoData buffer;
        initStringInfo(&buffer);
        // The prefix proves that the description is appended: a call that reset the buffer would
        // lose it and fail the comparison.
        appendStringInfoString(&buffer, "> ");
        DescribeLockTag(&buffer, &c.tag);
        EXPECT_EQ(std::string(buffer.data), std::string("> ") + c.text);
        pfree(buffer.data);
    }
}

// Runs body in a harness child set up as a backend of database 1 and returns the lines it
// reported, in order.
std::vector<std::string> in_backend_of_database_1(const std::function<void(HarnessChild &)> &body)
{
    return in_backend([&](HarnessChild &self) {
        MyDatabaseId = 1;
        MyProc->databaseOid = 1;
        body(self);
        // Passing true drops session locks too, so a body may return with locks still held, as the
        // invalidation test does.
        LockReleaseAll(DEFAULT_LOCKMETHOD, true);
    });
}

TEST(ObjectLocks, ARelationLockReadsInvalidationsUnlessTheModeWasHeld)
{
    auto lines = in_backend_of_database_1([](HarnessChild &self) {
        InvalidationMessage message = {};
        // Queues one message, then returns how many the lock call read. Messages skipped by
        // earlier calls stay queued and count towards a later one.
        auto pending_read = [&](const std::function<void()> &lock) {
            SendSharedInvalidMessages(&message, 1);
            uint64 before = SharedInvalidMessageCounter;
            lock();
            return std::to_string(SharedInvalidMessageCounter - before);
        };
        self.report(pending_read([] { LockRelationOid(700, AccessShareLock); }));
        self.report(pending_read([] { LockRelationOid(700, AccessShareLock); }));
        // Holding another mode on 700 is not enough to skip the read. This call takes its own
        // message and the one the repeated lock left, hence 2.
        self.report(pending_read([] { LockRelationOid(700, RowExclusiveLock); }));
        // The conditional call follows the same rule: 0 for the held mode, then 2 for the new
        // relation 701.
        self.report(pending_read([] { ConditionalLockRelationOid(700, RowExclusiveLock); }));
        self.report(pending_read([] { ConditionalLockRelationOid(701, ShareLock); }));
        self.report(pending_read([] { LockDatabaseObject(2615, 9, 0, AccessShareLock); }));
        // Object locks have no such shortcut: repeating a held one still reads its message, so the
        // result is 1, not 0.
        self.report(pending_read([] { LockDatabaseObject(2615, 9, 0, AccessShareLock); }));
    });
    // A message left unread by a lock already held is read by the next lock.
    std::vector<std::string> expected = {"1", "0", "2", "0", "2", "1", "1"};
    EXPECT_EQ(lines, expected);
}

TEST(ObjectLocks, TagsCarryTheRightDatabase)
{
    auto lines = in_backend_of_database_1([](HarnessChild &self) {
        // Takes the database first, whereas relation_tag takes the relation first.
        auto held = [](Oid database, Oid relid) { return probe_lock(relation_tag(relid, database)).exists ? "1" : "0"; };
        // A shared catalog is locked with database 0, an ordinary relation with
        // ours (in a mode that never takes the fast path, to see it shared).
        LockRelationOid(1262, AccessShareLock);
        LockRelationOid(710, ShareUpdateExclusiveLock);
        // Probing each relation under both databases also catches a lock filed under the wrong
        // one: the expected 1010 means found only under 0 for 1262 and only under 1 for 710.
        self.report(std::string(held(0, 1262)) + held(1, 1262) + held(1, 710) + held(0, 710));
        UnlockRelationOid(1262, AccessShareLock);
        RelationLockId id{710, 1};
        // The lock was taken by relation number alone, so this release works only if both calls
        // build the same tag.
        UnlockRelationId(&id, ShareUpdateExclusiveLock);
        self.report(std::string(held(0, 1262)) + held(1, 710));

        // Session locks outlive the transaction's release.
        LockRelationIdForSession(&id, ShareUpdateExclusiveLock);
        // With false, session locks are kept, so the next probe still finds 710; only the explicit
        // session unlock removes it.
        LockReleaseAll(DEFAULT_LOCKMETHOD, false);
        self.report(held(1, 710));
        UnlockRelationIdForSession(&id, ShareUpdateExclusiveLock);
        self.report(held(1, 710));

        LockTag tag;
        LockDatabaseObject(2615, 9, 1, ExclusiveLock);
        // The tag is built by hand to check the field order: database, class, object, then
        // sub-object, with the database supplied by the lock call itself.
        SetLockTag(tag, 1, 2615, 9, 1, LOCKTAG_OBJECT);
        self.report(probe_lock(tag).exists ? "1" : "0");
        UnlockDatabaseObject(2615, 9, 1, ExclusiveLock);
        self.report(probe_lock(tag).exists ? "1" : "0");
        // Shared objects go under database 0, for the ordinary and the session variant alike,
        // though the backend belongs to database 1.
        LockSharedObject(1260, 10, 0, ExclusiveLock);
        LockSharedObjectForSession(1262, 1, 0, AccessShareLock);
        SetLockTag(tag, 0, 1260, 10, 0, LOCKTAG_OBJECT);
        LockTag database;
        SetLockTag(database, 0, 1262, 1, 0, LOCKTAG_OBJECT);
        self.report(std::string(probe_lock(tag).exists ? "1" : "0") + (probe_lock(database).exists ? "1" : "0"));
        UnlockSharedObject(1260, 10, 0, ExclusiveLock);
        UnlockSharedObjectForSession(1262, 1, 0, AccessShareLock);
        self.report(std::string(probe_lock(tag).exists ? "1" : "0") + (probe_lock(database).exists ? "1" : "0"));

        XactLockTableInsert(12345);
        SetLockTag(tag, 12345, 0, 0, 0, LOCKTAG_TRANSACTION);
        LockProbe xact = probe_lock(tag);
        // 128 is a single bit, 1 << 7, so exactly one mode is granted on the transaction's tag.
        self.report(std::to_string(xact.grantedModes));
        XactLockTableDelete(12345);
        self.report(probe_lock(tag).exists ? "1" : "0");
    });
    std::vector<std::string> expected = {"1010", "00", "1", "0", "1", "0", "11", "00", "128", "0"};
    EXPECT_EQ(lines, expected);
}

} // namespace
