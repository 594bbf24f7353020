/*
 * qx_upgrade: moves the data of an old cluster into a new, empty cluster of
 * a newer version without dumping and reloading the table data. This header
 * holds the two cluster descriptors, the program-wide settings and the
 * routines every part of the tool shares.
 *
 * Every program the tool runs is started by fork and exec over an argument
 * vector, never through a shell: directory names, the user name and the
 * server options come from the user and must never become shell text.
 */
#pragma once

#include "corvex_fe.h"

#include "libzq/libzq-fe.h"

#include <cstdio>
#include <string>
#include <vector>

#define DEF_QXUPORT 50432
#define USER_OID_START 16384
#define MAX_COMMAND_LEN 2048
#define QX_UPGRADE_VERSION_TEXT "9.2"

#define SERVER_LOG_FILE "qx_upgrade_server.log"
#define RESTORE_LOG_FILE "qx_upgrade_restore.log"
#define UTILITY_LOG_FILE "qx_upgrade_utility.log"
#define INTERNAL_LOG_FILE "qx_upgrade_internal.log"

#define ALL_DUMP_FILE "qx_upgrade_dump_all.sql"
#define GLOBALS_DUMP_FILE "qx_upgrade_dump_globals.sql"
#define DB_DUMP_FILE "qx_upgrade_dump_db.sql"

/* The catalog version from which servers have a binary-upgrade mode ("-b"). */
#define BINARY_UPGRADE_SERVER_FLAG_CAT_VER 201104251

#define GET_MAJOR_VERSION(v) ((v) / 100)

extern const char *const output_files[];

enum eLogType { QX_VERBOSE = 0, QX_REPORT = 1, QX_WARNING = 2, QX_FATAL = 3 };

enum transferMode { TRANSFER_MODE_COPY = 0, TRANSFER_MODE_LINK = 1 };

struct ClusterControlValues {
    uint32 control_version = 0;
    uint32 catalog_version = 0;
    uint32 first_log_id = 0;
    uint32 first_log_segment = 0;
    uint32 timeline = 0;
    uint32 next_xid = 0;
    uint32 next_oid = 0;
    uint32 max_align = 0;
    uint32 block_size = 0;
    uint32 segment_blocks = 0;
    uint32 wal_block_size = 0;
    uint32 wal_segment_size = 0;
    uint32 max_identifier_len = 0;
    uint32 max_index_columns = 0;
    uint32 toast_chunk_max = 0;
    bool integer_datetimes = false;
    bool float8_by_value = false;
    bool have_lc_collate = false, have_lc_ctype = false;
    std::string lc_collate;
    std::string lc_ctype;
    std::string encoding;
};

struct RelationEntry {
    std::string schema_name;
    std::string name;
    Oid oid = 0;
    Oid file_node = 0;
    std::string tablespace_location;
};

using RelationList = std::vector<RelationEntry>;

struct DatabaseEntry {
    Oid oid = 0;
    std::string name;
    std::string tablespace_location;
    RelationList relations;
};

using DatabaseList = std::vector<DatabaseEntry>;

struct RelFileMapping {
    std::string old_directory;
    std::string new_directory;
    Oid old_file_node = 0;
    Oid new_file_node = 0;
    std::string schema_name;
    std::string rel_name;
};

struct UpgradeCluster {
    ClusterControlValues control;
    DatabaseList databases;
    bool databases_read = false;
    std::string data_dir;
    std::string config_dir;
    std::string bin_dir;
    std::string server_options; /* empty: none */
    bool have_socket_dir = false;
    std::string socket_dir;
    unsigned short port = DEF_QXUPORT;
    uint32 server_version = 0;
    std::string version_text;
    uint32 binaries_version = 0;
    Oid install_user_oid = 0;
    int32 roles_total = 0;
    std::string tablespace_subdir;
};

struct ProgramContext {
    std::string program_name;
    std::string user_name;
    std::vector<std::string> tablespaces;
    std::vector<std::string> libraries;
    UpgradeCluster *running_cluster = nullptr;
};

struct UpgradeOptions {
    bool check_only = false;
    transferMode transfer_mode = TRANSFER_MODE_COPY;
};

