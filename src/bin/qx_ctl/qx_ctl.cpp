/*
 * qx_ctl: initialises a data directory, starts, stops, restarts and reloads
 * a server, promotes a standby, signals a server process and reports whether
 * a server runs. Programs are run by fork and exec with argument vectors and
 * their redirections made with dup2; option texts (-o and the recorded
 * qxmaster.opts line) are split into words here, never by a shell, so that no
 * text from a file or the command line can become a shell command.
 */
#include "corvex_fe.h"

#include "fe_utils/option_table.h"
#include "libzq/libzq-fe.h"
#include "port/exec.h"
#include "port/path.h"
#include "port/sysutil.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// NO_COMMAND is zero and marks that no operation word has been read yet. The parser uses it to
// reject a second word, and settle_settings to reject a command line without one.
enum CtlCommand {
    NO_COMMAND = 0,
    INIT_COMMAND,
    START_COMMAND,
    STOP_COMMAND,
    RESTART_COMMAND,
    RELOAD_COMMAND,
    STATUS_COMMAND,
    PROMOTE_COMMAND,
    KILL_COMMAND
};

enum ShutdownMode { SMART_MODE, FAST_MODE, IMMEDIATE_MODE };

// The result of ZQping is cast straight to this type, so the numbers have to stay equal to the
// ones the library returns.
enum PingResult { QXPING_OK = 0, QXPING_REJECT = 1, QXPING_NO_RESPONSE = 2, QXPING_NO_ATTEMPT = 3 };

static CtlCommand ctl_command = NO_COMMAND;
// Tells start and stop whether to wait for the server. It is meaningful after settle_settings,
// which puts in the default of the operation unless -w or -W was given.
static bool do_wait = false;
// Records that -w or -W was given, so that settle_settings does not overwrite the choice with a
// default.
static bool wait_set = false;
// Counts rounds of the waiting loops, each of which sleeps one second. With 0, a start reports the
// server as still starting without asking it, and a stop looks at the PID file just once.
static int wait_seconds = 60;
static bool silent_mode = false;
static ShutdownMode shutdown_mode = SMART_MODE;
// The signal that stop, restart and kill send. It is written by set_mode along with shutdown_mode,
// and by set_sig for the name given to kill; SIGTERM matches the default smart mode.
static int sig = SIGTERM;
/* "-D dir" as words, put in front of the server's or mkcluster's options; empty when none. */
static std::vector<std::string> qxdata_opt;
// Null means that no -o was given, which differs from an empty text: read_post_opts looks at the
// recorded options only while this is null.
static char *post_opts = nullptr;
// The program to run, from -p, from the recorded options on restart, or found next to this
// program. A value already set wins over the later sources.
static char *exec_path = nullptr;
static char *log_file = nullptr;
static bool allow_core_files = false;
static const char *progname;
static const char *argv0;
// Taken at program start, before any server is launched, so that a PID file left by an earlier
// server can be told from the new one by its start time.
static time_t start_time;
// The directory named by the user, which may hold just the configuration. qx_data starts as the
// same path and is replaced by adjust_data_dir when the data are elsewhere.
static char *qx_config = nullptr;
static char *qx_data = nullptr;

// These paths are filled by settle_settings from qx_data, after adjust_data_dir has had its chance
// to move it. For kill without a data directory they stay empty, and do_kill does not use them.
static char pid_file[MAXQXPATH];
static char postopts_file[MAXQXPATH];
static char backup_file[MAXQXPATH];
static char recovery_file[MAXQXPATH];
static char promote_file[MAXQXPATH];

// The format attribute lets the compiler check the arguments against the format. Errors written
// here appear even in silent mode, unlike the output of print_msg.
__attribute__((format(printf, 1, 2))) static void write_stderr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

static void print_msg(const char *msg)
{
    if (!silent_mode) {
        fputs(msg, stdout);
        // Progress dots carry no newline, so without the flush a line-buffered terminal would show
        // them late.
        fflush(stdout);
    }
}

static char *xstrdup(const char *s)
{
    char *result = strdup(s);
    if (result == nullptr) {
        write_stderr("%s: out of memory\n", progname);
        exit(1);
    }
    return result;
}

static void do_advice()
{
    write_stderr("Try \"%s --help\" for more information.\n", progname);
}

/* ---------------- option words ---------------- */

/*
 * Splits an option text into words as a shell would for plain words and
 * quotes, but with no expansion of any kind: blanks separate words; '...'
 * keeps everything; "..." keeps everything but lets a backslash escape " and
 * \; outside quotes a backslash escapes the next character. False for an
 * unterminated quote.
 */
static bool split_words(const char *text, std::vector<std::string> *words)
{
    const char *p = text;
    while (*p != '\0') {
        while (*p == ' ' || *p == '\t' || *p == '\n')
            p++;
        if (*p == '\0')
            break;
        // One word may be built from several adjacent pieces, as the loop ends at an unquoted
        // blank and not at a closing quote. The text -c "x=a b"c gives two words, -c and x=a bc.
        // An empty pair of quotes gives an empty word, which is kept.
        std::string word;
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') {
            if (*p == '\'') {
                const char *end = strchr(p + 1, '\'');
                if (end == nullptr)
                    return false;
                word.append(p + 1, size_t(end - p - 1));
                p = end + 1;
            } else if (*p == '"') {
                p++;
                while (*p != '\0' && *p != '"') {
                    // Before any other character the backslash is an ordinary one here: "a\"b"
                    // becomes a"b, while "a\nb" keeps both the backslash and the n.
                    if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
                        p++;
                    word += *p++;
                }
                if (*p != '"')
                    return false;
                // A backslash that is the last character of the text has nothing to escape; it
                // fails the next test and is taken as a plain character by the final branch.
                p++;
            } else if (*p == '\\' && p[1] != '\0') {
                word += p[1];
                p += 2;
            } else {
                word += *p++;
            }
        }
        words->push_back(word);
    }
    return true;
}

