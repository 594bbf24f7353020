// The relation map: the map files' format and checks, the life of a change
// (pending, active, committed or dropped), the limits of a map, and the WAL
// record's replay and description. Each case runs in a backend of a test
// cluster, whose working directory is the data directory.

#include "corvex.h"

#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog_internal.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "support/proc_harness.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/qx_crc.h"
#include "utils/relmapper.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr Oid kDatabase = 1;
constexpr Oid kDefaultTablespace = 1663;
const char *const kLocalMap = "base/1/qx_filenode.map";
const char *const kSharedMap = "global/qx_filenode.map";

// A file that cannot be opened gives an empty vector rather than an error, because the stream's
// iterators then compare equal at once. The size checks in image_of() and in the cases are what
// notice a missing file.
std::vector<unsigned char> read_bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters as much as the writing: a shorter image must leave a shorter file, which the
// 511-byte case depends on. The stream is closed when the function returns, so a backend started
// afterwards finds the whole content.
void write_bytes(const char *path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies the bytes only when their count is exactly the size of the struct. Otherwise it records a
// failure and returns an all-zero map, so callers can still read fields. It uses EXPECT because
// the ASSERT macros return without a value, which a function that returns a map cannot do.
RelMapFile image_of(const std::vector<unsigned char> &bytes)
{
    RelMapFile map{};
    EXPECT_EQ(bytes.size(), sizeof(RelMapFile));
    if (bytes.size() == sizeof(RelMapFile))
        memcpy(&map, bytes.data(), sizeof(map));
    return map;
}

// Sets process-wide variables, so each new child has to call it again before it touches a map. The
// results of mkdir() are ignored on purpose: a second child in the same cluster finds the
// directories already there, and that is no failure.
void attach_database()
{
    MyDatabaseId = kDatabase;
    MyDatabaseTableSpace = kDefaultTablespace;
    SetDatabasePath("base/1");
    mkdir("base", 0700);
    mkdir("base/1", 0700);
    mkdir("global", 0700);
}

// Writes both map files as bootstrap does: local {1259 -> 11259, 1249 -> 11249}, shared {1262 -> 11262}.
void bootstrap_maps()
{
    // The path and the database id must be in place before the maps are written. The updates need
    // no transaction here because the process is in bootstrap mode, and the return to normal mode
    // comes only after RelationMapFinishBootstrap() has put both images on disk.
    attach_database();
    SetProcessingMode(BootstrapProcessing);
    RelationMapInitialize();
    RelationMapUpdateMap(1259, 11259, false, true);
    RelationMapUpdateMap(1249, 11249, false, true);
    RelationMapUpdateMap(1262, 11262, true, true);
    RelationMapFinishBootstrap();
    SetProcessingMode(NormalProcessing);
}

// A backend's start: both maps read from their files.
void start_backend_maps()
{
    // RelationMapInitialize() leaves both maps empty and the two later phases load them from disk.
    // Calling all three again in a running process therefore discards what was in memory, and the
    // cases use this to prove that a value came from the file.
    RelationMapInitialize();
    RelationMapInitializePhase2();
    RelationMapInitializePhase3();
}

// Runs body in a child backend that must end through FATAL; returns its standard error.
std::string fatal_output(ProcHarness &harness, const std::function<void()> &body)
{
    // The "survived" report is sent only if body returns. A process that dies inside body closes
    // its channel first, and the parent then reads "<eof>" in place of the report.
    HarnessChild &child = harness.fork_child(ChildKind::Backend, [&](HarnessChild &self) {
        body();
        self.report("survived");
    });
    // This first report is taken off the channel before the verdict is read; otherwise "ready"
    // would be mistaken for the outcome of body.
    EXPECT_EQ(child.next_report(), "ready");
    std::string verdict = child.next_report(30000);
    // The child is reaped before its standard error is returned, so the text includes what it
    // wrote while dying. The status must be nonzero as well, since a clean exit would also end the
    // channel.
    int status = harness.wait_child(child);
    EXPECT_EQ(verdict, "<eof>");
    EXPECT_NE(status, 0);
    return child.stderr_text();
}

// Commits write WAL: the cluster's log is ready for insertion.
class RelationMapTest : public ::testing::Test {
  protected:
    // The order of these two members counts: harness is bound to a part of cluster, and members
    // are initialized in the order of their declaration.
    WalCluster cluster;
    ProcHarness &harness = cluster.harness();
};

// Checks the format twice, first as raw bytes on disk and then through the lookup functions. An
// error made alike in writing and reading would pass the second check but not the first.
TEST_F(RelationMapTest, BootstrapWritesBothImagesAndABackendReadsThem)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        for (const char *path : {kLocalMap, kSharedMap}) {
            std::vector<unsigned char> bytes = read_bytes(path);
            // 512 is 4 bytes of magic number, 4 of count, 62 slots of 8 bytes (496), 4 of checksum
            // and 4 of padding.
            ASSERT_EQ(bytes.size(), 512u) << path;
            RelMapFile map = image_of(bytes);
            EXPECT_EQ(map.magic, 0x592717) << path;
            // 504 is the offset of the checksum itself (4 + 4 + 496), so it covers everything in
            // front of it, unused slots included.
            EXPECT_EQ(map.crc, qx_crc32(bytes.data(), 504)) << path;
        }
        RelMapFile local = image_of(read_bytes(kLocalMap));
        ASSERT_EQ(local.num_mappings, 2);
        // Slots keep the order in which the mappings were added, not the order of the ids: 1259
        // comes before 1249. Later cases rely on this when they read mappings[0] and mappings[1]
        // directly.
        EXPECT_EQ(local.mappings[0].mapoid, 1259u);
        EXPECT_EQ(local.mappings[0].mapfilenode, 11259u);
        EXPECT_EQ(local.mappings[1].mapoid, 1249u);
        EXPECT_EQ(image_of(read_bytes(kSharedMap)).num_mappings, 1);

        start_backend_maps();
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 11259u);
        EXPECT_EQ(RelationMapOidToFilenode(1249, false), 11249u);
        EXPECT_EQ(RelationMapOidToFilenode(1262, true), 11262u);
        // Each map answers only for its own kind.
        EXPECT_EQ(RelationMapOidToFilenode(1262, false), InvalidOid);
        EXPECT_EQ(RelationMapOidToFilenode(1259, true), InvalidOid);
        EXPECT_EQ(RelationMapOidToFilenode(4242, false), InvalidOid);
    }));
}

