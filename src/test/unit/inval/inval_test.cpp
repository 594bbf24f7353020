// Invalidation messages: their bytes, what catalog changes queue, how
// command end, commit, abort and subtransactions treat them, the callback
// slots, replay of a commit's messages, and two backends kept coherent. All
// of it in backends of a booted cluster, over its real catalogs.
#include "corvex.h"

#include "access/heapam.h"
#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/bootstrap_tables.h"
#include "catalog/catalog.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/proc.h"
#include "storage/sinval.h"
#include "storage/sinvaladt.h"
#include "storage/smgr.h"
#include "support/analysis_schema.h"
#include "support/template1_checks.h"
#include "support/template1_harness.h"
#include "test_support.h"
#include "utils/catcache.h"
#include "utils/inval.h"
#include "utils/name.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

/* OIDs far above any the cluster gives out, one set per test: rows some tests commit stay in the suite's cluster. */
constexpr Oid NewTypeOid = 490000;
constexpr Oid NewRoleOid = 490010;
// The commit-record test commits the two Logged rows and the last test commits the SharedTypeOid
// row, so a new test must not insert these three again. NewTypeOid, by contrast, serves two tests,
// which leave nothing committed under it.
constexpr Oid LoggedTypeOid = 490020;
constexpr Oid LoggedBaseTypeOid = 490021;
constexpr Oid SharedTypeOid = 490030;

// Reads the raw bytes so that the tests check the layout and not just the struct's members. Offset
// 4 holds the database in cache and relation messages, offset 8 the hash or the relation. In a
// storage message 4, 8 and 12 hold the three parts of the file node. offset + 4 must not pass the
// end of the message.
uint32 word_at(const InvalidationMessage &m, int offset)
{
    uint32 v;
    memcpy(&v, reinterpret_cast<const char *>(&m) + offset, 4);
    return v;
}

// Builds a message byte by byte, the counterpart of word_at. Zeroing first gives the three bytes
// after the id, which no argument sets, a known value. kind must fit in an int8, and negative
// kinds are the ones that are not catalog caches.
InvalidationMessage message(int kind, uint32 w4, uint32 w8, uint32 w12 = 0)
{
    InvalidationMessage m;
    memset(&m, 0, sizeof(m));
    m.id = (int8) kind;
    memcpy(reinterpret_cast<char *>(&m) + 4, &w4, 4);
    memcpy(reinterpret_cast<char *>(&m) + 8, &w8, 4);
    memcpy(reinterpret_cast<char *>(&m) + 12, &w12, 4);
    return m;
}

// Takes a copy of what a commit at this point would send, the current command's messages included.
// Asking does not empty the queue: tests call this repeatedly and see the list grow. The init-file
// flag is dropped here.
std::vector<InvalidationMessage> queued()
{
    InvalidationMessage *msgs;
    bool initFile;
    int n = xactGetCommittedInvalidationMessages(&msgs, &initFile);
    return std::vector<InvalidationMessage>(msgs, msgs + n);
}

int count_kind(const std::vector<InvalidationMessage> &msgs, int kind)
{
    int n = 0;
    for (const auto &m : msgs)
        n += m.id == kind;
    return n;
}

/* What the callbacks of a backend saw. */
std::vector<std::pair<int, uint32>> &syscache_calls()
{
    // One list per process, so what a child records stays in the child and has to be reported to
    // the parent as text.
    static std::vector<std::pair<int, uint32>> calls;
    return calls;
}
std::vector<Oid> &relcache_calls()
{
    static std::vector<Oid> calls;
    return calls;
}
// Both recorders only append, so the lists also keep the order of the calls. A hash of 0 or a
// relid of 0 is what a reset passes in place of a single entry.
void record_syscache(Datum, int id, uint32 hash) { syscache_calls().emplace_back(id, hash); }
void record_relcache(Datum, Oid relid) { relcache_calls().push_back(relid); }

/* The calls so far as "id:hash ..." (then forgotten). */
std::string take_syscache_calls()
{
    // Calls (3, 7) and (4, 0) give "3:7 4:0", with no space at either end; no calls give an empty
    // string.
    std::string out;
    for (const auto &[id, hash] : syscache_calls())
        out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(hash);
    syscache_calls().clear();
    return out;
}

/* Replaces the type's typlen (column 4) with len in a new row version, index entries too. */
void set_typlen(Oid type, int16 len)
{
    Relation rel = CatalogRelation(TypeRelationId);
    HeapTuple old = SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(type));
    // ASSERT leaves this helper alone, not the test that called it: the caller carries on with its
    // next line, and the failure shows up through the recorded result.
    ASSERT_NE(old, nullptr);
    HeapTuple changed = with_column_bytes(old, RelationGetDescr(rel), 4, &len, sizeof(len));
    // The copy from the cache still carries the row's position in t_self, which is how the update
    // finds the version to replace. Lookups in this transaction see the new length once the
    // command has ended, so callers increment the command counter or end the (sub)transaction
    // before reading it.
    simple_heap_update(rel, &old->t_self, changed);
    CatalogUpdateIndexes(rel, changed);
}

int16 typlen_of(Oid type)
{
    // An ASSERT cannot be used in a function that returns a value, so a missing row is recorded
    // with EXPECT and answered with -1.
    HeapTuple tup = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(type));
    EXPECT_NE(tup, nullptr);
    if (tup == nullptr)
        return -1;
    bool isnull;
    // The length is copied out by value before the release, because the tuple belongs to the cache
    // and must not be read afterwards.
    int16 len = DatumGetInt16(SysCacheGetAttr(TYPE_BY_OID, tup, 4, &isnull));
    ReleaseSysCache(tup);
    return len;
}

