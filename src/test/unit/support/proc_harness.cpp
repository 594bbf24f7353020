// The supervisor-playing harness of the multi-process tests.
#include "support/proc_harness.h"

#include "access/xlog.h"
#include "miscadmin.h"
#include "qxmaster/qxmaster.h"
#include "storage/predicate.h"
#include "storage/bufmgr.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/procsignal.h"
#include "storage/qmsignal.h"
#include "storage/qx_shmem.h"
#include "storage/sinvaladt.h"
#include "support/buffer_relation.h"
#include "support/scratch_dir.h"
#include "utils/log_params.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern int autovacuum_max_workers;

namespace {

struct Account {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// As root, the unprivileged account that owns the IPC objects and runs the children.
Account unprivileged_account()
{
    Account acct;
    if (geteuid() != 0)
        return acct;
    struct passwd *pw = getpwnam("corvex");
    if (pw == nullptr)
        throw std::runtime_error("the test runs as root but the corvex account is missing");
    acct.drop = true;
    acct.uid = pw->pw_uid;
    acct.gid = pw->pw_gid;
    return acct;
}

void write_all(int fd, const std::string &s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t rc = write(fd, s.data() + off, s.size() - off);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            return;
        off += (size_t) rc;
    }
}

// One line from fd, waiting at most timeout_ms (negative: forever).
std::string read_line(int fd, int timeout_ms, const char *on_timeout)
{
    std::string line;
    for (;;) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int rc = poll(&pfd, 1, timeout_ms);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0)
            return on_timeout;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? "<eof>" : line;
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

} // namespace

void HarnessChild::report(const std::string &line) const
{
    write_all(rep_write_, line + "\n");
}

std::string HarnessChild::await() const
{
    return read_line(cmd_read_, -1, "<timeout>");
}

void HarnessChild::send(const std::string &line) const
{
    write_all(cmd_write_, line + "\n");
}

std::string HarnessChild::next_report(int timeout_ms) const
{
    return read_line(rep_read_, timeout_ms, "<timeout>");
}