// What a starting backend makes of a map file with one byte changed.
struct DamageCase {
    // The byte to change. Its highest bit is flipped, except at offset 4, where the lowest one is.
    size_t offset;
    const char *message; // null: the file is accepted
};

TEST_F(RelationMapTest, ADamagedMapFileIsFatalAtStart)
{
    // The table also pins the order of the checks. Changing byte 0, 3 or 7 breaks the checksum
    // too, yet the message must be about invalid data, so magic number and count are judged before
    // the checksum. Offsets 4 and 7 are the low and high byte of a little-endian count.
    const DamageCase cases[] = {
        {0, "contains invalid data"},          // magic number
        {3, "contains invalid data"},
        {4, "contains incorrect checksum"},    // count 2 -> 3, still within 0..62
        {7, "contains invalid data"},          // count made negative: compared unsigned
        {8, "contains incorrect checksum"},    // first slot's relation
        {12, "contains incorrect checksum"},   // first slot's file node
        {300, "contains incorrect checksum"},  // an unused slot
        {503, "contains incorrect checksum"},  // last byte under the checksum
        {504, "contains incorrect checksum"},  // the checksum itself
        {508, nullptr},                        // padding is not covered
        {511, nullptr},
    };
    ASSERT_TRUE(RunInBackend(harness, [] { bootstrap_maps(); }));
    const std::vector<unsigned char> good = read_bytes(kLocalMap);
    ASSERT_EQ(good.size(), 512u);
    for (const DamageCase &c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        std::vector<unsigned char> bad = good;
        // At offset 4 the usual 0x80 would turn the count 2 into 130, which is over 62 and would
        // be refused by the range check. Flipping 0x01 gives 3, a plausible count that only the
        // checksum can expose.
        bad[c.offset] ^= c.offset == 4 ? 0x01 : 0x80;
        write_bytes((harness.data_dir() + "/" + kLocalMap).c_str(), bad);
        if (c.message == nullptr) {
            // For the padding bytes a start without error is not enough: the lookup shows that the
            // map was really loaded from the changed file.
            EXPECT_TRUE(RunInBackend(harness, [] {
                attach_database();
                start_backend_maps();
                EXPECT_EQ(RelationMapOidToFilenode(1259, false), 11259u);
            }));
            continue;
        }
        std::string err = fatal_output(harness, [] {
            attach_database();
            start_backend_maps();
        });
        // Both the severity and the code are part of the expected text, so an ordinary ERROR with
        // the same wording would not pass.
        EXPECT_NE(err.find(std::string("FATAL:  XX000: relation mapping file \"base/1/qx_filenode.map\" ") + c.message),
                  std::string::npos)
            << err;
    }
}

