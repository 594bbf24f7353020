/*
 * The names of the groups settings are shown under. The settings themselves
 * (their table rows, the variables they bind and those variables' extern
 * declarations) are generated from guc_params.def; see README.md.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/guc_tables.h"
const char *const config_group_names[] = {
    "Ungrouped",
    "File Locations",
    "Connections and Authentication",
    "Connections and Authentication / Connection Settings",
    "Connections and Authentication / Security and Authentication",
    "Resource Usage",
    "Resource Usage / Memory",
    "Resource Usage / Disk",
    "Resource Usage / Kernel Resources",
    "Resource Usage / Cost-Based Vacuum Delay",
    "Resource Usage / Background Writer",
    "Resource Usage / Asynchronous Behavior",
    "Write-Ahead Log",
    "Write-Ahead Log / Settings",
    "Write-Ahead Log / Checkpoints",
    "Write-Ahead Log / Archiving",
    "Replication",
    "Replication / Sending Servers",
    "Replication / Master Server",
    "Replication / Standby Servers",
    "Query Tuning",
    "Query Tuning / Planner Method Configuration",
    "Query Tuning / Planner Cost Constants",
    "Query Tuning / Genetic Query Optimizer",
    "Query Tuning / Other Planner Options",
    "Reporting and Logging",
    "Reporting and Logging / Where to Log",
    "Reporting and Logging / When to Log",
    "Reporting and Logging / What to Log",
    "Statistics",
    "Statistics / Monitoring",
    "Statistics / Query and Index Statistics Collector",
    "Autovacuum",
    "Client Connection Defaults",
    "Client Connection Defaults / Statement Behavior",
    "Client Connection Defaults / Locale and Formatting",
    "Client Connection Defaults / Other Defaults",
    "Lock Management",
    "Version and Platform Compatibility",
    "Version and Platform Compatibility / Previous Corvex Versions",
    "Version and Platform Compatibility / Other Platforms and Clients",
    "Error Handling",
    "Preset Options",
    "Customized Options",
    "Developer Options",
    nullptr,
};
static_assert(lengthof(config_group_names) == DEVELOPER_OPTIONS + 2);

/* Not a setting: the backend slots max_connections and the workers add up to. */
int MaxBackends;
