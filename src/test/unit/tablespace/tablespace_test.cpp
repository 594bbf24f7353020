// Tablespaces in stand-alone backends of a booted cluster: the location
// limits, the layout CREATE makes (link, version directory, modes, the
// database directory on first use), the replay and description of their WAL
// records, and kills at the commit steps of CREATE/DROP TABLESPACE, of
// SET TABLESPACE, of CLUSTER and of ALTER DATABASE SET TABLESPACE: after
// recovery each leaves either the old or the new state, whole.
#include "corvex.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/relscan.h"
#include "access/rmgr.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "access/xlog_internal.h"
#include "catalog/catalog.h"
#include "commands/dbcommands.h"
#include "commands/tablespace.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "storage/relfilenode.h"
#include "support/child_report.h"
#include "support/dir_entries.h"
#include "support/report_recorder.h"
#include "support/statement_runner.h"
#include "support/template1_backend.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Tablespaces : public Template1Suite<Tablespaces> {};

const std::vector<std::string> ok1{"ok"};

// A directory for a tablespace location, empty and owned by the server's account.
std::string make_location(const Template1 &db, const std::string &name)
{
    std::string dir = db.cluster().data_dir() + "/../" + name;
    std::string cmd = "mkdir -p '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        EXPECT_NE(pw, nullptr);
        /* Each component below the cluster's directory belongs to the server too. */
        std::string path = dir;
        while (path.size() > db.cluster().data_dir().size() + 3) {
            EXPECT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
            path = path.substr(0, path.rfind('/'));
        }
    }
    char resolved[4096];
    EXPECT_NE(realpath(dir.c_str(), resolved), nullptr);
    return resolved;
}

std::string create_sql(const std::string &name, const std::string &location)
{
    return "CREATE TABLESPACE " + name + " LOCATION '" + location + "'";
}

Oid tablespace_oid(const Template1 &db, const char *name)
{
    return Oid(std::stoul(db.run1([&] { return std::to_string(get_tablespace_oid(name, true)); })));
}

bool is_file(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The OID of a database as the next backend sees it (0 when there is none).
Oid database_oid_of(const Template1 &db, const char *name)
{
    return Oid(std::stoul(db.run1([&] { return std::to_string(get_database_oid(name, true)); })));
}

bool is_dir(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::string link_target(const std::string &path)
{
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf) - 1);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// A location of exactly len bytes under base, made of components of at most 200 bytes.
std::string location_of_length(const std::string &base, size_t len)
{
    std::string path = base;
    while (path.size() < len) {
        size_t room = len - path.size() - 1;
        size_t part = std::min<size_t>(room, 200);
        if (room > 200 && room - 200 < 2)
            part = room - 2;
        path += "/" + std::string(part, 'p');
    }
    return path;
}

TEST_F(Tablespaces, LocationLengthLimitBothSides)
{
    std::string base = make_location(*db_, "len");
    for (size_t len : {MaxTablespaceLocationLength, MaxTablespaceLocationLength + 1}) {
        SCOPED_TRACE(len);
        std::string loc = location_of_length(base, len);
        ASSERT_EQ(loc.size(), len);
        std::string cmd = "mkdir -p '" + loc + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        if (geteuid() == 0) {
            cmd = "chown -R corvex '" + base + "'";
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
        std::string name = "len" + std::to_string(len);
        std::vector<std::string> out = run_statements(*db_, "template1", {create_sql(name, loc).c_str()});
        if (len == MaxTablespaceLocationLength) {
            EXPECT_EQ(out, ok1);
            std::string drop = "DROP TABLESPACE " + name;
            EXPECT_EQ(run_statements(*db_, "template1", {drop.c_str()}), ok1);
        } else {
            EXPECT_EQ(out, (std::vector<std::string>{"42P17 tablespace location \"" + loc + "\" is too long"}));
        }
    }
}

TEST_F(Tablespaces, CheckedLocations)
{
    struct Case {
        const char *given;
        const char *result;
    };
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (Case c : {Case{"/a/b/", "/a/b"}, Case{"/a//b", "/a/b"}, Case{"rel/x", nullptr}, Case{"/it's", nullptr}}) {
            char *loc = pstrdup(c.given);
            std::optional<CaughtError> err = catch_error([&] { check_tablespace_location(loc); });
            out.push_back(std::string(c.given) + " -> " + (err ? err->sqlstate_text() + " " + err->message : loc));
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"/a/b/ -> /a/b", "/a//b -> /a/b",
                                               "rel/x -> 42P17 tablespace location must be an absolute path",
                                               "/it's -> 42602 tablespace location cannot contain single quotes"}));
}

