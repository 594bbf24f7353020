/*
 * The server's entry point: sets up the process and chooses the mode.
 *
 * TODO(standin): mode dispatch (--boot, --single, --describe-config, the
 * supervisor), the root check and the usage text come with the server
 * entry routines.
 */
#include "corvex.h"

#include "miscadmin.h"
#include "utils/memutils.h"

#include <unistd.h>

int main(int argc, char *argv[])
{
    MemoryContextInit();
    set_stack_base();
    MyProcPid = getpid();

    if (argc > 1 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0)) {
        fputs(QX_BACKEND_VERSIONSTR, stdout);
        return 0;
    }
    fprintf(stderr, "corvex: the server cannot run yet: only --version is available\n");
    return 1;
}
