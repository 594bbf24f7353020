/*
 * The regression test driver: it makes a temporary installation from a build
 * tree and runs a private server on it, or uses a running server; creates the
 * test databases and roles; runs the tests of the schedule files and of the
 * command line; compares each result with its expected files and prints a
 * summary. Every program is started through the system shell.
 */
#include "qx_regress.h"

#include <filesystem>

#include "c.h"
#include "port.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Build-time settings. */
char *bindir = const_cast<char *>(QXBINDIR);
char *libdir = const_cast<char *>(LIBDIR);
char *datadir = const_cast<char *>(QXSHAREDIR);
char *host_platform = const_cast<char *>(QXR_HOST_PLATFORM);
// Run by start_temp_installation with DESTDIR set, so the build tree is installed below the
// temporary directory instead of at its configured place.
static const char *makeprog = QXR_MAKE_PROGRAM;
static const char *shellprog = "/bin/sh";

/* Settings from the command line. */
_stringlist *dblist = nullptr;
bool debug = false;
char *inputdir = const_cast<char *>(".");
char *outputdir = const_cast<char *>(".");
char *launcher = nullptr;
// Used for qxsh when a running server is tested. With a temporary installation
// initialize_environment overwrites it with the new bindir, so --qxshdir has no effect there.
char *qxshdir = const_cast<char *>(QXBINDIR);
static _stringlist *loadlanguage = nullptr;
static _stringlist *loadextension = nullptr;
// Zero means no limit. A schedule line with more tests than this is run in batches, each waited
// for as a whole.
static int max_connections = 0;
static char *encoding = nullptr;
static _stringlist *schedulelist = nullptr;
static _stringlist *extra_tests = nullptr;
static char *temp_install = nullptr;
static char *temp_config = nullptr;
static char *top_builddir = nullptr;
static bool nolocale = false;
static bool use_existing = false;
static char *hostname = nullptr;
// -1 means that no port was chosen, and QXPORT then stays as the caller's environment has it. With
// a temporary installation regression_main fills it in before it is used.
static int port = -1;
// Keeps start_temp_installation from moving on to another port when the user asked for this one.
static bool port_specified_by_user = false;
// Replaces @libdir@ in the converted source files; regression_main makes it absolute first, since
// the tests may run in other directories.
static char *dlpath = const_cast<char *>(PKGLIBDIR);
static char *user = nullptr;
static _stringlist *extraroles = nullptr;
static _stringlist *extra_install = nullptr;

/* Run state. */
static const char *progname;
static char *logfilename;
// Null until open_result_files and again after the tests, so the output helpers test it before
// each write.
static FILE *logfile;
static char *difffilename;
static pid_t qxmaster_pid = -1;
// Set only once the private server has answered a connection. stop_qxmaster does nothing while it
// is false, so a running server that the driver merely uses is never shut down by it.
static bool qxmaster_running = false;
static int success_count = 0;
static int fail_count = 0;
// Failures of tests named on an ignore line. They show up in the summary but do not change the
// exit status.
static int fail_ignore_count = 0;

/* The matching lines of the result map: a test's result type to use another expected file. */
struct _resultmap {
    // Compared for equality with the test name; only the platform field of a map line is a
    // pattern.
    char *test;
    // The suffix of the result file without its dot, such as "out".
    char *type;
    // A bare file name: results_differ puts it in place of the last component of the default
    // expected path.
    char *resultfile;
    _resultmap *next;
};
static _resultmap *resultmap = nullptr;

// Plain diff output without context lines, so its line count measures how far a result is from an
// expected file.
static const char *basic_diff_opts = "";
// Three lines of context, for the differences file that people read.
static const char *pretty_diff_opts = "-C3";

/* At most this many tests on one schedule line. */
static constexpr int MAX_PARALLEL_TESTS = 100;

// The format attribute lets the compiler check the arguments against the format string, which
// matters most for qxsh_command, where one database name is passed five times.
static void header(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void qxsh_command(const char *database, const char *query, ...) __attribute__((format(printf, 2, 3)));

/* String lists */

void add_stringlist_item(_stringlist **listhead, const char *str)
{
    // The entry owns a copy of str, so callers may pass pieces of a buffer they reuse, as
    // run_schedule does. New items go to the end, which keeps databases, roles and schedules in
    // the order they were given.
    auto *newentry = static_cast<_stringlist *>(malloc(sizeof(_stringlist)));
    newentry->str = strdup(str);
    newentry->next = nullptr;
    if (*listhead == nullptr) {
        *listhead = newentry;
        return;
    }
    _stringlist *oldentry = *listhead;
    while (oldentry->next != nullptr)
        oldentry = oldentry->next;
    oldentry->next = newentry;
}

// Leaves the head null, so the same variable can be filled again or freed twice without harm.
void free_stringlist(_stringlist **listhead)
{
    while (*listhead != nullptr) {
        // The successor has to be read before the entry that holds it is freed.
        _stringlist *next = (*listhead)->next;
        free((*listhead)->str);
        free(*listhead);
        *listhead = next;
    }
}

// Every character of delim separates by itself, and a run of them counts as one separator: "a, b"
// with ", " gives "a" and "b" with no empty item between them. The items are added to whatever the
// list already holds.
void split_to_stringlist(const char *s, const char *delim, _stringlist **listhead)
{
    // strtok_r writes null bytes into the text it splits, so it works on a copy.
    char *sc = strdup(s);
    char *save = nullptr;
    for (char *token = strtok_r(sc, delim, &save); token != nullptr; token = strtok_r(nullptr, delim, &save))
        add_stringlist_item(listhead, token);
    free(sc);
}

/* Output helpers */

static void header(const char *fmt, ...)
{
    // Titles longer than 63 bytes are cut here. The width of 38 in the output only pads, so a
    // title between the two lengths is printed whole and just makes the line longer.
    char tmp[64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tmp, sizeof(tmp), fmt, ap);
    va_end(ap);
    fprintf(stdout, "============== %-38s ==============\n", tmp);
    fflush(stdout);
}

// Sends the text to the terminal and, once it is open, to the log. No newline is added: a test's
// line is built from several calls and closed by status_end.
void status(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    // Flushed at once, so that the name of a running test is visible while the driver waits for
    // it.
    fflush(stdout);
    va_end(ap);
    if (logfile != nullptr) {
        // The first vfprintf has used up the argument list, so it must be started again for the
        // second one.
        va_start(ap, fmt);
        vfprintf(logfile, fmt, ap);
        va_end(ap);
    }
}

void status_end()
{
    fprintf(stdout, "\n");
    fflush(stdout);
    if (logfile != nullptr)
        fprintf(logfile, "\n");
}

/* Files and directories */

bool file_exists(const char *file)
{
    // Opening the file is the test, so a file that exists but cannot be read counts as absent.
    FILE *f = fopen(file, "r");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

bool directory_exists(const char *dir)
{
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
}

static void make_directory(const char *dir)
{
    // Creates one level only, and an existing path is an error that ends the run. That is why
    // callers check with directory_exists or remove the old directory first.
    if (mkdir(dir, S_IRWXU | S_IRWXG | S_IRWXO) < 0) {
        fprintf(stderr, "%s: could not create directory \"%s\": %s\n", progname, dir, strerror(errno));
        exit(2);
    }
}

// Returns -1 when the file cannot be opened. regression_main only asks whether the size is 0, so
// that case counts as "there are differences".
static long file_size(const char *file)
{
    FILE *f = fopen(file, "r");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, file, strerror(errno));
        return -1;
    }
    fseek(f, 0, SEEK_END);
    long r = ftell(f);
    fclose(f);
    return r;
}

static int file_line_count(const char *file)
{
    FILE *f = fopen(file, "r");
    if (f == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, file, strerror(errno));
        return -1;
    }
    // Newlines are counted, so a last line without one is not included.
    int l = 0;
    for (int c; (c = fgetc(f)) != EOF;) {
        if (c == '\n')
            l++;
    }
    fclose(f);
    return l;
}

