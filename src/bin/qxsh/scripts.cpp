/*
 * The commands that reach the file system and the shell. Running what the
 * user typed through the shell (\!, "|command" targets) is their purpose;
 * nothing else built here passes through one.
 */
#include "corvex_fe.h"

#include "qxsh/scripts.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "fe_utils/string_utils.h"
#include "qxsh/input.h"
#include "fe_utils/print.h"
#include "qxsh/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Carries out the backslash commands that run shells, write files, change the directory or
// environment, and edit or show function source. An exec_command_ function pulls its arguments
// from the scan state as heap strings, does the work, frees them, and turns the outcome into a
// SlashCommandStatus. Editing runs through do_edit, which puts the query buffer in a file, has
// editFile start the editor, and reads the result back into the same buffer. The function commands
// first ask the server for an Oid, then for the CREATE text. Connection, output stream, server
// version and current directory are shared through pset.
SlashCommandStatus status_of(bool success)
{
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

} // namespace

// Runs one command through system(), which blocks until the child ends. A null command means the
// user gave none, and then an interactive shell is started instead. exec_command_shell passes its
// scanned argument straight in, null included.
bool do_shell(const char *command)
{
    int result;
    if (command == nullptr) {
        const char *shellName = getenv("SHELL");
        if (shellName == nullptr)
            shellName = "/bin/sh";
        // The 6 extra bytes are the five characters of "exec " plus the terminating NUL. For
        // "/bin/sh" that is 7 + 6 = 13 bytes, exactly what snprintf fills.
        size_t len = strlen(shellName) + 6;
        char *sys = static_cast<char *>(qx_malloc(len));
        // With exec, the shell that system() starts is replaced by the user's shell, so no idle
        // parent shell stays behind it.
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

// Writes the query buffer to a file or to the input of a command, depending on whether the
// argument starts with "|". The buffer is only read, so the query stays available afterwards. The
// cmd text is used just for the error message.
SlashCommandStatus exec_command_write(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_FILEPIPE, nullptr, true);
    // Nothing has been opened or allocated at this point, so the early return has nothing to free.
    if (fname == nullptr) {
        qxsh_error("\\%s: missing required argument\n", cmd);
        return QXSH_CMD_ERROR;
    }
    expand_tilde(&fname);
    FILE *fd;
    // The choice made here must hold until the stream is closed, because a stream from popen has
    // to be closed with pclose and one from fopen with fclose.
    bool is_pipe = fname[0] == '|';
    if (is_pipe) {
        // Skipping the first character drops the "|": "|wc -l" runs "wc -l".
        fd = popen(fname + 1, "w");
    } else {
        // Only a plain file name is normalised; the text after "|" is a shell command and must
        // reach popen unchanged.
        canonicalize_path(fname);
        fd = fopen(fname, "w");
    }
    bool success = true;
    if (fd == nullptr) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        success = false;
    } else {
        // With a null or empty buffer nothing is printed, but the target has already been opened,
        // so a plain file is still created or truncated to zero length.
        if (query_buf != nullptr && query_buf->len > 0)
            fprintf(fd, "%s\n", query_buf->data);
        // Closing flushes what stdio still holds, so a full disk may show up only here. That is
        // why the result of the close is checked before success is reported. For a pipe, a nonzero
        // exit status of the command is not counted as an error; only -1 is.
        int result = is_pipe ? pclose(fd) : fclose(fd);
        if (result == EOF || (is_pipe && result == -1)) {
            qxsh_error("%s: %s\n", fname, strerror(errno));
            success = false;
        }
    }
    free(fname);
    return status_of(success);
}

// Saves the input history to the named file, or shows it on the terminal when no name is given.
// The missing name stays null throughout, and the later tests on fname use that to tell the two
// cases apart.
SlashCommandStatus exec_command_s(const char *, QxshScanState *scan_state)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    expand_tilde(&fname);
    // Without an argument the history goes to /dev/tty, the controlling terminal, so it appears
    // there even if standard output is redirected.
    bool success = saveHistory(fname != nullptr ? fname : "/dev/tty", -1, false, false);
    if (success && !pset.quiet && fname != nullptr)
        printf("Wrote history to file \"%s/%s\".\n",
               pset.current_directory != nullptr ? pset.current_directory : ".", fname);
    if (fname == nullptr)
        putchar('\n');
    // fname is still null when no argument was given; free accepts that.
    free(fname);
    return status_of(success);
}

