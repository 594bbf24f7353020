// Statistics datagrams, the collector's acceptance rules and receive
// actions, the statistics file, and the socket set-up, in one process: the
// test plays backend and collector over the real loopback socket.
#include "corvex.h"

#include "qxmaster/qxstat.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "support/report_recorder.h"
#include "support/scratch_dir.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// Both ends of the collector live in this fixture. Reporting functions send datagrams to
// qxStatSock, drain() reads them back from the same descriptor, and deliver() hands them to
// qxstat_accept_message, which changes the records under qxStatDBHash. Those are process globals,
// so SetUp builds them anew and TearDown empties and restores them. A test that skips drain()
// leaves its datagrams queued, where the next drain() picks them up.
class StatsProcess : public ::testing::Test {
  protected:
    ScratchDir dir;
    std::string saved_cwd;
    Oid saved_db = InvalidOid;

    static void SetUpTestSuite()
    {
        InitializeGUCOptions();
        // Both paths are relative and set once for the suite. They resolve against the current
        // directory, so each test gets its own files through the chdir in SetUp.
        qxstat_stat_tmpname = strdup("qx_stat_tmp/qxstat.tmp");
        qxstat_stat_filename = strdup("qx_stat_tmp/qxstat.stat");
    }
    // The order matters: the chdir must precede the mkdir calls and the read of the statistics
    // file, because those use relative paths. The host name is set before qxstat_init resolves it,
    // and set again for each test because one test leaves an unresolvable name behind.
    void SetUp() override
    {
        char buf[4096];
        saved_cwd = getcwd(buf, sizeof(buf)) != nullptr ? buf : "/";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        mkdir("global", 0700);
        mkdir("qx_stat_tmp", 0700);
        saved_db = MyDatabaseId;
        // The reports take their database from MyDatabaseId, so tests expect 5 at offset 8 of a
        // message and look for the delivered counts in record 5.
        MyDatabaseId = 5;
        qxstat_collector_host = "localhost";
        {
            ReportRecorder quiet;
            qxstat_init();
        }
        ASSERT_GE(qxStatSock, 0);
        // The default role is the collector's, which lets tests create and change records
        // directly. Tests that read the file as a backend clear this flag first, which also
        // changes the level at which a corrupted file is reported: WARNING for a backend, LOG for
        // the collector.
        qxStatRunningInCollector = true;
        qxstat_clear_snapshot();
        // The table is read after the snapshot is cleared, since clearing would drop the memory it
        // lives in. The scratch directory holds no file yet, so the read gives an empty table for
        // the collector to fill.
        qxStatDBHash = qxstat_read_statsfile(InvalidOid, true);
        last_statrequest = last_statwrite = 0;
    }
    void TearDown() override
    {
        // Counts a test made and never reported would travel with the next test's report.
        qxstat_report_stat(true);
        // Draining comes after the forced report and before the close, so that what the report
        // just sent is read while the socket is still open. When a test has left qxStatSock at -1,
        // drain() returns at once and the close is skipped.
        drain();
        if (qxStatSock >= 0)
            close(qxStatSock);
        qxStatSock = -1;
        qxstat_clear_snapshot();
        qxStatRunningInCollector = false;
        // A failed socket set-up switches track_counts off for the whole process. Without this
        // line the tests that run afterwards would find counting disabled.
        SetConfigOption("track_counts", "on", QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
        MyDatabaseId = saved_db;
        (void) chdir(saved_cwd.c_str());
    }
    // Every datagram waiting on the socket, in order.
    std::vector<Bytes> drain()
    {
        std::vector<Bytes> got;
        for (;;) {
            // The loop ends after 100 ms of silence, so a check that nothing was sent costs that
            // long, and tests about timing must allow for it. A negative descriptor ends the loop
            // before poll is called.
            struct pollfd p = {qxStatSock, POLLIN, 0};
            if (qxStatSock < 0 || poll(&p, 1, 100) <= 0)
                return got;
            // The buffer is larger than the longest message expected here, 1000 bytes. The length
            // recv returns is therefore the datagram's true length and not a truncated one, which
            // the size checks depend on.
            Bytes b(2000);
            ssize_t n = recv(qxStatSock, b.data(), b.size(), 0);
            if (n < 0)
                return got;
            b.resize(size_t(n));
            got.push_back(b);
        }
    }
    static std::vector<size_t> sizes(const std::vector<Bytes> &msgs)
    {
        std::vector<size_t> out;
        for (const Bytes &m : msgs)
            out.push_back(m.size());
        return out;
    }
    // Reads a field in the machine's own byte order; memcpy avoids relying on alignment. The
    // offsets in use are 0 for the kind, 4 for the announced size, 8 for the database and 12 for
    // the entry count. The caller must make sure that off + 4 bytes exist.
    static int32 field32(const Bytes &m, size_t off)
    {
        int32 v;
        memcpy(&v, m.data() + off, 4);
        return v;
    }
    // Passes every received datagram to the collector's acceptance.
    void deliver(const std::vector<Bytes> &msgs)
    {
        for (const Bytes &m : msgs)
            qxstat_accept_message(m.data(), int(m.size()));
    }
    // Both lookups pass false for creation, so asking about a record never brings it into being.
    // Null means that either the database or the table is unknown.
    static CollectorTableEntry *table(Oid db, Oid rel)
    {
        CollectorDbEntry *d = qxstat_get_db_entry(db, false);
        return d == nullptr ? nullptr : qxstat_get_tab_entry(d, rel, false);
    }
};

// A bare relation descriptor that the counting code accepts.
struct FakeRelation {
    // rel.rd_rel points at form in the same object, so a FakeRelation must stay where it was
    // built: a copied or moved one would still point at the form of the old object.
    FormData_qx_class form = {};
    RelationData rel = {};
    FakeRelation(Oid id, char kind = 'r', bool shared = false)
    {
        form.relkind = kind;
        form.relisshared = shared;
        rel.rd_id = id;
        rel.rd_rel = &form;
    }
};

// The entry of key in an oid-keyed table, or null.
void *find_oid(DynaHashTable *table, Oid key)
{
    return hash_search(table, &key, HT_LOOKUP, nullptr);
}

// Copies the message with the size its own header announces, unlike datagram(), which writes that
// field itself. A len above the size of the message leaves zero bytes at the end.
template <typename Msg>
Bytes bytes_of(const Msg &m, size_t len = sizeof(Msg))
{
    Bytes b(len);
    memcpy(b.data(), &m, std::min(len, sizeof(Msg)));
    return b;
}

// The sizes follow from a 40-byte head and 104 bytes per table. Nine tables give 40 + 9 * 104 =
// 976 bytes; the tenth starts a message of 40 + 104 = 144; nineteen give two full messages and one
// of 144.
TEST_F(StatsProcess, TableCountsPackNineEntriesPerMessage)
{
    // Both sides of the limit: 9 tables fill one message, 10 and 19 start new ones.
    struct Case {
        int tables;
        std::vector<size_t> sizes;
    } cases[] = {
        {9, {976}},
        {10, {976, 40 + 104}},
        {19, {976, 976, 40 + 104}},
    };
    for (const Case &c : cases) {
        std::vector<FakeRelation> rels;
        // Reserving up front keeps the vector from reallocating. Growth would move the
        // descriptors, and their rd_rel pointers would be left pointing into freed memory.
        rels.reserve(size_t(c.tables));
        for (int i = 0; i < c.tables; i++) {
            rels.emplace_back(Oid(20000 + i));
            qxstat_initstats(&rels.back().rel);
            ASSERT_NE(rels.back().rel.pgstat_info, nullptr);
            qxstat_count_heap_scan(&rels.back().rel);
        }
        qxstat_report_stat(true);
        std::vector<Bytes> msgs = drain();
        EXPECT_EQ(sizes(msgs), c.sizes) << c.tables << " tables";
        for (const Bytes &m : msgs) {
            EXPECT_EQ(field32(m, 0), QXSTAT_MTYPE_TABSTAT);
            EXPECT_EQ(field32(m, 4), int32(m.size()));
            EXPECT_EQ(field32(m, 8), 5); // the database
        }
        // The counts were sent: nothing is left for the next report.
        qxstat_report_stat(true);
        EXPECT_TRUE(drain().empty());
    }
}

// One relation belongs to database 5, one is shared and one is a view. The first two must leave in
// separate messages of 40 + 104 = 144 bytes, because a message names a single database in its
// head, and shared relations are recorded under 0.
TEST_F(StatsProcess, SharedRelationsGoInTheirOwnMessageForDatabaseZero)
{
    FakeRelation local(30001), shared(30002, 'r', true), view(30003, 'v');
    for (FakeRelation *r : {&local, &shared, &view})
        qxstat_initstats(&r->rel);
    EXPECT_EQ(view.rel.pgstat_info, nullptr); // views are not counted
    // The scans are counted before AtEOXact_QxStat(true), which adds the one commit. The report is
    // sent after it, so the same message carries both the scan and the commit.
    qxstat_count_heap_scan(&local.rel);
    qxstat_count_heap_scan(&shared.rel);
    AtEOXact_QxStat(true);
    // The end of a transaction drops the snapshot context, where this process keeps the collector's tables.
    qxStatDBHash = qxstat_read_statsfile(InvalidOid, true);
    qxstat_report_stat(true);
    std::vector<Bytes> msgs = drain();
    ASSERT_EQ(sizes(msgs), (std::vector<size_t>{144, 144}));
    EXPECT_EQ(field32(msgs[0], 8), 5);
    EXPECT_EQ(field32(msgs[0], 16), 1); // the committed transaction travels with the database's message
    EXPECT_EQ(field32(msgs[1], 8), 0);
    EXPECT_EQ(field32(msgs[1], 16), 0);
    deliver(msgs);
    ASSERT_NE(table(0, 30002), nullptr);
    EXPECT_EQ(table(0, 30002)->numscans, 1);
    EXPECT_EQ(table(5, 30002), nullptr);
    EXPECT_EQ(qxstat_get_db_entry(5, false)->n_xact_commit, 1);
}

// The first, forced report sets the time from which the 500 ms are measured. The unforced one
// comes about 100 ms later, after the wait in drain(), and sends nothing. Its counts are kept, not
// lost: the report after the 550 ms sleep sends them without any new scan being counted.
TEST_F(StatsProcess, ReportsComeAtMostEvery500Milliseconds)
{
    FakeRelation r(30010);
    qxstat_initstats(&r.rel);
    qxstat_count_heap_scan(&r.rel);
    qxstat_report_stat(true);
    EXPECT_EQ(drain().size(), 1u);
    qxstat_initstats(&r.rel);
    qxstat_count_heap_scan(&r.rel);
    qxstat_report_stat(false); // right after the last one: held back
    EXPECT_TRUE(drain().empty());
    usleep(550 * 1000);
    qxstat_report_stat(false);
    EXPECT_EQ(drain().size(), 1u);
}

// A function message has a 16-byte head and 32 bytes per entry, so thirty fill it with 16 + 30 *
// 32 = 976 bytes and the thirty-first travels alone in 48. Each function is started and ended once
// to leave a pending entry.
TEST_F(StatsProcess, FunctionCountsPackThirtyEntriesPerMessage)
{
    int saved = qxstat_track_functions;
    qxstat_track_functions = 2;
    struct Case {
        int functions;
        std::vector<size_t> sizes;
    } cases[] = {{30, {976}}, {31, {976, 16 + 32}}};
    for (const Case &c : cases) {
        for (int i = 0; i < c.functions; i++) {
            ResolvedFunction fn = {};
            fn.function_oid = Oid(40000 + i);
            // Level 1 lies below the track_functions value of 2 set above, which makes the
            // function tracked. At an equal level usage.fs would be null and there would be
            // nothing to report.
            fn.stats_level = 1;
            FunctionCallFrame frame = {};
            frame.function = &fn;
            QxStatFunctionCallUsage usage;
            qxstat_init_function_usage(&frame, &usage);
            ASSERT_NE(usage.fs, nullptr);
            qxstat_end_function_usage(&usage, true);
        }
        qxstat_report_stat(true);
        std::vector<Bytes> msgs = drain();
        EXPECT_EQ(sizes(msgs), c.sizes) << c.functions << " functions";
        for (const Bytes &m : msgs)
            EXPECT_EQ(field32(m, 0), QXSTAT_MTYPE_FUNCSTAT);
    }
    qxstat_track_functions = saved;
}

// A function is timed when track_functions is greater than its stats_level. Equality is not
// enough: 1 against 1 is untracked, 1 against 2 is tracked.
TEST_F(StatsProcess, TrackFunctionsLevelsDecideWhatIsTimed)
{
    // level of the function, track_functions, tracked
    struct Case {
        int level, track;
        bool tracked;
    } cases[] = {{0, 0, false}, {0, 1, true}, {1, 1, false}, {1, 2, true}, {2, 2, false}};
    int saved = qxstat_track_functions;
    for (const Case &c : cases) {
        qxstat_track_functions = c.track;
        ResolvedFunction fn = {};
        fn.function_oid = 41000;
        fn.stats_level = uint8(c.level);
        FunctionCallFrame frame = {};
        frame.function = &fn;
        QxStatFunctionCallUsage usage;
        qxstat_init_function_usage(&frame, &usage);
        EXPECT_EQ(usage.fs != nullptr, c.tracked) << c.level << " " << c.track;
        // The end call is made for untracked functions too, so it has to accept a usage whose fs
        // is null.
        qxstat_end_function_usage(&usage, true);
    }
    qxstat_track_functions = saved;
    drain();
}

// Three nested calls of one function share a single pending entry. The 20 ms sleep lies inside all
// three, so adding up each call's elapsed time would give about 60 ms, where the entry must show
// about 20.
TEST_F(StatsProcess, RecursiveCallsCountEachCallAndTheOutermostTime)
{
    int saved = qxstat_track_functions;
    qxstat_track_functions = 2;
    ResolvedFunction fn = {};
    fn.function_oid = 42000;
    fn.stats_level = 1;
    FunctionCallFrame frame = {};
    frame.function = &fn;
    QxStatFunctionCallUsage outer, middle, inner;
    qxstat_init_function_usage(&frame, &outer);
    qxstat_init_function_usage(&frame, &middle);
    qxstat_init_function_usage(&frame, &inner);
    usleep(20 * 1000);
    // The calls end in the reverse order of their start, as real nested calls do. The time of an
    // inner call has to be known before the outer one can leave it out of its self time.
    qxstat_end_function_usage(&inner, true);
    qxstat_end_function_usage(&middle, true);
    qxstat_end_function_usage(&outer, true);
    // The entry is looked up before any report, while the counts are still pending in the backend.
    // The final report in TearDown sends them off.
    PendingFunctionCounts *fs = find_funcstat_entry(42000);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->f_numcalls, 3);
    int64 total = int64(fs->f_time.tv_sec) * 1000000 + fs->f_time.tv_usec;
    int64 self = int64(fs->f_time_self.tv_sec) * 1000000 + fs->f_time_self.tv_usec;
    // Counted once, not three times: the total is the outermost call's, as is the self time.
    EXPECT_GE(total, 20000);
    // The upper bound tells one count of the sleep from two: counted twice, it would be at least
    // 40 ms. That leaves just under 20 ms for a sleep that runs long. Self time equals the total
    // because the function calls nothing but itself.
    EXPECT_LT(total, 40000);
    EXPECT_EQ(self, total);
    qxstat_track_functions = saved;
    drain();
}

