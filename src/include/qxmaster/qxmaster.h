/*
 * The supervisor: its entry routine and the settings other subsystems read.
 */
#pragma once

#include "c.h"

/* The "port" setting: the TCP port and the Unix-domain socket's number. */
extern int PostPortNumber;
/* The "unix_socket_directory" setting; empty for the default directory. */
extern char *UnixSocketDir;

/* The supervisor's entry routine; never returns. */
qx_attribute_noreturn void QxmasterMain(int argc, char *argv[]);

/*
 * The supervisor's death-watch pipe, made before any child is forked: only
 * the supervisor holds the write end (element 1) open, so the read end
 * (element 0, non-blocking) reaches end of file exactly when it is gone.
 */
extern int qxmaster_alive_fds[2];
