/*
 * The checks made before anything is changed: versions, on-disk format,
 * locale and encoding, an empty new cluster with only the installing role,
 * no prepared transactions, no stored values whose meaning the upgrade would
 * change, and every loadable library present in the new installation.
 */
#include "qx_upgrade.h"

#include "port/strcase.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Sets live_check only when it is to be true, so the caller must have initialised it to false. A
// running old server counts as live only in check mode; in a real run the flag stays unset and
// check_old_cluster goes on to start the server itself.
void output_check_banner(bool *live_check)
{
    if (user_opts.check_only && is_server_running(old_cluster.data_dir)) {
        *live_check = true;
        qx_log(QX_REPORT, "Performing Consistency Checks on Old Live Server\n");
        qx_log(QX_REPORT, "------------------------------------------------\n");
    } else {
        qx_log(QX_REPORT, "Performing Consistency Checks\n");
        qx_log(QX_REPORT, "-----------------------------\n");
    }
}

// Reads the first word of the QX_VERSION file and packs it into a number: "9.2" becomes 9 * 10000
// + 2 * 100 = 90200. The text itself is kept in version_text. A file that cannot be opened gives
// 0, which check_cluster_versions then refuses as too old for the old cluster and as not 9.2 for
// the new one.
uint32 get_major_server_version(UpgradeCluster *cluster)
{
    std::string path = cluster->data_dir + "/QX_VERSION";
    FILE *fp = fopen(path.c_str(), "r");
    if (fp == nullptr)
        return 0;
    char word[64];
    int major = 0, minor = 0;
    // The width of 63 leaves room for the terminating null in word. Both numbers are needed, so a
    // file holding only "9" is fatal, while text after the second number is ignored.
    if (fscanf(fp, "%63s", word) != 1 || sscanf(word, "%d.%d", &major, &minor) != 2)
        qx_log(QX_FATAL, "could not get version from %s\n", cluster->data_dir.c_str());
    fclose(fp);
    cluster->version_text = word;
    return uint32(major * 10000 + minor * 100);
}

// Runs qx_ctl from the cluster's bin directory and packs the version it prints in the same way as
// get_major_server_version, so that the two numbers can be compared.
void get_bin_version(UpgradeCluster *cluster)
{
    std::vector<std::string> argv{cluster->bin_dir + "/qx_ctl", "--version"};
    std::string output;
    // Cleared so that an old error is not reported for this call. If the program fails or prints
    // nothing without setting errno, the message falls back to ENOENT.
    errno = 0;
    if (!read_program_output(argv, &output) || output.empty())
        qx_log(QX_FATAL, "Could not get qx_ctl version data using %s: %s\n", command_text(argv).c_str(),
               getErrorText(errno != 0 ? errno : ENOENT).c_str());
    // Keeps the first line only, and at most 1023 characters of it. When there is no newline, find
    // returns npos, the largest size_t, and the limit of 1023 applies.
    std::string line = output.substr(0, std::min(output.find('\n'), size_t(1023)));
    // The first two words are skipped and the version is read from the third: "qx_ctl (Corvex)
    // 9.2.1" gives 9 and 2, hence 90200.
    int major = 0, minor = 0;
    if (sscanf(line.c_str(), "%*s %*s %d.%d", &major, &minor) != 2)
        qx_log(QX_FATAL, "could not get version from %s\n", command_text(argv).c_str());
    cluster->binaries_version = uint32(major * 10000 + minor * 100);
}

// Fills in the server and binary versions of both clusters, which the later checks use to choose
// their queries and steps. The data directories are tested before the binaries, so an unsupported
// cluster is refused without running its qx_ctl.
void check_cluster_versions()
{
    prep_status("Checking cluster versions");
    old_cluster.server_version = get_major_server_version(&old_cluster);
    new_cluster.server_version = get_major_server_version(&new_cluster);

    // The major version is the packed number without its last two digits, so 8.3 is 80300 and
    // compares as 803.
    if (GET_MAJOR_VERSION(old_cluster.server_version) < 803)
        qx_log(QX_FATAL, "This utility can only upgrade from Corvex version 8.3 and later.\n");
    if (GET_MAJOR_VERSION(new_cluster.server_version) != 902)
        qx_log(QX_FATAL, "This utility can only upgrade to Corvex version %s.\n", QX_UPGRADE_VERSION_TEXT);
    if (old_cluster.server_version > new_cluster.server_version)
        qx_log(QX_FATAL, "This utility cannot be used to downgrade to older major Corvex versions.\n");

    get_bin_version(&old_cluster);
    get_bin_version(&new_cluster);
    // The binaries will be run on this data directory, so both must be of one major version. A
    // data directory of 9.1 with binaries of 9.2 compares 901 with 902 and is refused.
    if (GET_MAJOR_VERSION(old_cluster.server_version) != GET_MAJOR_VERSION(old_cluster.binaries_version))
        qx_log(QX_FATAL, "Old cluster data and binary directories are from different major versions.\n");
    if (GET_MAJOR_VERSION(new_cluster.server_version) != GET_MAJOR_VERSION(new_cluster.binaries_version))
        qx_log(QX_FATAL, "New cluster data and binary directories are from different major versions.\n");
    check_ok();
}

