// BASE_BACKUP over a replication connection, read by a small client of the
// test's own: the three result sets, one tar stream per tablespace and the
// data directory last, the WAL members, restores into a third cluster (on
// its own and as a streaming standby), and a sender stopped mid-walk.
#include "hotstandby/standby_pair.h"
#include "support/tar_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

namespace {

using hotstandby::Client;
using hotstandby::Cluster;
using hotstandby::eventually;
using hotstandby::Outcome;
using hotstandby::shell;
using hotstandby::StandbyPair;
using tartest::TarMember;

// One result of the command: a result set, a copy stream, or the error that ended it.
struct Part {
    char kind = 0; // 'T' rows, 'S' stream, 'E' error
    std::vector<std::string> names;
    std::vector<unsigned> types;
    std::vector<std::vector<std::string>> rows; // "NULL" for a null value
    std::string data;
    std::string error;
};

ZQconn *replication_connect(Cluster &c)
{
    return ZQconnectdb(("host=" + c.root() + " port=" + std::to_string(c.port()) +
                        " dbname=replication replication=true user=corvex")
                           .c_str());
}

// Runs a replication command and collects every result; on_stream runs after the first data of each stream.
std::vector<Part> run_command(ZQconn *conn, const std::string &cmd,
                              const std::function<void(size_t stream)> &on_stream = nullptr)
{
    std::vector<Part> parts;
    if (ZQsendQuery(conn, cmd.c_str()) != 1) {
        parts.push_back({'E', {}, {}, {}, "", ZQerrorMessage(conn)});
        return parts;
    }
    size_t streams = 0;
    while (ZQresult *res = ZQgetResult(conn)) {
        Part p;
        switch (ZQresultStatus(res)) {
        case ZQRES_TUPLES_OK:
            p.kind = 'T';
            for (int f = 0; f < ZQnfields(res); f++) {
                p.names.push_back(ZQfname(res, f));
                p.types.push_back(ZQftype(res, f));
            }
            for (int r = 0; r < ZQntuples(res); r++) {
                std::vector<std::string> row;
                for (int f = 0; f < ZQnfields(res); f++)
                    row.push_back(ZQgetisnull(res, r, f) ? "NULL" : ZQgetvalue(res, r, f));
                p.rows.push_back(row);
            }
            parts.push_back(p);
            break;
        case ZQRES_COPY_OUT: {
            p.kind = 'S';
            bool first = true;
            for (;;) {
                char *buf = nullptr;
                int n = ZQgetCopyData(conn, &buf, 0);
                if (n < 0)
                    break;
                p.data.append(buf, size_t(n));
                ZQfreemem(buf);
                if (first && on_stream)
                    on_stream(streams);
                first = false;
            }
            streams++;
            parts.push_back(p);
            break;
        }
        case ZQRES_COMMAND_OK: break;
        default:
            p.kind = 'E';
            p.error = ZQresultErrorMessage(res);
            parts.push_back(p);
            break;
        }
        ZQclear(res);
    }
    if (ZQstatus(conn) != CONNECTION_OK && (parts.empty() || parts.back().kind != 'E'))
        parts.push_back({'E', {}, {}, {}, "", ZQerrorMessage(conn)});
    return parts;
}

std::string kinds(const std::vector<Part> &parts)
{
    std::string k;
    for (const Part &p : parts)
        k += p.kind;
    return k;
}

std::vector<TarMember> members_of(const Part &stream)
{
    std::string error;
    std::vector<TarMember> m = tartest::read_tar(stream.data, &error);
    EXPECT_EQ(error, "");
    return m;
}

// Writes a stream into dir/name and extracts it with GNU tar into into; the status of tar.
int extract(const Part &stream, const std::string &file, const std::string &into, const std::string &scratch)
{
    {
        std::ofstream f(file, std::ios::binary);
        f.write(stream.data.data(), std::streamsize(stream.data.size()));
    }
    chmod(file.c_str(), 0644);
    return shell("mkdir -p '" + into + "' && chmod 700 '" + into + "' && cd '" + into + "' && tar -xf '" + file + "'",
                 scratch)
        .status;
}

const std::regex position("[0-9A-F]+/[0-9A-F]+");

class StreamedBackupTest : public ::testing::Test {
  protected:
    StreamedBackupTest() : pair_(3) {}