TEST_F(RelationMapTest, AMissingOrShortMapFileIsFatalAtStart)
{
    ASSERT_TRUE(RunInBackend(harness, [] { bootstrap_maps(); }));
    std::string path = harness.data_dir() + "/" + kLocalMap;
    std::vector<unsigned char> good = read_bytes(path.c_str());
    // One byte short, with the remaining 511 all correct. The expected message is about reading,
    // so the length is noticed before the contents are judged.
    write_bytes(path.c_str(), std::vector<unsigned char>(good.begin(), good.begin() + 511));
    std::string err = fatal_output(harness, [] {
        attach_database();
        start_backend_maps();
    });
    EXPECT_NE(err.find("could not read relation mapping file \"base/1/qx_filenode.map\""), std::string::npos) << err;

    // With the file gone, the failure moves from reading to opening and has a message of its own.
    // A map that cannot be found is not taken for an empty one.
    unlink(path.c_str());
    err = fatal_output(harness, [] {
        attach_database();
        start_backend_maps();
    });
    EXPECT_NE(err.find("could not open relation mapping file \"base/1/qx_filenode.map\""), std::string::npos) << err;
}

TEST_F(RelationMapTest, AChangeIsSeenAtCommandEndAndWrittenAtCommit)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();

        StartTransactionCommand();
        // The last argument chooses when the change takes effect: false leaves it pending until
        // the command ends, true makes it visible to lookups at once.
        RelationMapUpdateMap(1259, 21259, false, false);
        // Pending until the command ends.
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 11259u);
        // Marks the current command id as used. CommandCounterIncrement() does nothing for a
        // command that has not used its id, and the pending change would then stay pending.
        GetCurrentCommandId(true);
        CommandCounterIncrement();
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 21259u);
        // Not on disk before commit.
        EXPECT_EQ(image_of(read_bytes(kLocalMap)).mappings[0].mapfilenode, 11259u);
        CommitTransactionCommand();

        RelMapFile local = image_of(read_bytes(kLocalMap));
        EXPECT_EQ(local.num_mappings, 2);
        EXPECT_EQ(local.mappings[0].mapfilenode, 21259u);
        // The entry that did not change must survive: commit merges the transaction's changes into
        // the map and writes a full image, not just the changed entries.
        EXPECT_EQ(local.mappings[1].mapfilenode, 11249u);
        // The shared map was not touched.
        EXPECT_EQ(image_of(read_bytes(kSharedMap)).mappings[0].mapfilenode, 11262u);
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 21259u);

        // A new backend reads the committed file.
        start_backend_maps();
        // The maps in memory were emptied just before, so this value can only have come from disk.
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 21259u);

        // A change still pending at commit (its command ended with nothing else written) is kept.
        StartTransactionCommand();
        RelationMapUpdateMap(1262, 21262, true, false);
        CommitTransactionCommand();
        EXPECT_EQ(image_of(read_bytes(kSharedMap)).mappings[0].mapfilenode, 21262u);
        EXPECT_EQ(RelationMapOidToFilenode(1262, true), 21262u);
    }));
}

// Covers both routes to an active change, an immediate one to the local map and a pending one to
// the shared map that a command end activates. The files are compared as whole byte vectors, so
// even a rewrite that altered only the padding would show.
TEST_F(RelationMapTest, AnAbortLeavesBothFilesAlone)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        std::vector<unsigned char> local_before = read_bytes(kLocalMap);
        std::vector<unsigned char> shared_before = read_bytes(kSharedMap);

        StartTransactionCommand();
        RelationMapUpdateMap(1259, 31259, false, true);
        RelationMapUpdateMap(1262, 31262, true, false);
        GetCurrentCommandId(true);
        CommandCounterIncrement();
        // Proves that the change was in force before the abort; without this, the checks below
        // could pass because nothing had ever been activated.
        EXPECT_EQ(RelationMapOidToFilenode(1262, true), 31262u);
        AbortCurrentTransaction();

        EXPECT_EQ(read_bytes(kLocalMap), local_before);
        EXPECT_EQ(read_bytes(kSharedMap), shared_before);
        EXPECT_EQ(RelationMapOidToFilenode(1259, false), 11259u);
        EXPECT_EQ(RelationMapOidToFilenode(1262, true), 11262u);
    }));
}

