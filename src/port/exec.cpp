/*
 * Finding executables: the running program's own path (symbolic links
 * followed, so that a linked installation finds its real directories), a
 * version-checked sibling program, and the first output line of a program.
 * Problems are reported once and turned into return codes.
 */
#ifdef FRONTEND
#include "corvex_fe.h"
#else
#include "corvex.h"
#endif

#include "port/exec.h"
#include "port/path.h"

#include <clocale>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Server: a LOG line without SQLSTATE; client: the text and a newline on standard error. */
qx_attribute_printf(1, 2) static void log_error(const char *fmt, ...)
{
    char buf[2 * MAXQXPATH + 200];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
#ifndef FRONTEND
    elog(LOG, "%s", buf);
#else
    fprintf(stderr, "%s\n", buf);
#endif
}

static void copy_path(char *dst, const char *src)
{
    size_t len = strnlen(src, MAXQXPATH - 1);
    memmove(dst, src, len);
    dst[len] = '\0';
}

int validate_exec(const char *path)
{
    struct stat buf;

    if (stat(path, &buf) < 0)
        return -1;
    if (!S_ISREG(buf.st_mode))
        return -1;

    bool is_r = access(path, R_OK) == 0;
    bool is_x = access(path, X_OK) == 0;
    return is_x ? (is_r ? 0 : -2) : -1;
}

int find_my_exec(const char *argv0, char *retpath)
{
    char cwd[MAXQXPATH];
    char test_path[MAXQXPATH];

    if (!getcwd(cwd, MAXQXPATH)) {
        log_error("could not identify current directory: %s", strerror(errno));
        return -1;
    }

    /* A path given with the program name is used as it is. */
    if (first_dir_separator(argv0) != nullptr) {
        if (is_absolute_path(argv0))
            copy_path(retpath, argv0);
        else
            join_path_components(retpath, cwd, argv0);
        canonicalize_path(retpath);

        if (validate_exec(retpath) == 0)
            return resolve_symlinks(retpath);

        log_error("invalid binary \"%s\"", retpath);
        return -1;
    }

    /* Otherwise search PATH; an empty element is the working directory. */
    const char *path = getenv("PATH");
    if (path != nullptr && *path != '\0') {
        const char *startp = nullptr;
        const char *endp = nullptr;
        do {
            startp = startp == nullptr ? path : endp + 1;
            endp = first_path_var_separator(startp);
            if (endp == nullptr)
                endp = startp + strlen(startp);

            size_t len = Min((size_t) (endp - startp), (size_t) MAXQXPATH - 1);
            memcpy(test_path, startp, len);
            test_path[len] = '\0';

            if (is_absolute_path(test_path)) {
                join_path_components(retpath, test_path, argv0);
            } else {
                join_path_components(retpath, cwd, test_path);
                join_path_components(retpath, retpath, argv0);
            }
            canonicalize_path(retpath);

            switch (validate_exec(retpath)) {
            case 0:
                return resolve_symlinks(retpath);
            case -2:
                log_error("could not read binary \"%s\"", retpath);
                break;
            default:
                break;
            }
        } while (*endp != '\0');
    }

    log_error("could not find a \"%s\" to execute", argv0);
    return -1;
}

int resolve_symlinks(char *path)
{
    struct stat buf;
    char orig_wd[MAXQXPATH];
    char link_buf[MAXQXPATH];
    char *fname;

    /*
     * Each link target is relative to the link's own directory, so we work
     * from inside that directory and let the kernel tell us where we ended up.
     */
    if (!getcwd(orig_wd, MAXQXPATH)) {
        log_error("could not identify current directory: %s", strerror(errno));
        return -1;
    }

    /*
     * A failure leaves the process where it was: callers may go on with
     * relative paths after a failed look-up.
     */
    auto fail = [&orig_wd]() {
        if (chdir(orig_wd) == -1)
            log_error("could not change directory to \"%s\"", orig_wd);
        return -1;
    };

    for (;;) {
        char *lsep = last_dir_separator(path);
        if (lsep != nullptr) {
            *lsep = '\0';
            /* A file directly below the root has an empty directory part. */
            const char *dir = (lsep == path) ? "/" : path;
            if (chdir(dir) == -1) {
                log_error("could not change directory to \"%s\"", dir);
                return fail();
            }
            fname = lsep + 1;
        } else {
            fname = path;
        }

        if (lstat(fname, &buf) < 0 || !S_ISLNK(buf.st_mode))
            break;

        ssize_t rllen = readlink(fname, link_buf, sizeof(link_buf));
        if (rllen < 0 || rllen >= (ssize_t) sizeof(link_buf)) {
            log_error("could not read symbolic link \"%s\"", fname);
            return fail();
        }
        link_buf[rllen] = '\0';
        strcpy(path, link_buf);
    }

    /* The final name moves out of path, which receives the directory. */
    copy_path(link_buf, fname);

    if (!getcwd(path, MAXQXPATH)) {
        log_error("could not identify current directory: %s", strerror(errno));
        return fail();
    }
    join_path_components(path, path, link_buf);
    canonicalize_path(path);

    if (chdir(orig_wd) == -1) {
        log_error("could not change directory to \"%s\"", orig_wd);
        return -1;
    }
    return 0;
}

