// Connections per second. BM_Server*: a running server (the supervisor on a
// cluster of the test fixture) takes a connection on its Unix-domain
// socket per iteration: start-up packet, authentication by the access rule
// (trust, md5 or peer), ReadyForQuery, Terminate. BM_Backend*: the same
// exchange with a stand-alone backend of template1 forked per iteration on a
// socketpair (no supervisor, no accept), also with pam (the permit module,
// through the PAM wrapper: the program starts itself again with the wrapper
// preloaded when it is installed) and radius (a fake server that accepts at
// once). References in the same run: fork and waitpid of a child that exits
// at once, and trust against md5, peer, pam and radius.
//
// Run it as the server account from a directory on the disk to measure: the
// stand-alone cluster is made there and removed at the end; the server's
// cluster lives in the scratch directory of the test fixture.
#include "corvex.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/qx_oids.h"
#include "libzq/auth.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "libzq/md5.h"
#include "qxmaster/backend_startup.h"
#include "tcop/dest.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/varlena.h"

#include "template1_cluster.h"
#include "support/cluster_fixture.h"
#include "support/fake_radius.h"
#include "support/pam_wrapper_dirs.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>
#include <string>

namespace {

using bench_template1::cluster_dir;
using bench_template1::make_cluster;
using bench_template1::run_backend;

const char salt[4] = {1, 2, 3, 4};
std::string peer_user;
// A file of the PAM service directory that marks the wrapper's copies of it as ours.
const char *pam_marker = "corvex_bench_services";

std::string startup_packet(const std::string &user)
{
    std::string body = std::string("user\0", 5) + user + '\0' + std::string("database\0template1\0\0", 20);
    uint32_t words[2] = {htonl((uint32_t) (8 + body.size())), htonl(3u << 16)};
    return std::string((const char *) words, 8) + body;
}

std::string message(char type, const std::string &body)
{
    uint32_t len = htonl((uint32_t) (4 + body.size()));
    return type + std::string((const char *) &len, 4) + body;
}

// Gives the role corvex the stored md5 form of "secret", committed.
bool set_password()
{
    return run_backend([] {
        StartTransactionCommand();
        (void) GetTransactionSnapshot();
        Relation rel = heap_open(AuthIdRelationId, RowExclusiveLock);
        HeapTuple old = SearchSysCacheCopy1(ROLE_BY_NAME, CStringGetDatum("corvex"));
        TupleDesc desc = RelationGetDescr(rel);
        Datum values[64] = {};
        bool nulls[64] = {};
        bool repl[64] = {};
        char stored[36];
        qx_md5_encrypt("secret", "corvex", 6, stored);
        for (int i = 0; i < desc->natts; i++)
            if (strcmp(NameStr(desc->attrs[i]->attname), "rolpassword") == 0) {
                repl[i] = true;
                values[i] = PointerGetDatum(cstring_to_text(stored));
            }
        HeapTuple changed = heap_modify_tuple(old, desc, values, nulls, repl);
        simple_heap_update(rel, &old->t_self, changed);
        CatalogUpdateIndexes(rel, changed);
        heap_close(rel, RowExclusiveLock);
        CommitTransactionCommand();
    });
}

// The access rules every later backend inherits, as the supervisor's would be.
bool load_rules(const char *method)
{
    std::string path = cluster_dir + "/qx_hba.conf";
    std::ofstream(path, std::ios::trunc) << "local all all " << method << "\n";
    // A rule holding a secret (radius) loads only from a private file.
    chmod(path.c_str(), 0600);
    HbaFileName = strdup(path.c_str());
    return load_hba();
}

// One connection: the client's bytes wait in the socket; the backend reads
// them, authenticates, answers and ends at the Terminate.
bool connect_once(const std::string &client)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
        return false;
    if (write(sv[1], client.data(), client.size()) != (ssize_t) client.size())
        return false;
    bool ok = run_backend([&] {
        close(sv[1]);
        auto *port = (ClientPort *) MemoryContextAllocZero(TopMemoryContext, sizeof(ClientPort));
        port->socket_fd = sv[0];
        port->local_address.addr.ss_family = AF_UNIX;
        port->local_address.salen = sizeof(sa_family_t);
        port->remote_address = port->local_address;
        memcpy(port->md5_salt, salt, 4);
        MyProcPort = port;
        zq_init();
        whereToSendOutput = DestRemote;
        if (ProcessStartupPacket(port, false) != 0)
            proc_exit(1);
        StartTransactionCommand();
        ClientAuthentication(port);
        CommitTransactionCommand();
        (void) zq_flush();
        if (zq_getbyte() != 'X')
            proc_exit(1);
    });
    close(sv[0]);
    close(sv[1]);
    return ok;
}

