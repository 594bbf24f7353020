// Temporary schemas over a real server: a session's temporary schema is
// emptied when the session ends and when a later session with the same
// backend id adopts it (also after a backend was killed while holding
// temporary tables), and another session's temporary table is refused.
#include "cluster_programs.h"

#include "libzq/libzq-fe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace endtoend;

// A temporary table with an index (its primary key), a column default, a
// check constraint, a TOAST table and its row type, which a function in the
// temporary schema takes as its argument.
const char *const kTempObjects[] = {
    "CREATE TEMP TABLE tt (id int PRIMARY KEY, v text DEFAULT 'dflt', CHECK (id > 0))",
    "INSERT INTO tt (id) VALUES (1)",
    "CREATE FUNCTION qx_temp.tt_id(tt) RETURNS int LANGUAGE sql AS 'select 1'",
};

// Every value of the first column, joined by commas; the tag of a command;
// "ERROR <SQLSTATE> <message>" on failure.
std::string column(Session &s, const std::string &sql)
{
    ZQresult *res = ZQexec(s.conn(), sql.c_str());
    std::string out;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK) {
        for (int i = 0; i < ZQntuples(res); i++)
            out += (i > 0 ? "," : "") + std::string(ZQgetvalue(res, i, 0));
    } else if (ZQresultStatus(res) == ZQRES_COMMAND_OK) {
        out = ZQcmdStatus(res);
    } else {
        const char *state = ZQresultErrorField(res, 'C');
        const char *message = ZQresultErrorField(res, 'M');
        out = std::string("ERROR ") + (state != nullptr ? state : "?") + " " + (message != nullptr ? message : "");
    }
    ZQclear(res);
    return out;
}

// The cluster with local logins trusted, so that the test process may log in as the server account.
void start_trusting(Cluster &c)
{
    ASSERT_EQ(c.mkcluster().status, 0);
    {
        std::ofstream hba(c.root() + "/data/qx_hba.conf", std::ios::trunc);
        hba << "local all all trust\n";
    }
    Outcome started = c.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << c.log();
}

// Waits until the backend process has gone (its exit work, the emptying included, is done).
void wait_for_exit(pid_t backend)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (kill(backend, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(kill(backend, 0), 0) << "backend " << backend << " is still there";
}

// The catalog probes read by sequential scans (the executor has no index scans yet).
void use_sequential_scans(Session &s)
{
    ASSERT_EQ(column(s, "SET enable_indexscan = off"), "SET");
    ASSERT_EQ(column(s, "SET enable_bitmapscan = off"), "SET");
}

// The names of the database's files that belong to temporary relations.
std::vector<std::string> temp_relation_files(Cluster &c, Session &s)
{
    std::string db = column(s, "SELECT oid FROM qx_database WHERE datname = '" + server_user_name() + "'");
    std::string dir = c.root() + "/data/base/" + db;
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] == 't')
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The rows of each query that returns any, one line per query.
std::string nonempty(Session &s, const std::vector<std::string> &queries)
{
    std::string out;
    for (const std::string &sql : queries) {
        std::string rows = column(s, sql);
        if (!rows.empty())
            out += sql + ": " + rows + "\n";
    }
    return out;
}

// What the catalogs hold in a temporary schema and its TOAST companion.
std::string schema_contents(Session &s, const std::string &nsp, const std::string &toastnsp)
{
    return nonempty(s, {
                           "SELECT relname FROM qx_class WHERE relnamespace = " + nsp,
                           "SELECT relkind FROM qx_class WHERE relnamespace = " + toastnsp,
                           "SELECT typname FROM qx_type WHERE typnamespace = " + nsp,
                           "SELECT proname FROM qx_proc WHERE pronamespace = " + nsp,
                           "SELECT conname FROM qx_constraint WHERE connamespace = " + nsp,
                           "SELECT deptype FROM qx_depend WHERE refobjid = " + nsp,
                       });
}