struct LogSettings {
    FILE *internal_log = nullptr;
    bool verbose = false;
    bool retain = false;
};

extern UpgradeCluster old_cluster, new_cluster;
extern ProgramContext os_info;
extern UpgradeOptions user_opts;
extern LogSettings log_opts;

/* "old", "new" or "none". */
const char *cluster_word(const UpgradeCluster *cluster);

/* option.cpp */
void parseCommandLine(int argc, char *argv[]);
void usage();
void check_required_directory(std::string *dirpath, std::string *configpath, const char *envVarName,
                              const char *cmdLineOption, const char *description);
void adjust_data_dir(UpgradeCluster *cluster);
void get_sock_dir(UpgradeCluster *cluster, bool live_check);

/* util.cpp */
void qx_log(eLogType type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void prep_status(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void report_status(eLogType type, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void check_ok();
/* The command as it is shown and logged: plain words as they are, others in double quotes. */
std::string command_text(const std::vector<std::string> &argv);
/*
 * Runs argv (argv[0] a path, or a bare name looked up in PATH) with standard
 * output and error appended to log_file; true when it exits with status 0.
 */
bool exec_prog(const char *log_file, bool exit_on_error, const std::vector<std::string> &argv);
/* Runs argv and returns its standard output; false when it could not be started. */
bool read_program_output(const std::vector<std::string> &argv, std::string *output);
FILE *fopen_priv(const char *path, const char *mode);
bool is_server_running(const std::string &datadir);
void verify_directories();
void check_data_dir(const std::string &datadir);
void check_bin_dir(UpgradeCluster *cluster);
void validate_exec(const std::string &dir, const char *name);
std::string getErrorText(int errnum);
uint32 str2uint(const char *str);
void qx_putenv(const char *var, const char *val);
std::string quote_identifier(const std::string &text);
uid_t get_user_info(std::string *user_name);

/* server.cpp */
void start_qxmaster(UpgradeCluster *cluster);
void stop_qxmaster(bool fast);
ZQconn *get_db_conn(UpgradeCluster *cluster, const char *db_name);
ZQconn *connectToServer(UpgradeCluster *cluster, const char *db_name);
std::vector<std::string> cluster_conn_opts(UpgradeCluster *cluster);
ZQresult *executeQueryOrDie(ZQconn *conn, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void check_qxhost_envvar();
/* The text written as a single-quoted connection-string value. */
std::string conn_string_value(const std::string &value);

/* controldata.cpp */
void get_control_data(UpgradeCluster *cluster, bool live_check);
void check_control_data(const ClusterControlValues *oldctrl, const ClusterControlValues *newctrl);
void prepare_new_cluster();
void copy_subdir_files(const char *subdir);
void copy_clog_xlog_xid();
void set_frozenxids();
/* The text as an SQL string literal (E'' form when it holds a backslash). */
std::string sql_literal(const std::string &text);
void set_next_oid();
void disable_old_cluster();

/* info.cpp */
void get_db_and_rel_infos(UpgradeCluster *cluster);
void get_db_infos(UpgradeCluster *cluster);
void get_rel_infos(UpgradeCluster *cluster, DatabaseEntry *dbinfo);
void free_db_and_rel_infos(DatabaseList *db_arr);
void print_db_infos(const DatabaseList &db_arr);
std::vector<RelFileMapping> gen_db_file_maps(const DatabaseEntry &old_db, const DatabaseEntry &new_db,
                                             const std::string &old_pgdata, const std::string &new_pgdata);
void create_rel_filename_map(const std::string &old_data, const std::string &new_data, const DatabaseEntry &old_db,
                             const DatabaseEntry &new_db, const RelationEntry &old_rel, const RelationEntry &new_rel,
                             RelFileMapping *map);
void print_maps(const std::vector<RelFileMapping> &maps, const char *db_name);
void init_tablespaces();
void get_tablespace_paths();
void set_tablespace_directory_suffix(UpgradeCluster *cluster);
/* The tablespace suffixes compared with the old cluster's tablespace list. */
void check_tablespace_suffixes();

/* check.cpp */
void output_check_banner(bool *live_check);
void check_cluster_versions();
uint32 get_major_server_version(UpgradeCluster *cluster);
void get_bin_version(UpgradeCluster *cluster);
void check_cluster_compatibility(bool live_check);
void check_old_cluster(bool live_check, std::string *sequence_script_file_name);
void check_new_cluster();
void report_clusters_compatible();
void set_locale_and_encoding(UpgradeCluster *cluster);
void check_locale_and_encoding(const ClusterControlValues *oldctrl, const ClusterControlValues *newctrl);
void check_new_cluster_is_empty();
void check_is_super_user(UpgradeCluster *cluster);
void check_for_prepared_transactions(UpgradeCluster *cluster);
void check_hard_link();
void check_for_reg_data_type_usage(UpgradeCluster *cluster);
void check_for_stdnum_and_int8_passing_mismatch(UpgradeCluster *cluster);
void get_loadable_libraries();
void check_loadable_libraries();

/* dump.cpp */
void generate_old_dump();
/* Copies the dump to the two parts (see split_old_dump), dropping the install role's creation. */
void split_dump_stream(FILE *all, FILE *globals, FILE *db, const std::string &user_name);
void split_old_dump();
void install_support_functions_in_new_db(const char *db_name);
void uninstall_support_functions_from_new_cluster();
void prepare_new_databases();
void create_new_objects();

/* transfer.cpp */
int copy_file(const char *srcfile, const char *dstfile, bool force);
/* Empty on success, else the system's error text. */
std::string copyAndUpdateFile(const char *old_file, const char *new_file);
std::string linkAndUpdateFile(const char *old_file, const char *new_file);
std::vector<std::string> load_directory(const char *dirname);
void fsync_directory(const std::string &path);
void transfer_relfile(const char *old_file, const char *new_file, const char *schema_name, const char *rel_name);
/* The (old, new) path pairs of one relation: main file, forks, segments, as the listing holds them. */
std::vector<std::pair<std::string, std::string>> relation_file_names(const RelFileMapping &map,
                                                                     const std::vector<std::string> &listing,
                                                                     bool with_forks, bool skip_vm);
void transfer_single_new_db(const std::vector<RelFileMapping> &maps);
void transfer_all_new_dbs(const DatabaseList &old_db_arr, const DatabaseList &new_db_arr, const std::string &old_pgdata,
                          const std::string &new_pgdata);

/* scripts.cpp */
/* The path as one single-quoted shell word. */
std::string shell_quote(const std::string &path);
void create_script_for_cluster_analyze(std::string *analyze_script_file_name);
/* The deletion script's text for the old cluster's directory, tablespaces and databases. */
std::string old_cluster_deletion_text();
void create_script_for_old_cluster_deletion(std::string *deletion_script_file_name);
void output_completion_banner(const std::string &analyze_script_file_name, const std::string &deletion_script_file_name);

/* version.cpp */
void issue_warnings(const std::string &sequence_script_file_name);
void new_9_0_populate_qx_largeobject_metadata(UpgradeCluster *cluster, bool check_mode);
void old_8_3_rebuild_tsvector_tables(UpgradeCluster *cluster, bool check_mode);
void old_8_3_invalidate_hash_gin_indexes(UpgradeCluster *cluster, bool check_mode);
void old_8_3_invalidate_bpchar_pattern_ops_indexes(UpgradeCluster *cluster, bool check_mode);
/* The script's name, or empty when the cluster has no sequence. */
std::string old_8_3_create_sequence_script(UpgradeCluster *cluster);

/* The check that the dump writes every object of the old cluster. */
void check_for_objects_not_dumped(UpgradeCluster *cluster);

/*
 * In the tests' copy of the tool (kill_points_enabled set) ends the process
 * with SIGKILL when QX_UPGRADE_KILL_AT names this point ("name", or
 * "name:count" for the count-th pass); the installed tool never does.
 */
extern bool kill_points_enabled;
void kill_point(const char *name, int count = 0);

/* qx_upgrade.cpp */
void setup(const char *argv0, bool live_check);
void cleanup();