    // A tablespace at a location of exactly 600 bytes, owned by the server account.
    std::string make_location()
    {
        std::string loc = pair_.primary().root() + "/ts";
        while (loc.size() + 101 < 600)
            loc += "/" + std::string(100, 'd');
        loc += "/" + std::string(600 - loc.size() - 1, 'e');
        EXPECT_EQ(loc.size(), 600u);
        EXPECT_EQ(shell("mkdir -p '" + loc + "'", pair_.primary().root()).status, 0);
        return loc;
    }

    // Restores the streams into the third cluster, the tablespace into a location of its own.
    Cluster &restore(const std::vector<Part> &parts, const std::string &tsoid)
    {
        Cluster &r = pair_.make_restored();
        std::string data = StandbyPair::data_dir(r);
        std::string newloc = r.root() + "/ts_restored";
        size_t streamno = 0;
        for (const Part &p : parts) {
            if (p.kind != 'S')
                continue;
            bool main = streamno == parts_streams(parts) - 1;
            EXPECT_EQ(extract(p, r.root() + "/stream" + std::to_string(streamno) + ".tar", main ? data : newloc,
                              r.root()),
                      0);
            streamno++;
        }
        EXPECT_EQ(shell("cd '" + data + "/qx_tblspc' && rm '" + tsoid + "' && ln -s '" + newloc + "' '" + tsoid +
                            "' && mkdir -p '" + data + "/qx_xlog/archive_status'",
                        r.root())
                      .status,
                  0);
        return r;
    }
    static size_t parts_streams(const std::vector<Part> &parts)
    {
        size_t n = 0;
        for (const Part &p : parts)
            n += p.kind == 'S';
        return n;
    }

    StandbyPair pair_;
};

TEST_F(StreamedBackupTest, ResultSetsStreamsAndARestoreThatHoldsEveryCommittedRow)
{
    std::string loc = make_location();
    ASSERT_EQ(pair_.on_primary("CREATE TABLESPACE far LOCATION '" + loc + "'"), "CREATE TABLESPACE");
    std::string tsoid = pair_.on_primary("SELECT oid FROM qx_tablespace WHERE spcname = 'far'");
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int) TABLESPACE far"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
    ASSERT_EQ(pair_.on_primary("CREATE TABLE u (a int)"), "CREATE TABLE");
    // Left behind by a crashed session: never part of a copy.
    ASSERT_EQ(shell("echo x > '" + StandbyPair::data_dir(pair_.primary()) + "/qxsql_tmp_left'",
                    pair_.primary().root())
                  .status,
              0);

    ZQconn *conn = replication_connect(pair_.primary());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    Client writer(pair_.primary().conninfo());
    // Committed while the copy is taken: replay of the appended WAL brings them back.
    std::vector<Part> parts = run_command(conn, "BASE_BACKUP LABEL 'first' PROGRESS FAST WAL", [&](size_t stream) {
        if (stream == 0) {
            EXPECT_EQ(writer.run("INSERT INTO u SELECT generate_series(1, 500)"), "INSERT 0 500");
        }
    });
    ASSERT_EQ(kinds(parts), "TTSST") << (parts.empty() ? "" : parts.back().error);
    EXPECT_EQ(ZQstatus(conn), CONNECTION_OK);
    // The connection takes further commands.
    ZQresult *again = ZQexec(conn, "IDENTIFY_SYSTEM");
    EXPECT_EQ(ZQresultStatus(again), ZQRES_TUPLES_OK);
    ZQclear(again);
    ZQfinish(conn);