// A purge has a 16-byte head and 4 bytes per identifier. 246 of them make 16 + 984 = 1000 bytes,
// one more makes a second message of 20, and 300 leave 54 for a second one of 232. With no
// identifiers no message is sent, not even an empty one.
TEST_F(StatsProcess, PurgesCarry246IdentifiersPerMessage)
{
    struct Case {
        int n;
        std::vector<size_t> sizes;
    } cases[] = {{246, {1000}}, {247, {1000, 20}}, {300, {1000, 16 + 54 * 4}}, {0, {}}};
    for (const Case &c : cases) {
        std::vector<Oid> oids;
        for (int i = 0; i < c.n; i++)
            oids.push_back(Oid(50000 + i));
        qxstat_send_purges(QXSTAT_MTYPE_TABPURGE, 5, oids.data(), c.n);
        std::vector<Bytes> msgs = drain();
        EXPECT_EQ(sizes(msgs), c.sizes) << c.n << " identifiers";
        if (c.n == 300) {
            EXPECT_EQ(field32(msgs[0], 12), 246);
            EXPECT_EQ(field32(msgs[1], 12), 54);
            // Offset 16 is the first identifier of the second message. The first message took
            // indexes 0 to 245, so this is index 246, or 50000 + 246: none is skipped or sent
            // twice at the boundary.
            EXPECT_EQ(Oid(field32(msgs[1], 16)), Oid(50246));
        }
    }
}

