// CREATE DATABASE and DROP DATABASE through the statements a client sends,
// in stand-alone backends of a booted cluster: the option and permission
// errors, the copy a new database gets, DROP's refusals, a kill at each
// step of a DROP (the database stays whole or is gone), and the replay and
// description of the Database WAL records.
#include "corvex.h"

#include "access/rmgr.h"
#include "access/transam.h"
#include "access/xact.h"
#include "access/xlog_internal.h"
#include "catalog/catalog.h"
#include "catalog/qx_oids.h"
#include "commands/dbcommands.h"
#include "miscadmin.h"
#include "port/dirmod.h"
#include "utils/acl.h"
#include "support/child_report.h"
#include "support/report_recorder.h"
#include "support/statement_runner.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/memutils.h"
#include "utils/syscache.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The names and sizes of the regular files of a directory, sorted.
std::map<std::string, off_t> file_sizes(const std::string &dir)
{
    // An unopenable directory gives an empty map, the same as a directory without regular files.
    // Two missing directories would therefore compare equal, so TemplateRules and
    // KillDuringDropLeavesItWholeOrGone first check that one listing is not empty.
    std::map<std::string, off_t> files;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return files;
    while (struct dirent *de = readdir(d)) {
        struct stat st;
        std::string path = dir + "/" + de->d_name;
        // readdir also returns "." and ".." and any subdirectory; the S_ISREG test drops them. An
        // entry that stat cannot read is left out silently, so it shows up as a difference between
        // two listings and not as an error.
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[de->d_name] = st.st_size;
    }
    closedir(d);
    return files;
}

// False also covers a path that stat cannot reach and a plain file of that name, so a false result
// says no more than that no directory was found there.
bool directory_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The OID of a database as the next backend sees it (0 when it is gone).
Oid database_oid(const Template1 &db, const char *name)
{
    // The lookup runs inside a backend and its result comes back as a line of text, which is why
    // the OID is printed there and parsed here. Passing true turns a missing name into 0 where
    // false, as in mark_template, makes it an error.
    std::string line = db.run1([&] { return std::to_string(get_database_oid(name, true)); });
    // stoul throws when the line does not start with a number, so an error text from the backend
    // cannot pass for OID 0, which the callers read as "the database is gone".
    return Oid(std::stoul(line));
}

// The tests share one cluster and run in any order: each makes objects and roles of its own names.
class Databases : public Template1Suite<Databases> {};

// The order of the statements matters. d1 must stay uncreated through the errors, so that the
// statement with LOCATION is the first to make it and the last one meets a duplicate. A check that
// stopped refusing would create d1 early and shift the later results to "already exists".
TEST_F(Databases, CreateOptionsAndTheirErrors)
{
    // Each statement gives one result line: "ok", or the SQLSTATE and the message, with a detail
    // or hint after " / ". A warning or notice on a successful statement follows "ok + ". ROLLBACK
    // has to come after the refused CREATE, because an error leaves the block aborted and the next
    // statements would be rejected for that reason.
    std::vector<std::string> lines = run_statements(
        *db_, "template1",
        {
            "CREATE DATABASE d1 OWNER corvex OWNER corvex",
            "CREATE DATABASE d1 ENCODING 'UTF8'",
            "CREATE DATABASE d1 ENCODING 99",
            "CREATE DATABASE d1 ENCODING 'nosuch'",
            "CREATE DATABASE d1 CONNECTION LIMIT -2",
            "CREATE DATABASE d1 TEMPLATE nosuch",
            "CREATE DATABASE d1 TABLESPACE qx_global",
            "CREATE DATABASE d1 TABLESPACE nosuch",
            "CREATE DATABASE d1 LC_COLLATE 'no_such_locale'",
            "CREATE DATABASE d1 OWNER nosuchrole",
            "CREATE DATABASE template1",
            "BEGIN; CREATE DATABASE d1",
            "ROLLBACK",
            "CREATE DATABASE d1 LOCATION '/elsewhere' CONNECTION LIMIT -1 ENCODING 0",
            "CREATE DATABASE d1",
        });
    // The lines are matched by position, fifteen for fifteen statements. Two pairs mark the edges
    // of a range: limit -2 is refused while -1 passes, and encoding code 99 is refused while 0
    // passes in the statement with LOCATION.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "42601 conflicting or redundant options",
                         "22023 new encoding (UTF8) is incompatible with the encoding of the template database "
                         "(SQL_ASCII) / hint: Use the same encoding as in the template database, or use template0 as "
                         "template.",
                         "42704 99 is not a valid encoding code",
                         "42704 nosuch is not a valid encoding name",
                         "22023 invalid connection limit: -2",
                         "3D000 template database \"nosuch\" does not exist",
                         "22023 qx_global cannot be used as default tablespace",
                         "42704 tablespace \"nosuch\" does not exist",
                         "42809 invalid locale name: \"no_such_locale\"",
                         "42704 role \"nosuchrole\" does not exist",
                         "42P04 database \"template1\" already exists",
                         "25001 CREATE DATABASE cannot run inside a transaction block",
                         "ok",
                         "ok + LOCATION is not supported anymore",
                         "42P04 database \"d1\" already exists",
                     }));
}

