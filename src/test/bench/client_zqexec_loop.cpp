// The client library's bare round trip against a running server: ZQexec of
// "SELECT 1" in a loop for a number of seconds on one connection, printed as
// "tps = %f". The benchmark script (qxbench_run.sh) sets qxbench's SELECT 1
// loop against it, to show what the driver adds.
#include "corvex_fe.h"

#include "libzq/libzq-fe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s CONNINFO SECONDS\n", argv[0]);
        return 2;
    }
    ZQconn *conn = ZQconnectdb(argv[1]);
    if (ZQstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "%s", ZQerrorMessage(conn));
        return 1;
    }
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::seconds(atoi(argv[2]));
    auto start = clock::now();
    long n = 0;
    while (clock::now() < end) {
        ZQresult *res = ZQexec(conn, "SELECT 1");
        if (ZQresultStatus(res) != ZQRES_TUPLES_OK) {
            fprintf(stderr, "%s", ZQerrorMessage(conn));
            return 1;
        }
        ZQclear(res);
        n++;
    }
    double secs = std::chrono::duration<double>(clock::now() - start).count();
    printf("tps = %f\n", double(n) / secs);
    ZQfinish(conn);
    return 0;
}
