/*
 * qx_upgrade: the sequence of steps from the command line to the exit. The
 * checks change nothing in either cluster; with -c the tool stops after them.
 */
#include "qx_upgrade.h"

#include <cstdlib>
#include <unistd.h>

// Stops the run before either cluster is used if the environment or the server state is
// unsuitable. A running old server is accepted only for a live check; a running new server is
// refused in both modes.
void setup(const char *argv0, bool live_check)
{
    (void)argv0;
    check_qxhost_envvar();
    verify_directories();
    if (!live_check && is_server_running(old_cluster.data_dir))
        qx_log(QX_FATAL, "There seems to be a qxmaster servicing the old cluster.\n"
                         "Please shutdown that qxmaster and try again.\n");
    if (is_server_running(new_cluster.data_dir))
        qx_log(QX_FATAL, "There seems to be a qxmaster servicing the new cluster.\n"
                         "Please shutdown that qxmaster and try again.\n");
}

// Closes the internal log and, unless the logs are to be retained, unlinks the names in
// output_files up to its null entry, then the three dump files.
void cleanup()
{
    if (log_opts.internal_log != nullptr) {
        fclose(log_opts.internal_log);
        // With the pointer cleared, a second call skips the fclose.
        log_opts.internal_log = nullptr;
    }
    if (!log_opts.retain) {
        for (const char *const *name = output_files; *name != nullptr; name++)
            unlink(*name);
        unlink(ALL_DUMP_FILE);
        unlink(GLOBALS_DUMP_FILE);
        unlink(DB_DUMP_FILE);
    }
}

int main(int argc, char *argv[])
{
#ifdef QX_UPGRADE_KILL_HOOK
    kill_points_enabled = true;
#endif
    bool live_check = false;
    std::string sequence_script_file_name;

    parseCommandLine(argc, argv);
    adjust_data_dir(&old_cluster);
    adjust_data_dir(&new_cluster);

    // The banner call fills live_check, which setup and the later checks read, so it has to come
    // first.
    output_check_banner(&live_check);
    setup(argv[0], live_check);

    check_cluster_versions();
    get_sock_dir(&old_cluster, live_check);
    // The new cluster gets a fixed false because setup has already refused a running new server.
    get_sock_dir(&new_cluster, false);
    check_cluster_compatibility(live_check);

    check_old_cluster(live_check, &sequence_script_file_name);

    start_qxmaster(&new_cluster);
    check_new_cluster();
    report_clusters_compatible();

    qx_log(QX_REPORT, "\nPerforming Upgrade\n");
    qx_log(QX_REPORT, "------------------\n");

    prepare_new_cluster();
    // Each stop passes false, so a failed shutdown is fatal and no file step begins under a server
    // that is still running.
    stop_qxmaster(false);
    copy_clog_xlog_xid();

    start_qxmaster(&new_cluster);
    prepare_new_databases();
    create_new_objects();
    stop_qxmaster(false);

    // Linked files are shared by both clusters, so the old one is disabled before the first link
    // is made.
    if (user_opts.transfer_mode == TRANSFER_MODE_LINK)
        disable_old_cluster();
    transfer_all_new_dbs(old_cluster.databases, new_cluster.databases, old_cluster.data_dir, new_cluster.data_dir);

    set_next_oid();

    std::string analyze_script_file_name, deletion_script_file_name;
    create_script_for_cluster_analyze(&analyze_script_file_name);
    create_script_for_old_cluster_deletion(&deletion_script_file_name);

    issue_warnings(sequence_script_file_name);

    qx_log(QX_REPORT, "\nUpgrade Complete\n");
    qx_log(QX_REPORT, "----------------\n");
    output_completion_banner(analyze_script_file_name, deletion_script_file_name);

    // Comes last, so a run that ends early keeps its logs and dump files for diagnosis.
    cleanup();
    return 0;
}