TEST_F(Tablespaces, LayoutOfCreateAndFirstUse)
{
    std::string loc = make_location(*db_, "layout");
    ASSERT_EQ(chmod(loc.c_str(), 0755), 0);
    ASSERT_EQ(run_statements(*db_, "template1", {create_sql("lay", loc).c_str()}), ok1);
    Oid spc = tablespace_oid(*db_, "lay");
    ASSERT_NE(spc, InvalidOid);
    std::string link = db_->cluster().data_dir() + "/qx_tblspc/" + std::to_string(spc);
    std::string version = loc + "/" TABLESPACE_VERSION_DIRECTORY;
    EXPECT_EQ(link_target(link), loc);
    EXPECT_EQ(mode_of(loc), 0700u);
    EXPECT_EQ(mode_of(version), 0700u);

    /* A location already holding a version directory, and a missing one. */
    std::string again = create_sql("lay2", loc);
    std::string missing = create_sql("lay3", loc + "/nope");
    EXPECT_EQ(run_statements(*db_, "template1", {again.c_str(), missing.c_str()}),
              (std::vector<std::string>{"55006 directory \"" + version + "\" already in use as a tablespace",
                                        "58P01 directory \"" + loc + "/nope\" does not exist"}));

    /* The first table of template1 there makes <version>/<database OID>. */
    std::string dbdir = version + "/1";
    EXPECT_FALSE(is_dir(dbdir));
    EXPECT_EQ(run_statements(*db_, "template1", {"CREATE TABLE lay_t (a int4) TABLESPACE lay"}), ok1);
    EXPECT_TRUE(is_dir(dbdir));
    EXPECT_EQ(mode_of(dbdir), 0700u);
    EXPECT_EQ(run_statements(*db_, "template1", {"DROP TABLESPACE lay", "DROP TABLE lay_t", "DROP TABLESPACE lay"}),
              (std::vector<std::string>{"55000 tablespace \"lay\" is not empty", "ok", "ok"}));
    EXPECT_FALSE(is_dir(version));
    EXPECT_TRUE(link_target(link).empty());
    EXPECT_TRUE(is_dir(loc));

    /* A regular file where the database directory would go. */
    ASSERT_EQ(run_statements(*db_, "template1", {create_sql("lay", loc).c_str()}), ok1);
    FILE *f = fopen(dbdir.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string shown = "qx_tblspc/" + std::to_string(tablespace_oid(*db_, "lay")) + "/" TABLESPACE_VERSION_DIRECTORY "/1";
    EXPECT_EQ(run_statements(*db_, "template1", {"CREATE TABLE lay_t (a int4) TABLESPACE lay"}),
              (std::vector<std::string>{"42809 \"" + shown + "\" exists but is not a directory"}));
    unlink(dbdir.c_str());
    EXPECT_EQ(run_statements(*db_, "template1", {"DROP TABLESPACE lay"}), ok1);
}

// A record laid out as the log reader hands it to replay.
std::vector<char> tblspc_record(uint8 info, Oid oid, const char *path)
{
    size_t len = sizeof(Oid) + (path != nullptr ? strlen(path) + 1 : 0);
    std::vector<char> buf(SizeOfXLogRecord + len);
    auto *rec = reinterpret_cast<XLogRecordHeader *>(buf.data());
    rec->xl_info = info;
    rec->xl_rmid = RM_TBLSPC_ID;
    rec->xl_len = uint32(len);
    memcpy(buf.data() + SizeOfXLogRecord, &oid, sizeof(Oid));
    if (path != nullptr)
        memcpy(buf.data() + SizeOfXLogRecord + sizeof(Oid), path, strlen(path) + 1);
    return buf;
}

TEST_F(Tablespaces, ReplayOfCreateTwiceAndOfDropWhenGone)
{
    static std::string loc;
    loc = make_location(*db_, "replayed");
    std::string data = db_->cluster().data_dir();
    BootRun r = RunStandAloneBackend(db_->cluster(), "template1", [] {
        constexpr Oid spc = 99101;
        std::vector<char> create = tblspc_record(0x00, spc, loc.c_str());
        InRecovery = true;
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        /* A stray file of the first attempt goes with the second. */
        FILE *f = fopen((loc + "/" TABLESPACE_VERSION_DIRECTORY "/stray").c_str(), "w");
        fclose(f);
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        std::vector<char> drop = tblspc_record(0x10, spc, nullptr);
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(drop.data()));
        ReportRecorder recorder;
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(drop.data()));
        for (const RecordedReport &rep : recorder.reports())
            if (rep.level > LOG)
                _exit(3);
        _exit(0);
    });
    /* Each step is checked after the run: the directories tell. */
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(is_dir(loc + "/" TABLESPACE_VERSION_DIRECTORY));
    EXPECT_TRUE(link_target(data + "/qx_tblspc/99101").empty());

    /* The layout of one create replayed twice is whole: link and empty version directory. */
    BootRun twice = RunStandAloneBackend(db_->cluster(), "template1", [] {
        std::vector<char> create = tblspc_record(0x00, 99102, loc.c_str());
        InRecovery = true;
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        FILE *f = fopen((loc + "/" TABLESPACE_VERSION_DIRECTORY "/stray").c_str(), "w");
        fclose(f);
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        _exit(0);
    });
    EXPECT_EQ(twice.status, 0) << twice.output;
    EXPECT_EQ(link_target(data + "/qx_tblspc/99102"), loc);
    EXPECT_TRUE(is_dir(loc + "/" TABLESPACE_VERSION_DIRECTORY));
    EXPECT_FALSE(access((loc + "/" TABLESPACE_VERSION_DIRECTORY "/stray").c_str(), F_OK) == 0);
    std::string clean = "rm -rf '" + loc + "/" TABLESPACE_VERSION_DIRECTORY "' '" + data + "/qx_tblspc/99102'";
    EXPECT_EQ(system(clean.c_str()), 0);
}

