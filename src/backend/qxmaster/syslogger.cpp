/*
 * The log collector.
 *
 * TODO(standin:qxmaster): the collector process (pipe reading, reassembly, log files
 * and their rotation) comes with the supervisor; until then no process
 * redirects its standard error and none is the collector.
 */
#include "corvex.h"

#include "qxmaster/syslogger.h"

#include <unistd.h>

bool redirection_done = false;
bool am_syslogger = false;

void write_syslogger_file(const char *buffer, int count, int)
{
    ssize_t rc = write(STDERR_FILENO, buffer, count);
    (void) rc;
}
