// The information functions as roles that are not superusers see them: the
// privilege-inquiry answers for column grants, grant options, PUBLIC,
// missing objects and role membership; the refusals of signalling, file and
// size functions; the signalling slot check; the redundant-row comparison.
#include "catalogprocs/catalogprocs_support.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/qx_columns.h"
#include "catalog/namespace.h"
#include "nodes/makefuncs.h"
#include "miscadmin.h"
#include "qxmaster/syslogger.h"
#include "storage/proc.h"
#include "utils/acl.h"
#include "utils/builtins_info.h"
#include "utils/syscache.h"
#include "support/sql_rows.h"
#include "support/template1_backend.h"
#include "support/template1_checks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Makes its roles once and shares them among the tests. iq_user, iq_heir and iq_admin are all
// direct members of iq_group: iq_heir inherits, iq_admin holds the admin option, iq_user has
// neither. A test that changes something outside its own tables has to put it back, since the next
// one meets the same database.
class InquiryRoles : public Template1Suite<InquiryRoles> {
  protected:
    // Hides the base's static method of the same name, so it has to call it, and call it first:
    // db_ is used right after.
    static void SetUpTestSuite()
    {
        Template1Suite<InquiryRoles>::SetUpTestSuite();
        std::vector<std::string> made = db_->run(
            [] {
                Oid group = make_role("iq_group");
                Oid plain = make_role("iq_user"); // NOINHERIT, as make_role makes them
                // Inserted as a catalog row because make_role gives NOINHERIT. rolinherit is what
                // makes USAGE on iq_group answer t for iq_heir and f for iq_user, and what lets
                // iq_heir use the group's grant option on iq_g.
                Oid heir = InsertCatalogRow(AuthIdRelationId, {{"rolname", CatalogNameValue("iq_heir")},
                                                               {"rolinherit", BoolGetDatum(true)},
                                                               {"rolconnlimit", Int32GetDatum(-1)}});
                Oid admin = make_role("iq_admin");
                // Writes the membership row directly. admin_option decides the questions that end
                // in WITH ADMIN OPTION or WITH GRANT OPTION: iq_heir, with false, gets f;
                // iq_admin, with true, gets t although it does not inherit.
                auto member = [&](Oid role, Oid m, bool admin_option) {
                    InsertCatalogRow(AuthMemRelationId, {{"roleid", ObjectIdGetDatum(role)},
                                                         {"member", ObjectIdGetDatum(m)},
                                                         {"grantor", ObjectIdGetDatum(BOOTSTRAP_SUPERUSERID)},
                                                         {"admin_option", BoolGetDatum(admin_option)}});
                };
                member(group, plain, false);
                member(group, heir, false);
                member(group, admin, true);
                // Later commands of this transaction see the inserted rows only after the counter
                // moves on.
                CommandCounterIncrement();
                return std::vector<std::string>{};
            },
            true);
        ASSERT_EQ(made, std::vector<std::string>{});
    }
};

