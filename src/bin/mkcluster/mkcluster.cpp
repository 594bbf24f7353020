/*
 * mkcluster: creates a new database cluster. It lays out the data directory,
 * writes the version and configuration files, then fills the catalogs by
 * running the server: once in bootstrap mode (template1 from the catalog
 * script) and once per set-up step in single-user mode, feeding it text
 * through a pipe. The server is run by fork and exec with an argument
 * vector, never through a shell, so that no path or name given on the
 * command line can become part of a shell command, and no command is cut
 * to a fixed buffer.
 */
#include "corvex_fe.h"

#include "mkcluster.h"

#include "fe_utils/option_table.h"
#include "libzq/libzq-fe.h"
#include "libzq/md5.h"
#include "mb/qx_wchar.h"
#include "port/checkdir.h"
#include "port/dirmod.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "port/strcase.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <netdb.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A macro and not a constant, because popen_check joins it to a string literal.
#define DEVNULL "/dev/null"

namespace {

using Lines = std::vector<std::string>;

/*
 * The settings of the command line: filled by the option table, then
 * completed by the steps (the data directory found, the locales and the
 * superuser settled) and passed to each step that reads them.
 */
struct Settings {
    // Empty until -D, the operand or QXDATA supplies it. From find_data_directory on it is
    // canonical and shorter than MAXQXPATH.
    std::string qx_data;
    std::string encoding;
    // Kept apart from the text so that an empty name given with -E is refused as invalid instead
    // of being taken as "not given".
    bool encoding_given = false;
    // Only a fallback: setlocales copies it into the categories whose own option was not used.
    std::string locale;
    std::string lc_collate, lc_ctype, lc_monetary, lc_numeric, lc_time, lc_messages;
    std::string default_text_search_config;
    std::string username;
    bool pwprompt = false;
    // Null means that no password file was given. This and the other plain pointers here are not
    // owned: they refer to argument text, literals or a static buffer.
    const char *pwfilename = nullptr;
    // Empty means "not given" for both methods. check_authentication replaces that with a default,
    // so the later steps never see it.
    const char *authmethodhost = "";
    const char *authmethodlocal = "";
    bool debug = false;
    bool noclean = false;
    bool show_setting = false;
    const char *xlog_dir = "";
    const char *share_path_option = nullptr;
};

/* Whether either connection type trusts anyone, which the access file and the last words warn of. */
bool trusts_anyone(const Settings &s)
{
    return strcmp(s.authmethodlocal, "trust") == 0 || strcmp(s.authmethodhost, "trust") == 0;
}

/*
 * What a failure must undo: the directories this run made or emptied, as
 * exit_nicely finds them whichever step fails (a signal included).
 */
struct Undo {
    std::string data_dir, xlog_dir;
    // At most one of created and reused is set for a directory. Created means that the directory
    // itself is removed, reused that only its contents are, since the user had made it.
    bool data_dir_created = false, data_dir_reused = false;
    bool xlog_dir_created = false, xlog_dir_reused = false;
    bool keep = false; /* --noclean */
};
// Global because exit_nicely is called from helpers that have no settings at hand. With the flags
// still false, exit_nicely removes nothing.
Undo undo;

/* The input files of the share directory. */
struct InputFiles {
    std::string bki, desc, shdesc, hba, ident, conf, conversion, dictionary, info_schema, features, system_views;
};

/*
 * What the steps find out and choose, passed to the steps after them: the
 * server program and the input files, the account running us, the encoding
 * and server settings chosen, the password read from --pwfile, and a failed
 * write to a server run, which the step's check reports.
 */
struct Context {
    // Fixed arrays of MAXQXPATH because the path helpers write into them in place.
    char backend_exec[MAXQXPATH] = "";
    char bin_path[MAXQXPATH] = "";
    char share_path[MAXQXPATH] = "";
    std::string effective_user;
    InputFiles inputs;
    // Kept as decimal text, since it is substituted into the bootstrap script as it stands.
    // choose_locale_and_encoding turns it back into a number for its checks.
    std::string encodingid = "0";
    // Both numbers are placeholders until test_config_settings has tried the server. setup_config
    // then writes the results into corvex.conf.
    int connection_count = 10;
    int n_buffers = 50;
    std::string pwfile_password;
    // Set by write_piece and never reset. The errno beside it is that of the first failure, as
    // later ones only follow from it.
    bool pipe_write_failed = false;
    int output_errno = 0;
};

/* Read by exit_nicely, and by the messages of every step. */
const char *progname;

/* Set by the signal handler; the step in progress checks it when it ends. */
volatile sig_atomic_t caught_signal = 0;

const char *const bootstrap_switches = "-F";
/* "--single -F -O -c search_path=qx_catalog -c exit_on_error=true", as words. */
const char *const backend_options[] = {"--single", "-F", "-O", "-c", "search_path=qx_catalog", "-c",
                                       "exit_on_error=true"};

// The two lists differ: ident is only for host connections and peer only for local ones. The -A
// option therefore translates between the two.
const char *const host_auth_methods[] = {"trust", "reject", "md5",  "password", "ident", "radius",
                                         "gss",   "krb5",   "pam",  "pam ",     "ldap",  "cert"};
const char *const local_auth_methods[] = {"trust", "reject", "md5", "password", "peer",
                                          "radius", "pam",   "pam ", "ldap"};

const char *const trust_warning =
    "\nWARNING: enabling \"trust\" authentication for local connections\n"
    "You can change this by editing qx_hba.conf or using the option -A, or\n"
    "--auth-local and --auth-host, the next time you run mkcluster.\n";

const char *const trust_comment =
    "# CAUTION: Configuring the system for local \"trust\" authentication\n"
    "# allows any local user to connect as any Corvex user, including\n"
    "# the database superuser.  If you do not trust all your local users,\n"
    "# use another authentication method.\n";

// Parents stand before their children where both are listed. qx_multixact has no entry of its own
// and comes into being with its first child, through qx_mkdir_p.
const char *const data_subdirectories[] = {
    "global",       "qx_xlog",     "qx_xlog/archive_status", "qx_clog",
    "qx_notify",    "qx_serial",   "qx_snapshots",           "qx_subtrans",
    "qx_twophase",  "qx_multixact/members",                  "qx_multixact/offsets",
    "base",         "base/1",      "qx_tblspc",              "qx_stat_tmp"};
static_assert(sizeof(data_subdirectories) / sizeof(data_subdirectories[0]) == 15);

// Declared separately to carry the attribute, which makes the compiler check the arguments against
// the format. GCC does not accept it on the definition.
std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass, without a buffer, only measures, and the second writes into a
// string of that length. The result is thus never cut short. A format error gives an empty string.
std::string strprintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the second pass needs a copy of its own, taken beforehand.
    va_copy(ap2, ap);
    int len = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out(size_t(len > 0 ? len : 0), '\0');
    // The extra byte is for the terminator, which lands on the string's own closing zero.
    vsnprintf(out.data(), out.size() + 1, fmt, ap2);
    va_end(ap2);
    return out;
}

// Undoes what this run did, as far as the flags in undo say, and ends with status 1. It can be
// called at any time, since before make_directories there is nothing flagged and it simply exits.
[[noreturn]] void exit_nicely()
{
    const char *data = undo.data_dir.c_str();
    const char *xlog_dir = undo.xlog_dir.c_str();
    if (!undo.keep) {
        if (undo.data_dir_created) {
            fprintf(stderr, "%s: removing data directory \"%s\"\n", progname, data);
            if (!rmtree(data, true))
                fprintf(stderr, "%s: failed to remove data directory\n", progname);
        } else if (undo.data_dir_reused) {
            fprintf(stderr, "%s: removing contents of data directory \"%s\"\n", progname, data);
            if (!rmtree(data, false))
                fprintf(stderr, "%s: failed to remove contents of data directory\n", progname);
        }
        // The log directory has its own flags and its own pass because the data directory holds
        // only a link to it.
        if (undo.xlog_dir_created) {
            fprintf(stderr, "%s: removing transaction log directory \"%s\"\n", progname, xlog_dir);
            if (!rmtree(xlog_dir, true))
                fprintf(stderr, "%s: failed to remove transaction log directory\n", progname);
        } else if (undo.xlog_dir_reused) {
            fprintf(stderr, "%s: removing contents of transaction log directory \"%s\"\n", progname,
                    xlog_dir);
            if (!rmtree(xlog_dir, false))
                fprintf(stderr, "%s: failed to remove contents of transaction log directory\n",
                        progname);
        }
    } else {
        // With --noclean the directories stay, and the user is told where they are, so that a
        // failed run can be examined.
        if (undo.data_dir_created || undo.data_dir_reused)
            fprintf(stderr, "%s: data directory \"%s\" not removed at user's request\n", progname,
                    data);
        if (undo.xlog_dir_created || undo.xlog_dir_reused)
            fprintf(stderr, "%s: transaction log directory \"%s\" not removed at user's request\n",
                    progname, xlog_dir);
    }
    exit(1);
}

// Finishes the "doing something ... " line that a step has printed. A step that wrote to the
// server may have failed without stopping, so leaving this call out would hide a signal or a
// broken pipe until a later step.
void check_ok(const Context &c)
{
    if (caught_signal) {
        printf("caught signal\n");
        fflush(stdout);
        exit_nicely();
    } else if (c.pipe_write_failed) {
        printf("could not write to child process: %s\n", strerror(c.output_errno));
        fflush(stdout);
        exit_nicely();
    } else {
        printf("ok\n");
        fflush(stdout);
    }
}

/* Only notes the signal; the step in progress runs to its end and check_ok acts. */
void trapsig(int)
{
    // One store to a sig_atomic_t is about all that a handler may do. Printing and removing
    // directories are not permitted at an arbitrary point, so they wait for check_ok.
    caught_signal = 1;
}

/* Text helpers. */

/* Every single quote and backslash doubled, for a quoted literal. */
std::string escape_quotes(const std::string &src)
{
    // For example O'Brien becomes O''Brien, and a\b becomes a\\b. The caller supplies the
    // enclosing quotes.
    std::string result;
    result.reserve(src.size() * 2);
    for (char c : src) {
        if (c == '\'' || c == '\\')
            result += c;
        result += c;
    }
    return result;
}

