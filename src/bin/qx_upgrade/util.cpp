/*
 * Messages and the internal log, the program runner, the owner-only file
 * opener, and the checks of the directories and programs named on the
 * command line.
 */
#include "qx_upgrade.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Ends in nullptr, so a loop can walk the list without knowing its length.
const char *const output_files[] = {SERVER_LOG_FILE, RESTORE_LOG_FILE, UTILITY_LOG_FILE, INTERNAL_LOG_FILE, nullptr};

// Which cluster is meant is decided by address, in cluster_word and check_bin_dir, so pass
// pointers to these two objects and not to copies.
UpgradeCluster old_cluster, new_cluster;
ProgramContext os_info;
UpgradeOptions user_opts;
LogSettings log_opts;

const char *cluster_word(const UpgradeCluster *cluster)
{
    if (cluster == &old_cluster)
        return "old";
    if (cluster == &new_cluster)
        return "new";
    return "none";
}

static void qx_log_v(eLogType type, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// Every message passes through here. Text beyond 1023 bytes is cut off. The internal log is
// written before the screen, so a fatal message is already there when exit runs. QX_FATAL does not
// return, and callers depend on that: they use pointers and descriptors after a failed check
// without a further test.
static void qx_log_v(eLogType type, const char *fmt, va_list ap)
{
    char message[1024];
    vsnprintf(message, sizeof(message), fmt, ap);

    if ((type != QX_VERBOSE || log_opts.verbose) && log_opts.internal_log != nullptr) {
        fwrite(message, strlen(message), 1, log_opts.internal_log);
        /* A progress line that ends in a carriage return stays readable there. */
        if (strchr(message, '\r') != nullptr)
            fwrite("\n", 1, 1, log_opts.internal_log);
        // Flushed at each message, so the log is current if the process dies and no buffered text
        // is left for a forked child to inherit.
        fflush(log_opts.internal_log);
    }

    switch (type) {
        case QX_VERBOSE:
            if (log_opts.verbose)
                printf("%s", message);
            break;
        case QX_REPORT:
        case QX_WARNING:
            printf("%s", message);
            break;
        case QX_FATAL:
            printf("\n%s", message);
            printf("Failure, exiting\n");
            fflush(stdout);
            exit(1);
    }
    fflush(stdout);
}

void qx_log(eLogType type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qx_log_v(type, fmt, ap);
    va_end(ap);
}

// Starts a status line: the text is padded to 60 columns without a newline, so that check_ok or
// report_status finishes the same line. A text that ends in a newline stands alone and is printed
// as it is.
void prep_status(const char *fmt, ...)
{
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    size_t len = strlen(message);
    if (len > 0 && message[len - 1] == '\n')
        qx_log(QX_REPORT, "%s", message);
    else
        qx_log(QX_REPORT, "%-60s", message);
}

// Adds the newline itself, so a message that brings its own is followed by a blank line.
void report_status(eLogType type, const char *fmt, ...)
{
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof(message), fmt, ap);
    va_end(ap);
    qx_log(type, "%s\n", message);
}

void check_ok()
{
    report_status(QX_REPORT, "ok");
    fflush(stdout);
}

/*
 * Opens for writing or appending with the creation mask 077; a symbolic link
 * at the name is refused (ELOOP), and a file that existed with wider
 * permissions is narrowed, since these files hold SQL and paths.
 */
static int open_priv_fd(const char *path, bool append)
{
    mode_t old_umask = umask(077);
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    umask(old_umask);
    if (fd < 0)
        return -1;
    struct stat st;
    // Any group or other bit counts as too wide: 0644 & 077 is 044, so the file is narrowed to
    // 0600, while 0600 gives 0 and is left alone. A FIFO or device is refused, and as no call has
    // failed then, EINVAL stands in for errno.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)) {
        int save = S_ISREG(st.st_mode) ? errno : EINVAL;
        close(fd);
        errno = save;
        return -1;
    }
    return fd;
}

// Only the first letter of the mode matters: "a" appends, and anything else empties the file for
// writing. Once fdopen succeeds the stream owns the descriptor, and fclose closes both.
FILE *fopen_priv(const char *path, const char *mode)
{
    bool append = mode[0] == 'a';
    int fd = open_priv_fd(path, append);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, append ? "a" : "w");
    if (f == nullptr)
        close(fd);
    return f;
}

// The slash is not in the list, so paths are shown in quotes, while options such as
// "--echo-queries" are not. An empty argument is not plain either; shown as "" it stays visible.
static bool plain_word(const std::string &arg)
{
    if (arg.empty())
        return false;
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    for (char c : arg)
        if (!(isalnum(static_cast<unsigned char>(c)) || strchr("-_.,=:+%", c) != nullptr))
            return false;
    return true;
}

// For display and for the length limit in exec_prog; the child receives the argument vector itself
// and no shell reads this text. {"qxsh", "-f", "a b"} becomes qxsh -f "a b". Quotes inside an
// argument are not escaped.
std::string command_text(const std::vector<std::string> &argv)
{
    std::string text;
    for (const std::string &arg : argv) {
        if (!text.empty())
            text += ' ';
        if (plain_word(arg))
            text += arg;
        else
            text += "\"" + arg + "\"";
    }
    return text;
}