TEST_F(StatsProcess, BackgroundWriterCountsAreSentOnce)
{
    BgWriterStats = {};
    BgWriterStats.bufAlloc = 3;
    // Two calls in a row yield one datagram, so counts already sent are not sent again. The
    // collector adds up what it receives, and a repeat would turn the 3 into 6.
    qxstat_send_bgwriter();
    qxstat_send_bgwriter();
    std::vector<Bytes> msgs = drain();
    ASSERT_EQ(sizes(msgs), (std::vector<size_t>{88}));
    EXPECT_EQ(field32(msgs[0], 0), QXSTAT_MTYPE_BGWRITER);
    deliver(msgs);
    EXPECT_EQ(globalStats.buf_alloc, 3);
}

// With qxStatSock at -1 each of these functions must return without sending or failing. Backends
// call them without checking first whether statistics are being collected.
TEST_F(StatsProcess, WithoutASocketNothingIsSent)
{
    int sock = qxStatSock;
    qxStatSock = -1;
    FakeRelation r(30020);
    qxstat_initstats(&r.rel);
    EXPECT_EQ(r.rel.pgstat_info, nullptr);
    BgWriterStats.bufAlloc = 1;
    qxstat_send_bgwriter();
    qxstat_ping();
    qxstat_send_inquiry(1);
    qxstat_report_deadlock();
    qxstat_report_tempfile(100);
    qxstat_report_vacuum(30020, false, 1);
    qxstat_report_recovery_conflict(4);
    qxstat_drop_database(5);
    qxstat_reset_counters();
    qxstat_reset_shared_counters("no such target"); // no error either
    qxstat_vacuum_stat();
    qxstat_report_stat(true);
    // The real socket has to be back before drain(). With -1 drain() would return an empty list at
    // once, and the check would pass no matter what had been sent.
    qxStatSock = sock;
    EXPECT_TRUE(drain().empty());
    // The allocation counted above was never sent. Clearing it keeps it out of later background
    // writer messages in this process.
    BgWriterStats = {};
}

