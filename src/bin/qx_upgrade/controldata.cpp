/*
 * The control data of both clusters, read from the labelled listings of
 * qx_controldata and qx_resetxlog -n, the comparison of the on-disk
 * geometry, and the carry-over of the old cluster's commit log and counters
 * into the new cluster.
 */
#include "qx_upgrade.h"

#include "port/dirmod.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

enum class Field {
    control_version,
    catalog_version,
    first_log_id,
    first_log_segment,
    timeline,
    next_xid,
    next_oid,
    max_align,
    block_size,
    segment_blocks,
    wal_block_size,
    wal_segment_size,
    max_identifier_len,
    max_index_columns,
    toast_chunk_max,
    integer_datetimes,
    float8_by_value,
    lc_collate,
    lc_ctype,
};

struct Label {
    const char *text;
    int problem;
    Field field;
};

/* In the order in which they are tried: the first that occurs in a line decides. */
const Label labels[] = {
    {"qx_control version number:", 154, Field::control_version},
    {"Catalog version number:", 164, Field::catalog_version},
    {"First log file ID after reset:", 174, Field::first_log_id},
    {"First log file segment after reset:", 185, Field::first_log_segment},
    {"Latest checkpoint's TimeLineID:", 196, Field::timeline},
    {"Latest checkpoint's NextXID:", 210, Field::next_xid},
    {"Latest checkpoint's NextOID:", 221, Field::next_oid},
    {"Maximum data alignment:", 232, Field::max_align},
    {"Database block size:", 243, Field::block_size},
    {"Blocks per segment of large relation:", 254, Field::segment_blocks},
    {"WAL block size:", 265, Field::wal_block_size},
    {"Bytes per WAL segment:", 276, Field::wal_segment_size},
    {"Maximum length of identifiers:", 287, Field::max_identifier_len},
    {"Maximum columns in an index:", 298, Field::max_index_columns},
    {"Maximum size of a TOAST chunk:", 309, Field::toast_chunk_max},
    {"Date/time type storage:", 320, Field::integer_datetimes},
    {"Float8 argument passing:", 331, Field::float8_by_value},
    {"LC_COLLATE:", 344, Field::lc_collate},
    {"LC_CTYPE:", 359, Field::lc_ctype},
};

/* The required values in the order in which missing ones are listed. */
struct Required {
    Field field;
    const char *missing;
    bool live_check_too;
};

const Required required[] = {
    {Field::next_xid, "  checkpoint next XID\n", true},
    {Field::next_oid, "  latest checkpoint next OID\n", true},
    {Field::first_log_id, "  first log file ID after reset\n", false},
    {Field::first_log_segment, "  first log file segment after reset\n", false},
    {Field::timeline, "  latest checkpoint timeline ID\n", true},
    {Field::max_align, "  maximum alignment\n", true},
    {Field::block_size, "  block size\n", true},
    {Field::segment_blocks, "  large relation segment size\n", true},
    {Field::wal_block_size, "  WAL block size\n", true},
    {Field::wal_segment_size, "  WAL segment size\n", true},
    {Field::max_identifier_len, "  maximum identifier length\n", true},
    {Field::max_index_columns, "  maximum number of indexed columns\n", true},
    {Field::toast_chunk_max, "  maximum TOAST chunk size\n", true},
    {Field::integer_datetimes, "  dates/times are integers?\n", true},
    {Field::float8_by_value, "  float8 argument passing method\n", true},
};

uint32 *number_of(ClusterControlValues *c, Field f)
{
    switch (f) {
        case Field::control_version: return &c->control_version;
        case Field::catalog_version: return &c->catalog_version;
        case Field::first_log_id: return &c->first_log_id;
        case Field::first_log_segment: return &c->first_log_segment;
        case Field::timeline: return &c->timeline;
        case Field::next_xid: return &c->next_xid;
        case Field::next_oid: return &c->next_oid;
        case Field::max_align: return &c->max_align;
        case Field::block_size: return &c->block_size;
        case Field::segment_blocks: return &c->segment_blocks;
        case Field::wal_block_size: return &c->wal_block_size;
        case Field::wal_segment_size: return &c->wal_segment_size;
        case Field::max_identifier_len: return &c->max_identifier_len;
        case Field::max_index_columns: return &c->max_index_columns;
        case Field::toast_chunk_max: return &c->toast_chunk_max;
        default: return nullptr;
    }
}

