/*
 * What dbvacuum, tabcluster and idxrebuild share: the connection options of
 * the family, running one command in one database, and the walk over every
 * database that accepts connections.
 */
#pragma once

#include "scripts/common.h"

#include <functional>
#include <string>

struct MaintConnection : ConnectionOptions {
    const char *maintenance_db = nullptr;
    bool quiet = false;
};

/*
 * Connects to the database and runs the command that build() makes for that
 * connection; when it fails, prints failure (with the library's message
 * appended) and exits 1.
 */
void run_maintenance_command(const MaintConnection &mc, const char *dbname, const char *progname,
                             const std::function<std::string(ZQconn *)> &build, const std::string &failure);

/*
 * Every database that accepts connections, in name order: prints
 * "<progname>: <verb> database \"<name>\"" unless quiet, then one(name).
 * The three programs' vacuum_all_databases, cluster_all_databases and
 * reindex_all_databases.
 */
void for_all_databases(const MaintConnection &mc, const char *progname, const char *verb,
                       const std::function<void(const char *)> &one);

/* A -t/-i text checked and rewritten, or the program ends with "invalid table name". */
std::string checked_name(const char *text, bool allow_columns, const char *progname);

/*
 * A program's table: the connection options, -q and -d (its help naming
 * what is done to the database), the program's own, --maintenance-db,
 * then --help and --version.
 */
std::vector<fe_options::Option> maintenance_table(MaintConnection &mc, const char *&dbname, const char *dbname_help,
                                                  const std::vector<fe_options::Option> &own);

/*
 * Parses by the table; the one operand is the database unless -d named
 * one, and any more end the program.
 */
void parse_maintenance_command_line(int argc, char *argv[], const std::vector<fe_options::Option> &table,
                                    const char *&dbname, const char *progname);