// The same deadlock call is silent with the setting off and sends its 12 bytes, an 8-byte header
// and the database, with it on. The second half shows that the silence came from the setting and
// not from a dead socket.
TEST_F(StatsProcess, TrackCountsOffSendsNoOneShotReports)
{
    SetConfigOption("track_counts", "off", QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
    qxstat_report_deadlock();
    qxstat_report_tempfile(10);
    qxstat_report_vacuum(1, false, 1);
    EXPECT_TRUE(drain().empty());
    SetConfigOption("track_counts", "on", QXC_INTERNAL, GUC_SOURCE_OVERRIDE);
    qxstat_report_deadlock();
    EXPECT_EQ(sizes(drain()), (std::vector<size_t>{12}));
}

// ---- acceptance ----

StatsMsgTabstat tabstat_with(int32 n)
{
    StatsMsgTabstat m = {};
    m.m_hdr.m_type = QXSTAT_MTYPE_TABSTAT;
    m.m_databaseid = 7;
    m.m_nentries = n;
    m.m_xact_commit = 1;
    // Fills all the slots the message has, whatever n says. Callers pass counts such as -1 or 10
    // to test the limits, and using n as the loop bound would run past the array.
    for (int i = 0; i < QXSTAT_NUM_TABENTRIES; i++) {
        m.m_entry[i].t_id = Oid(60000 + i);
        m.m_entry[i].t_counts.t_tuples_inserted = 1;
    }
    return m;
}

StatsMsgPurge purge_with(StatsMsgKind kind, int32 n)
{
    StatsMsgPurge m = {};
    m.m_hdr.m_type = kind;
    m.m_databaseid = 7;
    m.m_nentries = n;
    // Fills every slot regardless of n, which may be negative or too large. The first identifier,
    // 60000, is the table that the acceptance test plants, so an accepted table purge removes it.
    for (int i = 0; i < QXSTAT_NUM_PURGE_OIDS; i++)
        m.m_objectid[i] = Oid(60000 + i);
    return m;
}

StatsMsgFuncstat funcstat_with(int32 n)
{
    StatsMsgFuncstat m = {};
    m.m_hdr.m_type = QXSTAT_MTYPE_FUNCSTAT;
    m.m_databaseid = 7;
    m.m_nentries = n;
    // As above, the loop runs over the slots and not over n. The first entry is function 61000
    // with one call.
    for (int i = 0; i < QXSTAT_NUM_FUNCENTRIES; i++) {
        m.m_entry[i].f_id = Oid(61000 + i);
        m.m_entry[i].f_numcalls = 1;
    }
    return m;
}

// A datagram as it arrives: len bytes of m (zero-padded), announcing announced bytes.
template <typename Msg>
Bytes datagram(Msg m, size_t len, int32 announced = -1)
{
    // The message is cut when len is shorter and padded with zeros when it is longer. For example,
    // a 24-byte message with len 20 and announced 24 arrives four bytes short of what its header
    // promises. By default the header announces the real length.
    Bytes b(len, 0);
    memcpy(b.data(), &m, std::min(len, sizeof(Msg)));
    int32 size = announced >= 0 ? announced : int32(len);
    // Below 8 bytes there is no complete header, and writing the size field would go past the end
    // of the buffer.
    if (len >= 8)
        memcpy(b.data() + 4, &size, 4);
    return b;
}

// The heap copy of a datagram is exactly its length, so a read past its end is caught by the address checker.
void accept_exact(const Bytes &b)
{
    std::vector<char> exact(b.begin(), b.end());
    qxstat_accept_message(exact.data(), int(exact.size()));
}

TEST_F(StatsProcess, CountedMessagesAreAcceptedOnlyWithinTheirLimits)
{
    struct Case {
        const char *what;
        Bytes bytes;
        bool accepted;
    };
    // The announced size equals the real length in all these cases, so it is the entry count that
    // decides. The count must lie between 0 and the limit and must explain the length exactly: two
    // table entries need 40 + 2 * 104 = 248 bytes, so 144 is refused, and one entry in 248 is
    // refused as well.
    std::vector<Case> cases = {
        {"9 table entries, 976 bytes", datagram(tabstat_with(9), 976), true},
        {"0 table entries, 40 bytes", datagram(tabstat_with(0), 40), true},
        {"10 table entries in 976 bytes", datagram(tabstat_with(10), 976), false},
        {"negative table count", datagram(tabstat_with(-1), 40), false},
        {"2 table entries, length of 1", datagram(tabstat_with(2), 144), false},
        {"1 table entry, length of 2", datagram(tabstat_with(1), 248), false},
        {"table counts shorter than their head", datagram(tabstat_with(0), 12), false},
        {"246 purged, 1000 bytes", datagram(purge_with(QXSTAT_MTYPE_TABPURGE, 246), 1000), true},
        {"247 purged in 1000 bytes", datagram(purge_with(QXSTAT_MTYPE_TABPURGE, 247), 1000), false},
        {"negative purge count", datagram(purge_with(QXSTAT_MTYPE_TABPURGE, -3), 16), false},
        {"function purge of 300", datagram(purge_with(QXSTAT_MTYPE_FUNCPURGE, 300), 1000), false},
        {"30 function entries, 976 bytes", datagram(funcstat_with(30), 976), true},
        {"31 function entries in 976 bytes", datagram(funcstat_with(31), 976), false},
        {"function count disagreeing with length", datagram(funcstat_with(3), 16 + 2 * 32), false},
    };
    for (const Case &c : cases) {
        // A fresh database record with one table and one function to purge.
        CollectorDbEntry *db = qxstat_get_db_entry(7, true);
        CollectorTableEntry *t = qxstat_get_tab_entry(db, 60000, true);
        t->tuples_inserted = 100;
        Oid fid = 61000;
        auto *f = static_cast<CollectorFunctionEntry *>(hash_search(db->functions, &fid, HT_INSERT, nullptr));
        // Starting from 100 makes an added call visible, since an accepted function message turns
        // it into 101. A refused one leaves 100.
        f->f_numcalls = 100;
        accept_exact(c.bytes);
        int32 kind = field32(c.bytes, 0);
        // Acceptance is judged by its effect on the records, and the kind of the message decides
        // which effect to look for: a commit added, the planted table gone, the planted function
        // gone, or a changed call count.
        bool changed;
        if (kind == QXSTAT_MTYPE_TABSTAT)
            changed = db->n_xact_commit != 0; // every case carries one committed transaction
        else if (kind == QXSTAT_MTYPE_TABPURGE)
            changed = table(7, 60000) == nullptr;
        else if (kind == QXSTAT_MTYPE_FUNCPURGE)
            changed = find_oid(db->functions, 61000) == nullptr;
        else
            changed = f->f_numcalls != 100;
        EXPECT_EQ(changed, c.accepted) << c.what;
        // Dropping the database gives the next case zeroed counters. It also ends the life of db,
        // t and f, which must not be used after this point.
        StatsMsgDatabase drop = {{QXSTAT_MTYPE_DROPDB, 12}, 7};
        qxstat_accept_message(&drop, sizeof(drop));
        ASSERT_EQ(qxstat_get_db_entry(7, false), nullptr);
    }
}

// Database 8 has no record at first, so a refused message must leave it that way; even an empty
// record would show that the message had been acted on. The cases cover a length differing from
// the announced size in either direction, a datagram too short for a header, and kinds outside the
// known range.
TEST_F(StatsProcess, MalformedOrForeignKindsChangeNothing)
{
    StatsMsgDatabase deadlock = {{QXSTAT_MTYPE_DEADLOCK, 12}, 8};
    StatsMsgTempFile temp = {{QXSTAT_MTYPE_TEMPFILE, 24}, 8, 4096};
    struct Case {
        const char *what;
        Bytes bytes;
    };
    StatsMsgDatabase kind0 = {{QXSTAT_MTYPE_DUMMY, 12}, 8};
    StatsMsgDatabase kind17 = {{17, 12}, 8};
    StatsMsgDatabase negative = {{-1, 12}, 8};
    std::vector<Case> cases = {
        {"announces 24, 20 arrive", datagram(temp, 20, 24)},
        {"announces 12, 16 arrive", datagram(deadlock, 16, 12)},
        {"shorter than a header", datagram(deadlock, 7, 7)},
        {"kind 0", bytes_of(kind0)},
        {"kind 17", bytes_of(kind17)},
        {"negative kind", bytes_of(negative)},
    };
    for (const Case &c : cases) {
        accept_exact(c.bytes);
        EXPECT_EQ(qxstat_get_db_entry(8, false), nullptr) << c.what;
    }
    // The same messages whole are applied.
    accept_exact(bytes_of(temp));
    accept_exact(bytes_of(deadlock));
    CollectorDbEntry *db = qxstat_get_db_entry(8, false);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->n_temp_files, 1);
    EXPECT_EQ(db->n_temp_bytes, 4096);
    EXPECT_EQ(db->n_deadlocks, 1);
}

