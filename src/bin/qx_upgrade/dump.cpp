/*
 * The old cluster's schema: dumped by the new installation's qx_dumpall in
 * binary-upgrade mode, split into its global part and its per-database part,
 * and restored through qxsh into the new cluster while the support functions
 * of qx_upgrade_support are declared in each new database.
 */
#include "qx_upgrade.h"

#include <cerrno>
#include <cstring>

// The dump is taken by the new installation's program but connects with the old cluster's options,
// so the old schema comes out in the form the new version writes. It must finish before
// split_old_dump, which reads the ALL_DUMP_FILE written here.
void generate_old_dump()
{
    prep_status("Creating catalog dump");
    kill_point("dump-start");
    std::vector<std::string> argv{new_cluster.bin_dir + "/qx_dumpall"};
    std::vector<std::string> conn = cluster_conn_opts(&old_cluster);
    argv.insert(argv.end(), conn.begin(), conn.end());
    argv.insert(argv.end(), {"--schema-only", "--binary-upgrade"});
    if (log_opts.verbose)
        argv.push_back("--verbose");
    argv.insert(argv.end(), {"-f", ALL_DUMP_FILE});
    exec_prog(UTILITY_LOG_FILE, true, argv);
    check_ok();
}

// Copies the dump in one pass, starting with the globals file and switching to the database file
// at the first \connect that follows the upgrade user's CREATE ROLE. A \connect seen before that
// role still belongs to the global part. The switch is one-way: once output is db, no line is
// examined again and the rest is copied as it stands.
void split_dump_stream(FILE *all, FILE *globals, FILE *db, const std::string &user_name)
{
    // The role may be written bare or quoted, so both spellings are matched. The closing semicolon
    // keeps longer names apart: for user "ann", the line "CREATE ROLE anna;" does not match
    // "CREATE ROLE ann;".
    const std::string plain = "CREATE ROLE " + user_name + ";";
    const std::string quoted = "CREATE ROLE " + quote_identifier(user_name) + ";";
    FILE *output = globals;
    bool at_line_start = true, role_seen = false;
    char piece[4096];
    // fgets returns at most 4095 bytes here, so a long line arrives in several pieces. A 5000-byte
    // line gives one of 4095 bytes without a newline, then one of 905 bytes that ends the line.
    while (fgets(piece, sizeof(piece), all) != nullptr) {
        size_t len = strlen(piece);
        bool drop = false;
        // Text in the middle of a long line can look like a command, so matching is limited to
        // pieces that begin a line.
        if (output == globals && at_line_start) {
            if (role_seen && strncmp(piece, "\\connect ", 9) == 0)
                output = db;
            else if (strncmp(piece, plain.c_str(), plain.size()) == 0 ||
                     strncmp(piece, quoted.c_str(), quoted.size()) == 0) {
                // The line is left out of the globals file because the restore connects to the new
                // cluster as this user, whose role therefore exists there already; with
                // ON_ERROR_STOP a second CREATE ROLE would end the restore.
                role_seen = true;
                drop = true;
            }
        }
        if (!drop && fwrite(piece, 1, len, output) != len)
            qx_log(QX_FATAL, "Could not write to dump file: %s\n", getErrorText(errno).c_str());
        at_line_start = len > 0 && piece[len - 1] == '\n';
    }
}

// Runs after generate_old_dump and before both restores. The role to leave out is
// os_info.user_name, so that must be the user the dump was taken with.
void split_old_dump()
{
    FILE *all = fopen(ALL_DUMP_FILE, "r");
    if (all == nullptr)
        qx_log(QX_FATAL, "Could not open dump file \"%s\": %s\n", ALL_DUMP_FILE, getErrorText(errno).c_str());
    FILE *globals = fopen_priv(GLOBALS_DUMP_FILE, "w");
    if (globals == nullptr)
        qx_log(QX_FATAL, "Could not write to dump file \"%s\": %s\n", GLOBALS_DUMP_FILE, getErrorText(errno).c_str());
    FILE *db = fopen_priv(DB_DUMP_FILE, "w");
    if (db == nullptr)
        qx_log(QX_FATAL, "Could not write to dump file \"%s\": %s\n", DB_DUMP_FILE, getErrorText(errno).c_str());
    split_dump_stream(all, globals, db, os_info.user_name);
    fclose(all);
    /* A dump file cut short would restore a partial schema without a word. */
    if (fclose(globals) != 0)
        qx_log(QX_FATAL, "Could not write to dump file \"%s\": %s\n", GLOBALS_DUMP_FILE, getErrorText(errno).c_str());
    if (fclose(db) != 0)
        qx_log(QX_FATAL, "Could not write to dump file \"%s\": %s\n", DB_DUMP_FILE, getErrorText(errno).c_str());
}