/* Renames the relation's qx_class row, index entries too. */
void rename_class_row(Oid relid, const char *name)
{
    Relation classRel = CatalogRelation(RelationRelationId);
    HeapTuple old = SearchSysCacheCopy1(RELATION_BY_OID, ObjectIdGetDatum(relid));
    ASSERT_NE(old, nullptr);
    // The name column has a fixed width, so a whole NameData is written over column 1 and not just
    // the bytes of the string.
    NameData n;
    namestrcpy(&n, name);
    HeapTuple changed = with_column_bytes(old, RelationGetDescr(classRel), 1, &n, sizeof(n));
    simple_heap_update(classRel, &old->t_self, changed);
    CatalogUpdateIndexes(classRel, changed);
}

bool file_exists(const std::string &path)
{
    // Every failure of stat counts as absent, not just a missing file.
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The base supplies db_ and h(): check_in_template1 runs a function in a backend through the
// first, and the second starts children that the test drives by reports and commands.
class InvalTest : public Template1HarnessSuite<InvalTest> {};

TEST_F(InvalTest, CatalogChangesQueueTheirCachesHashesAndRelationMessages)
{
    check_in_template1(*db_, [] {
        // Every catalog cache of each changed catalog gets a message, with database 0 for shared catalogs.
        InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("inval_queued_role")}}, NewRoleOid);
        InsertCatalogTuple(TypeRelationId, TypeRowOf(NewTypeOid, "queued_type"));
        std::vector<InvalidationMessage> msgs = queued();
        // A multiset, so that a message queued twice for one cache fails the comparison below,
        // which a set would hide.
        std::multiset<int> kinds;
        for (const auto &m : msgs) {
            kinds.insert(m.id);
            if (m.id >= 0) {
                // The backend's own database is 1, so the type caches must carry 1 and the two
                // role caches 0.
                EXPECT_EQ(word_at(m, 4), (m.id == ROLE_BY_NAME || m.id == ROLE_BY_OID) ? 0u : 1u) << int(m.id);
            }
        }
        // Two caches for each of the two catalogs make four messages. The equality also rules out
        // negative kinds: inserting these rows must queue no relation message.
        EXPECT_EQ(kinds, (std::multiset<int>{ROLE_BY_NAME, ROLE_BY_OID, TYPE_BY_NAME_NAMESPACE, TYPE_BY_OID}));
        for (const auto &m : msgs) {
            if (m.id == TYPE_BY_OID) {
                // The hash in the message has to equal the one a lookup computes, or a receiving
                // backend would not find the entry to drop.
                EXPECT_EQ(word_at(m, 8), GetSysCacheHashValue1(TYPE_BY_OID, NewTypeOid));
            }
        }

        // Rows of a table outside the catalog schema queue nothing.
        Relation typeRel = CatalogRelation(TypeRelationId);
        // The schema is changed in the cached relation entry alone, to pass qx_type off as a user
        // table for one insert. It has to be put back before anything else uses the entry, as the
        // following calls on the same catalog do.
        typeRel->rd_rel->relnamespace = 2200;
        simple_heap_insert(typeRel, TypeRowOf(NewTypeOid + 1, "user_row"));
        typeRel->rd_rel->relnamespace = QX_CATALOG_NAMESPACE;
        EXPECT_EQ(queued().size(), msgs.size());

        // A whole catalog: kind -1 with the catalog's database.
        CacheInvalidateCatalog(TypeRelationId);
        CacheInvalidateCatalog(DatabaseRelationId);
        msgs = queued();
        // Pairs of database and catalog: the type catalog belongs to database 1, the database
        // catalog is shared and so goes out with 0.
        std::set<std::pair<uint32, uint32>> whole;
        for (const auto &m : msgs)
            if (m.id == SHAREDINVALCATALOG_ID)
                whole.insert({word_at(m, 4), word_at(m, 8)});
        EXPECT_EQ(whole, (std::set<std::pair<uint32, uint32>>{{1, TypeRelationId}, {0, DatabaseRelationId}}));
    });
}

TEST_F(InvalTest, OnlyCatalogsWithACatalogCacheQueueCacheMessages)
{
    check_in_template1(*db_, [] {
        // The quick answer agrees with the caches the backend built, over every oid a catalog can have.
        for (Oid oid = 0; oid < FirstNormalObjectId; oid++) {
            bool cached = false;
            for (int id = 0; id < SysCacheSize; id++)
                cached = cached || SysCache[id]->cc_reloid == oid;
            // ASSERT stops at the first catalog that disagrees instead of reporting the same fault
            // for thousands of oids.
            ASSERT_EQ(CatalogHasCatalogCache(oid), cached) << "catalog " << oid;
        }
        EXPECT_FALSE(CatalogHasCatalogCache(LargeObjectRelationId));
        EXPECT_FALSE(CatalogHasCatalogCache(FirstNormalObjectId + 1));

        // Rows of the large-object catalogs, which no cache holds, queue nothing; a cached one still does.
        // (A first entry of an empty index may still queue its index's relation message.)
        InsertCatalogRow(LargeObjectMetadataRelationId, {{"lomowner", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)}},
                         490040);
        InsertCatalogRow(LargeObjectRelationId, {{"loid", ObjectIdGetDatum(490040)}, {"pageno", Int32GetDatum(0)}});
        // Cache ids start at 0 and other kinds are negative, so a sign test is enough to exclude
        // every catalog cache while allowing relation messages.
        for (const auto &m : queued())
            EXPECT_LT(int(m.id), 0) << "a catalog-cache message of cache " << int(m.id);
        InsertCatalogTuple(TypeRelationId, TypeRowOf(NewTypeOid + 2, "after_lo_rows"));
        // The counter-check: without it the loop above would also pass if nothing were queued for
        // any catalog.
        EXPECT_EQ(count_kind(queued(), TYPE_BY_OID), 1);
    });
}