// ---- receive actions ----

TEST_F(StatsProcess, TableCountsStartOrAddToRecords)
{
    // The first message creates the record with the counts it carries, and the same counts are
    // added to the database's totals. The second goes into the existing record, so the pointer t
    // stays valid and shows the sums, such as 3 + 3 = 6 inserted tuples.
    StatsMsgTabstat m = tabstat_with(1);
    m.m_entry[0].t_counts = {};
    m.m_entry[0].t_counts.t_tuples_inserted = 3;
    m.m_entry[0].t_counts.t_tuples_deleted = 1;
    m.m_entry[0].t_counts.t_delta_live_tuples = 2;
    m.m_entry[0].t_counts.t_delta_dead_tuples = 1;
    m.m_entry[0].t_counts.t_changed_tuples = 4;
    m.m_entry[0].t_counts.t_numscans = 2;
    m.m_entry[0].t_counts.t_blocks_fetched = 5;
    accept_exact(datagram(m, 144));
    CollectorTableEntry *t = table(7, 60000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->tuples_inserted, 3);
    EXPECT_EQ(t->n_live_tuples, 2);
    EXPECT_EQ(t->n_dead_tuples, 1);
    EXPECT_EQ(t->changes_since_analyze, 4);
    CollectorDbEntry *db = qxstat_get_db_entry(7, false);
    EXPECT_EQ(db->n_tuples_inserted, 3);
    EXPECT_EQ(db->n_blocks_fetched, 5);
    EXPECT_EQ(db->n_xact_commit, 1);
    // Scans are not summed per database (there is no such counter); a second message adds up.
    m.m_entry[0].t_counts.t_delta_live_tuples = -10;
    accept_exact(datagram(m, 144));
    EXPECT_EQ(t->tuples_inserted, 6);
    EXPECT_EQ(t->numscans, 4);
    EXPECT_EQ(t->n_live_tuples, 0); // raised to 0, never negative
    EXPECT_EQ(db->n_xact_commit, 2);
}

TEST_F(StatsProcess, FunctionCountsStartOrAddToRecords)
{
    // The length of 16 + 2 * 32 = 80 bytes matches the count of two. The first message creates
    // entries 61000 and 61001, and the second adds to them: 500 + 500 = 1000 total and 300 + 300 =
    // 600 self time.
    StatsMsgFuncstat m = funcstat_with(2);
    m.m_entry[0].f_total_time = 500;
    m.m_entry[0].f_self_time = 300;
    // The third slot holds data too, but the count says two entries.
    accept_exact(datagram(m, 16 + 2 * 32));
    CollectorDbEntry *db = qxstat_get_db_entry(7, false);
    ASSERT_NE(db, nullptr);
    auto *f0 = static_cast<CollectorFunctionEntry *>(find_oid(db->functions, 61000));
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(f0->f_numcalls, 1);
    EXPECT_EQ(f0->f_total_time, 500);
    EXPECT_EQ(f0->f_self_time, 300);
    EXPECT_NE(find_oid(db->functions, 61001), nullptr);
    EXPECT_EQ(find_oid(db->functions, 61002), nullptr);
    accept_exact(datagram(m, 16 + 2 * 32));
    EXPECT_EQ(f0->f_numcalls, 2);
    EXPECT_EQ(f0->f_total_time, 1000);
    EXPECT_EQ(f0->f_self_time, 600);
}

