/* The one-database and all-databases routines of the maintenance command clients. */
#include "corvex_fe.h"

#include "maint_common.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

void run_maintenance_command(const MaintConnection &mc, const char *dbname, const char *progname,
                             const std::function<std::string(ZQconn *)> &build, const std::string &failure)
{
    ZQconn *conn = connectDatabase(dbname, mc.host, mc.port, mc.username, mc.prompt_password, progname, false);
    std::string sql = build(conn);
    if (!executeMaintenanceCommand(conn, sql.c_str(), mc.echo)) {
        fprintf(stderr, "%s%s", failure.c_str(), ZQerrorMessage(conn));
        ZQfinish(conn);
        exit(1);
    }
    ZQfinish(conn);
}

void for_all_databases(const MaintConnection &mc, const char *progname, const char *verb,
                       const std::function<void(const char *)> &one)
{
    ZQconn *conn =
        connectMaintenanceDatabase(mc.maintenance_db, mc.host, mc.port, mc.username, mc.prompt_password, progname);
    ZQresult *result = executeQuery(conn, "SELECT datname FROM qx_database WHERE datallowconn ORDER BY 1;", progname,
                                    mc.echo);
    ZQfinish(conn);
    std::vector<std::string> names;
    for (int i = 0; i < ZQntuples(result); i++)
        names.emplace_back(ZQgetvalue(result, i, 0));
    ZQclear(result);
    for (const std::string &name : names) {
        if (!mc.quiet) {
            printf("%s: %s database \"%s\"\n", progname, verb, name.c_str());
            fflush(stdout);
        }
        one(name.c_str());
    }
}

std::string checked_name(const char *text, bool allow_columns, const char *progname)
{
    std::string out;
    if (!parse_object_name(text, allow_columns, &out)) {
        fprintf(stderr, "%s: invalid table name \"%s\"\n", progname, text);
        exit(1);
    }
    return out;
}

std::vector<fe_options::Option> maintenance_table(MaintConnection &mc, const char *&dbname, const char *dbname_help,
                                                  const std::vector<fe_options::Option> &own)
{
    std::vector<fe_options::Option> options = {
        {"quiet", 'q', nullptr, "don't write any messages", [&mc](const char *) { mc.quiet = true; }},
        {"dbname", 'd', "DBNAME", dbname_help, [&dbname](const char *arg) { dbname = arg; }},
    };
    options.insert(options.end(), own.begin(), own.end());
    options.push_back(maintenance_db_option(mc.maintenance_db));
    return program_table(mc, options);
}

void parse_maintenance_command_line(int argc, char *argv[], const std::vector<fe_options::Option> &table,
                                    const char *&dbname, const char *progname)
{
    int first = fe_options::parse_options(argc, argv, table, progname);
    if (first < argc && dbname == nullptr)
        dbname = argv[first++];
    if (first < argc)
        too_many_arguments(progname, argv[first]);
}