TEST_F(Tablespaces, UnknownRecordKindStopsReplay)
{
    BootRun r = RunStandAloneBackend(db_->cluster(), "template1", [] {
        std::vector<char> bad = tblspc_record(0x20, 1, nullptr);
        tblspc_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(bad.data()));
        _exit(0);
    });
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("PANIC:  tblspc_redo: unknown op code 32"), std::string::npos) << r.output;
}

TEST(TablespaceRecords, Descriptions)
{
    struct Case {
        uint8 info;
        const char *path;
        const char *text;
    };
    for (Case c : {Case{0x00, "/srv/space", "create tablespace: 16385 \"/srv/space\""},
                   Case{0x10, nullptr, "drop tablespace: 16385"}, Case{0x20, nullptr, "UNKNOWN"}}) {
        std::vector<char> rec = tblspc_record(c.info, 16385, c.path);
        StringInfoData buf;
        initStringInfo(&buf);
        /* The log layer's low bits of the info byte do not change the kind. */
        tblspc_desc(&buf, uint8(c.info | 0x01), rec.data() + SizeOfXLogRecord);
        EXPECT_STREQ(buf.data, c.text);
    }
}

TEST_F(Tablespaces, TempTablespacesListSyntax)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        for (const char *value : {"\"unterminated", "a, \"\", b"}) {
            char *newval = pstrdup(value);
            void *extra = nullptr;
            /* Outside the catalogs' reach the names are not looked up, only split. */
            GUC_check_errdetail_string = nullptr;
            bool accepted = check_temp_tablespaces(&newval, &extra, GUC_SOURCE_FILE);
            out.push_back(std::string(value) + (accepted ? " accepted" : " refused: ") +
                          (GUC_check_errdetail_string != nullptr ? GUC_check_errdetail_string : ""));
            free(extra);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"\"unterminated refused: List syntax is invalid.",
                                               "a, \"\", b accepted"}));
}