// Changes the working directory of the process and records it in pset.current_directory, which
// exec_command_s uses for its message. Without an argument the target is the home directory from
// the password database entry of the effective user; the HOME variable is not consulted.
SlashCommandStatus exec_command_cd(const char *cmd, QxshScanState *scan_state)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    // Points either into opt or into the static record returned by getpwuid, so it is never freed
    // itself. Only opt is released at the end, and dir must not be used after that.
    char *dir;
    if (opt != nullptr) {
        dir = opt;
    } else {
        // getpwuid also returns null when there is simply no entry, and may then leave errno
        // alone. Clearing it first keeps a stale error from an earlier call out of the message.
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
        // The old value is dropped only after chdir has succeeded, so a failed change leaves the
        // recorded directory matching the real one. The new value is a separate copy because dir
        // may point into opt, which is freed below.
        free(pset.current_directory);
        pset.current_directory = qx_strdup(dir);
        // This normalises the text that was typed; it is not read back from the system. A relative
        // argument is therefore recorded as a relative path.
        canonicalize_path(pset.current_directory);
    }
    free(opt);
    return status_of(success);
}

// Sets a variable in the environment of this process, which programs started later through
// system() or popen() inherit. A name without a value removes the variable. Both arguments are
// scanned before any check, so both are consumed and both are freed on each path.
SlashCommandStatus exec_command_setenv(const char *cmd, QxshScanState *scan_state)
{
    char *envvar = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    char *envval = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    bool success = true;
    // The order of the tests matters: strchr must not see a null name, and the name is checked for
    // "=" before either unsetenv or putenv gets it. putenv splits its text at the first "=", so
    // "A=B" with value "c" would otherwise set A to "B=c".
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
        // The 2 extra bytes hold the "=" and the terminating NUL. For the name "A" and the value
        // "bc" the length is 1 + 2 + 2 = 5, which fits "A=bc".
        char *newval = static_cast<char *>(qx_malloc(len));
        snprintf(newval, len, "%s=%s", envvar, envval);
        putenv(newval);
    }
    free(envvar);
    free(envval);
    return status_of(success);
}

// Takes the rest of the line as one argument, so that spaces, quotes and pipes reach the shell as
// typed. An absent argument stays null and makes do_shell open an interactive shell.
SlashCommandStatus exec_command_shell(QxshScanState *scan_state)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false);
    bool success = do_shell(opt);
    free(opt);
    return status_of(success);
}

// Hands the file name or "|command" argument to setQFout, whose result alone decides the status.
// The name may be null when the user gave none, and it is freed here once the call is over.
SlashCommandStatus exec_command_out(QxshScanState *scan_state)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_FILEPIPE, nullptr, true);
    expand_tilde(&fname);
    bool success = setQFout(fname);
    free(fname);
    return status_of(success);
}

namespace {

/* Appends text quoted for the shell, so that no file name can change the command it stands in. */
void append_shell_quoted(ZQExpBuffer buf, const char *text)
{
    // The surrounding single quotes make the shell take everything between them literally,
    // including spaces, "$" and backquotes. The one character that needs its own treatment is the
    // single quote itself.
    appendZQExpBufferChar(buf, '\'');
    // A quote inside the text ends the quoted part, adds an escaped quote and opens a new quoted
    // part. The name it's.sql becomes 'it'\''s.sql', which the shell joins into one word again.
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\'')
            appendZQExpBufferStr(buf, "'\\''");
        else
            appendZQExpBufferChar(buf, *p);
    }
    appendZQExpBufferChar(buf, '\'');
}

// Prints only severity and primary message of a failed result, for example "ERROR:  " followed by
// the message text. A null result or a missing field is covered by the fixed texts. Callers must
// run this before ZQclear, since the fields are read from the result.
void minimal_error_message(const ZQresult *res)
{
    const char *severity = res != nullptr ? ZQresultErrorField(res, 'S') : nullptr;
    const char *message = res != nullptr ? ZQresultErrorField(res, 'M') : nullptr;
    ZQExpBufferData msg;
    initZQExpBuffer(&msg);
    if (severity != nullptr)
        printfZQExpBuffer(&msg, "%s:  ", severity);
    else
        printfZQExpBuffer(&msg, "ERROR:  ");
    appendZQExpBuffer(&msg, "%s\n", message != nullptr ? message : "(not available)");
    // The text goes through "%s" because it comes from the server and may contain percent signs,
    // which would be read as conversions if it were the format itself.
    qxsh_error("%s", msg.data);
    termZQExpBuffer(&msg);
}

