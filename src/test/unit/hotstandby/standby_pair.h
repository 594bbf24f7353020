// Two or three clusters of one history, run as the unprivileged account: a
// primary that archives every finished segment with cp, a standby made from
// an online backup of it that replays from the archive through
// restore_command (and answers read-only queries), and a third cluster into
// which a backup is restored. Each has its own data directory, port, socket
// directory and log; the standby is promoted through qx_ctl promote.
#pragma once

#include "endtoend/cluster_programs.h"
#include "endtoend/kill_round.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <thread>

namespace hotstandby {

using endtoend::Cluster;
using endtoend::Outcome;
using endtoend::run_program;
using endtoend::slurp_file;

// Runs a shell command as the server account.
inline Outcome shell(const std::string &cmd, const std::string &scratch)
{
    return run_program({"/bin/sh", "-c", cmd}, scratch);
}

// A libzq session with the whole error text: "ERROR <SQLSTATE> <message>|<detail>|<hint>".
class Client {
  public:
    explicit Client(const std::string &conninfo) : conn_(ZQconnectdb((conninfo + " user=corvex").c_str())) {}
    ~Client() { ZQfinish(conn_); }
    bool ok() const { return ZQstatus(conn_) == CONNECTION_OK; }
    std::string connect_error() const { return ZQerrorMessage(conn_); }
    // The first value of the first row, the command tag, or the error.
    std::string run(const std::string &sql)
    {
        ZQresult *res = ZQexec(conn_, sql.c_str());
        std::string out = describe(res);
        ZQclear(res);
        return out;
    }
    void send(const std::string &sql) { ASSERT_EQ(ZQsendQuery(conn_, sql.c_str()), 1) << ZQerrorMessage(conn_); }
    // Collects the outcome of a sent command (the last result's description).
    std::string finish()
    {
        std::string out = "no result";
        while (ZQresult *res = ZQgetResult(conn_)) {
            out = describe(res);
            ZQclear(res);
        }
        if (out == "no result" && ZQstatus(conn_) != CONNECTION_OK)
            out = "closed: " + std::string(ZQerrorMessage(conn_));
        return out;
    }
    ZQconn *conn() { return conn_; }

    static std::string describe(ZQresult *res)
    {
        if (res == nullptr)
            return "no result";
        if (ZQresultStatus(res) == ZQRES_TUPLES_OK)
            return ZQntuples(res) > 0 ? (ZQgetisnull(res, 0, 0) ? "NULL" : ZQgetvalue(res, 0, 0)) : "no rows";
        if (ZQresultStatus(res) == ZQRES_COMMAND_OK)
            return std::string(ZQcmdStatus(res));
        auto field = [res](char code) {
            const char *v = ZQresultErrorField(res, code);
            return std::string(v != nullptr ? v : "");
        };
        return "ERROR " + field('C') + " " + field('M') + "|" + field('D') + "|" + field('H');
    }

  private:
    ZQconn *conn_;
};

// Polls until pred holds or timeout passes; whether it held.
template <typename Pred> bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

class StandbyPair {
  public:
    // Makes and starts the primary: wal_level hot_standby, every finished segment copied to the archive;
    // with senders > 0 it also takes that many replication connections.
    explicit StandbyPair(int senders = 0)
    {
        archive_ = primary_.root() + "/archive";
        Outcome made = primary_.mkcluster();
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(shell("mkdir -p '" + archive_ + "' && printf 'local replication all trust\\nlocal all all trust\\n' > '" +
                            data_dir(primary_) + "/qx_hba.conf'",
                        primary_.root())
                      .status,
                  0);
        append_conf(primary_, "wal_level = hot_standby\narchive_mode = on\narchive_command = 'cp %p " + archive_ +
                                  "/%f'\nmax_connections = 20\nmax_wal_senders = " + std::to_string(senders) + "\n");
        Outcome started = primary_.start();
        EXPECT_EQ(started.status, 0) << started.err << primary_.log();
    }
    ~StandbyPair()
    {
        for (Cluster *c : {standby_.get(), restored_.get()})
            if (c != nullptr)
                c->ctl({"stop", "-m", "immediate", "-w"});
    }

    Cluster &primary() { return primary_; }
    Cluster &standby() { return *standby_; }
    Cluster &restored() { return *restored_; }
    const std::string &archive() const { return archive_; }
    static std::string data_dir(Cluster &c) { return c.root() + "/data"; }

    static void append_conf(Cluster &c, const std::string &lines)
    {
        std::string cmd = "cat >> '" + data_dir(c) + "/corvex.conf' <<'EOF'\n" + lines + "EOF\n";
        EXPECT_EQ(shell(cmd, c.root()).status, 0);
    }

