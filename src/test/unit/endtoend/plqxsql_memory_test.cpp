// A long PL/qxSQL loop runs in flat memory: the peak memory of a backend
// that ran 1,000,000 iterations stays within a small bound of the peak of
// one that ran 100,000 (each a session of its own, since the peak only
// grows), read from the backend's process status.
#include "cluster_programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using namespace endtoend;

// The peak resident size of a process in KiB (VmHWM), or -1.
long peak_kib(const std::string &pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs the loop with n iterations in a new session; the backend's peak memory after it.
long peak_after_loop(Cluster &cluster, long n)
{
    Session s(cluster.conninfo());
    std::string pid = s.run("SELECT qx_backend_pid()");
    std::string result = s.run(("SELECT plq_mem_loop(" + std::to_string(n) + ")").c_str());
    EXPECT_EQ(result, std::to_string(n));
    return peak_kib(pid);
}

TEST(PlqxsqlMemory, LongLoopKeepsPeakMemoryFlat)
{
    Cluster cluster;
    Outcome made = cluster.mkcluster();
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::ofstream(cluster.root() + "/data/qx_hba.conf", std::ios::trunc) << "local all all trust\n";
    Outcome started = cluster.start();
    ASSERT_EQ(started.status, 0) << started.out << started.err << cluster.log();
    {
        Session s(cluster.conninfo());
        ASSERT_EQ(s.run("CREATE TABLE plq_mem_t (id int PRIMARY KEY, v text)"), "CREATE TABLE");
        ASSERT_EQ(s.run("INSERT INTO plq_mem_t SELECT g, 'v' || g FROM generate_series(1, 100) g"), "INSERT 0 100");
        // Assignments of new text, a record from a query, a query's value, a condition and a caught error.
        ASSERT_EQ(s.run("CREATE FUNCTION plq_mem_loop(n int) RETURNS int AS $$\n"
                        "DECLARE t text; r record; k int := 0;\n"
                        "BEGIN\n"
                        "    FOR i IN 1..n LOOP\n"
                        "        t := repeat('x', i % 50) || i;\n"
                        "        SELECT * INTO r FROM plq_mem_t WHERE id = i % 100 + 1;\n"
                        "        IF length(r.v || t) > 0 THEN k := k + 1; END IF;\n"
                        "        IF i % 1000 = 0 THEN\n"
                        "            BEGIN PERFORM 1 / (i - i); EXCEPTION WHEN division_by_zero THEN NULL; END;\n"
                        "        END IF;\n"
                        "    END LOOP;\n"
                        "    RETURN k;\n"
                        "END;\n"
                        "$$ LANGUAGE plqxsql"),
                  "CREATE FUNCTION");
    }
    long small = peak_after_loop(cluster, 100000);
    long large = peak_after_loop(cluster, 1000000);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    // 900,000 more iterations in at most 4 MiB more: a leak of 5 bytes an iteration shows.
    EXPECT_LE(large, small + 4096) << "peak " << small << " KiB after 100,000 iterations, " << large
                                   << " KiB after 1,000,000";
}

} // namespace