// Gives the words of post_opts, or none when it is null. An unterminated quote ends the program,
// so callers never see a partly split list.
static std::vector<std::string> post_opts_words()
{
    std::vector<std::string> words;
    if (post_opts != nullptr && !split_words(post_opts, &words)) {
        write_stderr("%s: unterminated quoted string in options \"%s\"\n", progname, post_opts);
        exit(1);
    }
    return words;
}

/* ---------------- running programs ---------------- */

struct Redirect {
    const char *stdin_path = nullptr;   /* opened for reading */
    const char *stdout_path = nullptr;  /* appended to, or replaced when truncate is set */
    bool stdout_truncate = false;
    // Applied after stdout has been set, so that stderr follows it into the log file or to
    // /dev/null.
    bool stderr_to_stdout = false;
};

// Builds the null-terminated vector that execv needs. The pointers lead into the strings of args,
// so args has to outlive the result and must not be changed while it is in use.
static std::vector<char *> argv_of(const std::vector<std::string> &args)
{
    std::vector<char *> v;
    for (const std::string &a : args)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

/* In a child: makes the redirections; 0, or the errno of the failing step. */
static int apply_redirects(const Redirect &r)
{
    if (r.stdin_path != nullptr) {
        // The descriptor is copied onto the standard one and then closed, so the program that is
        // run does not inherit a spare open file.
        int fd = open(r.stdin_path, O_RDONLY);
        if (fd < 0 || dup2(fd, STDIN_FILENO) < 0)
            return errno;
        close(fd);
    }
    if (r.stdout_path != nullptr) {
        // Appending is the default, so a server log keeps what earlier runs wrote. O_CREAT with
        // mode 0600 makes a new log readable and writable by its owner alone.
        int flags = O_WRONLY | O_CREAT | (r.stdout_truncate ? O_TRUNC : O_APPEND);
        int fd = open(r.stdout_path, flags, 0600);
        if (fd < 0) {
            int e = errno;
            // Written before stderr is redirected, so the message still reaches the user's own
            // stderr.
            fprintf(stderr, "%s: could not open log file \"%s\": %s\n", progname, r.stdout_path, strerror(e));
            return e;
        }
        if (dup2(fd, STDOUT_FILENO) < 0)
            return errno;
        close(fd);
    }
    if (r.stderr_to_stdout && dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
        return errno;
    return 0;
}

/* In a child: makes the redirections and runs the program; never returns. */
[[noreturn]] static void exec_with_redirects(const std::vector<std::string> &args, const Redirect &r)
{
    if (apply_redirects(r) != 0)
        _exit(126);
    std::vector<char *> v = argv_of(args);
    // No search through PATH takes place, so the first word has to be a path to the program. On
    // success the call does not return, and the lines after it handle failure alone.
    execv(v[0], v.data());
    fprintf(stderr, "%s: could not execute \"%s\": %s\n", progname, v[0], strerror(errno));
    // Leaves with _exit, not exit, so the child does not flush stdio buffers or run exit handlers
    // copied from the parent. 127 stands for a failed exec, 126 above for a failed redirection.
    _exit(127);
}

/* Runs a program to its end; its exit status as a shell would report it. */
static int run_and_wait(const std::vector<std::string> &args, const Redirect &r)
{
    // Flushing before the fork makes messages already printed appear ahead of the output of the
    // program.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        exec_with_redirects(args, r);
    int status;
    // A signal handled while waiting interrupts waitpid with EINTR, which is no failure of the
    // child, so the call is repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program killed by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137,
    // which cannot be taken for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

/*
 * Starts a program in the background, detached from this process (an
 * intermediate child forks it and exits, so the server is never our zombie
 * and a dead one is seen as gone). The status is 127 when it could not be
 * executed, else 0.
 */
static int run_in_background(const std::vector<std::string> &args, const Redirect &r)
{
    fflush(stdout);
    fflush(stderr);
    pid_t middle = fork();
    if (middle < 0)
        return -1;
    if (middle == 0) {
        int report[2];
        // The close-on-exec flag is what reports success: a successful execv closes the server's
        // write end without a byte being written, and the reader sees end of file.
        if (pipe2(report, O_CLOEXEC) != 0)
            _exit(126);
        pid_t server = fork();
        if (server < 0)
            _exit(126);
        if (server == 0) {
            close(report[0]);
            // A new session takes the server away from the controlling terminal, so that closing
            // the terminal or pressing Ctrl-C there does not signal it.
            setsid();
            /* A failing redirection or exec is reported through the pipe. */
            int e = apply_redirects(r);
            if (e == 0) {
                std::vector<char *> v = argv_of(args);
                execv(v[0], v.data());
                e = errno;
            }
            ssize_t w = write(report[1], &e, sizeof(e));
            (void) w;
            _exit(127);
        }
        // The middle process has to drop its own write end first; otherwise the read below would
        // not see end of file after a successful exec and would block.
        close(report[1]);
        int e = 0;
        ssize_t n;
        do {
            n = read(report[0], &e, sizeof(e));
        } while (n < 0 && errno == EINTR);
        // Any bytes mean that a redirection or the exec failed; end of file means that the server
        // program is running. The status says nothing about whether the server then comes up,
        // which test_qxmaster_connection finds out.
        _exit(n > 0 ? 127 : 0);
    }
    int status;
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* ---------------- files ---------------- */

/* The file's lines, each keeping its newline, null-terminated; null when it cannot be opened. */
static char **readfile(const char *path)
{
    FILE *infile = fopen(path, "r");
    if (infile == nullptr)
        return nullptr;
    std::vector<std::string> lines;
    std::string current;
    int c;
    while ((c = fgetc(infile)) != EOF) {
        current += char(c);
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        }
    }
    // A last line without a newline still counts as a line.
    if (!current.empty())
        lines.push_back(current);
    fclose(infile);
    auto result = static_cast<char **>(qx_malloc(sizeof(char *) * (lines.size() + 1)));
    for (size_t i = 0; i < lines.size(); i++)
        result[i] = xstrdup(lines[i].c_str());
    result[lines.size()] = nullptr;
    return result;
}

// Accepts null, so callers can pass on the result of a failed readfile without a test.
static void free_lines(char **lines)
{
    if (lines == nullptr)
        return;
    for (char **l = lines; *l != nullptr; l++)
        free(*l);
    free(lines);
}

// Reads the first number of the PID file. 0 means that the file does not exist, a positive number
// is a server, and a negative one is a single-user server whose process id is the number without
// its sign. A file that cannot be opened for another reason, or that does not begin with a number,
// ends the program.
static long get_qxpid()
{
    FILE *pidf = fopen(pid_file, "r");
    if (pidf == nullptr) {
        // A missing file is the normal sign that no server runs, and the waiting loop in
        // wait_for_shutdown relies on getting 0 for it.
        if (errno == ENOENT)
            return 0;
        write_stderr("%s: could not open PID file \"%s\": %s\n", progname, pid_file, strerror(errno));
        exit(1);
    }
    long pid;
    if (fscanf(pidf, "%ld", &pid) != 1) {
        write_stderr("%s: invalid data in PID file \"%s\"\n", progname, pid_file);
        exit(1);
    }
    fclose(pidf);
    return pid;
}

static bool qxmaster_is_alive(pid_t pid)
{
    // A number equal to this process or its parent cannot belong to the server; it comes from a
    // stale PID file whose number has been used again by the system.
    if (pid == getpid() || pid == getppid())
        return false;
    // Signal 0 delivers nothing and just checks whether the process could be signalled. A process
    // of another user that may not be signalled therefore counts as not alive.
    return kill(pid, 0) == 0;
}

// Settles post_opts before a start. A text from -o is kept as it is; on restart without -o, the
// options and the program path of the last start are taken from the recorded line; otherwise the
// options are empty.
static void read_post_opts()
{
    if (post_opts != nullptr)
        return;
    post_opts = xstrdup("");
    if (ctl_command != RESTART_COMMAND)
        return;
    char **optlines = readfile(postopts_file);
    if (optlines == nullptr) {
        write_stderr("%s: could not read file \"%s\"\n", progname, postopts_file);
        exit(1);
    }
    if (optlines[0] == nullptr || optlines[1] != nullptr) {
        write_stderr("%s: option file \"%s\" must have exactly one line\n", progname, postopts_file);
        exit(1);
    }
    char *optline = optlines[0];
    // The line keeps its newline from readfile, which has to go before the text is used as a path
    // or as options.
    optline[strcspn(optline, "\r\n")] = '\0';
    // The first blank followed by a double quote separates the program from its quoted options.
    // The line /usr/bin/corvex "-D" "/data" gives the path /usr/bin/corvex and the options "-D"
    // "/data", which split_words later turns into the words -D and /data. A line without such a
    // place is the path alone.
    char *arg1 = strstr(optline, " \"");
    if (arg1 != nullptr) {
        *arg1 = '\0';
        free(post_opts);
        post_opts = xstrdup(arg1 + 1);
    }
    // A path given with -p takes precedence over the recorded one.
    if (exec_path == nullptr)
        exec_path = xstrdup(optline);
    free_lines(optlines);
}

// Looks for a program that belongs to this installation and has the expected version. The result
// is allocated and owned by the caller; a program that is absent or of another version ends the
// run with its own message.
static char *find_other_exec_or_die(const char *target, const char *versionstr)
{
    auto found_path = static_cast<char *>(qx_malloc(MAXQXPATH));
    int ret = find_other_exec(argv0, target, versionstr, found_path);
    if (ret < 0) {
        char full_path[MAXQXPATH];
        // This lookup serves the message alone, so when it fails the program name is shown in
        // place of the full path.
        if (find_my_exec(argv0, full_path) < 0)
            snprintf(full_path, sizeof(full_path), "%s", progname);
        if (ret == -1)
            write_stderr("The program \"%s\" is needed by %s but was not found in the\n"
                         "same directory as \"%s\".\n"
                         "Check your installation.\n",
                         target, progname, full_path);
        else
            write_stderr("The program \"%s\" was found by \"%s\"\n"
                         "but was not the same version as %s.\n"
                         "Check your installation.\n",
                         target, full_path, progname);
        exit(1);
    }
    return found_path;
}

// Finds the real data directory when the named one holds configuration but no data. It returns
// early, leaving qx_data as it is, when there is no corvex.conf (a directory still to be
// initialised, for example) or when QX_VERSION shows that the data are right here.
static void adjust_data_dir()
{
    if (qx_config == nullptr)
        return;
    char filename[MAXQXPATH];
    snprintf(filename, sizeof(filename), "%s/corvex.conf", qx_config);
    FILE *fd = fopen(filename, "r");
    if (fd == nullptr)
        return;
    fclose(fd);
    snprintf(filename, sizeof(filename), "%s/QX_VERSION", qx_config);
    fd = fopen(filename, "r");
    if (fd != nullptr) {
        fclose(fd);
        return;
    }
    /* Only configuration here: ask the server where the data are. */
    char *my_exec_path = exec_path != nullptr ? xstrdup(exec_path)
                                              : find_other_exec_or_die("corvex", "corvex (Corvex) 9.2.0\n");
    std::vector<std::string> args = {my_exec_path};
    args.insert(args.end(), qxdata_opt.begin(), qxdata_opt.end());
    std::vector<std::string> extra = post_opts_words();
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("-C");
    args.push_back("data_directory");
    // These pointers lead into the strings of args, which must not change from here until the
    // command has run.
    std::vector<const char *> cargs;
    // A readable form of the command for the error message; it is not what gets executed.
    std::string shown;
    for (const std::string &a : args) {
        cargs.push_back(a.c_str());
        shown += (shown.empty() ? "" : " ") + a;
    }
    cargs.push_back(nullptr);
    char line[MAXQXPATH];
    if (pipe_read_line(cargs.data(), line, sizeof(line)) == nullptr) {
        write_stderr("%s: could not determine the data directory using command \"%s\"\n", progname, shown.c_str());
        exit(1);
    }
    free(my_exec_path);
    // The newline that ends the server's answer would otherwise become part of every path built
    // from qx_data.
    line[strcspn(line, "\n")] = '\0';
    canonicalize_path(line);
    free(qx_data);
    qx_data = xstrdup(line);
}

// Accepts the first letter or the full word and sets the mode and its signal together, so the two
// agree: smart sends SIGTERM, fast SIGINT and immediate SIGQUIT. It has the signature of an option
// handler and stands in the option table directly.
static void set_mode(const char *modeopt)
{
    if (strcmp(modeopt, "s") == 0 || strcmp(modeopt, "smart") == 0) {
        shutdown_mode = SMART_MODE;
        sig = SIGTERM;
    } else if (strcmp(modeopt, "f") == 0 || strcmp(modeopt, "fast") == 0) {
        shutdown_mode = FAST_MODE;
        sig = SIGINT;
    } else if (strcmp(modeopt, "i") == 0 || strcmp(modeopt, "immediate") == 0) {
        shutdown_mode = IMMEDIATE_MODE;
        sig = SIGQUIT;
    } else {
        write_stderr("%s: unrecognized shutdown mode \"%s\"\n", progname, modeopt);
        do_advice();
        exit(1);
    }
}

// Names are matched exactly, without a SIG prefix and in capitals: HUP is accepted, SIGHUP and hup
// are not. The names listed in do_help have to agree with this table.
static void set_sig(const char *signame)
{
    static const struct {
        const char *name;
        int number;
    } names[] = {{"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ABRT", SIGABRT},
                 {"TERM", SIGTERM}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
    for (const auto &n : names) {
        if (strcmp(signame, n.name) == 0) {
            sig = n.number;
            return;
        }
    }
    write_stderr("%s: unrecognized signal name \"%s\"\n", progname, signame);
    do_advice();
    exit(1);
}

/* ---------------- operations ---------------- */

static std::vector<std::string> program_args(const char *program)
{
    std::vector<std::string> args = {program};
    args.insert(args.end(), qxdata_opt.begin(), qxdata_opt.end());
    std::vector<std::string> extra = post_opts_words();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

static void do_init()
{
    if (exec_path == nullptr)
        exec_path = find_other_exec_or_die("mkcluster", "mkcluster (Corvex) 9.2.0\n");
    Redirect r;
    if (silent_mode) {
        // Silent mode hides the normal output of mkcluster but leaves its stderr alone, so errors
        // stay visible.
        r.stdout_path = "/dev/null";
        r.stdout_truncate = true;
    }
    if (run_and_wait(program_args(exec_path), r) != 0) {
        write_stderr("%s: database system initialization failed\n", progname);
        exit(1);
    }
}

static int start_qxmaster()
{
    Redirect r;
    // The server runs in the background and must not read from the user's terminal.
    r.stdin_path = "/dev/null";
    // Null when -l was not given, in which case the server keeps writing to the stdout it
    // inherited.
    r.stdout_path = log_file;
    r.stderr_to_stdout = true;
    return run_in_background(program_args(exec_path), r);
}

/* A connection-string value in single quotes, with ' and \ escaped. */
static std::string conninfo_quote(const char *value)
{
    std::string out = "'";
    for (const char *p = value; *p != '\0'; p++) {
        if (*p == '\'' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "'";
}

// Waits for a started server by polling once a second: first until its PID file gives an address,
// then by pinging that address. The result drives the closing messages of do_start. As a ping may
// itself take up to its connect timeout, the whole wait can last longer than wait_seconds.
static PingResult test_qxmaster_connection()
{
    if (wait_seconds <= 0)
        return QXPING_REJECT;
    std::string connstr;
    pid_t pm_pid = 0;
    bool found_stale_pidfile = false;
    PingResult ret = QXPING_NO_RESPONSE;
    for (int i = 0; i < wait_seconds; i++) {
        // Once the address is known the file is not read again; until then each round tries anew,
        // as the server may not have finished writing it. A file with four or five lines is taken
        // as incomplete and left for the next round.
        if (connstr.empty()) {
            char **optlines = readfile(pid_file);
            if (optlines != nullptr) {
                int n = 0;
                while (optlines[n] != nullptr)
                    n++;
                if (n == 3) {
                    write_stderr("\n%s: -w option is not supported when starting a pre-9.1 server\n", progname);
                    free_lines(optlines);
                    return QXPING_NO_ATTEMPT;
                }
                if (n >= 6) {
                    long pmpid = atol(optlines[0]);
                    time_t pmstart = time_t(atol(optlines[2]));
                    // A start time more than two seconds before ours belongs to an older server;
                    // the margin allows for small clock differences. With start_time 1000, a
                    // recorded 997 is stale and 998 is accepted. A process id that is not positive
                    // is no normal server either.
                    if (pmpid <= 0 || pmstart < start_time - 2) {
                        found_stale_pidfile = true;
                    } else {
                        found_stale_pidfile = false;
                        pm_pid = pid_t(pmpid);
                        int portnum = atoi(optlines[3]);
                        char host_str[MAXQXPATH];
                        // The fifth line is used when it is an absolute socket directory,
                        // otherwise the host on the sixth. If that is empty too, there is no
                        // address to ping and waiting cannot work.
                        const char *source = optlines[4][0] == '/' ? optlines[4] : optlines[5];
                        snprintf(host_str, sizeof(host_str), "%s", source);
                        host_str[strcspn(host_str, "\n")] = '\0';
                        if (host_str[0] == '\0') {
                            write_stderr("\n%s: -w option cannot use a relative socket directory specification\n",
                                         progname);
                            free_lines(optlines);
                            return QXPING_NO_ATTEMPT;
                        }
                        // The star means that the server listens on all addresses, which is no
                        // host to connect to, so the local one is used.
                        if (strcmp(host_str, "*") == 0)
                            snprintf(host_str, sizeof(host_str), "localhost");
                        connstr = "dbname=corvex port=" + std::to_string(portnum) + " host=" +
                                  conninfo_quote(host_str) + " connect_timeout=5";
                    }
                }
                free_lines(optlines);
            }
        }
        if (!connstr.empty()) {
            ret = PingResult(ZQping(connstr.c_str()));
            // A rejected or unanswered ping is normal while the server starts, so those results
            // are kept in ret and the loop goes on; ret then holds the last one when the time is
            // up.
            if (ret == QXPING_OK || ret == QXPING_NO_ATTEMPT)
                return ret;
        }
        // The first five rounds give a new server time to create or replace the PID file. After
        // that, a missing file means that it did not get that far or has already gone, and a file
        // still stale means that an earlier server holds the directory.
        if (i >= 5) {
            struct stat statbuf;
            if (stat(pid_file, &statbuf) != 0)
                return QXPING_NO_RESPONSE;
            if (found_stale_pidfile) {
                write_stderr("\n%s: this data directory appears to be running a pre-existing qxmaster\n", progname);
                return QXPING_NO_RESPONSE;
            }
        }
        // Ends the wait early when the server has died after writing its PID file. This works
        // because run_in_background leaves the server as no child of ours, so a dead one does not
        // linger here as a zombie that still answers signal 0.
        if (pm_pid > 0 && !qxmaster_is_alive(pm_pid))
            return QXPING_NO_RESPONSE;
        print_msg(".");
        qx_usleep(1000000);
    }
    return ret;
}

// Raises the soft core limit to the hard one, which an unprivileged process may do. Limits pass
// through fork and exec, so this has to happen before the server is launched.
static void unlimit_core_size()
{
    struct rlimit lim;
    getrlimit(RLIMIT_CORE, &lim);
    if (lim.rlim_max == 0) {
        write_stderr("%s: cannot set core file size limit; disallowed by hard limit\n", progname);
        return;
    }
    if (lim.rlim_max == RLIM_INFINITY || lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_CORE, &lim);
    }
}

// Starts the server for both start and restart, and waits for it if asked. A PID file that is
// already there brings just a warning, as it may be left from a crash.
static void do_start()
{
    if (ctl_command != RESTART_COMMAND && get_qxpid() != 0)
        write_stderr("%s: another server might be running; trying to start server anyway\n", progname);
    // Has to come before the search for the program, since on restart it may set exec_path from
    // the recorded line.
    read_post_opts();
    if (ctl_command == RESTART_COMMAND)
        qxdata_opt.clear();
    if (exec_path == nullptr)
        exec_path = find_other_exec_or_die("corvex", "corvex (Corvex) 9.2.0\n");
    if (allow_core_files)
        unlimit_core_size();
    // putenv keeps the pointer and makes no copy, so the buffer has to outlive this function and
    // is static.
    static char env_var[32];
    snprintf(env_var, sizeof(env_var), "QX_GRANDPARENT_PID=%d", int(getppid()));
    putenv(env_var);
    int exitcode = start_qxmaster();
    if (exitcode != 0) {
        write_stderr("%s: could not start server: exit code was %d\n", progname, exitcode);
        exit(1);
    }
    if (!do_wait) {
        print_msg("server starting\n");
        return;
    }
    print_msg("waiting for server to start...");
    switch (test_qxmaster_connection()) {
        case QXPING_OK:
            print_msg(" done\n");
            print_msg("server started\n");
            break;
        // The time ran out while the server was answering but not yet accepting connections. This
        // is no failure, and the program still ends with status 0.
        case QXPING_REJECT:
            print_msg(" stopped waiting\n");
            print_msg("server is still starting up\n");
            break;
        case QXPING_NO_RESPONSE:
            print_msg(" stopped waiting\n");
            write_stderr("%s: could not start server\nExamine the log output.\n", progname);
            exit(1);
        case QXPING_NO_ATTEMPT:
            print_msg(" failed\n");
            write_stderr("%s: could not wait for server because of misconfiguration\n", progname);
            exit(1);
    }
}

static void no_pid_file_exit()
{
    write_stderr("%s: PID file \"%s\" does not exist\n", progname, pid_file);
    write_stderr("Is server running?\n");
    exit(1);
}

/* Waits for the lock file to go; true when it went. */
static bool wait_for_shutdown()
{
    struct stat statbuf;
    // A smart shutdown is held up by a running online backup, so the user is told why the wait may
    // be long. With recovery.conf present the label is not taken as a sign of such a backup.
    if (shutdown_mode == SMART_MODE && stat(backup_file, &statbuf) == 0 && stat(recovery_file, &statbuf) != 0)
        print_msg("WARNING: online backup mode is active\n"
                  "Shutdown will not complete until qx_stop_backup() is called.\n\n");
    print_msg("waiting for server to shut down...");
    bool gone = false;
    for (int cnt = 0; cnt < wait_seconds; cnt++) {
        if (get_qxpid() == 0) {
            gone = true;
            break;
        }
        print_msg(".");
        qx_usleep(1000000);
    }
    // One last look after the loop, since the server may have gone during the final sleep, and
    // since with a wait of 0 the loop does not look at all.
    if (!gone && get_qxpid() == 0)
        gone = true;
    if (!gone) {
        print_msg(" failed\n");
        write_stderr("%s: server does not shut down\n", progname);
        if (shutdown_mode == SMART_MODE)
            write_stderr("HINT: The \"-m fast\" option immediately disconnects sessions rather than\n"
                         "waiting for session-initiated disconnection.\n");
        exit(1);
    }
    print_msg(" done\n");
    return true;
}

static void do_stop()
{
    long pid = get_qxpid();
    if (pid == 0)
        no_pid_file_exit();
    // This test has to come before kill, which takes a negative number as a process group and not
    // as a process. The reload and promote operations keep the same order.
    if (pid < 0) {
        write_stderr("%s: cannot stop server; single-user server is running (PID: %ld)\n", progname, -pid);
        exit(1);
    }
    if (kill(pid_t(pid), sig) != 0) {
        write_stderr("%s: could not send stop signal (PID: %ld): %s\n", progname, pid, strerror(errno));
        exit(1);
    }
    if (!do_wait) {
        print_msg("server shutting down\n");
        return;
    }
    wait_for_shutdown();
    print_msg("server stopped\n");
}

// Stops the server if one runs, then starts it with the recorded options. A missing PID file or a
// dead process does not end the operation; the start is tried anyway.
static void do_restart()
{
    long pid = get_qxpid();
    if (pid == 0) {
        write_stderr("%s: PID file \"%s\" does not exist\n", progname, pid_file);
        write_stderr("Is server running?\n");
        write_stderr("starting server anyway\n");
        do_start();
        return;
    }
    if (pid < 0) {
        // With the sign removed, a dead single-user server falls through to the checks below, is
        // reported as gone, and the start goes ahead.
        pid = -pid;
        if (qxmaster_is_alive(pid_t(pid))) {
            write_stderr("%s: cannot restart server; single-user server is running (PID: %ld)\n", progname, pid);
            write_stderr("Please terminate the single-user server and try again.\n");
            exit(1);
        }
    }
    if (qxmaster_is_alive(pid_t(pid))) {
        if (kill(pid_t(pid), sig) != 0) {
            write_stderr("%s: could not send stop signal (PID: %ld): %s\n", progname, pid, strerror(errno));
            exit(1);
        }
        // The wait happens whatever do_wait says, because the old server must release the data
        // directory before a new one can use it. The -w and -W options affect just the start that
        // follows.
        wait_for_shutdown();
        print_msg("server stopped\n");
    } else {
        write_stderr("%s: old server process (PID: %ld) seems to be gone\n", progname, pid);
        write_stderr("starting server anyway\n");
    }
    do_start();
}

static void do_reload()
{
    long pid = get_qxpid();
    if (pid == 0)
        no_pid_file_exit();
    if (pid < 0) {
        write_stderr("%s: cannot reload server; single-user server is running (PID: %ld)\n", progname, -pid);
        write_stderr("Please terminate the single-user server and try again.\n");
        exit(1);
    }
    if (kill(pid_t(pid), SIGHUP) != 0) {
        write_stderr("%s: could not send reload signal (PID: %ld): %s\n", progname, pid, strerror(errno));
        exit(1);
    }
    print_msg("server signaled\n");
}

// Asks a standby to become a normal server by creating the promote file and then sending SIGUSR1.
// It reports that the request was sent and does not wait for the promotion to finish.
static void do_promote()
{
    long pid = get_qxpid();
    if (pid == 0)
        no_pid_file_exit();
    if (pid < 0) {
        write_stderr("%s: cannot promote server; single-user server is running (PID: %ld)\n", progname, -pid);
        exit(1);
    }
    struct stat statbuf;
    // The presence of recovery.conf is the test for a standby.
    if (stat(recovery_file, &statbuf) != 0) {
        write_stderr("%s: cannot promote server; server is not in standby mode\n", progname);
        exit(1);
    }
    // The file has to exist before the signal goes out, so that the server finds it when it
    // reacts. Its content is empty; its presence carries the request.
    FILE *prmfile = fopen(promote_file, "w");
    if (prmfile == nullptr) {
        write_stderr("%s: could not create promote signal file \"%s\": %s\n", progname, promote_file, strerror(errno));
        exit(1);
    }
    if (fclose(prmfile) != 0) {
        write_stderr("%s: could not write promote signal file \"%s\": %s\n", progname, promote_file, strerror(errno));
        exit(1);
    }
    if (kill(pid_t(pid), SIGUSR1) != 0) {
        write_stderr("%s: could not send promote signal (PID: %ld): %s\n", progname, pid, strerror(errno));
        // The request did not reach the server, so the file is taken back; left behind, it could
        // be acted on at a later time.
        if (unlink(promote_file) != 0)
            write_stderr("%s: could not remove promote signal file \"%s\": %s\n", progname, promote_file,
                         strerror(errno));
        exit(1);
    }
    print_msg("server promoting\n");
}

// Reports through the exit status as well as in words: 0 for a running server and 3 for none,
// which scripts can tell from the 1 used for errors. The text is printed even in silent mode,
// since it is the purpose of the operation.
static void do_status()
{
    long pid = get_qxpid();
    if (pid < 0) {
        if (qxmaster_is_alive(pid_t(-pid))) {
            printf("%s: single-user server is running (PID: %ld)\n", progname, -pid);
            exit(0);
        }
    } else if (pid > 0 && qxmaster_is_alive(pid_t(pid))) {
        printf("%s: server is running (PID: %ld)\n", progname, pid);
        // The recorded options are an extra; if the file cannot be read, the status is still
        // reported as running.
        char **optlines = readfile(postopts_file);
        if (optlines != nullptr) {
            for (char **l = optlines; *l != nullptr; l++)
                fputs(*l, stdout);
        }
        free_lines(optlines);
        exit(0);
    }
    printf("%s: no server running\n", progname);
    exit(3);
}

// Works from the signal name and process id on the command line alone and reads no PID file, which
// is why settle_settings lets kill pass without a data directory.
static void do_kill(long pid)
{
    if (kill(pid_t(pid), sig) != 0) {
        write_stderr("%s: could not send signal %d (PID: %ld): %s\n", progname, sig, pid, strerror(errno));
        exit(1);
    }
}

/* The options; the long names in the order getopt has always seen them. */
static std::vector<fe_options::Option> option_table()
{
    auto ignored = [](const char *) {}; /* accepted for other platforms; nothing to do here */
    std::vector<fe_options::Option> table = fe_options::first_argument_help_version([](const char *) {
        do_advice();
        exit(1);
    });
    table.insert(table.end(), {
                                  {"log", 'l', "FILENAME", "write (or append) server log to FILENAME",
                                   [](const char *arg) { log_file = xstrdup(arg); }},
                                  {"mode", 'm', "MODE", "MODE can be \"smart\", \"fast\", or \"immediate\"", set_mode},
                                  {"qxdata", 'D', "DATADIR", "location of the database storage area",
                                   [](const char *arg) {
                                       char *qxdata_D = xstrdup(arg);
                                       canonicalize_path(qxdata_D);
                                       // Exporting the directory does two jobs: settle_settings
                                       // reads it back with getenv, so -D overrides a value set by
                                       // the user, and the programs started from here inherit it.
                                       setenv("QXDATA", qxdata_D, 1);
                                       qxdata_opt = {"-D", qxdata_D};
                                       // Both setenv and the string in qxdata_opt have made their
                                       // own copies by now.
                                       free(qxdata_D);
                                   }},
                                  {"silent", 's', nullptr, "only print errors, no informational messages",
                                   [](const char *) { silent_mode = true; }},
                                  {"timeout", 't', "SECS", "seconds to wait when using -w option",
                                   [](const char *arg) { wait_seconds = atoi(arg); }},
                                  {"core-files", 'c', nullptr, "allow corvex to produce core files",
                                   [](const char *) { allow_core_files = true; }},
                                  {nullptr, 'N', "SERVICENAME", nullptr, ignored},
                                  {nullptr, 'o', "OPTIONS",
                                   "command line options to pass to corvex\n(Corvex server executable) or mkcluster",
                                   [](const char *arg) {
                                       free(post_opts);
                                       post_opts = xstrdup(arg);
                                   }},
                                  {nullptr, 'p', "PATH-TO-CORVEX", "normally not necessary",
                                   [](const char *arg) { exec_path = xstrdup(arg); }},
                                  {nullptr, 'P', "PASSWORD", nullptr, ignored},
                                  {nullptr, 'S', "START-TYPE", nullptr,
                                   [](const char *) {
                                       write_stderr("%s: -S option not supported on this platform\n", progname);
                                       exit(1);
                                   }},
                                  {nullptr, 'U', "USERNAME", nullptr, ignored},
                                  {nullptr, 'w', nullptr, "wait until operation completes",
                                   [](const char *) {
                                       do_wait = true;
                                       wait_set = true;
                                   }},
                                  {nullptr, 'W', nullptr, "do not wait until operation completes",
                                   [](const char *) {
                                       do_wait = false;
                                       wait_set = true;
                                   }},
                              });
    return table;
}

// Prints the help from hand-written texts and from option rows picked out of the table by name.
// The options -N, -P, -S and -U are not picked, so they are accepted or refused without being
// listed.
static void do_help()
{
    using fe_options::show;
    using fe_options::text;
    const std::vector<fe_options::HelpRow> rows = {
        text("\nCommon options:\n"),
        show("--qxdata"),
        show("--silent"),
        show("--timeout"),
        show("--version"),
        show("-w"),
        show("-W"),
        show("--help"),
        text("(The default is to wait for shutdown, but not for start or restart.)\n\n"
             "If the -D option is omitted, the environment variable QXDATA is used.\n"
             "\nOptions for start or restart:\n"),
        show("--core-files"),
        show("--log"),
        show("-o"),
        show("-p"),
        text("\nOptions for stop or restart:\n"),
        show("--mode"),
        text("\nShutdown modes are:\n"
             "  smart       quit after all clients have disconnected\n"
             "  fast        quit directly, with proper shutdown\n"
             "  immediate   quit without complete shutdown; will lead to recovery on restart\n"
             "\nAllowed signal names for kill:\n"
             "  ABRT HUP INT QUIT TERM USR1 USR2\n"
             "\nReport bugs to the Corvex developers.\n"),
    };
    printf("%s is a utility to initialize, start, stop, or control a Corvex server.\n\n", progname);
    printf("Usage:\n");
    printf("  %s init[db]               [-D DATADIR] [-s] [-o \"OPTIONS\"]\n", progname);
    printf("  %s start   [-w] [-t SECS] [-D DATADIR] [-s] [-l FILENAME] [-o \"OPTIONS\"]\n", progname);
    printf("  %s stop    [-W] [-t SECS] [-D DATADIR] [-s] [-m SHUTDOWN-MODE]\n", progname);
    printf("  %s restart [-w] [-t SECS] [-D DATADIR] [-s] [-m SHUTDOWN-MODE]\n"
           "                 [-o \"OPTIONS\"]\n",
           progname);
    printf("  %s reload  [-D DATADIR] [-s]\n", progname);
    printf("  %s status  [-D DATADIR]\n", progname);
    printf("  %s promote [-D DATADIR] [-s]\n", progname);
    printf("  %s kill    SIGNALNAME PID\n", progname);
    fputs(fe_options::help_text(option_table(), rows, {25, false}).c_str(), stdout);
}

/*
 * The command line in rounds: options (scanning stops at the operation
 * word), then the word, then options again. Returns the process id kill
 * names (0 for the other operations).
 */
static long parse_command_line(int argc, char *argv[])
{
    long killproc = 0;
    optind = 1;
    /* Rounds: options (a leading "+" stops at the operation word), then the word, then options again. */
    while (optind < argc) {
        optind = fe_options::parse_options(
            argc, argv, option_table(), progname,
            [] {
                do_advice();
                exit(1);
            },
            fe_options::Scan::to_first_operand);
        if (optind < argc) {
            // After the operation has been read, any further plain word is an error.
            if (ctl_command != NO_COMMAND) {
                write_stderr("%s: too many command-line arguments (first is \"%s\")\n", progname, argv[optind]);
                do_advice();
                exit(1);
            }
            const char *word = argv[optind];
            if (strcmp(word, "init") == 0 || strcmp(word, "mkcluster") == 0) {
                ctl_command = INIT_COMMAND;
            } else if (strcmp(word, "start") == 0) {
                ctl_command = START_COMMAND;
            } else if (strcmp(word, "stop") == 0) {
                ctl_command = STOP_COMMAND;
            } else if (strcmp(word, "restart") == 0) {
                ctl_command = RESTART_COMMAND;
            } else if (strcmp(word, "reload") == 0) {
                ctl_command = RELOAD_COMMAND;
            } else if (strcmp(word, "status") == 0) {
                ctl_command = STATUS_COMMAND;
            } else if (strcmp(word, "promote") == 0) {
                ctl_command = PROMOTE_COMMAND;
            } else if (strcmp(word, "kill") == 0) {
                // The count includes the word itself, so kill needs two more. For kill HUP 123,
                // optind moves on to HUP, then to 123, and the common step at the end moves it
                // past them.
                if (argc - optind < 3) {
                    write_stderr("%s: missing arguments for kill mode\n", progname);
                    do_advice();
                    exit(1);
                }
                ctl_command = KILL_COMMAND;
                set_sig(argv[++optind]);
                killproc = atol(argv[++optind]);
            } else {
                write_stderr("%s: unrecognized operation mode \"%s\"\n", progname, word);
                do_advice();
                exit(1);
            }
            optind++;
        }
    }

    return killproc;
}

/* The settings the operation needs, from the command line and the environment; what is missing ends the program. */
static void settle_settings()
{
    if (ctl_command == NO_COMMAND) {
        write_stderr("%s: no operation specified\n", progname);
        do_advice();
        exit(1);
    }

    // Covers both sources at once, since the -D handler has already written its directory to this
    // variable.
    const char *env_data = getenv("QXDATA");
    if (env_data != nullptr) {
        qx_config = xstrdup(env_data);
        canonicalize_path(qx_config);
        qx_data = xstrdup(qx_config);
    }
    // Has to run after qx_config and qx_data are set and before the file paths are built, because
    // it may replace qx_data. It returns at once when no directory is known.
    adjust_data_dir();
    if (qx_config == nullptr && ctl_command != KILL_COMMAND) {
        write_stderr("%s: no database directory specified and environment variable QXDATA unset\n", progname);
        do_advice();
        exit(1);
    }
    if (!wait_set) {
        // A stop waits by default, while start and restart return without waiting for the new
        // server.
        switch (ctl_command) {
            case RESTART_COMMAND:
            case START_COMMAND:
                do_wait = false;
                break;
            case STOP_COMMAND:
                do_wait = true;
                break;
            default:
                break;
        }
    }
    if (ctl_command == RELOAD_COMMAND) {
        sig = SIGHUP;
        do_wait = false;
    }
    if (qx_data != nullptr) {
        // The paths come from qx_data and not from qx_config, so they lead to the real data
        // directory even when the configuration is kept elsewhere.
        snprintf(pid_file, MAXQXPATH, "%s/qxmaster.pid", qx_data);
        snprintf(postopts_file, MAXQXPATH, "%s/qxmaster.opts", qx_data);
        snprintf(backup_file, MAXQXPATH, "%s/backup_label", qx_data);
        snprintf(recovery_file, MAXQXPATH, "%s/recovery.conf", qx_data);
        snprintf(promote_file, MAXQXPATH, "%s/promote", qx_data);
    }

}

// Operations that succeed return here, except status, which ends the program itself with its own
// exit code; failures end the program where they occur.
static void run_operation(long killproc)
{
    switch (ctl_command) {
        case INIT_COMMAND:
            do_init();
            break;
        case STATUS_COMMAND:
            do_status();
            break;
        case START_COMMAND:
            do_start();
            break;
        case STOP_COMMAND:
            do_stop();
            break;
        case RESTART_COMMAND:
            do_restart();
            break;
        case RELOAD_COMMAND:
            do_reload();
            break;
        case PROMOTE_COMMAND:
            do_promote();
            break;
        case KILL_COMMAND:
            do_kill(killproc);
            break;
        default:
            break;
    }
}

int main(int argc, char *argv[])
{
    // Has to come first, since the error messages of the whole program begin with this name.
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_ctl-9.2");
    start_time = time(nullptr);
    argv0 = argv[0];
    // Files created from here on, such as a log or the promote file, are closed to group and
    // others. The server inherits the mask too.
    umask(S_IRWXG | S_IRWXO);

    // Stands ahead of the root check, so that help and version can be asked for by any user.
    fe_options::answer_help_or_version(argc, argv, do_help, "qx_ctl (Corvex) 9.2.0", true);
    if (geteuid() == 0) {
        write_stderr("%s: cannot be run as root\n"
                     "Please log in (using, e.g., \"su\") as the (unprivileged) user that will\n"
                     "own the server process.\n",
                     progname);
        exit(1);
    }

    long killproc = parse_command_line(argc, argv);
    settle_settings();
    run_operation(killproc);
    exit(0);
}
