// A test harness that plays the supervisor: it builds shared memory and
// the semaphores for a temporary data directory on a port of its own,
// forks children that attach (by inheritance) and take process slots, and
// talks to them over pipes. Children run as the unprivileged "corvex"
// account when the test runs as root. Every segment and semaphore set it
// makes is removed when the harness goes away, and also by a janitor
// process when the test process dies without tearing it down.
#pragma once

#include "corvex.h"

#include "support/wait_until.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcHarnessOptions {
    int max_connections = 4;
    int autovacuum_max_workers = 0;
    int max_prepared_xacts = 0;
    int shared_buffers = 16;
    int wal_buffers = 8;
    // Create a new cluster's WAL and control file in the data directory, as
    // cluster creation does; otherwise shared memory is built as in
    // bootstrap mode, without reading a control file.
    bool bootstrap_xlog = false;
    // An existing cluster's data directory to run over instead of a new
    // temporary one: kept afterwards (only the harness's lock file goes), and
    // the children's logs are written to a scratch directory of their own.
    // The harness then leaves file access to its children (EnsureFileAccess).
    std::string data_dir;
};

// What a child sees of the harness: its command and report pipes.
class HarnessChild {
  public:
    // Child side: write one report line; block for the next command line.
    void report(const std::string &line) const;
    std::string await() const;
    // Parent side.
    void send(const std::string &line) const;
    // The next report line, or "<timeout>" / "<eof>".
    std::string next_report(int timeout_ms = 10000) const;
    pid_t pid() const { return pid_; }
    int qm_slot() const { return qm_slot_; }
    // The child's standard error so far (it goes to a file).
    std::string stderr_text() const;

  private:
    friend class ProcHarness;
    pid_t pid_ = -1;
    int qm_slot_ = 0;
    int cmd_read_ = -1, cmd_write_ = -1;
    int rep_read_ = -1, rep_write_ = -1;
    std::string log_path_;
};

enum class ChildKind {
    Plain,     // attached, no process slot
    Backend,   // InitProcess, backend id, process-signal slot, buffer pins
    Auxiliary, // InitAuxiliaryProcess, buffer pins
};

class ProcHarness {
  public:
    explicit ProcHarness(const ProcHarnessOptions &options = ProcHarnessOptions());
    ~ProcHarness();
    ProcHarness(const ProcHarness &) = delete;
    ProcHarness &operator=(const ProcHarness &) = delete;

    // Forks a child that sets itself up as kind, reports "ready", runs body
    // and ends through proc_exit(0) (a FATAL inside ends it with 1).
    HarnessChild &fork_child(ChildKind kind, const std::function<void(HarnessChild &)> &body);
    // Waits for the child to end, at most bound (then a failure, and the
    // child is killed); its exit status as waitpid gives it.
    int wait_child(HarnessChild &child, std::chrono::milliseconds bound = std::chrono::seconds(60));
    // Sends each child line (its command to end) and waits for them all, at
    // most bound together: one stuck in a wait never reads it, and is killed
    // with a failure. Their exit statuses, in order.
    std::vector<int> end_children(const std::vector<HarnessChild *> &children, const std::string &line = "exit",
                                  std::chrono::milliseconds bound = kWaitBound);
    // Closes the supervisor's end of the death-watch pipe, as its death would.
    void simulate_supervisor_death();

    int port() const { return port_; }
    const std::string &data_dir() const { return data_dir_; }
    // Where the children's logs are (the data directory unless it was given).
    const std::string &log_dir() const { return log_dir_; }
    // The key and id of the segment, and the ids of the semaphore sets.
    unsigned long shmem_key() const { return shmem_key_; }
    int shmem_id() const { return shmem_id_; }
    const std::vector<int> &sema_set_ids() const { return sema_ids_; }

    // A port no other test process uses at the same time.
    static int unique_port();

  private:
    void start_janitor();
    // Whether the child has ended (its status then set), without waiting.
    bool reap(HarnessChild &child, int &status);
    void kill_and_reap(HarnessChild &child, int &status);

    int port_;
    std::string data_dir_;
    std::string log_dir_;
    bool own_data_dir_ = true;
    std::string old_cwd_;
    unsigned long shmem_key_ = 0;
    int shmem_id_ = -1;
    std::vector<int> sema_ids_;
    std::vector<std::pair<int, key_t>> sema_keys_;
    int janitor_fd_ = -1;
    pid_t janitor_pid_ = -1;
    std::vector<HarnessChild *> children_;
};