// Reads the control data of both clusters and compares it. It has to come after
// check_cluster_versions, whose server_version it uses, and before the checks that read the
// control values, such as check_for_stdnum_and_int8_passing_mismatch. The new cluster is never
// treated as live.
void check_cluster_compatibility(bool live_check)
{
    get_control_data(&old_cluster, live_check);
    get_control_data(&new_cluster, false);
    check_control_data(&old_cluster.control, &new_cluster.control);

    // An old port equal to the default is taken as not given, so a live server of these versions
    // that really runs on the default port is refused too.
    if (live_check && GET_MAJOR_VERSION(old_cluster.server_version) < 901 && old_cluster.port == DEF_QXUPORT)
        qx_log(QX_FATAL, "When checking a pre-QX 9.1 live old server, you must specify the old server's port number.\n");
    // The live old server keeps its port while the new one is being checked, so they cannot share
    // it.
    if (live_check && old_cluster.port == new_cluster.port)
        qx_log(QX_FATAL, "When checking a live server, the old and new port numbers must be different.\n");
}

namespace {

/* One check that lists problem objects of the old cluster in a report file. */
struct ReportCheck {
    // Shown as the status line while the check runs.
    const char *title;
    // Created only when the first problem object is found, so a check that passes writes no
    // report.
    const char *file_name;
    // Complete SQL text, run unchanged in each database of the cluster. Its result columns must
    // have the names that go with the value of columns: nspname, relname and attname for 3,
    // nspname and proname for 2, object for 1.
    const char *query;
    int columns; /* 3: schema, relation, column; 2: schema, function; 1: an object's description */
    // A format string that takes the file name and then the error text, in this order.
    const char *open_message;
    // A format string with a single %s for the report file's name. A literal percent sign in it
    // would have to be doubled.
    const char *final_message;
};

// A condition for the extra argument of columns_of_types_query. It relies on that query using the
// alias n for the namespace of the relation, and leaves out temporary schemas and their toast
// schemas as well as the two system schemas.
const char *const user_schemas_not_temp = "n.nspname !~ '^qx_temp_' AND n.nspname !~ '^qx_toast_temp_' AND "
                                          "n.nspname NOT IN ('qx_catalog', 'information_schema')";

// Runs the query in every database of the cluster, over a connection of its own, as the catalogs
// searched belong to one database each. All rows from all databases go into one report before the
// run is stopped, so the user sees the whole list at once and not just the first problem. A query
// without rows anywhere ends with check_ok. The server must be running and cluster->databases
// filled in.
void run_report_check(UpgradeCluster *cluster, const ReportCheck &check)
{
    prep_status("%s", check.title);
    FILE *script = nullptr;
    bool found = false;
    for (const DatabaseEntry &db : cluster->databases) {
        ZQconn *conn = connectToServer(cluster, db.name.c_str());
        // The query is passed as an argument and not as the format, so a percent sign in it would
        // not be read as a conversion.
        ZQresult *res = executeQueryOrDie(conn, "%s", check.query);
        // The columns are found by name, so their order in the query does not matter. With one
        // column only i_nspname is used, and it then stands for the object's description.
        int i_nspname = ZQfnumber(res, check.columns == 1 ? "object" : "nspname");
        int i_name = ZQfnumber(res, check.columns == 3 ? "relname" : "proname");
        int i_attname = check.columns == 3 ? ZQfnumber(res, "attname") : -1;
        bool db_used = false;
        for (int row = 0; row < ZQntuples(res); row++) {
            found = true;
            // The file stays open across databases, so a later database adds to the report and
            // does not overwrite it.
            if (script == nullptr && (script = fopen_priv(check.file_name, "w")) == nullptr)
                qx_log(QX_FATAL, check.open_message, check.file_name, getErrorText(errno).c_str());
            // The heading is written with the first row, so a database without problem objects is
            // not mentioned in the report.
            if (!db_used) {
                fprintf(script, "Database: %s\n", db.name.c_str());
                db_used = true;
            }
            if (check.columns == 1)
                fprintf(script, "  %s\n", ZQgetvalue(res, row, i_nspname));
            else if (check.columns == 3)
                fprintf(script, "  %s.%s.%s\n", ZQgetvalue(res, row, i_nspname), ZQgetvalue(res, row, i_name),
                        ZQgetvalue(res, row, i_attname));
            else
                fprintf(script, "  %s.%s\n", ZQgetvalue(res, row, i_nspname), ZQgetvalue(res, row, i_name));
        }
        ZQclear(res);
        ZQfinish(conn);
    }
    if (script != nullptr)
        fclose(script);
    if (found) {
        // Finishes the status line begun by prep_status, in the place where check_ok would have
        // reported success.
        qx_log(QX_REPORT, "fatal\n");
        qx_log(QX_FATAL, check.final_message, check.file_name);
    }
    check_ok();
}

// Builds the three-column query for run_report_check. types is pasted in as a list of quoted
// names, so "'tsquery'" gives t.typname IN ('tsquery'), and extra becomes the last condition, free
// to use the aliases n, c, a, t and tn. Only types in qx_catalog match, so a user's own type with
// the same name is not reported. Relations of every kind are searched unless extra narrows them.
std::string columns_of_types_query(const char *types, const char *extra)
{
    return std::string("SELECT n.nspname, c.relname, a.attname "
                       "FROM qx_catalog.qx_class c, qx_catalog.qx_namespace n, qx_catalog.qx_attribute a, "
                       "qx_catalog.qx_type t, qx_catalog.qx_namespace tn "
                       "WHERE c.oid = a.attrelid AND NOT a.attisdropped AND a.atttypid = t.oid AND "
                       "t.typnamespace = tn.oid AND tn.nspname = 'qx_catalog' AND t.typname IN (") +
           types + ") AND c.relnamespace = n.oid AND " + extra;
}

// Builds the two-column query for run_report_check. The name must equal probin exactly, including
// the $libdir prefix; a function that gives the same library by a full path does not match.
std::string functions_of_library_query(const char *library)
{
    return std::string("SELECT n.nspname, p.proname "
                       "FROM qx_catalog.qx_proc p, qx_catalog.qx_namespace n "
                       "WHERE p.pronamespace = n.oid AND p.probin = '") +
           library + "'";
}

} // namespace