/* A malloc'd absolute, tidied form of path. */
static char *make_absolute_path(const char *path)
{
    // Asked for once and kept: all relative paths are resolved against the directory that was
    // current at the first call that needed it.
    static char *cwd = nullptr;
    char *result;
    if (is_absolute_path(path)) {
        result = strdup(path);
    } else {
        if (cwd == nullptr) {
            char buf[MAXQXPATH];
            if (getcwd(buf, sizeof(buf)) == nullptr) {
                fprintf(stderr, "could not get current working directory: %s\n", strerror(errno));
                exit(2);
            }
            cwd = strdup(buf);
        }
        // The two extra bytes are for the slash and the terminating null.
        result = static_cast<char *>(malloc(strlen(cwd) + strlen(path) + 2));
        sprintf(result, "%s/%s", cwd, path);
    }
    canonicalize_path(result);
    return result;
}

/* Environment */

static void doputenv(const char *var, const char *val)
{
    // putenv keeps the pointer itself rather than a copy, so this block becomes part of the
    // environment and must not be freed.
    char *s = static_cast<char *>(malloc(strlen(var) + strlen(val) + 2));
    sprintf(s, "%s=%s", var, val);
    putenv(s);
}

static void add_to_path(const char *pathname, char separator, const char *addval)
{
    // An unset and an empty variable are treated alike. Joining to an empty value would leave a
    // trailing separator, and the dynamic loader can read an empty entry as the current directory.
    const char *oldval = getenv(pathname);
    if (oldval == nullptr || oldval[0] == '\0') {
        doputenv(pathname, addval);
        return;
    }
    // The new directory goes in front, so it is searched first: "/old" with "/new" added becomes
    // "/new:/old".
    std::string val = std::string(addval) + separator + oldval;
    doputenv(pathname, val.c_str());
}

static char *install_path_of(const char *configured)
{
    // The ten extra bytes are the 8 of "/install", one for a slash that may have to be added, and
    // the null. With temp_install "/tmp/t", the configured "/usr/bin" becomes
    // "/tmp/t/install/usr/bin".
    char *s = static_cast<char *>(malloc(strlen(temp_install) + strlen(configured) + 10));
    /* One slash between the parts, as the server spells the paths it reports. */
    sprintf(s, "%s/install%s%s", temp_install, configured[0] == '/' ? "" : "/", configured);
    return s;
}

// Children inherit what is set here, so this must run after the options are parsed and before the
// first program is started. It must run only once, because the installation paths are prefixed in
// place.
static void initialize_environment()
{
    putenv(const_cast<char *>("QXAPPNAME=qx_regress"));
    if (nolocale) {
        // With these and LC_ALL gone, the locale categories fall back to the C default.
        for (const char *v : {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LANG"})
            unsetenv(v);
    }
    unsetenv("LANGUAGE");
    // LC_ALL takes precedence over the single categories and would defeat the LC_MESSAGES setting
    // that follows.
    unsetenv("LC_ALL");
    // Messages end up in result files that are compared as text, so their language has to be fixed
    // whatever the user's locale is.
    putenv(const_cast<char *>("LC_MESSAGES=C"));

    if (encoding != nullptr)
        doputenv("QXCLIENTENCODING", encoding);
    else
        unsetenv("QXCLIENTENCODING");

    // A fixed time zone and date style keep date output from depending on the machine or the user.
    putenv(const_cast<char *>("QXTZ=PST8PDT"));
    putenv(const_cast<char *>("QXDATESTYLE=Corvex, MDY"));
    {
        const char *old = getenv("QXOPTIONS");
        // Appended to what the caller already had in QXOPTIONS, so those options are kept.
        std::string opts = std::string(old != nullptr ? old : "") + " -c intervalstyle=corvex_verbose";
        doputenv("QXOPTIONS", opts.c_str());
    }

    if (temp_install != nullptr) {
        // Values left over from the user's own sessions could lead the clients to another
        // database, user or service than the private server's.
        for (const char *v : {"QXDATABASE", "QXUSER", "QXSERVICE", "QXSSLMODE", "QXREQUIRESSL", "QXCONNECT_TIMEOUT",
                              "QXDATA"})
            unsetenv(v);
        // Without a host QXHOST is removed, in line with the empty listen_addresses that the
        // private server is started with in that case.
        if (hostname != nullptr)
            doputenv("QXHOST", hostname);
        else
            unsetenv("QXHOST");
        unsetenv("QXHOSTADDR");
        if (port != -1)
            doputenv("QXPORT", std::to_string(port).c_str());

        // From here on these paths point into the temporary installation. Code that runs later,
        // such as the @sharedir@ replacement and the server start, relies on the new values.
        bindir = install_path_of(bindir);
        libdir = install_path_of(libdir);
        datadir = install_path_of(datadir);
        qxshdir = bindir;
        // The loader's variable has a different name on different platforms; setting all three
        // spares a platform check.
        add_to_path("LD_LIBRARY_PATH", ':', libdir);
        add_to_path("DYLD_LIBRARY_PATH", ':', libdir);
        add_to_path("LIBPATH", ':', libdir);
    } else {
        // With a running server the caller's connection settings stay in force, and only those
        // given as options are replaced.
        if (hostname != nullptr) {
            doputenv("QXHOST", hostname);
            // Removed together with setting the host, so that an address from the environment does
            // not stay beside the new name.
            unsetenv("QXHOSTADDR");
        }
        if (port != -1)
            doputenv("QXPORT", std::to_string(port).c_str());
        if (user != nullptr)
            doputenv("QXUSER", user);

        // Read back from the environment, so the message is right both for options and for values
        // the caller had set.
        const char *qxhost = getenv("QXHOST");
        const char *qxport = getenv("QXPORT");
        if (qxhost != nullptr && qxport != nullptr)
            printf("(using qxmaster on %s, port %s)\n", qxhost, qxport);
        else if (qxhost != nullptr)
            printf("(using qxmaster on %s, default port)\n", qxhost);
        else if (qxport != nullptr)
            printf("(using qxmaster on Unix socket, port %s)\n", qxport);
        else
            printf("(using qxmaster on Unix socket, default port)\n");
    }
}

/* Raises the core-file limit to the hard limit, so that a crashing server leaves a core. */
static void unlimit_core_size()
{
    struct rlimit lim;
    getrlimit(RLIMIT_CORE, &lim);
    // A hard limit of zero cannot be raised here, and the tests can run without core files, so
    // this only prints a message.
    if (lim.rlim_max == 0) {
        fprintf(stderr, "%s: could not set core size: disallowed by hard limit\n", progname);
        return;
    }
    // For example, a soft limit of 0 under a hard limit of 1000 becomes 1000. The unlimited case
    // is tested by itself because RLIM_INFINITY need not compare as the largest value.
    if (lim.rlim_max == RLIM_INFINITY || lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_CORE, &lim);
    }
}

/* Result map and expected files */

/*
 * '.' matches any one character and ".*" any run, also an empty one; the
 * pattern matches when it is used up, whatever is left of str.
 */
static bool string_matches_pattern(const char *str, const char *pattern)
{
    while (*str != '\0' && *pattern != '\0') {
        // Tries each position of str as the end of the run. With "abcd" and "a.*c", 'a' matches,
        // "b" goes to the run, and at "c" the recursive call uses up the pattern and succeeds with
        // "d" left over.
        if (*pattern == '.' && pattern[1] == '*') {
            pattern += 2;
            if (*pattern == '\0')
                return true;
            for (; *str != '\0'; str++) {
                // The first characters are compared before recursing, which saves a call wherever
                // the rest could not match anyway.
                if ((*str == *pattern || *pattern == '.') && string_matches_pattern(str, pattern))
                    return true;
            }
            return false;
        }
        if (*pattern != '.' && *str != *pattern)
            return false;
        str++;
        pattern++;
    }
    // str ran out first: what is left of the pattern may only be runs, which can be empty. "ab"
    // matches "ab.*" but not "abc".
    while (*pattern == '.' && pattern[1] == '*')
        pattern += 2;
    return *pattern == '\0';
}

static void strip_trailing_space(char *buf)
{
    size_t i = strlen(buf);
    // This also removes the newline that fgets keeps. The cast is needed because isspace is
    // undefined for negative char values.
    while (i > 0 && isspace(static_cast<unsigned char>(buf[i - 1])))
        buf[--i] = '\0';
}

// Reads lines of the form test:type:platform=file. For example, "num:out:x86.*=num-x.out" makes
// the test "num" use "num-x.out" for its ".out" results on platforms that start with "x86". Lines
// for other platforms are dropped while reading, so later lookups need not check the platform.
static void load_resultmap()
{
    char buf[MAXQXPATH];
    snprintf(buf, sizeof(buf), "%s/resultmap", inputdir);
    FILE *f = fopen(buf, "r");
    if (f == nullptr) {
        // The map is optional: only a failure other than a missing file ends the run.
        if (errno == ENOENT)
            return;
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, buf, strerror(errno));
        exit(2);
    }
    while (fgets(buf, sizeof(buf), f) != nullptr) {
        strip_trailing_space(buf);
        // Each search starts behind the separator found before, and a missing one makes the rest
        // null, so the single test of expected covers them all. An empty line has no separator
        // either and is reported as an error.
        char *file_type = strchr(buf, ':');
        char *platform = file_type != nullptr ? strchr(file_type + 1, ':') : nullptr;
        char *expected = platform != nullptr ? strchr(platform + 1, '=') : nullptr;
        if (expected == nullptr) {
            fprintf(stderr, "incorrectly formatted resultmap entry: %s\n", buf);
            exit(2);
        }
        *file_type++ = '\0';
        *platform++ = '\0';
        *expected++ = '\0';
        /* At the front of the list: when several lines fit, the last one wins. */
        if (string_matches_pattern(host_platform, platform)) {
            auto *entry = static_cast<_resultmap *>(malloc(sizeof(_resultmap)));
            // buf is overwritten by the next line, so the fields are copied. After the cuts above,
            // buf itself ends at the test name.
            entry->test = strdup(buf);
            entry->type = strdup(file_type);
            entry->resultfile = strdup(expected);
            entry->next = resultmap;
            resultmap = entry;
        }
    }
    fclose(f);
}

