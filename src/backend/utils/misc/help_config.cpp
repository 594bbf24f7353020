/*
 * The "--describe-config" listing.
 *
 * TODO(standin): the listing of the parameter registry; until the registry
 * is here the mode says it is not available and fails.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/help_config.h"

int GucInfoMain()
{
    write_stderr("%s: --describe-config is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    return 1;
}