// Lets the server resolve the user's text to a function by casting it to a function type and then
// to oid. Text without "(" is looked up by name alone, as regproc; text with "(" includes the
// argument types and goes to regprocedure. For instance "foo" uses regproc and "foo(int)" uses
// regprocedure. On failure the server's message is printed, false is returned and *foid is not
// touched.
bool lookup_function_oid(ZQconn *conn, const char *desc, Oid *foid)
{
    ZQExpBufferData query;
    initZQExpBuffer(&query);
    appendZQExpBufferStr(&query, "SELECT ");
    // The description is free user text, so it is inserted as an escaped literal that follows the
    // connection's quoting rules, never pasted into the statement directly.
    appendStringLiteralConn(&query, desc, conn);
    appendZQExpBuffer(&query, "::qx_catalog.%s::qx_catalog.oid", strchr(desc, '(') != nullptr ? "regprocedure" : "regproc");
    ZQresult *res = ZQexec(conn, query.data);
    termZQExpBuffer(&query);
    bool result = true;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) == 1) {
        *foid = static_cast<Oid>(strtoul(ZQgetvalue(res, 0, 0), nullptr, 10));
    } else {
        minimal_error_message(res);
        result = false;
    }
    ZQclear(res);
    return result;
}

// Fetches the CREATE text of the function whose Oid lookup_function_oid has found. The caller's
// buffer is replaced only when exactly one row comes back. If the query fails, the buffer keeps
// its content, so a failed edit command does not cost the user the current query.
bool get_create_function_cmd(ZQconn *conn, Oid oid, ZQExpBuffer buf)
{
    ZQExpBufferData query;
    initZQExpBuffer(&query);
    printfZQExpBuffer(&query, "SELECT qx_catalog.qx_get_functiondef(%u)", oid);
    ZQresult *res = ZQexec(conn, query.data);
    termZQExpBuffer(&query);
    bool result = true;
    if (ZQresultStatus(res) == ZQRES_TUPLES_OK && ZQntuples(res) == 1) {
        resetZQExpBuffer(buf);
        // The value is copied into buf before ZQclear releases the result that owns it.
        appendZQExpBufferStr(buf, ZQgetvalue(res, 0, 0));
    } else {
        minimal_error_message(res);
        result = false;
    }
    ZQclear(res);
    return result;
}

/* The server version text "major.minor" for the "does not support" messages. */
bool server_too_old_for_function_source(const char *what)
{
    // The version is one number with two digits for each lower part, so 80400 stands for 8.4. For
    // 80309 the message computes 80309 / 10000 = 8 and 803 % 100 = 3, giving "8.3".
    if (pset.server_version >= 80400)
        return false;
    qxsh_error("The server (version %d.%d) does not support %s function source.\n", pset.server_version / 10000,
               (pset.server_version / 100) % 100, what);
    return true;
}

} // namespace

// Starts the editor on one file and waits for it, which lets do_edit look at the file as soon as
// this returns. The editor comes from QXSH_EDITOR, EDITOR, VISUAL or "vi", the first one set. A
// lineno of zero or less means no position is passed. A nonzero exit status of the editor counts
// as failure.
bool editFile(const char *fname, int lineno)
{
    const char *editorName = getenv("QXSH_EDITOR");
    if (editorName == nullptr)
        editorName = getenv("EDITOR");
    if (editorName == nullptr)
        editorName = getenv("VISUAL");
    if (editorName == nullptr)
        editorName = "vi";
    /* The editor setting is the user's own shell text; the file name only ever goes in quoted. */
    ZQExpBufferData sys;
    initZQExpBuffer(&sys);
    if (lineno > 0) {
        const char *editor_lineno_arg = getenv("QXSH_EDITOR_LINENUMBER_ARG");
        if (editor_lineno_arg == nullptr)
            editor_lineno_arg = "+";
        printfZQExpBuffer(&sys, "exec %s %s%d ", editorName, editor_lineno_arg, lineno);
    } else {
        printfZQExpBuffer(&sys, "exec %s ", editorName);
    }
    append_shell_quoted(&sys, fname);
    int result = system(sys.data);
    if (result == -1)
        qxsh_error("could not start editor \"%s\"\n", editorName);
    else if (result == 127)
        qxsh_error("could not start /bin/sh\n");
    termZQExpBuffer(&sys);
    return result == 0;
}