// Vacuum and analyze replace the tuple counts where table messages add to them: after 50 live
// tuples from the vacuum, an analyze reporting 40 leaves 40 and not 90. Manual and automatic
// vacuums have separate counters, chosen by m_autovacuum, so the second message leaves the first
// counter at 1.
TEST_F(StatsProcess, VacuumAndAnalyzeSetTheirCountsAndTimes)
{
    StatsMsgVacuum v = {};
    v.m_hdr = {QXSTAT_MTYPE_VACUUM, 40};
    v.m_databaseid = 7;
    v.m_tableoid = 62000;
    v.m_vacuumtime = 1234;
    v.m_tuples = 50;
    accept_exact(bytes_of(v));
    CollectorTableEntry *t = table(7, 62000);
    ASSERT_NE(t, nullptr); // a table never seen gets a record
    EXPECT_EQ(t->n_live_tuples, 50);
    EXPECT_EQ(t->vacuum_count, 1);
    EXPECT_EQ(t->vacuum_timestamp, 1234);
    EXPECT_EQ(t->autovac_vacuum_count, 0);
    EXPECT_EQ(t->tuples_inserted, 0);
    v.m_autovacuum = true;
    accept_exact(bytes_of(v));
    EXPECT_EQ(t->autovac_vacuum_count, 1);
    EXPECT_EQ(t->vacuum_count, 1);

    // Set to a nonzero value so that the zero expected after the analyze shows a reset and not
    // merely an untouched field.
    t->changes_since_analyze = 9;
    StatsMsgAnalyze a = {};
    a.m_hdr = {QXSTAT_MTYPE_ANALYZE, 48};
    a.m_databaseid = 7;
    a.m_tableoid = 62000;
    a.m_analyzetime = 99;
    a.m_live_tuples = 40;
    a.m_dead_tuples = 6;
    accept_exact(bytes_of(a));
    EXPECT_EQ(t->n_live_tuples, 40);
    EXPECT_EQ(t->n_dead_tuples, 6);
    EXPECT_EQ(t->changes_since_analyze, 0);
    EXPECT_EQ(t->analyze_count, 1);
    EXPECT_EQ(t->analyze_timestamp, 99);
}

// A database reset clears the counters and forgets the tables but keeps the recovery conflict
// counts. A single reset removes just the named table. A shared reset acts on target 0, the
// background writer, and ignores target 1.
TEST_F(StatsProcess, ResetsKeepWhatTheyMust)
{
    CollectorDbEntry *db = qxstat_get_db_entry(7, true);
    db->n_conflict_lock = 4;
    db->n_conflict_snapshot = 2;
    db->n_xact_commit = 10;
    db->n_deadlocks = 3;
    qxstat_get_tab_entry(db, 63000, true)->numscans = 5;
    StatsMsgDatabase reset = {{QXSTAT_MTYPE_RESETCOUNTER, 12}, 7};
    accept_exact(bytes_of(reset));
    // The record is looked up again after the reset instead of relying on the old pointer.
    db = qxstat_get_db_entry(7, false);
    EXPECT_EQ(db->n_conflict_lock, 4);
    EXPECT_EQ(db->n_conflict_snapshot, 2);
    EXPECT_EQ(db->n_xact_commit, 0);
    EXPECT_EQ(db->n_deadlocks, 0);
    EXPECT_EQ(table(7, 63000), nullptr);
    EXPECT_NE(db->stat_reset_timestamp, 0);

    qxstat_get_tab_entry(db, 63001, true);
    qxstat_get_tab_entry(db, 63002, true);
    StatsMsgResetSingle single = {{QXSTAT_MTYPE_RESETSINGLECOUNTER, 20}, 7, RESET_TABLE, 63001};
    accept_exact(bytes_of(single));
    EXPECT_EQ(table(7, 63001), nullptr);
    EXPECT_NE(table(7, 63002), nullptr);

    globalStats.buf_alloc = 8;
    StatsMsgResetShared other = {{QXSTAT_MTYPE_RESETSHAREDCOUNTER, 12}, 1};
    accept_exact(bytes_of(other));
    EXPECT_EQ(globalStats.buf_alloc, 8);
    StatsMsgResetShared bgwriter = {{QXSTAT_MTYPE_RESETSHAREDCOUNTER, 12}, 0};
    accept_exact(bytes_of(bgwriter));
    EXPECT_EQ(globalStats.buf_alloc, 0);
    EXPECT_NE(globalStats.stat_reset_timestamp, 0);
}

TEST_F(StatsProcess, RecoveryConflictsCountByReason)
{
    // reason -> which counter moves (reason 2, a dropped database, moves none)
    struct Case {
        int reason;
        int64 CollectorDbEntry::*counter;
    } cases[] = {
        {2, nullptr},
        {3, &CollectorDbEntry::n_conflict_tablespace},
        {4, &CollectorDbEntry::n_conflict_lock},
        {5, &CollectorDbEntry::n_conflict_snapshot},
        {6, &CollectorDbEntry::n_conflict_bufferpin},
        {7, &CollectorDbEntry::n_conflict_startup_deadlock},
        {8, nullptr},
    };
    // All five counters are checked for each reason, so a conflict booked under the wrong one
    // fails as well. A case with a null counter matches none of them and therefore expects five
    // zeros.
    int64 CollectorDbEntry::*all[] = {&CollectorDbEntry::n_conflict_tablespace, &CollectorDbEntry::n_conflict_lock,
                                      &CollectorDbEntry::n_conflict_snapshot, &CollectorDbEntry::n_conflict_bufferpin,
                                      &CollectorDbEntry::n_conflict_startup_deadlock};
    for (const Case &c : cases) {
        StatsMsgRecoveryConflict m = {{QXSTAT_MTYPE_RECOVERYCONFLICT, 16}, 9, c.reason};
        accept_exact(bytes_of(m));
        CollectorDbEntry *db = qxstat_get_db_entry(9, false);
        ASSERT_NE(db, nullptr) << c.reason; // created even when nothing is counted
        for (auto counter : all)
            EXPECT_EQ(db->*counter, counter == c.counter ? 1 : 0) << c.reason;
        // Without the drop, the counts of earlier reasons would still be in the record, and the
        // expected 0 and 1 would not hold for the next case.
        StatsMsgDatabase drop = {{QXSTAT_MTYPE_DROPDB, 12}, 9};
        accept_exact(bytes_of(drop));
    }
}

// The request time keeps the highest value seen: 500 after 1000 changes nothing, 2000 raises it.
// Inquiries can come from several backends in any order, and an older one must not undo a newer
// one.
TEST_F(StatsProcess, InquiriesRaiseTheRequestTimeOnly)
{
    last_statrequest = 1000;
    StatsMsgInquiry older = {{QXSTAT_MTYPE_INQUIRY, 16}, 500};
    accept_exact(bytes_of(older));
    EXPECT_EQ(last_statrequest, 1000);
    StatsMsgInquiry newer = {{QXSTAT_MTYPE_INQUIRY, 16}, 2000};
    accept_exact(bytes_of(newer));
    EXPECT_EQ(last_statrequest, 2000);
}