TEST_F(RelationMapTest, AMapHoldsSixtyTwoEntries)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        attach_database();
        SetProcessingMode(BootstrapProcessing);
        RelationMapInitialize();
        // Fills the slots exactly: ids 20000 to 20061 are 62 entries. The next new id, 20062, is
        // the first that has no slot.
        for (Oid i = 0; i < 62; i++)
            RelationMapUpdateMap(20000 + i, 30000 + i, false, true);
        // A full map still takes a change of an existing entry.
        RelationMapUpdateMap(20061, 40061, false, true);
        EXPECT_EQ(RelationMapOidToFilenode(20061, false), 40061u);
        auto err = catch_error([] { RelationMapUpdateMap(20062, 30062, false, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "ran out of space in relation map");
        EXPECT_EQ(err->sqlstate_text(), "XX000");
        RelationMapFinishBootstrap();
        SetProcessingMode(NormalProcessing);
        EXPECT_EQ(image_of(read_bytes(kLocalMap)).num_mappings, 62);
        // A full map file is a valid one.
        start_backend_maps();
        EXPECT_EQ(RelationMapOidToFilenode(20061, false), 40061u);
        EXPECT_EQ(RelationMapOidToFilenode(20000, false), 30000u);

        // The same limit for this transaction's own list of changes.
        RelationMapInitialize();
        // The maps were emptied above, so the 62 entries that follow can only be limited by the
        // transaction's own list, not by a loaded map that is already full.
        StartTransactionCommand();
        for (Oid i = 0; i < 62; i++)
            RelationMapUpdateMap(50000 + i, 60000 + i, false, true);
        err = catch_error([] { RelationMapUpdateMap(50062, 60062, false, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "ran out of space in relation map");
        // These relations must not reach commit, where they would be merged into the map file; the
        // abort drops them together with the failed update.
        AbortCurrentTransaction();
    }));
}

// The check belongs to commit, not to the update: recording a mapping for 4242 succeeds, and the
// error comes only when the change is to be merged into a map that has no entry for it.
TEST_F(RelationMapTest, CommitRefusesANewEntryUnlessSystemTableChangesAreAllowed)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        allowSystemTableMods = false;
        StartTransactionCommand();
        RelationMapUpdateMap(4242, 14242, false, true);
        auto err = catch_error([] { CommitTransactionCommand(); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "attempt to apply a mapping to unmapped relation 4242");
        // The failed commit leaves the transaction to be cleaned up. After the abort the file
        // still has its two entries, so the refusal came before anything was written.
        AbortCurrentTransaction();
        EXPECT_EQ(image_of(read_bytes(kLocalMap)).num_mappings, 2);

        // The same steps with the setting on: the merge now appends 4242 as a third slot behind
        // the two from bootstrap. The setting is process-wide and is turned off again after the
        // commit.
        allowSystemTableMods = true;
        StartTransactionCommand();
        RelationMapUpdateMap(4242, 14242, false, true);
        CommitTransactionCommand();
        allowSystemTableMods = false;
        RelMapFile local = image_of(read_bytes(kLocalMap));
        ASSERT_EQ(local.num_mappings, 3);
        EXPECT_EQ(local.mappings[2].mapoid, 4242u);
        EXPECT_EQ(local.mappings[2].mapfilenode, 14242u);
    }));
}