TEST_F(InvalTest, ClassRowUpdateQueuesBothRelationCachesAndOneRelationMessagePerCommand)
{
    check_in_template1(*db_, [] {
        rename_class_row(TypeRelationId, "qx_type_renamed");
        std::vector<InvalidationMessage> msgs = queued();
        // The old and new row versions share the oid and hence one hash, so a single message
        // covers both. The name differs between them, so the name cache needs two.
        EXPECT_EQ(count_kind(msgs, RELATION_BY_OID), 1);
        EXPECT_EQ(count_kind(msgs, RELATION_BY_NAME_NAMESPACE), 2) << "the old name's hash and the new one's";
        ASSERT_EQ(count_kind(msgs, SHAREDINVALRELCACHE_ID), 1);
        for (const auto &m : msgs) {
            if (m.id == SHAREDINVALRELCACHE_ID) {
                EXPECT_EQ(word_at(m, 4), 1u);
                EXPECT_EQ(word_at(m, 8), TypeRelationId);
            }
        }
        // Touching the relation again in the same command adds no relation message.
        CacheInvalidateRelcacheByRelid(TypeRelationId);
        EXPECT_EQ(count_kind(queued(), SHAREDINVALRELCACHE_ID), 1);

        // Ends the command, which makes the renamed row visible to the lookup below and closes the
        // group of messages within which relation messages are merged.
        CommandCounterIncrement();
        EXPECT_EQ(GetSysCacheOid2(RELATION_BY_NAME_NAMESPACE, CStringGetDatum("qx_type_renamed"),
                                  ObjectIdGetDatum(QX_CATALOG_NAMESPACE)),
                  TypeRelationId);
        // A later command queues its own.
        rename_class_row(TypeRelationId, "qx_type_again");
        // The queue covers the whole transaction: one message from the first command and one from
        // this one.
        EXPECT_EQ(count_kind(queued(), SHAREDINVALRELCACHE_ID), 2);

        // No qx_class row has this oid, and without the row the database to put in the message is
        // unknown, so the call raises an error.
        std::optional<CaughtError> err = catch_error([] { CacheInvalidateRelcacheByRelid(424242); });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "cache lookup failed for relation 424242");
    });
}

TEST_F(InvalTest, RelationMessagesCarryTheRelationsDatabase)
{
    check_in_template1(*db_, [] {
        CacheInvalidateRelcacheByRelid(TypeRelationId);
        CacheInvalidateRelcacheByRelid(DatabaseRelationId);
        // Only relation messages are collected, and the expected pairs mirror those for whole
        // catalogs: database 1 for a catalog of this database, 0 for a shared one.
        std::set<std::pair<uint32, uint32>> got;
        for (const auto &m : queued()) {
            if (m.id == SHAREDINVALRELCACHE_ID)
                got.insert({word_at(m, 4), word_at(m, 8)});
        }
        EXPECT_EQ(got, (std::set<std::pair<uint32, uint32>>{{1, TypeRelationId}, {0, DatabaseRelationId}}));
    });
}

