/*
 * The databases and relations of a cluster, the pairing of the two
 * clusters' relations by OID into file-name mappings, and the tablespaces
 * with the per-version directory each cluster keeps inside them.
 */
#include "qx_upgrade.h"

#include <cstdlib>
#include <cstring>

/* Names are cut to the sizes the catalogs allow. */
static std::string cut(const char *text, size_t size)
{
    // strnlen stops at the terminator or at the size, whichever comes first: with size 63, a
    // 70-byte name keeps its first 63 bytes and a 10-byte name is kept whole.
    return std::string(text, strnlen(text, size));
}

// Gives the SQL for a tablespace's location: a catalog column before 9.2, a function call from
// then on. Both forms yield a column called spclocation, so callers look it up by one name. The
// text refers to the alias t, which the surrounding query must give to qx_tablespace.
static const char *tablespace_location_expression(const UpgradeCluster *cluster)
{
    return GET_MAJOR_VERSION(cluster->server_version) < 902 ? "t.spclocation"
                                                            : "qx_catalog.qx_tablespace_location(t.oid) AS spclocation";
}

// Fills the cluster's databases first and then the relations of each, as the relations can be read
// only through a connection to their own database. It may be called again after a restore; the old
// lists are replaced, so references into them do not survive the call.
void get_db_and_rel_infos(UpgradeCluster *cluster)
{
    if (cluster->databases_read)
        free_db_and_rel_infos(&cluster->databases);
    get_db_infos(cluster);
    cluster->databases_read = true;
    for (DatabaseEntry &db : cluster->databases)
        get_rel_infos(cluster, &db);
    qx_log(QX_VERBOSE, "\n%s databases:\n", cluster_word(cluster));
    if (log_opts.verbose)
        print_db_infos(cluster->databases);
}

// Lists the databases that accept connections, because get_rel_infos has to connect to each one.
// The outer join keeps a database even if no tablespace row matches, and ORDER BY 2 sorts by name.
void get_db_infos(UpgradeCluster *cluster)
{
    ZQconn *conn = connectToServer(cluster, "template1");
    ZQresult *res = executeQueryOrDie(conn,
                                      "SELECT d.oid, d.datname, %s "
                                      "FROM qx_catalog.qx_database d "
                                      " LEFT OUTER JOIN qx_catalog.qx_tablespace t "
                                      " ON d.dattablespace = t.oid "
                                      "WHERE d.datallowconn = true "
                                      "ORDER BY 2",
                                      tablespace_location_expression(cluster));
    int i_oid = ZQfnumber(res, "oid"), i_datname = ZQfnumber(res, "datname"),
        i_spclocation = ZQfnumber(res, "spclocation");
    cluster->databases.clear();
    for (int row = 0; row < ZQntuples(res); row++) {
        DatabaseEntry db;
        // An OID is an unsigned 32-bit number, so strtoul is used: 4000000000 would not fit in a
        // signed int.
        db.oid = Oid(strtoul(ZQgetvalue(res, row, i_oid), nullptr, 10));
        db.name = cut(ZQgetvalue(res, row, i_datname), 63);
        db.tablespace_location = cut(ZQgetvalue(res, row, i_spclocation), 1023);
        cluster->databases.push_back(std::move(db));
    }
    ZQclear(res);
    ZQfinish(conn);
}