    // The last value of a query on the primary.
    std::string on_primary(const std::string &sql)
    {
        Client c(primary_.conninfo());
        return c.run(sql);
    }

    // Ends the current segment and waits until the archive has it: everything committed before is archived.
    void archive_current_segment()
    {
        std::string name = on_primary("SELECT file_name FROM qx_xlogfile_name_offset(qx_switch_xlog())");
        EXPECT_TRUE(eventually([&] { return shell("test -f '" + archive_ + "/" + name + "'", primary_.root()).status == 0; }))
            << name << "\n" << primary_.log();
    }

    // An exclusive online backup of the primary copied into dest's data directory (with tar).
    void copy_backup_into(Cluster &dest, const std::string &label = "base")
    {
        ASSERT_NE(on_primary("SELECT qx_start_backup('" + label + "', true)").rfind("ERROR", 0), 0u);
        copy_data_into(dest);
        ASSERT_NE(on_primary("SELECT qx_stop_backup()").rfind("ERROR", 0), 0u);
    }

    // Copies the primary's data directory as it is now (without its WAL and pid file) into dest's.
    void copy_data_into(Cluster &dest)
    {
        std::string to = data_dir(dest);
        std::string cmd = "set -e; mkdir -p '" + to + "'; chmod 700 '" + to + "'; cd '" + data_dir(primary_) +
                          "'; tar cf - --exclude=./qxmaster.pid --exclude='./qx_xlog/*' . | (cd '" + to +
                          "' && tar xf -); mkdir -p '" + to + "/qx_xlog/archive_status'";
        Outcome o = shell(cmd, dest.root());
        ASSERT_EQ(o.status, 0) << o.err;
    }

    // Writes dest's recovery.conf: replay from the archive, as a standby when asked.
    void write_recovery_conf(Cluster &dest, bool standbyMode, const std::string &extra = "")
    {
        std::string text = "restore_command = 'cp " + archive_ + "/%f %p'\n";
        if (standbyMode)
            text += "standby_mode = 'on'\n";
        text += extra;
        std::string cmd = "cat > '" + data_dir(dest) + "/recovery.conf' <<'EOF'\n" + text + "EOF\n";
        ASSERT_EQ(shell(cmd, dest.root()).status, 0);
    }

    // Makes the standby from a fresh backup and starts it with hot_standby; waits for read-only connections.
    // recovery_extra goes into recovery.conf (primary_conninfo for a streaming standby), start_options
    // go to the server after the usual ones.
    void start_standby(const std::string &settings = "max_standby_archive_delay = 1s\n",
                       const std::string &recovery_extra = "", const std::string &start_options = "")
    {
        standby_ = std::make_unique<Cluster>();
        copy_backup_into(*standby_);
        archive_current_segment();
        write_recovery_conf(*standby_, true, recovery_extra);
        append_conf(*standby_, "hot_standby = on\n" + settings);
        Outcome o = standby_->start(start_options);
        ASSERT_EQ(o.status, 0) << o.err << standby_->log();
        ASSERT_TRUE(eventually([&] {
            return standby_->log().find("database system is ready to accept read only connections") !=
                   std::string::npos;
        })) << standby_->log();
    }

    // The third cluster, made from the files a test put there, started for recovery (not waited for).
    Cluster &make_restored()
    {
        restored_ = std::make_unique<Cluster>();
        return *restored_;
    }

    // Polls the standby until the query gives want (replay has caught up); whether it did.
    bool standby_sees(const std::string &sql, const std::string &want,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60))
    {
        std::string last;
        bool ok = eventually(
            [&] {
                Client c(standby_->conninfo());
                last = c.ok() ? c.run(sql) : c.connect_error();
                return last == want;
            },
            timeout);
        if (!ok)
            ADD_FAILURE() << sql << " gave " << last << "\n" << log_tail(*standby_);
        return ok;
    }

    static std::string log_tail(Cluster &c, size_t bytes = 4000)
    {
        std::string log = c.log();
        return log.size() > bytes ? log.substr(log.size() - bytes) : log;
    }

  private:
    Cluster primary_;
    std::unique_ptr<Cluster> standby_;
    std::unique_ptr<Cluster> restored_;
    std::string archive_;
};

using endtoend::kill_server_processes;

// Kills the supervisor and its children with SIGKILL, as a crash of the machine would.
inline void kill_server(Cluster &c)
{
    kill_server_processes(c);
}

} // namespace hotstandby
