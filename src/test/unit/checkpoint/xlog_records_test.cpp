// The XLOG resource manager's own records: what each writer inserts, their
// replay into the shared counters and the control file, and their one-line
// descriptions.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/qx_control.h"
#include "miscadmin.h"
#include "nodes/list.h"
#include "storage/proc.h"
#include "support/report_recorder.h"
#include "support/time_zones.h"
#include "test_support.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Exercises the XLOG records from three sides: describe() renders hand-built bodies as text,
// record_at() reads back from the segment file what a writer inserted, and replay() hands a record
// built in memory straight to xlog_redo. Writer tests take the insert position before the call,
// because that is where the new record will start and where record_at() must look. Replay tests
// set shared counters or control file fields first and then check how one record moved them. The
// fixture gives each of its tests a WalCluster of its own and puts the changed globals back before
// dropping it.
extern int max_locks_per_xact;

namespace {

// The text is copied into a std::string before the buffer is freed, so the result outlives it. The
// const_cast is there only because xlog_desc takes a plain char pointer.
std::string describe(uint8 info, const void *data)
{
    StringInfoData buf;
    initStringInfo(&buf);
    xlog_desc(&buf, info, static_cast<char *>(const_cast<void *>(data)));
    std::string out = buf.data;
    pfree(buf.data);
    return out;
}

TEST(XlogDesc, EveryRecordKindHasItsText)
{
    CheckPointRecord c;
    // Zeroed first, so that the fields not assigned below have a defined value too.
    memset(&c, 0, sizeof(c));
    // Log id and offset are printed in hexadecimal without padding: {1, 0x2A0} reads 1/2A0.
    c.redo = {1, 0x2A0};
    c.ThisTimeLineID = 3;
    c.fullPageWrites = true;
    c.nextXidEpoch = 2;
    c.nextXid = 1000;
    c.nextOid = 24576;
    c.nextMulti = 5;
    c.nextMultiOffset = 9;
    c.oldestXid = 700;
    c.oldestXidDB = 1;
    c.oldestActiveXid = 999;
    EXPECT_EQ(describe(WAL_CHECKPOINT_SHUTDOWN, &c),
              "checkpoint: redo 1/2A0; tli 3; fpw true; xid 2/1000; oid 24576; multi 5; offset 9; oldest xid 700 in "
              "DB 1; oldest running xid 999; shutdown");
    c.fullPageWrites = false;
    // The full-page bits of the info byte do not change the kind.
    EXPECT_EQ(describe(WAL_CHECKPOINT_ONLINE | 0x08, &c),
              "checkpoint: redo 1/2A0; tli 3; fpw false; xid 2/1000; oid 24576; multi 5; offset 9; oldest xid 700 in "
              "DB 1; oldest running xid 999; online");

    Oid oid = 40000;
    XLogRecPtr start = {0, 0x3000028};
    bool fpw = false;
    // Stands in as the body for kinds whose text uses no data; it gives describe() a valid address
    // to pass on.
    char nothing = 0;
    EXPECT_EQ(describe(WAL_NOOP, &nothing), "xlog no-op");
    EXPECT_EQ(describe(WAL_NEXT_OID, &oid), "nextOid: 40000");
    EXPECT_EQ(describe(WAL_SEGMENT_SWITCH, &nothing), "xlog switch");
    EXPECT_EQ(describe(WAL_BACKUP_END, &start), "backup end: 0/3000028");
    EXPECT_EQ(describe(WAL_FULL_PAGE_WRITES, &fpw), "full_page_writes: false");
    fpw = true;
    EXPECT_EQ(describe(WAL_FULL_PAGE_WRITES, &fpw), "full_page_writes: true");
    // Info values that match no record kind still produce a text, not an error.
    EXPECT_EQ(describe(0x90, &nothing), "UNKNOWN");
    EXPECT_EQ(describe(0xF0, &nothing), "UNKNOWN");

    const struct {
        int level;
        const char *name;
    } levels[] = {{0, "minimal"}, {1, "archive"}, {2, "hot_standby"}, {3, "?"}, {7, "?"}, {-1, "?"}};
    for (const auto &l : levels) {
        // Initialised by position: connections, prepared transactions, locks per transaction,
        // level.
        WalParameterChange p{100, 2, 64, l.level};
        EXPECT_EQ(describe(WAL_PARAMETER_CHANGE, &p),
                  std::string("parameter change: max_connections=100 max_prepared_xacts=2 max_locks_per_xact=64 "
                              "wal_level=") +
                      l.name);
    }

    WalRestorePoint rp;
    memset(&rp, 0, sizeof(rp));
    strcpy(rp.rp_name, "before upgrade");
    EXPECT_EQ(describe(WAL_RESTORE_POINT, &rp), "restore point: before upgrade");
    // A name of the full 64 bytes has no terminator: exactly those bytes are shown.
    struct {
        // The record and the bytes behind it share one object, so a description that ran on past
        // the record would pick up "garbage" and fail the comparison, instead of reading memory
        // that belongs to nothing.
        WalRestorePoint rp;
        char after[8];
    } full;
    memset(full.rp.rp_name, 'n', sizeof(full.rp.rp_name));
    memcpy(full.after, "garbage", 8);
    EXPECT_EQ(describe(WAL_RESTORE_POINT, &full), "restore point: " + std::string(64, 'n'));
}

// Fixture for the tests that need real WAL and a control file. Tests change process-wide settings
// freely and rely on TearDown to undo that.
class XlogRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        EnsureTimeZones();
        cluster_.emplace();
        ThisTimeLineID = 1;
        // Taken in the order the members of saved_ are declared, and after the cluster is built,
        // so TearDown returns to the values as they stood at this point.
        saved_ = {wal_level, MaxConnections, max_prepared_xacts, max_locks_per_xact, fullPageWrites};
    }
    void TearDown() override
    {
        wal_level = saved_.level;
        MaxConnections = saved_.connections;
        max_prepared_xacts = saved_.prepared;
        max_locks_per_xact = saved_.locks;
        fullPageWrites = saved_.fpw;
        // The recovery variables are not saved but set back to fixed values. Death tests need this
        // as well: what they assign before EXPECT_DEATH is assigned in the parent process.
        InArchiveRecovery = false;
        ReadRecPtr = {0, 0};
        ThisTimeLineID = 1;
        list_free(expectedTLIs);
        // Cleared after the free, or the next test's TearDown would free the same list again.
        expectedTLIs = NIL;
        cluster_.reset();
    }
    // The control file's values equal the settings: nothing to report.
    void settings_as_control_file()
    {
        // These four are the values XLogReportParameters compares. Starting from equality lets a
        // test change one of them and know that this one caused the effect.
        wal_level = ControlFile->wal_level;
        MaxConnections = ControlFile->MaxConnections;
        max_prepared_xacts = ControlFile->max_prepared_xacts;
        max_locks_per_xact = ControlFile->max_locks_per_xact;
    }
    // The record that starts at start, from the WAL buffers flushed to its segment.
    static DecodedRecord record_at(XLogRecPtr start)
    {
        // The record may still be only in the WAL buffers, while the read below goes to the file;
        // without the flush it could find old or empty bytes.
        XLogFlush(GetXLogInsertRecPtr());
        Bytes seg = read_file(segment_path(start.xlogid, XLByteToSeg(start)));
        // The position within the segment is the offset modulo the segment size: a record at
        // 0/1000020 is decoded 0x20 bytes into segment 1.
        return decode_record(seg, start.xrecoff % XLogSegSize);
    }
    // Replays an XLOG record of kind info carrying data, as if it started at start.
    static void replay(uint8 info, const void *data, uint32 len, XLogRecPtr start = {0, 0x1100000})
    {
        // The vector starts zeroed, so header fields not set below, such as the checksum, are
        // zero. That is enough here because the record goes directly to xlog_redo and is not read
        // from a segment.
        std::vector<char> rec(SizeOfXLogRecord + len);
        auto *hdr = reinterpret_cast<XLogRecordHeader *>(rec.data());
        hdr->xl_rmid = RM_XLOG_ID;
        hdr->xl_info = info;
        hdr->xl_len = len;
        hdr->xl_tot_len = SizeOfXLogRecord + len;
        memcpy(rec.data() + SizeOfXLogRecord, data, len);
        // Replay needs both ends of the record: its start comes from this global, its end from the
        // first argument of xlog_redo. The restartpoint location and lastFpwOffPos are checked
        // against the start, minRecoveryPoint against the end.
        ReadRecPtr = start;
        xlog_redo(XLogRecPtrAdvance(start, SizeOfXLogRecord + len), hdr);
    }
    static CheckPointRecord checkpoint_with(TransactionId nextXid, Oid nextOid, TimeLineID tli = 1)
    {
        // Starting from the control file's copy keeps the remaining fields plausible. The epoch is
        // set to 4 so that a test can recognise it in XLogCtl afterwards.
        CheckPointRecord c = ControlFile->checkPointCopy;
        c.nextXid = nextXid;
        c.nextOid = nextOid;
        c.ThisTimeLineID = tli;
        c.nextXidEpoch = 4;
        return c;
    }

    // Optional, so that SetUp decides when the cluster is built and TearDown drops it only after
    // the globals are restored.
    std::optional<WalCluster> cluster_;
    struct {
        int level, connections, prepared, locks;
        bool fpw;
    } saved_{};
};

