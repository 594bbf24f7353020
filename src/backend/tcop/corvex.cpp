/*
 * The backend's entry routine and main loop.
 *
 * TODO(standin:protocol): the backend main loop comes with the protocol and query
 * subsystems; until then single-user mode says it is not available and
 * fails.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "parser/parser.h"
#include "tcop/tcopprot.h"

void CorvexMain(int, char *[], const char *)
{
    write_stderr("%s: single-user mode (--single) is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    exit(1);
}

List *qx_parse_query(const char *query_string)
{
    return raw_parser(query_string);
}