// Columns of regclass and regtype are not in the list and so do not stop the upgrade. The query is
// a static string because the check holds only a pointer to its text, which has to stay valid
// while the check runs.
void check_for_reg_data_type_usage(UpgradeCluster *cluster)
{
    static const std::string query =
        columns_of_types_query("'regproc', 'regprocedure', 'regoper', 'regoperator', 'regconfig', 'regdictionary'",
                               "n.nspname NOT IN ('qx_catalog', 'information_schema')");
    run_report_check(cluster,
                     {"Checking for reg* system OID user data types", "tables_using_reg.txt", query.c_str(), 3,
                      "Could not open file \"%s\": %s\n",
                      "Your installation contains one of the reg* data types in user tables.\n"
                      "These data types reference system OIDs that are not preserved by\n"
                      "qx_upgrade, so this cluster cannot currently be upgraded.  You can\n"
                      "remove the problem tables and restart the upgrade.  A list of the problem\n"
                      "columns is in the file:\n"
                      "    %s\n\n"});
}

// Compares the control values of both clusters, so check_cluster_compatibility must have read them
// first. The old cluster is searched only if the values differ; otherwise the functions work the
// same way in both clusters and the check passes without a query.
void check_for_stdnum_and_int8_passing_mismatch(UpgradeCluster *cluster)
{
    static const char *title = "Checking for contrib/stdnum with bigint-passing mismatch";
    if (old_cluster.control.float8_by_value == new_cluster.control.float8_by_value) {
        /* The two clusters pass 64-bit integers the same way. */
        prep_status("%s", title);
        check_ok();
        return;
    }
    static const std::string query = functions_of_library_query("$libdir/stdnum");
    run_report_check(cluster,
                     {title, "contrib_stdnum_and_int8_pass_by_value.txt", query.c_str(), 2,
                      "Could not open file \"%s\": %s\n",
                      "Your installation contains \"contrib/stdnum\" functions which rely on the\n"
                      "bigint data type.  Your old and new clusters pass bigint values\n"
                      "differently so this cluster cannot currently be upgraded.  You can\n"
                      "manually upgrade databases that use \"contrib/stdnum\" facilities and remove\n"
                      "\"contrib/stdnum\" from the old cluster and restart the upgrade.  A list of\n"
                      "the problem functions is in the file:\n"
                      "    %s\n\n"});
}

/* Objects of the kinds below made in a system schema, which the dump leaves out with the schema. */
#define IN_SYSTEM_SCHEMA "(n.nspname ~ '^qx_' OR n.nspname = 'information_schema')"

/* The catalogs of the objects the dump writes that can be members of an extension and have comments. */
#define WRITTEN_CATALOGS                                                                                        \
    "'qx_catalog.qx_proc'::qx_catalog.regclass, 'qx_catalog.qx_type'::qx_catalog.regclass, "                  \
    "'qx_catalog.qx_namespace'::qx_catalog.regclass, 'qx_catalog.qx_class'::qx_catalog.regclass, "             \
    "'qx_catalog.qx_operator'::qx_catalog.regclass, 'qx_catalog.qx_cast'::qx_catalog.regclass, "               \
    "'qx_catalog.qx_opclass'::qx_catalog.regclass, 'qx_catalog.qx_opfamily'::qx_catalog.regclass, "            \
    "'qx_catalog.qx_collation'::qx_catalog.regclass, 'qx_catalog.qx_conversion'::qx_catalog.regclass, "        \
    "'qx_catalog.qx_ts_parser'::qx_catalog.regclass, 'qx_catalog.qx_ts_template'::qx_catalog.regclass, "       \
    "'qx_catalog.qx_ts_dict'::qx_catalog.regclass, 'qx_catalog.qx_ts_config'::qx_catalog.regclass, "           \
    "'qx_catalog.qx_foreign_data_wrapper'::qx_catalog.regclass, 'qx_catalog.qx_foreign_server'::qx_catalog.regclass, " \
    "'qx_catalog.qx_language'::qx_catalog.regclass"

/*
 * Everything of a user's making that the binary-upgrade dump does not
 * write: refused before anything changes, since the restore would silently
 * leave it out. Shared objects are listed from template1 only. Security
 * labels are written with the user's objects and large objects, and the
 * cluster-wide part writes those on roles and databases; one on a built-in
 * object or on a tablespace is refused.
 */
