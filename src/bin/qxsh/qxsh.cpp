/*
 * qxsh, the interactive terminal.
 */
#include "corvex_fe.h"

#include "qxsh/startup.h"

int main(int argc, char *argv[])
{
    return qxsh_main(argc, argv);
}
