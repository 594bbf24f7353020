/*
 * The commands that reach the file system and the shell. Running what the
 * user typed through the shell (\!, "|command" targets) is their purpose;
 * nothing else built here passes through one.
 */
#include "corvex_fe.h"

#include "qxsh/scripts.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "qxsh/input.h"
#include "qxsh/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

SlashCommandStatus status_of(bool success)
{
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

} // namespace

bool do_shell(const char *command)
{
    int result;
    if (command == nullptr) {
        const char *shellName = getenv("SHELL");
        if (shellName == nullptr)
            shellName = "/bin/sh";
        size_t len = strlen(shellName) + 6;
        char *sys = static_cast<char *>(qx_malloc(len));
        snprintf(sys, len, "exec %s", shellName);
        result = system(sys);
        free(sys);
    } else {
        result = system(command);
    }
    if (result == 127 || result == -1) {
        qxsh_error("\\!: failed\n");
        return false;
    }
    return true;
}

SlashCommandStatus exec_command_write(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_FILEPIPE, nullptr, true);
    if (fname == nullptr) {
        qxsh_error("\\%s: missing required argument\n", cmd);
        return QXSH_CMD_ERROR;
    }
    expand_tilde(&fname);
    FILE *fd;
    bool is_pipe = fname[0] == '|';
    if (is_pipe) {
        fd = popen(fname + 1, "w");
    } else {
        canonicalize_path(fname);
        fd = fopen(fname, "w");
    }
    bool success = true;
    if (fd == nullptr) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        success = false;
    } else {
        if (query_buf != nullptr && query_buf->len > 0)
            fprintf(fd, "%s\n", query_buf->data);
        int result = is_pipe ? pclose(fd) : fclose(fd);
        if (result == EOF || (is_pipe && result == -1)) {
            qxsh_error("%s: %s\n", fname, strerror(errno));
            success = false;
        }
    }
    free(fname);
    return status_of(success);
}

SlashCommandStatus exec_command_s(const char *, QxshScanState *scan_state)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    expand_tilde(&fname);
    bool success = saveHistory(fname != nullptr ? fname : "/dev/tty", -1, false, false);
    if (success && !pset.quiet && fname != nullptr)
        printf("Wrote history to file \"%s/%s\".\n",
               pset.current_directory != nullptr ? pset.current_directory : ".", fname);
    if (fname == nullptr)
        putchar('\n');
    free(fname);
    return status_of(success);
}

SlashCommandStatus exec_command_cd(const char *cmd, QxshScanState *scan_state)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    char *dir;
    if (opt != nullptr) {
        dir = opt;
    } else {
        errno = 0;
        struct passwd *pw = getpwuid(geteuid());
        if (pw == nullptr) {
            qxsh_error("could not get home directory: %s\n", strerror(errno));
            exit(1);
        }
        dir = pw->pw_dir;
    }
    bool success = true;
    if (chdir(dir) == -1) {
        qxsh_error("\\%s: could not change directory to \"%s\": %s\n", cmd, dir, strerror(errno));
        success = false;
    } else {
        free(pset.current_directory);
        pset.current_directory = qx_strdup(dir);
        canonicalize_path(pset.current_directory);
    }
    free(opt);
    return status_of(success);
}

SlashCommandStatus exec_command_setenv(const char *cmd, QxshScanState *scan_state)
{
    char *envvar = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    char *envval = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    bool success = true;
    if (envvar == nullptr) {
        qxsh_error("\\%s: missing required argument\n", cmd);
        success = false;
    } else if (strchr(envvar, '=') != nullptr) {
        qxsh_error("\\%s: environment variable name must not contain \"=\"\n", cmd);
        success = false;
    } else if (envval == nullptr) {
        unsetenv(envvar);
    } else {
        /* putenv keeps the text itself, so it stays allocated */
        size_t len = strlen(envvar) + strlen(envval) + 2;
        char *newval = static_cast<char *>(qx_malloc(len));
        snprintf(newval, len, "%s=%s", envvar, envval);
        putenv(newval);
    }
    free(envvar);
    free(envval);
    return status_of(success);
}

SlashCommandStatus exec_command_shell(QxshScanState *scan_state)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false);
    bool success = do_shell(opt);
    free(opt);
    return status_of(success);
}

SlashCommandStatus exec_command_out(QxshScanState *scan_state)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_FILEPIPE, nullptr, true);
    expand_tilde(&fname);
    bool success = setQFout(fname);
    free(fname);
    return status_of(success);
}