/* The environment variables that decide the language of the listing. */
const char *const locale_vars[] = {"LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME",
                                   "LANG",       "LANGUAGE", "LC_ALL",      "LC_MESSAGES"};

} // namespace

void get_control_data(UpgradeCluster *cluster, bool live_check)
{
    constexpr size_t n_vars = sizeof(locale_vars) / sizeof(locale_vars[0]);
    std::string saved[n_vars];
    bool was_set[n_vars];
    for (size_t i = 0; i < n_vars; i++) {
        const char *v = getenv(locale_vars[i]);
        was_set[i] = v != nullptr;
        saved[i] = v != nullptr ? v : "";
        if (i + 1 < n_vars)
            qx_putenv(locale_vars[i], nullptr);
    }
    qx_putenv("LC_MESSAGES", "C");

    std::vector<std::string> argv;
    if (live_check)
        argv = {cluster->bin_dir + "/qx_controldata", cluster->data_dir};
    else
        argv = {cluster->bin_dir + "/qx_resetxlog", "-n", cluster->data_dir};
    std::string output;
    errno = 0;
    if (!read_program_output(argv, &output))
        qx_log(QX_FATAL, "Could not get control data using %s: %s\n", command_text(argv).c_str(),
               getErrorText(errno).c_str());

    ClusterControlValues *c = &cluster->control;
    c->have_lc_collate = c->have_lc_ctype = false;
    c->lc_collate.clear();
    c->lc_ctype.clear();
    bool found[sizeof(labels) / sizeof(labels[0])] = {};
    auto found_of = [&](Field f) -> bool & {
        for (size_t i = 0; i < sizeof(labels) / sizeof(labels[0]); i++)
            if (labels[i].field == f)
                return found[i];
        return found[0];
    };
    if (GET_MAJOR_VERSION(cluster->server_version) < 804) {
        c->float8_by_value = false;
        found_of(Field::float8_by_value) = true;
    }

    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        qx_log(QX_VERBOSE, "%s\n", line.c_str());
        for (size_t i = 0; i < sizeof(labels) / sizeof(labels[0]); i++) {
            const Label &label = labels[i];
            size_t at = line.find(label.text);
            if (at == std::string::npos)
                continue;
            size_t label_end = at + strlen(label.text);
            size_t colon = line.find(':', at);
            size_t start = colon;
            if (label.field == Field::next_xid && line.find('/', label_end) != std::string::npos)
                start = line.find('/', label_end);
            if (start == std::string::npos || start + 1 >= line.size()) {
                if (i == 0)
                    qx_log(QX_FATAL, "%d: qx_resetxlog problem\n", label.problem);
                qx_log(QX_FATAL, "%d: controldata retrieval problem\n", label.problem);
            }
            std::string value = line.substr(start + 1);
            found[i] = true;
            switch (label.field) {
                case Field::integer_datetimes: c->integer_datetimes = value.find("64-bit integers") != std::string::npos; break;
                case Field::float8_by_value: c->float8_by_value = value.find("by value") != std::string::npos; break;
                case Field::lc_collate:
                case Field::lc_ctype: {
                    size_t first = value.find_first_not_of(' ');
                    value = first == std::string::npos ? "" : value.substr(first);
                    if (label.field == Field::lc_collate) {
                        c->lc_collate = value;
                        c->have_lc_collate = true;
                    } else {
                        c->lc_ctype = value;
                        c->have_lc_ctype = true;
                    }
                    break;
                }
                default: *number_of(c, label.field) = str2uint(value.c_str()); break;
            }
            break;
        }
    }

    for (size_t i = 0; i < n_vars; i++)
        qx_putenv(locale_vars[i], was_set[i] ? saved[i].c_str() : nullptr);

    bool complete = true;
    for (const Required &r : required)
        if ((r.live_check_too || !live_check) && !found_of(r.field))
            complete = false;
    if (!complete) {
        qx_log(QX_REPORT, "Some required control information is missing;  cannot find:\n");
        for (const Required &r : required)
            if ((r.live_check_too || !live_check) && !found_of(r.field))
                qx_log(QX_REPORT, "%s", r.missing);
        qx_log(QX_FATAL, "Cannot continue without required control information, terminating\n");
    }
}