TEST_F(XlogRecordsTest, ParameterChangesAreLoggedOnlyWhenAStandbyCares)
{
    settings_as_control_file();
    // Stays valid through the first two cases, as neither writes WAL; the record of the third case
    // therefore starts here.
    XLogRecPtr insert = GetXLogInsertRecPtr();
    XLogReportParameters();
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert)) << "unchanged settings: nothing";

    // A limit changed under wal_level minimal: the control file only.
    ASSERT_EQ(wal_level, WAL_LEVEL_MINIMAL);
    // A limit matters to a standby, but under minimal no standby can follow this WAL, so a record
    // would serve nobody.
    MaxConnections = ControlFile->MaxConnections + 10;
    XLogReportParameters();
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert)) << "no record under minimal";
    ControlFileData disk;
    // Read back from the file, since the copy in shared memory would not prove that the change was
    // written out.
    Bytes b = read_file(XLOG_CONTROL_FILE);
    memcpy(&disk, b.data(), sizeof(disk));
    EXPECT_EQ(disk.MaxConnections, MaxConnections);

    // The level itself changed: the record, with the four values in order.
    wal_level = WAL_LEVEL_ARCHIVE;
    max_locks_per_xact = 77;
    XLogReportParameters();
    DecodedRecord r = record_at(insert);
    EXPECT_EQ(r.header.xl_rmid, RM_XLOG_ID);
    EXPECT_EQ(r.header.xl_info, WAL_PARAMETER_CHANGE);
    // Four 4-byte integers without padding.
    ASSERT_EQ(r.body.size(), 16u);
    WalParameterChange p;
    memcpy(&p, r.body.data(), sizeof(p));
    EXPECT_EQ(p.MaxConnections, MaxConnections);
    EXPECT_EQ(p.max_prepared_xacts, max_prepared_xacts);
    EXPECT_EQ(p.max_locks_per_xact, 77);
    EXPECT_EQ(p.wal_level, WAL_LEVEL_ARCHIVE);
    EXPECT_FALSE(XLogNeedsFlush(GetXLogInsertRecPtr())) << "the record is durable before the control file says so";
    EXPECT_EQ(ControlFile->wal_level, WAL_LEVEL_ARCHIVE);
    EXPECT_EQ(ControlFile->max_locks_per_xact, 77);

    // Under archive a limit alone is logged too.
    insert = GetXLogInsertRecPtr();
    // The same sort of change as the MaxConnections one above; only the level differs, and now it
    // yields a record.
    max_prepared_xacts += 1;
    XLogReportParameters();
    EXPECT_EQ(record_at(insert).header.xl_info, WAL_PARAMETER_CHANGE);
}

