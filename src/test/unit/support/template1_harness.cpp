// Backends of one booted cluster sharing shared memory; see template1_harness.h.
#include "support/template1_harness.h"

#include "corvex.h"

#include "access/xlog.h"
#include "libzq/hba.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "support/buffer_relation.h"
#include "support/raw_protocol.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/log_params.h"
#include "utils/timeout.h"
#include "utils/timestamp.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

extern int autovacuum_max_workers;

namespace {

constexpr const char *kAccessFile = "qx_hba.conf";

/*
 * A child's settings are the server's defaults (fsync off: nothing here
 * outlives a crash that matters), but the sizes its shared memory was built
 * with, which the defaults would contradict.
 */
void take_server_settings()
{
    int connections = MaxConnections, workers = autovacuum_max_workers, backends = MaxBackends;
    int prepared = max_prepared_xacts, buffers = NBuffers, wal_buffers = XLOGbuffers;
    InitializeGUCOptions();
    SetConfigOption("fsync", "false", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
    MaxConnections = connections;
    autovacuum_max_workers = workers;
    MaxBackends = backends;
    max_prepared_xacts = prepared;
    NBuffers = buffers;
    XLOGbuffers = wal_buffers;
    /* Reports in the child's log carry their SQLSTATE. */
    Log_error_verbosity = QXERROR_VERBOSE;
}

/* A cluster made by the bootstrap run has no access file: one that trusts local connections, as the tests connect. */
void ensure_access_file(const std::string &data_dir)
{
    std::string path = data_dir + "/" + kAccessFile;
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return;
    {
        std::ofstream out(path);
        out << "local all all trust\n";
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }
    chmod(path.c_str(), 0600);
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + path + " to corvex");
    }
}

/*
 * File access of a child. No checkpointer runs under the harness: as under
 * the plain process harness, each child keeps its own fsync and unlink
 * requests in a table of its own (the test process's, when it made one).
 */
void own_file_access()
{
    bool saved = IsUnderQxmaster;
    IsUnderQxmaster = false;
    EnsureFileAccess();
    IsUnderQxmaster = saved;
}

} // namespace

Template1Harness::Template1Harness(const BootCluster &cluster, ProcHarnessOptions options) : options_(options)
{
    options_.data_dir = cluster.data_dir();
    options_.bootstrap_xlog = false;
    ensure_access_file(options_.data_dir);
    harness_ = std::make_unique<ProcHarness>(options_);
    /* As the supervisor starts: recovery from the control file and the WAL before any backend. */
    auto [status, log] = run_auxiliary([] { StartupXLOG(); });
    if (status != 0)
        throw std::runtime_error("the start-up process failed (status " + std::to_string(status) + "): " + log);
}

Template1Harness::~Template1Harness()
{
    /* A child killed in the middle may have left shared state half-changed: then the next start recovers. */
    bool clean = true;
    for (HarnessChild *child : children_) {
        if (child->pid() > 0) {
            kill(child->pid(), SIGKILL);
            harness_->wait_child(*child);
            clean = false;
        }
    }
    if (clean) {
        auto [status, log] = run_auxiliary([] { ShutdownXLOG(0, 0); });
        if (status != 0)
            ADD_FAILURE() << "the shutdown checkpoint failed (status " << status << "): " << log;
    }
    harness_.reset();
}

std::pair<int, std::string> Template1Harness::run_auxiliary(const std::function<void()> &body)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Auxiliary, [&body](HarnessChild &self) {
        own_file_access();
        take_server_settings();
        SetProcessingMode(NormalProcessing);
        body();
        self.report("done");
    });
    std::string ready = child.next_report(30000);
    std::string done = child.next_report(60000);
    int status = harness_->wait_child(child);
    if (ready != "ready" || done != "done")
        status = status != 0 ? status : -1;
    return {status, child.stderr_text()};
}

HarnessChild &Template1Harness::start_backend(const std::function<void(HarnessChild &)> &body,
                                              const std::string &dbname, const std::function<void()> &before_init)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Plain, [body, dbname, before_init](HarnessChild &self) {
        take_server_settings();
        /* The signals a backend handles, as it sets them before its start-up. */
        qxsignal(SIGINT, StatementCancelHandler);
        qxsignal(SIGTERM, die);
        qxsignal(SIGQUIT, quickdie);
        qxsignal(SIGALRM, handle_sig_alarm);
        qxsignal(SIGPIPE, SIG_IGN);
        qxsignal(SIGFPE, FloatExceptionHandler);
        SetProcessingMode(InitProcessing);
        /* BaseInit's steps; file access comes from the test process when it has set it up already. */
        DebugFileOpen();
        own_file_access();
        InitBufferPoolAccess();
        InitProcess();
        /* The connection it serves: a socket nobody reads, the start-up packet's user and database. */
        auto *client = new RawClient();
        client->port()->user = strdup("corvex");
        client->port()->database = strdup(dbname.c_str());
        client->port()->session_start = GetCurrentTimestamp();
        std::string access_file = std::string(DataDir) + "/" + kAccessFile;
        SetConfigOption("hba_file", access_file.c_str(), QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
        if (!load_hba())
            elog(FATAL, "could not load %s", access_file.c_str());
        if (before_init)
            before_init();
        InitCorvex(dbname.c_str(), InvalidOid, "corvex", nullptr);
        SetProcessingMode(NormalProcessing);
        self.report("started");
        body(self);
    });
    children_.push_back(&child);
    return child;
}

HarnessChild &Template1Harness::start_bare_backend(const std::function<void(HarnessChild &)> &body)
{
    HarnessChild &child = harness_->fork_child(ChildKind::Backend, [body](HarnessChild &self) {
        own_file_access();
        take_server_settings();
        body(self);
    });
    children_.push_back(&child);
    return child;
}