std::string HarnessChild::stderr_text() const
{
    std::ifstream in(log_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int ProcHarness::unique_port()
{
    /* Keys are port × 1000 + n; a clash with another test only costs a key search. */
    return 20000 + (int) (getpid() % 40000);
}

ProcHarness::ProcHarness(const ProcHarnessOptions &options) : port_(unique_port())
{
    /*
     * No checkpointer runs under the harness: its children keep and sync
     * their own fsync requests, in the table they inherit from here. Over an
     * existing cluster they set up their own, as its stand-alone backends
     * (which the test process may fork too) must find none inherited.
     */
    if (options.data_dir.empty())
        EnsureFileAccess();
    Account acct = unprivileged_account();

    char cwd[MAXQXPATH];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        throw std::runtime_error("getcwd failed");
    old_cwd_ = cwd;
    std::string tmpl_buf = scratch_template(options.data_dir.empty() ? "corvex_harness_XXXXXX" : "corvex_harness_logs_XXXXXX");
    char *tmpl = tmpl_buf.data();
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    log_dir_ = tmpl;
    own_data_dir_ = options.data_dir.empty();
    data_dir_ = own_data_dir_ ? log_dir_ : options.data_dir;
    if (own_data_dir_ && acct.drop && chown(tmpl, acct.uid, acct.gid) != 0)
        throw std::runtime_error("chown of the data directory failed");
    if (chdir(data_dir_.c_str()) != 0)
        throw std::runtime_error("chdir to the data directory failed");
    SetDataDir(data_dir_.c_str());

    MaxConnections = options.max_connections;
    autovacuum_max_workers = options.autovacuum_max_workers;
    MaxBackends = MaxConnections + autovacuum_max_workers + 1;
    max_prepared_xacts = options.max_prepared_xacts;
    /* The parameter's default: the predicate-lock tables are fixed-size and need room. */
    max_predicate_locks_per_xact = 64;
    NBuffers = options.shared_buffers;
    XLOGbuffers = options.wal_buffers;
    IsUnderQxmaster = false;
    MyProcPid = getpid();
    QxmasterPid = MyProcPid;

    /* Children cannot signal a root supervisor, but one of the same user could. */
    signal(SIGUSR1, SIG_IGN);
    if (pipe(qxmaster_alive_fds) != 0 || fcntl(qxmaster_alive_fds[0], F_SETFL, O_NONBLOCK) != 0)
        throw std::runtime_error("death-watch pipe failed");

    /*
     * The supervisor's start runs under the unprivileged account, so that the
     * lock file, the segment and the semaphore sets belong to it and the
     * children can use them; root keeps its saved identity to come back.
     */
    if (acct.drop && (setegid(acct.gid) != 0 || seteuid(acct.uid) != 0))
        throw std::runtime_error("seteuid failed");
    PostPortNumber = port_;
    CreateDataDirLockFile(true);
    /* As the supervisor does once its sockets are open. */
    AddToDataDirLockFile(LOCK_FILE_LINE_LISTEN_ADDR, "localhost");
    /* No control file exists yet: the WAL area is built as a new cluster's is. */
    ProcessingMode saved_mode = Mode;
    SetProcessingMode(BootstrapProcessing);
    CreateSharedMemoryAndSemaphores(false, port_);
    if (options.bootstrap_xlog) {
        if (mkdir("global", 0700) != 0 || mkdir("qx_xlog", 0700) != 0 || mkdir("qx_xlog/archive_status", 0700) != 0 ||
            mkdir("qx_clog", 0700) != 0 || mkdir("qx_subtrans", 0700) != 0 || mkdir("qx_multixact", 0700) != 0 ||
            mkdir("qx_multixact/offsets", 0700) != 0 || mkdir("qx_multixact/members", 0700) != 0 ||
            mkdir("qx_twophase", 0700) != 0 || mkdir("qx_snapshots", 0700) != 0)
            throw std::runtime_error("creating the cluster directories failed");
        BootStrapXLOG();
    }
    SetProcessingMode(saved_mode);
    if (acct.drop && (seteuid(0) != 0 || setegid(0) != 0))
        throw std::runtime_error("seteuid back failed");

    shmem_key_ = UsedShmemSegID;
    shmem_id_ = shmget((key_t) shmem_key_, 0, 0);
    for (uint32 i = 0; i < (uint32) ProcGlobalSemas(); i++) {
        int id = ProcGlobal->procSlots[i].semaphore.setId;
        if (sema_ids_.empty() || sema_ids_.back() != id) {
            struct semid_ds sem;
            sema_ids_.push_back(id);
            if (semctl(id, 0, IPC_STAT, &sem) == 0)
                sema_keys_.emplace_back(id, sem.sem_perm.__key);
        }
    }
    start_janitor();
}

void ProcHarness::start_janitor()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("janitor pipe failed");
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("janitor fork failed");
    if (pid == 0) {
        /* Waits for the harness to say it cleaned up; end of file means it never will. */
        close(fds[1]);
        close(qxmaster_alive_fds[1]);
        QXSharedMemoryDetach();
        /* Out of the test's process group, so that a time-out killing the group spares it. */
        setsid();
        signal(SIGTERM, SIG_IGN);
        signal(SIGINT, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        /*
         * Waits for end of file: the harness closes its end when it has torn
         * down, a dead test process closes it by dying. Whatever of ours is
         * left then goes; an id counts as ours only while it still carries
         * our key, since a removed object's id may be given out again.
         */
        char buf[8];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) != 0) {
            if (n < 0 && errno != EINTR)
                break;
        }
        struct shmid_ds shm;
        if (shmctl(shmem_id_, IPC_STAT, &shm) == 0 && (unsigned long) shm.shm_perm.__key == shmem_key_)
            shmctl(shmem_id_, IPC_RMID, nullptr);
        for (auto [id, key] : sema_keys_) {
            struct semid_ds sem;
            if (semctl(id, 0, IPC_STAT, &sem) == 0 && sem.sem_perm.__key == key)
                semctl(id, 0, IPC_RMID);
        }
        _exit(0);
    }
    close(fds[0]);
    janitor_fd_ = fds[1];
    janitor_pid_ = pid;
}

HarnessChild &ProcHarness::fork_child(ChildKind kind, const std::function<void(HarnessChild &)> &body)
{
    auto *child = new HarnessChild();
    int cmd[2], rep[2];
    if (pipe(cmd) != 0 || pipe(rep) != 0)
        throw std::runtime_error("child pipes failed");
    child->cmd_read_ = cmd[0];
    child->cmd_write_ = cmd[1];
    child->rep_read_ = rep[0];
    child->rep_write_ = rep[1];
    child->log_path_ = log_dir_ + "/child_" + std::to_string(children_.size()) + ".log";
    child->qm_slot_ = AssignQxmasterChildSlot();
    children_.push_back(child);

    Account acct = unprivileged_account();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        /* Forget the supervisor's clean-ups: the segment is not ours to remove. */
        on_exit_reset();
        close(qxmaster_alive_fds[1]);
        close(child->cmd_write_);
        close(child->rep_read_);
        close(janitor_fd_);
        int logfd = open(child->log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (logfd >= 0) {
            dup2(logfd, 2);
            close(logfd);
        }
        if (acct.drop && (setgroups(0, nullptr) != 0 || setgid(acct.gid) != 0 || setuid(acct.uid) != 0)) {
            fprintf(stderr, "could not become corvex: %m\n");
            _exit(3);
        }
        IsUnderQxmaster = true;
        MyProcPid = getpid();
        /* Reports in the child's log carry their SQLSTATE. */
        Log_error_verbosity = QXERROR_VERBOSE;
        MyQMChildSlot = child->qm_slot_;
        struct sigaction act = {};
        act.sa_handler = procsignal_sigusr1_handler;
        sigemptyset(&act.sa_mask);
        sigaction(SIGUSR1, &act, nullptr);
        switch (kind) {
        case ChildKind::Plain:
            break;
        case ChildKind::Backend:
            InitProcess();
            SharedInvalBackendInit(false);
            InitProcessPhase2();
            ProcSignalInit(MyBackendId);
            break;
        case ChildKind::Auxiliary:
            InitAuxiliaryProcess();
            break;
        }
        if (kind != ChildKind::Plain) {
            /* As every backend and auxiliary process starts: its own pin counts. */
            InitBufferPoolAccess();
            InitBufferPoolBackend();
        }
        child->report("ready");
        body(*child);
        proc_exit(0);
    }
    child->pid_ = pid;
    close(child->cmd_read_);
    close(child->rep_write_);
    child->cmd_read_ = child->rep_write_ = -1;
    return *child;
}