// Only template0 may be copied with other settings; a database that is not a
// template only by its owner.
TEST_F(Databases, TemplateRules)
{
    // Rewrites the row of one database in place of a statement. It has to run in a backend with an
    // open transaction, which is why it is called from the set-up callback of run_statements. A
    // name that does not exist is an error here, so template0 must have been created by an earlier
    // run.
    auto mark_template = [](const char *name, bool is_template) {
        Oid dboid = get_database_oid(name, false);
        Relation rel = CatalogRelation(DatabaseRelationId);
        // The copy belongs to the caller, so it needs no release, and its t_self still says where
        // the stored row lies, which the update below uses to find the version it replaces.
        HeapTuple tup = SearchSysCacheCopy1(DATABASE_BY_OID, ObjectIdGetDatum(dboid));
        Datum values[12] = {};
        bool nulls[12] = {};
        bool replace[12] = {};
        // The arrays count from 0 and column numbers from 1, so index 5 is the sixth column.
        // heap_modify_tuple takes a new value only where replace is true and keeps the old value
        // in the other columns, so the zeroed entries of values are never stored.
        values[5] = BoolGetDatum(is_template);
        replace[5] = true;
        HeapTuple newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replace);
        simple_heap_update(rel, &tup->t_self, newtup);
        // The heap update writes a new row version but does not touch the indexes. Without this
        // call an index lookup of the database could miss the new version.
        CatalogUpdateIndexes(rel, newtup);
    };
    // Both databases must be there before the next run: its callback looks up template0 and fails
    // if it is missing, and plain is left unmarked to serve as the database that is no template.
    EXPECT_EQ(run_statements(*db_, "template1", {"CREATE DATABASE template0", "CREATE DATABASE plain"}),
              (std::vector<std::string>{"ok", "ok"}));
    // A "-- as name" entry switches the role for the statements after it and gives no result line,
    // and a bare "-- as" switches back. Twelve entries with three switches thus give nine lines.
    // e8 and e9 have the same options: the default role gets "ok" for SQL_ASCII with a foreign
    // locale, while ann is refused, so that allowance depends on who asks.
    std::vector<std::string> lines = run_statements(
        *db_, "template1",
        {
            "CREATE DATABASE e1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'",
            "CREATE DATABASE e2 TEMPLATE plain",
            "CREATE DATABASE e6 TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'en_US.UTF-8'",
            "CREATE DATABASE e7 TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'en_US.UTF-8' LC_CTYPE 'C'",
            "CREATE DATABASE e8 TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'en_US.UTF-8'",
            "-- as joe",
            "CREATE DATABASE e3",
            "-- as ann",
            "CREATE DATABASE e4 TEMPLATE plain",
            "CREATE DATABASE e5 TEMPLATE template1",
            "CREATE DATABASE e9 TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'en_US.UTF-8'",
            "-- as",
        },
        [&] {
            // ann does not own template0, so her e9 can reach the encoding check only once the row
            // is marked as a template; unmarked, it would be refused like her copy of plain.
            mark_template("template0", true);
            // The two roles differ in roldbadd alone, which separates two refusals: joe may not
            // create a database whatever the source, while ann may create one and fails only on
            // copying plain. Her e5 succeeds since template1 is open to her.
            for (auto [name, dbadd] : {std::pair{"joe", false}, std::pair{"ann", true}})
                InsertCatalogRow(AuthIdRelationId,
                                 {{"rolname", CatalogNameValue(name)}, {"rolcanlogin", BoolGetDatum(true)},
                                  {"rolinherit", BoolGetDatum(true)}, {"roldbadd", BoolGetDatum(dbadd)},
                                  {"rolconnlimit", Int32GetDatum(-1)}});
        });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ok",
                         "ok",
                         "22023 encoding \"LATIN1\" does not match locale \"en_US.UTF-8\" / The chosen LC_CTYPE "
                         "setting requires encoding \"UTF8\".",
                         "22023 encoding \"LATIN1\" does not match locale \"en_US.UTF-8\" / The chosen LC_COLLATE "
                         "setting requires encoding \"UTF8\".",
                         "ok",
                         "42501 permission denied to create database",
                         "42501 permission denied to copy database \"plain\"",
                         "ok",
                         "22023 encoding \"SQL_ASCII\" does not match locale \"en_US.UTF-8\" / The chosen LC_CTYPE "
                         "setting requires encoding \"UTF8\".",
                     }));

    /* The copy is a database of its own: a backend starts in it and sees the template's catalogs. */
    std::vector<std::string> in_e1 = run_statements(*db_, "e1", {"SELECT 1"});
    // A session that starts and answers shows more than the row would: the copied directory must
    // hold catalogs the backend can read during its own start.
    EXPECT_EQ(in_e1, (std::vector<std::string>{"ok"}));
    Oid e1 = database_oid(*db_, "e1");
    Oid t0 = database_oid(*db_, "template0");
    // This has to be an ASSERT, because the OID becomes the directory name below and 0 would lead
    // to a path that belongs to no database.
    ASSERT_NE(e1, InvalidOid);
    std::string base = db_->cluster().data_dir() + "/base/";
    std::map<std::string, off_t> copied = file_sizes(base + std::to_string(e1));
    EXPECT_FALSE(copied.empty());
    // Names and sizes are compared, not contents. The listing of e1 was taken after a session had
    // run in it, so the session must not have added or grown a file either.
    EXPECT_EQ(copied, file_sizes(base + std::to_string(t0)));
}