/* The expected file the result map names for this test and the type (suffix) of file, or null. */
static const char *get_expectfile(const char *testname, const char *file)
{
    const char *file_type = strrchr(file, '.');
    if (file_type == nullptr)
        return nullptr;
    file_type++;
    for (_resultmap *rm = resultmap; rm != nullptr; rm = rm->next) {
        // The list has the last matching line at its front, so the first hit is the one that wins.
        if (strcmp(testname, rm->test) == 0 && strcmp(file_type, rm->type) == 0)
            return rm->resultfile;
    }
    return nullptr;
}

/* The path with "_<i>" before its last '.', or empty when it has no '.'. */
static std::string get_alternative_expectfile(const std::string &expectfile, int i)
{
    // "expected/char.out" with 1 gives "expected/char_1.out".
    size_t last_dot = expectfile.rfind('.');
    if (last_dot == std::string::npos)
        return "";
    return expectfile.substr(0, last_dot) + "_" + std::to_string(i) + expectfile.substr(last_dot);
}

/* 0 when the compared files are equal, 1 when they differ; trouble ends the run. */
static int run_diff(const std::string &cmd)
{
    int r = system(cmd.c_str());
    // diff exits with 0 for equal files, 1 for differing ones and more for trouble such as a
    // missing file. A shell that cannot find diff exits with 127 and is caught here too.
    if (!WIFEXITED(r) || WEXITSTATUS(r) > 1) {
        fprintf(stderr, "diff command failed with status %d: %s\n", r, cmd.c_str());
        exit(2);
    }
    return WEXITSTATUS(r);
}

static std::string diff_command(const char *opts, const std::string &expected, const char *result,
                                const char *redirect, const std::string &target)
{
    // The quotes keep paths with spaces together. The redirect is ">" for a scratch comparison and
    // ">>" to add to the collected differences.
    return std::string("diff ") + opts + " \"" + expected + "\" \"" + result + "\" " + redirect + " \"" + target +
           "\"";
}

/*
 * Whether the result differs from every acceptable expected file: the
 * default (or the result map's) file, its alternatives _0 to _9 and, when the
 * map named another file, the default one. A differing result appends the
 * context diff against the closest file to the differences file.
 */
static bool results_differ(const char *testname, const char *resultsfile, const char *default_expectfile)
{
    std::string expectfile = default_expectfile;
    const char *platform_expectfile = get_expectfile(testname, resultsfile);
    if (platform_expectfile != nullptr) {
        // Only the last component is replaced, so the mapped file is looked for in the directory
        // of the default one.
        size_t slash = expectfile.rfind('/');
        if (slash != std::string::npos)
            expectfile = expectfile.substr(0, slash + 1) + platform_expectfile;
    }
    // Scratch output beside the result file. Each comparison overwrites it, and every return from
    // this function removes it.
    std::string diff = std::string(resultsfile) + ".diff";

    // This file has to exist, since diff reports a missing one as trouble and that ends the run.
    // The numbered alternatives are checked for existence first.
    if (run_diff(diff_command(basic_diff_opts, expectfile, resultsfile, ">", diff)) == 0) {
        unlink(diff.c_str());
        return false;
    }
    // The number of lines diff prints serves as the distance to an expected file; the smallest one
    // is chosen for the report.
    int best_line_count = file_line_count(diff.c_str());
    std::string best_expect_file = expectfile;

    // Returns true when the files are equal, and otherwise remembers the candidate if it is
    // strictly closer. On a tie the earlier candidate stays, so the main file is preferred to its
    // alternatives.
    auto try_other = [&](const std::string &other) {
        if (run_diff(diff_command(basic_diff_opts, other, resultsfile, ">", diff)) == 0)
            return true;
        int l = file_line_count(diff.c_str());
        if (l < best_line_count) {
            best_line_count = l;
            best_expect_file = other;
        }
        return false;
    };
    for (int i = 0; i <= 9; i++) {
        // Built from the mapped name if there is one: with "num-x.out" the candidates are
        // "num-x_0.out" to "num-x_9.out". Gaps in the numbering are allowed.
        std::string alt = get_alternative_expectfile(expectfile, i);
        if (alt.empty() || !file_exists(alt.c_str()))
            continue;
        if (try_other(alt)) {
            unlink(diff.c_str());
            return false;
        }
    }
    // Only the default file itself is tried here, not its numbered alternatives.
    if (platform_expectfile != nullptr && try_other(default_expectfile)) {
        unlink(diff.c_str());
        return false;
    }

    // Compared again, now with context, and appended, so the differences of all failed tests
    // collect in one file. The return value is not needed because the files are known to differ.
    run_diff(diff_command(pretty_diff_opts, best_expect_file, resultsfile, ">>", difffilename));
    FILE *difffile = fopen(difffilename, "a");
    if (difffile != nullptr) {
        fprintf(difffile, "\n======================================================================\n\n");
        fclose(difffile);
    }
    unlink(diff.c_str());
    return true;
}

/* Source templates */

static void replace_string(std::string &line, const char *placeholder, const std::string &replacement)
{
    size_t len = strlen(placeholder);
    // Each search starts again at the front of the line, so the replacement must not contain the
    // placeholder, or the loop would not end.
    for (size_t at; (at = line.find(placeholder)) != std::string::npos;)
        line.replace(at, len, replacement);
}

