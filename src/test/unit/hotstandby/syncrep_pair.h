// A primary with named streaming standbys for the synchronous-replication
// tests: the list of synchronous standby names set through a reload, standbys
// that connect with an application name, and a commit sent without waiting
// for its result, whose notices are collected.
#pragma once

#include "hotstandby/standby_pair.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace hotstandby {

inline std::string named_conninfo(Cluster &upstream, const std::string &name)
{
    return "primary_conninfo = 'host=" + upstream.root() + " port=" + std::to_string(upstream.port()) +
           " user=corvex application_name=" + name + "'\n";
}

inline bool streams(Cluster &standby)
{
    return eventually([&] {
        return standby.log().find("streaming replication successfully connected to primary") != std::string::npos;
    });
}

// Sets synchronous_standby_names on the primary and waits until sessions see it.
inline void set_standby_names(StandbyPair &pair, const std::string &names)
{
    StandbyPair::append_conf(pair.primary(), "synchronous_standby_names = '" + names + "'\n");
    ASSERT_EQ(pair.on_primary("SELECT qx_reload_conf()"), "t");
    ASSERT_TRUE(eventually([&] { return pair.on_primary("SHOW synchronous_standby_names") == names; }));
}

// The pair's own standby, streaming from the primary as name.
inline void start_named_standby(StandbyPair &pair, const std::string &name)
{
    pair.start_standby("max_standby_archive_delay = 1s\nmax_standby_streaming_delay = 1s\n",
                       named_conninfo(pair.primary(), name));
    ASSERT_TRUE(streams(pair.standby())) << StandbyPair::log_tail(pair.standby());
}

// dest made from a backup of the primary, replaying from the archive, then streaming from upstream as name.
inline void copy_standby_from(StandbyPair &pair, Cluster &dest, const std::string &name, Cluster &upstream)
{
    pair.copy_backup_into(dest);
    pair.archive_current_segment();
    pair.write_recovery_conf(dest, true, named_conninfo(upstream, name));
    StandbyPair::append_conf(dest, "hot_standby = on\n");
    Outcome o = dest.start();
    ASSERT_EQ(o.status, 0) << o.err << dest.log();
    ASSERT_TRUE(streams(dest)) << StandbyPair::log_tail(dest);
}

// A second standby in the pair's third cluster.
inline Cluster &start_second_standby(StandbyPair &pair, const std::string &name, Cluster &upstream)
{
    Cluster &c = pair.make_restored();
    copy_standby_from(pair, c, name, upstream);
    return c;
}

inline void collect_notice(void *arg, const char *message)
{
    *static_cast<std::string *>(arg) += message;
}

// A session whose statement was sent with the given synchronous_commit and may still wait.
class WaitingCommit {
  public:
    WaitingCommit(Cluster &primary, const std::string &mode, const std::string &sql)
        : conn_(ZQconnectdb((primary.conninfo() + " user=corvex").c_str()))
    {
        EXPECT_EQ(ZQstatus(conn_), CONNECTION_OK) << ZQerrorMessage(conn_);
        ZQsetNoticeProcessor(conn_, collect_notice, &notices_);
        ZQsetErrorVerbosity(conn_, ZQERRORS_VERBOSE);
        ZQclear(ZQexec(conn_, ("SET synchronous_commit = " + mode).c_str()));
        EXPECT_EQ(ZQsendQuery(conn_, sql.c_str()), 1) << ZQerrorMessage(conn_);
    }
    ~WaitingCommit() { ZQfinish(conn_); }
    // Whether the result is still due after the given time.
    bool still_waiting(std::chrono::milliseconds d)
    {
        auto end = std::chrono::steady_clock::now() + d;
        do {
            ZQconsumeInput(conn_);
            if (!ZQisBusy(conn_))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return true;
    }
    // Whether the backend is seen in the wait for the standby within the given time: its process
    // title says "waiting for" only there. A cancel sent before that point (a slow start of the
    // statement on a loaded machine) would end the statement itself instead of the wait.
    bool waits_for_standby(std::chrono::milliseconds d)
    {
        std::string path = "/proc/" + std::to_string(pid()) + "/cmdline";
        auto end = std::chrono::steady_clock::now() + d;
        do {
            ZQconsumeInput(conn_);
            if (!ZQisBusy(conn_))
                return false;
            std::ifstream in(path, std::ios::binary);
            std::string title((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (title.find(" waiting for ") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    void cancel()
    {
        ZQcancelRequest *c = ZQgetCancel(conn_);
        char err[256];
        EXPECT_EQ(ZQcancel(c, err, sizeof(err)), 1) << err;
        ZQfreeCancel(c);
    }
    std::string finish()
    {
        std::string out = "no result";
        while (ZQresult *res = ZQgetResult(conn_)) {
            out = Client::describe(res);
            ZQclear(res);
        }
        if (out == "no result" && ZQstatus(conn_) != CONNECTION_OK)
            out = "closed: " + std::string(ZQerrorMessage(conn_));
        return out;
    }
    // Sends a statement of the same session without waiting for its result.
    void send(const std::string &sql) { EXPECT_EQ(ZQsendQuery(conn_, sql.c_str()), 1) << ZQerrorMessage(conn_); }
    std::string run(const std::string &sql)
    {
        ZQresult *res = ZQexec(conn_, sql.c_str());
        std::string out = Client::describe(res);
        ZQclear(res);
        return out;
    }
    int pid() const { return ZQbackendPID(conn_); }
    bool alive() const { return ZQstatus(conn_) == CONNECTION_OK; }
    const std::string &notices() const { return notices_; }

  private:
    ZQconn *conn_;
    std::string notices_;
};

// Waits until a commit with synchronous_commit on waits (the checkpointer has published the list), then cancels it.
inline bool commits_wait(StandbyPair &pair, const std::string &table)
{
    return eventually([&] {
        WaitingCommit probe(pair.primary(), "on", "INSERT INTO " + table + " VALUES (0)");
        bool waiting = probe.still_waiting(std::chrono::milliseconds(300));
        if (waiting) {
            probe.cancel();
            probe.finish();
        }
        return waiting;
    });
}

} // namespace hotstandby