// Reads the relations whose files matter to the upgrade: user relations from USER_OID_START up,
// outside temporary and system schemas, plus the large-object catalogs named in the query. ORDER
// BY 1 sorts by OID, which gen_db_file_maps relies on when it pairs the two clusters' lists by
// position.
void get_rel_infos(UpgradeCluster *cluster, DatabaseEntry *dbinfo)
{
    ZQconn *conn = connectToServer(cluster, dbinfo->name.c_str());
    // The old cluster's version shapes the filter even when the new cluster is read. If each side
    // used its own version, one list could hold sequences or large-object metadata that the other
    // lacks, and the counts would no longer agree.
    uint32 old_major = GET_MAJOR_VERSION(old_cluster.server_version);
    ZQresult *res = executeQueryOrDie(
        conn,
        "SELECT c.oid, n.nspname, c.relname, "
        "\tc.relfilenode, c.reltablespace, %s "
        "FROM qx_catalog.qx_class c JOIN qx_catalog.qx_namespace n "
        "\t   ON c.relnamespace = n.oid "
        "  LEFT OUTER JOIN qx_catalog.qx_tablespace t "
        "\t   ON c.reltablespace = t.oid "
        "WHERE relkind IN ('r','t', 'i'%s) AND "
        "  ((n.nspname !~ '^qx_temp_' AND "
        "    n.nspname !~ '^qx_toast_temp_' AND "
        "    n.nspname NOT IN ('qx_catalog', 'information_schema', 'binary_upgrade') AND "
        "\t  c.oid >= %u) "
        "  OR (n.nspname = 'qx_catalog' AND "
        "    relname IN ('qx_largeobject', 'qx_largeobject_loid_pn_index'%s) )) "
        "ORDER BY 1;",
        tablespace_location_expression(cluster), old_major <= 803 ? "" : ", 'S'", USER_OID_START,
        old_major > 804 ? ", 'qx_largeobject_metadata', 'qx_largeobject_metadata_oid_index'" : "");
    int i_oid = ZQfnumber(res, "oid"), i_nspname = ZQfnumber(res, "nspname"), i_relname = ZQfnumber(res, "relname"),
        i_relfilenode = ZQfnumber(res, "relfilenode"), i_reltablespace = ZQfnumber(res, "reltablespace"),
        i_spclocation = ZQfnumber(res, "spclocation");
    dbinfo->relations.clear();
    for (int row = 0; row < ZQntuples(res); row++) {
        RelationEntry rel;
        rel.oid = Oid(strtoul(ZQgetvalue(res, row, i_oid), nullptr, 10));
        rel.schema_name = cut(ZQgetvalue(res, row, i_nspname), 63);
        rel.name = cut(ZQgetvalue(res, row, i_relname), 63);
        rel.file_node = Oid(strtoul(ZQgetvalue(res, row, i_relfilenode), nullptr, 10));
        // A reltablespace of zero means the relation lives in its database's default tablespace,
        // so the location is taken from the database entry. That entry must be complete before
        // this runs, which is why get_db_infos comes first.
        if (strtoul(ZQgetvalue(res, row, i_reltablespace), nullptr, 10) != 0)
            rel.tablespace_location = cut(ZQgetvalue(res, row, i_spclocation), 1023);
        else
            rel.tablespace_location = dbinfo->tablespace_location;
        dbinfo->relations.push_back(std::move(rel));
    }
    ZQclear(res);
    ZQfinish(conn);
}

// Clearing the databases releases their relation lists too, since each entry owns its own. The
// cluster's databases_read flag is left as it was.
void free_db_and_rel_infos(DatabaseList *db_arr)
{
    db_arr->clear();
}

void print_db_infos(const DatabaseList &db_arr)
{
    for (const DatabaseEntry &db : db_arr) {
        qx_log(QX_VERBOSE, "Database: %s\n", db.name.c_str());
        for (const RelationEntry &rel : db.relations)
            qx_log(QX_VERBOSE, "relname: %s.%s: reloid: %u reltblspace: %s\n", rel.schema_name.c_str(),
                   rel.name.c_str(), rel.oid, rel.tablespace_location.c_str());
        qx_log(QX_VERBOSE, "\n\n");
    }
}

// Walks both lists in step and produces one mapping per relation, in the same order. This depends
// on both having been read by get_rel_infos with the same filter and sorted by OID; any difference
// in count, OID or name ends the upgrade before a mapping for that pair is made.
std::vector<RelFileMapping> gen_db_file_maps(const DatabaseEntry &old_db, const DatabaseEntry &new_db,
                                             const std::string &old_pgdata, const std::string &new_pgdata)
{
    // The loop indexes the new list with the old list's positions, so the sizes have to agree
    // before it starts.
    if (old_db.relations.size() != new_db.relations.size())
        qx_log(QX_FATAL, "old and new databases \"%s\" have a different number of relations\n", old_db.name.c_str());

    std::vector<RelFileMapping> maps(old_db.relations.size());
    for (size_t i = 0; i < old_db.relations.size(); i++) {
        const RelationEntry &old_rel = old_db.relations[i];
        const RelationEntry &new_rel = new_db.relations[i];
        // An equal count does not prove that the relations match. With old OIDs 16384 and 16390
        // against new OIDs 16384 and 16393, the first pair passes and the second stops the run.
        if (old_rel.oid != new_rel.oid)
            qx_log(QX_FATAL, "Mismatch of relation OID in database \"%s\": old OID %d, new OID %d\n",
                   old_db.name.c_str(), int(old_rel.oid), int(new_rel.oid));
        /* Before 9.0 TOAST tables may be renamed by the restore; they pair by OID alone. */
        if (old_rel.schema_name != new_rel.schema_name ||
            (old_rel.name != new_rel.name &&
             (GET_MAJOR_VERSION(old_cluster.server_version) >= 900 || old_rel.schema_name != "qx_toast")))
            qx_log(QX_FATAL,
                   "Mismatch of relation names in database \"%s\": old name \"%s.%s\", new name \"%s.%s\"\n",
                   old_db.name.c_str(), old_rel.schema_name.c_str(), old_rel.name.c_str(),
                   new_rel.schema_name.c_str(), new_rel.name.c_str());
        create_rel_filename_map(old_pgdata, new_pgdata, old_db, new_db, old_rel, new_rel, &maps[i]);
    }
    return maps;
}