    // 1: the start position.
    EXPECT_EQ(parts[0].names, (std::vector<std::string>{"recptr"}));
    EXPECT_EQ(parts[0].types, (std::vector<unsigned>{25}));
    ASSERT_EQ(parts[0].rows.size(), 1u);
    EXPECT_TRUE(std::regex_match(parts[0].rows[0][0], position)) << parts[0].rows[0][0];
    // 2: the tablespaces, the main directory last with both first columns NULL, sizes in kB.
    EXPECT_EQ(parts[1].names, (std::vector<std::string>{"spcoid", "spclocation", "size"}));
    EXPECT_EQ(parts[1].types, (std::vector<unsigned>{26, 25, 20}));
    ASSERT_EQ(parts[1].rows.size(), 2u);
    EXPECT_EQ(parts[1].rows[0][0], tsoid);
    EXPECT_EQ(parts[1].rows[0][1], loc);
    EXPECT_EQ(parts[1].rows[1][0], "NULL");
    EXPECT_EQ(parts[1].rows[1][1], "NULL");
    for (const auto &row : parts[1].rows)
        EXPECT_TRUE(std::regex_match(row[2], std::regex("[1-9][0-9]*"))) << row[2];
    // 3: the end position, beyond the start.
    ASSERT_EQ(parts[4].rows.size(), 1u);
    EXPECT_TRUE(std::regex_match(parts[4].rows[0][0], position));
    EXPECT_EQ(pair_.on_primary("SELECT qx_xlog_location_diff('" + parts[4].rows[0][0] + "', '" +
                               parts[0].rows[0][0] + "') > 0"),
              "t");

    // The tablespace stream: its version directory and below, the reported size within a kB of the stream.
    std::vector<TarMember> ts = members_of(parts[2]);
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts[0].name.find("QX_"), 0u) << ts[0].name;
    EXPECT_EQ(std::to_string(parts[2].data.size() / 1024), parts[1].rows[0][2]);

    // The main stream: the label first, the control file, then exactly one WAL segment.
    std::vector<TarMember> main = members_of(parts[3]);
    ASSERT_GT(main.size(), 3u);
    EXPECT_EQ(main[0].name, "backup_label");
    EXPECT_EQ(main[0].mode & 0777, 0600u);
    EXPECT_NE(main[0].data.find("\nBACKUP METHOD: streamed\n"), std::string::npos) << main[0].data;
    EXPECT_NE(main[0].data.find("\nLABEL: first\n"), std::string::npos) << main[0].data;
    const TarMember &wal = main.back();
    EXPECT_TRUE(std::regex_match(wal.name, std::regex("qx_xlog/[0-9A-F]{24}"))) << wal.name;
    EXPECT_EQ(wal.size, 16777216u);
    EXPECT_EQ(main[main.size() - 2].name, "global/qx_control");
    std::map<std::string, const TarMember *> byname;
    int walmembers = 0;
    for (const TarMember &m : main) {
        byname[m.name] = &m;
        if (m.name.rfind("qx_xlog/", 0) == 0 && m.name != "qx_xlog/")
            walmembers++;
        if (m.type == '5') {
            EXPECT_EQ(m.name.back(), '/') << m.name;
            EXPECT_EQ(m.size, 0u) << m.name;
        }
    }
    EXPECT_EQ(walmembers, 1);
    ASSERT_TRUE(byname.count("qx_xlog/"));
    EXPECT_EQ(byname["qx_xlog/"]->type, '5');
    for (const char *absent : {"qxmaster.pid", "qxmaster.opts", "qxsql_tmp_left", "qx_xlog/archive_status/"})
        EXPECT_EQ(byname.count(absent), 0u) << absent;
    std::string link = "qx_tblspc/" + tsoid + "/";
    ASSERT_TRUE(byname.count(link));
    EXPECT_EQ(byname[link]->type, '2');
    EXPECT_EQ(byname[link]->link, loc);
    // The walk counted before the label, the control file and the rows added meanwhile: close, not equal.
    long walked = long(parts[3].data.size() / 1024) - 16384 - 16;
    EXPECT_LT(std::labs(walked - std::stol(parts[1].rows[1][2])), 512) << parts[1].rows[1][2];

    // GNU tar lists the 600-byte target whole.
    std::string listfile = pair_.primary().root() + "/main.tar";
    {
        std::ofstream f(listfile, std::ios::binary);
        f.write(parts[3].data.data(), std::streamsize(parts[3].data.size()));
    }
    chmod(listfile.c_str(), 0644);
    Outcome listing = shell("tar -tvf '" + listfile + "'", pair_.primary().root());
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("qx_tblspc/" + tsoid + "/ -> " + loc + "\n"), std::string::npos) << listing.out;

    // Restored with neither standby mode nor an archive: every row committed before the end is there.
    ASSERT_EQ(pair_.on_primary("INSERT INTO u VALUES (-1)"), "INSERT 0 1");
    Cluster &r = restore(parts, tsoid);
    StandbyPair::append_conf(r, "archive_mode = off\n");
    Outcome o = r.start();
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(r);
    ASSERT_TRUE(eventually([&] { return Client(r.conninfo()).run("SELECT qx_is_in_recovery()") == "f"; }))
        << StandbyPair::log_tail(r);
    Client rc(r.conninfo());
    EXPECT_EQ(rc.run("SELECT count(*) FROM t"), "1000");
    EXPECT_EQ(rc.run("SELECT count(*) FROM u"), "500");
}