static const char *const objects_not_dumped_query =
    "SELECT 'type ' || t.oid::qx_catalog.regtype::qx_catalog.text AS object "
    "FROM qx_catalog.qx_type t JOIN qx_catalog.qx_namespace n ON n.oid = t.typnamespace WHERE t.oid >= 16384 "
    "AND t.typtype = 'p' AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'aggregate ' || p.oid::qx_catalog.regprocedure::qx_catalog.text FROM qx_catalog.qx_proc p "
    "JOIN qx_catalog.qx_namespace n ON n.oid = p.pronamespace WHERE p.oid >= 16384 AND p.proisagg "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'operator without a function ' || o.oid::qx_catalog.regoperator::qx_catalog.text "
    "FROM qx_catalog.qx_operator o WHERE o.oid >= 16384 AND o.oprcode = 0 AND NOT EXISTS (SELECT 1 "
    "FROM qx_catalog.qx_operator r WHERE r.oprcode <> 0 AND (r.oprcom = o.oid OR r.oprnegate = o.oid)) "
    "UNION ALL SELECT 'operator class ' || c.opcname::qx_catalog.text FROM qx_catalog.qx_opclass c "
    "JOIN qx_catalog.qx_namespace n ON n.oid = c.opcnamespace WHERE c.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'operator family ' || f.opfname::qx_catalog.text FROM qx_catalog.qx_opfamily f "
    "JOIN qx_catalog.qx_namespace n ON n.oid = f.opfnamespace WHERE f.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'text search configuration ' || c.cfgname::qx_catalog.text FROM qx_catalog.qx_ts_config c "
    "JOIN qx_catalog.qx_namespace n ON n.oid = c.cfgnamespace WHERE c.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'text search dictionary ' || d.dictname::qx_catalog.text FROM qx_catalog.qx_ts_dict d "
    "JOIN qx_catalog.qx_namespace n ON n.oid = d.dictnamespace WHERE d.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'text search parser ' || p.prsname::qx_catalog.text FROM qx_catalog.qx_ts_parser p "
    "JOIN qx_catalog.qx_namespace n ON n.oid = p.prsnamespace WHERE p.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'text search template ' || t.tmplname::qx_catalog.text FROM qx_catalog.qx_ts_template t "
    "JOIN qx_catalog.qx_namespace n ON n.oid = t.tmplnamespace WHERE t.oid >= 16384 "
    "AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'collation ' || c.collname::qx_catalog.text FROM qx_catalog.qx_collation c "
    "JOIN qx_catalog.qx_namespace n ON n.oid = c.collnamespace WHERE c.oid >= 16384 AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'conversion ' || c.conname::qx_catalog.text FROM qx_catalog.qx_conversion c "
    "JOIN qx_catalog.qx_namespace n ON n.oid = c.connamespace WHERE c.oid >= 16384 AND " IN_SYSTEM_SCHEMA " "
    "UNION ALL SELECT 'member of extension ' || e.extname::qx_catalog.text || ' in catalog ' || "
    "d.classid::qx_catalog.regclass::qx_catalog.text FROM qx_catalog.qx_depend d "
    "JOIN qx_catalog.qx_extension e ON e.oid = d.refobjid WHERE d.deptype = 'e' AND e.oid >= 16384 "
    "AND d.refclassid = 'qx_catalog.qx_extension'::qx_catalog.regclass AND d.classid NOT IN (" WRITTEN_CATALOGS ") "
    "UNION ALL SELECT 'comment on object ' || d.objoid::qx_catalog.text || ' of catalog ' || d.classoid::qx_catalog.regclass::qx_catalog.text "
    "FROM qx_catalog.qx_description d WHERE d.objoid >= 16384 AND (d.classoid NOT IN (" WRITTEN_CATALOGS ", "
    "'qx_catalog.qx_constraint'::qx_catalog.regclass, 'qx_catalog.qx_trigger'::qx_catalog.regclass, "
    "'qx_catalog.qx_largeobject'::qx_catalog.regclass, 'qx_catalog.qx_extension'::qx_catalog.regclass, "
    "'qx_catalog.qx_rewrite'::qx_catalog.regclass)) "
    "UNION ALL SELECT 'security label on object ' || s.objoid::qx_catalog.text || ' of catalog ' || "
    "s.classoid::qx_catalog.regclass::qx_catalog.text FROM qx_catalog.qx_seclabel s "
    "WHERE s.classoid <> 'qx_catalog.qx_largeobject'::qx_catalog.regclass AND (s.objoid < 16384 OR s.classoid NOT IN ("
    WRITTEN_CATALOGS ", 'qx_catalog.qx_constraint'::qx_catalog.regclass, 'qx_catalog.qx_trigger'::qx_catalog.regclass, "
    "'qx_catalog.qx_extension'::qx_catalog.regclass, 'qx_catalog.qx_rewrite'::qx_catalog.regclass)) "
    "UNION ALL SELECT 'comment on shared object ' || d.objoid::qx_catalog.text FROM qx_catalog.qx_shdescription d "
    "WHERE d.objoid >= 16384 AND d.classoid NOT IN ('qx_catalog.qx_authid'::qx_catalog.regclass, "
    "'qx_catalog.qx_database'::qx_catalog.regclass, 'qx_catalog.qx_tablespace'::qx_catalog.regclass) "
    "AND qx_catalog.current_database() = 'template1' "
    "UNION ALL SELECT 'security label on shared object ' || s.objoid::qx_catalog.text FROM qx_catalog.qx_shseclabel s "
    "WHERE s.classoid NOT IN ('qx_catalog.qx_authid'::qx_catalog.regclass, 'qx_catalog.qx_database'::qx_catalog.regclass) "
    "AND qx_catalog.current_database() = 'template1' "
    "UNION ALL SELECT 'tablespace ' || t.spcname::qx_catalog.text FROM qx_catalog.qx_tablespace t "
    "WHERE t.oid >= 16384 AND qx_catalog.current_database() = 'template1' "
    "UNION ALL SELECT 'database without connections ' || d.datname::qx_catalog.text FROM qx_catalog.qx_database d "
    "WHERE NOT d.datallowconn AND d.datname <> 'template0' AND qx_catalog.current_database() = 'template1' "
    "ORDER BY 1";
