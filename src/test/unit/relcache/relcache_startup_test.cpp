// The relation cache's start-up phases and its initialisation files in a
// booted template1: the hard-wired catalogs and critical indexes, files that
// later backends load without reading a catalog, damaged files that are
// ignored and rewritten, the writer that saw an invalidation, the removal of
// a stale file before the commit record, and the removal of every file at
// server start.
#include "corvex.h"

#include "access/heapam.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_columns.h"
#include "catalog/qx_oids.h"
#include "miscadmin.h"
#include "relcache/relcache_rows.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/template1_checks.h"
#include "support/template1_harness.h"
#include "test_support.h"
#include "utils/inval.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace relcache_rows;
using Bytes = std::vector<unsigned char>;

const char *const SharedFile = "global/qx_internal.init";
const char *const LocalFile = "base/1/qx_internal.init";

Bytes read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

ino_t inode(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// Lines a backend prints for each check that failed in it.
constexpr std::string_view FailureMark = "check failed in the backend: ";

// The assertions that failed while fn ran, and the error that escaped it, as lines.
std::vector<std::string> failures_of(const std::function<void()> &fn)
{
    std::vector<std::string> failures;
    testing::TestEventListeners &listeners = testing::UnitTest::GetInstance()->listeners();
    auto *collector = new ChildFailureCollector(&failures);
    listeners.Append(collector);
    std::optional<CaughtError> err = catch_error(fn);
    if (err)
        failures.push_back("ERROR " + err->sqlstate_text() + " " + err->message);
    listeners.Release(collector);
    delete collector;
    for (std::string &line : failures)
        line = std::string(FailureMark) + one_line(line);
    return failures;
}

// Runs fn with the failed assertions gathered, and prints them for the test process.
void report_failures_of(const std::function<void()> &fn)
{
    for (const std::string &line : failures_of(fn))
        printf("%s\n", line.c_str());
    fflush(stdout);
}

// Fails the calling test for a backend that died or reported failed checks.
void check_run(const BootRun &r)
{
    if (r.status != 0)
        ADD_FAILURE() << "backend failed (status " << r.status << "): " << r.output.substr(0, 4000);
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(FailureMark))
            ADD_FAILURE() << line;
}

// checks in a transaction (committed when commit is true), then aborted whatever is left.
void in_transaction(const std::function<void()> &checks, bool commit)
{
    StartTransactionCommand();
    (void) GetTransactionSnapshot();
    checks();
    if (commit)
        CommitTransactionCommand();
}

// Fails the calling test for each failure line the child reports before "done", and for its death.
void await_done(Template1Harness &h, HarnessChild &child)
{
    for (std::string line = child.next_report(30000); line != "done"; line = child.next_report(30000)) {
        ADD_FAILURE() << line;
        if (line.starts_with("<")) {
            ADD_FAILURE() << child.stderr_text();
            break;
        }
    }
    EXPECT_EQ(h.wait_child(child), 0) << child.stderr_text();
}

// The files of the catalogs (and their indexes) that building a descriptor reads.
const char *const DescriptorCatalogFiles[] = {"base/1/1259", "base/1/1249", "base/1/2610", "base/1/2601",
                                              "base/1/2616", "base/1/2603", "base/1/2662", "base/1/2659",
                                              "base/1/2679", "base/1/2687", "base/1/2655"};

// The database's pages leave the shared buffers (written first), and the first read of each of those files fails.
void fail_catalog_reads()
{
    FlushDatabaseBuffers(TemplateDbOid);
    DropDatabaseBuffers(TemplateDbOid);
    for (const char *file : DescriptorCatalogFiles)
        FileInjectFault(FileFaultOp::Read, file, 1, EIO);
}

// Runs checks in a backend of the harness after its start-up (several backends in turn share one shared
// memory, so that a file one writes is there for the next); before, when given, runs just before it.
void harness_backend(Template1Harness &h, const std::function<void()> &checks, bool commit = false,
                     const std::function<void()> &before = {})
{
    HarnessChild &child = h.start_backend(
        [&](HarnessChild &self) {
            std::vector<std::string> failures = failures_of([&] { in_transaction(checks, commit); });
            AbortOutOfAnyTransaction();
            for (const std::string &line : failures)
                self.report(line);
            self.report("done");
        },
        "template1", before);
    EXPECT_EQ(child.next_report(), "ready");
    EXPECT_EQ(child.next_report(), "started") << child.stderr_text();
    await_done(h, child);
}