TEST_F(XlogRecordsTest, FullPageWritesChangesAreLoggedUnderHotStandby)
{
    XLogCtlInsert *Insert = &XLogCtl->Insert;
    // fullPageWrites is the setting, Insert->fullPageWrites the shared value that
    // UpdateFullPageWrites brings into line with it. The first case needs both to be true at the
    // start.
    ASSERT_TRUE(Insert->fullPageWrites);
    fullPageWrites = true;
    XLogRecPtr insert = GetXLogInsertRecPtr();
    UpdateFullPageWrites();
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert)) << "no change, no record";

    // Under archive: the flag changes without a record.
    wal_level = WAL_LEVEL_ARCHIVE;
    fullPageWrites = false;
    UpdateFullPageWrites();
    EXPECT_FALSE(Insert->fullPageWrites);
    EXPECT_TRUE(XLByteEQ(GetXLogInsertRecPtr(), insert));

    wal_level = WAL_LEVEL_HOT_STANDBY;
    // The archive step left the shared flag false, so true is a real change. It also wrote
    // nothing, so insert still marks where this record begins.
    fullPageWrites = true;
    UpdateFullPageWrites();
    EXPECT_TRUE(Insert->fullPageWrites);
    DecodedRecord on = record_at(insert);
    EXPECT_EQ(on.header.xl_info, WAL_FULL_PAGE_WRITES);
    // The body is the new value of the flag as a single byte: 1 for on here, 0 for off below.
    ASSERT_EQ(on.body.size(), 1u);
    EXPECT_EQ(on.body[0], 1);

    insert = GetXLogInsertRecPtr();
    fullPageWrites = false;
    UpdateFullPageWrites();
    EXPECT_FALSE(Insert->fullPageWrites);
    DecodedRecord off = record_at(insert);
    EXPECT_EQ(off.header.xl_info, WAL_FULL_PAGE_WRITES);
    ASSERT_EQ(off.body.size(), 1u);
    EXPECT_EQ(off.body[0], 0);
}