// Names of the support functions that take a single OID. The installing loop stops at the closing
// nullptr, so a new name has to go before it, and a function with other arguments needs its own
// statement, as create_empty_extension has.
const char *const support_function_names[] = {
    "set_next_qx_type_oid",        "set_next_array_qx_type_oid",  "set_next_toast_qx_type_oid",
    "set_next_heap_qx_class_oid",  "set_next_index_qx_class_oid", "set_next_toast_qx_class_oid",
    "set_next_qx_enum_oid",        "set_next_qx_authid_oid",      nullptr};

// Leaves the database with a fresh binary_upgrade schema, whatever an earlier run left there.
// CREATE SCHEMA would fail on a leftover one, hence the DROP with IF EXISTS before it; the message
// level is raised around the DROP to keep its notices quiet.
void install_support_functions_in_new_db(const char *db_name)
{
    ZQconn *conn = connectToServer(&new_cluster, db_name);
    ZQclear(executeQueryOrDie(conn, "SET client_min_messages = warning;"));
    ZQclear(executeQueryOrDie(conn, "DROP SCHEMA IF EXISTS binary_upgrade CASCADE;"));
    ZQclear(executeQueryOrDie(conn, "RESET client_min_messages;"));
    ZQclear(executeQueryOrDie(conn, "CREATE SCHEMA binary_upgrade;"));
    for (const char *const *name = support_function_names; *name != nullptr; name++)
        ZQclear(executeQueryOrDie(conn,
                                  "CREATE OR REPLACE FUNCTION binary_upgrade.%s(OID) RETURNS VOID AS "
                                  "'$libdir/qx_upgrade_support' LANGUAGE C STRICT;",
                                  *name));
    ZQclear(executeQueryOrDie(conn, "CREATE OR REPLACE FUNCTION binary_upgrade.create_empty_extension(text, text, bool, "
                                    "text, oid[], text[], text[]) RETURNS VOID AS '$libdir/qx_upgrade_support' "
                                    "LANGUAGE C;"));
    ZQfinish(conn);
}

// Unlike the installer, this drops without IF EXISTS, so a listed database that lacks the schema
// ends the run. It therefore belongs after both prepare_new_databases, which covers template1, and
// create_new_objects' loop, which covers the others.
void uninstall_support_functions_from_new_cluster()
{
    prep_status("Removing support functions from new cluster");
    for (const DatabaseEntry &db : new_cluster.databases) {
        ZQconn *conn = connectToServer(&new_cluster, db.name.c_str());
        ZQclear(executeQueryOrDie(conn, "SET client_min_messages = warning;"));
        ZQclear(executeQueryOrDie(conn, "DROP SCHEMA binary_upgrade CASCADE;"));
        ZQclear(executeQueryOrDie(conn, "RESET client_min_messages;"));
        ZQfinish(conn);
    }
    check_ok();
}

static void restore_file(const char *file)
{
    // ON_ERROR_STOP ends the script at its first failed statement instead of carrying on with a
    // partial schema, and --no-qxshrc keeps a user's startup file from altering the session. The
    // session opens in template1; the \connect lines in the database file move it from there.
    std::vector<std::string> argv{new_cluster.bin_dir + "/qxsh", "--echo-queries", "--set", "ON_ERROR_STOP=on",
                                  "--no-qxshrc", "--dbname=template1"};
    std::vector<std::string> conn = cluster_conn_opts(&new_cluster);
    argv.insert(argv.end(), conn.begin(), conn.end());
    argv.insert(argv.end(), {"-f", file});
    exec_prog(RESTORE_LOG_FILE, true, argv);
}

void prepare_new_databases()
{
    set_frozenxids();
    prep_status("Creating databases in the new cluster");
    // restore_file starts its session in template1, so the support functions have to be in that
    // database before the global script runs.
    install_support_functions_in_new_db("template1");
    restore_file(GLOBALS_DUMP_FILE);
    check_ok();
    // Restoring the globals creates databases, so the list is read again here; create_new_objects
    // walks it to decide where the functions go.
    get_db_and_rel_infos(&new_cluster);
}

void create_new_objects()
{
    prep_status("Adding support functions to new cluster");
    // template1 is skipped because prepare_new_databases has already installed the functions
    // there.
    for (const DatabaseEntry &db : new_cluster.databases)
        if (db.name != "template1")
            install_support_functions_in_new_db(db.name.c_str());
    check_ok();

    kill_point("restore-half");
    prep_status("Restoring database schema to new cluster");
    restore_file(DB_DUMP_FILE);
    check_ok();

    // The restore has just created the relations, so the earlier lists are stale. Reading them
    // while the support schema still exists does no harm, since get_rel_infos leaves out
    // binary_upgrade.
    get_db_and_rel_infos(&new_cluster);
    uninstall_support_functions_from_new_cluster();
}