// What the catalogs still hold of a table, by its OID.
std::string table_rows(Session &s, const std::string &table)
{
    return nonempty(s, {
                           "SELECT relname FROM qx_class WHERE oid = " + table,
                           "SELECT typname FROM qx_type WHERE typrelid = " + table,
                           "SELECT attname FROM qx_attribute WHERE attrelid = " + table,
                           "SELECT adnum FROM qx_attrdef WHERE adrelid = " + table,
                           "SELECT conname FROM qx_constraint WHERE conrelid = " + table,
                           "SELECT indexrelid FROM qx_index WHERE indrelid = " + table,
                           "SELECT deptype FROM qx_depend WHERE refobjid = " + table + " OR objid = " + table,
                       });
}

struct TempSession {
    std::string nsp, toastnsp, table;
    pid_t pid = 0;
};

// Makes the temporary objects in the session and notes where they are.
TempSession fill_temp_schema(Session &s)
{
    TempSession t;
    for (const char *sql : kTempObjects)
        EXPECT_EQ(column(s, sql).rfind("ERROR", 0), std::string::npos) << sql;
    EXPECT_EQ(column(s, "SELECT v FROM tt"), "dflt");
    EXPECT_EQ(column(s, "SELECT qx_temp.tt_id(tt) FROM tt"), "1");
    EXPECT_EQ(column(s, "INSERT INTO tt VALUES (0, 'x')").substr(0, 11), "ERROR 23514");
    EXPECT_EQ(column(s, "INSERT INTO tt VALUES (1, 'x')").substr(0, 11), "ERROR 23505");
    t.nsp = column(s, "SELECT relnamespace FROM qx_class WHERE relname = 'tt' AND relpersistence = 't'");
    std::string name = column(s, "SELECT nspname FROM qx_namespace WHERE oid = " + t.nsp);
    EXPECT_EQ(name.rfind("qx_temp_", 0), 0u) << name;
    t.toastnsp = column(s, "SELECT oid FROM qx_namespace WHERE nspname = 'qx_toast_temp_" + name.substr(8) + "'");
    t.table = column(s, "SELECT oid FROM qx_class WHERE relname = 'tt' AND relnamespace = " + t.nsp);
    t.pid = ZQbackendPID(s.conn());
    return t;
}

// Sessions in turn, each given the same temporary schema: each creates and
// uses its temporary objects, and when it ends they are gone, with their
// files; the schema itself stays for the next session.
TEST(TempSchema, SessionsInTurnReuseTheEmptiedSchema)
{
    Cluster c;
    start_trusting(c);
    /* Connected throughout, so that the sessions below keep getting the same free backend id. */
    Session watcher(c.conninfo());
    use_sequential_scans(watcher);
    TempSession first;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("session " + std::to_string(round + 1));
        TempSession t;
        {
            Session s(c.conninfo());
            use_sequential_scans(s);
            /* A later session finds the schema empty before it makes anything. */
            if (round > 0) {
                EXPECT_EQ(schema_contents(s, first.nsp, first.toastnsp), "");
            }
            t = fill_temp_schema(s);
            if (round == 0)
                first = t;
            EXPECT_EQ(t.nsp, first.nsp);
            EXPECT_EQ(t.toastnsp, first.toastnsp);
            EXPECT_FALSE(temp_relation_files(c, watcher).empty());
        }
        wait_for_exit(t.pid);
        EXPECT_EQ(schema_contents(watcher, t.nsp, t.toastnsp), "");
        EXPECT_EQ(table_rows(watcher, t.table), "");
        EXPECT_EQ(temp_relation_files(c, watcher), std::vector<std::string>{});
        /* The schemas stay. */
        EXPECT_EQ(column(watcher, "SELECT oid FROM qx_namespace WHERE oid = " + t.nsp), t.nsp);
        EXPECT_EQ(column(watcher, "SELECT oid FROM qx_namespace WHERE oid = " + t.toastnsp), t.toastnsp);
    }
}