TEST_F(XlogRecordsTest, RestorePointNextOidAndSwitchRecords)
{
    XLogRecPtr insert = GetXLogInsertRecPtr();
    ReportRecorder rec;
    // Returns the end of the record, which is also the position the log line names; the start is
    // the insert position taken before.
    XLogRecPtr end = XLogRestorePoint("before upgrade");
    char expected[128];
    snprintf(expected, sizeof(expected), "restore point \"before upgrade\" created at %X/%X", end.xlogid, end.xrecoff);
    EXPECT_TRUE(rec.has(LOG, expected));
    DecodedRecord r = record_at(insert);
    EXPECT_EQ(r.header.xl_info, WAL_RESTORE_POINT);
    ASSERT_EQ(r.body.size(), sizeof(WalRestorePoint));
    WalRestorePoint rp;
    // Copied out because the body is a plain byte array with no promise of alignment for the
    // struct.
    memcpy(&rp, r.body.data(), sizeof(rp));
    EXPECT_STREQ(rp.rp_name, "before upgrade");
    EXPECT_EQ(rp.rp_name[63], 0) << "zero-filled after the name";
    EXPECT_GT(rp.rp_time, 0);

    // 64 bytes or more: stored cut to 64, without terminator.
    insert = GetXLogInsertRecPtr();
    (void) XLogRestorePoint(std::string(70, 'z').c_str());
    r = record_at(insert);
    memcpy(&rp, r.body.data(), sizeof(rp));
    // The length is given explicitly, since 64 stored bytes without a terminator cannot be read as
    // a C string. Of the 70 characters passed in, 6 are lost.
    EXPECT_EQ(std::string(rp.rp_name, 64), std::string(64, 'z'));

    insert = GetXLogInsertRecPtr();
    XLogPutNextOid(24576);
    r = record_at(insert);
    EXPECT_EQ(r.header.xl_info, WAL_NEXT_OID);
    ASSERT_EQ(r.body.size(), sizeof(Oid));
    EXPECT_EQ(read_at<Oid>(r.body, 0), 24576u);

    // A switch ends the segment: the next record starts the next one.
    insert = GetXLogInsertRecPtr();
    XLogRecPtr sw = RequestXLogSwitch();
    EXPECT_EQ(record_at(insert).header.xl_info, WAL_SEGMENT_SWITCH);
    // The switch record is a bare header, so it ends SizeOfXLogRecord after its start, although
    // the insert position then moves on to the next segment.
    EXPECT_TRUE(XLByteEQ(sw, XLogRecPtrAdvance(insert, SizeOfXLogRecord))) << "the end of the switch record";
    XLogRecPtr next = insert_bytes(RM_XLOG_ID, WAL_NOOP, 10);
    EXPECT_EQ(XLByteToSeg(next), XLByteToSeg(insert) + 1);
}

