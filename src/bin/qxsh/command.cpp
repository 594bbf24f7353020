/*
 * Backslash command dispatch: the command table, argument modes, unknown
 * commands and leftover arguments; and running script files.
 */
#include "corvex_fe.h"

#include "qxsh/command.h"

#include "common/fe_memutils.h"
#include "port/path.h"
#include "port/sprompt.h"
#include "qxsh/connection.h"
#include "qxsh/copy.h"
#include "qxsh/describe.h"
#include "qxsh/help.h"
#include "qxsh/input.h"
#include "qxsh/largeobj.h"
#include "qxsh/mainloop.h"
#include "qxsh/query.h"
#include "qxsh/scripts.h"
#include "qxsh/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool in_list(const char *cmd, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (strcmp(cmd, n) == 0)
            return true;
    return false;
}

SlashCommandStatus missing_argument(const char *cmd)
{
    qxsh_error("\\%s: missing required argument\n", cmd);
    return QXSH_CMD_ERROR;
}

/* The describe commands: the pattern first, then the operation by the second character. */
SlashCommandStatus exec_describe(const char *cmd, QxshScanState *scan_state)
{
    char *pattern = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    bool show_verbose = strchr(cmd, '+') != nullptr;
    bool show_system = strchr(cmd, 'S') != nullptr;
    bool success = true;
    SlashCommandStatus status = QXSH_CMD_SKIP_LINE;
    switch (cmd[1]) {
    case '\0':
    case '+':
    case 'S':
        if (pattern != nullptr)
            success = describeTableDetails(pattern, show_verbose, show_system);
        else
            success = listTables("tvsE", nullptr, show_verbose, show_system);
        break;
    case 'a':
        success = describeAggregates(pattern, show_verbose, show_system);
        break;
    case 'b':
        success = describeTablespaces(pattern, show_verbose);
        break;
    case 'D':
        success = listDomains(pattern, show_verbose, show_system);
        break;
    case 'f':
        if (cmd[2] == '\0' || strchr("+Santw", cmd[2]) != nullptr)
            success = describeFunctions(&cmd[2], pattern, show_verbose, show_system);
        else
            status = QXSH_CMD_UNKNOWN;
        break;
    case 'g':
    case 'u':
        success = describeRoles(pattern, show_verbose);
        break;
    case 'l':
        success = do_lo_list();
        break;
    case 'L':
        success = listLanguages(pattern, show_verbose, show_system);
        break;
    case 'n':
        success = listSchemas(pattern, show_verbose, show_system);
        break;
    case 'o':
        success = describeOperators(pattern, show_system);
        break;
    case 'p':
        success = permissionsList(pattern);
        break;
    case 'T':
        success = describeTypes(pattern, show_verbose, show_system);
        break;
    case 't':
    case 'v':
    case 'i':
    case 's':
    case 'E':
        success = listTables(&cmd[1], pattern, show_verbose, show_system);
        break;
    case 'x':
        success = show_verbose ? listExtensionContents(pattern) : listExtensions(pattern);
        break;
    case 'c':
        success = listConversions(pattern, show_verbose, show_system);
        break;
    case 'C':
        success = listCasts(pattern, show_verbose);
        break;
    case 'd':
        if (strncmp(cmd, "ddp", 3) == 0)
            success = listDefaultACLs(pattern);
        else
            success = objectDescription(pattern, show_system);
        break;
    case 'e':
        switch (cmd[2]) {
        case 's':
            success = listForeignServers(pattern, show_verbose);
            break;
        case 't':
            success = listForeignTables(pattern, show_verbose);
            break;
        case 'u':
            success = listUserMappings(pattern, show_verbose);
            break;
        case 'w':
            success = listForeignDataWrappers(pattern, show_verbose);
            break;
        default:
            status = QXSH_CMD_UNKNOWN;
            break;
        }
        break;
    case 'F':
        switch (cmd[2]) {
        case '\0':
        case '+':
            success = listTSConfigs(pattern, show_verbose);
            break;
        case 'd':
            success = listTSDictionaries(pattern, show_verbose);
            break;
        case 'p':
            success = listTSParsers(pattern, show_verbose);
            break;
        case 't':
            success = listTSTemplates(pattern, show_verbose);
            break;
        default:
            status = QXSH_CMD_UNKNOWN;
            break;
        }
        break;
    case 'O':
        success = listCollations(pattern, show_verbose, show_system);
        break;
    case 'r':
        if (strcmp(cmd, "drds") == 0) {
            char *pattern2 = pattern != nullptr ? qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true)
                                                : nullptr;
            success = listDbRoleSettings(pattern, pattern2);
            free(pattern2);
        } else {
            status = QXSH_CMD_UNKNOWN;
        }
        break;
    default:
        status = QXSH_CMD_UNKNOWN;
        break;
    }
    free(pattern);
    if (status != QXSH_CMD_SKIP_LINE)
        return status;
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_lo(const char *cmd, QxshScanState *scan_state)
{
    char *opt1 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    char *opt2 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    bool success = true;
    SlashCommandStatus status = QXSH_CMD_SKIP_LINE;
    if (strcmp(cmd + 3, "export") == 0) {
        if (opt2 == nullptr) {
            status = missing_argument(cmd);
        } else {
            expand_tilde(&opt2);
            success = do_lo_export(opt1, opt2);
        }
    } else if (strcmp(cmd + 3, "import") == 0) {
        if (opt1 == nullptr) {
            status = missing_argument(cmd);
        } else {
            expand_tilde(&opt1);
            success = do_lo_import(opt1, opt2);
        }
    } else if (strcmp(cmd + 3, "list") == 0) {
        success = do_lo_list();
    } else if (strcmp(cmd + 3, "unlink") == 0) {
        if (opt1 == nullptr)
            status = missing_argument(cmd);
        else
            success = do_lo_unlink(opt1);
    } else {
        status = QXSH_CMD_UNKNOWN;
    }
    free(opt1);
    free(opt2);
    if (status != QXSH_CMD_SKIP_LINE)
        return status;
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_echo(const char *cmd, QxshScanState *scan_state)
{
    FILE *fout = strcmp(cmd, "echo") == 0 ? stdout : pset.query_output;
    bool no_newline = false;
    bool first = true;
    char quoted;
    while (char *value = qxsh_scan_slash_option(scan_state, OT_NORMAL, &quoted, false)) {
        if (quoted == 0 && strcmp(value, "-n") == 0) {
            no_newline = true;
        } else {
            if (!first)
                fputc(' ', fout);
            fputs(value, fout);
            first = false;
        }
        free(value);
    }
    if (!no_newline)
        fputc('\n', fout);
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_set(const char *cmd, QxshScanState *scan_state)
{
    char *opt0 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    if (opt0 == nullptr) {
        PrintVariables(pset.variables);
        return QXSH_CMD_SKIP_LINE;
    }
    std::string value;
    while (char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false)) {
        value += opt;
        free(opt);
    }
    bool ok = SetVariable(pset.variables, opt0, value.c_str());
    if (!ok)
        qxsh_error("\\%s: error while setting variable\n", cmd);
    free(opt0);
    return ok ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_unset(const char *cmd, QxshScanState *scan_state)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    if (opt == nullptr)
        return missing_argument(cmd);
    bool ok = SetVariable(pset.variables, opt, nullptr);
    if (!ok)
        qxsh_error("\\%s: error while setting variable\n", cmd);
    free(opt);
    return ok ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_prompt(const char *cmd, QxshScanState *scan_state)
{
    char *arg1 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    char *arg2 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    if (arg1 == nullptr)
        return missing_argument(cmd);
    const char *prompt_text = arg2 != nullptr ? arg1 : nullptr;
    const char *name = arg2 != nullptr ? arg2 : arg1;
    /* interactively the value comes from the terminal; a script reads it from standard input */
    char *result;
    if (pset.input_name == nullptr) {
        result = simple_prompt(prompt_text, 4096, true);
    } else {
        if (prompt_text != nullptr) {
            fputs(prompt_text, stdout);
            fflush(stdout);
        }
        result = gets_fromFile(stdin);
    }
    bool ok = SetVariable(pset.variables, name, result);
    if (!ok)
        qxsh_error("\\%s: error while setting variable\n", cmd);
    free(result);
    free(arg1);
    free(arg2);
    return ok ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_include(const char *cmd, QxshScanState *scan_state)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    if (fname == nullptr)
        return missing_argument(cmd);
    bool relative = strcmp(cmd, "ir") == 0 || strcmp(cmd, "include_relative") == 0;
    expand_tilde(&fname);
    bool ok = process_file(fname, false, relative) == 0;
    free(fname);
    return ok ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_help(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false);
    if (opt != nullptr) {
        /* trailing white space and semicolons are not part of the topic */
        size_t len = strlen(opt);
        while (len > 0 && (isspace(static_cast<unsigned char>(opt[len - 1])) || opt[len - 1] == ';'))
            opt[--len] = '\0';
    }
    helpSQL(opt, pset.print_options.table.pager);
    free(opt);
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_g(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    char *fname = qxsh_scan_slash_option(scan_state, OT_FILEPIPE, nullptr, false);
    free(pset.next_output_target);
    pset.next_output_target = nullptr;
    if (fname != nullptr) {
        expand_tilde(&fname);
        pset.next_output_target = fname;
    }
    return QXSH_CMD_SEND;
}

SlashCommandStatus exec_print(const char *, QxshScanState *, ZQExpBuffer query_buf)
{
    if (query_buf != nullptr && query_buf->len > 0)
        puts(query_buf->data);
    else if (!pset.quiet)
        puts("Query buffer is empty.");
    fflush(stdout);
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_reset(const char *, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    if (query_buf != nullptr)
        resetZQExpBuffer(query_buf);
    qxsh_scan_reset(scan_state);
    if (!pset.quiet)
        puts("Query buffer reset (cleared).");
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_copy(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false);
    bool success = do_copy(opt);
    free(opt);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

/* \a and \H: the shortcuts that toggle the output format. */
SlashCommandStatus exec_toggle_format(const char *cmd, QxshScanState *, ZQExpBuffer)
{
    PrintFormat toggled = cmd[0] == 'a' ? PRINT_ALIGNED : PRINT_HTML;
    bool back = pset.print_options.table.format == toggled;
    const char *value = cmd[0] == 'a' ? (back ? "unaligned" : "aligned") : (back ? "aligned" : "html");
    return do_pset("format", value, &pset.print_options, pset.quiet) ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

/* The shortcut commands of one output option each. */
SlashCommandStatus exec_pset_shortcut(const char *cmd, QxshScanState *scan_state, ZQExpBuffer)
{
    static const struct {
        const char *cmd;
        const char *param;
        bool semicolon; /* trailing semicolons are stripped from the argument */
    } shortcuts[] = {{"C", "title", true},
                     {"f", "fieldsep", false},
                     {"t", "tuples_only", true},
                     {"T", "tableattr", false},
                     {"x", "expanded", true}};
    for (const auto &sc : shortcuts) {
        if (strcmp(cmd, sc.cmd) != 0)
            continue;
        char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, sc.semicolon);
        bool success = do_pset(sc.param, opt, &pset.print_options, pset.quiet);
        free(opt);
        return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
    }
    return QXSH_CMD_UNKNOWN;
}

SlashCommandStatus exec_pset(const char *cmd, QxshScanState *scan_state, ZQExpBuffer)
{
    char *opt0 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    char *opt1 = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    bool success;
    if (opt0 == nullptr) {
        qxsh_error("\\%s: missing required argument\n", cmd);
        success = false;
    } else {
        success = do_pset(opt0, opt1, &pset.print_options, pset.quiet);
    }
    free(opt0);
    free(opt1);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus exec_timing(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    char *opt = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, false);
    pset.timing = opt != nullptr ? ParseVariableBool(opt) : !pset.timing;
    free(opt);
    if (!pset.quiet)
        puts(pset.timing ? "Timing is on." : "Timing is off.");
    return QXSH_CMD_SKIP_LINE;
}

/* \e, \ef and \w work on the query buffer, which a command given on the command line has not. */
SlashCommandStatus exec_buffer_command(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    if (query_buf == nullptr) {
        qxsh_error("no query buffer\n");
        return QXSH_CMD_ERROR;
    }
    if (in_list(cmd, {"w", "write"}))
        return exec_command_write(cmd, scan_state, query_buf);
    if (in_list(cmd, {"e", "edit"}))
        return exec_command_edit(cmd, scan_state, query_buf);
    return exec_command_ef(scan_state, query_buf);
}

SlashCommandStatus exec_z(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    char *pattern = qxsh_scan_slash_option(scan_state, OT_NORMAL, nullptr, true);
    bool success = permissionsList(pattern);
    free(pattern);
    return success ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

/* Adapters for the commands whose handlers take fewer arguments. */
template <SlashCommandStatus (*F)(const char *, QxshScanState *)>
SlashCommandStatus with_cmd(const char *cmd, QxshScanState *scan_state, ZQExpBuffer)
{
    return F(cmd, scan_state);
}

template <SlashCommandStatus (*F)(QxshScanState *)>
SlashCommandStatus scan_only(const char *, QxshScanState *scan_state, ZQExpBuffer)
{
    return F(scan_state);
}

SlashCommandStatus exec_conninfo(const char *, QxshScanState *, ZQExpBuffer)
{
    return exec_command_conninfo();
}

SlashCommandStatus exec_copyright(const char *, QxshScanState *, ZQExpBuffer)
{
    print_copyright();
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_usage(const char *, QxshScanState *, ZQExpBuffer)
{
    slashUsage(pset.print_options.table.pager);
    return QXSH_CMD_SKIP_LINE;
}

SlashCommandStatus exec_quit(const char *, QxshScanState *, ZQExpBuffer)
{
    return QXSH_CMD_TERMINATE;
}

SlashCommandStatus exec_list(const char *cmd, QxshScanState *, ZQExpBuffer)
{
    return listAllDbs(strchr(cmd, '+') != nullptr) ? QXSH_CMD_SKIP_LINE : QXSH_CMD_ERROR;
}

SlashCommandStatus describe(const char *cmd, QxshScanState *scan_state, ZQExpBuffer)
{
    return exec_describe(cmd, scan_state);
}

SlashCommandStatus large_object(const char *cmd, QxshScanState *scan_state, ZQExpBuffer)
{
    return exec_lo(cmd, scan_state);
}

constexpr const char *kListOptions = "S+";      /* system objects, more detail */
constexpr const char *kRelationOptions = "tvsiES+"; /* several kinds of relation at once */
constexpr const char *kOwnOptions = "*";           /* the command checks what follows itself */

const SlashCommand kSlashCommands[] = {
    {"!", scan_only<exec_command_shell>},
    {"?", exec_usage},
    {"a", exec_toggle_format},
    {"C", exec_pset_shortcut},
    {"c", with_cmd<exec_command_connect>},
    {"cd", with_cmd<exec_command_cd>},
    {"connect", with_cmd<exec_command_connect>},
    {"conninfo", exec_conninfo},
    {"copy", exec_copy, "", true},
    {"copyright", exec_copyright},
    {"d", describe, kListOptions},
    {"da", describe, kListOptions},
    {"db", describe, kListOptions},
    {"dc", describe, kListOptions},
    {"dC", describe, kListOptions},
    {"dd", describe, kListOptions},
    {"ddp", describe},
    {"dD", describe, kListOptions},
    {"des", describe, "+"},
    {"det", describe, "+"},
    {"deu", describe, "+"},
    {"dew", describe, "+"},
    {"df", describe, kOwnOptions},
    {"dfa", describe, kOwnOptions},
    {"dfn", describe, kOwnOptions},
    {"dft", describe, kOwnOptions},
    {"dfw", describe, kOwnOptions},
    {"dF", describe, "+"},
    {"dFd", describe, "+"},
    {"dFp", describe, "+"},
    {"dFt", describe, "+"},
    {"dg", describe, kListOptions},
    {"di", describe, kRelationOptions},
    {"dl", describe},
    {"dL", describe, kListOptions},
    {"dn", describe, kListOptions},
    {"do", describe, kListOptions},
    {"dO", describe, kListOptions},
    {"dp", describe},
    {"drds", describe},
    {"ds", describe, kRelationOptions},
    {"dt", describe, kRelationOptions},
    {"dT", describe, kListOptions},
    {"du", describe, kListOptions},
    {"dv", describe, kRelationOptions},
    {"dE", describe, kRelationOptions},
    {"dx", describe, kListOptions},
    {"e", exec_buffer_command},
    {"echo", with_cmd<exec_echo>},
    {"edit", exec_buffer_command},
    {"ef", exec_buffer_command},
    {"encoding", with_cmd<exec_command_encoding>},
    {"f", exec_pset_shortcut},
    {"g", exec_g},
    {"h", exec_help},
    {"help", exec_help},
    {"H", exec_toggle_format},
    {"html", exec_toggle_format},
    {"i", with_cmd<exec_include>},
    {"include", with_cmd<exec_include>},
    {"include_relative", with_cmd<exec_include>},
    {"ir", with_cmd<exec_include>},
    {"l", exec_list, "+"},
    {"list", exec_list, "+"},
    {"lo_export", large_object},
    {"lo_import", large_object},
    {"lo_list", large_object},
    {"lo_unlink", large_object},
    {"o", scan_only<exec_command_out>},
    {"out", scan_only<exec_command_out>},
    {"p", exec_print},
    {"password", with_cmd<exec_command_password>},
    {"print", exec_print},
    {"prompt", with_cmd<exec_prompt>},
    {"pset", exec_pset},
    {"q", exec_quit},
    {"qecho", with_cmd<exec_echo>},
    {"quit", exec_quit},
    {"r", exec_reset},
    {"reset", exec_reset},
    {"s", with_cmd<exec_command_s>},
    {"set", with_cmd<exec_set>},
    {"setenv", with_cmd<exec_command_setenv>},
    {"sf", with_cmd<exec_command_sf>, "+"},
    {"t", exec_pset_shortcut},
    {"T", exec_pset_shortcut},
    {"timing", exec_timing},
    {"unset", with_cmd<exec_unset>},
    {"w", exec_buffer_command},
    {"write", exec_buffer_command},
    {"x", exec_pset_shortcut},
    {"z", exec_z},
};

/* The command a typed name runs: the longest name it begins with, followed only by that command's options. */
const SlashCommand *find_slash_command(const char *cmd)
{
    const SlashCommand *found = nullptr;
    size_t found_len = 0;
    for (const SlashCommand &c : kSlashCommands) {
        size_t len = strlen(c.name);
        bool same = c.any_case ? strncasecmp(cmd, c.name, len) == 0 : strncmp(cmd, c.name, len) == 0;
        if (!same || (strcmp(c.options, "*") != 0 && strspn(cmd + len, c.options) != strlen(cmd + len)))
            continue;
        if (found == nullptr || len > found_len) {
            found = &c;
            found_len = len;
        }
    }
    return found;
}

SlashCommandStatus exec_command(const char *cmd, QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    const SlashCommand *c = find_slash_command(cmd);
    return c != nullptr ? c->run(cmd, scan_state, query_buf) : QXSH_CMD_UNKNOWN;
}

} // namespace

std::span<const SlashCommand> slash_commands()
{
    return kSlashCommands;
}

SlashCommandStatus HandleSlashCmds(QxshScanState *scan_state, ZQExpBuffer query_buf)
{
    char *cmd = qxsh_scan_slash_command(scan_state);
    SlashCommandStatus status = exec_command(cmd, scan_state, query_buf);
    if (status == QXSH_CMD_UNKNOWN) {
        if (pset.interactive)
            fprintf(stderr, "Invalid command \\%s. Try \\? for help.\n", cmd);
        else
            qxsh_error("invalid command \\%s\n", cmd);
        status = QXSH_CMD_ERROR;
    }
    if (status != QXSH_CMD_ERROR) {
        while (char *arg = qxsh_scan_slash_option(scan_state, OT_NO_EVAL, nullptr, false)) {
            qxsh_error("\\%s: extra argument \"%s\" ignored\n", cmd, arg);
            free(arg);
        }
    } else {
        free(qxsh_scan_slash_option(scan_state, OT_WHOLE_LINE, nullptr, false));
    }
    qxsh_scan_slash_command_end(scan_state);
    free(cmd);
    fflush(pset.query_output);
    return status;
}

int process_file(const char *filename, bool single_txn, bool use_relative_path)
{
    FILE *fd;
    char relpath[MAXQXPATH];
    const char *oldfilename = pset.input_name;
    if (filename == nullptr)
        return 1;
    if (strcmp(filename, "-") == 0) {
        fd = stdin;
        filename = "<stdin>";
    } else {
        /* \ir: a relative name is taken from the directory of the script being read */
        snprintf(relpath, sizeof(relpath), "%s", filename);
        canonicalize_path(relpath);
        if (use_relative_path && pset.input_name != nullptr && !is_absolute_path(relpath)) {
            char dir[MAXQXPATH];
            snprintf(dir, sizeof(dir), "%s", pset.input_name);
            get_parent_directory(dir);
            char joined[MAXQXPATH];
            join_path_components(joined, dir, relpath);
            canonicalize_path(joined);
            snprintf(relpath, sizeof(relpath), "%s", joined);
        }
        filename = relpath;
        fd = fopen(filename, "r");
        if (fd == nullptr) {
            qxsh_error("%s: %s\n", filename, strerror(errno));
            return 1;
        }
    }
    pset.input_name = filename;
    int result;
    if (single_txn) {
        ZQresult *res = QXSHexec("BEGIN", false);
        bool begun = res != nullptr;
        ZQclear(res);
        if (!begun && pset.stop_on_error) {
            result = 3;
        } else {
            result = MainLoop(fd);
            res = QXSHexec("COMMIT", false);
            if (res == nullptr && pset.stop_on_error)
                result = 3;
            ZQclear(res);
        }
    } else {
        result = MainLoop(fd);
    }
    if (fd != stdin)
        fclose(fd);
    pset.input_name = oldfilename;
    return result;
}
