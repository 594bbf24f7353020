// Multixacts across processes: sets of live lockers, their members read back
// by processes that never cached them, waits on them, both counters at
// their wraparound, the records they write and replay, truncation at a
// checkpoint and the start-up zeroing; and the waits on a transaction's lock.
#include "corvex.h"

#include "access/multixact.h"
#include "access/rmgr.h"
#include "access/slru.h"
#include "access/transam.h"
#include "lib/stringinfo.h"
#include "storage/proc.h"
#include "storage/shmem.h"
#include "multixact/mxact_server.h"
#include "support/child_report.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A failure of stat for whatever reason reads as absent, and a directory would count as present.
bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The expected answers follow the sign of the 32-bit difference a - b: 4294967295 - 1 is -2 when
// read as signed, so 4294967295 precedes 1. The pairs with 0 sit on either side of half the range,
// where the answer flips: 0 - 0x7FFFFFFF is negative, 0 - 0x80000001 is positive.
TEST(MultiXactOrder, ComparesModulo2To32)
{
    struct Case {
        uint32 a, b;
        bool precedes;
    } cases[] = {
        {1, 2, true},           {2, 1, false},          {1, 1, false},
        {4294967295u, 1, true}, {1, 4294967295u, false}, {0, 0x7FFFFFFFu, true},
        {0, 0x80000001u, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MultiXactIdPrecedes(c.a, c.b), c.precedes) << c.a << " " << c.b;
        EXPECT_EQ(MultiXactOffsetPrecedes(c.a, c.b), c.precedes) << c.a << " " << c.b;
    }
}

using MultiXacts = MultiXactCluster;

TEST_F(MultiXacts, SharedStructuresHaveTheirNamesAndSizes)
{
    // Attaching by name checks the size each user computes.
    struct Expected {
        const char *name;
        Size size;
        // 0 marks the structure that has no SLRU header to look at.
        int slots;
    } expected[] = {
        {"MultiXactOffset Ctl", SimpleLruShmemSize(8, 0), 8},
        {"MultiXactMember Ctl", SimpleLruShmemSize(16, 0), 16},
        {"Shared MultiXact State", Size(16 + 8 * (MaxBackends + max_prepared_xacts)), 0},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        // Starts false, so the check below holds only if the call reports a structure that already
        // exists rather than one it has just made.
        bool found = false;
        void *shared = nullptr;
        EXPECT_EQ(attempt([&] { shared = ShmemInitStruct(e.name, e.size, &found); }), "ok");
        EXPECT_TRUE(found);
        // The expectations above do not stop the test, so after a failed attach the pointer is
        // still null here and must not be followed.
        if (e.slots != 0 && shared != nullptr) {
            EXPECT_EQ(static_cast<SlruSharedState *>(shared)->slotCount, e.slots);
            EXPECT_EQ(static_cast<SlruSharedState *>(shared)->lsnGroupCount, 0);
        }
    }
}

