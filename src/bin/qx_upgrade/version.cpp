/*
 * The adjustments that clusters of older versions need after the transfer:
 * sequences of 8.3 put back by a script, tables with tsvector columns and
 * hash, GIN and bpchar_pattern_ops indexes left for the administrator to
 * rebuild (the indexes marked invalid meanwhile), and default permissions
 * for the large objects of 8.3 and 8.4. In check mode each only warns.
 */
#include "qx_upgrade.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Mode "w" empties a script left by an earlier run. A failure ends the program, so callers need no
// null test.
static FILE *open_sql_script(const char *name)
{
    FILE *script = fopen_priv(name, "w");
    if (script == nullptr)
        qx_log(QX_FATAL, "could not open file \"%s\": %s\n", name, getErrorText(errno).c_str());
    return script;
}

/*
 * Ends a check of one kind: the script closed, then "ok", or the warning of
 * check mode, or the upgrade's warning naming the script.
 */
static void finish_check(FILE *script, bool found, bool check_mode, const char *check_warning,
                         const char *upgrade_warning, const char *script_name)
{
    // The script is null in check mode and when nothing was found, as it is opened at the first
    // finding. Closing it before the warning means the file named there is already written out.
    if (script != nullptr)
        fclose(script);
    if (!found) {
        check_ok();
        return;
    }
    report_status(QX_WARNING, "warning");
    // upgrade_warning is itself the format and must hold exactly one %s, filled by the script
    // name; check_warning is passed as plain data. Both must fit the 1023 bytes that qx_log_v can
    // print.
    if (check_mode)
        qx_log(QX_WARNING, "%s", check_warning);
    else
        qx_log(QX_WARNING, upgrade_warning, script_name);
}

// Visits each database over its own connection. In check mode it just notes whether large objects
// exist; otherwise it adds a section to one script shared by all databases, which the
// administrator runs later. Databases without large objects get no section, and if none has any,
// no file is created.
void new_9_0_populate_qx_largeobject_metadata(UpgradeCluster *cluster, bool check_mode)
{
    const char *output_path = "qx_largeobject.sql";
    prep_status("Checking for large objects");
    FILE *script = nullptr;
    bool found = false;
    for (const DatabaseEntry &db : cluster->databases) {
        ZQconn *conn = connectToServer(cluster, db.name.c_str());
        ZQresult *res = executeQueryOrDie(conn, "SELECT count(*) FROM\tqx_catalog.qx_largeobject ");
        if (atoi(ZQgetvalue(res, 0, ZQfnumber(res, "count"))) != 0) {
            found = true;
            if (!check_mode) {
                if (script == nullptr)
                    script = open_sql_script(output_path);
                // The script is run as one piece, so each section must first switch to the
                // database it was made for.
                fprintf(script, "\\connect %s\n", quote_identifier(db.name).c_str());
                // DISTINCT matters because one large object can fill several rows of the table,
                // and lo_create may be called just once for each loid.
                fprintf(script, "SELECT qx_catalog.lo_create(t.loid)\n"
                                "FROM (SELECT DISTINCT loid FROM qx_catalog.qx_largeobject) AS t;\n");
            }
        }
        ZQclear(res);
        ZQfinish(conn);
    }
    finish_check(script, found, check_mode,
                 "\nYour installation contains large objects.  The new database has an\n"
                 "additional large object permission table.  After upgrading, you will be\n"
                 "given a command to populate the qx_largeobject permission table with\n"
                 "default permissions.\n\n",
                 "\nYour installation contains large objects.  The new database has an\n"
                 "additional large object permission table, so default permissions must be\n"
                 "defined for all large objects.  The file\n"
                 "    %s\n"
                 "when executed by qxsh by the database superuser will set the default\n"
                 "permissions.\n\n",
                 output_path);
}

