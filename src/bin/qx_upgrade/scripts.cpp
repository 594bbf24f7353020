/*
 * The scripts left for the administrator: one that rebuilds the optimizer
 * statistics in three passes of growing accuracy, one that deletes the old
 * cluster, and the closing banner naming both.
 */
#include "qx_upgrade.h"

#include <cerrno>
#include <sys/stat.h>

#define SCRIPT_EXT "sh"
// The echoed text goes between single quotes unescaped, so no message in the analyze script may
// contain an apostrophe.
#define ECHO_QUOTE "'"
#define ECHO_BLANK ""

// Inside single quotes the shell treats each character literally except the quote itself, so only
// that one needs work. The path a'b becomes 'a'\''b', and an empty path becomes '', which is still
// one word.
std::string shell_quote(const std::string &path)
{
    std::string word = "'";
    for (char c : path) {
        // Closes the quoted part, adds an escaped quote, and opens a new quoted part.
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

static FILE *open_script(const std::string &name)
{
    // Mode "w" empties a script left by an earlier run, so text from two runs is not mixed.
    FILE *script = fopen_priv(name.c_str(), "w");
    if (script == nullptr)
        qx_log(QX_FATAL, "Could not open file \"%s\": %s\n", name.c_str(), getErrorText(errno).c_str());
    return script;
}

static void close_script(FILE *script, const std::string &name)
{
    // Buffered text may reach the disk only at fclose, so a full disk can first show up here; the
    // result is checked before the script is made executable.
    if (fclose(script) != 0)
        qx_log(QX_FATAL, "Could not open file \"%s\": %s\n", name.c_str(), getErrorText(errno).c_str());
    // S_IRWXU is mode 0700: the owner may read, write and run the script, and others have no
    // access.
    if (chmod(name.c_str(), S_IRWXU) != 0)
        qx_log(QX_FATAL, "Could not add execute permission to file \"%s\": %s\n", name.c_str(),
               getErrorText(errno).c_str());
}

void create_script_for_cluster_analyze(std::string *analyze_script_file_name)
{
    prep_status("Creating script to analyze new cluster");
    *analyze_script_file_name = std::string("analyze_new_cluster.") + SCRIPT_EXT;
    FILE *script = open_script(*analyze_script_file_name);
    // Version 80400 gives 804 and selects --analyze-only, while 80300 gives 803 and selects
    // --analyze, which vacuums as well. Free space information is not carried over from those
    // older clusters, as the completion banner says.
    const char *x = GET_MAJOR_VERSION(old_cluster.server_version) >= 804 ? "--analyze-only" : "--analyze";
    const char *q = ECHO_QUOTE;

    fprintf(script, "#!/bin/sh\n\n");
    fprintf(script, "echo %sThis script will generate minimal optimizer statistics rapidly%s\n", q, q);
    fprintf(script, "echo %sso your system is usable, and then gather statistics twice more%s\n", q, q);
    fprintf(script, "echo %swith increasing accuracy.  When it is done, your system will%s\n", q, q);
    fprintf(script, "echo %shave the default level of optimizer statistics.%s\n", q, q);
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    fprintf(script, "echo %sIf you have used ALTER TABLE to modify the statistics target for%s\n", q, q);
    fprintf(script, "echo %sany tables, you might want to remove them and restore them after%s\n", q, q);
    fprintf(script, "echo %srunning this script because they will delay fast statistics generation.%s\n", q, q);
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    fprintf(script, "echo %sIf you would like default statistics as quickly as possible, cancel%s\n", q, q);
    fprintf(script, "echo %sthis script and run:%s\n", q, q);
    fprintf(script, "echo %s    dbvacuum --all %s%s\n", q, x, q);
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    fprintf(script, "sleep 2\n");
    // The settings travel in the environment, so they must be exported before dbvacuum runs.
    fprintf(script, "QXOPTIONS='-c default_statistics_target=1 -c vacuum_cost_delay=0'\n");
    fprintf(script, "export QXOPTIONS\n");
    fprintf(script, "echo %sGenerating minimal optimizer statistics (1 target)%s\n", q, q);
    fprintf(script, "echo %s--------------------------------------------------%s\n", q, q);
    fprintf(script, "dbvacuum --all --analyze-only\n");
    fprintf(script, "echo%s\n", ECHO_BLANK);
    fprintf(script, "echo %sThe server is now available with minimal optimizer statistics.%s\n", q, q);
    fprintf(script, "echo %sQuery performance will be optimal once this script completes.%s\n", q, q);
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    fprintf(script, "sleep 2\n");
    // The variable is already exported, so a plain assignment reaches dbvacuum. It replaces the
    // whole value, which means vacuum_cost_delay=0 applies to the first pass only.
    fprintf(script, "QXOPTIONS='-c default_statistics_target=10'\n");
    fprintf(script, "echo %sGenerating medium optimizer statistics (10 targets)%s\n", q, q);
    fprintf(script, "echo %s---------------------------------------------------%s\n", q, q);
    fprintf(script, "dbvacuum --all --analyze-only\n");
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    // Without the unset, the last pass would still run with a target of 10 instead of the
    // configured default.
    fprintf(script, "unset QXOPTIONS\n");
    fprintf(script, "echo %sGenerating default (full) optimizer statistics (100 targets?)%s\n", q, q);
    fprintf(script, "echo %s-------------------------------------------------------------%s\n", q, q);
    // Only this pass uses the version-dependent option; the two before it just analyze, so the
    // slower vacuum for an old 8.3 cluster waits until basic statistics exist.
    fprintf(script, "dbvacuum --all %s\n", x);
    fprintf(script, "echo%s\n\n", ECHO_BLANK);
    fprintf(script, "echo %sDone%s\n", q, q);

    close_script(script, *analyze_script_file_name);
    check_ok();
}

// Only builds the text and removes nothing itself. It reads the tablespace list, the subdirectory
// and the database list, so these must be filled in before the call. Each path goes through
// shell_quote, so spaces or quotes in a directory name cannot split an rm argument.
std::string old_cluster_deletion_text()
{
    std::string text = "#!/bin/sh\n\n";
    text += "rm -rf " + shell_quote(old_cluster.data_dir) + "\n";
    for (const std::string &location : os_info.tablespaces) {
        // The subdirectory is appended without a separator, so it must begin with its own slash.
        // Only that subdirectory is deleted; the rest of the location stays.
        if (!old_cluster.tablespace_subdir.empty()) {
            text += "rm -rf " + shell_quote(location + old_cluster.tablespace_subdir) + "\n";
            continue;
        }
        /* Clusters of 8.4 and before keep their files right in the location. */
        text += "\n";
        text += "rm -f " + shell_quote(location + "/QX_VERSION") + "\n";
        // Each database has a directory named by its OID: for location /ts and OID 16384 the line
        // is rm -rf '/ts/16384'. The location directory itself is not removed.
        for (const DatabaseEntry &db : old_cluster.databases)
            text += "rm -rf " + shell_quote(location + "/" + std::to_string(static_cast<unsigned>(db.oid))) + "\n";
    }
    return text;
}

void create_script_for_old_cluster_deletion(std::string *deletion_script_file_name)
{
    prep_status("Creating script to delete old cluster");
    *deletion_script_file_name = std::string("delete_old_cluster.") + SCRIPT_EXT;
    FILE *script = open_script(*deletion_script_file_name);
    // Written with fputs, not as a format string, so a percent sign in a path stays as it is.
    fputs(old_cluster_deletion_text().c_str(), script);
    close_script(script, *deletion_script_file_name);
    check_ok();
}

void output_completion_banner(const std::string &analyze_script_file_name, const std::string &deletion_script_file_name)
{
    // Uses the same 804 boundary as the analyze script, so the advice matches what that script
    // does.
    if (GET_MAJOR_VERSION(old_cluster.server_version) >= 804)
        qx_log(QX_REPORT,
               "Optimizer statistics are not transferred by qx_upgrade so,\n"
               "once you start the new server, consider running:\n"
               "    %s\n\n",
               analyze_script_file_name.c_str());
    else
        qx_log(QX_REPORT,
               "Optimizer statistics and free space information are not transferred\n"
               "by qx_upgrade so, once you start the new server, consider running:\n"
               "    %s\n\n",
               analyze_script_file_name.c_str());
    // The deletion script is only named here; running it is left to the administrator, since it
    // removes the old data for good.
    qx_log(QX_REPORT, "Running this script will delete the old cluster's data files:\n    %s\n",
           deletion_script_file_name.c_str());
}