TEST_F(InvalTest, CommitRecordCarriesTheMessagesInSendingOrder)
{
    // A committed row of our own to change, so that the commit below leaves the built-in rows alone.
    check_in_template1(
        *db_, [] { InsertCatalogTuple(TypeRelationId, TypeRowOf(LoggedBaseTypeOid, "logged_base_type")); }, true);
    check_in_template1(*db_, [] {
        wal_level = WAL_LEVEL_HOT_STANDBY; /* the level that logs the messages for standbys */
        set_typlen(LoggedBaseTypeOid, 45);
        // Splits the work into two commands, so that the order between an earlier command's
        // messages and the current one's can be checked.
        CommandCounterIncrement();
        InsertCatalogTuple(TypeRelationId, TypeRowOf(LoggedTypeOid, "logged_type"));
        std::vector<InvalidationMessage> expected = queued();
        // The update leaves name and oid as they were, so it queues one message for each of the
        // type's two caches, and the insert queues two more: 2 + 2 = 4. Being an ASSERT, it also
        // guards the indexing below.
        ASSERT_EQ(expected.size(), 4u);
        // The current command's messages come first, as the commit sends them; caches newest first.
        EXPECT_EQ(expected[0].id, TYPE_BY_OID);
        EXPECT_EQ(word_at(expected[0], 8), GetSysCacheHashValue1(TYPE_BY_OID, LoggedTypeOid));
        EXPECT_EQ(expected[1].id, TYPE_BY_NAME_NAMESPACE);
        EXPECT_EQ(expected[2].id, TYPE_BY_OID);
        EXPECT_EQ(word_at(expected[2], 8), GetSysCacheHashValue1(TYPE_BY_OID, LoggedBaseTypeOid));
        // The commit is made here, not left to the harness, because its record has to be read back
        // within this function.
        CommitTransactionCommand();
        // The record is read from the segment file, so it must have left the buffers first.
        XLogFlush(GetXLogInsertRecPtr());
        // The commit is the last record this backend wrote.
        XLogRecPtr start = LastInsertedRecordStart;
        // The position splits into a segment and an offset within it. With segments of 0x1000000
        // bytes, an xrecoff of 0x1000028 lies in segment 1 at offset 0x28.
        Bytes seg = read_file(segment_path(start.xlogid, start.xrecoff / XLogSegSize));
        ASSERT_EQ(seg.size(), Size(XLogSegSize));
        DecodedRecord last = decode_record(seg, start.xrecoff % XLogSegSize);
        EXPECT_TRUE(last.crc_ok);
        ASSERT_EQ(last.header.xl_rmid, RM_XACT_ID);
        // The mask keeps the high four bits, which hold the kind of record; the low four are not
        // compared.
        ASSERT_EQ(last.header.xl_info & 0xF0, XACT_REC_COMMIT);
        XactCommitRecord xlrec;
        ASSERT_GE(last.body.size(), sizeof(xlrec));
        memcpy(&xlrec, last.body.data(), sizeof(xlrec));
        ASSERT_EQ(xlrec.nmsgs, (int32) expected.size());
        // Changing rows of qx_type queued no relation message, so the relation cache's init file
        // stays valid and the flag must be off.
        EXPECT_EQ(xlrec.xinfo & XACT_FLAG_RELCACHE_INIT_INVAL, 0u);
        // The messages come after two arrays of variable length, the dropped files and the
        // subtransactions. With both counts at 0 they start right behind the fixed part.
        size_t at = sizeof(xlrec) + xlrec.nrels * sizeof(RelFileNode) + xlrec.nsubxacts * sizeof(TransactionId);
        ASSERT_GE(last.body.size(), at + expected.size() * sizeof(InvalidationMessage));
        // Compares whole messages, unused bytes included, against the list taken before the
        // commit, so both content and order must match.
        EXPECT_EQ(memcmp(last.body.data() + at, expected.data(), expected.size() * sizeof(InvalidationMessage)), 0);
        // The harness expects to find a transaction open when the function returns, and the commit
        // above ended the one it had started.
        StartTransactionCommand();
    });
}

TEST(DatabasePath, ByTablespace)
{
    ScratchContext scratch;
    // The shared tablespace ignores the database, the default one puts it under base, and any
    // other goes through its link directory and a version directory. This is a plain TEST that
    // needs no backend.
    const std::tuple<Oid, Oid, std::string> cases[] = {
        {5, GLOBALTABLESPACE_OID, "global"},
        {5, DEFAULTTABLESPACE_OID, "base/5"},
        {5, 16400, std::string("qx_tblspc/16400/") + TABLESPACE_VERSION_DIRECTORY + "/5"},
    };
    for (const auto &[db, spc, path] : cases)
        EXPECT_EQ(std::string(GetDatabasePath(db, spc)), path);
}

TEST_F(InvalTest, SubtransactionAbortUndoesLocallyAndSendsNothing)
{
    check_in_template1(*db_, [] {
        BeginInternalSubTransaction(nullptr);
        InsertCatalogTuple(TypeRelationId, TypeRowOf(NewTypeOid, "doomed_type"));
        set_typlen(INT4OID, 40);
        // Besides making the changes visible, this applies the command's messages to the backend's
        // own caches; otherwise the next lookup could still return the old length.
        CommandCounterIncrement();
        // This lookup and the next also load the doomed rows into the cache, so that the rollback
        // has something to throw out.
        EXPECT_EQ(typlen_of(INT4OID), 40);
        EXPECT_NE(SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid)), nullptr);
        RollbackAndReleaseCurrentSubTransaction();
        // The cached rows of the rolled-back changes are gone at once.
        EXPECT_EQ(typlen_of(INT4OID), 4);
        EXPECT_EQ(SearchSysCacheCopy1(TYPE_BY_OID, ObjectIdGetDatum(NewTypeOid)), nullptr);
        // Nobody else ever saw the rolled-back rows, so the parent transaction inherits no
        // messages from them.
        EXPECT_TRUE(queued().empty());

        // A committed subtransaction hands its messages to the parent.
        BeginInternalSubTransaction(nullptr);
        set_typlen(INT4OID, 41);
        ReleaseCurrentSubTransaction();
        // Exactly one, since the first subtransaction left nothing behind and the update keeps the
        // oid's hash.
        EXPECT_EQ(count_kind(queued(), TYPE_BY_OID), 1);
        EXPECT_EQ(typlen_of(INT4OID), 41) << "the subtransaction's last command was ended";
    });
}

TEST_F(InvalTest, TopLevelAbortAppliesTheEarlierCommandsMessages)
{
    check_in_template1(*db_, [] {
        set_typlen(INT4OID, 42);
        CommandCounterIncrement();
        // The lookup is needed for more than its value: it caches the uncommitted row version.
        // Without that entry the check after the abort would pass even if the abort dropped
        // nothing.
        EXPECT_EQ(typlen_of(INT4OID), 42);
        AbortCurrentTransaction();
        // Lookups need a transaction, and the harness wants one open at the end.
        StartTransactionCommand();
        EXPECT_EQ(typlen_of(INT4OID), 4);
    });
}

