/*
 * What the settings' registry keeps beside its tables. The settings
 * themselves (their table rows, the variables they bind and those variables'
 * extern declarations) and the groups they are shown under are generated from
 * guc_params.def; see README.md.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "storage/proc.h"
#include "utils/guc_tables.h"

/* Not a setting: the backend slots max_connections and the workers add up to. */
int MaxBackends;