// Writes one ALTER TABLE per run of rows of the same table, with a clause for each tsvector
// column. Rows (public, t, a), (public, t, b), (public, u, c) give one statement for t with two
// clauses, then one for u. The query has no ORDER BY; should the rows of a table come apart, it
// simply gets a second statement.
void old_8_3_rebuild_tsvector_tables(UpgradeCluster *cluster, bool check_mode)
{
    const char *output_path = "rebuild_tsvector_tables.sql";
    prep_status("Checking for tsvector user columns");
    FILE *script = nullptr;
    bool found = false;
    for (const DatabaseEntry &db : cluster->databases) {
        ZQconn *conn = connectToServer(cluster, db.name.c_str());
        ZQresult *res = executeQueryOrDie(
            conn, "SELECT n.nspname, c.relname, a.attname "
                  "FROM\tqx_catalog.qx_class c, qx_catalog.qx_namespace n, qx_catalog.qx_attribute a "
                  "WHERE\tc.relkind = 'r' AND c.oid = a.attrelid AND NOT a.attisdropped AND "
                  "a.atttypid = 'qx_catalog.tsvector'::qx_catalog.regtype AND c.relnamespace = n.oid AND "
                  "n.nspname !~ '^qx_temp_' AND n.nspname !~ '^qx_toast_temp_' AND "
                  "n.nspname NOT IN ('qx_catalog', 'information_schema')");
        // Reset for each database, so a table of the same name in the next one starts a new
        // statement. An empty last_table also marks that no statement is open yet.
        std::string last_schema, last_table;
        bool db_used = false;
        for (int row = 0; row < ZQntuples(res); row++) {
            found = true;
            if (check_mode)
                continue;
            if (script == nullptr)
                script = open_sql_script(output_path);
            // Reached for the first row outside check mode, so a database without tsvector columns
            // leaves no \connect line.
            if (!db_used) {
                fprintf(script, "\\connect %s\n\n", quote_identifier(db.name).c_str());
                db_used = true;
            }
            std::string schema = ZQgetvalue(res, row, ZQfnumber(res, "nspname"));
            std::string table = ZQgetvalue(res, row, ZQfnumber(res, "relname"));
            std::string column = quote_identifier(ZQgetvalue(res, row, ZQfnumber(res, "attname")));
            // A new table closes the open statement, if there is one, and begins its own; the same
            // table continues with a comma. The clause below therefore ends without punctuation,
            // as only the next row or the end of the loop decides what follows it.
            if (schema != last_schema || table != last_table) {
                if (!last_table.empty())
                    fprintf(script, ";\n\n");
                fprintf(script, "ALTER TABLE %s.%s\n", quote_identifier(schema).c_str(), quote_identifier(table).c_str());
            } else
                fprintf(script, ",\n");
            last_schema = schema;
            last_table = table;
            // Going through text makes each value be written out and parsed again, which builds it
            // in the new storage format instead of keeping the stored bytes.
            fprintf(script, "ALTER COLUMN %s TYPE qx_catalog.tsvector USING %s::qx_catalog.text::qx_catalog.tsvector",
                    column.c_str(), column.c_str());
        }
        // The last statement of a database has no following row to close it, and it must end
        // before the next \connect line.
        if (!last_table.empty())
            fprintf(script, ";\n\n");
        ZQclear(res);
        ZQfinish(conn);
    }
    finish_check(script, found, check_mode,
                 "\nYour installation contains tsvector columns.  The tsvector internal\n"
                 "storage format changed between your old and new clusters so the tables\n"
                 "must be rebuilt.  After upgrading, you will be given instructions.\n\n",
                 "\nYour installation contains tsvector columns.  The tsvector internal\n"
                 "storage format changed between your old and new clusters so the tables\n"
                 "must be rebuilt.  The file:\n"
                 "    %s\n"
                 "when executed by qxsh by the database superuser will rebuild all tables\n"
                 "with tsvector columns.\n\n",
                 output_path);
}