TEST_F(InvalTest, ReceivedMessagesOfEveryKindReachTheirCachesAndCallbacks)
{
    check_in_template1(*db_, [] {
        // Ascending, like the kinds sent below, so the calls are expected in the order of this
        // list. It must include both of qx_type's caches, whose resets are expected at the end.
        const int watched[] = {0, 1, 19, 20, 56, 57, 58, 59};
        for (int id : watched)
            CacheRegisterSyscacheCallback(id, record_syscache, 0);
        CacheRegisterRelcacheCallback(record_relcache, 0);
        // Reads whatever is already waiting, so that the lists cleared next will hold nothing but
        // calls caused by this test's messages.
        AcceptInvalidationMessages();
        syscache_calls().clear();
        relcache_calls().clear();

        std::vector<InvalidationMessage> msgs;
        // Even kinds carry this backend's database and odd ones 0, so both must be accepted. Kind
        // 19 goes out with database 0 and hash 1019, kind 20 with database 1 and hash 1020.
        for (int kind = 0; kind < SysCacheSize; kind++)
            msgs.push_back(message(kind, kind % 2 == 0 ? 1 : 0, 1000u + uint32(kind)));
        msgs.push_back(message(TYPE_BY_OID, 7, 5555));                   /* another database: ignored */
        msgs.push_back(message(SHAREDINVALRELCACHE_ID, 1, 16400));       /* this database */
        msgs.push_back(message(SHAREDINVALRELCACHE_ID, 0, 16401));       /* a shared relation */
        msgs.push_back(message(SHAREDINVALRELCACHE_ID, 7, 16402));       /* another database: ignored */
        // Neither of the two mapping messages, for the shared map and for another database's, may
        // show up among the relation callbacks checked below.
        msgs.push_back(message(SHAREDINVALRELMAP_ID, 0, 0));
        msgs.push_back(message(SHAREDINVALRELMAP_ID, 7, 0));
        msgs.push_back(message(SHAREDINVALCATALOG_ID, 1, TypeRelationId)); /* every entry of qx_type's caches */
        /* Cached before the messages come: a miss takes a lock, and taking a lock accepts messages. */
        HeapTuple held = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
        ASSERT_NE(held, nullptr);
        // Puts the messages straight into the shared queue. A backend reads back its own messages,
        // so this one serves as both sender and receiver.
        SendSharedInvalidMessages(msgs.data(), (int) msgs.size());
        AcceptInvalidationMessages();
        std::vector<std::pair<int, uint32>> expected;
        for (int id : watched)
            expected.emplace_back(id, 1000u + uint32(id));
        // The whole-catalog message resets qx_type's caches in the order of the list of caches, newest first.
        expected.emplace_back(TYPE_BY_OID, 0);
        expected.emplace_back(TYPE_BY_NAME_NAMESPACE, 0);
        EXPECT_EQ(syscache_calls(), expected);
        EXPECT_EQ(relcache_calls(), (std::vector<Oid>{16400, 16401}));
        // The lookup returns the address of the tuple inside its cache entry; stepping back by the
        // member's offset gives the entry itself.
        CatCTup *ct = reinterpret_cast<CatCTup *>(reinterpret_cast<char *>(held) - offsetof(CatCTup, tuple));
        // The entry is still held, so the reset can only mark it dead, not free it. The flag has
        // to be read before the release, which may free the entry.
        EXPECT_TRUE(ct->dead);
        ReleaseSysCache(held);

        // A storage-handle message closes the handle whatever the database.
        Relation typeRel = CatalogRelation(TypeRelationId);
        RelFileNode node = typeRel->rd_node;
        (void) RelationOpenSmgr(typeRel);
        ASSERT_NE(typeRel->rd_smgr, nullptr);
        // With a database that matches nothing, a filter by database would drop the message and
        // leave the handle open. The real value must return before any further work in this
        // backend.
        MyDatabaseId = 77;
        // Storage messages go to the shared queue at once, not at commit, so the next line can
        // already receive this one.
        CacheInvalidateSmgr(node, -1);
        AcceptInvalidationMessages();
        MyDatabaseId = 1;
        EXPECT_EQ(typeRel->rd_smgr, nullptr);
    });
}

// Discards the message. Tests pass it to empty the queue before the part they measure.
void capture(const InvalidationMessage *m) { static_cast<void>(m); }
std::vector<InvalidationMessage> &captured()
{
    static std::vector<InvalidationMessage> v;
    return v;
}
// Copies the message, so the list does not depend on the pointer after the call returns.
void capture_into(const InvalidationMessage *m) { captured().push_back(*m); }
// A reset means that messages were lost, which would make the captured list meaningless, so it
// fails the test.
void no_reset() { ADD_FAILURE() << "queue reset"; }

TEST_F(InvalTest, ImmediateMessagesCarryTheirFieldsInTheirBytes)
{
    check_in_template1(*db_, [] {
        // Here a reset does no harm, because everything read so far is thrown away anyway; hence
        // the empty handler.
        ReceiveSharedInvalidMessages(capture, [] {});
        CacheInvalidateSmgr(RelFileNode{1663, 5, 16384}, 0x12345);
        CacheInvalidateSmgr(RelFileNode{1664, 0, 1262}, -1);
        CacheInvalidateRelmap(0);
        CacheInvalidateRelmap(5);
        captured().clear();
        // Reading the queue directly records the messages without applying them to this backend's
        // caches.
        ReceiveSharedInvalidMessages(capture_into, no_reset);
        ASSERT_EQ(captured().size(), 4u);
        const unsigned char *b = reinterpret_cast<const unsigned char *>(&captured()[0]);
        EXPECT_EQ((int8) b[0], SHAREDINVALSMGR_ID);
        // The backend number is stored in 24 bits, the high byte first and then a 16-bit low part.
        // 0x12345 gives 0x01 and 0x2345, and the low part is read back as 0x45 | 0x23 << 8.
        EXPECT_EQ(b[1], 0x01);
        EXPECT_EQ(b[2] | (b[3] << 8), 0x2345);
        EXPECT_EQ(word_at(captured()[0], 4), 1663u);
        EXPECT_EQ(word_at(captured()[0], 8), 5u);
        EXPECT_EQ(word_at(captured()[0], 12), 16384u);
        b = reinterpret_cast<const unsigned char *>(&captured()[1]);
        // -1 has every bit set, so all three bytes are 0xFF.
        EXPECT_EQ(b[1], 0xFF);
        EXPECT_EQ(b[2] | (b[3] << 8), 0xFFFF);
        EXPECT_EQ((int8) captured()[2].id, SHAREDINVALRELMAP_ID);
        EXPECT_EQ(word_at(captured()[2], 4), 0u);
        EXPECT_EQ(word_at(captured()[3], 4), 5u);
    });
}