void check_control_data(const ClusterControlValues *oldctrl, const ClusterControlValues *newctrl)
{
    struct Geometry {
        uint32 ClusterControlValues::*value;
        const char *message;
    } const geometry[] = {
        {&ClusterControlValues::max_align, "old and new qx_controldata alignments are invalid or do not match\n"},
        {&ClusterControlValues::block_size, "old and new qx_controldata block sizes are invalid or do not match\n"},
        {&ClusterControlValues::segment_blocks,
         "old and new qx_controldata maximum relation segement sizes are invalid or do not match\n"},
        {&ClusterControlValues::wal_block_size, "old and new qx_controldata WAL block sizes are invalid or do not match\n"},
        {&ClusterControlValues::wal_segment_size,
         "old and new qx_controldata WAL segment sizes are invalid or do not match\n"},
        {&ClusterControlValues::max_identifier_len,
         "old and new qx_controldata maximum identifier lengths are invalid or do not match\n"},
        {&ClusterControlValues::max_index_columns,
         "old and new qx_controldata maximum indexed columns are invalid or do not match\n"},
        {&ClusterControlValues::toast_chunk_max,
         "old and new qx_controldata maximum TOAST chunk sizes are invalid or do not match\n"},
    };
    for (const Geometry &g : geometry)
        if (oldctrl->*g.value == 0 || oldctrl->*g.value != newctrl->*g.value)
            qx_log(QX_FATAL, "%s", g.message);

    if (oldctrl->integer_datetimes != newctrl->integer_datetimes) {
        qx_log(QX_WARNING, "\nOld and new qx_controldata date/time storage types do not match.\n");
        qx_log(QX_FATAL, "You will need to rebuild the new server with configure option\n"
                         "--disable-integer-datetimes or get server binaries built with those\n"
                         "options.\n");
    }
}

static std::vector<std::string> with(std::vector<std::string> argv, const std::vector<std::string> &more)
{
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

void prepare_new_cluster()
{
    std::vector<std::string> verbose;
    if (log_opts.verbose)
        verbose.push_back("--verbose");

    prep_status("Analyzing all rows in the new cluster");
    exec_prog(UTILITY_LOG_FILE, true,
              with(with(with({new_cluster.bin_dir + "/dbvacuum"}, cluster_conn_opts(&new_cluster)), {"--all", "--analyze"}),
                   verbose));
    check_ok();

    prep_status("Freezing all rows on the new cluster");
    exec_prog(UTILITY_LOG_FILE, true,
              with(with(with({new_cluster.bin_dir + "/dbvacuum"}, cluster_conn_opts(&new_cluster)), {"--all", "--freeze"}),
                   verbose));
    check_ok();
}

void copy_subdir_files(const char *subdir)
{
    std::string old_path = old_cluster.data_dir + "/" + subdir;
    std::string new_path = new_cluster.data_dir + "/" + subdir;

    prep_status("Deleting files from new %s", subdir);
    if (!rmtree(new_path.c_str(), true))
        qx_log(QX_FATAL, "could not delete directory \"%s\"\n", new_path.c_str());
    check_ok();

    prep_status("Copying old %s to new server", subdir);
    exec_prog(UTILITY_LOG_FILE, true, {"cp", "-Rf", old_path, new_path});
    /* The commit log decides which transferred rows are visible: on disk before the tool goes on. */
    for (const std::string &name : load_directory(new_path.c_str())) {
        if (name == "." || name == "..")
            continue;
        std::string file = new_path + "/" + name;
        int fd = open(file.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) != 0) {
            int save = errno;
            if (fd >= 0)
                close(fd);
            qx_log(QX_FATAL, "could not flush file \"%s\": %s\n", file.c_str(), getErrorText(save).c_str());
        }
        close(fd);
    }
    fsync_directory(new_path);
    fsync_directory(new_cluster.data_dir);
    check_ok();
}