// Transactions 100 and 101 run in processes a and b, while the set is made, read and waited on
// from processes that run neither. The waiter may return only after both have ended, whether by
// commit or by abort.
TEST_F(MultiXacts, TwoLiveLockersAcrossProcesses)
{
    HarnessChild &a = server(), &b = server(), &creator = server(), &waiter = server(), &reader = server();
    ASSERT_EQ(ask(a, "begin 100"), "ok");
    ASSERT_EQ(ask(b, "begin 101"), "ok");
    ASSERT_EQ(ask(creator, "member"), "ok");
    EXPECT_EQ(ask(creator, "create 101 100"), "1");
    // Given as 101 100, read back in ascending order.
    EXPECT_EQ(ask(creator, "members 1"), "2: 100 101");
    EXPECT_EQ(ask(creator, "create 100 101"), "1") << "the same set again in one transaction";
    EXPECT_EQ(ask(creator, "running 1"), "yes");
    // "current" asks whether the asking process's own transaction is a member: a runs 100, the
    // creator runs neither.
    EXPECT_EQ(ask(a, "current 1"), "yes");
    EXPECT_EQ(ask(creator, "current 1"), "no");

    EXPECT_EQ(ask(waiter, "condwait 1"), "busy");
    // Sent without asking for the answer, which comes only once both members have ended. Until
    // then a timeout is the sign that the process is blocked, and the report is collected after
    // the abort of 100.
    waiter.send("wait 1");
    EXPECT_EQ(waiter.next_report(300), "<timeout>");
    ASSERT_EQ(ask(b, "commit"), "ok");
    EXPECT_EQ(waiter.next_report(300), "<timeout>") << "100 still holds its lock";

    EXPECT_EQ(ask(reader, "members 1"), "2: 100 101") << "read from the logs after one member ended";
    EXPECT_EQ(ask(reader, "running 1"), "yes");
    ASSERT_EQ(ask(a, "abort"), "ok");
    EXPECT_EQ(waiter.next_report(), "waited");
    EXPECT_EQ(ask(reader, "running 1"), "no");
    EXPECT_EQ(ask(waiter, "condwait 1"), "free");

    // Ending the transaction drops what the creator remembers of its sets, so the same two members
    // now get id 2 instead of 1 again.
    ASSERT_EQ(ask(creator, "eoxact"), "ok");
    ASSERT_EQ(ask(creator, "member"), "ok");
    EXPECT_EQ(ask(creator, "create 100 101"), "2") << "a new transaction makes a new set";
}

TEST_F(MultiXacts, ExpandKeepsOnlyRunningMembers)
{
    HarnessChild &a = server(), &b = server(), &c = server();
    ASSERT_EQ(ask(a, "begin 100"), "ok");
    ASSERT_EQ(ask(b, "begin 101"), "ok");
    ASSERT_EQ(ask(c, "begin 102"), "ok");
    ASSERT_EQ(ask(c, "member"), "ok");
    ASSERT_EQ(ask(c, "create 100 101"), "1");
    // Expanding leaves set 1 as it was and makes a new one. That is why set 1 can be expanded
    // again below, with a different outcome.
    EXPECT_EQ(ask(c, "expand 1 102"), "2");
    EXPECT_EQ(ask(c, "members 2"), "3: 100 101 102");
    ASSERT_EQ(ask(b, "commit"), "ok");
    // 101 has ended by now, yet set 1 comes back unchanged: an xid already in the set is enough,
    // running or not.
    EXPECT_EQ(ask(c, "expand 1 101"), "1") << "already a member";
    // The same call gave 2 while 101 was running. Now 101 is dropped, and {100, 102} is a set not
    // seen before, so it gets id 3.
    EXPECT_EQ(ask(c, "expand 1 102"), "3");
    EXPECT_EQ(ask(c, "members 3"), "2: 100 102");
    // Id 9 has not been assigned, so it contributes no members and the new set holds 102 alone.
    EXPECT_EQ(ask(c, "expand 9 102"), "4") << "a set this transaction cannot see";
    EXPECT_EQ(ask(c, "members 4"), "1: 102");
}