// Every process must close its handle of a file that shrinks or goes: truncation and removal tell them.
TEST_F(InvalTest, TruncatingOrRemovingAFileSendsTheStorageMessage)
{
    check_in_template1(*db_, [] {
        RelFileNode node{DEFAULTTABLESPACE_OID, MyDatabaseId, 16999};
        SMgrRelation reln = smgropen(node, InvalidBackendId);
        // Creates a real file for a node that no catalog row describes, so that there is something
        // to truncate and then remove.
        smgrcreate(reln, MAIN_FORKNUM, false);
        ReceiveSharedInvalidMessages(capture, [] {});
        captured().clear();
        smgrtruncate(reln, MAIN_FORKNUM, 0);
        ReceiveSharedInvalidMessages(capture_into, no_reset);
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ((int8) captured()[0].id, SHAREDINVALSMGR_ID);
        EXPECT_EQ(word_at(captured()[0], 12), 16999u);
        captured().clear();
        // The handle is looked up again by its node, so this step does not depend on reln still
        // being open.
        smgrdounlink(smgropen(node, InvalidBackendId), false);
        ReceiveSharedInvalidMessages(capture_into, no_reset);
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ((int8) captured()[0].id, SHAREDINVALSMGR_ID);
        EXPECT_EQ(word_at(captured()[0], 8), MyDatabaseId);
    });
}

// Extending a relation's visibility map tells the other backends to drop their cached map sizes; the free-space map does not.
TEST_F(InvalTest, ExtendingTheVisibilityMapSendsTheStorageMessage)
{
    check_in_template1(*db_, [] {
        Oid relid = analysis_table("vm_extended", {{"a", INT4OID}});
        Relation rel = heap_open(relid, AccessExclusiveLock);
        // Creating and opening the table may have sent messages of its own, so they are drained
        // before the extension is measured.
        ReceiveSharedInvalidMessages(capture, [] {});
        captured().clear();
        // The member pointer names the cached size that belongs to the fork. Both calls extend to
        // two blocks, so the fork is the only difference between the silent case and the one that
        // sends.
        ExtendMapFork(rel, FSM_FORKNUM, &SMgrRelationData::fsmBlocks, 2);
        ReceiveSharedInvalidMessages(capture_into, no_reset);
        EXPECT_EQ(captured().size(), 0u);
        ExtendMapFork(rel, VISIBILITYMAP_FORKNUM, &SMgrRelationData::vmBlocks, 2);
        ReceiveSharedInvalidMessages(capture_into, no_reset);
        // One message for the whole extension, not one for each block added.
        ASSERT_EQ(captured().size(), 1u);
        EXPECT_EQ((int8) captured()[0].id, SHAREDINVALSMGR_ID);
        EXPECT_EQ(word_at(captured()[0], 12), rel->rd_node.relNode);
        // NoLock leaves the table lock in place until the transaction ends.
        heap_close(rel, NoLock);
    });
}

TEST_F(InvalTest, UnknownMessageKindIsFatal)
{
    // The error ends the process, so it has to happen in a child whose output and exit status the
    // test can examine.
    HarnessChild &child = h().start_backend([](HarnessChild &self) {
        InvalidationMessage m = message(-5, 0, 0);
        SendSharedInvalidMessages(&m, 1);
        // Reported before the receive, to show that sending accepts an unknown kind and that the
        // failure comes from reading it.
        self.report("sent");
        AcceptInvalidationMessages();
        self.report("survived");
    });
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "started") << child.stderr_text();
    EXPECT_EQ(child.next_report(), "sent");
    EXPECT_EQ(child.next_report(), "<eof>");
    // A wait status keeps the exit code in its second byte: 1 << 8 is an exit with code 1 and no
    // signal.
    EXPECT_EQ(h().wait_child(child), 1 << 8);
    EXPECT_NE(child.stderr_text().find("unrecognized SI message ID: -5"), std::string::npos) << child.stderr_text();
}

// These only occupy slots; what they would do when called does not matter.
void noop_syscache(Datum, int, uint32) {}
void noop_relcache(Datum, Oid) {}