int find_other_exec(const char *argv0, const char *target, const char *versionstr,
                    char *retpath)
{
    char line[100];

    if (find_my_exec(argv0, retpath) < 0)
        return -1;

    /* Keep the directory; the sibling's name replaces ours. */
    *last_dir_separator(retpath) = '\0';
    canonicalize_path(retpath);
    size_t len = strlen(retpath);
    snprintf(retpath + len, MAXQXPATH - len, "/%s%s", target, EXE);

    if (validate_exec(retpath) != 0)
        return -1;

    /* Run directly with an argument vector: the path never meets a shell. */
    const char *const argv[] = {retpath, "-V", nullptr};
    if (!pipe_read_line(argv, line, sizeof(line)))
        return -1;

    if (strcmp(line, versionstr) != 0)
        return -2;
    return 0;
}

int report_child_status(int exitstatus)
{
    if (exitstatus == 0)
        return 0;
    if (WIFEXITED(exitstatus))
        log_error("child process exited with exit code %d", WEXITSTATUS(exitstatus));
    else if (WIFSIGNALED(exitstatus))
        log_error("child process was terminated by signal %d", WTERMSIG(exitstatus));
    else
        log_error("child process exited with unrecognized status %d", exitstatus);
    return -1;
}

/* Waits for the child, retrying when a signal interrupts the wait. */
static int wait_for_child(pid_t pid, int *status)
{
    for (;;) {
        if (waitpid(pid, status, 0) == pid)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

char *pipe_read_line(const char *const argv[], char *line, int maxsize)
{
    /* The command as it is named in messages. */
    std::string command;
    for (const char *const *arg = argv; *arg != nullptr; arg++) {
        if (!command.empty())
            command += ' ';
        command += *arg;
    }

    /* Output still buffered here must not be written twice by the child. */
    fflush(stdout);
    fflush(stderr);

    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe failure");
        return nullptr;
    }

    pid_t pid = fork();
    if (pid < 0) {
        perror("fork failure");
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    if (pid == 0) {
        /* Child: standard output into the pipe, then the program itself. */
        close(fds[0]);
        if (fds[1] != STDOUT_FILENO) {
            if (dup2(fds[1], STDOUT_FILENO) < 0)
                _exit(127);
            close(fds[1]);
        }
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }

    close(fds[1]);
    FILE *pipe_stream = fdopen(fds[0], "r");
    if (pipe_stream == nullptr) {
        perror("fdopen failure");
        close(fds[0]);
        int status;
        (void) wait_for_child(pid, &status);
        return nullptr;
    }

    errno = 0;
    if (fgets(line, maxsize, pipe_stream) == nullptr) {
        if (feof(pipe_stream))
            fprintf(stderr, "no data was returned by command \"%s\"\n", command.c_str());
        else
            perror("fgets failure");
        fclose(pipe_stream);
        int status;
        (void) wait_for_child(pid, &status);
        return nullptr;
    }

    fclose(pipe_stream);
    int status;
    if (wait_for_child(pid, &status) != 0) {
        perror("waitpid failed");
        return nullptr;
    }
    if (report_child_status(status) != 0)
        return nullptr;
    return line;
}

int pclose_check(FILE *stream)
{
    int exitstatus = pclose(stream);
    if (exitstatus == -1) {
        perror("pclose failed");
        return -1;
    }
    return report_child_status(exitstatus);
}

void set_qxlocale_qxservice(const char *argv0, const char *app)
{
    char path[MAXQXPATH];
    char my_exec_path[MAXQXPATH];

    /* The server sets its locale categories itself. */
    if (strcmp(app, "corvex-" QX_MAJORVERSION) != 0)
        setlocale(LC_ALL, "");

    if (find_my_exec(argv0, my_exec_path) < 0)
        return;

    if (getenv("QXSYSCONFDIR") == nullptr) {
        get_etc_path(my_exec_path, path);
        canonicalize_path(path);
        setenv("QXSYSCONFDIR", path, 1);
    }
}