#undef IN_SYSTEM_SCHEMA
#undef WRITTEN_CATALOGS

// Uses the one-column form of the report: each branch of the query builds a text that names the
// kind of object and the object itself. The branches on shared objects test current_database(),
// since run_report_check repeats the query in every database and would otherwise list the same
// shared object several times.
void check_for_objects_not_dumped(UpgradeCluster *cluster)
{
    run_report_check(cluster, {"Checking for objects the dump cannot write", "objects_not_dumped.txt",
                               objects_not_dumped_query, 1, "Could not open file \"%s\": %s\n",
                               "Your installation contains objects that the schema dump of qx_upgrade\n"
                               "cannot write, so this cluster cannot currently be upgraded.  You can\n"
                               "remove the problem objects and restart the upgrade.  A list of the\n"
                               "problem objects is in the file:\n"
                               "    %s\n\n"});
}

static void old_8_3_check_for_name_data_type_usage(UpgradeCluster *cluster)
{
    // The first column is left out by attnum > 1 because it begins the row, where a change of
    // alignment cannot move it. In a table (id int, label name) the column label has number 2 and
    // is reported.
    static const std::string query =
        columns_of_types_query("'name'", (std::string("a.attnum > 1 AND ") + user_schemas_not_temp).c_str());
    run_report_check(cluster, {"Checking for invalid \"name\" user columns", "tables_using_name.txt", query.c_str(), 3,
                               "could not open file \"%s\": %s\n",
                               "Your installation contains the \"name\" data type in user tables.  This\n"
                               "data type changed its internal alignment between your old and new\n"
                               "clusters so this cluster cannot currently be upgraded.  You can remove\n"
                               "the problem tables and restart the upgrade.  A list of the problem\n"
                               "columns is in the file:\n"
                               "    %s\n\n"});
}

static void old_8_3_check_for_tsquery_usage(UpgradeCluster *cluster)
{
    // Only ordinary tables count here, since relkind must be 'r'. A view that merely shows a
    // tsquery column does not stop the upgrade.
    static const std::string query =
        columns_of_types_query("'tsquery'", (std::string("c.relkind = 'r' AND ") + user_schemas_not_temp).c_str());
    run_report_check(cluster, {"Checking for tsquery user columns", "tables_using_tsquery.txt", query.c_str(), 3,
                               "could not open file \"%s\": %s\n",
                               "Your installation contains the \"tsquery\" data type.    This data type\n"
                               "added a new internal field between your old and new clusters so this\n"
                               "cluster cannot currently be upgraded.  You can remove the problem\n"
                               "columns and restart the upgrade.  A list of the problem columns is in the\n"
                               "file:\n"
                               "    %s\n\n"});
}

// Looks for the functions of the library and not for columns of its type, so an installed dotpath
// is reported even if no table uses it.
static void old_8_3_check_dotpath_usage(UpgradeCluster *cluster)
{
    static const std::string query = functions_of_library_query("$libdir/dotpath");
    run_report_check(cluster,
                     {"Checking for contrib/dotpath", "contrib_dotpath.txt", query.c_str(), 2,
                      "Could not open file \"%s\": %s\n",
                      "Your installation contains the \"dotpath\" data type.  This data type\n"
                      "changed its internal storage format between your old and new clusters so this\n"
                      "cluster cannot currently be upgraded.  You can manually upgrade databases\n"
                      "that use \"contrib/dotpath\" facilities and remove \"contrib/dotpath\" from the old\n"
                      "cluster and restart the upgrade.  A list of the problem functions is in the\n"
                      "file:\n"
                      "    %s\n\n"});
}