// A backend killed while it holds temporary tables runs no exit work: its
// objects stay in the catalogs through the crash restart. The next session
// given that schema empties it at first use and makes its own objects of
// the same names there.
TEST(TempSchema, SchemaOfAKilledBackendIsEmptiedAtFirstUse)
{
    Cluster c;
    start_trusting(c);
    TempSession killed;
    std::string contents;
    std::vector<std::string> files;
    {
        Session s(c.conninfo());
        killed = fill_temp_schema(s);
        use_sequential_scans(s);
        contents = schema_contents(s, killed.nsp, killed.toastnsp);
        files = temp_relation_files(c, s);
        /* The table, its index, TOAST table, row type and its array, two constraints and the function. */
        ASSERT_NE(contents.find(": tt,tt_pkey\n"), std::string::npos) << contents;
        ASSERT_NE(contents.find(": tt,_tt\n"), std::string::npos) << contents;
        ASSERT_NE(contents.find(": tt_id\n"), std::string::npos) << contents;
        ASSERT_EQ(files.size(), 4u);
        ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
        wait_for_exit(killed.pid);
    }
    /*
     * The supervisor stops every child and recovers; until then connections
     * are refused. Recovery ends with a checkpoint, slow on a busy disk.
     */
    ZQconn *probe = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < deadline) {
        probe = ZQconnectdb((c.conninfo() + " user=corvex").c_str());
        if (ZQstatus(probe) == CONNECTION_OK)
            break;
        ZQfinish(probe);
        probe = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(probe, nullptr) << c.log();
    ZQfinish(probe);

    Session s(c.conninfo());
    use_sequential_scans(s);
    /* Nothing cleaned up after the killed session. */
    ASSERT_EQ(schema_contents(s, killed.nsp, killed.toastnsp), contents);
    TempSession next = fill_temp_schema(s);
    EXPECT_EQ(next.nsp, killed.nsp);
    EXPECT_EQ(next.toastnsp, killed.toastnsp);
    EXPECT_NE(next.table, killed.table);
    /* Only the new objects are there: the same kinds under the same names. */
    EXPECT_EQ(table_rows(s, killed.table), "");
    EXPECT_EQ(schema_contents(s, next.nsp, next.toastnsp), contents);
    for (const std::string &name : temp_relation_files(c, s))
        EXPECT_EQ(std::count(files.begin(), files.end(), name), 0) << name;
}

// Another session's temporary table is found by its schema-qualified name,
// but its rows live in that session's own buffers: every read or write of
// its pages is refused. Its own session reads it under the same name.
TEST(TempSchema, OtherSessionsTemporaryTablesAreRefused)
{
    Cluster c;
    start_trusting(c);
    Session owner(c.conninfo()), other(c.conninfo());
    TempSession t = fill_temp_schema(owner);
    std::string nspname = column(owner, "SELECT nspname FROM qx_namespace WHERE oid = " + t.nsp);
    std::string table = nspname + ".tt";
    const std::string refused = "ERROR 0A000 cannot access temporary tables of other sessions";
    for (const std::string &sql : {
             "SELECT id FROM " + table,
             "INSERT INTO " + table + " VALUES (2, 'b')",
             "UPDATE " + table + " SET v = 'u'",
             "DELETE FROM " + table,
         }) {
        EXPECT_EQ(column(other, sql), refused) << sql;
        EXPECT_EQ(column(owner, sql).rfind("ERROR", 0), std::string::npos) << sql;
    }
    /* The owner's rows are its own to change: the insert and update went through, the delete emptied it. */
    EXPECT_EQ(column(owner, "SELECT id FROM " + table), "");
    EXPECT_EQ(column(owner, "INSERT INTO " + table + " VALUES (3, 'c')"), "INSERT 0 1");
    EXPECT_EQ(column(owner, "SELECT v FROM tt"), "c");
    EXPECT_EQ(column(other, "SELECT v FROM " + table), refused);
}

} // namespace