// Lets the user edit either a named file or, when filename_arg is null, the query buffer by way of
// a temporary file. In both cases a changed file replaces the content of query_buf. *edited is set
// to true only after a complete reread and is never set to false, so the caller must initialise
// it; it may be null if the caller does not care.
bool do_edit(const char *filename_arg, ZQExpBuffer query_buf, int lineno, bool *edited)
{
    char fnametmp[MAXQXPATH];
    const char *fname;
    bool is_tmp = false;
    if (filename_arg != nullptr) {
        fname = filename_arg;
    } else {
        const char *tmpdir = getenv("TMPDIR");
        if (tmpdir == nullptr)
            tmpdir = "/tmp";
        // The process ID keeps sessions apart: process 4321 with the default directory uses
        // /tmp/qxsh.edit.4321.sql.
        snprintf(fnametmp, sizeof(fnametmp), "%s%sqxsh.edit.%d.sql", tmpdir, "/", static_cast<int>(getpid()));
        fname = fnametmp;
        // O_EXCL makes the call fail if the name already exists, even as a symbolic link, so no
        // other file is overwritten through this name. Mode 0600 keeps the query text readable by
        // its owner only.
        int fd = open(fname, O_WRONLY | O_CREAT | O_EXCL, 0600);
        FILE *stream = fd != -1 ? fdopen(fd, "w") : nullptr;
        if (stream == nullptr) {
            qxsh_error("could not open temporary file \"%s\": %s\n", fname, strerror(errno));
            // This covers the case where open worked but fdopen did not. The descriptor is then
            // still owned here, and the empty file has to be removed as well.
            if (fd != -1) {
                close(fd);
                unlink(fname);
            }
            return false;
        }
        // Set only once the file has been created by this call, so the removal at the end cannot
        // hit a file the user named.
        is_tmp = true;
        // The newline is added to query_buf itself, not just to the file, so it remains there even
        // if the user changes nothing. Testing the length first keeps data[len - 1] from being
        // read on an empty buffer.
        if (query_buf->len == 0 || query_buf->data[query_buf->len - 1] != '\n')
            appendZQExpBufferChar(query_buf, '\n');
        bool ok = fwrite(query_buf->data, 1, query_buf->len, stream) == query_buf->len;
        // The stream is closed even after a short write, and a failing close counts as well
        // because buffered data may reach the disk only then. The file must be complete before the
        // editor opens it.
        if (fclose(stream) != 0)
            ok = false;
        if (!ok) {
            qxsh_error("%s: %s\n", fname, strerror(errno));
            unlink(fname);
            return false;
        }
    }

    // From here on errors are collected instead of returned, so that control always reaches the
    // removal of the temporary file below.
    bool error = false;
    struct stat before;
    struct stat after;
    // The time is taken after the temporary file has been written and closed, so that our own
    // write is not mistaken for an edit. A named file has to exist already, otherwise this call
    // fails and the editor is not started.
    if (stat(fname, &before) != 0) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        error = true;
    }
    if (!error)
        error = !editFile(fname, lineno);
    if (!error && stat(fname, &after) != 0) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        error = true;
    }
    // An unchanged modification time is taken as "nothing edited": the buffer is not reloaded and
    // *edited stays as it was.
    if (!error && before.st_mtime != after.st_mtime) {
        FILE *stream = fopen(fname, "r");
        if (stream == nullptr) {
            qxsh_error("%s: %s\n", fname, strerror(errno));
            error = true;
        } else {
            // The old query is discarded only after the file has been opened, so a failing fopen
            // leaves it in place.
            resetZQExpBuffer(query_buf);
            char line[1024];
            size_t n;
            // Reading in blocks with an explicit length puts no limit on line length and does not
            // depend on NUL or newline. fread returns 0 both at the end and on an error, which is
            // why ferror is asked afterwards.
            while ((n = fread(line, 1, sizeof(line), stream)) > 0)
                appendBinaryZQExpBuffer(query_buf, line, n);
            if (ferror(stream)) {
                qxsh_error("%s: %s\n", fname, strerror(errno));
                error = true;
            } else if (edited != nullptr) {
                *edited = true;
            }
            fclose(stream);
        }
    }
    /* a temporary file goes also after a failure */
    if (is_tmp && remove(fname) == -1) {
        qxsh_error("%s: %s\n", fname, strerror(errno));
        error = true;
    }
    return !error;
}