// ---- kills at the commit steps ----

void prepare_backend()
{
    if (MessageContext == nullptr)
        MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestNone;
}

// Runs text in a backend that dies at the first occurrence of step; its exit status.
int run_killed_at(const Template1 &db, const char *dbname, const char *step, const std::string &text, int level)
{
    static const char *kill_step;
    static std::string statement;
    static int wal;
    kill_step = step;
    statement = text;
    wal = level;
    BootRun killed = RunStandAloneBackend(db.cluster(), dbname, [] {
        prepare_backend();
        wal_level = wal;
        XactStepHook = [](const char *s) {
            if (strcmp(s, kill_step) == 0)
                _exit(9);
        };
        exec_simple_query(statement.c_str());
        _exit(0);
    });
    EXPECT_EQ(killed.status, 9) << killed.output;
    return killed.status;
}

// "<file node> <tablespace> <rows by a heap scan> <rows by an index scan> <sum of a>" of a table and its index.
std::string table_state(const Template1 &db, const char *table, const char *index)
{
    return db.run1([&] {
        Relation rel = relation_openrv(makeRangeVar(nullptr, pstrdup(table), -1), AccessShareLock);
        Relation idx = relation_openrv(makeRangeVar(nullptr, pstrdup(index), -1), AccessShareLock);
        long rows = 0, sum = 0, indexed = 0;
        HeapScanDesc scan = heap_beginscan(rel, SnapshotNow, 0, nullptr);
        while (HeapTuple tuple = heap_getnext(scan, ScanDirectionKind::Forward)) {
            bool isnull;
            rows++;
            sum += DatumGetInt32(heap_getattr(tuple, 1, RelationGetDescr(rel), &isnull));
        }
        heap_endscan(scan);
        IndexScanDesc iscan = index_beginscan(rel, idx, SnapshotNow, 0, 0);
        index_rescan(iscan, nullptr, 0, nullptr, 0);
        while (index_getnext(iscan, ScanDirectionKind::Forward) != nullptr)
            indexed++;
        index_endscan(iscan);
        std::string out = std::to_string(rel->rd_node.relNode) + " " + std::to_string(rel->rd_rel->reltablespace) +
                          " " + std::to_string(rows) + " " + std::to_string(indexed) + " " + std::to_string(sum);
        relation_close(idx, AccessShareLock);
        relation_close(rel, AccessShareLock);
        return out;
    });
}

// The main forks among them (the other forks come and go with use, a free-space map on first need).
std::vector<std::string> relation_files_in(const std::string &dir)
{
    std::vector<std::string> names = files_in(dir);
    std::erase_if(names, [](const std::string &name) { return name.find_first_not_of("0123456789") != std::string::npos; });
    return names;
}

std::string first_word(const std::string &s)
{
    return s.substr(0, s.find(' '));
}

struct KillCase {
    const char *step;
    int level;
    bool done;
};
const KillCase kill_cases[] = {{"RecordTransactionCommit", WAL_LEVEL_MINIMAL, false},
                               {"ProcArrayEndTransaction", WAL_LEVEL_MINIMAL, true},
                               {"RecordTransactionCommit", WAL_LEVEL_ARCHIVE, false},
                               {"ProcArrayEndTransaction", WAL_LEVEL_ARCHIVE, true}};