void copy_clog_xlog_xid()
{
    copy_subdir_files("qx_clog");

    prep_status("Setting next transaction ID for new cluster");
    exec_prog(UTILITY_LOG_FILE, true,
              {new_cluster.bin_dir + "/qx_resetxlog", "-f", "-x", std::to_string(old_cluster.control.next_xid),
               new_cluster.data_dir});
    check_ok();

    prep_status("Resetting WAL archives");
    exec_prog(UTILITY_LOG_FILE, true,
              {new_cluster.bin_dir + "/qx_resetxlog", "-l",
               std::to_string(old_cluster.control.timeline) + "," + std::to_string(old_cluster.control.first_log_id) +
                   "," + std::to_string(old_cluster.control.first_log_segment),
               new_cluster.data_dir});
    check_ok();
}

/* The name as an SQL string literal (E'' form when it holds a backslash). */
std::string sql_literal(const std::string &text)
{
    bool backslash = text.find('\\') != std::string::npos;
    std::string out = backslash ? "E'" : "'";
    for (char c : text) {
        if (c == '\'' || (backslash && c == '\\'))
            out += c;
        out += c;
    }
    return out + "'";
}

void set_frozenxids()
{
    prep_status("Setting frozenxid counters in new cluster");
    ZQconn *conn_template1 = connectToServer(&new_cluster, "template1");
    uint32 xid = old_cluster.control.next_xid;

    ZQclear(executeQueryOrDie(conn_template1, "UPDATE qx_catalog.qx_database SET\tdatfrozenxid = '%u'", xid));

    ZQresult *dbres =
        executeQueryOrDie(conn_template1, "SELECT\tdatname, datallowconn FROM\tqx_catalog.qx_database");
    int i_datname = ZQfnumber(dbres, "datname");
    int i_datallowconn = ZQfnumber(dbres, "datallowconn");
    for (int dbnum = 0; dbnum < ZQntuples(dbres); dbnum++) {
        std::string datname = ZQgetvalue(dbres, dbnum, i_datname);
        bool disallowed = strcmp(ZQgetvalue(dbres, dbnum, i_datallowconn), "f") == 0;
        std::string literal = sql_literal(datname);
        /* A database that takes no connections is opened for the update only. */
        if (disallowed)
            ZQclear(executeQueryOrDie(conn_template1,
                                      "UPDATE qx_catalog.qx_database SET\tdatallowconn = true WHERE datname = %s",
                                      literal.c_str()));
        ZQconn *conn = connectToServer(&new_cluster, datname.c_str());
        ZQclear(executeQueryOrDie(conn, "UPDATE\tqx_catalog.qx_class SET\trelfrozenxid = '%u' WHERE\trelkind IN ('r', 't')",
                                  xid));
        ZQfinish(conn);
        if (disallowed)
            ZQclear(executeQueryOrDie(conn_template1,
                                      "UPDATE qx_catalog.qx_database SET\tdatallowconn = false WHERE datname = %s",
                                      literal.c_str()));
    }
    ZQclear(dbres);
    ZQfinish(conn_template1);
    check_ok();
}

void set_next_oid()
{
    prep_status("Setting next OID for new cluster");
    exec_prog(UTILITY_LOG_FILE, true,
              {new_cluster.bin_dir + "/qx_resetxlog", "-o", std::to_string(old_cluster.control.next_oid),
               new_cluster.data_dir});
    check_ok();
}

void disable_old_cluster()
{
    prep_status("Adding \".old\" suffix to old global/qx_control");
    std::string old_path = old_cluster.data_dir + "/global/qx_control";
    std::string new_path = old_path + ".old";
    if (rename(old_path.c_str(), new_path.c_str()) != 0)
        qx_log(QX_FATAL, "Unable to rename %s to %s.\n", old_path.c_str(), new_path.c_str());
    check_ok();
    qx_log(QX_REPORT,
           "\nIf you want to start the old cluster, you will need to remove\n"
           "the \".old\" suffix from %s/global/qx_control.old.\n"
           "Because \"link\" mode was used, the old cluster cannot be safely\n"
           "started once the new cluster has been started.\n\n",
           old_cluster.data_dir.c_str());
}