// Runs checks in a backend of the harness in place of its start-up, under the failed catalog reads:
// the database chosen, the catalog caches made, no transaction.
void bare_backend(Template1Harness &h, const std::function<void()> &checks)
{
    HarnessChild &child = h.start_bare_backend([&](HarnessChild &self) {
        fail_catalog_reads();
        MyDatabaseId = TemplateDbOid;
        MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
        SetDatabasePath("base/1");
        CurrentResourceOwner = ResourceOwnerCreate(nullptr, "start-up checks");
        InitCatalogCache();
        for (const std::string &line : failures_of(checks))
            self.report(line);
        self.report("done");
    });
    EXPECT_EQ(child.next_report(), "ready");
    await_done(h, child);
}

class RelcacheStartupTest : public ::testing::Test {
  protected:
    std::string path(const char *relative) const { return db_.cluster().data_dir() + "/" + relative; }

    // A stand-alone backend of template1 (one process after another, in the data directory): before,
    // when given, runs just before its start-up; checks run after it inside a transaction, committed
    // when commit is true.
    void backend(const std::function<void()> &checks, bool commit = false, const std::function<void()> &before = {})
    {
        check_run(RunStandAloneBackend(
            db_.cluster(), "template1",
            [&] {
                report_failures_of([&] { in_transaction(checks, commit); });
                AbortOutOfAnyTransaction();
            },
            before));
    }

    // A stand-alone backend of template1 that runs checks in place of its start-up (which would remove
    // the init files, as a server start does), with the database chosen but no cache built and no
    // transaction, and exits after them.
    void before_start(const std::function<void()> &checks)
    {
        check_run(RunStandAloneBackend(db_.cluster(), "template1", [] {}, [&] {
            MyDatabaseId = TemplateDbOid;
            MyDatabaseTableSpace = DEFAULTTABLESPACE_OID;
            SetDatabasePath("base/1");
            CurrentResourceOwner = ResourceOwnerCreate(nullptr, "start-up checks");
            report_failures_of(checks);
            proc_exit_prepare(0);
            fflush(nullptr);
            _exit(0);
        }));
    }

    // A backend builds both files from the catalogs (a stand-alone one always does: its start removes them).
    void build_files()
    {
        backend([] {}, true);
        ASSERT_TRUE(exists(path(SharedFile)));
        ASSERT_TRUE(exists(path(LocalFile)));
    }

    // In a harness (whose start removes the files), its first backend builds both.
    void build_files(Template1Harness &h)
    {
        ASSERT_FALSE(exists(path(LocalFile)));
        harness_backend(h, [] {}, true);
        ASSERT_TRUE(exists(path(SharedFile)));
        ASSERT_TRUE(exists(path(LocalFile)));
    }

    Template1 db_;
};