void run_connections(benchmark::State &state, const char *method, const std::string &client, bool pam = false)
{
    if (!load_rules(method)) {
        state.SkipWithError("access file not loaded");
        return;
    }
    for (auto _ : state) {
        if (!connect_once(client))
            state.SkipWithError("connection failed");
        if (pam) {
            state.PauseTiming();
            remove_pam_wrapper_leftovers(pam_marker);
            state.ResumeTiming();
        }
    }
    state.counters["connections/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ForkWaitpid(benchmark::State &state)
{
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        int status;
        waitpid(pid, &status, 0);
    }
    state.counters["forks/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
}

void BM_BackendTrust(benchmark::State &state)
{
    run_connections(state, "trust", startup_packet("corvex") + message('X', ""));
}

void BM_BackendMd5(benchmark::State &state)
{
    char stored[36], answer[36];
    qx_md5_encrypt("secret", "corvex", 6, stored);
    qx_md5_encrypt(stored + 3, salt, 4, answer);
    run_connections(state, "md5",
                    startup_packet("corvex") + message('p', std::string(answer) + '\0') + message('X', ""));
}

void BM_BackendPeer(benchmark::State &state)
{
    run_connections(state, "peer", startup_packet(peer_user) + message('X', ""));
}

void BM_BackendPam(benchmark::State &state)
{
    if (getenv("PAM_WRAPPER") == nullptr) {
        state.SkipWithError("the PAM wrapper library (package libpam-wrapper) is not installed");
        return;
    }
    run_connections(state, "pam pamservice=permit", startup_packet("corvex") + message('X', ""), true);
}

void BM_BackendRadius(benchmark::State &state)
{
    FakeRadius radius("s3cr3t", {RadiusReply::Accept});
    if (!radius.ok()) {
        state.SkipWithError("no UDP port for the RADIUS server");
        return;
    }
    radius.serve();
    std::string rule = "radius radiusserver=127.0.0.1 radiussecret=s3cr3t radiusport=" + std::to_string(radius.port());
    run_connections(state, rule.c_str(),
                    startup_packet("corvex") + message('p', std::string("secret") + '\0') + message('X', ""));
    radius.stop();
}

// ---- through the running server ----

// A plain pointer: forked backends end through exit() and must not run its destructor.
ClusterFixture *server = nullptr;

// Rewrites the access and map files and has the server reload them.
bool server_rules(const char *method)
{
    std::ofstream(server->data_dir() + "/qx_hba.conf", std::ios::trunc) << "local all all " << method << "\n";
    server->signal(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return server->running();
}

// md5 challenges answered, to show that the rule in force is the one asked for.
long challenges = 0;

// One connection: start-up, the md5 answer when asked, ReadyForQuery, Terminate.
bool server_connect_once()
{
    int fd = server->connect_unix();
    if (fd < 0)
        return false;
    bool ok = rawclient::send_all(fd, rawclient::startup_packet({{"user", "corvex"}, {"database", "template1"}}));
    std::string got;
    char head[13];
    // The first message: an authentication request of 9 or 13 bytes.
    ok = ok && recv(fd, head, 9, MSG_WAITALL) == 9 && head[0] == 'R';
    if (ok && ntohl(*(uint32_t *) (head + 5)) == AUTH_REQ_MD5) {
        char salt_got[4];
        ok = recv(fd, salt_got, 4, MSG_WAITALL) == 4;
        char stored[36], answer[36];
        qx_md5_encrypt("secret", "corvex", 6, stored);
        qx_md5_encrypt(stored + 3, salt_got, 4, answer);
        ok = ok && rawclient::send_all(fd, message('p', std::string(answer) + '\0'));
        challenges++;
    }
    if (ok) {
        got = rawclient::read_until_ready(fd);
        ok = !got.empty() && got[got.size() - 6] == 'Z';
    }
    ok = ok && rawclient::send_all(fd, message('X', ""));
    close(fd);
    return ok;
}

void run_server_connections(benchmark::State &state, const char *method)
{
    if (!server_rules(method)) {
        state.SkipWithError("server not running");
        return;
    }
    challenges = 0;
    for (auto _ : state)
        if (!server_connect_once()) {
            state.SkipWithError("connection failed");
            break;
        }
    state.counters["connections/s"] = benchmark::Counter((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["md5 challenges"] = (double) challenges;
}

void BM_ServerTrust(benchmark::State &state)
{
    run_server_connections(state, "trust");
}
void BM_ServerMd5(benchmark::State &state)
{
    run_server_connections(state, "md5");
}
void BM_ServerPeer(benchmark::State &state)
{
    run_server_connections(state, "peer");
}

BENCHMARK(BM_ForkWaitpid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BackendTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackendMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackendPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackendPam)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BackendRadius)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerTrust)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServerPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Starts this program again with the PAM wrapper preloaded and a service
// "permit" of the permit module, when the wrapper is installed; returns when not.
void reexec_with_pam_wrapper(char **argv)
{
    if (getenv("PAM_WRAPPER") != nullptr)
        return;
    const char *wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
    const char *permit = "/lib/x86_64-linux-gnu/security/pam_permit.so";
    if (access(wrapper, R_OK) != 0 || access(permit, R_OK) != 0)
        return;
    char dir[] = "/tmp/corvex_bench_pam.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return;
    chmod(dir, 0755);
    std::string service = std::string(dir) + "/permit";
    std::ofstream(service) << "auth required " << permit << "\naccount required " << permit << "\n";
    chmod(service.c_str(), 0644);
    std::ofstream(std::string(dir) + "/" + pam_marker).flush();
    setenv("LD_PRELOAD", wrapper, 1);
    setenv("PAM_WRAPPER", "1", 1);
    setenv("PAM_WRAPPER_SERVICE_DIR", dir, 1);
    execv("/proc/self/exe", argv);
}

int main(int argc, char **argv)
{
    reexec_with_pam_wrapper(argv);
    MemoryContextInit();
    struct passwd *pw = getpwuid(geteuid());
    peer_user = pw != nullptr ? pw->pw_name : "corvex";
    if (!make_cluster() || !set_password()) {
        fprintf(stderr, "could not make the cluster (see %s/boot.log)\n", cluster_dir.c_str());
        return 1;
    }
    server = new ClusterFixture();
    // The role's md5 password, written by a stand-alone backend before the server starts.
    std::string standalone_dir = cluster_dir;
    cluster_dir = server->data_dir();
    bool password_set = set_password();
    cluster_dir = standalone_dir;
    if (!password_set || !server->start_and_wait()) {
        fprintf(stderr, "could not start the server:\n%s\n", server->log_tail().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    server->signal(SIGINT);
    server->wait_exit();
    delete server;
    // The PAM service directory made before the program started again.
    const char *pam_dir = getenv("PAM_WRAPPER_SERVICE_DIR");
    if (pam_dir != nullptr && strncmp(pam_dir, "/tmp/corvex_bench_pam.", 22) == 0) {
        std::string rm = std::string("rm -rf '") + pam_dir + "'";
        if (system(rm.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", pam_dir);
    }
    std::string cmd = "rm -rf '" + cluster_dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", cluster_dir.c_str());
    return 0;
}