// Splits a trailing line number off a function description and shortens func in place. Returns the
// number if there is one, -1 if there is none, and 0 after reporting a number below 1. For
// "foo(int) 12" it returns 12 and leaves "foo(int) "; "foo12" gives -1 and stays whole because the
// digits belong to the name.
int strip_lineno_from_funcdesc(char *func)
{
    if (func == nullptr || func[0] == '\0')
        return -1;
    // The test above guarantees at least one character, so this points at the last one and not
    // before the string.
    char *c = func + strlen(func) - 1;
    while (c > func && isascii(static_cast<unsigned char>(*c)) && isspace(static_cast<unsigned char>(*c)))
        c--;
    // The casts to unsigned char are needed because isdigit and isspace are undefined for negative
    // char values. isascii keeps bytes of multibyte names from being classified according to the
    // locale.
    if (c > func && isascii(static_cast<unsigned char>(*c)) && isdigit(static_cast<unsigned char>(*c))) {
        while (c > func && isascii(static_cast<unsigned char>(*c)) && isdigit(static_cast<unsigned char>(*c)))
            c--;
        /* the digits must follow white space or ")" and not reach the start */
        if (c > func && isascii(static_cast<unsigned char>(*c)) &&
            (isspace(static_cast<unsigned char>(*c)) || *c == ')')) {
            int lineno = atoi(c + 1);
            if (lineno < 1) {
                qxsh_error("invalid line number: %s\n", c + 1);
                return 0;
            }
            // Cuts after the separator, not at it, because the separator may be the ")" that
            // closes the argument list: "foo(int)12" must become "foo(int)".
            c[1] = '\0';
            return lineno;
        }
    }
    return -1;
}

SlashCommandStatus exec_command_edit(const char *, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    // A value of -1 means no line was given, and editFile then leaves the position out of the
    // command.
    int lineno = -1;
    bool success = true;
    if (fname != nullptr) {
        char *ln = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
        if (ln == nullptr && strspn(fname, "0123456789") == strlen(fname)) {
            /* a single all-digits argument is the line */
            ln = fname;
            fname = nullptr;
        }
        // ln owns its string whether it was scanned separately or taken over from fname. In the
        // second case fname has been set to null, so the string is freed once and do_edit falls
        // back to the query buffer.
        if (ln != nullptr) {
            lineno = atoi(ln);
            if (lineno < 1) {
                qxsh_error("invalid line number: %s\n", ln);
                success = false;
            }
            free(ln);
        }
    }
    if (success) {
        expand_tilde(&fname);
        if (fname != nullptr)
            canonicalize_path(fname);
        success = do_edit(fname, query_buf, lineno, nullptr);
    }
    free(fname);
    return success ? QXSH_CMD_NEWEDIT : QXSH_CMD_ERROR;
}