// Each pair holds a statement and its expected answer: t, f, NULL, an empty string for a command
// without rows, or an error line with its SQLSTATE. A list of privileges asks whether any of them
// is held, so 'SELECT, INSERT' on column 2 of iq_t is t with SELECT alone. iq_user has SELECT on
// iq_g without the option and does not use the group's grant, so both of its option questions give
// f.
TEST_F(InquiryRoles, PrivilegeQuestionsFollowGrantsColumnsAndMembership)
{
    // The questions depend on their order: those between SET ROLE and RESET ROLE leave out the
    // role name and are answered for iq_user. The superuser corvex gets t even for a role or
    // server OID that does not exist, where iq_user gets f or an error, so missing objects are
    // tried with both.
    EXPECT_EQ(
        sql_mismatches(
            *db_,
            {"CREATE TABLE iq_t (a int4, b int4, c int4)", "GRANT SELECT (b) ON iq_t TO iq_user",
             "CREATE TABLE iq_g (a int4)", "GRANT SELECT ON iq_g TO iq_user",
             "GRANT SELECT ON iq_g TO iq_group WITH GRANT OPTION", "CREATE TABLE iq_p (a int4)",
             "GRANT INSERT ON iq_p TO PUBLIC", "GRANT USAGE ON SCHEMA public TO PUBLIC"},
            {
                // One column's grant: that column yes, the others and the table no, any column yes.
                {"SELECT has_table_privilege('iq_user', 'iq_t', 'SELECT')", "f"},
                {"SELECT has_column_privilege('iq_user', 'iq_t', 'b', 'SELECT')", "t"},
                {"SELECT has_column_privilege('iq_user', 'iq_t', 'a', 'SELECT')", "f"},
                {"SELECT has_column_privilege('iq_user', 'iq_t', 2::int2, 'SELECT, INSERT')", "t"},
                {"SELECT has_any_column_privilege('iq_user', 'iq_t', 'SELECT')", "t"},
                {"SELECT has_any_column_privilege('iq_user', 'iq_t', 'UPDATE')", "f"},
                // A missing column number, or a missing table, is null once the table level says no.
                {"SELECT has_column_privilege('iq_user', 'iq_t', 9::int2, 'SELECT')", "NULL"},
                {"SELECT has_column_privilege('iq_user', 999999::oid, 1::int2, 'SELECT')", "NULL"},
                {"SELECT has_column_privilege('iq_user', 'iq_t', 'nope', 'SELECT')",
                 "ERROR 42703 column \"nope\" of relation \"iq_t\" does not exist"},
                // The grant option is its own bit: held without it is false, with it (or as owner) true.
                {"SELECT has_table_privilege('iq_user', 'iq_g', 'SELECT WITH GRANT OPTION')", "f"},
                {"SELECT has_table_privilege('iq_user', 'iq_g', 'SELECT')", "t"},
                {"SELECT has_table_privilege('iq_heir', 'iq_g', 'SELECT WITH GRANT OPTION')", "t"},
                // A NOINHERIT member does not use the group's grants.
                {"SELECT has_table_privilege('iq_user', 'iq_g', 'INSERT, SELECT WITH GRANT OPTION')", "f"},
                // "public" is PUBLIC, whose rights every role has.
                {"SELECT has_table_privilege('public', 'iq_p', 'INSERT')", "t"},
                {"SELECT has_table_privilege('public', 'iq_p', 'SELECT')", "f"},
                {"SELECT has_table_privilege('iq_user', 'iq_p', 'INSERT')", "t"},
                {"SELECT qx_has_role('public', 'iq_group', 'MEMBER')", "ERROR 42704 role \"public\" does not exist"},
                // Membership: MEMBER needs only membership, USAGE inheritance, the option the admin flag.
                {"SELECT qx_has_role('iq_user', 'iq_group', 'MEMBER')", "t"},
                {"SELECT qx_has_role('iq_user', 'iq_group', 'USAGE')", "f"},
                {"SELECT qx_has_role('iq_heir', 'iq_group', 'USAGE')", "t"},
                {"SELECT qx_has_role('iq_heir', 'iq_group', 'MEMBER WITH ADMIN OPTION')", "f"},
                {"SELECT qx_has_role('iq_admin', 'iq_group', 'USAGE WITH GRANT OPTION')", "t"},
                {"SELECT qx_has_role('iq_group', 'iq_user', 'MEMBER')", "f"},
                {"SELECT qx_has_role('iq_user', 999999::oid, 'MEMBER')", "f"},
                {"SELECT qx_has_role('corvex', 999999::oid, 'MEMBER')", "t"},
                // Missing objects by OID: the checks that answer superusers first raise their own error.
                {"SELECT has_server_privilege('iq_user', 999999::oid, 'USAGE')",
                 "ERROR XX000 foreign server with OID 999999 does not exist"},
                {"SELECT has_foreign_data_wrapper_privilege('iq_user', 999999::oid, 'USAGE')",
                 "ERROR XX000 foreign-data wrapper with OID 999999 does not exist"},
                {"SELECT has_tablespace_privilege('iq_user', 999999::oid, 'CREATE')",
                 "ERROR 42704 tablespace with OID 999999 does not exist"},
                {"SELECT has_function_privilege('iq_user', '99999', 'EXECUTE')",
                 "ERROR 42883 function with OID 99999 does not exist"},
                {"SELECT has_server_privilege('corvex', 999999::oid, 'USAGE')", "t"},
                {"SELECT has_function_privilege('iq_user', 999999::oid, 'EXECUTE')", "NULL"},
                // The current-user forms ask as whoever SET ROLE made current.
                {"SET ROLE iq_user", ""},
                {"SELECT has_table_privilege('iq_g', 'SELECT'), has_table_privilege('iq_t', 'SELECT')", "t|f"},
                {"SELECT has_column_privilege('iq_t', 'b', 'SELECT'), has_any_column_privilege('iq_t'::regclass, "
                 "'SELECT')",
                 "t|t"},
                {"SELECT has_schema_privilege('public', 'USAGE'), has_schema_privilege('public', 'CREATE')", "t|f"},
                {"SELECT has_database_privilege('template1', 'CREATE'), has_database_privilege('template1', 'CONNECT')",
                 "f|t"},
                {"SELECT has_server_privilege(999999::oid, 'USAGE')",
                 "ERROR XX000 foreign server with OID 999999 does not exist"},
                {"RESET ROLE", ""},
            }),
        std::vector<std::string>{});
}