/* The child's side of a run: redirections are made, then the program replaces it. */
[[noreturn]] static void exec_child(const std::vector<std::string> &argv, int out_fd, int err_fd)
{
    // With /dev/null as input, a program that asks a question gets end of file instead of waiting
    // at the terminal.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0 && devnull != STDIN_FILENO) {
        dup2(devnull, STDIN_FILENO);
        close(devnull);
    }
    // The descriptors passed in are close-on-exec, but the copies dup2 makes are not, so the new
    // program keeps just its standard streams. An err_fd of -1 leaves standard error as inherited.
    if (out_fd != STDOUT_FILENO)
        dup2(out_fd, STDOUT_FILENO);
    if (err_fd >= 0 && err_fd != STDERR_FILENO)
        dup2(err_fd, STDERR_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // A name with a slash is run as that path; a bare name is searched for in PATH.
    if (argv[0].find('/') != std::string::npos)
        execv(args[0], args.data());
    else
        execvp(args[0], args.data());
    fprintf(stderr, "could not execute \"%s\": %s\n", argv[0].c_str(), strerror(errno));
    // _exit skips the exit handlers and the stdio buffers copied from the parent. 127 is the
    // shell's customary code for a command that could not be run.
    _exit(127);
}

// Returns the raw waitpid status, not an exit code: 0 means a normal exit with code 0, while other
// codes and signals give nonzero values. -1 means the wait itself failed.
static int wait_child(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// The command is first written to the log and the stream closed, so it precedes the program's own
// output. True means exit status 0. On failure exit_on_error ends the whole run; otherwise the
// caller gets false. The redirection added to the text is only shown, as exec_child does the real
// one.
bool exec_prog(const char *log_file, bool exit_on_error, const std::vector<std::string> &argv)
{
    // The child inherits this mask, so files it creates are closed to group and others by default.
    // It must stay set until the child has been waited for.
    mode_t old_umask = umask(077);

    std::string cmd = command_text(argv);
    if (cmd.size() >= MAX_COMMAND_LEN)
        qx_log(QX_FATAL, "command too long\n");
    cmd += " >> \"" + std::string(log_file) + "\" 2>&1";
    if (cmd.size() >= MAX_COMMAND_LEN)
        qx_log(QX_FATAL, "command too long\n");

    FILE *log = fopen_priv(log_file, "a");
    if (log == nullptr)
        qx_log(QX_FATAL, "cannot write to log file %s\n", log_file);
    qx_log(QX_VERBOSE, "%s\n", cmd.c_str());
    fprintf(log, "command: %s\n", cmd.c_str());
    fclose(log);

    int status = -1;
    int fd = open_priv_fd(log_file, true);
    if (fd < 0)
        qx_log(QX_FATAL, "cannot write to log file %s\n", log_file);
    // Unwritten stdio data would be duplicated into the child by fork, so both streams are emptied
    // first.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
        exec_child(argv, fd, fd);
    close(fd);
    // If fork failed, status is still -1 and the run is reported as a failure below.
    if (pid > 0)
        status = wait_child(pid);
    umask(old_umask);

    if (status != 0) {
        report_status(QX_REPORT, "*failure*");
        fflush(stdout);
        qx_log(QX_VERBOSE, "There were problems executing \"%s\"\n", cmd.c_str());
        qx_log(exit_on_error ? QX_FATAL : QX_REPORT,
               "Consult the last few lines of \"%s\" for\nthe probable cause of the failure.\n", log_file);
    }

    log = fopen_priv(log_file, "a");
    if (log == nullptr)
        qx_log(QX_FATAL, "cannot write to log file %s\n", log_file);
    fprintf(log, "\n\n");
    fclose(log);
    return status == 0;
}

// Collects standard output only; standard error stays where the parent's goes. True means the pipe
// and the child could be made, not that the program succeeded, so callers must judge by the text.
// The previous content of output is dropped.
bool read_program_output(const std::vector<std::string> &argv, std::string *output)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        exec_child(argv, fds[1], -1);
    }
    // The parent's copy of the write end must go, or read would never see end of file.
    close(fds[1]);
    output->clear();
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output->append(buf, size_t(n));
    }
    close(fds[0]);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block on writing, and an earlier wait would never end.
    wait_child(pid);
    return true;
}

// The presence of the file decides; its content is not read, so one left behind by a crash also
// counts as running. Errors other than a missing path, such as EACCES, leave the question open and
// therefore stop the run.
bool is_server_running(const std::string &datadir)
{
    std::string path = datadir + "/qxmaster.pid";
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            qx_log(QX_FATAL, "could not open file \"%s\" for reading: %s\n", path.c_str(), getErrorText(errno).c_str());
        return false;
    }
    close(fd);
    return true;
}

/* A path that must be a directory. */
static void check_directory(const std::string &path)
{
    // stat follows symbolic links, so a link to a directory passes.
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        report_status(QX_FATAL, "check for \"%s\" failed: %s\n", path.c_str(), getErrorText(errno).c_str());
    else if (!S_ISDIR(st.st_mode))
        report_status(QX_FATAL, "%s is not a directory\n", path.c_str());
}