bool ProcHarness::reap(HarnessChild &child, int &status)
{
    if (child.pid_ <= 0)
        return true;
    pid_t rc = waitpid(child.pid_, &status, WNOHANG);
    if (rc != child.pid_ && !(rc < 0 && errno != EINTR))
        return false;
    child.pid_ = -1;
    ReleaseQxmasterChildSlot(child.qm_slot_);
    return true;
}

void ProcHarness::kill_and_reap(HarnessChild &child, int &status)
{
    kill(child.pid_, SIGKILL);
    while (waitpid(child.pid_, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid_ = -1;
    ReleaseQxmasterChildSlot(child.qm_slot_);
}

int ProcHarness::wait_child(HarnessChild &child, std::chrono::milliseconds bound)
{
    /* A child that hangs is a failure, not a test that never ends. */
    int status = 0;
    if (!wait_until("child " + std::to_string(child.pid_) + " to end (then killed)", [&] { return reap(child, status); },
                    bound))
        kill_and_reap(child, status);
    return status;
}

std::vector<int> ProcHarness::end_children(const std::vector<HarnessChild *> &children, const std::string &line,
                                          std::chrono::milliseconds bound)
{
    for (HarnessChild *child : children)
        child->send(line);
    std::vector<int> statuses(children.size(), 0);
    std::vector<bool> ended(children.size(), false);
    auto all_ended = [&] {
        bool all = true;
        for (size_t i = 0; i < children.size(); i++) {
            if (!ended[i])
                ended[i] = reap(*children[i], statuses[i]);
            all &= ended[i];
        }
        return all;
    };
    auto stuck = [&] {
        std::string pids;
        for (size_t i = 0; i < children.size(); i++)
            if (!ended[i])
                pids += (pids.empty() ? "" : " ") + std::to_string(children[i]->pid_);
        return "still running: " + pids + " (killed)";
    };
    if (!wait_until("the children to end on \"" + line + "\"", all_ended, bound, stuck)) {
        for (size_t i = 0; i < children.size(); i++)
            if (!ended[i])
                kill_and_reap(*children[i], statuses[i]);
    }
    return statuses;
}

void ProcHarness::simulate_supervisor_death()
{
    if (qxmaster_alive_fds[1] >= 0) {
        close(qxmaster_alive_fds[1]);
        qxmaster_alive_fds[1] = -1;
    }
}

ProcHarness::~ProcHarness()
{
    for (HarnessChild *child : children_) {
        if (child->pid_ > 0) {
            kill(child->pid_, SIGKILL);
            wait_child(*child);
        }
        if (child->cmd_write_ >= 0)
            close(child->cmd_write_);
        if (child->rep_read_ >= 0)
            close(child->rep_read_);
        delete child;
    }
    /* Detaches and removes the segment, removes the semaphore sets. */
    shmem_exit(0);
    on_exit_reset();
    if (janitor_fd_ >= 0) {
        close(janitor_fd_);
        while (waitpid(janitor_pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    simulate_supervisor_death();
    if (qxmaster_alive_fds[0] >= 0) {
        close(qxmaster_alive_fds[0]);
        qxmaster_alive_fds[0] = -1;
    }
    MyProc = nullptr;
    if (chdir(old_cwd_.c_str()) != 0) {
        /* The directory goes anyway. */
    }
    /* A cluster that outlives the harness must not look as if a supervisor still ran on it. */
    if (!own_data_dir_)
        unlink((data_dir_ + "/qxmaster.pid").c_str());
    std::string cmd = "rm -rf '" + log_dir_ + "'";
    if (system(cmd.c_str()) != 0) {
        /* Left for the system's temporary-file clean-up. */
    }
}