TEST_F(RelationMapTest, RefusedChanges)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        StartTransactionCommand();

        // Even an immediate change is refused below the top level. The subtransaction is rolled
        // back afterwards so that the checks that follow run in the outer transaction again.
        BeginInternalSubTransaction(nullptr);
        auto err = catch_error([] { RelationMapUpdateMap(1259, 1, false, true); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot change relation mapping within subtransaction");
        RollbackAndReleaseCurrentSubTransaction();

        // Relation 1259 does have a mapping, but a committed one. Removal searches only the
        // changes of the current transaction, so it reports nothing to remove.
        err = catch_error([] { RelationMapRemoveMapping(1259); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not find temporary mapping for relation 1259");

        // Nothing changed: PREPARE is allowed.
        EXPECT_FALSE(catch_error([] { AtPrepare_RelationMap(); }).has_value());
        // A change that is only pending is enough to forbid PREPARE; no command end is needed
        // first.
        RelationMapUpdateMap(1249, 21249, false, false);
        err = catch_error([] { AtPrepare_RelationMap(); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cannot PREPARE a transaction that modified relation mapping");
        EXPECT_EQ(err->sqlstate_text(), "0A000");
        AbortCurrentTransaction();
    }));
}

TEST_F(RelationMapTest, ATemporaryMappingIsTakenBack)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        StartTransactionCommand();
        RelationMapUpdateMap(7001, 17001, false, true);
        RelationMapUpdateMap(7002, 17002, false, true);
        RelationMapUpdateMap(7003, 17003, false, true);
        // The last slot: gone, and not found again in the slot it left.
        RelationMapRemoveMapping(7003);
        EXPECT_EQ(RelationMapOidToFilenode(7003, false), InvalidOid);
        // Had the removal only cleared the slot without lowering the count, this second call could
        // still find the entry.
        auto err = catch_error([] { RelationMapRemoveMapping(7003); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not find temporary mapping for relation 7003");
        // The first slot: the last one moves into it.
        RelationMapRemoveMapping(7001);
        EXPECT_EQ(RelationMapOidToFilenode(7001, false), InvalidOid);
        // After 7003 went, 7001 was in slot 0 and 7002 in slot 1. Removing 7001 moves 7002 into
        // slot 0, and it must still be found there with its own file node.
        EXPECT_EQ(RelationMapOidToFilenode(7002, false), 17002u);
        // 7002 is still in the list and belongs to no mapped relation, so the case ends by abort
        // and not by commit.
        AbortCurrentTransaction();
    }));
}

TEST_F(RelationMapTest, AnInvalidationReloadsOnlyALoadedMap)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        // Another backend's commit, as its file shows it.
        RelMapFile local = image_of(read_bytes(kLocalMap));
        local.mappings[1].mapfilenode = 51249;
        // The checksum has to be recomputed over the edited image, or the reload would stop at the
        // check and not show the new file node.
        local.crc = qx_crc32(&local, 504);
        std::vector<unsigned char> bytes(sizeof(local));
        memcpy(bytes.data(), &local, sizeof(local));
        write_bytes(kLocalMap, bytes);

        // Rewriting the file alone changes nothing for a running backend; lookups are answered
        // from memory. The argument of RelationMapInvalidate() names the map, true for shared and
        // false for local, so only the second call picks up 51249.
        EXPECT_EQ(RelationMapOidToFilenode(1249, false), 11249u);
        RelationMapInvalidate(true);
        EXPECT_EQ(RelationMapOidToFilenode(1249, false), 11249u);
        RelationMapInvalidate(false);
        EXPECT_EQ(RelationMapOidToFilenode(1249, false), 51249u);

        // Not loaded: nothing is read, so a missing file does no harm.
        RelationMapInitialize();
        unlink(kLocalMap);
        RelationMapInvalidateAll();
        // The local map is still empty, so the lookup finds nothing, and the missing file was not
        // opened.
        EXPECT_EQ(RelationMapOidToFilenode(1249, false), InvalidOid);
    }));
}

// A RelMap record as the log holds it: header, then database, tablespace, byte count and image.
std::vector<char> relmap_record(uint8 info, Oid dbid, Oid tsid, int32 nbytes, const RelMapFile &image)
{
    // The buffer holds a full 512-byte image whatever nbytes says. That lets a caller claim a
    // wrong size, such as 511 or 513, in a record whose memory is still all there.
    std::vector<char> rec(SizeOfXLogRecord + MinSizeOfRelmapUpdate + sizeof(RelMapFile));
    auto *hdr = reinterpret_cast<XLogRecordHeader *>(rec.data());
    hdr->xl_info = info;
    hdr->xl_rmid = RM_RELMAP_ID;
    // The record's length counts what follows the header, so the header size is taken off.
    hdr->xl_len = uint32(rec.size() - SizeOfXLogRecord);
    xl_relmap_update xlrec{dbid, tsid, nbytes};
    memcpy(rec.data() + SizeOfXLogRecord, &xlrec, MinSizeOfRelmapUpdate);
    memcpy(rec.data() + SizeOfXLogRecord + MinSizeOfRelmapUpdate, &image, sizeof(image));
    return rec;
}