/*
 * Fills the placeholders of every "*.source" file in the input directory's
 * source_subdir into dest_dir/dest_subdir/<name>.<suffix>.
 */
static void convert_sourcefiles_in(const char *source_subdir, const char *dest_dir, const char *dest_subdir,
                                   const char *suffix)
{
    char indir[MAXQXPATH];
    snprintf(indir, sizeof(indir), "%s/%s", inputdir, source_subdir);
    // A test suite without templates simply lacks this directory. One that exists but holds no
    // template is an error, reported after the loop.
    if (!directory_exists(indir))
        return;
    char **names = qxfnames(indir);
    if (names == nullptr)
        exit(2);
    std::string testtablespace = std::string(outputdir) + "/testtablespace";
    /* The tablespace tests need an empty directory of their own to put a tablespace in. */
    if (!directory_exists(testtablespace.c_str()))
        make_directory(testtablespace.c_str());
    int count = 0;
    for (char **name = names; *name != nullptr; name++) {
        size_t namelen = strlen(*name);
        // ".source" has 7 characters, and asking for at least 8 makes sure that a base name
        // remains. "copy.source" has 11, so the first 4 are kept and the suffix "sql" gives
        // "copy.sql".
        if (namelen < 8 || strcmp(*name + namelen - 7, ".source") != 0)
            continue;
        count++;
        std::string srcfile = std::string(indir) + "/" + *name;
        std::string destsubdir = std::string(dest_dir) + "/" + dest_subdir;
        std::string destfile = destsubdir + "/" + std::string(*name, namelen - 7) + "." + suffix;
        /* An output directory apart from the sources gets its own sql and expected directories. */
        if (!directory_exists(destsubdir.c_str()))
            make_directory(destsubdir.c_str());
        FILE *infile = fopen(srcfile.c_str(), "r");
        if (infile == nullptr) {
            fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, srcfile.c_str(),
                    strerror(errno));
            exit(2);
        }
        FILE *outfile = fopen(destfile.c_str(), "w");
        if (outfile == nullptr) {
            fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, destfile.c_str(),
                    strerror(errno));
            exit(2);
        }
        char piece[1024];
        while (fgets(piece, sizeof(piece), infile) != nullptr) {
            std::string line = piece;
            // inputdir and outputdir are absolute by now, so the converted files work from any
            // current directory.
            replace_string(line, "@abs_srcdir@", inputdir);
            replace_string(line, "@abs_builddir@", outputdir);
            replace_string(line, "@testtablespace@", testtablespace);
            replace_string(line, "@libdir@", dlpath);
            replace_string(line, "@DLSUFFIX@", ".so");
            // With a temporary installation datadir already points into it, because
            // initialize_environment runs before the conversion.
            replace_string(line, "@sharedir@", datadir);
            fputs(line.c_str(), outfile);
        }
        fclose(infile);
        fclose(outfile);
    }
    qxfnames_cleanup(names);
    if (count <= 0) {
        fprintf(stderr, "%s: no *.source files found in \"%s\"\n", progname, indir);
        exit(2);
    }
}

/* Both go under the output directory, where the tests look first: the input directory may be read-only. */
static void convert_sourcefiles()
{
    convert_sourcefiles_in("input", outputdir, "sql", "sql");
    convert_sourcefiles_in("output", outputdir, "expected", "out");
}

/* Processes */

pid_t spawn_process(const char *cmdline)
{
    // Emptied before the fork, so the child does not start with a copy of unwritten text, and what
    // the driver printed comes before the output of the command.
    fflush(stdout);
    fflush(stderr);
    if (logfile != nullptr)
        fflush(logfile);
    pid_t pid = fork();
    if (pid == -1) {
        fprintf(stderr, "%s: could not fork: %s\n", progname, strerror(errno));
        exit(2);
    }
    if (pid == 0) {
        /* exec: the test's process id is that of the command itself. */
        std::string cmdline2 = std::string("exec ") + cmdline;
        // Going through the shell lets the command line carry redirections and quotes. The exec in
        // front also matters for the private server: its pid is later used for signals and waitpid
        // and must not be that of a shell in between.
        execl(shellprog, shellprog, "-c", cmdline2.c_str(), static_cast<char *>(nullptr));
        fprintf(stderr, "%s: could not exec \"%s\": %s\n", progname, shellprog, strerror(errno));
        // With exit the child would run the handler registered by regression_main and stop the
        // private server that the parent is still using.
        _exit(1);
    }
    return pid;
}

/* Collects the given children (marking each slot -1), printing each name as it ends when names are given. */
static void wait_for_tests(pid_t *pids, int *statuses, char **names, int num_tests)
{
    int tests_left = num_tests;
    while (tests_left > 0) {
        int exit_status;
        // wait returns whichever child ends first. A pid that is not in the array, such as that of
        // the private server, is collected and passed over without changing the count.
        pid_t p = wait(&exit_status);
        if (p == -1) {
            // A signal interrupted the wait; no child was collected, so it is tried again.
            if (errno == EINTR)
                continue;
            fprintf(stderr, "failed to wait for subprocesses: %s\n", strerror(errno));
            exit(2);
        }
        for (int i = 0; i < num_tests; i++) {
            if (p == pids[i]) {
                // An emptied slot can no longer match, even if the system gives the same pid to a
                // later process. The status goes to the slot of the test, whatever order they end
                // in.
                pids[i] = -1;
                statuses[i] = exit_status;
                // Names appear in the order the tests end, which for a parallel group can differ
                // from the schedule.
                if (names != nullptr)
                    status(" %s", names[i]);
                tests_left--;
                break;
            }
        }
    }
}

// Adds the reason behind the verdict on the same line; callers use it only for a status other than
// zero.
static void log_child_failure(int exitstatus)
{
    if (WIFEXITED(exitstatus))
        status(" (test process exited with exit code %d)", WEXITSTATUS(exitstatus));
    else if (WIFSIGNALED(exitstatus))
        status(" (test process was terminated by signal %d)", WTERMSIG(exitstatus));
    else
        status(" (test process exited with unrecognized status %d)", exitstatus);
}

/*
 * A test process ended by a signal failed, whatever it printed: a crash can
 * stop its output exactly where a short expected file ends. A normal exit
 * with another status is judged by the output alone.
 */
static bool ended_by_signal(int exitstatus)
{
    return WIFSIGNALED(exitstatus);
}

/* Whether any result of the test differs from its expected files. */
static bool test_differs(const char *testname, _stringlist *resultfiles, _stringlist *expectfiles)
{
    bool differ = false;
    // The two lists are walked in step: the nth result belongs to the nth expected file, and
    // pairing stops at the end of the shorter list. The results are joined with |=, which does not
    // stop at the first difference, so every differing file of the test gets into the differences
    // file.
    for (_stringlist *rl = resultfiles, *el = expectfiles; rl != nullptr && el != nullptr;
         rl = rl->next, el = el->next)
        differ |= results_differ(testname, rl->str, el->str);
    return differ;
}

/* Schedules */