namespace {

// What sets one index check apart from another, so that invalidate_indexes can serve them all. The
// callers fill it by position and all fields have the same type, so reordering the fields would
// compile and silently swap the texts.
struct IndexInvalidation {
    const char *title;
    const char *script_name;
    // Put into both the SELECT and the UPDATE between AND operators, so it may use just the
    // aliases both define, and an OR at its top level needs parentheses.
    const char *condition; /* on qx_index i, qx_class c (the index), qx_am a */
    const char *check_warning;
    const char *upgrade_warning;
};

/* Indexes on tables that the tsvector script rebuilds are left to it. */
const char *const not_on_tsvector_tables =
    "NOT i.indrelid IN (SELECT DISTINCT c.oid FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n "
    "ON c.relnamespace = n.oid JOIN qx_catalog.qx_attribute a ON c.oid = a.attrelid "
    "WHERE c.relkind = 'r' AND NOT a.attisdropped AND a.atttypid = 'qx_catalog.tsvector'::qx_catalog.regtype "
    "AND n.nspname !~ '^qx_' AND n.nspname != 'information_schema')";

// For each database, lists the matching indexes and writes a REINDEX line for each into the shared
// script, then marks the matching indexes invalid in the catalog. The new server will not use an
// index so marked until it has been rebuilt. Check mode stops at noting that something was found
// and changes nothing.
void invalidate_indexes(UpgradeCluster *cluster, bool check_mode, const IndexInvalidation &member)
{
    prep_status("%s", member.title);
    FILE *script = nullptr;
    bool found = false;
    for (const DatabaseEntry &db : cluster->databases) {
        ZQconn *conn = connectToServer(cluster, db.name.c_str());
        ZQresult *res = executeQueryOrDie(conn,
                                          "SELECT n.nspname, c.relname "
                                          "FROM\tqx_catalog.qx_class c, qx_catalog.qx_index i, qx_catalog.qx_am a, "
                                          "qx_catalog.qx_namespace n "
                                          "WHERE\ti.indexrelid = c.oid AND c.relam = a.oid AND c.relnamespace = n.oid "
                                          "AND %s AND %s",
                                          member.condition, not_on_tsvector_tables);
        // Belongs to one database and yields a single \connect line for it, whereas found spans
        // all databases and decides the final message.
        bool db_used = false;
        for (int row = 0; row < ZQntuples(res); row++) {
            found = true;
            if (check_mode)
                continue;
            if (script == nullptr)
                script = open_sql_script(member.script_name);
            if (!db_used) {
                fprintf(script, "\\connect %s\n", quote_identifier(db.name).c_str());
                db_used = true;
            }
            fprintf(script, "REINDEX INDEX %s.%s;\n",
                    quote_identifier(ZQgetvalue(res, row, ZQfnumber(res, "nspname"))).c_str(),
                    quote_identifier(ZQgetvalue(res, row, ZQfnumber(res, "relname"))).c_str());
        }
        ZQclear(res);
        /* Once something was found, every later database gets the update too. */
        if (found && !check_mode)
            ZQclear(executeQueryOrDie(conn,
                                      "UPDATE qx_catalog.qx_index i SET\tindisvalid = false "
                                      "FROM\tqx_catalog.qx_class c, qx_catalog.qx_am a, qx_catalog.qx_namespace n "
                                      "WHERE\ti.indexrelid = c.oid AND c.relam = a.oid AND c.relnamespace = n.oid "
                                      "AND %s",
                                      member.condition));
        ZQfinish(conn);
    }
    finish_check(script, found, check_mode, member.check_warning, member.upgrade_warning, member.script_name);
}

} // namespace

