// The client protocol's cost against the bare socket: a 'Q' "SELECT 1"
// round trip to a backend of template1 (its main loop serving one end of a
// Unix-domain socket pair) against an echo of the same request and reply
// sizes, and a one-million-row result against writing the same bytes to the
// socket.
#include "corvex.h"

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/heap.h"
#include "catalog/qx_namespace.h"
#include "catalog/qx_oids.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "template1_cluster.h"
#include "utils/memutils.h"
#include "utils/rel.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000000;
int server_sock = -1; // the client's end of the backend connection

std::string query_message(const char *sql)
{
    std::string body = std::string(sql) + '\0';
    uint32 len = htonl((uint32) body.size() + 4);
    return std::string("Q") + std::string((const char *) &len, 4) + body;
}

void write_all(int fd, const char *data, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w <= 0)
            abort();
        data += w;
        n -= (size_t) w;
    }
}

// Reads replies up to and including ReadyForQuery; the number of bytes.
size_t read_until_ready(int fd)
{
    static std::vector<char> buf(1 << 16);
    size_t total = 0;
    std::string pending;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0)
            abort();
        total += (size_t) n;
        pending.append(buf.data(), (size_t) n);
        /* Walk whole messages; keep a partial one. */
        size_t pos = 0;
        while (pending.size() - pos >= 5) {
            uint32 len;
            memcpy(&len, pending.data() + pos + 1, 4);
            len = ntohl(len);
            if (pending.size() - pos < 1 + len)
                break;
            if (pending[pos] == 'Z')
                return total;
            pos += 1 + len;
        }
        pending.erase(0, pos);
    }
}

size_t select_one_reply = 0;
size_t million_reply = 0;

void BM_SelectOneRoundTrip(benchmark::State &state)
{
    std::string q = query_message("SELECT 1");
    for (auto _ : state) {
        write_all(server_sock, q.data(), q.size());
        select_one_reply = read_until_ready(server_sock);
    }
    state.SetItemsProcessed(state.iterations());
}

// A child that answers each request of req bytes with rep bytes, until its input ends.
pid_t start_echo(int fd, int other_end, size_t req, size_t rep)
{
    pid_t pid = fork();
    if (pid == 0) {
        /* Only the parent may hold the other end, or the echo never sees its input end. */
        close(other_end);
        std::vector<char> in(req), out(rep, 'x');
        for (;;) {
            size_t got = 0;
            while (got < req) {
                ssize_t n = read(fd, in.data() + got, req - got);
                if (n <= 0)
                    _exit(0);
                got += (size_t) n;
            }
            write_all(fd, out.data(), rep);
        }
    }
    return pid;
}

void BM_EchoRoundTrip(benchmark::State &state)
{
    std::string q = query_message("SELECT 1");
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    pid_t pid = start_echo(fds[1], fds[0], q.size(), select_one_reply);
    close(fds[1]);
    std::vector<char> reply(select_one_reply);
    for (auto _ : state) {
        write_all(fds[0], q.data(), q.size());
        size_t got = 0;
        while (got < select_one_reply) {
            ssize_t n = read(fds[0], reply.data() + got, select_one_reply - got);
            if (n <= 0)
                abort();
            got += (size_t) n;
        }
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    state.SetItemsProcessed(state.iterations());
}

void BM_MillionRowResult(benchmark::State &state)
{
    std::string q = query_message("SELECT a FROM bench_t");
    for (auto _ : state) {
        write_all(server_sock, q.data(), q.size());
        million_reply = read_until_ready(server_sock);
    }
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) million_reply);
}

void BM_WriteSameBytes(benchmark::State &state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        abort();
    /* The writer: one byte of request, then the reply's bytes in the server's 8 KB sends. */
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<char> chunk(8192, 'd');
        char c;
        while (read(fds[1], &c, 1) == 1) {
            size_t left = million_reply;
            while (left > 0) {
                size_t n = left < chunk.size() ? left : chunk.size();
                write_all(fds[1], chunk.data(), n);
                left -= n;
            }
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        write_all(fds[0], "q", 1);
        size_t got = 0;
        while (got < million_reply) {
            ssize_t n = read(fds[0], buf.data(), buf.size());
            if (n <= 0)
                abort();
            got += (size_t) n;
        }
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    state.SetBytesProcessed((int64_t) state.iterations() * (int64_t) million_reply);
}

BENCHMARK(BM_SelectOneRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MillionRowResult)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytes)->Unit(benchmark::kMillisecond);

// The backend: a table of kRows int4 rows, then the main loop on its end of the socket pair.
void serve(int fd)
{
    StartTransactionCommand();
    TupleDesc desc = CreateTemplateTupleDesc(1, false);
    TupleDescInitEntry(desc, 1, "a", INT4OID, -1, 0);
    Oid relid = heap_create_with_catalog("bench_t", QX_CATALOG_NAMESPACE, InvalidOid, InvalidOid, InvalidOid,
                                         InvalidOid, BOOTSTRAP_SUPERUSERID, desc, NIL, 'r', 'p', false, false, true,
                                         0, COMMIT_ACTION_NONE, 0, false, true);
    CommandCounterIncrement();
    Relation rel = heap_open(relid, RowExclusiveLock);
    bool isnull = false;
    for (int i = 1; i <= kRows; i++) {
        Datum v = Int32GetDatum(i);
        simple_heap_insert(rel, heap_form_tuple(RelationGetDescr(rel), &v, &isnull));
    }
    heap_close(rel, NoLock);
    CommitTransactionCommand();

    ClientPort *port = new ClientPort{};
    port->socket_fd = fd;
    port->protocol_version = QX_PROTOCOL_LATEST;
    port->local_address.addr.ss_family = AF_UNIX;
    port->local_address.salen = sizeof(sa_family_t);
    port->remote_address = port->local_address;
    MyProcPort = port;
    FrontendProtocol = QX_PROTOCOL_LATEST;
    zq_init();
    MessageContext = AllocSetContextCreate(TopMemoryContext, "MessageContext", ALLOCSET_DEFAULT_SIZES);
    whereToSendOutput = DestRemote;
    qxsignal(SIGPIPE, SIG_IGN);
    bool ready = true;
    /* Ends with the client's Terminate. */
    for (;;)
        ProcessOneMessage(&ready);
}

} // namespace

int main(int argc, char **argv)
{
    MemoryContextInit();
    if (!bench_template1::make_cluster()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", bench_template1::cluster_dir.c_str());
        return 1;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 1;
    fflush(nullptr);
    pid_t backend = fork();
    if (backend == 0) {
        close(fds[1]);
        bool ok = bench_template1::run_backend([&] { serve(fds[0]); });
        _exit(ok ? 0 : 1);
    }
    close(fds[0]);
    server_sock = fds[1];
    read_until_ready(server_sock); /* the first ReadyForQuery, once the table is made */

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const char terminate[] = {'X', 0, 0, 0, 4};
    write_all(server_sock, terminate, sizeof(terminate));
    close(server_sock);
    int status = 0;
    waitpid(backend, &status, 0);
    std::string cmd = "rm -rf '" + bench_template1::cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", bench_template1::cluster_dir.c_str());
    printf("reply sizes: SELECT 1 %zu bytes, one million rows %zu bytes\n", select_one_reply, million_reply);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