TEST_F(StreamedBackupTest, TheDefaultLabelNoSizesAStaleLabelAndAStreamingStandby)
{
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 100)"), "INSERT 0 100");
    // An exclusive backup runs alongside: its label file in the data directory is not sent.
    ASSERT_NE(pair_.on_primary("SELECT qx_start_backup('exclusive', true)").rfind("ERROR", 0), 0u);

    ZQconn *conn = replication_connect(pair_.primary());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    std::vector<Part> parts = run_command(conn, "BASE_BACKUP FAST WAL NOWAIT");
    ZQfinish(conn);
    ASSERT_EQ(kinds(parts), "TTST") << (parts.empty() ? "" : parts.back().error);
    ASSERT_EQ(parts[1].rows.size(), 1u);
    EXPECT_EQ(parts[1].rows[0], (std::vector<std::string>{"NULL", "NULL", "NULL"}));
    std::vector<TarMember> main = members_of(parts[2]);
    ASSERT_FALSE(main.empty());
    int labels = 0;
    for (const TarMember &m : main)
        labels += m.name == "backup_label";
    EXPECT_EQ(labels, 1);
    EXPECT_NE(main[0].data.find("\nLABEL: base backup\n"), std::string::npos) << main[0].data;
    ASSERT_NE(pair_.on_primary("SELECT qx_stop_backup()").rfind("ERROR", 0), 0u);

    // A label with a control character is refused before the backup starts.
    conn = replication_connect(pair_.primary());
    std::vector<Part> refused = run_command(conn, "BASE_BACKUP LABEL 'x\nCHECKPOINT LOCATION: 0/0'");
    ZQfinish(conn);
    ASSERT_EQ(kinds(refused).substr(0, 1), "E");
    EXPECT_NE(refused[0].error.find("backup label must not contain control characters"), std::string::npos)
        << refused[0].error;
    // No backup is left counted: an exclusive one starts and stops.
    ASSERT_NE(pair_.on_primary("SELECT qx_start_backup('after', true)").rfind("ERROR", 0), 0u);
    ASSERT_NE(pair_.on_primary("SELECT qx_stop_backup()").rfind("ERROR", 0), 0u);

    // The same kind of copy as a streaming standby.
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(101, 150)"), "INSERT 0 50");
    Cluster &s = pair_.make_restored();
    std::string data = StandbyPair::data_dir(s);
    ASSERT_EQ(extract(parts[2], s.root() + "/main.tar", data, s.root()), 0);
    ASSERT_EQ(shell("mkdir -p '" + data + "/qx_xlog/archive_status'", s.root()).status, 0);
    ASSERT_EQ(shell("printf \"standby_mode = 'on'\\nprimary_conninfo = 'host=" + pair_.primary().root() + " port=" +
                        std::to_string(pair_.primary().port()) + " user=corvex'\\n\" > '" + data + "/recovery.conf'",
                    s.root())
                  .status,
              0);
    StandbyPair::append_conf(s, "hot_standby = on\narchive_mode = off\n");
    Outcome o = s.start();
    ASSERT_EQ(o.status, 0) << o.err << StandbyPair::log_tail(s);
    ASSERT_TRUE(eventually([&] {
        return s.log().find("streaming replication successfully connected to primary") != std::string::npos;
    })) << StandbyPair::log_tail(s);
    ASSERT_TRUE(eventually([&] { return Client(s.conninfo()).run("SELECT count(*) FROM t") == "150"; }))
        << StandbyPair::log_tail(s);
}