TEST_F(InvalTest, CallbackSlotsAcceptTheirLimitAndThenAreFatal)
{
    struct Case {
        const char *what;
        int limit;
        std::function<void()> add;
        const char *message;
    };
    const Case cases[] = {
        {"syscache", MAX_SYSCACHE_CALLBACKS, [] { CacheRegisterSyscacheCallback(TYPE_BY_OID, noop_syscache, 0); },
         "out of syscache_callback_list slots"},
        {"relcache", MAX_RELCACHE_CALLBACKS, [] { CacheRegisterRelcacheCallback(noop_relcache, 0); },
         "out of relcache_callback_list slots"},
    };
    EXPECT_EQ(MAX_SYSCACHE_CALLBACKS, 64);
    EXPECT_EQ(MAX_RELCACHE_CALLBACKS, 5);
    // Each case needs a process of its own, since the registration beyond the limit ends it. The
    // child is waited for within the same pass, so the case it refers to stays valid.
    for (const Case &c : cases) {
        // Before its start-up a backend has registered nothing: every slot is free.
        HarnessChild &child = h().start_bare_backend([&c](HarnessChild &self) {
            // The same function is registered again and again. Every registration takes a new
            // slot, so duplicates count towards the limit.
            for (int i = 0; i < c.limit; i++)
                c.add();
            self.report("registered " + std::to_string(c.limit));
            c.add();
            self.report("one more");
        });
        EXPECT_EQ(child.next_report(), "ready");
        EXPECT_EQ(child.next_report(), "registered " + std::to_string(c.limit)) << c.what;
        // The end of the output in place of "one more" shows that the process stopped inside the
        // extra registration.
        EXPECT_EQ(child.next_report(), "<eof>") << c.what;
        EXPECT_EQ(h().wait_child(child), 1 << 8) << c.what;
        std::string err = child.stderr_text();
        EXPECT_NE(err.find(std::string("FATAL:  XX000: ") + c.message), std::string::npos) << err;
    }
}

TEST_F(InvalTest, ReplayedCommitSendsItsMessages)
{
    // A backend of template1 watches qx_type's cache; a process without a database replays, as recovery does.
    HarnessChild &watcher = h().start_backend([](HarnessChild &self) {
        CacheRegisterSyscacheCallback(TYPE_BY_OID, record_syscache, 0);
        AcceptInvalidationMessages();
        syscache_calls().clear();
        self.report("watching");
        // The parent drives the watcher step by step: "accept" reads the queue and reports the
        // calls, "quit" ends it, and any other command reports on the init file without reading
        // messages.
        for (std::string cmd = self.await(); cmd != "quit"; cmd = self.await()) {
            if (cmd == "accept") {
                AcceptInvalidationMessages();
                self.report("calls " + take_syscache_calls());
            } else {
                self.report(file_exists(std::string(DatabasePath) + "/" RELCACHE_INIT_FILENAME) ? "init file"
                                                                                                 : "no init file");
            }
        }
    });
    EXPECT_EQ(watcher.next_report(), "ready");
    EXPECT_EQ(watcher.next_report(), "started") << watcher.stderr_text();
    EXPECT_EQ(watcher.next_report(), "watching");
    watcher.send("init file?");
    EXPECT_EQ(watcher.next_report(), "init file") << "the start wrote the database's init file";

    HarnessChild &replayer = h().start_bare_backend([](HarnessChild &self) {
        InvalidationMessage m = message(TYPE_BY_OID, 1, 4242);
        // Waiting for each command keeps the replay in step with the parent, which inspects the
        // watcher between the two stages.
        EXPECT_EQ(self.await(), "none");
        // A commit without messages does nothing, whatever its init-file flag says.
        ProcessCommittedInvalidationMessages(&m, 0, false, 1, DEFAULTTABLESPACE_OID);
        ProcessCommittedInvalidationMessages(&m, 0, true, 1, DEFAULTTABLESPACE_OID);
        self.report("replayed none");
        EXPECT_EQ(self.await(), "one");
        // With a message and the flag set, the init file of database 1 goes and the message is
        // sent. The file is found from the database and tablespace passed in, as this process has
        // no database of its own.
        ProcessCommittedInvalidationMessages(&m, 1, true, 1, DEFAULTTABLESPACE_OID);
        // The process started without a database path and must be without one again after the
        // replay; a leftover path is reported by name.
        self.report(DatabasePath == nullptr ? "replayed one" : std::string("database path left ") + DatabasePath);
    });
    EXPECT_EQ(replayer.next_report(), "ready");
    replayer.send("none");
    EXPECT_EQ(replayer.next_report(), "replayed none");
    watcher.send("accept");
    // Nothing after the space means that no callback ran.
    EXPECT_EQ(watcher.next_report(), "calls ");
    watcher.send("init file?");
    EXPECT_EQ(watcher.next_report(), "init file");

    replayer.send("one");
    EXPECT_EQ(replayer.next_report(), "replayed one") << replayer.stderr_text();
    EXPECT_EQ(h().wait_child(replayer), 0) << replayer.stderr_text();
    // Asked before the watcher accepts anything, so the removal must be the replaying process's
    // work and not the watcher's.
    watcher.send("init file?");
    EXPECT_EQ(watcher.next_report(), "no init file") << "the replayed commit said the init file went stale";
    watcher.send("accept");
    EXPECT_EQ(watcher.next_report(), "calls " + std::to_string(TYPE_BY_OID) + ":4242");
    watcher.send("quit");
    EXPECT_EQ(h().wait_child(watcher), 0) << watcher.stderr_text();
}