TEST_F(RelationMapTest, ReplayRewritesTheFileNamedByTheRecord)
{
    ASSERT_TRUE(RunInBackend(harness, [] {
        bootstrap_maps();
        start_backend_maps();
        // Neither the magic number nor the checksum is set in this image. Replay has to supply
        // both when it writes the file, and the checks below look for them.
        RelMapFile image{};
        image.num_mappings = 1;
        image.mappings[0] = {1262, 61262};
        // No database together with tablespace 1664 names the shared map; the second record, with
        // this backend's own database and tablespace, names the local one.
        std::vector<char> rec = relmap_record(XLOG_RELMAP_UPDATE, InvalidOid, 1664, 512, image);
        relmap_redo(XLogRecPtr{0, 0}, reinterpret_cast<XLogRecordHeader *>(rec.data()));
        RelMapFile shared = image_of(read_bytes(kSharedMap));
        EXPECT_EQ(shared.magic, 0x592717);
        EXPECT_EQ(shared.mappings[0].mapfilenode, 61262u);
        EXPECT_EQ(shared.crc, qx_crc32(&shared, 504));
        // No invalidation is called here: replay itself brings the map in memory up to date in the
        // process that runs it.
        EXPECT_EQ(RelationMapOidToFilenode(1262, true), 61262u);
        // The local map is not the record's.
        EXPECT_EQ(image_of(read_bytes(kLocalMap)).mappings[0].mapfilenode, 11259u);

        image.mappings[0] = {1259, 71259};
        rec = relmap_record(XLOG_RELMAP_UPDATE, kDatabase, kDefaultTablespace, 512, image);
        relmap_redo(XLogRecPtr{0, 0}, reinterpret_cast<XLogRecordHeader *>(rec.data()));
        EXPECT_EQ(image_of(read_bytes(kLocalMap)).mappings[0].mapfilenode, 71259u);
    }));
}

// A record that cannot be understood must stop the process, so fatal_output() serves here as well
// and the text to look for begins with PANIC. The first case has a correct size and the other two
// a correct operation, so each message has a single cause.
TEST_F(RelationMapTest, ReplayPanicsOnAForeignRecord)
{
    struct BadRecord {
        uint8 info;
        int32 nbytes;
        const char *message;
    } cases[] = {
        {0x10, 512, "relmap_redo: unknown op code 16"},
        {XLOG_RELMAP_UPDATE, 511, "relmap_redo: wrong size 511 in relmap update record"},
        {XLOG_RELMAP_UPDATE, 513, "relmap_redo: wrong size 513 in relmap update record"},
    };
    for (const BadRecord &c : cases) {
        SCOPED_TRACE(c.message);
        std::string err = fatal_output(harness, [&] {
            attach_database();
            std::vector<char> rec = relmap_record(c.info, kDatabase, kDefaultTablespace, c.nbytes, RelMapFile{});
            relmap_redo(XLogRecPtr{0, 0}, reinterpret_cast<XLogRecordHeader *>(rec.data()));
        });
        EXPECT_NE(err.find(std::string("PANIC:  XX000: ") + c.message), std::string::npos) << err;
    }
}

TEST(RelationMapDesc, DescribesUpdatesAndNothingElse)
{
    xl_relmap_update xlrec{5, 1663, 512};
    StringInfoData buf;
    initStringInfo(&buf);
    // The description function gets the record's data without a header, unlike relmap_redo(), so
    // the struct is passed directly.
    relmap_desc(&buf, XLOG_RELMAP_UPDATE, reinterpret_cast<char *>(&xlrec));
    EXPECT_STREQ(buf.data, "update relmap: database 5 tablespace 1663 size 512");
    // The function appends to the buffer, so it is emptied between calls; otherwise the next
    // comparison would see two texts in a row.
    resetStringInfo(&buf);
    // Full-page-image bits below the operation's own do not change it.
    relmap_desc(&buf, XLOG_RELMAP_UPDATE | 0x01, reinterpret_cast<char *>(&xlrec));
    EXPECT_STREQ(buf.data, "update relmap: database 5 tablespace 1663 size 512");
    resetStringInfo(&buf);
    relmap_desc(&buf, 0x10, reinterpret_cast<char *>(&xlrec));
    EXPECT_STREQ(buf.data, "UNKNOWN");
    pfree(buf.data);
}

} // namespace