// Gathers what is needed from the old cluster and checks it while its server is up. The order
// matters: get_db_and_rel_infos lists the databases that get_loadable_libraries and the report
// checks go through, and set_locale_and_encoding and check_is_super_user leave values that
// check_new_cluster compares later. In a real run the schema dump is made here too, after the
// checks have passed.
void check_old_cluster(bool live_check, std::string *sequence_script_file_name)
{
    // A live server was not started by this program, so it is neither started here nor stopped at
    // the end.
    if (!live_check)
        start_qxmaster(&old_cluster);

    set_locale_and_encoding(&old_cluster);
    get_db_and_rel_infos(&old_cluster);
    init_tablespaces();
    // Collected now because the old server will be down when check_loadable_libraries tries the
    // names in the new one.
    get_loadable_libraries();

    check_is_super_user(&old_cluster);
    check_for_prepared_transactions(&old_cluster);
    check_for_reg_data_type_usage(&old_cluster);
    check_for_stdnum_and_int8_passing_mismatch(&old_cluster);
    check_for_objects_not_dumped(&old_cluster);

    uint32 old_major = GET_MAJOR_VERSION(old_cluster.server_version);
    // Three more stored formats are refused for clusters of version 8.3. These checks come first,
    // so that the steps below run only when no such column or function was found.
    if (old_major <= 803) {
        old_8_3_check_for_name_data_type_usage(&old_cluster);
        old_8_3_check_for_tsquery_usage(&old_cluster);
        old_8_3_check_dotpath_usage(&old_cluster);
        // The sequence script is made only in a real run, and its name goes back to the caller
        // through the pointer. In check mode the caller's string is left as it was.
        if (user_opts.check_only) {
            old_8_3_rebuild_tsvector_tables(&old_cluster, true);
            old_8_3_invalidate_hash_gin_indexes(&old_cluster, true);
            old_8_3_invalidate_bpchar_pattern_ops_indexes(&old_cluster, true);
        } else
            *sequence_script_file_name = old_8_3_create_sequence_script(&old_cluster);
    }
    if (old_major <= 804)
        new_9_0_populate_qx_largeobject_metadata(&old_cluster, true);

    // The dump needs the running old server, so it must come before stop_qxmaster. Check mode
    // skips it, and with it a live server, which output_check_banner accepts only in check mode.
    if (!user_opts.check_only) {
        generate_old_dump();
        split_old_dump();
    }

    if (!live_check)
        stop_qxmaster(false);
}

// Expects the new server to be running and check_old_cluster to have finished, since the locale,
// the install user's OID and the list of libraries are compared with or taken from the old
// cluster.
void check_new_cluster()
{
    set_locale_and_encoding(&new_cluster);
    check_locale_and_encoding(&old_cluster.control, &new_cluster.control);

    get_db_and_rel_infos(&new_cluster);
    // Reads the relations that get_db_and_rel_infos has just collected; called before it, the list
    // would not yet describe the new cluster.
    check_new_cluster_is_empty();

    check_loadable_libraries();

    // Tried only in link mode, as the other modes do not need both data directories on one file
    // system.
    if (user_opts.transfer_mode == TRANSFER_MODE_LINK)
        check_hard_link();

    check_is_super_user(&new_cluster);
    // Both OIDs were stored by check_is_super_user, the old one during check_old_cluster.
    // Ownership in the catalogs is recorded by OID, so the same user must have the same number on
    // both sides.
    if (new_cluster.install_user_oid != old_cluster.install_user_oid)
        qx_log(QX_FATAL, "Old and new cluster install users have different values for qx_authid.oid.\n");
    // The count includes the install user itself, so 1 means that there is no other role.
    if (new_cluster.roles_total != 1)
        qx_log(QX_FATAL, "Only the install user can be defined in the new cluster.\n");

    check_for_prepared_transactions(&new_cluster);
}

// In check mode this is the end of the program: it stops the server that is still running and
// exits with status 0. In a real run it prints the warning and returns, and the caller goes on to
// change the new cluster.
void report_clusters_compatible()
{
    if (user_opts.check_only) {
        qx_log(QX_REPORT, "\n*Clusters are compatible*\n");
        stop_qxmaster(false);
        exit(0);
    }
    qx_log(QX_REPORT, "\nIf qx_upgrade fails after this point, you must re-mkcluster the\n"
                      "new cluster before continuing.\n");
}

/* The single value of a query that must return exactly one row. */
static std::string one_value(ZQconn *conn, ZQresult *res, const char *column, UpgradeCluster *cluster)
{
    if (ZQntuples(res) != 1) {
        ZQclear(res);
        ZQfinish(conn);
        qx_log(QX_FATAL, "could not get the locale and encoding of database \"template0\" in the %s cluster\n",
               cluster_word(cluster));
    }
    // The value is copied into the returned string, so the caller may clear the result afterwards.
    // On success the result and the connection stay open, which lets set_locale_and_encoding read
    // two columns from one result.
    return ZQgetvalue(res, 0, ZQfnumber(res, column));
}

// Takes the values from the row for template0 while connected to template1. It fills
// cluster->control, for check_locale_and_encoding to compare once both clusters have been read.
void set_locale_and_encoding(UpgradeCluster *cluster)
{
    ClusterControlValues *ctrl = &cluster->control;
    ZQconn *conn = connectToServer(cluster, "template1");
    // Only from 8.4 on are the locale columns read from qx_database. For an older cluster
    // lc_collate, lc_ctype and their have flags stay as they were before the call.
    if (cluster->server_version >= 80400) {
        ZQresult *res = executeQueryOrDie(conn, "SELECT datcollate, datctype "
                                                "FROM \tqx_catalog.qx_database "
                                                "WHERE\tdatname = 'template0' ");
        ctrl->lc_collate = one_value(conn, res, "datcollate", cluster);
        ctrl->lc_ctype = one_value(conn, res, "datctype", cluster);
        ctrl->have_lc_collate = ctrl->have_lc_ctype = true;
        ZQclear(res);
    }
    ZQresult *res = executeQueryOrDie(conn, "SELECT qx_catalog.qx_encoding_to_char(encoding) "
                                            "FROM \tqx_catalog.qx_database "
                                            "WHERE\tdatname = 'template0' ");
    ctrl->encoding = one_value(conn, res, "qx_encoding_to_char", cluster);
    ZQclear(res);
    ZQfinish(conn);
}