// A process that announces a member holds back the sets from the counter's value at that moment
// on. holds1 does so before set 1 exists and holds 1; holds2 does so between the two sets and
// holds 2. The order of these steps is therefore what the test rests on.
TEST_F(MultiXacts, MembersOnlyBetweenTheOldestVisibleAndTheCounter)
{
    HarnessChild &creator = server(), &holds1 = server(), &holds2 = server(), &reader = server();
    ASSERT_EQ(ask(holds1, "member"), "ok");
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 100 101"), "1");
    ASSERT_EQ(ask(holds2, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 101 102"), "2");
    ASSERT_EQ(ask(creator, "eoxact"), "ok");

    EXPECT_EQ(ask(reader, "members 1"), "2: 100 101");
    EXPECT_EQ(ask(reader, "members 2"), "2: 101 102");
    EXPECT_EQ(ask(reader, "members 3"), "-1") << "not assigned yet";
    EXPECT_EQ(ask(reader, "members 0"), "-1");

    // Horizons of what others look up hold nothing back: only their oldest members do.
    for (HarnessChild *other : {&creator, &holds1, &holds2})
        ASSERT_EQ(ask(*other, "members 1"), "2: 100 101");
    ASSERT_EQ(ask(holds1, "eoxact"), "ok");
    // The reader's own horizon was settled by its first lookup, while holds1 still held set 1. It
    // has to end its transaction too, or set 1 would stay visible to it.
    ASSERT_EQ(ask(reader, "eoxact"), "ok");
    EXPECT_EQ(ask(reader, "members 1"), "-1") << "older than every horizon";
    EXPECT_EQ(ask(reader, "members 2"), "2: 101 102");
    EXPECT_EQ(ask(reader, "running 1"), "no");
    EXPECT_EQ(ask(reader, "condwait 1"), "free");
}

TEST_F(MultiXacts, BothCountersAcrossTheirWraparound)
{
    HarnessChild &creator = server(), &reader = server();
    // Ending the reader's transaction first makes the lookup take a new horizon and read the logs,
    // instead of answering from what an earlier lookup left behind.
    auto fresh_read = [&reader](const std::string &multi) {
        EXPECT_EQ(ask(reader, "eoxact"), "ok");
        return ask(reader, "members " + multi);
    };
    // The order matters: the old horizon is given up, the counters are moved, and only then is the
    // oldest member announced, so that it is taken from the new counter. A failed assertion leaves
    // just this lambda, not the test.
    auto begin_at = [&creator](const std::string &multi, const std::string &offset) {
        ASSERT_EQ(ask(creator, "eoxact"), "ok");
        ASSERT_EQ(ask(creator, "setnext " + multi + " " + offset), "ok");
        ASSERT_EQ(ask(creator, "member"), "ok");
    };

    // The multixact counter: the last id, then 0 is skipped.
    begin_at("4294965248", "500"); // first id of the last offsets page
    // This set is here for its page: ids 4294965248 to 4294967295 share it, and the last of them,
    // used next, needs the page to exist.
    ASSERT_EQ(ask(creator, "create 100 101"), "4294965248");
    begin_at("4294967295", "502");
    EXPECT_EQ(ask(creator, "create 100 102"), "4294967295");
    // The members took slots 502 and 503. The id counter is shown as it is stored, at 0; the skip
    // to 1 happens when the next id is handed out.
    EXPECT_EQ(ask(creator, "counters"), "0 504");
    EXPECT_EQ(ask(creator, "create 101 102"), "1");
    EXPECT_EQ(ask(creator, "counters"), "2 506");
    EXPECT_EQ(fresh_read("4294967295"), "2: 100 102") << "its end is the offset of id 1";
    EXPECT_EQ(fresh_read("1"), "2: 101 102");

    // The member counter: a set across the last page and the wrap; the exact
    // limit 0 is used by a member but never as a set's start.
    begin_at("10", "4294965248");
    // As with the ids, this makes the last members page, which slot 4294967295 needs in the next
    // step.
    ASSERT_EQ(ask(creator, "create 100 101"), "10");
    begin_at("11", "4294967295");
    EXPECT_EQ(ask(creator, "create 100 102"), "11");
    // The two members lie in slots 4294967295 and 0, so the counter stands at 1 and set 12 starts
    // there.
    EXPECT_EQ(ask(creator, "counters"), "12 1");
    EXPECT_EQ(ask(creator, "create 101 102"), "12");
    EXPECT_EQ(ask(creator, "counters"), "13 3") << "one past 0: no slot skipped";
    EXPECT_EQ(fresh_read("11"), "2: 100 102");
    EXPECT_EQ(fresh_read("12"), "2: 101 102");

    // A set that fills its page to the last slot; the next page is made by the next set.
    begin_at("20", "2046");
    EXPECT_EQ(ask(creator, "create 100 101"), "20");
    // Slots 2046 and 2047 end the first page of 2048, and the counter points to the first slot of
    // a page that set 21 has to make.
    EXPECT_EQ(ask(creator, "counters"), "21 2048");
    EXPECT_EQ(ask(creator, "create 101 102"), "21");
    EXPECT_EQ(fresh_read("20"), "2: 100 101");
    EXPECT_EQ(fresh_read("21"), "2: 101 102");

    // A set that leaves the counter at exactly 0: the next starts at 1, slot 0 left empty.
    begin_at("13", "4294967294");
    EXPECT_EQ(ask(creator, "create 100 101"), "13");
    EXPECT_EQ(ask(creator, "counters"), "14 0");
    EXPECT_EQ(ask(creator, "create 101 103"), "14");
    // Set 14 takes slots 1 and 2 and uses up slot 0 as well, so the counter moves by three.
    EXPECT_EQ(ask(creator, "counters"), "15 3");
    // The length of set 13 is 1 - 4294967294 = 3 modulo 2^32, and the empty slot is then left out.
    // Set 11 had put 102 into slot 0, so a result of two members also shows that the page was
    // zeroed again for set 14.
    EXPECT_EQ(fresh_read("13"), "2: 100 101") << "the empty slot is not a member";
    EXPECT_EQ(fresh_read("14"), "2: 101 103");
}

// The length of a set is the next set's offset less its own. With the counter at 3, id 2 counts as
// assigned while its offset is still unset, so the reader can neither use it nor take the counter
// instead, and has to wait.
TEST_F(MultiXacts, ReaderWaitsForTheNextSetsOffset)
{
    HarnessChild &creator = server(), &reader = server();
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 100 101"), "1");
    // Id 2 handed out, its offset not stored yet: the end of set 1 is unknown.
    ASSERT_EQ(ask(creator, "setnext 3 5"), "ok");
    reader.send("members 1");
    EXPECT_EQ(reader.next_report(300), "<timeout>");
    // Puts the counters back so that the next create is given id 2 and stores offset 3, which ends
    // set 1 at 3 - 1 = 2 members.
    ASSERT_EQ(ask(creator, "setnext 2 3"), "ok");
    ASSERT_EQ(ask(creator, "create 102 103"), "2");
    EXPECT_EQ(reader.next_report(), "2: 100 101");
}

TEST_F(MultiXacts, APreparedTransactionKeepsItsOldestMember)
{
    HarnessChild &preparer = server(), &creator = server(), &reader = server();
    ASSERT_EQ(ask(reader, "gxact 500"), "ok") << "the prepared transaction's entry and dummy slot";
    auto fresh_read = [&reader] {
        EXPECT_EQ(ask(reader, "eoxact"), "ok");
        return ask(reader, "members 1");
    };
    EXPECT_EQ(ask(preparer, "atprepare"), "ok") << "no member: nothing to record";
    // Announced before set 1 is made, so the preparer's oldest member is 1. The creator ends its
    // own transaction below, which leaves the preparer alone in holding the set.
    ASSERT_EQ(ask(preparer, "member"), "ok");
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 100 101"), "1");
    ASSERT_EQ(ask(creator, "eoxact"), "ok");

    ASSERT_EQ(ask(preparer, "prepare 500"), "ok");
    // The prepare has handed the horizon to the dummy slot, so the preparer can give up its own.
    ASSERT_EQ(ask(preparer, "eoxact"), "ok");
    EXPECT_EQ(fresh_read(), "2: 100 101") << "held by the dummy slot";
    ASSERT_EQ(ask(creator, "twophase postcommit 500"), "ok");
    EXPECT_EQ(fresh_read(), "-1");
    // Puts oldest member 1 back into the dummy slot, as for a prepared transaction found again
    // after a restart, and set 1 is visible once more.
    ASSERT_EQ(ask(creator, "twophase recover 500 1"), "ok");
    EXPECT_EQ(fresh_read(), "2: 100 101");
    ASSERT_EQ(ask(creator, "twophase postabort 500"), "ok");
    EXPECT_EQ(fresh_read(), "-1");

    // Without an oldest member there would be nothing to record, and the lookup of the missing
    // entry for 501 would not be reached.
    ASSERT_EQ(ask(preparer, "member"), "ok");
    EXPECT_EQ(ask(preparer, "prepare 501"), "error XX000 failed to find GlobalTransaction for xid 501 / ");
}

TEST_F(MultiXacts, CreationWritesItsPagesAndTheSet)
{
    HarnessChild &creator = server();
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 101 100"), "1");
    // The records are read from the segment file below, so they must have left the buffers first.
    ASSERT_EQ(ask(creator, "flush"), "ok");

    Bytes seg = read_file(segment_path(0, 1));
    // The walk starts just past the bootstrap record and takes the next three records in order.
    // The pages come before the set, because replay stores the set into them.
    uint32 off = next_record_offset(seg, kAfterBootstrapRecord.xrecoff % XLogSegSize);
    struct Expected {
        uint8 info;
        // The body as 32-bit words. For a creation these are id, offset, number of members and the
        // members, here already sorted although they were given as 101 100.
        std::vector<uint32> body;
        const char *desc;
    } expected[] = {
        {MULTIXACT_REC_ZERO_OFFSETS, {0}, "zero offsets page: 0"},
        {MULTIXACT_REC_ZERO_MEMBERS, {0}, "zero members page: 0"},
        {MULTIXACT_REC_CREATE, {1, 1, 2, 100, 101}, "create multixact 1 offset 1: 100 101"},
    };
    for (const Expected &e : expected) {
        DecodedRecord rec = decode_record(seg, off);
        EXPECT_TRUE(rec.crc_ok);
        EXPECT_EQ(rec.header.xl_rmid, RM_MULTIXACT_ID);
        EXPECT_EQ(rec.header.xl_info, e.info);
        std::vector<uint32> body(rec.body.size() / 4);
        memcpy(body.data(), rec.body.data(), body.size() * 4);
        EXPECT_EQ(body, e.body);
        StringInfoData buf;
        initStringInfo(&buf);
        multixact_desc(&buf, rec.header.xl_info, reinterpret_cast<char *>(rec.body.data()));
        EXPECT_STREQ(buf.data, e.desc);
        off = next_record_offset(seg, rec.end);
    }
    StringInfoData buf;
    initStringInfo(&buf);
    char none[4] = {};
    // An unknown code is merely described as such here, while replaying the same code panics.
    multixact_desc(&buf, 0x30, none);
    EXPECT_STREQ(buf.data, "UNKNOWN");
}

// A record of the MultiXact resource manager as replay is handed it.
struct RedoRecord {
    // Header and body lie in one buffer, as replay expects them. Header fields not set here stay
    // zero, since the vector clears its bytes.
    explicit RedoRecord(uint8 info, TransactionId xid, std::vector<uint32> body) : bytes(SizeOfXLogRecord + body.size() * 4)
    {
        auto *header = reinterpret_cast<XLogRecordHeader *>(bytes.data());
        header->xl_info = info;
        header->xl_rmid = RM_MULTIXACT_ID;
        header->xl_xid = xid;
        header->xl_len = uint32(body.size() * 4);
        memcpy(bytes.data() + SizeOfXLogRecord, body.data(), body.size() * 4);
    }
    void replay() { multixact_redo({0, 0}, reinterpret_cast<XLogRecordHeader *>(bytes.data())); }
    std::vector<char> bytes;
};

TEST_F(MultiXacts, ReplayRecreatesPagesSetsAndCounters)
{
    std::string result = run_in_backend(harness(), [] {
        std::string out;
        // Announced while the counter is still low, so that set 2053 is within this process's
        // horizon when it is read back.
        MultiXactIdSetOldestMember();
        TopTransactionContext = AllocSetContextCreate(TopMemoryContext, "TopTransactionContext", ALLOCSET_DEFAULT_SIZES);
        // With 2048 entries to a page, id 2053 and slot 2058 both lie on page 1, which has to
        // exist before the creation is replayed. Members page 2 serves the file size check at the
        // end.
        RedoRecord(MULTIXACT_REC_ZERO_OFFSETS, 0, {1}).replay();
        RedoRecord(MULTIXACT_REC_ZERO_MEMBERS, 0, {1}).replay();
        RedoRecord(MULTIXACT_REC_ZERO_MEMBERS, 0, {2}).replay();
        RedoRecord(MULTIXACT_REC_CREATE, 1400, {2053, 2058, 2, 500, 1500}).replay();
        MultiXactId multi;
        MultiXactOffset offset;
        MultiXactGetCheckptMulti(false, &multi, &offset);
        out += std::to_string(multi) + " " + std::to_string(offset) + " next xid " +
               std::to_string(ShmemVariableCache->xidCounter);
        TransactionId *xids;
        // 2053 is the newest set, so its end is the offset counter: 2060 - 2058 = 2 members.
        int n = GetMultiXactIdMembers(2053, &xids);
        out += " | " + std::to_string(n) + ": " + std::to_string(xids[0]) + " " + std::to_string(xids[1]);

        // The next xid passes a member at or past it, never one below it; 3 after the wrap.
        for (TransactionId member : {1499u, 1501u, 4294967295u}) {
            // The last member needs a counter of its own: against 1501 it would compare as older,
            // modulo 2^32, and move nothing. Starting at 4294967295, the counter steps past the
            // reserved xids to 3. The others start at 1501: 1499 leaves it, 1501 makes it 1502.
            ShmemVariableCache->xidCounter = member == 4294967295u ? member : 1501;
            RedoRecord(MULTIXACT_REC_CREATE, 0, {2054, 2060, 1, member}).replay();
            out += " " + std::to_string(ShmemVariableCache->xidCounter);
        }
        MultiXactGetCheckptMulti(false, &multi, &offset);
        out += " | " + std::to_string(multi) + " " + std::to_string(offset);
        /* A set replayed below the counters leaves them. */
        RedoRecord(MULTIXACT_REC_CREATE, 0, {2000, 2000, 1, 600}).replay();
        MultiXactGetCheckptMulti(false, &multi, &offset);
        out += " " + std::to_string(multi) + " " + std::to_string(offset);
        return out;
    });
    // 1501 is one past 1500, the highest of the record's own xid 1400 and its members. The last
    // four numbers are the same counters twice, before and after the replay of set 2000.
    EXPECT_EQ(result, "2054 2060 next xid 1501 | 2: 500 1500 1501 1502 3 | 2055 2061 2055 2061");
    // The zeroed pages are written at once.
    struct stat st;
    ASSERT_EQ(stat(data_path("qx_multixact/offsets/0000").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2 * BLCKSZ);
    ASSERT_EQ(stat(data_path("qx_multixact/members/0000").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3 * BLCKSZ);
}

TEST_F(MultiXacts, ReplayOfAnUnknownRecordPanics)
{
    HarnessChild &child = harness().fork_child(ChildKind::Backend, [](HarnessChild &) {
        RedoRecord(0x30, 0, {0}).replay();
    });
    // Collected before waiting for the end: the child reports that it is up, then dies in the
    // replay.
    EXPECT_EQ(child.next_report(), "ready");
    int status = harness().wait_child(child);
    // A panic aborts the process, so it ends by a signal and not with an exit status.
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // The code is printed in decimal: 0x30 is 48.
    EXPECT_NE(child.stderr_text().find("multixact_redo: unknown op code 48"), std::string::npos)
        << child.stderr_text();
}

TEST_F(MultiXacts, CheckpointTruncatesBelowTheOldestHorizon)
{
    HarnessChild &creator = server(), &holder = server();
    ASSERT_EQ(ask(holder, "member"), "ok"); /* holds multixact 1 */
    // 65536 is 32 pages of 2048 entries, so both counters now stand at the first entry of file
    // 0001, and file 0000 holds nothing but older entries.
    ASSERT_EQ(ask(creator, "setnext 65536 65536"), "ok");
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 100 101"), "65536");
    ASSERT_EQ(ask(creator, "checkpoint"), "ok");
    for (const char *log : {"offsets", "members"}) {
        EXPECT_TRUE(file_exists(data_path(std::string("qx_multixact/") + log + "/0000"))) << log;
        EXPECT_TRUE(file_exists(data_path(std::string("qx_multixact/") + log + "/0001"))) << log;
    }
    // With the holder gone, the oldest horizon is the creator's, 65536, and the next checkpoint
    // can drop file 0000 of both logs.
    ASSERT_EQ(ask(holder, "eoxact"), "ok");
    ASSERT_EQ(ask(creator, "checkpoint"), "ok");
    for (const char *log : {"offsets", "members"}) {
        EXPECT_FALSE(file_exists(data_path(std::string("qx_multixact/") + log + "/0000"))) << log;
        EXPECT_TRUE(file_exists(data_path(std::string("qx_multixact/") + log + "/0001"))) << log;
    }
    ASSERT_EQ(ask(creator, "eoxact"), "ok");
    EXPECT_EQ(ask(creator, "members 65536"), "-1");
}

TEST_F(MultiXacts, StartupZeroesWhatLiesPastTheCounters)
{
    HarnessChild &creator = server();
    ASSERT_EQ(ask(creator, "member"), "ok");
    ASSERT_EQ(ask(creator, "create 100 101"), "1");
    ASSERT_EQ(ask(creator, "create 100 102"), "2");
    // As if multixact 2 had been lost with a crash.
    ASSERT_EQ(ask(creator, "setnext 2 3"), "ok");
    ASSERT_EQ(ask(creator, "startup"), "ok");
    // Writes the pages out, so that the files read below show what start-up left in them.
    ASSERT_EQ(ask(creator, "shutdown"), "ok");
    Bytes offsets = read_file(data_path("qx_multixact/offsets/0000"));
    Bytes members = read_file(data_path("qx_multixact/members/0000"));
    ASSERT_GE(offsets.size(), Size(BLCKSZ));
    ASSERT_GE(members.size(), Size(BLCKSZ));
    // Entry n lies at byte 4n: the offset of id 1 at 4, that of id 2 at 8. Id 2 is at the counter,
    // so its offset is zeroed while id 1 keeps its own.
    EXPECT_EQ(read_at<uint32>(offsets, 4), 1u);
    EXPECT_EQ(read_at<uint32>(offsets, 8), 0u);
    // Slot 2 holds the second member of set 1 and stays. Slots 3 and 4, at bytes 12 and 16, held
    // 100 and 102 of set 2 and are cleared, since the member counter is back at 3.
    EXPECT_EQ(read_at<uint32>(members, 8), 101u);
    EXPECT_EQ(read_at<uint32>(members, 12), 0u);
    EXPECT_EQ(read_at<uint32>(members, 16), 0u);
}

using XactLockWaits = MultiXactCluster;

TEST_F(XactLockWaits, WaiterReturnsWhenTheHolderEnds)
{
    HarnessChild &holder = server(), &waiter = server(), &prober = server();
    struct Case {
        // Steps the holder runs before the wait; null entries are skipped.
        const char *setup[3];
        const char *waitFor;
        const char *end;
    } cases[] = {
        {{"begin 100", nullptr, nullptr}, "100", "commit"},
        {{"begin 110", nullptr, nullptr}, "110", "abort"},
        // The subtransaction's own lock is gone: the wait moves on to its parent.
        {{"begin 120", "sub 121", nullptr}, "121", "commit"},
        {{"begin 130", "sub 131", "sublock 131"}, "131", "commit"},
        // Visible as running a moment before its owner holds its lock.
        {{"publish 140", nullptr, nullptr}, "140", "commit"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.waitFor);
        for (const char *step : c.setup) {
            if (step != nullptr) {
                ASSERT_EQ(ask(holder, step), "ok");
            }
        }
        waiter.send(std::string("xwait ") + c.waitFor);
        // The timeout shows the waiter blocked before the holder is told to end. Without it, a
        // wait that returned too early would pass unnoticed.
        ASSERT_EQ(waiter.next_report(300), "<timeout>");
        // Asked from a third process, as the waiter is blocked and cannot answer. The probe
        // replies at once instead of waiting.
        EXPECT_EQ(ask(prober, std::string("xcondwait ") + c.waitFor), "busy");
        ASSERT_EQ(ask(holder, c.end), "ok");
        ASSERT_EQ(waiter.next_report(), "waited");
        EXPECT_EQ(ask(prober, std::string("xcondwait ") + c.waitFor), "free");
    }
    EXPECT_EQ(ask(prober, "xwait 150"), "waited") << "never started";
}

} // namespace