// SET TABLESPACE and CLUSTER killed before and after their commit: the table
// keeps its old file or has its new one, with the same rows, and its index agrees.
TEST_F(Tablespaces, KillDuringSetTablespaceAndClusterKeepsTheTableWhole)
{
    std::string loc = make_location(*db_, "killmove");
    ASSERT_EQ(run_statements(*db_, "template1", {create_sql("killmove", loc).c_str()}), ok1);
    std::string spc = std::to_string(tablespace_oid(*db_, "killmove"));
    const std::string base_dir = db_->cluster().data_dir() + "/base/1";
    const std::string spc_dir = loc + "/" TABLESPACE_VERSION_DIRECTORY "/1";
    int n = 0;
    for (const char *command : {"SET TABLESPACE", "CLUSTER"}) {
        for (const KillCase &c : kill_cases) {
            SCOPED_TRACE(std::string(command) + " " + c.step + " wal_level " + std::to_string(c.level));
            std::string t = "km" + std::to_string(n++);
            std::string i = t + "_i";
            std::string create = "CREATE TABLE " + t + " (a int4, b text)";
            std::string fill = "INSERT INTO " + t + " SELECT (g * 37) % 1000, repeat('x', 100) FROM generate_series(1, 2000) g";
            std::string index = "CREATE INDEX " + i + " ON " + t + " (a)";
            ASSERT_EQ(run_statements(*db_, "template1", {create.c_str(), fill.c_str(), index.c_str()}),
                      (std::vector<std::string>{"ok", "ok", "ok"}));
            std::string before = table_state(*db_, t.c_str(), i.c_str());
            std::vector<std::string> base_before = relation_files_in(base_dir), spc_before = relation_files_in(spc_dir);
            std::string alter = std::string(command) == "CLUSTER" ? "CLUSTER " + t + " USING " + i
                                                                  : "ALTER TABLE " + t + " SET TABLESPACE killmove";
            run_killed_at(*db_, "template1", c.step, alter, c.level);
            std::string after = table_state(*db_, t.c_str(), i.c_str());
            std::string rest_before = before.substr(before.find(' ', before.find(' ') + 1));
            std::string rest_after = after.substr(after.find(' ', after.find(' ') + 1));
            /* The same rows, all reachable through the index, in either state. */
            EXPECT_EQ(rest_after, rest_before);
            if (c.done) {
                EXPECT_NE(first_word(after), first_word(before));
                if (std::string(command) == "SET TABLESPACE") {
                    EXPECT_EQ(after.substr(after.find(' ') + 1, spc.size()), spc);
                }
            } else {
                EXPECT_EQ(after, before);
                /* Recovery removed the new files of the transaction the kill cut short. */
                EXPECT_EQ(relation_files_in(base_dir), base_before);
                EXPECT_EQ(relation_files_in(spc_dir), spc_before);
            }
            std::string drop = "DROP TABLE " + t;
            ASSERT_EQ(run_statements(*db_, "template1", {drop.c_str()}), ok1);
        }
    }
    /* Nothing of the moves that the kills cut short keeps the tablespace from being dropped. */
    EXPECT_EQ(files_in(spc_dir), std::vector<std::string>{});
    EXPECT_EQ(run_statements(*db_, "template1", {"DROP TABLESPACE killmove"}), ok1);
}