// ---- the statistics file ----

std::string read_all(const std::string &path)
{
    // A file that cannot be opened reads as an empty string. The tests below use that to tell that
    // a file has been removed.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held before. The stream is closed on return, so the bytes are in the file
// before the code under test opens it.
void write_all(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The collector writes the file and the same process then reads it back as a backend. The distinct
// values 11 to 15 would expose a record restored into the wrong place. The expected size adds up
// to 4 + 96 + 356 + 338 + 33 + 1 = 828 bytes.
TEST_F(StatsProcess, TheFileRoundTripsEveryRecord)
{
    CollectorDbEntry *db = qxstat_get_db_entry(5, true);
    db->n_xact_commit = 11;
    qxstat_get_tab_entry(db, 64000, true)->tuples_inserted = 12;
    bool found;
    Oid fid = 64500;
    static_cast<CollectorFunctionEntry *>(hash_search(db->functions, &fid, HT_INSERT, &found))->f_numcalls = 13;
    qxstat_get_tab_entry(qxstat_get_db_entry(0, true), 1262, true)->numscans = 14;
    globalStats.buf_alloc = 15;
    qxstat_write_statsfile(false);
    std::string file = read_all("qx_stat_tmp/qxstat.stat");
    // identifier, global record, 2 x (D + body, d), one T of each database, one F, E
    EXPECT_EQ(file.size(), 4 + 96 + 2 * (1 + 176 + 1) + 2 * (1 + 168) + (1 + 32) + 1);
    EXPECT_EQ(file.back(), 'E');

    // From here the process acts as a backend. Clearing the snapshot drops the records built
    // above, so the values found below can come from nowhere but the file. The fetch functions
    // search under MyDatabaseId, which is 5 like the database read.
    qxStatRunningInCollector = false;
    qxstat_clear_snapshot();
    qxStatDBHash = qxstat_read_statsfile(5, false);
    EXPECT_EQ(globalStats.buf_alloc, 15);
    EXPECT_EQ(qxstat_fetch_stat_dbentry(5)->n_xact_commit, 11);
    EXPECT_EQ(qxstat_fetch_stat_tabentry(64000)->tuples_inserted, 12);
    // A shared catalog's record is found under database 0.
    EXPECT_EQ(qxstat_fetch_stat_tabentry(1262)->numscans, 14);
    EXPECT_EQ(qxstat_fetch_stat_funcentry(64500)->f_numcalls, 13);
    EXPECT_EQ(qxstat_fetch_stat_funcentry(64501), nullptr);
}

// Builds a file from parts: the head, then records.
struct FileBuilder {
    std::string bytes;
    explicit FileBuilder(int32 format = QXSTAT_FILE_FORMAT_ID)
    {
        bytes.append(reinterpret_cast<const char *>(&format), 4);
        CollectorGlobalStats g = {};
        // A recognizable value: 77 in globalStats shows that the head was loaded, 0 that it was
        // not.
        g.buf_alloc = 77;
        bytes.append(reinterpret_cast<const char *>(&g), sizeof(g));
    }
    // Writes QXSTAT_DB_BODY_SIZE bytes of the entry and not its full size, since the entry also
    // holds pointers to its hash tables. Table records that follow belong to this database until
    // the caller adds the tag 'd'.
    FileBuilder &db(Oid id)
    {
        CollectorDbEntry d = {};
        d.databaseid = id;
        bytes += 'D';
        bytes.append(reinterpret_cast<const char *>(&d), QXSTAT_DB_BODY_SIZE);
        return *this;
    }
    FileBuilder &tab(Oid id)
    {
        CollectorTableEntry t = {};
        t.tableid = id;
        t.numscans = 1;
        bytes += 'T';
        bytes.append(reinterpret_cast<const char *>(&t), sizeof(t));
        return *this;
    }
    // Adds a bare tag byte: 'd' closes a database, 'E' closes the file, and a 'T' without a body
    // imitates a file that was cut off.
    FileBuilder &tag(char c)
    {
        bytes += c;
        return *this;
    }
};

// The file ends right after the tag of a second table record. The reader warns once but returns
// what it had loaded up to there: the head, database 5 and its first table.
TEST_F(StatsProcess, ACutFileKeepsTheRecordsBeforeTheCut)
{
    write_all("qx_stat_tmp/qxstat.stat", FileBuilder().db(5).tab(65000).tag('T').bytes);
    qxStatRunningInCollector = false;
    ReportRecorder rec;
    DynaHashTable *dbs = qxstat_read_statsfile(5, false);
    EXPECT_EQ(rec.messages(WARNING), (std::vector<std::string>{"corrupted statistics file \"qx_stat_tmp/qxstat.stat\""}));
    auto *db = static_cast<CollectorDbEntry *>(find_oid(dbs, 5));
    ASSERT_NE(db, nullptr);
    EXPECT_NE(find_oid(db->tables, 65000), nullptr);
    EXPECT_EQ(globalStats.buf_alloc, 77);
}

// Apart from the format number the file is complete, so that number alone makes the reader refuse
// it. The snapshot stays empty, the global counts are zero and their reset time is the time of the
// read. The function that reads just the timestamp refuses the file too.
TEST_F(StatsProcess, AnotherFormatGivesAnEmptySnapshot)
{
    write_all("qx_stat_tmp/qxstat.stat", FileBuilder(QXSTAT_FILE_FORMAT_ID + 1).db(5).tab(65000).tag('d').tag('E').bytes);
    qxStatRunningInCollector = false;
    ReportRecorder rec;
    TimestampMicros before = GetCurrentTimestamp();
    DynaHashTable *dbs = qxstat_read_statsfile(5, false);
    EXPECT_EQ(rec.messages(WARNING).size(), 1u);
    EXPECT_EQ(hash_get_num_entries(dbs), 0);
    EXPECT_EQ(globalStats.buf_alloc, 0);
    EXPECT_GE(globalStats.stat_reset_timestamp, before);
    TimestampMicros ts;
    EXPECT_FALSE(qxstat_read_statsfile_timestamp(false, &ts));
}

// The second record for database 5 ends the load: the first record and its table stay, and the
// table after the second record is not added. The role is still the collector's here, so the
// report is a LOG entry and not a WARNING.
TEST_F(StatsProcess, ASecondRecordOfOneDatabaseStopsLoading)
{
    write_all("qx_stat_tmp/qxstat.stat",
              FileBuilder().db(5).tab(65000).tag('d').db(5).tab(65001).tag('d').tag('E').bytes);
    ReportRecorder rec;
    DynaHashTable *dbs = qxstat_read_statsfile(5, false);
    EXPECT_EQ(rec.messages(LOG), (std::vector<std::string>{"corrupted statistics file \"qx_stat_tmp/qxstat.stat\""}));
    auto *db = static_cast<CollectorDbEntry *>(find_oid(dbs, 5));
    ASSERT_NE(db, nullptr);
    EXPECT_NE(find_oid(db->tables, 65000), nullptr);
    EXPECT_EQ(find_oid(db->tables, 65001), nullptr);
}

// A read for database 5 keeps the tables of 5 and of 0, where shared relations are recorded.
// Database 6 comes first in the file to check that skipping stops at its 'd' and does not swallow
// what follows.
TEST_F(StatsProcess, OtherDatabasesTablesAreSkippedUntilTheirEnd)
{
    write_all("qx_stat_tmp/qxstat.stat",
              FileBuilder().db(6).tab(65100).tag('d').db(0).tab(65200).tag('d').db(5).tab(65300).tag('d').tag('E').bytes);
    ReportRecorder rec;
    DynaHashTable *dbs = qxstat_read_statsfile(5, false);
    EXPECT_TRUE(rec.messages(LOG).empty());
    EXPECT_EQ(hash_get_num_entries(dbs), 3); // every database record is loaded
    auto lookup = [&](Oid dbid, Oid rel) {
        auto *db = static_cast<CollectorDbEntry *>(hash_search(dbs, &dbid, HT_LOOKUP, nullptr));
        // A database whose tables were skipped can have no table hash at all, so the pointer is
        // tested before the search.
        return db != nullptr && db->tables != nullptr && hash_search(db->tables, &rel, HT_LOOKUP, nullptr) != nullptr;
    };
    EXPECT_FALSE(lookup(6, 65100));
    EXPECT_TRUE(lookup(0, 65200));
    EXPECT_TRUE(lookup(5, 65300));
}

TEST_F(StatsProcess, ThePermanentFileIsRemovedOnceLoaded)
{
    qxstat_get_db_entry(5, true)->n_deadlocks = 2;
    write_all("qx_stat_tmp/qxstat.stat", "stale");
    qxstat_write_statsfile(true);
    EXPECT_FALSE(read_all("global/qxstat.stat").empty());
    // The working file is gone with the permanent write: nobody reads older statistics.
    EXPECT_TRUE(read_all("qx_stat_tmp/qxstat.stat").empty());
    // Dropping the tables in memory first means that the 2 deadlocks found below must have come
    // from the permanent file.
    qxstat_clear_snapshot();
    qxStatDBHash = qxstat_read_statsfile(InvalidOid, true);
    EXPECT_EQ(qxstat_get_db_entry(5, false)->n_deadlocks, 2);
    EXPECT_TRUE(read_all("global/qxstat.stat").empty());
}

TEST_F(StatsProcess, AMissingFileIsNotReported)
{
    unlink("qx_stat_tmp/qxstat.stat");
    qxStatRunningInCollector = false;
    ReportRecorder rec;
    DynaHashTable *dbs = qxstat_read_statsfile(5, false);
    EXPECT_EQ(hash_get_num_entries(dbs), 0);
    TimestampMicros ts;
    EXPECT_FALSE(qxstat_read_statsfile_timestamp(false, &ts));
    // No report of any level is expected: a missing file is normal, for instance before the first
    // write, while a damaged one is reported.
    EXPECT_TRUE(rec.reports().empty());
}

TEST_F(StatsProcess, ResetAllRemovesBothFiles)
{
    write_all("qx_stat_tmp/qxstat.stat", "x");
    write_all("global/qxstat.stat", "x");
    qxstat_reset_all();
    EXPECT_NE(access("qx_stat_tmp/qxstat.stat", F_OK), 0);
    EXPECT_NE(access("global/qxstat.stat", F_OK), 0);
}

// ---- the socket ----

TEST_F(StatsProcess, OnlyTheSocketsOwnDatagramsArrive)
{
    struct sockaddr_storage addr;
    socklen_t alen = sizeof(addr);
    ASSERT_EQ(getsockname(qxStatSock, reinterpret_cast<struct sockaddr *>(&addr), &alen), 0);
    // The family is taken from the socket's own address because "localhost" may resolve to IPv4 or
    // IPv6, and a socket of the other family could not send there.
    int other = socket(addr.ss_family, SOCK_DGRAM, 0);
    ASSERT_GE(other, 0);
    StatsMsgDatabase deadlock = {{QXSTAT_MTYPE_DEADLOCK, 12}, 5};
    // The kernel takes the datagram but does not deliver it to a socket connected elsewhere.
    EXPECT_EQ(sendto(other, &deadlock, sizeof(deadlock), 0, reinterpret_cast<struct sockaddr *>(&addr), alen),
              ssize_t(sizeof(deadlock)));
    close(other);
    EXPECT_TRUE(drain().empty());
    // A report sent through the statistics socket itself still arrives. The empty result above
    // therefore comes from the sender's address and not from a broken socket.
    qxstat_report_deadlock();
    EXPECT_EQ(drain().size(), 1u);
}

TEST_F(StatsProcess, AnUnresolvableHostDisablesCollection)
{
    // The working socket from SetUp is closed before its descriptor is overwritten, as it would
    // leak otherwise. The second qxstat_init then starts without a socket.
    close(qxStatSock);
    qxStatSock = -1;
    qxstat_collector_host = "no-such-host.invalid";
    ReportRecorder rec;
    qxstat_init();
    std::vector<std::string> logs = rec.messages(LOG);
    ASSERT_EQ(logs.size(), 2u);
    // Just the beginning is compared, since the rest is the resolver's own error text and differs
    // between systems. The .invalid domain is reserved and never resolves.
    EXPECT_EQ(logs[0].rfind("could not resolve \"no-such-host.invalid\": ", 0), 0u) << logs[0];
    EXPECT_EQ(logs[1], "disabling statistics collector for lack of working socket");
    EXPECT_EQ(qxStatSock, -1);
    EXPECT_FALSE(qxstat_track_counts);
    // With no socket the collector is not launched, and 0 is returned in place of a process id.
    EXPECT_EQ(qxstat_start(), 0);
}

} // namespace