/* The lines with the first occurrence of token in each replaced. */
Lines replace_token(const Lines &lines, const std::string &token, const std::string &replacement)
{
    Lines result;
    result.reserve(lines.size());
    for (const std::string &line : lines) {
        // Only the first occurrence in a line is replaced, and the inserted text is not searched
        // again in the same call. Lines without the token are kept unchanged, so a token that is
        // missing altogether goes unnoticed.
        size_t pos = line.find(token);
        if (pos == std::string::npos)
            result.push_back(line);
        else
            result.push_back(line.substr(0, pos) + replacement + line.substr(pos + token.size()));
    }
    return result;
}

/* The file's lines, each with its newline (a last line without one as it is). */
Lines readfile(const std::string &path)
{
    FILE *infile = fopen(path.c_str(), "r");
    if (infile == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
    Lines lines;
    std::string line;
    // An int, because EOF must stay distinct from each possible byte, 0xFF included.
    int c;
    while ((c = fgetc(infile)) != EOF) {
        line += char(c);
        if (c == '\n') {
            lines.push_back(std::move(line));
            // After the move the string's content is unspecified, so it is cleared before the next
            // line is collected.
            line.clear();
        }
    }
    // The error flag and errno are saved first, since the stream is gone after fclose and errno
    // may have changed.
    bool failed = ferror(infile) != 0;
    int save_errno = errno;
    fclose(infile);
    if (failed) {
        fprintf(stderr, "%s: could not read file \"%s\": %s\n", progname, path.c_str(),
                strerror(save_errno));
        exit_nicely();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// Replaces the file's content. No newline is added, so each line must bring its own, as those from
// readfile do.
void writefile(const std::string &path, const Lines &lines)
{
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
    for (const std::string &line : lines) {
        if (fputs(line.c_str(), out) < 0) {
            fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path.c_str(),
                    strerror(errno));
            exit_nicely();
        }
    }
    // Buffered text may be written only here, so a full disk can show up first as a failing
    // fclose.
    if (fclose(out) != 0) {
        fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
}

void set_file_mode(const std::string &path, mode_t mode)
{
    if (chmod(path.c_str(), mode) != 0) {
        fprintf(stderr, "%s: could not change permissions of file \"%s\": %s\n", progname,
                path.c_str(), strerror(errno));
        exit_nicely();
    }
}

/* Running the server. */

/* A server run fed through a pipe on its standard input. */
struct ServerRun {
    // popen_check fills this in, write_piece feeds it and pclose_server ends it. Without that last
    // call the server would get no end of input and its exit status would go unread.
    pid_t pid = -1;
    FILE *input = nullptr;
    std::string command; /* as shown in messages */
};

// The first word is the full path of the server. exec_server hands it to execv, which does no
// search along PATH.
std::vector<std::string> server_argv(const Context &c, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {c.backend_exec};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// For messages only. The words are joined without quoting, so the text is not fit to be run.
std::string command_text(const std::vector<std::string> &argv)
{
    std::string text;
    for (const std::string &arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

/* In a forked child: redirects fd to the file (read or write) or dies. */
void redirect_fd(int fd, const char *path, int flags)
{
    int newfd = open(path, flags);
    // The child leaves by _exit so that it neither runs the parent's exit handlers nor flushes its
    // copy of the parent's buffers. Status 127 is the shell's convention for a command that could
    // not be run.
    if (newfd < 0)
        _exit(127);
    // If fd was closed before, open may return that very number. Closing it then would undo the
    // redirection.
    if (newfd != fd) {
        if (dup2(newfd, fd) < 0)
            _exit(127);
        close(newfd);
    }
}

// Called only in a forked child, and never returns. The argument pointers refer to the strings in
// argv, which stay unchanged until execv replaces the process.
[[noreturn]] void exec_server(const std::vector<std::string> &argv)
{
    /* The server must see a broken pipe the usual way, not our ignoring of it. */
    signal(SIGPIPE, SIG_DFL);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

/*
 * Starts the server with args, its standard input a pipe from us; standard
 * output discarded when asked. A failure to start ends the run.
 */
ServerRun popen_check(const Context &c, const std::vector<std::string> &args, bool discard_output)
{
    ServerRun run;
    std::vector<std::string> argv = server_argv(c, args);
    run.command = command_text(argv);
    // Only completes the text shown in messages. The redirection itself is made in the child by
    // redirect_fd.
    if (discard_output)
        run.command += " >" DEVNULL;

    // Our progress text goes out before the server can print anything, which keeps the output in
    // order.
    fflush(stdout);
    fflush(stderr);
    errno = 0;
    int fds[2];
    if (pipe(fds) != 0) {
        fprintf(stderr, "%s: could not execute command \"%s\": %s\n", progname, run.command.c_str(),
                strerror(errno));
        exit_nicely();
    }
    run.pid = fork();
    if (run.pid < 0) {
        fprintf(stderr, "%s: could not execute command \"%s\": %s\n", progname, run.command.c_str(),
                strerror(errno));
        exit_nicely();
    }
    if (run.pid == 0) {
        // If the child kept the write end, the server would hold its own input open and never see
        // the end of it. pclose_server would then wait for ever.
        close(fds[1]);
        // The pipe may already have number 0 when we were started with standard input closed. It
        // must then be left open.
        if (fds[0] != STDIN_FILENO) {
            if (dup2(fds[0], STDIN_FILENO) < 0)
                _exit(127);
            close(fds[0]);
        }
        if (discard_output)
            redirect_fd(STDOUT_FILENO, DEVNULL, O_WRONLY);
        exec_server(argv);
    }
    // With the read end open here as well, writes to a dead server would fill the pipe and block.
    // Once it is closed they fail with EPIPE, which write_piece notes.
    close(fds[0]);
    run.input = fdopen(fds[1], "w");
    if (run.input == nullptr) {
        fprintf(stderr, "%s: could not execute command \"%s\": %s\n", progname, run.command.c_str(),
                strerror(errno));
        close(fds[1]);
        exit_nicely();
    }
    return run;
}

/* Writes one piece and flushes; a failure is noted for check_ok and the run goes on. */
void write_piece(Context &c, ServerRun &run, const std::string &text)
{
    // Flushing after each piece shows a failure at the piece that met it, and leaves nothing
    // buffered for fclose to write.
    if (fwrite(text.data(), 1, text.size(), run.input) != text.size() || fflush(run.input) != 0) {
        if (!c.pipe_write_failed)
            c.output_errno = errno;
        c.pipe_write_failed = true;
    }
}

// Returns the raw wait status, to be read with the W macros, or -1 on failure. One of the trapped
// signals can interrupt the wait. It is then resumed, since the server must still be collected.
int wait_child(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

/* Closes the pipe and waits; a server that did not exit with status 0 ends the run. */
void pclose_server(ServerRun &run)
{
    // The order matters: the server ends when it reads the end of its input, so waiting before
    // closing would hang both sides.
    fclose(run.input);
    run.input = nullptr;
    int status = wait_child(run.pid);
    if (status == -1) {
        perror("pclose failed");
        exit_nicely();
    }
    // A bad exit status is reported ahead of a failed write, as the server's own trouble is
    // usually what broke the pipe. If the server exits with 0, the write failure is left to
    // check_ok.
    if (report_child_status(status) != 0)
        exit_nicely();
}

/* One single-user step: the statements, then close and check. */
void run_single_user(Context &c, const Lines &statements, bool whole_text)
{
    // The words are the fixed options, then -j if wanted, then the database name last. Without -j
    // the statements are sent one to a line; -j is used for scripts whose statements run over
    // several lines.
    std::vector<std::string> args(std::begin(backend_options), std::end(backend_options));
    if (whole_text)
        args.push_back("-j");
    args.push_back("template1");
    ServerRun run = popen_check(c, args, true);
    for (const std::string &statement : statements)
        write_piece(c, run, statement);
    // The server must have ended before check_ok prints "ok", since some errors show only in its
    // exit status.
    pclose_server(run);
    check_ok(c);
}

/* A trial start of the server in check mode with those settings: true when it worked. */
bool trial_server_start(const Context &c, int connections, int buffers)
{
    // The values go on the command line because corvex.conf is still empty when the trials run.
    std::vector<std::string> argv = server_argv(c, 
        {"--boot", "-x0", bootstrap_switches, "-c", strprintf("max_connections=%d", connections),
         "-c", strprintf("shared_buffers=%d", buffers)});
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    // A failed fork counts as a trial that did not work, so the caller goes on to the next smaller
    // value.
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Failing is normal in a trial, so the server's messages are discarded. Its input is the
        // null device, which leaves it nothing to wait for.
        redirect_fd(STDIN_FILENO, DEVNULL, O_RDONLY);
        redirect_fd(STDOUT_FILENO, DEVNULL, O_WRONLY);
        redirect_fd(STDERR_FILENO, DEVNULL, O_WRONLY);
        exec_server(argv);
    }
    int status = wait_child(pid);
    // A server killed by a signal has no exit code, so WIFEXITED must hold before WEXITSTATUS
    // means anything.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* Directories and files of the data directory. */

void mkdatadir(const Settings &s, const char *subdir)
{
    // A null subdir stands for the data directory itself.
    std::string path = subdir ? s.qx_data + "/" + subdir : s.qx_data;
    // The string's own buffer is passed, as the function takes a writable path. S_IRWXU gives
    // access to the owner alone.
    if (qx_mkdir_p(path.data(), S_IRWXU) != 0) {
        fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
}

void write_text_file(const std::string &path, const std::string &text)
{
    FILE *out = fopen(path.c_str(), "w");
    if (out == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
    bool failed = fputs(text.c_str(), out) < 0 && !text.empty();
    // fclose stands first so that the stream is closed even when the write had already failed.
    if (fclose(out) != 0 || failed) {
        fprintf(stderr, "%s: could not write file \"%s\": %s\n", progname, path.c_str(),
                strerror(errno));
        exit_nicely();
    }
}

// With a null subdir the file marks the whole cluster, and with "base/1" it marks the template1
// database. It holds the major version and a newline.
void write_version_file(const Settings &s, const char *subdir)
{
    std::string path = subdir ? s.qx_data + "/" + subdir + "/QX_VERSION" : s.qx_data + "/QX_VERSION";
    write_text_file(path, QX_MAJORVERSION "\n");
}

// The trial runs come before setup_config, so an empty file stands in until that step writes the
// real one.
void set_null_conf(const Settings &s) { write_text_file(s.qx_data + "/corvex.conf", ""); }

std::string buffers_text(int buffers)
{
    // With 8192-byte blocks, 4096 buffers are 32768 kB and give "32MB". 1000 buffers are 8000 kB,
    // no whole number of megabytes, and give "8000kB".
    int kb = buffers * (BLCKSZ / 1024);
    return kb % 1024 == 0 ? strprintf("%dMB", kb / 1024) : strprintf("%dkB", kb);
}

// Finds by trial what this machine lets the server have. The largest workable connection count is
// settled first and is then held fixed while the buffers are tried, from large to small.
void test_config_settings(Context &c)
{
    static const int trial_conns[] = {100, 50, 40, 30, 20, 10};
    static const int trial_bufs[] = {4096, 3584, 3072, 2560, 2048, 1536, 1000, 900, 800,
                                     700,  600,  500,  400,  300,  200,  100,  50};

    printf("selecting default max_connections ... ");
    fflush(stdout);
    int ok_buffers = 0;
    c.connection_count = 10;
    for (int conns : trial_conns) {
        // Each connection count is tried with ten buffers per connection: 100 with 1000, then 50
        // with 500, and so on. If none works, the count stays at 10 and ok_buffers at 0.
        if (trial_server_start(c, conns, conns * 10)) {
            c.connection_count = conns;
            ok_buffers = conns * 10;
            break;
        }
    }
    printf("%d\n", c.connection_count);

    printf("selecting default shared_buffers ... ");
    fflush(stdout);
    int chosen = 0;
    for (int bufs : trial_bufs) {
        // The table counts in units of 8 kB. With 32768-byte blocks, 4096 becomes 1024 buffers,
        // which is the same amount of memory.
        int test_buffs = bufs * 8192 / BLCKSZ;
        // Stored before the trial, so that the last and smallest value remains if no trial
        // succeeds.
        chosen = test_buffs;
        // The connection trials have already shown that ok_buffers works. If 100 connections
        // passed, ok_buffers is 1000, so with 8 kB blocks the values from 4096 down to 1536 are
        // tried and the loop then settles on 1000 without another start.
        if (test_buffs <= ok_buffers) {
            chosen = ok_buffers;
            break;
        }
        if (trial_server_start(c, c.connection_count, test_buffs))
            break;
    }
    c.n_buffers = chosen;
    printf("%s\n", buffers_text(c.n_buffers).c_str());
}

/* Locale and encoding. */

/* The category's canonical name of that locale, or false (with a message) when it is no locale. */
bool check_locale_name(int category, const std::string &name, std::string *canonname)
{
    if (canonname)
        canonname->clear();
    const char *current = setlocale(category, nullptr);
    if (current == nullptr)
        return false;
    // Copied at once, because a later setlocale call may overwrite the text that the pointer
    // refers to.
    std::string save = current;

    // An empty name makes setlocale take the category from the environment. That is how a category
    // without any option gets its value.
    const char *res = setlocale(category, name.c_str());
    if (res != nullptr && canonname)
        *canonname = res;

    // The check must leave no trace: this program's own locale is put back before the result is
    // reported.
    if (setlocale(category, save.c_str()) == nullptr)
        fprintf(stderr, "%s: failed to restore old locale \"%s\"\n", progname, save.c_str());

    if (res == nullptr) {
        fprintf(stderr, "%s: invalid locale name \"%s\"\n", progname, name.c_str());
        return false;
    }
    return true;
}

// Replaces the setting by its canonical name. A name that is no locale has already been complained
// about and falls back to the category's current locale, or to "C", so the setting is never left
// empty.
void setlocale_setting(int category, std::string &setting)
{
    std::string canon;
    if (check_locale_name(category, setting, &canon)) {
        setting = canon;
    } else {
        const char *current = setlocale(category, nullptr);
        setting = current ? current : "C";
    }
}

void setlocales(Settings &s)
{
    // This must come before the checks below, which turn an empty setting into the environment's
    // locale.
    if (!s.locale.empty()) {
        for (std::string *setting :
             {&s.lc_ctype, &s.lc_collate, &s.lc_numeric, &s.lc_time, &s.lc_monetary, &s.lc_messages})
            if (setting->empty())
                *setting = s.locale;
    }
    setlocale_setting(LC_CTYPE, s.lc_ctype);
    setlocale_setting(LC_COLLATE, s.lc_collate);
    setlocale_setting(LC_NUMERIC, s.lc_numeric);
    setlocale_setting(LC_TIME, s.lc_time);
    setlocale_setting(LC_MONETARY, s.lc_monetary);
    setlocale_setting(LC_MESSAGES, s.lc_messages);
}

bool check_locale_encoding(const std::string &locale_name, int user_enc)
{
    int locale_enc = qx_get_encoding_from_locale(locale_name.c_str(), true);
    // A mismatch counts only when both encodings are known and neither is SQL_ASCII. A locale
    // whose encoding cannot be determined (-1) is let through.
    if (!(locale_enc == user_enc || locale_enc == QX_SQL_ASCII || locale_enc == -1 ||
          user_enc == QX_SQL_ASCII)) {
        fprintf(stderr, "%s: encoding mismatch\n", progname);
        fprintf(stderr,
                "The encoding you selected (%s) and the encoding that the\n"
                "selected locale uses (%s) do not match.  This would lead to\n"
                "misbehavior in various character string processing functions.\n"
                "Rerun %s and either do not specify an encoding explicitly,\n"
                "or choose a matching combination.\n",
                qx_encoding_to_char(user_enc), qx_encoding_to_char(locale_enc), progname);
        return false;
    }
    return true;
}

// Returns the number as text. It may use plain exit because the encoding is settled before any
// directory is made.
std::string get_encoding_id(const std::string &encoding_name)
{
    if (!encoding_name.empty()) {
        int enc = qx_valid_server_encoding(encoding_name.c_str());
        if (enc >= 0)
            return std::to_string(enc);
    }
    fprintf(stderr, "%s: \"%s\" is not a valid server encoding name\n", progname,
            encoding_name.c_str());
    exit(1);
}

struct TsearchLanguage {
    const char *tsconfname;
    const char *langname;
};

// Each language is listed by its short code, most also by their full name. C and POSIX name no
// language and are given english.
constexpr TsearchLanguage tsearch_config_languages[] = {
    {"danish", "da"},       {"danish", "Danish"},         {"dutch", "nl"},
    {"dutch", "Dutch"},     {"english", "C"},             {"english", "POSIX"},
    {"english", "en"},      {"english", "English"},       {"finnish", "fi"},
    {"finnish", "Finnish"}, {"french", "fr"},             {"french", "French"},
    {"german", "de"},       {"german", "German"},         {"hungarian", "hu"},
    {"hungarian", "Hungarian"}, {"italian", "it"},        {"italian", "Italian"},
    {"norwegian", "no"},    {"norwegian", "Norwegian"},   {"portuguese", "pt"},
    {"portuguese", "Portuguese"}, {"romanian", "ro"},     {"russian", "ru"},
    {"russian", "Russian"}, {"spanish", "es"},            {"spanish", "Spanish"},
    {"swedish", "sv"},      {"swedish", "Swedish"},       {"turkish", "tr"},
    {"turkish", "Turkish"},
};
static_assert(sizeof(tsearch_config_languages) / sizeof(tsearch_config_languages[0]) == 31);

const char *find_matching_ts_config(const std::string &lc_type)
{
    std::string langname = lc_type;
    // Keeps only the language part: "de_DE.UTF-8" becomes "de" and finds german. A name without
    // any of the three characters, such as "C", is looked up whole.
    size_t cut = langname.find_first_of("_.@");
    if (cut != std::string::npos)
        langname.resize(cut);
    for (const TsearchLanguage &row : tsearch_config_languages)
        if (qx_strcasecmp(row.langname, langname.c_str()) == 0)
            return row.tsconfname;
    return nullptr;
}

/* 0 year-month-day, 1 day-month-year, 2 month-day-year, by how the locale writes a date. */
int locale_date_order(const std::string &locale_name)
{
    const char *current = setlocale(LC_TIME, nullptr);
    if (current == nullptr)
        return 2;
    std::string save = current;
    setlocale(LC_TIME, locale_name.c_str());

    struct tm testtime = {};
    // The probe date is 22 November 2033. Its parts 22, 11 and 33 cannot be taken for one another,
    // and the year is found whether two or four digits are printed.
    testtime.tm_mday = 22;
    testtime.tm_mon = 10;
    testtime.tm_year = 133;
    char buf[128];
    // The locale's own date format shows the order. The old locale is restored before the result
    // is looked at, so the early returns below cannot leave the wrong one in force.
    size_t res = strftime(buf, sizeof(buf), "%x", &testtime);
    setlocale(LC_TIME, save.c_str());
    if (res == 0)
        return 2;

    const char *posM = strstr(buf, "11");
    const char *posD = strstr(buf, "22");
    const char *posY = strstr(buf, "33");
    // A part is missing when, for instance, the locale writes the month as a word. The order then
    // falls back to month first.
    if (!posM || !posD || !posY)
        return 2;
    // "2033-11-22" gives 0, since year, month and day follow in that order. "22.11.2033" fails
    // this test but has the day before the month and gives 1. "11/22/33" fails both and gives 2.
    if (posY < posM && posM < posD)
        return 0;
    if (posD < posM)
        return 1;
    return 2;
}


void choose_locale_and_encoding(Settings &s, Context &c)
{
    printf("The files belonging to this database system will be owned by user \"%s\".\n"
           "This user must also own the server process.\n\n",
           c.effective_user.c_str());

    if (s.lc_ctype == s.lc_collate && s.lc_ctype == s.lc_time && s.lc_ctype == s.lc_numeric &&
        s.lc_ctype == s.lc_monetary && s.lc_ctype == s.lc_messages)
        printf("The database cluster will be initialized with locale \"%s\".\n", s.lc_ctype.c_str());
    else
        printf("The database cluster will be initialized with locales\n"
               "  COLLATE:  %s\n  CTYPE:    %s\n  MESSAGES: %s\n  MONETARY: %s\n  NUMERIC:  %s\n"
               "  TIME:     %s\n",
               s.lc_collate.c_str(), s.lc_ctype.c_str(), s.lc_messages.c_str(), s.lc_monetary.c_str(),
               s.lc_numeric.c_str(), s.lc_time.c_str());

    // Without -E the encoding follows from the LC_CTYPE locale. If that gives none, or one that
    // the server cannot store, the run ends here, before anything has been created.
    if (s.encoding_given) {
        c.encodingid = get_encoding_id(s.encoding);
    } else {
        int ctype_enc = qx_get_encoding_from_locale(s.lc_ctype.c_str(), true);
        if (ctype_enc == -1) {
            fprintf(stderr, "%s: could not find suitable encoding for locale \"%s\"\n", progname,
                    s.lc_ctype.c_str());
            fprintf(stderr, "Rerun %s with the -E option.\n", progname);
            fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
            exit(1);
        }
        if (!qx_valid_server_encoding_id(ctype_enc)) {
            fprintf(stderr, "%s: locale \"%s\" requires unsupported encoding \"%s\"\n", progname,
                    s.lc_ctype.c_str(), qx_encoding_to_char(ctype_enc));
            fprintf(stderr,
                    "Encoding \"%s\" is not allowed as a server-side encoding.\n"
                    "Rerun %s with a different locale selection.\n",
                    qx_encoding_to_char(ctype_enc), progname);
            exit(1);
        }
        c.encodingid = std::to_string(ctype_enc);
        printf("The default database encoding has accordingly been set to \"%s\".\n",
               qx_encoding_to_char(ctype_enc));
    }
    int chosen = atoi(c.encodingid.c_str());
    // The encoding must fit LC_COLLATE as well. Even an encoding taken from LC_CTYPE can fail here
    // when the two categories name different locales.
    if (!check_locale_encoding(s.lc_ctype, chosen) || !check_locale_encoding(s.lc_collate, chosen))
        exit(1);

    // Looked up even when the user named a configuration, because a poor match deserves a warning.
    // It is only a warning, and the user's choice stands.
    const char *matched = find_matching_ts_config(s.lc_ctype);
    if (s.default_text_search_config.empty()) {
        if (matched == nullptr) {
            printf("%s: could not find suitable text search configuration for locale \"%s\"\n",
                   progname, s.lc_ctype.c_str());
            s.default_text_search_config = "simple";
        } else {
            s.default_text_search_config = matched;
        }
    } else if (matched == nullptr) {
        printf("%s: warning: suitable text search configuration for locale \"%s\" is unknown\n",
               progname, s.lc_ctype.c_str());
    } else if (s.default_text_search_config != matched) {
        printf("%s: warning: specified text search configuration \"%s\" might not match locale "
               "\"%s\"\n",
               progname, s.default_text_search_config.c_str(), s.lc_ctype.c_str());
    }
    printf("The default text search configuration will be set to \"%s\".\n\n",
           s.default_text_search_config.c_str());
}

/* The configuration files. */

void setup_config(const Settings &s, const Context &c)
{
    printf("creating configuration files ... ");
    fflush(stdout);

    // The settings are made by turning commented lines of the sample into active ones. The tokens
    // must match the sample's text exactly: where one does not, the line stays a comment and the
    // server's default applies.
    Lines conflines = readfile(c.inputs.conf);
    conflines = replace_token(conflines, "#max_connections = 100",
                              strprintf("max_connections = %d", c.connection_count));
    conflines = replace_token(conflines, "#shared_buffers = 32MB",
                              "shared_buffers = " + buffers_text(c.n_buffers));
    conflines = replace_token(conflines, "#lc_messages = 'C'",
                              "lc_messages = '" + escape_quotes(s.lc_messages) + "'");
    conflines = replace_token(conflines, "#lc_monetary = 'C'",
                              "lc_monetary = '" + escape_quotes(s.lc_monetary) + "'");
    conflines = replace_token(conflines, "#lc_numeric = 'C'",
                              "lc_numeric = '" + escape_quotes(s.lc_numeric) + "'");
    conflines =
        replace_token(conflines, "#lc_time = 'C'", "lc_time = '" + escape_quotes(s.lc_time) + "'");
    static const char *const datestyles[] = {"datestyle = 'iso, ymd'", "datestyle = 'iso, dmy'",
                                             "datestyle = 'iso, mdy'"};
    // The table is in the order of the results of locale_date_order, so the result serves directly
    // as the index.
    conflines = replace_token(conflines, "#datestyle = 'iso, mdy'",
                              datestyles[locale_date_order(s.lc_time)]);
    conflines = replace_token(conflines, "#default_text_search_config = 'qx_catalog.simple'",
                              "default_text_search_config = 'qx_catalog." +
                                  escape_quotes(s.default_text_search_config) + "'");
    // Without a recognised zone both lines stay commented out, as they are in the sample.
    if (const char *zone = select_default_timezone(c.share_path); zone != nullptr) {
        conflines = replace_token(conflines, "#timezone = 'GMT'",
                                  "timezone = '" + escape_quotes(zone) + "'");
        conflines = replace_token(conflines, "#log_timezone = 'GMT'",
                                  "log_timezone = '" + escape_quotes(zone) + "'");
    }
    std::string path = s.qx_data + "/corvex.conf";
    // The complete file takes the place of the empty one from set_null_conf. The server runs that
    // follow read these settings.
    writefile(path, conflines);
    set_file_mode(path, S_IRUSR | S_IWUSR);

    Lines hbalines = readfile(c.inputs.hba);
    hbalines = replace_token(hbalines, "@remove-line-for-nolocal@", "");
    /* Without IPv6 the loopback line would make the file fail to load. */
    struct addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo *gai_result = nullptr;
    // AI_NUMERICHOST keeps this from asking a name server: the address is only parsed, and the
    // call fails where IPv6 addresses are not supported.
    if (getaddrinfo("::1", nullptr, &hints, &gai_result) != 0)
        hbalines = replace_token(hbalines, "host    all             all             ::1",
                                 "#host    all             all             ::1");
    else
        freeaddrinfo(gai_result);
    hbalines = replace_token(hbalines, "@authmethodhost@", s.authmethodhost);
    hbalines = replace_token(hbalines, "@authmethodlocal@", s.authmethodlocal);
    // The caution is put in only when trust was chosen for either connection type. Otherwise its
    // token is simply removed.
    hbalines = replace_token(hbalines, "@authcomment@", trusts_anyone(s) ? trust_comment : "");
    hbalines = replace_token(hbalines, "@default_username@", s.username);
    path = s.qx_data + "/qx_hba.conf";
    writefile(path, hbalines);
    set_file_mode(path, S_IRUSR | S_IWUSR);

    path = s.qx_data + "/qx_ident.conf";
    // Copied without any substitution.
    writefile(path, readfile(c.inputs.ident));
    set_file_mode(path, S_IRUSR | S_IWUSR);

    check_ok(c);
}

/* The server runs. */

void bootstrap_template1(const Settings &s, Context &c)
{
    printf("creating template1 database in %s/base/1 ... ", s.qx_data.c_str());
    fflush(stdout);

    Lines bki_lines = readfile(c.inputs.bki);
    std::string headerline = "# Corvex " QX_MAJORVERSION "\n";
    // The first line must carry this program's major version. A script from another installation
    // would otherwise fill the catalogs with the wrong contents.
    if (bki_lines.empty() || bki_lines[0] != headerline) {
        fprintf(stderr,
                "%s: input file \"%s\" does not belong to Corvex %s\n"
                "Check your installation or specify the correct path using the option -L.\n",
                progname, c.inputs.bki.c_str(), QX_VERSION);
        exit_nicely();
    }

    // The placeholders are plain words in the script, each replaced once per line. The values come
    // from this program's own build, so it and the server must be built alike.
    bki_lines = replace_token(bki_lines, "NAMEDATALEN", strprintf("%d", NAMEDATALEN));
    bki_lines = replace_token(bki_lines, "SIZEOF_POINTER", strprintf("%d", int(sizeof(void *))));
    // The pointer's alignment code is "i" where pointers have four bytes and "d" where they have
    // eight.
    bki_lines = replace_token(bki_lines, "ALIGNOF_POINTER", sizeof(void *) == 4 ? "i" : "d");
    bki_lines = replace_token(bki_lines, "FLOAT4PASSBYVAL", FLOAT4PASSBYVAL ? "true" : "false");
    bki_lines = replace_token(bki_lines, "FLOAT8PASSBYVAL", FLOAT8PASSBYVAL ? "true" : "false");
    bki_lines = replace_token(bki_lines, "CORVEX", s.username);
    bki_lines = replace_token(bki_lines, "ENCODING", c.encodingid);
    bki_lines = replace_token(bki_lines, "LC_COLLATE", escape_quotes(s.lc_collate));
    bki_lines = replace_token(bki_lines, "LC_CTYPE", escape_quotes(s.lc_ctype));

    /* The server starts with the cluster's locale and no client encoding. */
    setenv("LC_COLLATE", s.lc_collate.c_str(), 1);
    setenv("LC_CTYPE", s.lc_ctype.c_str(), 1);
    // LC_ALL overrides the separate LC_ variables, so left in place it would defeat the two just
    // set. The changes remain in our environment and are inherited by the later server runs too.
    unsetenv("LC_ALL");
    unsetenv("QXCLIENTENCODING");

    std::vector<std::string> args = {"--boot", "-x1", bootstrap_switches};
    if (s.debug) {
        args.push_back("-d");
        args.push_back("5");
    }
    // Output is not discarded in this run, unlike in the single-user steps, so the server's
    // messages can be seen, including those asked for with -d.
    ServerRun run = popen_check(c, args, false);
    for (const std::string &line : bki_lines)
        write_piece(c, run, line);
    pclose_server(run);
    check_ok(c);
}

// Takes away public access to the catalog of roles early on. setup_privileges, which later opens
// catalogs to public reading, touches only those without an access list.
void setup_auth(Context &c)
{
    printf("initializing qx_authid ... ");
    fflush(stdout);
    run_single_user(c, {"REVOKE ALL on qx_authid FROM public;\n"}, false);
}

/*
 * Reads the password file's first line at the start, so that a missing or empty file
 * fails before the data directory is touched. Its permissions are not
 * checked (a file made with "echo pw > file" is 0644): mkcluster warns that
 * others can read it and goes on.
 */
void read_pwfile(const Settings &s, Context &c)
{
    FILE *pwf = fopen(s.pwfilename, "r");
    if (pwf == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, s.pwfilename,
                strerror(errno));
        // Nothing has been created at this point, so exit_nicely only ends the program.
        exit_nicely();
    }
    struct stat st;
    // Asks about the open stream and not the name, so the mode is that of the very file being
    // read.
    if (fstat(fileno(pwf), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        fprintf(stderr, "%s: warning: password file \"%s\" can be read by other users\n", progname, s.pwfilename);
    /* The whole first line, however long: a password is never cut short. */
    char *line = nullptr;
    size_t linecap = 0;
    errno = 0;
    if (getline(&line, &linecap, pwf) <= 0) {
        fprintf(stderr, "%s: could not read password from file \"%s\": %s\n", progname, s.pwfilename,
                strerror(errno));
        // getline may have allocated the buffer even though it failed, so it is freed on this path
        // as well.
        free(line);
        fclose(pwf);
        exit_nicely();
    }
    fclose(pwf);
    c.pwfile_password = line;
    free(line);
    // Removes a line end of either kind, so a file with carriage returns gives the same password.
    while (!c.pwfile_password.empty() && (c.pwfile_password.back() == '\n' || c.pwfile_password.back() == '\r'))
        c.pwfile_password.pop_back();
}

void get_set_pwd(const Settings &s, Context &c)
{
    std::string password;
    // The prompt and the file exclude each other, which check_authentication has made sure of. A
    // typed password is asked for twice, because a slip could not be seen on the screen.
    if (s.pwprompt) {
        char *pwd1 = simple_prompt("Enter new superuser password: ", 100, false);
        char *pwd2 = simple_prompt("Enter it again: ", 100, false);
        bool same = strcmp(pwd1, pwd2) == 0;
        password = pwd1;
        free(pwd1);
        free(pwd2);
        if (!same) {
            fprintf(stderr, "Passwords didn't match.\n");
            exit_nicely();
        }
    } else {
        password = c.pwfile_password;
        // Overwritten once it has been copied, since no later step uses it.
        std::fill(c.pwfile_password.begin(), c.pwfile_password.end(), '\0');
    }

    printf("setting password ... ");
    fflush(stdout);
    /* Sent in its MD5 form, which the server stores as given: the clear text never reaches it. */
    char md5[36];
    // The buffer has room for the "md5" prefix, 32 hexadecimal digits and the terminator, 36 bytes
    // in all.
    if (!qx_md5_encrypt(password.c_str(), s.username.c_str(), s.username.size(), md5)) {
        fprintf(stderr, "%s: out of memory\n", progname);
        exit_nicely();
    }
    std::fill(password.begin(), password.end(), '\0');
    /* A name with a double quote was refused at the start, so quoting it is enough. */
    run_single_user(c, {"ALTER USER \"" + s.username + "\" WITH PASSWORD E'" + escape_quotes(md5) + "';\n"}, false);
}

void setup_depend(Context &c)
{
    printf("initializing dependencies ... ");
    fflush(stdout);
    // Starts from empty dependency tables and then adds a pin row for each object present now. The
    // step runs before the views, dictionaries and information schema are created, so those get no
    // pin and can still be dropped.
    Lines statements = {"DELETE FROM qx_depend;\n", "VACUUM qx_depend;\n",
                        "DELETE FROM qx_shdepend;\n", "VACUUM qx_shdepend;\n"};
    // Each row names the object as the one depended upon and leaves the dependent side zero:
    // nothing in particular depends on it, it is just marked 'p'.
    auto pin = [&](const char *catalog) {
        statements.push_back(strprintf(
            "INSERT INTO qx_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM %s;\n", catalog));
    };
    for (const char *catalog : {"qx_class", "qx_proc", "qx_type", "qx_cast", "qx_constraint",
                                "qx_attrdef", "qx_language", "qx_operator", "qx_opclass",
                                "qx_opfamily", "qx_amop", "qx_amproc", "qx_rewrite", "qx_trigger"})
        pin(catalog);
    // Only the schemas whose names begin with qx are pinned. The public schema is left out, so
    // that its owner may remove it.
    statements.push_back("INSERT INTO qx_depend SELECT 0,0,0, tableoid,oid,0, 'p'  FROM "
                         "qx_namespace     WHERE nspname LIKE 'qx%';\n");
    for (const char *catalog :
         {"qx_ts_parser", "qx_ts_dict", "qx_ts_template", "qx_ts_config", "qx_collation"})
        pin(catalog);
    // Roles are shared by all databases and so are pinned in the shared table, where the dependent
    // side has one more column.
    statements.push_back(
        "INSERT INTO qx_shdepend SELECT 0,0,0,0, tableoid,oid, 'p'  FROM qx_authid;\n");
    run_single_user(c, statements, false);
}

void setup_sysviews(Context &c)
{
    printf("creating system views ... ");
    fflush(stdout);
    // The script is sent with -j because a view definition runs over several lines.
    run_single_user(c, readfile(c.inputs.system_views), true);
}

void setup_description(Context &c)
{
    printf("loading system objects' descriptions ... ");
    fflush(stdout);
    // The order counts. Each text file is loaded into a temporary table and joined with qx_class
    // to turn catalog names into oids. The last statement then reads the descriptions just stored,
    // to describe functions that implement operators. It skips those already described and those
    // of deprecated operators, and coalesce keeps operators without a description from dropping
    // out of the NOT LIKE test.
    run_single_user(
        c,
        {"CREATE TEMP TABLE tmp_qx_description ( \tobjoid oid, \tclassname name, \tobjsubid int4, "
         "\tdescription text) WITHOUT OIDS;\n",
         "COPY tmp_qx_description FROM E'" + escape_quotes(c.inputs.desc) + "';\n",
         "INSERT INTO qx_description  SELECT t.objoid, c.oid, t.objsubid, t.description   FROM "
         "tmp_qx_description t, qx_class c     WHERE c.relname = t.classname;\n",
         "CREATE TEMP TABLE tmp_qx_shdescription (  objoid oid,  classname name,  description "
         "text) WITHOUT OIDS;\n",
         "COPY tmp_qx_shdescription FROM E'" + escape_quotes(c.inputs.shdesc) + "';\n",
         "INSERT INTO qx_shdescription  SELECT t.objoid, c.oid, t.description   FROM "
         "tmp_qx_shdescription t, qx_class c    WHERE c.relname = t.classname;\n",
         "INSERT INTO qx_description   SELECT p_oid, (SELECT oid FROM qx_class WHERE relname = "
         "'qx_proc'), 0,     'implementation of ' || oprname || ' operator'   FROM (SELECT "
         "p.oid AS p_oid, o.oprname, coalesce(obj_description(o.oid, 'qx_operator'), '') AS "
         "opdesc     FROM qx_proc p JOIN qx_operator o ON o.oprcode = p.oid) AS f   WHERE opdesc "
         "NOT LIKE 'deprecated%' AND   NOT EXISTS (SELECT 1 FROM qx_description     WHERE objoid "
         "= p_oid AND classoid = (SELECT oid FROM qx_class WHERE relname = 'qx_proc'));\n"},
        false);
}

// Starts no server and creates nothing. The line is printed so that the list of steps stays
// complete.
void setup_collation()
{
    printf("creating collations ... ");
    fflush(stdout);
    printf("not supported on this platform\n");
    fflush(stdout);
}

void setup_conversion(Context &c)
{
    printf("creating conversions ... ");
    fflush(stdout);
    Lines statements;
    // The script drops each conversion before creating it. A new cluster has none to drop, so
    // those lines are left out. Filtering by line relies on each statement having its own line.
    for (std::string &line : readfile(c.inputs.conversion))
        if (line.find("DROP CONVERSION") == std::string::npos)
            statements.push_back(std::move(line));
    run_single_user(c, statements, false);
}

void setup_dictionary(Context &c)
{
    printf("creating dictionaries ... ");
    fflush(stdout);
    run_single_user(c, readfile(c.inputs.dictionary), true);
}

void setup_privileges(const Settings &s, Context &c)
{
    printf("setting privileges on built-in objects ... ");
    fflush(stdout);
    // The update gives public read access to the catalogs that have no access list yet, leaving
    // earlier restrictions alone. The two REVOKE lines must follow it, as they take back part of
    // what it has just granted.
    Lines statements = {
        "UPDATE qx_class   SET relacl = E'{\"=r/\\\\\"$CORVEX_SUPERUSERNAME\\\\\"\"}'   WHERE "
        "relkind IN ('r', 'v', 'S') AND relacl IS NULL;\n",
        "GRANT USAGE ON SCHEMA qx_catalog TO PUBLIC;\n",
        "GRANT CREATE, USAGE ON SCHEMA public TO PUBLIC;\n",
        "REVOKE ALL ON qx_largeobject FROM PUBLIC;\n",
        /* Mapping options may hold passwords: PUBLIC reads every column but those. */
        "REVOKE ALL ON qx_user_mapping FROM PUBLIC;\n",
        "GRANT SELECT (oid, umuser, umserver) ON qx_user_mapping TO PUBLIC;\n"};
    /*
     * The name sits inside a quoted element of an array literal inside an
     * E'' literal; it holds no double quote or backslash (checked at start),
     * so only its single quotes need doubling.
     */
    std::string in_acl = escape_quotes(s.username);
    // For a superuser bob the text sent is E'{"=r/\\"bob\\""}'. The E'' literal turns that into
    // {"=r/\"bob\""}, and the array element is then =r/"bob", which means read access for
    // everyone, granted by bob.
    run_single_user(c, replace_token(statements, "$CORVEX_SUPERUSERNAME", in_acl), false);
}

/* The version as the information schema writes it: "09.02.0000", then any suffix. */
std::string info_version()
{
    // Taking 5.6.7x as an example, the suffix after the last digit is "x", the three numbers are
    // 5, 6 and 7, and the result is 05.06.0007x.
    std::string version = QX_VERSION;
    size_t last_digit = version.find_last_of("0123456789");
    std::string suffix = last_digit == std::string::npos ? "" : version.substr(last_digit + 1);
    long major = 0, minor = 0, micro = 0;
    char *endptr = nullptr;
    major = strtol(version.c_str(), &endptr, 10);
    // The + 1 steps over the separator. Where the text ends early, the remaining numbers stay 0.
    if (*endptr != '\0')
        minor = strtol(endptr + 1, &endptr, 10);
    if (*endptr != '\0')
        micro = strtol(endptr + 1, &endptr, 10);
    return strprintf("%02ld.%02ld.%04ld%s", major, minor, micro, suffix.c_str());
}

void setup_schema(Context &c)
{
    printf("creating information schema ... ");
    fflush(stdout);
    {
        // This run is spelled out instead of using run_single_user, whose check_ok would print
        // "ok" halfway through the step. The second run prints it for both.
        std::vector<std::string> args(std::begin(backend_options), std::end(backend_options));
        args.push_back("-j");
        args.push_back("template1");
        ServerRun run = popen_check(c, args, true);
        // A failed write is only noted here. The check at the end of the second run reports it.
        for (const std::string &line : readfile(c.inputs.info_schema))
            write_piece(c, run, line);
        pclose_server(run);
    }
    // A separate run, as these are statements of one line each and go without -j. They need the
    // tables that the first run created.
    run_single_user(c,
                    {"UPDATE information_schema.sql_implementation_info   SET character_value = '" +
                         escape_quotes(info_version()) +
                         "'   WHERE implementation_info_name = 'DBMS VERSION';\n",
                     "COPY information_schema.sql_features   (feature_id, feature_name, "
                     "sub_feature_id,   sub_feature_name, is_supported, comments)  FROM E'" +
                         escape_quotes(c.inputs.features) + "';\n"},
                    false);
}

void load_plqxsql(Context &c)
{
    printf("loading PL/qxSQL server-side language ... ");
    fflush(stdout);
    // Installed in template1 before the copies are made, so template0 and the corvex database have
    // the language too.
    run_single_user(c, {"CREATE EXTENSION plqxsql;\n"}, false);
}

void vacuum_db(Context &c)
{
    printf("vacuuming database template1 ... ");
    fflush(stdout);
    // Done as the last change to template1 before it is copied, so that both copies start out
    // compact, analyzed and frozen.
    run_single_user(c, {"ANALYZE;\n", "VACUUM FULL;\n", "VACUUM FREEZE;\n"}, false);
}

void make_template0(Context &c)
{
    printf("copying template1 to template0 ... ");
    fflush(stdout);
    // The flags are set after the copy exists: template0 may be used as a template but takes no
    // connections, which keeps it unmodified. The final VACUUM FULL clears away the row versions
    // that these updates left in qx_database.
    run_single_user(c,
                    {"CREATE DATABASE template0;\n",
                     "UPDATE qx_database SET \tdatistemplate = 't', \tdatallowconn = 'f'     WHERE "
                     "datname = 'template0';\n",
                     "UPDATE qx_database SET datlastsysoid =     (SELECT oid FROM qx_database     "
                     "WHERE datname = 'template0');\n",
                     "REVOKE CREATE,TEMPORARY ON DATABASE template1 FROM public;\n",
                     "REVOKE CREATE,TEMPORARY ON DATABASE template0 FROM public;\n",
                     "COMMENT ON DATABASE template0 IS 'unmodifiable empty database';\n",
                     "VACUUM FULL qx_database;\n"},
                    false);
}

void make_corvex(Context &c)
{
    printf("copying template1 to corvex ... ");
    fflush(stdout);
    // Made after template0, likewise from template1, since no other template is named.
    run_single_user(c,
                    {"CREATE DATABASE corvex;\n",
                     "COMMENT ON DATABASE corvex IS 'default administrative connection database';\n"},
                    false);
}

/* Start-up checks. */

std::string set_input(const Context &c, const char *filename) { return std::string(c.share_path) + "/" + filename; }

// Returns only for a regular file that can be reached, and otherwise ends the program. Running
// this at the start means that a damaged installation is noticed before the data directory is
// created.
void check_input(const std::string &path)
{
    struct stat statbuf;
    if (stat(path.c_str(), &statbuf) != 0) {
        if (errno == ENOENT)
            fprintf(stderr, "%s: file \"%s\" does not exist\n", progname, path.c_str());
        else
            fprintf(stderr, "%s: could not access file \"%s\": %s\n", progname, path.c_str(),
                    strerror(errno));
    } else if (!S_ISREG(statbuf.st_mode)) {
        fprintf(stderr, "%s: file \"%s\" is not a regular file\n", progname, path.c_str());
    } else {
        return;
    }
    fprintf(stderr, "This might mean you have a corrupted installation or identified\n"
                    "the wrong directory with the invocation option -L.\n");
    exit(1);
}

/* A method is valid as listed, or as a listed method followed by a blank and options. */
void check_authmethod_valid(const char *authmethod, const char *const *valid, size_t count,
                            const char *conntype)
{
    for (size_t i = 0; i < count; i++) {
        if (strcmp(authmethod, valid[i]) == 0)
            return;
        // "ldap server=x" has its blank at position 4, the length of "ldap", and the text before
        // it matches, so it is accepted. "ldapx y" is refused, because its blank is at position 5.
        const char *blank = strchr(authmethod, ' ');
        if (blank != nullptr && size_t(blank - authmethod) == strlen(valid[i]) &&
            strncmp(authmethod, valid[i], strlen(valid[i])) == 0)
            return;
    }
    fprintf(stderr, "%s: invalid authentication method \"%s\" for \"%s\" connections\n", progname,
            authmethod, conntype);
    exit(1);
}

/*
 * The superuser's name goes into the catalog script between double quotes and
 * into statements that run one per line: refuse what would break out of
 * either, and what no role name can hold.
 */
void check_superuser_name(const std::string &name)
{
    const char *why = nullptr;
    // The size test uses >= because one of the NAMEDATALEN bytes is for the terminator. The
    // characters are read as unsigned, so bytes from 0x80 up, as in UTF-8 names, are allowed and
    // not mistaken for control characters.
    if (name.empty())
        why = "it is empty";
    else if (name.size() >= NAMEDATALEN)
        why = "it is longer than 63 bytes";
    else
        for (unsigned char c : name)
            if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
                why = "it contains a control character, a double quote or a backslash";
                break;
            }
    if (why != nullptr) {
        fprintf(stderr, "%s: invalid superuser name \"%s\": %s\n", progname, name.c_str(), why);
        exit(1);
    }
}

std::string get_id()
{
    // The effective user counts, as the files will belong to that account. Root is refused because
    // the server must not run with its rights.
    uid_t euid = geteuid();
    if (euid == 0) {
        fprintf(stderr,
                "%s: cannot be run as root\n"
                "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                "own the server process.\n",
                progname);
        exit(1);
    }
    // getpwuid also returns null when there is simply no such user, without setting errno.
    // Clearing it first lets the message tell the two cases apart.
    errno = 0;
    struct passwd *pw = getpwuid(euid);
    if (pw == nullptr) {
        fprintf(stderr, "%s: could not obtain information about current user: %s\n", progname,
                errno != 0 ? strerror(errno) : "user does not exist");
        exit(1);
    }
    return pw->pw_name;
}

/*
 * The options, in the order getopt must see them: it lists the candidates
 * of an ambiguous abbreviation in this order, which the help's grouping
 * does not follow.
 */
std::vector<fe_options::Option> option_table(Settings &s)
{
    // These helpers make an action that stores the argument in one setting. The actions hold
    // references into s, so s must outlive the table.
    auto keep = [](std::string &setting) { return [&setting](const char *arg) { setting = arg; }; };
    // Stores only the pointer, so the argument text must remain in place for the whole run, as the
    // strings of argv do.
    auto point = [](const char *&setting) { return [&setting](const char *arg) { setting = arg; }; };
    auto set = [](bool &flag) { return [&flag](const char *) { flag = true; }; };
    static const char *const lc_help = "set default locale in the respective category for\n"
                                       "new databases (default taken from environment)";
    return {
        {"qxdata", 'D', "DATADIR", "location for this database cluster", keep(s.qx_data)},
        {"encoding", 'E', "ENCODING", "set default encoding for new databases",
         [&s](const char *arg) {
             s.encoding = arg;
             s.encoding_given = true;
         }},
        {"locale", 0, "LOCALE", "set default locale for new databases", keep(s.locale)},
        {"lc-collate", 0, "LOCALE", lc_help, keep(s.lc_collate)},
        {"lc-ctype", 0, "LOCALE", lc_help, keep(s.lc_ctype)},
        {"lc-monetary", 0, "LOCALE", lc_help, keep(s.lc_monetary)},
        {"lc-numeric", 0, "LOCALE", lc_help, keep(s.lc_numeric)},
        {"lc-time", 0, "LOCALE", lc_help, keep(s.lc_time)},
        {"lc-messages", 0, "LOCALE", lc_help, keep(s.lc_messages)},
        {"no-locale", 0, nullptr, "equivalent to --locale=C", [&s](const char *) { s.locale = "C"; }},
        {"text-search-config", 'T', "CFG", "default text search configuration", keep(s.default_text_search_config)},
        {"auth", 'A', "METHOD", "default authentication method for local connections",
         [&s](const char *arg) {
             // Sets both types, so the order on the command line matters: a later --auth-local or
             // --auth-host refines -A, while an earlier one is overwritten.
             s.authmethodlocal = s.authmethodhost = arg;
             /* Each connection type gets the nearest method it supports. */
             if (strcmp(arg, "ident") == 0)
                 s.authmethodlocal = "peer";
             else if (strcmp(arg, "peer") == 0)
                 s.authmethodhost = "ident";
         }},
        {"auth-local", 0, "METHOD", "default authentication method for local-socket connections",
         point(s.authmethodlocal)},
        {"auth-host", 0, "METHOD", "default authentication method for local TCP/IP connections",
         point(s.authmethodhost)},
        {"pwprompt", 'W', nullptr, "prompt for a password for the new superuser", set(s.pwprompt)},
        {"pwfile", 0, "FILE", "read password for the new superuser from file", point(s.pwfilename)},
        {"username", 'U', "NAME", "database superuser name", keep(s.username)},
        {"xlogdir", 'X', "XLOGDIR", "location for the transaction log directory", point(s.xlog_dir)},
        {"debug", 'd', nullptr, "generate lots of debugging output",
         [&s](const char *) {
             s.debug = true;
             printf("Running in debug mode.\n");
         }},
        {"noclean", 'n', nullptr, "do not clean up after errors",
         [&s](const char *) {
             s.noclean = true;
             printf("Running in noclean mode.  Mistakes will not be cleaned up.\n");
         }},
        {"show", 's', nullptr, "show internal settings", set(s.show_setting)},
        {nullptr, 'L', "DIRECTORY", "where to find the input files", point(s.share_path_option)},
        /* answered before the options are parsed */
        {"version", 'V', nullptr, "output version information, then exit", nullptr},
        {"help", '?', nullptr, "show this help, then exit", nullptr},
    };
}

void usage()
{
    using fe_options::show;
    using fe_options::text;
    // The rows fix the grouping of the help, while names, operands and descriptions come from
    // option_table. A new option needs an entry in both to be shown.
    const std::vector<fe_options::HelpRow> rows = {
        text("\nOptions:\n"),
        show("--auth"),
        show("--auth-host"),
        show("--auth-local"),
        fe_options::show_operand_too("--qxdata"),
        show("--encoding"),
        show("--locale"),
        fe_options::show_together(
            {{"--lc-collate", "--lc-ctype", "--lc-messages"}, {"--lc-monetary", "--lc-numeric", "--lc-time"}}),
        show("--no-locale"),
        show("--pwfile"),
        show("--text-search-config"),
        show("--username"),
        show("--pwprompt"),
        show("--xlogdir"),
        text("\nLess commonly used options:\n"),
        show("--debug"),
        show("-L"),
        show("--noclean"),
        show("--show"),
        text("\nOther options:\n"),
        show("--version"),
        show("--help"),
        text("\nIf the data directory is not specified, the environment variable QXDATA\n"
             "is used.\n"
             "\nReport bugs to <bugs@corvex.invalid>.\n"),
    };
    printf("%s initializes a Corvex database cluster.\n\n", progname);
    printf("Usage:\n");
    printf("  %s [OPTION]... [DATADIR]\n", progname);
    // option_table needs settings to refer to, even if only its texts are wanted.
    Settings unused; /* for the help alone; no action runs */
    fputs(fe_options::help_text(option_table(unused), rows, {28, true, true}).c_str(), stdout);
}

void make_data_directory(const Settings &s, const Context &c)
{
    // Result 0 means that the directory does not exist, 1 that it is empty and 2 that it holds
    // something. Other results are errors, with the reason in errno.
    switch (qx_check_dir(s.qx_data.c_str())) {
    case 0:
        printf("creating directory %s ... ", s.qx_data.c_str());
        fflush(stdout);
        mkdatadir(s, nullptr);
        // The flag must be set before check_ok, which may itself go to exit_nicely. It must not be
        // set before the directory has been made either.
        undo.data_dir_created = true; /* ours from here, even when a signal ends this step */
        check_ok(c);
        break;
    case 1:
        printf("fixing permissions on existing directory %s ... ", s.qx_data.c_str());
        fflush(stdout);
        if (chmod(s.qx_data.c_str(), S_IRWXU) != 0) {
            fprintf(stderr, "%s: could not change permissions of directory \"%s\": %s\n", progname,
                    s.qx_data.c_str(), strerror(errno));
            exit_nicely();
        }
        undo.data_dir_reused = true; /* ours from here, even when a signal ends this step */
        check_ok(c);
        break;
    case 2:
        fprintf(stderr, "%s: directory \"%s\" exists but is not empty\n", progname, s.qx_data.c_str());
        fprintf(stderr,
                "If you want to create a new database system, either remove or empty\n"
                "the directory \"%s\" or run %s\n"
                "with an argument other than \"%s\".\n",
                s.qx_data.c_str(), progname, s.qx_data.c_str());
        // No flag is set, so the user's files are left alone.
        exit(1);
    default:
        fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, s.qx_data.c_str(),
                strerror(errno));
        exit_nicely();
    }
}

void make_xlog_directory(Settings &s, const Context &c)
{
    // Static because s.xlog_dir is made to point at it and is read after this function has
    // returned.
    static char xlog_path[MAXQXPATH];
    // The length has to be tested before the strcpy into the fixed buffer.
    if (strlen(s.xlog_dir) >= MAXQXPATH) {
        fprintf(stderr, "%s: transaction log directory location is too long\n", progname);
        exit_nicely();
    }
    strcpy(xlog_path, s.xlog_dir);
    canonicalize_path(xlog_path);
    s.xlog_dir = xlog_path;
    undo.xlog_dir = xlog_path;
    // A relative target of a symbolic link is resolved from the link's own directory, here the
    // data directory, and not from where the user typed it.
    if (xlog_path[0] != '/') {
        fprintf(stderr, "%s: transaction log directory location must be an absolute path\n",
                progname);
        exit_nicely();
    }
    switch (qx_check_dir(xlog_path)) {
    case 0:
        printf("creating directory %s ... ", xlog_path);
        fflush(stdout);
        if (qx_mkdir_p(xlog_path, S_IRWXU) != 0) {
            fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, xlog_path,
                    strerror(errno));
            exit_nicely();
        }
        undo.xlog_dir_created = true; /* ours from here, even when a signal ends this step */
        check_ok(c);
        break;
    case 1:
        printf("fixing permissions on existing directory %s ... ", xlog_path);
        fflush(stdout);
        if (chmod(xlog_path, S_IRWXU) != 0) {
            fprintf(stderr, "%s: could not change permissions of directory \"%s\": %s\n", progname,
                    xlog_path, strerror(errno));
            exit_nicely();
        }
        undo.xlog_dir_reused = true; /* ours from here, even when a signal ends this step */
        check_ok(c);
        break;
    case 2:
        fprintf(stderr, "%s: directory \"%s\" exists but is not empty\n", progname, xlog_path);
        fprintf(stderr,
                "If you want to store the transaction log there, either\n"
                "remove or empty the directory \"%s\".\n",
                xlog_path);
        // The data directory made a moment ago is removed again. The log directory is not flagged,
        // so its contents stay.
        exit_nicely();
    default:
        fprintf(stderr, "%s: could not access directory \"%s\": %s\n", progname, xlog_path,
                strerror(errno));
        exit_nicely();
    }
    // The link takes the place of the qx_xlog subdirectory. It must exist before the
    // subdirectories are made, so that qx_xlog/archive_status is created at the other location.
    std::string linkloc = s.qx_data + "/qx_xlog";
    if (symlink(xlog_path, linkloc.c_str()) != 0) {
        fprintf(stderr, "%s: could not create symbolic link \"%s\": %s\n", progname,
                linkloc.c_str(), strerror(errno));
        exit_nicely();
    }
}

/* Parses the options into the settings; the data directory may also come as the one operand. */
void parse_command_line(int argc, char *argv[], Settings &s)
{
    int first = fe_options::parse_options(argc, argv, option_table(s), progname);
    // The operand is taken only if -D was not used. With both given it stays in the list and is
    // reported as one argument too many.
    if (first < argc && s.qx_data.empty()) {
        s.qx_data = argv[first];
        first++;
    }
    if (first < argc) {
        fprintf(stderr, "%s: too many command-line arguments (first is \"%s\")\n", progname,
                argv[first]);
        fprintf(stderr, "Try \"%s --help\" for more information.\n", progname);
        exit(1);
    }

}

/* Settles the authentication methods and refuses the combinations that cannot work. */
void check_authentication(Settings &s)
{
    // Refused early, since get_set_pwd would otherwise have two sources for one password.
    if (s.pwprompt && s.pwfilename) {
        fprintf(stderr, "%s: password prompt and password file cannot be specified together\n",
                progname);
        exit(1);
    }

    /*
     * No method given means the safe defaults, not trust: the local socket
     * trusts the kernel's word on who is connecting, TCP/IP asks for a password.
     */
    if (s.authmethodlocal[0] == '\0')
        s.authmethodlocal = "peer";
    if (s.authmethodhost[0] == '\0')
        s.authmethodhost = "md5";
    // Checked after the defaults are in, each against the list for its own type of connection.
    check_authmethod_valid(s.authmethodlocal, local_auth_methods, std::size(local_auth_methods),
                           "local");
    check_authmethod_valid(s.authmethodhost, host_auth_methods, std::size(host_auth_methods),
                           "host");
    auto password_method = [](const char *m) {
        return strcmp(m, "md5") == 0 || strcmp(m, "password") == 0;
    };
    // If both types ask for a password and none is set, the superuser could not log in at all. One
    // type without a password is enough: the defaults, peer and md5, pass this test.
    if (password_method(s.authmethodlocal) && password_method(s.authmethodhost) && !s.pwprompt &&
        !s.pwfilename) {
        fprintf(stderr, "%s: must specify a password for the superuser to enable %s authentication\n",
                progname, s.authmethodlocal);
        exit(1);
    }

}

/* The data directory: -D, the operand or QXDATA, canonical, and exported for the programs run later. */
void find_data_directory(Settings &s)
{
    // The environment variable is used only when the command line named no directory. An empty
    // value counts as unset.
    if (s.qx_data.empty()) {
        const char *env = getenv("QXDATA");
        if (env != nullptr && env[0] != '\0') {
            s.qx_data = env;
        } else {
            fprintf(stderr,
                    "%s: no data directory specified\n"
                    "You must identify the directory where the data for this database system\n"
                    "will reside.  Do this with either the invocation option -D or the\n"
                    "environment variable QXDATA.\n",
                    progname);
            exit(1);
        }
    }
    // The copy into the fixed buffer below relies on this limit. The size must be less than
    // MAXQXPATH, to leave room for the terminator.
    if (s.qx_data.size() >= MAXQXPATH) {
        fprintf(stderr, "%s: data directory path is too long\n", progname);
        exit(1);
    }
    {
        char tidy[MAXQXPATH];
        strcpy(tidy, s.qx_data.c_str());
        canonicalize_path(tidy);
        s.qx_data = tidy;
    }
    // The server runs find the data directory through this variable, as none of their argument
    // lists names it.
    setenv("QXDATA", s.qx_data.c_str(), 1);

}

/* Finds the server program beside this one, and the directory of the input files. */
void find_programs(const char *argv0, const Settings &s, Context &c)
{
    // The server must come from the same build as this program, so its version text is compared as
    // well. -1 means that it was not found, and another negative result that the version differs.
    int ret = find_other_exec(argv0, "corvex", QX_BACKEND_VERSIONSTR, c.backend_exec);
    if (ret < 0) {
        char full_path[MAXQXPATH];
        // Only needed to name this program's location in the message. If even that is unknown, its
        // plain name is used.
        if (find_my_exec(argv0, full_path) < 0)
            snprintf(full_path, sizeof(full_path), "%s", progname);
        if (ret == -1)
            fprintf(stderr,
                    "The program \"corvex\" is needed by %s but was not found in the\n"
                    "same directory as \"%s\".\n"
                    "Check your installation.\n",
                    progname, full_path);
        else
            fprintf(stderr,
                    "The program \"corvex\" was found by \"%s\"\n"
                    "but was not the same version as %s.\n"
                    "Check your installation.\n",
                    full_path, progname);
        exit(1);
    }

    // The directory is what remains of the server's path once the last separator is overwritten.
    strcpy(c.bin_path, c.backend_exec);
    *last_dir_separator(c.bin_path) = '\0';
    canonicalize_path(c.bin_path);

    // Without -L the share directory is worked out from the place where the server was found, so
    // an installation that was moved as a whole still works.
    if (s.share_path_option == nullptr) {
        get_share_path(c.backend_exec, c.share_path);
    } else {
        if (s.share_path_option[0] != '/') {
            fprintf(stderr, "%s: input file location must be an absolute path\n", progname);
            exit(1);
        }
        if (strlen(s.share_path_option) >= MAXQXPATH) {
            fprintf(stderr, "%s: input file location is too long\n", progname);
            exit(1);
        }
        strcpy(c.share_path, s.share_path_option);
    }
    canonicalize_path(c.share_path);

}

/*
 * Names the superuser and the input files, shows the settings when asked
 * (-s ends there) and checks every input file is there.
 */
void find_inputs(Settings &s, Context &c)
{
    // Also refuses root, so even -s does not work for that account. The account's name becomes the
    // superuser name unless -U gives another.
    c.effective_user = get_id();
    if (s.username.empty())
        s.username = c.effective_user;
    check_superuser_name(s.username);

    InputFiles &in = c.inputs;
    in.bki = set_input(c, "corvex.bki");
    in.desc = set_input(c, "corvex.description");
    in.shdesc = set_input(c, "corvex.shdescription");
    in.hba = set_input(c, "qx_hba.conf.sample");
    in.ident = set_input(c, "qx_ident.conf.sample");
    in.conf = set_input(c, "corvex.conf.sample");
    in.conversion = set_input(c, "conversion_create.sql");
    in.dictionary = set_input(c, "snowball_create.sql");
    in.info_schema = set_input(c, "information_schema.sql");
    in.features = set_input(c, "sql_features.txt");
    in.system_views = set_input(c, "system_views.sql");

    // With -d the settings are shown and the run goes on. With -s it stops here with status 0,
    // before the input files are checked, so the paths can be looked at even if a file is missing.
    if (s.show_setting || s.debug) {
        fprintf(stderr,
                "VERSION=%s\nQXDATA=%s\nshare_path=%s\nQXPATH=%s\nCORVEX_SUPERUSERNAME=%s\n"
                "CORVEX_BKI=%s\nCORVEX_DESCR=%s\nCORVEX_SHDESCR=%s\nCORVEX_CONF_SAMPLE=%s\n"
                "QX_HBA_SAMPLE=%s\nQX_IDENT_SAMPLE=%s\n",
                QX_VERSION, s.qx_data.c_str(), c.share_path, c.bin_path, s.username.c_str(),
                in.bki.c_str(), in.desc.c_str(), in.shdesc.c_str(), in.conf.c_str(),
                in.hba.c_str(), in.ident.c_str());
        if (s.show_setting)
            exit(0);
    }

    for (const std::string *input : {&in.bki, &in.desc, &in.shdesc, &in.hba, &in.ident,
                                     &in.conf, &in.conversion, &in.dictionary,
                                     &in.info_schema, &in.features, &in.system_views})
        check_input(*input);

}

/* Files only the owner can read; a signal or a closed pipe cleans up rather than leave half a cluster. */
void trap_signals()
{
    // The server processes started later inherit this mask, so the files they create are closed to
    // other users too.
    umask(S_IRWXG | S_IRWXO);
    // Before this point a signal just ends the program, which does no harm as nothing has been
    // created.
    zqsignal(SIGHUP, trapsig);
    zqsignal(SIGINT, trapsig);
    zqsignal(SIGQUIT, trapsig);
    zqsignal(SIGTERM, trapsig);
    // Ignored, so that writing to a server that has died returns an error to write_piece instead
    // of killing us before the clean-up. exec_server restores the default for the child.
    zqsignal(SIGPIPE, SIG_IGN);

}

/* The data directory, the log directory if elsewhere, and the subdirectories. */
void make_directories(Settings &s, const Context &c)
{
    // The path and the --noclean choice must be in undo before the first directory is made, as
    // exit_nicely may be called from any step after that.
    undo.data_dir = s.qx_data;
    undo.keep = s.noclean;
    make_data_directory(s, c);
    if (s.xlog_dir[0] != '\0')
        make_xlog_directory(s, c);

    printf("creating subdirectories ... ");
    fflush(stdout);
    // When the log directory lies elsewhere, qx_xlog already exists as a link at this point.
    for (const char *subdir : data_subdirectories)
        mkdatadir(s, subdir);
    check_ok(c);

}

/* The version files and configuration, then template1 bootstrapped and filled, template0 and the first database copied from it. */
void create_databases(const Settings &s, Context &c)
{
    // The version file and the empty configuration must be there first, since the trial runs start
    // the server on this directory. setup_config comes after the trials because it writes down
    // what they found.
    write_version_file(s, nullptr);
    set_null_conf(s);
    test_config_settings(c);
    setup_config(s, c);

    bootstrap_template1(s, c);
    // template1 gets its version file only after the bootstrap run has succeeded, since that run
    // ends the program on failure.
    write_version_file(s, "base/1");
    setup_auth(c);
    if (s.pwprompt || s.pwfilename)
        get_set_pwd(s, c);
    // The order from here on carries meaning. Dependencies are pinned before later objects are
    // added, privileges are set after the system views exist, and vacuum_db runs after the last
    // addition to template1. The two copies come at the end, because they take over whatever
    // template1 holds by then.
    setup_depend(c);
    setup_sysviews(c);
    setup_description(c);
    setup_collation();
    setup_conversion(c);
    setup_dictionary(c);
    setup_privileges(s, c);
    setup_schema(c);
    load_plqxsql(c);
    vacuum_db(c);
    make_template0(c);
    make_corvex(c);

}

/* The warning about trust authentication, if it was chosen, and how to start the new cluster. */
void report_success(const char *argv0, const Settings &s)
{
    if (trusts_anyone(s))
        fprintf(stderr, "%s", trust_warning);

    // The commands shown use the directory of argv0 as it was typed. "/usr/bin/mkcluster" gives
    // "/usr/bin" and a slash. Plain "mkcluster" leaves the directory empty, and no slash is
    // printed.
    char bin_dir[MAXQXPATH];
    snprintf(bin_dir, sizeof(bin_dir), "%s", argv0);
    get_parent_directory(bin_dir);
    const char *sep = bin_dir[0] != '\0' ? "/" : "";
    printf("\nSuccess. You can now start the database server using:\n\n"
           "    %s%s%scorvex%s -D %s%s%s\n"
           "or\n"
           "    %s%s%sqx_ctl%s -D %s%s%s -l logfile start\n\n",
           "", bin_dir, sep, "", "", s.qx_data.c_str(), "", "", bin_dir, sep, "", "",
           s.qx_data.c_str(), "");
}

} // namespace

// The steps up to read_pwfile only check and decide, so a mistake in the options is reported
// before the disk is touched. From trap_signals on, the run changes things and a failure must go
// through exit_nicely.
int main(int argc, char *argv[])
{
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "mkcluster-" QX_MAJORVERSION);
    // Comes before the options are parsed, so help and version are answered without a data
    // directory or an installed server.
    fe_options::answer_help_or_version(argc, argv, usage, "mkcluster (Corvex) " QX_VERSION);
    Settings s;
    parse_command_line(argc, argv, s);
    check_authentication(s);
    find_data_directory(s);
    Context c;
    // This must precede find_inputs, which builds the names of the input files from the share
    // directory found here.
    find_programs(argv[0], s, c);
    find_inputs(s, c);

    setlocales(s);
    choose_locale_and_encoding(s, c);
    if (s.pwfilename != nullptr)
        read_pwfile(s, c);

    trap_signals();
    make_directories(s, c);
    create_databases(s, c);
    report_success(argv[0], s);
    return 0;
}
