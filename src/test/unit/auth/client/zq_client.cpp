// A client of the client library for the authentication tests: connects
// through the Unix-domain socket in <dir> with <port>, <user> and
// <password>, and prints "ok" or "failed: <SQLSTATE>: <the library's message>".
#include "libzq/libzq-fe.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s dir port user password\n", argv[0]);
        return 2;
    }
    std::string conninfo = std::string("host=") + argv[1] + " port=" + argv[2] + " user=" + argv[3] +
                           " password=" + argv[4] + " dbname=template1";
    ZQconn *conn = ZQconnectdb(conninfo.c_str());
    if (ZQstatus(conn) == CONNECTION_OK)
        printf("ok\n");
    else
        printf("failed: %s: %s", ZQerrorSQLState(conn), ZQerrorMessage(conn));
    fflush(stdout);
    ZQfinish(conn);
    return 0;
}