TEST_F(Databases, DropRefusalsAndIfExists)
{
    ASSERT_EQ(run_statements(*db_, "template1", {"CREATE DATABASE victim"}), (std::vector<std::string>{"ok"}));
    // The refusal depends on where the session is connected, so the same statement that fails here
    // succeeds below when it is sent from template1.
    EXPECT_EQ(run_statements(*db_, "victim", {"DROP DATABASE victim"}),
              (std::vector<std::string>{"55006 cannot drop the currently open database"}));
    // victim has to survive the refused DROP inside the block for the next DROP to give "ok". The
    // one after that finds nothing and reports 3D000, whereas IF EXISTS turns the same condition
    // into success with a notice.
    std::vector<std::string> lines = run_statements(*db_, "template1",
                                                    {
                                                        "DROP DATABASE template1",
                                                        "DROP DATABASE nosuch",
                                                        "DROP DATABASE IF EXISTS nosuch",
                                                        "BEGIN; DROP DATABASE victim",
                                                        "ROLLBACK",
                                                        "DROP DATABASE victim",
                                                        "DROP DATABASE victim",
                                                    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "42809 cannot drop a template database",
                         "3D000 database \"nosuch\" does not exist",
                         "ok + database \"nosuch\" does not exist, skipping",
                         "25001 DROP DATABASE cannot run inside a transaction block",
                         "ok",
                         "ok",
                         "3D000 database \"victim\" does not exist",
                     }));
    // The "ok" above came from the session that did the drop; this lookup runs in a later backend
    // and so shows that the removal was committed.
    EXPECT_EQ(database_oid(*db_, "victim"), InvalidOid);
}