// Works out the directory on each side and the file number within it. An empty tablespace location
// means the file is under the data directory: data "/old" and database OID 16400 give
// "/old/base/16400". The old relation's location decides the form for both sides.
void create_rel_filename_map(const std::string &old_data, const std::string &new_data, const DatabaseEntry &old_db,
                             const DatabaseEntry &new_db, const RelationEntry &old_rel, const RelationEntry &new_rel,
                             RelFileMapping *map)
{
    if (old_rel.tablespace_location.empty()) {
        map->old_directory = old_data + "/base/" + std::to_string(old_db.oid);
        map->new_directory = new_data + "/base/" + std::to_string(new_db.oid);
    } else {
        // tablespace_subdir is either empty or starts with a slash, so none is added before it.
        // With location "/ts" and OID 16400, an empty suffix gives "/ts/16400", while
        // "/QX_9.1_123" gives "/ts/QX_9.1_123/16400". The suffixes must have been set by
        // init_tablespaces first.
        map->old_directory = old_rel.tablespace_location + old_cluster.tablespace_subdir + "/" + std::to_string(old_db.oid);
        map->new_directory = new_rel.tablespace_location + new_cluster.tablespace_subdir + "/" + std::to_string(new_db.oid);
    }
    // Each side keeps its own file number, as the two may differ. The names are the old cluster's,
    // which matters for TOAST tables that the restore renamed.
    map->old_file_node = old_rel.file_node;
    map->new_file_node = new_rel.file_node;
    map->schema_name = old_rel.schema_name;
    map->rel_name = old_rel.name;
}

// Returns early unless verbose logging is on, so a long list of mappings is not walked for
// nothing.
void print_maps(const std::vector<RelFileMapping> &maps, const char *db_name)
{
    if (!log_opts.verbose)
        return;
    qx_log(QX_VERBOSE, "mappings for database \"%s\":\n", db_name);
    for (const RelFileMapping &m : maps)
        qx_log(QX_VERBOSE, "%s.%s: %u to %u\n", m.schema_name.c_str(), m.rel_name.c_str(), m.old_file_node,
               m.new_file_node);
    qx_log(QX_VERBOSE, "\n\n");
}

// The order matters: the check compares both suffixes and looks at the tablespace list, so all
// three must be filled in before it. The clusters' versions and the catalog version in their
// control data are needed earlier still.
void init_tablespaces()
{
    get_tablespace_paths();
    set_tablespace_directory_suffix(&old_cluster);
    set_tablespace_directory_suffix(&new_cluster);
    check_tablespace_suffixes();
}

// Equal suffixes matter only when there are tablespaces, as files in the default location sit
// under each cluster's own data directory. Two clusters of 8.4 or older both have an empty suffix,
// so they count as equal too.
void check_tablespace_suffixes()
{
    /* Both clusters would keep their files in the same directory of each tablespace. */
    if (!os_info.tablespaces.empty() && old_cluster.tablespace_subdir == new_cluster.tablespace_subdir)
        qx_log(QX_FATAL, "Cannot upgrade to/from the same system catalog version when\n"
                         "using tablespaces.\n");
}

// Collects the locations from the old cluster, leaving out the two built-in tablespaces. This
// query gives qx_tablespace no alias, so it spells out the version-dependent column itself instead
// of using tablespace_location_expression, which needs t.
void get_tablespace_paths()
{
    ZQconn *conn = connectToServer(&old_cluster, "template1");
    ZQresult *res = executeQueryOrDie(conn,
                                      "SELECT\t%s "
                                      "FROM\tqx_catalog.qx_tablespace "
                                      "WHERE\tspcname != 'qx_default' AND "
                                      "\t\tspcname != 'qx_global'",
                                      GET_MAJOR_VERSION(old_cluster.server_version) < 902
                                          ? "spclocation"
                                          : "qx_catalog.qx_tablespace_location(oid) AS spclocation");
    int i_spclocation = ZQfnumber(res, "spclocation");
    // The list is emptied first so that a second call does not add the same locations twice.
    os_info.tablespaces.clear();
    for (int row = 0; row < ZQntuples(res); row++)
        os_info.tablespaces.push_back(ZQgetvalue(res, row, i_spclocation));
    ZQclear(res);
    ZQfinish(conn);
}

// Up to 8.4 a cluster's files lie directly in the tablespace, so the suffix is empty. Later
// versions use a subdirectory named after version and catalog version: text "9.1" with catalog
// version 123 gives "/QX_9.1_123". The leading slash is part of the value, and
// create_rel_filename_map counts on it.
void set_tablespace_directory_suffix(UpgradeCluster *cluster)
{
    if (GET_MAJOR_VERSION(cluster->server_version) <= 804)
        cluster->tablespace_subdir.clear();
    else
        cluster->tablespace_subdir =
            "/QX_" + cluster->version_text + "_" + std::to_string(cluster->control.catalog_version);
}
