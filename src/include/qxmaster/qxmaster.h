/*
 * The supervisor: its entry routine, the table of its children, its state
 * machine, admission of connections and the starting of auxiliary children.
 * Everything here but the settings runs in the supervisor, except
 * CloseQxmasterPorts, which every new child calls first.
 */
#pragma once

#include "c.h"

#include <ctime>

#include "bootstrap/bootstrap.h"
#include "libzq/libzq-be.h"
#include "libzq/libzq.h"

struct DLList;
struct DLElem;

/* The supervisor's settings: port (the TCP port and the Unix-domain socket's number),
 * unix_socket_directory (empty for the default), listen_addresses, external_pid_file (null
 * or empty for none), superuser_reserved_connections, restart_after_crash. */
#include "guc_vars/qxmaster/qxmaster.h"

/* The supervisor's entry routine; never returns. */
qx_attribute_noreturn void QxmasterMain(int argc, char *argv[]);
/* Ends the supervisor through proc_exit (exit callbacks run, the lock file goes). */
qx_attribute_noreturn void ExitQxmaster(int status);

/*
 * The supervisor's death-watch pipe, made before any child is forked: only
 * the supervisor holds the write end (element 1) open, so the read end
 * (element 0, non-blocking) reaches end of file exactly when it is gone.
 */
extern int qxmaster_alive_fds[2];
void InitQxmasterDeathWatchHandle();

/* The listening sockets; -1 marks a free entry and ends the used part. */
extern int ListenSocket[MAXLISTEN];

/* The -o arguments, each after a blank; every backend gets them. */
extern char ExtraOptions[MAXQXPATH];
/* -T: crash handling stops the other children with SIGSTOP instead of SIGQUIT. */
extern bool SendStop;

/* Where the supervisor is in its life; see QxmasterStateMachine. */
enum SupervisorState : int {
    SUP_INIT = 0,
    SUP_STARTUP,
    SUP_RECOVERY,
    SUP_HOT_STANDBY,
    SUP_RUN,
    SUP_WAIT_BACKUP,
    SUP_WAIT_READONLY,
    SUP_WAIT_BACKENDS,
    SUP_SHUTDOWN,
    SUP_SHUTDOWN_2,
    SUP_WAIT_DEAD_END,
    SUP_NO_CHILDREN,
};
extern SupervisorState qmState;

/* The shutdown mode asked for so far; it only grows. */
enum ShutdownMode : int {
    SHUTDOWN_NONE = 0,
    SHUTDOWN_SMART,
    SHUTDOWN_FAST,
};
extern ShutdownMode Shutdown;
/* A child crashed and the others are being stopped for a restart. */
extern bool FatalError;

/*
 * One backend, autovacuum worker, WAL sender or dead-end child. Plain heap
 * memory (malloc), owned by BackendList, freed when the child is reaped.
 */
struct ChildEntry {
    int32 pid;
    long cancel_key;
    int32 child_slot; /* 0 for dead-end children */
    bool is_autovacuum;
    bool dead_end;    /* forked only to tell the client why it is refused */
    DLElem *elem;     /* the entry's link in BackendList */
};
/* Newest first. */
extern DLList *BackendList;

/* Kinds of child, as a mask for counting and signalling. Dead-end children have none. */
enum ChildKindMask : int {
    CHILD_NORMAL = 1,
    CHILD_AUTOVACUUM = 2,
    CHILD_WALSENDER = 4,
    CHILD_ALL = 7,
};
/* Number of non-dead-end children of the kinds in mask. */
int CountChildren(int mask);
/* Sends signal to the child pid and, for SIGINT, SIGQUIT, SIGTERM and SIGSTOP, to its process group. */
void signal_child(pid_t pid, int signal);
/* Adds a started child (pid set) at the head of BackendList. */
void AddChildEntry(ChildEntry *entry);

/* The admission decision for a connection arriving now. */
AdmissionState canAcceptConnections();

/*
 * First thing in every new child: closes the supervisor's end of the
 * death-watch pipe and the listening sockets and, unless the child is the
 * log collector, the read end of the log pipe.
 */
void CloseQxmasterPorts(bool am_syslogger);

/*
 * The handlers a child of the supervisor installs for the signals it
 * answers (SIG_IGN and SIG_DFL allowed). Every other signal is set the same
 * way in every child: SIGPIPE ignored, SIGCHLD and the job-control signals at
 * their defaults, so that what a child inherited from the supervisor's
 * handlers never runs in it.
 */
struct ChildSignalHandlers {
    qxsigfunc hup;
    qxsigfunc intr;
    qxsigfunc term;
    qxsigfunc quit;
    qxsigfunc alarm;
    qxsigfunc usr1;
    qxsigfunc usr2;
};

/* Installs the handlers in the calling child; signals stay blocked as they are. */
void InstallChildSignals(const ChildSignalHandlers &handlers);

/*
 * The supervisor's random numbers: a non-negative long from the kernel's
 * random source, and a salt of four bytes none of which is 0.
 */
long QxmasterRandom();
void RandomSalt(char salt[4]);

/* The main loop; returns only when select failed (the supervisor then exits 1). */
int ServerLoop();
/* Creates shared memory and semaphores, the port as the key base (also after a crash). */
void reset_shared(int port);
/* Validates the data directory DataDir; FATAL or exit 2 when it is unusable. */
void checkDataDir();

/* Auxiliary children are of an AuxProcessKind, passed to the child as "-x<kind>". */
/* Flushes stdout and stderr, then forks: 0 in the child, the pid in the parent, -1 (errno) on failure. */
pid_t fork_process();
/*
 * Forks a supervisor child that runs child_main without shared memory, unless the last attempt
 * (*last_start, whole seconds) was less than interval seconds ago; its pid, or 0 (a failed fork is
 * logged as "could not fork <what>").
 */
int StartThrottledChild(time_t *last_start, unsigned interval, const char *what, void (*child_main)(int, char *[]));
/* Forks an auxiliary child of that kind; its pid, or 0 when the fork failed (for the start-up process: exit 1). */
int StartChildProcess(AuxProcessKind kind);
/* Writes "qxmaster.opts" in the working directory; false (logged) on failure. */
bool CreateOptsFile(int argc, char *argv[], const char *fullprogname);

/* The handlers the supervisor installs (all signals blocked while they run). */
void SIGHUP_handler(int signo);
void qmdie(int signo);
void reaper(int signo);
void sigusr1_handler(int signo);
/* Checks the conditions of the current state and moves on. */
void QxmasterStateMachine();