TEST_F(XlogRecordsTest, CheckpointReplaySetsTheCounters)
{
    // Online: never lowers the next xid, but sets the next OID even backwards.
    ShmemVariableCache->xidCounter = 5000;
    // Above the 20000 of the coming record, so the check sees the counter go down. The prelogged
    // count belongs to the old counter and must fall to 0 with it.
    ShmemVariableCache->oidCounter = 30000;
    ShmemVariableCache->oidsPrelogged = 12;
    CheckPointRecord online = checkpoint_with(4000, 20000);
    replay(WAL_CHECKPOINT_ONLINE, &online, sizeof(online), {0, 0x1200000});
    // An online checkpoint is taken while xids are still handed out, so its 4000 may be behind
    // what replay has already seen. The shared counter keeps 5000, but the checkpoint's own fields
    // below do take 4000.
    EXPECT_EQ(ShmemVariableCache->xidCounter, 5000u);
    EXPECT_EQ(ShmemVariableCache->oidCounter, 20000u);
    EXPECT_EQ(ShmemVariableCache->oidsPrelogged, 0u);
    EXPECT_EQ(XLogCtl->ckptXidEpoch, 4u);
    EXPECT_EQ(XLogCtl->ckptXid, 4000u);
    EXPECT_EQ(ControlFile->checkPointCopy.nextXid, 4000u);
    // Offered as a restartpoint at the start of the replayed record.
    EXPECT_TRUE(XLByteEQ(XLogCtl->lastCheckPointRecPtr, XLogRecPtr{0, 0x1200000}));
    online = checkpoint_with(6000, 20000);
    replay(WAL_CHECKPOINT_ONLINE, &online, sizeof(online));
    // 6000 is past 5000, so this time the counter rises.
    EXPECT_EQ(ShmemVariableCache->xidCounter, 6000u);

    // Shutdown: sets the next xid outright.
    CheckPointRecord shutdown = checkpoint_with(4500, 21000);
    replay(WAL_CHECKPOINT_SHUTDOWN, &shutdown, sizeof(shutdown));
    // Down from 6000 to 4500: no transaction runs at a shutdown checkpoint, so its value is exact.
    EXPECT_EQ(ShmemVariableCache->xidCounter, 4500u);
    EXPECT_EQ(ShmemVariableCache->oidCounter, 21000u);

    // Next OID.
    Oid oid = 50000;
    // Nonzero again, so that the reset by the record is visible.
    ShmemVariableCache->oidsPrelogged = 3;
    replay(WAL_NEXT_OID, &oid, sizeof(oid));
    EXPECT_EQ(ShmemVariableCache->oidCounter, 50000u);
    EXPECT_EQ(ShmemVariableCache->oidsPrelogged, 0u);

    // A shutdown checkpoint may move to a later timeline of the expected history.
    expectedTLIs = list_make2_int(2, 1);
    // Timeline 2 is later than the current 1 and is in the list; both are needed for the move to
    // be accepted.
    shutdown = checkpoint_with(4500, 21000, 2);
    replay(WAL_CHECKPOINT_SHUTDOWN, &shutdown, sizeof(shutdown));
    EXPECT_EQ(ThisTimeLineID, 2u);
}