TEST_F(RelcacheStartupTest, TheFirstBackendBuildsNailedDescriptorsAndWritesBothFiles)
{
    ASSERT_FALSE(exists(path(SharedFile))) << "a booted cluster has none yet";
    ASSERT_FALSE(exists(path(LocalFile)));
    backend([] {
        EXPECT_TRUE(criticalRelcachesBuilt);
        EXPECT_TRUE(criticalSharedRelcachesBuilt);
        for (const auto &[index, heap] : critical_indexes) {
            Relation ix = RelationIdGetRelation(index);
            ASSERT_NE(ix, nullptr) << index;
            EXPECT_TRUE(ix->rd_isnailed) << index;
            EXPECT_EQ(ix->rd_refcnt, 2) << index;
            EXPECT_EQ(ix->rd_index->indrelid, heap) << index;
            // The first column's comparison: the name indexes of databases and roles, the oid class elsewhere.
            EXPECT_EQ(ix->rd_support[0], index == 2671 || index == 2676 ? NameCmp : OidCmp) << index;
            RelationClose(ix);
        }
        // The database's file lists the local catalogs and indexes, not the shared ones.
        EXPECT_TRUE(RelationIdIsInInitFile(RelationRelationId));
        EXPECT_TRUE(RelationIdIsInInitFile(2662));
        EXPECT_FALSE(RelationIdIsInInitFile(DatabaseRelationId));
        EXPECT_FALSE(RelationIdIsInInitFile(2671));
    });
    struct Expect {
        const char *path;
        int nailed_rels, nailed_indexes;
    };
    for (const Expect &e : {Expect{SharedFile, 3, 5}, Expect{LocalFile, 4, 7}}) {
        Bytes f = read_bytes(path(e.path));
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
    // A booted cluster before any backend ran: no init file yet.
    before_start([] {
            SetProcessingMode(BootstrapProcessing);
            RelationCacheInitialize();
            RelationCacheInitializePhase2();
            // Nothing built: looking it up would read qx_class, which has no descriptor yet.
            auto unbuilt = catch_error([] { RelationIdGetRelation(DatabaseRelationId); });
            ASSERT_TRUE(unbuilt.has_value());
            EXPECT_EQ(unbuilt->message, "relation cache is not initialized: qx_class has no descriptor");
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
    });
    // Outside bootstrap, without a shared file, phase 2 builds the shared catalogs.
    before_start([] {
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
            // The local catalogs wait for phase 3.
            auto local = catch_error([] { RelationIdGetRelation(RelationRelationId); });
            ASSERT_TRUE(local.has_value());
            EXPECT_EQ(local->message, "relation cache is not initialized: qx_class has no descriptor");
    });
}

TEST_F(RelcacheStartupTest, PhaseThreeClearsARuleFlagThatHasNoRules)
{
    build_files();
    // qx_proc's row claims rules; there are none to read. Committed, the change removes the database's file.
    backend(
        [] {
            HeapTuple row = SearchSysCacheCopy(RELATION_BY_OID, ObjectIdGetDatum(ProcedureRelationId), 0, 0, 0);
            ASSERT_NE(row, nullptr);
            bool yes = true;
            Relation rel = CatalogRelation(RelationRelationId);
            HeapTuple changed = with_column_bytes(row, RelationGetDescr(rel), 22, &yes, 1);
            simple_heap_update(rel, &row->t_self, changed);
            CatalogUpdateIndexes(rel, changed);
        },
        true);
    ASSERT_FALSE(exists(path(LocalFile)));
    // The next backend's phase 3 reads the row and finds no rule.
    backend([] {
        Relation proc = RelationIdGetRelation(ProcedureRelationId);
        ASSERT_NE(proc, nullptr);
        EXPECT_TRUE(proc->rd_isnailed);
        EXPECT_EQ(proc->rd_rel->relowner, BOOTSTRAP_SUPERUSERID);
        EXPECT_FALSE(proc->rd_rel->relhasrules);
        EXPECT_EQ(proc->rd_rules, nullptr);
        RelationClose(proc);
    });
}

TEST_F(RelcacheStartupTest, FilesHoldNoAddressOrPaddingBytes)
{
    build_files();
    // The scalar fields of the record image; every other byte is an address or padding.
    const std::pair<size_t, size_t> fields[] = {{0, 12},  {24, 4}, {28, 4}, {32, 1}, {33, 1}, {34, 1},
                                                {36, 4},  {40, 4}, {64, 4}, {88, 4}, {92, 8}, {272, 4}};
    for (const char *file : {SharedFile, LocalFile}) {
        Bytes f = read_bytes(path(file));
        for (const FileRelation &r : parse_init_file(f)) {
            std::vector<bool> scalar(288, false);
            for (const auto &[off, len] : fields)
                for (size_t i = 0; i < len; i++)
                    scalar[off + i] = true;
            for (size_t i = 0; i < 288; i++) {
                if (!scalar[i]) {
                    EXPECT_EQ(f[r.image + i], 0) << file << " image byte " << i;
                }
            }
            for (size_t i = 125; i < 128; i++)
                EXPECT_EQ(f[r.classrow + i], 0) << file << " class row padding " << i;
            for (size_t a : r.attrows)
                EXPECT_EQ(f[a + 99], 0) << file << " column row padding";
            if (r.index) {
                for (size_t i = 16; i < 24; i++)
                    EXPECT_EQ(f[r.indextuple + i], 0) << file << " index tuple data address " << i;
                EXPECT_EQ(f[r.amrow + 79], 0) << file << " access-method row padding";
            }
        }
    }
}

TEST_F(RelcacheStartupTest, WithBothFilesABackendStartsWithoutReadingACatalog)
{
    Template1Harness h(db_.cluster());
    build_files(h);
    ino_t shared_before = inode(path(SharedFile)), local_before = inode(path(LocalFile));
    for (const char *file : DescriptorCatalogFiles)
        ASSERT_TRUE(exists(path(file))) << file;
    auto phases_read_no_catalog = [] {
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
        // Every fault is still armed: the phases read none of those files.
        for (const char *file : DescriptorCatalogFiles)
            EXPECT_TRUE(FileFaultInjected(FileFaultOp::Read, file)) << file << " was read";
        FileClearFaults();
    };
    // The start-up phases of a backend that finds both files, with none of the database's pages in the buffers.
    bare_backend(h, phases_read_no_catalog);
    // Whole backends load them too, and commit: a loaded file is not rewritten.
    harness_backend(h, [] { EXPECT_TRUE(criticalRelcachesBuilt); }, true);
    harness_backend(h, [] { EXPECT_TRUE(RelationIdIsInInitFile(2662)); }, true);
    EXPECT_EQ(inode(path(SharedFile)), shared_before) << "a loaded file is not rewritten";
    EXPECT_EQ(inode(path(LocalFile)), local_before);
    // After them, the phases still read no catalog.
    bare_backend(h, phases_read_no_catalog);
}

TEST_F(RelcacheStartupTest, DamagedFilesAreIgnored)
{
    build_files();
    const Bytes good = read_bytes(path(LocalFile));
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
        write_bytes(path(LocalFile), c.file);
        before_start([&] {
            RelationCacheInitialize();
            RelationMapInitializePhase2();
            RelationMapInitializePhase3();
            EXPECT_EQ(load_relcache_init_file(false), c.loads) << c.what;
            EXPECT_EQ(criticalRelcachesBuilt, c.loads) << c.what;
            EXPECT_EQ(RelationIdIsInInitFile(2662), c.loads) << c.what;
            // Before start-up nothing can be built (qx_class has no descriptor): what is found came from the file.
            Relation rel = nullptr;
            auto err = catch_error([&] { rel = RelationIdGetRelation(2662); });
            EXPECT_EQ(rel != nullptr, c.loads) << c.what;
            EXPECT_EQ(err.has_value(), !c.loads) << c.what;
            if (rel != nullptr)
                RelationClose(rel);
        });
    }
    // A backend that finds a damaged file builds and installs a good one.
    {
        Template1Harness h(db_.cluster());
        build_files(h);
        write_bytes(path(LocalFile), patched(0, &badmagic, 4));
        harness_backend(h, [] {});
    }
    before_start([] {
        RelationCacheInitialize();
        RelationMapInitializePhase2();
        RelationMapInitializePhase3();
        EXPECT_TRUE(load_relcache_init_file(false));
    });
}

