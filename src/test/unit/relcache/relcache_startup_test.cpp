// The relation cache's start-up phases and its initialisation files: the
// hard-wired catalogs and critical indexes, files that later backends load
// without reading a catalog, damaged files that are ignored and rewritten,
// the writer that saw an invalidation, the removal of a stale file before
// the commit record, and the removal of every file at server start.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/qx_index.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "relcache/relcache_rows.h"
#include "storage/fd.h"
#include "support/catalog_fixture.h"
#include "support/catalog_rows.h"
#include "support/report_recorder.h"
#include "support/xact_peer.h"
#include "test_support.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "xlog/wal_cluster.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace relcache_rows;
using Bytes = std::vector<unsigned char>;

const char *const SharedFile = "global/qx_internal.init";
const char *const LocalFile = "base/1/qx_internal.init";

Bytes read_bytes(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const char *path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

ino_t inode(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// One relation of an init file as the items lie in it.
struct FileRelation {
    size_t begin, end;      // byte range of all its items
    size_t image, classrow; // offsets of the record image's and class row's data
    std::vector<size_t> attrows;
    size_t indextuple = 0, amrow = 0; // for an index
    bool nailed, index;
};

// The relations of a well-formed init file, in file order.
std::vector<FileRelation> parse_init_file(const Bytes &f)
{
    std::vector<FileRelation> out;
    size_t pos = 4;
    auto item = [&](size_t *data) {
        uint64 len;
        memcpy(&len, &f.at(pos), 8);
        *data = pos + 8;
        pos += 8 + len;
        return len;
    };
    while (pos < f.size()) {
        FileRelation r{};
        r.begin = pos;
        size_t data;
        EXPECT_EQ(item(&r.image), 288u);
        EXPECT_EQ(item(&r.classrow), 132u);
        int16 natts;
        memcpy(&natts, &f[r.classrow + offsetof(FormData_qx_class, relnatts)], 2);
        r.index = f[r.classrow + offsetof(FormData_qx_class, relkind)] == 'i';
        r.nailed = f[r.image + 32] != 0;
        for (int i = 0; i < natts; i++) {
            EXPECT_EQ(item(&data), 108u);
            r.attrows.push_back(data);
        }
        item(&data); // options
        if (r.index) {
            item(&r.indextuple);
            EXPECT_EQ(item(&r.amrow), 144u);
            for (int i = 0; i < 5; i++)
                item(&data);
        }
        r.end = pos;
        out.push_back(r);
    }
    EXPECT_EQ(pos, f.size());
    return out;
}

class RelcacheStartupTest : public ::testing::Test {
  protected:
    RelcacheStartupTest()
    {
        ShmemVariableCache->latestCompletedXid = 199;
        // Made by the cluster's own account, like every file the backends write.
        EXPECT_TRUE(RunInBackend(cluster_.harness(), [] {
            mkdir("global", 0700);
            mkdir("base", 0700);
            mkdir("base/1", 0700);
        }));
    }

    // A backend of database 1 with the catalog caches made and a transaction open; fill creates the catalogs.
    // Without catalogs, tablespace may name one without files, so that no catalog can be read.
    bool backend(bool fill, const std::function<void(CatalogFixture *)> &body, bool with_catalogs = true,
                 Oid tablespace = 1663)
    {
        return RunInBackend(cluster_.harness(), [&] {
            MyDatabaseId = 1;
            MyDatabaseTableSpace = tablespace;
            SetDatabasePath("base/1");
            InitCatalogCache();
            std::optional<CatalogFixture> cat;
            EnsureFileAccess();
            if (!fill)
                WriteIdentityRelationMaps(); // start-up reads the map files
            if (with_catalogs)
                cat.emplace(fill);
            StartTransactionCommand();
            if (fill) {
                add_critical_indexes(*cat);
                CommitTransactionCommand();
                StartTransactionCommand();
            }
            {
                ScratchContext scratch;
                body(cat ? &*cat : nullptr);
            }
            AbortOutOfAnyTransaction();
        });
    }

    // The three phases, with bare descriptors for what the catalog caches open.
    static void start_relcache(CatalogFixture &cat)
    {
        CacheCatalogStandins standins(cat);
        RelationCacheInitialize();
        RelationCacheInitializePhase2();
        RelationCacheInitializePhase3();
    }

    // A cluster whose first backend built both files from the catalogs.
    void build_files()
    {
        ASSERT_TRUE(backend(true, [](CatalogFixture *cat) { start_relcache(*cat); }));
        ASSERT_TRUE(exists(SharedFile));
        ASSERT_TRUE(exists(LocalFile));
    }

    WalCluster cluster_;
};

TEST_F(RelcacheStartupTest, TheFirstBackendBuildsNailedDescriptorsAndWritesBothFiles)
{
    ASSERT_TRUE(backend(true, [](CatalogFixture *cat) {
        start_relcache(*cat);
        EXPECT_TRUE(criticalRelcachesBuilt);
        EXPECT_TRUE(criticalSharedRelcachesBuilt);
        for (const auto &[index, heap] : critical_indexes) {
            Relation ix = RelationIdGetRelation(index);
            ASSERT_NE(ix, nullptr) << index;
            EXPECT_TRUE(ix->rd_isnailed) << index;
            EXPECT_EQ(ix->rd_refcnt, 2) << index;
            EXPECT_EQ(ix->rd_index->indrelid, heap) << index;
            EXPECT_EQ(ix->rd_support[0], OidCmp) << index;
            RelationClose(ix);
        }
        // The database's file lists the local catalogs and indexes, not the shared ones.
        EXPECT_TRUE(RelationIdIsInInitFile(RelationRelationId));
        EXPECT_TRUE(RelationIdIsInInitFile(2662));
        EXPECT_FALSE(RelationIdIsInInitFile(DatabaseRelationId));
        EXPECT_FALSE(RelationIdIsInInitFile(2671));
    }));
    struct Expect {
        const char *path;
        int nailed_rels, nailed_indexes;
    };
    for (const Expect &e : {Expect{SharedFile, 3, 5}, Expect{LocalFile, 4, 7}}) {
        Bytes f = read_bytes(e.path);
        ASSERT_GE(f.size(), 4u);
        uint32 magic;
        memcpy(&magic, f.data(), 4);
        EXPECT_EQ(magic, 0x573266u);
        int rels = 0, indexes = 0;
        for (const FileRelation &r : parse_init_file(f))
            (r.index ? indexes : rels) += r.nailed ? 1 : 0;
        EXPECT_EQ(rels, e.nailed_rels) << e.path;
        EXPECT_EQ(indexes, e.nailed_indexes) << e.path;
    }
}

TEST_F(RelcacheStartupTest, HardWiredDescriptorsComeFromTheCompiledInColumns)
{
    // Bootstrap: phase 2 builds nothing, phase 3 only the local catalogs, and no catalog is read.
    ASSERT_TRUE(backend(
        false,
        [](CatalogFixture *) {
            SetProcessingMode(BootstrapProcessing);
            RelationCacheInitialize();
            RelationCacheInitializePhase2();
            EXPECT_EQ(RelationIdGetRelation(DatabaseRelationId), nullptr);
            RelationCacheInitializePhase3();
            EXPECT_FALSE(criticalRelcachesBuilt);
            struct Expect {
                Oid oid;
                const char *name;
                Oid rowtype;
                bool hasoids;
                int natts;
            };
            for (const Expect &e : {Expect{RelationRelationId, "qx_class", 83, true, 27},
                                    Expect{AttributeRelationId, "qx_attribute", 75, false, 21},
                                    Expect{ProcedureRelationId, "qx_proc", 81, true, 27},
                                    Expect{TypeRelationId, "qx_type", 71, true, 30}}) {
                Relation rel = RelationIdGetRelation(e.oid);
                ASSERT_NE(rel, nullptr) << e.name;
                EXPECT_STREQ(RelationGetRelationName(rel), e.name);
                EXPECT_TRUE(rel->rd_isnailed);
                EXPECT_EQ(rel->rd_refcnt, 2) << e.name;
                EXPECT_EQ(rel->rd_rel->relowner, InvalidOid) << "provisional until phase 3";
                EXPECT_EQ(rel->rd_rel->reltype, e.rowtype);
                EXPECT_EQ(rel->rd_rel->relnamespace, QX_CATALOG_NAMESPACE);
                EXPECT_EQ(rel->rd_rel->relhasoids, e.hasoids);
                EXPECT_FALSE(rel->rd_rel->relhasindex) << "no indexes during bootstrap";
                EXPECT_EQ(rel->rd_rel->relkind, 'r');
                EXPECT_EQ(rel->rd_rel->relfilenode, InvalidOid) << "mapped";
                EXPECT_EQ(rel->rd_node.relNode, e.oid);
                TupleDesc desc = RelationGetDescr(rel);
                ASSERT_EQ(desc->natts, e.natts);
                EXPECT_EQ(desc->tdtypeid, e.rowtype);
                EXPECT_EQ(desc->attrs[0]->attcacheoff, 0);
                EXPECT_EQ(desc->attrs[1]->attcacheoff, -1);
                EXPECT_EQ(desc->attrs[1]->attrelid, e.oid);
                ASSERT_NE(desc->constr, nullptr);
                EXPECT_TRUE(desc->constr->has_not_null);
                EXPECT_EQ(desc->constr->num_defval, 0);
                RelationClose(rel);
            }
            TupleDesc cls = GetQxClassDescriptor();
            EXPECT_EQ(cls->natts, 27);
            EXPECT_TRUE(cls->tdhasoid);
            EXPECT_EQ(cls->tdtypeid, 2249u);
            EXPECT_EQ(cls->constr, nullptr);
            EXPECT_EQ(GetQxClassDescriptor(), cls) << "built once";
            TupleDesc idx = GetQxIndexDescriptor();
            EXPECT_EQ(idx->natts, 17);
            EXPECT_FALSE(idx->tdhasoid);
            EXPECT_EQ(idx->tdtypeid, 2249u);
            SetProcessingMode(NormalProcessing);
        },
        false));
    // Outside bootstrap, without a shared file, phase 2 builds the shared catalogs.
    ASSERT_TRUE(backend(
        false,
        [](CatalogFixture *) {
            RelationCacheInitialize();
            RelationCacheInitializePhase2();
            EXPECT_FALSE(criticalSharedRelcachesBuilt);
            struct Expect {
                Oid oid;
                const char *name;
                Oid rowtype;
                bool hasoids;
                int natts;
            };
            for (const Expect &e : {Expect{DatabaseRelationId, "qx_database", 1248, true, 12},
                                    Expect{AuthIdRelationId, "qx_authid", 2842, true, 11},
                                    Expect{AuthMemRelationId, "qx_auth_members", 2843, false, 4}}) {
                Relation rel = RelationIdGetRelation(e.oid);
                ASSERT_NE(rel, nullptr) << e.name;
                EXPECT_STREQ(RelationGetRelationName(rel), e.name);
                EXPECT_EQ(rel->rd_rel->reltype, e.rowtype);
                EXPECT_EQ(rel->rd_rel->relhasoids, e.hasoids);
                EXPECT_TRUE(rel->rd_rel->relisshared);
                EXPECT_TRUE(rel->rd_rel->relhasindex);
                EXPECT_EQ(RelationGetDescr(rel)->natts, e.natts);
                EXPECT_EQ(rel->rd_node.spcNode, 1664u);
                EXPECT_EQ(rel->rd_node.dbNode, InvalidOid);
                EXPECT_EQ(rel->rd_lockInfo.lockRelId.dbId, InvalidOid);
                RelationClose(rel);
            }
            EXPECT_EQ(RelationIdGetRelation(RelationRelationId), nullptr) << "the local catalogs wait for phase 3";
        },
        false));
}

TEST_F(RelcacheStartupTest, PhaseThreeClearsARuleFlagThatHasNoRules)
{
    ASSERT_TRUE(backend(true, [](CatalogFixture *cat) {
        // qx_proc's row claims rules; there are none to read.
        HeapTuple row = SearchSysCacheCopy(RELATION_BY_OID, ObjectIdGetDatum(ProcedureRelationId), 0, 0, 0);
        ASSERT_NE(row, nullptr);
        bool yes = true;
        simple_heap_update(cat->rel(RelationRelationId), &row->t_self,
                           with_column_bytes(row, cat->rel(RelationRelationId)->rd_att, 22, &yes, 1));
        CommandCounterIncrement();
        start_relcache(*cat);
        // The cache holds the descriptor built by phase 3; the fixture's registered one hides it from lookups.
        RelationCacheForgetStandin(ProcedureRelationId);
        Relation proc = RelationIdGetRelation(ProcedureRelationId);
        ASSERT_NE(proc, nullptr);
        EXPECT_TRUE(proc->rd_isnailed);
        EXPECT_EQ(proc->rd_rel->relowner, BOOTSTRAP_SUPERUSERID);
        EXPECT_FALSE(proc->rd_rel->relhasrules);
        EXPECT_EQ(proc->rd_rules, nullptr);
        RelationClose(proc);
    }));
}

TEST_F(RelcacheStartupTest, FilesHoldNoAddressOrPaddingBytes)
{
    build_files();
    // The scalar fields of the record image; every other byte is an address or padding.
    const std::pair<size_t, size_t> fields[] = {{0, 12},  {24, 4}, {28, 4}, {32, 1}, {33, 1}, {34, 1},
                                                {36, 4},  {40, 4}, {64, 4}, {88, 4}, {92, 8}, {272, 4}};
    for (const char *path : {SharedFile, LocalFile}) {
        Bytes f = read_bytes(path);
        for (const FileRelation &r : parse_init_file(f)) {
            std::vector<bool> scalar(288, false);
            for (const auto &[off, len] : fields)
                for (size_t i = 0; i < len; i++)
                    scalar[off + i] = true;
            for (size_t i = 0; i < 288; i++) {
                if (!scalar[i]) {
                    EXPECT_EQ(f[r.image + i], 0) << path << " image byte " << i;
                }
            }
            for (size_t i = 125; i < 128; i++)
                EXPECT_EQ(f[r.classrow + i], 0) << path << " class row padding " << i;
            for (size_t a : r.attrows)
                EXPECT_EQ(f[a + 99], 0) << path << " column row padding";
            if (r.index) {
                for (size_t i = 16; i < 24; i++)
                    EXPECT_EQ(f[r.indextuple + i], 0) << path << " index tuple data address " << i;
                EXPECT_EQ(f[r.amrow + 79], 0) << path << " access-method row padding";
            }
        }
    }
}

TEST_F(RelcacheStartupTest, WithBothFilesABackendStartsWithoutReadingACatalog)
{
    build_files();
    ino_t shared_before = inode(SharedFile), local_before = inode(LocalFile);
    // No catalog heaps here, and the database's files in a tablespace that has none: any catalog read fails.
    ASSERT_TRUE(backend(
        false,
        [](CatalogFixture *) {
            RelationCacheInitialize();
            RelationCacheInitializePhase2();
            EXPECT_TRUE(criticalSharedRelcachesBuilt);
            RelationCacheInitializePhase3();
            EXPECT_TRUE(criticalRelcachesBuilt);
            Relation ix = RelationIdGetRelation(2662);
            ASSERT_NE(ix, nullptr);
            EXPECT_TRUE(ix->rd_isnailed);
            EXPECT_EQ(ix->rd_index->indrelid, RelationRelationId);
            EXPECT_EQ(ix->rd_am->amsupport, 2);
            EXPECT_EQ(ix->rd_opfamily[0], 1989u);
            EXPECT_EQ(ix->rd_support[0], OidCmp);
            EXPECT_NE(ix->rd_supportinfo, nullptr);
            EXPECT_EQ(ix->rd_node.relNode, 2662u);
            RelationClose(ix);
            Relation cls = RelationIdGetRelation(RelationRelationId);
            ASSERT_NE(cls, nullptr);
            EXPECT_EQ(cls->rd_rel->relowner, BOOTSTRAP_SUPERUSERID) << "completed before the file was written";
            EXPECT_EQ(RelationGetDescr(cls)->natts, 27);
            EXPECT_STREQ(NameStr(RelationGetDescr(cls)->attrs[0]->attname), "relname");
            EXPECT_TRUE(RelationGetDescr(cls)->constr->has_not_null);
            RelationClose(cls);
            Relation db = RelationIdGetRelation(DatabaseRelationId);
            ASSERT_NE(db, nullptr);
            EXPECT_EQ(db->rd_node.spcNode, 1664u);
            EXPECT_EQ(db->rd_node.dbNode, InvalidOid);
            RelationClose(db);
            EXPECT_TRUE(RelationIdIsInInitFile(RelationRelationId));
            std::optional<CaughtError> read = catch_error([] {
                Relation r = heap_open(RelationRelationId, AccessShareLock);
                HeapScanDesc scan = heap_beginscan(r, SnapshotNow, 0, nullptr);
                heap_getnext(scan, ScanDirectionKind::Forward);
            });
            EXPECT_TRUE(read.has_value()) << "a catalog read would have failed";
        },
        false, 99999));
    EXPECT_EQ(inode(SharedFile), shared_before) << "a loaded file is not rewritten";
    EXPECT_EQ(inode(LocalFile), local_before);
}

TEST_F(RelcacheStartupTest, DamagedFilesAreIgnored)
{
    build_files();
    const Bytes good = read_bytes(LocalFile);
    std::vector<FileRelation> rels = parse_init_file(good);
    auto first_nailed_index = [&] {
        for (const FileRelation &r : rels)
            if (r.index && r.nailed)
                return r;
        ADD_FAILURE() << "no nailed index";
        return rels.front();
    };
    auto patched = [&](size_t at, const void *value, size_t len) {
        Bytes b = good;
        memcpy(&b[at], value, len);
        return b;
    };
    struct Case {
        const char *what;
        Bytes file;
        bool loads;
    };
    uint32 badmagic = 0x573267;
    uint64 len287 = 287;
    FileRelation ix = first_nailed_index();
    int16 morecols = int16(ix.attrows.size() + 1);
    int16 negative = -1;
    int16 moresupport = 3;
    uint8 two = 2;
    uint8 oddhoff = uint8(good[ix.indextuple + 24 + offsetof(HeapTupleHeaderData, t_hoff)] + 1);
    Bytes one_index_less = good;
    one_index_less.erase(one_index_less.begin() + long(ix.begin), one_index_less.begin() + long(ix.end));
    // The index row's column count, disagreeing with the class row's.
    size_t hoff = good[ix.indextuple + 24 + offsetof(HeapTupleHeaderData, t_hoff)];
    int16 indnatts = int16(ix.attrows.size() + 1);
    Bytes bad_indnatts = patched(ix.indextuple + 24 + hoff + offsetof(FormData_qx_index, indnatts), &indnatts, 2);
    // The file cut exactly between two items of its last relation.
    const FileRelation &last = rels.back();
    size_t boundary = last.index ? last.amrow + sizeof(FormData_qx_am) : last.classrow + sizeof(FormData_qx_class);
    const std::vector<Case> cases = {
        {"intact", good, true},
        {"cut between items of the last relation", Bytes(good.begin(), good.begin() + long(boundary)), false},
        {"wrong magic", patched(0, &badmagic, 4), false},
        {"first length 287", patched(4, &len287, 8), false},
        {"truncated in an item", Bytes(good.begin(), good.begin() + long(ix.classrow + 40)), false},
        {"truncated in a length", Bytes(good.begin(), good.begin() + long(ix.begin + 3)), false},
        {"one nailed index too few", one_index_less, false},
        {"more columns than items", patched(ix.classrow + offsetof(FormData_qx_class, relnatts), &morecols, 2), false},
        {"index row with another column count", bad_indnatts, false},
        {"a negative column count", patched(ix.classrow + offsetof(FormData_qx_class, relnatts), &negative, 2), false},
        {"support count the items do not hold", patched(ix.amrow + offsetof(FormData_qx_am, amsupport), &moresupport, 2),
         false},
        {"nothing after the magic number", Bytes(good.begin(), good.begin() + 4), false},
        // A flag byte other than 0 or 1, in each kind of row that carries flags.
        {"class row flag 2", patched(ix.classrow + offsetof(FormData_qx_class, relhasoids), &two, 1), false},
        {"column row flag 2", patched(ix.attrows[0] + offsetof(FormData_qx_attribute, attnotnull), &two, 1), false},
        {"index row flag 2", patched(ix.indextuple + 24 + hoff + offsetof(FormData_qx_index, indisvalid), &two, 1),
         false},
        {"access-method row flag 2", patched(ix.amrow + offsetof(FormData_qx_am, amcanorder), &two, 1), false},
        {"index row at an unaligned offset", patched(ix.indextuple + 24 + offsetof(HeapTupleHeaderData, t_hoff), &oddhoff, 1),
         false},
    };
    for (const Case &c : cases) {
        write_bytes(LocalFile, c.file);
        ASSERT_TRUE(backend(
            false,
            [&](CatalogFixture *) {
                RelationCacheInitialize();
                EXPECT_EQ(load_relcache_init_file(false), c.loads) << c.what;
                EXPECT_EQ(criticalRelcachesBuilt, c.loads) << c.what;
                EXPECT_EQ(RelationIdIsInInitFile(2662), c.loads) << c.what;
                // Without catalogs nothing could be built: what is found came from the file.
                Relation rel = RelationIdGetRelation(2662);
                EXPECT_EQ(rel != nullptr, c.loads) << c.what;
                if (rel != nullptr)
                    RelationClose(rel);
            },
            false))
            << c.what;
    }
    // A backend that finds a damaged file builds and installs a good one.
    write_bytes(LocalFile, patched(0, &badmagic, 4));
    ASSERT_TRUE(backend(false, [](CatalogFixture *cat) { start_relcache(*cat); }));
    ASSERT_TRUE(backend(
        false, [](CatalogFixture *) {
            RelationCacheInitialize();
            EXPECT_TRUE(load_relcache_init_file(false));
        },
        false));
}

TEST_F(RelcacheStartupTest, OnlyTheDatabaseFileMissingRewritesBoth)
{
    build_files();
    ino_t shared_before = inode(SharedFile);
    ASSERT_EQ(unlink(LocalFile), 0);
    ASSERT_TRUE(backend(false, [](CatalogFixture *cat) { start_relcache(*cat); }));
    EXPECT_TRUE(exists(LocalFile));
    EXPECT_NE(inode(SharedFile), shared_before);
}

TEST_F(RelcacheStartupTest, AWriterThatSawAnInvalidationDoesNotInstallItsFile)
{
    build_files();
    ASSERT_TRUE(backend(false, [](CatalogFixture *cat) {
        start_relcache(*cat);
        ASSERT_EQ(relcacheInvalsReceived, 0);
        ASSERT_EQ(unlink(LocalFile), 0);
        write_relcache_init_file(false);
        EXPECT_TRUE(exists(LocalFile)) << "no invalidation yet: installed";
        ASSERT_EQ(unlink(LocalFile), 0);
        RelationCacheInvalidateEntry(2662);
        EXPECT_GT(relcacheInvalsReceived, 0);
        write_relcache_init_file(false);
        EXPECT_FALSE(exists(LocalFile));
        EXPECT_FALSE(exists(std::string(LocalFile) + "." + std::to_string(MyProcPid))) << "the temporary file is removed";
    }));
}

TEST_F(RelcacheStartupTest, AStaleFileThatCannotBeRemovedAbortsBeforeTheCommitRecord)
{
    build_files();
    ASSERT_TRUE(backend(false, [](CatalogFixture *cat) {
        start_relcache(*cat);
        ASSERT_TRUE(RelationIdIsInInitFile(RelationRelationId));
        // Commit ends this start-up transaction; each attempt below runs in its own.
        CommitTransactionCommand();

        StartTransactionCommand();
        TransactionId xid = GetCurrentTransactionId();
        CacheInvalidateRelcacheByRelid(RelationRelationId);
        FileInjectFault(FileFaultOp::Unlink, "*qx_internal.init", 1, EACCES);
        std::optional<CaughtError> err = catch_error([] { CommitTransactionCommand(); });
        FileClearFaults();
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->message, "could not remove cache file \"base/1/qx_internal.init\": Permission denied");
        EXPECT_EQ(err->sqlstate_text(), "42501");
        AbortCurrentTransaction();
        EXPECT_FALSE(TransactionIdDidCommit(xid)) << "the failure is the transaction's abort";
        EXPECT_TRUE(exists(LocalFile));

        // Without the fault the commit removes the file.
        StartTransactionCommand();
        xid = GetCurrentTransactionId();
        CacheInvalidateRelcacheByRelid(RelationRelationId);
        CommitTransactionCommand();
        EXPECT_TRUE(TransactionIdDidCommit(xid));
        EXPECT_FALSE(exists(LocalFile));
        StartTransactionCommand();
    }));
}

TEST_F(RelcacheStartupTest, ServerStartRemovesEveryFile)
{
    const std::vector<std::string> dirs = {"base/16384", "qx_tblspc", "qx_tblspc/16500",
                                           "qx_tblspc/16500/QX_9.2_201204301",
                                           "qx_tblspc/16500/QX_9.2_201204301/16384", "qx_tblspc/foo",
                                           "qx_tblspc/foo/QX_9.2_201204301", "qx_tblspc/foo/QX_9.2_201204301/5"};
    const std::vector<std::string> removed = {SharedFile, LocalFile, "base/16384/qx_internal.init",
                                              "qx_tblspc/16500/QX_9.2_201204301/16384/qx_internal.init"};
    const std::string skipped = "qx_tblspc/foo/QX_9.2_201204301/5/qx_internal.init";
    ASSERT_TRUE(RunInBackend(cluster_.harness(), [&] {
        for (const std::string &d : dirs)
            mkdir(d.c_str(), 0700);
        for (const std::string &f : removed)
            write_bytes(f.c_str(), {1});
        write_bytes(skipped.c_str(), {1});
        ReportRecorder recorder;
        RelationCacheInitFileRemove();
        EXPECT_TRUE(recorder.messages(LOG).empty());
    }));
    for (const std::string &f : removed)
        EXPECT_FALSE(exists(f)) << f;
    EXPECT_TRUE(exists(skipped)) << "not a tablespace OID";

    // Without the tablespace link directory the walk says so and stops.
    ASSERT_TRUE(RunInBackend(cluster_.harness(), [&] {
        ASSERT_EQ(system("rm -rf qx_tblspc"), 0);
        ReportRecorder recorder;
        RelationCacheInitFileRemove();
        EXPECT_EQ(recorder.messages(LOG),
                  std::vector<std::string>{"could not open tablespace link directory \"qx_tblspc\": No such file or directory"});
    }));
}

} // namespace