// ALTER DATABASE ... SET and RESET: only the owner may, and the value is
// checked when it is stored.
TEST_F(Databases, AlterDatabaseSetChecks)
{
    // The eight entries hold two role switches and give six lines. setdb is created by the default
    // role, so setter is not its owner and may not even RESET. The refused statements store
    // nothing, and the setting from the second statement is still there for the RESET after this
    // run.
    std::vector<std::string> lines = run_statements(
        *db_, "template1",
        {
            "CREATE DATABASE setdb",
            "ALTER DATABASE setdb SET default_transaction_read_only TO on",
            "ALTER DATABASE setdb SET no_such_setting TO 1",
            "ALTER DATABASE setdb SET extra_float_digits TO 'many'",
            "ALTER DATABASE nosuch SET lc_time TO 'C'",
            "-- as setter",
            "ALTER DATABASE setdb RESET default_transaction_read_only",
            "-- as",
        },
        [] {
            // The row has to exist before "-- as setter" is reached. Being able to log in is
            // enough for the test: the role neither owns setdb nor is given another right over it.
            InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("setter")},
                                                {"rolcanlogin", BoolGetDatum(true)},
                                                {"rolinherit", BoolGetDatum(true)},
                                                {"rolconnlimit", Int32GetDatum(-1)}});
        });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ok",
                         "ok",
                         "42704 unrecognized configuration parameter \"no_such_setting\"",
                         "22023 invalid value for parameter \"extra_float_digits\": \"many\"",
                         "3D000 database \"nosuch\" does not exist",
                         "42501 must be owner of database setdb",
                     }));
    /* RESET takes the stored setting away again; sessions under a server apply it (tested end to end). */
    EXPECT_EQ(run_statements(*db_, "template1", {"ALTER DATABASE setdb RESET default_transaction_read_only",
                                                 "ALTER DATABASE setdb RESET ALL"}),
              (std::vector<std::string>{"ok", "ok"}));
}