// By number, a dropped column answers null like a missing one; by name it is an error. The
// superuser passes at table level, before the column matters, and still gets t.
TEST_F(InquiryRoles, ADroppedColumnIsNullForARoleWithoutTablePrivileges)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        out.push_back(sql_value("CREATE TABLE iq_d (a int4, b int4)"));
        out.push_back(sql_value("GRANT SELECT (a, b) ON iq_d TO iq_user"));
        // Mark column b dropped, as dropping a column leaves its row behind.
        Oid relid = RangeVarGetRelid(makeRangeVar(nullptr, const_cast<char *>("iq_d"), -1), NoLock, false);
        // A private copy, since the cached tuple itself may not be changed. Its t_self tells the
        // update below which stored row version to replace.
        HeapTuple att = SearchSysCacheCopy2(ATTRIBUTE_BY_NUMBER, ObjectIdGetDatum(relid), Int16GetDatum(2));
        Relation rel = CatalogRelation(AttributeRelationId);
        bool dropped = true;
        // Replaces the one byte of attisdropped and leaves the name alone. The row is still called
        // b, so the error for 'b' further down comes from the flag and not from a name that is
        // gone.
        HeapTuple changed = with_column_bytes(att, RelationGetDescr(rel), Anum_qx_attribute_attisdropped, &dropped, 1);
        // Comes before the index update because it stores the new row's location in
        // changed->t_self, and the index entries point there.
        simple_heap_update(rel, &att->t_self, changed);
        CatalogUpdateIndexes(rel, changed);
        CommandCounterIncrement();
        out.push_back(sql_value("SELECT has_column_privilege('iq_user', 'iq_d', 1::int2, 'SELECT'), "
                                "has_column_privilege('iq_user', 'iq_d', 2::int2, 'SELECT'), "
                                "has_column_privilege('corvex', 'iq_d', 2::int2, 'SELECT')"));
        out.push_back(sql_value("SELECT has_column_privilege('iq_user', 'iq_d', 'b', 'SELECT')"));
        return out;
    });
    // The two empty strings belong to CREATE TABLE and GRANT, which return no row.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", "t|NULL|t",
                                               "ERROR 42703 column \"b\" of relation \"iq_d\" does not exist"}));
}

// CONNECT is taken from PUBLIC beforehand because a role that may connect to a database may also
// ask for its size. iq_user has CONNECT through PUBLIC, and with it both qx_database_size
// questions would give a number instead of error 42501.
TEST_F(InquiryRoles, SuperuserOnlyFunctionsRefuseOtherRoles)
{
    // The order of the last three statements matters: RESET ROLE brings the superuser back, the
    // size question then succeeds while CONNECT is still revoked, and the GRANT comes last to undo
    // the REVOKE.
    EXPECT_EQ(
        sql_mismatches(
            *db_, {"REVOKE CONNECT ON DATABASE template1 FROM PUBLIC"},
            {
                {"SET ROLE iq_user", ""},
                // The permission test comes before the look at the process.
                {"SELECT qx_cancel_backend(1)",
                 "ERROR 42501 must be superuser or have the same role to cancel queries running in other server "
                 "processes"},
                {"SELECT qx_terminate_backend(1)",
                 "ERROR 42501 must be superuser or have the same role to terminate other server processes"},
                {"SELECT qx_reload_conf()", "ERROR 42501 must be superuser to signal the qxmaster"},
                {"SELECT qx_rotate_logfile()", "ERROR 42501 must be superuser to rotate log files"},
                // Refused before the name is looked at, so a bad name gives the same answer.
                {"SELECT qx_read_file('../x', 0, 1)", "ERROR 42501 must be superuser to read files"},
                {"SELECT qx_read_file('/etc/passwd')", "ERROR 42501 must be superuser to read files"},
                {"SELECT qx_read_binary_file('QX_VERSION', 0, -1)", "ERROR 42501 must be superuser to read files"},
                {"SELECT qx_read_binary_file('QX_VERSION')", "ERROR 42501 must be superuser to read files"},
                {"SELECT qx_stat_file('QX_VERSION')", "ERROR 42501 must be superuser to get file information"},
                {"SELECT qx_ls_dir('.')", "ERROR 42501 must be superuser to get directory listings"},
                {"SELECT qx_database_size('template1')", "ERROR 42501 permission denied for database template1"},
                {"SELECT qx_database_size(1::oid)", "ERROR 42501 permission denied for database template1"},
                {"SELECT qx_tablespace_size('qx_global')", "ERROR 42501 permission denied for tablespace qx_global"},
                // The database's own default tablespace needs no privilege.
                {"SELECT qx_tablespace_size('qx_default') > 0", "t"},
                // Relation sizes need none either.
                {"SELECT qx_relation_size('qx_class'::regclass, 'main') > 0", "t"},
                {"RESET ROLE", ""},
                {"SELECT qx_database_size('template1') > 0", "t"},
                // The suite's later tests find the database as it was.
                {"GRANT CONNECT ON DATABASE template1 TO PUBLIC", ""},
            }),
        std::vector<std::string>{});
}