TEST_F(RelcacheStartupTest, OnlyTheDatabaseFileMissingRewritesBoth)
{
    Template1Harness h(db_.cluster());
    build_files(h);
    ino_t shared_before = inode(path(SharedFile));
    // With both files there, the next backend rewrites neither.
    harness_backend(h, [] {});
    ASSERT_EQ(inode(path(SharedFile)), shared_before);
    ASSERT_EQ(unlink(path(LocalFile).c_str()), 0);
    harness_backend(h, [] {});
    EXPECT_TRUE(exists(path(LocalFile)));
    EXPECT_NE(inode(path(SharedFile)), shared_before);
}

TEST_F(RelcacheStartupTest, AWriterThatSawAnInvalidationDoesNotInstallItsFile)
{
    build_files();
    backend([] {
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
    });
}

TEST_F(RelcacheStartupTest, AStaleFileThatCannotBeRemovedAbortsBeforeTheCommitRecord)
{
    build_files();
    backend([] {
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
    });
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
    backend([&] {
        for (const std::string &d : dirs)
            mkdir(d.c_str(), 0700);
        for (const std::string &f : removed)
            write_bytes(f.c_str(), {1});
        write_bytes(skipped.c_str(), {1});
        ReportRecorder recorder;
        RelationCacheInitFileRemove();
        EXPECT_TRUE(recorder.messages(LOG).empty());
    });
    for (const std::string &f : removed)
        EXPECT_FALSE(exists(path(f.c_str()))) << f;
    EXPECT_TRUE(exists(path(skipped.c_str()))) << "not a tablespace OID";

    // Without the tablespace link directory the walk says so and stops.
    backend([&] {
        ASSERT_EQ(system("rm -rf qx_tblspc"), 0);
        ReportRecorder recorder;
        RelationCacheInitFileRemove();
        EXPECT_EQ(recorder.messages(LOG),
                  std::vector<std::string>{"could not open tablespace link directory \"qx_tblspc\": No such file or directory"});
    });
}

} // namespace