// A backend killed at a step of DROP DATABASE: after recovery the database is
// either whole (row and every file) or gone (no row; its directory too once
// the removal ran).
TEST_F(Databases, KillDuringDropLeavesItWholeOrGone)
{
    // step is compared with the name the transaction code passes to XactStepHook, and whole tells
    // which of the two allowed outcomes recovery must reach after a kill there.
    struct Case {
        const char *step;
        bool whole;
    };
    // The expected result flips between the first and the second step. A kill at
    // RecordTransactionCommit leaves the database whole, so the drop is not yet durable there, and
    // the files must still be complete too. This pins an order: files may go only after the commit
    // is recorded, or a crash in between would leave a row without its files.
    for (Case c : {Case{"RecordTransactionCommit", true}, Case{"ProcArrayEndTransaction", false},
                   Case{"ResourceOwnerRelease", false}}) {
        SCOPED_TRACE(c.step);
        // Each pass creates the database under the same name, so a pass must end with it gone. The
        // whole branch therefore drops it itself at its end.
        ASSERT_EQ(run_statements(*db_, "template1", {"CREATE DATABASE doomed"}), (std::vector<std::string>{"ok"}));
        // The OID and the listing have to be taken before the kill, because afterwards the row
        // that leads from the name to the directory may no longer exist.
        Oid oid = database_oid(*db_, "doomed");
        std::string dir = db_->cluster().data_dir() + "/base/" + std::to_string(oid);
        std::map<std::string, off_t> before = file_sizes(dir);
        ASSERT_FALSE(before.empty());

        // The hook is a plain function pointer, so its lambda cannot capture c. The name of the
        // step reaches it through a variable with static storage instead.
        static const char *kill_step;
        // The value is assigned apart from the declaration on purpose of the loop: an initializer
        // of a static runs once, and the second and third pass would still be killed at the first
        // step.
        kill_step = c.step;
        BootRun killed = RunStandAloneBackend(db_->cluster(), "template1", [] {
            // exec_simple_query does its parsing in MessageContext, which the normal command loop
            // sets up. This body calls it without that loop, so it creates the context when there
            // is none.
            if (MessageContext == nullptr)
                MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
            whereToSendOutput = DestNone;
            // _exit leaves at once, without exit handlers or an abort of the transaction, so
            // shared files stay as a crash would leave them. The codes tell the cases apart: 9
            // means that the step was reached, 0 that the DROP ran to its end without meeting it.
            XactStepHook = [](const char *step) {
                if (strcmp(step, kill_step) == 0)
                    _exit(9);
            };
            exec_simple_query("DROP DATABASE doomed");
            _exit(0);
        });
        // A status of 0 would mean that the step name never came up, and then the checks below
        // would test a finished DROP and no crash. The ASSERT keeps that from passing as a "gone"
        // case.
        ASSERT_EQ(killed.status, 9) << killed.output;

        /* The next backend recovers from the crash first. */
        Oid after = database_oid(*db_, "doomed");
        // Whole means three things at once: the row has the same OID, the directory has the same
        // files with the same sizes, and a session can start in it. A row alone would also be
        // there for a database that had lost its files.
        if (c.whole) {
            EXPECT_EQ(after, oid);
            EXPECT_EQ(file_sizes(dir), before);
            EXPECT_EQ(run_statements(*db_, "doomed", {"SELECT 1"}), (std::vector<std::string>{"ok"}));
            ASSERT_EQ(run_statements(*db_, "template1", {"DROP DATABASE doomed"}),
                      (std::vector<std::string>{"ok"}));
        } else {
            // Gone is judged by the row and by a failing connection. The directory is not checked,
            // because at these steps the kill can come before the removal of the files has run.
            EXPECT_EQ(after, InvalidOid);
            EXPECT_FALSE(run_statements(*db_, "doomed", {"SELECT 1"}).at(0).starts_with("ok"));
        }
        // This holds for both branches, and the CREATE of the next pass depends on it.
        EXPECT_EQ(database_oid(*db_, "doomed"), InvalidOid);
    }
}

// The complete drop, without a kill: here the directory must be gone as well as the row. It is
// checked to exist beforehand, so that a wrongly built path cannot make the later EXPECT_FALSE
// pass.
TEST_F(Databases, DropRemovesRowAndDirectory)
{
    ASSERT_EQ(run_statements(*db_, "template1", {"CREATE DATABASE gone"}), (std::vector<std::string>{"ok"}));
    Oid oid = database_oid(*db_, "gone");
    std::string dir = db_->cluster().data_dir() + "/base/" + std::to_string(oid);
    ASSERT_TRUE(directory_exists(dir));
    EXPECT_EQ(run_statements(*db_, "template1", {"DROP DATABASE gone"}), (std::vector<std::string>{"ok"}));
    EXPECT_FALSE(directory_exists(dir));
    EXPECT_EQ(database_oid(*db_, "gone"), InvalidOid);
    std::vector<std::string> connect = run_statements(*db_, "gone", {"SELECT 1"});
    // The error of a failed session start takes the place of the statement's result line. Only a
    // part of the text is compared, so the wording around it may change.
    EXPECT_NE(connect.at(0).find("does not exist"), std::string::npos) << connect.at(0);
}

// A record laid out as the log reader hands it to replay.
std::vector<char> dbase_record(uint8 info, std::initializer_list<Oid> fields)
{
    // The fields follow the header directly, and xl_len counts them without the header: four OIDs
    // of 4 bytes give 16. The vector starts zeroed, so xl_xid is 0 unless the caller sets it.
    // Callers pass a pointer into the buffer and must keep the vector alive during the replay.
    std::vector<char> buf(SizeOfXLogRecord + fields.size() * sizeof(Oid));
    auto *rec = reinterpret_cast<XLogRecordHeader *>(buf.data());
    rec->xl_info = info;
    rec->xl_rmid = RM_DBASE_ID;
    rec->xl_len = uint32(fields.size() * sizeof(Oid));
    memcpy(buf.data() + SizeOfXLogRecord, std::data(fields), fields.size() * sizeof(Oid));
    return buf;
}