// Compares without regard to case, so "UTF8" and "utf8" match. Spelling still counts:
// "en_US.UTF-8" and "en_US.utf8" differ by the hyphen and are refused.
void check_locale_and_encoding(const ClusterControlValues *oldctrl, const ClusterControlValues *newctrl)
{
    /* A value missing on either side (an old listing without it) cannot be shown to match. */
    if (!oldctrl->have_lc_collate || !newctrl->have_lc_collate ||
        qx_strcasecmp(oldctrl->lc_collate.c_str(), newctrl->lc_collate.c_str()) != 0)
        qx_log(QX_FATAL, "old and new cluster lc_collate values do not match\n");
    if (!oldctrl->have_lc_ctype || !newctrl->have_lc_ctype ||
        qx_strcasecmp(oldctrl->lc_ctype.c_str(), newctrl->lc_ctype.c_str()) != 0)
        qx_log(QX_FATAL, "old and new cluster lc_ctype values do not match\n");
    if (qx_strcasecmp(oldctrl->encoding.c_str(), newctrl->encoding.c_str()) != 0)
        qx_log(QX_FATAL, "old and new cluster encoding values do not match\n");
}

// A relation in any schema other than qx_catalog makes the new cluster count as not empty. An
// extra database that has no such relation passes.
void check_new_cluster_is_empty()
{
    for (const DatabaseEntry &db : new_cluster.databases)
        for (const RelationEntry &rel : db.relations)
            if (rel.schema_name != "qx_catalog")
                qx_log(QX_FATAL, "New cluster database \"%s\" is not empty\n", db.name.c_str());
}

// Stores the OID of the connected role and the number of roles as well as checking the superuser
// right. check_new_cluster relies on both values, so this has to run for the old cluster and then
// for the new one before they are compared.
void check_is_super_user(UpgradeCluster *cluster)
{
    ZQconn *conn = connectToServer(cluster, "template1");
    prep_status("Checking database user is a superuser");
    ZQresult *res = executeQueryOrDie(conn, "SELECT rolsuper, oid "
                                            "FROM qx_catalog.qx_roles "
                                            "WHERE rolname = current_user");
    // No row at all is treated like a role that is not a superuser. The boolean arrives as text,
    // "t" for true.
    if (ZQntuples(res) != 1 || strcmp(ZQgetvalue(res, 0, 0), "t") != 0)
        qx_log(QX_FATAL, "database user \"%s\" is not a superuser\n", os_info.user_name.c_str());
    // An OID is an unsigned 32-bit number, so strtoul is used: 3000000000 is a valid OID but too
    // large for the int that atoi returns.
    cluster->install_user_oid = Oid(strtoul(ZQgetvalue(res, 0, 1), nullptr, 10));
    ZQclear(res);

    res = executeQueryOrDie(conn, "SELECT COUNT(*) "
                                  "FROM qx_catalog.qx_roles ");
    if (ZQntuples(res) != 1)
        qx_log(QX_FATAL, "could not determine the number of users\n");
    cluster->roles_total = atoi(ZQgetvalue(res, 0, 0));
    ZQclear(res);
    ZQfinish(conn);
    check_ok();
}

// Any row is fatal, in the old cluster as in the new one, since a prepared transaction is still
// waiting to be committed or rolled back.
void check_for_prepared_transactions(UpgradeCluster *cluster)
{
    ZQconn *conn = connectToServer(cluster, "template1");
    prep_status("Checking for prepared transactions");
    ZQresult *res = executeQueryOrDie(conn, "SELECT * "
                                            "FROM qx_catalog.qx_prepared_xacts");
    if (ZQntuples(res) != 0)
        qx_log(QX_FATAL, "The %s cluster contains prepared transactions\n", cluster_word(cluster));
    ZQclear(res);
    ZQfinish(conn);
    check_ok();
}

// Tries a real link from the old data directory into the new one, as a hard link cannot cross file
// systems. QX_VERSION serves as the source because get_major_server_version has already read it
// there.
void check_hard_link()
{
    std::string existing_file = old_cluster.data_dir + "/QX_VERSION";
    std::string new_link_file = new_cluster.data_dir + "/QX_VERSION.linktest";
    // Removes a test link left by an earlier run; link fails if the target name exists, and that
    // would look like a file system problem. The result is ignored because the file is normally
    // absent.
    unlink(new_link_file.c_str());
    if (link(existing_file.c_str(), new_link_file.c_str()) != 0)
        qx_log(QX_FATAL,
               "Could not create hard link between old and new data directories: %s\n"
               "In link mode the old and new data directories must be on the same file system volume.\n",
               getErrorText(errno).c_str());
    // The test link must not stay behind in the new data directory.
    unlink(new_link_file.c_str());
}