// CREATE and DROP TABLESPACE killed at their commit steps.
TEST_F(Tablespaces, KillDuringCreateAndDropTablespace)
{
    std::string loc = make_location(*db_, "killspc");
    std::string version = loc + "/" TABLESPACE_VERSION_DIRECTORY;
    const std::string links = db_->cluster().data_dir() + "/qx_tblspc";

    /* Killed before its commit record: neither row, nor link, nor version directory; the location is free again. */
    std::vector<std::string> links_before = files_in(links);
    for (int level : {WAL_LEVEL_MINIMAL, WAL_LEVEL_ARCHIVE}) {
        run_killed_at(*db_, "template1", "RecordTransactionCommit", create_sql("ks", loc), level);
        EXPECT_EQ(tablespace_oid(*db_, "ks"), InvalidOid);
        EXPECT_EQ(files_in(links), links_before);
        EXPECT_FALSE(is_dir(version));
    }

    /* Killed after its commit record: the row and a whole layout. */
    run_killed_at(*db_, "template1", "ProcArrayEndTransaction", create_sql("ks", loc), WAL_LEVEL_MINIMAL);
    Oid spc = tablespace_oid(*db_, "ks");
    ASSERT_NE(spc, InvalidOid);
    std::string link = db_->cluster().data_dir() + "/qx_tblspc/" + std::to_string(spc);
    EXPECT_EQ(link_target(link), loc);
    EXPECT_TRUE(is_dir(version));

    /* A drop killed before its commit has removed the directories but kept the row: a repeated drop warns and succeeds. */
    run_killed_at(*db_, "template1", "RecordTransactionCommit", "DROP TABLESPACE ks", WAL_LEVEL_MINIMAL);
    EXPECT_EQ(tablespace_oid(*db_, "ks"), spc);
    EXPECT_FALSE(is_dir(version));
    std::vector<std::string> again = run_statements(*db_, "template1", {"DROP TABLESPACE ks"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].starts_with("ok + could not open directory")) << again[0];
    EXPECT_EQ(tablespace_oid(*db_, "ks"), InvalidOid);
    EXPECT_TRUE(link_target(link).empty());

    /* A drop killed after its commit: neither row nor directories. */
    ASSERT_EQ(run_statements(*db_, "template1", {create_sql("ks", loc).c_str()}), ok1);
    run_killed_at(*db_, "template1", "ProcArrayEndTransaction", "DROP TABLESPACE ks", WAL_LEVEL_MINIMAL);
    EXPECT_EQ(tablespace_oid(*db_, "ks"), InvalidOid);
    EXPECT_FALSE(is_dir(version));
    EXPECT_TRUE(is_dir(loc));
}

// ALTER DATABASE SET TABLESPACE killed before its first commit leaves the
// database in its old tablespace and usable; after it, in the new one.
TEST_F(Tablespaces, KillDuringMovedbLeavesTheDatabaseUsableInOneOfTheTwo)
{
    std::string loc = make_location(*db_, "killdb");
    ASSERT_EQ(run_statements(*db_, "template1",
                             {create_sql("kdb", loc).c_str(), "CREATE DATABASE kdb1", "CREATE DATABASE kdb2"}),
              (std::vector<std::string>{"ok", "ok", "ok"}));
    ASSERT_EQ(run_statements(*db_, "kdb1", {"CREATE TABLE kept (a int4)", "INSERT INTO kept VALUES (42)"}),
              (std::vector<std::string>{"ok", "ok"}));
    ASSERT_EQ(run_statements(*db_, "kdb2", {"CREATE TABLE kept (a int4)", "INSERT INTO kept VALUES (43)"}),
              (std::vector<std::string>{"ok", "ok"}));
    Oid kdb = tablespace_oid(*db_, "kdb");
    auto db_tablespace = [&](const char *name) {
        return db_->run1([&] {
            Oid dbid = get_database_oid(name, false);
            Oid spcid = InvalidOid;
            get_db_info(name, NoLock, &dbid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &spcid, nullptr,
                        nullptr);
            return std::to_string(spcid);
        });
    };

    const std::string version = loc + "/" TABLESPACE_VERSION_DIRECTORY;
    auto dir_of = [&](const char *name) { return version + "/" + std::to_string(database_oid_of(*db_, name)); };

    run_killed_at(*db_, "template1", "RecordTransactionCommit", "ALTER DATABASE kdb1 SET TABLESPACE kdb",
                  WAL_LEVEL_MINIMAL);
    EXPECT_EQ(db_tablespace("kdb1"), std::to_string(DEFAULTTABLESPACE_OID));
    EXPECT_EQ(run_statements(*db_, "kdb1", {"SELECT a FROM kept", "INSERT INTO kept VALUES (1)"}),
              (std::vector<std::string>{"ok", "ok"}));
    /* Recovery removed the copy the kill cut short: the tablespace holds nothing of it. */
    EXPECT_FALSE(is_dir(dir_of("kdb1")));
    EXPECT_EQ(files_in(version), std::vector<std::string>{});

    run_killed_at(*db_, "template1", "ProcArrayEndTransaction", "ALTER DATABASE kdb2 SET TABLESPACE kdb",
                  WAL_LEVEL_MINIMAL);
    EXPECT_EQ(db_tablespace("kdb2"), std::to_string(kdb));
    EXPECT_EQ(run_statements(*db_, "kdb2", {"SELECT a FROM kept", "INSERT INTO kept VALUES (1)"}),
              (std::vector<std::string>{"ok", "ok"}));
    /* The committed copy stays, without its mark. */
    EXPECT_TRUE(is_dir(dir_of("kdb2")));
    EXPECT_FALSE(is_file(dir_of("kdb2") + "/" + DATABASE_CREATION_MARK));

    /* A move that ran to its end leaves no mark either. */
    ASSERT_EQ(run_statements(*db_, "template1", {"ALTER DATABASE kdb1 SET TABLESPACE kdb"}), ok1);
    EXPECT_TRUE(is_dir(dir_of("kdb1")));
    EXPECT_FALSE(is_file(dir_of("kdb1") + "/" + DATABASE_CREATION_MARK));
}