void old_8_3_invalidate_hash_gin_indexes(UpgradeCluster *cluster, bool check_mode)
{
    // The parentheses are needed: AND binds tighter than OR, so without them the join conditions
    // would apply to the hash half alone, and the gin half would pair with unrelated rows.
    invalidate_indexes(cluster, check_mode,
                       {"Checking for hash and GIN indexes", "reindex_hash_and_gin.sql",
                        "(a.amname = 'hash' OR a.amname = 'gin')",
                        "\nYour installation contains hash and/or GIN indexes.  These indexes have\n"
                        "different internal formats between your old and new clusters, so they\n"
                        "must be reindexed with the REINDEX command.  After upgrading, you will\n"
                        "be given REINDEX instructions.\n\n",
                        "\nYour installation contains hash and/or GIN indexes.  These indexes have\n"
                        "different internal formats between your old and new clusters, so they\n"
                        "must be reindexed with the REINDEX command.  The file:\n"
                        "    %s\n"
                        "when executed by qxsh by the database superuser will recreate all invalid\n"
                        "indexes; until then, none of these indexes will be used.\n\n"});
}

// Shares invalidate_indexes with the hash and GIN check but has its own script, so an installation
// can end up with both files to run.
void old_8_3_invalidate_bpchar_pattern_ops_indexes(UpgradeCluster *cluster, bool check_mode)
{
    // Hash and GIN indexes are excluded because the other check already covers them; otherwise one
    // index would appear in both scripts. EXISTS gives one row per index even if several of its
    // columns use the operator class.
    invalidate_indexes(cluster, check_mode,
                       {"Checking for bpchar_pattern_ops indexes", "reindex_bpchar_ops.sql",
                        "a.amname != 'hash' AND a.amname != 'gin' AND EXISTS (SELECT 1 FROM qx_catalog.qx_opclass o "
                        "WHERE o.oid = ANY (i.indclass::qx_catalog.oid[]) AND o.opcname = 'bpchar_pattern_ops')",
                        "\nYour installation contains indexes using \"bpchar_pattern_ops\".  These\n"
                        "indexes have different internal formats between your old and new clusters\n"
                        "so they must be reindexed with the REINDEX command.  After upgrading, you\n"
                        "will be given REINDEX instructions.\n\n",
                        "\nYour installation contains indexes using \"bpchar_pattern_ops\".  These\n"
                        "indexes have different internal formats between your old and new clusters\n"
                        "so they must be reindexed with the REINDEX command.  The file:\n"
                        "    %s\n"
                        "when executed by qxsh by the database superuser will recreate all invalid\n"
                        "indexes; until then, none of these indexes will be used.\n\n"});
}