TEST_F(XlogRecordsTest, BackupEndParameterChangeAndFullPageWritesReplay)
{
    // Another backup's end changes nothing.
    ControlFile->backupStartPoint = {0, 0x1000800};
    ControlFile->backupEndRequired = true;
    // Well before the replayed records, so that a raise can be told from no change.
    ControlFile->minRecoveryPoint = {0, 0x1000100};
    // A backup is recognised by its start point, and 0/1000400 is not the awaited 0/1000800.
    XLogRecPtr other = {0, 0x1000400};
    replay(WAL_BACKUP_END, &other, sizeof(other));
    EXPECT_TRUE(ControlFile->backupEndRequired);
    EXPECT_TRUE(XLByteEQ(ControlFile->backupStartPoint, XLogRecPtr{0, 0x1000800}));

    ReportRecorder rec;
    XLogRecPtr mine = {0, 0x1000800};
    replay(WAL_BACKUP_END, &mine, sizeof(mine), {0, 0x1100000});
    EXPECT_TRUE(rec.has(DEBUG1, "end of backup reached"));
    EXPECT_FALSE(ControlFile->backupEndRequired);
    EXPECT_TRUE(XLogRecPtrIsInvalid(ControlFile->backupStartPoint));
    // Raised to the record's end.
    EXPECT_TRUE(XLByteEQ(ControlFile->minRecoveryPoint, XLogRecPtr{0, 0x1100000 + SizeOfXLogRecord + 8}));

    // Parameter change in crash recovery: no minimum recovery point is made up.
    ControlFile->minRecoveryPoint = {0, 0};
    WalParameterChange p{50, 3, 128, WAL_LEVEL_HOT_STANDBY};
    replay(WAL_PARAMETER_CHANGE, &p, sizeof(p));
    // An invalid minimum recovery point marks crash recovery, which replays all WAL there is;
    // setting one here would turn that into a limit.
    EXPECT_TRUE(XLogRecPtrIsInvalid(ControlFile->minRecoveryPoint));
    Bytes b = read_file(XLOG_CONTROL_FILE);
    ControlFileData disk;
    memcpy(&disk, b.data(), sizeof(disk));
    EXPECT_EQ(disk.MaxConnections, 50);
    EXPECT_EQ(disk.max_prepared_xacts, 3);
    EXPECT_EQ(disk.max_locks_per_xact, 128);
    EXPECT_EQ(disk.wal_level, WAL_LEVEL_HOT_STANDBY);
    // With one set before the record's end, it is raised to it.
    ControlFile->minRecoveryPoint = {0, 0x1000100};
    replay(WAL_PARAMETER_CHANGE, &p, sizeof(p), {0, 0x1100000});
    // The body is 16 bytes here, the four integers of the parameter change.
    EXPECT_TRUE(XLByteEQ(ControlFile->minRecoveryPoint, XLogRecPtr{0, 0x1100000 + SizeOfXLogRecord + 16}));

    // full_page_writes off remembers where; on does not move it.
    XLogCtl->lastFpwOffPos = {0, 0};
    bool fpw = false;
    replay(WAL_FULL_PAGE_WRITES, &fpw, 1, {0, 0x1300000});
    // The start of the record, not its end, is what is kept.
    EXPECT_TRUE(XLByteEQ(XLogCtl->lastFpwOffPos, XLogRecPtr{0, 0x1300000}));
    EXPECT_FALSE(lastFullPageWrites);
    fpw = true;
    replay(WAL_FULL_PAGE_WRITES, &fpw, 1, {0, 0x1400000});
    // Still the position of the off record at 0/1300000, though the on record came later at
    // 0/1400000. Only the flag checked next follows the newest record.
    EXPECT_TRUE(XLByteEQ(XLogCtl->lastFpwOffPos, XLogRecPtr{0, 0x1300000}));
    EXPECT_TRUE(lastFullPageWrites);
}

using XlogRecordsDeathTest = XlogRecordsTest;

TEST_F(XlogRecordsDeathTest, ImpossibleCheckpointRecordsStopReplay)
{
    // An online checkpoint of another timeline.
    CheckPointRecord c = checkpoint_with(4000, 20000, 2);
    // EXPECT_DEATH runs the replay in a child process and matches its error output, so whatever
    // the child changed before the panic is not seen by the cases that follow.
    EXPECT_DEATH(replay(WAL_CHECKPOINT_ONLINE, &c, sizeof(c)),
                 "PANIC:.*unexpected timeline ID 2 \\(should be 1\\) in checkpoint record");
    // A shutdown checkpoint going back, or to a timeline outside the history.
    ThisTimeLineID = 3;
    // The history is 3 and 1. Timeline 2 fails as it is lower than the current 3; 4 is higher, but
    // fails because it is not in the list.
    expectedTLIs = list_make2_int(3, 1);
    EXPECT_DEATH(replay(WAL_CHECKPOINT_SHUTDOWN, &c, sizeof(c)),
                 "PANIC:.*unexpected timeline ID 2 \\(after 3\\) in checkpoint record");
    c.ThisTimeLineID = 4;
    EXPECT_DEATH(replay(WAL_CHECKPOINT_SHUTDOWN, &c, sizeof(c)),
                 "PANIC:.*unexpected timeline ID 4 \\(after 3\\) in checkpoint record");
    // A clean shutdown while an online backup's end is awaited.
    c.ThisTimeLineID = 3;
    // The panic needs archive recovery, a backup start point that is set and an end point that is
    // not. The record's timeline equals the current one, so the timeline check cannot be what
    // stops replay here.
    InArchiveRecovery = true;
    ControlFile->backupStartPoint = {0, 0x1000800};
    ControlFile->backupEndPoint = {0, 0};
    EXPECT_DEATH(replay(WAL_CHECKPOINT_SHUTDOWN, &c, sizeof(c)),
                 "PANIC:.*online backup was canceled, recovery cannot continue");
}

} // namespace