// WAL bytes that one row update writes right after a checkpoint: a full page image makes it kilobytes.
long update_wal_bytes(StandbyPair &pair)
{
    Client c(pair.primary().conninfo());
    EXPECT_EQ(c.run("CHECKPOINT"), "CHECKPOINT");
    std::string before = c.run("SELECT qx_current_xlog_location()");
    EXPECT_EQ(c.run("UPDATE t SET a = a WHERE a = 1"), "UPDATE 1");
    std::string after = c.run("SELECT qx_current_xlog_location()");
    return std::stol(c.run("SELECT qx_xlog_location_diff('" + after + "', '" + before + "')"));
}

TEST_F(StreamedBackupTest, ASenderStoppedDuringTheWalkEndsTheBackupAndCountsNoBackup)
{
    StandbyPair::append_conf(pair_.primary(), "full_page_writes = off\n");
    ASSERT_EQ(pair_.on_primary("SELECT qx_reload_conf()"), "t");
    ASSERT_TRUE(eventually([&] { return pair_.on_primary("SHOW full_page_writes") == "off"; }));
    ASSERT_EQ(pair_.on_primary("CREATE TABLE t (a int)"), "CREATE TABLE");
    ASSERT_EQ(pair_.on_primary("INSERT INTO t SELECT generate_series(1, 1000)"), "INSERT 0 1000");
    // The measure tells forced full pages from none.
    EXPECT_LT(update_wal_bytes(pair_), 2000);
    ASSERT_NE(pair_.on_primary("SELECT qx_start_backup('measure', true)").rfind("ERROR", 0), 0u);
    EXPECT_GT(update_wal_bytes(pair_), 6000);
    ASSERT_NE(pair_.on_primary("SELECT qx_stop_backup()").rfind("ERROR", 0), 0u);

    ZQconn *conn = replication_connect(pair_.primary());
    ASSERT_EQ(ZQstatus(conn), CONNECTION_OK) << ZQerrorMessage(conn);
    pid_t sender = ZQbackendPID(conn);
    // Stopped once the main stream has begun: the client has read one piece, the rest waits in the sender.
    std::vector<Part> parts = run_command(conn, "BASE_BACKUP FAST", [&](size_t) {
        std::string state;
        EXPECT_TRUE(eventually([&] {
            state = pair_.on_primary("SELECT state FROM qx_stat_get_wal_senders() WHERE pid = " +
                                     std::to_string(sender));
            return state == "backup";
        })) << state;
        EXPECT_EQ(kill(sender, SIGTERM), 0);
    });
    ZQfinish(conn);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back().kind, 'E') << kinds(parts);
    EXPECT_NE(parts.back().error.find("shutdown requested, aborting active base backup"), std::string::npos)
        << parts.back().error;
    EXPECT_TRUE(eventually([&] {
        return pair_.primary().log().find("shutdown requested, aborting active base backup") != std::string::npos;
    })) << StandbyPair::log_tail(pair_.primary());

    // Backup mode was left: an exclusive backup starts, and no full pages are forced afterwards.
    ASSERT_TRUE(eventually([&] { return pair_.on_primary("SELECT count(*) FROM qx_stat_get_wal_senders()") == "0"; }));
    ASSERT_NE(pair_.on_primary("SELECT qx_start_backup('after', true)").rfind("ERROR", 0), 0u);
    ASSERT_NE(pair_.on_primary("SELECT qx_stop_backup()").rfind("ERROR", 0), 0u);
    EXPECT_LT(update_wal_bytes(pair_), 2000);
}

} // namespace