// Each check ends the program on failure, so reaching check_ok means all passed. The current
// directory must be writable because the SQL scripts are created there under bare names.
void verify_directories()
{
    prep_status("Checking current, bin, and data directories");
    if (access(".", R_OK | W_OK | X_OK) != 0)
        qx_log(QX_FATAL, "You must have read and write access in the current directory.\n");
    check_bin_dir(&old_cluster);
    check_data_dir(old_cluster.data_dir);
    check_bin_dir(&new_cluster);
    check_data_dir(new_cluster.data_dir);
    check_ok();
}

void check_data_dir(const std::string &datadir)
{
    static const char *const requiredSubdirs[] = {"",           "base",        "global",      "qx_clog", "qx_multixact",
                                                  "qx_subtrans", "qx_tblspc", "qx_twophase", "qx_xlog"};
    // The empty entry stands for the data directory itself and gets no slash, while "base" becomes
    // datadir/base.
    for (const char *sub : requiredSubdirs)
        check_directory(datadir + (sub[0] != '\0' ? "/" : "") + sub);
}

void check_bin_dir(UpgradeCluster *cluster)
{
    check_directory(cluster->bin_dir);
    validate_exec(cluster->bin_dir, "corvex");
    validate_exec(cluster->bin_dir, "qx_ctl");
    validate_exec(cluster->bin_dir, "qx_resetxlog");
    // The new cluster needs more programs than the old one; issue_warnings, for example, runs qxsh
    // from its directory.
    if (cluster == &new_cluster) {
        validate_exec(cluster->bin_dir, "qx_config");
        validate_exec(cluster->bin_dir, "qxsh");
        validate_exec(cluster->bin_dir, "qx_dumpall");
    }
}

void validate_exec(const std::string &dir, const char *name)
{
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        qx_log(QX_FATAL, "check for \"%s\" failed: %s\n", path.c_str(), getErrorText(errno).c_str());
    // A directory can pass the X_OK test below, so the file type is checked first.
    if (!S_ISREG(st.st_mode))
        qx_log(QX_FATAL, "check for \"%s\" failed: not an executable file\n", path.c_str());
    if (access(path.c_str(), R_OK) != 0)
        qx_log(QX_FATAL, "check for \"%s\" failed: cannot read file (permission denied)\n", path.c_str());
    if (access(path.c_str(), X_OK) != 0)
        qx_log(QX_FATAL, "check for \"%s\" failed: cannot execute (permission denied)\n", path.c_str());
}

// Copied into a string because a later strerror call may overwrite the buffer it returned.
std::string getErrorText(int errnum)
{
    return strerror(errnum);
}

// Reads leading decimal digits and ignores what follows: "12abc" gives 12, and text without a
// number gives 0.
uint32 str2uint(const char *str)
{
    return uint32(strtoul(str, nullptr, 10));
}

// A null value removes the variable. Otherwise the two extra bytes are for "=" and the terminator:
// "A" and "bc" need 1 + 2 + 2 = 5 bytes.
void qx_putenv(const char *var, const char *val)
{
    if (val == nullptr) {
        unsetenv(var);
        return;
    }
    /* The storage stays for the life of the process, as putenv requires. */
    size_t len = strlen(var) + strlen(val) + 2;
    char *envstr = static_cast<char *>(malloc(len));
    if (envstr == nullptr)
        qx_log(QX_FATAL, "%s: out of memory\n", os_info.program_name.c_str());
    snprintf(envstr, len, "%s=%s", var, val);
    putenv(envstr);
}

// A double quote inside the name is doubled, so my"db becomes "my""db". Quoting also keeps upper
// case and spaces intact in SQL and in \connect lines.
std::string quote_identifier(const std::string &text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Goes by the effective user id. When the id simply has no entry errno may be 0, and ENOENT then
// supplies a usable text.
uid_t get_user_info(std::string *user_name)
{
    uid_t uid = geteuid();
    const passwd *pw = getpwuid(uid);
    if (pw == nullptr)
        qx_log(QX_FATAL, "%s: could not get current user name: %s\n", os_info.program_name.c_str(),
               getErrorText(errno != 0 ? errno : ENOENT).c_str());
    *user_name = pw->pw_name;
    return uid;
}

bool kill_points_enabled = false;

// Ends the process as abruptly as a crash when QX_UPGRADE_KILL_AT names this point. With a count
// above 0 the value must be like "transfer-file:3"; with 0 it is the bare name. Nothing happens
// unless kill_points_enabled is set.
void kill_point(const char *name, int count)
{
    const char *at = kill_points_enabled ? getenv("QX_UPGRADE_KILL_AT") : nullptr;
    if (at == nullptr)
        return;
    std::string wanted = count > 0 ? std::string(name) + ":" + std::to_string(count) : std::string(name);
    if (wanted == at) {
        // SIGKILL runs no handlers and flushes nothing, so the output so far has to be pushed out
        // here.
        fflush(stdout);
        kill(getpid(), SIGKILL);
    }
}