TEST_F(InvalTest, ABackendTheQueueLeftBehindResetsEverything)
{
    // The watcher reads nothing while another process sends; then it accepts what came.
    HarnessChild &watcher = h().start_backend([](HarnessChild &self) {
        CacheRegisterSyscacheCallback(TYPE_BY_OID, record_syscache, 0);
        CacheRegisterSyscacheCallback(NAMESPACE_BY_OID, record_syscache, 0);
        CacheRegisterRelcacheCallback(record_relcache, 0);
        // One transaction stays open across all commands, because the lookups in the loop need it.
        StartTransactionCommand();
        AcceptInvalidationMessages();
        syscache_calls().clear();
        relcache_calls().clear();
        self.report("watching");
        for (std::string cmd = self.await(); cmd == "accept"; cmd = self.await()) {
            // Held across the accept, so that a reset marks the entry dead instead of freeing it.
            // The first round leaves the entry cached, so in the second the lookup is a hit and
            // does not read the queue early.
            HeapTuple held = SearchSysCache1(TYPE_BY_OID, ObjectIdGetDatum(INT4OID));
            AcceptInvalidationMessages();
            CatCTup *ct = reinterpret_cast<CatCTup *>(reinterpret_cast<char *>(held) - offsetof(CatCTup, tuple));
            std::string relcache;
            for (Oid relid : relcache_calls())
                relcache += " " + std::to_string(relid);
            relcache_calls().clear();
            // With no calls at all the text is "calls  relcache alive", with two spaces because
            // the list between them is empty. The dead flag is read before the release.
            self.report("calls " + take_syscache_calls() + " relcache" + relcache + (ct->dead ? " dead" : " alive"));
            ReleaseSysCache(held);
        }
        CommitTransactionCommand();
    });
    EXPECT_EQ(watcher.next_report(), "ready");
    EXPECT_EQ(watcher.next_report(), "started") << watcher.stderr_text();
    EXPECT_EQ(watcher.next_report(), "watching");
    HarnessChild &sender = h().start_bare_backend([](HarnessChild &self) {
        for (std::string cmd = self.await(); cmd != "quit"; cmd = self.await()) {
            /* Messages of another database: read without a reset they change nothing. */
            std::vector<InvalidationMessage> msgs(size_t(std::stoi(cmd)), message(TYPE_BY_OID, 7, 5555));
            SendSharedInvalidMessages(msgs.data(), (int) msgs.size());
            self.report("sent");
        }
    });
    EXPECT_EQ(sender.next_report(), "ready");
    // The queue holds every message the watcher has not read: it reads them one by one.
    sender.send(std::to_string(MAXNUMMESSAGES));
    EXPECT_EQ(sender.next_report(), "sent");
    // This round also brings the watcher fully up to date, so the next batch alone decides whether
    // it falls behind.
    watcher.send("accept");
    EXPECT_EQ(watcher.next_report(), "calls  relcache alive") << watcher.stderr_text();
    // One more than the queue holds: the watcher missed messages and resets everything, callbacks in slot order.
    sender.send(std::to_string(MAXNUMMESSAGES + 1));
    EXPECT_EQ(sender.next_report(), "sent");
    watcher.send("accept");
    // A reset names no entry: each syscache callback gets hash 0 and the relation callback relid
    // 0. The held type row is dead although no message concerned it.
    EXPECT_EQ(watcher.next_report(), "calls " + std::to_string(TYPE_BY_OID) + ":0 " + std::to_string(NAMESPACE_BY_OID) +
                                         ":0 relcache 0 dead")
        << watcher.stderr_text();
    sender.send("quit");
    watcher.send("quit");
    EXPECT_EQ(h().wait_child(sender), 0) << sender.stderr_text();
    EXPECT_EQ(h().wait_child(watcher), 0) << watcher.stderr_text();
}

TEST_F(InvalTest, CommittedChangeIsSeenByAnotherBackendsNextTransaction)
{
    HarnessChild &a = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        InsertCatalogTuple(TypeRelationId, TypeRowOf(SharedTypeOid, "shared_type"));
        CommitTransactionCommand();
        // Failures recorded in the child are turned into a report, so a failed ASSERT inside a
        // helper also reaches the parent.
        self.report(::testing::Test::HasFailure() ? "failed" : "filled");
        EXPECT_EQ(self.await(), "change");
        StartTransactionCommand();
        set_typlen(SharedTypeOid, 44);
        CommitTransactionCommand();
        self.report(::testing::Test::HasFailure() ? "failed" : "committed");
    });
    EXPECT_EQ(a.next_report(), "ready");
    EXPECT_EQ(a.next_report(), "started") << a.stderr_text();
    EXPECT_EQ(a.next_report(), "filled") << a.stderr_text();
    // Started once the first backend has committed the row, so its first lookup is certain to find
    // it.
    HarnessChild &b = h().start_backend([](HarnessChild &self) {
        StartTransactionCommand();
        // Loads the old version into this backend's cache. Without this lookup the second one
        // would read the table anyway and prove nothing about invalidation.
        self.report("before " + std::to_string(typlen_of(SharedTypeOid)));
        CommitTransactionCommand();
        EXPECT_EQ(self.await(), "next");
        // The cached length of 4 must be dropped between this new transaction's start and the
        // lookup, which then fetches the committed row.
        StartTransactionCommand();
        self.report("after " + std::to_string(typlen_of(SharedTypeOid)));
        CommitTransactionCommand();
    });
    EXPECT_EQ(b.next_report(), "ready");
    EXPECT_EQ(b.next_report(), "started") << b.stderr_text();
    EXPECT_EQ(b.next_report(), "before 4");
    a.send("change");
    EXPECT_EQ(a.next_report(), "committed") << a.stderr_text();
    // Sent after the first backend has reported its commit, so the message is already in the queue
    // when the second transaction starts.
    b.send("next");
    EXPECT_EQ(b.next_report(), "after 44") << b.stderr_text();
    EXPECT_EQ(h().wait_child(a), 0) << a.stderr_text();
    EXPECT_EQ(h().wait_child(b), 0) << b.stderr_text();
}

} // namespace