// Recovery can start again from the same point and meet records whose work is already done, so
// replay has to reach the same end state from a missing, a partial or a complete directory.
TEST_F(Databases, ReplayOfCreateTwiceLeavesOneCopyAndDropOfMissingWarns)
{
    Oid t1 = database_oid(*db_, "template1");
    constexpr Oid copy_oid = 99001;
    std::vector<std::string> lines = db_->run([&] {
        std::vector<std::string> out;
        // The copy comes first in the record and its source second, each as database and
        // tablespace. Swapping the pairs would have replay overwrite template1 from the stray
        // directory.
        std::vector<char> create = dbase_record(XLOG_DBASE_CREATE, {copy_oid, DEFAULTTABLESPACE_OID, t1,
                                                                    DEFAULTTABLESPACE_OID});
        char *dst = GetDatabasePath(copy_oid, DEFAULTTABLESPACE_OID);
        /* A partial copy a crash left behind: a stray file that replay must not keep. */
        mkdir(dst, 0700);
        FILE *f = fopen((std::string(dst) + "/stray").c_str(), "w");
        fclose(f);
        // The first call meets the partial directory, the second a complete copy. Both must
        // replace what they find; if replay copied into the existing directory, "stray" would
        // remain and the listings would differ.
        dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        out.push_back(file_sizes(dst) == file_sizes(GetDatabasePath(t1, DEFAULTTABLESPACE_OID)) ? "same files"
                                                                                                : "different");
        std::vector<char> drop = dbase_record(XLOG_DBASE_DROP, {copy_oid, DEFAULTTABLESPACE_OID});
        // The recorder starts after the two creates, so the warnings gathered below come from the
        // drops alone.
        ReportRecorder recorder;
        dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(drop.data()));
        out.push_back(directory_exists(dst) ? "still there" : "removed");
        // The directory is already gone here. Replay must warn and go on, since an error at this
        // point would keep the cluster from finishing recovery.
        dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(drop.data()));
        for (const std::string &m : recorder.messages(WARNING))
            out.push_back("WARNING " + m);
        return out;
    });
    // Two drops give a single warning. Its path is relative because GetDatabasePath starts at the
    // data directory, in which the backend runs.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "same files", "removed",
                         "WARNING some useless files may be left behind in old database directory \"base/99001\""}));
}