// Reads the current state of each user sequence from the given cluster, whose server must be
// running, and writes a setval call for it. Returns the script's name, or an empty string if no
// database has such a sequence; issue_warnings uses that to skip the step. Unlike the other checks
// it has no check mode and gives no warning.
std::string old_8_3_create_sequence_script(UpgradeCluster *cluster)
{
    const char *output_path = "adjust_sequences.sql";
    prep_status("Creating script to adjust sequences");
    FILE *script = nullptr;
    for (const DatabaseEntry &db : cluster->databases) {
        ZQconn *conn = connectToServer(cluster, db.name.c_str());
        ZQresult *res = executeQueryOrDie(conn, "SELECT n.nspname, c.relname "
                                                "FROM\tqx_catalog.qx_class c, qx_catalog.qx_namespace n "
                                                "WHERE\tc.relkind = 'S' AND c.relnamespace = n.oid AND "
                                                "n.nspname !~ '^qx_temp_' AND n.nspname !~ '^qx_toast_temp_' AND "
                                                "n.nspname NOT IN ('qx_catalog', 'information_schema')");
        for (int row = 0; row < ZQntuples(res); row++) {
            if (script == nullptr)
                script = open_sql_script(output_path);
            // All rows are written here, so row 0 is the place for the single \connect line of
            // this database.
            if (row == 0)
                fprintf(script, "\\connect %s\n\n", quote_identifier(db.name).c_str());
            // The quoted, schema-qualified name serves twice: directly as the table in FROM, and
            // wrapped by sql_literal as the text argument of setval.
            std::string name = quote_identifier(ZQgetvalue(res, row, ZQfnumber(res, "nspname"))) + "." +
                               quote_identifier(ZQgetvalue(res, row, ZQfnumber(res, "relname")));
            ZQresult *seq = executeQueryOrDie(conn, "SELECT s.last_value, s.is_called FROM\t%s s", name.c_str());
            // A sequence is read like a table with a single row. Any other count means its state
            // is unknown, and going on would leave the new sequence at a wrong value.
            if (ZQntuples(seq) != 1) {
                ZQclear(seq);
                ZQfinish(conn);
                qx_log(QX_FATAL, "could not read the state of sequence %s in database \"%s\"\n", name.c_str(),
                       db.name.c_str());
            }
            // is_called must go along with the value. At 42 with true the next number is 43 (for a
            // step of 1), but with false it is 42 itself. The server gives the flag as "t" or "f",
            // hence the literal.
            fprintf(script, "SELECT setval(%s, %s, %s);\n", sql_literal(name).c_str(),
                    ZQgetvalue(seq, 0, ZQfnumber(seq, "last_value")),
                    sql_literal(ZQgetvalue(seq, 0, ZQfnumber(seq, "is_called"))).c_str());
            ZQclear(seq);
        }
        if (ZQntuples(res) > 0)
            fprintf(script, "\n");
        ZQclear(res);
        ZQfinish(conn);
    }
    if (script != nullptr)
        fclose(script);
    check_ok();
    return script != nullptr ? output_path : "";
}

// Runs the real adjustments on the new cluster, after the transfer. For an old major version of
// 803 both blocks run, for 804 just the second, and for later ones neither. Each block starts and
// stops the server itself, so the new server must be down on entry and is down again afterwards.
void issue_warnings(const std::string &sequence_script_file_name)
{
    uint32 old_major = GET_MAJOR_VERSION(old_cluster.server_version);
    if (old_major <= 803) {
        start_qxmaster(&new_cluster);
        // The name comes from old_8_3_create_sequence_script; empty means there are no sequences
        // to adjust.
        if (!sequence_script_file_name.empty()) {
            prep_status("Adjusting sequences");
            // template1 is merely the first connection, as the script switches databases itself.
            // ON_ERROR_STOP makes qxsh give up at a failed statement and exit with an error, which
            // exec_prog can then notice. --no-qxshrc keeps personal settings from affecting the
            // run.
            std::vector<std::string> argv{new_cluster.bin_dir + "/qxsh", "--echo-queries", "--set",
                                          "ON_ERROR_STOP=on", "--no-qxshrc", "--dbname=template1"};
            std::vector<std::string> conn = cluster_conn_opts(&new_cluster);
            argv.insert(argv.end(), conn.begin(), conn.end());
            argv.insert(argv.end(), {"-f", sequence_script_file_name});
            // This script is run at once, unlike the others, which are left to the administrator.
            // Because exit_on_error is true, the unlink is reached only after success, and a
            // script that failed stays on disk to be examined.
            exec_prog(UTILITY_LOG_FILE, true, argv);
            unlink(sequence_script_file_name.c_str());
            check_ok();
        }
        // Called with check_mode false, so these three write their scripts and, for the indexes,
        // change the catalog of the new cluster.
        old_8_3_rebuild_tsvector_tables(&new_cluster, false);
        old_8_3_invalidate_hash_gin_indexes(&new_cluster, false);
        old_8_3_invalidate_bpchar_pattern_ops_indexes(&new_cluster, false);
        stop_qxmaster(false);
    }
    // Also true for 803 and older, so those clusters get the large object script in addition to
    // the adjustments above.
    if (old_major <= 804) {
        start_qxmaster(&new_cluster);
        new_9_0_populate_qx_largeobject_metadata(&new_cluster, false);
        stop_qxmaster(false);
    }
}