static void run_schedule(const char *schedule, test_function tfunc)
{
    // These point into scbuf, so they are valid only until the next line is read.
    char *tests[MAX_PARALLEL_TESTS];
    // Must start out null, because the loop frees every slot before the first line has filled any.
    _stringlist *resultfiles[MAX_PARALLEL_TESTS] = {};
    _stringlist *expectfiles[MAX_PARALLEL_TESTS] = {};
    pid_t pids[MAX_PARALLEL_TESTS];
    int statuses[MAX_PARALLEL_TESTS];
    // Grows while the file is read, so an ignore line affects only the tests on later lines, and
    // only in this schedule.
    _stringlist *ignorelist = nullptr;
    char scbuf[1024];
    int line_num = 0;

    FILE *scf = fopen(schedule, "r");
    if (scf == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for reading: %s\n", progname, schedule, strerror(errno));
        exit(2);
    }
    while (fgets(scbuf, sizeof(scbuf), scf) != nullptr) {
        line_num++;
        // Done at the top of the loop, so that the lines that skip the rest of it need no clean-up
        // of their own.
        for (int i = 0; i < MAX_PARALLEL_TESTS; i++) {
            free_stringlist(&resultfiles[i]);
            free_stringlist(&expectfiles[i]);
        }
        strip_trailing_space(scbuf);
        // A comment must start in the first column; a '#' further along is taken as part of a test
        // name.
        if (scbuf[0] == '\0' || scbuf[0] == '#')
            continue;

        char *test = nullptr;
        // The blank after the colon is required. A line with nothing behind "test:" has lost its
        // blank to the stripping above and ends as a syntax error.
        if (strncmp(scbuf, "test: ", 6) == 0) {
            test = scbuf + 6;
        } else if (strncmp(scbuf, "ignore: ", 8) == 0) {
            // All of the remaining line is one name, so several tests need several ignore lines.
            char *c = scbuf + 8;
            while (*c != '\0' && isspace(static_cast<unsigned char>(*c)))
                c++;
            add_stringlist_item(&ignorelist, c);
            continue;
        } else {
            fprintf(stderr, "syntax error in schedule file \"%s\" line %d: %s\n", schedule, line_num, scbuf);
            exit(2);
        }

        int num_tests = 0;
        bool inword = false;
        // Splits the names in place: each blank becomes a null byte, and the first character after
        // one starts a name. "a  bc" gives the two names "a" and "bc", since the second blank
        // finds inword already false.
        for (char *c = test; *c != '\0'; c++) {
            if (isspace(static_cast<unsigned char>(*c))) {
                *c = '\0';
                inword = false;
            } else if (!inword) {
                // Checked before storing, so 100 names fit and the 101st ends the run.
                if (num_tests >= MAX_PARALLEL_TESTS) {
                    fprintf(stderr, "too many parallel tests in schedule file \"%s\", line %d\n", schedule, line_num);
                    exit(2);
                }
                tests[num_tests++] = c;
                inword = true;
            }
        }
        if (num_tests == 0) {
            fprintf(stderr, "syntax error in schedule file \"%s\" line %d: %s\n", schedule, line_num, scbuf);
            exit(2);
        }

        if (num_tests == 1) {
            // The name is printed before the start, so no names are passed to the wait and the
            // verdict follows on the same line.
            status("test %-24s ... ", tests[0]);
            pids[0] = tfunc(tests[0], &resultfiles[0], &expectfiles[0]);
            wait_for_tests(pids, statuses, nullptr, 1);
        } else if (max_connections > 0 && max_connections < num_tests) {
            int oldest = 0;
            status("parallel group (%d tests, in groups of %d): ", num_tests, max_connections);
            for (int i = 0; i < num_tests; i++) {
                // With 5 tests and a limit of 2, tests 0 and 1 are started; at i = 2 both are
                // waited for and oldest becomes 2; tests 2 and 3 follow, are waited for at i = 4,
                // and test 4 starts alone. A new batch begins only when the whole one before has
                // ended.
                if (i - oldest >= max_connections) {
                    wait_for_tests(pids + oldest, statuses + oldest, tests + oldest, i - oldest);
                    oldest = i;
                }
                pids[i] = tfunc(tests[i], &resultfiles[i], &expectfiles[i]);
            }
            // Collects the last batch, which the loop has started but not waited for. In the
            // example that is test 4.
            wait_for_tests(pids + oldest, statuses + oldest, tests + oldest, num_tests - oldest);
            status_end();
        } else {
            status("parallel group (%d tests): ", num_tests);
            for (int i = 0; i < num_tests; i++)
                pids[i] = tfunc(tests[i], &resultfiles[i], &expectfiles[i]);
            wait_for_tests(pids, statuses, tests, num_tests);
            status_end();
        }

        // Results are judged only after the whole group has ended, and in schedule order, so these
        // lines come in the same order whichever test finished first.
        for (int i = 0; i < num_tests; i++) {
            if (num_tests > 1)
                status("     %-24s ... ", tests[i]);
            // The comparison comes first, so a test that crashed still gets its differences
            // recorded.
            if (test_differs(tests[i], resultfiles[i], expectfiles[i]) || ended_by_signal(statuses[i])) {
                bool ignore = false;
                for (_stringlist *sl = ignorelist; sl != nullptr && !ignore; sl = sl->next)
                    ignore = strcmp(tests[i], sl->str) == 0;
                if (ignore) {
                    status("failed (ignored)");
                    fail_ignore_count++;
                } else {
                    status("FAILED");
                    fail_count++;
                }
            } else {
                status("ok");
                success_count++;
            }
            // Independent of the verdict: a test whose output matches but which exited with 3 is
            // reported as ok, followed by the exit code.
            if (statuses[i] != 0)
                log_child_failure(statuses[i]);
            status_end();
        }
    }
    for (int i = 0; i < MAX_PARALLEL_TESTS; i++) {
        free_stringlist(&resultfiles[i]);
        free_stringlist(&expectfiles[i]);
    }
    free_stringlist(&ignorelist);
    fclose(scf);
}

/* An extra test from the command line: the ignore lines of the schedules do not apply. */
static void run_single_test(const char *test, test_function tfunc)
{
    _stringlist *resultfiles = nullptr;
    _stringlist *expectfiles = nullptr;
    pid_t pid;
    int exit_status;

    status("test %-24s ... ", test);
    pid = tfunc(test, &resultfiles, &expectfiles);
    // The single variables are passed as arrays of one element.
    wait_for_tests(&pid, &exit_status, nullptr, 1);
    if (test_differs(test, resultfiles, expectfiles) || ended_by_signal(exit_status)) {
        status("FAILED");
        fail_count++;
    } else {
        status("ok");
        success_count++;
    }
    // As in run_schedule, a nonzero exit is mentioned even when the test counts as passed.
    if (exit_status != 0)
        log_child_failure(exit_status);
    status_end();
    free_stringlist(&resultfiles);
    free_stringlist(&expectfiles);
}

/* The private server, databases and roles */

static void stop_qxmaster()
{
    // This is called at the normal end and again by the exit handler; the flag turns the second
    // call into nothing. It also covers runs on an existing server and exits before the private
    // one was up.
    if (!qxmaster_running)
        return;
    fflush(stdout);
    fflush(stderr);
    std::string cmd = std::string("\"") + bindir + "/qx_ctl\" stop -D \"" + temp_install + "/data\" -s -m fast";
    int r = system(cmd.c_str());
    if (r != 0) {
        fprintf(stderr, "\n%s: could not stop qxmaster: exit code was %d\n", progname, r);
        // This can already be running inside exit, where calling exit again is undefined, so the
        // process is left directly.
        _exit(2);
    }
    qxmaster_running = false;
}

/* Runs one SQL string through qxsh in the database; a failure ends the run. */
static void qxsh_command(const char *database, const char *query, ...)
{
    // The text with its arguments filled in has to fit in 1023 bytes. The longest one is the block
    // of settings in create_database, which holds the name five times.
    char query_formatted[1024];
    va_list args;
    va_start(args, query);
    vsnprintf(query_formatted, sizeof(query_formatted), query, args);
    va_end(args);

    /* The text goes inside double quotes of a shell command. */
    std::string query_escaped;
    for (const char *s = query_formatted; *s != '\0'; s++) {
        // These four characters keep a special meaning inside double quotes in the shell. DROP
        // DATABASE IF EXISTS "a" is therefore passed with \"a\", and the quotes reach the server.
        if (strchr("\\\"$`", *s) != nullptr)
            query_escaped += '\\';
        query_escaped += *s;
    }
    std::string cmd = std::string("\"") + qxshdir + "/qxsh\" -X -c \"" + query_escaped + "\" \"" + database + "\"";
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "command failed: %s\n", cmd.c_str());
        exit(2);
    }
}

