// Stand-alone backends of a bootstrapped cluster.
#include "support/template1_backend.h"

#include "corvex.h"

#include "access/xact.h"
#include "miscadmin.h"
#include "storage/fd.h"
#include "storage/ipc.h"
#include "storage/proc.h"
#include "storage/smgr.h"
#include "support/leftover_ipc.h"
#include "test_support.h"
#include "utils/guc.h"
#include "utils/snapmgr.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps each string on one line of the lines file, so "a\nb" comes back as the single entry "a|b".
std::string as_one_line(std::string s)
{
    for (char &c : s)
        if (c == '\n')
            c = '|';
    return s;
}

// A test backend that crashes leaves its stack in its output, for the failing test's message.
void write_stack_and_die(int signo)
{
    // backtrace_symbols_fd writes straight to descriptor 2 without allocating memory, which
    // matters after a crash that may have damaged the heap.
    void *frames[64];
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, 2);
    // With the default action restored, the repeated signal ends the process, and the parent sees
    // a death by signal instead of an exit code.
    signal(signo, SIG_DFL);
    raise(signo);
}

} // namespace

// Turns the calling process, a fresh fork of the test program, into a backend connected to dbname.
// The steps build on each other: user, process state, settings, data directory, shared memory,
// then the database.
void BecomeStandAloneBackend(const BootCluster &cluster, const char *dbname, const std::function<void()> &before_init,
                             const std::vector<std::pair<std::string, std::string>> &settings)
{
    // Groups are dropped before the user, because after setuid the process no longer has the right
    // to change them.
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
            _exit(125);
    }
    // Exit callbacks inherited through the fork belong to the parent and must not run here.
    on_exit_reset();
    IsUnderQxmaster = false;
    // The forked copy still holds the parent's value.
    MyProcPid = getpid();
    InitializeGUCOptions();
    SetConfigOption("fsync", "false", QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
    // Applied after the defaults and after fsync, so a caller's setting, even one for fsync, takes
    // effect last.
    for (const auto &[name, value] : settings)
        SetConfigOption(name.c_str(), value.c_str(), QXC_QXMASTER, GUC_SOURCE_COMMAND_LINE);
    SetDataDir(cluster.data_dir().c_str());
    ChangeToDataDir();
    CreateDataDirLockFile(false);
    SetProcessingMode(InitProcessing);
    /* A backend forked by the supervisor starts with no file layer of its own; the test
     * process may have set up one for its in-process tests, whose handles are not this backend's. */
    smgrcloseall();
    DiscardInheritedFileAccess();
    BaseInit();
    InitProcess();
    // Runs when shared memory and this process's entry exist but no database is connected yet.
    if (before_init)
        before_init();
    InitCorvex(dbname, InvalidOid, "corvex", nullptr);
    SetProcessingMode(NormalProcessing);
}

BootRun RunStandAloneBackend(const BootCluster &cluster, const char *dbname, const std::function<void()> &body,
                             const std::function<void()> &before_init,
                             const std::vector<std::pair<std::string, std::string>> &settings)
{
    std::string out_path = cluster.data_dir() + "/../backend.txt";
    // Output still buffered at the fork would be copied into the child and written a second time
    // by its own flush.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before the change of user, so the child needs no right of its own to create the
        // file.
        int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            _exit(126);
        dup2(fd, 1);
        dup2(fd, 2);
        signal(SIGSEGV, write_stack_and_die);
        signal(SIGBUS, write_stack_and_die);
        BecomeStandAloneBackend(cluster, dbname, before_init, settings);
        body();
        /* The backend's own exit steps, but not the test program's exit handlers (a fuzzer's among them). */
        proc_exit_prepare(0);
        // _exit does not flush stdio buffers, so without this the body's buffered output would be
        // lost.
        fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    // A signal can interrupt the wait; only then is it repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Bodies that end with a signal or _exit skip the backend's exit steps.
    remove_segments_of_killed_process(pid);
    BootRun r;
    // A body that calls _exit(3) gives 3; one killed by a signal gives -1, which callers also
    // treat as failure.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_file(out_path);
    return r;
}

Template1::Template1(int encoding)
{
    BootRun boot = cluster_.boot(BootCluster::generated_script(encoding));
    if (boot.status != 0)
        throw std::runtime_error("bootstrap failed: " + boot.output.substr(0, 4000));
}

// Runs body in a transaction of a new backend and passes its lines back through a file, since the
// child's memory is out of the test's reach.
std::vector<std::string> Template1::run(const std::function<std::vector<std::string>()> &body, bool commit) const
{
    std::string lines_path = cluster_.data_dir() + "/../lines.txt";
    // Made here, writable by the backend, which runs as "corvex".
    std::ofstream(lines_path, std::ios::trunc).flush();
    if (geteuid() == 0) {
        struct passwd *pw = getpwnam("corvex");
        if (pw == nullptr || chown(lines_path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand the lines file to corvex");
    }
    BootRun r = RunStandAloneBackend(cluster_, "template1", [&] {
        std::vector<std::string> lines;
        StartTransactionCommand();
        std::optional<CaughtError> err = catch_error([&] {
            (void) GetTransactionSnapshot();
            // Assigned only when body returns, so after an error the ERROR line is the only one.
            lines = body();
        });
        if (err) {
            lines.push_back("ERROR " + err->sqlstate_text() + " " + err->message);
            AbortCurrentTransaction();
        } else if (commit) {
            CommitTransactionCommand();
        } else {
            // Without commit the body's changes are rolled back, and later backends of this
            // cluster do not see them.
            AbortCurrentTransaction();
        }
        std::ofstream out(lines_path, std::ios::trunc);
        for (const std::string &line : lines)
            out << as_one_line(line) << '\n';
    });
    if (r.status != 0)
        return {"backend failed (status " + std::to_string(r.status) + "): " + as_one_line(r.output.substr(0, 4000))};
    std::vector<std::string> lines;
    std::ifstream in(lines_path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An error in body takes the place of its line, so the caller gets the "ERROR ..." text as the
// result.
std::string Template1::run1(const std::function<std::string()> &body, bool commit) const
{
    std::vector<std::string> lines = run([&] { return std::vector<std::string>{body()}; }, commit);
    return lines.empty() ? std::string("(no line)") : lines.front();
}