// A caller checks a process first and signals it later, and in between the slot may pass to
// another process or role. SignalBackendSlot therefore takes the pid and role that were checked
// and compares them with the slot's present holder. The slot here is always this backend's own;
// only the expected values vary.
TEST_F(InquiryRoles, ASignalGoesOnlyToTheSlotItWasCheckedFor)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        // Signal 0 tests delivery without sending anything; the backend leads its own group, as a forked one does.
        EXPECT_EQ(setpgid(0, 0), 0);
        Oid other = get_role_oid("iq_user", false);
        // What the caller believes about the slot. With InvalidOid as role the pid alone decides:
        // MyProcPid gives sent, MyProcPid + 1 gives refused.
        struct Case {
            int pid;
            Oid role;
        } cases[] = {
            {MyProcPid, InvalidOid},     // the slot still holds the process: sent
            {MyProcPid, MyProc->roleOid}, // and the role it was checked for
            {MyProcPid + 1, InvalidOid}, // the slot was freed and taken by another process
            {MyProcPid, other},          // the slot now belongs to another role
        };
        for (const Case &k : cases)
            out.push_back(SignalBackendSlot(MyProc, k.pid, k.role, 0) ? "sent" : "refused");
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"sent", "sent", "refused", "refused"}));
}

TEST_F(InquiryRoles, ARowIsRedundantOnlyWhenEveryDataByteIsTheSame)
{
    std::vector<std::string> lines = db_->run([] {
        TupleDesc desc = CreateTemplateTupleDesc(2, false);
        TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
        TupleDescInitEntry(desc, 2, "b", TEXTOID, -1, 0);
        // Builds a new tuple on each call, so equal rows are equal by content and not by address.
        // A null pointer for b sets nulls[1], and the 0 in values[1] is then not stored.
        auto row = [&](int32 a, const char *b) {
            Datum values[2] = {Int32GetDatum(a), b != nullptr ? PointerGetDatum(cstring_to_text(b)) : 0};
            bool nulls[2] = {false, b == nullptr};
            return heap_form_tuple(desc, values, nulls);
        };
        HeapTuple old_row = row(1, "abc");
        HeapTuple status_changed = row(1, "abc");
        // Hint bits that get set on a stored row once the fate of its transactions is known; a
        // newly formed row lacks them. If they counted as data, a stored row would differ from an
        // identical new one.
        status_changed->t_data->t_infomask |= HEAP_XMIN_COMMITTED | HEAP_XMAX_INVALID;
        // The differing rows each need another part of the comparison: "abd" keeps the length and
        // changes one byte, "abcd" changes the length, and the null drops the value and adds a
        // null bitmap.
        struct Case {
            const char *what;
            HeapTuple new_row;
        } cases[] = {
            {"same values", row(1, "abc")},
            {"transaction status bits differ", status_changed},
            {"one byte differs", row(1, "abd")},
            {"integer differs", row(2, "abc")},
            {"longer text", row(1, "abcd")},
            {"null instead of a value", row(1, nullptr)},
        };
        std::vector<std::string> out;
        for (const Case &k : cases)
            out.push_back(std::string(k.what) + ": " + (HeapTuplesRedundant(old_row, k.new_row) ? "skip" : "apply"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"same values: skip", "transaction status bits differ: skip",
                                               "one byte differs: apply", "integer differs: apply",
                                               "longer text: apply", "null instead of a value: apply"}));
}

} // namespace

