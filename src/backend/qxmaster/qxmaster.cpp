/*
 * The supervisor.
 *
 * TODO(standin:qxmaster): start-up, the server loop and child management come with
 * the supervisor subsystem; until then starting the server says it is not
 * available and fails.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "qxmaster/qxmaster.h"

int qxmaster_alive_fds[2] = {-1, -1};

void QxmasterMain(int, char *[])
{
    write_stderr("%s: starting the server (the supervisor) is not available yet\n",
                 progname != nullptr ? progname : "corvex");
    exit(1);
}