// Fills os_info.libraries with the distinct libraries used by C functions of the old cluster. The
// results of all databases are kept until the end, so that no list is built when the check for the
// old handler function stops the run.
void get_loadable_libraries()
{
    std::vector<ZQresult *> results;
    bool found_public_handler = false;
    // DISTINCT removes repeats only within one database. A library used in two databases is
    // returned twice and is filtered out when the lists are merged below.
    for (const DatabaseEntry &db : old_cluster.databases) {
        ZQconn *conn = connectToServer(&old_cluster, db.name.c_str());
        results.push_back(executeQueryOrDie(conn,
                                            "SELECT DISTINCT probin "
                                            "FROM\tqx_catalog.qx_proc "
                                            "WHERE\tprolang = 13 /* C */ AND "
                                            "probin IS NOT NULL AND "
                                            "oid >= %u;",
                                            USER_OID_START));
        // Looks for a handler function left in the public schema, which matters only for old
        // clusters before 9.1.
        if (GET_MAJOR_VERSION(old_cluster.server_version) < 901) {
            ZQresult *res = executeQueryOrDie(conn,
                                              "SELECT 1 "
                                              "FROM\tqx_catalog.qx_proc JOIN qx_namespace "
                                              "\t\tON pronamespace = qx_namespace.oid "
                                              "WHERE proname = 'scriptlang_call_handler' AND "
                                              "nspname = 'public' AND "
                                              "prolang = 13 /* C */ AND "
                                              "probin = '$libdir/scriptlang' AND "
                                              "qx_proc.oid >= %u;",
                                              USER_OID_START);
            if (ZQntuples(res) > 0) {
                // The explanation is printed for the first affected database only; each one then
                // adds its name below it.
                if (!found_public_handler)
                    qx_log(QX_WARNING,
                           "\nThe old cluster has a \"scriptlang_call_handler\" function defined\n"
                           "in the \"public\" schema which is a duplicate of the one defined\n"
                           "in the \"qx_catalog\" schema.  You can confirm this by executing\n"
                           "in qxsh:\n\n"
                           "\t\\df *.scriptlang_call_handler\n\n"
                           "The \"public\" schema version of this function was created by a\n"
                           "pre-8.1 install of scriptlang, and must be removed for qx_upgrade\n"
                           "to complete because it references a now-obsolete \"scriptlang\"\n"
                           "shared object file.  You can remove the \"public\" schema version\n"
                           "of this function by running the following command:\n\n"
                           "\tDROP FUNCTION public.scriptlang_call_handler()\n\n"
                           "in each affected database:\n\n");
                found_public_handler = true;
                qx_log(QX_WARNING, "\t%s\n", db.name.c_str());
            }
            ZQclear(res);
        }
        ZQfinish(conn);
    }
    // Stops only after the loop, so that the warning names all affected databases in one run.
    if (found_public_handler)
        qx_log(QX_FATAL, "Remove the problem functions from the old cluster to continue.\n");

    /* The support module first: without it nothing else can be restored. */
    os_info.libraries = {"$libdir/qx_upgrade_support"};
    for (ZQresult *res : results) {
        for (int row = 0; row < ZQntuples(res); row++) {
            std::string lib = ZQgetvalue(res, row, 0);
            bool dup = false;
            // Compares with every name kept so far, including the support module put in first, so
            // each library is listed once and will be tried once under that name.
            for (const std::string &known : os_info.libraries)
                dup = dup || known == lib;
            if (!dup)
                os_info.libraries.push_back(lib);
        }
        ZQclear(res);
    }
}

// Asks the new server to load each library named by get_loadable_libraries. A failed one is
// written to the report and the loop goes on, so the user gets the full list before the run stops.
void check_loadable_libraries()
{
    ZQconn *conn = connectToServer(&new_cluster, "template1");
    prep_status("Checking for presence of required libraries");
    const char *output_path = "loadable_libraries.txt";
    FILE *script = nullptr;
    bool found = false;
    for (const std::string &name : os_info.libraries) {
        std::string lib = name;
        // The library has another name in the new cluster, so the new name is tried for an old
        // cluster before 9.1, and it is also the one shown in the report.
        if (GET_MAJOR_VERSION(old_cluster.server_version) < 901 && lib == "$libdir/scriptlang")
            lib = "$libdir/scriptlang2";
        // Escaping can at most double the length, and one more byte is needed for the terminating
        // null: a name of 10 characters gets a buffer of 21. The string is then cut to the length
        // actually written.
        std::string escaped(lib.size() * 2 + 1, '\0');
        escaped.resize(ZQescapeStringConn(conn, escaped.data(), lib.c_str(), lib.size(), nullptr));
        std::string cmd = "LOAD '" + escaped + "'";
        // Runs the command directly and not through executeQueryOrDie, because a library that does
        // not load is an expected result here and must not end the run at once.
        ZQresult *res = ZQexec(conn, cmd.c_str());
        if (ZQresultStatus(res) != ZQRES_COMMAND_OK) {
            // This module is first in the list, so when it is missing the run stops before any
            // report file is opened.
            if (lib == "$libdir/qx_upgrade_support")
                qx_log(QX_FATAL, "The qx_upgrade_support module must be created and installed in the new cluster.\n");
            found = true;
            if (script == nullptr && (script = fopen_priv(output_path, "w")) == nullptr)
                qx_log(QX_FATAL, "Could not open file \"%s\": %s\n", output_path, getErrorText(errno).c_str());
            // The server's message is read before the next command on this connection can replace
            // it.
            fprintf(script, "Could not load library \"%s\"\n%s\n", lib.c_str(), ZQerrorMessage(conn));
        }
        ZQclear(res);
    }
    ZQfinish(conn);
    if (found) {
        // No test for null is needed: found is set only on the path that has also opened the file.
        fclose(script);
        qx_log(QX_REPORT, "fatal\n");
        qx_log(QX_FATAL,
               "Your installation references loadable libraries that are missing from the\n"
               "new installation.  You can add these libraries to the new installation,\n"
               "or remove the functions using them from the old installation.  A list of\n"
               "problem libraries is in the file:\n"
               "    %s\n\n",
               output_path);
    }
    check_ok();
}