// Loads the source of a function into the query buffer and opens it in the editor. Without a name
// a CREATE FUNCTION template is used. The optional line number counts from the start of the
// function body, so it is converted to a line of the whole text before do_edit gets it.
SlashCommandStatus exec_command_ef(QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    char *func = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, true);
    // The argument is scanned before the version is checked, so it has been consumed from the
    // input line even when the command is refused; hence the free here.
    if (server_too_old_for_function_source("editing")) {
        free(func);
        return QXSH_CMD_ERROR;
    }
    // This must run before the lookup, because it removes the number from func and the server
    // should see only the description. A result of 0 means the error has already been reported; -1
    // is not an error and just means no line was requested.
    int lineno = strip_lineno_from_funcdesc(func);
    bool success = lineno != 0;
    Oid foid = 0;
    if (success) {
        if (func == nullptr) {
            resetZQExpBuffer(query_buf);
            appendZQExpBufferStr(query_buf, "CREATE FUNCTION ( )\n RETURNS \n LANGUAGE \n"
                                            " -- common options:  IMMUTABLE  STABLE  STRICT  SECURITY DEFINER\n"
                                            "AS $function$\n\n$function$\n");
        } else if (!lookup_function_oid(pset.connection, func, &foid) ||
                   !get_create_function_cmd(pset.connection, foid, query_buf)) {
            success = false;
        } else if (lineno > 0) {
            /* line 1 is the one beginning "AS " */
            const char *lines = query_buf->data;
            while (*lines != '\0') {
                if (strncmp(lines, "AS ", 3) == 0)
                    break;
                lineno++;
                const char *nl = strchr(lines, '\n');
                if (nl == nullptr)
                    break;
                lines = nl + 1;
            }
        }
    }
    free(func);
    if (!success)
        return QXSH_CMD_ERROR;
    // Must start as false, since do_edit writes to it only when the file was changed and read
    // back.
    bool edited = false;
    if (!do_edit(nullptr, query_buf, lineno, &edited))
        return QXSH_CMD_ERROR;
    // Unlike exec_command_edit, an untouched text ends the command here, so the function
    // definition is not passed on as a new query. The definition is still in query_buf at this
    // point.
    if (!edited) {
        puts("No changes");
        return QXSH_CMD_SKIP_LINE;
    }
    return QXSH_CMD_NEWEDIT;
}

// Prints the source of a function, numbered if the command name contains "+". The numbers start at
// 1 on the line beginning with "AS ", the same counting exec_command_ef uses, so a number read
// here can be given there.
SlashCommandStatus exec_command_sf(const char *cmd, QxshScanState *scan_state)
{
    bool show_linenumbers = strchr(cmd, '+') != nullptr;
    char *func = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, true);
    if (server_too_old_for_function_source("showing")) {
        free(func);
        return QXSH_CMD_ERROR;
    }
    if (func == nullptr) {
        qxsh_error("function name is required\n");
        return QXSH_CMD_ERROR;
    }
    ZQExpBufferData def;
    initZQExpBuffer(&def);
    // The && below makes sure the Oid is used only after the lookup has filled it in.
    Oid foid = 0;
    bool success = lookup_function_oid(pset.connection, func, &foid) &&
                   get_create_function_cmd(pset.connection, foid, &def);
    free(func);
    if (success) {
        FILE *output = pset.query_output;
        bool is_pager = false;
        // A pager is considered only when output goes to stdout. If query_output is another
        // stream, the text is written there directly, and the stream is flushed but left open for
        // later commands.
        if (output == stdout) {
            int lines = 0;
            // Each newline counts as one output line; PageOutput gets the total together with the
            // user's pager setting. A returned stream other than stdout is a pager and has to be
            // closed with ClosePager.
            for (const char *p = def.data; *p != '\0'; p++)
                lines += *p == '\n';
            output = PageOutput(lines, pset.print_options.table.pager);
            is_pager = output != stdout;
        }
        if (!show_linenumbers) {
            fputs(def.data, output);
        } else {
            // Header lines get 8 blanks, and numbered lines get a 7-wide number plus one blank, so
            // the source text starts in the same column in both.
            bool in_header = true;
            int lineno = 0;
            char *lines = def.data;
            while (*lines != '\0') {
                char *eol = strchr(lines, '\n');
                // The line is cut in place inside def, which is a private copy that is no longer
                // needed as a whole. The pointer eol is kept because the text after it is still to
                // be printed.
                if (eol != nullptr)
                    *eol = '\0';
                if (in_header && strncmp(lines, "AS ", 3) == 0)
                    in_header = false;
                if (in_header)
                    fprintf(output, "        %s\n", lines);
                else
                    fprintf(output, "%-7d %s\n", ++lineno, lines);
                // A last line without a newline has been printed by now, and there is no following
                // line to move to.
                if (eol == nullptr)
                    break;
                lines = eol + 1;
            }
        }
        fflush(output);
        if (is_pager)
            ClosePager(output);
    }
    termZQExpBuffer(&def);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}