static void create_database(const char *dbname)
{
    header("creating database \"%s\"", dbname);
    const char *locale_clause = nolocale ? " LC_COLLATE='C' LC_CTYPE='C'" : "";
    // Sent through the "corvex" database, because the new one does not exist yet and cannot be
    // connected to.
    if (encoding != nullptr)
        qxsh_command("corvex", "CREATE DATABASE \"%s\" TEMPLATE=template0 ENCODING='%s'%s", dbname, encoding,
                     locale_clause);
    else
        qxsh_command("corvex", "CREATE DATABASE \"%s\" TEMPLATE=template0%s", dbname, locale_clause);
    // Settings stored with the database apply to sessions that connect later, so the tests get
    // them without setting anything themselves. Each of the five statements takes one of the five
    // name arguments.
    qxsh_command(dbname,
                 "ALTER DATABASE \"%s\" SET lc_messages TO 'C';"
                 "ALTER DATABASE \"%s\" SET lc_monetary TO 'C';"
                 "ALTER DATABASE \"%s\" SET lc_numeric TO 'C';"
                 "ALTER DATABASE \"%s\" SET lc_time TO 'C';"
                 "ALTER DATABASE \"%s\" SET timezone_abbreviations TO 'Default';",
                 dbname, dbname, dbname, dbname, dbname);
    // Installed per database, so this runs in the new one; languages come before extensions.
    for (_stringlist *sl = loadlanguage; sl != nullptr; sl = sl->next) {
        header("installing %s", sl->str);
        qxsh_command(dbname, "CREATE OR REPLACE LANGUAGE \"%s\"", sl->str);
    }
    for (_stringlist *sl = loadextension; sl != nullptr; sl = sl->next) {
        header("installing %s", sl->str);
        qxsh_command(dbname, "CREATE EXTENSION IF NOT EXISTS \"%s\"", sl->str);
    }
}

static void drop_database_if_exists(const char *dbname)
{
    header("dropping database \"%s\"", dbname);
    // IF EXISTS makes a first run, with nothing to drop, succeed; without it the failed command
    // would end the run.
    qxsh_command("corvex", "DROP DATABASE IF EXISTS \"%s\"", dbname);
}

static void create_role(const char *rolename, const _stringlist *granted_dbs)
{
    header("creating role \"%s\"", rolename);
    qxsh_command("corvex", "CREATE ROLE \"%s\" WITH LOGIN", rolename);
    // The databases named here must exist already, which is why regression_main creates them
    // before the roles. With an empty list the role is created without any grant.
    for (; granted_dbs != nullptr; granted_dbs = granted_dbs->next)
        qxsh_command("corvex", "GRANT ALL ON DATABASE \"%s\" TO \"%s\"", granted_dbs->str, rolename);
}

static void drop_role_if_exists(const char *rolename)
{
    header("dropping role \"%s\"", rolename);
    qxsh_command("corvex", "DROP ROLE IF EXISTS \"%s\"", rolename);
}

static void open_result_files()
{
    char file[MAXQXPATH];
    snprintf(file, sizeof(file), "%s/regression.out", outputdir);
    logfilename = strdup(file);
    // From here on status writes to the log as well.
    logfile = fopen(logfilename, "w");
    if (logfile == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, logfilename, strerror(errno));
        exit(2);
    }
    snprintf(file, sizeof(file), "%s/regression.diffs", outputdir);
    difffilename = strdup(file);
    // Opened only to empty it or create it: results_differ appends, so differences of an earlier
    // run would otherwise remain, and an empty file at the end would not mean success.
    FILE *difffile = fopen(difffilename, "w");
    if (difffile == nullptr) {
        fprintf(stderr, "%s: could not open file \"%s\" for writing: %s\n", progname, difffilename, strerror(errno));
        exit(2);
    }
    fclose(difffile);
    snprintf(file, sizeof(file), "%s/results", outputdir);
    if (!directory_exists(file))
        make_directory(file);
}

/* Runs a shell command of the set-up; a failure names its log and ends the run. */
static void run_setup_step(const std::string &cmd, const char *what, const char *log)
{
    if (system(cmd.c_str()) != 0) {
        fprintf(stderr, "\n%s: %s failed\nExamine %s/log/%s for the reason.\nCommand was: %s\n", progname, what,
                outputdir, log, cmd.c_str());
        exit(2);
    }
}

/* Whether the private server has ended (and is reaped: a zombie would still take signal 0). */
static bool qxmaster_gone()
{
    int st;
    // With WNOHANG this returns 0 while the server still runs, and its pid once it has ended.
    if (waitpid(qxmaster_pid, &st, WNOHANG) == qxmaster_pid)
        return true;
    // Signal 0 delivers nothing and only checks whether the process exists. This covers a server
    // that was already collected elsewhere, for which waitpid fails.
    return kill(qxmaster_pid, 0) != 0;
}

/* The tests' own dictionary files (.stop, .syn, .ths and .rules files of data) go beside the installed ones. */
static void install_tsearch_test_data()
{
    namespace fs = std::filesystem;
    fs::path source = fs::path(inputdir) / "data";
    fs::path target = fs::path(datadir) / "tsearch_data";
    std::error_code ec;
    // The data directory is optional; without it there is nothing to add.
    if (!fs::is_directory(source, ec))
        return;
    // The result is not checked here: without the target directory the first copy fails and is
    // reported.
    fs::create_directories(target, ec);
    for (const fs::directory_entry &entry : fs::directory_iterator(source, ec)) {
        std::string ext = entry.path().extension().string();
        if (ext != ".stop" && ext != ".syn" && ext != ".ths" && ext != ".rules")
            continue;
        fs::copy_file(entry.path(), target / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            fprintf(stderr, "could not copy \"%s\" to \"%s\": %s\n", entry.path().c_str(), target.c_str(),
                    ec.message().c_str());
            exit(2);
        }
    }
}