// The end of recovery keeps a marked copy whose transaction committed (and
// drops its mark), and removes one whose transaction did not: aborted, never
// logged, or with a mark a crash cut short. Replay marks the copies it makes.
TEST_F(Databases, EndOfRecoverySettlesTheMarksOfCopies)
{
    Oid t1 = database_oid(*db_, "template1");
    // Takes a transaction ID in a run of its own and ends that transaction by commit or abort. Its
    // fate is thus settled before the run below asks about it, and the ID comes back as text, the
    // form in which a mark holds it.
    auto xid_of_run = [&](bool commit) {
        return db_->run1([] { return std::to_string(GetTopTransactionId()); }, commit);
    };
    std::string committed = xid_of_run(true), aborted = xid_of_run(false);
    std::vector<std::string> lines = db_->run([&] {
        struct Copy {
            Oid oid;
            std::string mark; // the mark's text; empty: no mark
        };
        // Worked through: 99101 names a committed transaction and is kept. 99102 aborted, 99103 is
        // still running and 99104 lies five past the next ID, so none of them committed and they
        // are removed. 99105 lacks the closing newline, so the mark counts as cut short and the
        // copy goes, whatever transaction 12 did. 99106 has no mark and is kept like an ordinary
        // database.
        const std::vector<Copy> copies = {
            {99101, committed + "\n"},
            {99102, aborted + "\n"},
            {99103, std::to_string(GetTopTransactionId()) + "\n"}, // running when the crash came
            {99104, std::to_string(ReadNewTransactionId() + 5) + "\n"},
            {99105, "12"},
            {99106, ""},
        };
        for (const Copy &c : copies) {
            std::string dir = GetDatabasePath(c.oid, DEFAULTTABLESPACE_OID);
            mkdir(dir.c_str(), 0700);
            // One empty file stands for the contents of the copy, so the removal has to clear a
            // directory that is not empty.
            FILE *f = fopen((dir + "/1259").c_str(), "w");
            fclose(f);
            // An empty text means that no mark file is made at all, which differs from a mark file
            // of length 0.
            if (!c.mark.empty()) {
                f = fopen((dir + "/" + DATABASE_CREATION_MARK).c_str(), "w");
                fputs(c.mark.c_str(), f);
                fclose(f);
            }
        }
        /* A copy replay makes carries the record's transaction until the replay of its commit. */
        std::vector<std::string> out;
        // Replays a create record on behalf of the given transaction. dbase_record leaves xl_xid
        // at 0, so it has to be set before the replay, which writes the ID into the mark.
        auto replay_copy = [&](Oid oid, const std::string &xid) {
            std::vector<char> create = dbase_record(XLOG_DBASE_CREATE, {oid, DEFAULTTABLESPACE_OID, t1,
                                                                        DEFAULTTABLESPACE_OID});
            reinterpret_cast<XLogRecordHeader *>(create.data())->xl_xid = TransactionId(std::stoul(xid));
            dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(create.data()));
        };
        auto mark_state = [](Oid oid) {
            std::string mark = std::string(GetDatabasePath(oid, DEFAULTTABLESPACE_OID)) + "/" + DATABASE_CREATION_MARK;
            return access(mark.c_str(), F_OK) == 0 ? "marked" : "unmarked";
        };
        // Nine past the next ID keeps this one apart from the ones at +5 and +7 used elsewhere
        // here and from the committed one, so a commit can match one copy's mark at a time.
        TransactionId later = ReadNewTransactionId() + 9;
        replay_copy(99107, std::to_string(later));
        replay_copy(99108, committed);
        ReportRecorder recorder; // removing the marks warns of nothing
        out.push_back(std::string("replayed copies ") + mark_state(99107) + " " + mark_state(99108));
        // The 0 and nullptr say that the transaction had no subtransactions. 99108 carries this ID
        // and loses its mark; 99107 carries another and must keep it, or a copy whose transaction
        // never commits would survive the cleanup.
        dbase_redo_commit(TransactionId(std::stoul(committed)), 0, nullptr);
        out.push_back(std::string("after the commit ") + mark_state(99107) + " " + mark_state(99108));
        // Another transaction's commit left the first copy's mark to its own.
        dbase_redo_commit(later, 0, nullptr);
        out.push_back(std::string("after its own commit ") + mark_state(99107));
        // A subtransaction's commit with its parent's.
        TransactionId sub = ReadNewTransactionId() + 7;
        replay_copy(99109, std::to_string(sub));
        // The copy is marked with the ID of the subtransaction, while the commit record names the
        // parent and lists the child. Matching the parent's ID alone would leave the mark, and the
        // cleanup would then remove a committed database.
        dbase_redo_commit(TransactionId(std::stoul(committed)), 1, &sub);
        out.push_back(std::string("as a subtransaction ") + mark_state(99109));

        // The marks have to be cleared by the commit replays before this call. 99107 and 99109
        // name IDs that were never handed out, so with a mark left they would be removed just as
        // 99104 is; without one they are kept.
        dbase_xlog_cleanup();
        for (const std::string &m : recorder.messages(WARNING))
            out.push_back("WARNING " + m);
        // A missing directory is tested first, because the mark is missing then too and the copy
        // would otherwise be reported as "kept". "marked" is expected for none: the cleanup either
        // drops the mark or removes the copy.
        for (Oid oid = 99101; oid <= 99109; oid++) {
            std::string dir = GetDatabasePath(oid, DEFAULTTABLESPACE_OID);
            std::string state = !directory_exists(dir)                                             ? "removed"
                                : access((dir + "/" + DATABASE_CREATION_MARK).c_str(), F_OK) == 0 ? "marked"
                                                                                                   : "kept";
            out.push_back(std::to_string(oid) + " " + state);
            // The cluster is shared with the other tests, so the kept directories, which have no
            // qx_database row, are cleared here. The warnings were collected before the loop, so
            // nothing rmtree reports can change the result.
            rmtree(dir.c_str(), true);
        }
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"replayed copies marked marked", "after the commit marked unmarked",
                                               "after its own commit unmarked", "as a subtransaction unmarked",
                                               "99101 kept", "99102 removed", "99103 removed", "99104 removed",
                                               "99105 removed", "99106 kept", "99107 kept", "99108 kept",
                                               "99109 kept"}));
}