// CREATE DATABASE into a tablespace killed before its commit: after recovery
// neither the row nor the copied directory; killed after it, or run to its
// end, the database whole in the tablespace and no mark left in its directory.
TEST_F(Tablespaces, KillDuringCreateDatabaseInATablespace)
{
    std::string loc = make_location(*db_, "killnewdb");
    ASSERT_EQ(run_statements(*db_, "template1", {create_sql("knd", loc).c_str()}), ok1);
    const std::string version = loc + "/" TABLESPACE_VERSION_DIRECTORY;
    const std::string base = db_->cluster().data_dir() + "/base";
    std::vector<std::string> base_before = files_in(base);

    for (int level : {WAL_LEVEL_MINIMAL, WAL_LEVEL_ARCHIVE}) {
        SCOPED_TRACE("wal_level " + std::to_string(level));
        run_killed_at(*db_, "template1", "RecordTransactionCommit", "CREATE DATABASE knd1 TABLESPACE knd", level);
        EXPECT_EQ(database_oid_of(*db_, "knd1"), InvalidOid);
        EXPECT_EQ(files_in(version), std::vector<std::string>{});
        EXPECT_EQ(files_in(base), base_before);
    }

    run_killed_at(*db_, "template1", "ProcArrayEndTransaction", "CREATE DATABASE knd2 TABLESPACE knd",
                  WAL_LEVEL_MINIMAL);
    ASSERT_EQ(run_statements(*db_, "template1", {"CREATE DATABASE knd3 TABLESPACE knd"}), ok1);
    for (const char *name : {"knd2", "knd3"}) {
        SCOPED_TRACE(name);
        Oid oid = database_oid_of(*db_, name);
        ASSERT_NE(oid, InvalidOid);
        std::string dir = version + "/" + std::to_string(oid);
        EXPECT_FALSE(relation_files_in(dir).empty());
        EXPECT_FALSE(is_file(dir + "/" + DATABASE_CREATION_MARK));
        EXPECT_EQ(run_statements(*db_, name, {"CREATE TABLE t (a int4)", "SELECT count(*) FROM qx_class"}),
                  (std::vector<std::string>{"ok", "ok"}));
    }
    EXPECT_EQ(files_in(base), base_before);
}

} // namespace