static void start_temp_installation()
{
    if (top_builddir == nullptr) {
        fprintf(stderr, "--top-builddir must be specified when using --temp-install\n");
        exit(2);
    }
    // The old directory has to go first, because make_directory treats an existing one as an
    // error. Nothing kept in the directory given to --temp-install survives a new run.
    if (directory_exists(temp_install)) {
        header("removing existing temp installation");
        rmtree(temp_install, true);
    }
    header("creating temporary installation");
    make_directory(temp_install);
    // Must exist before the commands that follow, since the shell opens their log files there.
    std::string logdir = std::string(outputdir) + "/log";
    if (!directory_exists(logdir.c_str()))
        make_directory(logdir.c_str());

    /* The build tree's install step into the staging directory. */
    std::string cmd = std::string("DESTDIR=\"") + temp_install + "/install\" \"" + makeprog + "\" --install \"" +
                      top_builddir + "\" > \"" + outputdir + "/log/install.log\" 2>&1";
    run_setup_step(cmd, "installation", "install.log");
    // These steps append to the log that the first one created, so its output is kept. The
    // directories are taken relative to the top build directory.
    for (_stringlist *sl = extra_install; sl != nullptr; sl = sl->next) {
        cmd = std::string("DESTDIR=\"") + temp_install + "/install\" \"" + makeprog + "\" --install \"" +
              top_builddir + "/" + sl->str + "\" >> \"" + outputdir + "/log/install.log\" 2>&1";
        run_setup_step(cmd, "installation", "install.log");
    }
    // Has to follow the installation, because the files go into the installed data directory.
    install_tsearch_test_data();

    header("initializing database system");
    // The new cluster goes beside the install directory, and its shared files are taken from the
    // temporary installation through datadir. The debug and locale options are passed on.
    cmd = std::string("\"") + bindir + "/mkcluster\" -D \"" + temp_install + "/data\" -L \"" + datadir +
          "\" --noclean" + (debug ? " --debug" : "") + (nolocale ? " --no-locale" : "") + " > \"" + outputdir +
          "/log/mkcluster.log\" 2>&1";
    run_setup_step(cmd, "mkcluster", "mkcluster.log");

    std::string conf = std::string(temp_install) + "/data/corvex.conf";
    // Opened for appending, so the generated configuration stays and these lines follow it.
    FILE *conf_file = fopen(conf.c_str(), "a");
    if (conf_file == nullptr) {
        fprintf(stderr, "\n%s: could not open \"%s\" for adding extra config: %s\n", progname, conf.c_str(),
                strerror(errno));
        exit(2);
    }
    fputs("\n# Configuration added by qx_regress\n\n", conf_file);
    fputs("max_prepared_transactions = 2\n", conf_file);
    // The user's file comes last, after the driver's own setting.
    if (temp_config != nullptr) {
        FILE *extra_conf = fopen(temp_config, "r");
        if (extra_conf == nullptr) {
            fprintf(stderr, "\n%s: could not open \"%s\" to read extra config: %s\n", progname, temp_config,
                    strerror(errno));
            exit(2);
        }
        char line_buf[1024];
        while (fgets(line_buf, sizeof(line_buf), extra_conf) != nullptr)
            fputs(line_buf, conf_file);
        fclose(extra_conf);
    }
    fclose(conf_file);

    /* A server that already answers on the port: move on to the next one, unless the port was given. */
    std::string probe = std::string("\"") + bindir + "/qxsh\" -X corvex </dev/null 2>/dev/null";
    // The probe succeeds only if some server answers on the port in QXPORT; reading from /dev/null
    // makes qxsh end at once. Up to 16 ports are tried: starting at 50000, the last one is 50015,
    // and if that is taken too the run ends.
    for (int i = 0; i < 16; i++) {
        if (system(probe.c_str()) != 0)
            break;
        if (port_specified_by_user || i == 15) {
            fprintf(stderr, "port %d apparently in use\n", port);
            if (!port_specified_by_user)
                fprintf(stderr, "%s: could not determine an available port\n", progname);
            fprintf(stderr,
                    "Specify an unused port using the --port option or shut down any conflicting Corvex servers.\n");
            exit(2);
        }
        fprintf(stderr, "port %d apparently in use, trying %d\n", port, port + 1);
        port++;
        // The server's command line carries no port, so the environment is what tells the next
        // probe, the server and the tests about the change.
        doputenv("QXPORT", std::to_string(port).c_str());
    }

    header("starting qxmaster");
    cmd = std::string("\"") + bindir + "/corvex\" -D \"" + temp_install + "/data\" -F" + (debug ? " -d 5" : "") +
          " -c \"listen_addresses=" + (hostname != nullptr ? hostname : "") + "\" > \"" + outputdir +
          "/log/qxmaster.log\" 2>&1";
    qxmaster_pid = spawn_process(cmd.c_str());
    if (qxmaster_pid == -1) {
        fprintf(stderr, "\n%s: could not spawn qxmaster: %s\n", progname, strerror(errno));
        exit(2);
    }

    int i;
    // One probe a second for up to 60 rounds. The break leaves i below 60, which is how the check
    // after the loop tells success from a timeout.
    for (i = 0; i < 60; i++) {
        if (system(probe.c_str()) == 0)
            break;
        // Ends the wait early when the server died during start-up, for example because of a bad
        // setting in the extra configuration.
        if (qxmaster_gone()) {
            fprintf(stderr, "\n%s: qxmaster failed\nExamine %s/log/qxmaster.log for the reason\n", progname,
                    outputdir);
            exit(2);
        }
        qx_usleep(1000000L);
    }
    if (i >= 60) {
        fprintf(stderr, "\n%s: qxmaster did not respond within 60 seconds\nExamine %s/log/qxmaster.log for the reason\n",
                progname, outputdir);
        // The server never answered, so it is killed outright: qxmaster_running is still false and
        // the exit handler would leave it alone. ESRCH only means that it has ended in the
        // meantime.
        if (kill(qxmaster_pid, SIGKILL) != 0 && errno != ESRCH)
            fprintf(stderr, "\n%s: could not kill failed qxmaster: %s\n", progname, strerror(errno));
        exit(2);
    }
    // From here on every exit of the driver also stops the server, through the handler set in
    // regression_main.
    qxmaster_running = true;
    printf("running on port %d with PID %lu\n", port, static_cast<unsigned long>(qxmaster_pid));
}

/* Command line */

static void help()
{
    // This text is kept by hand and has to be changed together with the option table in
    // parse_options.
    printf("Corvex regression test driver\n");
    printf("\n");
    printf("Usage:\n  %s [OPTION]... [EXTRA-TEST]...\n", progname);
    printf("\n");
    printf("Options:\n");
    printf("  --dbname=DB               use database DB (default \"regression\")\n");
    printf("  --debug                   turn on debug mode in programs that are run\n");
    printf("  --inputdir=DIR            take input files from DIR (default \".\")\n");
    printf("  --load-language=LANG      load the named language before running the\n");
    printf("                            tests; can appear multiple times\n");
    printf("  --load-extension=EXT      load the named extension before running the\n");
    printf("                            tests; can appear multiple times\n");
    printf("  --create-role=ROLE        create the specified role before testing\n");
    printf("  --max-connections=N       maximum number of concurrent connections\n");
    printf("                            (default is 0 meaning unlimited)\n");
    printf("  --encoding=ENCODING       use ENCODING as the encoding\n");
    printf("  --outputdir=DIR           place output files in DIR (default \".\")\n");
    printf("  --schedule=FILE           use test ordering schedule from FILE\n");
    printf("                            (can be used multiple times to concatenate)\n");
    printf("  --dlpath=DIR              look for dynamic libraries in DIR\n");
    printf("  --temp-install=DIR        create a temporary installation in DIR\n");
    printf("  --use-existing            use an existing installation\n");
    printf("  --launcher=CMD            use CMD as launcher of qxsh\n");
    printf("\n");
    printf("Options for \"temp-install\" mode:\n");
    printf("  --no-locale               use C locale\n");
    printf("  --top-builddir=DIR        (relative) path to top level build directory\n");
    printf("  --port=PORT               start qxmaster on PORT\n");
    printf("  --temp-config=FILE        append contents of FILE to temporary config\n");
    printf("  --extra-install=DIR       additional directory to install (e.g., contrib)\n");
    printf("\n");
    printf("Options for using an existing installation:\n");
    printf("  --host=HOST               use qxmaster running on HOST\n");
    printf("  --port=PORT               use qxmaster running at PORT\n");
    printf("  --user=USER               connect as USER\n");
    printf("  --qxshdir=DIR             use qxsh in DIR (default: configured bindir)\n");
    printf("\n");
    printf("The exit status is 0 if all tests passed, 1 if some tests failed, and 2\n");
    printf("if the tests could not be run for some reason.\n");
    printf("\n");
    printf("Report bugs to <bugs@corvex.dev>.\n");
}