TEST_F(Databases, UnknownRecordKindStopsReplay)
{
    // The error ends the process that replays, so it runs in a backend of its own and is judged by
    // exit status and output.
    BootRun r = RunStandAloneBackend(db_->cluster(), "template1", [] {
        std::vector<char> bad = dbase_record(0x20, {1, 2});
        dbase_redo(XLogRecPtr{}, reinterpret_cast<XLogRecordHeader *>(bad.data()));
    });
    EXPECT_NE(r.status, 0);
    // The code is printed in decimal: 0x20 is 32.
    EXPECT_NE(r.output.find("dbase_redo: unknown op code 32"), std::string::npos) << r.output;
}

TEST(DatabaseRecords, Descriptions)
{
    struct Case {
        uint8 info;
        std::vector<Oid> fields;
        const char *text;
    };
    // The record stores the target first, the text names the source first: {16384, 1663, 1, 1663}
    // becomes "copy dir 1/1663 to 16384/1663". An unknown kind is described as "UNKNOWN" and not
    // refused, so a log can be listed even where replay would stop.
    for (const Case &c : {Case{XLOG_DBASE_CREATE, {16384, 1663, 1, 1663}, "create db: copy dir 1/1663 to 16384/1663"},
                          Case{XLOG_DBASE_DROP, {16384, 1663}, "drop db: dir 16384/1663"},
                          Case{0x20, {1, 2}, "UNKNOWN"}}) {
        StringInfoData buf;
        initStringInfo(&buf);
        // dbase_desc receives the info byte by itself, so this buffer holds the fields without a
        // record header, unlike the one dbase_record builds.
        std::vector<char> data(c.fields.size() * sizeof(Oid) + 16);
        memcpy(data.data(), c.fields.data(), c.fields.size() * sizeof(Oid));
        /* The log layer's low bits of the info byte do not change the kind. */
        dbase_desc(&buf, uint8(c.info | 0x01), data.data());
        EXPECT_STREQ(buf.data, c.text);
    }
}

TEST(DatabaseRecords, BusyDetailSingularAndPlural)
{
    struct Case {
        int sessions, prepared;
        const char *detail;
    };
    // With one kind of user the sentence agrees in number: 1 gives "There is 1 other session", 2
    // gives "There are 2 other sessions". When both kinds are present, one fixed form with "(s)"
    // is used even for 1 and 1.
    for (const Case &c : {Case{1, 0, "There is 1 other session using the database."},
                          Case{2, 0, "There are 2 other sessions using the database."},
                          Case{0, 1, "There is 1 prepared transaction using the database."},
                          Case{0, 3, "There are 3 prepared transactions using the database."},
                          Case{1, 1, "There are 1 other session(s) and 1 prepared transaction(s) using the database."}}) {
        // errdetail_busy_db fills in the detail of the report being built, so it works only as a
        // part of an ereport call. The error is raised for real and caught, and the text is read
        // from what was caught.
        std::optional<CaughtError> err = catch_error([&] {
            ereport(ERROR, (errcode(ERRCODE_OBJECT_IN_USE), errmsg("busy"),
                            errdetail_busy_db(c.sessions, c.prepared)));
        });
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(err->detail, c.detail);
    }
}

} // namespace