namespace {

// Adds nothing to its base, but as template argument it gives the suite its own db_, without the
// roles above. No test here uses SET ROLE, so the file functions get past the superuser test to
// their checks of the path.
class ServerPaths : public Template1Suite<ServerPaths> {};

// The answer to one statement, or its error line.
std::string one(const std::string &sql) { return sql_value(sql); }

// An absolute name is accepted under the data directory, or under the log directory if that is
// itself absolute. The test creates no directory for the two names with an added x, yet they get
// the refusal and not a missing-file error.
TEST_F(ServerPaths, AbsoluteNamesAreTakenInsideTheDataAndAnAbsoluteLogDirectoryOnly)
{
    std::vector<std::string> lines = db_->run([] {
        std::string data = DataDir;
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char logtemplate[] = "/tmp/iq_log.XXXXXX"; // a directory of its own outside the data directory
        EXPECT_NE(mkdtemp(logtemplate), nullptr);
        std::string logdir = logtemplate;
        FILE *f = fopen((logdir + "/server.log").c_str(), "w");
        // Seven bytes with the newline, the 7 expected from the one accepted read of this file.
        fputs("logged\n", f);
        fclose(f);
        std::vector<std::string> out;
        auto read = [&](const std::string &path) { return one("SELECT length(qx_read_file('" + path + "'))"); };
        out.push_back(read(data + "/QX_VERSION"));
        out.push_back(read(data + "//QX_VERSION"));
        out.push_back(read(data + "x/QX_VERSION"));         // a longer name, not the directory
        // The name leads back to the file read first, so the refusal follows from the text of the
        // name and not from where it ends.
        out.push_back(read(data + "/base/../QX_VERSION"));   // ".." anywhere in an absolute name
        out.push_back(read(logdir + "/server.log"));         // the log directory is relative: refused
        // Log_directory is a global of this process. The old pointer is put back because the new
        // one points into logdir, which is gone when the body returns.
        char *saved = Log_directory;
        Log_directory = const_cast<char *>(logdir.c_str());
        out.push_back(read(logdir + "/server.log"));
        out.push_back(read(logdir + "x/server.log"));
        Log_directory = saved;
        // rmdir removes only an empty directory, so the file goes first.
        unlink((logdir + "/server.log").c_str());
        rmdir(logdir.c_str());
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"4", "4", "ERROR 42501 absolute path not allowed",
                                               "ERROR 42501 reference to parent directory (\"..\") not allowed",
                                               "ERROR 42501 absolute path not allowed", "7",
                                               "ERROR 42501 absolute path not allowed"}));
}

// readlink cuts a long target without an error and adds no terminating zero, so a result that
// fills the buffer has to count as too long. 1023 bytes leave room for the zero and come back
// whole; 1024 do not, and a cut path would name another place.
TEST_F(ServerPaths, ATablespaceLinkTargetMustFitTheBuffer)
{
    std::vector<std::string> lines = db_->run([] {
        std::vector<std::string> out;
        struct Case {
            size_t target_length;
        } cases[] = {{1023}, {1024}};
        // The passes reuse one link name, so each removes its link: symlink fails on a name that
        // exists.
        for (const Case &k : cases) {
            // The target need not exist: a symbolic link stores its text unchecked, and reading
            // the link does not follow it.
            std::string target(k.target_length, 'x');
            EXPECT_EQ(symlink(target.c_str(), "qx_tblspc/77777"), 0);
            out.push_back(one("SELECT length(qx_tablespace_location(77777))"));
            unlink("qx_tblspc/77777");
        }
        // No link is left after the loop, so this gives the read error 58P01 and not the XX000 of
        // a long target.
        out.push_back(one("SELECT qx_tablespace_location(77777)"));
        return out;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "1023", "ERROR XX000 symbolic link \"qx_tblspc/77777\" target is too long",
                         "ERROR 58P01 could not read symbolic link \"qx_tblspc/77777\": No such file or directory"}));
}

} // namespace