static void parse_options(int argc, char *argv[])
{
    // The last field is what getopt_long returns for the option. The small numbers cannot collide
    // with the letters of the short options, and each needs a case in the switch. The all-zero
    // entry ends the table.
    static const struct option long_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"dbname", required_argument, nullptr, 1},
        {"debug", no_argument, nullptr, 2},
        {"inputdir", required_argument, nullptr, 3},
        {"load-language", required_argument, nullptr, 4},
        {"max-connections", required_argument, nullptr, 5},
        {"encoding", required_argument, nullptr, 6},
        {"outputdir", required_argument, nullptr, 7},
        {"schedule", required_argument, nullptr, 8},
        {"temp-install", required_argument, nullptr, 9},
        {"no-locale", no_argument, nullptr, 10},
        {"top-builddir", required_argument, nullptr, 11},
        {"host", required_argument, nullptr, 13},
        {"port", required_argument, nullptr, 14},
        {"user", required_argument, nullptr, 15},
        {"qxshdir", required_argument, nullptr, 16},
        {"dlpath", required_argument, nullptr, 17},
        {"create-role", required_argument, nullptr, 18},
        {"temp-config", required_argument, nullptr, 19},
        {"use-existing", no_argument, nullptr, 20},
        {"launcher", required_argument, nullptr, 21},
        {"load-extension", required_argument, nullptr, 22},
        {"extra-install", required_argument, nullptr, 23},
        {nullptr, 0, nullptr, 0},
    };
    int c, option_index;
    while ((c = getopt_long(argc, argv, "hV", long_options, &option_index)) != -1) {
        switch (c) {
        case 'h':
            help();
            exit(0);
        case 'V':
            puts("qx_regress (Corvex) " QX_VERSION);
            exit(0);
        case 1:
            /* Each use replaces the list. */
            free_stringlist(&dblist);
            // Names may be separated by commas, blanks or both. Since the init function runs
            // before the options are parsed, a list it has set is only a default that this option
            // discards.
            split_to_stringlist(optarg, ", ", &dblist);
            break;
        case 2:
            debug = true;
            break;
        case 3:
            inputdir = strdup(optarg);
            break;
        case 4:
            // Adds to the list, so the option can be repeated and the order is kept.
            add_stringlist_item(&loadlanguage, optarg);
            break;
        case 5:
            // atoi gives 0 for text that is not a number, which means no limit.
            max_connections = atoi(optarg);
            break;
        case 6:
            encoding = strdup(optarg);
            break;
        case 7:
            outputdir = strdup(optarg);
            break;
        case 8:
            add_stringlist_item(&schedulelist, optarg);
            break;
        case 9:
            // Made absolute right away, because it becomes part of the library search path and of
            // commands for other programs.
            temp_install = make_absolute_path(optarg);
            break;
        case 10:
            nolocale = true;
            break;
        case 11:
            top_builddir = strdup(optarg);
            break;
        case 13:
            hostname = strdup(optarg);
            break;
        case 14:
            port = atoi(optarg);
            port_specified_by_user = true;
            break;
        case 15:
            user = strdup(optarg);
            break;
        case 16:
            /* An empty value leaves the setting as it was. */
            if (optarg[0] != '\0')
                qxshdir = strdup(optarg);
            break;
        case 17:
            dlpath = strdup(optarg);
            break;
        case 18:
            // Unlike --dbname, repeated uses add to the list.
            split_to_stringlist(optarg, ", ", &extraroles);
            break;
        case 19:
            temp_config = strdup(optarg);
            break;
        case 20:
            use_existing = true;
            break;
        case 21:
            launcher = strdup(optarg);
            break;
        case 22:
            add_stringlist_item(&loadextension, optarg);
            break;
        case 23:
            add_stringlist_item(&extra_install, optarg);
            break;
        // getopt_long has already printed what was wrong with the option, so only the hint is
        // added.
        default:
            fprintf(stderr, "\nTry \"%s -h\" for more information.\n", progname);
            exit(2);
        }
    }
    // After the last option, optind is the index of the first remaining argument; what is left are
    // names of extra tests.
    while (optind < argc)
        add_stringlist_item(&extra_tests, argv[optind++]);
}

/* Summary */

static void print_summary()
{
    char buf[256];
    // Ignored failures count as run and as failed, but are named separately. With 10 passed, 2
    // failed and 1 ignored, the last form prints "3 of 13 tests failed, 1 of these failures
    // ignored."
    if (fail_count == 0 && fail_ignore_count == 0)
        snprintf(buf, sizeof(buf), " All %d tests passed. ", success_count);
    else if (fail_count == 0)
        snprintf(buf, sizeof(buf), " %d of %d tests passed, %d failed test(s) ignored. ", success_count,
                 success_count + fail_ignore_count, fail_ignore_count);
    else if (fail_ignore_count == 0)
        snprintf(buf, sizeof(buf), " %d of %d tests failed. ", fail_count, fail_count + success_count);
    else
        snprintf(buf, sizeof(buf), " %d of %d tests failed, %d of these failures ignored. ",
                 fail_count + fail_ignore_count, fail_count + fail_ignore_count + success_count, fail_ignore_count);
    // As long as the message, so that the lines above and below it fit exactly.
    std::string rule(strlen(buf), '=');
    printf("\n%s\n%s\n%s\n\n", rule.c_str(), buf, rule.c_str());
    fflush(stdout);
}

int regression_main(int argc, char *argv[], init_function ifunc, test_function tfunc)
{
    // Comes first because the error messages of nearly all steps begin with this name.
    progname = get_progname(argv[0]);
    set_qxlocale_qxservice(argv[0], "qx_regress-" QX_MAJORVERSION);
    // Registered before anything can fail, so that every later call of exit stops a private server
    // that is running.
    atexit(stop_qxmaster);
    // Runs before the options are parsed, so the settings it makes are defaults that the command
    // line can override.
    ifunc();
    parse_options(argc, argv);

    if (temp_install != nullptr && !port_specified_by_user)
        port = 0xC000 | (QX_VERSION_NUM & 0x3FFF);

    // Needed before the next steps, which write these paths into the converted files and into
    // shell commands.
    inputdir = make_absolute_path(inputdir);
    outputdir = make_absolute_path(outputdir);
    dlpath = make_absolute_path(dlpath);

    // The order matters: the log must be open before status is used, and the environment step must
    // have moved datadir before the source files are converted.
    open_result_files();
    initialize_environment();
    convert_sourcefiles();
    load_resultmap();
    // Limits are inherited, so this has to come before the server is started.
    unlimit_core_size();

    if (temp_install != nullptr) {
        start_temp_installation();
    } else if (!use_existing) {
        // Remains of an earlier run on this server are dropped first; a new installation has none.
        // Databases go before roles, since the roles may hold grants on them.
        for (_stringlist *sl = dblist; sl != nullptr; sl = sl->next)
            drop_database_if_exists(sl->str);
        for (_stringlist *sl = extraroles; sl != nullptr; sl = sl->next)
            drop_role_if_exists(sl->str);
    }
    // With --use-existing nothing is dropped or created, so the databases and roles must be there
    // already.
    if (!use_existing) {
        for (_stringlist *sl = dblist; sl != nullptr; sl = sl->next)
            create_database(sl->str);
        for (_stringlist *sl = extraroles; sl != nullptr; sl = sl->next)
            create_role(sl->str, dblist);
    }

    header("running regression test queries");
    // All schedules run first, in the order given, then the extra tests. Their counts add up in
    // the same totals.
    for (_stringlist *sl = schedulelist; sl != nullptr; sl = sl->next)
        run_schedule(sl->str, tfunc);
    for (_stringlist *sl = extra_tests; sl != nullptr; sl = sl->next)
        run_single_test(sl->str, tfunc);

    if (temp_install != nullptr) {
        header("shutting down qxmaster");
        stop_qxmaster();
    }

    fclose(logfile);
    // Cleared after closing, so that no later output helper writes to a closed file.
    logfile = nullptr;
    print_summary();

    // An ignored failure with differing output leaves its differences here too, so the files are
    // kept even when the exit status is 0.
    if (file_size(difffilename) == 0) {
        unlink(difffilename);
        unlink(logfilename);
    } else {
        printf("The differences that caused some tests to fail can be viewed in the\n"
               "file \"%s\".  A copy of the test summary that you see\n"
               "above is saved in the file \"%s\".\n\n",
               difffilename, logfilename);
    }
    // Only failures that were not ignored give status 1. Status 2 is used by the steps that could
    // not be carried out.
    if (fail_count != 0)
        exit(1);
    return 0;
}
